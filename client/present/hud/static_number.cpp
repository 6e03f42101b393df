/*
 * Draws single decimal digits as textured screen rectangles, each cut from a grid of glyphs in one
 * texture. Init first fills a table from character code to texture coordinates, then sets up an
 * alpha-blended render state and obtains the texture from the device. DrawNumber looks its digit
 * up in that table and sends one quad through the same render state, so it needs Init to have run
 * and Shutdown not yet. Shutdown gives up the texture and device but leaves the coordinate table
 * filled.
 */
#include "static_number.h"

#include "present_log.h"

#include <cstring>

CStaticNumber g_StaticNumber;

QV_EVENT_MAP_BEGIN(CStaticNumber)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CStaticNumber, qv_base::QvObject, 0);

namespace {

// A pre-transformed vertex (format 26, 28 bytes).
struct SScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
// The vertices go to the device as raw memory, so field order and size must match the position,
// diffuse and texture flags given to SetVertexFormat: 16 + 4 + 8 bytes.
static_assert(sizeof(SScreenVertex) == 28);

}  // namespace

CStaticNumber::CStaticNumber() = default;
CStaticNumber::~CStaticNumber() = default;

bool CStaticNumber::BuildCoords(int32_t columns, int32_t rows, const char* characters) {
    if (columns <= 0 || rows <= 0 || characters == nullptr) return false;
    const size_t count = strlen(characters);
    if (count > size_t(MAX_CHARACTERS)) return false;
    const float du = 1.0f / float(columns), dv = 1.0f / float(rows);
    for (size_t i = 0; i < count; ++i) {
        const auto code = static_cast<unsigned char>(characters[i]);
        // A skipped character still uses up its cell, because the cell comes from i.
        if (code >= m_pHUVs.size()) continue;   // outside the table of codes
        // Cells run left to right, then down. With 4 columns and 4 rows, '6' has index 6, so
        // column 2, row 1, and its top left corner is (0.5, 0.25).
        const float cu = du * float(int32_t(i) % columns), cv = dv * float(int32_t(i) / columns);
        // Six u, v pairs forming two triangles, starting at the bottom left corner.
        m_aCoords[i] = {cu, cv + dv, cu, cv, cu + du, cv, cu + du, cv, cu + du, cv + dv, cu, cv + dv};
        // The table points into this object's own m_aCoords, so the pointers hold only while that
        // storage stays in place. If a character is repeated, its last cell wins.
        m_pHUVs[code] = m_aCoords[i].data();
    }
    return true;
}

const float* CStaticNumber::GetCoords(char character) const {
    // Plain char may be signed; without the cast, a byte above 0x7F could become a huge index.
    const auto code = static_cast<unsigned char>(character);
    return code < m_pHUVs.size() ? m_pHUVs[code] : nullptr;
}

bool CStaticNumber::Init(qv_graph::QvgDevice* device) {
    if (!BuildCoords(4, 4, "0123456789:-)")) return false;
    m_pDevice = device != nullptr ? device : qv_graph::QvgDevice::GetDevice();
    m_RenderState = qv_graph::QvgRenderState{};
    m_RenderState.bTwoSided = true;
    m_RenderState.bAlphaBlend = true;
    m_RenderState.iSrcBlend = qv_graph::QVGBLEND_SRCALPHA;
    m_RenderState.iDestBlend = qv_graph::QVGBLEND_INVSRCALPHA;
    m_RenderState.iStageCount = 1;
    m_RenderState.aStages[0].iAlphaOp = qv_graph::QVGTOP_MODULATE;
    // The coordinates are already built here, so GetCoords works even when Init fails for want of
    // a device.
    if (m_pDevice == nullptr) return false;
    m_RenderState.aStages[0].iTexture = m_pDevice->CreateTexture("Hnumber", 0, true, 1, 0, false);
    return m_RenderState.aStages[0].iTexture != 0;
}

bool CStaticNumber::Shutdown() {
    if (m_pDevice != nullptr && m_RenderState.aStages[0].iTexture != 0) m_pDevice->ReleaseShader(&m_RenderState);
    // Clearing the handle and the device makes a second Shutdown release nothing.
    m_RenderState.aStages[0].iTexture = 0;
    m_pDevice = nullptr;
    return true;
}

bool CStaticNumber::DrawNumber(int32_t digit, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               uint32_t color) {
    static const char* const op = "CStaticNumber::DrawNumber";
    if (!PRESENT_CHECK(digit >= 0 && digit <= 9, "nNumber >= 0 && nNumber <= 9", op)) return false;
    const float* uv = m_pHUVs[size_t('0' + digit)];
    if (!PRESENT_CHECK(uv != nullptr, "m_pHUVs[nNumber]", op)) return false;
    if (!PRESENT_CHECK(m_pDevice != nullptr, "m_pDevice", op)) return false;
    // Corners (left, top), (left, bottom), (right, bottom), (right, top) take
    // the cell's pairs 1, 0, 4 and 2.
    const float l = float(left), t = float(top), r = float(right), b = float(bottom);
    const SScreenVertex quad[4] = {
        {l, t, 0.0f, 1.0f, color, uv[2], uv[3]},
        {l, b, 0.0f, 1.0f, color, uv[0], uv[1]},
        {r, b, 0.0f, 1.0f, color, uv[8], uv[9]},
        {r, t, 0.0f, 1.0f, color, uv[4], uv[5]},
    };
    qv_graph::QvgDevice& d = *m_pDevice;
    // Saved before anything is changed and put back after the draw, so the caller's fog, lighting
    // and depth settings survive. The checks above return before this point, leaving nothing to
    // restore.
    const bool fog = d.m_bFogEnable;
    const uint32_t lighting = d.GetRenderState(qv_graph::QVGRS_LIGHTING);
    const uint32_t zEnable = d.GetRenderState(qv_graph::QVGRS_ZENABLE);
    const uint32_t zWrite = d.GetRenderState(qv_graph::QVGRS_ZWRITEENABLE);
    d.EnableFog(false);
    d.SetRenderState(qv_graph::QVGRS_LIGHTING, 0);
    d.SetRenderState(qv_graph::QVGRS_ZENABLE, 0);
    d.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 0);
    d.SetShader(&m_RenderState);
    d.SetVertexFormat(qv_graph::QVGFVF_XYZRHW | qv_graph::QVGFVF_DIFFUSE | qv_graph::QVGFVF_TEX1);
    d.DrawPrimitive(qv_graph::QVGPT_TRIANGLEFAN, quad, 4, 2);
    d.EndShader(&m_RenderState);
    d.EnableFog(fog);
    d.SetRenderState(qv_graph::QVGRS_LIGHTING, lighting);
    d.SetRenderState(qv_graph::QVGRS_ZENABLE, zEnable);
    d.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, zWrite);
    return true;
}
