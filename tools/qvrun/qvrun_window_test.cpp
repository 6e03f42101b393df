/*
 * Runs qvRunWindow on hidden windows and checks what ends the run and how many frames it reports.
 * The fixture joins window, broadcast and framework before each window test, while the frame clock
 * is tested by itself with plain numbers and needs no window.
 */
#include "qvrun_window.h"

#include "qv_base_events.h"
#include "qv_event_test_util.h"
#include "qv_framework.h"
#include "qv_window.h"

#include <gtest/gtest.h>

using namespace qv_base;
using namespace qv_graph;
using namespace qv_sys_test;

namespace {

struct RunWindowTest : qv_test::EventSystemTest {
    QvWin32Window window;
    QvFramework framework;
    int engineTicks = 0;
    void SetUp() override {
        EventSystemTest::SetUp();
        window.m_pEventBroadcast = &broadcast;
        window.m_dwCreateFlags = QV_SYS_WINDOW_HIDDEN;
        // Skipping in SetUp keeps the test body from running where no window can be made.
        if (!window.Create("run", 0, 0, 64, 48)) GTEST_SKIP() << "no video driver here";
        QvSysEvent e;
        // Empties the queue, so events left from creating the window do not reach the run.
        while (qvSysWindowPollEvent(window.GetHandle(), e)) {}
        // The frames run the engine ticks through the framework.
        framework.m_pWindow = &window;
        framework.SetTickFunction([](void* self) { ++*static_cast<int*>(self); }, &engineTicks);
        ASSERT_TRUE(framework.Setup());
    }
};

}  // namespace

TEST_F(RunWindowTest, RunsTheGivenNumberOfFrames) {
    const QvRunWindowResult r = qvRunWindow(window, broadcast, 5, 0);
    EXPECT_EQ(r.end, QvRunWindowEnd::Frames);
    EXPECT_EQ(r.nFrames, 5);
    // The frame whose tick reaches the limit still runs its engine tick, hence 5 and not 4.
    EXPECT_EQ(engineTicks, 5);
    EXPECT_EQ(r.iCode, 0);
    EXPECT_TRUE(window.m_bInterceptClose);
    EXPECT_TRUE(window.m_bTrackMouseMove);
}

TEST_F(RunWindowTest, QuitsOnCloseOrEscape) {
    struct Case {
        void (*push)(QvSysWindow*);
        QvRunWindowEnd end;
    };
    const Case cases[] = {
        {[](QvSysWindow* h) { PushWindowEvent(h, WindowEvent::Close); }, QvRunWindowEnd::Closed},
        {[](QvSysWindow*) { PushQuit(); }, QvRunWindowEnd::Closed},
        {[](QvSysWindow* h) { PushKey(h, SC_ESCAPE, true); }, QvRunWindowEnd::Escape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.end));
        // Each case gets a window of its own, so nothing from one run carries over into the next.
        QvWin32Window other;
        other.m_pEventBroadcast = &broadcast;
        other.m_dwCreateFlags = QV_SYS_WINDOW_HIDDEN;
        ASSERT_TRUE(other.Create("run", 0, 0, 64, 48));
        QvSysEvent e;
        while (qvSysWindowPollEvent(other.GetHandle(), e)) {}
        // Pushed before the run starts, so the event is already waiting when the pump begins.
        c.push(other.GetHandle());
        // No frame limit: only the close or the key ends the run.
        const QvRunWindowResult r = qvRunWindow(other, broadcast, 0, 0);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.iCode, 0);
        // The run may end before its first tick, so zero frames are allowed.
        EXPECT_GE(r.nFrames, 0);
    }
}

TEST(RunFrameClock, MovesByWholeFramesWithoutDrift) {
    QvRunFrameClock frames(30, 1000);
    const QvClock& clock = frames.Clock();
    EXPECT_EQ(clock.TickMs(), 0u);
    EXPECT_EQ(clock.PerfCounter(), 0u);
    EXPECT_DOUBLE_EQ(clock.PerfFrequency(), 30.0);
    // 33, 33, 34 ms: the tick follows frames * 1000 / 30 exactly.
    const uint32_t expected[] = {33, 66, 100};
    for (uint32_t ms : expected) {
        frames.Advance();
        EXPECT_EQ(clock.TickMs(), ms);
    }
    // Three frames have run already, so counting from 3 brings the total to 30 * 60 = 1800, one
    // minute. Adding a rounded 33 ms each time would give 59400 instead of 60000.
    for (int i = 3; i < 30 * 60; ++i) frames.Advance();
    EXPECT_EQ(frames.Frames(), 1800u);
    EXPECT_EQ(clock.TickMs(), 60000u);
    EXPECT_EQ(clock.PerfCounter(), 1800u);
    // The start of 1000 seconds plus the 60 that passed.
    EXPECT_EQ(clock.TimeSeconds(), 1060);
}
