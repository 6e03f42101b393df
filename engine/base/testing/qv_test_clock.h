#pragma once
// ScopedClockSource makes a stepped clock's millisecond tick the platform's
// tick (qvSysTickMs) for its lifetime, for code that reads the platform tick
// directly (the platform and network layers); one at a time, main thread only.
// The engine base takes its clock through QvBaseServices instead. WaitUntil
// bounds a test's wait for another thread.
#include "qv_clock.h"

#include <chrono>
#include <functional>

namespace qv_test {

class ScopedClockSource {
public:
    // The clock is borrowed and must outlive the scope.
    explicit ScopedClockSource(const qv_base::QvSteppedClock& clock);
    // Restores the platform's own tick.
    ~ScopedClockSource();
    ScopedClockSource(const ScopedClockSource&) = delete;
    ScopedClockSource& operator=(const ScopedClockSource&) = delete;
};

// Yields until done() holds or the limit of real time has passed; answers
// done(). The limit only keeps a broken test from hanging, so it is generous.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace qv_test
