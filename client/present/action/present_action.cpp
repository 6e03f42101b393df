/*
 * Carries what presented actions share: the binding to a creature, the step and total clocks, a
 * pose-driven step sequence and the reading of release data. Init must succeed before the rest is
 * used, since InitRelease and SetReleaseWaitState use its scene and creature pointers unchecked.
 * Pose callbacks either change the step directly or leave a stamp, which TickPosedSteps picks up
 * on a later tick.
 */
#include "present_action.h"

#include "game_creature.h"
#include "gs_item_release.h"
#include "gs_skill_release.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_scene.h"
#include "qv_clock.h"

#include <cmath>

bool CPresentAction::Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) {
    static const char* const op = "CPresentAction::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(cre != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(action != nullptr, "pvContext", op)) return false;
    m_pPresent = present;
    m_pScene = scene;
    m_pPresentCre = cre;
    if (!PRESENT_CHECK(cre->GetGameCreature() != nullptr, "pGameCre", op)) return false;
    m_nParty = 5;
    if (const IPresentCreatureData* data = cre->GetData()) {
        int32_t party = 5, sex = 0, hair = 0, head = 0;
        data->GetAppearance(party, sex, hair, head);
        // Narrowed to a signed byte first, so a party of 255 is kept as -1; 5 stands when the
        // creature has no data.
        m_nParty = int32_t(int8_t(party));
    }
    m_nActionType = action->m_cType;
    m_byActionSeq = action->m_cSequence;
    m_dwStepTime = 0;
    m_dwTotalTime = 0;
    // Set last, so an Init that fails does not mark the action as running.
    m_bRunning = 1;
    return true;
}

bool CPresentAction::Tick(int32_t ms) {
    if (m_bRunning == 0) return false;
    // A negative step counts as 0; converted directly it would become a huge unsigned time.
    const uint32_t elapsed = ms > 0 ? uint32_t(ms) : 0u;
    m_dwStepTime += elapsed;
    m_dwTotalTime += elapsed;
    return true;
}

void CPresentAction::Stop(int32_t flags) {
    (void)flags;
    if (m_pPresentCre != nullptr) m_pPresentCre->RemoveReleaseEffects();
    m_bRunning = 0;
}

bool CPresentAction::SetCurStep(int32_t step) {
    // Setting the current step again does not restart its clock; only a real change does.
    if (step == m_nCurStep) return true;
    m_nCurStep = step;
    m_dwStepTime = 0;
    return true;
}

void CPresentAction::StampPoseChange() {
    m_dwPoseChangeTime = qv_base::qvNowTick;
    m_bPoseChanged = true;
}

bool CPresentAction::TakePoseChange() {
    // Each stamp is used up by one call. The flag is tested rather than the time, so a stamp made
    // at tick 0 counts as well.
    if (!m_bPoseChanged) return false;
    m_bPoseChanged = false;
    m_dwPoseChangeTime = 0;
    return true;
}

// Step 0 waits for the action to start, step 1 for the opening pose to change and step 3 for the
// closing one. Steps 2 and 4 are not left here, so moving on from 2 is up to the caller; any other
// step stops the action.
bool CPresentAction::TickPosedSteps(const CAction* action, bool noOpeningPose, const char* op) {
    switch (m_nCurStep) {
        case 0:
            if (IsStarted(action)) (void)SetCurStep(noOpeningPose || action->m_bView != 0 ? 2 : 1);
            break;
        case 1:
            if (TakePoseChange()) (void)SetCurStep(2);
            break;
        case 3:
            // The time limit ends the closing step even when no pose change arrives.
            if (HasPoseChange() || m_dwStepTime >= CLOSING_POSE_MAX_MS) (void)SetCurStep(4);
            break;
        case 2:
        case 4: break;
        default:
            PresentProcessError("false", __LINE__, op);
            m_bRunning = 0;
            return false;
    }
    return true;
}

// A finished pose moves the step on at once, without waiting for the next tick as a stamped change
// does.
void CPresentAction::OnPosedPoseFinished() {
    if (m_nCurStep == 1) (void)SetCurStep(2);
    else if (m_nCurStep == 3) (void)SetCurStep(4);
}

void CPresentAction::OnPosedPoseChange() {
    // A change during step 0 or 4 is ignored, so it leaves no stamp for a later step to take.
    if (m_nCurStep >= 1 && m_nCurStep <= 3) StampPoseChange();
}

bool CPresentAction::IsStarted(const CAction* action) {
    return action != nullptr && action->m_bRunning != 0 && action->m_bInitialised != 0;
}

// The kind chooses the table, as a skill and an item may share an id. An unknown id is logged and
// gives null, which InitRelease turns into a failure.
const SReleaseParam* CPresentAction::GetReleaseParam(uint8_t kind, uint16_t id) {
    const SReleaseParam* param = nullptr;
    switch (kind) {
        case SOURCE_SKILL:
            param = FindSkillReleaseParam(id);
            if (param == nullptr)
                if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Can not find the skill %u.\n", unsigned(id));
            return param;
        case SOURCE_ITEM:
            param = FindItemReleaseParam(id);
            if (param == nullptr)
                if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Can not find the item %u.\n", unsigned(id));
            return param;
        default:
            PresentProcessError("false", __LINE__, "CPresentAction::GetReleaseParam");
            return nullptr;
    }
}

bool CPresentAction::InitRelease(CActionRelease* action, const char* op) {
    m_pReleaseParam = GetReleaseParam(action->m_cSourceKind, action->m_wId);
    if (!PRESENT_CHECK(m_pReleaseParam != nullptr, "m_pReleaseParam", op)) return false;
    // -0.0 counts as zero: a release without a point aims at the actor itself.
    if (action->m_fTargetX != 0.0f || action->m_fTargetY != 0.0f) {
        float z = 0.0f;
        (void)m_pScene->GetGroundHeight(action->m_fTargetX, action->m_fTargetY, &z);
        m_vTargetPos[0] = action->m_fTargetX;
        m_vTargetPos[1] = action->m_fTargetY;
        m_vTargetPos[2] = z;
    } else {
        const float* pos = m_pPresentCre->GetPos();
        for (int i = 0; i < 3; ++i) m_vTargetPos[i] = pos[i];
    }
    m_listResult = action->m_listResults;
    // Every result is given the sequence of the action that released it, whatever it held before.
    for (SActionResult& result : m_listResult) result.m_cSequence = action->m_cSequence;
    return true;
}

void CPresentAction::SetReleaseWaitState() {
    // Hiding the weapon swaps the first two flags; without release parameters the ordinary wait
    // state is used.
    if (m_pReleaseParam != nullptr && m_pReleaseParam->bLaunchHideWeapon)
        m_pPresentCre->SetWaitState(false, true, true);
    else
        m_pPresentCre->SetWaitState(true, false, true);
}
