#pragma once
// CRangeAction: a ranged release. The start pose with its effect (and the
// path weapon's start path), then at the pose's "emit", its end, its
// replacement or a stop, the missiles of the release (track and ellipse: one
// per struck creature present; parabola: one for all) and the path weapon's
// flight. It runs until the creature stops it.
#include "present_action.h"

class CRangeAction final : public CPresentAction {
public:
    CRangeAction() : CPresentAction(ACT_Range) {}
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) override;
    // Before the launch it launches first, so no hit is lost.
    void Stop(int32_t flags) override;
    bool Tick(int32_t ms) override;
    bool SetCurStep(int32_t step) override;
    bool CanBreak() const override { return false; }
    void OnPoseFinished(const char* pose) override;
    void OnPoseEvent(const char* pose, const char* poseEvent) override;
    void OnPoseChange(const char* oldPose, const char* newPose) override;

    bool _TrackMissileAttack();
    bool _EllipseMissileAttack();
    bool _ParabolaMissileAttack();
    bool _PathWeaponAttack(bool withResults = true);

private:
    void ShowHits(const std::vector<SActionResult>& results);

    CActionRange* m_pRange = nullptr;
};
