/*
 * Draws fading copies of an owner at places it has passed. Init stores the device and owner and
 * makes the ghost actor if the data names one; Tick ages the snapshots and takes new ones; Render
 * draws them through the ghost or, without one, by redrawing the owner. SetFrame switches the
 * effect on and off from its track. Tick still ages old snapshots while it is off.
 */
#include "qv_eft_inst_blur.h"

#include "qvg_device.h"

#include <algorithm>
#include <cmath>

namespace qv_base {

QV_EftInstBlur::QV_EftInstBlur() { m_matLast.SetIdentity(); }

QV_EftInstBlur::~QV_EftInstBlur() { ReleaseGhost(); }

// The owner made the ghost and must take it back. After Detach the pointer is null, so the
// destructor no longer touches the owner.
void QV_EftInstBlur::ReleaseGhost() {
    if (m_pGhost && m_pOwner) m_pOwner->ReleaseEffectActor(m_pGhost);
    m_pGhost = nullptr;
}

void QV_EftInstBlur::Detach() {
    QV_EffectInstance::Detach();
    ReleaseGhost();
}

void QV_EftInstBlur::OnDataChange(int, int) {
    ReleaseGhost();
    if (!m_pBlur || !m_pOwner || m_pBlur->m_param.m_strGhostActor.empty()) return;
    m_pGhost = m_pOwner->CreateEffectActor(m_pBlur->m_param.m_strGhostActor, m_pDevice);
}

void QV_EftInstBlur::BindEffect(QV_Effect* effect) {
    QV_EffectInstance::BindEffect(effect);
    m_pBlur = dynamic_cast<QV_EffectBlur*>(effect);
}

bool QV_EftInstBlur::Init(qv_graph::QvgDevice* device, QV_EffectOwner* owner) {
    m_pDevice = device;
    m_pOwner = owner;
    OnDataChange(0, 0);
    return true;
}

bool QV_EftInstBlur::HasKeys() const { return m_pBlur && m_pBlur->m_param.m_track.GetKeyCount() > 0; }

void QV_EftInstBlur::SetFrame(uint32_t frame) {
    if (!m_pBlur) return;
    uint8_t enabled = 0;
    if (m_pBlur->m_param.m_track.GetStep(frame, &SBlurKey::m_byEnabled, enabled)) m_bEnabled = enabled != 0;
}

void QV_EftInstBlur::Tick(uint32_t elapsedMs) {
    if (!m_pBlur) return;
    const SBlurParams& d = m_pBlur->m_param;
    const int32_t dt = int32_t(std::min<uint32_t>(elapsedMs, INT32_MAX));
    m_iTimer = int32_t(std::min<int64_t>(int64_t(m_iTimer) + dt, INT32_MAX));
    // A negative life turns into a huge unsigned one, so such snapshots practically never expire.
    const uint32_t life = uint32_t(d.m_iLife);   // compared as unsigned
    std::erase_if(m_vecSnapshots, [&](SBlurSnapshot& s) {
        s.m_iDelay = int32_t(std::max<int64_t>(int64_t(s.m_iDelay) - dt, INT32_MIN));
        if (s.m_iDelay >= 1) return false;
        // The tick that ends the delay adds its whole time: a delay of 50 and a tick of 100 give
        // an age of 100, not 50.
        s.m_dwAge += elapsedMs;
        return s.m_dwAge >= life;
    });
    // The timer also runs while the effect is off, and must exceed the interval, not just reach
    // it.
    if (!m_pOwner || !m_bEnabled || d.m_iInterval >= m_iTimer) return;
    m_iTimer = 0;
    const QvMatrix16 m(m_pOwner->GetWorldMatrix());
    bool moved = false;
    // Compared with the last snapshot, not the last tick, so slow movement adds up until it
    // counts.
    for (int i = 0; i < 16; ++i) moved |= std::fabs(m.Ptr()[i] - m_matLast.Ptr()[i]) > 0.01f;
    if (!moved) return;
    SBlurSnapshot snapshot;
    snapshot.m_matWorld = m;
    snapshot.m_iFrame = qvTruncToInt(std::round(m_pOwner->GetPoseFrame()));
    snapshot.m_iDelay = d.m_iInterval;
    m_vecSnapshots.push_back(snapshot);
    m_matLast = m;
}

float QV_EftInstBlur::SnapshotAlpha(const SBlurSnapshot& snapshot) const {
    if (!m_pBlur) return 0.0f;
    const SBlurParams& d = m_pBlur->m_param;
    if (d.m_iLife == 0) return d.m_fAlphaEnd;
    const float t = float(snapshot.m_dwAge) / float(uint32_t(d.m_iLife));
    return d.m_fAlphaStart + (d.m_fAlphaEnd - d.m_fAlphaStart) * t;
}

void QV_EftInstBlur::Render(qv_graph::QvgDevice* device, int) {
    if (!m_pBlur || !m_bEnabled || !device) return;
    const SBlurParams& d = m_pBlur->m_param;
    if (d.m_byNoDepthTest) device->SetRenderState(qv_graph::QVGRS_ZENABLE, 0);
    if (m_pGhost) {
        // The ghost shows every snapshot from the moment it was taken.
        for (const SBlurSnapshot& snapshot : m_vecSnapshots) {
            m_pGhost->SetAlpha(SnapshotAlpha(snapshot));
            m_pGhost->SetTransform(snapshot.m_matWorld);
            m_pGhost->SetFrame(float(snapshot.m_iFrame));
            m_pGhost->Render(device, 3);
        }
    } else if (m_pOwner) {
        // The owner is redrawn without its effects, so the blur never recurses.
        const float alpha = m_pOwner->GetAlpha();
        for (const SBlurSnapshot& snapshot : m_vecSnapshots) {
            if (snapshot.m_iDelay > 0) continue;
            m_pOwner->SetAlpha(SnapshotAlpha(snapshot));
            m_pOwner->SetWorldMatrix(snapshot.m_matWorld);
            m_pOwner->RenderPass(device, 3, false, true);
            m_pOwner->RenderPass(device, 3, false, false);
        }
        // The loop overwrote the owner's own alpha, so it goes back even when no snapshot was
        // drawn.
        m_pOwner->SetAlpha(alpha);
    }
    if (d.m_byNoDepthTest) device->SetRenderState(qv_graph::QVGRS_ZENABLE, 1);
}

}  // namespace qv_base
