#pragma once
// The real-time shadow of the presentation creatures: the camera that looks
// down on a creature into a 256 x 256 render target, the receiver (the ground
// triangles under it, or a flat 3 x 3 grid) with its projected texture
// coordinates, and the device calls that draw them. One target, camera and
// receiver serve every creature in turn; the client installs the device over
// the engine (none: no real-time shadow is drawn). Main thread only.
#include <cstdint>

class IPresentActor;
class IPresentGround;

constexpr int32_t SHADOW_TARGET_SIZE = 256;
constexpr int32_t SHADOW_RECEIVER_CAPACITY = 3072;

// A receiver vertex as the device's dynamic stream holds it.
struct SShadowVertex {
    float x, y, z;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(SShadowVertex) == 28);

// The shadow camera of one creature; matrices hold row vectors
// (translation in [12..14]) and texture = view x projection.
struct SShadowCamera {
    float fFovRadians = 0.0f;
    float fAspect = 1.0f;
    float fNear = 10.0f;
    float fFar = 3000.0f;
    float eye[3] = {};
    float target[3] = {};
    float up[3] = {0.0f, 0.0f, 1.0f};
    float view[16] = {};
    float projection[16] = {};
    float texture[16] = {};
};

// The receiver buffers: x, y, z triples and 16-bit indices.
struct ShadowReceiver {
    float afVertex[SHADOW_RECEIVER_CAPACITY * 3] = {};
    uint16_t awIndex[SHADOW_RECEIVER_CAPACITY] = {};
    int32_t nVertexCount = 0;
    int32_t nIndexCount = 0;
};

class IPresentShadowDevice {
public:
    virtual ~IPresentShadowDevice() = default;
    // Makes the render target current (created on first use) and clears it
    // (colour 0, depth 1); view and projection from the camera, fog off, a
    // grey material (0.5, alpha 1). False when no target can be made.
    virtual bool BeginSilhouette(const SShadowCamera& camera) = 0;
    // Whether the silhouette takes its creature's triangles (DrawSilhouette)
    // instead of the creature drawing itself through the graphics device.
    virtual bool TakesTriangles() const { return false; }
    // Adds triangles to a silhouette that takes them: world positions (x, y,
    // z each) and triangle-list indices into them.
    virtual void DrawSilhouette(const float* xyz, int32_t vertexCount, const uint32_t* indices,
                                int32_t indexCount) {
        (void)xyz, (void)vertexCount, (void)indices, (void)indexCount;
    }
    // Restores the previous target, view and projection.
    virtual void EndSilhouette() = 0;
    // Identity world, stage 0 the silhouette, stage 1 "shadow_alpha" when the
    // device has two stages and that texture; fog off, restored afterwards.
    virtual void DrawReceiver(const SShadowVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                              int32_t indexCount) = 0;
    // Drops the device's resources without releasing them (the graphics
    // device was destroyed); the next silhouette makes them again.
    virtual void Forget() {}
};

// Null: no real-time shadow.
void SetPresentShadowDevice(IPresentShadowDevice* device);
IPresentShadowDevice* GetPresentShadowDevice();

// The camera over a creature of shadow radius R standing at pos: fov 12.5
// degrees, aspect 1, planes 10 and 3000, eye (x + 5R, y - 5R, z + 12R)
// looking at (x, y, z + R/2) with z up.
void MakeShadowCamera(const float pos[3], float radius, SShadowCamera& out);
// The ground triangles in the box, or the flat 3 x 3 grid one unit above
// its centre when the ground has none.
void BuildShadowReceiver(const IPresentGround& ground, const float centre[3], const float half[3],
                         ShadowReceiver& out);
// Projects the receiver through the camera's texture matrix into the
// stream form (v measured from the texture's top).
int32_t ProjectShadowReceiver(const ShadowReceiver& receiver, const SShadowCamera& camera, SShadowVertex* out);
