// Effects on a creature: adding with the same-type replacement, removal,
// breaking, debuff weakening between players and the combat triggers.
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"
#include "game_formula.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

#include <algorithm>

namespace {

// One setting for every container, in milliseconds. At 0 IsPlayerPair is false for every pair, so
// CanAddDebuff lets debuffs through and DoDeBuffWeak changes nothing.
uint32_t g_dwDebuffWeakWindow = 30000;

template <class... T>
void RaiseEffectEvent(const qv_base::QvEventDef& event, const T&... args) {
    // Without a started event system, an initialized broadcast and a non-negative event id the
    // event is dropped silently, so the effect code must not depend on a listener having run.
    if (!qv_base::qvEventSystemStarted()) return;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast && broadcast->IsInitialized() && event.GetEventID() >= 0) broadcast->SendEvent(&event, args...);
}

// Compares kind and id, not the holder, so an executing effect of the same id on another creature
// counts too. AddEffectInstance and RemoveEffect refuse on it, which keeps them from freeing an
// instance whose release is in the middle of a step.
bool IsExecutingEffect(int32_t effectId) {
    const CReleaseAction* executing = CReleaseAction::GetExecuting();
    return executing && executing->m_nKind == CReleaseAction::KIND_EFFECT && executing->m_nId == effectId;
}

bool IsPlayerOrPet(ISkillHost& host, CGameCreature* creature) { return host.IsUser(creature) || host.IsUserPet(creature); }

}  // namespace

void CSkillContainer::SetDebuffWeakWindow(uint32_t ms) { g_dwDebuffWeakWindow = ms; }
uint32_t CSkillContainer::GetDebuffWeakWindow() { return g_dwDebuffWeakWindow; }

// An id that finds no creature, or a dead one, gives false. The two ids need not differ: an effect
// a user casts on itself is a pair as well.
bool IsPlayerPair(int32_t a, int32_t b) {
    if (g_dwDebuffWeakWindow == 0) return false;
    ISkillHost& host = GetSkillHost();
    CGameCreature* first = host.FindCreature(a);
    CGameCreature* second = host.FindCreature(b);
    return first && second && !host.IsDead(first) && !host.IsDead(second) && IsPlayerOrPet(host, first) &&
           IsPlayerOrPet(host, second);
}

// A duplicate counts as success, though the new instance is freed and the held one goes on
// unchanged. The release starts only once the container owns the effect, and its result is not
// looked at: true means the effect is in the list, not that its release runs.
bool CSkillContainer::AddEffect(int32_t effectId, CGameCreature* caster, int32_t paramCount, int32_t param0,
                                int32_t param1, int32_t sourceKind) {
    CEffectInstance* effect = System().CreateEffectInstance(effectId, caster, paramCount, param0, param1);
    if (!effect) return false;
    const EEffectAdd result = AddEffectInstance(effect, sourceKind);
    if (result != EEffectAdd::Added) {
        delete effect;
        return result == EEffectAdd::Duplicate;
    }
    StartEffectRelease(effect, caster, true);
    return true;
}

// Takes the same path as the other overload with zero parameters. The target and the flag are not
// used; the effect lands on this container's owner.
bool CSkillContainer::AddEffect(int32_t effectId, CGameCreature* caster, CGameCreature*, int32_t kind, int32_t level,
                                int32_t itemId, bool) {
    CEffectInstance* effect = System().CreateEffectInstance(effectId, caster, 0, 0, 0);
    if (!effect) return false;
    // Set before the add, so the add condition and the added event are handed an effect that
    // already has its level and item.
    effect->SetSource(level, itemId);
    const EEffectAdd result = AddEffectInstance(effect, kind);
    if (result != EEffectAdd::Added) {
        delete effect;
        return result == EEffectAdd::Duplicate;
    }
    StartEffectRelease(effect, caster, true);
    return true;
}

// An effect has at most one release. If Init fails, the new release is freed here and the effect
// stays without one, so a later call can try again. A null caster is replaced by the owner.
bool CSkillContainer::StartEffectRelease(CEffectInstance* effect, CGameCreature* caster, bool execute,
                                         std::unique_ptr<IReleaseActionControl> control) {
    if (!effect || effect->GetRelease() || !effect->GetClass()) return false;
    auto release = std::make_unique<CReleaseAction>(std::move(control));
    SReleaseTarget target;
    target.m_nKind = 1;
    target.m_pCreature = m_pOwner;
    release->m_nEffectCasterId = effect->m_nCasterId;
    release->m_nEffectCasterOwnerId = effect->m_nResponsibleId;
    release->m_nEffectParam[0] = effect->GetParam(0);
    release->m_nEffectParam[1] = effect->GetParam(1);
    release->m_pHolder = m_pOwner;
    if (!release->Init(CReleaseAction::KIND_EFFECT, effect->GetId(), &effect->GetClass()->m_ReleaseParam,
                       caster ? caster : m_pOwner, target, execute))
        return false;
    // Kept as a plain pointer because the next line moves the ownership to the effect.
    CReleaseAction* running = release.get();
    effect->SetRelease(std::move(release));
    // Needs the release attached, since DoDeBuffWeak reaches it through the effect, and must come
    // before Start, so that a halved loading time is in place when the release begins.
    if (execute) DoDeBuffWeak(effect);
    running->Start();
    return true;
}

// For a row with a type and the overlay flag, the held effects of that type give way unless one
// has a higher level: with level 3 held, level 2 is refused, while level 3 or 4 takes its place.
// Other rows are checked for the same id only, so several effects of one type can be held
// together.
EEffectAdd CSkillContainer::AddEffectInstance(CEffectInstance* effect, int32_t sourceKind) {
    if (!effect || !effect->GetClass() || effect->GetRelease() || !CheckEffectAddCondition(effect) ||
        !CanAddDebuff(effect))
        return EEffectAdd::Refused;
    const CEffectClass* row = effect->GetClass();
    bool replaced = false;
    if (row->m_Type != 0 && row->m_bOverlayOnSameLevel) {
        std::vector<CEffectInstance*> same;
        for (const std::unique_ptr<CEffectInstance>& held : m_Effects)
            if (held->GetClass()->m_Type == row->m_Type) same.push_back(held.get());
        // A pass of its own, before anything is broken or erased, so that a refusal over the level
        // leaves the held effects untouched.
        for (CEffectInstance* held : same)
            if (held->GetClass()->m_Level > row->m_Level) return EEffectAdd::Refused;
        for (CEffectInstance* held : same) {
            if (IsExecutingEffect(held->GetId())) return EEffectAdd::Refused;
            if (CReleaseAction* release = held->GetRelease(); release && release->IsRunning()) (void)release->Break(1);
            // Set only when the same id was held; taking the place of another id of the type is
            // announced as a plain addition.
            if (held->GetId() == effect->GetId()) replaced = true;
            auto it = std::find_if(m_Effects.begin(), m_Effects.end(),
                                   [held](const std::unique_ptr<CEffectInstance>& e) { return e.get() == held; });
            if (it != m_Effects.end()) m_Effects.erase(it);
        }
    } else if (FindEffect(effect->GetId())) {
        return EEffectAdd::Duplicate;
    }
    m_Effects.emplace_back(effect);
    RaiseEffectEvent(g_evskill_effect_added, m_pOwner, effect, qv_base::QvArg::Int(sourceKind), replaced);
    return EEffectAdd::Added;
}

// The order matters: the running release is broken, the end action runs while the instance is
// still alive, the instance is erased, and only then is the removal reported. False means the id
// is not held or is executing right now.
bool CSkillContainer::RemoveEffect(int32_t effectId) {
    if (IsExecutingEffect(effectId)) return false;
    auto it = std::find_if(m_Effects.begin(), m_Effects.end(),
                           [effectId](const std::unique_ptr<CEffectInstance>& e) { return e->GetId() == effectId; });
    if (it == m_Effects.end()) return false;
    CEffectInstance* effect = it->get();
    if (CReleaseAction* release = effect->GetRelease(); release && release->IsRunning()) (void)release->Break(1);
    RunEffectEndAction(effect);
    // Read here because the erase below frees the instance, while OnEffectRemoved still needs the
    // type.
    const uint16_t type = effect->GetClass() ? effect->GetClass()->m_Type : 0;
    // The end action may have changed the list: find the instance again.
    it = std::find_if(m_Effects.begin(), m_Effects.end(),
                      [effect](const std::unique_ptr<CEffectInstance>& e) { return e.get() == effect; });
    if (it != m_Effects.end()) m_Effects.erase(it);
    OnEffectRemoved(effectId, type);
    return true;
}

// Runs after the instance is gone, so the event carries only the id.
void CSkillContainer::OnEffectRemoved(int32_t effectId, uint16_t type) {
    Raise(&g_evskill_effect_removed, effectId);
    if (type == EFF_TYPE_RIDER) GetSkillHost().ClearRideItem(m_pOwner);
}

// The break comes first, so that the caller's reason reaches the release before RemoveEffect would
// break it with reason 1. True says the effect was found; a removal refused because the effect is
// executing is not reported.
bool CSkillContainer::BreakEffect(int32_t effectId, int32_t reason, bool remove) {
    CEffectInstance* effect = FindEffect(effectId);
    if (!effect) return false;
    if (CReleaseAction* release = effect->GetRelease(); release && release->IsRunning()) (void)release->Break(reason);
    if (remove) (void)RemoveEffect(effectId);
    return true;
}

// With three effects of the type and the second one executing, the first is removed, the second is
// refused, and the result is 1 with two left.
int32_t CSkillContainer::RemoveEffectsByType(int32_t type) {
    int32_t removed = 0;
    // One at a time: an end action may change the list. An effect that
    // cannot go now (it is executing) ends the walk.
    while (CEffectInstance* effect = FindEffectByType(type)) {
        if (!RemoveEffect(effect->GetId())) break;
        ++removed;
    }
    return removed;
}

// Ids are collected first and looked up again one by one, since a break can run code that changes
// the list. Nothing is removed here; TickEffects takes out effects whose release has ended. True
// does not mean that something matched.
bool CSkillContainer::BreakEffectsBySpecial(int32_t special) {
    if (special == 0) return false;
    std::vector<int32_t> ids;
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
        if (effect->GetClass()->m_ReleaseParam.Special == special) ids.push_back(effect->GetId());
    for (int32_t id : ids)
        if (CEffectInstance* effect = FindEffect(id); effect && effect->GetRelease() && effect->GetRelease()->IsRunning())
            (void)effect->GetRelease()->Break(3);
    return true;
}

// The responsible id is the one StartEffectRelease hands on as the caster's owner, so effects cast
// on the creature's behalf are broken along with its own.
bool CSkillContainer::BreakEffectsOfCreature(int32_t creatureId) {
    if (creatureId == 0) return false;
    std::vector<int32_t> ids;
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
        if (effect->m_nCasterId == creatureId || effect->m_nResponsibleId == creatureId) ids.push_back(effect->GetId());
    for (int32_t id : ids)
        if (CEffectInstance* effect = FindEffect(id); effect && effect->GetRelease() && effect->GetRelease()->IsRunning())
            (void)effect->GetRelease()->Break(3);
    return true;
}

bool CSkillContainer::BreakAllEffects(bool remove) {
    if (!remove) {
        for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
            if (effect->GetRelease() && effect->GetRelease()->IsRunning()) (void)effect->GetRelease()->Break(3);
        return true;
    }
    // Taking the front each time stays valid whatever an end action does to the list. An executing
    // effect ends the loop with false and stays, as do those behind it.
    while (!m_Effects.empty()) {
        CEffectInstance* first = m_Effects.front().get();
        if (CReleaseAction* release = first->GetRelease()) {
            release->SetExecute(false);
            if (release->IsRunning()) (void)release->Break(3);
        }
        if (!RemoveEffect(first->GetId())) return false;
    }
    return true;
}

CEffectInstance* CSkillContainer::FindEffect(int32_t effectId) const {
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
        if (effect->GetId() == effectId) return effect.get();
    return nullptr;
}

CEffectInstance* CSkillContainer::FindEffectByType(int32_t type) const {
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
        if (effect->GetClass() && effect->GetClass()->m_Type == type) return effect.get();
    return nullptr;
}

SDebuffRecord* CSkillContainer::FindDebuffRecord(int32_t weakType, int32_t casterId) {
    for (SDebuffRecord& record : m_DebuffRecords)
        if (record.m_wWeakType == weakType && record.m_nCaster == casterId) return &record;
    return nullptr;
}

// Only reads the record; DoDeBuffWeak does the counting once the release exists. A count above 1
// inside the window means the full and the halved debuff were both given, so the next is refused.
bool CSkillContainer::CanAddDebuff(CEffectInstance* effect) {
    if (!effect) return false;
    const CEffectClass* row = effect->GetClass();
    if (!row || row->m_DeBuffWeakType == 0) return true;
    ISkillHost& host = GetSkillHost();
    CGameCreature* caster = host.FindCreature(effect->m_nCasterId);
    if (!caster || host.IsDead(caster) || !IsPlayerPair(effect->m_nCasterId, host.GetObjectId(m_pOwner))) return true;
    const SDebuffRecord* record = FindDebuffRecord(row->m_DeBuffWeakType, effect->m_nCasterId);
    if (!record) return true;
    // The signed difference stays right when the millisecond clock wraps: with a record at
    // 4294960000 and a window of 30000 the end wraps to 22704, and at a clock of 10000 the
    // difference is 12704, still inside.
    const bool inWindow = int32_t(record->m_dwTime + g_dwDebuffWeakWindow - Now()) >= 0;
    return !(inWindow && record->m_nCount > 1);
}

// With a window of 30000, a debuff at 0 with loading time 8000 runs in full and opens a record
// with count 1; a second at 10000 is cut to 4000 and makes it 2; a third at 20000 is refused by
// CanAddDebuff. The record keeps the time of the first, so from 30001 on the next one runs in full
// and the count restarts.
void CSkillContainer::DoDeBuffWeak(CEffectInstance* effect) {
    CReleaseAction* release = effect ? effect->GetRelease() : nullptr;
    const CEffectClass* row = effect ? effect->GetClass() : nullptr;
    // A loading time of 0 leaves nothing to halve, so such a release is not counted either.
    if (!release || release->GetLoadingTime() == 0 || !row || row->m_DeBuffWeakType == 0) return;
    ISkillHost& host = GetSkillHost();
    CGameCreature* caster = host.FindCreature(effect->m_nCasterId);
    CGameCreature* holder = release->m_pHolder;
    if (!caster || host.IsDead(caster) || !holder ||
        !IsPlayerPair(effect->m_nCasterId, host.GetObjectId(holder)))
        return;
    // The records live with the creature that bears the debuff, one per weak type and caster, so
    // different casters are weakened separately.
    CSkillContainer* holderSkills = host.GetSkills(holder);
    if (!holderSkills) return;
    const uint32_t now = Now();
    SDebuffRecord* record = holderSkills->FindDebuffRecord(row->m_DeBuffWeakType, effect->m_nCasterId);
    if (!record) {
        holderSkills->m_DebuffRecords.push_back({row->m_DeBuffWeakType, effect->m_nCasterId, now, 1});
        return;
    }
    if (int32_t(record->m_dwTime + g_dwDebuffWeakWindow - now) < 0) {
        record->m_nCount = 1;
        record->m_dwTime = now;
        return;
    }
    if (record->m_nCount == 1) release->SetLoadingTime(release->GetLoadingTime() / 2);
    else ReleaseLogError("[CSkillContainer::DoDeBuffWeak] Error In DeBuff Weak\n");
    ++record->m_nCount;
}

// There is one slot per index: a later event of the same index replaces the creature of the
// earlier one. An index out of range is ignored.
void CSkillContainer::SetCombatEvent(int32_t index, int32_t creatureId) {
    if (index < 0 || index >= SKILL_COMBAT_EVENTS) return;
    m_bCombatEvent[index] = true;
    m_nCombatCreature[index] = creatureId;
}

// The event flags are only read here, since every effect in the walk has to see the same events.
// Ended effects are noted by id and removed after the walk, because erasing inside it would shift
// the indexes.
void CSkillContainer::TickEffects(int32_t ms) {
    ISkillHost& host = GetSkillHost();
    std::vector<int32_t> ended;
    // Indexed: a trigger's expressions may add effects to the list.
    for (size_t i = 0; i < m_Effects.size(); ++i) {
        // Points at the instance, not at the list slot, so it stays good when an added effect
        // makes the vector grow.
        CEffectInstance* effect = m_Effects[i].get();
        effect->Tick(ms);
        const CEffectClass* row = effect->GetClass();
        if (effect->m_nRemainTrigger > 0 && row) {
            for (int32_t index = 0; index < SKILL_COMBAT_EVENTS; ++index) {
                if (!m_bCombatEvent[index]) continue;
                auto fire = [&](qv_base::QvExprList* trigger, CGameCreature* self, const SReleaseTarget* target) {
                    CReleaseAction* release = effect->GetRelease();
                    if (!trigger || !release || release->IsEnded()) return;
                    // The effect stays while its own trigger runs.
                    CReleaseExecutingScope scope(release);
                    // The chance that the trigger misses; with no expression, or one that fails to
                    // evaluate, it stays 0.
                    double p = 0;
                    if (row->m_ReleaseParam.ExecuteMissRate &&
                        !host.Eval(row->m_ReleaseParam.ExecuteMissRate.get(), m_pOwner, nullptr, release, &p))
                        p = 0;
                    if (RandomChance(p)) {
                        if (!row->m_bTrigger_CountMiss) return;
                    } else {
                        host.RunList(trigger, self, target, false, release);
                    }
                    // Reached by a hit, and by a miss only when the row counts misses. The self
                    // and the target trigger of one event use up one each, so 3 left can become 1.
                    --effect->m_nRemainTrigger;
                    RaiseEffectEvent(g_evskill_effect_update, m_pOwner, effect);
                };
                if (CReleaseAction* release = effect->GetRelease())
                    fire(row->m_pTrigger_Self[size_t(index)].get(), m_pOwner, &release->m_Target);
                const int32_t other = m_nCombatCreature[index];
                if (other != 0 && row->m_pTrigger_Target[size_t(index)]) {
                    if (CGameCreature* creature = host.FindCreature(other))
                        fire(row->m_pTrigger_Target[size_t(index)].get(), creature, nullptr);
                }
            }
            // Tests for less than 1, not for 0, because several triggers in one pass can take the
            // count below zero.
            if (effect->m_nRemainTrigger < 1 && effect->GetRelease()) (void)effect->GetRelease()->Break(1);
        }
        // An effect without a release is not collected here and stays until something else removes
        // it.
        if (effect->GetRelease() && effect->GetRelease()->IsEnded()) ended.push_back(effect->GetId());
    }
    for (int32_t id : ended) (void)RemoveEffect(id);
}
