#pragma once
// CLeadAction: a channelled release. An optional start pose with its effect,
// the looping lead pose with its effect (or a dynamic link stretched from a
// bone of the caster to the target, stretched every 32 ms and turned toward
// it every tick), a scene effect
// at the target point and the path weapon's paths; the optional end pose
// closes it once the game action ends.
#include "present_action.h"
#include "present_actor.h"

#include <memory>

class CLeadAction final : public CPresentAction {
public:
    static constexpr uint32_t LINK_CHECK_MS = 32;

    CLeadAction() : CPresentAction(ACT_Lead) {}
    ~CLeadAction() override;
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) override;
    void Stop(int32_t flags) override;
    bool Tick(int32_t ms) override;
    bool Render(uint32_t value, int32_t pass) override;
    bool SetCurStep(int32_t step) override;
    void Finish() override { (void)SetCurStep(3); }
    bool CanBreak() const override { return m_nCurStep == 2; }
    void OnPoseFinished(const char* pose) override;
    void OnPoseChange(const char* oldPose, const char* newPose) override;

    IPresentActor* GetDynamicLink() const { return m_pDynamicLinkGraph.get(); }
    const float* GetLinkTarget() const { return m_vLinkTarget; }

private:
    CPresentCreature* _TrackTarget();
    bool _DynamicLinkAttack();
    bool _DynamicLinkCheckTarget();
    // The world position of the caster's link bone; false without it.
    bool LinkSource(float out[3]) const;
    // Stands the link at its bone turned toward its target; its scale (set
    // by the check) stretches it along its forward axis.
    void OrientLink();
    void SendPathWeapon(int32_t kind, bool scale);

    CActionLead* m_pLead = nullptr;
    std::unique_ptr<IPresentActor> m_pDynamicLinkGraph;
    float m_vLinkTarget[3] = {0, 0, 0};
};
