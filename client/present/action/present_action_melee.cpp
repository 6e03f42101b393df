/*
 * Shows a melee release: an optional rush, the attack pose, then the hit. Tick leaves step 0 once
 * the game action has started and step 1 once its move is done. Step 2 ends at the first of three
 * signals: a hit event, the end of the pose, or its change to another. Step 3 hands the results
 * gathered by Init to the area effect or to the targets, then only waits, since Finish does
 * nothing and the action stays until it is stopped.
 */
#include "present_action_melee.h"

#include "area_effect.h"
#include "gs_release_param.h"
#include "present.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_scene.h"
#include "qv_log.h"

#include <cstring>

bool CMeleeAction::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) {
    static const char* const op = "CMeleeAction::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(action != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(CPresentAction::Init(present, scene, cre, action), "nPresentActionInitFlag", op)) return false;
    m_pMelee = static_cast<CActionMelee*>(action);
    // The release parameters must be in place before any step change, because SetCurStep
    // dereferences them. A failure here runs only the base Stop, so no hit is shown.
    if (!InitRelease(m_pMelee, op) || !PRESENT_CHECK(SetCurStep(0), "nRetCode", op)) {
        CPresentAction::Stop(0);
        return false;
    }
    SetReleaseWaitState();
    return true;
}

bool CMeleeAction::_PlayWalkPose() {
    static const char* const op = "CMeleeAction::_PlayWalkPose";
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) return false;
    if (!PRESENT_CHECK(m_pMelee != nullptr, "m_pMelee", op)) return false;
    // Only a dash has this look. For another kind of move the check fails, nothing is played, and
    // step 1 just waits for the move to end.
    if (!PRESENT_CHECK(m_pMelee->m_nMoveKind == CActionMelee::MOVE_DASH,
                       "m_pMelee->GetSubType() == CActionMelee::melee_rush", op))
        return false;
    m_pPresentCre->PlayPose("walk", true, 3.0f, true);
    (void)m_pPresentCre->AddEffect("eff_q_skill15", true, "root", 1, true);
    return true;
}

bool CMeleeAction::ShowHit() {
    static const char* const op = "CMeleeAction::SetCurStep";
    const SReleaseParam& r = *m_pReleaseParam;
    const uint32_t selfId = m_pPresentCre->m_dwCreatureId;
    if (!r.graph_SceneEff.empty()) {
        auto effect = std::make_unique<CAreaEffect>();
        effect->m_Context.fGroundX = m_vTargetPos[0];
        effect->m_Context.fGroundY = m_vTargetPos[1];
        effect->m_Context.pReleaseParam = m_pReleaseParam;
        // The list is copied and not moved, because the fallback below still needs m_listResult
        // when the area effect cannot be set up or added.
        effect->m_Context.listResult = m_listResult;
        // Without its area effect the hits would be lost: show them here then.
        if (!effect->Init(m_pPresent, m_pScene, m_pPresentCre, r.graph_SceneEff.c_str(), nullptr) ||
            !m_pScene->AddSceneObject(std::move(effect))) {
            for (const SActionResult& result : m_listResult) (void)m_pPresent->OnAction(selfId, m_pReleaseParam, result);
        }
        m_listResult.clear();
        return true;
    }
    for (const SActionResult& result : m_listResult) (void)m_pPresent->OnAction(selfId, m_pReleaseParam, result);
    // The freeze is for exactly one result, and the target's pose is read after OnAction so that a
    // reaction started there counts. Four characters are compared, so any pose name that begins
    // with "hurt" qualifies.
    if (m_listResult.size() == 1) {
        CPresentCreature* target = m_pPresent->GetPresentCreature(uint32_t(m_listResult.front().m_nTargetId));
        IPresentActor* targetGraph = target != nullptr ? target->GetActor() : nullptr;
        if (targetGraph != nullptr && std::strncmp(targetGraph->GetCurrentPose(), "hurt", 4) == 0) {
            IPresentActor* graph = m_pPresentCre->GetActor();
            if (!PRESENT_CHECK(graph != nullptr, "pGraph", op)) {
                m_listResult.clear();
                m_bRunning = 0;
                return false;
            }
            // The freeze adds to a hold already running: 0 becomes 75 ms, 50 becomes 125 ms.
            graph->SetHoldTime(graph->GetHoldTime() + HIT_FREEZE_MS);
        }
    }
    m_listResult.clear();
    return true;
}

bool CMeleeAction::SetCurStep(int32_t step) {
    static const char* const op = "CMeleeAction::SetCurStep";
    if (step == m_nCurStep) return true;
    const SReleaseParam& r = *m_pReleaseParam;
    switch (step) {
        case 0: break;
        case 1:
            // A move that is already done gets no walk pose; the next tick then goes on to step 2.
            if (m_pMelee == nullptr || m_pMelee->m_nMovePhase != CActionMelee::PHASE_DONE) (void)_PlayWalkPose();
            break;
        case 2:
            m_pPresentCre->ClearLoopPose("walk");
            m_pPresentCre->PlayPoseInTime(r.graph_StartPose.c_str(), r.PoseTime, false, false);
            if (!r.graph_StartEff.empty() &&
                m_pPresentCre->AddEffect(r.graph_StartEff.c_str(), false, r.graph_StartEffLink.c_str(), 5, true) == 0)
                if (qv_base::QvLog* log = qv_base::GetLogger())
                    log->Info("Melee start effect %s error.\n", r.graph_StartEff.c_str());
            break;
        case 3:
            // The step is taken first: a hit shown here may stop this action.
            CPresentAction::SetCurStep(3);
            return ShowHit();
        default:
            PresentProcessError("false", __LINE__, op);
            m_bRunning = 0;
            return false;
    }
    return CPresentAction::SetCurStep(step);
}

bool CMeleeAction::Tick(int32_t ms) {
    if (m_bRunning == 0) return false;
    (void)CPresentAction::Tick(ms);
    switch (m_nCurStep) {
        case 0:
            // An action without a move skips the rush and goes straight to the attack pose.
            if (IsStarted(m_pMelee)) (void)SetCurStep(m_pMelee->m_nMoveKind == CActionMelee::MOVE_NONE ? 2 : 1);
            break;
        case 1:
            if (m_pMelee != nullptr && m_pMelee->m_nMovePhase == CActionMelee::PHASE_DONE) (void)SetCurStep(2);
            break;
        case 2:
            // An attack pose that gave way to another one counts as finished, so the hit does not
            // depend on the pose's own end being reported.
            if (TakePoseChange()) (void)SetCurStep(3);
            break;
        case 3: break;
        default:
            PresentProcessError("false", __LINE__, "CMeleeAction::Tick");
            m_bRunning = 0;
            return false;
    }
    return m_bRunning != 0;
}

void CMeleeAction::OnPoseFinished(const char* pose) {
    (void)pose;
    if (m_nCurStep == 2) (void)SetCurStep(3);
}

void CMeleeAction::OnPoseEvent(const char* pose, const char* poseEvent) {
    (void)pose;
    if (m_nCurStep == 2 && poseEvent != nullptr &&
        (std::strcmp(poseEvent, "hit") == 0 || std::strcmp(poseEvent, "shit") == 0))
        (void)SetCurStep(3);
}

void CMeleeAction::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    if (m_nCurStep == 1 || m_nCurStep == 2) StampPoseChange();
}

// Stopping in any step before 3 goes straight to the hit, even from step 0. SetCurStep records
// step 3 before showing it, so a Stop raised by the hit itself does not show it again.
void CMeleeAction::Stop(int32_t flags) {
    // The hit is always shown, however the action ends.
    if (m_pReleaseParam != nullptr && m_nCurStep < 3) (void)SetCurStep(3);
    if (m_pPresentCre != nullptr) {
        m_pPresentCre->ClearLoopPose("walk");
        // Clears what is left of the hit freeze, which would otherwise outlast the action.
        if (IPresentActor* graph = m_pPresentCre->GetActor()) graph->SetHoldTime(0);
        (void)m_pPresentCre->RemoveEffect("eff_q_skill15", 0);
        m_pPresentCre->SetWaitState(false, false, false);
    }
    m_listResult.clear();
    CPresentAction::Stop(flags);
}
