#pragma once
// CChatLineWriter: builds one rich-text line of a chat tab and commits it to
// the tab's display box, which it trims so a long session never grows it past
// 512 lines. The main writer has no box: its line only feeds the speaker's
// bubble. The window (CChatCltUi) applies every writer operation to all its
// writers, and each tab decides per message whether it shows it. Main thread
// only.
#include "qvui_richtext.h"

#include <cstdint>
#include <string>

namespace ui {
class QvUiDesktop;
class QvUiEditBox;
}  // namespace ui

class CChatLineWriter {
public:
    // A box holding more than this many lines loses TRIM_LINES from the top.
    static constexpr int32_t MAX_LINES = 512;
    static constexpr int32_t TRIM_LINES = 100;
    // The two layout values of a committed line: continuation lines (wraps
    // and lines after a line end inside a message) stand indented.
    static constexpr int32_t LINE_INDENT = 24;
    static constexpr uint32_t WHITE = 0xFFFFFFFF;
    // The second colour of a flashing item: its alpha cycles to and from it.
    static constexpr uint32_t FLASH_COLOR = 0xFF000000;
    // The links of a tab's items, in their text parameter: "item:<id>" and
    // "name:<sender>". They are the window's own links, not the toolkit's
    // hyperlinks, so each shows in its own colour (an item's, a channel's).
    static constexpr const char* ITEM_LINK = "item:";
    static constexpr const char* NAME_LINK = "name:";

    // Finds the box at the path on the desktop and holds it (a missing one is
    // logged; the writer then has no box).
    CChatLineWriter(const ui::QvUiDesktop& desktop, const char* path);
    // Uses the box (or none) without holding it.
    explicit CChatLineWriter(ui::QvUiEditBox* box);
    ~CChatLineWriter();
    CChatLineWriter(const CChatLineWriter&) = delete;
    CChatLineWriter& operator=(const CChatLineWriter&) = delete;

    void AppendText(const std::string& text);
    void AppendLink(const std::string& text, uint32_t color, int32_t itemId);
    void AppendSenderLink(const std::string& text, const std::string& name);
    void AppendImage(ui::IUiImage* sequence);
    // Appends the line to the box unless muted (scrolling to the end when
    // asked), trims the box, and empties the line in every case. Answers
    // whether lines were trimmed.
    bool CommitLine(bool scrollToEnd, bool paragraphEnd);

    void SetMuted(bool muted) { m_bMuted = muted; }
    bool IsMuted() const { return m_bMuted; }
    ui::QvUiEditBox* GetDisplay() const { return m_pDisplay; }
    bool IsDisplayAtEnd() const;
    const ui::SRichTextLine& GetLine() const { return m_Line; }

    void SetColor(uint32_t color) { m_dwColor = color; }
    void ToggleUnderline() { m_bUnderline = !m_bUnderline; }
    void ToggleTwinkle() { m_bFlashing = !m_bFlashing; }
    void SetDefaultStyle(uint32_t color, bool underline, bool flashing);
    void RestoreDefaultStyle();
    uint32_t GetColor() const { return m_dwColor; }

private:
    ui::SRichTextItem& NewTextItem(const std::string& text, uint32_t color);

    bool m_bMuted = false;
    bool m_bOwnsDisplay = false;
    ui::QvUiEditBox* m_pDisplay = nullptr;
    ui::SRichTextLine m_Line;
    uint32_t m_dwDefaultColor = WHITE;
    bool m_bDefaultUnderline = false;
    bool m_bDefaultFlashing = false;
    uint32_t m_dwColor = WHITE;
    bool m_bUnderline = false;
    bool m_bFlashing = false;
};
