#pragma once
// CMoveToAction: a move. The looping "walk" whose playback speed follows the
// creature's move speed, on foot (by the model's move speed) or mounted (by
// the ride row's speed, 157 below 1).
#include "present_action.h"

class CMoveToAction final : public CPresentAction {
public:
    static constexpr float RIDE_SPEED_FLOOR = 157.0f;

    CMoveToAction() : CPresentAction(ACT_MoveTo) {}
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) override;
    void Stop(int32_t flags) override;
    bool Tick(int32_t ms) override;
    bool SetCurStep(int32_t step) override;
    void Finish() override { (void)SetCurStep(2); }
    void RestartWalk() override { (void)StartWalk(); }
    void OnPoseChange(const char* oldPose, const char* newPose) override;

    bool StartWalk();
    bool _CheckSpeed(bool force);
    float GetLastSpeed() const { return m_fLastSpeed; }

private:
    CActionMoveTo* m_pMoveTo = nullptr;
    float m_fLastSpeed = 0.0f;
};
