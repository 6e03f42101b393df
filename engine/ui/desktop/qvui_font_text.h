/*
 * Adapts the text drawer interface to a font manager by forwarding each call to a held reference.
 * The two public drawing methods share a private Draw, and no text or size is cached here.
 */
#pragma once
// QvUiFontText: the text drawing widgets need (IUiTextDrawer), answered by the
// desktop's font manager. Borrows the manager. Main thread only.
#include "qvui_text_drawer.h"

namespace ui {

class IUiFontManager;

class QvUiFontText final : public IUiTextDrawer {
public:
    // The manager must outlive this object, since a reference is kept and cannot be rebound.
    explicit QvUiFontText(IUiFontManager& fonts) : m_fonts(fonts) {}

    int32_t GetFontRenderSize(const char* fontName) override;
    void DrawText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align, bool underline,
                  const SUiRect* clip, int32_t size, const char* fontName) override;
    void DrawKeptText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align,
                      bool underline, const SUiRect* clip, int32_t size, const char* fontName,
                      SUiKeptTextMark* mark = nullptr) override;
    int32_t GetTextWidth(const char* text, int32_t byteCount, int32_t size, const char* fontName) override;
    int32_t GetTextHeight(const char* text, int32_t byteCount, int32_t size, const char* fontName) override;
    void FlushAll() override;

private:
    // keep is false with a null mark for DrawText, true with the caller's mark for DrawKeptText.
    void Draw(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align, bool underline,
              const SUiRect* clip, int32_t size, const char* fontName, bool keep, SUiKeptTextMark* mark);

    IUiFontManager& m_fonts;
};

}  // namespace ui
