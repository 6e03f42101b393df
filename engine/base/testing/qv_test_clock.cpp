#include "qv_test_clock.h"

#include "qv_clock.h"
#include "qv_sys.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv_test {
namespace {

const SteppedClock* g_pInstalled = nullptr;

uint32_t InstalledTick() { return g_pInstalled->Tick(); }
int64_t InstalledSeconds() { return g_pInstalled->Seconds(); }

}  // namespace

ScopedClockSource::ScopedClockSource(const SteppedClock& clock, Sources sources) : m_sources(sources) {
    EXPECT_EQ(g_pInstalled, nullptr) << "a stepped clock is already installed";
    g_pInstalled = &clock;
    qvSysSetTickSource(&InstalledTick);
    if (m_sources == Sources::TickAndTime) qv_base::qvSetTimeSource(&InstalledSeconds);
}

ScopedClockSource::~ScopedClockSource() {
    qvSysSetTickSource(nullptr);
    if (m_sources == Sources::TickAndTime) qv_base::qvSetTimeSource(nullptr);
    g_pInstalled = nullptr;
}

}  // namespace qv_test

namespace qv_test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace qv_test
