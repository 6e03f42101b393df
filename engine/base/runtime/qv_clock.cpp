/*
 * Derives the engine clock from a millisecond tick measured against an anchor, which pairs a start
 * tick with a start time in seconds. qvUpdateClock turns the distance from the anchor into
 * qvBaseClock, and qvUpdateNowValues then fills the per-tick globals from it and from the clock.
 * The globals and the anchor are plain shared state without locks. The rest converts seconds to
 * local date fields and text.
 */
#include "qv_clock.h"

#include "qv_sys.h"

#include <cstdio>

namespace qv_base {

QvClockTime qvBaseClock;
uint32_t qvNowSeconds = 0;
uint32_t qvNowTick = 0;
double qvNowTime = 0.0;

namespace {

class PlatformClock final : public QvClock {
public:
    uint32_t TickMs() const override { return qvSysTickMs(); }
    int64_t TimeSeconds() const override { return qvSysTimeSeconds(); }
    void LocalNow(QvDateTime& out) const override {
        const QvSysLocalTime t = qvSysLocalNow();
        out = {};
        out.wYear = t.year;
        out.wMonth = t.month;
        out.wDayOfWeek = t.dayOfWeek;
        out.wDay = t.day;
        out.wHour = t.hour;
        out.wMinute = t.minute;
        out.wSecond = t.second;
        out.wMilliseconds = t.milliseconds;
    }
    uint64_t PerfCounter() const override { return uint64_t(qvSysPerfCounter()); }
    double PerfFrequency() const override {
        // Read from the system once, at the first call, and reused afterwards.
        static const double frequency = double(qvSysPerfFrequency());
        return frequency;
    }
};

// Constant initialisation makes the object usable from other static initialisers, whatever their
// order.
constinit const PlatformClock g_platformClock;

// Where the engine clock counts from: set at the first use on the platform
// clock, and again whenever another clock drives it.
struct ClockAnchor {
    const QvClock* m_pClock = &g_platformClock;
    int32_t m_iStartSeconds = int32_t(g_platformClock.TimeSeconds());
    uint32_t m_dwStartTick = g_platformClock.TickMs();
};

ClockAnchor& Anchor() {
    static ClockAnchor anchor;
    return anchor;
}

void SetAnchor(ClockAnchor& anchor, const QvClock& clock) {
    anchor.m_pClock = &clock;
    anchor.m_dwStartTick = clock.TickMs();
    anchor.m_iStartSeconds = int32_t(clock.TimeSeconds());
}

}  // namespace

const QvClock& qvPlatformClock() { return g_platformClock; }

// SetTime works in whole seconds, so milliseconds are 0 even after a step of 1500 ms.
void QvSteppedClock::LocalNow(QvDateTime& out) const { out.SetTime(TimeSeconds()); }

int64_t qvGetTime() { return qvSysTimeSeconds(); }

void qvUpdateClock(const QvClock& clock) {
    ClockAnchor& anchor = Anchor();
    // Clocks are told apart by address, so a stepped clock set to a new time keeps its old anchor
    // until qvRestartClock or a negative distance.
    if (anchor.m_pClock != &clock) SetAnchor(anchor, clock);
    const uint32_t now = clock.TickMs();
    // Unsigned subtraction carries over a tick wrap: from 0xFFFFFF00 to 0x100 gives 512 ms.
    const int32_t ms = int32_t(now - anchor.m_dwStartTick);
    // A distance of 2^31 ms (about 24.8 days) or more turns negative, as does a tick that stepped
    // back; both start over from the clock's own time.
    if (ms < 0) {
        SetAnchor(anchor, clock);
        qvBaseClock = {anchor.m_iStartSeconds, 0};
        return;
    }
    // With a start of 100 s and ms = 2500 the clock reads 102 s and 500 ms.
    qvBaseClock.m_iSeconds = int32_t(uint32_t(anchor.m_iStartSeconds) + uint32_t(ms / 1000));
    qvBaseClock.m_iMilliseconds = ms % 1000;
}

void qvUpdateNowValues(const QvClock& clock) {
    // Must come first, since qvNowTime is built from qvBaseClock.
    qvUpdateClock(clock);
    qvNowSeconds = uint32_t(clock.TimeSeconds());
    qvNowTick = clock.TickMs();
    qvNowTime = double(qvBaseClock.m_iSeconds) + qvBaseClock.m_iMilliseconds * 0.001;
}

void qvRestartClock(const QvClock& clock) {
    SetAnchor(Anchor(), clock);
    qvUpdateClock(clock);
}

int32_t qvClockElapsedMs(const QvClockTime& from, const QvClockTime& to) {
    // Unsigned arithmetic avoids signed overflow. From 10 s 900 ms to 12 s 100 ms: 2000 - 900 +
    // 100 = 1200.
    return int32_t((uint32_t(to.m_iSeconds) - uint32_t(from.m_iSeconds)) * 1000u - uint32_t(from.m_iMilliseconds) +
                   uint32_t(to.m_iMilliseconds));
}

QvDateTime& QvDateTime::SetNow() { return SetNow(g_platformClock); }

QvDateTime& QvDateTime::SetNow(const QvClock& clock) {
    clock.LocalNow(*this);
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
    // Shared by all calls, so the next call overwrites the text a caller still points to.
    static char text[35];
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QvSysLocalTime t;
    // The range tests keep the two table lookups below inside their arrays.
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
