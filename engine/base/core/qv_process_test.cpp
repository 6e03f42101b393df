/*
 * Checks timers and the engine base's process list by the order of what they report. Sender, timer
 * hooks and recording processes all append to one shared text log, which each test compares with
 * the expected sequence. Some tests update a timer directly on the stack, where the elapsed times
 * are fully under control; others go through the base to see how its list starts, skips, replaces
 * and drops processes. The fixture clears the log and installs the sender first, then restores the
 * default and shuts the base down.
 */
#include "qv_process.h"

#include "qv_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv_base;

namespace {

std::vector<std::string> g_events;

void Sender(QvObject*, QvTimerEvent event, int32_t, int32_t user, uint32_t ms) {
    // Indexed by the event's value, so the order must follow the enum: Start, Tick, End.
    static const char* const names[] = {"start", "tick", "end"};
    g_events.push_back(std::string(names[int(event)]) + (event == QvTimerEvent::Tick ? " " + std::to_string(ms) : "") +
                       (user != 0 ? " u" + std::to_string(user) : ""));
}

// A timer without a target reports to its own hooks.
class HookTimer final : public QvProcessTimer {
public:
    // The null target is what sends the timer to its hooks instead of the event sender.
    HookTimer(uint32_t interval, int32_t count) : QvProcessTimer(interval, count, nullptr, 0) {}
    void OnStart() override { g_events.push_back("OnStart"); }
    void OnTick(int32_t n) override { g_events.push_back("OnTick " + std::to_string(n)); }
    void OnEnd() override { g_events.push_back("OnEnd"); }
};

class RecordingProcess final : public QvProcess {
public:
    explicit RecordingProcess(const char* name) : QvProcess(name) {}
    void OnInit() override { g_events.push_back(std::string("init ") + GetName()); }
    void Update(uint32_t ms) override {
        QvProcess::Update(ms);
        g_events.push_back(std::string("update ") + GetName());
        // Runs after the base update and the log entry, so the removal happens in the middle of
        // the list's pass.
        if (m_pRemove) QvBase::Get().RemoveProcess(*m_pRemove);
    }
    // Points at the test's own reference, which keeps the removed process alive for the checks
    // that follow.
    const SmartPtr<QvProcess>* m_pRemove = nullptr;
};

// No object lives at this address. It only has to be non-null to select the event path, and it
// works because Sender ignores its target; the default sender would call into it.
QvObject* const TARGET = reinterpret_cast<QvObject*>(uintptr_t(0x1000));

struct ProcessTest : ::testing::Test {
    void SetUp() override {
        g_events.clear();
        qvSetTimerEventSender(&Sender);
    }
    void TearDown() override {
        qvSetTimerEventSender(nullptr);
        qvBaseShutdown();
    }
};

}  // namespace

TEST_F(ProcessTest, TimerEventsByElapsedTime) {
    const struct {
        const char* name;
        uint32_t interval;
        int32_t count;
        // The leading 0 in each case triggers the start without moving time. In the first case the
        // end lies at 100 x 0 + 1 = 1, so a second 0 changes nothing and the 1 ends it.
        std::vector<uint32_t> updates;
        std::vector<std::string> events;
        bool finished;
    } cases[] = {
        {"count 0 ends on the first real millisecond", 100, 0, {0, 0, 1, 5}, {"start", "end"}, true},
        {"three ticks then the end", 100, 3, {0, 100, 100, 100, 1},
         {"start", "tick 100", "tick 100", "tick 100", "end"}, true},
        {"a jump past the end skips the last tick", 100, 3, {0, 150, 50, 101},
         {"start", "tick 150", "tick 50", "end"}, true},
        {"one tick per update catches up", 10, -1, {0, 35, 1, 1, 1}, {"start", "tick 35", "tick 1", "tick 1"}, false},
        {"repeats for ever", 1, -1, {0, 1000000, 1000000}, {"start", "tick 1000000", "tick 1000000"}, false},
        // 65536 x 65536 + 1 wraps to 1 in 32 bits: the timer must not end at once.
        {"interval times count past 32 bits", 65536, 65536, {0, 1, 65536}, {"start", "tick 65536"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        QvProcessTimer timer(c.interval, c.count, TARGET, 0);
        // Updates go on after the end in the first case; Finish has cleared the target, so the
        // final 5 adds no event.
        for (uint32_t ms : c.updates) timer.Update(ms);
        // In the catch-up case the 35 sends the tick due at 10, then 36 and 37 send those due at
        // 20 and 30. At 38 the next is due at 40, so the last update is silent.
        EXPECT_EQ(g_events, c.events);
        EXPECT_EQ(timer.IsFinished(), c.finished);
    }
}

TEST_F(ProcessTest, ElapsedTimeOfALongTimerDoesNotWrap) {
    QvProcessTimer timer(4000000000u, 2, TARGET, 0);
    timer.Update(0);
    // The tick falls at 4e9, on the second update. The end is at 8e9 + 1, and the total of 6e9 is
    // already more than 32 bits can hold.
    for (int i = 0; i < 3; ++i) timer.Update(2000000000u);   // 6e9 ms: past one interval, not two
    EXPECT_EQ(g_events, (std::vector<std::string>{"start", "tick 2000000000"}));
    EXPECT_FALSE(timer.IsFinished());
    EXPECT_EQ(timer.GetElapsed(), 6000000000u);
}

TEST_F(ProcessTest, WithoutATargetTheTimerCallsItsHooks) {
    // The end lies at 10 x 2 + 1 = 21, so the updates reach 0, 10, 20 and 21: start, two ticks,
    // end.
    HookTimer timer(10, 2);
    for (uint32_t ms : {0u, 10u, 10u, 1u}) timer.Update(ms);
    EXPECT_EQ(g_events, (std::vector<std::string>{"OnStart", "OnTick 1", "OnTick 2", "OnEnd"}));
}

TEST_F(ProcessTest, TheRegistryHoldsATimerFromConstructionToDestruction) {
    QvTimerRegistry& registry = qvGetTimerRegistry();
    const size_t before = registry.GetCount();
    int32_t id = 0;
    {
        HookTimer timer(10, 1);   // never in a process list
        id = timer.GetTimerId();
        EXPECT_EQ(registry.Find(id), &timer);
        EXPECT_EQ(registry.GetCount(), before + 1);
        timer.Finish();
        EXPECT_EQ(registry.Find(id), &timer);   // finished but alive
    }
    // Leaving the scope destroyed the timer, and the destructor is what takes it out of the
    // registry; Finish alone did not.
    EXPECT_EQ(registry.Find(id), nullptr);
    EXPECT_EQ(registry.GetCount(), before);
}

TEST_F(ProcessTest, StopTimerFinishesByIdAndIdsAreUnique) {
    const int32_t a = qvStartTimer(10, -1, TARGET, 1);
    const int32_t b = qvStartTimer(10, -1, TARGET, 2);
    EXPECT_GE(a, 1);
    EXPECT_EQ(b, a + 1);
    QvBase& base = QvBase::Get();
    // A pass of 0 ms gives both timers their first update, so the start events are logged before
    // one is stopped.
    base.UpdateProcesses(0);
    qvStopTimer(a);
    qvStopTimer(99999);   // no such timer
    EXPECT_TRUE(qvGetTimerRegistry().Find(a)->IsFinished());
    EXPECT_EQ(qvGetTimerRegistry().Find(a)->GetTarget(), nullptr);
    base.UpdateProcesses(10);   // a leaves the list without a word; b ticks
    EXPECT_EQ(g_events, (std::vector<std::string>{"start u1", "start u2", "tick 10 u2"}));
    // The list held the only reference, so dropping the finished timer destroyed it.
    EXPECT_EQ(qvGetTimerRegistry().Find(a), nullptr);
    qvStopTimer(a);   // a finished and gone: nothing
    base.ClearProcesses();
    EXPECT_EQ(qvGetTimerRegistry().Find(b), nullptr);
    // Both earlier timers are gone by now, yet the id still rises, because it comes from a counter
    // and not from the registry's size.
    EXPECT_GT(qvStartTimer(1, 1, nullptr, 0), b);
}

TEST_F(ProcessTest, ListPassSuccessorsPausesAndRemovals) {
    QvBase& base = QvBase::Get();
    SmartPtr<QvProcess> first(new RecordingProcess("first"));
    SmartPtr<QvProcess> second(new RecordingProcess("second"));
    SmartPtr<QvProcess> third(new RecordingProcess("third"));
    SmartPtr<QvProcess> successor(new RecordingProcess("successor"));
    first->SetNext(successor);
    base.AddProcess(first);
    base.AddProcess(second);
    base.AddProcess(third);
    EXPECT_TRUE(first->IsInList());

    base.UpdateProcesses(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"init first", "update first", "init second", "update second",
                                                  "init third", "update third"}));
    g_events.clear();
    // The three processes each meet a different rule in the next pass: one is finished with a
    // successor, one is paused and one is inactive.
    first->Finish();
    EXPECT_TRUE(second->TogglePause());
    third->SetActive(false);
    base.UpdateProcesses(1);   // the successor runs in the same pass
    // The paused and the inactive process log nothing: RecordingProcess logs on every Update, so
    // the list did not call them at all.
    EXPECT_EQ(g_events, (std::vector<std::string>{"init successor", "update successor"}));
    EXPECT_FALSE(first->IsInList());
    EXPECT_TRUE(first->GetNext().IsNull());
    // The successor took the finished process's place in the count, beside the two that were
    // skipped.
    EXPECT_EQ(base.GetProcessCount(), 3u);

    // A process that removes the next one during the pass: the pass goes on safely.
    g_events.clear();
    EXPECT_FALSE(second->TogglePause());
    third->SetActive(true);
    static_cast<RecordingProcess*>(second.Get())->m_pRemove = &third;
    base.UpdateProcesses(1);
    // The third process is active again but was removed before its turn, so it logs nothing, while
    // the successor after it still runs.
    EXPECT_EQ(g_events, (std::vector<std::string>{"update second", "update successor"}));
    EXPECT_EQ(base.GetProcessCount(), 2u);
    EXPECT_FALSE(third->IsInList());

    base.ClearProcesses();
    EXPECT_EQ(base.GetProcessCount(), 0u);
    EXPECT_FALSE(second->IsInList());
}
