// QvgDeviceD3D8: the post effects. The frame's preparation redirects the scene
// into the readable target "post back"; RenderRedraw composes it onto the back
// buffer as a glow, a tint or the overdraw view; in the overdraw view every
// draw is counted per pixel. Targets, programs and the count buffer are made
// lazily and go with the device objects.
#include "qvg_device_d3d8.h"

#include "qv_log.h"
#include "qvg_device_d3d8_log.h"
#include "qvg_post.h"

#include <cstring>

namespace qv_graph_dx8 {

using namespace qv_base;
using namespace qv_graph;

namespace {

constexpr uint32_t SCREEN_TEX1 = 26;   // pre-transformed position, diffuse, one coordinate set
constexpr uint32_t SCREEN_TEX2 = 42;   // the same with two coordinate sets
constexpr int32_t FRONT_SIZE = 256;

struct ScreenVertex1 { float x, y, z, rhw; uint32_t color; float u, v; };
struct ScreenVertex2 { float x, y, z, rhw; uint32_t color; float u0, v0, u1, v1; };
static_assert(sizeof(ScreenVertex1) == 28 && sizeof(ScreenVertex2) == 36);

// The render-state block of the composition passes: both faces, no alpha test, no blending.
QvgRenderState CompositionState(std::initializer_list<int32_t> textures) {
    QvgRenderState rs;
    rs.bTwoSided = true;
    rs.bAlphaTest = false;
    rs.bAlphaBlend = false;
    for (int32_t texture : textures) rs.aStages[rs.iStageCount++].iTexture = texture;
    return rs;
}

}  // namespace

void QvgDeviceD3D8::PreparePostEffect() {
    QvLog* log = qvgD3D8Log();
    if (m_bPostEffectAllowed && (!m_dwGlowShader || !m_dwTintShader)) {
        if (!m_dwGlowShader) m_dwGlowShader = CreatePixelShader(QVG_POST_GLOW_SHADER);
        if (!m_dwTintShader) m_dwTintShader = CreatePixelShader(QVG_POST_TINT_SHADER);
        if (!m_dwGlowShader || !m_dwTintShader) {
            m_bPostEffectAllowed = false;
            if (log) log->Warn("D3D8: the post-effect pixel shaders could not be made; post effects are off.\n");
        }
    }
    EndPostEffect();   // a frame that ended early may have left its push behind
    m_bPostActive = m_bPostEffect && m_bPostEffectAllowed;
    m_iRenderMode = 0;
    if (!m_bPostActive) return;
    // A mode no composition knows would leave the scene in "post back", never shown.
    if (m_iPostEffectMode < QVG_POST_GLOW || m_iPostEffectMode > QVG_POST_OVERDRAW) {
        if (log && !m_bPostFailureLogged)
            log->Error("D3D8: unknown post-effect mode %d; the scene draws to the back buffer.\n", m_iPostEffectMode);
        m_bPostFailureLogged = true;
        m_bPostActive = false;
        return;
    }
    const int32_t width = int32_t(m_d3dsdBackBuffer.Width), height = int32_t(m_d3dsdBackBuffer.Height);
    if (!m_iPostBack) {
        m_iPostBack = CreateRenderTarget(width, height, true);
        if (m_iPostBack && log) log->Info("Create render target 'post back(%d)'\n", m_iPostBack);
    }
    if (!m_iPostFront) {
        m_iPostFront = CreateRenderTarget(FRONT_SIZE, FRONT_SIZE, true);
        if (m_iPostFront && log) log->Info("Create render target 'post front(%d)'\n", m_iPostFront);
    }
    if (!m_iPostBack || !m_iPostFront || !PushRenderTarget(m_iPostBack, QVG_DEPTH_BACKBUFFER)) {
        // Without its target the effect is off for the frame: the scene goes to the back buffer.
        if (log && !m_bPostFailureLogged)
            log->Error("D3D8: the post-effect targets could not be set; the scene draws to the back buffer.\n");
        m_bPostFailureLogged = true;
        m_bPostActive = false;
        return;
    }
    m_bPostPushed = true;
    m_iRenderMode = m_iPostEffectMode;
    const size_t pixels = size_t(width) * size_t(height);
    if (m_iRenderMode == QVG_POST_OVERDRAW && !m_pRedrawImage) {
        m_pRedrawImage = std::make_unique<uint32_t[]>(pixels);
        m_nRedrawPixels = pixels;
    }
    if (m_pRedrawImage) std::memset(m_pRedrawImage.get(), 0, m_nRedrawPixels * sizeof(uint32_t));
}

void QvgDeviceD3D8::EndPostEffect() {
    if (!m_bPostPushed) return;
    // No composition ran this frame: the stack goes back to the back buffer all the same,
    // or every frame would leave one more entry on it.
    m_bPostPushed = false;
    (void)PopRenderTarget();
}

void QvgDeviceD3D8::ReleasePostEffect(const char* logPrefix) {
    QvLog* log = qvgD3D8Log();
    auto release = [&](int32_t& handle, const char* name) {
        if (!handle) return;
        if (log) log->Info("%sDelete render target '%s(%d)'\n", logPrefix, name, handle);
        if (m_pTexture) m_pTexture->ReleaseTexture(handle);
        handle = 0;
    };
    release(m_iPostBack, "post back");
    release(m_iPostFront, "post front");
    if (m_dwGlowShader) (void)DeletePixelShader(m_dwGlowShader);
    if (m_dwTintShader) (void)DeletePixelShader(m_dwTintShader);
    m_dwGlowShader = m_dwTintShader = 0;
    m_pRedrawImage.reset();
    m_nRedrawPixels = 0;
    m_bPostPushed = false;
}

void QvgDeviceD3D8::CountOverdraw() {
    if (!m_pTexture || !m_pRedrawImage) return;
    QvgTextureLock lock;
    if (!m_pTexture->LockTexture(m_iPostBack, &lock)) return;
    const char* failed = nullptr;
    if (lock.iWidth != int32_t(m_d3dsdBackBuffer.Width)) failed = "lock.iWidth==m_d3dsdBackBuffer.Width";
    else if (lock.iHeight != int32_t(m_d3dsdBackBuffer.Height)) failed = "lock.iHeight==m_d3dsdBackBuffer.Height";
    else if (lock.iPitch != 4 * int32_t(m_d3dsdBackBuffer.Width)) failed = "lock.iPitch==4*m_d3dsdBackBuffer.Width";
    else if (!qvgOverdrawCount({m_pRedrawImage.get(), m_nRedrawPixels}, static_cast<const uint8_t*>(lock.pBits),
                               lock.iWidth, lock.iHeight, lock.iPitch))
        failed = "m_pRedrawImage matches the back buffer";
    m_pTexture->UnlockTexture(&lock);
    if (failed) qvAssertFailed(failed, __FILE__, __LINE__);
}

// A fan over the whole target with texture coordinates 0..1. Pre-transformed
// pixels have their centres on integers: the corners sit half a pixel up and
// left, so that each pixel samples its own texel's centre (at exactly 0 .. size
// every pixel would sample on the border between two texels, and point
// filtering would pick either).
bool QvgDeviceD3D8::DrawScreenQuad(float width, float height, bool twoSets) {
    const float l = -0.5f, t = -0.5f, r = width - 0.5f, b = height - 0.5f;
    if (twoSets) {
        const ScreenVertex2 v[4] = {{l, t, 0, 1, 0xFFFFFFFF, 0, 0, 0, 0},
                                    {r, t, 0, 1, 0xFFFFFFFF, 1, 0, 1, 0},
                                    {r, b, 0, 1, 0xFFFFFFFF, 1, 1, 1, 1},
                                    {l, b, 0, 1, 0xFFFFFFFF, 0, 1, 0, 1}};
        return DrawPrimitive(QVGPT_TRIANGLEFAN, v, 4, 2);
    }
    const ScreenVertex1 v[4] = {{l, t, 0, 1, 0xFFFFFFFF, 0, 0},
                                {r, t, 0, 1, 0xFFFFFFFF, 1, 0},
                                {r, b, 0, 1, 0xFFFFFFFF, 1, 1},
                                {l, b, 0, 1, 0xFFFFFFFF, 0, 1}};
    return DrawPrimitive(QVGPT_TRIANGLEFAN, v, 4, 2);
}

void QvgDeviceD3D8::RenderRedraw() {
    FlushPendingDraws();
    if (!m_bPostActive || !m_bPostPushed || !m_pd3dDevice) return;
    m_bPostPushed = false;
    // The composition leaves the client's filters as it found them.
    const int32_t mag = m_iMagFilter, min = m_iMinFilter;
    if (m_iRenderMode == QVG_POST_GLOW)
        ComposeGlow();
    else if (m_iRenderMode >= QVG_POST_TINT_FIRST && m_iRenderMode <= QVG_POST_TINT_LAST)
        ComposeTint();
    else if (m_iRenderMode == QVG_POST_OVERDRAW)
        ComposeOverdraw();
    SetMagFilter(mag);
    SetMinFilter(min);
    // The targets stay bound to no stage: the next frame draws into "post back" again.
    if (m_pTexture) {
        (void)m_pTexture->UseTexture(0, 0);
        (void)m_pTexture->UseTexture(1, 0);
    }
}

void QvgDeviceD3D8::ComposeGlow() {
    const float width = float(m_d3dsdBackBuffer.Width), height = float(m_d3dsdBackBuffer.Height);
    SetVertexFormat(SCREEN_TEX1);
    uint32_t addressU = QVD3DTADDRESS_WRAP, addressV = QVD3DTADDRESS_WRAP;
    (void)m_pd3dDevice->GetTextureStageState(0, QVD3DTSS_ADDRESSU, addressU);
    (void)m_pd3dDevice->GetTextureStageState(0, QVD3DTSS_ADDRESSV, addressV);
    SendStageState(0, QVD3DTSS_ADDRESSU, QVD3DTADDRESS_CLAMP);
    SendStageState(0, QVD3DTSS_ADDRESSV, QVD3DTADDRESS_CLAMP);
    SetMagFilter(QVGTEXF_LINEAR);
    SetMinFilter(QVGTEXF_LINEAR);

    const bool fog = m_bFogEnable;
    int32_t pushed = 1;
    if (PushRenderTarget(m_iPostFront, QVG_DEPTH_NONE)) {
        ++pushed;
        // The scene, scaled into the small target.
        QvgRenderState copy = CompositionState({m_iPostBack});
        EnableFog(false);
        SetShader(&copy);
        (void)DrawScreenQuad(float(FRONT_SIZE), float(FRONT_SIZE), false);
        (void)ResetRenderTarget();
        // Read back, blurred on the processor, written again.
        BlurImage(m_iPostFront);

        QvgRenderState glow = CompositionState({m_iPostFront, m_iPostBack});
        SetShader(&glow);
        (void)SetPixelShader(m_dwGlowShader);
        SetVertexFormat(SCREEN_TEX2);
        (void)DrawScreenQuad(width, height, true);
        (void)SetPixelShader(0);
        EnableFog(fog);
    } else if (QvLog* log = qvgD3D8Log()) {
        log->Error("D3D8: the glow's target 'post front(%d)' could not be set.\n", m_iPostFront);
    }
    SetMagFilter(QVGTEXF_LINEAR);
    SetMinFilter(QVGTEXF_LINEAR);
    while (pushed-- > 0) (void)PopRenderTarget();
    SendStageState(0, QVD3DTSS_ADDRESSU, addressU);
    SendStageState(0, QVD3DTSS_ADDRESSV, addressV);
}

void QvgDeviceD3D8::ComposeTint() {
    float tint[4];
    if (!qvgPostTintColor(m_iRenderMode, tint)) return;
    QvgRenderState rs = CompositionState({m_iPostBack});
    const bool fog = m_bFogEnable;
    EnableFog(false);
    SetShader(&rs);
    SetVertexFormat(SCREEN_TEX1);
    (void)ResetRenderTarget();
    SetMagFilter(QVGTEXF_POINT);
    SetMinFilter(QVGTEXF_POINT);
    (void)SetPixelShader(m_dwTintShader);
    (void)m_pd3dDevice->SetPixelShaderConstant(1, tint, 1);
    (void)DrawScreenQuad(float(m_d3dsdBackBuffer.Width), float(m_d3dsdBackBuffer.Height), false);
    EnableFog(fog);
    (void)SetPixelShader(0);
    (void)PopRenderTarget();
}

void QvgDeviceD3D8::ComposeOverdraw() {
    if (!m_pRedrawImage) qvAssertFailed("m_pRedrawImage!=NULL", __FILE__, __LINE__);
    const std::span<uint32_t> image{m_pRedrawImage.get(), m_nRedrawPixels};
    m_fOverdraw = qvgOverdrawPercent(qvgOverdrawColorize(image), image.size());
    if (m_pTexture && !m_pTexture->UpdateTexture(m_iPostBack, image.data())) {
        if (QvLog* log = qvgD3D8Log()) log->Error("D3D8: the overdraw view could not be written.\n");
    }
    QvgRenderState rs = CompositionState({m_iPostBack});
    const bool fog = m_bFogEnable;
    EnableFog(false);
    SetShader(&rs);
    SetVertexFormat(SCREEN_TEX1);
    (void)ResetRenderTarget();
    m_iRenderMode = 0;   // the frame's later draws are not counted
    SetMagFilter(QVGTEXF_POINT);
    SetMinFilter(QVGTEXF_POINT);
    (void)DrawScreenQuad(float(m_d3dsdBackBuffer.Width), float(m_d3dsdBackBuffer.Height), false);
    EnableFog(fog);
    (void)PopRenderTarget();
}

void QvgDeviceD3D8::DrawOverdrawLegend() {
    m_dwLastVertexFormat = 0;
    for (uint32_t i = 0; i <= QVG_OVERDRAW_MAX; ++i)
        (void)DrawText(float(i * 10 + 2), 20.0f, qvgOverdrawLegendColor(i), "0", 0);
}

}  // namespace qv_graph_dx8
