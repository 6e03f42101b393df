/*
 * Collects rich-text items in one pending line and hands that line to an edit box on commit. Text
 * items take the underline and flashing in force when they are appended, so a style change affects
 * later items, not earlier ones. A commit empties the pending line whether or not it was shown, so
 * its content must be read before that. The box is either found by path and held until
 * destruction, or borrowed from the caller; without one the writer still collects and empties
 * lines.
 */
#include "gs_chat_line_writer.h"

#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_widget_parts.h"

#include <string>

CChatLineWriter::CChatLineWriter(const ui::QvUiDesktop& desktop, const char* path) {
    ui::QvUiWidget* widget = nullptr;
    if (!desktop.FindWidget(path, &widget) || widget == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Can't find widget [%s]\n", path);
        return;
    }
    m_pDisplay = dynamic_cast<ui::QvUiEditBox*>(widget);
    if (m_pDisplay == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("chat: [%s] is not an edit box\n", path);
        // The writer will not keep this widget, so the reference from the lookup is given back
        // here; the destructor releases nothing in this case.
        widget->Release();
        return;
    }
    m_bOwnsDisplay = true;
}

// m_bOwnsDisplay stays false, so the caller must keep the box alive as long as the writer uses it.
CChatLineWriter::CChatLineWriter(ui::QvUiEditBox* box) : m_pDisplay(box) {}

CChatLineWriter::~CChatLineWriter() {
    if (m_bOwnsDisplay && m_pDisplay != nullptr) m_pDisplay->Release();
}

// The result refers into the pending line; callers fill in their link fields at once, before
// another item is appended.
ui::SRichTextItem& CChatLineWriter::NewTextItem(const std::string& text, uint32_t color) {
    ui::SRichTextItem& item = m_Line.items.emplace_back();
    item.type = ui::SRichTextItem::TEXT;
    item.text = text;
    item.color = color;
    item.underline = m_bUnderline ? 1 : 0;
    item.colorCycle = m_bFlashing ? FLASH_COLOR : 0;
    // A chat item moves and deletes as one; nobody edits a shown line.
    item.whole = 1;
    return item;
}

void CChatLineWriter::AppendText(const std::string& text) { (void)NewTextItem(text, m_dwColor); }

void CChatLineWriter::AppendLink(const std::string& text, uint32_t color, int32_t itemId) {
    ui::SRichTextItem& item = NewTextItem(text, color);
    // Item 57 gets the text parameter "item:57" and the number 57 beside it.
    item.strParam = ITEM_LINK + std::to_string(itemId);
    item.param1 = itemId;
}

void CChatLineWriter::AppendSenderLink(const std::string& text, const std::string& name) {
    ui::SRichTextItem& item = NewTextItem(text, m_dwColor);
    item.strParam = NAME_LINK + name;
}

void CChatLineWriter::AppendImage(ui::IUiImage* sequence) {
    ui::SRichTextItem& item = m_Line.items.emplace_back();
    item.type = ui::SRichTextItem::IMAGE_SEQUENCE;
    (void)item.SetImage(sequence);
}

bool CChatLineWriter::IsDisplayAtEnd() const {
    if (m_pDisplay == nullptr) return true;
    const auto* bar = dynamic_cast<const ui::IUiScrollBar*>(m_pDisplay->GetScrollBar());
    const int32_t lines = m_pDisplay->GetLineCount();
    if (bar == nullptr || lines == 0) return true;
    ui::QvUiEditBox& box = *m_pDisplay;
    // The bottom edge is inclusive, hence the + 1: lines from 0 to 399 are 400 high. With 150
    // visible, the end is reached at a bar value of 250.
    const int32_t content = box.GetLine(lines - 1)->rect.bottom - box.GetLine(0)->rect.top + 1;
    const int32_t visible = box.GetTextRect().Height();
    return content <= visible || bar->GetValue() >= content - visible;
}

bool CChatLineWriter::CommitLine(bool scrollToEnd, bool paragraphEnd) {
    bool trimmed = false;
    if (!m_bMuted && m_pDisplay != nullptr) {
        m_Line.wrapIndent = LINE_INDENT;
        m_Line.indent = paragraphEnd ? 0 : LINE_INDENT;
        ui::QvUiEditBox& box = *m_pDisplay;
        (void)box.InsertLine(m_Line, -1);
        // At 513 lines one block goes and 413 stay. The loop runs on at exactly 512, so 612 lines
        // shrink to 412.
        if (box.GetLineCount() > MAX_LINES) {
            // Whole messages are not tracked: the oldest lines go in blocks.
            // Removing moves the rest up in place; lines wrap on their own,
            // so none needs laying out again (a full layout of 400 lines
            // would cost a frame).
            do {
                (void)box.RemoveLine(0, TRIM_LINES);
            } while (box.GetLineCount() >= MAX_LINES);
            trimmed = true;
        }
        // Scrolling comes after the trim, so it works on the lines that remain.
        if (scrollToEnd) box.ScrollToBottom();
    }
    // Also done when muted or without a box, or the skipped items would show up in the next
    // message.
    m_Line.items.clear();
    return trimmed;
}

void CChatLineWriter::SetDefaultStyle(uint32_t color, bool underline, bool flashing) {
    m_dwDefaultColor = m_dwColor = color;
    m_bDefaultUnderline = m_bUnderline = underline;
    m_bDefaultFlashing = m_bFlashing = flashing;
}

void CChatLineWriter::RestoreDefaultStyle() {
    m_dwColor = m_dwDefaultColor;
    m_bUnderline = m_bDefaultUnderline;
    m_bFlashing = m_bDefaultFlashing;
}
