#pragma once
// The presentation's actor interfaces over the engine's actor system: each
// CPresentEngineActor owns one QV_ActorInstance made by the running actor
// engine and built for one graphics device, and passes the instance's pose
// notifications on to the presentation's receiver by pose name.
// CPresentEngineActors makes them and holds data references. The device and
// the actor engine must outlive every actor made. Main thread only.
#include "present_actor.h"
#include "qv_actor_instance.h"

#include <cstdint>
#include <map>
#include <memory>

namespace qv_base {
class QvEngineActor;
class QV_ObjectData;
}  // namespace qv_base
namespace qv_graph {
class QvgDevice;
}

class CPresentEngineActor final : public IPresentActor, private qv_base::QV_PoseNotify {
public:
    // Takes the instance over; it goes back to the engine with this object.
    CPresentEngineActor(qv_base::QvEngineActor& engine, qv_graph::QvgDevice* device,
                        qv_base::QV_ActorInstance* instance);
    ~CPresentEngineActor() override;
    CPresentEngineActor(const CPresentEngineActor&) = delete;
    CPresentEngineActor& operator=(const CPresentEngineActor&) = delete;

    bool Build() override;
    void SetPoseNotify(::QV_PoseNotify* notify) override { m_pNotify = notify; }
    bool PlayPose(const char* pose, bool loop, float speed) override;
    bool HasCurrentPose() const override { return m_pInstance->GetCurPose() != nullptr; }
    void Start() override;
    bool IsEnding() const override { return m_bEnding; }
    bool IsFinished() const override { return m_bEnding && m_pInstance->IsFinished(); }
    void SetPlacement(const float pos[3], const float target[3]) override;
    void SetScale(float x, float y, float z) override { m_pInstance->SetScale(x, y, z); }
    void Render(uint32_t renderFlags) override;
    // Passes 2 (opaque materials) and 1 (transparent ones) of the scene's
    // frame; pass 0 is Render.
    void RenderPass(int32_t pass, uint32_t renderFlags) override;
    void SetAlpha(float alpha) override { m_pInstance->SetAlpha(alpha); }
    bool GetBox(bool actorData, float centre[3], float half[3]) const override;
    void SetMatrix(const float m[16]) override;
    void GetMatrix(float m[16]) const override;
    bool HitTest(const float origin[3], const float direction[3], float maxDistance, float* distance) const override;
    bool CanHitTest() const override { return true; }

    qv_base::QV_ActorInstance& GetInstance() const { return *m_pInstance; }

private:
    void OnPoseBegin(qv_base::SPose* pose) override;
    void OnPoseFinished(qv_base::SPose* pose) override;
    void OnPoseEvent(qv_base::SPose* pose, qv_base::SPoseEvent* event) override;
    void OnPoseChange(qv_base::SPose* oldPose, qv_base::SPose* newPose) override;

    qv_base::QvEngineActor& m_Engine;
    qv_graph::QvgDevice* m_pDevice;
    qv_base::QV_ActorInstance* m_pInstance;   // owned through the engine
    ::QV_PoseNotify* m_pNotify = nullptr;
    bool m_bEnding = false;
};

class CPresentEngineActors final : public IPresentActorSystem {
public:
    // device may be null (instances are then built without device buffers).
    CPresentEngineActors(qv_base::QvEngineActor& engine, qv_graph::QvgDevice* device);
    ~CPresentEngineActors() override;
    CPresentEngineActors(const CPresentEngineActors&) = delete;
    CPresentEngineActors& operator=(const CPresentEngineActors&) = delete;

    std::unique_ptr<IPresentActor> CreateInstance(const char* name) override;
    uint32_t LoadData(int32_t kind, const char* name) override;
    void ReleaseData(uint32_t handle) override;
    size_t HeldDataCount() const { return m_mapData.size(); }
    qv_graph::QvgDevice* GetDevice() const { return m_pDevice; }

private:
    qv_base::QvEngineActor& m_Engine;
    qv_graph::QvgDevice* m_pDevice;
    std::map<uint32_t, qv_base::QV_ObjectData*> m_mapData;
    uint32_t m_dwNextData = 1;
};
