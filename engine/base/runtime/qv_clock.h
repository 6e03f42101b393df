#pragma once
// The engine clock and the per-tick time values. The clock follows the
// millisecond tick (qvSysTickMs), anchored once to the wall clock; every
// piece of code in one frame reads the same qvNowSeconds, qvNowTick and
// qvNowTime, refreshed at the start of each engine tick. Main thread only.
#include <cstdint>

namespace qv_base {

struct QvClockTime {
    int32_t m_iSeconds = 0;        // since 1 January 1970
    int32_t m_iMilliseconds = 0;   // 0-999
};

extern QvClockTime qvBaseClock;
extern uint32_t qvNowSeconds;   // low 32 bits of the time in seconds
extern uint32_t qvNowTick;      // the millisecond tick
extern double qvNowTime;        // qvBaseClock as seconds

// Seconds since 1970 (the source can be replaced for tests; null restores the real one).
int64_t qvGetTime();
using QvTimeSource = int64_t (*)();
void qvSetTimeSource(QvTimeSource source);

// Refreshes qvBaseClock from the tick; re-bases on the current time when the
// tick wrapped or ran more than 2^31 ms past the anchor.
void qvUpdateClock();
// Refreshes the clock and the three per-tick values.
void qvUpdateNowValues();
// Anchors the clock anew at the current tick and time.
void qvRestartClock();
// Milliseconds from one clock value to another.
int32_t qvClockElapsedMs(const QvClockTime& from, const QvClockTime& to);

// Local date and time in this order.
struct QvDateTime {
    int32_t wYear = 1900;
    int32_t wMonth = 1;
    int32_t wDayOfWeek = 1;
    int32_t wDay = 1;
    int32_t wHour = 0;
    int32_t wMinute = 0;
    int32_t wSecond = 0;
    int32_t wMilliseconds = 0;

    QvDateTime() = default;
    explicit QvDateTime(int64_t seconds) { SetTime(seconds); }
    QvDateTime& SetNow();
    // Milliseconds 0. On failure (a negative time among them): 1900-01-01
    // 00:00:00, day of week 1, and false.
    bool SetTime(int64_t seconds);
};

// The current local time in the C library's asctime form (24 characters and a
// newline) in a static buffer; "" when the conversion fails.
const char* qvGetTimeText();
void qvSleep(uint32_t milliseconds);

}  // namespace qv_base
