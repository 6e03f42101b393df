/*
 * Checks the text that layouts produce, how it is cut to a buffer, which records an output lets
 * through, and how log files are named. The tests share one fixed record and compute the expected
 * time stamps with the platform's own local-time call, so the results do not depend on the time
 * zone. Filtering is observed through an output that merely counts the records reaching DoAppend.
 */
#include "qv_log_output.h"

#include "qv_sys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace qv_base;

namespace {

// The expected strings below repeat these values, so a change here must be carried into them.
QvLogRecord MakeRecord() {
    QvLogRecord r;
    r.m_strCategory = "Game";
    r.m_strMessage = "hello";
    r.m_strFile = "game.cpp";
    r.m_iLine = 12;
    r.m_iPriority = QV_LOG_WARN;
    r.m_iTime = 1224000000;
    return r;
}

// "T" gives date and time, "d" the date; any other format string gives the time.
std::string LocalStamp(int32_t seconds, const char* format) {
    QvSysLocalTime t;
    qvSysLocalTimeOf(seconds, t);
    char buf[64];
    if (std::string(format) == "T")
        snprintf(buf, sizeof buf, "%04d%02d%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    else if (std::string(format) == "d")
        snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
    else
        snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string Format(QvLogOutput::Layout& layout, const QvLogRecord& r, int size = 512) {
    // The '#' fill makes a missing terminator visible: the byte at the returned length must have
    // been set to zero by the layout. The result is then read up to that zero, which drops the
    // unused fill.
    std::string buf(size_t(size), '#');
    const int n = layout.Format(r, buf.data(), size);
    EXPECT_EQ(buf[size_t(n)], '\0');
    return std::string(buf.c_str());
}

// Counts what passed the flags and the filter, since Append calls DoAppend after both.
class NullOutput final : public QvLogOutput {
public:
    NullOutput() : QvLogOutput("null") {}
    int count = 0;

protected:
    void DoAppend(const QvLogRecord&) override { ++count; }
};

}  // namespace

TEST(QvLogOutput, PatternConversions) {
    const QvLogRecord r = MakeRecord();
    struct Case {
        const char* pattern;
        std::string text;
    };
    // Besides the conversions, the table fixes the edge cases: "%%" and "%x" both give ":(", a
    // final '%' stays literal, and an empty pattern gives an empty line.
    const Case cases[] = {
        {"%T", LocalStamp(r.m_iTime, "T")},
        {"%d", LocalStamp(r.m_iTime, "d")},
        {"%t", LocalStamp(r.m_iTime, "t")},
        {"%s", "1224000000"},
        {"%p", "WARN"},
        {"%c", "Game"},
        {"%m", "hello"},
        {"%f", "game.cpp:12"},
        {"[%t %p] %m", "[" + LocalStamp(r.m_iTime, "t") + " WARN] hello"},
        {"%%", ":("},
        {"%x%m%", ":(hello%"},
        {"100%", "100%"},
        {"plain", "plain"},
        {"", ""},
        {"<%c|%p>", "<Game|WARN>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        QvLogOutput::LayoutPattern layout(c.pattern);
        EXPECT_EQ(Format(layout, r), c.text);
    }
}

TEST(QvLogOutput, PatternComponentsSplitLiteralText) {
    const QvLogRecord r = MakeRecord();
    QvLogOutput::LayoutPattern layout("%x%m%");
    // Three components: ":(" for "%x", the message, and the final '%' as literal text.
    ASSERT_EQ(layout.GetComponentCount(), 3u);
    EXPECT_EQ(layout.ComponentText(0, r), ":(");
    EXPECT_EQ(layout.ComponentText(1, r), "hello");
    EXPECT_EQ(layout.ComponentText(2, r), "%");
    EXPECT_EQ(QvLogOutput::LayoutPattern("[%t %p] %m").GetComponentCount(), 6u);
}

TEST(QvLogOutput, LayoutsCutToTheBuffer) {
    QvLogRecord r = MakeRecord();
    r.m_strMessage = std::string(300, 'm');
    QvLogOutput::LayoutPattern pattern("%c:%m");
    const std::string cut = Format(pattern, r, 10);
    // Size 10 leaves nine characters: "Game", ":" and four of the 300 letters.
    EXPECT_EQ(cut, "Game:mmmm");
    QvLogOutput::LayoutBase base;
    EXPECT_EQ(Format(base, r, 16).size(), 15u);
    char buf[16];
    // The returned value must be the 15 characters written, not the full length that snprintf
    // reports.
    EXPECT_EQ(base.Format(r, buf, sizeof buf), 15);
    EXPECT_EQ(qvFormatLogRecord(r, buf, sizeof buf), 15);
}

TEST(QvLogOutput, BasicAndLayoutlessLines) {
    const QvLogRecord r = MakeRecord();
    QvLogOutput::LayoutBase base;
    EXPECT_EQ(Format(base, r), "[" + LocalStamp(r.m_iTime, "T") + " WARN Game] hello");
    char buf[256];
    qvFormatLogRecord(r, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "[" + LocalStamp(r.m_iTime, "T") + " WARN Game game.cpp:12] hello");
}

TEST(QvLogOutput, PriorityFlags) {
    struct Case {
        int priority;
        int enabled;
    };
    // Priority p enables p + 1 flags, so 4 gives 5; -1 and 9 lie outside the range and enable all
    // eight.
    const Case cases[] = {{4, 5}, {0, 1}, {7, 8}, {-1, 8}, {9, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        NullOutput out;
        out.SetPriority(c.priority);
        EXPECT_EQ(out.GetEnabledCount(), c.enabled);
        for (int p = 0; p < 8; ++p) EXPECT_EQ(out.IsEnabled(p), p < c.enabled);
    }
    NullOutput out;
    out.Disable(2);
    // Priorities 0 and 1 come before the gap at 2, and the flags after it do not count.
    EXPECT_EQ(out.GetEnabledCount(), 2);
    out.Enable(2);
    // Neither out-of-range call may change a flag, so the count returns to 8.
    out.Enable(99);
    out.Disable(-3);
    EXPECT_EQ(out.GetEnabledCount(), 8);
    EXPECT_FALSE(out.IsEnabled(8));
}

TEST(QvLogOutput, AppendHonoursFlagsAndFilter) {
    // Returns -1 to drop a warning and 0 to let other records pass.
    struct DropWarn final : QvLogOutput::Filter {
        int Decide(const QvLogRecord& r) override { return r.m_iPriority == QV_LOG_WARN ? -1 : 0; }
    };
    NullOutput out;
    QvLogRecord r = MakeRecord();
    out.Append(r);
    EXPECT_EQ(out.count, 1);
    out.SetFilter(SmartPtr<QvLogOutput::Filter>(new DropWarn));
    out.Append(r);
    EXPECT_EQ(out.count, 1);
    // A different priority gets past the filter, which shows that it judges records one by one.
    r.m_iPriority = QV_LOG_ERRO;
    out.Append(r);
    EXPECT_EQ(out.count, 2);
    out.Disable(QV_LOG_ERRO);
    out.Append(r);
    EXPECT_EQ(out.count, 2);
    // Priority 12 has no flag, so the record is dropped before the filter is asked.
    r.m_iPriority = 12;
    out.Append(r);
    EXPECT_EQ(out.count, 2);
}

TEST(QvLogOutputConsole, GetsTheShortPatternLayout) {
    SmartPtr<QvLog> root(new QvLog("root"));
    EXPECT_TRUE(root->AddConsoleOutput("console", 0));
    EXPECT_FALSE(root->FindOutput("console").IsNull());
    auto layout = root->FindOutput("console")->GetLayout();
    auto* pattern = dynamic_cast<QvLogOutput::LayoutPattern*>(layout.Get());
    // Stops the test if the layout is of another type, because the next line dereferences the
    // pointer.
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->GetComponentCount(), 6u);
    // Sends bytes above 0x7F through the console path; the call has to return, and what appears on
    // the console is not checked.
    root->Error("console line \xC4\xE3\xBA\xC3\n");
}

TEST(QvLogFileName, PatternAndNumberedNames) {
    const std::string pattern = qvMakeLogFilePattern(2008, 10, 27, 15, 26, 22);
    EXPECT_EQ(pattern, "log/%s%s_081027_152622.log");
    EXPECT_EQ(qvMakeLogFileName(pattern, "base", 0), "log/base_081027_152622.log");
    EXPECT_EQ(qvMakeLogFileName(pattern, "base", 2), "log/base[2]_081027_152622.log");
    // A base name containing conversions must come out unchanged, which a printf-style fill would
    // not do.
    EXPECT_EQ(qvMakeLogFileName(pattern, "%s%n", 0), "log/%s%n_081027_152622.log");
    EXPECT_EQ(qvMakeLogFileName(pattern, std::string(300, 'a'), 0).size(), 199u);
    EXPECT_EQ(qvMakeLogFilePattern(2031, 1, 2, 3, 4, 5), "log/%s%s_310102_030405.log");
}
