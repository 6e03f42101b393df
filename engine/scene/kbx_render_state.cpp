/*
 * Builds the render states of ground textures and water definitions and keeps them for later
 * draws. Both Prepare methods start from a common blended, two-sided state, fill stage 0 and add a
 * second stage when GetStageCount answers 2: a detail texture for ground, a reflection for water.
 * A prepared state is left alone unless a rebuild is forced.
 */
#include "kbx_render_state.h"

#include "kbx_terrain_manager.h"
#include "kbx_water_manager.h"

using namespace qv_graph;

qv_base::QvMatrix16 KbxStageMatrix(const float m[4][4]) {
    return qv_base::QvMatrix16(m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[2][0],
                               m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]);
}

namespace {

// A forced rebuild gives back what the old state held first.
void StartState(KbxDrawState& draw, QvgDevice* device) {
    // The release has to come before the reset below, which overwrites the state that the device
    // needs for it.
    if (draw.m_bPrepared && device) device->ReleaseShader(&draw.m_renderState);
    draw = KbxDrawState{};
    draw.m_bPrepared = true;
    draw.m_iFrameMark = 1;
    QvgRenderState& state = draw.m_renderState;
    state.bAlphaBlend = true;
    // The result is source x alpha + background x (1 - alpha); an alpha of 0.25 keeps 75% of the
    // background.
    state.iSrcBlend = QVGBLEND_SRCALPHA;
    state.iDestBlend = QVGBLEND_INVSRCALPHA;
    state.bTwoSided = true;
}

// Gives 0 without calling the device when there is no device or no name.
int32_t LoadTexture(QvgDevice* device, const std::string& name) {
    if (!device || name.empty()) return 0;
    return device->CreateTexture(name.c_str(), 0, true, 0, 0, true);
}

}  // namespace

void KbxGroundTexture::Prepare(QvgDevice* device, bool force) const {
    if (m_draw.m_bPrepared && !force) return;
    StartState(m_draw, device);
    QvgRenderState& state = m_draw.m_renderState;
    QvgTextureStage& base = state.aStages[0];
    base.iTexture = LoadTexture(device, GetTexturePath());
    base.iAlphaArg1 = QVGTA_DIFFUSE;
    base.bTransform = true;
    state.iStageCount = GetStageCount();
    if (state.iStageCount == 2) {
        // Stage 1 reads this result back as QVGTA_CURRENT.
        base.iResultArg = QVGTA_CURRENT;
        QvgTextureStage& detail = state.aStages[1];
        detail.iTexture = LoadTexture(device, GetDetailTexturePath());
        detail.bTransform = true;
        detail.iTexCoordIndex = 1;   // set 0
        // Adds argument 0 to the product of the other two: base 0.4, specular 0.5 and detail 0.6
        // give 0.7. With a specular of 0 the detail has no effect.
        detail.iColorOp = QVGTOP_MULTIPLYADD;
        detail.iColorArg0 = QVGTA_CURRENT;
        detail.iColorArg1 = QVGTA_SPECULAR;
        detail.iColorArg2 = QVGTA_TEXTURE;
        detail.iAlphaOp = QVGTOP_SELECTARG1;
        detail.iAlphaArg1 = QVGTA_CURRENT;
    }
    // Runs last because it reads iStageCount to decide whether stage 1 gets the matrix too.
    RefreshTextureMatrix();
}

// Touches no texture, so a changed m_texMatrix can be applied without a rebuild.
void KbxGroundTexture::RefreshTextureMatrix() const {
    float expanded[4][4];
    m_texMatrix.Expand(expanded);
    const qv_base::QvMatrix16 matrix = KbxStageMatrix(expanded);
    QvgRenderState& state = m_draw.m_renderState;
    state.aStages[0].matrix = matrix;
    if (state.iStageCount == 2) state.aStages[1].matrix = matrix;
}

void KbxWaterDef::Prepare(QvgDevice* device, bool force) {
    if (m_draw.m_bPrepared && !force) return;
    StartState(m_draw, device);
    QvgRenderState& state = m_draw.m_renderState;
    QvgTextureStage& base = state.aStages[0];
    base.iTexture = LoadTexture(device, m_strTexture);
    base.bTransform = true;
    float expanded[4][4];
    m_texMatrix.Expand(expanded);
    base.matrix = KbxStageMatrix(expanded);
    base.iColorOp = QVGTOP_MODULATE;
    base.iColorArg1 = QVGTA_TEXTURE;
    base.iColorArg2 = QVGTA_DIFFUSE;
    // Opacity comes from the vertex colour alone; the alpha of the texture is ignored.
    base.iAlphaOp = QVGTOP_SELECTARG1;
    base.iAlphaArg1 = QVGTA_DIFFUSE;
    state.iStageCount = GetStageCount();
    if (state.iStageCount == 2) {
        QvgTextureStage& reflection = state.aStages[1];
        reflection.iTexture = LoadTexture(device, m_strReflection);
        reflection.iTexCoordIndex = KBX_TEXCOORD_REFLECTION;
        // The reflection brightens the water colour, while the alpha of stage 0 passes through
        // unchanged.
        reflection.iColorOp = QVGTOP_ADD;
        reflection.iColorArg1 = QVGTA_TEXTURE;
        reflection.iColorArg2 = QVGTA_CURRENT;
        reflection.iAlphaOp = QVGTOP_SELECTARG1;
        reflection.iAlphaArg1 = QVGTA_CURRENT;
    }
}
