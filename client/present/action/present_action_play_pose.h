#pragma once
// CPlayPoseAction: a pose from the pose table, played once, or as a begin,
// loop and end sequence ("_begin", "_loop", "_end") for an endless one.
#include "present_action.h"

#include <string>

class CPlayPoseAction final : public CPresentAction {
public:
    static constexpr uint16_t POSE_Max = 48;

    CPlayPoseAction() : CPresentAction(ACT_PlayPose) {}
    bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, CAction* action) override;
    void Stop(int32_t flags) override;
    bool Tick(int32_t ms) override;
    bool SetCurStep(int32_t step) override;
    void Finish() override { (void)SetCurStep(3); }
    void OnPoseFinished(const char* pose) override;
    void OnPoseChange(const char* oldPose, const char* newPose) override;

    const std::string& GetStartPose() const { return m_strStartPose; }
    const std::string& GetLoopPose() const { return m_strLoopPose; }
    const std::string& GetEndPose() const { return m_strEndPose; }

private:
    CActionPlayPose* m_pPlayPose = nullptr;
    std::string m_strStartPose;
    std::string m_strLoopPose;
    std::string m_strEndPose;
};
