/*
 * The tests run CGameNpcRules and IsTaskInProgress over live objects: NPCs built from a small
 * table, users in a scene, and task, war, dungeon and team systems owned by the fixture. A test
 * changes the state of one system, then reads the answer from the rules, from the NPC's own
 * methods, or from both. The systems are installed as global borrowed pointers, so SetUp sets them
 * and TearDown clears them before the fixture's members are destroyed. A test that uninstalls a
 * system to see the answer without it installs it again afterwards.
 */
#include "gs_npc_rules_shared.h"

#include "game_scene.h"
#include "game_scene_test_util.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_dungeon.h"
#include "gs_npc.h"
#include "gs_npc_pick.h"
#include "gs_shared.h"
#include "gs_team.h"
#include "gs_war.h"
#include "res_loader.h"
#include "res_task.h"
#include "res_test_util.h"
#include "user_task.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t NO_INTERACTION = 0x10000000;
// Matches the Home column of row 70 in SetUp's table; change the two together.
constexpr int32_t HOME = 7;

// The task lookup is a plain function pointer and cannot capture the fixture, so TaskRow reaches
// the running test's rows through this pointer. It must be set before the lookup is used, as
// TaskRow does not test it for null.
std::map<int32_t, STaskInfo>* s_pTasks = nullptr;
const STaskInfo* TaskRow(int32_t id) {
    const auto it = s_pTasks->find(id);
    return it == s_pTasks->end() ? nullptr : &it->second;
}

// One territory at a time is at war. With atWar still 0, the guard's home 7 is at peace until a
// test says otherwise.
struct NpcRulesWar final : CGameSystemWar {
    bool IsAreaAtWar(int32_t area) override { return area == atWar; }
    int32_t atWar = 0;
};

// Stubs just the tick and the command, so the relations under test come from CGsDungeon itself.
struct NpcRulesDungeons final : CGsDungeon {
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// Both lookups answer the same team whoever asks, so a user who was never added still gets a team,
// one without that user's record.
struct NpcRulesTeams final : CGameSystemTeamShared {
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    CTeam* GetTeamOf(const CGameCreature*) override { return &team; }
    CTeam* GetTeamOfMember(int64_t) override { return &team; }
    CTeam team;
};

// Rows: 60 ore gathered for task 302 (kill three of NPC 70), 70 a guard of
// territory 7 that attacks players.
struct NpcRulesSharedTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        files.Write("table/npc.csv", "ID,Type,Name,Home,AttackFlag,RelatedTask\r\n60,1,Ore,0,0,302\r\n"
                                     "70,1,Guard,7,1,\r\n");
        SResLoadOptions options;
        // The directory holds a single table, so the load is told to go on and its result is
        // dropped; the assertion on row 60 is what proves the needed table arrived.
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        ASSERT_NE(GetNpcRes(60), nullptr);
        STaskInfo& task = tasks[302];
        task.id = 302;
        // The two lists are paired by position: entry 0 asks for three kills of NPC 70, counted in
        // m_KillCounters[0].
        task.killNpcId = {70};
        task.killNpcNum = {3};
        s_pTasks = &tasks;
        CUserTask::SetTaskLookup(&TaskRow);
        SetTaskSystem(&taskSystem);
        SetWarSystem(&war);
        dungeons.SetWorld(&world);
        SetDungeonSystem(&dungeons);
        dungeons.AddDungeon(&running);
        SetTeamSystem(&teams);
        SetNpcRules(&rules);
        CGamePickNpc::SetTaskCheck(&IsTaskInProgress);
        user = Player(1, 100, 100);
    }
    void TearDown() override {
        CGamePickNpc::SetTaskCheck(nullptr);
        SetNpcRules(nullptr);
        SetTeamSystem(nullptr);
        SetDungeonSystem(nullptr);
        SetWarSystem(nullptr);
        // Has to come before the world shuts down, while the user still exists: the release uses
        // the user as its key.
        taskSystem.ReleaseUserTask(user);
        SetTaskSystem(nullptr);
        CUserTask::SetTaskLookup(nullptr);
        world.Shutdown();
        ReleaseAllResTables();
        SceneTest::TearDown();
    }
    // The cast is unchecked and relies on class id 1005 creating a CGameUser; Spawn checks its
    // type instead.
    CGameUser* Player(int64_t dbId, float x, float y) {
        auto* made = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        made->SetDbId(dbId);
        made->EnterScene(scene, x, y, 0);
        return made;
    }
    // Answers null after recording a failure, so callers assert on the result before using it. The
    // NPC stands 10 units from the fixture's user.
    template <class T>
    T* Spawn(int32_t classId, int32_t npcId) {
        auto* npc = dynamic_cast<T*>(world.CreateObject(classId, 0, 0, 0));
        EXPECT_NE(npc, nullptr) << classId;
        if (npc == nullptr) return nullptr;
        npc->SetNpcId(npcId);
        npc->EnterScene(scene, 110, 100, 0);
        return npc;
    }
    // The team member's record, with the creature it is in this world.
    void AddMember(const CGameUser* member) {
        // A failed ASSERT leaves only this helper, which is why the caller wraps it in
        // ASSERT_NO_FATAL_FAILURE. The new record is taken to be the last one.
        ASSERT_TRUE(teams.team.AddMember(member->GetDbId()));
        CKyvoTeamData* record = teams.team.GetRecord(teams.team.GetMemberCount() - 1);
        record->m_nObjectId = member->GetId();
    }

    ResFiles files;
    std::map<int32_t, STaskInfo> tasks;
    CGameSystemTask taskSystem;
    NpcRulesWar war;
    NpcRulesDungeons dungeons;
    CDungeon running{5, 50, 2};
    NpcRulesTeams teams;
    CGameNpcRules rules;
    CGameUser* user = nullptr;
};

// A gather object is picked while its task is held and not yet done: the
// task system answers through the installed check and the NPC rules.
TEST_F(NpcRulesSharedTest, GatherObjectIsPickedWhileItsTaskIsInProgress) {
    auto* ore = Spawn<CGamePickNpc>(1009, 60);
    ASSERT_NE(ore, nullptr);
    EXPECT_EQ(ore->GetInteractiveFlags(user->GetId()), NO_INTERACTION) << "no task data";
    EXPECT_FALSE(rules.HasTask(user, 302));
    // GetUserTask makes the user's data here; the checks before it had found none.
    STaskSlot* slot = taskSystem.GetUserTask(user)->AddTask(tasks[302]);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(rules.HasTask(user, 302));
    EXPECT_FALSE(rules.CanFinishTask(user, 302, 1));
    EXPECT_EQ(ore->GetInteractiveFlags(user->GetId()), CGamePickNpc::PICKABLE);
    // Written straight into the slot: 3 of 3 passes the finish check, so the task no longer counts
    // as in progress.
    slot->m_KillCounters[0] = 3;   // done: nothing left to gather for
    EXPECT_TRUE(rules.CanFinishTask(user, 302, 1));
    EXPECT_EQ(ore->GetInteractiveFlags(user->GetId()), NO_INTERACTION);
    EXPECT_FALSE(IsTaskInProgress(nullptr, 302));
    SetTaskSystem(nullptr);
    EXPECT_FALSE(rules.HasTask(user, 302));
    EXPECT_FALSE(IsTaskInProgress(user, 302));
    SetTaskSystem(&taskSystem);
}

// A guard of a home territory is hostile only while the war system says
// that territory is at war; inside a dungeon the dungeon system decides.
TEST_F(NpcRulesSharedTest, NpcRelationsAskTheWarAndDungeonSystems) {
    auto* guard = Spawn<CGameNpc>(1006, 70);
    ASSERT_NE(guard, nullptr);
    guard->SetAttackFlag(1);
    EXPECT_EQ(guard->GetRelation(user->GetId()), 2) << "home not at war";
    war.atWar = HOME;
    EXPECT_TRUE(rules.IsTerritoryAtWar(HOME));
    EXPECT_FALSE(rules.IsTerritoryAtWar(9));
    EXPECT_EQ(guard->GetRelation(user->GetId()), 1);
    SetWarSystem(nullptr);
    EXPECT_FALSE(rules.IsTerritoryAtWar(HOME));
    SetWarSystem(&war);

    CGameUser* fighter = Player(2, 120, 100);
    fighter->SetDungeon(5, 1);
    guard->SetDungeon(5, 2);
    EXPECT_EQ(guard->GetRelation(fighter->GetId()), 1) << "the other side";
    // Home 7 is still at war here, which would make the guard hostile outside. Getting 2 therefore
    // shows that the dungeon's answer replaces the war's.
    fighter->SetDungeon(5, 2);
    EXPECT_EQ(guard->GetRelation(fighter->GetId()), 2) << "the same side";
    SetDungeonSystem(nullptr);
    // Without a dungeon system the answer is 0, with no fall back to the war rule.
    EXPECT_EQ(guard->GetRelation(fighter->GetId()), 0);
    SetDungeonSystem(&dungeons);
}

// Money shared among the team: the members near the user, the user first.
TEST_F(NpcRulesSharedTest, TeamInRangeHoldsTheNearMembersOfTheUsersScene) {
    std::vector<CGameUser*> out;
    rules.GetTeamInRange(user, 500.0f, out);
    EXPECT_EQ(out, std::vector<CGameUser*>{user}) << "no team";
    // From the user at x 100, this one is 200 away and the next 800, either side of the 500 range.
    // The fourth is only 20 away and drops out because its record is not in use.
    CGameUser* near = Player(2, 300, 100);
    CGameUser* far = Player(3, 900, 100);
    CGameUser* offline = Player(4, 120, 100);
    for (const CGameUser* member : {user, near, far, offline}) ASSERT_NO_FATAL_FAILURE(AddMember(member));
    teams.team.GetRecord(3)->m_byInUse = 0;
    rules.GetTeamInRange(user, 500.0f, out);
    EXPECT_EQ(out, (std::vector<CGameUser*>{user, near}));
    // The list still holds two users from the call before, so this also shows that a null user
    // empties it.
    rules.GetTeamInRange(nullptr, 500.0f, out);
    EXPECT_TRUE(out.empty());
}

// The AI script runs where the NPCs' AI runs: here a callback calls nothing
// and an NPC without a default talk says an empty line.
TEST_F(NpcRulesSharedTest, ScriptQuestionsAnswerNothing) {
    auto* guard = Spawn<CGameNpc>(1006, 70);
    ASSERT_NE(guard, nullptr);
    // The old text shows that the answer overwrites the string and does not merely leave it alone.
    std::string text = "left over", error;
    EXPECT_TRUE(rules.GetScriptTalk(guard, user->GetId(), text, error));
    EXPECT_EQ(text, "");
    rules.CallAIScript(guard, "OnDead", 0);
    rules.CallAIScriptWith(guard, "OnArrive", 0, 1, 2);
}

}  // namespace
