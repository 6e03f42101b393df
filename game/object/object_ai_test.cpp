/*
 * Drives one creature's command queue inside a test scene and checks which commands stay queued,
 * which action the creature ends up with, and what the skill and chat hooks recorded. The fixture
 * installs fixed priority rows, a fixed clock, a fixed random seed and both hooks before it makes
 * the creature. A test then adds commands, fills their fields and ticks the creature, as a command
 * does nothing before its first tick. The last test starts a second world to show that start-up
 * depends on the priority rows.
 */
#include "object_ai.h"

#include "game_scene_test_util.h"
#include "gs_chat_send.h"
#include "gs_skill_release.h"
#include "object_action.h"
#include "qv_clock.h"
#include "qv_ini.h"
#include "qv_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A global because the chat hook is a plain function with no fixture to write to; SetUp empties it
// so that no test sees another's messages.
std::vector<std::string> g_aiChat;
void RecordAiChat(uint32_t channel, const char* text, int32_t to, int32_t from, uint32_t flags) {
    // Joins the arguments with colons, so text "hi" on channel 7 from and to creature 12 with
    // flags 18 is kept as "7:hi:12:12:18".
    g_aiChat.push_back(std::to_string(channel) + ":" + text + ":" + std::to_string(to) + ":" + std::to_string(from) + ":" +
                     std::to_string(flags));
}

// Attack 9/9, walk-up 7/7, follow 3/3 only-execute, path walk 5/5.
bool Priorities(int32_t id, SAiCmdPriority* out) {
    // Columns are iCmdID, exePri, quePri and onlyExec. Row i must hold identifier i + 1, as id 3
    // reads rows[2] and StaticInit refuses a row that names another identifier.
    static const SAiCmdPriority rows[] = {{1, 9, 9, false}, {2, 7, 7, false}, {3, 3, 3, true}, {4, 5, 5, false}};
    // Keeps AI_None (0) and AI_Max (5) from indexing outside the four rows.
    if (id < 1 || id > 4) return false;
    *out = rows[id - 1];
    return true;
}

// Stands in for the skill rules: it allows a set number of uses, counts the releases and records
// what it was asked.
class CFakeSkills : public ISkillOperator {
public:
    bool CanUseSkill(CGameCreature*, uint16_t skillId, CGameCreature* target, float, float, uint32_t range) override {
        // Recorded before the verdict, so refused checks are listed too; a check without a target
        // shows id 0.
        checks.push_back({skillId, target ? target->GetId() : 0, int32_t(range)});
        // Each check costs one use, granted or not. With uses = 1 the first check passes and the
        // second is refused; the default 0 refuses at once.
        return uses-- > 0;
    }
    void ReleaseSkill(CGameCreature*, uint16_t, CGameCreature*, float, float) override { ++released; }
    // Reports a cooldown that ended 100 ticks ago, so that no test has to wait for one.
    bool GetCooldownEnd(CGameCreature*, uint16_t, uint32_t* end) override {
        *end = qv_base::qvNowTick - 100;
        return true;
    }
    int32_t uses = 0;
    int32_t released = 0;
    std::vector<std::vector<int32_t>> checks;
};

// Hooks, lookup and operator are process-wide, so SetUp installs them afresh for each test.
struct AiTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        // Has to come before StaticInit, which reads its rows through this lookup.
        SetAiPriorityLookup(&Priorities);
        ASSERT_TRUE(CObjectAi::StaticInit(nullptr));
        // Approach points have a random part and target checks run on time; a fixed clock and seed
        // make each run repeat the last.
        qv_base::qvNowTick = 80000;
        qv_base::qvmSRand(1);
        g_aiChat.clear();
        SetChatSendHook(&RecordAiChat);
        SetSkillOperator(&skills);
        cre = Make(CTestCre::USER, 210, 210);
        ai = cre->GetAi();
    }
    void TearDown() override {
        // The operator is a member of this fixture, so it is unregistered while it still exists,
        // before the base class takes the scene down.
        SetSkillOperator(nullptr);
        SetChatSendHook(nullptr);
        SceneTest::TearDown();
    }
    // Ticks the creature (AI, then actions) until the queue and the action are
    // done; the milliseconds it took, -1 when not done within limit ticks.
    int32_t RunOut(int32_t ms, int32_t limit) {
        for (int32_t i = 1; i <= limit; ++i) {
            cre->Tick(ms);
            // Both must be done: a command can leave the queue while the action it started is
            // still walking.
            if (!ai->GetCurrentCommand() && cre->GetObjectAction()->GetActionType() == ACT_None) return i * ms;
        }
        return -1;
    }
    // Queue order, the running command first.
    std::vector<int32_t> Types() const {
        std::vector<int32_t> types;
        for (SAiCommand* c : ai->GetQueue()) types.push_back(c->m_cType);
        return types;
    }

    CFakeSkills skills;
    CTestCre* cre = nullptr;
    CObjectAi* ai = nullptr;
};

TEST_F(AiTest, NewCommandsReplaceWhatTheyOutrank) {
    ASSERT_NE(ai->AddCommand(AI_Attack), nullptr);
    EXPECT_EQ(cre->GetActivity(), 2);   // the clear action and the queue
    SAiCommand* path = ai->AddCommand(AI_MoveTo);
    EXPECT_EQ(Types(), (std::vector<int32_t>{AI_Attack, AI_MoveTo}));
    // Queue priority 7 is below the running attack's 9 and above the path walk's 5.
    ASSERT_NE(ai->AddCommand(AI_MoveTo_XX), nullptr);
    EXPECT_EQ(Types(), (std::vector<int32_t>{AI_Attack, AI_MoveTo_XX}));
    // The displaced command notes the type that removed it (2), not that type's priority (7).
    EXPECT_EQ(path->m_nDisplacedBy, AI_MoveTo_XX);
    ai->AddCommand(AI_MoveTo);
    EXPECT_EQ(Types(), (std::vector<int32_t>{AI_Attack, AI_MoveTo_XX, AI_MoveTo}));
    // A, B, C and a new one with C's priority: C goes.
    ai->AddCommand(AI_MoveTo);
    EXPECT_EQ(Types(), (std::vector<int32_t>{AI_Attack, AI_MoveTo_XX, AI_MoveTo}));
    // Only-execute and outranked: refused, nothing changes.
    const std::vector<SAiCommand*> before = ai->GetQueue();
    // Follow enters with 3 against the running attack's 9, so it could not run at once, which its
    // row demands.
    EXPECT_EQ(ai->AddCommand(AI_Follow), nullptr);
    EXPECT_EQ(ai->GetQueue(), before);
    // Equal to the running command's execution priority: the whole queue goes.
    auto* attack = static_cast<SACAttack*>(ai->GetCurrentCommand());
    // A mark that the next command must not carry over: commands are pooled, and 11 showing up
    // again would mean a missed Reset.
    attack->m_nTargetId = 11;
    SAiCommand* fresh = ai->AddCommand(AI_Attack);
    EXPECT_EQ(Types(), std::vector<int32_t>{AI_Attack});
    EXPECT_EQ(static_cast<SACAttack*>(fresh)->m_nTargetId, 0);
    EXPECT_EQ(cre->GetActivity(), 2);
    ai->Clear();
    // Only the clear action still counts once the queue is empty.
    EXPECT_EQ(cre->GetActivity(), 1);
    EXPECT_EQ(ai->GetCurrentCommand(), nullptr);
    // Only-execute on an empty queue runs at once.
    EXPECT_NE(ai->AddCommand(AI_Follow), nullptr);
}

TEST_F(AiTest, PriorityRowsAreRequired) {
    // Identifier 3 gets a row that calls itself 4, which trips the identity check.
    SetAiPriorityLookup([](int32_t id, SAiCmdPriority* out) {
        *out = {id == 3 ? 4 : id, 1, 1, false};
        return true;
    });
    EXPECT_FALSE(CObjectAi::StaticInit(nullptr));
    EXPECT_TRUE(Logged("s_pAiPriority[i]->iCmdID == i"));
    // Here the row of 2 is filled in but reported as missing; the return value decides, not the
    // contents.
    SetAiPriorityLookup([](int32_t id, SAiCmdPriority* out) {
        *out = {id, 1, 1, false};
        return id != 2;
    });
    EXPECT_FALSE(CObjectAi::StaticInit(nullptr));
    EXPECT_TRUE(Logged("s_pAiPriority[i] != NULL"));
    // Good rows load again after two failures, so a failed StaticInit is not final.
    SetAiPriorityLookup(&Priorities);
    EXPECT_TRUE(CObjectAi::StaticInit(nullptr));
}

TEST_F(AiTest, AttackInRangeUsesTheSkillWithoutWalking) {
    CTestCre* target = Make(CTestCre::NPC, 310, 210, 5);   // 100 away, radius 20
    auto* attack = static_cast<SACAttack*>(ai->AddCommand(AI_Attack));
    attack->m_wId = 300;
    attack->m_nTargetId = target->GetId();
    attack->m_dwRange = 60;
    skills.uses = 1;
    cre->Tick(10);
    EXPECT_EQ(cre->GetObjectAction()->GetActionType(), ACT_Clear);
    EXPECT_EQ(skills.released, 1);
    // The operator is asked about 120, not the 60 set on the command.
    EXPECT_EQ(skills.checks, (std::vector<std::vector<int32_t>>{{300, target->GetId(), 120}}));
    EXPECT_EQ(ai->GetCurrentCommand(), attack);   // state 2, ends on the next tick
    cre->Tick(10);
    EXPECT_EQ(ai->GetCurrentCommand(), nullptr);
}

TEST_F(AiTest, RepeatingAttackStopsWhenTheSkillIsRefused) {
    CTestCre* target = Make(CTestCre::NPC, 310, 210, 5);
    auto* attack = static_cast<SACAttack*>(ai->AddCommand(AI_Attack));
    attack->m_wId = 300;
    attack->m_nTargetId = target->GetId();
    attack->m_dwRange = 60;
    attack->m_bRepeat = 1;
    skills.uses = 2;
    // The limit of 10 ticks keeps an attack that never stops from hanging the test.
    for (int32_t i = 0; i < 10 && ai->GetCurrentCommand(); ++i) cre->Tick(10);
    EXPECT_EQ(ai->GetCurrentCommand(), nullptr);
    EXPECT_EQ(skills.released, 2);
    // Two uses make three checks: 2 and 1 pass, 0 is refused, and that refusal ends the
    // repetition.
    EXPECT_EQ(skills.checks.size(), 3u);
}

TEST_F(AiTest, AttackOutOfRangeWalksUpFirst) {
    CTestCre* target = Make(CTestCre::NPC, 810, 210, 5);   // 600 away
    auto* attack = static_cast<SACAttack*>(ai->AddCommand(AI_Attack));
    attack->m_nTargetId = target->GetId();
    attack->m_dwRange = 60;
    skills.uses = 1;
    cre->Tick(10);
    ASSERT_EQ(cre->GetObjectAction()->GetActionType(), ACT_MoveTo);
    auto* walk = static_cast<CActionMoveTo*>(cre->GetObjectAction()->GetAction());
    // 80 is the range 60 plus the target's radius 20, which gives (730, 210); the walk aims at a
    // point 20 away from there, in a direction the test leaves open.
    EXPECT_NEAR(std::hypot(walk->m_fDestX - (810 - 80), walk->m_fDestY - 210), 20.0f, 0.01f);
    EXPECT_GT(RunOut(100, 200), 0);
    EXPECT_EQ(skills.released, 1);
    // Distance to the target's edge: the range of 60 with 30 to spare for the random part.
    EXPECT_LE(std::hypot(cre->GetPos().x - 810, cre->GetPos().y - 210) - 20, 60 + 30);
}

TEST_F(AiTest, FollowFailsBeyondThreeHundredAndWalksUpWithin) {
    CTestCre* far = Make(CTestCre::PLAIN, 560, 210);   // 350 away
    ai->AddFollow(far->GetId());
    cre->Tick(10);
    EXPECT_EQ(ai->GetCurrentCommand(), nullptr);
    EXPECT_EQ(cre->GetActivity(), 1);   // only the clear action

    CTestCre* near = Make(CTestCre::PLAIN, 460, 210);   // 250 away
    // Follow is only-execute, so this works only because the failed follow has already left the
    // queue.
    SACFollow* follow = ai->AddFollow(near->GetId());
    cre->Tick(10);
    ASSERT_EQ(cre->GetObjectAction()->GetActionType(), ACT_MoveTo);
    EXPECT_EQ(follow->m_nState, 0);
    auto* walk = static_cast<CActionMoveTo*>(cre->GetObjectAction()->GetAction());
    const float gap = std::hypot(walk->m_fDestX - 460, walk->m_fDestY - 210);
    // The destination keeps 60 from the target, give or take the random 20 and a little rounding.
    EXPECT_GE(gap, 60.0f - 20.01f);
    EXPECT_LE(gap, 60.0f + 20.01f);
    for (int32_t i = 0; i < 40; ++i) cre->Tick(100);
    EXPECT_EQ(follow->m_nState, 1);   // close, watching
    EXPECT_EQ(ai->GetCurrentCommand(), follow);
    // The target moves away: within about half a second the command starts over.
    ASSERT_TRUE(near->SetPosition(660, 210));
    // 600 ms, enough to pass the 512 ms interval at which a moved target is noticed.
    for (int32_t i = 0; i < 6; ++i) cre->Tick(100);
    EXPECT_EQ(follow->m_nState, 0);
    EXPECT_EQ(cre->GetObjectAction()->GetActionType(), ACT_MoveTo);
    // The target leaves the world: the command ends.
    world.DestroyObject(near, true);
    for (int32_t i = 0; i < 10 && ai->GetCurrentCommand(); ++i) cre->Tick(100);
    EXPECT_EQ(ai->GetCurrentCommand(), nullptr);
}

TEST_F(AiTest, WalkUpInteractsOnArrival) {
    CTestCre* npc = Make(CTestCre::NPC, 260, 210, 8);
    auto* talk = static_cast<SACMoveTo_XX*>(ai->AddCommand(AI_MoveTo_XX));
    talk->m_nArrivalAction = SACMoveTo_XX::ARRIVE_INTERACT;
    talk->m_nTargetId = npc->GetId();
    // At 50 units the creature is near enough to interact on its first tick, without a walk.
    cre->Tick(10);
    EXPECT_EQ(cre->interacted, std::vector<int32_t>{npc->GetId()});
    cre->Tick(10);
    EXPECT_EQ(ai->GetCurrentCommand(), nullptr);
}

TEST_F(AiTest, PathNodeWalkHopsFromNodeToNodeToTheGoal) {
    // From cell (30, 30), beside node 1, to (1010, 610) beyond the wall: nodes 1, 2, 3, 4, then the point.
    ASSERT_TRUE(cre->SetPosition(605, 605));
    SACMoveTo* walk = ai->AddMoveTo(0, 1010, 610);
    cre->Tick(10);
    ASSERT_EQ(walk->pFinalPathNode->m_iId, 4);
    std::vector<int32_t> visited;
    for (int32_t i = 0; i < 400 && ai->GetCurrentCommand(); ++i) {
        // The command goes back to its pool when it ends, so its node is read only while it is
        // still the current one. Ticks spent on the way to the same node give one entry.
        if (ai->GetCurrentCommand() == walk &&
            (visited.empty() || visited.back() != walk->pNextPathNode->m_iId))
            visited.push_back(walk->pNextPathNode->m_iId);
        cre->Tick(100);
    }
    EXPECT_EQ(visited, (std::vector<int32_t>{1, 2, 3, 4}));
    // The queue can empty before the last stretch is walked, so the position is checked only after
    // the action is done too.
    EXPECT_GT(RunOut(100, 100), 0);
    EXPECT_FLOAT_EQ(cre->GetPos().x, 1010.0f);
    EXPECT_FLOAT_EQ(cre->GetPos().y, 610.0f);
    EXPECT_EQ(cre->GetAi()->GetCurrentCommand(), nullptr);
    EXPECT_TRUE(g_aiChat.empty());
}

TEST_F(AiTest, PathNodeWalksThatCannotReachTheirGoal) {
    // Without a next hop the player is told and the command ends.
    ASSERT_TRUE(nodes.SetHop(1, 4, 0));
    ASSERT_TRUE(nodes.BuildIndex());
    ASSERT_TRUE(cre->SetPosition(605, 605));
    ai->AddMoveTo(0, 1010, 610);
    EXPECT_LT(RunOut(100, 200), 20000);
    const std::string told = "7:msg_atuo_walk2:" + std::to_string(cre->GetId()) + ":" + std::to_string(cre->GetId()) +
                             ":18";
    EXPECT_EQ(g_aiChat, std::vector<std::string>{told});
    EXPECT_EQ(ai->GetCurrentCommand(), nullptr);

    // A destination outside every loaded block: the player is told, an NPC is not.
    g_aiChat.clear();
    ai->AddMoveTo(0, -2000, 610);
    cre->Tick(10);
    EXPECT_EQ(ai->GetCurrentCommand(), nullptr);
    EXPECT_EQ(g_aiChat, std::vector<std::string>{told});
    CTestCre* npc = Make(CTestCre::NPC, 605, 605, 4);
    npc->GetAi()->AddMoveTo(0, -2000, 610);
    npc->Tick(10);
    EXPECT_EQ(npc->GetAi()->GetCurrentCommand(), nullptr);
    // Still the one message from the player's own failure above.
    EXPECT_EQ(g_aiChat.size(), 1u);
    EXPECT_FALSE(Logged("LOG_PROCESS_ERROR"));

    // A scene without waypoints: logged, and the command ends.
    scene->SetSceneId(8);
    ai->AddMoveTo(0, 1010, 610);
    cre->Tick(10);
    EXPECT_EQ(ai->GetCurrentCommand(), nullptr);
    EXPECT_TRUE(Logged("LOG_PROCESS_ERROR(it != g_mapPathNodeMgr.end())"));
    scene->SetSceneId(7);
}

}  // namespace

namespace {

TEST_F(AiTest, WorldStartNeedsThePriorityRows) {
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[game system]\n"));
    // Without a lookup the rows cannot be read, and the world's Init has to pass that failure on.
    SetAiPriorityLookup(nullptr);
    CGameWorld other;
    EXPECT_FALSE(other.Init(&ini));
    EXPECT_TRUE(Logged("CGameWorld::Init: \xB3\xF5\xCA\xBC\xBB\xAF 'ObjectAI' \xB4\xED\xCE\xF3\n"));
    // Called although Init failed, so Shutdown has to cope with a world that started only in part.
    other.Shutdown();
    SetAiPriorityLookup(&Priorities);
}

}  // namespace
