#pragma once
// CPresentAction: the base of the presentation actions that a presentation
// creature owns while a game action runs. The creature ticks it, draws it,
// forwards its actor's pose notifications to it and deletes it once it no
// longer runs. The action kinds build on this base. Main thread only.
#include <cstdint>

class CPresentAction {
public:
    // Action types the creature itself tells apart.
    static constexpr int32_t TYPE_MOVE_TO = 7;

    explicit CPresentAction(int32_t type) : m_nType(type) {}
    virtual ~CPresentAction() = default;
    CPresentAction(const CPresentAction&) = delete;
    CPresentAction& operator=(const CPresentAction&) = delete;

    int32_t GetType() const { return m_nType; }
    bool IsRunning() const { return m_bRunning; }

    // False once the action no longer runs.
    virtual bool Tick(int32_t ms) {
        (void)ms;
        return m_bRunning;
    }
    // Ends the action at once (flags 0: as the creature drops it).
    virtual void Stop(int32_t flags) {
        (void)flags;
        m_bRunning = false;
    }
    // Goes to the closing step.
    virtual void Finish() { m_bRunning = false; }
    // False while a hit may not interrupt the action's poses.
    virtual bool CanBreak() const { return true; }
    // A move-to action walks again after its creature dismounted.
    virtual void RestartWalk() {}
    // False once the action no longer runs.
    virtual bool Render(uint32_t value, int32_t pass) {
        (void)value;
        (void)pass;
        return m_bRunning;
    }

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

protected:
    int32_t m_nType = 0;
    bool m_bRunning = true;
};
