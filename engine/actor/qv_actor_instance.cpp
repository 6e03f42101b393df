/*
 * Places, animates and draws one actor inside a tree of instances joined by parent, first-child
 * and sibling pointers. Create makes the skin and effect instances from the actor data; after that
 * each Update recomputes the matrices, advances the pose and hands the time on to materials,
 * effects and children. Poses are lazy: StageBones notes a frame, and TakePendingPose computes it
 * when something reads the bones or the deformed skins, so new code that reads either has to take
 * the pose first. The skeleton is computed inside the actor data, and the instance keeps its own
 * copy of the result. Instances without a parent of their own hang under one of the engine's two
 * roots, active or inactive.
 */
#include "qv_actor_instance.h"

#include "qv_actor.h"
#include "qv_actor_io.h"
#include "qv_engine_actor.h"
#include "qv_hardware.h"
#include "qv_log.h"
#include "qv_mtl_instance.h"
#include "qv_skin_instance.h"
#include "qvg_device.h"

#include <cmath>
#include <cstdio>

namespace qv_base {

namespace {

// While this is null, sound events are still parsed and still draw a random number, but nothing is
// played.
QvPoseSoundPlayer g_pfnPoseSound = nullptr;
uint32_t g_uPoseRandSeed = 1;

}  // namespace

void qvSetPoseSoundPlayer(QvPoseSoundPlayer player) { g_pfnPoseSound = player; }

// A linear congruential generator in wrapping 32-bit arithmetic that returns bits 16 to 30, so 0
// to 32767. From seed 1 the state becomes 2745024 and the result is 41. The state is shared by all
// instances, so the order in which they fire sound events decides which number each one gets.
int32_t qvPoseRand() {
    g_uPoseRandSeed = g_uPoseRandSeed * 214013u + 2531011u;
    return int32_t((g_uPoseRandSeed >> 16) & 0x7FFFu);
}

void qvPoseSeedRand(uint32_t seed) { g_uPoseRandSeed = seed; }

QV_ActorInstance::QV_ActorInstance() {
    m_matPlacement.SetIdentity();
    m_matLocal.SetIdentity();
    m_matWorld.SetIdentity();
    m_matUnscaledWorld.SetIdentity();
}

// Children are deleted together with their parent here, while OnRelease moves them to the active
// root and lets them live on. The effect handle is cleared first, so that it does not keep a
// pointer to a dead instance.
QV_ActorInstance::~QV_ActorInstance() {
    if (m_ppEffectHandle != nullptr) *m_ppEffectHandle = nullptr;
    ReleaseSkinsAndEffects();
    while (m_pFirstChild != nullptr) delete m_pFirstChild;   // each child unlinks itself
    Unlink();
}

// The engine's two roots just hold lists and have no placement to inherit, so hanging under one of
// them counts as having no parent. Without an engine any parent counts as real.
bool QV_ActorInstance::UnderRealParent() const {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (m_pParent == nullptr) return false;
    return engine == nullptr || (m_pParent != engine->GetActiveRoot() && m_pParent != engine->GetInactiveRoot());
}

void QV_ActorInstance::OnAttach() {
    m_fPoseSpeed = 1.0f;
    m_fAlpha = 1.0f;
    m_vScale = {1, 1, 1};
    m_vPosition = {0, 0, 0};
    m_vRotation = {0, 0, 0};
    m_bActive = true;
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine != nullptr && (m_pParent == nullptr || m_pParent == engine->GetInactiveRoot())) {
        // LinkTo refuses an instance that still has a parent, so it has to leave the inactive root
        // first. An instance under a real parent is not moved at all.
        Unlink();
        (void)LinkTo(engine->GetActiveRoot());
    }
}

// Takes the instance out of the tree but keeps its children, which go to the active root with
// their order unchanged. The handle pointer is set to null as well, so a later destructor call
// does not write through it again.
void QV_ActorInstance::OnRelease() {
    if (m_ppEffectHandle != nullptr) *m_ppEffectHandle = nullptr;
    m_ppEffectHandle = nullptr;
    Unlink();
    QvEngineActor* engine = QvEngineActor::GetInstance();
    QV_ActorInstance* root = engine != nullptr ? engine->GetActiveRoot() : nullptr;
    if (m_pFirstChild != nullptr && root != nullptr) {
        // The whole child chain, in its order, in front of the root's children.
        QV_ActorInstance* last = m_pFirstChild;
        for (QV_ActorInstance* c = m_pFirstChild; c != nullptr; c = c->m_pNextSibling) {
            c->m_pParent = root;
            last = c;
        }
        // Joins the two chains at one point: with children A, B here and X, Y under the root, the
        // root ends up with A, B, X, Y. Only the link between B and X and the root's first child
        // change, as A had no previous sibling.
        last->m_pNextSibling = root->m_pFirstChild;
        if (root->m_pFirstChild != nullptr) root->m_pFirstChild->m_pPrevSibling = last;
        root->m_pFirstChild = m_pFirstChild;
        m_pFirstChild = nullptr;
    }
    ReleaseSkinsAndEffects();
}

// Both lists are copied and emptied before anything is released, so code that runs during a
// release finds no entry that is already gone. With an engine the release goes through it; without
// one the same duty is done by hand: notify the instance, take it off its data's list, delete it.
void QV_ActorInstance::ReleaseSkinsAndEffects() {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    std::vector<QV_ObjectInst*> all(m_vecSkins.begin(), m_vecSkins.end());
    all.insert(all.end(), m_vecEffects.begin(), m_vecEffects.end());
    m_vecSkins.clear();
    m_vecEffects.clear();
    for (QV_ObjectInst* instance : all) {
        if (instance == nullptr) continue;
        if (engine != nullptr) {
            engine->ReleaseInstance(instance);
            continue;
        }
        instance->OnRelease();
        if (instance->m_pData != nullptr) instance->m_pData->RemoveInstance(instance);
        delete instance;
    }
}

// Makes one skin instance from data, binds it and appends it. Skins made in the actor's order so
// keep the actor's indices, which OnDataChange uses when it removes one. If the engine makes an
// instance of another class, it is released again and null is returned.
QV_SkinInstance* QV_ActorInstance::MakeSkin(QV_ObjectData* skinData) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine == nullptr || skinData == nullptr) return nullptr;
    QV_ObjectInst* made = engine->CreateInstanceFromData(QvEngineActor::KIND_SKIN, skinData);
    auto* skin = dynamic_cast<QV_SkinInstance*>(made);
    if (skin == nullptr) {
        if (made != nullptr) engine->ReleaseInstance(made);
        return nullptr;
    }
    (void)skin->Bind(this, m_pDevice);
    m_vecSkins.push_back(skin);
    return skin;
}

// A failure is logged and the actor simply goes without that effect, so Create carries on with the
// next one. The effect joins the list before its Init runs.
void QV_ActorInstance::MakeEffect(QV_ObjectData* effectData) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    QV_ObjectInst* made = engine != nullptr ? engine->CreateInstanceFromData(QvEngineActor::KIND_EFFECT, effectData)
                                            : nullptr;
    auto* effect = dynamic_cast<QV_EffectInstance*>(made);
    if (effect == nullptr) {
        if (made != nullptr) engine->ReleaseInstance(made);
        if (QvLog* log = qvActorLog()) log->Error("%s: create effect failed\n", "QV_ActorInstance::Create");
        return;
    }
    m_vecEffects.push_back(effect);
    (void)effect->Init(m_pDevice, this);
}

// The order of the steps matters: the device is stored first because MakeSkin and MakeEffect pass
// it on, bones come before skins, colours are set once all skins exist, and effects come last so
// that their Init finds bones and skins in place. Fails only when the instance has no actor data.
bool QV_ActorInstance::Create(qv_graph::QvgDevice* device, const std::vector<uint32_t>* vertexColours) {
    QV_Actor* actor = GetActor();
    if (actor == nullptr) return false;
    m_pDevice = device;
    actor->ComputeSkeleton(0.0f);
    // The bones are copied from frame 0 just below, and a frame still staged from before would
    // overwrite them at the next read.
    m_bPosePending = false;
    m_vecBones.clear();
    for (size_t i = 0; i < actor->m_vecBones.size(); ++i) {
        QvMatrix12 matrix = actor->m_vecBones[i].m_matCurrent;
        // Entry 0 is kept as the identity. NoteAnchor and ParentBoneMatrix count on this when they
        // skip taking the pose for bone 0, and TakePendingPose starts its copy at 1 for the same
        // reason.
        if (i == 0) matrix.SetIdentity();
        m_vecBones.emplace_back(actor->m_vecBones[i].m_strName, matrix);
    }
    for (QV_Skin* skin : actor->m_vecSkins) MakeSkin(skin);
    if (vertexColours != nullptr && !vertexColours->empty()) (void)SetVertexColors(vertexColours);
    for (QV_SkinInstance* skin : m_vecSkins) skin->CreateDeviceBuffers(device);
    for (QV_Effect* effect : actor->m_vecEffects) MakeEffect(effect);
    if (!actor->m_vecFrameBoxes.empty()) {
        m_animatedBox = m_restBox = actor->m_vecFrameBoxes[0];
    }
    for (SFrameBox* box : {&m_animatedBox, &m_restBox}) {
        for (int a = 0; a < 3; ++a) {
            // Gives each box a size of at least 10 on each axis: 3 becomes 10 and 12 stays.
            // Written as a negated comparison, the test also replaces a NaN.
            if (!(box->m_vSize[a] >= 10.0f)) box->m_vSize[a] = 10.0f;
        }
    }
    return true;
}

// Creates on the current device and then parks the instance under the inactive root. One that
// hangs under a real parent keeps its place and just loses its active flag.
void QV_ActorInstance::CreateDefault() {
    (void)Create(qv_graph::QvgDevice::GetDevice(), nullptr);
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (m_bActive) {
        m_bActive = false;
        if (engine != nullptr && (m_pParent == nullptr || m_pParent == engine->GetActiveRoot())) {
            Unlink();
            (void)LinkTo(engine->GetInactiveRoot());
        }
    }
    if (QV_Actor* actor = GetActor()) actor->LoadRelatedActs();
}

bool QV_ActorInstance::AddSkin(const char* name) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine == nullptr || name == nullptr) return false;
    TakePendingPose();   // the skins there were take the frame they were updated at
    QV_ObjectInst* made = engine->CreateInstance(QvEngineActor::KIND_SKIN, name);
    auto* skin = dynamic_cast<QV_SkinInstance*>(made);
    if (skin == nullptr) {
        if (made != nullptr) engine->ReleaseInstance(made);
        return false;
    }
    (void)skin->Bind(this, m_pDevice);
    m_vecSkins.push_back(skin);
    // The skin has no deformed frame yet: the next update poses the bones
    // again even when the frame stands still (a finished pose, a sitter).
    m_iLastBoneFrame = -1;
    return true;
}

// Removes the first skin that matches. A pooled skin is compared by its pool key and any other by
// its own name, so "cape" finds a pooled "cape.qvs" or an embedded skin called "cape".
bool QV_ActorInstance::RemoveSkin(const char* name) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (name == nullptr) return false;
    TakePendingPose();
    const std::string key = std::string(name) + ".qvs";
    for (size_t i = 0; i < m_vecSkins.size(); ++i) {
        QV_Skin* skin = m_vecSkins[i]->GetSkin();
        if (skin == nullptr) continue;
        const bool pooled = skin->m_byOrigin == QV_ObjectData::ORIGIN_POOL;
        if ((pooled && skin->m_strPoolKey == key) || (!pooled && skin->m_strName == name)) {
            QV_SkinInstance* removed = m_vecSkins[i];
            // The entry leaves the list before the release, so the list does not hold a pointer to
            // a released skin.
            m_vecSkins.erase(m_vecSkins.begin() + std::ptrdiff_t(i));
            if (engine != nullptr) engine->ReleaseInstance(removed);
            return true;
        }
    }
    return false;
}

bool QV_ActorInstance::AddEffect(const char* name) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine == nullptr || name == nullptr) return false;
    QV_ObjectInst* made = engine->CreateInstance(QvEngineActor::KIND_EFFECT, name);
    auto* effect = dynamic_cast<QV_EffectInstance*>(made);
    if (effect == nullptr) {
        if (made != nullptr) engine->ReleaseInstance(made);
        return false;
    }
    m_vecEffects.push_back(effect);
    (void)effect->Init(m_pDevice, this);
    return true;
}

// Effects are matched by pool key alone, so "spark" looks for "spark.qvf". An effect whose data
// has another key, or none, is passed over.
bool QV_ActorInstance::RemoveEffect(const char* name) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (name == nullptr) return false;
    const std::string key = std::string(name) + ".qvf";
    for (size_t i = 0; i < m_vecEffects.size(); ++i) {
        QV_EffectInstance* effect = m_vecEffects[i];
        if (effect == nullptr || effect->m_pData == nullptr || effect->m_pData->m_strPoolKey != key) continue;
        m_vecEffects.erase(m_vecEffects.begin() + std::ptrdiff_t(i));
        if (engine != nullptr) engine->ReleaseInstance(effect);
        return true;
    }
    return false;
}

// Counts the vertices that take a colour. Help skins are left out, and SetVertexColors must leave
// out the same ones, or its offsets would no longer add up to this count.
size_t QV_ActorInstance::CountColourVertices() const {
    size_t count = 0;
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (!skin->IsHelp()) count += skin->GetVertices().size();
    }
    return count;
}

// Expects one colour per vertex, with the skins laid end to end in list order: skins of 4 and 6
// vertices need 10 colours and read from offsets 0 and 4. When the count differs, the mismatch is
// logged and the earlier colours stay in force.
bool QV_ActorInstance::SetVertexColors(const std::vector<uint32_t>* colours) {
    if (colours == nullptr) return false;
    const size_t count = CountColourVertices();
    if (count != colours->size()) {
        QV_Actor* actor = GetActor();
        if (QvLog* log = qvActorLog()) {
            log->Error("SetVC Error: obj = %s,ver = %d,vc = %d\n", actor != nullptr ? actor->m_strPoolKey.c_str() : "",
                       int(count), int(colours->size()));
        }
        return false;
    }
    // The skins are given the address of the member list, not of the caller's, so the caller may
    // drop its vector afterwards. RebindVertexColours passes the member itself, and then there is
    // nothing to copy.
    if (colours != &m_vecVertexColours) m_vecVertexColours = *colours;
    int offset = 0;
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (skin->IsHelp()) continue;
        (void)skin->SetVertexColorSource(&m_vecVertexColours, offset);
        offset += int(skin->GetVertices().size());
    }
    return true;
}

// Lays the stored colours over the skins again after the skin list has changed. If the vertex
// count no longer fits, the colours are dropped; the skins let go of them before the list they
// read from is emptied.
void QV_ActorInstance::RebindVertexColours() {
    if (m_vecVertexColours.empty()) return;
    if (SetVertexColors(&m_vecVertexColours)) return;
    for (QV_SkinInstance* skin : m_vecSkins) skin->ClearVertexColorSource();
    m_vecVertexColours.clear();
}

// Follows a change in the shared actor data. Codes 1 and 2 add and remove a skin, 3 and 4 do the
// same for an effect, and 5 makes the material libraries again. For an addition the index points
// into the actor's list, for a removal into the instance's own. A negative index ends the call for
// every code, even 5, which does not use it.
void QV_ActorInstance::OnDataChange(int code, int index) {
    QV_Actor* actor = GetActor();
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (actor == nullptr || index < 0) return;
    const size_t i = size_t(index);
    TakePendingPose();   // the skins there were take the frame they were updated at
    switch (code) {
    case 1:
        if (i < actor->m_vecSkins.size() && MakeSkin(actor->m_vecSkins[i]) != nullptr) m_iLastBoneFrame = -1;
        break;
    case 2:
        if (i < m_vecSkins.size()) {
            QV_SkinInstance* skin = m_vecSkins[i];
            m_vecSkins.erase(m_vecSkins.begin() + std::ptrdiff_t(i));
            if (engine != nullptr) engine->ReleaseInstance(skin);
        }
        break;
    case 3:
        if (i < actor->m_vecEffects.size()) MakeEffect(actor->m_vecEffects[i]);
        break;
    case 4:
        if (i < m_vecEffects.size()) {
            QV_EffectInstance* effect = m_vecEffects[i];
            m_vecEffects.erase(m_vecEffects.begin() + std::ptrdiff_t(i));
            if (engine != nullptr) engine->ReleaseInstance(effect);
        }
        break;
    case 5:
        for (QV_SkinInstance* skin : m_vecSkins) (void)skin->CreateMaterialLibrary();
        break;
    default: break;
    }
    // Adding or removing a skin shifts the colour offsets of the skins and changes the total, so
    // the colours are laid out anew.
    if (code == 1 || code == 2) RebindVertexColours();
}

// Hangs the instance under a parent, at a bone if one is named. It refuses a null parent, itself,
// one of its descendants, an unknown bone and an instance that still has a parent, and in these
// cases its own links stay as they were. Callers that move an instance therefore call Unlink
// first.
bool QV_ActorInstance::LinkTo(QV_ActorInstance* parent, const char* boneName) {
    if (parent == nullptr || m_pParent != nullptr || parent == this) return false;
    // Never under one of its own descendants: that would make a cycle.
    for (QV_ActorInstance* up = parent; up != nullptr; up = up->m_pParent) {
        if (up == this) return false;
    }
    int32_t bone = -1;
    if (boneName != nullptr && boneName[0] != '\0') {
        // Taking the pose can resize the parent's bone list when the actor's bone count has
        // changed, so this comes before the index is looked up.
        parent->TakePendingPose();
        for (size_t i = 0; i < parent->m_vecBones.size(); ++i) {
            if (parent->m_vecBones[i].first == boneName) {
                bone = int32_t(i);
                break;
            }
        }
        if (bone < 0) return false;
        m_strParentBone = boneName;
    } else {
        m_strParentBone.clear();
    }
    m_iParentBone = bone;
    m_pParent = parent;
    // New children go to the front, so the latest one is updated first. The previous-sibling
    // pointer is not set here: it is already null, as Unlink leaves it.
    m_pNextSibling = parent->m_pFirstChild;
    if (m_pNextSibling != nullptr) m_pNextSibling->m_pPrevSibling = this;
    parent->m_pFirstChild = this;
    return true;
}

// Closes the gap in the sibling chain: with A, B, C and B leaving, A's next becomes C and C's
// previous becomes A. Everything about the old place is then cleared, so a second call does
// nothing and LinkTo accepts the instance again.
void QV_ActorInstance::Unlink() {
    if (m_pParent == nullptr) return;
    if (m_pParent->m_pFirstChild == this) m_pParent->m_pFirstChild = m_pNextSibling;
    if (m_pPrevSibling != nullptr) m_pPrevSibling->m_pNextSibling = m_pNextSibling;
    if (m_pNextSibling != nullptr) m_pNextSibling->m_pPrevSibling = m_pPrevSibling;
    m_pParent = nullptr;
    m_pNextSibling = nullptr;
    m_pPrevSibling = nullptr;
    m_iParentBone = -1;
    m_strParentBone.clear();
}

// Moves the instance under a new parent. If LinkTo refuses, the old parent is not restored: the
// instance becomes active under the active root and the result is false.
bool QV_ActorInstance::AttachTo(QV_ActorInstance* parent, const char* boneName) {
    Unlink();
    if (LinkTo(parent, boneName)) return true;
    m_bActive = true;
    if (QvEngineActor* engine = QvEngineActor::GetInstance()) (void)LinkTo(engine->GetActiveRoot());
    return false;
}

void QV_ActorInstance::Detach() {
    Unlink();
    m_bActive = true;
    if (QvEngineActor* engine = QvEngineActor::GetInstance()) (void)LinkTo(engine->GetActiveRoot());
}

// Moves the instance between the two roots when it hangs under the one it should leave, or under
// nothing. Below a real parent only the flag changes, so it is still updated along with that
// parent. With force the move is tried even when the flag already has the wanted value.
void QV_ActorInstance::SetActive(bool active, bool force) {
    if (active == m_bActive && !force) return;
    m_bActive = active;
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine == nullptr) return;
    QV_ActorInstance* from = active ? engine->GetInactiveRoot() : engine->GetActiveRoot();
    if (m_pParent == nullptr || m_pParent == from) {
        Unlink();
        (void)LinkTo(active ? engine->GetActiveRoot() : engine->GetInactiveRoot());
    }
}

// The pointers both hand out are kept and read later without asking (an
// emitter's or a ribbon's anchor): such an instance is posed in every Update.
QvMatrix12* QV_ActorInstance::FindBone(const char* name) {
    if (name == nullptr) return nullptr;
    TakePendingPose();
    for (size_t i = 0; i < m_vecBones.size(); ++i) {
        if (m_vecBones[i].first != name) continue;
        NoteAnchor(i);
        // This points into m_vecBones and holds until that list is resized, which TakePendingPose
        // does when the bone count changes, or filled anew by Create.
        return &m_vecBones[i].second;
    }
    return nullptr;
}

const QvMatrix12* QV_ActorInstance::FindBoneMatrix(const std::string& name) const {
    TakePendingPose();
    for (size_t i = 0; i < m_vecBones.size(); ++i) {
        if (m_vecBones[i].first != name) continue;
        NoteAnchor(i);
        return &m_vecBones[i].second;
    }
    return nullptr;
}

void QV_ActorInstance::NoteAnchor(size_t index) const {
    // Entry 0 is the identity whatever the pose: an anchor there reads no pose.
    if (index != 0) m_bBonesAnchored = true;
}

// Null means that the instance hangs at the parent itself and not at a bone; UpdateTransform then
// uses the parent's matrices alone.
const QvMatrix12* QV_ActorInstance::ParentBoneMatrix() const {
    if (m_pParent == nullptr || m_iParentBone < 0) return nullptr;
    // Entry 0 is the identity in every pose (what hangs at a creature's root,
    // its blob shadow, reads no pose); any other bone is the parent's pose.
    if (m_iParentBone != 0) m_pParent->TakePendingPose();
    // The index was found when the instance was linked, and the parent's list may have become
    // shorter since.
    if (size_t(m_iParentBone) >= m_pParent->m_vecBones.size()) return nullptr;
    return &m_pParent->m_vecBones[size_t(m_iParentBone)].second;
}

QvVector3 QV_ActorInstance::GetScaledSize() const {
    const QV_Actor* actor = GetActor();
    const QvVector3 a = actor != nullptr ? actor->m_vScale : QvVector3(1, 1, 1);
    return {a.x * m_vScale.x, a.y * m_vScale.y, a.z * m_vScale.z};
}

// Differences up to 0.01 are ignored, so 1.005 passes as unscaled and 1.02 does not. RenderPass
// uses the answer to have the device normalize normals, whose length a scale changes.
bool QV_ActorInstance::IsScaled() const {
    const QvVector3 s = GetScaledSize();
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(s[a] - 1.0f) > 0.01f) return true;
    }
    return false;
}

float QV_ActorInstance::GetAlpha() const {
    const QV_Actor* actor = GetActor();
    return (actor != nullptr ? actor->m_fAlpha : 1.0f) * m_fAlpha;
}

// Reaches the skins that are in the list now; a skin added later does not get the offset from this
// call.
void QV_ActorInstance::SetColorOffset(const QvVector3& offset) {
    for (QV_SkinInstance* skin : m_vecSkins) skin->SetColorOffset(offset);
}

void QV_ActorInstance::SetColorOverride(bool on, const QvVector3& colour) {
    for (QV_SkinInstance* skin : m_vecSkins) skin->SetColorOverride(on, colour);
}

// Builds two matrices side by side, m_matWorld with scale and m_matUnscaledWorld without, each
// chained onto the same kind of matrix of the parent. The parent's matrices must be current, which
// holds in Update because a parent updates itself before its children.
void QV_ActorInstance::UpdateTransform() {
    const QV_Actor* actor = GetActor();
    const QvVector3 offset = actor != nullptr ? actor->m_vOffset : QvVector3(0, 0, 0);
    const QvVector3 actorScale = actor != nullptr ? actor->m_vScale : QvVector3(1, 1, 1);
    m_matLocal.SetIdentity();
    m_matLocal.Translate(offset.x + m_vPosition.x, offset.y + m_vPosition.y, offset.z + m_vPosition.z);
    // Each rotation acts on the whole matrix, translation included.
    for (int axis = 0; axis < 3; ++axis) {
        QvMatrix12 rotation;
        rotation.SetIdentity();
        if (axis == 0) rotation.SetRotationX(m_vRotation.x);
        if (axis == 1) rotation.SetRotationY(m_vRotation.y);
        if (axis == 2) rotation.SetRotationZ(m_vRotation.z);
        QvMatrix12 turned;
        m_matLocal.Multiply(turned, rotation);
        m_matLocal = turned;
    }
    QvMatrix12 scale;
    scale.SetIdentity();
    scale.Set(0, 0, actorScale.x * m_vScale.x);
    scale.Set(1, 1, actorScale.y * m_vScale.y);
    scale.Set(2, 2, actorScale.z * m_vScale.z);
    QvMatrix12 scaled;
    // The scale acts on the finished local matrix, so it stretches the position too: an x of 10
    // under a scale of 2 ends up at 20. The result goes into a separate matrix, which leaves
    // m_matLocal free of scale for the unscaled chain.
    m_matLocal.Multiply(scaled, scale);
    // Axis by axis, as the scale matrix above (not the actor's x scale for
    // all three axes).
    const QvVector3 own(actorScale.x * m_vScale.x, actorScale.y * m_vScale.y, actorScale.z * m_vScale.z);
    QvMatrix12 tmp;
    if (UnderRealParent()) {
        const QvVector3& p = m_pParent->m_vAccScale;
        // Scales multiply down the tree axis by axis: an own x scale of 2 under a parent's 3 gives
        // 6.
        m_vAccScale = {own.x * p.x, own.y * p.y, own.z * p.z};
        if (const QvMatrix12* boneMatrix = ParentBoneMatrix()) {
            QvMatrix12 bone = *boneMatrix;
            // Works on a copy, since the matrix belongs to the parent. With its axes at unit
            // length the bone passes on its turn and place but no scale.
            bone.NormalizeAxes();
            scaled.Multiply(tmp, bone);
            tmp.Multiply(m_matWorld, m_pParent->m_matWorld);
            m_matLocal.Multiply(tmp, bone);
            tmp.Multiply(m_matUnscaledWorld, m_pParent->m_matUnscaledWorld);
        } else {
            scaled.Multiply(m_matWorld, m_pParent->m_matWorld);
            m_matLocal.Multiply(m_matUnscaledWorld, m_pParent->m_matUnscaledWorld);
        }
    } else {
        m_vAccScale = own;
        scaled.Multiply(m_matWorld, m_matPlacement);
        m_matLocal.Multiply(m_matUnscaledWorld, m_matPlacement);
    }
}

// The centre goes through the world matrix, while the size is merely multiplied by the scale: a
// size of 10 under a scale of 2 becomes 20. The size is not turned, so it is measured along the
// instance's own axes.
void QV_ActorInstance::UpdateWorldBounds() {
    const QvVector3 s = GetScaledSize();
    const QvMatrix16 world(m_matWorld);
    const std::pair<const SFrameBox*, SFrameBox*> boxes[2] = {{&m_animatedBox, &m_worldBox},
                                                              {&m_restBox, &m_worldRestBox}};
    for (const auto& [local, out] : boxes) {
        qvmTransformPoint(out->m_vCentre, local->m_vCentre, world);
        out->m_vSize = {local->m_vSize.x * s.x, local->m_vSize.y * s.y, local->m_vSize.z * s.z};
    }
}

// Matrices come first, because sound events, effects and children read them further down. They are
// also refreshed while the start delay runs, so a waiting instance still follows its parent. A
// negative time counts as 0.
void QV_ActorInstance::Update(int32_t ms) {
    if (ms < 0) ms = 0;
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine != nullptr) engine->GetStatistics()->m_iActiveInstances += 1;
    if (m_bClockRunning) m_uElapsed += uint32_t(ms);
    UpdateTransform();
    if (engine == nullptr || engine->m_bBounds) UpdateWorldBounds();
    if (m_uDelay > 0) {
        // With a delay of 100 and a step of 40, 60 remain and the pose, the effects and the
        // children wait. With a delay of 30, the remaining 10 ms go on to all of them. A delay
        // that is used up exactly also returns, and animation starts at the next step.
        if (m_uDelay >= uint32_t(ms)) {
            m_uDelay -= uint32_t(ms);
            return;
        }
        ms -= int32_t(m_uDelay);
        m_uDelay = 0;
    }
    AdvancePose(ms);
    if (GetActor() != nullptr) {
        StageBones(m_fCurFrame);
        // Someone holds a pointer into the bone list and reads it without a call, so the staged
        // frame is worked out now and not at the next reader.
        if (m_bBonesAnchored) TakePendingPose();
    }
    for (QV_SkinInstance* skin : m_vecSkins) skin->UpdateMaterials(uint32_t(ms));
    qvEffectsTick(m_vecEffects, uint32_t(ms));
    for (QV_ActorInstance* child = m_pFirstChild; child != nullptr;) {
        QV_ActorInstance* next = child->m_pNextSibling;   // a child may relink itself
        child->Update(ms);
        child = next;
    }
}

bool QV_ActorInstance::IsFinished() const { return qvEffectsFinished(m_uElapsed, m_vecEffects); }

// Two passes draw everything: first the static skins without effects, then the moving skins
// followed by the effects.
void QV_ActorInstance::Render(qv_graph::QvgDevice* device, int mode, int ignored) {
    (void)ignored;
    RenderPass(device, mode, false, true);
    RenderPass(device, mode, true, false);
}

// Draws the skins whose static flag equals staticPass, so one call alone leaves the others out.
// Effects and bone boxes belong to the non-static pass, and a static pass ignores drawEffects.
void QV_ActorInstance::RenderPass(qv_graph::QvgDevice* device, int mode, bool drawEffects, bool staticPass) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (device == nullptr || (engine != nullptr && !engine->m_bRender)) return;
    // The pose is taken by what reads it: each skin in view, the bone boxes.
    QvEngineActorStatistics* stats = engine != nullptr ? engine->GetTimedStatistics() : nullptr;
    // The start time is subtracted here and the end time added on the last line, which leaves the
    // elapsed time in the sum. A return between the two would leave the start time in the total.
    if (stats != nullptr) stats->m_dRenderTime -= qvGetPerfCounterF();
    const QV_Actor* actor = GetActor();
    const QvMatrix16 world(m_matWorld);
    device->SetTransform(qv_graph::QVGTS_WORLD, &world);
    device->SetRenderState(qv_graph::QVGRS_NORMALIZENORMALS, IsScaled() ? 1 : 0);
    device->SetRenderState(qv_graph::QVGRS_LIGHTING, actor != nullptr && actor->m_iLightingMode == 1 ? 1 : 0);
    const bool depthTest = actor == nullptr || actor->m_bDepthTest;
    if (!depthTest) device->SetRenderState(qv_graph::QVGRS_ZENABLE, 0);
    const bool help = engine != nullptr && engine->m_bHelp;
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (skin->IsStatic() != staticPass) continue;
        if (skin->IsHelp() && !help) continue;
        skin->Render(device, mode, staticPass);
    }
    // The depth test goes back on before the effects and bone boxes, so the actor's setting
    // affects its skins alone.
    if (!depthTest) device->SetRenderState(qv_graph::QVGRS_ZENABLE, 1);
    if (!staticPass) {
        if (mode != 2 && drawEffects) {
            for (QV_EffectInstance* effect : m_vecEffects) {
                if (effect != nullptr) effect->Render(device, mode);
            }
        }
        if (engine != nullptr && engine->m_bBoneDebug && (mode == 2 || mode == 3)) {
            TakePendingPose();
            QvMatrix16 identity;
            identity.SetIdentity();
            // Each bone box is drawn with its complete world matrix, so the device's world
            // transform must not add the actor's place a second time.
            device->SetTransform(qv_graph::QVGTS_WORLD, &identity);
            const uint32_t lighting = device->GetRenderState(qv_graph::QVGRS_LIGHTING);
            device->SetRenderState(qv_graph::QVGRS_LIGHTING, 0);
            const uint32_t green = 0xFF00FF00u;
            for (const auto& bone : m_vecBones) {
                QvMatrix12 axes = bone.second;
                // Without this a scaled bone would also scale its box.
                axes.NormalizeAxes();
                QvMatrix12 placed;
                axes.Multiply(placed, m_matWorld);
                device->DrawBox(QvVector3(0.5f, 0.5f, 0.5f), QvMatrix16(placed), &green);
            }
            device->SetRenderState(qv_graph::QVGRS_LIGHTING, lighting);
        }
    }
    if (stats != nullptr) stats->m_dRenderTime += qvGetPerfCounterF();
}

// Answers true only when nothing of the instance could show. Skins are not tested against the
// view: one that would be drawn is enough for false, and so are the bone boxes. Effects are asked
// one by one, and an instance with neither skins nor effects counts as outside.
bool QV_ActorInstance::IsOutsideView(qv_graph::QvgDevice* device) const {
    if (device == nullptr) return false;
    QvEngineActor* engine = QvEngineActor::GetInstance();
    const bool help = engine != nullptr && engine->m_bHelp;
    for (const QV_SkinInstance* skin : m_vecSkins) {
        if (!skin->IsHelp() || help) return false;
    }
    if (engine != nullptr && engine->m_bBoneDebug) return false;
    for (const QV_EffectInstance* effect : m_vecEffects) {
        if (effect != nullptr && !effect->IsOutsideView(device)) return false;
    }
    return true;
}

// Lets the material libraries of the skins draw the shadow, for actors in shadow mode 2. The pose
// is taken first because frame-animated materials get their frame with it.
void QV_ActorInstance::RenderShadow(qv_graph::QvgDevice* device) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    const QV_Actor* actor = GetActor();
    if (device == nullptr || actor == nullptr || actor->m_iShadowMode != 2) return;
    if (engine != nullptr && !engine->m_bShadow) return;
    TakePendingPose();
    QvEngineActorStatistics* stats = engine != nullptr ? engine->GetTimedStatistics() : nullptr;
    if (stats != nullptr) stats->m_dShadowTime -= qvGetPerfCounterF();
    const QvMatrix16 world(m_matWorld);
    device->SetTransform(qv_graph::QVGTS_WORLD, &world);
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (!skin->IsHelp() && skin->GetMaterialLibrary() != nullptr) skin->GetMaterialLibrary()->RenderShadow(device);
    }
    if (stats != nullptr) stats->m_dShadowTime += qvGetPerfCounterF();
}

void QV_ActorInstance::RenderSilhouette(qv_graph::QvgDevice* device) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    const QV_Actor* actor = GetActor();
    if (device == nullptr || actor == nullptr || actor->m_iShadowMode != 2) return;
    // Unlike RenderShadow, this also stops when rendering as a whole is switched off.
    if (engine != nullptr && (!engine->m_bShadow || !engine->m_bRender)) return;
    TakePendingPose();
    QvEngineActorStatistics* stats = engine != nullptr ? engine->GetTimedStatistics() : nullptr;
    if (stats != nullptr) stats->m_dShadowTime -= qvGetPerfCounterF();
    const QvMatrix16 world(m_matWorld);
    device->SetTransform(qv_graph::QVGTS_WORLD, &world);
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (!skin->IsHelp()) skin->DrawSimple(device);
    }
    if (stats != nullptr) stats->m_dShadowTime += qvGetPerfCounterF();
}

// Adds the triangles of all skins but the help skins to the caller's lists. The lists are not
// cleared here, so several instances can be gathered in one pair.
void QV_ActorInstance::AppendSilhouette(std::vector<float>& xyz, std::vector<uint32_t>& indices) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    const QV_Actor* actor = GetActor();
    if (actor == nullptr || actor->m_iShadowMode != 2) return;
    if (engine != nullptr && (!engine->m_bShadow || !engine->m_bRender)) return;
    TakePendingPose();
    const QvMatrix16 world(m_matWorld);
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (!skin->IsHelp()) skin->AppendSimpleTriangles(world, xyz, indices);
    }
}

// Returns 0 for a hit and 1 for a miss, so the result must not be read as a truth value. The
// search ends at the first skin in list order that the ray hits.
float QV_ActorInstance::RayTrack(const QvVector3& origin, const QvVector3& direction, float* distance, bool twoSided,
                                 QvVector3* normal) {
    TakePendingPose();
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (qvRayIntersectMesh(skin, origin, direction, distance, twoSided, normal)) return 0.0f;
    }
    return 1.0f;
}

// Compares the skin's own name, for pooled skins too, whereas RemoveSkin goes by the pool key
// there.
QV_SkinInstance* QV_ActorInstance::FindSkinInstance(const char* name) const {
    if (name == nullptr) return nullptr;
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (skin->GetSkin() != nullptr && skin->GetSkin()->m_strName == name) return skin;
    }
    return nullptr;
}

// Here true means a hit, the other way round from RayTrack. An unknown skin name counts as a miss.
bool QV_ActorInstance::RayTrackSkin(const char* name, const QvVector3& origin, const QvVector3& direction,
                                    float* distance, bool twoSided, QvVector3* normal) {
    QV_SkinInstance* skin = FindSkinInstance(name);
    return skin != nullptr && qvRayIntersectMesh(skin, origin, direction, distance, twoSided, normal);
}

// Fills out with one colour per vertex, in the skin order and with the help skins left out just as
// SetVertexColors expects them, so the result can be passed there.
void QV_ActorInstance::ComputeVertexLighting(const QvMatrix16& world, std::vector<uint32_t>& out,
                                             const qv_graph::QvgLight* lights, const QvVector3& ambientLight) {
    TakePendingPose();
    size_t count = 0;
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (!skin->IsHelp()) count += skin->GetVertices().size();
    }
    out.clear();
    out.reserve(count);
    for (QV_SkinInstance* skin : m_vecSkins) {
        if (!skin->IsHelp()) skin->ComputeVertexLighting(world, out, lights, ambientLight);
    }
    // Keeps the size equal to the count even if a skin appended fewer colours or more: missing
    // entries become 0 and surplus ones are cut off.
    out.resize(count);
}

// Null when there is no data or when it is of another class, which is why callers test the result.
QV_Actor* QV_ActorInstance::GetActor() const { return dynamic_cast<QV_Actor*>(m_pData); }

SPose* QV_ActorInstance::FindPose(const char* name) const {
    QV_Actor* actor = GetActor();
    return actor != nullptr && name != nullptr ? actor->FindPose(name) : nullptr;
}

float QV_ActorInstance::GetPoseSpeed() const {
    QV_Actor* actor = GetActor();
    return (actor != nullptr ? actor->m_fPoseSpeed : 1.0f) * m_fPoseSpeed;
}

// Starts a pose at its first frame, also when it is already playing. An unknown name returns false
// and leaves the running pose alone. OnPoseChange comes before the switch and needs a running
// pose, OnPoseBegin comes after it, when the new state is in place.
bool QV_ActorInstance::PlayPose(const char* name, bool loop, float speed) {
    SPose* pose = FindPose(name);
    if (pose == nullptr) return false;
    if (m_pCurPose != nullptr && m_pPoseNotify != nullptr) m_pPoseNotify->OnPoseChange(m_pCurPose, pose);
    m_fPoseSpeed = speed;
    m_bLoop = loop;
    m_pCurPose = pose;
    m_fCurFrame = m_fPrevFrame = float(pose->m_iFirstFrame);
    if (m_pPoseNotify != nullptr) m_pPoseNotify->OnPoseBegin(pose);
    return true;
}

bool QV_ActorInstance::PlayPoseInTime(const char* name, int32_t durationMs, bool loop) {
    SPose* pose = FindPose(name);
    if (pose == nullptr || durationMs <= 0) return false;
    // The speed at which the pose lasts the given time at 30 frames per second: frames 0 to 30 in
    // 500 ms give 30 / 30 * 1000 / 500 = 2. GetPoseSpeed multiplies the actor's own speed on top,
    // so the time is met when that is 1.
    const double speed = double(pose->m_iLastFrame - pose->m_iFirstFrame) / 30.0 * 1000.0 / double(durationMs);
    return PlayPose(name, loop, float(speed));
}

void QV_ActorInstance::AdvancePose(int32_t ms) {
    SPose* pose = m_pCurPose;
    if (pose == nullptr) return;
    const float from = m_fPrevFrame;
    // At speed 1 a step of 100 ms moves the pose on by 3 frames.
    const float frame = m_fCurFrame + GetPoseSpeed() * (float(ms) / 1000.0f) * 30.0f;
    // Stored before the events fire, so a receiver that starts another pose can set its own frame
    // and is not overwritten.
    m_fCurFrame = m_fPrevFrame = frame;
    if (frame < float(pose->m_iLastFrame)) {
        FirePoseEvents(from, frame, pose);
        return;
    }
    // The upper bound is one past the last frame, as FirePoseEvents leaves its end out and events
    // on the last frame must still fire.
    FirePoseEvents(from, float(pose->m_iLastFrame + 1), pose);
    // A receiver may have started another pose meanwhile: that one stands.
    if (m_pCurPose != pose) return;
    if (m_bLoop) {
        // A loop starts again exactly at the first frame and drops the time beyond the end: in a
        // pose from 0 to 10, a step from 9 to 12 continues at 0 and not at 2.
        m_fCurFrame = m_fPrevFrame = float(pose->m_iFirstFrame);
        return;
    }
    m_fCurFrame = m_fPrevFrame = float(pose->m_iLastFrame);
    // Cleared before the call below, so a receiver can start the next pose from OnPoseFinished
    // without it being wiped afterwards, and PlayPose then reports no change from the finished
    // one.
    m_pCurPose = nullptr;
    if (m_pPoseNotify != nullptr) m_pPoseNotify->OnPoseFinished(pose);
}

// Handles the events with from <= frame < to. A step from 3 to 6 fires frames 3, 4 and 5 and
// leaves 6 to the next step, so an event on the border fires once. Sound and camera events are
// dealt with here; the others go to the receiver.
void QV_ActorInstance::FirePoseEvents(float from, float to, SPose* pose) {
    if (pose == nullptr) return;
    // By index: a receiver must not be able to invalidate the walk.
    for (size_t i = 0; i < pose->m_vecEvents.size(); ++i) {
        SPoseEvent& event = pose->m_vecEvents[i];
        const float f = float(event.m_iFrame);
        if (!(from <= f && f < to)) continue;
        if (event.m_strName == "sound") {
            char name[28] = {};
            float probability = 0;
            // Expects a name and a probability, as in "step 1". The width of 27 leaves room for
            // the closing zero in the 28 characters. A parameter that cannot be read ends the
            // walk, so later events in the same step do not fire.
            if (std::sscanf(event.m_strParam.c_str(), "%27s %f", name, &probability) < 2) {
                if (QvLog* log = qvActorLog()) log->Info("DefaultPoseEvent: sound param error\n");
                return;
            }
            // Spreads the random number over 0 to 999999: 41 gives 2686976 and then 686976, so a
            // probability of 0.7 plays the sound and 0.5 does not. A probability of 1 passes for
            // any number.
            const int32_t r = int32_t((int64_t(qvPoseRand()) * 65536) % 1000000);
            if (probability * 1000000.0f > float(r) && g_pfnPoseSound != nullptr) {
                const std::string file = std::string(name) + ".wav";
                // Row 3 is the translation of the world matrix, so the sound comes from the
                // instance's origin as of the last transform update.
                const QvVector3& at = m_matWorld.Row(3);
                const float position[3] = {at.x, at.y, at.z};
                g_pfnPoseSound(file.c_str(), position);
            }
        } else if (event.m_strName == "camera light" || event.m_strName == "camera quake") {
            float v[3];
            if (std::sscanf(event.m_strParam.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) < 3) {
                if (QvLog* log = qvActorLog()) {
                    log->Info(event.m_strName == "camera light" ? "DefaultPoseEvent: camera light param error\n"
                                                                : "DefaultPoseEvent: camera quake param error\n");
                }
                return;
            }
        } else if (m_pPoseNotify != nullptr) {
            m_pPoseNotify->OnPoseEvent(pose, &event);
        }
    }
}

// For callers that need the bones at once, such as the ghosts of an effect, which may be drawn
// without an Update in between.
void QV_ActorInstance::UpdateBones(float frame) {
    StageBones(frame);
    TakePendingPose();
}

// Records the frame and does the cheap part at once: the box and the frame of the effects. Nothing
// happens for a frame outside the actor's range or equal to the last whole frame. A second 4.0 is
// therefore skipped, whereas 4.5 is staged each time.
void QV_ActorInstance::StageBones(float frame) {
    QV_Actor* actor = GetActor();
    if (actor == nullptr || frame == float(m_iLastBoneFrame) || !actor->IsFrameInRange(frame)) return;
    const int32_t index = int32_t(frame);
    // Boxes exist per whole frame, so frame 4.5 uses box 4. If the actor has no box for that
    // frame, the previous one stays.
    if (size_t(index) < actor->m_vecFrameBoxes.size()) m_animatedBox = actor->m_vecFrameBoxes[size_t(index)];
    m_fCurFrame = frame;
    m_iLastBoneFrame = index;
    qvEffectsSetFrame(m_vecEffects, float(index));
    // A later frame staged before this one was read replaces it: the pose
    // depends on the frame alone.
    m_fPendingBoneFrame = frame;
    m_bPosePending = true;
}

// Computes the staged frame, if there is one, and spreads it to bones and skins. It is const
// because const readers call it too. The flag is cleared first, so a call made from within returns
// at once, and a skeleton that fails to compute is not tried again until a frame is staged.
void QV_ActorInstance::TakePendingPose() const {
    if (!m_bPosePending) return;
    m_bPosePending = false;
    QV_Actor* actor = GetActor();
    if (actor == nullptr) return;
    const float frame = m_fPendingBoneFrame;
    QvEngineActor* engine = QvEngineActor::GetInstance();
    QvEngineActorStatistics* stats = engine != nullptr ? engine->GetTimedStatistics() : nullptr;
    if (stats != nullptr) stats->m_dBoneTime -= qvGetPerfCounterF();
    const bool ok = actor->ComputeSkeleton(frame);
    if (stats != nullptr) stats->m_dBoneTime += qvGetPerfCounterF();
    if (!ok) return;
    // The actor's bone count may have changed since Create, so the list is fitted to it, with
    // names and identity matrices, before the copy below.
    if (m_vecBones.size() != actor->m_vecBones.size()) {
        m_vecBones.resize(actor->m_vecBones.size());
        for (size_t i = 0; i < m_vecBones.size(); ++i) {
            m_vecBones[i].first = actor->m_vecBones[i].m_strName;
            m_vecBones[i].second.SetIdentity();
        }
    }
    // The copy is needed because ComputeSkeleton leaves its result in the actor data, where
    // another instance of the same actor overwrites it with its own frame.
    for (size_t i = 1; i < m_vecBones.size(); ++i) m_vecBones[i].second = actor->m_vecBones[i].m_matCurrent;
    // Skeletal skins only take the pose here: each is skinned from the copy
    // above when it is drawn or read, so a skin nobody sees costs nothing.
    // The frame-animated materials take the frame with them: what reads a
    // material (a skin's draw, the shadow, the vertex lighting) takes the
    // pose first.
    for (QV_SkinInstance* skin : m_vecSkins) skin->Deform(frame);
}

int32_t QV_ActorInstance::GetChildCount() const {
    int32_t count = 0;
    for (const QV_ActorInstance* child = m_pFirstChild; child != nullptr; child = child->m_pNextSibling) ++count;
    return count;
}

// Describes the drawable skins for effects. The vertices are not copied: each mesh points into its
// skin's own buffer and holds until that buffer changes or the skin goes. Help skins, skins
// without vertices and meshes without a drawable subset are left out.
void QV_ActorInstance::GetSkinMeshes(std::vector<SEffectMesh>& out) const {
    TakePendingPose();
    for (const QV_SkinInstance* skin : m_vecSkins) {
        const QV_Skin* data = skin != nullptr ? skin->GetSkin() : nullptr;
        if (data == nullptr || skin->IsHelp() || skin->GetVertices().empty()) continue;
        SEffectMesh mesh;
        mesh.pVertices = reinterpret_cast<const uint8_t*>(skin->GetVertices().data());
        mesh.iVertexCount = int32_t(skin->GetVertices().size());
        for (size_t i = 0; i < data->m_vecSubsets.size(); ++i) {
            if (skin->IsSubsetDrawable(i)) mesh.vecSubsets.emplace_back(data->m_vecSubsets[i].m_vecIndices);
        }
        if (!mesh.vecSubsets.empty()) out.push_back(std::move(mesh));
    }
}

// ---- Actors that effects make ------------------------------------------------

namespace {

// An effect's handle on an actor instance; every call is safe once the
// engine has released the instance (the pointer is then null).
class EffectActor final : public QV_EffectActor {
public:
    explicit EffectActor(QV_ActorInstance* instance) : m_pInstance(instance) {}
    bool PlayPose(const std::string& name, bool loop, float speed) override {
        return m_pInstance != nullptr && m_pInstance->PlayPose(name.c_str(), loop, speed);
    }
    bool HasCurrentPose() const override { return m_pInstance != nullptr && m_pInstance->GetCurPose() != nullptr; }
    float GetPoseFirstFrame() const override {
        const SPose* pose = m_pInstance != nullptr ? m_pInstance->GetCurPose() : nullptr;
        return pose != nullptr ? float(pose->m_iFirstFrame) : 0.0f;
    }
    // A ghost shows the frame of its snapshot: the bones follow the frame.
    void SetFrame(float frame) override {
        if (m_pInstance == nullptr) return;
        m_pInstance->SetFrame(frame);
        // Takes the pose right away, so the ghost can be drawn at this frame without an Update.
        m_pInstance->UpdateBones(frame);
    }
    void SetScale(const QvVector3& scale) override {
        if (m_pInstance != nullptr) m_pInstance->SetScale(scale.x, scale.y, scale.z);
    }
    void SetAlpha(float alpha) override {
        if (m_pInstance != nullptr) m_pInstance->SetAlpha(alpha);
    }
    void SetTransform(const QvMatrix16& matrix) override {
        if (m_pInstance == nullptr) return;
        m_pInstance->GetMatrix().SetFromMatrix16(matrix);
        m_pInstance->SetWorldMatrix(matrix);
    }
    void Render(qv_graph::QvgDevice* device, int mode) override {
        if (m_pInstance != nullptr) m_pInstance->Render(device, mode);
    }
    void Start() override {
        if (m_pInstance != nullptr) m_pInstance->Start();
    }
    // A handle whose instance is gone reports finished, so whoever waits for the end is not kept
    // waiting.
    bool IsFinished() const override { return m_pInstance == nullptr || m_pInstance->IsFinished(); }

    // The instance sets this to null through m_ppEffectHandle when it is released or destroyed,
    // and so each method tests it first.
    QV_ActorInstance* m_pInstance;
};

}  // namespace

// Makes an actor by name and wraps it in a handle that the caller gives back through
// ReleaseEffectActor. Whether the engine makes the wrong class or Create fails, the object made so
// far is released, the failure is logged and null is returned.
QV_EffectActor* QV_ActorInstance::CreateEffectActor(const std::string& name, qv_graph::QvgDevice* device) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine == nullptr || name.empty()) return nullptr;
    QV_ObjectInst* made = engine->CreateInstance(QvEngineActor::KIND_ACTOR, name.c_str());
    auto* instance = dynamic_cast<QV_ActorInstance*>(made);
    if (instance == nullptr || !instance->Create(device, nullptr)) {
        if (made != nullptr) engine->ReleaseInstance(made);
        if (QvLog* log = qvActorLog()) log->Error("effect actor '%s' cannot be made\n", name.c_str());
        return nullptr;
    }
    auto* handle = new EffectActor(instance);
    // The instance now knows where the handle keeps its pointer. Deleting the handle directly
    // would leave the instance writing to freed memory when it goes.
    instance->m_ppEffectHandle = &handle->m_pInstance;
    return handle;
}

void QV_ActorInstance::ReleaseEffectActor(QV_EffectActor* actor) {
    auto* handle = dynamic_cast<EffectActor*>(actor);
    if (handle == nullptr) return;
    if (QV_ActorInstance* instance = handle->m_pInstance) {
        // The link back is cut first, so the release below does not write into the handle. If the
        // engine had already released the instance, the pointer is null and only the handle is
        // left to delete.
        instance->m_ppEffectHandle = nullptr;
        if (QvEngineActor* engine = QvEngineActor::GetInstance()) engine->ReleaseInstance(instance);
    }
    delete handle;
}

}  // namespace qv_base
