/*
 * Wraps engine actor instances behind the presentation's actor interface and hands out numbered
 * handles for loaded engine data. CPresentEngineActors turns a name into an engine instance and
 * gives it to a new CPresentEngineActor, whose Build then creates it on the device. From then on,
 * calls for placement, drawing, picking, skins and bones pass through to that one instance, with
 * names and plain float arrays converted on the way. Pose events travel the other way: the actor
 * listens to its instance and passes them on to its own listener as name strings.
 */
#include "present_engine_actor.h"

#include "qv_actor.h"
#include "qv_engine_actor.h"
#include "qv_mtl_instance.h"
#include "qv_skin.h"
#include "qv_skin_instance.h"
#include "qvm_collision.h"
#include "qvm_matrix.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// The instance must not be null, as it is used at once to register this object as its pose
// listener.
CPresentEngineActor::CPresentEngineActor(qv_base::QvEngineActor& engine, qv_graph::QvgDevice* device,
                                         qv_base::QV_ActorInstance* instance)
    : m_Engine(engine), m_pDevice(device), m_pInstance(instance) {
    m_pInstance->SetPoseNotify(this);
}

// The listener is removed first, so that releasing the instance cannot call back into an actor
// that is being destroyed. The release goes through the engine, which therefore has to outlive its
// actors.
CPresentEngineActor::~CPresentEngineActor() {
    m_pInstance->SetPoseNotify(nullptr);
    m_Engine.ReleaseInstance(m_pInstance);
}

bool CPresentEngineActor::Build() { return m_pInstance->Create(m_pDevice, nullptr); }

bool CPresentEngineActor::PlayPose(const char* pose, bool loop, float speed) {
    return pose != nullptr && m_pInstance->PlayPose(pose, loop, speed);
}

void CPresentEngineActor::Start() {
    m_bEnding = true;
    m_pInstance->Start();
}

// The matrix is built anew from identity, so a rotation or scale set earlier through SetMatrix is
// lost. The translation comes before the look-at because the target is a point, and the facing
// depends on where the actor already stands.
void CPresentEngineActor::SetPlacement(const float pos[3], const float target[3]) {
    qv_base::QvMatrix16 placement;
    placement.SetIdentity();
    placement.Translate(pos[0], pos[1], pos[2]);
    // A target equal to the position leaves the orientation as it is.
    placement.LookAtZUp(qv_base::QvVector3(target[0], target[1], target[2]));
    m_pInstance->GetMatrix().SetFromMatrix16(placement);
}

void CPresentEngineActor::Render(uint32_t renderFlags) {
    if (m_pDevice == nullptr) return;
    // Flag 1 of the presentation asks for both passes of the instance.
    const int mode = (renderFlags & 1u) != 0 ? 3 : 2;
    // The mode is a pair of bits matching the passes in RenderPass: 3 is 2 | 1, opaque and
    // transparent together, while flags of 0 give 2, opaque only.
    m_pInstance->Render(m_pDevice, mode);
}

// The flags count only for pass 0, which leaves the choice to Render. Passes 1 and 2 go to the
// instance as they are, and other values draw nothing.
void CPresentEngineActor::RenderPass(int32_t pass, uint32_t renderFlags) {
    if (pass == 0) {
        Render(renderFlags);
        return;
    }
    // The instance's modes are the scene's passes: 2 opaque, 1 transparent.
    if (m_pDevice != nullptr && (pass == 1 || pass == 2)) m_pInstance->Render(m_pDevice, pass);
}

// The engine's m_vSize is already a half extent, so it is copied without halving; HitTest relies
// on the same meaning when it takes centre minus and plus size.
bool CPresentEngineActor::GetBox(bool actorData, float centre[3], float half[3]) const {
    const qv_base::SFrameBox& box = actorData ? m_pInstance->GetRestBox() : m_pInstance->GetBoundingBox();
    centre[0] = box.m_vCentre.x, centre[1] = box.m_vCentre.y, centre[2] = box.m_vCentre.z;
    half[0] = box.m_vSize.x, half[1] = box.m_vSize.y, half[2] = box.m_vSize.z;
    return true;
}

// The input is row by row with the translation in the last row, so m[12], m[13] and m[14] are the
// position. The fourth column is dropped, which means only affine matrices survive the call.
void CPresentEngineActor::SetMatrix(const float m[16]) {
    qv_base::QvMatrix12& placement = m_pInstance->GetMatrix();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) placement.Set(row, column, m[row * 4 + column]);
}

// Puts back the fourth column that the engine's matrix does not store: m[3], m[7] and m[11] become
// 0 and m[15] becomes 1, so an affine matrix given to SetMatrix comes back whole.
void CPresentEngineActor::GetMatrix(float m[16]) const {
    const qv_base::QvMatrix12& placement = m_pInstance->GetMatrix();
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) m[row * 4 + column] = placement.Get(row, column);
        m[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
}

// The ray is moved into model space and tested there against a hit mesh, or against the bounding
// box when the actor has neither mesh. The direction should have unit length, since maxDistance
// multiplies it directly. The distance is written only on a hit.
bool CPresentEngineActor::HitTest(const float origin[3], const float direction[3], float maxDistance,
                                  float* distance) const {
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // lengths.
    if (distance == nullptr || !(maxDistance > 0.0f)) return false;
    const qv_base::QvMatrix16 world(m_pInstance->GetWorldMatrix());
    qv_base::QvMatrix16 inverse;
    world.GetInverse(inverse);
    const qv_base::QvVector3 from(origin[0], origin[1], origin[2]);
    const qv_base::QvVector3 to = from + qv_base::QvVector3(direction[0], direction[1], direction[2]) * maxDistance;
    qv_base::QvVector3 start, end;
    qv_base::qvmTransformPoint(start, from, inverse);
    qv_base::qvmTransformPoint(end, to, inverse);
    // The first mesh found decides alone: a miss on it returns false without trying the second
    // name or the box.
    for (const char* mesh : {"hs_mousehit", "hd_mousehit"}) {
        const qv_base::QV_SkinInstance* skin = FindMesh(mesh);
        if (skin == nullptr) continue;
        // The segment must reach the mesh's own bounds (a unit wider, so a
        // flat mesh has room) before its triangles are tried: most creatures
        // of a crowd are far from the ray.
        qv_base::QvVector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        // The box starts inside out so the first vertex sets both corners; if it is still inside
        // out afterwards, there were no vertices.
        skin->GrowBox(lo, hi);
        if (!(lo.x <= hi.x)) return false;   // no vertices: nothing to hit
        const qv_base::QvVector3 pad(1.0f, 1.0f, 1.0f);
        float enter = 0.0f, exit = 0.0f;
        if (!qv_base::qvmIntersectSegmentBox(start, end, lo - pad, hi + pad, &enter, &exit)) return false;
        // With a unit direction, t is a length in model units. The direction no longer carries the
        // segment's end, so the range has to be checked again after the trace.
        qv_base::QvVector3 along = end - start;
        along.Normalize();
        float t = 0.0f;
        if (!m_pInstance->RayTrackSkin(mesh, start, along, &t, false, nullptr) || t < 0.0f) return false;
        // Measured again in the world: the model's scale changes lengths.
        qv_base::QvVector3 hit;
        qv_base::qvmTransformPoint(hit, start + along * t, world);
        const qv_base::QvVector3 d = hit - from;
        const float worldDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // With a model scaled by 2 and a maxDistance of 10, the segment is 5 model units long: t =
        // 4 is 8 in the world and counts, t = 6 is 12 and is refused.
        if (worldDistance > maxDistance) return false;
        *distance = worldDistance;
        return true;
    }
    const qv_base::SFrameBox& box = m_pInstance->GetBoundingBox();
    float enter = 0.0f, exit = 0.0f;
    // The entry point comes back as a fraction of the segment, so 0.25 with a maxDistance of 40
    // gives 10. A fraction below zero counts as distance 0.
    if (!qv_base::qvmIntersectSegmentBox(start, end, box.m_vCentre - box.m_vSize, box.m_vCentre + box.m_vSize, &enter,
                                         &exit))
        return false;
    // A fraction of the segment is the same fraction of its world length.
    *distance = (enter > 0.0f ? enter : 0.0f) * maxDistance;
    return true;
}

bool CPresentEngineActor::HasPose(const char* pose) const {
    return pose != nullptr && m_pInstance->FindPose(pose) != nullptr;
}

// Gives an empty string, not null, when no pose is current. Otherwise the text belongs to the
// pose, so a caller that keeps it should copy it.
const char* CPresentEngineActor::GetCurrentPose() const {
    const qv_base::SPose* pose = m_pInstance->GetCurPose();
    return pose != nullptr ? pose->m_strName.c_str() : "";
}

// Both outputs are required, and neither is touched on failure.
bool CPresentEngineActor::GetPoseFrames(const char* pose, int32_t* first, int32_t* last) const {
    const qv_base::SPose* found = pose != nullptr ? m_pInstance->FindPose(pose) : nullptr;
    if (found == nullptr || first == nullptr || last == nullptr) return false;
    *first = found->m_iFirstFrame;
    *last = found->m_iLastFrame;
    return true;
}

bool CPresentEngineActor::PlayPoseInTime(const char* pose, uint32_t durationMs, bool loop) {
    if (pose == nullptr) return false;
    // The engine counts in signed milliseconds; longer than that is as long.
    const int32_t duration = durationMs > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(durationMs);
    return m_pInstance->PlayPoseInTime(pose, duration, loop);
}

bool CPresentEngineActor::LoadRelatedActs() {
    qv_base::QV_Actor* actor = m_pInstance->GetActor();
    return actor != nullptr && actor->LoadRelatedActs();
}

// The text is held in a member that the next call on this actor overwrites, so copy it before
// asking for another index. Null means the index is out of range or the entry has no skin.
const char* CPresentEngineActor::GetSkinName(int32_t index) const {
    const std::vector<qv_base::QV_SkinInstance*>& skins = m_pInstance->GetSkins();
    if (index < 0 || size_t(index) >= skins.size()) return nullptr;
    const qv_base::QV_Skin* skin = skins[size_t(index)]->GetSkin();
    if (skin == nullptr) return nullptr;
    // A skin of the pool is removed by its file's name, an embedded one by its own.
    static constexpr char kExtension[] = ".qvs";
    const std::string& key = skin->m_strPoolKey;
    // The array's size includes the closing zero, so one is taken off: 5 - 1 = 4 characters.
    const size_t extension = sizeof(kExtension) - 1;
    // A pool key "body.qvs" yields "body". The match is case-sensitive, and a key that is nothing
    // but the extension fails the length test, so both "BODY.QVS" and ".qvs" fall back to the
    // skin's own name.
    if (skin->m_byOrigin == qv_base::QV_ObjectData::ORIGIN_POOL && key.size() > extension &&
        key.compare(key.size() - extension, extension, kExtension) == 0) {
        m_strSkinName.assign(key, 0, key.size() - extension);
    } else {
        m_strSkinName = skin->m_strName;
    }
    return m_strSkinName.c_str();
}

bool CPresentEngineActor::AddSkin(const char* name) {
    return name != nullptr && name[0] != '\0' && m_pInstance->AddSkin(name);
}

bool CPresentEngineActor::RemoveSkin(const char* name) {
    return name != nullptr && name[0] != '\0' && m_pInstance->RemoveSkin(name);
}

bool CPresentEngineActor::SetSkinMaterial(int32_t index, const char* materialLibrary) {
    const std::vector<qv_base::QV_SkinInstance*>& skins = m_pInstance->GetSkins();
    if (index < 0 || size_t(index) >= skins.size() || materialLibrary == nullptr || materialLibrary[0] == '\0')
        return false;
    qv_base::QV_SkinInstance* skin = skins[size_t(index)];
    // Kept only to be compared with the pointer after the call; it is not dereferenced.
    const qv_base::QV_MtlLibInstance* before = skin->GetMaterialLibrary();
    skin->SetMaterialLibrary(materialLibrary);
    // The skin takes a new library instance only when the name loaded.
    return skin->GetMaterialLibrary() != before;
}

// The cast refuses a null parent and actors of another implementation, so passing null does not
// detach. An empty bone name is handed on as null, the same as no bone given.
bool CPresentEngineActor::AttachTo(IPresentActor* parent, const char* bone) {
    auto* engineParent = dynamic_cast<CPresentEngineActor*>(parent);
    if (engineParent == nullptr || engineParent == this) return false;
    return m_pInstance->AttachTo(engineParent->m_pInstance, bone != nullptr && bone[0] != '\0' ? bone : nullptr);
}

void CPresentEngineActor::GetScale(float out[3]) const {
    const qv_base::QvVector3 scale = m_pInstance->GetScaledSize();
    out[0] = scale.x, out[1] = scale.y, out[2] = scale.z;
}

// Finds the bone by exact name and returns its frame in world space, laid out as in GetMatrix. The
// output stays untouched when the bone is unknown.
bool CPresentEngineActor::GetBoneMatrix(const char* bone, float m[16]) const {
    if (bone == nullptr) return false;
    const qv_base::QvMatrix12* found = nullptr;
    for (const auto& [name, matrix] : m_pInstance->GetBones()) {
        if (name == bone) {
            found = &matrix;
            break;
        }
    }
    if (found == nullptr) return false;
    // Normalizing works in place, so it is done on a copy to leave the instance's bone alone. It
    // removes the bone's own scale but not that of the world matrix applied next.
    qv_base::QvMatrix12 frame = *found;
    frame.NormalizeAxes();
    qv_base::QvMatrix12 world;
    // The order matters: the bone's frame applies first, then the instance's world matrix.
    frame.Multiply(world, m_pInstance->GetWorldMatrix());
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) m[row * 4 + column] = world.Get(row, column);
        m[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
    return true;
}

void CPresentEngineActor::SetColor(float r, float g, float b) {
    m_pInstance->SetColorOverride(true, qv_base::QvVector3(r, g, b));
}

void CPresentEngineActor::RenderSilhouette() { m_pInstance->RenderSilhouette(m_pDevice); }

void CPresentEngineActor::AppendSilhouette(std::vector<float>& xyz, std::vector<uint32_t>& indices) {
    m_pInstance->AppendSilhouette(xyz, indices);
}

// Without a device the answer is false, so the actor counts as being in view.
bool CPresentEngineActor::IsOutsideView() const {
    return m_pDevice != nullptr && m_pInstance->IsOutsideView(m_pDevice);
}

// This and the three callbacks below are called by the instance. The name passed on points into
// the pose, so a listener that stores it needs its own copy.
void CPresentEngineActor::OnPoseBegin(qv_base::SPose* pose) {
    if (m_pNotify != nullptr && pose != nullptr) m_pNotify->OnPoseBegin(pose->m_strName.c_str());
}

void CPresentEngineActor::OnPoseFinished(qv_base::SPose* pose) {
    if (m_pNotify != nullptr && pose != nullptr) m_pNotify->OnPoseFinished(pose->m_strName.c_str());
}

void CPresentEngineActor::OnPoseEvent(qv_base::SPose* pose, qv_base::SPoseEvent* event) {
    if (m_pNotify == nullptr || pose == nullptr || event == nullptr) return;
    m_pNotify->OnPoseEvent(pose->m_strName.c_str(), event->m_strName.c_str());
}

// Both poses are needed, so a first pose with nothing before it is not reported as a change.
void CPresentEngineActor::OnPoseChange(qv_base::SPose* oldPose, qv_base::SPose* newPose) {
    if (m_pNotify == nullptr || oldPose == nullptr || newPose == nullptr) return;
    m_pNotify->OnPoseChange(oldPose->m_strName.c_str(), newPose->m_strName.c_str());
}

CPresentEngineActors::CPresentEngineActors(qv_base::QvEngineActor& engine, qv_graph::QvgDevice* device)
    : m_Engine(engine), m_pDevice(device) {}

// Releases whatever data still has a handle. Actors made by CreateInstance are not tracked here,
// as each releases its own instance.
CPresentEngineActors::~CPresentEngineActors() {
    for (auto& [handle, data] : m_mapData) m_Engine.ReleaseData(data);
}

// The caller owns the result and still has to call Build on it. Null means an empty name, a failed
// creation or an object of another type.
std::unique_ptr<IPresentActor> CPresentEngineActors::CreateInstance(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    // The base pointer is kept beside the cast one, because an object that fails the cast must
    // still be given back to the engine.
    qv_base::QV_ObjectInst* made = m_Engine.CreateInstance(qv_base::QvEngineActor::KIND_ACTOR, name);
    auto* instance = dynamic_cast<qv_base::QV_ActorInstance*>(made);
    if (instance == nullptr) {
        // An actor file whose data makes something else is not shown.
        if (made != nullptr) m_Engine.ReleaseInstance(made);
        return nullptr;
    }
    return std::make_unique<CPresentEngineActor>(m_Engine, m_pDevice, instance);
}

// Returns 0 for an unknown kind, an empty name or a failed load. Loading the same name twice gives
// two handles, and each needs its own ReleaseData.
uint32_t CPresentEngineActors::LoadByName(int32_t kind, const char* name) {
    int32_t engineKind = 0;
    switch (kind) {
        case DATA_ACTOR: engineKind = qv_base::QvEngineActor::KIND_ACTOR; break;
        case DATA_SKIN: engineKind = qv_base::QvEngineActor::KIND_SKIN; break;
        case DATA_MATERIAL: engineKind = qv_base::QvEngineActor::KIND_MATERIAL_LIB; break;
        default: return 0;
    }
    if (name == nullptr || name[0] == '\0') return 0;
    qv_base::QV_ObjectData* data = m_Engine.LoadData(name, engineKind);
    if (data == nullptr) return 0;
    // Zero is reserved for failure. After handle 4294967295 the counter wraps to 0, and this step
    // moves it on to 1.
    if (m_dwNextData == 0) m_dwNextData = 1;
    const uint32_t handle = m_dwNextData++;
    m_mapData.emplace(handle, data);
    return handle;
}

// Unknown handles, including 0 and ones already released, are ignored. Erasing the entry keeps the
// destructor from releasing the same data again.
void CPresentEngineActors::ReleaseData(uint32_t handle) {
    auto it = m_mapData.find(handle);
    if (it == m_mapData.end()) return;
    m_Engine.ReleaseData(it->second);
    m_mapData.erase(it);
}
