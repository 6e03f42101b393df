/*
 * Turns one bound skin into vertices on the screen: it deforms a private copy of the skin's
 * vertices, packs them into device layouts and draws them subset by subset through a material
 * library. Bind must come first, as it links the body, copies the vertices and marks which subsets
 * may be drawn. After that a deform call either skins at once or only sets a pending flag, and the
 * code that reads positions settles the debt through SkinPending. Render uses this to throw out
 * skins that are out of view before paying for the skinning. Static skins keep their packed bytes,
 * while the others are packed again when drawn.
 */
#include "qv_skin_instance.h"

#include "qv_actor.h"
#include "qv_actor_io.h"
#include "qv_actor_instance.h"
#include "qv_effect_draw.h"
#include "qv_engine_actor.h"
#include "qv_hardware.h"
#include "qv_log.h"
#include "qv_material.h"
#include "qv_mtl_instance.h"
#include "qvg_device.h"
#include "qvg_device_d3d8.h"
#include "qvg_light.h"
#include "qvg_stream.h"
#include "qvg_stream_device.h"
#include "qvm_collision.h"

#include <algorithm>
#include <cstring>

namespace qv_base {

using namespace qv_graph;

namespace {

// The actor engine's statistics while their times are measured.
QvEngineActorStatistics* TimedStats() {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    return engine != nullptr ? engine->GetTimedStatistics() : nullptr;
}

// Adds the time from construction to destruction to one statistic, when
// the statistics are timed at construction.
class ScopedTimer {
public:
    // Subtracting the clock here and adding it in the destructor leaves the elapsed time in the
    // sum: 10.0 at the start and 10.5 at the end add 0.5. Nested timers each count their own span,
    // so stream filling inside Render is counted in the render time too.
    explicit ScopedTimer(double QvEngineActorStatistics::*field) : m_pStats(TimedStats()), m_field(field) {
        if (m_pStats != nullptr) m_pStats->*m_field -= qvGetPerfCounterF();
    }
    ~ScopedTimer() {
        // Tests the pointer kept from construction and does not ask the engine again, so each
        // subtraction gets its matching addition even if timing is switched off in between.
        if (m_pStats != nullptr) m_pStats->*m_field += qvGetPerfCounterF();
    }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    QvEngineActorStatistics* m_pStats;
    double QvEngineActorStatistics::*m_field;
};

// The cursor is taken by reference and moves past what was written, so the order of the calls is
// the layout of the vertex. Copying bytes also puts no alignment demand on the target.
void Put(uint8_t*& out, const void* data, size_t size) {
    std::memcpy(out, data, size);
    out += size;
}

}  // namespace

QV_SkinInstance::~QV_SkinInstance() { ReleaseMaterialLibrary(); }

// The static bytes and their flag go together: a flag left set over an empty vector would make the
// draw paths use bytes that are gone.
void QV_SkinInstance::OnRelease() {
    ReleaseMaterialLibrary();
    ReleaseBody();
    m_vecStaticVertices.clear();
    m_bStaticBuilt = false;
}

// Does nothing without a library, so it may be called repeatedly.
void QV_SkinInstance::ReleaseMaterialLibrary() {
    if (m_pMaterialLib == nullptr) return;
    QV_MtlLibInstance* library = m_pMaterialLib;
    // The member is cleared before the library is torn down, so nothing reached from the release
    // can find the dying library through this instance.
    m_pMaterialLib = nullptr;
    if (QvEngineActor* engine = QvEngineActor::GetInstance()) {
        engine->ReleaseInstance(library);
        return;
    }
    // With no engine left the steps are done here by hand. The library must leave its data's
    // instance list before it is deleted, or the data would keep a dangling pointer.
    library->OnRelease();
    if (library->m_pData != nullptr) library->m_pData->RemoveInstance(library);
    delete library;
}

// Needs m_pSkin to be set. A skeletal skin with an actor gets a body skin acquired for that actor;
// any other case links the skin itself. In the second case m_pSkelBody stays null, which is what
// rules out deferred skinning in CanSkinLater.
void QV_SkinInstance::LinkBody(QV_ActorInstance* actor) {
    QV_Actor* body = actor != nullptr ? actor->GetActor() : nullptr;
    auto* skeletal = dynamic_cast<QV_SkelSkin*>(m_pSkin);
    if (skeletal != nullptr && body != nullptr) {
        m_pBodySkin = skeletal->AcquireBodySkin(body);
        m_pSkelBody = static_cast<QV_SkelSkin*>(m_pBodySkin);
        m_pSkelActor = body;
        return;
    }
    m_pSkin->LinkActor(body);
    m_pBodySkin = m_pSkin;
}

// Must run while m_pSkin is still the skin that acquired the body, because the body is handed back
// through it.
void QV_SkinInstance::ReleaseBody() {
    auto* skeletal = dynamic_cast<QV_SkelSkin*>(m_pSkin);
    if (skeletal != nullptr && m_pBodySkin != nullptr) skeletal->ReleaseBodySkin(static_cast<QV_SkelSkin*>(m_pBodySkin));
    m_pBodySkin = nullptr;
    m_pSkelBody = nullptr;
    m_pSkelActor = nullptr;
    // A pending skinning would go through m_pSkelBody, which has just become null, so it is
    // dropped with the body.
    m_bSkinPending = false;
}

// Caches the library's answer, because the flag is handed to the skinning on each frame. It has to
// be refreshed after the library is replaced.
void QV_SkinInstance::RefreshNeedsNormals() {
    m_bNeedsNormals = m_pMaterialLib != nullptr && m_pMaterialLib->NeedsNormals();
}

// Colours that belong to the skin take precedence: while this is true, the colour source can be
// neither replaced nor cleared from outside.
bool QV_SkinInstance::OwnColours() const { return m_pSkin != nullptr && m_pSkin->HasVertexColors(); }

// Sets the instance up without an owner or a body of its own, and binds the materials to the
// global device instead of one passed in.
void QV_SkinInstance::CreateDefault() {
    m_pSkin = dynamic_cast<QV_Skin*>(m_pData);
    if (m_pBodySkin == nullptr) m_pBodySkin = m_pSkin;   // unbound: the skin as it is linked
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (m_pSkin == nullptr || engine == nullptr) return;
    ReleaseMaterialLibrary();
    m_pMaterialLib = dynamic_cast<QV_MtlLibInstance*>(engine->CreateInstanceFromData(2, m_pSkin->m_pMaterialLib));
    if (m_pMaterialLib != nullptr) (void)m_pMaterialLib->Bind(QvgDevice::GetDevice(), this);
}

// Can be called again on a bound instance: the old library and body are released first. Returns
// false when the data is not a skin, but a missing material library does not make it fail.
bool QV_SkinInstance::Bind(QV_ActorInstance* actor, QvgDevice* device) {
    m_pDevice = device;
    m_pActorInstance = actor;
    ReleaseMaterialLibrary();
    // Has to precede the assignment of m_pSkin below, since the old skin is the one that must take
    // its body back.
    ReleaseBody();
    m_pSkin = dynamic_cast<QV_Skin*>(m_pData);
    if (m_pSkin == nullptr) return false;
    LinkBody(actor);
    m_vecVertices.clear();
    m_bBoundsValid = false;
    m_bSkinPending = false;
    m_pBodySkin->GetVertices(m_vecVertices);
    // Each subset is checked once here, so the draw calls need only look at a flag. With 5
    // vertices, the indices 0, 1, 5 make a subset undrawable because 5 is past the last vertex, 4.
    // Fewer than three indices do so as well, but an empty subset is not logged.
    m_vecSubsetDrawable.assign(m_pSkin->m_vecSubsets.size(), 0);
    for (size_t i = 0; i < m_pSkin->m_vecSubsets.size(); ++i) {
        const std::vector<uint16_t>& indices = m_pSkin->m_vecSubsets[i].m_vecIndices;
        bool ok = indices.size() >= 3;
        for (uint16_t index : indices) ok = ok && index < m_vecVertices.size();
        m_vecSubsetDrawable[i] = ok ? 1 : 0;
        if (!ok && !indices.empty()) {
            if (QvLog* log = qvActorLog()) {
                log->Error("skin %s: subset %d refers to vertices it does not have\n", m_pSkin->m_strName.c_str(),
                           int(i));
            }
        }
    }
    // DeformVertices returns early for a help skin that is not animated, so its vertices are
    // computed this one time. The alpha is a throwaway local, as such a skin does not fade.
    if (m_pSkin->m_bHelp && !m_pSkin->m_bHelpAnimated) {
        float alpha = 1.0f;
        m_pBodySkin->ComputeFrame(0.0f, m_vecVertices, alpha, false);
    }
    (void)CreateMaterialLibrary();
    if (OwnColours()) {
        m_pColourSource = m_pSkin->GetVertexColors();
        m_iColourStart = 0;
    }
    return true;
}

// The result says whether the materials need normals, not whether a library was made; a failure
// also gives false.
bool QV_SkinInstance::CreateMaterialLibrary() {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (m_pSkin == nullptr || engine == nullptr) return false;
    auto* library = dynamic_cast<QV_MtlLibInstance*>(engine->CreateInstanceFromData(2, m_pSkin->m_pMaterialLib));
    if (library == nullptr) return false;
    // The old library is let go only after the new one exists, so a failed creation leaves the
    // skin with the materials it had.
    ReleaseMaterialLibrary();
    m_pMaterialLib = library;
    (void)m_pMaterialLib->Bind(m_pDevice, this);
    RefreshNeedsNormals();
    return m_bNeedsNormals;
}

// Swaps the library for a named one. If the name gives no library, the present one stays in use.
void QV_SkinInstance::SetMaterialLibrary(const char* name) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine == nullptr || name == nullptr) return;
    auto* library = dynamic_cast<QV_MtlLibInstance*>(engine->CreateInstance(QvEngineActor::KIND_MATERIAL_LIB, name));
    if (library == nullptr) return;
    ReleaseMaterialLibrary();
    m_pMaterialLib = library;
    (void)m_pMaterialLib->Bind(m_pDevice, this);
    RefreshNeedsNormals();
}

bool QV_SkinInstance::IsStatic() const { return m_pSkin != nullptr && m_pSkin->IsStatic(); }
bool QV_SkinInstance::IsHelp() const { return m_pSkin != nullptr && m_pSkin->m_bHelp; }

void QV_SkinInstance::DumpInfo() {
    if (m_pSkin != nullptr) m_pSkin->DumpInfo();
}

// The skin's alpha and the owner's are multiplied, so 0.5 on both gives 0.25.
float QV_SkinInstance::GetAlpha() const {
    TakeOwnerPose();   // a morphing skin's alpha comes with its frame
    float alpha = m_fAlpha;
    if (m_pActorInstance != nullptr) alpha *= m_pActorInstance->GetAlpha();
    return alpha;
}

// Only the pointer is stored, so the list must outlive its use here, until it is replaced or
// cleared. Returns false, changing nothing, when the skin has colours of its own.
bool QV_SkinInstance::SetVertexColorSource(const std::vector<uint32_t>* colours, int start) {
    if (OwnColours()) return false;
    m_pColourSource = colours;
    m_iColourStart = start;
    // The kept bytes of a static skin change layout with the colours.
    if (m_bStaticBuilt) m_vecStaticVertices = BuildVertexBytes(0);
    return true;
}

void QV_SkinInstance::ClearVertexColorSource() {
    if (OwnColours()) return;
    m_pColourSource = nullptr;
    m_iColourStart = 0;
    // Without colours each vertex is 4 bytes shorter, so the kept bytes no longer fit the stride
    // the draw will ask for and are packed again.
    if (m_bStaticBuilt) m_vecStaticVertices = BuildVertexBytes(0);
}

void QV_SkinInstance::SetColorOffset(const QvVector3& offset) {
    if (m_pMaterialLib == nullptr) return;
    const float value[4] = {offset.x, offset.y, offset.z, 0};
    for (int i = 0; i < m_pMaterialLib->GetMaterialCount(); ++i) m_pMaterialLib->GetMaterial(i)->SetColorOffset(value);
}

void QV_SkinInstance::SetColorOverride(bool on, const QvVector3& colour) {
    if (m_pMaterialLib == nullptr) return;
    const float value[4] = {colour.x, colour.y, colour.z, 0};
    m_pMaterialLib->SetColorOverride(on, value);
}

// A vertex is 12 bytes of position, 12 of normal and 8 of texture coordinates, 32 in all. Modes 1
// to 3 add a second pair of coordinates (8), and colours add 4, so mode 2 with colours takes 44.
// This must agree with GetFormat and with the order in WriteVertexBytes.
int32_t QV_SkinInstance::GetStride(int textureMode, bool colours) {
    return (textureMode >= 1 && textureMode <= 3 ? 40 : 32) + (colours ? 4 : 0);
}

uint32_t QV_SkinInstance::GetFormat(int textureMode, bool colours) {
    if (textureMode >= 1 && textureMode <= 3) return colours ? QV_SKIN_FVF_COLOUR_TEX2 : QV_SKIN_FVF_TEX2;
    return colours ? QV_SKIN_FVF_COLOUR : QV_SKIN_FVF;
}

std::vector<uint8_t> QV_SkinInstance::BuildVertexBytes(int textureMode) const {
    std::vector<uint8_t> bytes;
    BuildVertexBytes(textureMode, bytes);
    return bytes;
}

void QV_SkinInstance::BuildVertexBytes(int textureMode, std::vector<uint8_t>& bytes) const {
    // Room for one vertex more than the skin has, which WriteVertexBytes fills with zeros: 3 plain
    // vertices take 4 * 32 = 128 bytes. The size is fixed before any pending skinning runs, which
    // works because CanSkinLater demands an unchanged vertex count.
    bytes.resize(size_t(GetStride(textureMode, HasColours(textureMode))) * (m_vecVertices.size() + 1));
    WriteVertexBytes(textureMode, bytes.data());
}

bool QV_SkinInstance::HasColours(int textureMode) const {
    // Mode -1: the plain layout whatever the colours (shadows, help skins).
    return textureMode >= 0 && m_pColourSource != nullptr;
}

// The target must hold the vertex count plus one, times the stride. Pending skinning is done
// first, so the bytes show the current pose.
void QV_SkinInstance::WriteVertexBytes(int textureMode, uint8_t* out) const {
    SkinPending();
    const bool withColours = HasColours(textureMode);
    for (size_t i = 0; i < m_vecVertices.size(); ++i) {
        const SSkinVertex& v = m_vecVertices[i];
        Put(out, &v.m_vPosition, 12);
        Put(out, &v.m_vNormal, 12);
        if (withColours) {
            const uint32_t colour = GetVertexColor(i);   // a short list is not read past its end
            Put(out, &colour, 4);
        }
        const float uv[2] = {v.m_fU, v.m_fV};
        Put(out, uv, 8);
        if (textureMode >= 1 && textureMode <= 3) {
            const QvVector3& n = v.m_vNormal;
            // The second texture coordinates are two components of the normal, picked by the mode:
            // 1 takes x and y, 2 takes y and z, 3 takes z and x. They are therefore only as fresh
            // as the normals, which is why skinning is told whether normals are needed.
            const float second[3][2] = {{n.x, n.y}, {n.y, n.z}, {n.z, n.x}};
            Put(out, second[textureMode - 1], 8);
        }
    }
    std::memset(out, 0, size_t(GetStride(textureMode, withColours)));
}

// Bytes already chosen by a draw under way come first, then the kept static ones; only otherwise
// are the vertices packed anew. The pointer stays usable only until the buffer behind it is
// rebuilt.
const uint8_t* QV_SkinInstance::PrepareDrawVertices(int textureMode) {
    if (m_pDrawVertices != nullptr) return m_pDrawVertices;
    if (m_bStaticBuilt) return m_vecStaticVertices.data();
    BuildVertexBytes(textureMode, m_vecDynamicVertices);
    return m_vecDynamicVertices.data();
}

namespace {

// The stream managers of a device that has them.
qv_graph_dx8::QvgDeviceStreams* DeviceStreamsOf(QvgDevice* device) {
    // The cast gives null for another kind of device, and for a null one, so callers treat both as
    // having no streams and draw from memory.
    auto* gl = dynamic_cast<qv_graph_dx8::QvgDeviceD3D8*>(device);
    return gl != nullptr ? gl->GetDeviceStreams() : nullptr;
}

}  // namespace

QvRenderStream* QV_SkinInstance::GetVertexStreams(QvgDevice* device) {
    qv_graph_dx8::QvgDeviceStreams* streams = DeviceStreamsOf(device);
    return streams != nullptr ? &streams->Vertices() : nullptr;
}

QvRenderStream* QV_SkinInstance::GetIndexStreams(QvgDevice* device) {
    qv_graph_dx8::QvgDeviceStreams* streams = DeviceStreamsOf(device);
    return streams != nullptr ? &streams->Indices() : nullptr;
}

// Returns the id of the filled stream entry, or 0 when there are no stream managers, no vertices
// or no lock. The caller must then take the memory path.
uint32_t QV_SkinInstance::FillVertexStream(QvgDevice* device, QvHWStream* stream, QvStreamGroup* group,
                                           int textureMode) {
    QvRenderStream* streams = GetVertexStreams(device);
    if (streams == nullptr || m_vecVertices.empty()) return 0;
    ScopedTimer timer(&QvEngineActorStatistics::m_dStreamFillTime);
    const bool colours = m_pColourSource != nullptr;
    const uint32_t stride = uint32_t(GetStride(textureMode, colours));
    const uint32_t size = stride * uint32_t(m_vecVertices.size() + 1);
    uint32_t id = 0;
    auto* out = static_cast<uint8_t*>(streams->Lock(&id, size, stride, group, stream));
    if (out == nullptr) return 0;
    // The static bytes are packed in mode 0 only, so they serve no other mode. The size test also
    // guards against a vertex layout that has changed since they were built.
    if (m_bStaticBuilt && textureMode == 0 && m_vecStaticVertices.size() == size) {
        std::memcpy(out, m_vecStaticVertices.data(), size);
    } else if (HasColours(textureMode) == colours) {
        WriteVertexBytes(textureMode, out);   // straight into the stream: the layouts agree
    } else {
        const std::vector<uint8_t> bytes = BuildVertexBytes(textureMode);
        std::memcpy(out, bytes.data(), std::min<size_t>(size, bytes.size()));
    }
    streams->Unlock(id);
    return id;
}

// Copies the subset's 16-bit indices, 2 bytes each, so 36 indices lock 72 bytes. An id of 0 means
// that nothing was written.
uint32_t QV_SkinInstance::FillIndexStream(QvgDevice* device, QvStreamGroup* group, QvHWStream* stream, int subset) {
    QvRenderStream* streams = GetIndexStreams(device);
    if (streams == nullptr || m_pSkin == nullptr || !IsSubsetDrawable(size_t(subset))) return 0;
    ScopedTimer timer(&QvEngineActorStatistics::m_dStreamFillTime);
    const std::vector<uint16_t>& indices = m_pSkin->m_vecSubsets[size_t(subset)].m_vecIndices;
    uint32_t id = 0;
    void* out = streams->Lock(&id, uint32_t(indices.size() * 2), 2, group, stream);
    if (out == nullptr) return 0;
    std::memcpy(out, indices.data(), indices.size() * 2);
    streams->Unlock(id);
    return id;
}

// Looks the subset up in the store held by the skin, not by this instance, so instances of one
// skin share a single copy of its indices.
uint32_t QV_SkinInstance::KeptIndexEntry(QvgDevice* device, int subset) {
    qv_graph_dx8::QvgDeviceStreams* streams = DeviceStreamsOf(device);
    if (streams == nullptr || m_pSkin == nullptr || !IsSubsetDrawable(size_t(subset))) return 0;
    const std::vector<uint16_t>& indices = m_pSkin->m_vecSubsets[size_t(subset)].m_vecIndices;
    return m_pSkin->GetKeptIndices().Find(*streams, size_t(subset), indices);
}

// Triangles are counted by whole division, so 36 indices draw 12 and leftover indices are ignored.
// The stream path relies on m_bStreamSet, which Render sets once its vertices are bound on the
// device.
void QV_SkinInstance::DrawSubset(QvgDevice* device, int subset) {
    if (m_pSkin == nullptr || !IsSubsetDrawable(size_t(subset))) return;
    const std::vector<uint16_t>& indices = m_pSkin->m_vecSubsets[size_t(subset)].m_vecIndices;
    const int32_t count = int32_t(indices.size());
    const int32_t vertexCount = int32_t(m_vecVertices.size());
    if (m_bStreamSet) {
        // The skin's own indices, kept in the device for all its instances;
        // a copy in a dynamic stream when they cannot be kept.
        uint32_t id = KeptIndexEntry(device, subset);
        if (id == 0) id = FillIndexStream(device, nullptr, nullptr, subset);
        if (id != 0 && device->SetIndices(id)) {
            device->DrawIndexPrimitiveVB(QVGPT_TRIANGLELIST, 0, vertexCount, 0, count / 3);
            return;
        }
    }
    // Without stream managers (or a failed lock): straight from memory.
    const uint8_t* vertices = m_pDrawVertices != nullptr ? m_pDrawVertices : PrepareDrawVertices(0);
    device->DrawIndexPrimitive(QVGPT_TRIANGLELIST, vertices, vertexCount, indices.data(), count, count / 3);
}

void QV_SkinInstance::CreateDeviceBuffers(QvgDevice* device) {
    (void)device;
    // Packs a static skin once and keeps the bytes in memory, not in the device. Later calls
    // return here because the flag is set, so a changed vertex list would not be picked up.
    if (m_vecVertices.empty() || m_pSkin == nullptr || m_pSkin->m_vecSubsets.empty() || !m_pSkin->IsStatic() ||
        m_bStaticBuilt) {
        return;
    }
    ScopedTimer timer(&QvEngineActorStatistics::m_dStreamFillTime);
    m_vecStaticVertices = BuildVertexBytes(0);
    m_bStaticBuilt = true;
}

bool QV_SkinInstance::CanSkinLater() const {
    // The instance's copy must hold every bone of the actor the skin is
    // linked to, and the vertices be the skin's own (what the skinning fills).
    if (m_pSkelBody == nullptr || m_pActorInstance == nullptr || m_pSkin->m_bHelp) return false;
    // The copy's entry 0 is the identity; so is the actor's root bone's
    // matrix, which no pose moves (checked, as it is cheap).
    const QV_Actor* linked = m_pSkelBody->m_pLinkedActor;
    // The body may skin from this instance's bones only while it is still linked to the actor it
    // was acquired for; otherwise the bone lists need not match.
    if (linked == nullptr || linked != m_pSkelActor || linked->m_vecBones.empty()) return false;
    static const QvMatrix12 identity = [] {
        QvMatrix12 m;
        m.SetIdentity();
        return m;
    }();
    // The root matrix is compared bit by bit, so even a -0.0 in place of 0.0 fails. That costs
    // only the delay, since the skin is then deformed at once.
    return m_pActorInstance->GetBoneCount() == linked->m_vecBones.size() &&
           std::memcmp(linked->m_vecBones[0].m_matCurrent.m, identity.m, sizeof identity.m) == 0 &&
           m_vecVertices.size() == size_t(m_pSkelBody->GetVertexCount());
}

// Work can wait at two levels: the owner's pose may not be evaluated yet, or the pose is known but
// the vertices have not been skinned to it. Either one makes the current vertices stale.
bool QV_SkinInstance::IsSkinPending() const {
    return m_bSkinPending || (m_pActorInstance != nullptr && m_pActorInstance->IsPosePending());
}

void QV_SkinInstance::TakeOwnerPose() const {
    if (m_pActorInstance != nullptr) m_pActorInstance->TakePendingPose();
}

void QV_SkinInstance::SkinPending() const {
    // The owner's pose first: its update may have left the bones to be
    // evaluated by their first reader, and this is one.
    TakeOwnerPose();
    if (!m_bSkinPending) return;
    m_bSkinPending = false;
    ScopedTimer timer(&QvEngineActorStatistics::m_dSkinTime);
    (void)m_pSkelBody->ComputeFrameFrom(m_pActorInstance->GetBones(), m_vecVertices, m_bNeedsNormals);
    // The box must follow the vertices just written, as IsOutsideView trusts it while
    // m_bBoundsValid is set.
    MeasureBounds();
}

void QV_SkinInstance::Deform(float frame) {
    DeformVertices(frame);
    SetMaterialFrame(frame);
}

void QV_SkinInstance::SetMaterialFrame(float frame) {
    if (m_pSkin == nullptr || m_pBodySkin == nullptr || m_pSkin->m_bHelp || m_pMaterialLib == nullptr) return;
    // The range is tested before the cast, because converting a float that does not fit an int is
    // undefined. Frame 12.7 becomes 12, while negative, huge and NaN frames become 0.
    m_pMaterialLib->SetFrame(frame >= 0.0f && frame < 2147483520.0f ? int(frame) : 0);
}

// Either marks the skinning as pending or computes the vertices now. The frame number matters only
// to the second way; the first takes its pose from the owner's bones when the vertices are read.
void QV_SkinInstance::DeformVertices(float frame) {
    if (m_pSkin == nullptr || m_pBodySkin == nullptr) return;
    // A pose the owner left waiting is taken first, so that this frame's
    // vertices are not overwritten by it later.
    TakeOwnerPose();
    if (m_pSkin->m_bHelp && !m_pSkin->m_bHelpAnimated) return;
    if (CanSkinLater()) {
        // What skinning does at once besides the vertices: a skeletal skin is
        // wholly opaque.
        m_fAlpha = 1.0f;
        m_bSkinPending = true;
        // The cached reach box belongs to the previous pose, so it must be worked out again before
        // it can reject this one.
        m_bReachValid = false;
    } else {
        // Cancels skinning left over from an earlier call, which would otherwise overwrite the
        // vertices computed below.
        m_bSkinPending = false;
        ScopedTimer timer(&QvEngineActorStatistics::m_dSkinTime);
        float alpha = m_fAlpha;
        // The alpha is kept only when ComputeFrame reports success, so a failed frame does not
        // change the opacity.
        if (m_pBodySkin->ComputeFrame(frame, m_vecVertices, alpha, m_bNeedsNormals)) m_fAlpha = alpha;
        // Measured while the vertices just written are still in the cache.
        MeasureBounds();
    }
}

void QV_SkinInstance::UpdateMaterials(uint32_t ms) {
    if (m_pSkin != nullptr && !m_pSkin->m_bHelp && m_pMaterialLib != nullptr) m_pMaterialLib->Update(ms);
}

// The fill mode is device-wide state, so it is read first and put back at the end, or later draws
// would inherit it.
void QV_SkinInstance::RenderHelp(QvgDevice* device) {
    const uint32_t fill = device->GetRenderState(QVGRS_FILLMODE);
    device->SetRenderState(QVGRS_FILLMODE, 2);
    // Mode -1 leaves colours out even when a source is set, so the bytes match the plain
    // QV_SKIN_FVF used below.
    const std::vector<uint8_t> vertices = BuildVertexBytes(-1);
    for (size_t i = 0; i < m_pSkin->m_vecSubsets.size(); ++i) {
        const SSkinSubset& subset = m_pSkin->m_vecSubsets[i];
        if (!IsSubsetDrawable(i)) continue;
        QvgRenderState state;
        state.bTwoSided = true;
        state.iStageCount = 1;
        // The single stage passes the texture factor straight through, so the whole shape gets one
        // flat colour.
        state.aStages[0].iColorOp = QVGTOP_SELECTARG1;
        state.aStages[0].iColorArg1 = QVGTA_TFACTOR;
        state.dwTextureFactor = 0xFF00FF00u;
        device->SetShader(&state);
        device->SetVertexFormat(QV_SKIN_FVF);
        const int32_t indices = int32_t(subset.m_vecIndices.size());
        device->DrawIndexPrimitive(QVGPT_TRIANGLELIST, vertices.data(), int32_t(m_vecVertices.size()),
                                   subset.m_vecIndices.data(), indices, indices / 3);
        device->EndShader(&state);
    }
    device->SetRenderState(QVGRS_FILLMODE, fill);
}

void QV_SkinInstance::MeasureBounds() const {
    // An empty skin has no box; the flag then stays false, and lo and hi are never seeded from a
    // missing first vertex.
    m_bBoundsValid = !m_vecVertices.empty();
    if (!m_bBoundsValid) return;
    QvVector3 lo = m_vecVertices.front().m_vPosition, hi = lo;
    for (const SSkinVertex& v : m_vecVertices) {
        const QvVector3& p = v.m_vPosition;
        lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
        hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
    }
    m_vBoundsMin = lo;
    m_vBoundsMax = hi;
}

// Builds world * view * projection, in that order, to take the skin's own space to clip space.
// False means a transform could not be read, and the callers then treat the skin as visible.
bool QV_SkinInstance::ClipMatrix(QvgDevice* device, QvMatrix16& clip) {
    QvMatrix16 world, view, projection;
    if (!device->GetTransform(QVGTS_WORLD, &world) || !device->GetTransform(QVGTS_VIEW, &view) ||
        !device->GetTransform(QVGTS_PROJECTION, &projection)) {
        return false;
    }
    QvMatrix16 worldView;
    world.Multiply(worldView, view);
    worldView.Multiply(clip, projection);
    return true;
}

// Asks about a box that holds the body in any of its frames, so no pose is needed for the answer.
// If one of the steps fails the result is false, and the skin goes on to the finer tests.
bool QV_SkinInstance::IsOutsideViewInAnyFrame(QvgDevice* device) {
    QvMatrix16 clip;
    QvVector3 lo, hi;
    return CanSkinLater() && m_pSkelBody->BoundAnyFrame(lo, hi) && ClipMatrix(device, clip) &&
           IsBoxOutside(clip, lo, hi);
}

// Tests from cheap to dear: first the box bounded from the bones, then, if that does not settle
// it, the real skinning and the exact box of the vertices.
bool QV_SkinInstance::IsOutsideView(QvgDevice* device) {
    QvMatrix16 clip;
    if (!ClipMatrix(device, clip)) return false;
    if (m_bSkinPending) {
        // A pose not skinned yet: the box that holds it whatever it is
        // answers first, so a skin wholly out of view is never skinned.
        if (!m_bReachValid) {
            // Kept until the next DeformVertices, so several views of the same pose share one
            // computation.
            m_bReachBounded = m_pSkelBody->BoundSkinned(m_pActorInstance->GetBones(), m_vReachMin, m_vReachMax);
            m_bReachValid = true;
        }
        if (m_bReachBounded && IsBoxOutside(clip, m_vReachMin, m_vReachMax)) return true;
        SkinPending();
    }
    // Bind leaves the box invalid, so a skin that has not been deformed since is measured here on
    // first use.
    if (!m_bBoundsValid) MeasureBounds();
    return IsBoxOutside(clip, m_vBoundsMin, m_vBoundsMax);
}

bool QV_SkinInstance::IsBoxOutside(const QvMatrix16& clip, const QvVector3& lo, const QvVector3& hi) {
    return qvIsBoxOutsideView(clip, lo, hi);
}

void QV_SkinInstance::Render(QvgDevice* device, int mode, bool staticPass) {
    if (device == nullptr || m_pSkin == nullptr || m_vecVertices.empty() || m_pSkin->m_vecSubsets.empty()) return;
    // A skin out of view in every frame of its body needs no pose: the one
    // its owner left waiting stays for the next reader.
    const bool posed = m_pActorInstance == nullptr || !m_pActorInstance->IsPosePending();
    if (!posed && !m_pSkin->m_bBillboard && !m_pSkin->m_bHelp && IsOutsideViewInAnyFrame(device)) return;
    TakeOwnerPose();
    if (m_pSkin->m_bHelp) {
        if (!staticPass) RenderHelp(device);
        return;
    }
    // Out of view: every triangle would be clipped away (a billboard turns
    // to the eye first, so it is always drawn).
    if (!m_pSkin->m_bBillboard && IsOutsideView(device)) return;
    QvMatrix16 savedWorld;
    bool billboard = false;
    if (m_pSkin->m_bBillboard) {
        device->GetTransform(QVGTS_WORLD, &savedWorld);
        QvVector3 pivot(0, 0, 0);
        m_pSkin->GetPivot(pivot);
        // The inverse view matrix undoes the view's rotation, which turns the skin to the eye. Its
        // translation is replaced by the pivot's place in the world, so the old world matrix
        // supplies only the position, and its own rotation and scale are dropped.
        QvMatrix16 matrix = device->GetInverseViewMatrix();
        QvVector3 placed;
        qvmTransformPoint(placed, pivot, savedWorld);
        matrix.Set(0, 3, 0);
        matrix.Set(1, 3, 0);
        matrix.Set(2, 3, 0);
        matrix.Set(3, 0, placed.x);
        matrix.Set(3, 1, placed.y);
        matrix.Set(3, 2, placed.z);
        matrix.Set(3, 3, 1);
        device->SetTransform(QVGTS_WORLD, &matrix);
        billboard = true;
    }
    {
        ScopedTimer timer(&QvEngineActorStatistics::m_dCoreRenderTime);
        const bool colours = m_pColourSource != nullptr;
        m_bStreamSet = false;
        // A static skin is packed in mode 0 for all its materials, so one fill and one format
        // serve the whole loop. m_pDrawVertices stays set as well, for a draw that falls back to
        // memory.
        if (m_bStaticBuilt) {
            m_pDrawVertices = m_vecStaticVertices.data();
            const uint32_t id = FillVertexStream(device, nullptr, nullptr, 0);
            m_bStreamSet = id != 0 && device->SetStream(0, id);
            device->SetVertexFormat(GetFormat(0, colours));
        }
        int lastMode = -1;
        const int count = m_pMaterialLib != nullptr ? m_pMaterialLib->GetMaterialCount() : 0;
        for (int i = 0; i < count; ++i) {
            QV_MtlInstance* material = m_pMaterialLib->GetMaterial(i);
            if (!material->IsVisible()) continue;
            if (!qvPassesRenderMode(mode, material->IsTransparent())) continue;
            const int subset = material->GetSubsetIndex();
            if (subset < 0 || size_t(subset) >= m_pSkin->m_vecSubsets.size()) continue;
            if (!IsSubsetDrawable(size_t(subset))) continue;
            if (!m_bStaticBuilt) {
                const int texMode = material->GetTexCoordMode();
                // Vertices are refilled only when the mode changes from one drawn material to the
                // next: modes 0, 0, 1, 0 fill three times.
                if (texMode != lastMode) {
                    const uint32_t id = FillVertexStream(device, nullptr, nullptr, texMode);
                    m_bStreamSet = id != 0 && device->SetStream(0, id);
                    // With no stream the same layout is packed into memory, and DrawSubset finds
                    // it through m_pDrawVertices.
                    if (!m_bStreamSet) {
                        ScopedTimer fill(&QvEngineActorStatistics::m_dStreamFillTime);
                        BuildVertexBytes(texMode, m_vecDynamicVertices);
                        m_pDrawVertices = m_vecDynamicVertices.data();
                    }
                    lastMode = texMode;
                }
                device->SetVertexFormat(GetFormat(texMode, colours));
            }
            material->Render(device, mode);
        }
        // The pointer leads into a vector that a later call may resize, and PrepareDrawVertices
        // would return it before anything else, so it must not outlive this draw.
        m_pDrawVertices = nullptr;
        m_bStreamSet = false;
    }
    if (billboard) device->SetTransform(QVGTS_WORLD, &savedWorld);
}

// Draws the bare geometry with neither materials nor a view test; the shader state is whatever the
// caller has set. Pending skinning happens while the bytes are packed.
void QV_SkinInstance::DrawSimple(QvgDevice* device) {
    if (device == nullptr || m_pSkin == nullptr || m_vecVertices.empty()) return;
    TakeOwnerPose();
    // Kept across calls (the shadow device draws a skin this way every frame),
    // apart from the draw's own buffer, which a draw under way may point into.
    std::vector<uint8_t>& vertices = m_vecSimpleVertices;
    BuildVertexBytes(-1, vertices);
    device->SetVertexFormat(QV_SKIN_FVF);
    for (size_t i = 0; i < m_pSkin->m_vecSubsets.size(); ++i) {
        const SSkinSubset& subset = m_pSkin->m_vecSubsets[i];
        const int32_t indices = int32_t(subset.m_vecIndices.size());
        if (!IsSubsetDrawable(i)) continue;
        device->DrawIndexPrimitive(QVGPT_TRIANGLELIST, vertices.data(), int32_t(m_vecVertices.size()),
                                   subset.m_vecIndices.data(), indices, indices / 3);
    }
}

// Appends to the caller's lists, so several skins can be gathered into one mesh.
void QV_SkinInstance::AppendSimpleTriangles(const QvMatrix16& world, std::vector<float>& xyz,
                                            std::vector<uint32_t>& indices) {
    if (m_pSkin == nullptr || m_vecVertices.empty()) return;
    TakeOwnerPose();
    SkinPending();
    // Indices are shifted by the vertices already present: with 12 floats in xyz, first is 4 and
    // the skin's index 2 becomes 6. All vertices are appended, even those of undrawable subsets,
    // so that this shift holds.
    const size_t first = xyz.size() / 3;
    const float* m = world.m;
    xyz.reserve(xyz.size() + m_vecVertices.size() * 3);
    for (const SSkinVertex& v : m_vecVertices) {
        const QvVector3& p = v.m_vPosition;
        // The position is a row vector times the matrix, with the translation in elements 12 to
        // 14.
        xyz.push_back(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]);
        xyz.push_back(p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]);
        xyz.push_back(p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
    }
    for (size_t i = 0; i < m_pSkin->m_vecSubsets.size(); ++i) {
        if (!IsSubsetDrawable(i)) continue;
        const std::vector<uint16_t>& subset = m_pSkin->m_vecSubsets[i].m_vecIndices;
        // Whole triangles only, as a triangle list draws them.
        const size_t count = subset.size() - subset.size() % 3;
        for (size_t k = 0; k < count; ++k) indices.push_back(uint32_t(first + subset[k]));
    }
}

// Only widens the given box, so the caller must start it with sensible values. The positions are
// in the skin's own space, and a skin without vertices leaves the box as it was.
void QV_SkinInstance::GrowBox(QvVector3& min, QvVector3& max) const {
    SkinPending();
    for (const SSkinVertex& v : m_vecVertices) {
        for (int a = 0; a < 3; ++a) {
            if (v.m_vPosition[a] < min[a]) min[a] = v.m_vPosition[a];
            if (v.m_vPosition[a] > max[a]) max[a] = v.m_vPosition[a];
        }
    }
}

// Appends one colour per vertex, in vertex order. The call moves the instance to frame 0,
// materials included, and does not return it to its former frame.
void QV_SkinInstance::ComputeVertexLighting(const QvMatrix16& world, std::vector<uint32_t>& out,
                                            const QvgLight* lights, const QvVector3& ambientLight) {
    Deform(0.0f);
    SkinPending();
    float diffuse[3] = {1, 1, 1};
    float ambient[3] = {1, 1, 1};
    float emissive[3] = {0, 0, 0};
    if (m_pMaterialLib != nullptr) {
        // Only the first material is consulted, for all vertices alike. If it is not a standard
        // one, the white diffuse and ambient and the black emissive above apply.
        if (auto* standard = dynamic_cast<QV_MtlInstStandard*>(m_pMaterialLib->GetMaterial(0))) {
            const SColorBlock& c = standard->GetValues().m_color;
            for (int i = 0; i < 3; ++i) {
                diffuse[i] = c.m_aDiffuse[i];
                ambient[i] = c.m_aAmbient[i];
                emissive[i] = c.m_aEmissive[i];
            }
        }
    }
    for (const SSkinVertex& v : m_vecVertices) {
        QvVector3 position;
        qvmTransformPoint(position, v.m_vPosition, world);
        QvVector3 normal;
        world.TransformVector(normal, v.m_vNormal.x, v.m_vNormal.y, v.m_vNormal.z);
        // The world matrix may scale, which would change the normal's length and with it the
        // brightness.
        normal.Normalize();
        out.push_back(qvApplyLights(position, normal, ambient[0], ambient[1], ambient[2], diffuse[0], diffuse[1],
                                    diffuse[2], emissive[0], emissive[1], emissive[2], ambientLight, lights, 1.0f));
    }
}

// The ray must be in the skin's own space, as the vertices are not transformed. The search ends at
// the first triangle hit in subset order, which need not be the nearest one.
bool qvRayIntersectMesh(const QV_SkinInstance* instance, const QvVector3& origin, const QvVector3& direction,
                        float* distance, bool twoSided, QvVector3* normal) {
    if (instance == nullptr || instance->GetSkin() == nullptr) return false;
    const std::vector<SSkinVertex>& vertices = instance->GetVertices();
    float t = 0;
    // The intersection test gets a place to write the distance even when the caller does not want
    // it.
    float* out = distance != nullptr ? distance : &t;
    for (const SSkinSubset& subset : instance->GetSkin()->m_vecSubsets) {
        const std::vector<uint16_t>& idx = subset.m_vecIndices;
        // Leftover indices are skipped: 7 of them give two triangles.
        for (size_t i = 0; i + 2 < idx.size(); i += 3) {
            // Indices from data are checked against the vertex list.
            if (idx[i] >= vertices.size() || idx[i + 1] >= vertices.size() || idx[i + 2] >= vertices.size()) continue;
            const QvVector3& a = vertices[idx[i]].m_vPosition;
            const QvVector3& b = vertices[idx[i + 1]].m_vPosition;
            const QvVector3& c = vertices[idx[i + 2]].m_vPosition;
            // A two-sided test tries the triangle again with b and c swapped, which reverses its
            // winding and so lets the ray hit from behind.
            const bool hit = qvmIntersectRayTriangle(origin, direction, a, b, c, out) ||
                             (twoSided && qvmIntersectRayTriangle(origin, direction, a, c, b, out));
            if (!hit) continue;
            // The normal is the cross product of two edges and is not normalised: edges (2, 0, 0)
            // and (0, 2, 0) give (0, 0, 4). It follows the stored winding even when the back was
            // hit.
            if (normal != nullptr) {
                const QvVector3 e1 = b - a;
                const QvVector3 e2 = c - a;
                *normal = QvVector3(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
            }
            return true;
        }
    }
    return false;
}

}  // namespace qv_base
