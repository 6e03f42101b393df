/*
 * Checks the slider's mapping between value, handle rectangle and mouse x, its change events, and
 * what a copy takes over. The tests feed presses and moves straight to the handle's mouse methods,
 * from where the slider's delegates pick them up, and then read the value, the rectangles, the
 * event log or the draw records. Expected pixels follow from the default rectangle, the 10-pixel
 * margin and the range in force.
 */
#include "qvui_slider.h"

#include "qvui_button.h"
#include "qvui_controls_test_support.h"
#include "qvui_recording_image.h"

#include <gtest/gtest.h>

#include <functional>

namespace ui {
namespace {

class QvUiSliderTest : public UiControlsTest {
protected:
    QvUiSliderV* Slider() { return MakeAs<QvUiSliderV>(UI_TYPE_SLIDER_V, "sld"); }
};

TEST_F(QvUiSliderTest, DefaultsAndHandlePlacement) {
    QvUiSliderV* slider = Slider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetRect(), (SUiRect{0, 0, 180, 12}));
    EXPECT_EQ(slider->GetFlag(), 0x4187u);
    EXPECT_EQ(slider->GetMaxValue(), 1000);
    // Value 0 puts the centre on the margin at 10, so the handle runs from 10 - 6 to 10 + 5.
    EXPECT_EQ(slider->GetHandle()->GetRect(), (SUiRect{4, 0, 15, 12}));
    slider->SetValue(500);
    EXPECT_EQ(slider->GetHandle()->GetRect(), (SUiRect{84, 0, 95, 12}));
    slider->Move(100, 20, false, false);
    EXPECT_EQ(slider->GetHandle()->GetRect(), (SUiRect{184, 20, 195, 32}));
    EXPECT_TRUE(slider->IsSubWidget(slider->GetHandle()->GetId()));
}

TEST_F(QvUiSliderTest, PressMapsXToTheNearestValue) {
    QvUiSliderV* slider = Slider();
    ASSERT_NE(slider, nullptr);
    // The span starts at x 10 and is 161 pixels long, so one pixel is worth about 6.2 values: 170
    // gives 994 and 171 already the maximum.
    const std::pair<int32_t, int32_t> cases[] = {{10, 0}, {0, 0}, {-50, 0}, {90, 497}, {170, 994}, {171, 1000},
                                                  {400, 1000}};
    for (const auto& [x, value] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(slider->ValueAtX(x), value);
        // Starts from a value other than the expected one, since a press on the current value
        // changes nothing and would prove nothing.
        slider->SetValue(value == 0 ? 1 : 0);
        SUiEventArgs press = Mouse(UI_EVENT_MOUSE_DOWN, 1, x, 5);
        slider->GetHandle()->OnMouseDown(&press);
        EXPECT_EQ(slider->GetValue(), value);
    }
}

// The cases share one slider and depend on their order: each starts from the value the one before
// it left.
TEST_F(QvUiSliderTest, ChangeEvents) {
    QvUiSliderV* slider = Slider();
    ASSERT_NE(slider, nullptr);
    m_log.Watch(slider->EventChange, "change", true);
    QvUiButton* handle = slider->GetHandle();
    struct Case {
        const char* name;
        std::function<void()> input;
        int32_t value;
        size_t events;
    };
    const std::vector<Case> cases = {
        {"press that changes the value fires twice",
         [&] { auto a = Mouse(UI_EVENT_MOUSE_DOWN, 1, 90, 5); handle->OnMouseDown(&a); }, 497, 2},
        {"press on the current value fires nothing",
         [&] { auto a = Mouse(UI_EVENT_MOUSE_DOWN, 1, 90, 5); handle->OnMouseDown(&a); }, 497, 0},
        {"drag without the mouse held does nothing", [&] { auto a = Move(170, 5); handle->OnMouseMove(&a); }, 497, 0},
        {"drag while held", [&] {
             // The presses above leave the handle without the capture, as the previous case shows,
             // so it is set by hand for this move and cleared afterwards.
             m_desktop->m_pCapture = handle;
             auto a = Move(170, 5);
             handle->OnMouseMove(&a);
             m_desktop->m_pCapture = nullptr;
         }, 994, 2},
        {"SetValue above the maximum stores the maximum", [&] { slider->SetValue(5000); }, 1000, 1},
        {"SetValue of the value is nothing", [&] { slider->SetValue(1000); }, 1000, 0},
        {"SetValue below the minimum is kept", [&] { slider->SetValue(-5); }, -5, 1},
        {"SetRange with minimum above maximum is nothing", [&] { slider->SetRange(10, 5, 7); }, -5, 0},
        {"SetRange clamps the value", [&] { slider->SetRange(0, 10, 20); }, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Take();
        c.input();
        EXPECT_EQ(slider->GetValue(), c.value);
        EXPECT_EQ(m_log.Take().size(), c.events);
    }
    EXPECT_EQ(slider->GetMaxValue(), 10);
    // Below the minimum the handle sits before the start of the rail.
    slider->SetValue(-5);
    // Value -5 in 0 to 10 gives 161 / 10 * -5 + 10 = -70.5, truncated to -70, so the left edge is
    // -76. At the minimum it would be 4.
    EXPECT_LT(slider->GetHandle()->GetRect().left, 4);
}

TEST_F(QvUiSliderTest, RailUnderTheHandleAndCopy) {
    QvUiSliderV* slider = Slider();
    QvUiSliderV* copy = Slider();
    ASSERT_TRUE(slider && copy);
    auto* rail = new QvUiRecordingImage("rail");
    // The test's own reference keeps the image valid for the pointer comparisons until the Release
    // at the end.
    rail->AddRef();
    slider->SetRailwayImage(rail);
    slider->GetHandle()->SetBackgroundColor(0xff00ff00);
    slider->SetRange(0, 100, 50);
    slider->Draw(1.0f, nullptr, false);
    const auto& records = m_device.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].object, rail);
    EXPECT_EQ(records[1].kind, SUiDrawRecord::Kind::FillRect);
    EXPECT_TRUE(copy->CopyFrom(slider));
    EXPECT_EQ(copy->GetValue(), 50);
    EXPECT_EQ(copy->GetMaxValue(), 100);
    EXPECT_EQ(copy->GetRailwayImage(), rail);
    EXPECT_NE(copy->GetHandle(), slider->GetHandle());
    EXPECT_EQ(copy->GetHandle()->GetBackgroundColor(), 0xff00ff00u);
    rail->Release();
}

}  // namespace
}  // namespace ui
