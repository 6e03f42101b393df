/*
 * Keeps what one creature can do: its skills with counted sources, inherences, modifiers,
 * cooldowns, recipes and the one release it may have running. A skill stays held while its saved
 * or unsaved counter has an entry, and inherences add their skills as unsaved sources. A release
 * is made by CreateReleaseAction and driven by Tick; once it stops running, TickRelease takes it
 * out and ends the skill or item use. The UseSkill_ methods compute a skill's values from its row,
 * the talents held and the modifier. Destroy must be called before the destructor, which just
 * reports leftovers.
 */
#include "gs_skill_container.h"

#include "gs_release_item_side.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_mem_packet.h"

#include <algorithm>

namespace {

// One lookup shared by all containers. Until it is set, AddInherence and ClearInherences return
// false and change nothing.
CSkillContainer::InherenceSkillLookup g_InherenceSkill = nullptr;

// Drops the event silently when the event system is not started, the broadcast is not ready or the
// event has no valid ID, so callers need no checks of their own.
template <class... T>
void RaiseEvent(const qv_base::QvEventDef& event, const T&... args) {
    if (!qv_base::qvEventSystemStarted()) return;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast && broadcast->IsInitialized() && event.GetEventID() >= 0) broadcast->SendEvent(&event, args...);
}

}  // namespace

CSkillContainer::CSkillContainer(CGameSystemImp* system, CGameCreature* owner) : m_pSystem(system), m_pOwner(owner) {}

CSkillContainer::~CSkillContainer() {
    if (!m_Skills.empty() || !m_Effects.empty() || m_pRelease)
        ReleaseLogError("[CSkillContainer::~CSkillContainer] \xCE\xB4\xCF\xD4\xCA\xBD\xB5\xF7\xD3\xC3" "Destroy\n");
}

CGsSkill& CSkillContainer::System() const { return *GetSkillSystem(); }
uint32_t CSkillContainer::Now() const { return System().NowMs(); }

void CSkillContainer::Raise(const void* event, int32_t id) {
    RaiseEvent(*static_cast<const qv_base::QvEventDef*>(event), m_pOwner, id);
}

// The release is dropped directly, without the end handling in TickRelease, so no use-end event is
// raised from there. Effects go before skills, and the final clears catch whatever a refused
// removal kept.
void CSkillContainer::Destroy() {
    m_pRelease.reset();
    (void)BreakAllEffects(true);
    // Whatever a refused removal left behind goes without its rules.
    m_Effects.clear();
    (void)RemoveAllSkills();
    m_Skills.clear();
    m_SkillCounter_Save.clear();
    m_SkillCounter_UnSave.clear();
    m_Modifiers.clear();
}

// The signed difference keeps the hold test right when the millisecond clock wraps: with an end of
// 0xFFFFFFF0 and a current time of 0x10 the difference is 32, so the hold is over. An end of 0
// means no hold. The combat event flags are cleared last, so that the release and effect steps
// still see those raised since the previous tick.
void CSkillContainer::Tick(int32_t ms) {
    if (m_dwHoldEnd != 0 && int32_t(Now() - m_dwHoldEnd) >= 0) EndHold();
    TickRelease(ms);
    TickEffects(ms);
    std::fill(std::begin(m_bCombatEvent), std::end(m_bCombatEvent), false);
}

// ---- skills ----

bool CSkillContainer::AddSkill(CSkillInstance** skill, bool save) {
    if (!skill || !*skill) return false;
    CSkillInstance* instance = *skill;
    if (!instance->GetSkillClass()) {
        ReleaseLogError("[CSkillContainer::AddSkill] skill %u has no row\n", unsigned(instance->m_wId));
        return false;
    }
    const int32_t id = instance->m_wId;
    auto& counters = save ? m_SkillCounter_Save : m_SkillCounter_UnSave;
    // A second source just raises the count, and the instance passed in is deleted, along with its
    // own level and experience. True always means the container has taken the pointer and nulled
    // the caller's; on false the caller still owns it.
    if (GetSkill(id)) {
        ++counters[id];
        delete instance;
        *skill = nullptr;
        return true;
    }
    // A held skill always has a source; a leftover counter would be a fault of ours.
    m_SkillCounter_Save.erase(id);
    m_SkillCounter_UnSave.erase(id);
    m_Skills[id].reset(instance);
    *skill = nullptr;
    // The count is set before OnSkillAdded, so that anything looking the skill up from there
    // already finds one source.
    counters[id] = 1;
    OnSkillAdded(instance);
    return true;
}

bool CSkillContainer::AddSkillById(int32_t skillId, bool save) {
    CSkillInstance* skill = System().CreateSkillInstance(skillId, 1);
    if (!skill) return false;
    if (AddSkill(&skill, save)) return true;
    // AddSkill refused and left the pointer alone, so it is still ours to free.
    delete skill;
    return false;
}

// The count is the sum of both kinds of source, so one saved and two unsaved give 3. It is written
// only when the skill is found; otherwise the caller's variable keeps its value.
CSkillInstance* CSkillContainer::GetSkill(int32_t skillId, int32_t* sourceCount) const {
    const auto it = m_Skills.find(skillId);
    if (it == m_Skills.end() || !it->second) return nullptr;
    if (sourceCount) {
        const auto saved = m_SkillCounter_Save.find(skillId);
        const auto unsaved = m_SkillCounter_UnSave.find(skillId);
        *sourceCount = (saved == m_SkillCounter_Save.end() ? 0 : saved->second) +
                       (unsaved == m_SkillCounter_UnSave.end() ? 0 : unsaved->second);
    }
    return it->second.get();
}

CSkillInstance* CSkillContainer::FindSkillByName(const std::string& name, int32_t* sourceCount) const {
    for (const auto& [id, skill] : m_Skills) {
        const CSkillClass* row = skill ? skill->GetSkillClass() : nullptr;
        if (row && row->Name == name) return GetSkill(id, sourceCount);
    }
    return nullptr;
}

// Also null when the skill in use has been removed meanwhile, because the use is remembered by ID
// and not by pointer.
CSkillInstance* CSkillContainer::GetCurrentSkill() const { return m_nSkillInUse ? GetSkill(m_nSkillInUse) : nullptr; }

// Takes away one source of the given kind. False means the skill is not held or its removal is
// blocked; having no source of this kind counts as success.
bool CSkillContainer::RemoveSource(int32_t skillId, bool saved) {
    CSkillInstance* skill = GetSkill(skillId);
    if (!skill) return false;
    auto& counters = saved ? m_SkillCounter_Save : m_SkillCounter_UnSave;
    auto& others = saved ? m_SkillCounter_UnSave : m_SkillCounter_Save;
    auto& entry = counters;
    const auto it = entry.find(skillId);
    if (it == entry.end()) return true;
    if (it->second >= 2) {
        --it->second;
        return true;
    }
    // The skill whose release is being processed stays for the length of that step.
    if (const CReleaseAction* executing = CReleaseAction::GetExecuting();
        executing && executing->m_nKind == CReleaseAction::KIND_SKILL && executing->m_nId == skillId &&
        (saved || GetSkillHost().GetObjectId(executing->m_pCaster) == GetSkillHost().GetObjectId(m_pOwner)))
        return false;
    // Undone while the instance still exists, since the erase below may destroy it. For the same
    // reason the event carries the ID and not the pointer.
    RemoveSkillTmpAction(skill);
    entry.erase(it);
    if (others.find(skillId) == others.end()) m_Skills.erase(skillId);
    Raise(&g_evskill_removed, skillId);
    return true;
}

bool CSkillContainer::RemoveUnsavedSkill(int32_t skillId) { return RemoveSource(skillId, false); }
bool CSkillContainer::RemoveSavedSkill(int32_t skillId) { return RemoveSource(skillId, true); }

bool CSkillContainer::RemoveSkillCompletely(int32_t skillId) {
    // Each pass takes at most one source of each kind: with three unsaved and one saved, the skill
    // is gone after three passes and the fourth check returns true. The limit ends the loop when a
    // removal keeps being refused.
    for (int32_t pass = 0; pass < 1000; ++pass) {
        if (!GetSkill(skillId)) return true;
        (void)RemoveUnsavedSkill(skillId);
        (void)RemoveSavedSkill(skillId);
    }
    return !GetSkill(skillId);
}

bool CSkillContainer::RemoveAllSkills() {
    // The first entry is read afresh each round because removal erases from the map. A skill that
    // cannot be removed ends the loop with false instead of being tried forever.
    while (!m_Skills.empty()) {
        const int32_t id = m_Skills.begin()->first;
        if (!m_Skills.begin()->second) {
            m_Skills.erase(m_Skills.begin());
            continue;
        }
        if (!RemoveSkillCompletely(id)) return false;
    }
    return true;
}

void CSkillContainer::AddSkillExp(int32_t skillId, uint16_t amount) {
    CSkillInstance* skill = GetSkill(skillId);
    const CSkillClass* row = skill ? skill->GetSkillClass() : nullptr;
    if (!row || skill->m_cLevel >= row->SkillMaxLevel) return;
    uint16_t exp = uint16_t(skill->m_wExp + amount);
    const uint16_t needed = CSkillInstance::GetExpToNextLevel(skill->m_cLevel);
    if (exp >= needed) {
        // The creature's level limits the skill's level: at level 25 the cap is 3, so a skill of
        // level 2 can still rise and one of level 3 cannot.
        const int32_t cap = int16_t(GetSkillHost().GetLevel(m_pOwner)) / 10 + 1;
        if (skill->m_cLevel < cap) {
            ++skill->m_cLevel;
            // One call raises at most one level and carries the rest over: 130 points against 100
            // needed leave 30. At the cap the experience stops one short instead, here at 99, so a
            // later gain can raise the level once the cap has moved.
            exp = uint16_t(exp - needed);
        } else {
            exp = uint16_t(needed - 1);
        }
    }
    skill->m_wExp = exp;
    RaiseEvent(g_evskill_update, m_pOwner, skill);
}

// ---- inherences ----

void CSkillContainer::SetInherenceSkillLookup(InherenceSkillLookup lookup) { g_InherenceSkill = lookup; }

// A level can only go up: with 3 held, 3 or 2 is refused and 4 replaces it.
bool CSkillContainer::AddInherence(int32_t inherenceId, int32_t level) {
    if (!g_InherenceSkill) return false;
    const auto it = m_Inherences.find(inherenceId);
    if (it != m_Inherences.end() && it->second >= level) return false;
    m_Inherences[inherenceId] = level;
    (void)AddSkillById(g_InherenceSkill(inherenceId, level), false);
    RaiseEvent(g_evinherence_added, m_pOwner, inherenceId, qv_base::QvArg::Int(level));
    return true;
}

bool CSkillContainer::ClearInherences() {
    if (!g_InherenceSkill) return false;
    // The lookup gets the same ID and level that AddInherence recorded, so the map must stay
    // filled until its skills have been taken away.
    for (const auto& [id, level] : m_Inherences) (void)RemoveUnsavedSkill(g_InherenceSkill(id, level));
    m_Inherences.clear();
    RaiseEvent(g_evinherence_cleared, m_pOwner);
    return true;
}

// Returns -1 for an inherence not held, which keeps it apart from a recorded level of 0.
int32_t CSkillContainer::GetInherenceLevel(int32_t inherenceId) const {
    const auto it = m_Inherences.find(inherenceId);
    return it == m_Inherences.end() ? -1 : it->second;
}

// Points begin at level 10, one per level, and each inherence uses as many as its level. At level
// 30 with inherences of 5 and 8 that leaves 30 - 9 - 13 = 8. An overspent creature is logged and
// gets 0.
int32_t CSkillContainer::GetFreeTalentPoints() const {
    const int32_t level = int16_t(GetSkillHost().GetLevel(m_pOwner));
    if (level <= 9) return 0;
    int32_t used = 0;
    for (const auto& [id, inherenceLevel] : m_Inherences) used += inherenceLevel;
    const int32_t free = level - 9 - used;
    if (free < 0) ReleaseLogError("[CSkillContainer::GetFreeTalentPoints] %d points used of %d\n", used, level - 9);
    return std::max(free, 0);
}

// ---- modifiers ----

SSkillModifier* CSkillContainer::FindSkillModifier(int32_t skillId) {
    const auto it = m_Modifiers.find(skillId);
    return it == m_Modifiers.end() ? nullptr : it->second.get();
}

// Creates the modifier on first use. It lives on the heap, so the pointer stays valid while other
// modifiers are added, until this one is removed or Destroy runs.
SSkillModifier* CSkillContainer::GetSkillModifier(int32_t skillId) {
    std::unique_ptr<SSkillModifier>& slot = m_Modifiers[skillId];
    if (!slot) slot = std::make_unique<SSkillModifier>();
    return slot.get();
}

void CSkillContainer::RemoveSkillModifier(int32_t skillId) { m_Modifiers.erase(skillId); }

void CSkillContainer::NotifyUltraUpdate(int32_t skillId) { Raise(&g_evskill_ultra_update, skillId); }

// ---- cooldowns and hold ----

namespace {
// Skills with the same nonzero TypeCDId share one cooldown: two skills with 7 both use key 7,
// while skill 120 with 0 uses key 120. Both kinds of key live in one map, so a type ID equal to a
// skill ID means the same entry.
int32_t CooldownKey(int32_t skillId) {
    const CSkillClass* row = GetSkillSystem()->FindSkillClass(skillId);
    return row && row->m_ReleaseParam.TypeCDId != 0 ? row->m_ReleaseParam.TypeCDId : skillId;
}
}  // namespace

void CSkillContainer::SetTypeCooldown(int32_t skillId, uint32_t end) { m_TypeCooldowns[CooldownKey(skillId)] = end; }

// True means that an end time was recorded, not that the cooldown is still running; the caller has
// to compare the end with the clock.
bool CSkillContainer::GetTypeCooldown(int32_t skillId, uint32_t* end) const {
    const auto it = m_TypeCooldowns.find(CooldownKey(skillId));
    if (it == m_TypeCooldowns.end()) return false;
    if (end) *end = it->second;
    return true;
}

void CSkillContainer::SetPublicCD(int32_t ms) {
    m_nPublicCD = ms;
    m_dwPublicCDEnd = Now() + uint32_t(ms);
}

void CSkillContainer::SetHoldUntil(uint32_t end) {
    // An end of 0 is the mark for no hold, and an end already reached would start a hold just to
    // drop it at the next tick.
    if (end == 0 || int32_t(end - Now()) <= 0) return;
    // The old hold is ended first, so that each step added at the host is matched by one removal.
    // The new end replaces the old one even when it is earlier.
    if (m_dwHoldEnd != 0) EndHold();
    m_dwHoldEnd = end;
    if (GetSkillHost().AddHoldStep(m_pOwner, false)) RaiseEvent(g_evspecial_state_changed, m_pOwner);
}

void CSkillContainer::EndHold() {
    m_dwHoldEnd = 0;
    if (GetSkillHost().AddHoldStep(m_pOwner, true)) RaiseEvent(g_evspecial_state_changed, m_pOwner);
}

// ---- recipes ----

bool CSkillContainer::AddRecipe(const SItemCompose* recipe) {
    if (!recipe) return false;
    // A recipe already known is not stored twice but still counts as success. The list keeps plain
    // pointers, so the recipes must outlive it.
    if (!HasRecipe(GetSkillHost().GetRecipeId(recipe))) m_Recipes.push_back(recipe);
    return true;
}

bool CSkillContainer::AddRecipeById(int32_t recipeId) { return AddRecipe(GetSkillHost().FindRecipe(recipeId)); }

bool CSkillContainer::HasRecipe(int32_t recipeId) const {
    ISkillHost& host = GetSkillHost();
    return std::any_of(m_Recipes.begin(), m_Recipes.end(),
                       [&](const SItemCompose* r) { return host.GetRecipeId(r) == recipeId; });
}

void CSkillContainer::RemoveRecipe(int32_t recipeId) {
    ISkillHost& host = GetSkillHost();
    auto it = std::find_if(m_Recipes.begin(), m_Recipes.end(),
                           [&](const SItemCompose* r) { return host.GetRecipeId(r) == recipeId; });
    // Erasing one entry is enough, because AddRecipe keeps the IDs unique.
    if (it != m_Recipes.end()) m_Recipes.erase(it);
}

int32_t CSkillContainer::CollectRecipes(int32_t skillId, std::vector<const SItemCompose*>& out) const {
    out.clear();
    ISkillHost& host = GetSkillHost();
    for (const SItemCompose* recipe : m_Recipes)
        if (host.GetRecipeNeedSkill(recipe) == skillId) out.push_back(recipe);
    return int32_t(out.size());
}

// ---- the release and the skill use ----

CReleaseAction* CSkillContainer::CreateReleaseAction(std::unique_ptr<IReleaseActionControl> control) {
    if (m_pRelease && m_pRelease.get() == CReleaseAction::GetExecuting()) {
        // Asked from inside the running release's own step: it cannot go now.
        ReleaseLogError("[CSkillContainer::CreateReleaseAction] asked while its release is being processed\n");
        return nullptr;
    }
    // Gives a release that has already stopped its normal end handling. One still running merely
    // gets an empty step here and is broken off below.
    if (m_pRelease) TickRelease(0);
    if (m_pRelease) {
        ReleaseLogError("[CSkillContainer::CreateReleaseAction] the release is not end before a new come!\n");
        // The unfinished release ends now, so its skill or item use is cleared
        // and it leaves its target's list; then it goes.
        (void)m_pRelease->Break(0);
        TickRelease(0);
    }
    // The container owns the release; the returned pointer is good until the release is taken out
    // after its end or replaced by the next one.
    m_pRelease = std::make_unique<CReleaseAction>(std::move(control));
    return m_pRelease.get();
}

void CSkillContainer::TickRelease(int32_t ms) {
    if (!m_pRelease) return;
    // The end is handled on the first call that finds the release stopped, not within the step
    // that stopped it.
    if (m_pRelease->IsRunning()) {
        m_pRelease->Tick(uint32_t(ms));
        return;
    }
    // Taken out first: a listener of the use's end may start the next release.
    std::unique_ptr<CReleaseAction> release = std::move(m_pRelease);
    ISkillHost& host = GetSkillHost();
    const int32_t reason = release->GetEndReason();
    if (release->m_nKind == CReleaseAction::KIND_SKILL) {
        // The use is recorded in the caster's container, which need not be this one; this
        // container stands in when the caster or its container is not there.
        CSkillContainer* casterSkills = release->m_pCaster ? host.GetSkills(release->m_pCaster) : nullptr;
        (casterSkills ? casterSkills : this)->EndSkillUseFor(reason, release.get());
    } else if (release->m_nKind == CReleaseAction::KIND_ITEM) {
        // m_pRelease is already empty at this point, so the ending release stays reachable through
        // this pointer for the length of the call.
        m_pEndingRelease = release.get();
        GetReleaseItemSide().OnItemReleaseEnd(release->m_pCaster, reason);
        m_pEndingRelease = nullptr;
    }
}

void CSkillContainer::BeginSkillUse(int32_t skillId, const SReleaseTarget* target) {
    CSkillInstance* skill = GetSkill(skillId);
    if (!skill) {
        ReleaseLogError("[CSkillContainer::BeginSkillUse] skill %d is not held\n", skillId);
        return;
    }
    m_nSkillInUse = skillId;
    const CSkillClass* row = skill->GetSkillClass();
    // Type 2 skills start the public cooldown when the use begins: a PublicCDTime of 1500 at clock
    // 10000 ends it at 11500.
    if (row && row->SkillType == 2) {
        m_nPublicCD = row->m_ReleaseParam.PublicCDTime;
        m_dwPublicCDEnd = Now() + uint32_t(m_nPublicCD);
    }
    RaiseEvent(g_evskill_use_begin, m_pOwner, skillId, target);
}

void CSkillContainer::EndSkillUse(int32_t reason) { EndSkillUseFor(reason, m_pRelease.get()); }

void CSkillContainer::EndSkillUseFor(int32_t reason, const CReleaseAction* release) {
    SReleaseTarget target;
    if (release) {
        // A recorded target ID is looked up again, since that creature may be gone by now. If it
        // is missing or dead, the event carries an empty target; with no recorded ID the release's
        // own target is used.
        if (release->GetEndedTargetId() != 0) {
            CGameCreature* creature = GetSkillHost().FindCreature(release->GetEndedTargetId());
            if (creature && !GetSkillHost().IsDead(creature)) {
                target.m_nKind = release->GetEndedTargetKind();
                target.m_pCreature = creature;
            }
        } else {
            target = release->m_Target;
        }
    }
    const int32_t skillId = m_nSkillInUse;
    // Cleared before the event is raised, so that a listener asking for the current skill finds
    // none and may begin the next use.
    m_nSkillInUse = 0;
    RaiseEvent(g_evskill_use_end, m_pOwner, skillId, qv_base::QvArg::Int(reason), &target);
}

// ---- talent-adjusted values ----

CSkillClass* CSkillContainer::RowOf(CSkillInstance* skill) const {
    return skill ? const_cast<CSkillClass*>(skill->GetSkillClass()) : nullptr;
}

// A null talent counts as not held, so callers can pass an unlinked m_pReplaceTalent without a
// check.
bool CSkillContainer::Holds(const CSkillClass* talent) const { return talent && GetSkill(talent->ID); }

void CSkillContainer::GetReleaseFlags(CSkillInstance* skill, bool* preAct, bool* loading, bool* launch) {
    const CSkillClass* row = RowOf(skill);
    if (!row) {
        *preAct = *loading = *launch = false;
        return;
    }
    const SReleaseParam* flags = &row->m_ReleaseParam;
    // A held replacing talent decides alone. Otherwise the last held added talent with at least
    // one phase set supplies all three flags together; they are not mixed between talents.
    if (Holds(row->m_pReplaceTalent)) {
        flags = &row->m_pReplaceTalent->m_ReleaseParam;
    } else {
        for (const CSkillClass* talent : row->m_AddTalents) {
            // Reads the talent before Holds is asked, so m_AddTalents must contain no null
            // entries.
            const SReleaseParam& p = talent->m_ReleaseParam;
            if (Holds(talent) && (p.m_bHasPreAct || p.m_bHasLoading || p.m_bHasLaunch)) flags = &p;
        }
    }
    *preAct = flags->m_bHasPreAct;
    *loading = flags->m_bHasLoading;
    *launch = flags->m_bHasLaunch;
}

bool CSkillContainer::UseSkill_IsSequenceHit(CSkillInstance* skill) {
    const CSkillClass* row = RowOf(skill);
    if (!row) return false;
    if (Holds(row->m_pReplaceTalent)) return row->m_pReplaceTalent->IsSequenceHit;
    // Here the last held talent wins even when its value is false, unlike the phase flags, where a
    // talent with nothing set is passed over.
    bool value = row->IsSequenceHit;
    for (const CSkillClass* talent : row->m_AddTalents)
        if (Holds(talent)) value = talent->IsSequenceHit;
    return value;
}

int32_t CSkillContainer::UseSkill_TargetCount(CSkillInstance* skill) {
    const CSkillClass* row = RowOf(skill);
    if (!row) return 0;
    int32_t value = 0;
    if (Holds(row->m_pReplaceTalent)) {
        value = row->m_pReplaceTalent->m_ReleaseParam.TargetCount;
    } else {
        value = row->m_ReleaseParam.TargetCount;
        for (const CSkillClass* talent : row->m_AddTalents)
            if (Holds(talent)) value += talent->m_ReleaseParam.TargetCount;
    }
    // Talent counts add up and the modifier comes last: 3 from the row, 1 and 2 from held talents
    // and -1 from the modifier give 5. The modifier is looked up by the skill's own ID even when a
    // talent has replaced the row's value.
    if (const SSkillModifier* m = FindSkillModifier(row->ID)) value += m->m_sAddMaxTargetCount;
    return std::max(value, 0);
}

int32_t CSkillContainer::UseSkill_TargetRange(CSkillInstance* skill) {
    const CSkillClass* row = RowOf(skill);
    if (!row) return 0;
    // A host range of 0 or more overrides the row, the talents and the modifier; a negative one
    // means the usual sum applies.
    const int32_t npcRange = GetSkillHost().GetNpcBasicAttackRange(m_pOwner, row->ID);
    if (npcRange >= 0) return npcRange;
    int32_t value = 0;
    if (Holds(row->m_pReplaceTalent)) {
        value = row->m_pReplaceTalent->m_ReleaseParam.TargetRange;
    } else {
        value = row->m_ReleaseParam.TargetRange;
        for (const CSkillClass* talent : row->m_AddTalents)
            if (Holds(talent)) value += talent->m_ReleaseParam.TargetRange;
    }
    if (const SSkillModifier* m = FindSkillModifier(row->ID)) value += m->m_sAddMaxTargetRange;
    return std::max(value, 0);
}

int32_t CSkillContainer::UseSkill_TargetRadius(CSkillInstance* skill) {
    const CSkillClass* row = RowOf(skill);
    if (!row) return 0;
    int32_t value = 0;
    if (Holds(row->m_pReplaceTalent)) {
        value = EvalExprInt(row->m_pReplaceTalent->m_ReleaseParam.TargetRadius.get(), m_pOwner);
    } else {
        // The radius is an expression evaluated for the owner on each call, so the result can
        // change between calls and should not be kept by the caller.
        value = EvalExprInt(row->m_ReleaseParam.TargetRadius.get(), m_pOwner);
        for (const CSkillClass* talent : row->m_AddTalents)
            if (Holds(talent)) value += EvalExprInt(talent->m_ReleaseParam.TargetRadius.get(), m_pOwner);
    }
    if (const SSkillModifier* m = FindSkillModifier(row->ID)) value += m->m_sAddTargetRadius;
    return std::max(value, 0);
}
