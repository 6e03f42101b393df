/*
 * Tests the combo box through its real parts: layout, opening and closing, choosing, user values
 * and the input switch. The fixture makes boxes whose two events are logged under short tags, and
 * its helpers imitate the pointer and focus input that reaches the list. Tests then compare
 * rectangles, flags and logged events with exact values. The expected text widths rest on 6 pixels
 * for each byte.
 */
#include "qvui_combobox.h"

#include "qvui_button.h"
#include "qvui_controls_test_support.h"
#include "qvui_listbox.h"
#include "qvui_widgetcontainer.h"

#include <gtest/gtest.h>

#include <functional>

namespace ui {
namespace {

class QvUiComboBoxTest : public UiControlsTest {
protected:
    void SetUp() override {
        UiControlsTest::SetUp();
        // A fatal failure here keeps the test body from running.
        ASSERT_NE(AddSystemTemplate(UI_TYPE_SCROLL_BAR_V, "$AutoSbv"), nullptr);
    }
    QvUiComboBox* Combo(const SUiRect& rect = {0, 0, 119, 19}) {
        auto* combo = MakeAs<QvUiComboBox>(UI_TYPE_COMBO_BOX, "cmb", rect);
        if (combo) {
            m_log.Watch(combo->EventSelect, "select");
            m_log.Watch(combo->EventDrop, "drop");
        }
        return combo;
    }
    // The move has to come first: hovering selects the line, and the press makes OnChoose read
    // that selection. Both points lie one pixel inside the cell.
    void ChooseLine(QvUiComboBox* combo, int32_t line) {
        QvUiWidget* cell = combo->GetDropList()->GetCell(line, 0)->pWidget;
        const SUiRect& r = cell->GetRect();
        SUiEventArgs move = Move(r.left + 1, r.top + 1);
        cell->OnMouseMove(&move);
        SUiEventArgs down = Mouse(UI_EVENT_MOUSE_DOWN, 1, r.left + 1, r.top + 1);
        cell->OnMouseDown(&down);
    }
    // Fires the list's event directly, so the desktop's own focus stays where it was. Slot 0
    // carries the widget that gains the focus, which is where OnListFocusLost looks.
    void LoseFocusTo(QvUiComboBox* combo, QvUiWidget* next) {
        SUiEventArgs lost(UI_EVENT_FOCUS_LOST);
        lost.SetPointer(0, next);
        combo->GetDropList()->EventFocusLost.Fire(combo->GetDropList(), &lost);
    }
};

TEST_F(QvUiComboBoxTest, PartsAndLayout) {
    QvUiComboBox* combo = Combo();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetFlag(), 0x4187u);
    // The box is 119 wide and 19 high, so the split falls at 119 - 19 - 1 = 99.
    EXPECT_EQ(combo->GetEditor()->GetRect(), (SUiRect{0, 0, 99, 19}));
    EXPECT_EQ(combo->GetDropButton()->GetRect(), (SUiRect{99, 0, 119, 19}));
    EXPECT_FALSE(combo->GetDropList()->GetFlag() & Flag::Show);
    EXPECT_FALSE(combo->GetDropList()->GetDrawHeader());
    EXPECT_TRUE(combo->GetDropList()->GetAutoResize());
    EXPECT_EQ(combo->GetDropList()->GetColumn(0)->title, "DropText");
    for (QvUiWidget* part : {combo->GetEditor(), static_cast<QvUiWidget*>(combo->GetDropButton()),
                             static_cast<QvUiWidget*>(combo->GetDropList())}) {
        EXPECT_TRUE(combo->IsSubWidget(part->GetId()));
    }
    combo->Move(10, 10, true, false);
    // GetRect gives absolute coordinates: the button moves with the box, from 99 to 109 and from 0
    // to 10.
    EXPECT_EQ(combo->GetDropButton()->GetRect(), (SUiRect{109, 10, 129, 29}));
    combo->SetText("typed");
    EXPECT_EQ(combo->GetEditor()->GetText(), "typed");
    EXPECT_EQ(combo->GetText(), "typed");
}

TEST_F(QvUiComboBoxTest, DropClickChooseAndFocusEventOrder) {
    QvUiComboBox* combo = Combo();
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->AddItem("north", 101));
    ASSERT_TRUE(combo->AddItem("south", 102));
    QvUiButton* button = combo->GetDropButton();
    QvUiWidget* elsewhere = Make(UI_TYPE_WIDGET, "elsewhere");
    struct Step {
        const char* name;
        std::function<void()> input;
        bool dropped;
        std::vector<std::string> events;
    };
    // The steps share one box and each starts from the state the last one left, so their order
    // matters. The second shows that losing the focus to the button keeps the list open for the
    // click to close; had it closed early, the click would have opened it again and logged a drop.
    const std::vector<Step> steps = {
        {"click the button: opens", [&] { Click(button, 110, 5); }, true, {"drop:30"}},
        {"focus to the button, click: closes without a drop event",
         [&] { LoseFocusTo(combo, button); Click(button, 110, 5); }, false, {}},
        {"open again", [&] { Click(button, 110, 5); }, true, {"drop:30"}},
        {"focus elsewhere: closes", [&] { LoseFocusTo(combo, elsewhere); }, false, {}},
        {"open and choose the second line", [&] { Click(button, 110, 5); ChooseLine(combo, 1); }, false,
         {"drop:30", "select:31"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.input();
        EXPECT_EQ(combo->IsDropped(), step.dropped);
        // The list's Show flag has to agree with the dropped state after each step, which proves
        // that the layout ran.
        EXPECT_EQ(bool(combo->GetDropList()->GetFlag() & Flag::Show), step.dropped);
        EXPECT_EQ(m_log.Take(), step.events);
    }
    EXPECT_EQ(combo->GetText(), "south");
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(combo->GetSelectedData(), 102);
    // The list forgets its selection after a choice, while the box still reports index 1.
    EXPECT_TRUE(combo->GetDropList()->GetSelection().empty());
    EXPECT_TRUE(m_desktop->m_pTopRender->Contains(combo->GetDropList()->GetId()));
}

TEST_F(QvUiComboBoxTest, OpenListPlacement) {
    QvUiComboBox* combo = Combo({100, 100, 219, 119});
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->AddItem("a", 0));
    ASSERT_TRUE(combo->AddItem("b", 0));
    combo->ShowDropList();
    EXPECT_EQ(m_desktop->m_pFocus, nullptr);   // only the drop click takes the focus
    // Below the box; as wide as the editor (100) plus the cell margin; two lines of 12 plus 2.
    EXPECT_EQ(combo->GetDropList()->GetRect(), (SUiRect{100, 120, 203, 145}));
    combo->HideDropList();

    QvUiComboBox* low = Combo({100, 570, 219, 589});
    ASSERT_NE(low, nullptr);
    ASSERT_TRUE(low->AddItem("a", 0));
    ASSERT_TRUE(low->AddItem("b", 0));
    low->ShowDropList();
    // It would end at 615, below the viewport (599): it opens above, its bottom
    // two pixels above the button's top.
    const SUiRect& r = low->GetDropList()->GetRect();
    // The list first spans 590 to 615. The shift is 19 + 25 + 3 = 47, so it ends up at 543 to 568.
    EXPECT_EQ(r.bottom, 570 - 2);
    EXPECT_EQ(r.bottom - r.top, 25);
}

TEST_F(QvUiComboBoxTest, UserValuesByIndex) {
    QvUiComboBox* combo = Combo();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetSelectedData(), 0);
    ASSERT_TRUE(combo->AddItem("one", 1));
    ASSERT_TRUE(combo->AddItem("two", 2));
    combo->ShowDropList();
    ChooseLine(combo, 1);
    EXPECT_EQ(combo->GetSelectedData(), 2);
    combo->ClearItems();
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(combo->GetSelectedData(), 0);
    ASSERT_TRUE(combo->AddItem("three", 3));
    ASSERT_TRUE(combo->AddItem("four", 4));
    // Index 1 outlived ClearItems, so the second new item supplies the value without a new choice.
    EXPECT_EQ(combo->GetSelectedData(), 4);
    // A wide text widens the list's column.
    ASSERT_TRUE(combo->AddItem("a text of thirty bytes exactly", 5));
    // Opening the list earlier set the column to 100, and 180 exceeds that. The list is closed
    // now, so AddItem sets the bare text width and the open layout's padding of 4 is not added.
    EXPECT_EQ(combo->GetDropList()->GetColumnWidth(0), 30 * 6);
}

TEST_F(QvUiComboBoxTest, EnableInputSwitchesTheEditor) {
    QvUiComboBox* combo = Combo();
    ASSERT_NE(combo, nullptr);
    // Create applies the default of no input to the editor, so it starts disabled and without
    // keyboard events.
    EXPECT_FALSE(combo->GetEditor()->IsEnabled());
    EXPECT_FALSE(combo->GetEditor()->GetFlag() & Flag::KeyboardEvent);
    combo->SetEnableInput(true);
    EXPECT_TRUE(combo->GetEditor()->IsEnabled());
    EXPECT_TRUE(combo->GetEditor()->GetFlag() & Flag::KeyboardEvent);
    auto* copy = MakeAs<QvUiComboBox>(UI_TYPE_COMBO_BOX, "copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->CopyFrom(combo));
    EXPECT_TRUE(copy->GetEnableInput());
    // Copying carries the switch over but leaves each box with its own editor.
    EXPECT_NE(copy->GetEditor(), combo->GetEditor());
}

}  // namespace
}  // namespace ui
