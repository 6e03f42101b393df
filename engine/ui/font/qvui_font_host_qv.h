#pragma once
// QvUiFontHostQv: the engine fonts' host on the UI render device. Texts are
// clipped by the device's viewport and drawn at its depth, underlines are its
// lines, and the glyph quads join the device's held quads: each glyph page is
// copied into a surface of the device's atlas, so that a frame's texts,
// pictures and fills go out in one draw where their order allows. Where the
// atlas cannot take a page the font draws it itself. Borrows the device,
// which outlives every font using this host (fonts give their pages back when
// they shut down; the host's own end leaves the device alone, which may be
// gone by then). Main thread only.
#include "qvui_font.h"

#include <cstdint>
#include <vector>

namespace ui {

class QvUiRenderDeviceImpl_Qv;

class QvUiFontHostQv final : public IUiFontHost {
public:
    explicit QvUiFontHostQv(QvUiRenderDeviceImpl_Qv& device) : m_device(device) {}
    QvUiFontHostQv(const QvUiFontHostQv&) = delete;
    QvUiFontHostQv& operator=(const QvUiFontHostQv&) = delete;

    SUiTextRect GetViewport() override;
    double GetDepth() override;
    void DrawLine(SUiTextPoint from, SUiTextPoint to, uint32_t color) override;
    bool DrawGlyphQuads(const SUiGlyphQuads& quads) override;
    void ReleaseGlyphPage(const void* page) override;
    // Text pictures are surfaces of the device's atlas, drawn only within a
    // frame (where the device samples them one texel a pixel as they were made).
    // Outside a frame there is none (0), so that a text drawn then is drawn as
    // glyphs and no picture is made or given again.
    uint32_t GetFrame() override;
    int32_t AddTextPicture(const uint32_t* texels, int32_t width, int32_t height) override;
    bool DrawTextPicture(int32_t picture, const SUiGlyphVertex* corners) override;
    void ReleaseTextPicture(int32_t picture) override;

    // Glyph pages that have a surface now (for tests).
    size_t GetPageCount() const { return m_aPages.size(); }

private:
    struct PageSurface {
        const void* page = nullptr;
        int32_t surface = 0;
    };

    QvUiRenderDeviceImpl_Qv& m_device;
    std::vector<PageSurface> m_aPages;   // a few: four pages a font at most
};

}  // namespace ui
