/*
 * Checks the progress bar widget by its rectangles and by what a recording device and text drawer
 * saw of a draw. Bars come from Make, so the fixture holds them and verifies at tear-down that
 * they were released. Rectangles are inclusive: {0, 0, 99, 9} is 100 pixels wide and 10 high, and
 * a right edge of -1 with left 0 means no width.
 */
#include "qvui_progress_bar.h"

#include "qvui_recording_image.h"
#include "qvui_test_desktop.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

class QvUiProgressBarTest : public UiWidgetTest {
protected:
    QvUiProgressBar* Bar(const SUiRect& rect) {
        auto* bar = dynamic_cast<QvUiProgressBar*>(Make(UI_TYPE_PROGRESS_BAR, "bar"));
        EXPECT_NE(bar, nullptr);
        // Absolute coordinates, with no events fired and the parent not updated.
        bar->SetRect(rect, true, false, false);
        return bar;
    }
};

TEST_F(QvUiProgressBarTest, DefaultsAfterCreate) {
    auto* bar = dynamic_cast<QvUiProgressBar*>(Make(UI_TYPE_PROGRESS_BAR, "bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetRect(), (SUiRect{0, 0, 30, 10}));
    EXPECT_DOUBLE_EQ(bar->GetValue(), 1.0);
    EXPECT_EQ(bar->GetBarRect(), (SUiRect{0, 0, 30, 10}));
    EXPECT_FALSE(bar->GetClipText());
    EXPECT_EQ(bar->GetAlign(), 0x10001u);
}

TEST_F(QvUiProgressBarTest, BarAndLeadingRectangles) {
    struct Case {
        double value;
        int32_t leadingWidth;
        SUiRect bar;
        SUiRect leading;
    };
    // Half of 100 pixels is 50, so the bar ends at 49 and a leading width of 10 spans 49 - 5 to 49
    // + 5. The odd width 7 reaches 4 before that edge and 3 after it.
    const Case cases[] = {
        {0.5, 10, {0, 0, 49, 9}, {44, 0, 54, 9}},
        {0.5, 7, {0, 0, 49, 9}, {45, 0, 52, 9}},
        {1.0, 10, {0, 0, 99, 9}, {94, 0, 104, 9}},
        {0.0, 10, {0, 0, -1, 9}, {0, 0, -1, -1}},
        {1.7, 10, {0, 0, 99, 9}, {94, 0, 104, 9}},    // clamped to 1
        {-0.2, 10, {0, 0, -1, 9}, {0, 0, -1, -1}},   // clamped to 0
    };
    QvUiProgressBar* bar = Bar({0, 0, 99, 9});
    // One bar serves all rows, so a rectangle left over from the row before can show up as a
    // failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        bar->SetLeadingWidth(c.leadingWidth);
        bar->SetValue(c.value);
        EXPECT_DOUBLE_EQ(bar->GetValue(), std::clamp(c.value, 0.0, 1.0));
        EXPECT_EQ(bar->GetBarRect(), c.bar);
        EXPECT_EQ(bar->GetLeadingRect(), c.leading);
    }
}

TEST_F(QvUiProgressBarTest, MovingKeepsTheBarOnTheWidget) {
    QvUiProgressBar* bar = Bar({0, 0, 99, 9});
    bar->SetValue(0.5);
    bar->Move(10, 20, true, true);
    EXPECT_EQ(bar->GetBarRect(), (SUiRect{10, 20, 59, 29}));
    // Unmoved, the leading rectangle starts at 44; the move adds 10 across and 20 down.
    EXPECT_EQ(bar->GetLeadingRect(), (SUiRect{54, 20, 64, 29}));
}

TEST_F(QvUiProgressBarTest, DrawsBarLeadingAndText) {
    QvUiProgressBar* bar = Bar({0, 0, 99, 9});
    auto* fill = new QvUiRecordingImage("fill");
    auto* lead = new QvUiRecordingImage("lead");
    bar->SetProgressBarImage(fill);
    bar->SetProgressLeadingImage(lead);
    bar->SetValue(0.5);
    bar->SetAlpha(0.5f);
    bar->SetText("50%");
    // The bar is 10 pixels high, less than 16, so the text rectangle grows by 8: top 0 to -8,
    // bottom 9 to 17.
    m_text.SetRenderSize(16);
    bar->Draw(1.0f, nullptr, false);
    ASSERT_EQ(m_device.Records().size(), 1u);   // the leading image is off
    EXPECT_EQ(m_device.Records()[0].rect, (SUiRect{0, 0, 49, 9}));
    EXPECT_FLOAT_EQ(m_device.Records()[0].alpha, 0.5f);
    ASSERT_EQ(m_text.Records().size(), 1u);
    // Lower than the font's draw size: grown by half of it above and below.
    EXPECT_EQ(m_text.Records()[0].rect, (SUiRect{0, -8, 99, 17}));
    EXPECT_TRUE(m_text.Records()[0].wrap);
    EXPECT_FALSE(m_text.Records()[0].clipped);   // ClipText is off
    EXPECT_EQ(m_text.Records()[0].color, UiScaleAlpha(0xffeaeaea, 0.5f));
    m_device.Clear();
    bar->SetShowLeading(true);
    bar->Draw(1.0f, nullptr, false);
    ASSERT_EQ(m_device.Records().size(), 2u);
    EXPECT_EQ(m_device.Records()[1].rect, (SUiRect{44, 0, 54, 9}));
    bar->SetProgressBarImage(nullptr);
    bar->SetProgressLeadingImage(nullptr);   // the bar's references were the only ones
}

TEST_F(QvUiProgressBarTest, CopyFromTakesValueImagesAndRectangles) {
    QvUiProgressBar* a = Bar({0, 0, 99, 9});
    QvUiProgressBar* b = Bar({0, 0, 9, 9});
    auto* fill = new QvUiRecordingImage("fill");
    a->SetProgressBarImage(fill);
    a->SetValue(0.25);
    ASSERT_TRUE(b->CopyFrom(a));
    EXPECT_DOUBLE_EQ(b->GetValue(), 0.25);
    EXPECT_EQ(b->GetBarRect(), a->GetBarRect());
    // One reference for each bar: the image is shared, and the test holds none of its own to
    // release.
    EXPECT_EQ(fill->GetRefCount(), 2);
    QvUiWidget* plain = Make(UI_TYPE_WIDGET, "w");
    EXPECT_FALSE(b->CopyFrom(plain));
    // The class must match exactly; being derived from the plain widget is not enough.
    EXPECT_FALSE(plain->CopyFrom(b));
}

}  // namespace
}  // namespace ui
