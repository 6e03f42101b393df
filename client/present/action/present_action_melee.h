#pragma once
// CMeleeAction: a melee release. An optional rush ("walk" at triple speed with
// "eff_q_skill15"), the attack pose stretched to the release's pose time, and
// the hit: through an area effect when the release names a scene effect,
// otherwise every result at once, with a 75 ms freeze of the attacker on a
// single target that flinches. The hit is shown however the action ends.
#include "present_action.h"

class CMeleeAction final : public CPresentAction {
public:
    static constexpr uint32_t HIT_FREEZE_MS = 75;

    CMeleeAction() : CPresentAction(ACT_Melee) {}
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) override;
    void Stop(int32_t flags) override;
    bool Tick(int32_t ms) override;
    bool SetCurStep(int32_t step) override;
    void Finish() override {}
    bool CanBreak() const override { return false; }
    void OnPoseFinished(const char* pose) override;
    void OnPoseEvent(const char* pose, const char* poseEvent) override;
    void OnPoseChange(const char* oldPose, const char* newPose) override;

private:
    bool _PlayWalkPose();
    bool ShowHit();

    CActionMelee* m_pMelee = nullptr;
};
