#include "qvg_stat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv_graph {
namespace {

TEST(QvgStatSwitches, ReadAndSetNames) {
    QvgStatSwitches s;
    EXPECT_FALSE(s.Any());
    EXPECT_TRUE(s.Set("tex", true));
    EXPECT_TRUE(s.Get("texture"));
    EXPECT_FALSE(s.Get("tex")) << "the texture switch is read as \"texture\"";
    EXPECT_FALSE(s.Set("texture", true)) << "and set as \"tex\"";
    EXPECT_TRUE(s.Any());
    for (const char* bad : {"FPS", "fp", "fpss", "", "all"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(s.Get(bad));
    }
    EXPECT_FALSE(s.Set("FPS", true));
    EXPECT_FALSE(s.Set(nullptr, true));
    EXPECT_FALSE(s.Get("fps")) << "a refused name changes nothing";

    EXPECT_TRUE(s.Set("all", true));
    for (const char* name : {"fps", "vmem", "vbuf", "render", "texture", "coll", "mem", "file", "engine"})
        EXPECT_TRUE(s.Get(name)) << name;
    EXPECT_FALSE(s.Get("all"));
    EXPECT_TRUE(s.Set("all", false));
    EXPECT_FALSE(s.Any());
    EXPECT_FALSE(s.Get("engine"));
}

TEST(QvgStatText, ThousandsSeparators) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {4294967295u, "4,294,967,295"},
        {12345678901ull, "12,345,678,901"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(qvgThousands(value), text) << value;
}

TEST(QvgStatText, LinesGoInColumnsOf35OnA480PixelBackBuffer) {
    QvgStatText text;
    for (int i = 0; i < 40; ++i) text.Add(i == 3 ? "a longer line" : "x");
    text.AddFirst("first");
    std::vector<QvgStatText::Placed> shadows, lines;
    std::vector<std::string> order;
    text.Draw(480, [&](const QvgStatText::Placed& p) {
        (p.color == 0xFF000000u ? shadows : lines).push_back(p);
        if (p.color != 0xFF000000u) order.push_back(p.text);
    });
    EXPECT_TRUE(text.Empty()) << "drawn lines leave the list";
    ASSERT_EQ(lines.size(), 41u);
    ASSERT_EQ(shadows.size(), 41u);
    EXPECT_EQ(order.front(), "first");
    for (size_t i = 0; i < 35; ++i) {
        EXPECT_EQ(lines[i].x, 5) << i;
        EXPECT_EQ(lines[i].y, 15 + 13 * int32_t(i)) << i;
        EXPECT_EQ(shadows[i].x, 6);
        EXPECT_EQ(shadows[i].y, lines[i].y + 1);
        EXPECT_EQ(lines[i].color, 0xFFFF00FFu);
    }
    EXPECT_EQ(lines[34].y, 457);
    // The widest of the first column is "a longer line" (13 characters).
    EXPECT_EQ(lines[35].x, 5 + 13 * 8 + 8);
    EXPECT_EQ(lines[35].y, 2);
    EXPECT_EQ(lines[36].y, 15);
}

TEST(QvgStatText, LongLinesAreCutAtTheEntrySize) {
    QvgStatText text;
    const std::string longLine(400, 'a');
    text.Add(longLine.c_str());
    text.AddFirst(longLine.c_str());
    text.AddFormat("%s", longLine.c_str());
    text.Add(nullptr);
    ASSERT_EQ(text.Lines().size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(text.Lines()[i], std::string(255, 'a')) << i;
    EXPECT_EQ(text.Lines()[3], "");
}

TEST(QvgStatCounter, TimersCountEvenWhenTheOperationThrowsAndRollKeepsTotals) {
    qvgStatResetAll();
    { QvgStatTimer t(QVGSTAT_DRAW); }
    try {
        QvgStatTimer t(QVGSTAT_DRAW);
        throw 1;
    } catch (int) {
    }
    { QvgStatTimer t(QVGSTAT_GRAPH); }
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).dwFrameCount, 2u);
    qvgStatRollFrame();
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).dwFrameCount, 0u);
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).dwTotalCount, 2u);
    EXPECT_EQ(qvgStatCounter(QVGSTAT_DRAW).qwFrameTicks, 0u);
    EXPECT_EQ(qvgStatCounter(QVGSTAT_GRAPH).dwFrameCount, 1u) << "Graph and Render roll at the frame's start";
    EXPECT_GE(qvgStatCounter(QVGSTAT_DRAW).FrameMilliseconds(), 0.0);
    qvgStatResetAll();
}

}  // namespace
}  // namespace qv_graph
