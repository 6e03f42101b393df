#pragma once
// A clock stepped by hand: a millisecond tick and seconds since 1970 that move
// only when a test moves them. ScopedClockSource makes one the engine's tick
// (and time) source for its lifetime through the process-wide setters; one at
// a time, main thread only. WaitUntil bounds a test's wait for another thread.
#include <chrono>
#include <cstdint>
#include <functional>

namespace qv_test {

class SteppedClock {
public:
    // The tick starts well above 0, like the real one.
    explicit SteppedClock(uint32_t tickMs = 5000000, int64_t seconds = 1000000000)
        : m_dwTick(tickMs), m_iSeconds(seconds) {}

    uint32_t Tick() const { return m_dwTick; }
    // The seconds last set plus the whole seconds advanced since.
    int64_t Seconds() const { return m_iSeconds + int64_t(m_qwAdvancedMs / 1000); }

    // Moves the tick (wrapping at 2^32) and the seconds together.
    void Advance(uint32_t ms) {
        m_dwTick += ms;
        m_qwAdvancedMs += ms;
    }
    // Moves one without the other, as a wrapped tick or a changed wall clock does.
    void SetTick(uint32_t tickMs) { m_dwTick = tickMs; }
    void SetSeconds(int64_t seconds) {
        m_iSeconds = seconds;
        m_qwAdvancedMs = 0;
    }

private:
    uint32_t m_dwTick;
    int64_t m_iSeconds;
    uint64_t m_qwAdvancedMs = 0;
};

class ScopedClockSource {
public:
    enum class Sources { TickOnly, TickAndTime };

    // The clock is borrowed and must outlive the scope.
    explicit ScopedClockSource(const SteppedClock& clock, Sources sources = Sources::TickAndTime);
    // Restores the real sources.
    ~ScopedClockSource();
    ScopedClockSource(const ScopedClockSource&) = delete;
    ScopedClockSource& operator=(const ScopedClockSource&) = delete;

private:
    Sources m_sources;
};

// Yields until done() holds or the limit of real time has passed; answers
// done(). The limit only keeps a broken test from hanging, so it is generous.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace qv_test
