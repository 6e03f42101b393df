#include "qv_eft_inst_dyn_ribbon.h"

#include "qv_math.h"

#include <algorithm>
#include <cmath>

namespace qv_base {
namespace {

float Distance(const QvVector3& a, const QvVector3& b) {
    const QvVector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

QvVector3 Lerp3(const float a[3], const float b[3], float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

}  // namespace

void QV_EftInstDynRibbon::Attach(QV_Effect* effect) {
    QV_EffectInstance::Attach(effect);
    m_pRibbon = dynamic_cast<QV_EffectDynRibbon*>(effect);
}

void QV_EftInstDynRibbon::Detach() {
    QV_EffectInstance::Detach();
    m_vecSamples.clear();
}

bool QV_EftInstDynRibbon::Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) {
    m_pDevice = device;
    m_pOwner = owner;
    OnDataChange(0, 0);
    return true;
}

void QV_EftInstDynRibbon::OnDataChange(int, int) {
    m_pBoneA = m_pBoneB = nullptr;
    if (!m_pRibbon || !m_pOwner) return;
    m_pBoneA = m_pOwner->FindBoneMatrix(m_pRibbon->m_param.m_strBoneA);
    m_pBoneB = m_pOwner->FindBoneMatrix(m_pRibbon->m_param.m_strBoneB);
}

bool QV_EftInstDynRibbon::HasKeys() const { return m_pRibbon && m_pRibbon->m_param.m_track.GetKeyCount() > 0; }

void QV_EftInstDynRibbon::SetFrame(uint32_t frame) {
    if (!m_pRibbon) return;
    uint8_t emit = 0;
    if (m_pRibbon->m_param.m_track.GetStep(frame, &SDynRibbonKey::m_byEmit, emit)) m_bEmit = emit != 0;
}

int64_t QV_EftInstDynRibbon::Life() const {
    const SDynRibbonParams& d = m_pRibbon->m_param;
    return int64_t(d.m_iHold) + d.m_iFadeIn + d.m_iFadeOut;
}

void QV_EftInstDynRibbon::Tick(uint32_t elapsedMs) {
    if (!m_pRibbon) return;
    const SDynRibbonParams& d = m_pRibbon->m_param;
    const int32_t dt = int32_t(std::min<uint32_t>(elapsedMs, INT32_MAX));
    m_iTimer = int32_t(std::min<int64_t>(int64_t(m_iTimer) + dt, INT32_MAX));
    m_iAge = int32_t(std::min<int64_t>(int64_t(m_iAge) + dt, INT32_MAX));

    const bool clockRunning = m_pOwner && m_pOwner->IsClockRunning();
    if (d.m_iSampleInterval < m_iTimer && !clockRunning) {
        m_iTimer = 0;
        if (m_bEmit && elapsedMs < MAX_SAMPLING_TICK_MS) {
            QvVector3 a{0, 0, 0}, b{0, 0, 0};
            if (m_pBoneA && m_pBoneB && m_pOwner) {
                const QvMatrix12 world = m_pOwner->GetWorldMatrix();
                QvMatrix12 ma, mb;
                qvmMultiplyMatrix12(ma, *m_pBoneA, world);
                qvmMultiplyMatrix12(mb, *m_pBoneB, world);
                a = ma.Row(3);
                b = mb.Row(3);
            }
            if (m_vecSamples.empty() || Distance(a, m_vecSamples.back().m_vA) > 1.0f ||
                Distance(b, m_vecSamples.back().m_vB) > 1.0f)
                m_vecSamples.push_back({m_iAge, a, b});
        }
    }
    const int64_t life = Life();
    std::erase_if(m_vecSamples, [&](const SDynRibbonSample& s) { return life < int64_t(m_iAge) - s.m_iTime; });

    // Sheet sizes and the frame time come from data: at least 1 each.
    const int64_t frames =
        std::min<int64_t>(int64_t(std::max(d.m_iSheetColumns, 1)) * std::max(d.m_iSheetRows, 1), INT32_MAX);
    if (d.m_byRandomFrame)
        m_iTextureFrame = int32_t(qvmRand() % frames + 1);
    else
        m_iTextureFrame = int32_t(m_iAge / std::max(d.m_iSheetFrameTime, 1) % frames + 1);
}

float QV_EftInstDynRibbon::SampleAlpha(int32_t ageMs) const {
    if (!m_pRibbon) return 0.0f;
    const SDynRibbonParams& d = m_pRibbon->m_param;
    const double f = ageMs;
    const double fadeIn = d.m_iFadeIn, hold = d.m_iHold, fadeOut = d.m_iFadeOut;
    double curve;
    if (f < 0)
        curve = 0;
    else if (f < fadeIn)
        curve = f / fadeIn;   // fadeIn > f >= 0 here
    else if (f < fadeIn + hold)
        curve = 1;
    else if (f < double(Life()))
        curve = fadeOut > 0 ? 1 - (f - fadeIn - hold) / fadeOut : 0;
    else
        curve = 0;
    return float(curve) * d.m_fAlpha;
}

QvVector3 QV_EftInstDynRibbon::SampleColor(int32_t ageMs) const {
    if (!m_pRibbon) return {1, 1, 1};
    const SDynRibbonParams& d = m_pRibbon->m_param;
    const float life = float(Life());
    const float peak = life * d.m_fPeak;
    const float f = float(ageMs);
    if (peak > f) return Lerp3(d.m_aStart, d.m_aMiddle, peak > 0 ? f / peak : 1.0f);
    const float rest = life * (1.0f - d.m_fPeak);
    float t = rest > 0 ? (f - peak) / rest : 1.0f;
    if (!std::isfinite(t)) t = 1.0f;
    return Lerp3(d.m_aMiddle, d.m_aEnd, t);
}

void QV_EftInstDynRibbon::Render(qv_graph::QvgDevice*, int) {}

}  // namespace qv_base
