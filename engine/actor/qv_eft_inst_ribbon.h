#pragma once
// QV_EftInstRibbon: weapon-style trails baked with the actor's animation. A
// key of the ribbon's track starts a segment at its frame; until its end
// frame each segment draws the baked samples of the last few frames (two
// bones' trail samples, or the cross-sections of a point-grid skin), faded
// by each sample's age. Baked data is read with bounds checks: a frame or a
// sample that the data does not hold is left out. Main thread only.
#include "qv_effect_instance.h"
#include "qvg_device.h"

#include <cstdint>
#include <vector>

namespace qv_base {

struct SBone;
class QV_SkinSpec;

struct SRibbonSegment {
    SRibbonKey m_key;
    int32_t m_iStart = 0;        // frame at which it was spawned
    int32_t m_iEnd = 0;          // the key's end frame
    int32_t m_iTextureFrame = 1;
    float m_aColor[3] = {1, 1, 1};
    float m_aStartColor[3] = {1, 1, 1};
    float m_aMiddleColor[3] = {1, 1, 1};
    float m_aEndColor[3] = {1, 1, 1};
    float m_fPeak = 0.5f;
    float m_fAlpha = 1.0f;
};

class QV_EftInstRibbon final : public QV_EffectInstance {
    QV_OBJECT_DECLARE(QV_EftInstRibbon)
public:
    // A frame step this long or longer spawns but neither updates nor retires.
    static constexpr uint32_t MAX_UPDATE_STEP = 100;

    QV_EftInstRibbon() = default;
    ~QV_EftInstRibbon() override;
    QV_EftInstRibbon(const QV_EftInstRibbon&) = delete;
    QV_EftInstRibbon& operator=(const QV_EftInstRibbon&) = delete;

    void BindEffect(QV_Effect* effect) override;
    void Detach() override;
    void OnDataChange(int code, int index) override;
    bool NeedsTick() const override { return true; }
    void Tick(uint32_t elapsedMs) override { (void)elapsedMs; }
    bool HasKeys() const override;
    void SetFrame(uint32_t frame) override;
    [[nodiscard]] bool Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) override;
    void Render(qv_graph::QvgDevice* device, int mode) override;
    bool IsFinished() const override { return m_vecSegments.empty(); }

    // Oldest first.
    const std::vector<SRibbonSegment>& Segments() const { return m_vecSegments; }
    uint32_t LastFrame() const { return m_dwLastFrame; }
    const qv_graph::QvgRenderState& RenderState() const { return m_renderState; }
    // The frames a segment draws at the last frame, newest first (the frame
    // count of the fade window, at most back to the spawn frame).
    std::vector<int32_t> DrawnFrames(const SRibbonSegment& segment) const;

private:
    struct Geometry;
    void ReleaseTextures();
    void UpdateSegment(SRibbonSegment& segment, uint32_t frame) const;
    // The last sample index usable in trail frame m of both bones, or -1.
    int32_t BoneSampleLast(int32_t frame) const;
    bool ShapeHasFrame(int32_t frame) const;
    bool BuildGeometry(const SRibbonSegment& segment, Geometry& out) const;
    void DrawPasses(qv_graph::QvgDevice* device, const Geometry& geometry);

    QV_EffectRibbon* m_pRibbon = nullptr;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    std::vector<SRibbonSegment> m_vecSegments;
    qv_graph::QvgRenderState m_renderState;
    QV_EffectOwner* m_pOwner = nullptr;
    const SBone* m_pBoneA = nullptr;
    const SBone* m_pBoneB = nullptr;
    uint32_t m_dwLastFrame = 0;
    int32_t m_iTexture1 = 0;
    int32_t m_iTexture2 = 0;
    const QV_SkinSpec* m_pShape = nullptr;
};

}  // namespace qv_base
