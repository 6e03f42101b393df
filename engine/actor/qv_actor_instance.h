#pragma once
// QV_ActorInstance: one placed, animated use of an actor. Every live actor
// instance hangs in one tree below the actor engine's two roots: the children
// of the active root advance every frame, those of the inactive root do not.
// This is the tree and the clock of an instance; drawing and posing build on
// it. Main thread only.
#include "qv_actor.h"
#include "qv_object_data.h"
#include "qvm_matrix.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv_base {

class QV_Actor;
struct SPose;
struct SPoseEvent;

// Told about pose playback; every operation does nothing by default. Called
// inside Update: a receiver may call PlayPose on the same instance.
class QV_PoseNotify {
public:
    virtual ~QV_PoseNotify() = default;
    virtual void OnPoseBegin(SPose* pose) { (void)pose; }
    virtual void OnPoseFinished(SPose* pose) { (void)pose; }
    virtual void OnPoseEvent(SPose* pose, SPoseEvent* event) { (void)pose, (void)event; }
    virtual void OnPoseChange(SPose* oldPose, SPose* newPose) { (void)oldPose, (void)newPose; }
};

// Plays a pose's "sound" event: the file name (".wav" appended) and the
// instance's world position. Installed by the host; without one nothing plays.
using QvPoseSoundPlayer = void (*)(const char* fileName, const float* position);
void qvSetPoseSoundPlayer(QvPoseSoundPlayer player);
// The engine's 15-bit random generator (0..32767) and its seed.
int32_t qvPoseRand();
void qvPoseSeedRand(uint32_t seed);

class QV_ActorInstance : public QV_ObjectInst {
public:
    QV_ActorInstance() = default;
    // Unlinks itself and deletes its children (they belong to it).
    ~QV_ActorInstance() override;
    QV_ActorInstance(const QV_ActorInstance&) = delete;
    QV_ActorInstance& operator=(const QV_ActorInstance&) = delete;

    void OnDataChange(int code, int index) override {
        (void)code;
        (void)index;
    }

    // Adds the instance as the last child of parent (null: only unlinks).
    void LinkTo(QV_ActorInstance* parent);
    void Unlink();

    // Advances the clock by ms, or consumes the delay first: while a delay is
    // left the update only shortens it (an update larger than the delay ends
    // it and nothing else). Then the children, first to last.
    virtual void Update(int32_t ms);

    // Starts the clock from 0: elapsed time grows from now on.
    void Start() {
        m_bClockRunning = true;
        m_uElapsed = 0;
    }
    // True once the clock has counted more than 15000 ms, or when every effect
    // instance is finished; an instance without effects is finished at once
    // (effect instances do not hang here yet).
    bool IsFinished() const { return true; }

    // Pose playback at 30 frames per second; poses come from the actor data.
    SPose* FindPose(const char* name) const;
    bool PlayPose(const char* name, bool loop, float speed);
    // Plays the whole pose in durationMs (positive); false otherwise.
    bool PlayPoseInTime(const char* name, int32_t durationMs, bool loop);
    SPose* GetCurPose() const { return m_pCurPose; }
    void StopPose() { m_pCurPose = nullptr; }
    void SetPoseNotify(QV_PoseNotify* notify) { m_pPoseNotify = notify; }
    void SetFrame(float frame) { m_fCurFrame = frame; }
    float GetFrame() const { return m_fCurFrame; }
    float GetPoseSpeed() const;
    void SetInstancePoseSpeed(float speed) { m_fPoseSpeed = speed; }
    bool IsLooping() const { return m_bLoop; }
    void AdvancePose(int32_t ms);
    // Fires the events with from <= frame < to; a malformed default event
    // logs and ends the scan.
    void FirePoseEvents(float from, float to, SPose* pose);
    QV_Actor* GetActor() const;
    // Evaluates the actor's skeleton at frame and copies its bone matrices
    // (entry 0 stays identity) and the frame's box; nothing for the frame
    // copied last or a frame outside the animation.
    void UpdateBones(float frame);
    const std::vector<std::pair<std::string, QvMatrix12>>& GetBones() const { return m_vecBones; }
    const SFrameBox& GetAnimatedBox() const { return m_animatedBox; }
    int32_t GetLastBoneFrame() const { return m_iLastBoneFrame; }
    void SetDelay(uint32_t ms) { m_uDelay = ms; }
    uint32_t GetDelay() const { return m_uDelay; }
    uint32_t GetElapsed() const { return m_uElapsed; }
    bool IsClockRunning() const { return m_bClockRunning; }
    // Moves the instance under the engine's active or inactive root.
    void SetActive(bool active);
    bool IsActive() const { return m_bActive; }

    QV_ActorInstance* GetParent() const { return m_pParent; }
    QV_ActorInstance* GetFirstChild() const { return m_pFirstChild; }
    QV_ActorInstance* GetNextSibling() const { return m_pNextSibling; }
    QV_ActorInstance* GetPrevSibling() const { return m_pPrevSibling; }
    int32_t GetChildCount() const;

private:
    SPose* m_pCurPose = nullptr;
    QV_PoseNotify* m_pPoseNotify = nullptr;
    float m_fCurFrame = 0;
    float m_fPrevFrame = 0;
    bool m_bLoop = false;
    float m_fPoseSpeed = 1.0f;
    int32_t m_iLastBoneFrame = -1;
    std::vector<std::pair<std::string, QvMatrix12>> m_vecBones;
    SFrameBox m_animatedBox;
    uint32_t m_uDelay = 0;
    bool m_bClockRunning = false;
    uint32_t m_uElapsed = 0;
    bool m_bActive = false;
    QV_ActorInstance* m_pParent = nullptr;
    QV_ActorInstance* m_pFirstChild = nullptr;
    QV_ActorInstance* m_pNextSibling = nullptr;
    QV_ActorInstance* m_pPrevSibling = nullptr;
};

}  // namespace qv_base
