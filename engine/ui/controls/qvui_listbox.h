#pragma once
// QvUiListBox (type 10): a table of lines of cells under columns, with an
// optional header row of column buttons (16 pixels), a vertical scroll bar
// "$Sbv" that scrolls by whole lines, and a selection of one or several lines
// drawn as a highlight behind the cells. Every cell is a label widget and
// every column header a button widget, both held by the records with one
// reference each.
//
// Cost: only the lines on screen have their cells among the list box's
// children (shown and placed); the cells of the other lines are kept by their
// line records, hidden and detached. The cell labels of a line are made when
// the line is first shown or one of its cells is asked for (GetCell and what
// uses it); until then the line keeps the text InsertLine gave it. Scrolling,
// layout, hit tests and drawing therefore cost per visible line, not per
// line, and a list of 100,000 lines draws a page as fast as a list of one page. The selection's line indexes
// follow their lines when lines are inserted or removed. Main thread only.
#include "qvui_controls.h"
#include "qvui_widget.h"

#include <functional>
#include <string>
#include <vector>

namespace ui {

class QvUiButton;
class QvUiScrollBar;

struct SUiListCell {
    QvUiWidget* pWidget = nullptr;   // a label, one reference
};

struct SUiListLine {
    bool visible = false;            // shown by the last layout
    int32_t height = 0;
    int32_t y = 0;                   // top relative to the content top, header included
    uint32_t textColor = 0xFFE0E0E0; // the cells' colour when not selected
    std::vector<SUiListCell> cells;  // one per column; empty cells until the line is realised
    // Our own: whether the cell labels exist yet, and the text InsertLine
    // gave the cell of one column before they did (-1: none).
    bool realized = false;
    int32_t pendingColumn = -1;
    std::string pendingText;
    // Our own: the texts of InsertRow by column and the hint of every cell,
    // given to the labels when they are made.
    std::vector<std::string> pendingTexts;
    std::string pendingHint;
};

struct SUiListColumn {
    std::string title;
    int32_t x = 0;                   // left relative to the content left
    int32_t width = 0;
    QvUiButton* header = nullptr;    // one reference
    uint32_t align = 0;              // alignment word of its cells
};

class QvUiListBox final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiListBox)
public:
    static constexpr int32_t HEADER_HEIGHT = 16;
    static constexpr int32_t SCROLL_STRIP = 15;
    static constexpr uint32_t SELECT_COLOR = 0xFF334499;

    QvUiListBox() = default;

    void Destroy() override;
    void Reset() override;
    // Needs the template "$laySystem.$AutoSbv" for its scroll bar.
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    bool IsSubWidget(int32_t id) const override;
    void UpdateLayout() override;
    void OnMouseWheel(SUiEventArgs* args) override;

    void ResetState();
    void SetDrawHeader(bool on, bool update);
    void SetAutoScrollV(bool on, bool update);
    void SetAutoResize(bool on, bool update);
    void SetHoverSelect(bool on) { m_bHoverSelect = on; }
    // A change clears the selection.
    void SetMultiSelect(bool on);
    void SetSelectImage(IUiImage* image);
    bool GetDrawHeader() const { return m_bDrawHeader; }
    bool GetAutoScrollV() const { return m_bAutoScrollV; }
    bool GetAutoResize() const { return m_bAutoResize; }
    bool GetMultiSelect() const { return m_bMultiSelect; }
    bool GetHoverSelect() const { return m_bHoverSelect; }
    IUiImage* GetSelectImage() const { return m_pSelectImage; }

    // A negative index appends; an index above the count fails.
    [[nodiscard]] bool InsertColumn(const char* title, int32_t width, uint32_t textColor, int32_t index,
                                    uint32_t align, bool update);
    bool RemoveColumn(int32_t index, bool update);
    void RemoveAllColumns(bool update);
    // A negative height is the font's line height.
    [[nodiscard]] bool InsertBlankLine(int32_t index, bool update, int32_t height);
    // The text goes into the first cell (when there is a column).
    [[nodiscard]] bool InsertLine(const char* text, uint32_t color, int32_t index, bool update);
    // A line whose first count cells hold texts, every cell in color and,
    // with a hint that is not empty, flagged to show that hint. Like
    // InsertLine it makes no label: the line's labels get all this when they
    // are made, so a long list costs per line shown.
    [[nodiscard]] bool InsertRow(const char* const* texts, int32_t count, uint32_t color, const char* hint,
                                 int32_t index, bool update);
    // Our own: the hint of a line inserted without one, asked by line index
    // when its labels are made (an empty text: no hint), so hints a list
    // makes for its lines cost per line shown too. Null for none; an owner
    // that goes before the list takes its source out.
    using LineHintSource = std::function<std::string(int32_t line)>;
    void SetLineHintSource(LineHintSource source) { m_fnLineHint = std::move(source); }
    bool RemoveLine(int32_t index, bool update);
    void RemoveAllLines(bool update);
    int32_t getLineCount() const { return int32_t(m_listLines.size()); }
    int32_t GetColumnCount() const { return int32_t(m_listColumns.size()); }
    SUiListLine* GetLine(int32_t index);
    SUiListColumn* GetColumn(int32_t index);
    QvUiButton* GetColumnWidget(int32_t index);
    void SetColumnWidth(int32_t index, int32_t width, bool update);
    int32_t GetColumnWidth(int32_t index) const;
    int32_t GetLineHeight(int32_t index) const;
    [[nodiscard]] bool SetCellText(int32_t line, int32_t column, const char* text, uint32_t color);
    std::string GetCellText(int32_t line, int32_t column) const;
    SUiListCell* GetCell(int32_t line, int32_t column);
    [[nodiscard]] bool GetCellPosition(const SUiPoint& point, int32_t& line, int32_t& column) const;
    SUiListCell* GetCellAt(const SUiPoint& point);
    // Desktop coordinates; -1 when nothing is hit.
    int32_t HitTestLine(int32_t y) const;
    int32_t HitTestColumn(int32_t x) const;

    bool IsSelected(int32_t line) const;
    // Clears (without event) for a negative or missing line; else selects it
    // (alone without MultiSelect) and fires EventSelChanged.
    void SelectLine(int32_t line);
    void Select(int32_t line);
    void Deselect(int32_t line);
    void ClearSelection();
    const std::vector<int32_t>& GetSelection() const { return m_listSelection; }
    SUiRect GetLineRect(int32_t line) const;

    int32_t GetFirstLine() const { return m_nFirstLine; }
    int32_t GetLastLine() const { return m_nLastLine; }
    QvUiScrollBar* GetScrollBar() const { return m_pScrollBar; }
    // The number of lines whose cells are now among the children.
    int32_t GetShownLineCount() const { return int32_t(m_listShown.size()); }
    // The keyboard state asked for Control; without one the desktop is asked.
    void SetKeyState(const IUiKeyState* keys) { m_pKeyState = keys; }

    // Set by owners (popup menu, combo box); no setters of their own.
    int32_t m_nMinWidth = 0;
    int32_t m_nMinHeight = 0;
    int32_t m_nExtraLineHeight = 0;
    bool m_bRightSelect = false;    // RightSelect
    bool m_bSelectTextColor = false;
    uint32_t m_dwSelectTextColor = 0xFFFFFFFF;

    QvUiEvent EventSelChanged;    // UI event 29
    QvUiEvent EventColumnClick;   // UI event 6, the header as sender

private:
    ~QvUiListBox() override;

    [[nodiscard]] bool CreateCell(SUiListCell& cell);
    // Makes the line's cell labels and gives them the pending text.
    void Realize(SUiListLine& line);
    void ReleaseCell(SUiListCell& cell);
    void ReleaseColumn(SUiListColumn& column);
    void AttachLine(SUiListLine& line);
    void DetachLine(SUiListLine& line);
    void LayoutRows();
    int32_t FontHeight() const;
    void PaintLine(int32_t line, bool selected);
    bool IsControlDown() const;
    // The selection and the shown lines follow an insertion or removal.
    void RenumberAfterInsert(int32_t index);
    void RenumberAfterRemove(int32_t index);
    void PressLine(SUiEventArgs* args, QvUiEvent& buttonEvent);

    void OnScroll(QvUiWidget* sender, SUiEventArgs* args);
    void OnCellLeftDown(QvUiWidget* sender, SUiEventArgs* args);
    void OnCellRightDown(QvUiWidget* sender, SUiEventArgs* args);
    void OnCellMouseMove(QvUiWidget* sender, SUiEventArgs* args);
    void OnHeaderClick(QvUiWidget* sender, SUiEventArgs* args);

    bool m_bMultiSelect = false;    // MultiSelect
    bool m_bHoverSelect = false;    // HoverSelect
    bool m_bAutoResize = false;     // AutoResize
    bool m_bDrawHeader = true;      // DrawHeader
    bool m_bAutoScrollV = true;     // AutoScrollV
    std::vector<int32_t> m_listSelection;
    int32_t m_nFirstLine = 0;
    int32_t m_nLastLine = 0;
    std::vector<SUiListLine> m_listLines;
    LineHintSource m_fnLineHint;
    std::vector<SUiListColumn> m_listColumns;
    QvUiScrollBar* m_pScrollBar = nullptr;
    SUiRect m_rcScrollStrip;
    IUiImage* m_pSelectImage = nullptr;
    // Our own: the lines whose cells are children now, and the key state.
    std::vector<int32_t> m_listShown;
    const IUiKeyState* m_pKeyState = nullptr;
};

}  // namespace ui
