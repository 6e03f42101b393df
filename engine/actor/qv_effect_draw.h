#pragma once
// What the effect instances share for drawing: the 24-byte vertex of format
// 25, the dynamic vertex and index streams they write into (the device's own
// stream managers, or streams kept in memory for a device without them), the
// packed vertex colour, texture loading and the actor engine's triangle
// statistics. Main thread only.
#include "qvg_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {

// Position, diffuse colour (packed ARGB), one pair of texture coordinates.
struct SEffectVertex {
    float x = 0, y = 0, z = 0;
    uint32_t dwColor = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(SEffectVertex) == 24);

constexpr uint32_t EFFECT_VERTEX_FORMAT = 25;        // SEffectVertex
constexpr uint32_t EFFECT_MESH_VERTEX_FORMAT = 21;   // position, normal, one texture set: 32 bytes
constexpr uint32_t EFFECT_MESH_VERTEX_BYTES = 32;
// Values of the render states the effects set.
constexpr uint32_t EFFECT_BLENDOP_ADD = 1;
constexpr uint32_t EFFECT_BLENDOP_REVSUBTRACT = 3;
constexpr uint32_t EFFECT_MCS_MATERIAL = 0;
constexpr uint32_t EFFECT_MCS_COLOR1 = 1;

// The dynamic streams. A lock answers the write pointer (null when refused)
// and the entry id that the device's SetStream or SetIndices takes.
class QV_EffectStreams {
public:
    virtual ~QV_EffectStreams() = default;
    virtual void* LockVertices(uint32_t bytes, uint32_t stride, uint32_t* id) = 0;
    virtual void* LockIndices(uint32_t bytes, uint32_t* id) = 0;
    virtual bool UnlockVertices(uint32_t id) = 0;
    virtual bool UnlockIndices(uint32_t id) = 0;
};

// Streams in memory for devices without stream managers (the recording
// device). With keepAll every lock stays readable with its bytes (tests read
// what was written); otherwise only the last lock of each kind is kept.
class QV_EffectMemoryStreams final : public QV_EffectStreams {
public:
    struct SLock {
        bool bIndices = false;
        uint32_t dwId = 0;
        uint32_t dwStride = 0;
        bool bUnlocked = false;
        std::vector<uint8_t> data;   // the locked bytes
    };

    explicit QV_EffectMemoryStreams(bool keepAll) : m_bKeepAll(keepAll) {}
    void* LockVertices(uint32_t bytes, uint32_t stride, uint32_t* id) override;
    void* LockIndices(uint32_t bytes, uint32_t* id) override;
    bool UnlockVertices(uint32_t id) override;
    bool UnlockIndices(uint32_t id) override;

    const std::vector<SLock>& Locks() const { return m_vecLocks; }
    // The lock of an id, null when not kept.
    const SLock* Find(uint32_t id) const;
    void Clear() { m_vecLocks.clear(); }

private:
    void* Lock(bool indices, uint32_t bytes, uint32_t stride, uint32_t* id);
    bool Unlock(bool indices, uint32_t id);

    bool m_bKeepAll;
    uint32_t m_dwNextId = 1;
    std::vector<SLock> m_vecLocks;
};

// The streams of a device: its own stream managers when it has them, else
// the installed streams, else built-in memory streams.
QV_EffectStreams* qvGetEffectStreams(qv_graph::QvgDevice* device);
// Streams for devices without their own; null restores the built-in ones.
void qvSetEffectStreams(QV_EffectStreams* streams);

// ARGB of channels 0..1: each times 255, truncated and clamped to 0..255
// (NaN counts as 0).
uint32_t qvEffectColor(float r, float g, float b, float a);

// Loads a texture by name through the device's texture manager, as every
// effect texture is (alpha kind 0, at once, the actor engine's texture
// level); 0 for an empty name, no device or a texture that cannot be made.
int32_t qvLoadEffectTexture(qv_graph::QvgDevice* device, const std::string& name);
// Gives a texture reference back (nothing for 0 or no device).
void qvReleaseEffectTexture(qv_graph::QvgDevice* device, int32_t& handle);

// Gathering sprites: between qvBeginEffectSprites and qvEndEffectSprites the
// emitters keep their sprites (those drawn to the back buffer) in world
// space, one run for each drawing state (texture, blend, depth test), instead
// of drawing them emitter by emitter; the outermost end draws each run, in
// the order its state was first met, in as few draws as the streams allow.
// A pass over many creatures so draws their like effects (the blob shadows
// under them) together: the sprites come after what else the pass draws.
// qvDrawGatheredEffectSprites draws what was gathered so far at once (before
// an emitter gives its texture back).
void qvBeginEffectSprites();
void qvEndEffectSprites();
void qvDrawGatheredEffectSprites();

// Whether a box (lo to hi in the space the clip matrix takes: world, view
// and projection multiplied) lies wholly beyond one side of the view: each
// corner's clip coordinates against x = -w, x = w, y = -w, y = w, the sides
// widened by a twentieth of w (more than the layer's half-pixel shift at any
// size drawn). Each widened side bounds a half-space of the homogeneous
// space that holds the whole view volume, so corners all beyond one side put
// the whole box there, whatever the signs of w; near and far are left to the
// device. A box with a NaN is never outside.
bool qvIsBoxOutsideView(const QvMatrix16& clip, const QvVector3& lo, const QvVector3& hi);
// The device's view times its projection: the clip matrix of world-space
// points drawn at the identity world; false when the device has none.
bool qvViewClipMatrix(qv_graph::QvgDevice* device, QvMatrix16& clip);

// Adds a draw's triangles to "actor tri", "effect tri" and the kind's own
// counter of the actor engine's statistics (nothing without an engine).
enum class EEffectTriangles { Particle, Ribbon, Projector };
void qvAddEffectTriangles(EEffectTriangles kind, int32_t triangles);

}  // namespace qv_base
