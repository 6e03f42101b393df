/*
 * Carries a release from Init through pre-act, loading and launch to its end, with m_nPhase,
 * m_dwElapsed and m_bStarted deciding what each call does. Init must succeed first. Start enters
 * the first phase the release has; Tick then adds time and, once a pre-act or loading is over,
 * clears m_bStarted and raises the end event, but does not go on by itself. The next Start call
 * moves to the following phase. The launch runs to its end within one call, and Break or End can
 * stop the release earlier. The phase steps mark their release in g_pExecuting, which is restored
 * as they return.
 */
#include "gs_skill_release_action.h"

#include "gs_skill_container.h"
#include "gs_release_item_side.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

#include <algorithm>

namespace {

CReleaseAction* g_pExecuting = nullptr;

// Each step marks its release; none is marked once the outermost step returns.
using CExecutingScope = CReleaseExecutingScope;

// The event is dropped silently while the event system or its broadcast is not up, or when the
// event has a negative id.
template <class... T>
void Raise(const qv_base::QvEventDef& event, const T&... args) {
    if (!qv_base::qvEventSystemStarted()) return;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast && broadcast->IsInitialized() && event.GetEventID() >= 0) broadcast->SendEvent(&event, args...);
}

CSkillContainer* SkillsOf(CGameCreature* creature) {
    return creature ? GetSkillHost().GetSkills(creature) : nullptr;
}

}  // namespace

CReleaseAction* CReleaseAction::GetExecuting() { return g_pExecuting; }

CReleaseExecutingScope::CReleaseExecutingScope(CReleaseAction* action) : m_pPrevious(g_pExecuting) {
    g_pExecuting = action;
}

CReleaseExecutingScope::~CReleaseExecutingScope() { g_pExecuting = m_pPrevious; }

// The control's back pointer holds for its whole life, because the action owns it and cannot be
// copied.
CReleaseAction::CReleaseAction(std::unique_ptr<IReleaseActionControl> control) : m_pControl(std::move(control)) {
    if (m_pControl) m_pControl->m_pAction = this;
}

CReleaseAction::~CReleaseAction() {
    if (g_pExecuting == this) g_pExecuting = nullptr;
}

// All checks that can fail come before the first member is written. The parameters are kept by
// pointer, so they must outlive the release. Phase and elapsed time are not reset here, so use a
// fresh action for each release.
bool CReleaseAction::Init(int32_t kind, int32_t id, const SReleaseParam* param, CGameCreature* caster,
                          const SReleaseTarget& target, bool execute) {
    CExecutingScope scope(this);
    if (!param || !param->IsValid() || kind < KIND_SKILL || kind > KIND_ITEM || id == 0) return false;
    ISkillHost& host = GetSkillHost();
    CSkillInstance* skill = nullptr;
    CItemInstance* item = nullptr;
    if (kind == KIND_SKILL) {
        CSkillContainer* skills = SkillsOf(caster);
        skill = skills ? skills->GetSkill(id) : nullptr;
        if (!skill) {
            ReleaseLogError("[CReleaseAction::Init] caster lacks skill %d\n", id);
            return false;
        }
    } else if (kind == KIND_ITEM) {
        item = GetReleaseItemSide().FindItemByRuntimeId(caster, id);
        if (!item) {
            ReleaseLogError("[CReleaseAction::Init] item %d is not in the caster's bags\n", id);
            return false;
        }
    }
    m_nId = id;
    m_bExecute = execute;
    m_nKind = kind;
    m_pReleaseParam = param;
    m_pCaster = caster;
    m_Target = target;
    m_pSkill = skill;
    m_pItem = item;
    if (kind != KIND_EFFECT) {
        if (CSkillContainer* targetSkills = SkillsOf(target.GetCreatureTarget())) {
            // The target's container lists who is releasing at it. An id goes in once, and End
            // erases one entry for an executing release.
            std::vector<int32_t>& list = targetSkills->GetReleasingCreatures();
            const int32_t casterId = host.GetObjectId(caster);
            if (std::find(list.begin(), list.end(), casterId) == list.end()) list.push_back(casterId);
        }
    }
    m_bStarted = false;
    m_nEndReason = 0;
    if (kind == KIND_SKILL) {
        // The skill was found in this container above, so the pointer is not checked again.
        CSkillContainer* skills = SkillsOf(caster);
        skills->GetReleaseFlags(skill, &m_bHasPreAct, &m_bHasLoading, &m_bHasLaunch);
        if (m_bHasPreAct) m_dwPreActTime = uint32_t(skills->UseSkill_PreTime(skill));
        if (m_bHasLoading) m_dwLoadingTime = uint32_t(skills->UseSkill_LoadingTime(skill));
    } else {
        m_bHasPreAct = param->m_bHasPreAct;
        m_bHasLoading = param->m_bHasLoading;
        m_bHasLaunch = param->m_bHasLaunch;
        // Without an expression, or when Eval fails, the times keep their initial values: 1 ms for
        // the pre-act and 0 for the loading.
        double value = 0;
        if (m_bHasPreAct && param->PreTime && host.Eval(param->PreTime.get(), caster, nullptr, this, &value))
            m_dwPreActTime = uint32_t(SkillTruncate(value));
        if (m_bHasLoading && param->LoadingTime && host.Eval(param->LoadingTime.get(), caster, nullptr, this, &value))
            m_dwLoadingTime = uint32_t(SkillTruncate(value));
    }
    // A pulse count takes precedence over a fixed period: 3000 ms with a count of 4 gives a pulse
    // every 750 ms.
    if (param->LoadingCount > 0) m_dwLoadingPeriod = m_dwLoadingTime / uint32_t(param->LoadingCount);
    else if (param->LoadingPeriod > 0) m_dwLoadingPeriod = uint32_t(param->LoadingPeriod);
    return true;
}

// Serves both to begin and to continue. An ended pre-act or loading leaves m_nPhase in place with
// m_bStarted false, so the switch reads the phase just finished and picks the next one present, or
// ends with reason 1. A call while a phase is still running does nothing.
void CReleaseAction::Start() {
    CExecutingScope scope(this);
    if (m_bStarted) return;
    m_bStarted = true;
    switch (m_nPhase) {
        case PHASE_NONE:
            if (m_bHasPreAct) BeginPreAct();
            else if (m_bHasLoading) BeginLoading();
            else if (m_bHasLaunch) BeginLaunch();
            break;
        case PHASE_PREACT:
            m_dwElapsed = 0;
            if (m_bHasLoading) BeginLoading();
            else if (m_bHasLaunch) BeginLaunch();
            else End(1);
            break;
        case PHASE_LOADING:
            m_dwElapsed = 0;
            if (m_bHasLaunch) BeginLaunch();
            else End(1);
            break;
        case PHASE_LAUNCH: End(1); break;
        default: break;
    }
    // Lets a pre-act of 0 ms end at once instead of waiting for the next real tick.
    Tick(0);
}

void CReleaseAction::Tick(uint32_t ms) {
    CExecutingScope scope(this);
    if (!m_bStarted) return;
    switch (m_nPhase) {
        case PHASE_PREACT:
            m_dwElapsed += ms;
            if (m_dwElapsed >= m_dwPreActTime) EndPreAct();
            break;
        case PHASE_LOADING: {
            // Guards the divisions below; without a period the loading only gathers time.
            if (m_dwLoadingPeriod == 0) {
                m_dwElapsed += ms;
                break;
            }
            // Counts the period boundaries crossed by this tick, so a long tick catches up. With a
            // period of 500, going from 400 to 1100 ms gives before 0 and after 2, hence two
            // pulses.
            const uint32_t before = m_dwElapsed / m_dwLoadingPeriod;
            const uint32_t after = (m_dwElapsed + ms) / m_dwLoadingPeriod;
            m_dwElapsed += ms;
            for (uint32_t pulse = before; pulse < after && m_nPhase == PHASE_LOADING; ++pulse) LoadingPulse();
            // A pulse can end the release through its expressions or listeners, and nothing below
            // may then act on it.
            if (m_nPhase != PHASE_LOADING) break;
            // A loading time of 0 sets no limit. The test follows the pulses, so one due exactly
            // at the end still fires.
            if (m_dwLoadingTime > 0 && m_dwElapsed >= m_dwLoadingTime) {
                EndLoading();
            } else if (m_pReleaseParam->Benefit == 0 && m_pReleaseParam->TargetType == 1) {
                // A dead target of a hostile release cuts the loading short. This goes through
                // EndLoading, not Break, so the end event is raised and the next Start can still
                // launch.
                CGameCreature* target = m_Target.GetCreatureTarget();
                ISkillHost& host = GetSkillHost();
                if (target && (host.IsDead(target) || host.GetHp(target) <= 0)) EndLoading();
            }
            break;
        }
        case PHASE_LAUNCH:
            m_dwElapsed += ms;
            Launch();
            break;
        default: break;
    }
}

// The event pointer is cast back unchecked and must point to a QvEventDef. Listeners hear of the
// phase before the control does.
void CReleaseAction::RaisePhase(const void* event, void (IReleaseActionControl::*call)()) {
    Raise(*static_cast<const qv_base::QvEventDef*>(event), this, m_pCaster, m_nId);
    if (m_pControl) (m_pControl.get()->*call)();
}

void CReleaseAction::BeginPreAct() {
    CExecutingScope scope(this);
    m_nPhase = PHASE_PREACT;
    m_Damages.clear();
    RaisePhase(&g_evrelease_preact_begin, &IReleaseActionControl::OnPreActBegin);
}

void CReleaseAction::EndPreAct() {
    CExecutingScope scope(this);
    if (m_nPhase != PHASE_PREACT) return;
    // Cleared before the event goes out, so a listener or the control may call Start from inside
    // it and enter the next phase.
    m_bStarted = false;
    RaisePhase(&g_evrelease_preact_end, &IReleaseActionControl::OnPreActEnd);
}

void CReleaseAction::BeginLoading() {
    CExecutingScope scope(this);
    m_nPhase = PHASE_LOADING;
    m_nTargetCount = 0;
    m_bTmpSelfApplied = m_bTmpTargetApplied = false;
    if (m_bExecute) RunBeforeLoading();
    // With no launch to follow, the cooldown counts from here; otherwise BeginLaunch sets it again
    // from that later moment.
    StartCooldown();
    m_Damages.clear();
    RaisePhase(&g_evrelease_loading_begin, &IReleaseActionControl::OnLoadingBegin);
}

void CReleaseAction::LoadingPulse() {
    CExecutingScope scope(this);
    if (m_nPhase != PHASE_LOADING) return;
    if (m_bExecute) {
        // Targets are chosen anew for each pulse, so the set can change while the loading runs.
        SelectTargets();
        Hostility(true);
        bool appliedSelf = false, appliedTarget = false;
        RunPhaseExpressions(raction_LoadingTmpSelf, raction_LoadingTmpTarget, raction_LoadingSelf, raction_LoadingTarget,
                            &appliedSelf, &appliedTarget);
        if (m_nPhase != PHASE_END) RaiseHits();
        // Not tied to the phase check above: temporary expressions must come off even if the
        // release ended during this pulse.
        RemoveTmpExpressions(raction_LoadingTmpSelf, raction_LoadingTmpTarget, appliedSelf, appliedTarget);
    }
    // Targets and damages last for one pulse only, so listeners must read them during the hit
    // events.
    m_nTargetCount = 0;
    m_Damages.clear();
}

void CReleaseAction::EndLoading() {
    CExecutingScope scope(this);
    if (m_nPhase != PHASE_LOADING) return;
    RemoveBeforeLoading();
    m_bStarted = false;
    RaisePhase(&g_evrelease_loading_end, &IReleaseActionControl::OnLoadingEnd);
}

void CReleaseAction::BeginLaunch() {
    CExecutingScope scope(this);
    // Time has passed since the pre-act began, so the target is checked again, with the
    // container's adjusted range for a skill. Failure ends the release with reason 2 before this
    // step starts a cooldown.
    if (m_bHasPreAct && m_bExecute) {
        std::string error;
        CSkillContainer* skills = SkillsOf(m_pCaster);
        const int32_t range = m_nKind == KIND_SKILL && skills ? skills->UseSkill_TargetRange(m_pSkill)
                                                              : m_pReleaseParam->TargetRange;
        if (!CheckReleaseTarget(m_pCaster, m_Target, *m_pReleaseParam, &error, range, 120)) {
            Break(2);
            return;
        }
    }
    m_nPhase = PHASE_LAUNCH;
    // Done before the begin event, and on copies that do not execute too, so listeners can read
    // the targets there.
    SelectTargets();
    StartCooldown();
    m_Damages.clear();
    RaisePhase(&g_evrelease_launch_begin, &IReleaseActionControl::OnLaunchBegin);
    Launch();
}

void CReleaseAction::Launch() {
    CExecutingScope scope(this);
    // A listener of the begin event may already have ended the release.
    if (m_nPhase != PHASE_LAUNCH) return;
    if (m_bExecute) {
        Hostility(false);
        bool appliedSelf = false, appliedTarget = false;
        RunPhaseExpressions(raction_LaunchTmpSelf, raction_LaunchTmpTarget, raction_LaunchSelf, raction_LaunchTarget,
                            &appliedSelf, &appliedTarget);
        if (m_nPhase != PHASE_END) RaiseHits();
        RemoveTmpExpressions(raction_LaunchTmpSelf, raction_LaunchTmpTarget, appliedSelf, appliedTarget);
    }
    // Listeners of the end event therefore see a target count of 0, while the damages stay
    // readable. If an expression has already ended the release, the event still goes out and End
    // keeps the earlier reason.
    m_nTargetCount = 0;
    RaisePhase(&g_evrelease_launch_end, &IReleaseActionControl::OnLaunchEnd);
    End(1);
}

// The count is read again on each turn, so a listener that calls RemoveTarget cannot make the loop
// run past the list. The same m_bHit goes out for every target.
void CReleaseAction::RaiseHits() {
    for (int32_t i = 0; i < m_nTargetCount; ++i)
        Raise(g_evrelease_hit, this, m_pCaster, m_nId, m_Targets[size_t(i)], m_bHit);
}

bool CReleaseAction::Break(int32_t reason) {
    CExecutingScope scope(this);
    // Must come before End, which changes the phase and may clear m_Target.
    if (m_nPhase == PHASE_LOADING && m_bExecute) RemoveBeforeLoading();
    End(reason);
    return true;
}

// The first call wins: later ones return without changing the reason. No event is raised here.
// Effect releases and copies that do not execute keep their target.
void CReleaseAction::End(int32_t reason) {
    CExecutingScope scope(this);
    if (m_nPhase == PHASE_END) return;
    m_nEndReason = reason;
    m_nPhase = PHASE_END;
    if (!m_bExecute || m_nKind == KIND_EFFECT) return;
    CGameCreature* target = m_Target.GetCreatureTarget();
    if (!target) return;
    ISkillHost& host = GetSkillHost();
    if (CSkillContainer* targetSkills = host.GetSkills(target)) {
        std::vector<int32_t>& list = targetSkills->GetReleasingCreatures();
        auto it = std::find(list.begin(), list.end(), host.GetObjectId(m_pCaster));
        if (it != list.end()) list.erase(it);
    }
    // Kind and id are saved because the target is cleared next, so an ended release holds no
    // creature pointer in m_Target.
    m_nEndedTargetKind = m_Target.m_nKind;
    m_nEndedTargetId = host.GetObjectId(target);
    m_Target = SReleaseTarget{};
}

void CReleaseAction::StartCooldown() {
    ISkillHost& host = GetSkillHost();
    if (!m_pCaster || !host.IsCooldownEnabled(m_pCaster)) return;
    const uint32_t now = GetSkillSystem()->NowMs();
    if (m_nKind == KIND_SKILL) {
        CSkillContainer* skills = SkillsOf(m_pCaster);
        if (!skills || !m_pSkill) return;
        // For these creatures skill 1 takes its cooldown from the host instead of the skill row,
        // and does not spread it to a shared type.
        if (host.IsNpcOrUserPet(m_pCaster) && m_nId == 1) {
            m_pSkill->m_dwCDEnd = now + host.GetNormalAttackCooldown(m_pCaster);
            skills->SetTypeCooldown(m_nId, m_pSkill->m_dwCDEnd);
            return;
        }
        const uint32_t end = now + uint32_t(skills->UseSkill_CDTime(m_pSkill));
        m_pSkill->m_dwCDEnd = end;
        skills->SetTypeCooldown(m_nId, end);
        const int32_t typeId = m_pReleaseParam ? m_pReleaseParam->TypeCDId : 0;
        if (typeId == 0) return;
        // Skills sharing a nonzero TypeCDId cool down together: a release at 10000 with 8000 ms
        // sets 18000 on each of them, replacing the end they had.
        for (const auto& [id, other] : skills->GetSkills()) {
            const CSkillClass* row = other ? other->GetSkillClass() : nullptr;
            if (row && row->m_ReleaseParam.TypeCDId == typeId) other->m_dwCDEnd = end;
        }
    } else if (m_nKind == KIND_ITEM) {
        double value = 0;
        // A missing or failed expression counts as 0, so the item's cooldown then ends at the
        // current time.
        const int32_t cd = m_pReleaseParam && m_pReleaseParam->CDTime &&
                                   host.Eval(m_pReleaseParam->CDTime.get(), m_pCaster, nullptr, this, &value)
                               ? SkillTruncate(value)
                               : 0;
        GetReleaseItemSide().StartItemCooldown(m_pCaster, m_pItem, now + uint32_t(cd));
    }
}

// The pre-act fills up while the loading runs down: after 1000 of 4000 ms the first gives 0.25 and
// the second 0.75.
float CReleaseAction::GetProgress() const {
    switch (m_nPhase) {
        case PHASE_PREACT:
            return m_dwPreActTime == 0 ? 1.0f : float(m_dwElapsed) / float(m_dwPreActTime);
        case PHASE_LOADING:
            return m_dwLoadingTime == 0 ? 1.0f : 1.0f - float(m_dwElapsed) / float(m_dwLoadingTime);
        case PHASE_LAUNCH: return 1.0f;
        default: return 0.0f;
    }
}

void CReleaseAction::PrePlayback(int32_t ms) {
    if (m_nPhase != PHASE_PREACT) return;
    // Only the elapsed time is set. If it reaches the pre-act time, the phase ends at the next
    // Tick, not here.
    m_dwElapsed = uint32_t(ms);
    Raise(g_evrelease_pre_playback, this, m_pCaster, m_nId);
}

// The fraction is of the whole pre-act time, not of the time elapsed. With 2000 ms and 0.25 the
// step is 500: 1200 becomes 700, and 400 becomes 0, as the comparison keeps the unsigned value
// from wrapping.
void CReleaseAction::RewindPreAct(double fraction) {
    if (m_nPhase != PHASE_PREACT) return;
    const double x = double(m_dwPreActTime) * fraction;
    if (double(m_dwElapsed) > x) m_dwElapsed -= uint32_t(int64_t(x));
    else m_dwElapsed = 0;
    Raise(g_evrelease_pre_playback, this, m_pCaster, m_nId);
}

bool CReleaseAction::RemoveTarget(int32_t creatureId) {
    ISkillHost& host = GetSkillHost();
    for (int32_t i = 0; i < m_nTargetCount; ++i) {
        if (host.GetObjectId(m_Targets[size_t(i)]) != creatureId) continue;
        // Closes the gap and keeps the order: removing B from A, B, C leaves A, C and a null slot,
        // with a count of 2.
        std::copy(m_Targets.begin() + i + 1, m_Targets.begin() + m_nTargetCount, m_Targets.begin() + i);
        --m_nTargetCount;
        m_Targets[size_t(m_nTargetCount)] = nullptr;
        return true;
    }
    return false;
}
