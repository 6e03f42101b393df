#include "qv_clock.h"

#include "qv_sys.h"

#include <cstdio>

namespace qv_base {

QvClockTime qvBaseClock;
uint32_t qvNowSeconds = 0;
uint32_t qvNowTick = 0;
double qvNowTime = 0.0;

namespace {

QvTimeSource g_pTimeSource = nullptr;

struct ClockAnchor {
    int32_t m_iStartSeconds = int32_t(qvGetTime());
    uint32_t m_dwStartTick = qvSysTickMs();
};

ClockAnchor& Anchor() {
    static ClockAnchor anchor;
    return anchor;
}

}  // namespace

int64_t qvGetTime() { return g_pTimeSource ? g_pTimeSource() : qvSysTimeSeconds(); }
void qvSetTimeSource(QvTimeSource source) { g_pTimeSource = source; }

void qvUpdateClock() {
    ClockAnchor& anchor = Anchor();
    const uint32_t now = qvSysTickMs();
    const int32_t ms = int32_t(now - anchor.m_dwStartTick);
    if (ms < 0) {
        anchor.m_dwStartTick = now;
        anchor.m_iStartSeconds = int32_t(qvGetTime());
        qvBaseClock = {anchor.m_iStartSeconds, 0};
        return;
    }
    qvBaseClock.m_iSeconds = int32_t(uint32_t(anchor.m_iStartSeconds) + uint32_t(ms / 1000));
    qvBaseClock.m_iMilliseconds = ms % 1000;
}

void qvUpdateNowValues() {
    qvUpdateClock();
    qvNowSeconds = uint32_t(qvGetTime());
    qvNowTick = qvSysTickMs();
    qvNowTime = double(qvBaseClock.m_iSeconds) + qvBaseClock.m_iMilliseconds * 0.001;
}

void qvRestartClock() {
    ClockAnchor& anchor = Anchor();
    anchor.m_dwStartTick = qvSysTickMs();
    anchor.m_iStartSeconds = int32_t(qvGetTime());
    qvUpdateClock();
}

int32_t qvClockElapsedMs(const QvClockTime& from, const QvClockTime& to) {
    return int32_t((uint32_t(to.m_iSeconds) - uint32_t(from.m_iSeconds)) * 1000u - uint32_t(from.m_iMilliseconds) +
                   uint32_t(to.m_iMilliseconds));
}

QvDateTime& QvDateTime::SetNow() {
    const QvSysLocalTime t = qvSysLocalNow();
    *this = {};
    wYear = t.year;
    wMonth = t.month;
    wDayOfWeek = t.dayOfWeek;
    wDay = t.day;
    wHour = t.hour;
    wMinute = t.minute;
    wSecond = t.second;
    wMilliseconds = t.milliseconds;
    return *this;
}

bool QvDateTime::SetTime(int64_t seconds) {
    QvSysLocalTime t;
    *this = {};
    if (seconds < 0 || !qvSysLocalTimeOf(seconds, t)) return false;
    wYear = t.year;
    wMonth = t.month;
    wDayOfWeek = t.dayOfWeek;
    wDay = t.day;
    wHour = t.hour;
    wMinute = t.minute;
    wSecond = t.second;
    return true;
}

const char* qvGetTimeText() {
    static char text[35];
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QvSysLocalTime t;
    if (!qvSysLocalTimeOf(qvGetTime(), t) || t.month < 1 || t.month > 12 || t.dayOfWeek < 0 || t.dayOfWeek > 6) {
        text[0] = 0;
        return text;
    }
    snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[t.dayOfWeek], months[t.month - 1], t.day,
             t.hour, t.minute, t.second, t.year);
    return text;
}

void qvSleep(uint32_t milliseconds) { qvSysSleep(milliseconds); }

}  // namespace qv_base
