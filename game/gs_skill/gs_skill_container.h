#pragma once
// The skill container a creature owns (skills, effects, cooldowns, the running
// release), bound to the "skill" game system. This is the part the creature
// calls: its tick, its network forms and the drop on destroy; skills and
// effects join it here. Main thread only.
#include "gs_skill_effect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

class CGameCreature;
class CGameSystemImp;

class CSkillContainer {
public:
    CSkillContainer(CGameSystemImp* skillSystem, CGameCreature* owner) : m_pSystem(skillSystem), m_pOwner(owner) {}
    CSkillContainer(const CSkillContainer&) = delete;
    CSkillContainer& operator=(const CSkillContainer&) = delete;

    void Tick(int32_t) {}
    // Full form: skill count, skills, effect count, effects, modifier count,
    // modifiers (16-bit counts). None are held yet: a reader refuses a count
    // above 0 (packet error).
    void SerializeFull(qv_base::QvMemPacket* packet);
    // Effect form: effect count, effects.
    void SerializeEffects(qv_base::QvMemPacket* packet);
    // Drops the running release, the effects and the modifiers.
    void OnOwnerDestroy();
    CGameCreature* GetOwner() const { return m_pOwner; }
    CGameSystemImp* GetSystem() const { return m_pSystem; }

    static constexpr int32_t RESIST_COUNT = 16;

    // Skills.
    CSkillInstance* GetSkill(int32_t skillId);
    CSkillInstance& LearnSkill(int32_t skillId, int32_t level);
    void AddSkillExp(int32_t skillId, int32_t amount);
    // The release the creature is running (a skill or item), or null.
    CReleaseAction* GetRunningRelease() const { return m_pRunning; }
    void SetRunningRelease(CReleaseAction* release) { m_pRunning = release; }

    // Effects, in the order they were added. The instance keeps its first
    // parameter when count is 1, both when count is 2, neither when count is 3.
    CEffectInstance* AddEffect(int32_t effectId, CGameCreature* caster, int32_t count, int32_t param1, int32_t param2,
                               int32_t sourceKind);
    // An effect that an item or a skill use puts on the container's creature
    // (caster and target as given, the source's level and item id); false,
    // with nothing added, for an effect id without a class.
    bool AddEffect(int32_t effectId, CGameCreature* caster, CGameCreature* target, int32_t kind, int32_t level,
                   int32_t itemId, bool flag);
    // False without such an effect; otherwise breaks its running release with
    // the reason and, with remove, drops the instance.
    bool BreakEffect(int32_t effectId, int32_t reason, bool remove);
    CEffectInstance* FindEffect(int32_t effectId) const;
    CEffectInstance* FindEffectByType(int32_t type) const;
    // False for kind 0; breaks (reason 3) the running effects whose class has that "Special".
    bool RemoveEffectsByType(int32_t special);
    const std::vector<std::unique_ptr<CEffectInstance>>& GetEffects() const { return m_Effects; }

    // Per-skill modifier records.
    SSkillModifier* FindSkillModifier(int32_t skillId);
    SSkillModifier* GetSkillModifier(int32_t skillId);
    // Raises "skill_ultra_update" (creature, skill id).
    void NotifyUltraUpdate(int32_t skillId);

    // Resist values by an effect class's "Special" index (0 unused).
    float m_fResist[RESIST_COUNT] = {};
    int32_t m_nBreakRatePre = 0;
    int32_t m_nBreakRateLoading = 0;

private:
    CGameSystemImp* m_pSystem;
    CGameCreature* m_pOwner;
    std::map<int32_t, CSkillInstance> m_Skills;
    std::vector<std::unique_ptr<CEffectInstance>> m_Effects;
    std::map<int32_t, SSkillModifier> m_Modifiers;
    CReleaseAction* m_pRunning = nullptr;
};
