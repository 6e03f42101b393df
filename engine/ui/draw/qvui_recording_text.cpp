/*
 * Records text draws and answers sizes by simple arithmetic, so layouts can be tested without
 * fonts.
 */
#include "qvui_recording_text.h"

#include <cstring>

namespace ui {

void QvUiRecordingText::DrawText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align,
                                 bool underline, const SUiRect* clip, int32_t size, const char* fontName) {
    SUiTextRecord& r = m_records.emplace_back();
    // Text, font name and clip are copied, so the caller's buffers may go after the call; null
    // strings are stored as empty.
    r.text = text ? text : "";
    r.rect = rect;
    r.color = color;
    r.wrap = wrap;
    r.align = align;
    r.underline = underline;
    r.clipped = clip != nullptr;
    if (clip) r.clip = *clip;
    r.size = size;
    r.fontName = fontName ? fontName : "";
}

int32_t QvUiRecordingText::GetTextWidth(const char* text, int32_t byteCount, int32_t size, const char*) {
    if (!text) return 0;
    const int32_t s = size > 0 ? size : m_nRenderSize;
    const int32_t n = byteCount >= 0 ? byteCount : int32_t(std::strlen(text));
    // Integer division: 3 bytes at size 12 give 18, at size 5 they give 7. Line breaks count as
    // bytes too.
    return n * s / 2;
}

int32_t QvUiRecordingText::GetTextHeight(const char* text, int32_t byteCount, int32_t size, const char*) {
    const int32_t s = size > 0 ? size : m_nRenderSize;
    int32_t lines = 1;
    if (text) {
        const int32_t n = byteCount >= 0 ? byteCount : int32_t(std::strlen(text));
        // Stops at a terminator even when the byte count goes further. At size 12, "a\nb" is 24
        // high, and null or empty text still takes one line, 12.
        for (int32_t i = 0; i < n && text[i]; ++i) lines += text[i] == '\n';
    }
    return lines * s;
}

}  // namespace ui
