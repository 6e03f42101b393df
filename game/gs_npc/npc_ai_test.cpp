/*
 * Drives the NPC state machine and AI object one update at a time and compares what they did with
 * exact expected records. The state machine tests use a small machine that writes its callbacks to
 * a string; the others put an NPC on a test scene, with walking, script calls and rules replaced
 * by recorders. The clock is a global the tests set by hand and ticks are explicit calls, so
 * timing is repeatable. The fixture installs recorders, tables, seed and clock before a test and
 * removes the recorders and tables afterwards, because the code under test reaches them through
 * globals.
 */
#include "npc_ai.h"

#include "game_scene_test_util.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_rules_test_util.h"
#include "gs_skill_system.h"
#include "qv_clock.h"
#include "qv_math.h"
#include "res_loader.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace npc_ai_test {

// ---- state machine ----

class CTestFsm : public CFsm {
public:
    // The states are added by address and call back into this object, so they must live as long as
    // the machine; as members they do. The names bound here are the ones ChangeState and
    // IsCurrentState look up.
    CTestFsm() {
        a.Bind("A", this, &CTestFsm::AEnter, &CTestFsm::ATick, &CTestFsm::ALeave);
        b.Bind("B", this, &CTestFsm::BEnter, &CTestFsm::BTick, &CTestFsm::BLeave);
        AddNamedState(&a);
        AddNamedState(&b);
    }
    void InitOnTick() override { log += "init.tick "; }
    void InitOnLeave() override { log += "init.leave "; }
    void AEnter() { log += "A.enter "; }
    void ATick() { log += "A.tick "; }
    void ALeave() { log += "A.leave "; }
    void BEnter() { log += "B.enter "; }
    void BTick() { log += "B.tick "; }
    void BLeave() { log += "B.leave "; }
    CStateTm<CTestFsm> a, b;
    std::string log;
};

// A request only marks the next state; leave, enter and the first tick of the new state all run in
// one later update. A second request while one is pending carries out the pending one first, so no
// requested state is skipped.
TEST(AiStateMachine, ChangesOnlyAtTheNextUpdate) {
    struct Step {
        const char* action;   // "u" update, "A"/"B" request, "now N"
        const char* log;      // the calls the step made
        const char* current;
        const char* previous; // null: none
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The previous state is set when the request is made, not when the change happens. In the
    // second case, requesting A from init makes init the previous state at once; requesting B
    // first moves to A, then records A as previous while A is still current.
    const Case cases[] = {
        {"no request stays in init", {{"u", "init.tick ", "init", nullptr}}},
        {"second request carries out the first",
         {{"A", "", "init", "init"},
          {"B", "init.leave A.enter A.tick ", "A", "A"},
          {"u", "A.leave B.enter B.tick ", "B", "A"}}},
        {"the current state re-entered",
         {{"A", "", "init", "init"},
          {"u", "init.leave A.enter A.tick ", "A", "init"},
          {"A", "", "A", "A"},
          {"u", "A.leave A.enter A.tick ", "A", "A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestFsm fsm;
        for (const Step& step : c.steps) {
            // The log is emptied before the action, so the comparison sees the calls of this step
            // alone.
            fsm.log.clear();
            const std::string action = step.action;
            if (action == "u")
                fsm.Update();
            else
                EXPECT_TRUE(fsm.ChangeState(action == "A" ? static_cast<CState*>(&fsm.a) : &fsm.b));
            EXPECT_EQ(fsm.log, step.log) << action;
            EXPECT_STREQ(fsm.GetCurrentStateName(), step.current) << action;
            if (step.previous)
                EXPECT_STREQ(fsm.GetPreviousState()->GetName(), step.previous) << action;
            else
                EXPECT_EQ(fsm.GetPreviousState(), nullptr);
        }
    }
}

// The enter time is taken at the request: asked for at 1000 and entered by the update at 1007, the
// state reports 1000. Until that update the state is pending and does not count as current, by
// pointer or by name.
TEST(AiStateMachine, EnterTimeIsTheRequestsAndPendingIsNotCurrent) {
    CTestFsm fsm;
    qv_base::qvNowSeconds = 1000;
    EXPECT_TRUE(fsm.ChangeState("A"));
    EXPECT_FALSE(fsm.IsCurrentState(&fsm.a));
    EXPECT_FALSE(fsm.IsCurrentState("A"));
    EXPECT_EQ(fsm.GetPendingState(), &fsm.a);
    qv_base::qvNowSeconds = 1007;
    fsm.Update();
    EXPECT_TRUE(fsm.IsCurrentState(&fsm.a));
    EXPECT_TRUE(fsm.IsCurrentState("A"));
    EXPECT_EQ(fsm.a.GetEnterTime(), 1000u);
    EXPECT_EQ(fsm.GetPendingState(), nullptr);
    // Unknown names and null are refused with false rather than treated as faults.
    EXPECT_FALSE(fsm.ChangeState("Nowhere"));
    EXPECT_FALSE(fsm.ChangeState(static_cast<CState*>(nullptr)));
    EXPECT_FALSE(fsm.IsCurrentState(static_cast<const char*>(nullptr)));
}

// ---- AI object and movement on a scene ----

// Walks at once (or never, when stuck) and records the moves and script calls.
class CFakeEnvironment final : public IAiEnvironment {
public:
    // With teleport on, the creature stands at its goal as soon as the walk is ordered, so an
    // arrival can be seen on the next tick. With it off, the order is recorded and the creature
    // stays where it is.
    void MoveTo(CGameCreature* creature, float x, float y) override {
        moves.push_back({x, y});
        if (teleport) (void)creature->SetPosition(x, y);
    }
    bool IsWalking(const CGameCreature*) const override { return walking; }
    void CallScript(const char* function, std::span<const int32_t> args) override {
        std::string line = function;
        for (int32_t a : args) line += " " + std::to_string(a);
        scripts.push_back(line);
    }
    std::vector<std::pair<float, float>> moves;
    std::vector<std::string> scripts;
    bool teleport = true;
    bool walking = false;
};

class CArriveRules final : public CNpcRulesFake {
public:
    // Leaves out the NPC and the last number, so an expected entry reads as the function name, the
    // argument, a comma and the value.
    void CallAIScriptWith(CGameNpc*, const char* function, int32_t arg, int32_t value, int32_t) override {
        calls.push_back(std::string(function) + " " + std::to_string(arg) + "," + std::to_string(value));
    }
    std::vector<std::string> calls;
};

// Row ids shared by both tables that SetUp writes, so one number selects the NPC and its spawn
// row.
constexpr int32_t kGuard = 1;     // patrols 1, 2, 3
constexpr int32_t kTownsman = 2;  // idles with a move range
constexpr int32_t kSentry = 3;    // a patrol of one point
constexpr int32_t kStatue = 4;    // move range 0

struct NpcAiTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        files.Write("table/npc.csv", "ID,Type,Name,AttRange\r\n1,1,Guard,30\r\n2,1,Townsman,0\r\n3,1,Sentry,0\r\n"
                                     "4,1,Statue,0\r\n");
        // Patrol points are given in cells of 20 units: cell 102 100 is the position 2040, 2000,
        // and the sentry's 110 100 is 2200, 2000.
        files.Write("table/npc_rebirth.csv",
                    "ID,npcId,AIType,IsPatrol,IsDefaultPatrol,ViewRange,ControlRange,MoveRange,PatrolPath\r\n"
                    "1,1,monster,1,1,100,500,0,100 100;102 100;104 100\r\n"
                    "2,2,common,0,0,100,500,200,\r\n"
                    "3,3,common,1,1,100,500,0,110 100\r\n"
                    "4,4,common,0,0,100,500,0,\r\n");
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        // The load result is dropped, so this lookup of the last row is what shows that the
        // rebirth table was read; a failure prints the log.
        ASSERT_NE(GetNpcRebirthRes(kStatue), nullptr) << logText;
        SetAiEnvironment(&env);
        SetNpcRules(&rules);
        // At this rate an idle NPC with a free cell walks on every tick, which lets a test count
        // ticks and moves one to one. TearDown puts back 10.
        SetAiMoveRate(100);
        qv_base::qvmSRand(1);
        qv_base::qvNowSeconds = 5000;
        logText.clear();
    }
    void TearDown() override {
        // The recorders are members of the fixture, so the globals must let go of them before it
        // is destroyed. The tables are released last, after the scene and its NPCs are gone.
        SetAiEnvironment(nullptr);
        SetNpcRules(nullptr);
        SetAiMoveRate(10);
        world.FlushDestroyed();
        SceneTest::TearDown();
        GetSkillSystem()->ClearClasses();
        ReleaseAllResTables();
    }
    // Builds an NPC whose home is the given position. The row id is set before the AI is bound,
    // because BindRebirthRow needs it to find the row. The AI is "monster" for every row, even
    // those the table lists as "common".
    CGameNpc* Spawn(int32_t row, float x, float y) {
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        EXPECT_NE(npc, nullptr);
        if (!npc) return nullptr;
        npc->SetNpcId(row);
        // A maximum of 1000 makes one hit point a tenth of a percent, which the duel test relies
        // on.
        npc->GetAttr().MaxHp.m_nBase = 1000;
        npc->GetAttr().SetHp(1000);
        npc->EnterScene(scene, x, y, 0);
        npc->SetDir({0, 1, 0});
        npc->SetAI("monster", nullptr);
        EXPECT_TRUE(npc->GetAI()->SetOwner(npc));
        EXPECT_TRUE(npc->GetAI()->BindRebirthRow());
        return npc;
    }
    // Calls Update directly and does not ask CanTick, so the freeze after binding does not hold
    // these ticks back.
    static void Ticks(CAIObject* ai, int n) {
        for (int i = 0; i < n; ++i) ai->Update();
    }

    ResFiles files;
    CFakeEnvironment env;
    CArriveRules rules;
};

// The first attack ends the freeze and is reported to the rules once; a second one is accepted but
// not reported again until ResetOnReturn arms the report anew.
TEST_F(NpcAiTest, FreezeFirstAttackAndRefusedMessages) {
    CGameNpc* npc = Spawn(kStatue, 2000, 2000);
    CAIObject* ai = npc->GetAI();
    EXPECT_FALSE(ai->CanTick());   // frozen for 10 s after binding
    // The message carries its argument count, here 2, then the attacker's id and the NPC's own id.
    SAiMessage attacked{AI_MSG_BEATTACKED, 2, {77, npc->GetId()}};
    EXPECT_TRUE(ai->OnMessage(attacked));
    EXPECT_TRUE(ai->CanTick());
    EXPECT_TRUE(ai->OnMessage(attacked));
    EXPECT_EQ(rules.calls, (std::vector<std::string>{"OnFirstBeAttacked 77,0"}));
    npc->ResetOnReturn();
    EXPECT_TRUE(ai->OnMessage(attacked));
    EXPECT_EQ(rules.calls.size(), 2u);

    // A wrong count is refused with the message's name; the base has no effect.
    EXPECT_FALSE(ai->OnMessage(SAiMessage{AI_MSG_BEDAMAGED, 2, {77, npc->GetId()}}));
    EXPECT_EQ(logText, "[AI Error]Msg msg_bedamaged Format Error\n");
    // A captor's attacker who already left is not touched.
    EXPECT_TRUE(ai->OnMessage(SAiMessage{AI_MSG_CAPTOR_BEATTACKED, 2, {123456, 1}}));
    EXPECT_TRUE(npc->GetHateList().empty());
    EXPECT_TRUE(ai->IsOutOfAttackRange(nullptr));

    // A walk without a scene is a program fault: the engine's assertion text is thrown.
    npc->LeaveScene();
    EXPECT_THROW(ai->MoveTo(10, 10), const char*);

    // A disabled AI neither ticks nor accepts a message it took before.
    ai->SetDisabled(true);
    EXPECT_FALSE(ai->CanTick());
    EXPECT_FALSE(ai->OnMessage(attacked));
}

// The talk script runs on each of the three ticks, not just on entry. Its arguments are the NPC's
// id, the row 4 and the clock value 5000, which does not move during the test.
TEST_F(NpcAiTest, TalkCallsTheScriptEveryTick) {
    CGameNpc* npc = Spawn(kStatue, 2000, 2000);
    CAIObject* ai = npc->GetAI();
    Ticks(ai, 2);
    EXPECT_TRUE(ai->IsCurrentState("Idle"));
    EXPECT_TRUE(ai->ChangeState("Talk"));
    Ticks(ai, 3);
    const std::string talk = "OnTalk " + std::to_string(npc->GetId()) + " 4 5000";
    EXPECT_EQ(env.scripts, (std::vector<std::string>{talk, talk, talk}));
}

// Candidates lie four cells from home along one axis, which is 4 * 20 = 80 units, so the distances
// in x and y add up to 80 whichever one is drawn.
TEST_F(NpcAiTest, RandomWalksStayNearHome) {
    CGameNpc* npc = Spawn(kTownsman, 2000, 2000);
    CAIObject* ai = npc->GetAI();
    // The NPC stays at home while its walks are recorded, so each tick starts from the same place.
    env.teleport = false;
    // All four candidate cells blocked: the drawn point is (0, 0), never walked to.
    for (auto [cx, cy] : {std::pair{100, 104}, {100, 96}, {96, 100}, {104, 100}}) kbx.Set(cx, cy, 0x01);
    Ticks(ai, 12);
    EXPECT_TRUE(env.moves.empty());
    for (auto [cx, cy] : {std::pair{100, 104}, {100, 96}, {96, 100}, {104, 100}}) kbx.Set(cx, cy, 0);
    Ticks(ai, 4);
    ASSERT_EQ(env.moves.size(), 4u);
    for (auto [x, y] : env.moves) EXPECT_FLOAT_EQ(std::abs(x - 2000) + std::abs(y - 2000), 80.0f);

    // Farther than 180 from home: straight home.
    (void)npc->SetPosition(2300, 2000);
    env.moves.clear();
    Ticks(ai, 1);
    EXPECT_EQ(env.moves, (std::vector<std::pair<float, float>>{{2000, 2000}}));

    // A point whose x is 0 is no point.
    CGameNpc* edge = Spawn(kTownsman, 80, 2000);
    env.moves.clear();
    Ticks(edge->GetAI(), 30);
    EXPECT_FALSE(env.moves.empty());
    for (auto [x, y] : env.moves) EXPECT_NE(x, 0.0f);
}

// The NPC arrives at once, so seven ticks give seven arrivals: 1, 2, 3, then back over 2 to 1 and
// out again. The second number of a report is 1 at the last point of the path and 0 elsewhere.
TEST_F(NpcAiTest, PatrolWalksThePathBackAndForth) {
    CGameNpc* npc = Spawn(kGuard, 2000, 2000);
    CAIObject* ai = npc->GetAI();
    Ticks(ai, 2);   // init, then Idle sends it on patrol
    Ticks(ai, 7);
    EXPECT_TRUE(ai->IsCurrentState("Patrol"));
    EXPECT_EQ(rules.calls, (std::vector<std::string>{"OnArrive 1,0", "OnArrive 2,0", "OnArrive 3,1", "OnArrive 2,0",
                                                     "OnArrive 1,0", "OnArrive 2,0", "OnArrive 3,1"}));

    // One point: reached, reported once, then the NPC stands there.
    rules.calls.clear();
    CGameNpc* sentry = Spawn(kSentry, 2000, 2000);
    Ticks(sentry->GetAI(), 8);
    EXPECT_EQ(rules.calls, (std::vector<std::string>{"OnArrive 1,1"}));
    EXPECT_FLOAT_EQ(sentry->GetPos().x, 2200.0f);

    // Points off the walk grid are dropped with an error.
    logText.clear();
    // Two of the three points are off the grid; the one kept holds its own index 2 and is not
    // renumbered.
    const SAiPathPoint path[] = {{-500, 100, 1}, {2100, 2000, 2}, {99999, 10, 3}};
    ai->SetPatrolPath(path);
    ASSERT_EQ(ai->GetPatrolPath().size(), 1u);
    EXPECT_EQ(ai->GetPatrolPath()[0].index, 2);
    EXPECT_NE(logText.find("outside the scene"), std::string::npos);
}

// The limit is passed only when more than ten seconds have gone by: at 5010 the NPC is still at
// 2400, at 5011 it is put at its home, and the update after that brings Idle.
TEST_F(NpcAiTest, ReturnGivesUpAfterTenSeconds) {
    CGameNpc* npc = Spawn(kStatue, 2000, 2000);
    CAIObject* ai = npc->GetAI();
    Ticks(ai, 2);
    env.walking = true;   // the walk home never ends
    env.teleport = false;
    (void)npc->SetPosition(2400, 2000);
    EXPECT_TRUE(ai->ChangeState("Return"));
    ai->Update();
    qv_base::qvNowSeconds += 10;
    ai->Update();
    EXPECT_FLOAT_EQ(npc->GetPos().x, 2400.0f);   // exactly 10 s: still walking
    qv_base::qvNowSeconds += 1;
    ai->Update();
    EXPECT_FLOAT_EQ(npc->GetPos().x, 2000.0f);
    ai->Update();
    EXPECT_TRUE(ai->IsCurrentState("Idle"));
}

// The direction has length 2, yet a distance of 10 moves the point by 10, so the helpers must
// normalise it. Facing along y, right is the side of growing x.
TEST_F(NpcAiTest, GeometryAndDoorCells) {
    const qv_base::QvVector3 pos{100, 100, 0};
    const qv_base::QvVector3 dir{0, 2, 0};   // not normalised
    EXPECT_EQ(GetFrontPos(pos, dir, 10), (qv_base::QvVector3{100, 110, 0}));
    EXPECT_EQ(GetBackPos(pos, dir, 10), (qv_base::QvVector3{100, 90, 0}));
    EXPECT_EQ(GetRightPos(pos, dir, 10), (qv_base::QvVector3{110, 100, 0}));
    EXPECT_EQ(GetLeftPos(pos, dir, 10), (qv_base::QvVector3{90, 100, 0}));

    CGameNpc* door = Spawn(kStatue, 3000, 3000);
    // Clearing the door must not free this cell. The copies taken before and after span cells 130
    // to 169 both ways, around the door at cell 3000 / 20 = 150.
    kbx.Set(150, 150, 0x01);   // a cell of the door's line that was blocked before
    std::vector<uint8_t> before;
    for (int y = 130; y < 170; ++y)
        for (int x = 130; x < 170; ++x) before.push_back(*kbx.scene.GetCell(x, y));
    SetDoorCells(door);
    EXPECT_TRUE(scene->IsCellBlockedAt(3000, 3000));
    EXPECT_TRUE(scene->IsCellBlockedAt(3000 + 220, 3020));
    EXPECT_TRUE(scene->IsCellMarkedAt(3000, 2950));
    ClearDoorCells(door);
    std::vector<uint8_t> after;
    for (int y = 130; y < 170; ++y)
        for (int x = 130; x < 170; ++x) after.push_back(*kbx.scene.GetCell(x, y));
    EXPECT_EQ(before, after);
    // Null is accepted and must simply return.
    SetDoorCells(nullptr);
}

// Entering combat moves both home and start to the place where the fight began, here patrol point
// 2 at 2040, so a later return does not lead to the spawn at 2000.
TEST_F(NpcAiTest, AFightOnPatrolMakesItsStartTheNewHome) {
    CGameNpc* npc = Spawn(kGuard, 2000, 2000);
    CAIObject* ai = npc->GetAI();
    Ticks(ai, 3);   // init, Idle, then Patrol reaches point 1 and walks to point 2
    ASSERT_FLOAT_EQ(npc->GetPos().x, 2040.0f);
    CGameCreature* foe = Make(CTestCre::USER, 2060, 2000);
    npc->SetTarget(foe);
    Ticks(ai, 2);
    EXPECT_TRUE(ai->IsCurrentState("Combat"));
    EXPECT_FLOAT_EQ(ai->GetHomeX(), 2040.0f);
    EXPECT_FLOAT_EQ(ai->GetStartX(), 2040.0f);

    // The fight drifts away; the give-up returns it to where it began, not to its spawn.
    (void)npc->SetPosition(2300, 2100);
    npc->SetTarget(nullptr);
    env.walking = true;
    EXPECT_TRUE(ai->ChangeState("Return"));
    ai->Update();
    qv_base::qvNowSeconds += 11;
    Ticks(ai, 2);
    EXPECT_FLOAT_EQ(npc->GetPos().x, 2040.0f);
    EXPECT_TRUE(ai->IsCurrentState("Idle"));
    env.walking = false;
    // Drops the arrivals from before the fight, so the list shows that the patrol resumes at point
    // 2 instead of starting over.
    rules.calls.clear();
    Ticks(ai, 3);   // back on patrol, on toward its current point (2), then on along the path
    EXPECT_EQ(rules.calls, (std::vector<std::string>{"OnArrive 2,0", "OnArrive 3,1", "OnArrive 2,0"}));
}

// The share is a whole percentage: 19 of 1000 is 1.9 percent and is reported as 1, followed by the
// opponent's id.
TEST_F(NpcAiTest, DuelEndReportsTheHitPointShareRoundedDown) {
    CGameNpc* npc = Spawn(kStatue, 2000, 2000);
    CAIObject* ai = npc->GetAI();
    Ticks(ai, 2);
    npc->SetDuelOpponentId(321);
    EXPECT_TRUE(ai->ChangeState("Duel"));
    ai->Update();   // no one to fight: Return is requested
    EXPECT_EQ(rules.calls, (std::vector<std::string>{"OnStartDuel 321,0"}));
    // Set between the two updates because the share is worked out when the Duel state is left,
    // which the next update does.
    npc->GetAttr().SetHp(19);   // 1.9 % of 1000
    ai->Update();
    EXPECT_TRUE(ai->IsCurrentState("Return"));
    // The duel ends before the way home begins (and with it "OnLeaveBattle").
    ASSERT_GE(rules.calls.size(), 2u);
    EXPECT_EQ(rules.calls[rules.calls.size() - 2], "OnEndDuel 1,321");
    EXPECT_EQ(rules.calls.back(), "OnLeaveBattle 0,0");
    EXPECT_EQ(npc->GetDuelOpponentId(), 0);
}

}  // namespace npc_ai_test
