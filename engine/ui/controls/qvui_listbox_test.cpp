/*
 * Checks the list box's layout, scrolling, selection, column and line edits, and the late making
 * of cell labels, against drawing, text and key state that the tests control. Most tests take a
 * list from the fixture's List helper, which inserts without updates and lays out once. Mouse
 * input goes straight into a cell label's handler, and the list's answer is read from its
 * selection, its rectangles and the event log. Numbers throughout rest on a 16 pixel header, 12
 * pixel lines and a 15 pixel scroll strip. GetCell makes a line's labels as a side effect, so
 * tests that count widgets count them before calling it.
 */
#include "qvui_listbox.h"

#include "qvui_button.h"
#include "qvui_controls_test_support.h"
#include "qvui_recording_image.h"
#include "qvui_scrollbar.h"
#include "qvui_widgetcontainer.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

using Kind = SUiDrawRecord::Kind;

// Font height 12 (the recording text's default draw size).
class QvUiListBoxTest : public UiControlsTest {
protected:
    void SetUp() override {
        UiControlsTest::SetUp();
        // The template has to exist before a list is made, since Create takes the scroll bar from
        // it.
        ASSERT_NE(AddSystemTemplate(UI_TYPE_SCROLL_BAR_V, "$AutoSbv"), nullptr);
    }
    // A list at the origin, 200 wide, with the header row and ten lines of
    // 12 pixels in its content, and two columns of 80 and 120.
    QvUiListBox* List(int32_t lines = 0, const SUiRect& rect = {0, 0, 199, 135}) {
        auto* list = MakeAs<QvUiListBox>(UI_TYPE_LIST_BOX, "lst", rect);
        if (!list) return nullptr;
        // Control is read from the fixture's key object instead of the desktop, so a test sets it
        // with m_keys.m_bControl even after the list is made.
        list->SetKeyState(&m_keys);
        EXPECT_TRUE(list->InsertColumn("Name", 80, 0xffffffff, -1, 0, false));
        // The two columns differ in alignment (0 and 2), so a test can tell which column a cell
        // took its alignment from.
        EXPECT_TRUE(list->InsertColumn("Level", 120, 0xffffffff, -1, 2, false));
        for (int32_t i = 0; i < lines; ++i) {
            EXPECT_TRUE(list->InsertLine(("line" + std::to_string(i)).c_str(), 0xff808080, -1, false));
        }
        // The inserts above passed false for update, so without this call no line would be placed
        // or shown yet.
        list->UpdateLayout();
        return list;
    }
    // The desktop point in the middle of a cell.
    static SUiPoint CellPoint(QvUiListBox* list, int32_t line, int32_t column) {
        const SUiRect& r = list->GetCell(line, column)->pWidget->GetRect();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Press(QvUiListBox* list, int32_t line, int32_t button = 1) {
        const SUiPoint p = CellPoint(list, line, 0);
        SUiEventArgs down = Mouse(UI_EVENT_MOUSE_DOWN, button, p.x, p.y);
        // The label gets the event directly, without a hit test by the desktop, so what is tested
        // is how the list reacts to its cell. Button 1 leads to the left press event and 2 to the
        // right one.
        list->GetCell(line, 0)->pWidget->OnMouseDown(&down);
    }
    void Hover(QvUiListBox* list, int32_t line) {
        // Hovering goes through column 1 and Press through column 0, so between them both cells of
        // a line are seen to be wired to the list.
        const SUiPoint p = CellPoint(list, line, 1);
        SUiEventArgs move = Move(p.x, p.y);
        list->GetCell(line, 1)->pWidget->OnMouseMove(&move);
    }
};

// A face whose laid-out line (18) is taller than its draw size (12), as a
// double-byte face's cell is: the recording text's answers otherwise.
class TallLineText final : public IUiTextDrawer {
public:
    // Keeps a reference only, so the wrapped drawer must outlive this object.
    explicit TallLineText(IUiTextDrawer& base) : m_base(base) {}
    int32_t GetFontRenderSize(const char* font) override { return m_base.GetFontRenderSize(font); }
    void DrawText(const char* text, const SUiRect& rect, uint32_t color, bool wrap, uint32_t align, bool underline,
                  const SUiRect* clip, int32_t size, const char* font) override {
        m_base.DrawText(text, rect, color, wrap, align, underline, clip, size, font);
    }
    int32_t GetTextWidth(const char* text, int32_t count, int32_t size, const char* font) override {
        return m_base.GetTextWidth(text, count, size, font);
    }
    // The one answer that differs from the base: the draw size stays 12 while the laid-out height
    // is 18, so a list that took its line height from the draw size would be caught.
    int32_t GetTextHeight(const char*, int32_t, int32_t, const char*) override { return 18; }
    void FlushAll() override { m_base.FlushAll(); }

private:
    IUiTextDrawer& m_base;
};

// A line without a height of its own is as tall as its text is laid out, so
// the cell's label holds the text it centres, never a sliver of it.
TEST_F(QvUiListBoxTest, ALineIsAsTallAsTheTextItsCellLaysOut) {
    TallLineText tall(m_text);
    IUiTextDrawer* const before = m_services.m_pText;
    // Swapped before the list is made and filled, because a line inserted without a height takes
    // it from the text drawer.
    m_services.m_pText = &tall;
    auto* list = MakeAs<QvUiListBox>(UI_TYPE_LIST_BOX, "lst", {0, 0, 199, 135});
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->InsertColumn("Topic", 150, 0xffffff00, -1, 0, true));
    for (const char* topic : {"one", "two", "three"}) {
        // Height -1 asks for the font's line height, here 18 from the wrapper.
        ASSERT_TRUE(list->InsertBlankLine(-1, true, -1));
        ASSERT_TRUE(list->SetCellText(list->getLineCount() - 1, 0, topic, 0xffffff00));
    }
    list->UpdateLayout();
    for (int32_t line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        const SUiRect& cell = list->GetCell(line, 0)->pWidget->GetRect();
        // Cell rectangles include their bottom pixel, hence the + 1. Under the 16 pixel header the
        // three lines span 16 to 33, 34 to 51 and 52 to 69.
        EXPECT_EQ(cell.bottom - cell.top + 1, 18);
        if (line > 0) {
            EXPECT_EQ(cell.top, list->GetCell(line - 1, 0)->pWidget->GetRect().bottom + 1);
        }
    }
    // The wrapper lives on this function's stack, so the services take back the saved drawer
    // before it goes.
    m_services.m_pText = before;
}

TEST_F(QvUiListBoxTest, DefaultsAndCreateNeedsTheScrollBarTemplate) {
    auto* list = MakeAs<QvUiListBox>(UI_TYPE_LIST_BOX, "lst");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetFlag(), 0x4187u);
    EXPECT_TRUE(list->GetDrawHeader());
    EXPECT_TRUE(list->GetAutoScrollV());
    EXPECT_EQ(list->m_dwSelectTextColor, 0xFFFFFFFFu);
    ASSERT_NE(list->GetScrollBar(), nullptr);
    EXPECT_EQ(list->GetScrollBar()->GetPath(), "lst.$Sbv");
    EXPECT_TRUE(list->IsSubWidget(list->GetScrollBar()->GetId()));

    // With the template gone Create fails, and the factory hands out no half-made list but null.
    m_pSystem->RemoveChildByName("$laySystem.$AutoSbv", false);
    EXPECT_EQ(m_factory->CreateWidget(UI_TYPE_LIST_BOX, "lst2"), nullptr);
}

TEST_F(QvUiListBoxTest, HeadersCellsAndScrollBarLayout) {
    QvUiListBox* list = List(3);
    ASSERT_NE(list, nullptr);
    // A header's right and bottom are left plus width and top plus height, so neighbours share the
    // edge at 80. Cells instead end one pixel earlier: the cell under this header ends at 79.
    EXPECT_EQ(list->GetColumnWidget(0)->GetRect(), (SUiRect{0, 0, 80, 16}));
    EXPECT_EQ(list->GetColumnWidget(1)->GetRect(), (SUiRect{80, 0, 200, 16}));
    // The column's own alignment 2 is kept in the low part of the header's word, next to a bit
    // that the cells do not get.
    EXPECT_EQ(list->GetColumnWidget(1)->GetAlign(), 0x10002u);
    EXPECT_EQ(list->GetCell(0, 0)->pWidget->GetRect(), (SUiRect{0, 16, 79, 27}));
    EXPECT_EQ(list->GetCell(2, 1)->pWidget->GetRect(), (SUiRect{80, 40, 199, 51}));
    // The strip takes 15 pixels off the right: 199 - 15 = 184. The bar's rectangle starts at that
    // same 184.
    EXPECT_EQ(list->GetContentRect(), (SUiRect{0, 0, 184, 135}));
    EXPECT_EQ(list->GetScrollBar()->GetRect(), (SUiRect{184, 0, 199, 135}));
    EXPECT_EQ(list->GetCellText(1, 0), "line1");
    EXPECT_EQ(list->GetCell(1, 0)->pWidget->GetTextColor(), 0xff808080u);
    // The scroll bar is drawn last, over the cells.
    auto* children = list->GetChildren();
    EXPECT_EQ(children->GetAt(children->GetCount() - 1), list->GetScrollBar());

    list->SetDrawHeader(false, true);
    EXPECT_FALSE(list->GetColumnWidget(0)->GetFlag() & Flag::Show);
    // Without the header the lines move up by its 16 pixels, so the first one starts at the
    // content top.
    EXPECT_EQ(list->GetCell(0, 0)->pWidget->GetRect(), (SUiRect{0, 0, 79, 11}));
}

TEST_F(QvUiListBoxTest, ScrollRangeIsLinesMinusPagePlusOne) {
    QvUiListBox* list = List(30);
    ASSERT_NE(list, nullptr);
    QvUiScrollBar* bar = list->GetScrollBar();
    EXPECT_EQ(bar->GetMinValue(), 0);
    // The page holds (136 - 16) / 12 = 10 lines, so the range ends at 30 - 10 + 1 = 21.
    EXPECT_EQ(bar->GetMaxValue(), 21);
    EXPECT_EQ(bar->GetStep(), 1);
    // A line whose top is the first pixel below the content still counts as shown.
    EXPECT_EQ(list->GetLastLine(), 10);
    EXPECT_EQ(list->GetShownLineCount(), 11);
}

TEST_F(QvUiListBoxTest, WheelScrollsByLinesAndKeepsOnlyThePageAmongTheChildren) {
    QvUiListBox* list = List(30);
    ASSERT_NE(list, nullptr);
    // Two headers, the bar and 11 lines of two cells make 25 children. Scrolling swaps lines in
    // and out, so the count has to be the same afterwards.
    const int32_t children = list->GetChildren()->GetCount();
    m_log.Watch(list->GetScrollBar()->EventScroll, "scroll", true);
    SUiEventArgs wheel = Wheel(-120);
    list->OnMouseWheel(&wheel);
    EXPECT_EQ(list->GetFirstLine(), 2);
    EXPECT_EQ(list->GetLastLine(), 12);
    EXPECT_EQ(list->GetCell(2, 0)->pWidget->GetRect().top, 16);
    // A line scrolled away loses its parent and its Show flag, but its labels live on through the
    // reference its record holds.
    EXPECT_EQ(list->GetCell(0, 0)->pWidget->GetParent(), nullptr);
    EXPECT_FALSE(list->GetCell(0, 0)->pWidget->GetFlag() & Flag::Show);
    EXPECT_EQ(list->GetCell(11, 1)->pWidget->GetParent(), list);
    EXPECT_EQ(list->GetChildren()->GetCount(), children);
    // The wheel step covers two lines and still raises a single scroll event.
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"scroll:26:0"}));
    // The scroll position is kept when the list is emptied and refilled.
    list->RemoveAllLines(true);
    EXPECT_EQ(list->GetFirstLine(), 2);
    EXPECT_EQ(list->GetChildren()->GetCount(), 3);   // two headers and the bar
}

TEST_F(QvUiListBoxTest, PressEventOrder) {
    struct Case {
        const char* name;
        bool multi;
        bool hover;
        bool control;
        std::vector<int32_t> before;
        int32_t press;
        std::vector<int32_t> after;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"press selects", false, false, false, {}, 1, {1}, {"sel:29", "down:4"}},
        {"press replaces", false, false, false, {1}, 2, {2}, {"sel:29", "down:4"}},
        {"press on the selected line", false, false, false, {1}, 1, {1}, {"down:4"}},
        {"multi adds", true, false, false, {1}, 3, {1, 3}, {"sel:29", "down:4"}},
        {"multi without control keeps", true, false, false, {1, 3}, 1, {1, 3}, {"down:4"}},
        {"multi with control deselects", true, false, true, {1, 3}, 1, {3}, {"sel:29", "down:4"}},
        {"hover-selected line chosen", false, true, false, {2}, 2, {2}, {"sel:29", "down:4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvUiListBox* list = List(5);
        ASSERT_NE(list, nullptr);
        list->SetMultiSelect(c.multi);
        list->SetHoverSelect(c.hover);
        // The starting selection is made before the watches are attached, so the log compared
        // below holds only what the press caused.
        for (int32_t line : c.before) list->Select(line);
        m_log.Watch(list->EventSelChanged, "sel");
        m_log.Watch(list->EventLButtonDown, "down");
        m_keys.m_bControl = c.control;
        m_log.Take();
        Press(list, c.press);
        EXPECT_EQ(list->GetSelection(), c.after);
        EXPECT_EQ(m_log.Take(), c.events);
    }
    // The fixture's lists all read this one key object, so Control is let go again after the last
    // case.
    m_keys.m_bControl = false;
}

TEST_F(QvUiListBoxTest, RightPressHoverAndSelectLine) {
    QvUiListBox* list = List(5);
    ASSERT_NE(list, nullptr);
    m_log.Watch(list->EventSelChanged, "sel");
    m_log.Watch(list->EventRButtonDown, "rdown");
    Press(list, 1, 2);
    // A right press reports itself but leaves the selection alone until m_bRightSelect is set.
    // After that it selects first and then reports, like a left press.
    EXPECT_TRUE(list->GetSelection().empty());
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"rdown:4"}));
    list->m_bRightSelect = true;
    Press(list, 1, 2);
    EXPECT_EQ(list->GetSelection(), (std::vector<int32_t>{1}));
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"sel:29", "rdown:4"}));

    list->SetHoverSelect(true);
    // Hovering moves the selection without an event: two hovers and three SelectLine calls leave
    // one entry in the log, from SelectLine(2).
    Hover(list, 3);
    Hover(list, 4);
    EXPECT_EQ(list->GetSelection(), (std::vector<int32_t>{4}));
    list->SelectLine(4);   // already selected: nothing
    list->SelectLine(2);
    list->SelectLine(-1);  // clears without an event
    EXPECT_TRUE(list->GetSelection().empty());
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"sel:29"}));
}

TEST_F(QvUiListBoxTest, SelectionFollowsItsLinesThroughInsertAndRemove) {
    QvUiListBox* list = List(6);
    ASSERT_NE(list, nullptr);
    list->SetMultiSelect(true);
    list->Select(2);
    list->Select(4);
    ASSERT_TRUE(list->InsertLine("new", 0xffffffff, 0, true));
    EXPECT_EQ(list->GetSelection(), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(list->GetCellText(3, 0), "line2");
    list->RemoveLine(1, true);
    EXPECT_EQ(list->GetSelection(), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(list->GetCellText(2, 0), "line2");
    list->RemoveLine(2, true);   // a selected line leaves the selection
    EXPECT_EQ(list->GetSelection(), (std::vector<int32_t>{3}));
    EXPECT_EQ(list->GetCellText(3, 0), "line4");
    list->RemoveLine(list->getLineCount() - 1, true);
    // The removed last line lies below the selected one, so no index changes.
    EXPECT_EQ(list->GetSelection(), (std::vector<int32_t>{3}));
}

TEST_F(QvUiListBoxTest, HighlightCoversEachSelectedLineExactly) {
    auto* list = MakeAs<QvUiListBox>(UI_TYPE_LIST_BOX, "lst", {0, 0, 199, 135});
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->InsertColumn("A", 100, 0xffffffff, -1, 0, false));
    for (int32_t h : {10, 20, 15}) ASSERT_TRUE(list->InsertBlankLine(-1, false, h));
    list->UpdateLayout();
    list->SetMultiSelect(true);
    // Selected in reverse on purpose: the highlights are drawn in the order of selection, not of
    // lines.
    list->Select(2);
    list->Select(1);
    list->Render(1.0f, nullptr);
    const auto fills = m_device.RecordsOf(Kind::FillRect);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].rect, (SUiRect{0, 46, 184, 60}));
    EXPECT_EQ(fills[1].rect, (SUiRect{0, 26, 184, 45}));
    EXPECT_EQ(fills[0].color, QvUiListBox::SELECT_COLOR);
    EXPECT_EQ(list->GetCell(1, 0)->pWidget->GetRect(), (SUiRect{0, 26, 99, 45}));

    auto* image = new QvUiRecordingImage("sel");
    // The test's own reference keeps the image alive while the list draws with it; Release below
    // gives it back.
    image->AddRef();
    list->SetSelectImage(image);
    // Empties the records, so the counts that follow cover the second Render alone.
    m_device.Clear();
    list->Render(1.0f, nullptr);
    ASSERT_EQ(m_device.RecordsOf(Kind::DrawImage).size(), 2u);
    EXPECT_EQ(m_device.RecordsOf(Kind::DrawImage)[1].rect, (SUiRect{0, 26, 184, 45}));
    image->Release();
}

TEST_F(QvUiListBoxTest, SelectTextColourPaintsAndRestoresCells) {
    QvUiListBox* list = List(3);
    ASSERT_NE(list, nullptr);
    // Set before anything is selected, because the cells are painted when the selection changes
    // and not when this field is written.
    list->m_bSelectTextColor = true;
    list->m_dwSelectTextColor = 0xffffff00;
    list->SelectLine(1);
    EXPECT_EQ(list->GetCell(1, 0)->pWidget->GetTextColor(), 0xffffff00u);
    EXPECT_EQ(list->GetCell(1, 1)->pWidget->GetTextColor(), 0xffffff00u);
    list->SelectLine(2);
    EXPECT_EQ(list->GetCell(1, 0)->pWidget->GetTextColor(), 0xff808080u);
}

TEST_F(QvUiListBoxTest, MissingLinesAndColumnsAndBadIndexes) {
    QvUiListBox* list = List(2);
    ASSERT_NE(list, nullptr);
    const int32_t children = list->GetChildren()->GetCount();
    // Only indexes up to the count are accepted. With two columns and two lines, 2 would still
    // append but 5 fails and must leave nothing behind.
    EXPECT_FALSE(list->InsertColumn("X", 10, 0, 5, 0, true));
    EXPECT_FALSE(list->InsertBlankLine(5, true, 10));
    EXPECT_EQ(list->GetChildren()->GetCount(), children);   // no stray header or cells
    EXPECT_EQ(list->getLineCount(), 2);
    EXPECT_EQ(list->GetLine(2), nullptr);
    EXPECT_EQ(list->GetColumn(-1), nullptr);
    EXPECT_EQ(list->GetColumnWidth(9), 0);
    EXPECT_EQ(list->GetLineHeight(9), 0);
    EXPECT_FALSE(list->SetCellText(0, 2, "x", 0));
    EXPECT_EQ(list->GetCellText(7, 0), "");
    // Unlike an insertion, removing something that does not exist counts as success, so callers
    // need not check the index first.
    EXPECT_TRUE(list->RemoveLine(7, true));
    EXPECT_TRUE(list->RemoveColumn(7, true));
    // The two lines end at 16 + 2 * 12 - 1 = 39 and the columns at 199, so both points lie
    // outside.
    EXPECT_EQ(list->HitTestLine(500), -1);
    EXPECT_EQ(list->HitTestColumn(300), -1);
    EXPECT_EQ(list->GetLineRect(9).top, 0);

    // A list without columns takes lines without text.
    auto* bare = MakeAs<QvUiListBox>(UI_TYPE_LIST_BOX, "bare", {0, 0, 99, 99});
    ASSERT_NE(bare, nullptr);
    // The line is accepted although no cell can take its text.
    EXPECT_TRUE(bare->InsertLine("lost", 0xffffffff, -1, true));
    EXPECT_EQ(bare->getLineCount(), 1);
    EXPECT_EQ(bare->GetCellText(0, 0), "");
    // A column added later gives every line a cell.
    EXPECT_TRUE(bare->InsertColumn("A", 50, 0xffffffff, -1, 0, true));
    EXPECT_TRUE(bare->SetCellText(0, 0, "found", 0xffffffff));
    EXPECT_EQ(bare->GetCell(0, 0)->pWidget->GetParent(), bare);
}

TEST_F(QvUiListBoxTest, ColumnsComeAndGo) {
    QvUiListBox* list = List(2);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->InsertColumn("Mid", 30, 0xffffffff, 1, 1, true));
    EXPECT_EQ(list->GetColumnWidget(1)->GetText(), "Mid");
    // The third column now starts at 80 + 30 = 110.
    EXPECT_EQ(list->GetCell(0, 2)->pWidget->GetRect().left, 110);
    EXPECT_TRUE(list->SetCellText(0, 1, "m", 0xff00ff00));
    EXPECT_EQ(list->GetCell(0, 1)->pWidget->GetAlign(), 1u);
    // The text of InsertLine went into the first column, so the cells of Level are empty and stay
    // so after the move to index 2.
    EXPECT_EQ(list->GetCellText(0, 2), "");
    list->RemoveColumn(0, true);
    // The cells move left with their columns, so the text set at column 1 is now found at 0.
    EXPECT_EQ(list->GetCellText(0, 0), "m");
    list->RemoveAllColumns(true);
    EXPECT_EQ(list->GetColumnCount(), 0);
    EXPECT_EQ(list->GetChildren()->GetCount(), 1);   // the scroll bar
}

TEST_F(QvUiListBoxTest, HeaderClickAndCellLookup) {
    QvUiListBox* list = List(3);
    ASSERT_NE(list, nullptr);
    struct Seen final : IUiEventReceiver {
        QvUiWidget* sender = nullptr;
        void On(QvUiWidget* s, SUiEventArgs*) { sender = s; }
    } seen;
    list->EventColumnClick.Attach(UiDelegate(&seen, &Seen::On));
    Click(list->GetColumnWidget(1), 100, 5);
    // The sender is the header button and not the list, which is how a receiver tells which column
    // was clicked.
    EXPECT_EQ(seen.sender, list->GetColumnWidget(1));
    // The receiver is a local object, so its delegate is taken off before it goes.
    list->EventColumnClick.Detach(UiDelegate(&seen, &Seen::On));
    int32_t line = -1;
    int32_t column = -1;
    EXPECT_TRUE(list->GetCellPosition({90, 30}, line, column));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(list->GetCellAt({10, 20}), list->GetCell(0, 0));
    EXPECT_EQ(list->GetCellAt({10, 5}), list->GetCell(0, 0));   // the header row belongs to the first line's test
}

TEST_F(QvUiListBoxTest, AutoResizeFollowsColumnsAndLines) {
    auto* list = MakeAs<QvUiListBox>(UI_TYPE_LIST_BOX, "lst", {10, 10, 20, 20});
    ASSERT_NE(list, nullptr);
    // With the bar and the header off, neither the 15 pixel strip nor the 16 pixel header row adds
    // to the size worked out below.
    list->SetAutoScrollV(false, false);
    list->SetDrawHeader(false, false);
    list->SetAutoResize(true, false);
    list->m_nMinWidth = 60;
    m_log.Watch(list->EventSize, "size");
    ASSERT_TRUE(list->InsertColumn("A", 30, 0xffffffff, -1, 0, false));
    ASSERT_TRUE(list->InsertLine("a", 0xffffffff, -1, false));
    ASSERT_TRUE(list->InsertLine("b", 0xffffffff, -1, true));
    // The column asks for 30 + 4 = 34, which is below m_nMinWidth, so the width is 60. The right
    // edge is 10 + 60 - 1 = 69 and the bottom 10 + 26 - 1 = 35.
    EXPECT_EQ(list->GetRect(), (SUiRect{10, 10, 69, 35}));   // 60 wide, 2 x 12 + 2 high
    ASSERT_TRUE(list->InsertColumn("B", 50, 0xffffffff, -1, 0, true));
    // Each column adds 4 pixels to its width: 34 + 54 = 88, above the minimum, so the right edge
    // is 10 + 88 - 1 = 97.
    EXPECT_EQ(list->GetRect(), (SUiRect{10, 10, 97, 35}));   // 34 + 54
    // Two size events for four insertions, as only the two that passed true for update resized the
    // list.
    EXPECT_EQ(m_log.Take().size(), 2u);
    list->SetAutoScrollV(true, true);
    EXPECT_EQ(list->GetRect().right, 97 + 15);
}

TEST_F(QvUiListBoxTest, CopyTakesSettingsAndSharesRecords) {
    QvUiListBox* source = List(3);
    auto* copy = MakeAs<QvUiListBox>(UI_TYPE_LIST_BOX, "copy");
    ASSERT_TRUE(source && copy);
    source->SetMultiSelect(true);
    source->Select(1);
    EXPECT_TRUE(copy->CopyFrom(source));
    EXPECT_TRUE(copy->GetMultiSelect());
    EXPECT_EQ(copy->getLineCount(), 3);
    // Both lists hold the very same label, so a text or colour changed through one of them shows
    // in the other's record too.
    EXPECT_EQ(copy->GetCell(2, 0)->pWidget, source->GetCell(2, 0)->pWidget);
    EXPECT_EQ(copy->GetSelection(), (std::vector<int32_t>{1}));
    auto* other = MakeAs<QvUiWidget>(UI_TYPE_WIDGET, "w");
    // A widget of another type cannot be copied from, and the call reports that by returning
    // false.
    EXPECT_FALSE(copy->CopyFrom(other));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST_F(QvUiListBoxTest, CellLabelsAreMadeForShownOrRequestedLinesOnly) {
    const size_t before = m_factory->GetLiveCount();
    QvUiListBox* list = List(1000);
    ASSERT_NE(list, nullptr);
    // The list, its bar (3 parts), two headers and 11 shown lines of two cells.
    EXPECT_EQ(m_factory->GetLiveCount() - before, 1u + 4u + 2u + 22u);
    EXPECT_EQ(list->GetCellText(500, 0), "line500");
    EXPECT_EQ(list->GetCellText(500, 1), "");
    // A column put in front moves the pending text along.
    ASSERT_TRUE(list->InsertColumn("Rank", 20, 0xffffffff, 0, 1, true));
    EXPECT_EQ(list->GetCellText(500, 1), "line500");
    EXPECT_EQ(list->GetCell(500, 1)->pWidget->GetText(), "line500");
    EXPECT_EQ(list->GetCell(500, 1)->pWidget->GetAlign(), 0u);
    EXPECT_EQ(list->GetCell(500, 1)->pWidget->GetTextColor(), 0xff808080u);
    EXPECT_EQ(list->GetCell(500, 1)->pWidget->GetParent(), nullptr);   // not shown
    list->RemoveColumn(1, true);
    EXPECT_EQ(list->GetCellText(501, 0), "");
}

// Rows of several cells with a colour and a hint make no label either; the
// labels get texts, colour, alignment and hint when they are made, and the
// texts follow columns put in front or taken away before that.
TEST_F(QvUiListBoxTest, RowsKeepTheirCellsUntilTheirLabelsAreMade) {
    QvUiListBox* list = List(0);
    ASSERT_NE(list, nullptr);
    // Counted after the list, its bar and its headers exist, so the difference below is labels
    // alone.
    const size_t before = m_factory->GetLiveCount();
    for (int32_t i = 0; i < 500; ++i) {
        const std::string name = "n" + std::to_string(i);
        // The pointers are good for this round of the loop only, so the line has to keep copies of
        // the texts. Odd lines get a hint and even ones an empty text, which means none.
        const char* texts[] = {name.c_str(), "on", "ignored: no third column"};
        ASSERT_TRUE(list->InsertRow(texts, 3, 0xff8f8f8f, i % 2 ? "hint" : "", -1, false));
    }
    list->UpdateLayout();
    EXPECT_EQ(m_factory->GetLiveCount() - before, 22u) << "11 shown lines of two cells";
    EXPECT_EQ(list->GetCellText(300, 0), "n300");
    EXPECT_EQ(list->GetCellText(300, 1), "on");
    EXPECT_EQ(list->GetCellText(300, 2), "");
    ASSERT_TRUE(list->InsertColumn("Rank", 20, 0xffffffff, 0, 1, true));
    EXPECT_EQ(list->GetCellText(301, 2), "on");
    const struct {
        int32_t column;
        const char* text;
        uint32_t align;
    } cells[] = {{0, "", 1}, {1, "n301", 0}, {2, "on", 2}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.column);
        QvUiWidget* label = list->GetCell(301, c.column)->pWidget;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetText(), c.text);
        EXPECT_EQ(label->GetHintText(), "hint");
        // The hint belongs to the line, so even the empty cell of the column added later carries
        // it.
        EXPECT_TRUE(label->TestFlag(Flag::Hint, false));
        if (c.column > 0) {
            EXPECT_EQ(label->GetTextColor(), 0xff8f8f8fu);
            EXPECT_EQ(label->GetAlign(), c.align);
        }
    }
    EXPECT_FALSE(list->GetCell(300, 1)->pWidget->TestFlag(Flag::Hint, false)) << "no hint given";
    list->RemoveColumn(0, true);
    EXPECT_EQ(list->GetCellText(302, 0), "n302");
    EXPECT_EQ(list->GetCellText(302, 1), "on");
    // A line inserted without a hint asks the list's source when its labels are made.
    std::vector<int32_t> asked;
    list->SetLineHintSource([&](int32_t line) {
        asked.push_back(line);
        return line == 400 ? std::string("made") : std::string();
    });
    EXPECT_EQ(list->GetCell(400, 0)->pWidget->GetHintText(), "made");
    EXPECT_TRUE(list->GetCell(400, 1)->pWidget->TestFlag(Flag::Hint, false));
    EXPECT_EQ(list->GetCell(401, 0)->pWidget->GetHintText(), "hint") << "its own hint wins";
    EXPECT_FALSE(list->GetCell(402, 0)->pWidget->TestFlag(Flag::Hint, false));
    EXPECT_EQ(asked, (std::vector<int32_t>{400, 402}));
    // The source refers to the local vector above, so it is taken out before that vector goes.
    list->SetLineHintSource(nullptr);
    EXPECT_FALSE(list->InsertRow(nullptr, 2, 0, nullptr, -1, false));
    EXPECT_FALSE(list->InsertRow(nullptr, -1, 0, nullptr, -1, false));
    // A null array is accepted only with a count of 0, which inserts a line without texts.
    EXPECT_TRUE(list->InsertRow(nullptr, 0, 0, nullptr, -1, false));
}

}  // namespace
}  // namespace ui
