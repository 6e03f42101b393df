/*
 * Checks the scroll bars on both axes: default state, geometry, value changes, mouse input,
 * copying, failed creation and use as a widget's built-in bar. Input goes directly to the bar or
 * its parts, and the log records events as strings such as "scroll:26:50", where the last number
 * is the value before the change. Most numbers rest on one geometry: a bar from 0 to 99 with a
 * thickness of 11, a track from 12 to 87 and a handle of the minimum length. The table tests
 * restore the range and empty the log before each case, so their cases do not depend on each
 * other.
 */
#include "qvui_scrollbar.h"

#include "qvui_button.h"
#include "qvui_controls_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace ui {
namespace {

class QvUiScrollBarTest : public UiControlsTest {
protected:
    // With inclusive edges this is 100 pixels long, and the horizontal default below is the same
    // bar turned on its side.
    QvUiScrollBarV* Vertical(const SUiRect& rect = {0, 0, 11, 99}) {
        return MakeAs<QvUiScrollBarV>(UI_TYPE_SCROLL_BAR_V, "sbv", rect);
    }
    QvUiScrollBarH* Horizontal(const SUiRect& rect = {0, 0, 99, 11}) {
        return MakeAs<QvUiScrollBarH>(UI_TYPE_SCROLL_BAR_H, "sbh", rect);
    }
};

TEST_F(QvUiScrollBarTest, DefaultsAndParts) {
    // No rectangle is passed, so the size the class sets for itself can be checked.
    auto* v = MakeAs<QvUiScrollBarV>(UI_TYPE_SCROLL_BAR_V, "sbv");
    auto* h = MakeAs<QvUiScrollBarH>(UI_TYPE_SCROLL_BAR_H, "sbh");
    ASSERT_TRUE(v && h);
    EXPECT_EQ(v->GetFlag(), 0x40A7u);
    EXPECT_EQ(h->GetFlag(), 0x40A7u);
    EXPECT_EQ(v->GetRect(), (SUiRect{0, 0, 12, 30}));
    EXPECT_EQ(h->GetRect(), (SUiRect{0, 0, 30, 14}));
    EXPECT_EQ(v->GetStep(), 13);
    EXPECT_EQ(h->GetStep(), 12);
    EXPECT_EQ(v->GetMaxValue(), 100);
    EXPECT_DOUBLE_EQ(v->GetHandleRatio(), 0.2);
    EXPECT_EQ(v->GetDecreaseButton()->GetPath(), "sbv.$BtnUp");
    EXPECT_EQ(v->GetIncreaseButton()->GetPath(), "sbv.$BtnDown");
    EXPECT_EQ(v->GetHandle()->GetPath(), "sbv.$WgtHandle");
    EXPECT_EQ(h->GetDecreaseButton()->GetPath(), "sbh.$BtnLeft");
    EXPECT_EQ(h->GetIncreaseButton()->GetPath(), "sbh.$BtnRight");
    EXPECT_FALSE(v->GetDecreaseButton()->GetFlag() & Flag::Active);
    // The handle is a plain widget that gets its mouse flags from the bar; without them it could
    // not be dragged.
    EXPECT_TRUE(v->GetHandle()->GetFlag() & Flag::MouseEvent);
    // Parts cannot be removed.
    EXPECT_TRUE(v->IsSubWidget(v->GetHandle()->GetId()));
    EXPECT_FALSE(v->RemoveChild(v->GetHandle()->GetId(), false));
    EXPECT_FALSE(v->IsSubWidget(v->GetId()));
}

TEST_F(QvUiScrollBarTest, LayoutOfButtonsTrackAndHandle) {
    QvUiScrollBarV* bar = Vertical();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetDecreaseButton()->GetRect(), (SUiRect{0, 0, 11, 11}));
    EXPECT_EQ(bar->GetIncreaseButton()->GetRect(), (SUiRect{0, 88, 11, 99}));
    EXPECT_EQ(bar->GetTrackRect(), (SUiRect{0, 12, 11, 87}));
    EXPECT_EQ(bar->GetHandleLength(), 24);   // 76 x 0.2 = 15 is below the minimum
    // The ratio passed here is dropped. If 0.5 were used, the handle would be 38 pixels long and
    // not 24.
    bar->SetRange(0, 10, 5, 0.5);
    EXPECT_DOUBLE_EQ(bar->GetHandleRatio(), -1.0);
    EXPECT_EQ(bar->GetHandleLength(), 24);
    // The travel is 76 - 24 = 52 and half of it is 26, so the centre lies at 12 + 12 + 26 = 50,
    // with 12 pixels on either side.
    EXPECT_EQ(bar->GetHandle()->GetRect(), (SUiRect{0, 38, 11, 62}));

    QvUiScrollBarH* h = Horizontal({0, 0, 99, 11});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetTrackRect(), (SUiRect{12, 0, 87, 11}));
    // Equal limits leave no range to divide by, which is the case that pins the handle to the
    // start.
    h->SetRange(5, 5, 5, 0.0);
    EXPECT_EQ(h->GetHandle()->GetRect(), (SUiRect{12, 0, 31, 11}));   // start of the track, 20 long
}

TEST_F(QvUiScrollBarTest, ValueChangesAndTheirEvents) {
    QvUiScrollBarV* bar = Vertical();
    ASSERT_NE(bar, nullptr);
    bar->SetRange(0, 100, 50, 0);
    bar->SetStep(10);
    m_log.Watch(bar->EventScroll, "scroll", true);
    struct Case {
        const char* name;
        // A plain function pointer is enough because these lambdas capture nothing; the bar comes
        // in as the argument.
        void (*change)(QvUiScrollBarV&);
        int32_t value;
        std::vector<std::string> events;
    };
    // Wherever an event is expected it carries 50, the value each case starts from. Nine steps of
    // 10 overshoot on both sides, 50 - 90 = -40 and 50 + 90 = 140, and are cut to 0 and 100.
    const Case cases[] = {
        {"SetValue, same value", [](QvUiScrollBarV& b) { b.SetValue(50); }, 50, {"scroll:26:50"}},
        {"SetValue clamps", [](QvUiScrollBarV& b) { b.SetValue(500); }, 100, {"scroll:26:50"}},
        {"ScrollBy 0 is nothing", [](QvUiScrollBarV& b) { b.ScrollBy(0); }, 50, {}},
        {"ScrollBy -2", [](QvUiScrollBarV& b) { b.ScrollBy(-2); }, 30, {"scroll:26:50"}},
        {"StepUp raises to minimum", [](QvUiScrollBarV& b) { b.StepUp(9); }, 0, {"scroll:26:50"}},
        {"StepDown lowers to maximum", [](QvUiScrollBarV& b) { b.StepDown(9); }, 100, {"scroll:26:50"}},
        {"ScrollToMin", [](QvUiScrollBarV& b) { b.ScrollToMin(); }, 0, {"scroll:26:50"}},
        {"ScrollToMax", [](QvUiScrollBarV& b) { b.ScrollToMax(); }, 100, {"scroll:26:50"}},
        {"SetRange fires nothing, no clamp", [](QvUiScrollBarV& b) { b.SetRange(-1, -1, 500, 0); }, 500, {}},
        {"SetMaxValue lowers", [](QvUiScrollBarV& b) { b.SetMaxValue(20); }, 20, {}},
        {"SetMinValue raises", [](QvUiScrollBarV& b) { b.SetMinValue(70); }, 70, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases leave changed limits behind, such as a maximum of 20, so the whole range is
        // set again and not just the value.
        bar->SetRange(0, 100, 50, 0);
        m_log.Take();
        c.change(*bar);
        EXPECT_EQ(bar->GetValue(), c.value);
        EXPECT_EQ(m_log.Take(), c.events);
    }
}

TEST_F(QvUiScrollBarTest, InputEventOrder) {
    QvUiScrollBarV* bar = Vertical();
    ASSERT_NE(bar, nullptr);
    bar->SetRange(0, 100, 50, 0);   // handle (0, 38, 11, 62)
    bar->SetStep(5);
    m_log.Watch(bar->EventScroll, "scroll", true);
    m_log.Watch(bar->EventMouseWheel, "wheel", true);
    // Watched without the argument flag, so the entry is just "down:4". The bar attached its own
    // page handler during creation, which is why "scroll" comes before "down".
    m_log.Watch(bar->EventLButtonDown, "down");
    QvUiButton* up = bar->GetDecreaseButton();
    QvUiButton* down = bar->GetIncreaseButton();
    struct Case {
        const char* name;
        std::function<void()> input;
        int32_t value;
        std::vector<std::string> events;
    };
    // With a step of 5, a notch of 120 takes 120 / 100 + 1 = 2 steps and 360 takes 4, so the value
    // moves by 10 and 20. A page adds or subtracts the full range of 100 and is clamped, giving
    // 100 or 0. Clicks on the buttons log no "down", because the press goes to the button and not
    // to the bar.
    const std::vector<Case> cases = {
        {"wheel one notch toward the user: two steps down", [&] { auto a = Wheel(-120); bar->OnMouseWheel(&a); }, 60,
         {"scroll:26:50", "wheel:11:-120"}},
        {"wheel one notch away: two steps up", [&] { auto a = Wheel(120); bar->OnMouseWheel(&a); }, 40,
         {"scroll:26:50", "wheel:11:120"}},
        {"wheel three notches at once", [&] { auto a = Wheel(-360); bar->OnMouseWheel(&a); }, 70,
         {"scroll:26:50", "wheel:11:-360"}},
        {"click on the up button", [&] { Click(up, 3, 3); }, 45, {"scroll:26:50"}},
        {"click on the down button", [&] { Click(down, 3, 90); }, 55, {"scroll:26:50"}},
        {"page below the handle", [&] { Click(bar, 3, 70); }, 100, {"scroll:26:50", "down:4"}},
        {"page above the handle", [&] { Click(bar, 3, 20); }, 0, {"scroll:26:50", "down:4"}},
        {"press on the bar inside the handle span", [&] { Click(bar, 3, 50); }, 50, {"scroll:26:50", "down:4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->SetRange(0, 100, 50, 0);
        m_log.Take();
        c.input();
        EXPECT_EQ(bar->GetValue(), c.value);
        EXPECT_EQ(m_log.Take(), c.events);
    }
}

TEST_F(QvUiScrollBarTest, DragMovesTheValueOnlyWhileHeldAndOnlyOnChange) {
    QvUiScrollBarV* bar = Vertical();
    ASSERT_NE(bar, nullptr);
    bar->SetRange(0, 10, 5, 0);   // handle (0, 38, 11, 62), centre 50
    m_log.Watch(bar->EventScroll, "scroll", true);
    QvUiWidget* handle = bar->GetHandle();
    // Gripping 3 pixels off the centre makes the later positions show that the offset is
    // subtracted: 90 counts as 87.
    SUiEventArgs press = Mouse(UI_EVENT_MOUSE_DOWN, 1, 5, 53);   // 3 below the centre
    handle->OnMouseDown(&press);
    SUiEventArgs move = Move(5, 90);
    handle->OnMouseMove(&move);   // not captured: nothing
    EXPECT_EQ(bar->GetValue(), 5);
    // The capture is set by hand, since the press above did not make the drag active.
    m_desktop->m_pCapture = handle;
    handle->OnMouseMove(&move);   // 87 at or after the high end 75
    EXPECT_EQ(bar->GetValue(), 10);
    handle->OnMouseMove(&move);   // no change: no event
    move = Move(5, 27);           // p = 24 at the low end
    handle->OnMouseMove(&move);
    EXPECT_EQ(bar->GetValue(), 0);
    move = Move(5, 53);           // p = 50: (50 - 24) / (51 / 11) = 5.6
    handle->OnMouseMove(&move);
    EXPECT_EQ(bar->GetValue(), 5);
    m_desktop->m_pCapture = nullptr;
    // Five moves give three events: the one without capture and the repeated one stay silent. Each
    // event holds the value left by the change before it.
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"scroll:26:5", "scroll:26:10", "scroll:26:0"}));
}

TEST_F(QvUiScrollBarTest, CopyFromTakesRangeAndPartsOnlyFromTheSameClass) {
    QvUiScrollBarV* source = Vertical({0, 0, 11, 99});
    // Position and length differ from the source, so the last check can tell a copied rectangle
    // from a kept one.
    QvUiScrollBarV* copy = Vertical({50, 0, 61, 199});
    QvUiScrollBarH* other = Horizontal();
    ASSERT_TRUE(source && copy && other);
    source->SetRange(3, 30, 7, 0);
    source->GetIncreaseButton()->SetText("v");
    // The refused copy must leave the target as it was, hence the check for the default maximum of
    // 100.
    EXPECT_FALSE(other->CopyFrom(source));
    EXPECT_EQ(other->GetMaxValue(), 100);
    EXPECT_TRUE(copy->CopyFrom(source));
    EXPECT_EQ(copy->GetMinValue(), 3);
    EXPECT_EQ(copy->GetMaxValue(), 30);
    EXPECT_EQ(copy->GetValue(), 7);
    EXPECT_EQ(copy->GetIncreaseButton()->GetText(), "v");
    // Its own parts, laid out on the copied rectangle.
    EXPECT_NE(copy->GetIncreaseButton(), source->GetIncreaseButton());
    EXPECT_EQ(copy->GetIncreaseButton()->GetRect(), (SUiRect{0, 88, 11, 99}));
}

TEST_F(QvUiScrollBarTest, CreateFailsWhenAPartCannotBeMade) {
    // The factory now makes a label where the bar asks for a button. The cast in MakeParts fails,
    // so Create fails, and the caller gets null instead of a bar with parts missing.
    m_factory->SetTypeClass(UI_TYPE_BUTTON, &QvUiTestLabel::s_classType);
    EXPECT_EQ(m_factory->CreateWidget(UI_TYPE_SCROLL_BAR_V, "sbv"), nullptr);
    EXPECT_EQ(m_factory->CreateWidget(UI_TYPE_SCROLL_BAR_H, "sbh"), nullptr);
    m_factory->SetTypeClass(UI_TYPE_BUTTON, nullptr);
}

TEST_F(QvUiScrollBarTest, ServesAsTheBuiltInBarOfAWidget) {
    ASSERT_NE(AddSystemTemplate(UI_TYPE_SCROLL_BAR_V, "$AutoSbv"), nullptr);
    QvUiWidget* panel = Make(UI_TYPE_WIDGET, "panel", {0, 0, 99, 99});
    QvUiWidget* child = Make(UI_TYPE_WIDGET, "child", {0, 0, 50, 299});
    ASSERT_TRUE(panel && child);
    panel->EnableVScrollBar(true);
    ASSERT_TRUE(panel->AddChild(child));
    // The range depends on the children, so this has to follow AddChild.
    panel->UpdateScrollBars();
    auto* bar = dynamic_cast<QvUiScrollBarV*>(panel->GetVScrollBar());
    ASSERT_NE(bar, nullptr);
    // The child's bottom edge at 299 plus 14, less the panel's bottom edge at 99, leaves 214 to
    // scroll.
    EXPECT_EQ(bar->GetMaxValue(), 299 + 14 - 99);
    SUiEventArgs wheel = Wheel(-120);
    panel->OnMouseWheel(&wheel);
    // The wheel event is given to the panel and reaches its bar: two steps of the default 13 make
    // 26, and the child moves up by the same amount.
    EXPECT_EQ(bar->GetValue(), 26);
    EXPECT_EQ(child->GetRect().top, -26);
}

}  // namespace
}  // namespace ui
