#pragma once
// QvUiEditBox (type 7): the text field and the multi-line rich-text display in
// one widget. It holds lines of rich-text items, lays each line out left to
// right, wraps at the text area's right edge into continuation lines (wrap
// flag 1) that editing merges back into their paragraph, aligns and scrolls
// them, and draws them with a selection, a blinking caret, password masking
// and hyperlinks. Positions are columns: one per byte of a TEXT item (a GBK
// double-byte character is two and moves, deletes and wraps as one), one per
// picture. Sources by facet: qvui_editbox.cpp (state, filling, layout,
// scrolling, drawing), _edit (cursor, selection, editing), _input (keys,
// characters, mouse, clipboard). Main thread only.
#include "qvui_edit_services.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class QvUiEditBox : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiEditBox)
public:
    // Called with the parsed rich text before its lines are appended.
    using BeforeAppend = void (*)(QvUiRichText* richText);
    // Horizontal scroll step of a single-line box, in pixels.
    static constexpr int32_t SCROLL_STEP = 48;
    static constexpr int32_t CARET_WIDTH = 2;
    static constexpr uint32_t CARET_BLINK_MS = 500;
    // Bytes a paste inserts at most (a chat line is far shorter).
    static constexpr size_t MAX_PASTE = 4096;

    QvUiEditBox();

    // Widget slots.
    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Update(int32_t elapsedMs) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    bool IsSubWidget(int32_t id) const override;
    void SetText(const char* text) override;
    using QvUiWidget::SetRichText;
    void SetRichText(const QvUiRichText* richText) override;
    void SetTextColor(uint32_t color) override;
    std::string GetText() const override;
    void UpdateLayout() override;
    void OnSize(const SUiRect& oldRect) override;
    void OnMove(const SUiPoint& delta) override;
    void OnMouseWheel(SUiEventArgs* args) override;
    void OnChar(SUiEventArgs* args) override;
    void OnPaste(SUiEventArgs* args) override;
    virtual void AppendRichText(const QvUiRichText* richText, bool append);

    // Filling and emptying.
    void AppendText(const char* text);
    // Parses the rich-text XML and appends its lines; false when it does not parse.
    bool SetRichText(const char* xml, bool append);
    bool LoadRichTextFile(const char* fileName, bool append);
    // A copy of the line before `index` (appended when out of range); always true.
    bool InsertLine(const SRichTextLine& line, int32_t index);
    bool RemoveLine(int32_t index, int32_t count);
    bool Clear();
    SRichTextLine* GetLine(int32_t index);
    int32_t GetLineCount() const { return int32_t(m_Lines.size()); }
    int32_t IndexOfLine(const SRichTextLine* line) const;
    SRichTextItem* GetItemAt(const SUiPoint& point);
    SRichTextItem* GetNextItem(SRichTextLine* line, const SRichTextItem* item);
    static int32_t IndexOfListItem(const std::vector<SRichTextItem>* items, const SRichTextItem* item);

    // Layout and scrolling.
    void UpdateLine(int32_t index);
    void UpdateLines();
    void OffsetLines(int32_t dx, int32_t dy, int32_t firstLine);
    void FitToContent();
    void UpdateScrollBar();
    void ScrollToTop();
    void ScrollToBottom();
    // A reader's keys on a box with its vertical bar: Up and Down scroll one
    // line, Page Up and Page Down a page less one line, Home and End to the
    // top and the bottom. False for any other key or without the bar.
    bool ScrollByKey(int32_t virtualKey);
    void ScrollHorizontally();

    // Cursor and selection.
    bool SetCursor(int32_t line, int32_t column);
    void SetSelection(int32_t startLine, int32_t startCol, int32_t endLine, int32_t endCol);
    void SetSelStart(int32_t line, int32_t column);
    void SetSelEnd(int32_t line, int32_t column);
    void SelectAll();
    // In document order.
    void GetSelection(int32_t& startLine, int32_t& startCol, int32_t& endLine, int32_t& endCol) const;
    std::string GetSelectedText() const;
    void UpdateCaret();
    void UpdateSelection();
    bool PlaceCursorAt(const SUiPoint& point);
    int32_t GetCursorLine() const { return m_CursorPosLine; }
    int32_t GetCursorCol() const { return m_CursorPosCol; }
    const SUiRect& GetCaretRect() const { return m_rcCaret; }
    const SUiRect& GetTextRect() const { return m_rcText; }
    int32_t GetScrollX() const { return m_nScrollX; }

    // Editing.
    bool InsertChar(uint8_t byte);
    bool InsertString(const char* text);
    bool InsertItem(const SRichTextItem& item);
    bool SplitItemAt(int32_t line, int32_t column);
    bool SplitLineAtCursor(int32_t line, int32_t column);
    void DeleteSelection();
    void DeleteBackward();
    void DeleteForward();
    int32_t FindParagraphStart(int32_t line);
    bool MergeContinuativaVudis(int32_t line);
    bool MergeWithPreviousLine(int32_t line);
    static bool MergeTextItem(SRichTextItem* item, const SRichTextItem* next);
    void NotifyTextChanged();

    // Input handlers, attached by Create to the box's own events.
    void OnLeftDown(QvUiWidget* sender, SUiEventArgs* args);
    void OnMouseDrag(QvUiWidget* sender, SUiEventArgs* args);
    void OnLeftClick(QvUiWidget* sender, SUiEventArgs* args);
    void OnKeyDownInput(QvUiWidget* sender, SUiEventArgs* args);
    void OnCharInput(QvUiWidget* sender, SUiEventArgs* args);
    void OnGotFocus(QvUiWidget* sender, SUiEventArgs* args);
    void OnScroll(QvUiWidget* sender, SUiEventArgs* args);

    // Settings.
    void SetEditServices(const SUiEditServices* services) { m_pEditServices = services; }
    const SUiEditServices* GetEditServices() const { return m_pEditServices; }
    void SetLeftScrollBar(bool on);
    void SetNumberOnly(bool on) { NumberOnly = on; }
    bool ToggleWordWrap();
    void SetColors(uint32_t caretColor, uint32_t selectColor);
    // The most bytes the text may hold (a line break is one; <= 0: no limit);
    // typing, pasting and SetText stop at it, before a double-byte character
    // that would not fit whole. A longer text already in the box is cut.
    void SetMaxChar(int32_t maxChar);
    void SetEnableInput(bool on);
    void SetWordWrap(bool on) { WordWrap = on; }
    void SetMultiLine(bool on);
    void SetAutoScrollV(bool on);
    void SetPassword(bool on) { Password = on; }
    void SetPasswordChar(char c) { PasswordChar = c; }
    void SetTabEvent(bool on) { TabEvent = on; }
    void SetAutoSize(bool vertical, bool horizontal);
    void SetSpacing(int32_t colSpacing, int32_t lineSpacing);
    void SetBeforeAppend(BeforeAppend callback) { m_pfnBeforeAppend = callback; }
    // The colours of hyperlinks, plain and under the mouse, and whether they are underlined.
    void SetHyperLinkStyle(uint32_t color, uint32_t highlightColor, bool underline);
    // Whether text items are drawn through the drawer's kept pictures
    // (IUiTextDrawer::DrawKeptText): for boxes redrawn every frame unchanged.
    void SetKeepText(bool keep) { m_bKeepText = keep; }
    int32_t GetMaxChar() const { return MaxChar; }
    bool IsNumberOnly() const { return NumberOnly; }
    bool IsPassword() const { return Password; }
    bool IsMultiLine() const { return MultiLine; }
    bool IsWordWrap() const { return WordWrap; }
    bool IsEnableInput() const { return EnableInput; }
    bool IsAutoScrollV() const { return AutoScrollV; }
    bool IsTabEvent() const { return TabEvent; }
    char GetPasswordChar() const { return PasswordChar; }
    bool IsAutoSizeV() const { return AutoSizeV; }
    bool IsAutoSizeH() const { return AutoSizeH; }
    int32_t GetColSpacing() const { return ColSpacing; }
    int32_t GetLineSpacing() const { return LineSpacing; }
    bool IsLeftScrollBar() const { return LeftScrollBar; }
    QvUiWidget* GetScrollBar() const { return m_pScrollBar; }

    // The box's own events.
    QvUiEvent EventEnter, EventTab, EventTextChanged, EventCursorChanged, EventHyperLink, EventKeyFilter;

    static QvUiEditBox* CreateInstance();

protected:
    ~QvUiEditBox() override;

private:
    // Where a column falls in a line (LocatePosition).
    struct SPosition {
        int32_t inside = -1;      // item holding the position strictly inside
        int32_t offset = 0;       // byte offset in that item
        int32_t endsAt = -1;      // item that ends exactly at the position
        int32_t beginsAt = -1;    // item that begins exactly at the position
        int32_t endsAtStart = 0;  // column where the ending item starts
    };
    struct SHit {
        int32_t line = 0, column = 0, item = 0;
        bool leftHalf = true;
        bool doubleByte = false;
    };

    void ResetState();
    void LayoutLine(int32_t index, int32_t originX, int32_t originY);
    // Lays out one line; answers whether it ended at a wrap.
    void LayoutOneLine(int32_t index, int32_t originX, int32_t originY);
    void MoveItemsToNextLine(int32_t line, int32_t firstIndex);
    // The item keeps its first `bytes` bytes; the answer is a copy with the rest.
    static SRichTextItem SplitTextItem(SRichTextItem& item, int32_t bytes);
    bool LocatePosition(int32_t line, int32_t column, SPosition& out) const;
    bool HitTestText(const SUiPoint& point, SHit& hit);
    // The text drawer's measurements of an item (masked in a password box).
    int32_t ItemTextWidth(const SRichTextItem& item, int32_t bytes);
    int32_t ItemHeight(const SRichTextItem& item);
    int32_t DefaultHeight();
    // How many bytes of the text fit in `width` pixels (spacing before each
    // character); false when all of it fits.
    bool FitBytes(const SRichTextItem& item, int32_t width, int32_t& bytes);
    const std::string& Measured(const SRichTextItem& item);
    SRichTextItem MakeTextItem(const std::string& text) const;
    void MoveAll(int32_t dx, int32_t dy);
    void ScrollTo(bool bottom);
    // Moves the vertical bar to position (limited to its range) and fires its
    // scroll event when the position changed.
    void ScrollToPosition(int32_t position);
    void ApplyNumberOnly();
    void DebugEcho(const char* widgetName, const std::string& text);
    void Copy();
    void Cut();
    void Paste();
    // Inserts pasted text as typing would: digits only in a number box, up to MaxChar.
    void InsertPasted(std::string text);
    bool IsKeyDown(int32_t virtualKey) const;
    void MoveLeft();
    void MoveRight();
    // After a cursor key: the selection follows (extended with Shift), events, caret.
    void MoveDone(bool scroll, int32_t oldLine, int32_t oldCol);
    uint32_t NowMs() const;
    int32_t TextLengthForLimit() const;

    uint32_t m_dwCaretColor = 0xFFCCAAFF;
    uint32_t m_dwSelectColor = 0xCC888877;
    int32_t MaxChar = -1;
    bool NumberOnly = false;
    bool m_bEscLoseFocus = true;
    BeforeAppend m_pfnBeforeAppend = nullptr;
    QvUiWidget* m_pScrollBar = nullptr;   // "$Sbv", one reference
    bool EnableInput = true;
    bool WordWrap = false;
    bool MultiLine = false;
    bool AutoScrollV = false;
    bool Password = false;
    bool TabEvent = true;
    char PasswordChar = '*';
    std::vector<SRichTextLine> m_Lines;
    int32_t m_CursorPosLine = 0;
    int32_t m_CursorPosCol = 0;
    int32_t m_SelStartLine = 0;
    int32_t m_SelStartCol = 0;
    int32_t m_SelEndLine = 0;
    int32_t m_SelEndCol = 0;
    SUiRect m_rcText;
    SUiRect m_rcCaret;
    uint32_t m_dwCaretBlinkStart = 0;
    int32_t m_nScrollX = 0;
    bool AutoSizeV = false;
    bool AutoSizeH = false;
    bool m_bLayoutPending = true;
    int32_t ColSpacing = 2;
    int32_t LineSpacing = 2;
    bool LeftScrollBar = false;
    std::unique_ptr<QvUiRichText> m_pRichText;

    // Our own: services, hyperlink style, the caret's own clock when no clock
    // is given, and scratch space of measuring.
    const SUiEditServices* m_pEditServices = nullptr;
    uint32_t m_dwLinkColor = 0xFF3399FF;
    uint32_t m_dwLinkHighlightColor = 0xFFFFCC33;
    bool m_bLinkUnderline = true;
    bool m_bKeepText = false;
    uint32_t m_dwOwnClockMs = 1;
    bool m_bDropTrail = false;   // the next typed byte ends a dropped character
    bool m_bTrailNext = false;   // the next typed byte ends a kept character
    std::string m_strMaskScratch;
    std::vector<int32_t> m_listBoundaryScratch;
};

}  // namespace ui
