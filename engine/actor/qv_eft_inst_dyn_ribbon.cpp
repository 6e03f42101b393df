/*
 * Records pairs of bone positions over time and draws them as a fading, textured strip. BindEffect
 * has to come before Init, because Init calls OnDataChange, which needs the bound effect to load
 * the textures, set up the render state and look up the bones. SetFrame switches sampling on and
 * off, Tick advances the age, adds and drops samples and picks the sheet frame, and Render turns
 * what is stored into a triangle strip. Samples carry the instance's age at the time they were
 * taken, so their colour and fade follow from the difference to the current age.
 */
#include "qv_eft_inst_dyn_ribbon.h"

#include "qv_blend_mode.h"
#include "qv_effect_draw.h"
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

// The cast gives null when the effect is of another type; Tick, SetFrame, OnDataChange and Render
// all test for that and then take no samples and draw nothing.
void QV_EftInstDynRibbon::BindEffect(QV_Effect* effect) {
    QV_EffectInstance::BindEffect(effect);
    m_pRibbon = dynamic_cast<QV_EffectDynRibbon*>(effect);
}

void QV_EftInstDynRibbon::ReleaseTextures() {
    qvReleaseEffectTexture(m_pDevice, m_iTexture1);
    qvReleaseEffectTexture(m_pDevice, m_iTexture2);
}

void QV_EftInstDynRibbon::Detach() {
    QV_EffectInstance::Detach();
    ReleaseTextures();
    if (m_pDevice) m_pDevice->ReleaseShader(&m_renderState);
    // With no samples left, IsFinished reports true.
    m_vecSamples.clear();
}

bool QV_EftInstDynRibbon::Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) {
    m_pDevice = device;
    m_pOwner = owner;
    OnDataChange(0, 0);
    return true;
}

// Can run again on an instance in use. The old textures go back before new ones are loaded, and
// the bones are cleared first, so a missing effect or owner leaves null pointers that Tick and
// Render test for. Samples already taken are kept.
void QV_EftInstDynRibbon::OnDataChange(int, int) {
    using namespace qv_graph;
    ReleaseTextures();
    m_pBoneA = m_pBoneB = nullptr;
    if (!m_pRibbon) return;
    const SDynRibbonParams& d = m_pRibbon->m_param;
    m_iTexture1 = qvLoadEffectTexture(m_pDevice, d.m_strTexture1);
    m_iTexture2 = qvLoadEffectTexture(m_pDevice, d.m_strTexture2);
    QvgRenderState& rs = m_renderState;
    rs = QvgRenderState{};
    rs.iStageCount = 1;
    // The strip twists with the bones, so both of its faces must show.
    rs.bTwoSided = true;
    rs.dwTextureFactor = 0xFFFFFFFF;
    QvgTextureStage& stage = rs.aStages[0];
    stage.iColorOp = QVGTOP_MODULATE;
    stage.iColorArg1 = QVGTA_TEXTURE;
    stage.iColorArg2 = QVGTA_DIFFUSE;
    // Colour is the texture times the vertex colour, but alpha comes from the vertex alone. The
    // value from SampleAlpha therefore reaches the blend without the texture's own alpha.
    stage.iAlphaOp = QVGTOP_SELECTARG1;
    stage.iAlphaArg1 = QVGTA_DIFFUSE;
    if (!m_pOwner) return;
    m_pBoneA = m_pOwner->FindBoneMatrix(m_pRibbon->m_param.m_strBoneA);
    m_pBoneB = m_pOwner->FindBoneMatrix(m_pRibbon->m_param.m_strBoneB);
}

bool QV_EftInstDynRibbon::HasKeys() const { return m_pRibbon && m_pRibbon->m_param.m_track.GetKeyCount() > 0; }

void QV_EftInstDynRibbon::SetFrame(uint32_t frame) {
    if (!m_pRibbon) return;
    uint8_t emit = 0;
    // If the track yields nothing for this frame, m_bEmit keeps its last value. It starts as true,
    // so such a ribbon goes on sampling.
    if (m_pRibbon->m_param.m_track.GetStep(frame, &SDynRibbonKey::m_byEmit, emit)) m_bEmit = emit != 0;
}

// Added up in 64 bits, since three int32 values from data can exceed the int32 range. Callers must
// have checked m_pRibbon first.
int64_t QV_EftInstDynRibbon::Life() const {
    const SDynRibbonParams& d = m_pRibbon->m_param;
    return int64_t(d.m_iHold) + d.m_iFadeIn + d.m_iFadeOut;
}

void QV_EftInstDynRibbon::Tick(uint32_t elapsedMs) {
    if (!m_pRibbon) return;
    const SDynRibbonParams& d = m_pRibbon->m_param;
    // Both counters stop at INT32_MAX. Wrapping to a negative value would upset the age
    // differences that expiry and fading rest on.
    const int32_t dt = int32_t(std::min<uint32_t>(elapsedMs, INT32_MAX));
    m_iTimer = int32_t(std::min<int64_t>(int64_t(m_iTimer) + dt, INT32_MAX));
    m_iAge = int32_t(std::min<int64_t>(int64_t(m_iAge) + dt, INT32_MAX));

    const bool clockRunning = m_pOwner && m_pOwner->IsClockRunning();
    // The interval must be exceeded, and the remainder is dropped: with an interval of 50 and
    // ticks of 16 ms the timer reads 16, 32, 48, 64, and the fourth tick samples. While the
    // owner's clock runs the timer keeps growing but nothing is sampled; old samples still expire
    // below.
    if (d.m_iSampleInterval < m_iTimer && !clockRunning) {
        m_iTimer = 0;
        if (m_bEmit && elapsedMs < MAX_SAMPLING_TICK_MS) {
            QvVector3 a{0, 0, 0}, b{0, 0, 0};
            if (m_pBoneA && m_pBoneB && m_pOwner) {
                const QvMatrix12 world = m_pOwner->GetWorldMatrix();
                QvMatrix12 ma, mb;
                qvmMultiplyMatrix12(ma, *m_pBoneA, world);
                qvmMultiplyMatrix12(mb, *m_pBoneB, world);
                // Row 3 of the product is the bone's position in the world. Storing that keeps old
                // samples in place when the owner moves on.
                a = ma.Row(3);
                b = mb.Row(3);
            }
            // Compared with the newest stored pair, not with the last tick, so slow movement adds
            // up until it passes one unit.
            if (m_vecSamples.empty() || Distance(a, m_vecSamples.back().m_vA) > 1.0f ||
                Distance(b, m_vecSamples.back().m_vB) > 1.0f)
                m_vecSamples.push_back({m_iAge, a, b});
        }
    }
    const int64_t life = Life();
    // A sample exactly as old as the life passes this test, but SampleAlpha already gives it 0.
    std::erase_if(m_vecSamples, [&](const SDynRibbonSample& s) { return life < int64_t(m_iAge) - s.m_iTime; });

    // Sheet sizes and the frame time come from data: at least 1 each.
    const int64_t frames =
        std::min<int64_t>(int64_t(std::max(d.m_iSheetColumns, 1)) * std::max(d.m_iSheetRows, 1), INT32_MAX);
    // Frames count from 1. On a 4 by 2 sheet at 100 ms per frame, an age of 250 gives 250 / 100 =
    // 2, then 2 % 8 + 1 = 3; after frame 8 the count starts over.
    if (d.m_byRandomFrame)
        m_iTextureFrame = int32_t(qvmRand() % frames + 1);
    else
        m_iTextureFrame = int32_t(m_iAge / std::max(d.m_iSheetFrameTime, 1) % frames + 1);
}

// Rises over the fade-in, stays at 1 for the hold and falls over the fade-out. With 100, 200 and
// 100 ms, age 50 gives 0.5, age 250 gives 1 and age 350 gives 1 - 50 / 100 = 0.5, each times
// m_fAlpha.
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
    // The peak is a share of the whole life. With a life of 400 and a ratio of 0.25 it lies at
    // 100: age 50 is halfway from start to middle, and age 250 is (250 - 100) / 300 = 0.5 of the
    // way from middle to end.
    const float peak = life * d.m_fPeak;
    const float f = float(ageMs);
    if (peak > f) return Lerp3(d.m_aStart, d.m_aMiddle, peak > 0 ? f / peak : 1.0f);
    const float rest = life * (1.0f - d.m_fPeak);
    float t = rest > 0 ? (f - peak) / rest : 1.0f;
    if (!std::isfinite(t)) t = 1.0f;
    return Lerp3(d.m_aMiddle, d.m_aEnd, t);
}

void QV_EftInstDynRibbon::Render(qv_graph::QvgDevice* device, int) {
    using namespace qv_graph;
    if (!m_pRibbon || !device || m_vecSamples.empty() || !m_pBoneA || !m_pBoneB) return;
    const SDynRibbonParams& d = m_pRibbon->m_param;
    // Lighting and the diffuse source are read here so that the end of the method can put them
    // back. Depth writing has no saved value: it is set to 1 at the end.
    const uint32_t lighting = device->GetRenderState(QVGRS_LIGHTING);
    device->SetRenderState(QVGRS_LIGHTING, 0);
    device->SetVertexFormat(EFFECT_VERTEX_FORMAT);
    const uint32_t diffuseSource = device->GetRenderState(QVGRS_DIFFUSEMATERIALSOURCE);
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, EFFECT_MCS_COLOR1);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 0);
    if (!d.m_byDepthTest) device->SetRenderState(QVGRS_ZENABLE, 0);

    const size_t n = m_vecSamples.size();
    QV_EffectStreams* streams = qvGetEffectStreams(device);
    uint32_t id = 0;
    auto* vertices = static_cast<SEffectVertex*>(
        n <= 32768 ? streams->LockVertices(uint32_t(n * 2 * sizeof(SEffectVertex)), sizeof(SEffectVertex), &id)
                   : nullptr);
    // With more than 32768 samples, or when the lock fails, nothing is drawn, but the states below
    // are still put back.
    if (vertices) {
        const int32_t columns = std::max(d.m_iSheetColumns, 1);
        const int32_t rows = std::max(d.m_iSheetRows, 1);
        const int32_t t = std::max(m_iTextureFrame, 0);
        for (size_t k = 0; k < n; ++k) {
            const SDynRibbonSample& sample = m_vecSamples[k];
            const int32_t age = int32_t(std::clamp<int64_t>(int64_t(m_iAge) - sample.m_iTime, INT32_MIN, INT32_MAX));
            const QvVector3 color = SampleColor(age);
            const uint32_t argb = qvEffectColor(color.x, color.y, color.z, SampleAlpha(age));
            // One sample: the strip has no triangle, any s will do.
            const float s = n > 1 ? std::clamp(1.0f - float(k) / float(n - 1), 0.01f, 0.99f) : 0.99f;
            // Sample 0 is the oldest, so v runs from 0.01 at the tail to 0.99 at the newest pair.
            // Three samples give 0.01, 0.5 and 0.99.
            float uA = 0.01f, uB = 0.99f, v = 1 - s;
            if (d.m_byAnimatedSheet) {
                uA = float(t % columns) / float(columns);
                uB = float(t % columns + 1) / float(columns);
                v = 1 - (float(t / columns) / float(rows) + s / float(rows));
            }
            vertices[2 * k] = {sample.m_vA.x, sample.m_vA.y, sample.m_vA.z, argb, uA, v};
            vertices[2 * k + 1] = {sample.m_vB.x, sample.m_vB.y, sample.m_vB.z, argb, uB, v};
        }
        // The vertices are already in world space; an owner's matrix here would move them twice.
        QvMatrix16 identity;
        identity.SetIdentity();
        device->SetTransform(QVGTS_WORLD, &identity);
        streams->UnlockVertices(id);
        device->SetStream(0, id);
        const int32_t vertexCount = int32_t(2 * n);
        // A strip has two triangles fewer than vertices: 3 samples make 6 vertices and 4
        // triangles.
        const int32_t triangles = vertexCount - 2;
        const struct {
            int32_t blend;
            int32_t texture;
        } passes[2] = {{d.m_iBlend1, m_iTexture1}, {d.m_iBlend2, m_iTexture2}};
        for (int pass = 0; pass < 2 && triangles > 0; ++pass) {
            // The second pass draws the same vertices again with its own blend mode, and only if a
            // second texture was loaded.
            if (pass == 1 && m_iTexture2 == 0) break;
            m_renderState.bAlphaBlend = passes[pass].blend != 0;
            qvApplyBlendMode(passes[pass].blend, m_renderState, device, 1.0f);
            m_renderState.aStages[0].iTexture = passes[pass].texture;
            device->SetShader(&m_renderState);
            device->DrawPrimitiveVB(QVGPT_TRIANGLESTRIP, 0, vertexCount, triangles);
            qvAddEffectTriangles(EEffectTriangles::Ribbon, triangles);
            qvRestoreBlendMode(passes[pass].blend, m_renderState, device);
        }
    }

    if (!d.m_byDepthTest) device->SetRenderState(QVGRS_ZENABLE, 1);
    device->EndShader(&m_renderState);
    m_renderState.aStages[0].iTexture = 0;   // borrowed while drawing
    device->SetRenderState(QVGRS_LIGHTING, lighting);
    device->SetRenderState(QVGRS_DIFFUSEMATERIALSOURCE, diffuseSource);
    device->SetRenderState(QVGRS_ZWRITEENABLE, 1);
}

}  // namespace qv_base
