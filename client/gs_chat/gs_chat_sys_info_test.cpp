/*
 * Checks the tab line writer and the system-message pane against edit boxes made by a harness. The
 * writer tests build a line through append and toggle calls, commit it and read the box back. The
 * pane tests share a fixture that binds its own widgets and steps its own clock, so fading,
 * background timing, trimming and dragging come out in exact numbers. Those numbers depend on the
 * pane's constants and on the fixture's rectangles.
 */
#include "gs_chat_line_writer.h"
#include "gs_chat_sys_info.h"

#include "qv_clock.h"
#include "qvui_edit_harness.h"
#include "qvui_editbox.h"
#include "qvui_widget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Joins the item texts in order with nothing between them, so colours and links play no part in a
// comparison.
std::string PaneLineText(const ui::SRichTextLine& line) {
    std::string text;
    for (const ui::SRichTextItem& item : line.items) text += item.text;
    return text;
}

// ---- the tab writer ----

TEST(ChatLineWriter, BoxPastFiveHundredTwelveLinesLosesTheOldestHundred) {
    ui::QvUiEditHarness harness;
    ui::QvUiEditBox* box = harness.MakeBox({0, 0, 299, 199});
    ASSERT_NE(box, nullptr);
    box->SetMultiLine(true);
    CChatLineWriter writer(box);
    bool trimmed = false;
    for (int i = 1; i <= 513; ++i) {
        writer.AppendText("line " + std::to_string(i));
        trimmed = writer.CommitLine(false, true);
        if (i < 513) {
            ASSERT_FALSE(trimmed) << i;
        }
    }
    EXPECT_TRUE(trimmed);
    EXPECT_EQ(box->GetLineCount(), 413);
    EXPECT_EQ(PaneLineText(*box->GetLine(0)), "line 101");
    // A muted writer drops its line; the line empties either way.
    writer.SetMuted(true);
    writer.AppendText("hidden");
    (void)writer.CommitLine(false, false);
    EXPECT_EQ(box->GetLineCount(), 413);
    EXPECT_TRUE(writer.GetLine().items.empty());
    box->Release();
}

TEST(ChatLineWriter, StylesLinksAndIndentOfContinuationLines) {
    ui::QvUiEditHarness harness;
    ui::QvUiEditBox* box = harness.MakeBox({0, 0, 299, 199});
    ASSERT_NE(box, nullptr);
    box->SetMultiLine(true);
    CChatLineWriter writer(box);
    // Set first because RestoreDefaultStyle goes back to it: the underline toggled on for the
    // sender link is off again for "hi ", which takes this colour. The item link keeps the colour
    // it was given.
    writer.SetDefaultStyle(0xFF112233, false, false);
    writer.ToggleUnderline();
    writer.AppendSenderLink("[near]Bo: ", "Bo");
    writer.RestoreDefaultStyle();
    writer.ToggleTwinkle();
    writer.AppendText("hi ");
    writer.AppendLink("[Sword]", 0xFF00FF00, 7);
    const ui::SRichTextLine& line = writer.GetLine();
    ASSERT_EQ(line.items.size(), 3u);
    EXPECT_EQ(line.items[0].underline, 1);
    EXPECT_EQ(line.items[0].strParam, "name:Bo");
    EXPECT_EQ(line.items[1].color, 0xFF112233u);
    EXPECT_EQ(line.items[1].underline, 0);
    EXPECT_EQ(line.items[1].colorCycle, CChatLineWriter::FLASH_COLOR);
    EXPECT_EQ(line.items[2].color, 0xFF00FF00u);
    EXPECT_EQ(line.items[2].strParam, "item:7");
    (void)writer.CommitLine(false, true);
    writer.AppendText("more");
    (void)writer.CommitLine(false, false);
    // The line committed with true as the second argument starts at the edge; the one committed
    // with false is indented.
    EXPECT_EQ(box->GetLine(0)->indent, 0);
    EXPECT_EQ(box->GetLine(1)->indent, CChatLineWriter::LINE_INDENT);
    box->Release();
}

// ---- the system-message pane ----

TEST(UiSysInfo, FadeStepIsEightBitsAndAtLeastOne) {
    struct Case {
        int32_t elapsed;
        int step;
    };
    // 9 x 255 / 2048 gives 1 and 100 x 255 / 2048 gives 12. 2056 still gives 255, but 2057 gives
    // 256, which is 0 in 8 bits and is raised to 1; 4096 gives 510, which wraps to 254.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{8, 1}, Case{9, 1}, Case{100, 12}, Case{2048, 255},
                          Case{2056, 255}, Case{2057, 1}, Case{4096, 254}}) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(CUiSysInfo::FadeStep(c.elapsed), c.step);
    }
}

// The pane borrows the clock, so it is declared after it and destroyed before it. The tests never
// release the box: its reference passes to the pane in BindWidgets.
struct UiSysInfoTest : testing::Test {
    ui::QvUiEditHarness harness;
    qv_base::QvSteppedClock clock{1000, 0};
    CUiSysInfo pane;
    ui::QvUiEditBox* box = nullptr;

    void SetUp() override {
        CUiSysInfo::SWidgets w;
        w.pFrame = harness.Factory().CreateWidget(ui::UI_TYPE_WIDGET, "lbSysInfoMove");
        w.pResize = harness.Factory().CreateWidget(ui::UI_TYPE_WIDGET, "lbExtendSysInfo");
        w.pBackground = harness.Factory().CreateWidget(ui::UI_TYPE_WIDGET, "lbSysInfo");
        w.pScrollBar = harness.Factory().CreateWidget(ui::UI_TYPE_SCROLL_BAR_V, "SBGameInfo");
        w.pRoll = harness.Factory().CreateWidget(ui::UI_TYPE_WIDGET, "btGameInfoRoll");
        box = w.pBox = harness.MakeBox({0, 300, 299, 499});
        ASSERT_TRUE(w.pFrame && w.pResize && w.pBackground && w.pScrollBar && w.pRoll && w.pBox);
        w.pFrame->SetRect({0, 280, 299, 299}, true, false, false);
        w.pBackground->SetRect({0, 300, 299, 499}, true, false, false);
        box->SetMultiLine(true);
        pane.SetClock(&clock);
        ASSERT_TRUE(pane.BindWidgets(w, 12));
    }
    // The text goes into the attribute unescaped, so it must hold no quote, ampersand or angle
    // bracket.
    static std::string Line(const std::string& text) {
        return "<UiRichText><Line><Items><Item type=\"TEXT\" text=\"" + text +
               "\" color=\"#FFFFFFFF\"/></Items></Line></UiRichText>";
    }
    // The top byte of the first item's colour. Line() starts it at 255.
    uint32_t Alpha(int32_t line) { return box->GetLine(line)->items[0].color >> 24; }
    // Ticks of `ms` each, the clock stepping with them.
    bool Run(int32_t ms, int times) {
        bool ok = true;
        for (int i = 0; i < times; ++i) {
            // The clock moves before the tick, so the tick sees the line's age with this step
            // included.
            clock.Step(uint32_t(ms));
            // Tick stands on the left of && so that it still runs after an earlier tick has
            // failed.
            ok = pane.Tick(ms) && ok;
        }
        return ok;
    }
};

TEST_F(UiSysInfoTest, NewLineFadesAfterADelayInSteps) {
    ASSERT_TRUE(pane.AddSysInfo(Line("welcome")));
    EXPECT_FALSE(pane.AddSysInfo(""));
    ASSERT_TRUE(Run(100, 1));
    EXPECT_EQ(Alpha(0), 255u);   // not yet 120 ms old
    // The line is now 200 ms old, past the 120 ms delay, so this tick takes off FadeStep(100) =
    // 12. The 1 ms tick below takes off the least step, 1.
    ASSERT_TRUE(Run(100, 1));
    EXPECT_EQ(Alpha(0), 255u - 12u);
    ASSERT_TRUE(Run(1, 1));
    EXPECT_EQ(Alpha(0), 255u - 13u);
    // From 242 at 12 a tick the alpha runs out on the 21st tick, and the rest must hold it at 0
    // without wrapping. The line's pending entry is still there afterwards.
    ASSERT_TRUE(Run(100, 30));
    EXPECT_EQ(Alpha(0), 0u);
    EXPECT_EQ(pane.GetPendingCount(), 1u);
}

TEST_F(UiSysInfoTest, MouseInAndOutWithinASecondNeverShowsTheBackground) {
    pane.OnMouseEnter(nullptr, nullptr);
    ASSERT_TRUE(Run(100, 9));
    pane.OnMouseLeave(nullptr, nullptr);
    // 900 ms inside is short of APPEAR_DELAY_MS (1024). These 3000 ms would pass it, so a pane
    // that stays hidden shows that leaving cancels the appearance.
    ASSERT_TRUE(Run(100, 30));
    EXPECT_EQ(pane.GetWidgets().pBackground->GetAlpha(), 0.0f);
    EXPECT_EQ(pane.GetBackgroundState(), CUiSysInfo::BG_HIDDEN);
    // Staying shows it fully after about two seconds.
    pane.OnMouseEnter(nullptr, nullptr);
    ASSERT_TRUE(Run(100, 22));
    EXPECT_EQ(pane.GetBackgroundState(), CUiSysInfo::BG_SHOWN);
    EXPECT_EQ(pane.GetWidgets().pBackground->GetAlpha(), 1.0f);
}

TEST_F(UiSysInfoTest, FollowingTrimsPastFiveHundredElevenLinesAndStopsTheFade) {
    for (int i = 0; i < 511; ++i) ASSERT_TRUE(pane.AddSysInfo(Line("n" + std::to_string(i))));
    EXPECT_EQ(box->GetLineCount(), 511);
    ASSERT_TRUE(pane.AddSysInfo(Line("last")));
    EXPECT_EQ(box->GetLineCount(), 512 - 256);
    EXPECT_EQ(pane.GetPendingCount(), 0u);
    // 600 ms is well past the fade delay, so the last line would have dimmed if its entry were
    // still pending.
    ASSERT_TRUE(Run(200, 3));
    EXPECT_EQ(Alpha(box->GetLineCount() - 1), 255u);
}

TEST_F(UiSysInfoTest, ResizeStopsAtTheScreenTopUntilTheMouseComesBack) {
    pane.OnResizeBegin(nullptr, nullptr);
    // Up is negative. Frame top 280 and box top 300 both move by 200 while the box's bottom edge
    // stays at 499, so the box grows.
    pane.ResizeBy(-200);
    EXPECT_EQ(pane.GetWidgets().pFrame->GetRect().top, 80);
    EXPECT_EQ(box->GetRect().top, 100);
    EXPECT_EQ(box->GetRect().bottom, 499);
    pane.ResizeBy(-100);   // above the screen: refused, stuck
    EXPECT_TRUE(pane.IsResizeStuck());
    EXPECT_EQ(pane.GetWidgets().pFrame->GetRect().top, 80);
    pane.ResizeBy(60);     // still above the point where it stopped
    EXPECT_EQ(pane.GetWidgets().pFrame->GetRect().top, 80);
    // The refused -100 is remembered: -100 + 60 = -40 keeps the frame still, then -40 + 50 = 10
    // frees it.
    pane.ResizeBy(50);     // 10 past it: the frame follows by 10
    EXPECT_EQ(pane.GetWidgets().pFrame->GetRect().top, 90);
    EXPECT_FALSE(pane.IsResizeStuck());
    // The box never gets lower than 168 pixels.
    pane.ResizeBy(300);
    // Moving by 300 would put the top at 410, about 90 pixels above the bottom edge, so the whole
    // move is refused, not shortened to fit.
    EXPECT_EQ(box->GetRect().top, 110);
    pane.OnResizeEnd(nullptr, nullptr);
    // Outside a drag the call changes nothing.
    pane.ResizeBy(-10);
    EXPECT_EQ(box->GetRect().top, 110);
}

TEST_F(UiSysInfoTest, ConfigChangeOfAnotherSectionLeavesThePane) {
    ASSERT_TRUE(pane.OnConfigChange("Sound"));
    EXPECT_EQ(pane.GetWidgets().pFrame->GetRect().left, 0);
    ASSERT_TRUE(pane.OnWindowSize(1024, 768));
    EXPECT_EQ(pane.GetWidgets().pFrame->GetRect().left, 1024 - 361);
    EXPECT_EQ(pane.GetWidgets().pFrame->GetRect().top, 768 - 325);
    EXPECT_EQ(box->GetRect().top, 768 - 325 + 20);
}

}  // namespace
