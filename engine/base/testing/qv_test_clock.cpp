/*
 * Feeds a stepped clock to the platform tick through a file-level pointer, since the tick source
 * is a plain function without a context argument.
 */
#include "qv_test_clock.h"

#include "qv_sys.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv_test {
namespace {

const qv_base::QvSteppedClock* g_pInstalled = nullptr;

uint32_t InstalledTick() { return g_pInstalled->TickMs(); }

}  // namespace

ScopedClockSource::ScopedClockSource(const qv_base::QvSteppedClock& clock) {
    EXPECT_EQ(g_pInstalled, nullptr) << "a stepped clock is already installed";
    g_pInstalled = &clock;
    qvSysSetTickSource(&InstalledTick);
}

ScopedClockSource::~ScopedClockSource() {
    // The source is reset first, so InstalledTick is not left installed with a null pointer.
    qvSysSetTickSource(nullptr);
    g_pInstalled = nullptr;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Asks once more, as done() may have turned true since the loop's check.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace qv_test
