#pragma once
// CPresentAction: the base of the presentation actions that a presentation
// creature owns while a game action runs. The dispatch makes the action of
// the game action's type, Init links it to the root, the scene, the creature
// and the game action; the creature ticks it, draws it, forwards its actor's
// pose notifications to it and deletes it once it no longer runs. An action
// runs through numbered steps: step 0 waits until the game action has
// started, each kind defines the rest. Main thread only.
#include "object_action.h"

#include <cstdint>
#include <vector>

class CPresent;
class CPresentCreature;
class CPresentScene;
struct SReleaseParam;

class CPresentAction {
public:
    // Action types the creature itself tells apart.
    static constexpr int32_t TYPE_MOVE_TO = 7;
    // Source kinds of GetReleaseParam.
    static constexpr uint8_t SOURCE_SKILL = 1;
    static constexpr uint8_t SOURCE_ITEM = 3;

    explicit CPresentAction(int32_t type = 0) : m_nActionType(type) {}
    virtual ~CPresentAction() = default;
    CPresentAction(const CPresentAction&) = delete;
    CPresentAction& operator=(const CPresentAction&) = delete;

    // Links the action; false (logged) for a missing argument or a creature
    // without a game creature.
    virtual bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action);

    int32_t GetType() const { return m_nActionType; }
    bool IsRunning() const { return m_bRunning != 0; }
    int32_t GetCurStep() const { return m_nCurStep; }
    uint32_t GetStepTime() const { return m_dwStepTime; }
    uint32_t GetTotalTime() const { return m_dwTotalTime; }
    uint8_t GetActionSeq() const { return m_byActionSeq; }
    int32_t GetParty() const { return m_nParty; }
    // The release parameters a release kind shows; null for the others.
    const SReleaseParam* GetReleaseParamOf() const { return m_pReleaseParam; }
    const float* GetTargetPos() const { return m_vTargetPos; }

    // Counts the time while running; false once the action no longer runs.
    virtual bool Tick(int32_t ms);
    // Ends the action at once: the creature's release effects go.
    virtual void Stop(int32_t flags);
    // Goes to the closing step (the base just ends).
    virtual void Finish() { m_bRunning = 0; }
    // False while a hit may not interrupt the action's poses.
    virtual bool CanBreak() const { return true; }
    // A move-to action walks again after its creature dismounted.
    virtual void RestartWalk() {}
    // False once the action no longer runs.
    virtual bool Render(uint32_t value, int32_t pass) {
        (void)value;
        (void)pass;
        return m_bRunning != 0;
    }
    // The current step again changes nothing; any other clears the step time.
    virtual bool SetCurStep(int32_t step);

    virtual void OnPoseBegin(const char* pose) { (void)pose; }
    virtual void OnPoseFinished(const char* pose) { (void)pose; }
    virtual void OnPoseEvent(const char* pose, const char* poseEvent) {
        (void)pose;
        (void)poseEvent;
    }
    virtual void OnPoseChange(const char* oldPose, const char* newPose) {
        (void)oldPose;
        (void)newPose;
    }

    // The release parameters of a skill (kind 1) or an item (kind 3); null
    // (logged) when absent.
    static const SReleaseParam* GetReleaseParam(uint8_t kind, uint16_t id);

protected:
    // Stamps a pose change for the next tick.
    void StampPoseChange();
    // Takes and clears a stamped pose change.
    bool TakePoseChange();
    bool HasPoseChange() const { return m_bPoseChanged; }
    // The common part of the release kinds' Init after the base Init: the
    // release parameters, the target point and the result list.
    bool InitRelease(CActionRelease* action, const char* op);
    // The wait state of a release: peace with bLaunchHideWeapon, else fight.
    void SetReleaseWaitState();
    // The game action has started (active and initialised).
    static bool IsStarted(const CAction* action);

    // The step shape of the posed actions (pre-pose, play-pose, lead): 0
    // waits for the game action, 1 plays the opening pose, 2 loops, 3 plays
    // the closing pose, 4 is done. Steps 1 and 3 end when their pose ends or
    // gives way to another; step 3 at the latest after CLOSING_POSE_MAX_MS.
    static constexpr uint32_t CLOSING_POSE_MAX_MS = 6000;
    // Steps 0, 1 and 3 of a tick (an action received in progress, or one
    // without an opening pose, starts at 2); step 2 is the caller's. False,
    // logged with op, for a step outside 0..4.
    bool TickPosedSteps(const CAction* action, bool noOpeningPose, const char* op);
    // The end of the opening or closing pose moves on to the next step.
    void OnPosedPoseFinished();
    // A pose change in steps 1 to 3 is stamped for the next tick.
    void OnPosedPoseChange();

    int32_t m_bRunning = 1;
    int32_t m_nCurStep = 0;
    uint32_t m_dwStepTime = 0;
    uint32_t m_dwTotalTime = 0;
    CPresent* m_pPresent = nullptr;
    CPresentScene* m_pScene = nullptr;
    CPresentCreature* m_pPresentCre = nullptr;
    // The engine tick of the last stamped pose change; meaningful while
    // m_bPoseChanged is set, so a change stamped when the tick reads 0 counts.
    uint32_t m_dwPoseChangeTime = 0;
    bool m_bPoseChanged = false;
    int32_t m_nParty = 5;
    int32_t m_nActionType = 0;
    uint8_t m_byActionSeq = 0;

    // Release kinds only.
    const SReleaseParam* m_pReleaseParam = nullptr;
    float m_vTargetPos[3] = {0, 0, 0};
    std::vector<SActionResult> m_listResult;
};
