#pragma once
// What the presentation needs of the actor system and of the scene's ground:
// actor instances it can place, play, end and render, and the ground query and
// line drawing of the debug grid. The client installs adapters over the
// engine; the headless harness installs recording ones. Main thread only.
#include <cstdint>
#include <memory>

// Pose notifications of an actor instance, reported to the object that shows
// it. The base implementations do nothing.
class QV_PoseNotify {
public:
    virtual ~QV_PoseNotify() = default;
    // After PlayPose made the pose the current one.
    virtual void OnPoseBegin(const char* pose) { (void)pose; }
    // A pose that does not loop ran past its end; no pose is current any more.
    virtual void OnPoseFinished(const char* pose) { (void)pose; }
    // An event key of the current pose fell within the frame's time step.
    virtual void OnPoseEvent(const char* pose, const char* poseEvent) {
        (void)pose;
        (void)poseEvent;
    }
    // PlayPose replaced a current pose (before OnPoseBegin of the new one).
    virtual void OnPoseChange(const char* oldPose, const char* newPose) {
        (void)oldPose;
        (void)newPose;
    }
};

// One actor instance.
class IPresentActor {
public:
    virtual ~IPresentActor() = default;
    // Builds the instance for the current graphics device.
    [[nodiscard]] virtual bool Build() = 0;
    virtual void SetPoseNotify(QV_PoseNotify* notify) = 0;
    virtual bool PlayPose(const char* pose, bool loop, float speed) = 0;
    virtual bool HasCurrentPose() const = 0;
    // Marks the instance as ending: its effect parts finish, then it is done.
    virtual void Start() = 0;
    virtual bool IsEnding() const = 0;
    // Ending and every part finished, or ending for more than 15000 ms.
    virtual bool IsFinished() const = 0;
    // Identity translated to pos and turned toward target (z up); a target
    // equal to pos keeps the orientation.
    virtual void SetPlacement(const float pos[3], const float target[3]) = 0;
    virtual void SetScale(float x, float y, float z) = 0;
    virtual void Render(uint32_t renderFlags) = 0;
    // The hover test along a ray (world space, direction of unit length):
    // the world distance to the first hit of the instance's hit mesh
    // ("hs_mousehit", else "hd_mousehit"), or, without one, to where the ray
    // enters its bounding box; false when nothing is hit within maxDistance.
    // Both answers are world distances, so they compare with each other.
    virtual bool HitTest(const float origin[3], const float direction[3], float maxDistance, float* distance) const {
        (void)origin;
        (void)direction;
        (void)maxDistance;
        (void)distance;
        return false;
    }
};

// The actor system as the presentation uses it.
class IPresentActorSystem {
public:
    virtual ~IPresentActorSystem() = default;
    // Null when no actor file of that base name is found.
    virtual std::unique_ptr<IPresentActor> CreateInstance(const char* name) = 0;
    // Data kinds of LoadData: actor file, skin, material library.
    static constexpr int32_t DATA_ACTOR = 0;
    static constexpr int32_t DATA_SKIN = 1;
    static constexpr int32_t DATA_MATERIAL = 2;
    // Loads or references a data object; 0 when it cannot be loaded (the
    // actor system logs why). Each handle holds one reference.
    virtual uint32_t LoadData(int32_t kind, const char* name) = 0;
    virtual void ReleaseData(uint32_t handle) = 0;
};

// The scene's ground and debug drawing.
class IPresentGround {
public:
    virtual ~IPresentGround() = default;
    // True with the terrain height under (x, y); false where there is none.
    virtual bool GetGroundHeight(float x, float y, float* z) const = 0;
    // A box in the device's default line colour.
    virtual void DrawBox(const float centre[3], const float halfExtent[3]) = 0;
};
