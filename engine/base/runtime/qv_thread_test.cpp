/*
 * Drives QvThread with real threads through start, stop, suspension, misuse, restart and
 * self-deletion. LoopThread spins through CheckPoint until stopped and records what reaches
 * OnExit, while OnceThread returns at once. Their counters are atomic because the worker writes
 * them and the test thread reads them. Misuse is checked through AssertText, which expects a
 * failed assertion to throw a C string.
 */
#include "qv_thread.h"

#include "qv_test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

using namespace qv_base;

namespace {

// Runs until asked to stop, passing through the suspension checkpoint.
class LoopThread : public QvThread {
public:
    std::atomic<int> m_iLoops{0};
    // No test passes or returns -100, so an exit code that never arrived is easy to tell.
    std::atomic<int> m_iExitCode{-100};
    std::atomic<int> m_iExitCalls{0};
    int32_t m_iStartResult = 0;

    int32_t OnStart() override { return m_iStartResult; }
    int32_t Run() override {
        while (CheckPoint()) ++m_iLoops;
        return 42;
    }
    void OnExit(int32_t code) override {
        m_iExitCode = code;
        ++m_iExitCalls;
    }
};

class OnceThread : public QvThread {
public:
    std::atomic<int> m_iRuns{0};
    int32_t Run() override {
        ++m_iRuns;
        return 0;
    }
};

// Gives empty text when nothing is thrown, so the searches for an assertion message then fail.
std::string AssertText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const char* text) {
        return text;
    }
    return {};
}

}  // namespace

TEST(QvThread, StartRunsAndStopEndsTheBodyCooperatively) {
    LoopThread t;
    EXPECT_EQ(t.GetState(), QvThread::STOPPED);
    t.Start();
    EXPECT_TRUE(t.IsRunning());   // Start returns once the thread runs
    t.Stop(7);
    EXPECT_EQ(t.GetState(), QvThread::STOPPED);
    // The body returned by itself, so its own result reached OnExit once.
    EXPECT_EQ(t.m_iExitCode, 42);
    EXPECT_EQ(t.m_iExitCalls, 1);
    t.Stop(1);   // stopped: nothing
    EXPECT_EQ(t.m_iExitCalls, 1);
}

TEST(QvThread, RefusingStartHookLeavesRunningUntilStopCallsOnExit) {
    LoopThread t;
    t.m_iStartResult = 3;
    t.Start();
    EXPECT_EQ(t.GetState(), QvThread::RUNNING);
    t.Stop(9);
    // Run never began, so m_bExitRan stayed false and Stop hands its own 9 to OnExit.
    EXPECT_EQ(t.m_iExitCode, 9);
    EXPECT_EQ(t.m_iLoops, 0);
    EXPECT_EQ(t.GetState(), QvThread::STOPPED);
}

TEST(QvThread, SuspendResumeAndMisuse) {
    LoopThread t;
    // No thread exists yet, so the handle check fires before the state check.
    EXPECT_NE(AssertText([&] { t.Suspend(); }).find("m_handle != 0"), std::string::npos);
    t.Start();
    EXPECT_NE(AssertText([&] { t.Start(); }).find("!IsRunning()"), std::string::npos);
    EXPECT_NE(AssertText([&] { t.Resume(); }).find("m_state == SUSPEND"), std::string::npos);
    EXPECT_EQ(t.Suspend(), 0);
    EXPECT_EQ(t.GetState(), QvThread::SUSPEND);
    EXPECT_NE(AssertText([&] { t.Suspend(); }).find("m_state == QvThread::RUNNING"), std::string::npos);
    EXPECT_EQ(t.Resume(), 1);
    EXPECT_TRUE(t.IsRunning());
    t.Suspend();
    // Destroying a suspended thread ends it cooperatively (checked by the sanitizers and by not hanging).
}

TEST(QvThread, CanBeStartedAgainAfterTheBodyEnded) {
    OnceThread t;
    t.Start();
    // If the body has already finished, Stop returns early and the next Start joins the old thread
    // itself; either order must give two runs.
    t.Stop(0);
    t.Start();
    t.Stop(0);
    EXPECT_EQ(t.m_iRuns, 2);
}

TEST(QvThread, DeleteWhenDoneFreesItsOwnObject) {
    struct SelfDeleting : QvThread {
        std::atomic<bool>* m_pDeleted;
        explicit SelfDeleting(std::atomic<bool>* deleted) : m_pDeleted(deleted) { m_bDeleteWhenDone = true; }
        ~SelfDeleting() override { *m_pDeleted = true; }
    };
    // The flag lives outside the object, which is gone by the time the test reads it.
    std::atomic<bool> deleted{false};
    (new SelfDeleting(&deleted))->Start();
    // A leak or a double free shows under the sanitizers.
    EXPECT_TRUE(qv_test::WaitUntil([&] { return deleted.load(); })) << "the finished thread never deleted itself";
}
