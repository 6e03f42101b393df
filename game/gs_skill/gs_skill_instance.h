#pragma once
// CSkillInstance, one skill held by a creature, and CEffectInstance, one buff
// or debuff on a creature, with their byte forms (database, network, brief),
// and SSkillModifier, the per-skill record effects and items adjust. All are
// owned by the creature's skill container. Forms read and write the packet's
// byte part, little-endian; each returns true when the packet has no error.
// Main thread only.
#include "gs_skill_release_action.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace qv_base {
class QvMemPacket;
}

struct CSkillClass;
struct CEffectClass;

class CSkillInstance {
public:
    CSkillInstance() = default;
    CSkillInstance(uint16_t id, uint8_t level, const CSkillClass* row) : m_wId(id), m_cLevel(level), m_pClass(row) {}

    // The row of the id, looked up and cached on first use.
    const CSkillClass* GetSkillClass();
    const CSkillClass* GetSkillClass() const;

    // Version byte 2, then the body (level and experience; never the cooldown).
    bool SerializeDatabase(qv_base::QvMemPacket* packet);
    bool SerializeNet(qv_base::QvMemPacket* packet);
    bool SerializeV1(qv_base::QvMemPacket* packet);   // reads only
    bool SerializeV2(qv_base::QvMemPacket* packet, uint8_t writeMask);

    // Experience needed at a level to reach the next.
    static uint16_t GetExpToNextLevel(int32_t level);

    uint16_t m_wId = 0;
    uint8_t m_cLevel = 0;
    uint16_t m_wExp = 0;
    uint32_t m_dwCDEnd = 0;            // engine-clock ms; 0 none
    mutable const CSkillClass* m_pClass = nullptr;

private:
    void ClearForRead();
};

class CEffectInstance {
public:
    CEffectInstance() = default;
    CEffectInstance(uint16_t id, const CEffectClass* row) : m_wId(id), m_pClass(row) {}
    ~CEffectInstance();
    CEffectInstance(const CEffectInstance&) = delete;
    CEffectInstance& operator=(const CEffectInstance&) = delete;

    uint16_t GetId() const { return m_wId; }
    const CEffectClass* GetClass() const { return m_pClass; }
    // Parameter by key (0 and 1); 0 when absent.
    int32_t GetParam(int32_t key) const;
    void SetParam(int32_t key, int32_t value) { m_Params[key] = value; }
    bool HasParam(int32_t key) const { return m_Params.count(key) != 0; }
    // The running release, null when none; the instance owns it.
    CReleaseAction* GetRelease() const { return m_pRelease.get(); }
    void SetRelease(std::unique_ptr<CReleaseAction> release);
    void Reset();
    void Tick(int32_t ms);
    // The level and item class of the item (or skill) that gave the effect.
    int32_t GetSourceLevel() const { return m_nSourceLevel; }
    int32_t GetSourceItemId() const { return m_nSourceItemId; }
    void SetSource(int32_t level, int32_t itemId) {
        m_nSourceLevel = level;
        m_nSourceItemId = itemId;
    }

    // Version byte 1, then the body.
    bool SerializeDatabase(qv_base::QvMemPacket* packet);
    bool SerializeNet(qv_base::QvMemPacket* packet);
    // Only the parameter bits; read by every body reader.
    bool SerializeBrief(qv_base::QvMemPacket* packet);
    bool SerializeV1(qv_base::QvMemPacket* packet, uint8_t writeMask);

    int32_t m_nRemainTime = 0;        // ms, as last read from a form
    int32_t m_nRemainTrigger = 0;
    int32_t m_nCasterId = 0;
    int32_t m_nCasterLevel = 0;
    int32_t m_nResponsibleId = 0;

private:
    uint8_t FullMask() const;
    int32_t RemainingTime() const;

    uint16_t m_wId = 0;
    int32_t m_nSourceLevel = 0;
    int32_t m_nSourceItemId = 0;
    std::unordered_map<int32_t, int32_t> m_Params;
    const CEffectClass* m_pClass = nullptr;
    std::unique_ptr<CReleaseAction> m_pRelease;
};

// Per-skill adjustments; 32 bytes in a form.
struct SSkillModifier {
    static constexpr int32_t FORM_BYTES = 32;

    void Clear() { *this = SSkillModifier{}; }
    bool IsZero() const { return *this == SSkillModifier{}; }
    SSkillModifier& operator+=(const SSkillModifier& other);
    SSkillModifier operator+(const SSkillModifier& other) const {
        SSkillModifier sum = *this;
        sum += other;
        return sum;
    }
    bool operator==(const SSkillModifier&) const = default;
    bool Serialize(qv_base::QvMemPacket* packet);

    int32_t m_nAddCdTime = 0;
    int32_t m_nAddPreTime = 0;
    int32_t m_nAddLoadingTime = 0;
    int16_t m_sAddUseMp = 0;
    int16_t m_sAddMaxTargetCount = 0;
    int16_t m_sAddMaxTargetRange = 0;
    int16_t m_sAddTargetRadius = 0;
    int32_t m_nAddDamage = 0;
    float m_fAddCriticalRate = 0.0f;
    int32_t m_nAddCriticalDamage = 0;
};
static_assert(sizeof(int32_t) * 5 + sizeof(int16_t) * 4 + sizeof(float) == SSkillModifier::FORM_BYTES);
