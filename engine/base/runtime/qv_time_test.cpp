/*
 * Checks time values, spans, the broken-down QvDateTime and the process clock against results
 * worked out by hand. Calendar points are built from local fields and read back as local fields,
 * so the expected numbers do not depend on the zone. The two tests that move qvBaseClock restart
 * it on a stepped clock first and on the platform clock at the end, because the whole process
 * shares it.
 */
#include "qv_time.h"

#include "qv_clock.h"
#include "qv_sys.h"

#include <gtest/gtest.h>

using namespace qv_base;

namespace {
// 5 March 2009 14:07:09 local time, a Thursday.
QvTime Sample() { return QvTime(2009, 3, 5, 14, 7, 9, 0, 0); }
}  // namespace

TEST(QvTime, FormatTokens) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // A run of one letter is split into tokens: yyy is read as yy and then y, giving 09 and 2009.
    // hh turns hour 14 into 02, the 12-hour form. Characters that are no token, such as the
    // brackets, are copied.
    const Case cases[] = {
        {"", "2009-03-05 14:07:09"},
        {"yyyy-MM-dd HH:mm:ss", "2009-03-05 14:07:09"},
        {"yy/M/d H:m:s", "09/3/5 14:7:9"},
        {"y", "2009"},
        {"yyy", "092009"},
        {"MMM", "3\xD4\xC2"},
        {"MMMM", "\xC8\xFD\xD4\xC2"},
        {"wwww", "\xD0\xC7\xC6\xDA\xCB\xC4"},
        {"www", "\xD6\xDC\xCB\xC4"},
        {"ww w", "04 4"},
        {"hh h", "02 2"},
        {"[x]", "[x]"},
    };
    const QvTime t = Sample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(t.Format(c.format), c.expected);
    }
}

TEST(QvTime, FormatStopsAt255Characters) {
    // Each y token writes at least as many digits as it has letters (y 4, yy 2, yyyy 4), so this
    // format would give 400 characters or more without the limit.
    const std::string format(400, 'y');
    EXPECT_EQ(Sample().Format(format.c_str()).size(), 255u);
}

TEST(QvTime, ParseTable) {
    struct Case {
        const char* text;
        const char* format;
        bool ok;
        int year, month, day, hour, minute, second;
    };
    // MM wants two digits, so 2009-3-05 fails, while M accepts one. "Thu" passes for 2 January
    // 2010, a Saturday: the weekday is skipped, not checked. A day or time the format leaves out
    // becomes 1 or 0. 2061-01-01 is about 2.87e9 seconds, beyond a signed 32-bit count.
    const Case cases[] = {
        {"2009-03-05 14:07:09", "yyyy-MM-dd HH:mm:ss", true, 2009, 3, 5, 14, 7, 9},
        {"09-3-5 4:7", "yy-M-d H:m", true, 2009, 3, 5, 4, 7, 0},
        {"2009x03x05", "yyyy-MM-dd", true, 2009, 3, 5, 0, 0, 0},   // other format characters skip one
        {"\xCA\xAE\xD2\xBB\xD4\xC2 2010", "MMMM yyyy", true, 2010, 11, 1, 0, 0, 0},
        {"12\xD4\xC2/2010", "MMM/yyyy", true, 2010, 12, 1, 0, 0, 0},
        {"Thu 2010-01-02", "www yyyy-MM-dd", true, 2010, 1, 2, 0, 0, 0},
        {"2009-13-05", "yyyy-MM-dd", false, 0, 0, 0, 0, 0, 0},
        {"2009-03-05 10:60", "yyyy-MM-dd HH:mm", false, 0, 0, 0, 0, 0, 0},
        {"2009-03-32", "yyyy-MM-dd", false, 0, 0, 0, 0, 0, 0},
        {"2009-3-05", "yyyy-MM-dd", false, 0, 0, 0, 0, 0, 0},
        {"2009-03-05 24:00", "yyyy-MM-dd HH:mm", false, 0, 0, 0, 0, 0, 0},
        {"2009-03", "yyyy-MM-dd", false, 0, 0, 0, 0, 0, 0},
        {"209-03-05", "yyy-MM-dd", false, 0, 0, 0, 0, 0, 0},
        {"2061-01-01", "yyyy-MM-dd", false, 0, 0, 0, 0, 0, 0},
        {"1969-12-01", "yyyy-MM-dd", false, 0, 0, 0, 0, 0, 0},   // before 1970: not representable
        {"", "yyyy", false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.format);
        // A marker that no row parses to, so a failed Parse that wrote to its output would show.
        QvTime t(77u);
        EXPECT_EQ(QvTime::Parse(c.text, c.format, t), c.ok);
        if (!c.ok) {
            EXPECT_EQ(t.GetSecondsRaw(), 77u);   // untouched
            continue;
        }
        EXPECT_EQ(t.GetYear(), c.year);
        EXPECT_EQ(t.GetMonth(), c.month);
        EXPECT_EQ(t.GetDay(), c.day);
        EXPECT_EQ(t.GetHour(), c.hour);
        EXPECT_EQ(t.GetMinute(), c.minute);
        EXPECT_EQ(t.GetSecond(), c.second);
    }
}

// Sample() has 0 milliseconds, so the round trip is exact; the default format does not write them.
TEST(QvTime, TryParseAcceptsATextWithoutSecondsAndFromStringFallsBackToInvalid) {
    QvTime t;
    ASSERT_TRUE(QvTime::TryParse("2009-03-05 14:07", t));
    EXPECT_EQ(t, QvTime(2009, 3, 5, 14, 7, 0, 0, 0));
    EXPECT_EQ(QvTime::FromString("garbage"), QvTime::Invalid());
    EXPECT_EQ(QvTime::FromString("2009-03-05 14:07:09"), Sample());
    // Parsing what Format wrote gives the same point.
    EXPECT_EQ(QvTime::FromString(Sample().Format().c_str()), Sample());
}

TEST(QvTime, MillisecondsCarryAndBorrow) {
    const QvTime t(1000u, 999, 5);
    // Milliseconds run to 1000 inclusive: 999 + 1 stays in the same second as 1000, and only a
    // larger sum carries, as 999 + 2 = 1001 becomes one second and 1.
    EXPECT_EQ(t.AddMilliseconds(1).GetSecondsRaw(), 1000u);
    EXPECT_EQ(t.AddMilliseconds(1).GetMillisecondsRaw(), 1000);
    EXPECT_EQ(t.AddMilliseconds(2).GetSecondsRaw(), 1001u);
    EXPECT_EQ(t.AddMilliseconds(2).GetMillisecondsRaw(), 1);
    EXPECT_EQ(t.AddMilliseconds(2002).GetSecondsRaw(), 1003u);
    EXPECT_EQ(t.AddMilliseconds(2002).GetMillisecondsRaw(), 1);
    // The tag 5 is dropped here, whereas AddYears keeps its tag.
    EXPECT_EQ(t.AddMilliseconds(2).GetTag(), 0);
    // 1000 s 100 ms less 1 s 200 ms is 999 s and -100 ms; borrowing a second leaves 998 s and 900
    // ms.
    const QvTime back = QvTime(1000u, 100).Subtract(1, 200);
    EXPECT_EQ(back.GetSecondsRaw(), 998u);
    EXPECT_EQ(back.GetMillisecondsRaw(), 900);
    const QvTime plus = QvTime(10u, 500) + QvTimeSpan(2, 700);
    EXPECT_EQ(plus.GetSecondsRaw(), 13u);
    EXPECT_EQ(plus.GetMillisecondsRaw(), 200);
    const QvTime days = QvTime(0u, 0).AddDays(1.5f);
    EXPECT_EQ(days.GetSecondsRaw(), 129600u);
    const QvTime secs = QvTime(0u, 0).AddSeconds(2.25f);
    EXPECT_EQ(secs.GetSecondsRaw(), 2u);
    EXPECT_EQ(secs.GetMillisecondsRaw(), 250);
}

TEST(QvTime, CalendarFieldArithmetic) {
    const QvTime leap(2008, 2, 29, 10, 0, 0, 0, 7);
    // 29 February 2009 does not exist, so the date runs over to 1 March.
    const QvTime next = leap.AddYears(1);
    EXPECT_EQ(next.GetMonth(), 3);
    EXPECT_EQ(next.GetDay(), 1);
    EXPECT_EQ(next.GetTag(), 7);
    // Two months back gives 31 November, one day too many, which runs over to 1 December.
    EXPECT_EQ(QvTime(2009, 1, 31, 0, 0, 0, 0, 0).AddMonths(-2).Format("yyyy-MM-dd"), "2008-12-01");
    EXPECT_EQ(Sample().GetDayOfWeek(), 4);
    EXPECT_EQ(Sample().GetDayOfYear(), 31 + 28 + 5);
    EXPECT_EQ(Sample().GetDate().Format(), "2009-03-05 00:00:00");
    EXPECT_EQ(Sample().GetTimeOfDay().GetRawSeconds(), 14 * 3600 + 7 * 60 + 9);
    EXPECT_EQ(qvDaysInMonth(2008, 2), 29);
    // 1900 divides by 100 but not by 400, so it is no leap year; 2000 divides by 400 and is one.
    EXPECT_EQ(qvDaysInMonth(1900, 2), 28);
    EXPECT_EQ(qvDaysInMonth(2000, 2), 29);
    EXPECT_EQ(qvDaysInMonth(2009, 4), 30);
    EXPECT_FALSE(qvIsLeapYear(2100));
}

TEST(QvTime, CompareHashAndInt64Form) {
    const QvTime a(5u, 10, 3), b(5u, 10, 9), c(0xFFFFFFF0u, 0, 0);
    EXPECT_EQ(a.Compare(b), 0);            // the tag is ignored
    EXPECT_EQ(a.Compare(c), -1);           // seconds compare unsigned
    EXPECT_EQ(a.GetHashCode(), 5u ^ (10u | (3u << 16)));
    // The tag starts at bit 48, the seconds at bit 16, and the milliseconds fill the low 16 bits,
    // so FromInt64 can take the three apart again.
    EXPECT_EQ(a.ToInt64(), (int64_t(3) << 48) + (int64_t(5) << 16) + 10);
    const QvTime back = QvTime::FromInt64(a.ToInt64());
    EXPECT_EQ(back.GetTag(), 3);
    EXPECT_EQ(back.GetSecondsRaw(), 5u);
    EXPECT_EQ(back.GetMillisecondsRaw(), 10);
}

TEST(QvTimeSpan, NormalisesAndReports) {
    const QvTimeSpan s(1, 2, 3, 4, 2500);
    EXPECT_EQ(s.GetDays(), 1);
    EXPECT_EQ(s.GetHours(), 2);
    EXPECT_EQ(s.GetMinutes(), 3);
    EXPECT_EQ(s.GetSeconds(), 6);
    EXPECT_EQ(s.GetMilliseconds(), 500);
    EXPECT_EQ(QvTimeSpan(0, 1000).GetMilliseconds(), 1000);   // 1000 stays
    // A negative span keeps its milliseconds positive: -1 ms is held as -1 s plus 999 ms.
    EXPECT_EQ(QvTimeSpan(0, -1).GetRawSeconds(), -1);
    EXPECT_EQ(QvTimeSpan(0, -1).GetMilliseconds(), 999);
    EXPECT_DOUBLE_EQ(QvTimeSpan(2, 500).GetTotalMilliseconds(), 2500.0);
    EXPECT_FLOAT_EQ(QvTimeSpan(90, 0).GetTotalMinutes(), 1.5f);
    EXPECT_EQ(QvTimeSpan(-5, 0).Duration().GetRawSeconds(), 5);
    const QvTimeSpan d = QvTime(10u, 100) - QvTime(12u, 300);
    EXPECT_EQ(d.GetRawSeconds(), -3);
    EXPECT_EQ(d.GetMilliseconds(), 800);
    EXPECT_EQ(QvTimeSpan(1, 0).Compare(1, 1), -1);
}

TEST(QvDateTime, SetTimeRefusesNegativeTimes) {
    QvDateTime d;
    // A refused time still sets the fields, to Monday 1 January 1900.
    EXPECT_FALSE(d.SetTime(-5));
    EXPECT_EQ(d.wYear, 1900);
    EXPECT_EQ(d.wMonth, 1);
    EXPECT_EQ(d.wDay, 1);
    EXPECT_EQ(d.wDayOfWeek, 1);
    EXPECT_TRUE(d.SetTime(QvTime(2009, 3, 5, 14, 7, 9, 0, 0).GetSecondsRaw()));
    EXPECT_EQ(d.wYear, 2009);
    EXPECT_EQ(d.wDayOfWeek, 4);
    EXPECT_EQ(d.wMilliseconds, 0);
}

TEST(QvClock, FollowsTheTickAndRebasesWhenItWraps) {
    // The tick starts 4096 ms before the 32-bit wrap, so the 2500 ms step stays below it and the
    // later Set passes it.
    QvSteppedClock clock(0xFFFFF000u, 1000000);
    qvRestartClock(clock);
    EXPECT_EQ(qvBaseClock.m_iSeconds, 1000000);
    const QvClockTime start = qvBaseClock;
    clock.Step(2500);
    qvUpdateNowValues(clock);
    EXPECT_EQ(qvBaseClock.m_iSeconds, 1000002);
    EXPECT_EQ(qvBaseClock.m_iMilliseconds, 500);
    EXPECT_EQ(qvClockElapsedMs(start, qvBaseClock), 2500);
    EXPECT_DOUBLE_EQ(qvNowTime, 1000002.5);
    EXPECT_EQ(qvNowTick, clock.TickMs());
    EXPECT_EQ(qvNowSeconds, 1000002u);
    // The tick runs past 2^31 ms from the anchor: the clock re-bases on the time.
    clock.Set(clock.TickMs() + 0x80000000u, 3000000);
    // The tick distance is no longer used here: the seconds come from the clock's own time and the
    // milliseconds restart at 0.
    qvUpdateClock(clock);
    EXPECT_EQ(qvBaseClock.m_iSeconds, 3000000);
    EXPECT_EQ(qvBaseClock.m_iMilliseconds, 0);
    qvRestartClock(qvPlatformClock());
    EXPECT_GT(qvGetTime(), 1600000000);
    EXPECT_EQ(strlen(qvGetTimeText()), 25u);
}

TEST(QvClock, AnotherClockTakesTheAnchorOnItsFirstUpdate) {
    QvSteppedClock first(1000, 500000);
    qvRestartClock(first);
    first.Step(1500);
    qvUpdateClock(first);
    EXPECT_EQ(qvBaseClock.m_iSeconds, 500001);
    // A second clock far from the first: counted from its own tick and time,
    // not from the first one's anchor.
    QvSteppedClock second(90000000, 800000);
    // Counted from the first clock's anchor, tick 1000 at 500000 s, this tick would give 589999 s
    // instead of 800000.
    qvUpdateClock(second);
    EXPECT_EQ(qvBaseClock.m_iSeconds, 800000);
    EXPECT_EQ(qvBaseClock.m_iMilliseconds, 0);
    second.Step(250);
    qvUpdateClock(second);
    EXPECT_EQ(qvBaseClock.m_iMilliseconds, 250);
    qvRestartClock(qvPlatformClock());
}

TEST(QvClock, SteppedClockGivesLocalTimeOfItsSeconds) {
    // Both sides convert the same seconds to local time, so the comparison holds in any zone.
    QvSteppedClock clock(1, 86400 * 365);
    QvDateTime now;
    now.SetNow(clock);
    QvDateTime expected(86400 * 365);
    EXPECT_EQ(now.wYear, expected.wYear);
    EXPECT_EQ(now.wDay, expected.wDay);
    EXPECT_EQ(now.wHour, expected.wHour);
    clock.SetCounter(123, 1e6);
    EXPECT_EQ(clock.PerfCounter(), 123u);
    EXPECT_DOUBLE_EQ(clock.PerfFrequency(), 1e6);
}
