/*
 * Draws glyph quads, underlines and text pictures through the UI render device. Glyph pages are
 * found by address in m_aPages, which ties each to an atlas surface made on first use and replaced
 * if the device has lost it. Text pictures go out as bare surface numbers that this table does not
 * hold, so the caller must release them. A false or 0 result leaves the caller to draw the text
 * another way.
 */
#include "qvui_font_host_qv.h"

#include "qvui_renderdevice_qvimpl.h"

#include <algorithm>
#include <cstddef>

namespace ui {

static_assert(sizeof(SUiGlyphVertex) == sizeof(SUiVertexScreenTex) &&
              offsetof(SUiGlyphVertex, color) == offsetof(SUiVertexScreenTex, color) &&
              offsetof(SUiGlyphVertex, u) == offsetof(SUiVertexScreenTex, u));

SUiTextRect QvUiFontHostQv::GetViewport() {
    SUiRect viewport;
    m_device.GetViewport(viewport);
    return {viewport.left, viewport.top, viewport.right, viewport.bottom};
}

double QvUiFontHostQv::GetDepth() { return m_device.GetDepth(); }

void QvUiFontHostQv::DrawLine(SUiTextPoint from, SUiTextPoint to, uint32_t color) {
    m_device.DrawLine({from.x, from.y}, {to.x, to.y}, color);
}

bool QvUiFontHostQv::DrawGlyphQuads(const SUiGlyphQuads& quads) {
    if (!quads.page || !quads.texels || quads.size <= 0 || !m_device.IsAtlasEnabled()) return false;
    auto it = std::find_if(m_aPages.begin(), m_aPages.end(),
                           [&](const PageSurface& entry) { return entry.page == quads.page; });
    bool fresh = false;
    if (it == m_aPages.end() || !m_device.HasSurface(it->surface)) {
        // A new page, or one whose surface went with the atlas (a new device).
        const int32_t surface = m_device.AddSurface(quads.size, quads.size);
        // The old entry goes too, since its surface is lost; the next draw of this page starts
        // anew.
        if (surface == 0) {
            if (it != m_aPages.end()) m_aPages.erase(it);
            return false;
        }
        if (it == m_aPages.end()) it = m_aPages.insert(m_aPages.end(), PageSurface{quads.page, 0});
        it->surface = surface;
        fresh = true;
    }
    // A fresh surface holds no texels, so the page is uploaded even with bChanged false.
    // bOverwrites is dropped for it because no quad has been drawn from it yet.
    if ((fresh || quads.bChanged) && !m_device.UpdateSurface(it->surface, quads.texels, quads.bOverwrites && !fresh))
        return false;
    return m_device.DrawSurfaceQuads(it->surface, quads.vertices, quads.quadCount);
}

void QvUiFontHostQv::ReleaseGlyphPage(const void* page) {
    auto it = std::find_if(m_aPages.begin(), m_aPages.end(), [&](const PageSurface& entry) { return entry.page == page; });
    if (it == m_aPages.end()) return;
    m_device.RemoveSurface(it->surface);
    m_aPages.erase(it);
}

uint32_t QvUiFontHostQv::GetFrame() {
    // With the atlas off this is 0 even while rendering.
    return m_device.IsAtlasEnabled() && m_device.IsRendering() ? m_device.GetFrameCount() : 0;
}

int32_t QvUiFontHostQv::AddTextPicture(const uint32_t* texels, int32_t width, int32_t height) {
    if (!texels) return 0;
    const int32_t surface = m_device.AddSurface(width, height);
    if (surface == 0) return 0;
    if (!m_device.UpdateSurface(surface, texels, false)) {
        // The caller gets only 0 and could never release this surface itself.
        m_device.RemoveSurface(surface);
        return 0;
    }
    return surface;
}

bool QvUiFontHostQv::DrawTextPicture(int32_t picture, const SUiGlyphVertex* corners) {
    return m_device.IsRendering() && m_device.DrawSurfaceQuads(picture, corners, 1);
}

void QvUiFontHostQv::ReleaseTextPicture(int32_t picture) { m_device.RemoveSurface(picture); }

}  // namespace ui
