/*
 * Checks the timers of CGameObject through a probe that records what fires: carried remainders,
 * killed and paused records, the delayed call, and deletion during the process-wide walk. Tests
 * call TickTimers or TickAllTimers with chosen milliseconds, so no real time passes. A test can
 * hang its own action on onFire to change timers or objects from inside a handler.
 */
#include "game_object.h"

#include "game_test_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class CTimerProbe : public CGameObject {
public:
    void OnTimer(int32_t timerId) override {
        CGameObject::OnTimer(timerId);
        fired.push_back(timerId);
        // Runs last because the action may delete this probe, after which fired could no longer be
        // written.
        if (onFire) onFire(timerId);
    }
    void Delayed(int32_t p1, int32_t p2) { calls.push_back({p1, p2}); }

    std::vector<int32_t> fired;
    std::vector<std::pair<int32_t, int32_t>> calls;
    std::function<void(int32_t)> onFire;
};

using GameObjectTest = game_test::GameTest;

TEST_F(GameObjectTest, TimerFiresWhenTheRemainderReachesZeroAndCarriesTheRest) {
    CTimerProbe probe;
    probe.SetTimer(7, 100);
    // The fourth tick takes 10 down to -20, fires, and adds the interval of 100 to leave 80.
    const int32_t expected[] = {70, 40, 10, 80};
    for (int tick = 0; tick < 4; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(probe.TickTimers(30), 1);
        EXPECT_EQ(probe.FindTimer(7)->m_nRemaining, expected[tick]);
        EXPECT_EQ(probe.fired.size(), tick == 3 ? 1u : 0u);
    }
    // A long tick fires once; the debt makes the next tick of any length fire.
    CTimerProbe slow;
    slow.SetTimer(3, 100);
    slow.TickTimers(250);
    EXPECT_EQ(slow.fired, std::vector<int32_t>{3});
    // 100 - 250 is -150, and one interval is added back. The tick of 1 below then reaches -51,
    // fires again and leaves 49.
    EXPECT_EQ(slow.FindTimer(3)->m_nRemaining, -50);
    slow.TickTimers(1);
    EXPECT_EQ(slow.fired.size(), 2u);
}

TEST_F(GameObjectTest, KilledAndPausedTimers) {
    CTimerProbe probe;
    probe.SetTimer(5, 10);
    probe.onFire = [&](int32_t id) { probe.KillTimer(id); };
    probe.TickTimers(10);
    probe.TickTimers(10);
    EXPECT_EQ(probe.fired, std::vector<int32_t>{5});   // killed in its own handler: not called again
    EXPECT_EQ(probe.GetTimerCount(), 0);                // and removed at the next tick

    CTimerProbe paused;
    paused.SetTimer(9, 10);
    EXPECT_TRUE(paused.EnableTimer(9, false));
    EXPECT_TRUE(paused.KillTimer(9));
    EXPECT_EQ(paused.TickTimers(50), 0);
    EXPECT_EQ(paused.GetTimerCount(), 1);   // a paused, killed record stays until cleared
    EXPECT_TRUE(paused.fired.empty());

    EXPECT_FALSE(paused.KillTimer(99));
    EXPECT_FALSE(paused.EnableTimer(99, true));
    // Interval 0 on an unknown id adds no record, so the count stays at the one left by timer 9.
    paused.SetTimer(99, 0);
    EXPECT_EQ(paused.GetTimerCount(), 1);
}

TEST_F(GameObjectTest, DelayedCallRunsOnceAndADelayOfZeroNeverRuns) {
    CTimerProbe probe;
    probe.SetDelayCall(&CTimerProbe::Delayed, 20, 1, 2);
    // Both calls share timer 1 and one set of parameters. The second tick of 10 fires it, and the
    // third erases the record.
    probe.SetDelayCall(&CTimerProbe::Delayed, 20, 3, 4);   // replaces the first
    for (int i = 0; i < 5; ++i) probe.TickTimers(10);
    EXPECT_EQ(probe.calls, (std::vector<std::pair<int32_t, int32_t>>{{3, 4}}));

    CTimerProbe never;
    never.SetDelayCall(&CTimerProbe::Delayed, 0, 1, 2);
    for (int i = 0; i < 5; ++i) never.TickTimers(1000);
    EXPECT_TRUE(never.calls.empty());
}

TEST_F(GameObjectTest, TickAllTimersSkipsDestroyedObjectsAndSurvivesDeletionDuringTheWalk) {
    // The list is shared by the whole process, so the counts are compared with this starting
    // value.
    const int32_t linkedBefore = CGameObject::GetLinkedObjectCount();
    auto first = std::make_unique<CTimerProbe>();
    auto second = std::make_unique<CTimerProbe>();
    auto third = std::make_unique<CTimerProbe>();
    first->SetTimer(1000, 10);
    second->SetTimer(2000, 10);
    third->SetTimer(3000, 10);
    EXPECT_EQ(CGameObject::GetLinkedObjectCount(), linkedBefore + 3);
    third->SetFlags(CGameObject::FLAG_DESTROYED);
    // The first object's handler deletes the second and itself.
    CTimerProbe* firstRaw = first.get();
    // While the first object ticks, the walk has saved the second as its next node. Deleting the
    // second moves that on to the third; deleting the first then clears its alive flag, so
    // TickTimers returns without touching it.
    first->onFire = [&](int32_t) {
        second.reset();
        first.reset();
    };
    CGameObject::TickAllTimers(10);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(third->fired.empty());
    // The third object is skipped by the walk but stays linked until its destructor runs.
    EXPECT_EQ(CGameObject::GetLinkedObjectCount(), linkedBefore + 1);
    (void)firstRaw;
    third.reset();
    EXPECT_EQ(CGameObject::GetLinkedObjectCount(), linkedBefore);
}

}  // namespace
