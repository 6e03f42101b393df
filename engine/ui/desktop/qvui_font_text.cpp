/*
 * Passes text drawing and measuring on to the font manager, converting the rectangles on the way.
 * Both public drawing methods end in Draw and differ just in the keep flag and mark they give it;
 * the measuring calls and FlushAll go straight through with their arguments unchanged.
 */
#include "qvui_font_text.h"

#include "qvui_font.h"

namespace ui {

namespace {

// Edges are copied one for one, without offset: {10, 20, 109, 39} stays {10, 20, 109, 39}.
SUiTextRect ToTextRect(const SUiRect& r) { return SUiTextRect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

int32_t QvUiFontText::GetFontRenderSize(const char* fontName) { return m_fonts.GetFontRenderSize(fontName); }

void QvUiFontText::DrawText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align,
                            bool underline, const SUiRect* clip, int32_t size, const char* fontName) {
    Draw(text, rect, color, wrap, align, underline, clip, size, fontName, false, nullptr);
}

void QvUiFontText::DrawKeptText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align,
                                bool underline, const SUiRect* clip, int32_t size, const char* fontName,
                                SUiKeptTextMark* mark) {
    Draw(text, rect, color, wrap, align, underline, clip, size, fontName, true, mark);
}

void QvUiFontText::Draw(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align,
                        bool underline, const SUiRect* clip, int32_t size, const char* fontName, bool keep,
                        SUiKeptTextMark* mark) {
    // Lives on the stack for the length of the call below. With no clip given, a null pointer is
    // passed on rather than the default rectangle, so the manager can tell the two apart.
    const SUiTextRect textClip = clip ? ToTextRect(*clip) : SUiTextRect{};
    m_fonts.DrawText(text, ToTextRect(rect), color, wrap, align, underline, clip ? &textClip : nullptr, size,
                     fontName, keep, mark);
}

int32_t QvUiFontText::GetTextWidth(const char* text, int32_t byteCount, int32_t size, const char* fontName) {
    return m_fonts.GetTextWidth(text, byteCount, size, fontName);
}

int32_t QvUiFontText::GetTextHeight(const char* text, int32_t byteCount, int32_t size, const char* fontName) {
    return m_fonts.GetTextHeight(text, byteCount, size, fontName);
}

void QvUiFontText::FlushAll() { m_fonts.FlushAll(); }

}  // namespace ui
