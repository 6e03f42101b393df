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

namespace qv_graph {
class QvgDevice;
}

namespace qv_base {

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
};

class QV_EffectInstance : public QV_ObjectInst {
public:
    // An actor instance started this long ago is finished whatever its effects say.
    static constexpr uint32_t FINISH_TIMEOUT_MS = 15000;

    ~QV_EffectInstance() override = default;

    // Joins the data's instance list and plays that data.
    virtual void Attach(QV_Effect* effect);
    // Leaves the data's instance list (every entry of this instance).
    virtual void Detach();
    void OnDataChange(int code, int index) override { (void)code, (void)index; }

    virtual bool NeedsTick() const = 0;
    virtual void Tick(uint32_t elapsedMs) = 0;
    virtual bool HasKeys() const = 0;
    virtual void SetFrame(uint32_t frame) = 0;
    // Stores device and owner, then rebuilds from the data; true.
    [[nodiscard]] virtual bool Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) = 0;
    virtual void Render(qv_graph::QvgDevice* device, int mode) = 0;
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
