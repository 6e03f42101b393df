/*
 * Gives the effect instances their drawing helpers: stream memory for vertices and indices, packed
 * colours, a view test for boxes, texture handles and triangle counts. qvGetEffectStreams picks
 * the stream source for a device; the caller locks through it, writes, and unlocks with the id it
 * was given. The installed streams, the Direct3D adapter and the fallback memory streams are
 * single process-wide objects, not one for each device.
 */
#include "qv_effect_draw.h"

#include "qv_engine_actor.h"
#include "qvg_device_d3d8.h"
#include "qvg_stream_device.h"

#include <algorithm>
#include <cmath>

namespace qv_base {
namespace {

// The Direct3D 8 device's stream managers behind the effects' interface.
class DeviceStreams final : public QV_EffectStreams {
public:
    void Use(qv_graph_dx8::QvgDeviceStreams* streams) { m_pStreams = streams; }
    void* LockVertices(uint32_t bytes, uint32_t stride, uint32_t* id) override {
        return m_pStreams->Vertices().Lock(id, bytes, stride, nullptr, nullptr);
    }
    void* LockIndices(uint32_t bytes, uint32_t* id) override {
        // The stride of 2 means 16-bit indices.
        return m_pStreams->Indices().Lock(id, bytes, 2, nullptr, nullptr);
    }
    bool UnlockVertices(uint32_t id) override { return m_pStreams->Vertices().Unlock(id); }
    bool UnlockIndices(uint32_t id) override { return m_pStreams->Indices().Unlock(id); }

private:
    qv_graph_dx8::QvgDeviceStreams* m_pStreams = nullptr;
};

QV_EffectStreams* s_pInstalled = nullptr;

// For example 0.5 becomes 127.5 and then 127. Both range tests must come before the cast, since
// converting a NaN, a negative or a too large float to an unsigned integer is undefined.
uint32_t Channel(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;   // NaN too
    if (scaled >= 255.0f) return 255;
    return uint32_t(scaled);
}

}  // namespace

void* QV_EffectMemoryStreams::Lock(bool indices, uint32_t bytes, uint32_t stride, uint32_t* id) {
    if (!m_bKeepAll) {
        // Only locks of the same kind are dropped, so a vertex lock and an index lock can be held
        // together for one draw. The bytes and id of the earlier lock of this kind are gone from
        // here on.
        std::erase_if(m_vecLocks, [&](const SLock& lock) { return lock.bIndices == indices; });
    }
    SLock& lock = m_vecLocks.emplace_back();
    lock.bIndices = indices;
    // Vertex and index locks draw from one counter starting at 1, which lets Find search by id
    // alone.
    lock.dwId = m_dwNextId++;
    lock.dwStride = stride;
    lock.data.assign(bytes, 0);
    if (id) *id = lock.dwId;
    // The pointer stays good while the list grows, because moving an entry moves its vector
    // without relocating the bytes.
    return lock.data.data();
}

bool QV_EffectMemoryStreams::Unlock(bool indices, uint32_t id) {
    for (SLock& lock : m_vecLocks) {
        if (lock.dwId == id && lock.bIndices == indices) {
            // Unlocking only marks the entry; its bytes stay readable until the entry is dropped.
            // An id of the other kind is refused.
            lock.bUnlocked = true;
            return true;
        }
    }
    return false;
}

void* QV_EffectMemoryStreams::LockVertices(uint32_t bytes, uint32_t stride, uint32_t* id) {
    return Lock(false, bytes, stride, id);
}
void* QV_EffectMemoryStreams::LockIndices(uint32_t bytes, uint32_t* id) { return Lock(true, bytes, 2, id); }
bool QV_EffectMemoryStreams::UnlockVertices(uint32_t id) { return Unlock(false, id); }
bool QV_EffectMemoryStreams::UnlockIndices(uint32_t id) { return Unlock(true, id); }

const QV_EffectMemoryStreams::SLock* QV_EffectMemoryStreams::Find(uint32_t id) const {
    for (const SLock& lock : m_vecLocks)
        if (lock.dwId == id) return &lock;
    return nullptr;
}

QV_EffectStreams* qvGetEffectStreams(qv_graph::QvgDevice* device) {
    if (auto* d3d = dynamic_cast<qv_graph_dx8::QvgDeviceD3D8*>(device)) {
        if (qv_graph_dx8::QvgDeviceStreams* streams = d3d->GetDeviceStreams()) {
            static DeviceStreams s_device;
            // The one adapter is pointed anew at each call, so a pointer obtained earlier follows
            // the device asked for last. Ask again before drawing on another device.
            s_device.Use(streams);
            return &s_device;
        }
    }
    if (s_pInstalled) return s_pInstalled;
    static QV_EffectMemoryStreams s_memory(false);
    return &s_memory;
}

void qvSetEffectStreams(QV_EffectStreams* streams) { s_pInstalled = streams; }

uint32_t qvEffectColor(float r, float g, float b, float a) {
    // Red 1, green 0.5, blue 0 and alpha 1 give 0xFFFF7F00.
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

bool qvIsBoxOutsideView(const QvMatrix16& clip, const QvVector3& lo, const QvVector3& hi) {
    constexpr float MARGIN = 1.05f;
    // One bit for each of the four sides. A bit survives only if every corner lies beyond that
    // side, and the loop stops once none is left.
    uint32_t outsideAll = 15;
    for (int i = 0; i < 8 && outsideAll != 0; ++i) {
        // The bits of i choose the corner: i = 5 takes hi.x, lo.y and hi.z.
        const float x = (i & 1) ? hi.x : lo.x;
        const float y = (i & 2) ? hi.y : lo.y;
        const float z = (i & 4) ? hi.z : lo.z;
        const float* m = clip.m;
        // The point is a row vector, so the translation sits in m[12] to m[15]. Clip z is not
        // computed because near and far are not tested.
        const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float cw = x * m[3] + y * m[7] + z * m[11] + m[15];
        // With cw = 10 the reach is 10.5: cx = 10.2 still counts as inside, while cx = 11 sets bit
        // 2.
        const float reach = cw * MARGIN;
        uint32_t outside = 0;
        if (cx < -reach) outside |= 1;
        if (cx > reach) outside |= 2;
        if (cy < -reach) outside |= 4;
        if (cy > reach) outside |= 8;
        outsideAll &= outside;
    }
    return outsideAll != 0;
}

bool qvViewClipMatrix(qv_graph::QvgDevice* device, QvMatrix16& clip) {
    QvMatrix16 view, projection;
    if (device == nullptr || !device->GetTransform(qv_graph::QVGTS_VIEW, &view) ||
        !device->GetTransform(qv_graph::QVGTS_PROJECTION, &projection))
        return false;
    // The product goes into clip only after both transforms were read, so clip is unchanged on
    // failure.
    view.Multiply(clip, projection);
    return true;
}

int32_t qvLoadEffectTexture(qv_graph::QvgDevice* device, const std::string& name) {
    if (!device || name.empty()) return 0;
    const QvEngineActor* engine = QvEngineActor::GetInstance();
    // Without an actor engine the texture level is 1.
    const int32_t level = engine ? engine->m_iTextureLevel : 1;
    return device->CreateTexture(name.c_str(), 0, true, level, 0, true);
}

void qvReleaseEffectTexture(qv_graph::QvgDevice* device, int32_t& handle) {
    if (device && handle != 0) device->ReleaseTexture(handle);
    // Zeroing the caller's handle makes a second release do nothing.
    handle = 0;
}

void qvAddEffectTriangles(EEffectTriangles kind, int32_t triangles) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (!engine) return;
    QvEngineActorStatistics& stats = *engine->GetStatistics();
    stats.m_iActorTriangles += triangles;
    stats.m_iEffectTriangles += triangles;
    // The two totals are already raised above; a new kind needs its own case only for its own
    // counter.
    switch (kind) {
        case EEffectTriangles::Particle: stats.m_iParticleTriangles += triangles; break;
        case EEffectTriangles::Ribbon: stats.m_iRibbonTriangles += triangles; break;
        case EEffectTriangles::Projector: stats.m_iProjectorTriangles += triangles; break;
    }
}

}  // namespace qv_base
