/*
 * Drives the console without a device or a framework, checking its line store, its input line, its
 * slide and blink timing and its geometry. Each test builds a fresh console, so expected values
 * start from an empty, closed one. Frames and times are passed in by hand, which keeps the results
 * independent of a real clock.
 */
#include "qv_console.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv_graph;

TEST(QvInGameConsole, KeepsTheLast20LinesOldestFirst) {
    QvInGameConsole console;
    for (int i = 0; i < 25; ++i) console.AddText("line " + std::to_string(i));
    ASSERT_EQ(console.GetLineCount(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(std::string(console.GetLine(i)), "line " + std::to_string(i + 5));
    EXPECT_STREQ(console.GetLine(20), "");
    EXPECT_STREQ(console.GetLine(-1), "");
}

TEST(QvInGameConsole, SplitsAtLineBreaksAndCutsLongLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string longLine(150, 'x');
    // A separator at the very end adds no empty line, unlike two separators side by side.
    const Case cases[] = {
        {"one\n", {"one"}},
        {"a\r\nb", {"a", "", "b"}},   // an empty piece between CR and LF stays
        {"a\n\nb\n", {"a", "", "b"}},
        {longLine, {std::string(99, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvInGameConsole console;
        console.AddText(c.text);
        ASSERT_EQ(console.GetLineCount(), int(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(console.GetLine(int(i)), c.lines[i]);
    }
}

TEST(QvInGameConsole, InputLineKeepsItsPromptAndLimit) {
    QvInGameConsole console;
    EXPECT_STREQ(console.GetInputLine(), "> ");
    EXPECT_FALSE(console.Backspace());   // never the prompt
    EXPECT_TRUE(console.Type('a'));
    EXPECT_TRUE(console.Type('\xC4'));
    EXPECT_TRUE(console.Type('\xE3'));
    EXPECT_EQ(console.GetTyped(), "a\xC4\xE3");
    EXPECT_TRUE(console.Backspace());   // one byte at a time: a double-byte character needs two
    EXPECT_STREQ(console.GetInputLine(), "> a\xC4");
    // The line holds 4 bytes here, so 95 of these are taken and the rest are dropped.
    for (int i = 0; i < 200; ++i) console.Type('z');
    EXPECT_EQ(std::string(console.GetInputLine()).size(), 99u);
    EXPECT_FALSE(console.Type('z'));
    console.ResetInput();
    EXPECT_STREQ(console.GetInputLine(), "> ");
    EXPECT_EQ(console.GetTyped(), "");
}

TEST(QvInGameConsole, PanelSlidesOpenAndClosedOverFiveFrames) {
    QvInGameConsole console;
    EXPECT_FALSE(console.Step(false));   // closed and slid in: nothing drawn
    // On a 640 x 480 screen: width 10 + 620 f, top 470 - 265 f, alpha trunc(176 f).
    struct Frame {
        int slide;
        float right, top;
        uint32_t alpha;
    };
    // At slide 1, f is 0.2: right is 10 + 124 = 134, top is 470 - 53 = 417, and alpha is 35.2 cut
    // to 35.
    const Frame opening[] = {
        {1, 134, 417, 35}, {2, 258, 364, 70}, {3, 382, 311, 105}, {4, 506, 258, 140}, {5, 630, 205, 176},
        {5, 630, 205, 176},   // held at fully open
    };
    for (const Frame& f : opening) {
        SCOPED_TRACE(f.slide);
        EXPECT_TRUE(console.Step(true));
        EXPECT_EQ(console.GetSlide(), f.slide);
        const QvInGameConsole::Panel p = console.GetPanel(640, 480);
        EXPECT_FLOAT_EQ(p.left, 10);
        EXPECT_FLOAT_EQ(p.right, f.right);
        EXPECT_FLOAT_EQ(p.top, f.top);
        EXPECT_FLOAT_EQ(p.bottom, 470);
        EXPECT_EQ(p.color, f.alpha << 24);
        EXPECT_EQ(console.IsFullyOpen(), f.slide == 5);
    }
    for (int slide = 4; slide >= 0; --slide) {
        EXPECT_TRUE(console.Step(false));   // the last closing frame still draws, at zero size
        EXPECT_EQ(console.GetSlide(), slide);
    }
    EXPECT_FALSE(console.Step(false));
    EXPECT_EQ(console.GetPanel(640, 480).color, 0u);
}

TEST(QvInGameConsole, CursorBlinksAfterMoreThan300Ms) {
    QvInGameConsole console;
    // The last flip time starts at 0, so the first call is already more than 300 ms late and turns
    // the cursor on.
    EXPECT_TRUE(console.UpdateBlink(1000));
    EXPECT_TRUE(console.UpdateBlink(1300));   // exactly 300: no flip
    EXPECT_FALSE(console.UpdateBlink(1301));
    EXPECT_FALSE(console.UpdateBlink(1500));
    // Counted from the flip at 1301, not from the last call: 301 ms have passed.
    EXPECT_TRUE(console.UpdateBlink(1602));
}

TEST(QvInGameConsole, LinesStandAboveTheInputLineNewestLowest) {
    QvInGameConsole console;
    console.AddText("old\nnew");
    EXPECT_EQ(QvInGameConsole::InputY(480), 453);
    // The newest line stands at 480 - 42, and each older one 12 pixels higher.
    EXPECT_EQ(console.LineY(480, 1), 438);
    EXPECT_EQ(console.LineY(480, 0), 426);
}
