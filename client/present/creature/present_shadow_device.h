#pragma once
// The real-time shadow on the engine's graphics device: one 256 x 256 render
// target and the "shadow_alpha" edge texture, made on first use and kept
// until this object goes; the silhouette is drawn into the target from the
// shadow camera in one flat grey (whatever textures and lights the frame's
// last draw left on the device), then the receiver is drawn over the ground
// with the target projected on it and filtered, darkening what lies under
// the creature to a soft-edged shade of its own colour. Every device state
// either step changes is put back as it was. The device must outlive this
// object. Main thread only.
#include "present_shadow.h"
#include "qvg_device.h"
#include "qvm_camera.h"
#include "qvm_matrix.h"

#include <cstdint>

class CPresentShadowDevice final : public IPresentShadowDevice {
public:
    // The texture factor the silhouette's grey is multiplied with: white
    // keeps the grey, so the ground under the silhouette is halved.
    static constexpr uint32_t SHADOW_FACTOR = 0xFFFFFFFFu;
    // The silhouette's colour: the grey of its material (0.5), opaque.
    static constexpr uint32_t SILHOUETTE_COLOR = 0xFF7F7F7Fu;
    // The receiver vertex: position and two texture coordinate pairs (28 bytes).
    static constexpr uint32_t RECEIVER_FORMAT = qv_graph::QVGFVF_XYZ | qv_graph::QVGFVF_TEX2;

    explicit CPresentShadowDevice(qv_graph::QvgDevice& device) : m_Device(device) {}
    ~CPresentShadowDevice() override;
    CPresentShadowDevice(const CPresentShadowDevice&) = delete;
    CPresentShadowDevice& operator=(const CPresentShadowDevice&) = delete;

    bool BeginSilhouette(const SShadowCamera& camera) override;
    void EndSilhouette() override;
    void DrawReceiver(const SShadowVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                      int32_t indexCount) override;

    // The render states that the device's render-state blocks set for each
    // draw (alpha test, culling, blending and its factors).
    static bool IsBlockState(int32_t state);
    // Drops the target and texture without releasing them (their device was
    // destroyed); the next silhouette makes them again.
    void Forget() override {
        m_iTarget = m_iAlpha = 0;
        m_bMade = m_bTwoStage = false;
    }
    // The device this shadow draws on (the silhouette's actors draw there too).
    qv_graph::QvgDevice& GetDevice() const { return m_Device; }
    // 0 until the first silhouette (or when the device could not make it).
    int32_t GetTarget() const { return m_iTarget; }
    // Stage 1 carries "shadow_alpha" (the device has two stages and the texture).
    bool IsTwoStage() const { return m_bTwoStage; }

private:
    void MakeResources();

    qv_graph::QvgDevice& m_Device;
    bool m_bMade = false;
    int32_t m_iTarget = 0;
    int32_t m_iAlpha = 0;
    bool m_bTwoStage = false;
    qv_base::QvCamera m_Camera;

    // What BeginSilhouette changed, for EndSilhouette.
    bool m_bInSilhouette = false;
    qv_base::QvCamera* m_pSavedCamera = nullptr;
    qv_base::QvMatrix16 m_matSavedView;
    qv_base::QvMatrix16 m_matSavedProjection;
    bool m_bSavedFog = false;
    qv_graph::QvgMaterial m_SavedMaterial;
    // The flat grey the skins are drawn in: no texture, no lighting.
    qv_graph::QvgRenderState m_SilhouetteState;
};

// The receiver over the ground with the silhouette texture projected on it
// (stage 0, filtered and clamped) and, when twoStage, "shadow_alpha" in
// stage 1: the ground multiplied by one minus the silhouette's grey. World
// identity, no lighting, fog or depth writes; every device state changed is
// put back but those the render-state blocks own (IsBlockState).
void DrawShadowReceiver(qv_graph::QvgDevice& device, int32_t silhouetteTexture, int32_t alpha, bool twoStage,
                        const SShadowVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                        int32_t indexCount);
