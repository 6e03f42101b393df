/*
 * Shows the casting phase of a release: an opening pose, a looping pre-pose, an optional end pose
 * and the return to "wait", each with its own effect and path for the creature's weapon. Names and
 * paths come from the release parameters found in Init, which must stay available until Stop. Tick
 * and the pose callbacks move through the steps with the shared posed-step helpers, and Finish
 * goes to the ending directly. A failed effect is only logged and does not hold up the steps.
 */
#include "present_action_pre_pose.h"

#include "gs_release_param.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_weapon.h"
#include "qv_log.h"

namespace {
void Error(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s\n", text);
}
}  // namespace

bool CPrePoseAction::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) {
    static const char* const op = "CPrePoseAction::Init";
    if (!PRESENT_CHECK(action != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(CPresentAction::Init(present, scene, cre, action), "nPresentActionInitFlag", op)) return false;
    m_pPrePose = static_cast<CActionPrePose*>(action);
    m_pReleaseParam = GetReleaseParam(m_pPrePose->m_cSourceKind, m_pPrePose->m_wId);
    // The order matters: SetCurStep dereferences the release parameters even for step 0, so a null
    // must be caught first.
    if (!PRESENT_CHECK(m_pReleaseParam != nullptr, "m_pReleaseParam", op) ||
        !PRESENT_CHECK(SetCurStep(0), "nRetCode", op)) {
        CPresentAction::Stop(0);
        return false;
    }
    // The two branches swap the first two wait flags and keep the third set; Stop clears all
    // three.
    if (m_pReleaseParam->bPrePoseDrawInWeapon) cre->SetWaitState(false, true, true);
    else cre->SetWaitState(true, false, true);
    return true;
}

bool CPrePoseAction::SetCurStep(int32_t step) {
    if (step == m_nCurStep) return true;
    const SReleaseParam& r = *m_pReleaseParam;
    // May be null; the steps then play without a weapon path.
    CPathWeapon* weapon = m_pPresentCre->GetPathWeapon();
    switch (step) {
        case 0: break;
        case 1:
            m_pPresentCre->PlayPose(r.graph_PreStartPose.c_str(), false, 1.0f, false);
            if (!r.graph_PreStartEff.empty() &&
                m_pPresentCre->AddEffect(r.graph_PreStartEff.c_str(), false, r.graph_PreStartEffLink.c_str(), 1, true) == 0)
                Error("Prepose pre start effect error.");
            // The path number goes with the step: 2 for the opening, 3 for the loop, 7 for the
            // ending, and 1 when Stop resets the weapon.
            if (!r.graph_PreStartWMPath.empty() && weapon != nullptr)
                (void)weapon->SetPath(2, m_pReleaseParam, nullptr, false, nullptr);
            break;
        case 2:
            m_pPresentCre->PlayPose(r.graph_PrePose.c_str(), true, 1.0f, true);
            // Added with true where the opening and end effects pass false, and the only one of
            // the three that Stop shuts down.
            if (!r.graph_PreEff.empty() &&
                m_pPresentCre->AddEffect(r.graph_PreEff.c_str(), true, r.graph_PreEffLink.c_str(), 1, true) == 0)
                Error("Prepose pre effect error.");
            if (!r.graph_PreMWPath.empty() && weapon != nullptr)
                (void)weapon->SetPath(3, m_pReleaseParam, nullptr, false, nullptr);
            break;
        case 3:
            m_pPresentCre->ClearLoopPose(r.graph_PrePose.c_str());
            // Without an end pose the end effect and path 7 are skipped too, and the nested call
            // records step 4 in place of 3.
            if (r.graph_EndPose.empty()) return SetCurStep(4);
            m_pPresentCre->PlayPose(r.graph_EndPose.c_str(), false, 1.0f, false);
            if (!r.graph_EndEff.empty() &&
                m_pPresentCre->AddEffect(r.graph_EndEff.c_str(), false, r.graph_EndEffLink.c_str(), 1, true) == 0)
                Error("Prepose end effect error.");
            if (!r.graph_LoadingEndPath.empty() && weapon != nullptr)
                (void)weapon->SetPath(7, m_pReleaseParam, nullptr, false, nullptr);
            // Later ticks hand TickPosedSteps a null action.
            m_pPrePose = nullptr;
            break;
        case 4:
            m_pPresentCre->PlayPose("wait", false, 1.0f, false);
            m_bRunning = 0;
            m_pPrePose = nullptr;
            break;
        default:
            PresentProcessError("false", __LINE__, "CPrePoseAction::SetCurStep");
            m_bRunning = 0;
            return false;
    }
    return CPresentAction::SetCurStep(step);
}

bool CPrePoseAction::Tick(int32_t ms) {
    if (m_bRunning == 0) return false;
    (void)CPresentAction::Tick(ms);
    // Tells the shared stepping that there is no opening pose to wait for.
    const bool noOpening = m_pReleaseParam->graph_PreStartPose.empty();
    if (!TickPosedSteps(m_pPrePose, noOpening, "CPrePoseAction::Tick")) return false;
    return m_bRunning != 0;
}

void CPrePoseAction::OnPoseFinished(const char* pose) {
    (void)pose;
    OnPosedPoseFinished();
}

void CPrePoseAction::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    OnPosedPoseChange();
}

void CPrePoseAction::Stop(int32_t flags) {
    // The release parameters hold the pose and effect names to clear, so without them only the
    // base part is stopped.
    if (m_pReleaseParam != nullptr && m_pPresentCre != nullptr) {
        m_pPresentCre->ClearLoopPose(m_pReleaseParam->graph_PrePose.c_str());
        if (CPathWeapon* weapon = m_pPresentCre->GetPathWeapon())
            (void)weapon->SetPath(1, nullptr, nullptr, false, nullptr);
        if (!m_pReleaseParam->graph_PreEff.empty())
            (void)m_pPresentCre->ShutdownEffect(m_pReleaseParam->graph_PreEff.c_str(), 0);
        m_pPresentCre->SetWaitState(false, false, false);
    }
    CPresentAction::Stop(flags);
}
