#pragma once
// KbxSceneRenderDrawer: the drawing half that a scene graph is given
// (KbxSceneGraph::SetDrawer). It owns the sky box and the passes with their
// shadow textures and water state, keeps the passes' switches and lighting
// in step with the graph every pass, loads the light icon, and fronts the
// library models (load on demand, actor instances) for the graph's logic.
// Main thread only.
#include "kbx_scene_drawer.h"
#include "kbx_scene_render.h"
#include "kbx_sky.h"

#include <memory>

// The pixel program of two-stage ground layers: colour = diffuse x texture 0
// + specular x texture 1 (the detail), alpha = diffuse alpha.
inline constexpr const char* KBX_TERRAIN_PIXEL_SHADER =
    "ps.1.0\ntex t0\ntex t1\nmul r0, v0, t0\nmul r1, v1, t1\nadd r0, r0, r1\nmov r0.a, v0\n";

class KbxSceneRenderDrawer final : public IKbxSceneDrawer {
public:
    KbxSceneRenderDrawer();
    ~KbxSceneRenderDrawer() override;

    [[nodiscard]] bool Init(KbxSceneGraph& graph, qv_graph::QvgDevice& device) override;
    void Shutdown(KbxSceneGraph& graph, qv_graph::QvgDevice* device) override;
    void OnDeviceLost(KbxSceneGraph& graph) override;
    void OnDeviceDestroy(KbxSceneGraph& graph) override;
    void OnSkyChanged(KbxSceneGraph& graph) override;
    void SetSkyFogColor(uint32_t color) override;
    void UpdateShadows(KbxSceneGraph& graph, qv_base::QvCamera& camera) override;
    [[nodiscard]] bool RenderPass(KbxSceneGraph& graph, qv_base::QvCamera* camera, qv_graph::QvgDevice* device,
                                  uint32_t flags, int32_t frame) override;
    bool HasActorInstance(const KbxObject& object) const override;
    void SetActorActive(KbxObject& object, bool active) override;
    [[nodiscard]] bool LoadModel(KbxObject& object) override;
    // The segment from..to against the model's camera-collision part (both
    // windings), taken into the model's space through the inverse of its
    // actor's placement; a hit past `to` does not count. A model without an
    // actor instance or without such a part is never hit.
    bool HitCameraCollision(const KbxObject& object, const qv_base::QvVector3& from, const qv_base::QvVector3& to,
                            float* distance) const override;
    int32_t GetLoadedModelCount() const override;
    bool ToggleActorHelp() override;

    KbxScenePasses& Passes() { return m_passes; }
    KbxEnvSky* GetSky() const { return m_pSky.get(); }
    // Copies the graph's switches, lighting and sun into the passes and the models.
    void SyncSettings(KbxSceneGraph& graph, qv_graph::QvgDevice* device);

private:
    // The terrain pixel shader of two-stage layers (0 when the device cannot
    // make it: the fixed pipeline draws them).
    void MakePixelShader(qv_graph::QvgDevice* device);
    // Deletes it on the device; the next pass on a device makes it again.
    void ReleasePixelShader(qv_graph::QvgDevice* device);

    KbxScenePasses m_passes;
    std::unique_ptr<KbxEnvSky> m_pSky;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    bool m_bHelp = false;
    bool m_bPixelShaderTried = false;
};
