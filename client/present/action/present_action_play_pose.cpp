/*
 * Plays a pose from the pose table on a creature as a chain of steps: 0 waits for the game action,
 * 1 plays the opening, 2 holds the loop, 3 plays the ending, and 4 returns to "wait" and ends the
 * run. Init resolves the pose names once and the steps only read them, so an empty loop or end
 * name sends the chain straight to 4. Tick and the pose callbacks rely on the posed-step helpers
 * shared with other actions.
 */
#include "present_action_play_pose.h"

#include "present_creature.h"
#include "present_log.h"
#include "res_loader.h"
#include "res_model.h"
#include "qv_log.h"

bool CPlayPoseAction::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) {
    static const char* const op = "CPlayPoseAction::Init";
    if (!PRESENT_CHECK(action != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(CPresentAction::Init(present, scene, cre, action), "nPresentActionInitFlag", op)) return false;
    m_pPlayPose = static_cast<CActionPlayPose*>(action);
    // Used for failures after the base Init has succeeded; the base Stop is enough because the
    // wait state is set only at the very end of Init.
    auto fail = [this] {
        CPresentAction::Stop(0);
        return false;
    };
    if (!PRESENT_CHECK(m_pPlayPose->m_wPoseId < POSE_Max, "m_pPlayPose->m_wPoseID < POSE_Max", op)) return fail();
    const SPoseInfo* info = GetPoseInfo(m_pPlayPose->m_wPoseId);
    m_strStartPose = info != nullptr ? info->name : std::string();
    if (!PRESENT_CHECK(!m_strStartPose.empty(), "!m_strStartPose.empty()", op)) return fail();
    IPresentActor* graph = cre->GetActor();
    if (!PRESENT_CHECK(graph != nullptr, "pGraph", op)) return fail();
    const std::string name = m_strStartPose;
    // A part the model lacks plays the plain pose.
    auto real = [&](const std::string& wanted) {
        // The lookup may rewrite the name, so it works on a copy. If "sit_end" is lacking, the end
        // pose becomes plain "sit", not empty, and step 3 still plays it.
        std::string pose = wanted;
        (void)cre->GetRealPoseName(pose);
        return graph->HasPose(pose.c_str()) ? pose : name;
    };
    if (m_pPlayPose->m_bEndless != 0) {
        m_strLoopPose = real(name + "_loop");
        m_strEndPose = real(name + "_end");
        m_strStartPose = real(name + "_begin");
    } else {
        (void)cre->GetRealPoseName(m_strStartPose);
    }
    // Tested after both branches, since either may have changed the name.
    if (!graph->HasPose(m_strStartPose.c_str())) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Info("The creature does not have pose %s.\n", m_strStartPose.c_str());
        return fail();
    }
    if (!PRESENT_CHECK(SetCurStep(0), "nRetCode", op)) return fail();
    cre->SetWaitState(false, true, true);
    return true;
}

bool CPlayPoseAction::SetCurStep(int32_t step) {
    if (step == m_nCurStep) return true;
    switch (step) {
        case 0: break;
        case 1: m_pPresentCre->PlayPose(m_strStartPose.c_str(), false, 1.0f, false); break;
        case 2:
            // The nested call records step 4 and the outer one returns at once, so step 2 is not
            // recorded for a pose played once.
            if (m_strLoopPose.empty()) return SetCurStep(4);
            m_pPresentCre->PlayPose(m_strLoopPose.c_str(), true, 1.0f, true);
            break;
        case 3:
            m_pPresentCre->ClearLoopPose(m_strLoopPose.c_str());
            if (m_strEndPose.empty()) return SetCurStep(4);
            m_pPresentCre->PlayPose(m_strEndPose.c_str(), false, 1.0f, false);
            // From here on Tick passes a null action to TickPosedSteps.
            m_pPlayPose = nullptr;
            break;
        case 4:
            m_pPresentCre->PlayPose("wait", false, 1.0f, false);
            m_bRunning = 0;
            m_pPlayPose = nullptr;
            break;
        default:
            PresentProcessError("false", __LINE__, "CPlayPoseAction::SetCurStep");
            m_bRunning = 0;
            return false;
    }
    return CPresentAction::SetCurStep(step);
}

bool CPlayPoseAction::Tick(int32_t ms) {
    if (m_bRunning == 0) return false;
    (void)CPresentAction::Tick(ms);
    if (!TickPosedSteps(m_pPlayPose, false, "CPlayPoseAction::Tick")) return false;
    // Read again because reaching step 4 during this tick clears the flag.
    return m_bRunning != 0;
}

void CPlayPoseAction::OnPoseFinished(const char* pose) {
    (void)pose;
    OnPosedPoseFinished();
}

void CPlayPoseAction::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    OnPosedPoseChange();
}

void CPlayPoseAction::Stop(int32_t flags) {
    if (m_pPresentCre != nullptr) {
        // A loop may still be playing if the stop comes before step 3.
        m_pPresentCre->ClearLoopPose(m_strLoopPose.c_str());
        m_pPresentCre->SetWaitState(false, false, false);
    }
    CPresentAction::Stop(flags);
}
