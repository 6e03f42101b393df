/*
 * Binds an image to one texture of the graphics device, held as the handle in stage 0 of the
 * image's render state, where 0 means none. Each load path lets the old texture go through
 * ReleaseTexture before storing a new handle. The device is borrowed and must outlive the image,
 * since destruction still uses it.
 */
#include "qvui_image_qvimpl.h"

#include "qvg_texture.h"
#include "qvui_atlas.h"

#include <algorithm>
#include <cstdint>

namespace ui {

using namespace qv_graph;

QV_OBJECT_IMPLEMENT(QvUiImageImpl_Qv, IUiImage, 0);
QV_EVENT_MAP_NONE(QvUiImageImpl_Qv);

QvUiImageImpl_Qv::QvUiImageImpl_Qv(QvgDevice* device) : m_pDevice(device) {
    QvgRenderState& rs = m_RenderState;
    rs.bAlphaTest = false;
    rs.bTwoSided = false;
    rs.bAlphaBlend = true;
    rs.iSrcBlend = QVGBLEND_SRCALPHA;
    rs.iDestBlend = QVGBLEND_INVSRCALPHA;
    rs.dwTextureFactor = 0xffffffff;
    rs.iStageCount = 1;
    QvgTextureStage& stage = rs.aStages[0];
    // Colour comes from the texture alone, while alpha is the texture's times the diffuse alpha,
    // so the diffuse colour can fade the image but not tint it.
    stage.iColorOp = QVGTOP_SELECTARG1;
    stage.iColorArg1 = QVGTA_TEXTURE;
    stage.iColorArg2 = QVGTA_DIFFUSE;
    stage.iAlphaOp = QVGTOP_MODULATE;
    stage.iAlphaArg1 = QVGTA_TEXTURE;
    stage.iAlphaArg2 = QVGTA_DIFFUSE;
}

// After Destroy the handle is already 0, so releasing again here does nothing.
QvUiImageImpl_Qv::~QvUiImageImpl_Qv() { ReleaseTexture(); }

void QvUiImageImpl_Qv::Destroy() {
    ReleaseTexture();
    IUiImage::Destroy();
}

void QvUiImageImpl_Qv::ReleaseTexture() {
    if (GetTexture() != 0 && m_pDevice) {
        // Whatever waits to be drawn from an atlas copy of this texture goes
        // first; then the copy is dropped, so that no later texture taking
        // the handle or the cell shows these texels.
        m_pDevice->FlushPendingDraws();
        UiAtlasEvict(m_pDevice, GetTexture());
        m_pDevice->ReleaseShader(&m_RenderState);
    }
    m_RenderState.aStages[0].iTexture = 0;
}

bool QvUiImageImpl_Qv::Load(const char* fileName) {
    // The old texture goes even if the new load fails; the name and source rectangle then stay as
    // they were.
    ReleaseTexture();
    if (!fileName || !*fileName || !m_pDevice) return false;
    const int32_t texture = m_pDevice->CreateTexture(fileName, 0, true, 1, 0, false);
    if (texture == 0) return false;
    m_RenderState.aStages[0].iTexture = texture;
    if (QvgTexture* textures = m_pDevice->GetTextureManager()) {
        const QvgTextureInfo* info = textures->GetTextureInfo(texture);
        // Inclusive edges: a 64 x 32 texture gives 0, 0, 63, 31. A width of 0 means the size is
        // unknown.
        if (info->iWidth != 0) m_rcSource = {0, 0, info->iWidth - 1, info->iHeight - 1};
    }
    m_strName = fileName;
    m_bMissingReported = false;
    return true;
}

bool QvUiImageImpl_Qv::LoadFromMemory(const void* data, size_t byteCount) {
    // Checked before the release, so refused arguments leave the current texture in place.
    if (!data || byteCount == 0 || !m_pDevice || byteCount > size_t(INT32_MAX)) return false;
    ReleaseTexture();
    m_RenderState.aStages[0].iTexture = m_pDevice->CreateMemoryTexture(data, int32_t(byteCount), 1, 1, 0);
    m_bMissingReported = false;
    return true;
}

void QvUiImageImpl_Qv::SetAlpha(double alpha) {
    m_dAlpha = std::clamp(alpha, 0.0, 1.0);
    if (!(m_dAlpha >= 0.0)) m_dAlpha = 0.0;   // NaN
    // Only the alpha byte changes: 0.5 turns 0xffe0e0e0 into 0x7fe0e0e0. An alpha of 0 is stored
    // as 0 but gives the byte 255.
    m_dwColor = (m_dwColor & 0x00ffffffu) | (uint32_t(UiImageAlphaByte(m_dAlpha)) << 24);
}

// Loads by the name of the last successful Load and, unlike Load, keeps the source rectangle, so a
// part chosen by the owner survives.
bool QvUiImageImpl_Qv::ReloadTexture() {
    if (!m_pDevice || m_strName.empty()) return false;
    ReleaseTexture();
    const int32_t texture = m_pDevice->CreateTexture(m_strName.c_str(), 0, true, 1, 0, false);
    m_RenderState.aStages[0].iTexture = texture;
    return texture != 0;
}

IUiImage* QvUiImageFactoryImpl_Qv::CreateImage() { return new QvUiImageImpl_Qv(&m_Device); }

}  // namespace ui
