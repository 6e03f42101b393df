#pragma once
// CPrePoseAction: the casting phase of a release: the pre-start pose with its
// effect, the looping pre-pose, and the end pose once the game action ends;
// the path weapon follows the casting paths.
#include "present_action.h"

class CPrePoseAction final : public CPresentAction {
public:
    CPrePoseAction() : CPresentAction(ACT_PrePose) {}
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) override;
    void Stop(int32_t flags) override;
    bool Tick(int32_t ms) override;
    bool SetCurStep(int32_t step) override;
    void Finish() override { (void)SetCurStep(3); }
    bool CanBreak() const override { return m_nCurStep == 2; }
    void OnPoseFinished(const char* pose) override;
    void OnPoseChange(const char* oldPose, const char* newPose) override;

private:
    CActionPrePose* m_pPrePose = nullptr;
};
