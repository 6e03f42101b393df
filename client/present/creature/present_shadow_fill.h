#pragma once
// The real-time shadow for a graphics device that rasterises in software:
// the same picture as CPresentShadowDevice's, but the silhouette is filled
// on the processor into a 256 x 256 picture (the creature's triangles seen
// from the shadow camera, one flat grey on black) and sent to a dynamic
// texture, not drawn into a render target. On a software renderer a target
// drawn and then sampled within a frame costs the main thread a finish of
// every draw queued before it and a new scene after it, several times what
// filling the silhouette here costs; on a graphics card the render target
// is the cheaper one. The receiver is drawn as CPresentShadowDevice draws it.
// Its pixels are those a target would hold: covered where a pixel's centre
// (on integer coordinates, as the device's rasteriser places them) lies
// inside a triangle, ties broken by the top-left rule, both faces counted.
// The receiver's draw puts back every device state it changes. The device
// must outlive this object. Main thread only.
#include "present_shadow.h"
#include "qvg_device.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CPresentShadowFill final : public IPresentShadowDevice {
public:
    // The silhouette's colour: the grey of its material (0.5), opaque.
    static constexpr uint32_t SILHOUETTE_COLOR = 0xFF7F7F7Fu;
    // Silhouettes take turns over this many textures: one sent while the
    // last frame's draw may still read another waits for nothing.
    static constexpr int32_t TEXTURE_TURNS = 2;

    explicit CPresentShadowFill(qv_graph::QvgDevice& device) : m_Device(device) {}
    ~CPresentShadowFill() override;
    CPresentShadowFill(const CPresentShadowFill&) = delete;
    CPresentShadowFill& operator=(const CPresentShadowFill&) = delete;

    // Starts an empty silhouette seen through the camera (the textures made
    // on first use); the graphics device is not touched until EndSilhouette.
    bool BeginSilhouette(const SShadowCamera& camera) override;
    bool TakesTriangles() const override { return true; }
    // Fills the pixels whose centres lie inside the triangles; a triangle
    // with a corner behind the camera's near plane, far off the picture or
    // past the positions is dropped.
    void DrawSilhouette(const float* xyz, int32_t vertexCount, const uint32_t* indices, int32_t indexCount) override;
    // Sends what changed of the silhouette to the next texture in turn.
    void EndSilhouette() override;
    // Draws only the receiver's triangles that can sample the silhouette:
    // the rest would multiply the ground by one (their texels are black), so
    // leaving them out draws the same pixels for less of the device's work.
    void DrawReceiver(const SShadowVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                      int32_t indexCount) override;
    void Forget() override;
    // The device this shadow draws on.
    qv_graph::QvgDevice& GetDevice() const { return m_Device; }
    // The texture holding the last silhouette; 0 until the first one (or
    // when the device could not make it).
    int32_t GetTarget() const { return m_iTurn >= 0 ? m_aTexture[size_t(m_iTurn)].iHandle : 0; }
    // Stage 1 carries "shadow_alpha" (the device has two stages and the texture).
    bool IsTwoStage() const { return m_bTwoStage; }
    int32_t GetAlphaTexture() const { return m_iAlpha; }
    // The silhouette's pixels (SHADOW_TARGET_SIZE rows, top row first):
    // SILHOUETTE_COLOR where covered, 0 elsewhere.
    const std::vector<uint32_t>& GetPixels() const { return m_Pixels; }

private:
    // A rectangle of pixels, x0 <= x < x1, y0 <= y < y1; empty when x0 >= x1.
    struct SRect {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
        // The smallest rectangle holding both.
        SRect Join(const SRect& o) const {
            if (IsEmpty()) return o;
            if (o.IsEmpty()) return *this;
            return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
        }
    };
    struct STexture {
        int32_t iHandle = 0;
        SRect held;   // where it holds the silhouette it was last sent
    };

    void MakeResources();
    void FillTriangle(const int64_t a[2], const int64_t b[2], const int64_t c[2]);

    qv_graph::QvgDevice& m_Device;
    bool m_bMade = false;
    std::array<STexture, TEXTURE_TURNS> m_aTexture{};
    int32_t m_iTurn = -1;
    int32_t m_iAlpha = 0;
    bool m_bTwoStage = false;

    bool m_bInSilhouette = false;
    float m_afTexture[16] = {};   // the camera's world-to-texture matrix
    float m_fNear = 0.0f;
    std::vector<uint32_t> m_Pixels;
    SRect m_Drawn;   // the pixels covered since BeginSilhouette
    std::vector<uint16_t> m_Shaded;   // the receiver's triangles kept for the draw
};

// The shadow device suited to the graphics device: CPresentShadowFill on a
// software rasteriser, else CPresentShadowDevice.
std::unique_ptr<IPresentShadowDevice> CreatePresentShadowDevice(qv_graph::QvgDevice& device);
