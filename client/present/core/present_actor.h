#pragma once
// What the presentation needs of the actor system and of the scene's ground:
// actor instances it can place, play, end and render, and the ground query and
// line drawing of the debug grid. The client installs adapters over the
// engine; the headless harness installs recording ones. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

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

    // What the presentation creatures use beyond the scene effects. The
    // defaults answer as an instance without poses, skins or bones would, so
    // an adapter that does not show creatures need not implement them.
    virtual bool HasPose(const char* pose) const {
        (void)pose;
        return false;
    }
    // "" without a current pose.
    virtual const char* GetCurrentPose() const { return ""; }
    // First and last frame of a pose (poses run at 30 frames a second).
    virtual bool GetPoseFrames(const char* pose, int32_t* first, int32_t* last) const {
        (void)pose;
        (void)first;
        (void)last;
        return false;
    }
    // Plays the pose stretched to the duration.
    virtual bool PlayPoseInTime(const char* pose, uint32_t durationMs, bool loop) {
        (void)durationMs;
        return PlayPose(pose, loop, 1.0f);
    }
    virtual void StopPose() {}
    // The playback speed of the current pose.
    virtual void SetPoseSpeed(float speed) { (void)speed; }
    // Milliseconds the instance holds its current frame before it moves on
    // (a hit's freeze).
    virtual void SetHoldTime(uint32_t ms) { (void)ms; }
    virtual uint32_t GetHoldTime() const { return 0; }
    // Loads the act files the actor names beside its own.
    [[nodiscard]] virtual bool LoadRelatedActs() { return true; }
    virtual int32_t GetSkinCount() const { return 0; }
    // Null for an index outside the skins.
    virtual const char* GetSkinName(int32_t index) const {
        (void)index;
        return nullptr;
    }
    virtual bool AddSkin(const char* name) {
        (void)name;
        return false;
    }
    virtual bool RemoveSkin(const char* name) {
        (void)name;
        return false;
    }
    virtual bool SetSkinMaterial(int32_t index, const char* materialLibrary) {
        (void)index;
        (void)materialLibrary;
        return false;
    }
    // Links this instance under parent at the bone; it then moves with it.
    virtual bool AttachTo(IPresentActor* parent, const char* bone) {
        (void)parent;
        (void)bone;
        return false;
    }
    virtual void Detach() {}
    // Placement as a 4x4 matrix of row vectors (translation in m[12..14]).
    virtual void SetMatrix(const float m[16]) { (void)m; }
    // The world placement with the scale taken out.
    virtual void GetMatrix(float m[16]) const {
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
    virtual void GetScale(float out[3]) const { out[0] = out[1] = out[2] = 1.0f; }
    // The world matrix of a bone (row vectors, translation in m[12..14]);
    // false when the instance has no such bone.
    virtual bool GetBoneMatrix(const char* bone, float m[16]) const {
        (void)bone;
        (void)m;
        return false;
    }
    // Bounding box in model space of the actor's data (actorData) or of this
    // instance as posed; false without one.
    virtual bool GetBox(bool actorData, float centre[3], float half[3]) const {
        (void)actorData;
        (void)centre;
        (void)half;
        return false;
    }
    // Colour of every material, and the alpha the instance is drawn with.
    virtual void SetColor(float r, float g, float b) {
        (void)r;
        (void)g;
        (void)b;
    }
    virtual void SetAlpha(float alpha) { (void)alpha; }
    // Draws the instance for one render pass of the scene (pass 0 the usual one).
    virtual void RenderPass(int32_t pass, uint32_t renderFlags) {
        if (pass == 0) Render(renderFlags);
    }
    // Draws the skins as a flat silhouette (the shadow's render target).
    virtual void RenderSilhouette() {}
    // The skins as the shadow's silhouette sees them: their triangles in
    // world space, positions (x, y, z each) appended to xyz and triangle-list
    // indices into them to indices.
    virtual void AppendSilhouette(std::vector<float>& xyz, std::vector<uint32_t>& indices) {
        (void)xyz;
        (void)indices;
    }
    // True only when a draw now would put nothing in the device's view:
    // everything the instance draws is known to lie wholly beyond one side
    // of it. False when that is not known.
    virtual bool IsOutsideView() const { return false; }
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
    // Whether HitTest answers for this instance (it has a hit mesh or a
    // bounding box of its own); callers test a stand-in shape otherwise.
    virtual bool CanHitTest() const { return false; }
};

// The actor system as the presentation uses it.
class IPresentActorSystem {
public:
    virtual ~IPresentActorSystem() = default;
    // Null when no actor file of that base name is found.
    virtual std::unique_ptr<IPresentActor> CreateInstance(const char* name) = 0;
    // Data kinds of LoadByName: actor file, skin, material library.
    static constexpr int32_t DATA_ACTOR = 0;
    static constexpr int32_t DATA_SKIN = 1;
    static constexpr int32_t DATA_MATERIAL = 2;
    // Loads or references a data object; 0 when it cannot be loaded (the
    // actor system logs why). Each handle holds one reference.
    virtual uint32_t LoadByName(int32_t kind, const char* name) = 0;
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

    // What the presentation creatures use beyond the scene's own queries.
    // The ground normal under (x, y); (0, 0, 1) where there is none.
    virtual bool GetGroundNormal(float x, float y, float normal[3]) const {
        (void)x;
        (void)y;
        normal[0] = 0.0f;
        normal[1] = 0.0f;
        normal[2] = 1.0f;
        return false;
    }
    // A ray from the point straight down, at most maxDistance long: the
    // distance to the first hit.
    virtual bool PickDown(const float from[3], float maxDistance, float* distance) const {
        float z = 0.0f;
        if (!GetGroundHeight(from[0], from[1], &z) || z > from[2] || from[2] - z > maxDistance) return false;
        *distance = from[2] - z;
        return true;
    }
    // Counts changes of the terrain the colours come from (blocks read, made
    // empty or gone): a colour read under one count is good while it lasts.
    virtual uint64_t GetTerrainRevision() const { return 0; }
    // The terrain's light colour under (x, y); false where no block is loaded.
    virtual bool GetTerrainColor(float x, float y, float rgb[3]) const {
        (void)x;
        (void)y;
        (void)rgb;
        return false;
    }
    // The ground triangles inside the box (vertices as x, y, z triples, 16-bit
    // indices), at most the capacities; false when the scene has none.
    virtual bool GetTrianglesInBox(const float centre[3], const float half[3], float* vertices, int32_t maxVertices,
                                   uint16_t* indices, int32_t maxIndices, int32_t* vertexCount,
                                   int32_t* indexCount) const {
        (void)centre;
        (void)half;
        (void)vertices;
        (void)maxVertices;
        (void)indices;
        (void)maxIndices;
        *vertexCount = 0;
        *indexCount = 0;
        return false;
    }
};
