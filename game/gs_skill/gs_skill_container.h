#pragma once
// CSkillContainer: what one creature holds of the skill system: its skills
// with the sources that grant them (saved: learned; unsaved: equipment,
// inherences, the server), the effects on it, inherence levels, per-skill
// modifiers, cooldowns, the skill in use and the one release it runs. It
// computes a skill's talent-adjusted values, raises the skill events and is
// stored with the user (Load/Save) and sent to clients (Serialize). The owner
// is opaque here: creature questions go through the skill host. Main thread only.
#include "gs_skill_class.h"
#include "gs_skill_instance.h"
#include "gs_skill_release_action.h"
#include "gs_skill_system.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {
class QvDict;
class QvMemPacket;
}  // namespace qv_base

class CGameCreature;
class CGameSystemImp;
class CGsSkill;
struct SItemCompose;

// Debuff weakening state of one (weak type, caster) pair.
struct SDebuffRecord {
    uint16_t m_wWeakType = 0;
    int32_t m_nCaster = 0;
    uint32_t m_dwTime = 0;
    int32_t m_nCount = 0;
};

// What AddEffectInstance did with the instance: appended (the container owns
// it), ignored as a duplicate id, or refused. In the last two cases the
// caller still owns the instance and must free it.
enum class EEffectAdd { Added, Duplicate, Refused };

// Both object ids name live creatures that are users or users' pets (false
// while debuff weakening is off).
bool IsPlayerPair(int32_t a, int32_t b);

// A network form or a synchronised effect list read aside (ReadNetForm,
// ReadEffectList) and taken into a container later (ApplyNetForm,
// ApplyEffectList): a reader whose later parts fail leaves the container as it
// was. Kept between reads, its lists keep their room; Clear frees what it holds.
struct SSkillFormAside {
    std::vector<std::unique_ptr<CSkillInstance>> m_Skills;
    std::vector<std::unique_ptr<CEffectInstance>> m_Effects;
    std::vector<std::pair<uint16_t, SSkillModifier>> m_Modifiers;
    void Clear() {
        m_Skills.clear();
        m_Effects.clear();
        m_Modifiers.clear();
    }
};

class CSkillContainer {
public:
    static constexpr int32_t RESIST_COUNT = 16;
    static constexpr int32_t SAVE_PACKET_BYTES = 2048;
    static constexpr int32_t SAVE_PACKET_BITS = 256;

    // system: the world's "skill" game system (opaque here); may be null.
    CSkillContainer(CGameSystemImp* system, CGameCreature* owner);
    ~CSkillContainer();
    CSkillContainer(const CSkillContainer&) = delete;
    CSkillContainer& operator=(const CSkillContainer&) = delete;

    // Drops the release, breaks and removes the effects, removes the skills
    // and the modifiers; the creature calls it when it leaves the world.
    void Destroy();
    void Tick(int32_t ms);
    CGameCreature* GetOwner() const { return m_pOwner; }
    CGameSystemImp* GetSystem() const { return m_pSystem; }
    // The owner joined a world: its "skill" system.
    void SetSystem(CGameSystemImp* system) { m_pSystem = system; }

    // Stored forms: "skill", "effect", "skillcd" (each read on its own).
    [[nodiscard]] bool Load(qv_base::QvDict* dict);
    [[nodiscard]] bool Save(qv_base::QvDict* dict);
    bool SerializeSkills(qv_base::QvMemPacket* packet);
    bool SerializeStoredEffects(qv_base::QvMemPacket* packet);
    bool SerializeCooldowns(qv_base::QvMemPacket* packet);
    // Network form: skills, effects, modifiers.
    bool Serialize(qv_base::QvMemPacket* packet);
    // The synchronised effect list (shown effects in brief form); reading replaces the set.
    bool SerializeEffects(qv_base::QvMemPacket* packet);
    // The two read as a whole into out (emptied first) without touching any
    // container; false, with the packet's error set, when the form is bad.
    static bool ReadNetForm(qv_base::QvMemPacket* packet, SSkillFormAside& out);
    static bool ReadEffectList(qv_base::QvMemPacket* packet, SSkillFormAside& out);
    // What a read put aside, taken in as reading in place would have: the
    // network form adds to the container, the effect list replaces its set.
    // aside is left empty.
    void ApplyNetForm(SSkillFormAside& aside);
    void ApplyEffectList(SSkillFormAside& aside);

    // Skills. AddSkill takes *skill: on true the container owns it or has
    // deleted it (and *skill is null); on false the caller keeps it.
    [[nodiscard]] bool AddSkill(CSkillInstance** skill, bool save);
    bool AddSkillById(int32_t skillId, bool save);
    CSkillInstance* GetSkill(int32_t skillId, int32_t* sourceCount = nullptr) const;
    CSkillInstance* FindSkillByName(const std::string& name, int32_t* sourceCount = nullptr) const;
    CSkillInstance* GetCurrentSkill() const;
    bool RemoveUnsavedSkill(int32_t skillId);
    bool RemoveSavedSkill(int32_t skillId);
    bool RemoveSkillCompletely(int32_t skillId);
    bool RemoveAllSkills();
    void AddSkillExp(int32_t skillId, uint16_t amount);
    const std::map<int32_t, std::unique_ptr<CSkillInstance>>& GetSkills() const { return m_Skills; }

    // Inherences (talent points); levelSkill maps (inherence, level) to a skill id.
    using InherenceSkillLookup = int32_t (*)(int32_t inherenceId, int32_t level);
    static void SetInherenceSkillLookup(InherenceSkillLookup lookup);
    bool AddInherence(int32_t inherenceId, int32_t level);
    bool ClearInherences();
    int32_t GetInherenceLevel(int32_t inherenceId) const;
    int32_t GetFreeTalentPoints() const;

    // Modifiers.
    SSkillModifier* FindSkillModifier(int32_t skillId);
    SSkillModifier* GetSkillModifier(int32_t skillId);
    void RemoveSkillModifier(int32_t skillId);
    void NotifyUltraUpdate(int32_t skillId);

    // Cooldowns and hold.
    void SetTypeCooldown(int32_t skillId, uint32_t end);
    bool GetTypeCooldown(int32_t skillId, uint32_t* end) const;
    void SetPublicCD(int32_t ms);
    uint32_t GetPublicCDEnd() const { return m_dwPublicCDEnd; }
    int32_t GetPublicCD() const { return m_nPublicCD; }   // the length SetPublicCD gave (ms)
    void SetHoldUntil(uint32_t end);
    void EndHold();

    // The release. A release still running when a new one is made is broken
    // first (its use ends, it leaves its target's list) and deleted; null
    // (logged) when asked from inside the running release's own step.
    CReleaseAction* CreateReleaseAction(std::unique_ptr<IReleaseActionControl> control);
    CReleaseAction* GetRunningRelease() const { return m_pRelease.get(); }
    // The ended release whose use end is being reported (null otherwise): the
    // item side reads its target while it ends the item use.
    const CReleaseAction* GetEndingRelease() const { return m_pEndingRelease; }
    void TickRelease(int32_t ms);
    void BeginSkillUse(int32_t skillId, const SReleaseTarget* target);
    void EndSkillUse(int32_t reason);
    int32_t GetSkillInUse() const { return m_nSkillInUse; }
    std::vector<int32_t>& GetReleasingCreatures() { return m_ReleasingCreatures; }

    // Talent-adjusted values.
    void GetReleaseFlags(CSkillInstance* skill, bool* preAct, bool* loading, bool* launch);
    bool UseSkill_IsSequenceHit(CSkillInstance* skill);
    int32_t UseSkill_TargetCount(CSkillInstance* skill);
    int32_t UseSkill_TargetRange(CSkillInstance* skill);
    int32_t UseSkill_TargetRadius(CSkillInstance* skill);
    int32_t UseSkill_UseMp(CSkillInstance* skill);
    int32_t UseSkill_PreTime(CSkillInstance* skill);
    int32_t UseSkill_LoadingTime(CSkillInstance* skill);
    int32_t UseSkill_CDTime(CSkillInstance* skill);
    double UseSkill_CriticalRate(CSkillInstance* skill);
    float UseSkill_CriticalDamage(CSkillInstance* skill);
    double UseSkill_MissRate(CSkillInstance* skill);
    double UseSkill_ExprMissRate(CSkillInstance* skill);
    double UseSkill_BreakMissRate(CSkillInstance* skill);
    void UseSkill_DamageRange(CSkillInstance* skill, int32_t* minDamage, int32_t* maxDamage);

    // Expression lists of skills and effects.
    bool CheckEffectAddCondition(CEffectInstance* effect);
    void OnSkillAdded(CSkillInstance* skill);
    void RemoveSkillTmpAction(CSkillInstance* skill);
    void RunEffectEndAction(CEffectInstance* effect);

    // Effects.
    bool AddEffect(int32_t effectId, CGameCreature* caster, int32_t paramCount, int32_t param0, int32_t param1,
                   int32_t sourceKind);
    // An item's or skill use's effect: source kind as given.
    bool AddEffect(int32_t effectId, CGameCreature* caster, CGameCreature* target, int32_t kind, int32_t level,
                   int32_t itemId, bool flag);
    [[nodiscard]] EEffectAdd AddEffectInstance(CEffectInstance* effect, int32_t sourceKind);
    // Creates and starts the release of an effect of this container (kind 2,
    // aimed at the owner); false when it has one or its row cannot release.
    // The control (may be null) goes with the release.
    bool StartEffectRelease(CEffectInstance* effect, CGameCreature* caster, bool execute,
                            std::unique_ptr<IReleaseActionControl> control = nullptr);
    bool RemoveEffect(int32_t effectId);
    bool BreakEffect(int32_t effectId, int32_t reason, bool remove);
    bool BreakEffectsBySpecial(int32_t special);
    bool BreakEffectsOfCreature(int32_t creatureId);
    bool BreakAllEffects(bool remove);
    CEffectInstance* FindEffect(int32_t effectId) const;
    CEffectInstance* FindEffectByType(int32_t type) const;
    // Removes every effect of the type that can go now; the count removed.
    int32_t RemoveEffectsByType(int32_t type);
    const std::vector<std::unique_ptr<CEffectInstance>>& GetEffects() const { return m_Effects; }
    bool CanAddDebuff(CEffectInstance* effect);
    SDebuffRecord* FindDebuffRecord(int32_t weakType, int32_t casterId);
    void DoDeBuffWeak(CEffectInstance* effect);
    static void SetDebuffWeakWindow(uint32_t ms);
    static uint32_t GetDebuffWeakWindow();
    // Records a combat event of the owner for the next Tick.
    void SetCombatEvent(int32_t index, int32_t creatureId);

    // The compose recipes the compose window offers (not owned; same ID listed once).
    bool AddRecipe(const SItemCompose* recipe);
    bool AddRecipeById(int32_t recipeId);
    bool HasRecipe(int32_t recipeId) const;
    void RemoveRecipe(int32_t recipeId);
    void ClearRecipes() { m_Recipes.clear(); }
    // The listed recipes that need the skill, in list order; their count.
    int32_t CollectRecipes(int32_t skillId, std::vector<const SItemCompose*>& out) const;

    // Use checks; the reason of a refusal is in m_strLastError.
    bool CanUseSkill(CSkillInstance* skill, const SReleaseTarget* target, int32_t distanceTolerance,
                     uint32_t cooldownTolerance);
    bool CanUseSkillById(int32_t skillId, const SReleaseTarget* target, int32_t distanceTolerance,
                         uint32_t cooldownTolerance);
    bool CanAttackWithSkill(int32_t skillId);
    bool CanStudyLifeSkill(int32_t skillId);
    void ClearError() { m_strLastError.clear(); }
    static void SetPkDisableAction(int32_t value);

    float m_fResist[RESIST_COUNT] = {};
    // Break chances of the owner's pre-act and loading (expressions change them).
    int32_t m_nBreakRatePre = 0;
    int32_t m_nBreakRateLoading = 0;
    std::string m_strLastError;

private:
    CSkillClass* RowOf(CSkillInstance* skill) const;
    bool Holds(const CSkillClass* talent) const;
    bool RemoveSource(int32_t skillId, bool saved);
    void EndSkillUseFor(int32_t reason, const CReleaseAction* release);
    void OnEffectRemoved(int32_t effectId, uint16_t type);
    void TickEffects(int32_t ms);
    CGsSkill& System() const;
    uint32_t Now() const;
    template <class Pick>
    double RateOf(CSkillInstance* skill, Pick pick, const char* name, bool log);
    template <class Pick>
    int32_t TimeOf(CSkillInstance* skill, Pick pick, int32_t modifier, const char* name, bool cd);
    bool ReadSection(qv_base::QvDict* dict, const char* key, bool (CSkillContainer::*body)(qv_base::QvMemPacket*),
                     const char* error);
    bool WriteSection(qv_base::QvDict* dict, const char* key, bool (CSkillContainer::*body)(qv_base::QvMemPacket*),
                      const char* error);
    void Raise(const void* event, int32_t id);

    std::unique_ptr<CReleaseAction> m_pRelease;
    const CReleaseAction* m_pEndingRelease = nullptr;
    bool m_bCombatEvent[SKILL_COMBAT_EVENTS] = {};
    int32_t m_nCombatCreature[SKILL_COMBAT_EVENTS] = {};
    std::vector<int32_t> m_ReleasingCreatures;
    std::vector<SDebuffRecord> m_DebuffRecords;
    CGameSystemImp* m_pSystem;
    CGameCreature* m_pOwner;
    std::map<int32_t, std::unique_ptr<CSkillInstance>> m_Skills;
    std::map<int32_t, int32_t> m_SkillCounter_UnSave;
    std::map<int32_t, int32_t> m_SkillCounter_Save;
    std::vector<std::unique_ptr<CEffectInstance>> m_Effects;
    std::map<int32_t, int32_t> m_Inherences;
    std::map<int32_t, std::unique_ptr<SSkillModifier>> m_Modifiers;
    int32_t m_nSkillInUse = 0;
    uint32_t m_dwHoldEnd = 0;
    uint32_t m_dwPublicCDEnd = 0;
    int32_t m_nPublicCD = 0;
    std::map<int32_t, uint32_t> m_TypeCooldowns;
    std::vector<const SItemCompose*> m_Recipes;
    std::unique_ptr<qv_base::QvMemPacket> m_pSavePacket;
};
