/*
 * Keeps a table of columns with button headers and lines of label cells, and shows only the lines
 * that fit. Inserting a line stores its text; the labels are made by Realize when the line is
 * first needed, and a layout makes them children of the list only while their line is shown.
 * UpdateLayout settles the content rectangle and LayoutRows places the lines from m_nFirstLine
 * down; the scroll bar's event changes that index and lays out again. Cell mouse events come back
 * through delegates and are matched to lines by the positions of the last layout.
 */
#include "qvui_listbox.h"

#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_hold.h"
#include "qvui_image.h"
#include "qvui_render_device.h"
#include "qvui_scrollbar.h"
#include "qvui_text_drawer.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

#include <algorithm>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiListBox, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiListBox);

namespace {

constexpr uint32_t CELL_FLAGS = Flag::Active | Flag::MouseMove | Flag::MouseEvent;   // 0x106
// Page size used when the font has no height. It is larger than a usual line count, so the scroll
// range in LayoutRows ends at 0: 50 lines give max(0, 50 - 100000 + 1) = 0.
constexpr int32_t NO_FONT_PAGE = 100000;

}  // namespace

QvUiListBox::~QvUiListBox() = default;

// Returns the list to its defaults and empties it, without a layout. Create, Reset and Destroy
// share it, so it must also work while there is no scroll bar yet.
void QvUiListBox::ResetState() {
    m_nType = UI_TYPE_LIST_BOX;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::Enable | Flag::Active | Flag::Pick);
    m_nFirstLine = 0;
    m_nLastLine = 0;
    m_bAutoResize = false;
    m_bMultiSelect = false;
    m_bHoverSelect = false;
    m_bRightSelect = false;
    m_nExtraLineHeight = 0;
    m_bSelectTextColor = false;
    m_bDrawHeader = true;
    m_bAutoScrollV = true;
    m_dwSelectTextColor = 0xFFFFFFFF;
    // m_bSelectTextColor is already off here, so PaintLine returns at once and no labels are made
    // for lines that are about to go.
    ClearSelection();
    // Both loops run from the end, so an erase never moves an entry that is still to be removed.
    for (int32_t i = GetColumnCount() - 1; i >= 0; --i) RemoveColumn(i, false);
    for (int32_t i = getLineCount() - 1; i >= 0; --i) RemoveLine(i, false);
}

void QvUiListBox::Reset() {
    QvUiWidget::Reset();
    ResetState();
}

// Needs a desktop holding the template "$laySystem.$AutoSbv" and a factory, and fails without
// either. The scroll bar takes its look from that template, and m_pScrollBar keeps the factory's
// reference.
bool QvUiListBox::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetState();
    IUiDesktop* desktop = Desktop();
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    QvUiWidget* templ = desktop ? desktop->FindWidget("$laySystem.$AutoSbv") : nullptr;
    if (!templ || !factory) return false;
    QvUiWidget* bar = factory->CreateWidget(UI_TYPE_SCROLL_BAR_V, "$Sbv");
    m_pScrollBar = dynamic_cast<QvUiScrollBar*>(bar);
    if (!m_pScrollBar) {
        // The cast left m_pScrollBar null, so the widget has to be released through the pointer
        // the factory returned.
        UiClear(bar);
        return false;
    }
    if (!AddChild(m_pScrollBar) || !m_pScrollBar->CopyFrom(templ)) return false;
    m_pScrollBar->EventScroll.Attach(UiDelegate(this, &QvUiListBox::OnScroll));
    if (m_bAutoScrollV) {
        m_pScrollBar->Show();
    } else {
        m_pScrollBar->Hide();
    }
    return true;
}

void QvUiListBox::Destroy() {
    // Lines and columns go first: ReleaseCell and ReleaseColumn still use m_pChildren, which
    // belongs to the base class that is destroyed last.
    ResetState();
    if (m_pScrollBar) m_pScrollBar->EventScroll.Detach(UiDelegate(this, &QvUiListBox::OnScroll));
    UiClear(m_pScrollBar);
    UiClear(m_pSelectImage);
    QvUiWidget::Destroy();
}

bool QvUiListBox::CopyFrom(QvUiWidget* other) {
    auto* list = dynamic_cast<QvUiListBox*>(other);
    if (!list || !QvUiWidget::CopyFrom(other)) return false;
    // Copying from itself has to stop here, because the loops below would empty the very lines and
    // columns that are to be copied.
    if (list == this) return true;
    m_bDrawHeader = list->m_bDrawHeader;
    m_bAutoScrollV = list->m_bAutoScrollV;
    m_bMultiSelect = list->m_bMultiSelect;
    m_bHoverSelect = list->m_bHoverSelect;
    m_bRightSelect = list->m_bRightSelect;
    m_bAutoResize = list->m_bAutoResize;
    for (int32_t i = GetColumnCount() - 1; i >= 0; --i) RemoveColumn(i, false);
    for (int32_t i = getLineCount() - 1; i >= 0; --i) RemoveLine(i, false);
    // The records are copied and their widgets shared; the shared cells stay
    // the children of the source.
    m_listColumns = list->m_listColumns;
    // Each shared widget gets one more reference for this list's records, which ReleaseColumn and
    // ReleaseCell later give back.
    for (SUiListColumn& column : m_listColumns) {
        if (column.header) column.header->AddRef();
    }
    m_listLines = list->m_listLines;
    for (SUiListLine& line : m_listLines) {
        // A copied line counts as not shown until this list has its own layout; hit tests skip it
        // until then.
        line.visible = false;
        for (SUiListCell& cell : line.cells) {
            if (cell.pWidget) cell.pWidget->AddRef();
        }
    }
    m_listShown.clear();
    m_listSelection = list->m_listSelection;
    m_nFirstLine = list->m_nFirstLine;
    m_nLastLine = list->m_nLastLine;
    if (m_pScrollBar && list->m_pScrollBar) (void)m_pScrollBar->CopyFrom(list->m_pScrollBar);
    m_rcScrollStrip = list->m_rcScrollStrip;
    return true;
}

// When the scroll bar is taken out of the children, the list detaches its handler and drops its
// own reference. The other methods test m_pScrollBar for null, so the list goes on without a bar.
void QvUiListBox::OnRemoveChild(QvUiWidget* child) {
    if (child && child == m_pScrollBar) {
        m_pScrollBar->EventScroll.Detach(UiDelegate(this, &QvUiListBox::OnScroll));
        UiClear(m_pScrollBar);
        return;
    }
    QvUiWidget::OnRemoveChild(child);
}

bool QvUiListBox::IsSubWidget(int32_t id) const { return m_pScrollBar && m_pScrollBar->GetId() == id; }

void QvUiListBox::OnMouseWheel(SUiEventArgs* args) {
    if (m_pScrollBar) {
        // The list does not move here; it follows when the bar raises EventScroll and OnScroll
        // runs.
        m_pScrollBar->OnMouseWheel(args);
        return;
    }
    QvUiWidget::OnMouseWheel(args);
}

void QvUiListBox::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

// As in the two setters below, setting the current value returns before the layout, even with
// update on. With update off the change takes effect at the next UpdateLayout.
void QvUiListBox::SetDrawHeader(bool on, bool update) {
    if (m_bDrawHeader == on) return;
    m_bDrawHeader = on;
    if (update) UpdateLayout();
}

void QvUiListBox::SetAutoScrollV(bool on, bool update) {
    if (m_bAutoScrollV == on) return;
    m_bAutoScrollV = on;
    if (update) UpdateLayout();
}

void QvUiListBox::SetAutoResize(bool on, bool update) {
    if (m_bAutoResize == on) return;
    m_bAutoResize = on;
    if (update) UpdateLayout();
}

void QvUiListBox::SetMultiSelect(bool on) {
    if (m_bMultiSelect == on) return;
    m_bMultiSelect = on;
    // The selection is dropped in both directions, so single mode never starts with several lines
    // selected. No selection event is fired.
    ClearSelection();
}

void QvUiListBox::SetSelectImage(IUiImage* image) { UiAssign(m_pSelectImage, image); }

// The draw size of the widget's TextFont (the font manager answers it scaled).
int32_t QvUiListBox::FontHeight() const {
    IUiTextDrawer* text = TextDrawer();
    // A height of 0 makes LayoutRows fall back to NO_FONT_PAGE.
    if (!text) return 0;
    // A line is as tall as its cell's text is laid out: the font's draw size,
    // or its line height where that is taller (a double-byte face's cell),
    // so that a label centring its text never pushes it out of the line.
    const int32_t render = text->GetFontRenderSize(m_strTextFont.c_str());
    const int32_t laid = text->GetTextHeight("", 0, 0, m_strTextFont.c_str());
    return std::max(render, laid);
}

// Makes the label of one cell and leaves the factory's reference in it. A cell that already has a
// label is refused, since overwriting the pointer would lose that reference. On failure the cell
// stays empty, and the code that walks over cells skips it.
bool QvUiListBox::CreateCell(SUiListCell& cell) {
    if (cell.pWidget) {
        qv_base::qvAssertFailed("!item.pWidget", "qvui_listbox", __LINE__);
        return false;
    }
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    QvUiWidget* label = factory ? factory->CreateWidget(UI_TYPE_LABEL, "") : nullptr;
    if (!label) return false;
    // The first argument of ModifyFlag holds the flags to set, the second those to clear.
    label->ModifyFlag(CELL_FLAGS, 0);
    // The label's margins (ColSpacing 2, LineSpacing 0) are the label
    // class's defaults to set here once that class offers them to others.
    label->SetAlign(UiAlign(0, 1));
    // The mouse reaches the label, not the list, so these delegates bring its events back.
    // ReleaseCell has to detach the same three.
    label->EventLButtonDown.Attach(UiDelegate(this, &QvUiListBox::OnCellLeftDown));
    label->EventRButtonDown.Attach(UiDelegate(this, &QvUiListBox::OnCellRightDown));
    label->EventMouseMove.Attach(UiDelegate(this, &QvUiListBox::OnCellMouseMove));
    // Hidden and detached until a layout shows its line.
    label->ModifyFlag(0, Flag::Show);
    cell.pWidget = label;
    return true;
}

// Undoes CreateCell. The handlers are detached first because another list may share the label
// through CopyFrom and keep it alive after this list has let go.
void QvUiListBox::ReleaseCell(SUiListCell& cell) {
    QvUiWidget* label = cell.pWidget;
    if (!label) return;
    label->EventLButtonDown.Detach(UiDelegate(this, &QvUiListBox::OnCellLeftDown));
    label->EventRButtonDown.Detach(UiDelegate(this, &QvUiListBox::OnCellRightDown));
    label->EventMouseMove.Detach(UiDelegate(this, &QvUiListBox::OnCellMouseMove));
    // Only a label of a shown line is a child of this list. One of a hidden line has no parent,
    // and a shared one may belong to the source list.
    if (label->GetParent() == this) {
        m_pChildren->RemoveWidgetById(label->GetId(), false);
        label->SetParent(nullptr);
    }
    UiClear(cell.pWidget);
}

// Releases the header button only; the caller erases the column record and the matching cells.
void QvUiListBox::ReleaseColumn(SUiListColumn& column) {
    if (!column.header) return;
    column.header->EventLClick.Detach(UiDelegate(this, &QvUiListBox::OnHeaderClick));
    if (column.header->GetParent() == this) {
        m_pChildren->RemoveWidgetById(column.header->GetId(), false);
        column.header->SetParent(nullptr);
    }
    UiClear(column.header);
}

// Turns the stored text of a line into labels, once per line. InsertLine leaves a single text in
// pendingText for pendingColumn, InsertRow leaves one text per column in pendingTexts; both are
// handed to the labels here and then freed, so that a realized line does not hold its text twice.
void QvUiListBox::Realize(SUiListLine& line) {
    if (line.realized) return;
    line.realized = true;
    for (SUiListCell& cell : line.cells) {
        if (!cell.pWidget) (void)CreateCell(cell);
    }
    const int32_t column = line.pendingColumn;
    if (column >= 0 && column < int32_t(line.cells.size()) && line.cells[size_t(column)].pWidget) {
        QvUiWidget* label = line.cells[size_t(column)].pWidget;
        label->SetText(line.pendingText.c_str());
        label->SetTextColor(line.textColor);
        label->SetAlign(m_listColumns[size_t(column)].align);
    }
    line.pendingColumn = -1;
    line.pendingText.clear();
    line.pendingText.shrink_to_fit();
    // A hint given at insertion wins; otherwise m_fnLineHint is asked now, so hints of lines never
    // needed are not built. The callback wants an index, which is the distance of the line from
    // the start of the array: the third element gives 2. The address checks make sure that the
    // line really lies in m_listLines.
    if (line.pendingHint.empty() && m_fnLineHint && !m_listLines.empty() && &line >= m_listLines.data() &&
        &line < m_listLines.data() + m_listLines.size()) {
        line.pendingHint = m_fnLineHint(int32_t(&line - m_listLines.data()));
    }
    for (size_t i = 0; i < line.cells.size(); ++i) {
        QvUiWidget* label = line.cells[i].pWidget;
        if (!label) continue;
        // InsertRow may have stored fewer texts than there are columns; the cells beyond them stay
        // without text.
        if (i < line.pendingTexts.size()) {
            label->SetText(line.pendingTexts[i].c_str());
            label->SetTextColor(line.textColor);
            label->SetAlign(m_listColumns[i].align);
        }
        if (!line.pendingHint.empty()) {
            label->ModifyFlag(Flag::Hint, 0);
            label->SetHintText(line.pendingHint.c_str());
        }
    }
    // Swapping with an empty temporary frees the memory, which clear() would keep as capacity.
    std::vector<std::string>().swap(line.pendingTexts);
    std::string().swap(line.pendingHint);
}

// Makes the line's labels children of the list and shows them. It may be called again for a line
// that is already shown: labels with a parent are not added twice.
void QvUiListBox::AttachLine(SUiListLine& line) {
    Realize(line);
    for (SUiListCell& cell : line.cells) {
        QvUiWidget* label = cell.pWidget;
        if (!label) continue;
        if (!label->GetParent()) (void)AddChild(label);
        label->Show();
    }
}

// Takes the labels out of the children but keeps them and their text in the cells, so that
// scrolling back only has to attach them again. The number of children thus follows the page, not
// the length of the list.
void QvUiListBox::DetachLine(SUiListLine& line) {
    line.visible = false;
    for (SUiListCell& cell : line.cells) {
        QvUiWidget* label = cell.pWidget;
        if (!label) continue;
        label->Hide();
        if (label->GetParent() == this) {
            m_pChildren->RemoveWidgetById(label->GetId(), false);
            label->SetParent(nullptr);
        }
    }
}

// Adds a column at the index, or at the end for a negative one, and gives each existing line a
// cell at the same place. Cells and columns must stay parallel, as both are addressed by the same
// column index.
bool QvUiListBox::InsertColumn(const char* title, int32_t width, uint32_t textColor, int32_t index, uint32_t align,
                               bool update) {
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    QvUiWidget* made = factory ? factory->CreateWidget(UI_TYPE_BUTTON, "") : nullptr;
    auto* header = dynamic_cast<QvUiButton*>(made);
    if (!header) {
        UiClear(made);
        return false;
    }
    if (index > GetColumnCount()) {
        // Refused before the header becomes a child: a stray header would
        // be drawn over the list.
        header->Release();
        return false;
    }
    header->EventLClick.Attach(UiDelegate(this, &QvUiListBox::OnHeaderClick));
    header->SetText(title ? title : "");
    // The header keeps the low 16 bits of align and gets 1 in the upper half, while the cells use
    // align in full: 0x20002 becomes 0x10002 for the header.
    header->SetAlign((align & 0xFFFF) | 0x10000);
    header->SetTextColor(textColor);
    (void)AddChild(header);
    SUiListColumn column;
    column.title = title ? title : "";
    column.width = width;
    column.header = header;   // the factory's reference
    column.align = align;
    const size_t at = index < 0 ? m_listColumns.size() : size_t(index);
    m_listColumns.insert(m_listColumns.begin() + ptrdiff_t(at), std::move(column));
    for (SUiListLine& line : m_listLines) {
        SUiListCell cell;
        // A realized line needs its label now, because Realize will not run for it again. Other
        // lines get an empty cell and the label later.
        if (line.realized) (void)CreateCell(cell);
        line.cells.insert(line.cells.begin() + ptrdiff_t(std::min(at, line.cells.size())), cell);
        // Stored text moves along with its column: text waiting for column 1 waits for column 2
        // after an insert at 0.
        if (line.pendingColumn >= int32_t(at)) ++line.pendingColumn;
        if (at < line.pendingTexts.size()) line.pendingTexts.insert(line.pendingTexts.begin() + ptrdiff_t(at), "");
        if (line.visible) AttachLine(line);
    }
    if (update) UpdateLayout();
    return true;
}

// Removes the column with its header and its cell in each line. An index out of range removes
// nothing but still returns true and still lays out when asked.
bool QvUiListBox::RemoveColumn(int32_t index, bool update) {
    if (index >= 0 && index < GetColumnCount()) {
        ReleaseColumn(m_listColumns[size_t(index)]);
        for (SUiListLine& line : m_listLines) {
            // Text stored for the removed column is dropped, and text for a later one moves down:
            // with column 1 removed, pendingColumn 2 becomes 1.
            if (line.pendingColumn == index) {
                line.pendingColumn = -1;
                line.pendingText.clear();
            } else if (line.pendingColumn > index) {
                --line.pendingColumn;
            }
            if (size_t(index) < line.pendingTexts.size()) line.pendingTexts.erase(line.pendingTexts.begin() + index);
            if (size_t(index) >= line.cells.size()) continue;
            ReleaseCell(line.cells[size_t(index)]);
            line.cells.erase(line.cells.begin() + index);
        }
        m_listColumns.erase(m_listColumns.begin() + index);
    }
    if (update) UpdateLayout();
    return true;
}

void QvUiListBox::RemoveAllColumns(bool update) {
    // One layout at the end instead of one per column: the result is the same.
    for (int32_t i = GetColumnCount() - 1; i >= 0; --i) RemoveColumn(i, false);
    if (update) UpdateLayout();
}

// Adds a line without text. A negative index appends, and an index equal to the line count also
// puts it last. A negative height means the font height, read once at this moment; 0 is taken as
// given.
bool QvUiListBox::InsertBlankLine(int32_t index, bool update, int32_t height) {
    if (index > getLineCount()) return false;
    SUiListLine line;
    line.height = height < 0 ? FontHeight() : height;
    line.cells.resize(m_listColumns.size());
    if (index < 0) {
        m_listLines.push_back(std::move(line));
    } else {
        m_listLines.insert(m_listLines.begin() + index, std::move(line));
        // Appending moves no other line, so only an insert at an index has to renumber.
        RenumberAfterInsert(index);
    }
    if (update) UpdateLayout();
    return true;
}

// Adds a line whose text belongs to column 0 and stays stored until Realize. In a list without
// columns the text is dropped.
bool QvUiListBox::InsertLine(const char* text, uint32_t color, int32_t index, bool update) {
    if (!InsertBlankLine(index, false, -1)) return false;
    SUiListLine& line = m_listLines[index < 0 ? m_listLines.size() - 1 : size_t(index)];
    // The extra height is added to text lines only: a font height of 12 with an extra 4 makes a
    // line of 16, while InsertBlankLine keeps the height it was given.
    line.height += m_nExtraLineHeight;
    line.textColor = color;
    if (!m_listColumns.empty()) {
        line.pendingColumn = 0;
        line.pendingText = text ? text : "";
    }
    if (update) UpdateLayout();
    return true;
}

// Adds a line with one text per column and an optional hint, without making any widget unless
// update is on. The arguments are checked before InsertBlankLine runs, so a refused call leaves
// the list as it was.
bool QvUiListBox::InsertRow(const char* const* texts, int32_t count, uint32_t color, const char* hint, int32_t index,
                            bool update) {
    if (count < 0 || (count > 0 && texts == nullptr) || !InsertBlankLine(index, false, -1)) return false;
    SUiListLine& line = m_listLines[index < 0 ? m_listLines.size() - 1 : size_t(index)];
    line.height += m_nExtraLineHeight;
    line.textColor = color;
    // Surplus texts are ignored: five texts in a list of three columns store three.
    const size_t columns = std::min(size_t(count), m_listColumns.size());
    line.pendingTexts.reserve(columns);
    for (size_t i = 0; i < columns; ++i) line.pendingTexts.emplace_back(texts[i] ? texts[i] : "");
    line.pendingHint = hint ? hint : "";
    if (update) UpdateLayout();
    return true;
}

bool QvUiListBox::RemoveLine(int32_t index, bool update) {
    if (index >= 0 && index < getLineCount()) {
        // Deselecting has to come before the erase, while the index still names this line. It
        // fires no selection event.
        Deselect(index);
        SUiListLine& line = m_listLines[size_t(index)];
        for (SUiListCell& cell : line.cells) ReleaseCell(cell);
        m_listLines.erase(m_listLines.begin() + index);
        RenumberAfterRemove(index);
    }
    if (update) UpdateLayout();
    return true;
}

void QvUiListBox::RemoveAllLines(bool update) {
    // One layout at the end instead of one per line: emptying a long list
    // costs per line, not per line times the page.
    for (int32_t i = getLineCount() - 1; i >= 0; --i) RemoveLine(i, false);
    if (update) UpdateLayout();
}

// Both lists hold line indices and must follow the lines: with 1, 2 and 5 selected, an insert at 2
// makes them 1, 3 and 6. m_listShown matters as much, since LayoutRows uses it to find the lines
// whose labels it has to take away.
void QvUiListBox::RenumberAfterInsert(int32_t index) {
    for (int32_t& line : m_listSelection) {
        if (line >= index) ++line;
    }
    for (int32_t& line : m_listShown) {
        if (line >= index) ++line;
    }
}

void QvUiListBox::RenumberAfterRemove(int32_t index) {
    // The index itself is erased before the others move down, or it would stand for the line that
    // follows: removing 2 from 1, 2 and 5 leaves 1 and 4.
    std::erase(m_listSelection, index);
    for (int32_t& line : m_listSelection) {
        if (line > index) --line;
    }
    std::erase(m_listShown, index);
    for (int32_t& line : m_listShown) {
        if (line > index) --line;
    }
}

// The pointer leads into the vector, so it holds only until lines are inserted or removed. An
// index out of range gives null.
SUiListLine* QvUiListBox::GetLine(int32_t index) {
    return index >= 0 && index < getLineCount() ? &m_listLines[size_t(index)] : nullptr;
}

SUiListColumn* QvUiListBox::GetColumn(int32_t index) {
    return index >= 0 && index < GetColumnCount() ? &m_listColumns[size_t(index)] : nullptr;
}

QvUiButton* QvUiListBox::GetColumnWidget(int32_t index) {
    SUiListColumn* column = GetColumn(index);
    return column ? column->header : nullptr;
}

void QvUiListBox::SetColumnWidth(int32_t index, int32_t width, bool update) {
    SUiListColumn* column = GetColumn(index);
    if (!column) return;
    column->width = width;
    if (update) UpdateLayout();
}

int32_t QvUiListBox::GetColumnWidth(int32_t index) const {
    return index >= 0 && index < GetColumnCount() ? m_listColumns[size_t(index)].width : 0;
}

int32_t QvUiListBox::GetLineHeight(int32_t index) const {
    return index >= 0 && index < getLineCount() ? m_listLines[size_t(index)].height : 0;
}

SUiListCell* QvUiListBox::GetCell(int32_t line, int32_t column) {
    SUiListLine* l = GetLine(line);
    if (!l || column < 0 || column >= int32_t(l->cells.size())) return nullptr;
    // The caller gets a cell with its label even for a line that was never shown. pWidget is still
    // null if the factory could not make one.
    Realize(*l);
    return &l->cells[size_t(column)];
}

bool QvUiListBox::SetCellText(int32_t line, int32_t column, const char* text, uint32_t color) {
    SUiListCell* cell = GetCell(line, column);
    if (!cell || !cell->pWidget || column >= GetColumnCount()) return false;
    cell->pWidget->SetText(text ? text : "");
    cell->pWidget->SetTextColor(color);
    cell->pWidget->SetAlign(m_listColumns[size_t(column)].align);
    return true;
}

std::string QvUiListBox::GetCellText(int32_t line, int32_t column) const {
    if (line < 0 || line >= getLineCount()) return {};
    const SUiListLine& l = m_listLines[size_t(line)];
    if (column < 0 || column >= int32_t(l.cells.size())) return {};
    // Reading does not make labels: the text of a line that is not realized comes from its stored
    // strings.
    if (!l.realized) {
        if (size_t(column) < l.pendingTexts.size()) return l.pendingTexts[size_t(column)];
        return column == l.pendingColumn ? l.pendingText : std::string();
    }
    if (!l.cells[size_t(column)].pWidget) return {};
    return l.cells[size_t(column)].pWidget->GetText();
}

// Both results are written even when the answer is false; the one that missed is -1.
bool QvUiListBox::GetCellPosition(const SUiPoint& point, int32_t& line, int32_t& column) const {
    line = HitTestLine(point.y);
    column = HitTestColumn(point.x);
    return line >= 0 && column >= 0;
}

SUiListCell* QvUiListBox::GetCellAt(const SUiPoint& point) {
    int32_t line = -1;
    int32_t column = -1;
    return GetCellPosition(point, line, column) ? GetCell(line, column) : nullptr;
}

int32_t QvUiListBox::HitTestLine(int32_t y) const {
    // Only the lines of the last layout have a position.
    const int32_t offset = y - m_rcContent.top;
    // Lines may have been removed since the last layout, so m_nLastLine can lie past the end.
    const int32_t last = std::min(m_nLastLine, getLineCount() - 1);
    for (int32_t i = std::max(m_nFirstLine, 0); i <= last; ++i) {
        const SUiListLine& line = m_listLines[size_t(i)];
        if (!line.visible) continue;
        if (line.y + line.height - 1 >= offset) return i;
    }
    return -1;
}

// Columns of width 50 and 30 start at 0 and 50: offset 49 gives column 0, 50 gives column 1, and
// 80 gives -1 because it is right of the last column.
int32_t QvUiListBox::HitTestColumn(int32_t x) const {
    const int32_t offset = x - m_rcContent.left;
    for (int32_t i = 0; i < GetColumnCount(); ++i) {
        const SUiListColumn& column = m_listColumns[size_t(i)];
        if (column.x + column.width - 1 >= offset) return i;
    }
    return -1;
}

SUiRect QvUiListBox::GetLineRect(int32_t index) const {
    SUiRect r{m_rcContent.left, 0, m_rcContent.right, 0};
    if (index >= m_nFirstLine && index <= m_nLastLine && index < getLineCount()) {
        const SUiListLine& line = m_listLines[size_t(index)];
        r.top = m_rcContent.top + line.y;
        // The bottom is the last row inside the line: a content top of 100, a y of 20 and a height
        // of 16 give 120 to 135. A line outside the last layout keeps 0 for both.
        r.bottom = r.top + line.height - 1;
    }
    return r;
}

void QvUiListBox::UpdateLayout() {
    // A handler of EventSize may release the list, so it is held until the layout is done.
    const UiHold hold(this);
    // With auto resize the content sets the size and the scroll strip is added outside it;
    // otherwise the rectangle is fixed and the strip is cut from it.
    if (m_bAutoResize) {
        int32_t width = 0;
        // Columns of 50 and 30 need 54 + 34 = 88. Three lines of 16 without a header need 48, and
        // the 2 added below makes 50. The minimum sizes apply after that.
        for (const SUiListColumn& column : m_listColumns) width += column.width + 4;
        int32_t height = 0;
        for (const SUiListLine& line : m_listLines) height += line.height;
        if (m_bDrawHeader && !m_listColumns.empty()) height += HEADER_HEIGHT;
        width = std::max(width, m_nMinWidth);
        height = std::max(height + 2, m_nMinHeight);
        const SUiRect old = m_rcRect;
        m_rcContent = {m_rcRect.left, m_rcRect.top, m_rcRect.left + width - 1, m_rcRect.top + height - 1};
        m_rcRect = m_rcContent;
        if (m_bAutoScrollV) m_rcRect.right += SCROLL_STRIP;
        FireSimple(EventSize, UI_EVENT_SIZE, old.left, old.right, old.top, old.bottom);
    } else {
        m_rcContent = m_rcRect;
        if (m_bAutoScrollV) m_rcContent.right -= SCROLL_STRIP;
    }
    LayoutRows();
    // LayoutRows adds labels at the end of the children, so the bar has to be moved behind them
    // again after each layout.
    if (m_pScrollBar && m_pChildren) m_pChildren->MoveToEnd(m_pScrollBar->GetId());
}

void QvUiListBox::LayoutRows() {
    const int32_t count = getLineCount();
    if (count < m_nFirstLine) return;
    int32_t x = 0;
    for (SUiListColumn& column : m_listColumns) {
        column.x = x;
        if (column.header) {
            if (m_bDrawHeader) {
                column.header->Show();
                column.header->SetRect({x, 0, x + column.width, HEADER_HEIGHT}, false, true, false);
            } else {
                column.header->Hide();
            }
        }
        x += column.width;
    }
    const int32_t header = m_bDrawHeader ? HEADER_HEIGHT : 0;
    const int32_t fontHeight = FontHeight();
    const int32_t contentHeight = m_rcContent.bottom - m_rcContent.top + 1;
    // The page counts whole lines of font height below the header: without a header, a content
    // from 0 to 99 and a font of 16 give 100 / 16 = 6. Taller lines are not taken into account.
    const int32_t page = fontHeight > 0 ? (m_rcContent.bottom - m_rcContent.top - header + 1) / fontHeight
                                        : NO_FONT_PAGE;
    // The shown range of this layout.
    const int32_t first = std::max(m_nFirstLine, 0);
    int32_t last = first - 1;
    // The test looks at the top of the next line, so a line cut off at the bottom is still shown:
    // in a content of 100, lines of 16 start at 0 to 96, which makes seven.
    for (int32_t y = header, i = first; i < count && contentHeight >= y; ++i) {
        y += m_listLines[size_t(i)].height;
        last = i;
    }
    // Lines that leave the screen give their cells back.
    for (int32_t shown : m_listShown) {
        // m_listShown still describes the previous layout here; lines in both ranges keep their
        // labels attached.
        if (shown >= 0 && shown < count && (shown < first || shown > last)) DetachLine(m_listLines[size_t(shown)]);
    }
    m_listShown.clear();
    int32_t y = header;
    for (int32_t i = first; i <= last; ++i) {
        SUiListLine& line = m_listLines[size_t(i)];
        line.visible = true;
        line.y = y;
        m_nLastLine = i;
        AttachLine(line);
        for (size_t c = 0; c < line.cells.size() && c < m_listColumns.size(); ++c) {
            QvUiWidget* label = line.cells[c].pWidget;
            // A label shared through CopyFrom can still be a child of the source list, which
            // places it itself.
            if (!label || label->GetParent() != this) continue;
            const SUiListColumn& column = m_listColumns[c];
            label->SetRect({column.x, y, column.x + column.width - 1, y + line.height - 1}, false, true, false);
        }
        m_listShown.push_back(i);
        y += line.height;
    }
    if (!m_pScrollBar) return;
    if (m_bAutoScrollV) {
        const int32_t width = m_rcRect.right - m_rcRect.left;
        const int32_t height = m_rcRect.bottom - m_rcRect.top;
        m_rcScrollStrip = {width - SCROLL_STRIP, 0, width, height};
        m_pScrollBar->SetRect(m_rcScrollStrip, false, true, false);
        m_pScrollBar->Show();
        m_pScrollBar->SetRange(0, std::max(0, count - page + 1), m_nFirstLine, -1.0);
        m_pScrollBar->SetStep(1);
    } else {
        m_pScrollBar->Hide();
    }
}

void QvUiListBox::OnScroll(QvUiWidget*, SUiEventArgs*) {
    if (!m_pScrollBar) return;
    // The bar's value is the index of the top line, limited to the last line and to 0 for an empty
    // list.
    m_nFirstLine = std::max(0, std::min(m_pScrollBar->GetValue(), std::max(getLineCount() - 1, 0)));
    UpdateLayout();
}

bool QvUiListBox::IsSelected(int32_t line) const {
    return std::find(m_listSelection.begin(), m_listSelection.end(), line) != m_listSelection.end();
}

// Recolours the labels only if selected lines have their own text colour. The line is realized
// first, because a later Realize would put textColor over the selection colour.
void QvUiListBox::PaintLine(int32_t index, bool selected) {
    if (!m_bSelectTextColor) return;
    SUiListLine& line = m_listLines[size_t(index)];
    Realize(line);
    for (const SUiListCell& cell : line.cells) {
        if (cell.pWidget) cell.pWidget->SetTextColor(selected ? m_dwSelectTextColor : line.textColor);
    }
}

// Like Deselect and ClearSelection, this changes the indices and colours but fires no event and
// ignores single mode. Callers clear the old selection first and fire the event themselves.
void QvUiListBox::Select(int32_t line) {
    if (line < 0 || line >= getLineCount() || IsSelected(line)) return;
    m_listSelection.push_back(line);
    PaintLine(line, true);
}

void QvUiListBox::Deselect(int32_t line) {
    if (line < 0 || line >= getLineCount()) return;
    const auto it = std::find(m_listSelection.begin(), m_listSelection.end(), line);
    if (it != m_listSelection.end()) m_listSelection.erase(it);
    PaintLine(line, false);
}

void QvUiListBox::ClearSelection() {
    for (int32_t line : m_listSelection) {
        if (line >= 0 && line < getLineCount()) PaintLine(line, false);
    }
    m_listSelection.clear();
}

// An index out of range, such as -1, clears the selection without an event. A line already
// selected changes nothing, and in multi mode the line is added to the others.
void QvUiListBox::SelectLine(int32_t line) {
    if (line < 0 || line >= getLineCount()) {
        ClearSelection();
        return;
    }
    if (IsSelected(line)) return;
    const UiHold hold(this);
    if (!m_bMultiSelect) ClearSelection();
    Select(line);
    FireSimple(EventSelChanged, UI_EVENT_SELECTION);
}

bool QvUiListBox::IsControlDown() const {
    const IUiKeyState* keys = m_pKeyState;
    // A key state set on the list goes before the desktop's. If the desktop does not offer the
    // interface the cast gives null, and Control counts as not pressed.
    if (!keys) keys = dynamic_cast<const IUiKeyState*>(Desktop());
    return keys && keys->IsKeyDown(UI_VK_CONTROL);
}

// Shared by left and right presses. An unselected line is selected, replacing the old one in
// single mode; a selected one is removed in multi mode with Control held. Any other press on a
// selected line fires the button event alone. A press beside the lines or columns does nothing.
void QvUiListBox::PressLine(SUiEventArgs* args, QvUiEvent& buttonEvent) {
    const int32_t line = HitTestLine(args->GetInt(2));
    const int32_t column = HitTestColumn(args->GetInt(1));
    if (line < 0 || column < 0) return;
    // Two events may fire in a row, and a handler of the first may release the list.
    const UiHold hold(this);
    if (!IsSelected(line)) {
        if (!m_bMultiSelect) ClearSelection();
        Select(line);
    } else if (!m_bHoverSelect) {
        if (m_bMultiSelect && IsControlDown()) {
            Deselect(line);
        } else {
            if (buttonEvent.GetCount() > 0) buttonEvent.Fire(this, args);
            return;
        }
    }
    FireSimple(EventSelChanged, UI_EVENT_SELECTION);
    if (buttonEvent.GetCount() > 0) buttonEvent.Fire(this, args);
}

void QvUiListBox::OnCellLeftDown(QvUiWidget*, SUiEventArgs* args) {
    if (args) PressLine(args, EventLButtonDown);
}

void QvUiListBox::OnCellRightDown(QvUiWidget*, SUiEventArgs* args) {
    if (!args) return;
    if (m_bRightSelect) {
        PressLine(args, EventRButtonDown);
    } else if (EventRButtonDown.GetCount() > 0) {
        const UiHold hold(this);
        EventRButtonDown.Fire(this, args);
    }
}

void QvUiListBox::OnCellMouseMove(QvUiWidget*, SUiEventArgs* args) {
    if (!args || !m_bHoverSelect) return;
    // A move carries x and y as values 0 and 1, while a press has the button in front, so y is
    // value 1 here and 2 in PressLine. Hovering selects without an event; the press reports it.
    const int32_t line = HitTestLine(args->GetInt(1));
    if (line < 0 || IsSelected(line)) return;
    if (!m_bMultiSelect) ClearSelection();
    Select(line);
}

void QvUiListBox::OnHeaderClick(QvUiWidget* sender, SUiEventArgs* args) {
    if (EventColumnClick.GetCount() == 0) return;
    const UiHold hold(this);
    // The handler gets a copy, so that setting the code does not alter the caller's record. The
    // sender is the header button, which tells the handler which column was clicked.
    SUiEventArgs click(UI_EVENT_CLICK);
    if (args) click = *args;
    click.m_nCode = UI_EVENT_CLICK;
    EventColumnClick.Fire(sender, &click);
}

void QvUiListBox::Render(float alpha, const SUiRect* clip) {
    const float a = alpha * m_fAlpha;
    IUiRenderDevice* device = Device();
    if (device) {
        // The marks are drawn before the base class renders, so that the cells come out on top of
        // them. Selected lines that are scrolled out have no valid position and are skipped.
        for (int32_t index : m_listSelection) {
            if (index < 0 || index >= getLineCount() || !m_listLines[size_t(index)].visible) continue;
            const SUiRect r = GetLineRect(index);
            if (m_pSelectImage) {
                if (IUiImage* current = m_pSelectImage->GetCurrentImage()) {
                    device->DrawImage(current, r, UiAlign(0, 1), clip, a);
                }
            } else {
                SUiRect fill = r;
                // FillRect takes no clip rectangle, unlike DrawImage, so the area is cut here.
                if (clip) fill.Intersect(*clip);
                device->FillRect(fill, SELECT_COLOR);
            }
        }
    }
    QvUiWidget::Render(alpha, clip);
}

}  // namespace ui
