/*
 * Plays a creature's sitting poses in steps: 0 waits for the game action to start, 1 sits down, 2
 * loops the sitting pose, 3 stands up and 4 ends the action. Tick leaves step 0, the end of a pose
 * moves 1 to 2 and 3 to 4, and Finish enters 3. Step 2 has no exit of its own here, so it holds
 * until a call from outside moves it on.
 */
#include "present_action_sit.h"

#include "present_creature.h"
#include "present_log.h"

bool CSitAction::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) {
    static const char* const op = "CSitAction::Init";
    if (!PRESENT_CHECK(action != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(CPresentAction::Init(present, scene, cre, action), "nPresentActionInitFlag", op)) return false;
    m_pSit = static_cast<CActionSit*>(action);
    if (!PRESENT_CHECK(SetCurStep(0), "nRetCode", op)) {
        CPresentAction::Stop(0);
        return false;
    }
    return true;
}

bool CSitAction::SetCurStep(int32_t step) {
    // Asking for the current step again must not restart its pose.
    if (step == m_nCurStep) return true;
    switch (step) {
        case 0: break;
        case 1: m_pPresentCre->PlayPose("sitdown", false, 1.0f, false); break;
        case 2: m_pPresentCre->PlayPose("sit", true, 1.0f, false); break;
        case 3:
            m_pPresentCre->PlayPose("situp", false, 1.0f, false);
            // Tick reads the game action only in step 0, so the pointer is dropped once the
            // creature gets up.
            m_pSit = nullptr;
            break;
        case 4:
            m_bRunning = 0;
            m_pSit = nullptr;
            break;
        default:
            PresentProcessError("false", __LINE__, "CSitAction::SetCurStep");
            m_bRunning = 0;
            return false;
    }
    return CPresentAction::SetCurStep(step);
}

bool CSitAction::Tick(int32_t ms) {
    if (m_bRunning == 0) return false;
    (void)CPresentAction::Tick(ms);
    switch (m_nCurStep) {
        case 0:
            if (IsStarted(m_pSit)) (void)SetCurStep(m_pSit->m_bView != 0 ? 2 : 1);
            break;
        case 3:
            // A pose change or 6000 ms in the step also ends it, so a missing OnPoseFinished
            // cannot keep the action running.
            if (HasPoseChange() || m_dwStepTime >= 6000) (void)SetCurStep(4);
            break;
        case 1:
        case 2: break;
        default:
            PresentProcessError("false", __LINE__, "CSitAction::Tick");
            m_bRunning = 0;
            return false;
    }
    return m_bRunning != 0;
}

void CSitAction::OnPoseFinished(const char* pose) {
    (void)pose;
    if (m_nCurStep == 1) (void)SetCurStep(2);
    else if (m_nCurStep == 3) (void)SetCurStep(4);
}

void CSitAction::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    if (m_nCurStep == 3) StampPoseChange();
}
