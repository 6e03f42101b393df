/*
 * Builds a small world with one user, an NPC table and three task rows, then checks the markup
 * that the task text builders, the reward text and the "task" NPC entry produce. The fixture
 * replaces the lookups for task rows, texts and AI priorities with local functions and sets the
 * clock to a fixed second. The tests adjust the rows first, run a builder and search its output
 * for fragments. The installed hooks outlive a single test, so TearDown takes them out again.
 */
#include "gs_task_text.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_entry_registry.h"
#include "gs_shared.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_test_log.h"
#include "res_loader.h"
#include "res_task.h"
#include "res_test_util.h"
#include "user_task.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Rows is a plain function and reaches the fixture's map through this pointer without a null
// check, so SetUp fills it before installing the lookup.
std::map<int32_t, STaskInfo>* s_pRows = nullptr;
const STaskInfo* Rows(int32_t id) {
    const auto it = s_pRows->find(id);
    return it == s_pRows->end() ? nullptr : &it->second;
}
const char* Texts(const char* key) {
    const std::string k = key;
    // The tests expect "Limit: 01:02:05", so the builder supplies the space after this label,
    // while "Kill " brings its own.
    if (k == "msg_task_req_time") return "Limit:";
    if (k == "msg_task_req_time_out") return "Too late";
    if (k == "msg_task_req_kill") return "Kill ";
    if (k == "msg_task_title_can_finish") return "Finish";
    if (k == "msg_task_title_can_accept") return "Accept";
    if (k == "msg_task_title_doing") return "Doing";
    if (k == "font_title") return "kai";
    if (k == "font_s_17") return "17";
    return nullptr;
}
bool AnyAiPriority(int32_t id, SAiCmdPriority* out) {
    *out = {id, 1, 1, false};
    return true;
}

// Records the reward rate each action text was asked under.
struct RateRunner : ITaskExprRunner {
    float rate = 1.0f;
    std::vector<float> seen;
    bool Evaluate(qv_base::QvExpr*, CGameUser*, bool, bool& value) override { return value = true; }
    std::string GetErrorText() override { return {}; }
    std::string GetConditionText(qv_base::QvExpr*) override { return {}; }
    std::string GetActionText(qv_base::QvExpr*, CGameUser*) override {
        seen.push_back(rate);
        // The first text is a ready-made item and later ones are plain text, which the reward
        // lines wrap differently. Clearing seen makes the next text the first again.
        return seen.size() == 1 ? "<Item type=\"TEXT\" text=\"exp\" />" : "gold";
    }
    void SetRewardRate(float r) override { rate = r; }
};

constexpr int64_t NOON = 1765886400 + 12 * 3600;

struct TaskTextTest : qv_test::EventSystemTest {
    std::map<int32_t, STaskInfo> rows;
    ResFiles files;
    CGameWorld world;
    CGameUser* user = nullptr;
    CGameSystemTask tasks;

    void SetUp() override {
        EventSystemTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
        SetAiPriorityLookup(&AnyAiPriority);
        // Wolf stands at cell 10;20 and gives the location line its target. NPC 2 hands out task 5
        // and takes back 6 and 7, which yields one task for each section of the entry.
        files.Write("table/npc.csv", "ID,Type,Name,Coor,AcceptTask,FinishTask,Func\r\n"
                                     "1,5,Wolf,10;20,,,\r\n"
                                     "2,5,\"<Bo&b>\",0;0,5,6;7,task\r\n"
                                     "3,5,Plain,,,,\r\n");
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        s_pRows = &rows;
        CUserTask::SetTaskLookup(&Rows);
        SetTaskTextLookup(&Texts);
        SetTaskSystem(&tasks);
        // A known second keeps the time limit test repeatable; it later moves the clock on by
        // hand.
        qv_base::qvBaseClock.m_iSeconds = int32_t(NOON);
        user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        user->GetAttr().Level = 20;
        user->SetDbId(77);
        // The entry test hands over only the user's id, so the world must be able to find the user
        // by it.
        if (world.FindUser(user->GetId()) == nullptr) world.AddUser(user->GetId(), 77, user);
        for (int32_t id : {5, 6, 7}) {
            STaskInfo& t = rows[id];
            t.id = id;
            t.name = "T" + std::to_string(id);
            t.acceptMaxLev = 100;
            t.acceptParty = TASK_PARTY_ALL;
        }
    }
    void TearDown() override {
        tasks.ReleaseUserTask(user);
        world.RemoveUser(user->GetId(), 77);
        world.Shutdown();
        ReleaseAllResTables();
        SetTaskSystem(nullptr);
        SetTaskExprRunner(nullptr);
        SetTaskTextLookup(nullptr);
        CUserTask::SetTaskLookup(nullptr);
        SetAiPriorityLookup(nullptr);
        EventSystemTest::TearDown();
    }
};

TEST_F(TaskTextTest, RequirementAndProgressLines) {
    STaskInfo& t = rows[5];
    // 3725 s is 1 h, 2 min and 5 s, hence 01:02:05 below.
    t.timeLimit = 3725;
    t.killNpcId = {1, 0, 99};   // 0 and unknown types are skipped
    t.killNpcNum = {3, 4, 5};
    std::string out;
    BuildRequirementText(out, t, false);
    EXPECT_NE(out.find("Limit: 01:02:05"), std::string::npos) << out;
    EXPECT_NE(out.find("Kill Wolf 3"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 4"), std::string::npos) << out;

    STaskSlot* slot = tasks.GetUserTask(user)->AddTask(t);
    ASSERT_NE(slot, nullptr);
    slot->m_KillCounters = {3, 0, 0};
    out.clear();
    BuildProgressText(out, *slot, user, false);
    EXPECT_NE(out.find("Kill Wolf 3/3\n\" color=\"#ffffff00\""), std::string::npos) << out;
    slot->m_KillCounters = {2, 0, 0};
    // The task was added at NOON with a limit of 3725 s, so it is now 10 s overdue and the time
    // line shows the "Too late" text.
    qv_base::qvBaseClock.m_iSeconds = int32_t(NOON + 3725 + 10);
    out.clear();
    BuildProgressText(out, *slot, user, true);
    EXPECT_NE(out.find("Kill Wolf 2/3\n\" color=\"#ffffffff\""), std::string::npos) << out;
    EXPECT_NE(out.find("Too late\" color=\"#ffff0000\""), std::string::npos) << out;
    // The location line of the NPC that stands somewhere.
    EXPECT_NE(out.find("Wolf [10,20] ("), std::string::npos) << out;
    EXPECT_NE(out.find("color=\"#ff00ff00\" hlink=\"String:task:locate?px=10&amp;py=20&amp;hint=Wolf\""),
              std::string::npos)
        << out;
}

TEST_F(TaskTextTest, DistanceInMetres) {
    // Ten cells of 20 units come to 9 m, and so do the eleven below: the result is a whole number
    // that neighbouring cells can share.
    user->SetPos({20.0f * 10, 0, 0});
    EXPECT_EQ(TaskDistanceMeters(user, 0, 0), 9);
    user->SetPos({20.0f * 11, 0, 0});
    EXPECT_EQ(TaskDistanceMeters(user, 0, 0), 9);
}

TEST_F(TaskTextTest, RewardRateFollowsTheDailyCount) {
    RateRunner runner;
    SetTaskExprRunner(&runner);
    STaskInfo& t = rows[5];
    t.dayRate = 2;
    t.rewardFixExpExprs = {nullptr};
    t.rewardFixExprs = {nullptr};
    std::string out;
    tasks.BuildRewardText(out, t, user, true);
    // The experience text is asked for at rate 2 and the other reward at rate 1, so the rate must
    // be put back between the two lists.
    EXPECT_EQ(runner.seen, (std::vector<float>{2.0f, 1.0f}));
    EXPECT_NE(out.find("<Line><Items><Item type=\"TEXT\" text=\"     \" /><Item type=\"TEXT\" text=\"exp\" /></Items></Line>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("     gold"), std::string::npos) << out;
    for (int i = 0; i < 3; ++i) tasks.GetUserTask(user)->IncDailyCount(5);
    runner.seen.clear();
    tasks.BuildRewardText(out, t, user, true);
    EXPECT_EQ(runner.seen, (std::vector<float>{1.0f, 1.0f}));
}

TEST_F(TaskTextTest, EntryListsFinishableAcceptableAndRunningTasks) {
    RegisterTaskEntry();
    ASSERT_TRUE(IsNpcEntryRegistered("task"));
    auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
    npc->SetNpcId(2);
    ASSERT_TRUE(npc->InitFromClass());
    // With three kills required and none made, task 7 stays running. Task 5 is never added to the
    // user, which leaves it acceptable.
    rows[7].killNpcId = {1};
    rows[7].killNpcNum = {3};
    CUserTask& data = *tasks.GetUserTask(user);
    data.AddTask(rows[6]);   // finishable: nothing to do
    data.AddTask(rows[7]);   // running: its kills are not done

    CTaskEntry entry;
    char buffer[4096];
    ASSERT_TRUE(entry.GetEntryText(npc, user->GetId(), buffer, sizeof buffer));
    const std::string text = buffer;
    const std::string npcId = std::to_string(npc->GetId());
    const size_t finish = text.find("text=\"Finish\"");
    const size_t accept = text.find("text=\"Accept\"");
    const size_t doing = text.find("text=\"Doing\"");
    // A failed find gives npos, the largest size_t, so a missing heading or link breaks one of
    // these chained comparisons. Only l7, the last in the chain, needs its own npos check.
    ASSERT_LT(finish, accept) << text;
    ASSERT_LT(accept, doing) << text;
    const size_t l6 = text.find("<Line><Items> <Item type=\"TEXT\" text=\"T6\" hlink=\"String:task:TryFinish?id=6&amp;npc=" + npcId + "\" /> </Items></Line>");
    const size_t l5 = text.find("hlink=\"String:task:TryAccept?id=5&amp;npc=" + npcId + "\"");
    const size_t l7 = text.find("hlink=\"String:task:Doing?id=7&amp;npc=" + npcId + "\"");
    EXPECT_TRUE(finish < l6 && l6 < accept) << text;
    EXPECT_TRUE(accept < l5 && l5 < doing) << text;
    EXPECT_TRUE(doing < l7 && l7 != std::string::npos) << text;

    // A text that does not fit is refused whole, the buffer untouched.
    qv_test::ScopedLogCapture log;
    // A single link line is already longer than 64 bytes, so the text cannot fit whatever the
    // object ids are.
    char small[64] = "keep";
    EXPECT_FALSE(entry.GetEntryText(npc, user->GetId(), small, sizeof small));
    EXPECT_STREQ(small, "keep");
    EXPECT_TRUE(log.Contains("CTaskEntry"));
    (void)UnregisterNpcEntry("task");
}

}  // namespace
