/*
 * Shows a creature walking while its move-to action runs. Tick starts the walk pose once the game
 * action has started, then compares the move speed on every tick and adjusts the playback speed of
 * the creature or its ride when it changes. Step 2 ends the action. Stop decides whether the walk
 * pose ends too or carries over into further walking.
 */
#include "present_action_move.h"

#include "game_creature.h"
#include "present.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_tables.h"
#include "present_user_operation.h"
#include "res_model.h"

bool CMoveToAction::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) {
    static const char* const op = "CMoveToAction::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(action != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(CPresentAction::Init(present, scene, cre, action), "nPresentActionInitFlag", op)) return false;
    m_pMoveTo = static_cast<CActionMoveTo*>(action);
    if (!PRESENT_CHECK(SetCurStep(0), "nRetCode", op)) {
        CPresentAction::Stop(0);
        return false;
    }
    return true;
}

bool CMoveToAction::SetCurStep(int32_t step) {
    if (step == m_nCurStep) return true;
    switch (step) {
        case 0: break;
        case 1: (void)StartWalk(); break;
        // Dropping m_pMoveTo also means that a later Stop cannot see the type of the next action;
        // only a held walk then keeps the pose going.
        case 2:
            m_pMoveTo = nullptr;
            m_bRunning = 0;
            break;
        default:
            PresentProcessError("false", __LINE__, "CMoveToAction::SetCurStep");
            m_bRunning = 0;
            return false;
    }
    return CPresentAction::SetCurStep(step);
}

bool CMoveToAction::Tick(int32_t ms) {
    if (m_bRunning == 0) return false;
    (void)CPresentAction::Tick(ms);
    switch (m_nCurStep) {
        case 0:
            if (IsStarted(m_pMoveTo)) (void)SetCurStep(1);
            break;
        case 1: (void)_CheckSpeed(false); break;
        case 2: break;
        default:
            PresentProcessError("false", __LINE__, "CMoveToAction::Tick");
            m_bRunning = 0;
            return false;
    }
    return m_bRunning != 0;
}

// The check is forced because the pose has just been started at speed 1.0: with an unchanged move
// speed, a plain check would return early and leave it there.
bool CMoveToAction::StartWalk() {
    m_pPresentCre->PlayPose("walk", true, 1.0f, true);
    (void)_CheckSpeed(true);
    return true;
}

bool CMoveToAction::_CheckSpeed(bool force) {
    static const char* const op = "CCMoveToAction::_CheckSpeed";
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) return false;
    CGameCreature* gameCre = m_pPresentCre->GetGameCreature();
    if (!PRESENT_CHECK(gameCre != nullptr, "pGameCre", op)) return false;
    const float v = gameCre->GetMoveSpeed();
    if (v == m_fLastSpeed && !force) return true;
    m_fLastSpeed = v;
    if (m_pPresentCre->IsShowingRide()) {
        const IPresentCreatureData* data = m_pPresentCre->GetData();
        const std::string model = data != nullptr ? data->GetRideModel() : std::string();
        // A ride model without a row gets one with the default speed.
        float r = g_mapRideInfo[model].fSpeed;
        // A speed below 1, zero included, is replaced before it is used as the divisor.
        if (r < 1.0f) r = RIDE_SPEED_FLOOR;
        IPresentActor* ride = m_pPresentCre->GetRideActor();
        if (!PRESENT_CHECK(ride != nullptr, "pRideGraph", op)) return false;
        ride->SetPoseSpeed(v * 1000.0f / r);
        return true;
    }
    const SModel* model = m_pPresentCre->GetModel();
    IPresentActor* graph = m_pPresentCre->GetActor();
    if (!PRESENT_CHECK(graph != nullptr, "pGraph", op)) return false;
    // A model row without a move speed would divide by zero: the pose keeps its speed.
    if (model == nullptr || model->moveSpeed <= 0) return true;
    // The pose speed is the ratio of the actual speed, times 1000, to the model's own. A move
    // speed of 0.2 with a row value of 100 gives 2.0, so the pose plays twice as fast.
    graph->SetPoseSpeed(v * 1000.0f / float(model->moveSpeed));
    return true;
}

void CMoveToAction::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    if (m_nCurStep == 1) StampPoseChange();
}

// The walk pose is stopped only if no further walking is expected. It goes on when the next game
// action is also a move-to, or when this is the user's own creature and the user operation reports
// a continuous walk; stopping it then would break the walk between two moves. The loop is cleared
// in either case.
void CMoveToAction::Stop(int32_t flags) {
    if (m_pPresentCre != nullptr) {
        m_pPresentCre->ClearLoopPose("walk");
        const bool nextIsMove = m_pMoveTo != nullptr && m_pMoveTo->m_nNextType == ACT_MoveTo;
        const bool heldWalk = m_pPresent != nullptr && m_pPresent->GetUser() != nullptr &&
                              m_pPresentCre->GetGameCreature() == m_pPresent->GetUser() &&
                              m_pPresent->GetUserOperation() != nullptr &&
                              m_pPresent->GetUserOperation()->IsContinuousWalk();
        if (!nextIsMove && !heldWalk) (void)m_pPresentCre->StopPose("walk");
    }
    CPresentAction::Stop(flags);
}
