#pragma once
// IUiTextDrawer: the text measuring and drawing that widgets need of the font
// manager. The font library's manager implements it; texts are GBK bytes with
// an explicit byte count. A size of 0 means the font's default draw size; an
// empty or unknown font name means the default font. DrawText only queues;
// FlushAll draws what was queued. Main thread only.
#include "qvui_rect.h"

#include <array>
#include <cstdint>
#include <string>

namespace ui {

// What a caller keeps beside one text it draws with DrawKeptText frame after
// frame: the drawer fills it in and checks it, so that the same text drawn
// again from the same inputs finds its kept picture without being laid out
// again. The caller keeps one per text it draws and never looks inside; a
// default one holds nothing. A mark the drawer no longer trusts (another
// font, other inputs, its picture forgotten) is simply made again.
struct SUiKeptTextMark {
    const void* pOwner = nullptr;   // the font that filled it in; null: nothing
    void* pLine = nullptr;          // the owner's kept line
    uint64_t qwGeneration = 0;      // the owner's count of forgotten lines then
    std::string strText;            // the text and the other inputs of its layout
    std::array<int32_t, 11> anInputs{};
    int32_t nLeft = 0, nTop = 0;    // the line's corner on the screen
};

class IUiTextDrawer {
public:
    virtual ~IUiTextDrawer() = default;

    // The font's default draw size in pixels.
    virtual int32_t GetFontRenderSize(const char* fontName) = 0;
    // align: low 16 bits the column (0 left, 1 centre, 2 right), high 16 bits
    // the line (0 top, 1 centre, 2 bottom).
    virtual void DrawText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align,
                          bool underline, const SUiRect* clip, int32_t size, const char* fontName) = 0;
    // The same, for a text the caller draws again frame after frame
    // unchanged: the drawer may keep a picture of it and draw that (the same
    // pixels, fewer quads); with a mark it may find that picture again without
    // laying the text out. The base draws it as DrawText does.
    virtual void DrawKeptText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align,
                              bool underline, const SUiRect* clip, int32_t size, const char* fontName,
                              SUiKeptTextMark* mark = nullptr) {
        (void)mark;
        DrawText(text, rect, color, wrap, align, underline, clip, size, fontName);
    }
    virtual int32_t GetTextWidth(const char* text, int32_t byteCount, int32_t size, const char* fontName) = 0;
    virtual int32_t GetTextHeight(const char* text, int32_t byteCount, int32_t size, const char* fontName) = 0;
    // Draws every queued text.
    virtual void FlushAll() = 0;
};

}  // namespace ui
