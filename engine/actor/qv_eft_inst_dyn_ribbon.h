#pragma once
// QV_EftInstDynRibbon: a trail behind two bones of a moving owner. At a
// fixed interval it samples the bones' world positions (only when one of
// them moved more than a unit) and keeps the samples, oldest first, until
// they are older than hold + fade-in + fade-out. Main thread only.
#include "qv_effect_instance.h"
#include "qvg_device.h"

#include <cstdint>
#include <vector>

namespace qv_base {

struct SDynRibbonSample {
    int32_t m_iTime = 0;   // the instance's age when taken
    QvVector3 m_vA{0, 0, 0};
    QvVector3 m_vB{0, 0, 0};
};

class QV_EftInstDynRibbon final : public QV_EffectInstance {
    QV_OBJECT_DECLARE(QV_EftInstDynRibbon)
public:
    // A tick this long or longer takes no sample.
    static constexpr uint32_t MAX_SAMPLING_TICK_MS = 1000;

    void BindEffect(QV_Effect* effect) override;
    void Detach() override;
    void OnDataChange(int code, int index) override;
    bool NeedsTick() const override { return true; }
    void Tick(uint32_t elapsedMs) override;
    bool HasKeys() const override;
    void SetFrame(uint32_t frame) override;
    [[nodiscard]] bool Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) override;
    void Render(qv_graph::QvgDevice* device, int mode) override;
    bool IsFinished() const override { return m_vecSamples.empty(); }

    // Oldest first.
    const std::vector<SDynRibbonSample>& Samples() const { return m_vecSamples; }
    int32_t Age() const { return m_iAge; }
    int32_t TextureFrame() const { return m_iTextureFrame; }
    // The fade of a sample taken ageMs ago (times the alpha multiplier) and
    // its colour; zero-length phases count as complete.
    float SampleAlpha(int32_t ageMs) const;
    QvVector3 SampleColor(int32_t ageMs) const;
    const qv_graph::QvgRenderState& RenderState() const { return m_renderState; }

private:
    int64_t Life() const;
    void ReleaseTextures();

    QV_EffectDynRibbon* m_pRibbon = nullptr;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    std::vector<SDynRibbonSample> m_vecSamples;
    QV_EffectOwner* m_pOwner = nullptr;
    const QvMatrix12* m_pBoneA = nullptr;
    const QvMatrix12* m_pBoneB = nullptr;
    int32_t m_iTimer = 0;
    bool m_bEmit = true;
    int32_t m_iAge = 0;
    int32_t m_iTextureFrame = 1;
    qv_graph::QvgRenderState m_renderState;
    int32_t m_iTexture1 = 0;   // held outside the stage, given back at Detach
    int32_t m_iTexture2 = 0;
};

}  // namespace qv_base
