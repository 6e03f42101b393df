#pragma once
// The engine clock and the per-tick time values. The clock follows the
// millisecond tick of a QvClock (the platform's, or one the owner passes in),
// anchored to that clock's time in seconds; every piece of code in one frame
// reads the same qvNowSeconds, qvNowTick and qvNowTime, refreshed at the start
// of each engine tick. Main thread only.
#include <cstdint>

namespace qv_base {

struct QvDateTime;

// The time sources the engine reads. The engine base takes one at start-up and
// hands it to what it creates; tests pass a stepped one. Implementations are
// read from the main thread only unless they say otherwise.
class QvClock {
public:
    virtual ~QvClock() = default;
    // Milliseconds of a monotonic clock, wrapping at 2^32; never 0.
    virtual uint32_t TickMs() const = 0;
    // Seconds since 1 January 1970, UTC.
    virtual int64_t TimeSeconds() const = 0;
    // Local date and time of now, milliseconds included.
    virtual void LocalNow(QvDateTime& out) const = 0;
    // High-resolution counter ticks and ticks per second.
    virtual uint64_t PerfCounter() const = 0;
    virtual double PerfFrequency() const = 0;
};

// The clock that reads the platform (thread-safe; lives for the program).
const QvClock& qvPlatformClock();

// A clock that moves only when told to: the tick, the time in seconds and the
// counter are set or stepped by its owner; the local time is derived from the
// time in seconds. For tests, benchmarks and replays.
class QvSteppedClock final : public QvClock {
public:
    QvSteppedClock(uint32_t tickMs, int64_t seconds) : m_dwTick(tickMs), m_iSeconds(seconds) {}

    uint32_t TickMs() const override { return m_dwTick; }
    int64_t TimeSeconds() const override { return m_iSeconds + m_iStepMs / 1000; }
    void LocalNow(QvDateTime& out) const override;
    uint64_t PerfCounter() const override { return m_qwCounter; }
    double PerfFrequency() const override { return m_dFrequency; }

    // Moves the tick, and the time in seconds with it.
    void Step(uint32_t ms) {
        m_dwTick += ms;
        m_iStepMs += ms;
    }
    // Sets the tick and the time apart from each other.
    void Set(uint32_t tickMs, int64_t seconds) {
        m_dwTick = tickMs;
        m_iSeconds = seconds;
        m_iStepMs = 0;
    }
    void SetCounter(uint64_t ticks, double ticksPerSecond) {
        m_qwCounter = ticks;
        m_dFrequency = ticksPerSecond;
    }

private:
    uint32_t m_dwTick;
    int64_t m_iSeconds;
    int64_t m_iStepMs = 0;
    uint64_t m_qwCounter = 0;
    double m_dFrequency = 1000.0;
};

struct QvClockTime {
    int32_t m_iSeconds = 0;        // since 1 January 1970
    int32_t m_iMilliseconds = 0;   // 0-999
};

extern QvClockTime qvBaseClock;
extern uint32_t qvNowSeconds;   // low 32 bits of the time in seconds
extern uint32_t qvNowTick;      // the millisecond tick
extern double qvNowTime;        // qvBaseClock as seconds

// Seconds since 1970, from the platform.
int64_t qvGetTime();

// Refreshes qvBaseClock from the clock's tick; re-bases on the clock's time
// when the tick wrapped or ran more than 2^31 ms past the anchor, and anchors
// anew when the clock is not the one the anchor was taken from.
void qvUpdateClock(const QvClock& clock);
// Refreshes the engine clock and the three per-tick values from the clock.
void qvUpdateNowValues(const QvClock& clock);
// Anchors the engine clock anew at the clock's current tick and time.
void qvRestartClock(const QvClock& clock);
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
    // Now, on the platform's clock or the given one.
    QvDateTime& SetNow();
    QvDateTime& SetNow(const QvClock& clock);
    // Milliseconds 0. On failure (a negative time among them): 1900-01-01
    // 00:00:00, day of week 1, and false.
    bool SetTime(int64_t seconds);
};

// The current local time in the C library's asctime form (24 characters and a
// newline) in a static buffer; "" when the conversion fails.
const char* qvGetTimeText();
void qvSleep(uint32_t milliseconds);

}  // namespace qv_base
