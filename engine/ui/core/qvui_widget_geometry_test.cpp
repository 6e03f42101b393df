/*
 * Checks the rectangles widgets end up with after being moved, resized, anchored, scrolled, fitted
 * to text or dragged, and which widget a point hits. Rectangles include their right and bottom
 * pixels, so {0, 0, 99, 99} is 100 by 100. The tests build small trees, change one widget and
 * compare the exact numbers of the others. Some set fields of the test desktop directly, such as
 * the viewport, the captured widget or the mouse delta, and then fire the event or call the
 * handler themselves, because the fields alone move nothing.
 */
#include "qvui_widget.h"

#include "qvui_test_desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

// Records the codes of the events a widget fires.
class EventLog : public IUiEventReceiver {
public:
    // Pushes to both lists together, so values[i] holds the four integers of the event in
    // codes[i]. A test that clears one list has to clear the other too, or the indexes drift
    // apart.
    void On(QvUiWidget*, SUiEventArgs* args) {
        codes.push_back(args->m_nCode);
        values.push_back({args->GetInt(0), args->GetInt(1), args->GetInt(2), args->GetInt(3)});
    }
    // Both events go to one handler, so a test can tell from the codes alone that a change fired a
    // move, a size or both.
    void Watch(QvUiWidget* w) {
        w->EventMove.Attach(UiDelegate(this, &EventLog::On));
        w->EventSize.Attach(UiDelegate(this, &EventLog::On));
    }
    std::vector<int32_t> codes;
    std::vector<std::vector<int32_t>> values;
};

class QvUiWidgetGeometry : public UiWidgetTest {};

TEST_F(QvUiWidgetGeometry, SetRectMovesOrResizes) {
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p", {0, 0, 99, 99});
    QvUiWidget* child = Make(UI_TYPE_WIDGET, "c", {10, 10, 19, 19});
    ASSERT_TRUE(parent->AddChild(child));
    EventLog log;
    log.Watch(parent);
    // 0..99 and 5..104 are both 100 pixels, so one move event is expected and no size event. The
    // child shifts by the same 5 pixels, from 10 to 15.
    parent->SetRect({5, 5, 104, 104}, true, true, true);   // same size: a move
    EXPECT_EQ(log.codes, (std::vector<int32_t>{UI_EVENT_MOVE}));
    EXPECT_EQ(log.values[0][0], 5);
    EXPECT_EQ(child->GetRect(), (SUiRect{15, 15, 24, 24}));
    log.codes.clear();
    log.values.clear();
    // The width drops from 100 to 50, so this counts as a resize although the corner moves too.
    // The child goes by the corner's change of -5, from 15 back to 10, and keeps its 10 by 10
    // size.
    parent->SetRect({0, 0, 49, 49}, true, true, true);     // another size
    EXPECT_EQ(log.codes, (std::vector<int32_t>{UI_EVENT_SIZE}));
    EXPECT_EQ(log.values[0], (std::vector<int32_t>{5, 104, 5, 104}));   // old left, right, top, bottom
    EXPECT_EQ(child->GetRect(), (SUiRect{10, 10, 19, 19}));             // by the corner's change only
    EXPECT_EQ(parent->GetContentRect(), parent->GetRect());
    // Relative placement inside a parent.
    child->SetRect({1, 2, 10, 11}, false, false, false);
    EXPECT_EQ(child->GetRect(), (SUiRect{1, 2, 10, 11}));
    // The parent's corner is at (0, 0) here, so relative and absolute numbers agree. The next
    // placement tells them apart.
    child->SetRect({1, 2, 20, 21}, false, false, false);
    EXPECT_EQ(child->GetRect(), (SUiRect{1, 2, 20, 21}));
    parent->Move(10, 0, false, false);
    // With the parent's corner at (10, 0) the same numbers give left 1 + 10 = 11 and right 20 + 10
    // = 30.
    child->SetRect({1, 2, 20, 21}, false, false, false);
    EXPECT_EQ(child->GetRect(), (SUiRect{11, 2, 30, 21}));
}

TEST_F(QvUiWidgetGeometry, AnchoredChildrenFollowTheirReference) {
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p", {10, 10, 209, 109});
    QvUiWidget* child = Make(UI_TYPE_WIDGET, "c");
    ASSERT_TRUE(parent->AddChild(child));
    child->SetSize(100, 20);
    // Left is the parent's left plus 5, 10 + 5 = 15. The next anchor ties the top to the parent's
    // bottom, 109 + 3 = 112. The size of 100 by 20 set before then gives right 114 and bottom 131.
    child->AddAnchor({SAnchor::LEFT, parent->GetPath(), SAnchor::LEFT, 5, 0}, parent);
    child->AddAnchor({SAnchor::TOP, parent->GetPath(), SAnchor::BOTTOM, 0, 3}, parent);
    EXPECT_EQ(child->GetRect(), (SUiRect{15, 112, 114, 131}));
    parent->Move(10, 20, true, true);   // followed through the parent's move event
    EXPECT_EQ(child->GetRect(), (SUiRect{25, 132, 124, 151}));
    parent->Move(1, 1, false, false);   // without the event an anchored child stays
    EXPECT_EQ(child->GetRect(), (SUiRect{25, 132, 124, 151}));
}

TEST_F(QvUiWidgetGeometry, AnchorsOnTheViewport) {
    struct Case {
        const char* name;
        std::vector<SAnchor> anchors;
        int32_t width, height;
        // A side whose extent is 0 ends one pixel before it starts, hence the -1 bottoms of the
        // cases with height 0.
        SUiRect expected;
    };
    // The viewport is 800 by 600. Centring 100 pixels gives left (800 - 100) / 2 = 350 and right
    // 449. The corner case has right 799 - 2 = 797 and left 797 - 30 + 1 = 768. Anchoring both
    // sides overrides the width: 10 to 799 - 10 = 789.
    const Case cases[] = {
        {"centre horizontally", {{SAnchor::CENTERH, "", SAnchor::CENTERH, 0, 0}}, 100, 0, {350, 0, 449, -1}},
        {"centre both",
         {{SAnchor::CENTERH, "", SAnchor::CENTERH, 0, 0}, {SAnchor::CENTERV, "", SAnchor::CENTERV, 0, 0}},
         100, 50, {350, 275, 449, 324}},
        {"bottom right corner",
         {{SAnchor::RIGHT, "", SAnchor::RIGHT, -2, 0}, {SAnchor::BOTTOM, "", SAnchor::BOTTOM, 0, -2}},
         30, 20, {768, 578, 797, 597}},
        {"stretched between edges",
         {{SAnchor::LEFT, "", SAnchor::LEFT, 10, 0}, {SAnchor::RIGHT, "", SAnchor::RIGHT, -10, 0}},
         0, 0, {10, 0, 789, -1}},
        {"unknown reference is the viewport", {{SAnchor::RIGHT, "no.such", SAnchor::RIGHT, 0, 0}}, 10, 0,
         {790, 0, 799, -1}},
        {"unknown codes change nothing", {{7, "", 9, 5, 5}}, 10, 10, {0, 0, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new widget per case, so no anchor of an earlier case is left on it. It is released at
        // the end of the round, which the count after the loop depends on.
        QvUiWidget* w = MakeOwned(UI_TYPE_WIDGET, "w");
        w->SetSize(c.width, c.height);
        for (const SAnchor& a : c.anchors) w->AddAnchor(a, nullptr);
        EXPECT_EQ(w->GetRect(), c.expected);
        w->Release();
    }
    EXPECT_EQ(m_desktop->m_eventDeviceReset.GetCount(), 0);   // released widgets detached
}

TEST_F(QvUiWidgetGeometry, ViewportAnchorsFollowADeviceReset) {
    QvUiWidget* w = Make(UI_TYPE_WIDGET, "w");
    w->SetSize(100, 0);
    w->AddAnchor({SAnchor::CENTERH, "", SAnchor::CENTERH, 0, 0}, nullptr);
    // Changing the field moves nothing by itself; the widget recomputes when the reset event
    // fires. The new left is (1024 - 100) / 2 = 462.
    m_desktop->m_rcViewport = {0, 0, 1023, 767};
    SUiEventArgs args(UI_EVENT_SIZE);
    m_desktop->m_eventDeviceReset.Fire(nullptr, &args);
    EXPECT_EQ(w->GetRect().left, 462);
    // Reset has to detach the handler while the widget is still alive, not just when it is
    // destroyed.
    w->Reset();
    EXPECT_EQ(m_desktop->m_eventDeviceReset.GetCount(), 0);
}

TEST_F(QvUiWidgetGeometry, BuiltInScrollBarScrollsTheChildren) {
    QvUiWidget* system = Make(UI_TYPE_WIDGET, "$laySystem");
    // The built-in bar depends on this template under the system layer, so it has to be in the
    // desktop's roots before EnableVScrollBar is called. Its width of 15 becomes the bar's.
    QvUiWidget* templ = Make(UI_TYPE_SCROLL_BAR_V, "$AutoSbv", {0, 0, 14, 99});
    ASSERT_TRUE(system->AddChild(templ));
    ASSERT_TRUE(m_desktop->m_pRoots->AddWidget(system));

    QvUiWidget* box = Make(UI_TYPE_WIDGET, "box", {0, 0, 99, 99});
    QvUiWidget* content = Make(UI_TYPE_WIDGET, "content", {0, 0, 79, 199});   // 100 below the bottom
    ASSERT_TRUE(box->AddChild(content));
    box->EnableHScrollBar(false);
    box->EnableVScrollBar(true);
    // The cast reaches the range and ratio that the test scroll bar records.
    auto* bar = dynamic_cast<QvUiTestScrollBar*>(box->GetVScrollBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetPath(), "box.$Sbv");
    EXPECT_EQ(bar->GetRect(), (SUiRect{85, 0, 99, 99}));   // 15 wide on the right edge
    box->UpdateScrollBars();
    EXPECT_EQ(bar->m_nMax, 114);
    // The ratio is the visible part of the whole: 100 pixels of view over 100 + 114.
    EXPECT_DOUBLE_EQ(bar->m_dRatio, 100.0 / 214.0);
    // The value becomes a negative offset: the content's top goes from 0 to -10 and its bottom
    // from 199 to 189.
    bar->SetValue(10);
    EXPECT_EQ(content->GetRect(), (SUiRect{0, -10, 79, 189}));
    EXPECT_EQ(box->GetScrollOffset(), (SUiPoint{0, -10}));
    EXPECT_EQ(bar->GetRect(), (SUiRect{85, 0, 99, 99}));   // the bar itself does not scroll
    // Switched off: removed and forgotten.
    box->EnableVScrollBar(false);
    EXPECT_EQ(box->GetVScrollBar(), nullptr);
    EXPECT_FALSE(box->FindChildByName("box.$Sbv", nullptr, false));
}

TEST_F(QvUiWidgetGeometry, ScrollBarWithoutTemplateCreatesNothing) {
    QvUiWidget* box = Make(UI_TYPE_WIDGET, "box", {0, 0, 99, 99});
    // Nothing was put into the desktop's roots here, so there is no template to build from and the
    // getter stays null.
    box->EnableVScrollBar(true);
    EXPECT_EQ(box->GetVScrollBar(), nullptr);
}

TEST_F(QvUiWidgetGeometry, HitTestFindsTheTopmostAndHonoursClipping) {
    QvUiWidget* parent = Make(UI_TYPE_WIDGET, "p", {0, 0, 99, 99});
    QvUiWidget* under = Make(UI_TYPE_WIDGET, "under", {10, 10, 59, 59});
    QvUiWidget* over = Make(UI_TYPE_WIDGET, "over", {40, 40, 89, 89});
    QvUiWidget* outside = Make(UI_TYPE_WIDGET, "out", {150, 150, 159, 159});
    // The order of adding decides the stacking: the widget added later lies on top where two
    // overlap.
    for (QvUiWidget* w : {under, over, outside}) ASSERT_TRUE(parent->AddChild(w));
    QvUiWidget* hit = nullptr;
    // The point lies in both widgets, 10..59 and 40..89, so the answer depends on the stacking.
    ASSERT_TRUE(parent->HitTest({50, 50}, &hit, Flag::Pick, nullptr));
    EXPECT_EQ(hit, over);
    ASSERT_TRUE(parent->HitTest({20, 20}, &hit, Flag::Pick, nullptr));
    EXPECT_EQ(hit, under);
    // The point is inside the child but outside the parent's 0..99, so clipping hides it until
    // clipping is switched off.
    EXPECT_FALSE(parent->HitTest({155, 155}, &hit, Flag::Pick, nullptr));
    parent->SetClipChildren(false);
    ASSERT_TRUE(parent->HitTest({155, 155}, &hit, Flag::Pick, nullptr));
    EXPECT_EQ(hit, outside);
    // A mask the widget lacks passes the point on to its parent.
    ASSERT_TRUE(parent->HitTest({50, 50}, &hit, Flag::Pick | Flag::MouseEvent, nullptr) == false);
    // So far neither the overlapping widgets nor the parent had this bit, so the search ended with
    // no hit. With it, the topmost widget matches the whole mask.
    over->ModifyFlag(Flag::MouseEvent, 0);
    ASSERT_TRUE(parent->HitTest({50, 50}, &hit, Flag::Pick | Flag::MouseEvent, nullptr));
    EXPECT_EQ(hit, over);
    UiClear(hit);
}

TEST_F(QvUiWidgetGeometry, FitToTextSizesHints) {
    QvUiWidget* hint = Make(UI_TYPE_WIDGET, "hint");
    hint->SetTextSize(20);   // 10 pixels per byte with the recording text
    hint->SetText(std::string(10, 'a').c_str());
    hint->FitToText(nullptr);
    // 10 bytes of 10 pixels are 100, and 8 more make the width 108. One line is 14 + 2 = 16 high.
    EXPECT_EQ(hint->GetRect(), (SUiRect{0, 0, 107, 15}));
    hint->SetText(std::string(50, 'a').c_str());
    hint->FitToText(nullptr);
    // 500 pixels of text do not fit, so the width stops at 240 and the text takes three lines, 3 *
    // 14 + 2 = 44 high.
    EXPECT_EQ(hint->GetRect(), (SUiRect{0, 0, 239, 3 * 14 + 1}));
}

TEST_F(QvUiWidgetGeometry, HintStaysInsideTheViewport) {
    QvUiWidget* hint = Make(UI_TYPE_WIDGET, "hint", {0, 0, 99, 29});
    QvUiWidget* owner = Make(UI_TYPE_WIDGET, "btn", {760, 5, 789, 24});
    hint->SetHintPosition(owner);
    // Right is held at 799 - 2 = 797, so left is 698. Above the button the bottom would be 5 - 11
    // = -6, so the top is held at 0 instead.
    EXPECT_EQ(hint->GetRect(), (SUiRect{698, 0, 797, 29}));   // right = viewport right - 2
}

TEST_F(QvUiWidgetGeometry, MovableWindowFollowsTheMouseAndStaysReachable) {
    QvUiWidget* form = Make(UI_TYPE_WIDGET, "frm", {100, 100, 199, 199});
    form->SetHandleMove(true);
    m_desktop->m_pCapture = form;
    m_desktop->m_ptMouseDelta = {-300, 0};
    SUiEventArgs args(UI_EVENT_MOUSE_MOVE, 0, 0);
    form->OnMouseMove(&args);
    // Unlimited, the right edge would go to 199 - 300 = -101. Held at 10, it puts the left at 10 -
    // 99 = -89, and a strip of the window can still be grabbed.
    EXPECT_EQ(form->GetRect(), (SUiRect{-89, 100, 10, 199}));   // right edge kept at 10
    m_desktop->m_ptMouseDelta = {0, 1000};
    form->OnMouseMove(&args);
    // 100 + 1000 is far below the viewport; the top stops 10 pixels above the last row, 599 - 10 =
    // 589.
    EXPECT_EQ(form->GetRect().top, 589);
    m_desktop->m_pCapture = nullptr;
    m_desktop->m_ptMouseDelta = {50, 50};
    form->OnMouseMove(&args);
    EXPECT_EQ(form->GetRect().top, 589);   // not captured: does not move
}

}  // namespace
}  // namespace ui
