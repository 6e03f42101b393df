/*
 * Drives a popup menu through its public calls and through mouse input handed straight to the cell
 * widgets of its inner list, then checks layout, lookup, width and event order. The fixture builds
 * the menu, and a shared log turns the choose, enter and leave events into strings such as
 * "enter:41:2": the watched name, the event number and the first argument. Take returns what was
 * logged since the last call, so a comparison covers just the input before it.
 */
#include "qvui_popupmenu.h"

#include "qvui_controls_test_support.h"
#include "qvui_listbox.h"

#include <gtest/gtest.h>

#include <functional>

namespace ui {
namespace {

class QvUiPopupMenuTest : public UiControlsTest {
protected:
    void SetUp() override {
        UiControlsTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on
        // this template being there before a menu is made.
        ASSERT_NE(AddSystemTemplate(UI_TYPE_SCROLL_BAR_V, "$AutoSbv"), nullptr);
    }
    QvUiPopupMenu* Menu(std::initializer_list<const char*> items) {
        auto* menu = MakeAs<QvUiPopupMenu>(UI_TYPE_POPUP_MENU, "mnu");
        if (!menu) return nullptr;
        // EXPECT and not ASSERT, because gtest's fatal assertions only compile in functions
        // returning void. A failed creation is reported by the null return, which the tests check
        // first.
        for (const char* item : items) EXPECT_TRUE(menu->AddItem(item, 0xffffffff, true));
        return menu;
    }
    void Watch(QvUiPopupMenu* menu) {
        m_log.Watch(menu->GetChooseEvent(), "choose", true);
        m_log.Watch(menu->GetEnterEvent(), "enter", true);
        m_log.Watch(menu->GetLeaveEvent(), "leave", true);
    }
    // The line must exist, since the cell is dereferenced unchecked. It is looked up on every call
    // because Clear and RemoveItem change which cell a line number stands for.
    QvUiWidget* Cell(QvUiPopupMenu* menu, int32_t line) { return menu->GetList()->GetCell(line, 0)->pWidget; }
    void HoverLine(QvUiPopupMenu* menu, int32_t line) {
        const SUiRect& r = Cell(menu, line)->GetRect();
        SUiEventArgs move = Move(r.left + 2, r.top + 2);
        // The move only marks the line; the enter and leave events follow on the menu's next
        // Update.
        Cell(menu, line)->OnMouseMove(&move);
    }
    // The press alone chooses a line, so no button release is sent.
    void PressLine(QvUiPopupMenu* menu, int32_t line, int32_t button = 1) {
        const SUiRect& r = Cell(menu, line)->GetRect();
        SUiEventArgs down = Mouse(UI_EVENT_MOUSE_DOWN, button, r.left + 2, r.top + 2);
        Cell(menu, line)->OnMouseDown(&down);
    }
};

TEST_F(QvUiPopupMenuTest, DefaultsAndLayout) {
    QvUiPopupMenu* menu = Menu({"Trade", "Follow", "Invite"});
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetFlag(), 0x4087u);
    EXPECT_EQ(menu->GetAlign(), 0u);
    EXPECT_EQ(menu->GetList()->GetPath(), "mnu.$MenuList");
    EXPECT_TRUE(menu->IsSubWidget(menu->GetList()->GetId()));
    EXPECT_EQ(menu->GetItemCount(), 3);
    // Edges are inclusive: a width of 104 starting at 0 ends at 103.
    menu->UpdateLayout();
    // Three lines of 12 + 2 pixels, 100 + 4 wide, no header and no scroll bar.
    EXPECT_EQ(menu->GetList()->GetRect(), (SUiRect{0, 0, 103, 43}));
    EXPECT_EQ(menu->GetRect(), menu->GetList()->GetRect());
    EXPECT_EQ(menu->GetItemText(1), "Follow");
}

TEST_F(QvUiPopupMenuTest, HoverAndClickEventOrder) {
    QvUiPopupMenu* menu = Menu({"a", "b", "c", "d"});
    ASSERT_NE(menu, nullptr);
    Watch(menu);
    struct Step {
        const char* name;
        std::function<void()> input;
        std::vector<std::string> events;
    };
    // The steps share one menu and build on each other: the line entered by one step is the line
    // left by a later one, so their order must stay.
    const std::vector<Step> steps = {
        {"hover line 2", [&] { HoverLine(menu, 2); }, {}},
        {"update", [&] { menu->Update(16); }, {"enter:41:2"}},
        {"hover line 3", [&] { HoverLine(menu, 3); }, {}},
        {"update: leave before enter", [&] { menu->Update(16); }, {"leave:42:2", "enter:41:3"}},
        {"update without a change", [&] { menu->Update(16); }, {}},
        {"click: chosen once, no leave from the hide", [&] { PressLine(menu, 3); }, {"choose:36:3"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.input();
        EXPECT_EQ(m_log.Take(), step.events);
    }
    EXPECT_FALSE(menu->GetFlag() & Flag::Show);
    EXPECT_EQ(menu->GetHighlightedLine(), -1);
}

TEST_F(QvUiPopupMenuTest, ClearRemovesHandlersEvenFromInsideOne) {
    QvUiPopupMenu* menu = Menu({"a", "b"});
    ASSERT_NE(menu, nullptr);
    struct Clearer final : IUiEventReceiver {
        QvUiPopupMenu* menu = nullptr;
        int calls = 0;
        void On(QvUiWidget*, SUiEventArgs*) {
            ++calls;
            menu->Clear();
            EXPECT_TRUE(menu->AddItem("again", true));
        }
    } clearer;
    clearer.menu = menu;
    // Attached before the log, so that Clear runs while the log's handler still waits for the same
    // event.
    menu->GetChooseEvent().Attach(UiDelegate(&clearer, &Clearer::On));
    m_log.Watch(menu->GetChooseEvent(), "late");
    PressLine(menu, 1);
    EXPECT_EQ(clearer.calls, 1);
    EXPECT_TRUE(m_log.Take().empty());   // detached by the clear before its turn
    EXPECT_EQ(menu->GetItemCount(), 1);
    // Choosing a line hides the menu, so it is shown again before the line added inside the
    // handler is pressed. The call count stays at 1 because Clear detached the running handler
    // too.
    menu->Show();
    PressLine(menu, 0);
    EXPECT_EQ(clearer.calls, 1);
}

TEST_F(QvUiPopupMenuTest, FindRemoveAndFlags) {
    QvUiPopupMenu* menu = Menu({"Trade", "Follow"});
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->AddItem("Kick", false));
    // The match is exact: different case, a trailing blank or a mere prefix gives -1.
    EXPECT_EQ(menu->FindItem("Follow"), 1);
    EXPECT_EQ(menu->FindItem("follow"), -1);
    EXPECT_EQ(menu->FindItem("Follow "), -1);
    EXPECT_EQ(menu->FindItem("Foll"), -1);
    EXPECT_FALSE(menu->IsItemEnabled(2));
    EXPECT_FALSE(menu->RemoveItem(-1));
    // Three items use indices 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(menu->RemoveItem(3));
    EXPECT_FALSE(menu->RemoveItemByText("nothing"));
    EXPECT_TRUE(menu->RemoveItemByText("Trade"));
    EXPECT_EQ(menu->GetItemText(0), "Follow");
    EXPECT_FALSE(menu->IsItemEnabled(1));
    // A disabled line can still be chosen; the flag is only for the owner.
    m_log.Watch(menu->GetChooseEvent(), "choose", true);
    PressLine(menu, 1);
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"choose:36:1"}));
}

TEST_F(QvUiPopupMenuTest, WidthFromTextsOrHeader) {
    QvUiPopupMenu* menu = Menu({"ab", "abc"});
    ASSERT_NE(menu, nullptr);
    menu->AdjustSize();   // "MenuText" is 8 bytes of 6 pixels
    // The header decides here: 8 x 6 = 48 beats the 3 x 6 = 18 of "abc".
    EXPECT_EQ(menu->GetWidth(), 48 + 6);
    EXPECT_EQ(menu->GetList()->GetColumnWidth(0), 54);
    ASSERT_TRUE(menu->AddItem("a much longer line", true));
    menu->AdjustSize();
    // The new text has 18 characters, so 108 now beats the header's 48.
    EXPECT_EQ(menu->GetWidth(), 18 * 6 + 6);
    menu->SetWidth(0);   // ignored
    EXPECT_EQ(menu->GetWidth(), 114);
    menu->SetWidth(70);
    EXPECT_EQ(menu->GetRect().right, 70 + 4 - 1);
}

TEST_F(QvUiPopupMenuTest, BrokenLineCountRaisesTheAssertion) {
    QvUiPopupMenu* menu = Menu({"a"});
    ASSERT_NE(menu, nullptr);
    // This line bypasses the menu, leaving the list with two lines where the menu added one. Both
    // calls below notice the mismatch, and the assertion arrives as a thrown const char*.
    ASSERT_TRUE(menu->GetList()->InsertLine("behind its back", 0, -1, true));
    EXPECT_THROW((void)menu->AddItem("b", true), const char*);
    EXPECT_THROW((void)menu->FindItem("a"), const char*);
}

}  // namespace
}  // namespace ui
