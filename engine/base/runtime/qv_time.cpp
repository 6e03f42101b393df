/*
 * Implements a point in time held as unsigned 32-bit seconds with milliseconds and a tag, and a
 * signed time span. Calendar questions go through LocalFields, which splits the seconds into local
 * date fields, and MakeLocal turns fields back into seconds. Plain arithmetic works on the stored
 * pair instead, with AddMs carrying between milliseconds and seconds. Format and Parse both walk a
 * pattern by runs of one letter, and a failed parse through FromString ends as Invalid, whose
 * seconds are UINT32_MAX.
 */
#include "qv_time.h"

#include "qv_clock.h"
#include "qv_sys.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace qv_base {

namespace {

// Month and weekday names in the engine code page.
const char* const MONTH_NAMES[12] = {
    "\xD2\xBB\xD4\xC2", "\xB6\xFE\xD4\xC2", "\xC8\xFD\xD4\xC2", "\xCB\xC4\xD4\xC2",
    "\xCE\xE5\xD4\xC2", "\xC1\xF9\xD4\xC2", "\xC6\xDF\xD4\xC2", "\xB0\xCB\xD4\xC2",
    "\xBE\xC5\xD4\xC2", "\xCA\xAE\xD4\xC2", "\xCA\xAE\xD2\xBB\xD4\xC2", "\xCA\xAE\xB6\xFE\xD4\xC2",
};
// Format writes this after the month number for MMM, and Parse requires it in the same place.
const char* const MONTH_SUFFIX = "\xD4\xC2";
// Indexed by dayOfWeek as it stands, without the minus one that MONTH_NAMES needs for its months 1
// to 12.
const char* const WEEKDAY_NAMES[7] = {
    "\xD0\xC7\xC6\xDA\xC8\xD5", "\xD0\xC7\xC6\xDA\xD2\xBB", "\xD0\xC7\xC6\xDA\xB6\xFE", "\xD0\xC7\xC6\xDA\xC8\xFD",
    "\xD0\xC7\xC6\xDA\xCB\xC4", "\xD0\xC7\xC6\xDA\xCE\xE5", "\xD0\xC7\xC6\xDA\xC1\xF9",
};
const char* const WEEKDAY_SHORT[7] = {
    "\xD6\xDC\xC8\xD5", "\xD6\xDC\xD2\xBB", "\xD6\xDC\xB6\xFE", "\xD6\xDC\xC8\xFD",
    "\xD6\xDC\xCB\xC4", "\xD6\xDC\xCE\xE5", "\xD6\xDC\xC1\xF9",
};
const char* const DEFAULT_FORMAT = "yyyy-MM-dd HH:mm:ss";

// The defaults are what callers see when the local conversion fails: 1900-01-01 00:00:00. They
// keep month at 1 or more, so the month name lookup in Format stays inside its table.
struct Fields {
    int32_t year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, dayOfWeek = 1, dayOfYear = 1;
};

Fields LocalFields(uint32_t seconds) {
    Fields f;
    QvSysLocalTime t;
    if (!qvSysLocalTimeOf(int64_t(seconds), t)) return f;
    f.year = t.year;
    f.month = t.month;
    f.day = t.day;
    f.hour = t.hour;
    f.minute = t.minute;
    f.second = t.second;
    f.dayOfWeek = t.dayOfWeek;
    f.dayOfYear = t.day;
    // Adds the full months before this one: 1 March of a leap year gives 1 + 31 + 29 = 61.
    for (int32_t m = 1; m < t.month; ++m) f.dayOfYear += qvDaysInMonth(t.year, m);
    return f;
}

// Seconds of local fields (normalised by mktime); -1 when not representable.
int64_t MakeLocal(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies at that date.
    tm.tm_isdst = -1;
    // Out-of-range fields roll over, so month 14 of 2023 becomes February 2024; AddMonths relies
    // on this. A failure gives -1, which callers that cast to uint32_t turn into UINT32_MAX, the
    // seconds of Invalid.
    const std::time_t t = std::mktime(&tm);
    return int64_t(t);
}

// Adds to a (seconds, milliseconds) pair with the carry rule of the engine:
// sums up to 1000 stay, larger ones carry so that 1..1000 remain; a negative
// sum borrows to 0..999.
void AddMs(uint32_t& seconds, int32_t& ms, int64_t add) {
    int64_t s = int64_t(ms) + add;
    if (s > 1000) {
        // The 1001 offset keeps 1000 from carrying: a sum of 1001 adds one second and leaves 1,
        // and 2000 adds one second and leaves 1000.
        seconds += uint32_t((s - 1001) / 1000 + 1);
        s = (s - 1001) % 1000 + 1;
    } else if (s < 0) {
        // Rounds the borrow up to whole seconds: -1 borrows one and leaves 999, while -1000
        // borrows one and leaves 0.
        const int64_t k = (-s + 999) / 1000;
        seconds -= uint32_t(k);
        s += k * 1000;
    }
    ms = int32_t(s);
}

// c must not be the terminator, or the count would run past the end of the string; both callers
// loop only while *p is non-zero.
int RunLength(const char* p, char c) {
    int n = 0;
    while (p[n] == c) ++n;
    return n;
}

}  // namespace

// A month outside 1 to 12 gives 0 days.
int32_t qvDaysInMonth(int32_t year, int32_t month) {
    static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && qvIsLeapYear(year)) return 29;
    return days[month - 1];
}

// By this rule 2000 and 2024 are leap years and 1900 is not.
bool qvIsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// ---- QvTimeSpan

QvTimeSpan::QvTimeSpan(int32_t seconds, int32_t milliseconds) : m_iSeconds(seconds), m_iMilliseconds(milliseconds) {
    Normalize();
}

// The parts are summed in int32_t, so together they must stay within about 24855 days either way.
QvTimeSpan::QvTimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds)
    : m_iSeconds(seconds + minutes * 60 + hours * 3600 + days * 86400), m_iMilliseconds(milliseconds) {
    Normalize();
}

// Brings the milliseconds into 0..1000 by the same rule as AddMs, leaving the sign to the seconds:
// 0 s and -1 ms become -1 s and 999 ms, and 2000 ms become 1 s and 1000 ms.
void QvTimeSpan::Normalize() {
    if (m_iMilliseconds < 0) {
        const int32_t k = int32_t((int64_t(-m_iMilliseconds) + 999) / 1000);
        m_iSeconds -= k;
        m_iMilliseconds += k * 1000;
    }
    if (m_iMilliseconds > 1000) {
        const int32_t k = (m_iMilliseconds - 1) / 1000;
        m_iSeconds += k;
        m_iMilliseconds -= k * 1000;
    }
}

float QvTimeSpan::GetTotalDays() const { return float(GetTotalMilliseconds() / 86400000.0); }
float QvTimeSpan::GetTotalHours() const { return float(GetTotalMilliseconds() / 3600000.0); }
float QvTimeSpan::GetTotalMinutes() const { return float(GetTotalMilliseconds() / 60000.0); }
float QvTimeSpan::GetTotalSeconds() const { return float(GetTotalMilliseconds() / 1000.0); }
// Computed in double because the milliseconds of a long span exceed int32_t; the float getters
// above divide this value and round only at the end.
double QvTimeSpan::GetTotalMilliseconds() const { return double(m_iSeconds) * 1000.0 + m_iMilliseconds; }
QvTimeSpan QvTimeSpan::Add(int32_t s, int32_t ms) const { return QvTimeSpan(m_iSeconds + s, m_iMilliseconds + ms); }
QvTimeSpan QvTimeSpan::Subtract(int32_t s, int32_t ms) const {
    return QvTimeSpan(m_iSeconds - s, m_iMilliseconds - ms);
}
// The sign of the seconds is enough for a normalised span, since its milliseconds are never
// negative.
QvTimeSpan QvTimeSpan::Duration() const { return m_iSeconds < 0 ? Negate() : *this; }
// Flips both parts and does not normalise, so the milliseconds can come out negative: -0.5 s is
// held as -1 s and 500 ms and turns into 1 s and -500 ms, which still totals 500 ms.
QvTimeSpan QvTimeSpan::Negate() const {
    QvTimeSpan s;
    s.m_iSeconds = -m_iSeconds;
    s.m_iMilliseconds = -m_iMilliseconds;
    return s;
}
int32_t QvTimeSpan::Compare(int32_t s, int32_t ms) const {
    if (m_iSeconds != s) return m_iSeconds < s ? -1 : 1;
    if (m_iMilliseconds != ms) return m_iMilliseconds < ms ? -1 : 1;
    return 0;
}

// ---- QvTime

QvTime::QvTime(uint32_t seconds, int32_t milliseconds, uint16_t tag)
    : m_dwSeconds(seconds), m_iMilliseconds(int16_t(milliseconds)), m_wTag(tag) {}

QvTime::QvTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
               int32_t milliseconds, uint16_t tag)
    : m_dwSeconds(uint32_t(MakeLocal(year, month, day, hour, minute, second))),
      m_iMilliseconds(int16_t(milliseconds)),
      m_wTag(tag) {}

QvTime QvTime::Now() { return QvTime(qvNowSeconds, 0, 0); }
QvTime QvTime::Today() { return QvTime(qvNowSeconds).GetDate(); }
// Parse accepts at most UINT32_MAX - 1 seconds, so a parsed time can't be mistaken for this value.
QvTime QvTime::Invalid() { return QvTime(UINT32_MAX, 0, 0); }

int32_t QvTime::GetYear() const { return LocalFields(m_dwSeconds).year; }
int32_t QvTime::GetMonth() const { return LocalFields(m_dwSeconds).month; }
int32_t QvTime::GetDay() const { return LocalFields(m_dwSeconds).day; }
int32_t QvTime::GetHour() const { return LocalFields(m_dwSeconds).hour; }
int32_t QvTime::GetMinute() const { return LocalFields(m_dwSeconds).minute; }
int32_t QvTime::GetSecond() const { return LocalFields(m_dwSeconds).second; }
int32_t QvTime::GetDayOfYear() const { return LocalFields(m_dwSeconds).dayOfYear; }
int32_t QvTime::GetDayOfWeek() const { return LocalFields(m_dwSeconds).dayOfWeek; }

// Local midnight of the same day, found by going through the calendar fields; milliseconds and tag
// are dropped.
QvTime QvTime::GetDate() const {
    const Fields f = LocalFields(m_dwSeconds);
    return QvTime(uint32_t(MakeLocal(f.year, f.month, f.day, 0, 0, 0)), 0, 0);
}

QvTimeSpan QvTime::GetTimeOfDay() const {
    const Fields f = LocalFields(m_dwSeconds);
    return QvTimeSpan(f.hour * 3600 + f.minute * 60 + f.second, m_iMilliseconds);
}

QvTime QvTime::AddYears(int32_t n) const { return AddMonths(n * 12); }

// The day is kept and mktime rolls over any excess: 31 January 2023 plus one month gives 3 March.
// Milliseconds and tag are carried along, unlike in the additions below, which set the tag to 0.
QvTime QvTime::AddMonths(int32_t n) const {
    const Fields f = LocalFields(m_dwSeconds);
    return QvTime(uint32_t(MakeLocal(f.year, f.month + n, f.day, f.hour, f.minute, f.second)), m_iMilliseconds,
                  m_wTag);
}

QvTime QvTime::AddFraction(double seconds) const {
    double whole = 0;
    const double fraction = std::modf(seconds, &whole);
    // Going through int64_t matters for negative amounts, as converting a negative real straight
    // to unsigned is undefined. The unsigned sum then wraps to the right result: adding -1.5 to 10
    // s and 0 ms gives 9 s and -500 ms, which AddMs turns into 8 s and 500 ms.
    uint32_t s = m_dwSeconds + uint32_t(int64_t(whole));
    int32_t ms = m_iMilliseconds;
    AddMs(s, ms, int64_t(fraction * 1000.0));
    return QvTime(s, ms, 0);
}

// Widening to double before multiplying keeps the product from being rounded to float precision.
QvTime QvTime::AddDays(float x) const { return AddFraction(double(x) * 86400.0); }
QvTime QvTime::AddHours(float x) const { return AddFraction(double(x) * 3600.0); }
QvTime QvTime::AddMinutes(float x) const { return AddFraction(double(x) * 60.0); }
QvTime QvTime::AddSeconds(float x) const { return AddFraction(double(x)); }

QvTime QvTime::AddMilliseconds(float x) const {
    uint32_t s = m_dwSeconds;
    int32_t ms = m_iMilliseconds;
    AddMs(s, ms, int64_t(x));
    return QvTime(s, ms, 0);
}

QvTime QvTime::operator+(const QvTimeSpan& span) const {
    uint32_t s = m_dwSeconds + uint32_t(span.GetRawSeconds());
    int32_t ms = m_iMilliseconds;
    AddMs(s, ms, span.GetMilliseconds());
    return QvTime(s, ms, 0);
}

QvTime QvTime::Subtract(int32_t seconds, int32_t milliseconds) const {
    uint32_t s = m_dwSeconds - uint32_t(seconds);
    int32_t ms = m_iMilliseconds;
    // Widened before the minus, since INT32_MIN has no positive counterpart in 32 bits.
    AddMs(s, ms, -int64_t(milliseconds));
    return QvTime(s, ms, 0);
}

QvTimeSpan QvTime::operator-(const QvTime& other) const {
    return QvTimeSpan(int32_t(m_dwSeconds - other.m_dwSeconds), m_iMilliseconds - other.m_iMilliseconds);
}

// Seconds decide first and milliseconds only break a tie; the tag plays no part.
int32_t QvTime::Compare(uint32_t seconds, int32_t milliseconds) const {
    if (m_dwSeconds != seconds) return m_dwSeconds < seconds ? -1 : 1;
    if (m_iMilliseconds != milliseconds) return m_iMilliseconds < milliseconds ? -1 : 1;
    return 0;
}

uint32_t QvTime::GetHashCode() const {
    // The uint16_t step keeps a negative millisecond value from spreading its sign bits over the
    // tag's half.
    return m_dwSeconds ^ (uint32_t(uint16_t(m_iMilliseconds)) | (uint32_t(m_wTag) << 16));
}

// Packs the tag into the top 16 bits, the seconds into the middle 32 and the milliseconds into the
// low 16. With tag 0, 1 s and 500 ms give 65536 + 500 = 66036, and FromInt64 splits that back into
// the same parts.
int64_t QvTime::ToInt64() const {
    return int64_t((uint64_t(m_wTag) << 48) + (uint64_t(m_dwSeconds) << 16) + uint64_t(int64_t(m_iMilliseconds)));
}

QvTime QvTime::FromInt64(int64_t value) {
    // Shifting as unsigned brings in zeros even when a large tag has made the value negative.
    const uint64_t v = uint64_t(value);
    return QvTime(uint32_t(v >> 16), int32_t(int16_t(v & 0xFFFF)), uint16_t(v >> 48));
}

std::string QvTime::Format(const char* format) const {
    if (!format || !*format) format = DEFAULT_FORMAT;
    const Fields f = LocalFields(m_dwSeconds);
    std::string out;
    char num[16];
    auto put = [&](const char* text) {
        // The text never grows past 255 characters, so this subtraction can't wrap; whatever
        // doesn't fit is cut off.
        const size_t room = 255 - out.size();
        out.append(text, std::min(strlen(text), room));
    };
    auto putNum = [&](const char* fmt, int32_t value) {
        snprintf(num, sizeof num, fmt, value);
        put(num);
    };
    const char* p = format;
    while (*p && out.size() < 255) {
        const char c = *p;
        // A run longer than its widest form is handled in pieces: yyyyy takes four letters and
        // then one, so 2024 prints as 20242024.
        const int run = RunLength(p, c);
        int used = 1;
        switch (c) {
        case 'y':
            if (run >= 4) {
                putNum("%04d", f.year);
                used = 4;
            } else if (run >= 2) {
                putNum("%02d", f.year % 100);
                used = 2;
            } else {
                putNum("%d", f.year);
            }
            break;
        case 'M':
            if (run >= 4) {
                put(MONTH_NAMES[f.month - 1]);
                used = 4;
            } else if (run == 3) {
                putNum("%d", f.month);
                put(MONTH_SUFFIX);
                used = 3;
            } else {
                used = run >= 2 ? 2 : 1;
                putNum(used == 2 ? "%02d" : "%d", f.month);
            }
            break;
        case 'w':
            if (run >= 4) {
                put(WEEKDAY_NAMES[f.dayOfWeek]);
                used = 4;
            } else if (run == 3) {
                put(WEEKDAY_SHORT[f.dayOfWeek]);
                used = 3;
            } else {
                used = run >= 2 ? 2 : 1;
                putNum(used == 2 ? "%02d" : "%d", f.dayOfWeek);
            }
            break;
        case 'd':
        case 'H':
        case 'h':
        case 'm':
        case 's': {
            const int32_t value = c == 'd' ? f.day
                                  : c == 'H' ? f.hour
                                  : c == 'h' ? f.hour % 12
                                  : c == 'm' ? f.minute
                                             : f.second;
            used = run >= 2 ? 2 : 1;
            putNum(used == 2 ? "%02d" : "%d", value);
            break;
        }
        default: {
            const char one[2] = {c, 0};
            put(one);
            break;
        }
        }
        p += used;
    }
    return out;
}

// Walks pattern and text side by side and writes out only on success. Fields the pattern doesn't
// name keep their defaults, and text left over after the pattern ends is not looked at.
bool QvTime::Parse(const char* text, const char* format, QvTime& out) {
    if (!text || !format) return false;
    int32_t year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    const char* t = text;
    // Exactly `exact` digits, or (exact 0) one to nine digits.
    auto digits = [&](int exact, int32_t& value) {
        int n = 0;
        int32_t v = 0;
        // Nine digits at most keep v within int32_t. An exact count also splits text without
        // separators, so yyyyMMdd reads 20240501 as 2024, 05 and 01.
        const int limit = exact ? exact : 9;
        while (n < limit && t[n] >= '0' && t[n] <= '9') v = v * 10 + (t[n++] - '0');
        if (n == 0 || (exact && n != exact)) return false;
        t += n;
        value = v;
        return true;
    };
    const char* p = format;
    while (*p) {
        const char c = *p;
        const int run = RunLength(p, c);
        switch (c) {
        case 'y':
            if (run >= 4) {
                if (!digits(4, year)) return false;
                p += 4;
            } else if (run == 3) {
                return false;
            } else if (run == 2) {
                if (!digits(2, year)) return false;
                // Two digits count from 2000, so 24 means 2024, while 75 becomes 2075 and fails
                // the range check below.
                year += 2000;
                p += 2;
            } else {
                if (!digits(0, year)) return false;
                p += 1;
            }
            if (year < 1900 || year > 2060) return false;
            break;
        case 'M':
            if (run >= 4) {
                // A month name: the longest one that matches.
                int found = -1;
                size_t foundLen = 0;
                for (int i = 0; i < 12; ++i) {
                    const size_t len = strlen(MONTH_NAMES[i]);
                    if (len > foundLen && strncmp(t, MONTH_NAMES[i], len) == 0) {
                        found = i;
                        foundLen = len;
                    }
                }
                if (found < 0) return false;
                month = found + 1;
                t += foundLen;
                p += 4;
            } else if (run == 3) {
                if (!digits(0, month)) return false;
                if (strncmp(t, MONTH_SUFFIX, strlen(MONTH_SUFFIX)) != 0) return false;
                t += strlen(MONTH_SUFFIX);
                p += 3;
            } else {
                if (!digits(run >= 2 ? 2 : 0, month)) return false;
                p += run >= 2 ? 2 : 1;
            }
            if (month < 1 || month > 12) return false;
            break;
        case 'd':
        case 'H':
        case 'h':
        case 'm':
        case 's': {
            int32_t value = 0;
            if (!digits(run >= 2 ? 2 : 0, value)) return false;
            p += run >= 2 ? 2 : 1;
            if (c == 'd') {
                if (value < 1 || value > 31) return false;
                day = value;
            } else if (c == 'H' || c == 'h') {
                // Both letters take 0 to 23, as the pattern has no morning or afternoon mark.
                if (value > 23) return false;
                hour = value;
            } else {
                if (value > 59) return false;
                (c == 'm' ? minute : second) = value;
            }
            break;
        }
        case 'w':
            for (int i = 0; i < run; ++i)
                if (!*t++) return false;
            p += run;
            break;
        default:
            // A literal in the pattern stands for any one character, so 2024/05/01 also passes
            // yyyy-MM-dd; only the end of the text fails.
            if (!*t) return false;
            ++t;
            ++p;
            break;
        }
    }
    const int64_t seconds = MakeLocal(year, month, day, hour, minute, second);
    // Refuses times before 1970 along with mktime's -1 for failure, and keeps UINT32_MAX free for
    // Invalid.
    if (seconds < 0 || seconds > int64_t(UINT32_MAX) - 1) return false;
    out = QvTime(uint32_t(seconds), 0, 0);
    return true;
}

QvTime QvTime::FromString(const char* text, const char* format) {
    QvTime t;
    return Parse(text, format, t) ? t : Invalid();
}

bool QvTime::TryParse(const char* text, QvTime& out) {
    // The longer pattern has to come first: the shorter one would also accept text with seconds
    // and silently drop them.
    return Parse(text, "yyyy-MM-dd HH:mm:ss", out) || Parse(text, "yyyy-MM-dd HH:mm", out);
}

QvTime QvTime::FromString(const char* text) {
    QvTime t;
    return TryParse(text, t) ? t : Invalid();
}

}  // namespace qv_base
