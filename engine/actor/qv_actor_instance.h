#pragma once
// QV_ActorInstance: one placed, animated use of an actor. Every live actor
// instance hangs in one tree below the actor engine's two roots: the children
// of the active root advance every frame, those of the inactive root do not.
// This is the tree and the clock of an instance; drawing and posing build on
// it. Main thread only.
#include "qv_actor.h"
#include "qv_effect_instance.h"
#include "qv_object_data.h"
#include "qvm_matrix.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv_graph {
class QvgDevice;
struct QvgLight;
}  // namespace qv_graph

namespace qv_base {

class QV_Actor;
class QV_SkinInstance;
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

class QV_ActorInstance : public QV_ObjectInst, public QV_EffectOwner {
    QV_OBJECT_DECLARE(QV_ActorInstance)
public:
    QV_ActorInstance();
    // Unlinks itself and deletes the children still hanging under it (roots
    // and instances never attached to data own what hangs under them).
    ~QV_ActorInstance() override;
    QV_ActorInstance(const QV_ActorInstance&) = delete;
    QV_ActorInstance& operator=(const QV_ActorInstance&) = delete;

    // Joined to its actor: defaults set, linked under the active root.
    void OnAttach() override;
    // Leaving its actor: unlinked, children handed to the active root, skin
    // and effect instances released.
    void OnRelease() override;
    // Code 1 skin added, 2 skin removed, 3 effect added, 4 effect removed
    // (each at index), 5 material libraries changed.
    void OnDataChange(int code, int index) override;
    void CreateDefault() override;

    // Builds bones, skins and effects from the actor; false without one. The
    // colour list, when given, must outlive the instance.
    [[nodiscard]] bool Create(qv_graph::QvgDevice* device, const std::vector<uint32_t>* vertexColours);
    [[nodiscard]] bool AddSkin(const char* name);
    [[nodiscard]] bool RemoveSkin(const char* name);
    [[nodiscard]] bool AddEffect(const char* name);
    [[nodiscard]] bool RemoveEffect(const char* name);
    // Hands a copy of the list (one colour per vertex of the non-help skins,
    // in order) to the skins without colours of their own; false (logged, and
    // nothing changed) for a list of the wrong length. The instance owns the
    // copy, and binds it again when its skins change.
    [[nodiscard]] bool SetVertexColors(const std::vector<uint32_t>* colours);
    const std::vector<uint32_t>& GetVertexColors() const { return m_vecVertexColours; }

    // Inserts the instance at the front of parent's children, under the named
    // bone of parent when one is given. False without a parent, when already
    // linked, for a bone the parent lacks, or when parent hangs below this.
    [[nodiscard]] bool LinkTo(QV_ActorInstance* parent, const char* boneName = nullptr);
    void Unlink();
    // Unlink, then LinkTo; on failure parked under the active root (false).
    [[nodiscard]] bool AttachTo(QV_ActorInstance* parent, const char* boneName);
    // Unlink and park under the active root.
    void Detach();
    // Moves the instance under the engine's active or inactive root (only
    // when it has no parent or hangs under the other root); the flag is kept.
    void SetActive(bool active, bool force = false);
    bool IsActive() const { return m_bActive; }
    QvMatrix12* FindBone(const char* name);

    void SetPosition(float x, float y, float z) { m_vPosition = {x, y, z}; }
    void SetRotation(float x, float y, float z) { m_vRotation = {x, y, z}; }
    void SetScale(float x, float y, float z) { m_vScale = {x, y, z}; }
    const QvVector3& GetPosition() const { return m_vPosition; }
    QvMatrix12& GetMatrix() { return m_matPlacement; }
    const QvMatrix12& GetLocalMatrix() const { return m_matLocal; }
    QvMatrix12 GetWorldMatrix() const override { return m_matWorld; }
    QvMatrix12 GetUnscaledWorldMatrix() const override { return m_matUnscaledWorld; }
    // The effects' facets of the owner: the actor played (ribbons read its
    // bones' baked trails) and the world matrix an after-image redraws the
    // instance at (the next Update places it again).
    const QV_Actor* GetActorData() const override { return GetActor(); }
    void SetWorldMatrix(const QvMatrix16& matrix) override { m_matWorld.SetFromMatrix16(matrix); }
    // Particle and ghost actors: an instance of the named actor made through
    // the actor engine (under its active root, so the engine advances it) and
    // created on the device; null (logged) when it cannot be made.
    // ReleaseEffectActor gives it back. If the engine releases the instance
    // first (at shutdown), the handle goes on answering as a finished actor.
    QV_EffectActor* CreateEffectActor(const std::string& name, qv_graph::QvgDevice* device) override;
    void ReleaseEffectActor(QV_EffectActor* actor) override;
    // The current vertices (position, normal, texture: 32 bytes each) and
    // drawable subsets of the skins that draw (help skins left out), for a
    // projector drawing onto this instance. Valid until the next Update.
    void GetSkinMeshes(std::vector<SEffectMesh>& out) const override;
    QvVector3 GetScaledSize() const;
    bool IsScaled() const;
    const SFrameBox& GetBoundingBox() const { return m_animatedBox; }
    const SFrameBox& GetRestBox() const { return m_restBox; }
    const SFrameBox& GetWorldBox() const { return m_worldBox; }
    const SFrameBox& GetWorldRestBox() const { return m_worldRestBox; }
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    // The actor's alpha times the instance's.
    float GetAlpha() const;
    void SetColorOffset(const QvVector3& offset);
    void SetColorOverride(bool on, const QvVector3& colour);

    void AddDelay(uint32_t ms) { m_uDelay += ms; }
    void ClearDelay() { m_uDelay = 0; }
    // Advances the clock by ms (elapsed grows while the clock runs), places
    // the instance, then consumes the delay first: while the delay is not
    // less than ms only the delay shrinks; a smaller delay is taken off ms.
    // Then pose, bones, materials, effects and the children, first to last.
    virtual void Update(int32_t ms);
    void UpdateTransform();
    void UpdateWorldBounds();

    // Starts the clock from 0: elapsed time grows from now on.
    void Start() {
        m_bClockRunning = true;
        m_uElapsed = 0;
    }
    // True once the clock has counted more than 15000 ms, or when every effect
    // instance is finished; an instance without effects is finished at once.
    bool IsFinished() const;

    // Drawing: mode 2 opaque materials, 1 transparent ones, 3 all.
    void Render(qv_graph::QvgDevice* device, int mode, int ignored = 0);
    void RenderStatic(qv_graph::QvgDevice* device, int mode) { RenderPass(device, mode, false, true); }
    void RenderDynamic(qv_graph::QvgDevice* device, int mode) { RenderPass(device, mode, true, false); }
    void RenderPass(qv_graph::QvgDevice* device, int mode, bool drawEffects, bool staticPass);
    void RenderShadow(qv_graph::QvgDevice* device);
    // The skins but the help skins as bare triangles at the world matrix,
    // with whatever material and textures the device holds (a shadow's
    // silhouette pass); only while the engine's shadow switch is on and the
    // actor casts a shadow (shadow mode 2).
    void RenderSilhouette(qv_graph::QvgDevice* device);
    // The same silhouette as triangles on the processor, in world space
    // (QV_SkinInstance::AppendSimpleTriangles of each skin RenderSilhouette
    // draws, under the same switches); appended to xyz and indices.
    void AppendSilhouette(std::vector<float>& xyz, std::vector<uint32_t>& indices);
    // True only when Render would put nothing in the device's view: no skin
    // to draw (a skin's place is not judged here) and every effect out of
    // view (QV_EffectInstance::IsOutsideView). An effect-only instance (a
    // glow over a head) so is left undrawn wholly out of view.
    bool IsOutsideView(qv_graph::QvgDevice* device) const;
    // 0 when the ray (model space) hits a triangle of any skin, else 1.
    float RayTrack(const QvVector3& origin, const QvVector3& direction, float* distance, bool twoSided,
                   QvVector3* normal);
    QV_SkinInstance* FindSkinInstance(const char* name) const;
    [[nodiscard]] bool RayTrackSkin(const char* name, const QvVector3& origin, const QvVector3& direction, float* distance,
                      bool twoSided, QvVector3* normal);
    // Resizes out to the vertex count of the non-help skins and fills it with
    // lit colours in the order SetVertexColors expects.
    void ComputeVertexLighting(const QvMatrix16& world, std::vector<uint32_t>& out, const qv_graph::QvgLight* lights,
                               const QvVector3& ambientLight);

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
    // (entry 0 stays identity) and the frame's box, then deforms the skins and
    // sets the effects' frame; nothing for the frame copied last or a frame
    // outside the animation.
    void UpdateBones(float frame);
    // Update poses the bones lazily: the frame's box and the effects' frame
    // at once, the skeleton, the skins' vertices and their frame-animated
    // materials only when first read (nobody may see this creature). Every
    // reader of the bones or the skins' vertices takes the waiting pose first
    // through this: drawing, shadows, picking, hung children, GetBones,
    // FindBone(Matrix), the skins' vertex readers. An instance whose bones an
    // effect holds a pointer to (an anchor other than the fixed entry 0) is
    // posed in Update itself, as that pointer is read without asking.
    void TakePendingPose() const;
    bool IsPosePending() const { return m_bPosePending; }
    // The length of the bone list, which no pose changes (read without
    // taking the pose).
    size_t GetBoneCount() const { return m_vecBones.size(); }
    // The bone matrices of the current pose (also what a skeletal skin of
    // this instance is skinned from when it is skinned after its pose was
    // set).
    const std::vector<std::pair<std::string, QvMatrix12>>& GetBones() const {
        TakePendingPose();
        return m_vecBones;
    }

    const SFrameBox& GetAnimatedBox() const { return m_animatedBox; }
    int32_t GetLastBoneFrame() const { return m_iLastBoneFrame; }
    void SetDelay(uint32_t ms) { m_uDelay = ms; }
    uint32_t GetDelay() const { return m_uDelay; }
    uint32_t GetElapsed() const { return m_uElapsed; }

    // What the effect instances use of their owner.
    QvVector3 GetAccumulatedScale() const override { return m_vAccScale; }
    bool IsClockRunning() const override { return m_bClockRunning; }
    float GetPoseFrame() const override { return m_fCurFrame; }
    const QvMatrix12* FindBoneMatrix(const std::string& name) const override;

    const std::vector<QV_SkinInstance*>& GetSkins() const { return m_vecSkins; }
    const std::vector<QV_EffectInstance*>& GetEffects() const { return m_vecEffects; }
    qv_graph::QvgDevice* GetDevice() const { return m_pDevice; }
    const std::string& GetParentBoneName() const { return m_strParentBone; }

    QV_ActorInstance* GetParent() const { return m_pParent; }
    QV_ActorInstance* GetFirstChild() const { return m_pFirstChild; }
    QV_ActorInstance* GetNextSibling() const { return m_pNextSibling; }
    QV_ActorInstance* GetPrevSibling() const { return m_pPrevSibling; }
    int32_t GetChildCount() const;

private:
    QV_SkinInstance* MakeSkin(QV_ObjectData* skinData);
    void MakeEffect(QV_ObjectData* effectData);
    // The matrix of the parent bone this instance hangs under, or null.
    const QvMatrix12* ParentBoneMatrix() const;
    // UpdateBones' first half: what the frame sets at once; leaves the
    // skeleton and the vertices to TakePendingPose.
    void StageBones(float frame);
    // Marks the instance anchored when the bone at index moves with the pose.
    void NoteAnchor(size_t index) const;
    void ReleaseSkinsAndEffects();
    bool UnderRealParent() const;
    size_t CountColourVertices() const;
    // Binds the owned colours to the skins again after the skin list changed;
    // a list that no longer fits is dropped (logged).
    void RebindVertexColours();

    uint32_t m_uDelay = 0;
    bool m_bClockRunning = false;
    uint32_t m_uElapsed = 0;
    float m_fPoseSpeed = 1.0f;
    float m_fAlpha = 1.0f;
    QvVector3 m_vScale{1, 1, 1};
    QvVector3 m_vPosition{0, 0, 0};
    QvVector3 m_vRotation{0, 0, 0};
    QvVector3 m_vAccScale{1, 1, 1};
    SFrameBox m_animatedBox;
    SFrameBox m_restBox;
    SFrameBox m_worldBox;
    SFrameBox m_worldRestBox;
    SPose* m_pCurPose = nullptr;
    QV_PoseNotify* m_pPoseNotify = nullptr;
    float m_fCurFrame = 0;
    float m_fPrevFrame = 0;
    bool m_bLoop = false;
    int32_t m_iLastBoneFrame = -1;
    // Written by TakePendingPose, which const readers call (main thread only).
    mutable std::vector<std::pair<std::string, QvMatrix12>> m_vecBones;
    mutable bool m_bPosePending = false;
    mutable bool m_bBonesAnchored = false;
    float m_fPendingBoneFrame = 0;
    std::vector<QV_SkinInstance*> m_vecSkins;
    std::vector<QV_EffectInstance*> m_vecEffects;
    std::vector<uint32_t> m_vecVertexColours;
    std::string m_strParentBone;
    // The parent's bone by index: the parent's bone list may be rebuilt, so
    // no pointer into it is kept.
    int32_t m_iParentBone = -1;
    QV_ActorInstance* m_pParent = nullptr;
    QV_ActorInstance* m_pFirstChild = nullptr;
    QV_ActorInstance* m_pNextSibling = nullptr;
    QV_ActorInstance* m_pPrevSibling = nullptr;
    QvMatrix12 m_matPlacement;
    QvMatrix12 m_matLocal;
    QvMatrix12 m_matWorld;
    // Set while an effect's handle refers to this instance: OnRelease clears
    // the handle's pointer.
    QV_ActorInstance** m_ppEffectHandle = nullptr;
    QvMatrix12 m_matUnscaledWorld;
    bool m_bActive = false;
    qv_graph::QvgDevice* m_pDevice = nullptr;
};

}  // namespace qv_base
