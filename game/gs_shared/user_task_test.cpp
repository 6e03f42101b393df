/*
 * Tests the task data by itself, for its saved form and finished bits, and then the task system's
 * accept and finish checks built on it. The fixture replaces the task table, the message texts and
 * the clock, so every condition is set by the test. Slots and checks use the rows in the fixture's
 * map directly, so changing a row there affects the checks that follow.
 */
#include "user_task.h"

#include "game_user.h"
#include "gs_shared.h"
#include "qv_clock.h"
#include "qv_mem_packet.h"
#include "res_task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace {

// The lookup is a plain function and cannot carry a fixture with it, so SetUp points this at the
// rows of the running test.
std::map<int32_t, STaskInfo>* s_pRows = nullptr;
const STaskInfo* Rows(int32_t id) {
    const auto it = s_pRows->find(id);
    // Slots keep the address returned here. A std::map does not move its elements when others are
    // added, so those addresses stay good.
    return it == s_pRows->end() ? nullptr : &it->second;
}
const char* Texts(const char* key) {
    // The %s comes out as a line break: the accept test expects the error text to be full, a
    // newline and 10.
    if (std::string(key) == "msg_task_accept_full") return "full%s10";
    return nullptr;
}

constexpr int64_t DAY1_NOON = 1765886400 + 12 * 3600;   // 2025-12-16 12:00 UTC

struct UserTaskTest : ::testing::Test {
    std::map<int32_t, STaskInfo> rows;
    CGameUser user;
    CGameSystemTask tasks;

    void SetUp() override {
        // The day of a daily count is a local day, so the time zone is fixed to give the same day
        // on every machine. The change takes effect with tzset.
        setenv("TZ", "UTC", 1);
        tzset();
        s_pRows = &rows;
        CUserTask::SetTaskLookup(&Rows);
        SetTaskTextLookup(&Texts);
        SetNow(DAY1_NOON);
        // Level 20 lies below the maximum of 100 given to each row, so level refuses nothing until
        // a test raises a minimum to 21.
        user.GetAttr().Level = 20;
        // Twelve rows are two more than the ten slots, which leaves tasks to try when all slots
        // are taken.
        for (int32_t id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
            STaskInfo& t = rows[id];
            t.id = id;
            t.acceptMaxLev = 100;
            t.acceptParty = TASK_PARTY_ALL;
        }
        // Task 3 is the only row with counters: two for kills and one for item use.
        rows[3].killNpcId = {100, 101};
        rows[3].killNpcNum = {2, 3};
        rows[3].useItemId = {7};
        rows[3].useItemNum = {1};
    }
    void TearDown() override {
        // Null brings back the default lookup, so later tests do not read the rows of this
        // fixture.
        CUserTask::SetTaskLookup(nullptr);
        SetTaskTextLookup(nullptr);
    }
    // TaskNowSeconds reads this field, so one assignment moves both the accept times and the
    // current day.
    static void SetNow(int64_t seconds) { qv_base::qvBaseClock.m_iSeconds = int32_t(seconds); }
    CUserTask& Data() { return *tasks.GetUserTask(&user); }
};

std::string Bytes(const qv_base::QvMemPacket& p) {
    // Built with an explicit length, because the packet contains zero bytes that would otherwise
    // end the string early.
    return std::string(reinterpret_cast<const char*>(p.GetBuffer()), size_t(p.GetContentBytes()));
}

TEST_F(UserTaskTest, SavedFormRoundTripsByteForByte) {
    CUserTask a;
    // One task without counters and one with them, so both empty and filled lists pass through the
    // saved form.
    a.AddTask(rows[1]);
    STaskSlot* s = a.AddTask(rows[3]);
    ASSERT_NE(s, nullptr);
    s->m_KillCounters = {2, 1};
    s->m_wRelatedCounter = 4;
    a.SetFinished(9);
    a.GetTracked() = {5, 7};
    a.IncDailyCount(1);
    EXPECT_EQ(a.GetFinishedSet()[1], 0x02);   // task 9: bit 1 of byte 1

    qv_base::QvMemPacket p1(4096, 0), p2(4096, 0);
    p1.BeginWrite();
    a.Save(p1);
    ASSERT_FALSE(p1.IsError());
    CUserTask b;
    qv_base::QvMemPacket r;
    ASSERT_TRUE(r.LoadData(p1.GetBuffer(), p1.GetContentBytes(), nullptr, 0));
    ASSERT_TRUE(b.Load(r));
    EXPECT_EQ(b.GetTaskCount(), 2);
    ASSERT_NE(b.GetTask(3), nullptr);
    EXPECT_EQ(b.GetTask(3)->m_KillCounters, (std::vector<uint16_t>{2, 1}));
    EXPECT_TRUE(b.IsFinished(9));
    EXPECT_EQ(b.GetDailyCount(1), 1);
    p2.BeginWrite();
    b.Save(p2);
    // Comparing the bytes also covers fields without a check of their own, such as the accept time
    // and the related counter of 4.
    EXPECT_EQ(Bytes(p1), Bytes(p2));
}

// Builds a saved form with the given task records (id, kill count written).
std::string Form(const std::vector<std::pair<int32_t, int32_t>>& records, int32_t blockLen = 256) {
    qv_base::QvMemPacket p(8192, 0);
    p.BeginWrite();
    std::string zeros(size_t(blockLen), '\0');
    p.WriteBlock(zeros.data(), blockLen);
    // Two zero counts: no tracked ids and no daily entries. The task records follow directly, in
    // the order Load reads them.
    p.WriteValue(int32_t(0));
    p.WriteValue(int32_t(0));
    for (auto [id, kills] : records) {
        p.WriteValue(id);
        p.WriteValue(int32_t(DAY1_NOON));
        p.WriteValue(kills);
        for (int32_t i = 0; i < kills; ++i) p.WriteValue(uint16_t(i + 1));
        p.WriteValue(uint16_t(0));
        // No use counters are written. That is accepted for task 3 as well, since a shorter list
        // leaves the rest at 0.
        p.WriteValue(int32_t(0));
    }
    return Bytes(p);
}

TEST_F(UserTaskTest, LoadKeepsTenStopsAtUnknownAndRefusesOverlongCounters) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> records;
        int32_t blockLen;
        bool ok;
        int32_t count;
    };
    // Task 3 has two kill entries, so a written count of 3 is refused, while task 1 read before it
    // stays and the count is 1. An unknown id instead ends the load successfully, and task 2 after
    // it is not read.
    const Case cases[] = {
        {"eleven records keep ten", {{1, 0}, {2, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}}, 256, true, 10},
        {"unknown id stops there", {{1, 0}, {999, 0}, {2, 0}}, 256, true, 1},
        {"shorter kill list leaves the rest 0", {{3, 1}}, 256, true, 1},
        {"kill count above the list fails at that record", {{1, 0}, {3, 3}}, 256, false, 1},
        {"finished block not 256 long", {}, 255, false, 0},
    };
    for (const Case& c : cases) {
        const std::string form = Form(c.records, c.blockLen);
        qv_base::QvMemPacket r;
        ASSERT_TRUE(r.LoadData(form.data(), int32_t(form.size()), nullptr, 0));
        CUserTask t;
        EXPECT_EQ(t.Load(r), c.ok) << c.what;
        EXPECT_EQ(t.GetTaskCount(), c.count) << c.what;
    }
    const std::string form = Form({{3, 1}});
    qv_base::QvMemPacket r;
    ASSERT_TRUE(r.LoadData(form.data(), int32_t(form.size()), nullptr, 0));
    CUserTask t;
    ASSERT_TRUE(t.Load(r));
    EXPECT_EQ(t.GetTask(3)->m_KillCounters, (std::vector<uint16_t>{1, 0}));
}

TEST_F(UserTaskTest, FinishedSetIgnoresIdsOutsideIt) {
    CUserTask t;
    // The values just outside both ends of the range, and one far beyond it.
    for (int32_t id : {-1, 2048, 100000}) {
        t.SetFinished(id);
        EXPECT_FALSE(t.IsFinished(id));
    }
    t.SetFinished(2047);
    EXPECT_TRUE(t.IsFinished(2047));
    // 2047 is 255 * 8 + 7, the highest bit of the last byte.
    EXPECT_EQ(t.GetFinishedSet()[255], 0x80);
    EXPECT_FALSE(t.RemoveTask(5));
}

TEST_F(UserTaskTest, AcceptChecks) {
    for (int32_t id = 1; id <= 10; ++id) Data().AddTask(rows[id]);
    // The last argument decides whether a full set of slots is refused. With true, task 11 fails
    // because ten tasks are held.
    EXPECT_FALSE(tasks.CanAcceptById(11, &user, true));
    EXPECT_EQ(tasks.GetErrorText(), "full\n10");
    EXPECT_TRUE(tasks.CanAcceptById(11, &user, false));   // goes on to the other checks
    EXPECT_FALSE(tasks.CanAcceptById(1, &user, false));    // held
    // Frees the slots, so the checks below can ask with true and fail only for their own reason.
    for (int32_t id = 1; id <= 10; ++id) Data().RemoveTask(id);

    STaskInfo& once = rows[11];
    once.once = 1;
    once.dayNum = 5;
    Data().SetFinished(11);
    EXPECT_FALSE(tasks.CanAcceptById(11, &user, true));   // finished once-task, whatever day_num

    STaskInfo& daily = rows[12];
    daily.dayNum = 2;
    SetNow(DAY1_NOON - 86400);   // yesterday: one accept
    Data().IncDailyCount(12);
    SetNow(DAY1_NOON);
    Data().IncDailyCount(12);
    EXPECT_EQ(Data().GetDailyCount(12), 1);   // yesterday's record pruned first
    EXPECT_TRUE(tasks.CanAcceptById(12, &user, true));
    Data().IncDailyCount(12);
    // Two accepts today have reached the limit of 2; one accept, above, was still allowed.
    EXPECT_FALSE(tasks.CanAcceptById(12, &user, true));

    rows[2].acceptMinLev = 21;
    EXPECT_FALSE(tasks.CanAcceptById(2, &user, true));
    rows[4].acceptParty = 1;
    user.GetAttr().Party = 2;
    EXPECT_FALSE(tasks.CanAcceptById(4, &user, true));
    user.GetAttr().Party = 1;
    EXPECT_TRUE(tasks.CanAcceptById(4, &user, true));
    EXPECT_FALSE(tasks.CanAcceptById(4000, &user, true));   // no row
}

TEST_F(UserTaskTest, FinishChecks) {
    STaskInfo& timed = rows[1];
    timed.timeLimit = 60;
    Data().AddTask(timed);
    SetNow(DAY1_NOON + 60);
    // The limit includes its last second: 60 seconds after accepting still counts, 61 does not.
    EXPECT_TRUE(tasks.CanFinishById(1, &user, true));
    SetNow(DAY1_NOON + 61);
    EXPECT_FALSE(tasks.CanFinishById(1, &user, true));
    // A forged accept time far back: elapsed time does not wrap.
    Data().GetTask(1)->m_nAcceptTime = INT32_MIN;
    EXPECT_FALSE(tasks.CanFinishById(1, &user, true));

    STaskInfo& kill = rows[3];
    kill.killNpcId = {0, 101};   // an NPC type 0 entry is ignored
    kill.killNpcNum = {5, 3};
    STaskSlot* s = Data().AddTask(kill);
    // The use entry is already satisfied, so only the kill counters decide the results below.
    s->m_UseCounters = {1};
    s->m_KillCounters = {0, 2};
    // NPC 101 has 2 of its 3 kills. The first entry would need 5 and has none, but its NPC type is
    // 0, so the next check passes with it still at 0.
    EXPECT_FALSE(tasks.CanFinishById(3, &user, false));
    s->m_KillCounters = {0, 3};
    EXPECT_TRUE(tasks.CanFinishById(3, &user, false));
    EXPECT_TRUE(tasks.IsDoing(3, &user));
    EXPECT_FALSE(tasks.CanFinishById(2, &user, false));   // not held
    Data().SetFinished(3);
    EXPECT_TRUE(tasks.IsFinished(3, &user));
}


// The task system is the game system "task": made by its class name, its
// users' data in their slots at its index, its hooks counting nothing.
TEST_F(UserTaskTest, TheTaskSystemIsAGameSystemKeepingEachUsersDataInItsSlot) {
    std::unique_ptr<qv_base::QvObject> made(qv_base::QvClassType::CreateObjectByName("CGameSystemTask"));
    auto* system = dynamic_cast<CGameSystemTask*>(made.get());
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->IsKindOf(&CGameSystemImp::s_classType));
    EXPECT_TRUE(system->Init(nullptr));
    EXPECT_EQ(system->OnSystemCommand(81, 0), -1);
    EXPECT_EQ(system->OnKillNpc(&user, nullptr), 0);
    EXPECT_EQ(system->OnMeetRelatedNpc(&user, nullptr), 0);
    EXPECT_EQ(system->OnUseItem(&user, 7), 0);
    EXPECT_EQ(system->OnGetItem(&user, 7, 1), 0);
    EXPECT_EQ(system->OnUserLevelChanged(&user), 0);

    // The second argument is the system's index, and the user's data then appears in the user's
    // slot 3.
    system->SetName(CGameSystemTask::SYSTEM_NAME, 3);
    EXPECT_EQ(system->FindUserTask(&user), nullptr);   // asking makes nothing
    EXPECT_FALSE(system->IsDoing(1, &user));
    CUserTask* data = system->GetUserTask(&user);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(user.GetSystemData(3), data);
    ASSERT_NE(data->AddTask(rows[1]), nullptr);
    EXPECT_TRUE(system->IsDoing(1, &user));
    EXPECT_EQ(system->GetTaskCount(&user), 1);
    // Refused because task 1 is already held; task 2 has the same limits and is accepted.
    EXPECT_FALSE(system->CanAcceptTask(1, &user, 1));   // the shared rules, by id
    EXPECT_TRUE(system->CanAcceptTask(2, &user, 1));
    // A user entering again starts empty; leaving clears the slot.
    CUserTask* fresh = system->ResetUserTask(&user);
    // From here on only the new pointer is used; the task added through the old one is gone, as
    // the count of 0 shows.
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(user.GetSystemData(3), fresh);
    EXPECT_EQ(system->GetTaskCount(&user), 0);
    system->ReleaseUserTask(&user);
    EXPECT_EQ(user.GetSystemData(3), nullptr);
    EXPECT_EQ(system->FindUserTask(&user), nullptr);
}

}  // namespace
