#include "present_shadow_device.h"

#include "qvm_vertex.h"

bool CPresentShadowDevice::IsBlockState(int32_t state) {
    return state == qv_graph::QVGRS_ALPHATESTENABLE || state == qv_graph::QVGRS_CULLMODE ||
           state == qv_graph::QVGRS_ALPHABLENDENABLE || state == qv_graph::QVGRS_SRCBLEND ||
           state == qv_graph::QVGRS_DESTBLEND;
}

CPresentShadowDevice::~CPresentShadowDevice() {
    if (m_bInSilhouette) EndSilhouette();
    if (m_iTarget != 0) (void)m_Device.ReleaseTexture(m_iTarget);
    if (m_iAlpha != 0) (void)m_Device.ReleaseTexture(m_iAlpha);
}

void CPresentShadowDevice::MakeResources() {
    // One try: a device that cannot make the target now will not later in
    // the run, and a failed try would log every frame.
    if (m_bMade) return;
    m_bMade = true;
    m_iTarget = m_Device.CreateRenderTarget(SHADOW_TARGET_SIZE, SHADOW_TARGET_SIZE, false);
    m_iAlpha = m_Device.CreateTexture("shadow_alpha", 0, true, 1, 0, false);
    m_bTwoStage = m_iAlpha != 0 && m_Device.IsStageUsable(1) != 0;
}

bool CPresentShadowDevice::BeginSilhouette(const SShadowCamera& camera) {
    if (m_bInSilhouette) return false;
    MakeResources();
    if (m_iTarget == 0) return false;
    m_pSavedCamera = m_Device.GetCamera();
    (void)m_Device.GetTransform(qv_graph::QVGTS_VIEW, &m_matSavedView);
    (void)m_Device.GetTransform(qv_graph::QVGTS_PROJECTION, &m_matSavedProjection);
    // The target has no depth surface: a silhouette is one flat colour, so
    // the order its triangles land in does not matter.
    if (!m_Device.PushRenderTarget(m_iTarget, qv_graph::QVG_DEPTH_NONE)) return false;
    m_bInSilhouette = true;
    (void)m_Device.Clear(false, true, false, 0x00000000u, 1.0f, 0);
    // The very matrices the receiver's texture coordinates come from.
    m_Camera.SetProjection(camera.fFovRadians, camera.fAspect, camera.fNear, camera.fFar);
    qv_base::QvMatrix16 view;
    for (int i = 0; i < 16; ++i) view.m[i] = camera.view[i];
    m_Camera.SetViewMatrix(view);
    m_Device.SetCamera(&m_Camera);
    m_bSavedFog = m_Device.m_bFogEnable;
    m_Device.EnableFog(false);
    m_SavedMaterial = m_Device.GetMaterial();
    (void)m_Device.SetMaterialColor(0.5f, 0.5f, 0.5f, 1.0f);
    // The skins are drawn with the device's current state: without a state
    // of its own the silhouette took the texture and the lighting of the
    // frame's last draw, a patterned brown shape instead of a shade. Its
    // grey comes from the texture factor, so no light or texture changes it.
    m_SilhouetteState = qv_graph::QvgRenderState{};
    m_SilhouetteState.bTwoSided = true;   // seen from above, every face counts
    m_SilhouetteState.dwTextureFactor = SILHOUETTE_COLOR;
    m_SilhouetteState.iStageCount = 1;
    qv_graph::QvgTextureStage& flat = m_SilhouetteState.aStages[0];
    flat.iTexture = 0;
    flat.iColorOp = qv_graph::QVGTOP_SELECTARG1;
    flat.iColorArg1 = qv_graph::QVGTA_TFACTOR;
    flat.iAlphaOp = qv_graph::QVGTOP_SELECTARG1;
    flat.iAlphaArg1 = qv_graph::QVGTA_TFACTOR;
    (void)m_Device.SetShader(&m_SilhouetteState);
    return true;
}

void CPresentShadowDevice::EndSilhouette() {
    if (!m_bInSilhouette) return;
    m_bInSilhouette = false;
    m_Device.EndShader(&m_SilhouetteState);
    (void)m_Device.PopRenderTarget();
    // The camera the frame was drawn with, and exactly the matrices it had.
    m_Device.SetCamera(m_pSavedCamera);
    (void)m_Device.SetTransform(qv_graph::QVGTS_VIEW, &m_matSavedView);
    (void)m_Device.SetTransform(qv_graph::QVGTS_PROJECTION, &m_matSavedProjection);
    m_Device.EnableFog(m_bSavedFog);
    (void)m_Device.SetMaterial(&m_SavedMaterial);
    m_pSavedCamera = nullptr;
}

void CPresentShadowDevice::DrawReceiver(const SShadowVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                                        int32_t indexCount) {
    DrawShadowReceiver(m_Device, m_iTarget, m_iAlpha, m_bTwoStage, vertices, vertexCount, indices, indexCount);
}

void DrawShadowReceiver(qv_graph::QvgDevice& d, int32_t silhouetteTexture, int32_t alpha, bool twoStage,
                        const SShadowVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                        int32_t indexCount) {
    if (silhouetteTexture == 0 || vertices == nullptr || indices == nullptr || vertexCount <= 0 || indexCount < 3) return;
    qv_base::QvMatrix16 savedWorld;
    (void)d.GetTransform(qv_graph::QVGTS_WORLD, &savedWorld);
    const uint32_t savedFormat = d.GetVertexFormat();
    const int32_t savedAddress = d.m_iTextureAddress;
    const int32_t savedMin = d.m_iMinFilter, savedMag = d.m_iMagFilter;
    const bool savedFog = d.m_bFogEnable;
    // Every state the draw changes is put back, but for those the
    // render-state blocks own (IsBlockState): each draw's block sets them,
    // and the device keeps its own record of them, which writing them
    // directly would leave stale.
    uint32_t savedStates[qv_graph::QVGRS_COUNT];
    for (int32_t i = 0; i < qv_graph::QVGRS_COUNT; ++i) savedStates[i] = d.GetRenderState(i);

    qv_base::QvMatrix16 identity;
    identity.SetIdentity();
    (void)d.SetTransform(qv_graph::QVGTS_WORLD, &identity);
    (void)d.SetVertexFormat(CPresentShadowDevice::RECEIVER_FORMAT);
    // Beyond the target's edge is no shadow, not a repeat of the silhouette.
    d.SetTextureAddress(qv_graph::QVGTADDRESS_CLAMP);
    // The target is magnified over the ground: filtered, its edge is a short
    // ramp, not the stair steps of its texels.
    if (savedMin != qv_graph::QVGTEXF_LINEAR) d.SetMinFilter(qv_graph::QVGTEXF_LINEAR);
    if (savedMag != qv_graph::QVGTEXF_LINEAR) d.SetMagFilter(qv_graph::QVGTEXF_LINEAR);
    d.EnableFog(false);
    (void)d.SetRenderState(qv_graph::QVGRS_LIGHTING, 0);
    // The receiver lies on the ground: it is tested against it, never hides it.
    (void)d.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 0);

    // The target holds the silhouette's grey (0.5) on black; its alpha is
    // not kept (the target has no alpha channel). The receiver's colour is
    // that grey times the texture factor (times the edge fade of
    // "shadow_alpha" in stage 1), and the ground is multiplied by one minus
    // it: halved under the silhouette, unchanged beside it.
    qv_graph::QvgRenderState state;
    state.bAlphaBlend = true;
    state.bTwoSided = true;
    state.iSrcBlend = qv_graph::QVGBLEND_ZERO;
    state.iDestBlend = qv_graph::QVGBLEND_INVSRCCOLOR;
    state.dwTextureFactor = CPresentShadowDevice::SHADOW_FACTOR;
    state.iStageCount = twoStage ? 2 : 1;
    qv_graph::QvgTextureStage& silhouette = state.aStages[0];
    silhouette.iTexture = silhouetteTexture;
    silhouette.iColorOp = qv_graph::QVGTOP_MODULATE;
    silhouette.iColorArg1 = qv_graph::QVGTA_TEXTURE;
    silhouette.iColorArg2 = qv_graph::QVGTA_TFACTOR;
    silhouette.iAlphaOp = qv_graph::QVGTOP_SELECTARG1;
    silhouette.iAlphaArg1 = qv_graph::QVGTA_TFACTOR;
    silhouette.iAlphaArg2 = qv_graph::QVGTA_DIFFUSE;
    silhouette.iTexCoordIndex = 0;
    if (twoStage) {
        qv_graph::QvgTextureStage& fade = state.aStages[1];
        fade.iTexture = alpha;
        fade.iColorOp = qv_graph::QVGTOP_MODULATE;
        fade.iColorArg1 = qv_graph::QVGTA_TEXTURE;
        fade.iColorArg2 = qv_graph::QVGTA_CURRENT;
        fade.iAlphaOp = qv_graph::QVGTOP_SELECTARG1;
        fade.iAlphaArg1 = qv_graph::QVGTA_CURRENT;
        fade.iAlphaArg2 = qv_graph::QVGTA_TEXTURE;
        fade.iTexCoordIndex = 2;   // set 1: the vertex's second pair
    }
    if (d.SetShader(&state)) {
        (void)d.DrawIndexPrimitive(qv_graph::QVGPT_TRIANGLELIST, vertices, vertexCount, indices, indexCount,
                                   indexCount / 3);
        d.EndShader(&state);
    }

    for (int32_t i = 0; i < qv_graph::QVGRS_COUNT; ++i)
        if (!CPresentShadowDevice::IsBlockState(i) && d.GetRenderState(i) != savedStates[i]) (void)d.SetRenderState(i, savedStates[i]);
    d.EnableFog(savedFog);
    d.SetTextureAddress(savedAddress);
    if (d.m_iMinFilter != savedMin) d.SetMinFilter(savedMin);
    if (d.m_iMagFilter != savedMag) d.SetMagFilter(savedMag);
    if (savedFormat != 0) (void)d.SetVertexFormat(savedFormat);
    (void)d.SetTransform(qv_graph::QVGTS_WORLD, &savedWorld);
}
