#pragma once
// Skills and effects as the shared game logic sees them: the effect and skill
// class rows kept by the skill system (CGsSkill), releases (CReleaseAction:
// a skill, effect or item in its phases), effect instances and the per-skill
// modifier records of a skill container. The least the expression engine
// needs; the skill system completes these in place. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class CGameCreature;
class CItemInstance;

// The effect class type of a mount (what a ride item puts on its rider).
constexpr int16_t EFF_TYPE_RIDER = 2001;

struct CEffectClass {
    int32_t m_nId = 0;
    int16_t m_Type = 0;
    std::string Desc;
    bool m_bDisableSelfRemove = false;
    bool m_bHide = false;
    int32_t Benefit = 0;
    int32_t Special = 0;    // the resist index and the special kind
};

struct CSkillClass {
    int32_t m_nId = 0;
    std::string m_strName;
};

// The target of a release.
struct SReleaseTarget {
    int32_t m_nKind = 0;
    CGameCreature* m_pCreature = nullptr;
    // The creature for kinds 1 and 3-12, else null.
    CGameCreature* GetCreature() const {
        return m_nKind == 1 || (m_nKind >= 3 && m_nKind <= 12) ? m_pCreature : nullptr;
    }
};

class CReleaseAction {
public:
    enum : int32_t { KIND_SKILL = 1, KIND_EFFECT = 2, KIND_ITEM = 3 };
    enum : int32_t { STATE_IDLE = 0, STATE_RUNNING = 1, STATE_ENDED = 4 };

    bool IsRunning() const { return m_nState != STATE_IDLE && m_nState != STATE_ENDED; }
    // Aborts the release and ends it; the reason is kept.
    void Break(int32_t reason) {
        m_nBreakReason = reason;
        m_nState = STATE_ENDED;
    }

    int32_t m_nKind = 0;
    int32_t m_nId = 0;
    CGameCreature* m_pCaster = nullptr;
    SReleaseTarget m_Target;
    CItemInstance* m_pItem = nullptr;
    int32_t m_nState = STATE_RUNNING;
    uint32_t m_dwLoadingTime = 0;     // ms
    uint32_t m_dwLoadingPeriod = 0;   // ms
    int32_t m_nEffectCasterId = 0;
    int32_t m_nEffectCasterOwnerId = 0;
    int32_t m_nEffectParam[2] = {0, 0};
    int32_t m_nBreakReason = 0;
};

class CEffectInstance {
public:
    CEffectInstance(int32_t id, const CEffectClass* effectClass) : m_nId(id), m_pClass(effectClass) {}
    int32_t GetId() const { return m_nId; }
    const CEffectClass* GetClass() const { return m_pClass; }
    // Parameter by key (0 and 1 are the two effect parameters); 0 when absent.
    int32_t GetParam(int32_t key) const;
    void SetParam(int32_t key, int32_t value) { m_Params[key] = value; }
    // The level and item id of the item (or skill) that gave the effect.
    int32_t GetSourceLevel() const { return m_nSourceLevel; }
    int32_t GetSourceItemId() const { return m_nSourceItemId; }
    void SetSource(int32_t level, int32_t itemId) {
        m_nSourceLevel = level;
        m_nSourceItemId = itemId;
    }
    CReleaseAction* GetRelease() { return &m_Release; }
    const CReleaseAction* GetRelease() const { return &m_Release; }

private:
    int32_t m_nId;
    const CEffectClass* m_pClass;
    std::unordered_map<int32_t, int32_t> m_Params;
    int32_t m_nSourceLevel = 0;
    int32_t m_nSourceItemId = 0;
    CReleaseAction m_Release;
};

// Per-skill modifiers, in record order.
struct SSkillModifier {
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
    bool operator==(const SSkillModifier&) const = default;
};

struct CSkillInstance {
    int32_t m_nId = 0;
    int32_t m_nLevel = 0;
    int32_t m_nExp = 0;
};

// The skill system: effect and skill class rows.
class CGsSkill {
public:
    void AddEffectClass(const CEffectClass& row) { m_Effects[row.m_nId] = row; }
    void AddSkillClass(const CSkillClass& row) { m_Skills[row.m_nId] = row; }
    void ClearClasses() {
        m_Effects.clear();
        m_Skills.clear();
    }
    const CEffectClass* FindEffectClass(int32_t id) const;
    const CSkillClass* FindSkillClass(int32_t id) const;

private:
    std::unordered_map<int32_t, CEffectClass> m_Effects;
    std::unordered_map<int32_t, CSkillClass> m_Skills;
};

// The process's skill system (one per process, made on first use).
CGsSkill* GetSkillSystem();
