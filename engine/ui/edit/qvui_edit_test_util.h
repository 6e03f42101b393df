#pragma once
// Test support of the edit box tests: a fixed-advance font (every byte the
// same width, so a double-byte character is two advances; lines one size
// high) that records what it draws, a clipboard and key state the test sets,
// and a fixture that makes edit boxes with the scroll-bar template in place.
#include "qv_clock.h"
#include "qvui_clipboard.h"
#include "qvui_edit_services.h"
#include "qvui_editbox.h"
#include "qvui_test_desktop.h"
#include "qvui_text_drawer.h"

#include <set>
#include <string>
#include <vector>

namespace ui {

class QvUiFixedAdvanceText final : public IUiTextDrawer {
public:
    // `advance` pixels a byte at the default size; a given size s makes a byte s / 2 wide.
    explicit QvUiFixedAdvanceText(int32_t advance = 6, int32_t renderSize = 12)
        : m_nAdvance(advance), m_nRenderSize(renderSize) {}

    int32_t GetFontRenderSize(const char*) override { return m_nRenderSize; }
    void DrawText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align, bool underline,
                  const SUiRect* clip, int32_t size, const char* fontName) override;
    int32_t GetTextWidth(const char* text, int32_t byteCount, int32_t size, const char* fontName) override;
    int32_t GetTextHeight(const char* text, int32_t byteCount, int32_t size, const char* fontName) override;
    void FlushAll() override {}

    struct SDrawn {
        std::string text;
        SUiRect rect;
        uint32_t color = 0;
        bool underline = false;
    };
    std::vector<SDrawn> m_listDrawn;
    bool m_bRecord = true;

private:
    int32_t m_nAdvance;
    int32_t m_nRenderSize;
};

class QvUiFakeClipboard final : public IUiClipboard {
public:
    bool SetText(std::string_view text) override {
        if (text.empty()) return false;
        m_strText = text;
        ++m_nSets;
        return true;
    }
    bool GetText(std::string& out) override {
        out = m_strText;
        return !out.empty();
    }
    std::string m_strText;
    int m_nSets = 0;
};

class QvUiFakeKeys final : public IUiKeyState {
public:
    bool IsKeyDown(int32_t virtualKey) const override { return m_held.count(virtualKey) != 0; }
    std::set<int32_t> m_held;
};

class UiEditBoxTest : public UiWidgetTest {
protected:
    void SetUp() override;

    // An edit box (held by the fixture) with the rectangle and the edit services.
    QvUiEditBox* Box(const SUiRect& rect = {0, 0, 203, 99}, bool multiLine = false);
    // Typed characters (each byte one character event); "\b", "\x7f" are
    // not special here: use Key for keys.
    void Type(QvUiEditBox* box, const std::string& text);
    void Key(QvUiEditBox* box, int32_t virtualKey);
    // Key with modifiers held for its duration.
    void KeyWith(QvUiEditBox* box, const std::vector<int32_t>& held, int32_t virtualKey);
    // The texts of the items of every line: "[ab][cd]|[ef]" (lines by "|").
    static std::string Layout(QvUiEditBox* box);

    QvUiFixedAdvanceText m_font;
    QvUiFakeClipboard m_clipboard;
    QvUiFakeKeys m_keys;
    qv_base::QvSteppedClock m_clock{1000, 0};
    SUiEditServices m_editServices;
};

}  // namespace ui
