#pragma once
// CSitAction: "sitdown", the looping "sit", and "situp" once the game action
// ends; a creature that came into view already sitting starts in "sit".
#include "present_action.h"

class CSitAction final : public CPresentAction {
public:
    CSitAction() : CPresentAction(ACT_Sit) {}
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) override;
    bool Tick(int32_t ms) override;
    bool SetCurStep(int32_t step) override;
    void Finish() override { (void)SetCurStep(3); }
    void OnPoseFinished(const char* pose) override;
    void OnPoseChange(const char* oldPose, const char* newPose) override;

private:
    CActionSit* m_pSit = nullptr;
};
