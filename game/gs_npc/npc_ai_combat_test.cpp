// The AI's fighting, its kinds and its manager on a fake scene and clock.
#include "npc_ai.h"

#include "game_grid_pairs.h"
#include "game_scene_test_util.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_rules_test_util.h"
#include "gs_skill_system.h"
#include "npc_ai_kinds.h"
#include "npc_ai_mgr.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_math.h"
#include "res_loader.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <typeinfo>
#include <string>
#include <vector>

namespace npc_ai_combat_test {

// Walks at once; knows the skills it is told of and records every release.
class CFightEnvironment final : public IAiEnvironment {
public:
    // Every order is recorded. With teleport on the creature arrives at once, so no walk has to be
    // simulated; with it off the creature stays put, as if before a wall.
    void MoveTo(CGameCreature* creature, float x, float y) override {
        moves.push_back({x, y});
        if (teleport) (void)creature->SetPosition(x, y);
    }
    bool IsWalking(const CGameCreature*) const override { return walking; }
    void CallScript(const char* function, std::span<const int32_t>) override { scripts.push_back(function); }
    // A skill missing from the map is unknown to the AI. Erasing the weapon's entry therefore
    // leaves an NPC without a normal attack.
    bool GetSkillInfo(CGameCreature*, int32_t skillId, SAiSkillInfo& out) override {
        auto it = skills.find(skillId);
        if (it == skills.end()) return false;
        out = it->second;
        return true;
    }
    bool CanUseSkill(CGameCreature*, int32_t skillId, CGameCreature*, float, float, int32_t) override {
        return skills.count(skillId) != 0 && usable;
    }
    bool CanUseNormalAttack(CGameCreature*, int32_t) override { return true; }
    int32_t GetSkillPreTime(CGameCreature*, int32_t) override { return preTime; }
    bool HasEffect(CGameCreature*, int32_t effectId) override { return effectId == effect; }
    // A release at a place has no target and is recorded with target id 0. The answer is always
    // success, so Attack stores the time of each normal attack.
    bool ReleaseSkill(CGameCreature*, int32_t skillId, CGameCreature* target, float x, float y) override {
        releases.push_back({skillId, target ? target->GetId() : 0, x, y});
        return true;
    }
    struct Release {
        int32_t skill;
        int32_t target;
        float x;
        float y;
    };
    std::map<int32_t, SAiSkillInfo> skills;
    std::vector<std::pair<float, float>> moves;
    std::vector<std::string> scripts;
    std::vector<Release> releases;
    // In milliseconds, as Attack divides it by 1000 before adding it to the pose time.
    int32_t preTime = 0;
    int32_t effect = 0;
    bool usable = true;
    bool teleport = true;
    bool walking = false;
};

class CCallRules final : public CNpcRulesFake {
public:
    // Keeps only the function name, in call order; the three numbers are dropped.
    void CallAIScriptWith(CGameNpc*, const char* function, int32_t, int32_t, int32_t) override {
        calls.push_back(function);
    }
    std::vector<std::string> calls;
};

// npc.csv and npc_rebirth.csv rows of the fights.
constexpr int32_t kFighter = 1;     // faction 1, view 300, control 500, courage 1, attack range 50, speed 2
constexpr int32_t kCoward = 2;      // as the fighter with courage 0
constexpr int32_t kKin = 3;         // faction 1, a monster that idles
constexpr int32_t kLoner = 4;       // view 0
constexpr int32_t kNoFaction = 5;   // faction 0
constexpr int32_t kCaster = 6;      // skill 5 at rate 1
constexpr int32_t kHunter = 7;      // active, view 300, control 500
constexpr int32_t kMinion = 8;      // move range 100
constexpr int32_t kGate = 9;        // a door row (type 3)
constexpr int32_t kCrier = 10;      // a town NPC on a two-point path
constexpr int32_t kWeapon = 0;      // the weapon skill of an NPC without a weapon

// Shared ground of these tests: small tables, a fake environment and fake rules, a fixed random
// seed and a clock that moves only when a test sets it.
struct NpcAiCombatTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        pairs.Listen(broadcast);   // who sees whom, as a server keeps it
        files.Write("table/npc.csv",
                    "ID,Type,Name,AttRange,AttSpeed,Skills\r\n"
                    "1,1,Fighter,50,2,\r\n2,1,Coward,50,2,\r\n3,1,Kin,50,2,\r\n4,1,Loner,50,2,\r\n"
                    "5,1,Plain,50,2,\r\n6,1,Caster,50,2,\"5,1\"\r\n7,1,Hunter,50,2,\r\n8,1,Minion,50,2,\r\n");
        // Rows 1 to 9 leave out the three patrol columns at the end; only the town NPC of row 10
        // fills them.
        files.Write("table/npc_rebirth.csv",
                    "ID,npcId,AIType,IsActive,Faction,ViewRange,ControlRange,MoveRange,Courage,IsPatrol,IsDefaultPatrol,PatrolPath\r\n"
                    "1,1,monster,0,1,300,500,0,1\r\n2,2,monster,0,1,300,500,0,0\r\n3,3,monster,0,1,300,2000,0,1\r\n"
                    "4,4,monster,0,1,0,500,0,1\r\n5,5,monster,0,0,300,500,0,1\r\n6,6,monster,0,1,300,500,0,1\r\n"
                    "7,7,monster,1,1,300,500,0,1\r\n8,8,underling,0,1,300,500,100,1\r\n9,9,door,0,0,100,500,0,1\r\n"
                    "10,10,common,0,0,100,500,0,1,1,1,110 100;120 100\r\n");
        files.Write("table/task.csv", "ID,accept_party,related_type\r\n5,all,2\r\n");   // a capture task
        SResLoadOptions options;
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        // The result of the load is discarded above, so this row is the proof that the tables were
        // read. On failure the load's log is printed.
        ASSERT_NE(GetNpcRebirthRes(kMinion), nullptr) << logText;
        // Kept aside because logText is cleared at the end of SetUp, so that tests see only the
        // lines they cause.
        loadLog = logText;
        env.skills[kWeapon] = SAiSkillInfo{1, 0, 1, 50, 0};
        SetAiEnvironment(&env);
        SetNpcRules(&rules);
        qv_base::qvmSRand(1);
        qv_base::qvNowSeconds = 5000;
        logText.clear();
    }
    // The fakes are taken out first, since they are members of the fixture and must not stay
    // registered after it. The tables go last, as NPC code looks up its rows by id.
    void TearDown() override {
        SetAiEnvironment(nullptr);
        SetNpcRules(nullptr);
        world.FlushDestroyed();
        pairs.Stop();
        SceneTest::TearDown();
        GetSkillSystem()->ClearClasses();
        ReleaseAllResTables();
    }
    // Makes an NPC that is ready to fight. The row id is set before the AI, whose rows are found
    // by it, and the AI type comes from the argument, not from the table. With 1000 hit points a
    // tenth of a percent is one point.
    CGameNpc* Spawn(int32_t row, float x, float y, const char* type = "monster") {
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        EXPECT_NE(npc, nullptr);
        if (!npc) return nullptr;
        npc->SetNpcId(row);
        npc->GetAttr().MaxHp.m_nBase = 1000;
        npc->GetAttr().SetHp(1000);
        npc->EnterScene(scene, x, y, 0);
        npc->SetDir({0, 1, 0});
        npc->SetAI(type, nullptr);
        return npc;
    }
    CGameCreature* User(float x, float y) { return Make(CTestCre::USER, x, y); }
    // A requested state is entered on a later update, so two ticks are needed to bring a new
    // monster from init to Idle.
    static void Ticks(CAIObject* ai, int n) {
        for (int i = 0; i < n; ++i) ai->Update();
    }
    // Tells apart a creature that is not on the list, -1, from one that is on it with 0 hate.
    int32_t Hate(CGameNpc* npc, CGameCreature* c) const {
        const SHateEntry* entry = npc->FindHate(c);
        return entry ? entry->m_nHate : -1;
    }

    ResFiles files;
    std::string loadLog;
    CGridPairKeeper pairs;
    CFightEnvironment env;
    CCallRules rules;
};

// The current target has 100 hate in every case, so the bar is 110 for a normal attack and 130 for
// an approach. Each kind is tried just above its bar and at or below it.
TEST_F(NpcAiCombatTest, HateTargetSticksByItsFactor) {
    struct Case {
        const char* name;
        float topDistance;   // 40: within attack range (mode 3); 200: must be approached (mode 2)
        int32_t topHate;
        bool switches;
    };
    const Case cases[] = {
        {"normal attack, 112 beats 110", 40, 112, true},
        {"normal attack, 110 is not more than 110", 40, 110, false},
        {"approach, 125 is not more than 130", 200, 125, false},
        {"approach, 131 beats 130", 200, 131, true},
    };
    // Creatures of earlier cases stay in the scene. They do not disturb the later ones, because
    // each new NPC has its own hate list and target.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGameNpc* npc = Spawn(kFighter, 2000, 2000);
        CGameCreature* cur = User(2030, 2000);
        CGameCreature* top = User(2000, 2000 + c.topDistance);
        npc->AddHate(cur, 100, 2);
        npc->AddHate(top, c.topHate, 2);
        // Set after both calls of AddHate, so that the weaker hater is surely the current target
        // when the choice begins.
        npc->SetTarget(cur);
        CGameCreature* chosen = npc->GetAI()->GetHateTarget();
        EXPECT_EQ(chosen, c.switches ? top : cur);
        EXPECT_EQ(npc->GetTargetId(), chosen->GetId());
    }
}

TEST_F(NpcAiCombatTest, HateTargetDropsWhatItCannotFight) {
    // No weapon skill: the top hater cannot be attacked, and the current target goes too.
    CGameNpc* npc = Spawn(kFighter, 2000, 2000);
    CGameCreature* cur = User(2030, 2000);
    CGameCreature* top = User(2040, 2000);
    npc->AddHate(cur, 100, 2);
    npc->AddHate(top, 150, 2);
    npc->SetTarget(cur);
    // With no weapon data and no skills in its row, SelectTarget leaves the mode at none for the
    // top hater, and GetHateTarget then gives up the current target as well.
    env.skills.erase(kWeapon);
    EXPECT_EQ(npc->GetAI()->GetHateTarget(), nullptr);
    EXPECT_EQ(npc->GetTargetId(), 0);
    env.skills[kWeapon] = SAiSkillInfo{1, 0, 1, 50, 0};

    // Beyond control range and to be approached: off the hate list, and the next one taken at once.
    CGameNpc* other = Spawn(kFighter, 4000, 4000);
    // 600 away, against a control range of 500. The first round picks this one for its 200 hate
    // and drops it, and the second round takes the other.
    CGameCreature* far = User(4600, 4000);
    CGameCreature* near = User(4100, 4000);
    other->AddHate(far, 200, 2);
    other->AddHate(near, 100, 2);
    EXPECT_EQ(other->GetAI()->GetHateTarget(), near);
    EXPECT_EQ(other->FindHate(far), nullptr);
    // The one that is left stands 100 away, beyond the attack range of 50 but inside the control
    // range, so it is approached and kept.
    EXPECT_EQ(other->GetAI()->GetAttackMode(), AI_ATTACK_CLOSE_IN);
}

TEST_F(NpcAiCombatTest, NormalAttacksAndSkillsKeepTheirPace) {
    CGameNpc* npc = Spawn(kFighter, 2000, 2000);
    CAIObject* ai = npc->GetAI();
    CGameCreature* foe = User(2030, 2000);
    ai->SelectTarget(foe, false);
    ASSERT_EQ(ai->GetAttackMode(), AI_ATTACK_NORMAL);
    // AttSpeed 2: one attack per 2 s of the clock, ticks every half second.
    for (int step = 0; step < 12; ++step) {
        // Integer division gives two steps per second, so the clock runs from 5000 to 5005 in
        // twelve steps.
        qv_base::qvNowSeconds = 5000 + uint32_t(step / 2);
        ai->Attack(foe);
    }
    ASSERT_EQ(env.releases.size(), 3u);   // at 5000, 5002 and 5004
    EXPECT_EQ(env.releases[0].target, foe->GetId());

    // PoseTime 1500 and pre-time 500: 2 s in all before the next cast.
    env.releases.clear();
    CGameNpc* caster = Spawn(kCaster, 3000, 3000);
    CGameCreature* target = User(3030, 3000);
    // The last value is the pose time. Together with the pre-time below it makes 1.5 + 0.5 = 2.0
    // seconds.
    env.skills[5] = SAiSkillInfo{1, 0, 1, 300, 1500};
    env.preTime = 500;
    qv_base::qvNowSeconds = 6000;
    caster->GetAI()->SelectTarget(target, false);
    ASSERT_EQ(caster->GetAI()->GetAttackMode(), AI_ATTACK_SKILL);
    EXPECT_EQ(caster->GetAI()->GetChosenSkill(), 5u);
    std::vector<uint32_t> casts;
    // Attack is called without a new SelectTarget, so the skill mode holds throughout and only the
    // pace decides. At 6001 the busy time of 2.0 exceeds the 1 second elapsed; at 6002 it no
    // longer does.
    for (uint32_t t = 6000; t <= 6005; ++t) {
        qv_base::qvNowSeconds = t;
        const size_t before = env.releases.size();
        caster->GetAI()->Attack(target);
        if (env.releases.size() > before) casts.push_back(t);
    }
    EXPECT_EQ(casts, (std::vector<uint32_t>{6000, 6002, 6004}));
    EXPECT_EQ(env.releases[0].skill, 5);
    EXPECT_EQ(env.releases[0].target, target->GetId());
    // Within a second of the last cast the skills are not even considered.
    qv_base::qvNowSeconds = 6005;
    // The last cast was at 6004, so one second has passed and the skill loop is skipped. The
    // target is 30 away, within attack range, which leaves the weapon.
    caster->GetAI()->SelectTarget(target, false);
    EXPECT_EQ(caster->GetAI()->GetAttackMode(), AI_ATTACK_NORMAL);
}

TEST_F(NpcAiCombatTest, CowardFleesTowardItsKinOncePerFight) {
    CGameNpc* kin = Spawn(kKin, 2500, 2000);
    // GetFleePoint counts only kin that idle or patrol, so the kin has to leave init before the
    // coward looks for it.
    Ticks(kin->GetAI(), 2);
    ASSERT_TRUE(kin->GetAI()->IsCurrentState("Idle"));
    CGameNpc* coward = Spawn(kCoward, 2000, 2000);
    CAIObject* ai = coward->GetAI();
    CGameCreature* foe = User(2030, 2000);
    // The limit is 1000 / 5 = 200, and 190 lies below it.
    coward->GetAttr().SetHp(190);   // 19 %
    ai->SelectTarget(foe, false);
    ASSERT_EQ(ai->GetAttackMode(), AI_ATTACK_FLEE);
    // The view range of 300 less 40 gives the 260. The kin stands at 2500, and 2500 - 260 = 2240.
    EXPECT_NEAR(ai->GetStoredFleePoint().x, 2240.0f, 0.01f);   // 260 short of the kin
    EXPECT_NEAR(ai->GetStoredFleePoint().y, 2000.0f, 0.01f);
    ai->Attack(foe);
    EXPECT_EQ(env.moves.back(), (std::pair<float, float>{2240.0f, 2000.0f}));
    // Attack only asked for Runaway; this update enters it.
    ai->Update();
    EXPECT_TRUE(ai->IsCurrentState("Runaway"));
    // Once per fight: the next choice fights on.
    ai->SelectTarget(foe, false);
    EXPECT_NE(ai->GetAttackMode(), AI_ATTACK_FLEE);
    EXPECT_FALSE(ai->MayFlee());
    // Home again, it may flee once more.
    EXPECT_TRUE(ai->ChangeState("Return"));
    ai->Update();
    EXPECT_TRUE(ai->MayFlee());
}

TEST_F(NpcAiCombatTest, CallForHelpReachesOnlyTheFaction) {
    struct Case {
        const char* name;
        int32_t caller;
        bool helped;
    };
    const Case cases[] = {{"faction 1, view 300", kFighter, true},
                          {"view range 0", kLoner, false},
                          {"faction 0", kNoFaction, false}};
    // Cases lie 1500 apart, far beyond the view range of 300, so a call cannot reach the kin of
    // another case.
    float x = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x += 1500;
        CGameNpc* kin = Spawn(kKin, x + 100, 2000);
        // Only kin in Idle both take the attacker as target and add it to their list, and the two
        // checks at the end look for both.
        Ticks(kin->GetAI(), 2);
        CGameNpc* caller = Spawn(c.caller, x, 2000);
        CGameCreature* foe = User(x - 50, 2000);
        caller->GetAI()->CallForHelp(foe);
        EXPECT_EQ(kin->FindHate(foe) != nullptr, c.helped);
        EXPECT_EQ(kin->GetTargetId() == foe->GetId(), c.helped);
    }
}

TEST_F(NpcAiCombatTest, CloseInStepsAndTheLeash) {
    CGameNpc* npc = Spawn(kFighter, 2000, 2000);
    CAIObject* ai = npc->GetAI();
    CGameCreature* foe = User(2020, 2000);
    float x = 0;
    float y = 0;
    // The two stand 20 apart. A false answer also means that CloseIn orders no move.
    EXPECT_FALSE(ai->GetChasePoint(foe, x, y));   // within 30: no step
    (void)foe->SetPosition(2300, 2000);
    ai->SelectTarget(foe, false);
    ASSERT_EQ(ai->GetAttackMode(), AI_ATTACK_CLOSE_IN);
    env.teleport = false;   // a wall: it never moves
    // The stored chase position is not yet the NPC's own, so this step counts as a move and leaves
    // the count at 0.
    ai->Attack(foe);          // the first step starts the count
    // Twenty steps on the spot bring the count to 20. The limit has to be exceeded, so no change
    // of state is pending yet.
    for (int i = 0; i < 20; ++i) ai->Attack(foe);
    EXPECT_EQ(ai->GetStuckCount(), 20);
    EXPECT_EQ(ai->GetPendingState(), nullptr);
    ai->Attack(foe);          // the twenty-first step without moving
    EXPECT_EQ(ai->GetStuckCount(), 21);
    ASSERT_NE(ai->GetPendingState(), nullptr);
    ai->Update();
    EXPECT_TRUE(ai->IsCurrentState("Return"));
}

// The distances run along one axis, so they can be read directly against the hunter's view range
// of 300; 301 is just outside it.
TEST_F(NpcAiCombatTest, MonsterPicksTheFarthestEnemyWithinView) {
    struct Case {
        const char* name;
        std::vector<float> enemies;   // distances east of the monster
        int chosen;                   // index, -1 none
    };
    const Case cases[] = {{"near and far: the far one", {10, 200}, 1},
                          {"near alone is chosen", {10}, 0},
                          {"beyond view range", {301}, -1}};
    float y = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own row 1500 farther on, so the users of earlier cases are out of
        // view.
        y += 1500;
        CGameNpc* npc = Spawn(kHunter, 2000, y);
        std::vector<CGameCreature*> users;
        for (float d : c.enemies) users.push_back(User(2000 + d, y));
        CGameCreature* found = npc->GetAI()->FindTarget();
        EXPECT_EQ(found, c.chosen < 0 ? nullptr : users[size_t(c.chosen)]);
        if (found) {
            // FindTarget puts its choice on the hate list with 0 hate, which differs from the -1
            // of a creature that is not listed.
            EXPECT_EQ(Hate(npc, found), 0);
        }
    }
}

TEST_F(NpcAiCombatTest, KindsAsTheirTypesSay) {
    // A null NPC that is attacked gains hate and stays.
    CGameNpc* dummy = Spawn(kFighter, 2000, 2000, "null");
    CGameCreature* foe = User(2030, 2000);
    Ticks(dummy->GetAI(), 2);
    // The parameters are the attacker, the one hit and the damage, and the number before them is
    // their count. The damage of 40 turns up as hate below.
    EXPECT_TRUE(dummy->GetAI()->OnMessage(SAiMessage{AI_MSG_BEDAMAGED, 3, {foe->GetId(), dummy->GetId(), 40}}));
    Ticks(dummy->GetAI(), 3);
    EXPECT_EQ(Hate(dummy, foe), 40);
    EXPECT_TRUE(env.moves.empty());
    EXPECT_FLOAT_EQ(dummy->GetPos().x, 2000.0f);

    // An underling with its boss 900 away stops fighting and follows.
    CGameNpc* boss = Spawn(kKin, 3000, 3000);
    CGameNpc* minion = Spawn(kMinion, 3900, 3000, "monster");
    // Spawn passes no boss, so the NPC starts as a monster and is given its underling AI here,
    // together with the boss.
    minion->SetAI("underling", boss);
    ASSERT_EQ(minion->GetAI()->GetType(), "underling");
    CGameCreature* prey = User(3930, 3000);
    minion->SetTarget(prey);
    ASSERT_TRUE(minion->GetAI()->ChangeState("Combat"));
    minion->GetAI()->Update();
    minion->GetAI()->Update();
    EXPECT_TRUE(minion->GetAI()->IsCurrentState("Follow"));

    // Its boss's attacker message naming another boss is refused with a log.
    logText.clear();
    // The second parameter should be the underling's own boss. The dummy is not, so the message is
    // answered with false.
    EXPECT_FALSE(minion->GetAI()->OnMessage(SAiMessage{AI_MSG_BOSS_BEATTACKED, 2, {prey->GetId(), dummy->GetId()}}));
    EXPECT_EQ(logText, "[AI Error] msg_boss_beattacked Para Error\n");

    // A companion pet 450 from its master is put beside it; 350 away it walks.
    struct PetCase {
        float distance;
        bool placed;
    };
    for (const PetCase& c : {PetCase{450, true}, PetCase{350, false}}) {
        SCOPED_TRACE(c.distance);
        CGameCreature* master = User(5000, 5000);
        master->SetDir({0, 1, 0});
        CGameNpc* pet = Spawn(kFighter, 5000 + c.distance, 5000, "noncombatant_pet");
        pet->SetMaster(master, 1);
        // With teleport off an ordered walk leaves the position alone. A changed position can then
        // only mean that the pet was put beside its master.
        env.teleport = false;
        env.moves.clear();
        Ticks(pet->GetAI(), 3);   // init, Idle asks for Follow, Follow
        EXPECT_TRUE(pet->GetAI()->IsCurrentState("Follow"));
        // Being placed and walking exclude each other: the far pet gets no move order at all, the
        // near one exactly one in three ticks.
        EXPECT_EQ(env.moves.size(), c.placed ? 0u : 1u);
        EXPECT_NEAR(pet->GetPos().x, c.placed ? 5030.0f : 5000.0f + c.distance, 0.01f);
        env.teleport = true;
    }

    // A loot order for a living NPC is refused.
    CGameCreature* master = User(6000, 6000);
    CGameNpc* pet = Spawn(kFighter, 6010, 6000, "noncombatant_pet");
    pet->SetMaster(master, 1);
    logText.clear();
    const SAiMessage loot{AI_MSG_ITEM_DROPED, 1, {dummy->GetId()}};
    // Without the looting effect the order is ignored.
    EXPECT_TRUE(pet->GetAI()->OnMessage(loot));
    EXPECT_EQ(logText, "");
    // The fake reports this one effect as present, so the order now gets as far as the check that
    // refuses a living NPC.
    env.effect = CAINonCombatantPet::LOOT_EFFECT;
    EXPECT_FALSE(pet->GetAI()->OnMessage(loot));
    EXPECT_EQ(logText, "npc is not dead, cannot loot item\n");
    EXPECT_TRUE(static_cast<CAINonCombatantPet*>(pet->GetAI())->GetLootList().empty());
}

// Type names are case sensitive. An unknown one falls back to the null kind, but GetType still
// returns the name that was given.
TEST_F(NpcAiCombatTest, UnknownTypeAndDoorMessages) {
    CGameNpc* npc = Spawn(kFighter, 2000, 2000, "Monster");
    EXPECT_NE(dynamic_cast<CAINull*>(npc->GetAI()), nullptr);
    EXPECT_EQ(npc->GetAI()->GetType(), "Monster");
    EXPECT_NE(logText.find("Unknown AI Type: Monster\n"), std::string::npos);
    const char* kinds[][2] = {{"monster", "CAIMonster"}, {"null", "CAINull"}, {"underling", "CAIUnderling"},
                              {"common", "CAICommonNpc"}, {"noncombatant_pet", "CAINonCombatantPet"},
                              {"combatant_pet", "CAICombatantPet"}, {"door", "CAIDoor"}, {"plant", "CAIPlant"},
                              {"defendtower", "CAIDefendTower"}};
    for (const auto& kind : kinds) {
        std::unique_ptr<CAIObject> ai = MakeAIKind(kind[0], nullptr, nullptr);
        EXPECT_EQ(ai->GetType(), kind[0]);
        // The text of a type's name differs between compilers and may carry extra characters, so
        // the class name is only searched for within it.
        EXPECT_NE(std::string(typeid(*ai).name()).find(kind[1]), std::string::npos) << kind[0];
    }
}

TEST_F(NpcAiCombatTest, ADoorKindBlocksItsDoorwayUntilOpened) {
    // The gate needs its own object type, so it is built by hand instead of with Spawn, in the
    // same order: row id, scene, direction, AI.
    auto* gate = dynamic_cast<CGameNpc*>(world.CreateObject(1008, 0, 0, 0));
    ASSERT_NE(gate, nullptr);
    gate->SetNpcId(kGate);
    gate->EnterScene(scene, 3000, 3000, 0);
    gate->SetDir({0, 1, 0});
    gate->SetAI("door", nullptr);
    CAIObject* ai = gate->GetAI();
    ASSERT_NE(dynamic_cast<CAIDoor*>(ai), nullptr);
    Ticks(ai, 3);   // init, Idle asks for Off, Off closes the door
    EXPECT_TRUE(ai->IsCurrentState("Off"));
    EXPECT_FALSE(gate->IsOpened());
    // The whole doorway: its line 220 to the side, and the marked rows behind.
    EXPECT_TRUE(scene->IsCellBlockedAt(3220, 3020));
    EXPECT_TRUE(scene->IsCellMarkedAt(3000, 2950));
    // The second parameter is the gate's own id.
    const SAiMessage opened{AI_MSG_BEOPENED, 2, {1, gate->GetId()}};
    EXPECT_TRUE(ai->OnMessage(opened));
    ai->Update();
    EXPECT_TRUE(ai->IsCurrentState("On"));
    EXPECT_TRUE(gate->IsOpened());
    EXPECT_FALSE(scene->IsCellBlockedAt(3220, 3020));
    EXPECT_FALSE(scene->IsCellMarkedAt(3000, 2950));
    logText.clear();
    // A second opening is accepted and only logged; the door stays in On.
    EXPECT_TRUE(ai->OnMessage(opened));
    EXPECT_EQ(logText, "door is opened, reopened\n");
    ai->Update();
    EXPECT_TRUE(ai->IsCurrentState("On"));
}

TEST_F(NpcAiCombatTest, ATownNpcTurnsToATalkerOnlyWhilePatrolling) {
    CGameNpc* crier = Spawn(kCrier, 2000, 2000, "common");
    CAIObject* ai = crier->GetAI();
    CGameCreature* talker = User(2000, 1900);   // south of it
    // The talker comes first and the NPC spoken to second.
    const SAiMessage talk{AI_MSG_INTERACTIVE, 2, {talker->GetId(), crier->GetId()}};
    // In Idle (not patrolling yet) a talk changes nothing.
    Ticks(ai, 1);
    ai->Update();
    ASSERT_TRUE(ai->IsCurrentState("Idle"));
    EXPECT_TRUE(ai->OnMessage(talk));
    EXPECT_EQ(static_cast<CAICommonNpc*>(ai)->GetInteractionCount(), 0);
    ai->Update();   // Idle sends it on patrol
    ASSERT_TRUE(ai->IsCurrentState("Patrol"));
    // Saved before the talk, because the NPC has to take up this direction again once it is back
    // on patrol.
    const qv_base::QvVector3 facing = crier->GetDir();
    EXPECT_TRUE(ai->OnMessage(talk));
    // The talker stands at y 1900 and the crier at 2000, so facing it means a negative y.
    EXPECT_LT(crier->GetDir().y, 0.0f);   // faces the talker
    ai->Update();
    EXPECT_TRUE(ai->IsCurrentState("Interactive"));
    qv_base::qvNowSeconds += 10;
    ai->Update();
    EXPECT_TRUE(ai->IsCurrentState("Interactive"));   // 10 s: still listening
    // At 11 seconds the talk is over. The first update asks for the change and the second carries
    // it out.
    qv_base::qvNowSeconds += 1;
    ai->Update();
    ai->Update();
    EXPECT_TRUE(ai->IsCurrentState("Patrol"));
    EXPECT_FLOAT_EQ(crier->GetDir().x, facing.x);
    EXPECT_FLOAT_EQ(crier->GetDir().y, facing.y);
}

// ---- manager ----

struct NpcAiMgrTest : NpcAiCombatTest {
    void SetUp() override {
        NpcAiCombatTest::SetUp();
        files.Write("script/ai/NpcAIAction.lua", "inits = 0\nfunction Init() inits = inits + 1 end\n");
        files.Write("preload.txt", "x");
    }
    void TearDown() override {
        // The manager is shut down before the base TearDown takes the world and the tables away. A
        // test may have dropped it already, hence the check.
        if (mgr) mgr->Shutdown();
        mgr.reset();
        NpcAiCombatTest::TearDown();
    }
    // Builds a fresh manager from the given text, with the preload section always in front, and
    // returns what Init says. The world is handed over before Init runs.
    bool Start(const std::string& ai) {
        qv_base::QvIni ini;
        const std::string text = "[preload file]\nfile1 = preload.txt\n" + ai;
        EXPECT_TRUE(ini.LoadFromString(text.c_str())) << ini.GetErrorText();
        mgr = std::make_unique<CAIMgr>();
        mgr->SetWorld(&world);
        return mgr->Init(&ini);
    }
    std::unique_ptr<CAIMgr> mgr;
};

TEST_F(NpcAiMgrTest, InitReadsItsSectionsAndTakesOverTheSettings) {
    EXPECT_FALSE(Start(""));   // no section "ai"
    // Start would build the new manager before the assignment destroys the old one, so the failed
    // one is removed first.
    mgr.reset();
    ASSERT_TRUE(Start("[ai]\nfreezetime = 3\ntickinterval = 250\n")) << logText;
    EXPECT_EQ(mgr->GetFreezeTime(), 3);
    EXPECT_EQ(mgr->GetTickInterval(), 250);
    // The text sets no move rate, so this is the default.
    EXPECT_EQ(mgr->GetMoveRate(), 10);
    EXPECT_EQ(GetAiFreezeTime(), 3u);
    EXPECT_EQ(GetAIMgr(), mgr.get());
    CGameNpc* npc = Spawn(kFighter, 2000, 2000);
    // The clock stands at 5000 and the freeze time is 3, so a new AI is frozen until 5003.
    EXPECT_EQ(npc->GetAI()->GetFreezeUntil(), 5003u);
    logText.clear();
    mgr->Shutdown();
    // Shutdown destroys the AI objects as well, and the NPC is left without one instead of holding
    // a dead pointer.
    EXPECT_EQ(npc->GetAI(), nullptr);
    EXPECT_EQ(logText, "AI Manger \xCD\xCB\xB3\xF6, 1\xB8\xF6" "AI\xB6\xD4\xCF\xF3\xB1\xBB\xB4\xDD\xBB\xD9\n");
    EXPECT_EQ(GetAIMgr(), nullptr);
}

TEST_F(NpcAiMgrTest, TicksInCreationOrderSkippingTheFrozen) {
    ASSERT_TRUE(Start("[ai]\nfreezetime = 0\n"));
    CGameNpc* a = Spawn(kFighter, 2000, 2000);
    CGameNpc* b = Spawn(kFighter, 2500, 2000);
    CGameNpc* c = Spawn(kFighter, 3000, 2000);
    EXPECT_EQ(mgr->GetFirstAI(), a->GetAI());
    EXPECT_EQ(a->GetAI()->GetNextInList(), b->GetAI());
    EXPECT_EQ(b->GetAI()->GetNextInList(), c->GetAI());
    // b frozen: its message-free freeze lasts 10 s from now.
    mgr->SetFreezeTime(10);
    // The new AI is made after the freeze time was raised, so it alone is frozen, while those of a
    // and c were made with 0.
    b->SetAI("null", nullptr);
    EXPECT_EQ(c->GetAI()->GetNextInList(), b->GetAI());   // a new AI joins at the end
    mgr->OnTimer(CAIMgr::TIMER_ID);
    EXPECT_TRUE(a->GetAI()->IsCurrentState("init"));   // the pending Idle is carried out next time
    mgr->OnTimer(CAIMgr::TIMER_ID);
    EXPECT_TRUE(a->GetAI()->IsCurrentState("Idle"));
    EXPECT_TRUE(c->GetAI()->IsCurrentState("Idle"));
    EXPECT_TRUE(b->GetAI()->IsCurrentState("init"));
    // Not even a request is pending, which shows that the frozen AI was not updated at all.
    EXPECT_EQ(b->GetAI()->GetPendingState(), nullptr);
}

TEST_F(NpcAiMgrTest, AUsersDeathTakesItsUnderlingsAlong) {
    ASSERT_TRUE(Start("[ai]\n"));
    // Collects the ids of vanished NPCs in the order in which the events arrive.
    struct CDisappear : qv_base::QvObject {
        void On(CGameCreature* c) { gone.push_back(c->GetId()); }
        std::vector<int32_t> gone;
    } seen;
    broadcast.AddListener(&g_evQV_NpcDisapper, &seen, &CDisappear::On);
    CGameCreature* user = User(2000, 2000);
    CGameNpc* first = Spawn(kMinion, 2050, 2000);
    CGameNpc* second = Spawn(kMinion, 2100, 2000);
    first->SetAI("underling", user);
    second->SetAI("underling", user);
    ASSERT_EQ(user->GetUnderlings().size(), 2u);
    // Copied now, because FlushDestroyed deletes the two NPCs and their pointers must not be used
    // after it.
    const int32_t ids[] = {first->GetId(), second->GetId()};
    CGameCreature* killer = Spawn(kFighter, 2000, 2100);
    broadcast.SendEvent(&g_evcre_die, user, killer, int8_t(0));
    EXPECT_EQ(seen.gone, (std::vector<int32_t>{ids[0], ids[1]}));
    EXPECT_TRUE(first->IsDestroyed());   // marked now, deleted at the end of the tick
    EXPECT_TRUE(second->IsDestroyed());
    world.FlushDestroyed();
    EXPECT_EQ(world.FindCreature(ids[0]), nullptr);
    EXPECT_EQ(world.FindCreature(ids[1]), nullptr);

    // An NPC boss's death leaves its underlings alive and free.
    CGameNpc* boss = Spawn(kKin, 4000, 4000);
    CGameNpc* minion = Spawn(kMinion, 4050, 4000);
    minion->SetAI("underling", boss);
    broadcast.SendEvent(&g_evcre_die, static_cast<CGameCreature*>(boss), killer, int8_t(0));
    // The boss was an NPC, so the tie is cut and the minion itself survives the flush.
    EXPECT_EQ(minion->GetBoss(), nullptr);
    world.FlushDestroyed();
    EXPECT_NE(world.FindCreature(minion->GetId()), nullptr);
}

TEST_F(NpcAiMgrTest, ACaptureTaskBindsTheNpcToItsCaptor) {
    ASSERT_TRUE(Start("[ai]\n"));
    // Task 5 is the capture task written in SetUp. If it is absent the load's own log is shown,
    // since logText is empty by now.
    ASSERT_NE(GetTaskRes(5), nullptr) << loadLog;
    auto* user = dynamic_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    ASSERT_NE(user, nullptr);
    user->EnterScene(scene, 2000, 2000, 0);
    CGameNpc* npc = Spawn(kFighter, 2050, 2000);
    // Accepting the task binds the NPC the user is interacting with, so this has to be set before
    // the event is sent.
    user->SetInteractTarget(npc->GetId());
    broadcast.SendEvent(&g_evaccept_task, static_cast<CGameCreature*>(user), int32_t(5));
    // The bond is kept on both sides: the user knows the NPC by task, and the NPC knows its task
    // and its captors.
    EXPECT_EQ(user->FindCapture(5), npc->GetId());
    EXPECT_EQ(npc->GetCaptureTask(), 5);
    EXPECT_EQ(npc->GetCaptors(), (std::vector<int32_t>{user->GetId()}));
    EXPECT_EQ(rules.calls.back(), "OnTaskAccept");
    // Whoever attacks the captor makes an enemy of the NPC it holds.
    CGameCreature* foe = User(2100, 2000);
    broadcast.SendEvent(&g_evcre_be_attack, static_cast<CGameCreature*>(user), foe);
    EXPECT_NE(npc->FindHate(foe), nullptr);
    broadcast.SendEvent(&g_evcancel_task, static_cast<CGameCreature*>(user), int32_t(5));
    EXPECT_EQ(user->FindCapture(5), 0);
    EXPECT_TRUE(npc->GetCaptors().empty());
    user->LeaveScene();
}

TEST_F(NpcAiMgrTest, ScriptAiObjectsCountThemselves) {
    ASSERT_TRUE(Start("[ai]\n"));
    EXPECT_TRUE(InitAIScript(mgr->GetScript()));
    EXPECT_FALSE(InitAIScript(nullptr));
    logText.clear();
    // The count is shared by all such objects and may not start at 0, so the test looks only at
    // the increase.
    const int32_t before = CLuaAIObject::GetCreatedCount();
    CLuaAIObject made;
    EXPECT_EQ(CLuaAIObject::GetCreatedCount(), before + 1);
    EXPECT_EQ(logText, std::to_string(before + 1) + "\xB8\xF6\xBD\xC5\xB1\xBE" "ai\xB6\xD4\xCF\xF3\xB1\xBB\xB4\xB4\xBD\xA8\n");
}

TEST_F(NpcAiMgrTest, EventsBecomeMessages) {
    ASSERT_TRUE(Start("[ai]\n"));
    CGameNpc* npc = Spawn(kFighter, 2000, 2000);
    CGameCreature* foe = User(2030, 2000);
    Ticks(npc->GetAI(), 2);
    // Damage becomes hate one to one. The negative amount that follows neither adds to it nor
    // takes away from the 25.
    broadcast.SendEvent(&g_evcre_recv_damage, static_cast<CGameCreature*>(npc), foe, int32_t(25));
    EXPECT_EQ(Hate(npc, foe), 25);
    broadcast.SendEvent(&g_evcre_recv_damage, static_cast<CGameCreature*>(npc), foe, int32_t(-5));
    EXPECT_EQ(Hate(npc, foe), 25);
    // A heal by a companion pet draws nobody's attention.
    CGameNpc* pet = Spawn(kFighter, 2100, 2100, "noncombatant_pet");
    // Makes the healed user an enemy of the NPC, so that the heal concerns a creature the NPC is
    // fighting.
    foe->AddEnemy(npc, 0);
    broadcast.SendEvent(&g_evcre_recv_hp, foe, static_cast<CGameCreature*>(pet), int32_t(50), 1.0f);
    EXPECT_EQ(npc->FindHate(pet), nullptr);
}

}  // namespace npc_ai_combat_test
