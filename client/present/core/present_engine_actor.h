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
#include <string>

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

    bool HasPose(const char* pose) const override;
    const char* GetCurrentPose() const override;
    bool GetPoseFrames(const char* pose, int32_t* first, int32_t* last) const override;
    // A duration of 0 plays nothing (the pose would need an endless speed).
    bool PlayPoseInTime(const char* pose, uint32_t durationMs, bool loop) override;
    // Clears the current pose without a notification; the frame stays.
    void StopPose() override { m_pInstance->StopPose(); }
    void SetPoseSpeed(float speed) override { m_pInstance->SetInstancePoseSpeed(speed); }
    // The instance's delay: updates use it up before the pose moves on.
    void SetHoldTime(uint32_t ms) override { m_pInstance->SetDelay(ms); }
    uint32_t GetHoldTime() const override { return m_pInstance->GetDelay(); }
    bool LoadRelatedActs() override;
    int32_t GetSkinCount() const override { return int32_t(m_pInstance->GetSkins().size()); }
    // The name RemoveSkin takes: a skin file's base name, or an embedded
    // skin's own name. Valid until the next call.
    const char* GetSkinName(int32_t index) const override;
    bool AddSkin(const char* name) override;
    bool RemoveSkin(const char* name) override;
    // False when the library cannot be loaded (the skin keeps its own).
    bool SetSkinMaterial(int32_t index, const char* materialLibrary) override;
    // Only under another engine actor; a null or empty bone links to the
    // parent itself. On failure the instance stands alone under the engine.
    bool AttachTo(IPresentActor* parent, const char* bone) override;
    void Detach() override { m_pInstance->Detach(); }
    // The actor's scale times the instance's, axis by axis.
    void GetScale(float out[3]) const override;
    // The bone's frame as a child linked at it sees it: the bone with its
    // axes normalised, times the instance's world matrix (as of the last
    // update).
    bool GetBoneMatrix(const char* bone, float m[16]) const override;
    // Replaces the colours of every standard material of the skins (the
    // ground light the creature stands in).
    void SetColor(float r, float g, float b) override;
    void RenderSilhouette() override;
    void AppendSilhouette(std::vector<float>& xyz, std::vector<uint32_t>& indices) override;
    bool IsOutsideView() const override;

    qv_base::QV_ActorInstance& GetInstance() const { return *m_pInstance; }
    // The instance's mesh (skin instance) of that name, or null: the hover
    // test looks for "hs_mousehit", then "hd_mousehit".
    qv_base::QV_SkinInstance* FindMesh(const char* name) const { return m_pInstance->FindSkinInstance(name); }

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
    mutable std::string m_strSkinName;   // the answer of GetSkinName
};

class CPresentEngineActors final : public IPresentActorSystem {
public:
    // device may be null (instances are then built without device buffers).
    CPresentEngineActors(qv_base::QvEngineActor& engine, qv_graph::QvgDevice* device);
    ~CPresentEngineActors() override;
    CPresentEngineActors(const CPresentEngineActors&) = delete;
    CPresentEngineActors& operator=(const CPresentEngineActors&) = delete;

    std::unique_ptr<IPresentActor> CreateInstance(const char* name) override;
    uint32_t LoadByName(int32_t kind, const char* name) override;
    void ReleaseData(uint32_t handle) override;
    size_t HeldDataCount() const { return m_mapData.size(); }
    qv_graph::QvgDevice* GetDevice() const { return m_pDevice; }

private:
    qv_base::QvEngineActor& m_Engine;
    qv_graph::QvgDevice* m_pDevice;
    std::map<uint32_t, qv_base::QV_ObjectData*> m_mapData;
    uint32_t m_dwNextData = 1;
};
