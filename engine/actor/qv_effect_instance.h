#pragma once
// QV_EffectInstance: the per-actor-instance state of one effect (emitter,
// ribbon, dynamic ribbon, blur, projector). The owning actor instance drives
// it frame by frame (SetFrame on pose frames, Tick on updates, Render in its
// effect pass) and asks IsFinished once it has been started. The owner is
// reached through QV_EffectOwner so that effects need nothing of the actor
// instance class itself. Main thread only.
#include "qv_effect.h"
#include "qv_object_data.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv_graph {
class QvgDevice;
}

namespace qv_base {

class QV_Actor;

// An actor instance that an effect makes and draws on its own: the actor of
// a particle, the shared particle actor, the blur's ghost. Made and released
// through the owner (QV_EffectOwner::CreateEffectActor).
class QV_EffectActor {
public:
    virtual ~QV_EffectActor() = default;
    // Plays the named pose; false when the actor has none of that name.
    virtual bool PlayPose(const std::string& name, bool loop, float speed) = 0;
    virtual bool HasCurrentPose() const = 0;
    // The first frame of the current pose (0 without one).
    virtual float GetPoseFirstFrame() const = 0;
    virtual void SetFrame(float frame) = 0;
    virtual void SetScale(const QvVector3& scale) = 0;
    virtual void SetAlpha(float alpha) = 0;
    // Placement and world matrix at once.
    virtual void SetTransform(const QvMatrix16& matrix) = 0;
    // The full render call (both skin groups, then its own effects).
    virtual void Render(qv_graph::QvgDevice* device, int mode) = 0;
    // Starts the actor's clock: its effects die out.
    virtual void Start() = 0;
    virtual bool IsFinished() const = 0;
};

// One mesh of the owner's skins for projecting onto the owner: vertices of
// format 21 (32 bytes each) and the index lists of its subsets.
struct SEffectMesh {
    const uint8_t* pVertices = nullptr;
    int32_t iVertexCount = 0;
    std::vector<std::span<const uint16_t>> vecSubsets;
};

// What an effect instance uses of the actor instance that owns it. The actor
// instance implements it; tests use a small stand-in.
class QV_EffectOwner {
public:
    virtual ~QV_EffectOwner() = default;
    virtual QvMatrix12 GetWorldMatrix() const = 0;
    // The scale accumulated down the parent chain (x, y, z).
    virtual QvVector3 GetAccumulatedScale() const = 0;
    // Set by Start: the effects then produce nothing new.
    virtual bool IsClockRunning() const = 0;
    // The current (possibly fractional) frame of the playing pose.
    virtual float GetPoseFrame() const = 0;
    // The current matrix of the named bone, or null when there is none. The
    // pointer stays valid while the owner's skeleton does.
    virtual const QvMatrix12* FindBoneMatrix(const std::string& name) const = 0;

    // Below: what only some effects use; the defaults stand for an owner
    // without that facet.
    // The actor data played (bones with their baked trails, skins).
    virtual const QV_Actor* GetActorData() const { return nullptr; }
    // The world matrix before the owner's own scale.
    virtual QvMatrix12 GetUnscaledWorldMatrix() const { return GetWorldMatrix(); }
    // An actor instance made by name through the actor engine and created on
    // the device; null when it cannot be made. Given back by ReleaseEffectActor.
    virtual QV_EffectActor* CreateEffectActor(const std::string& name, qv_graph::QvgDevice* device) {
        (void)name, (void)device;
        return nullptr;
    }
    virtual void ReleaseEffectActor(QV_EffectActor* actor) { (void)actor; }
    // Redrawing the owner itself (after-images).
    virtual float GetAlpha() const { return 1.0f; }
    virtual void SetAlpha(float alpha) { (void)alpha; }
    virtual void SetWorldMatrix(const QvMatrix16& matrix) { (void)matrix; }
    virtual void RenderPass(qv_graph::QvgDevice* device, int mode, bool drawEffects, bool staticPass) {
        (void)device, (void)mode, (void)drawEffects, (void)staticPass;
    }
    // The current meshes of the owner's skins (projection onto the owner).
    virtual void GetSkinMeshes(std::vector<SEffectMesh>& out) const { (void)out; }
};

class QV_EffectInstance : public QV_ObjectInst {
    QV_OBJECT_DECLARE(QV_EffectInstance)
public:
    // An actor instance started this long ago is finished whatever its effects say.
    static constexpr uint32_t FINISH_TIMEOUT_MS = 15000;

    ~QV_EffectInstance() override = default;

    // Joins the data's instance list and plays that data (BindEffect).
    void Attach(QV_Effect* effect);
    // Plays the data without joining its list (the actor engine adds the
    // instances that an effect's CreateInstance makes). Classes keep their
    // typed data pointer here.
    virtual void BindEffect(QV_Effect* effect);
    // Leaves the data's instance list (every entry of this instance).
    virtual void Detach();
    // The actor engine's release: what the class holds (render states,
    // textures, ghost and particle actors) goes with the list entry.
    void OnRelease() override { Detach(); }
    void OnDataChange(int code, int index) override { (void)code, (void)index; }

    virtual bool NeedsTick() const = 0;
    virtual void Tick(uint32_t elapsedMs) = 0;
    virtual bool HasKeys() const = 0;
    virtual void SetFrame(uint32_t frame) = 0;
    // Stores device and owner, then rebuilds from the data; true.
    [[nodiscard]] virtual bool Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) = 0;
    virtual void Render(qv_graph::QvgDevice* device, int mode) = 0;
    // True only when Render would put nothing in the device's view now
    // (false when that is not known).
    virtual bool IsOutsideView(qv_graph::QvgDevice* device) const {
        (void)device;
        return false;
    }
    virtual bool IsFinished() const { return true; }
    // The effect data's name; empty before Attach.
    const std::string& GetName() const;

    QV_Effect* m_pEffect = nullptr;   // not owned; same object as m_pData

private:
    static const std::string s_strNoName;
};

// The finished rule of an actor instance: elapsed (ms since Start) beyond the
// timeout, or else every effect instance finished. Null entries count as
// finished; no effects at all is finished.
bool qvEffectsFinished(uint32_t elapsedMs, std::span<QV_EffectInstance* const> effects);

// The owner's driving steps for its effect list, in list order: SetFrame (frame
// truncated toward zero) to those with keys; Tick to those that need it.
void qvEffectsSetFrame(std::span<QV_EffectInstance* const> effects, float frame);
void qvEffectsTick(std::span<QV_EffectInstance* const> effects, uint32_t elapsedMs);

// A float from data made safe for a conversion to int: NaN gives 0, values
// beyond the int range the nearest end; then truncated toward zero.
int32_t qvTruncToInt(float value);

}  // namespace qv_base
