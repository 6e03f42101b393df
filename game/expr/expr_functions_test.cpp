// The named functions over fixture creatures: values, effects, reversible
// round trips and the rules of the hit-point, reward and effect functions.
#include "game_user_rules_test_util.h"
#include "expr_test_fixture.h"
#include "gs_guild_test_util.h"
#include "res_task.h"
#include "user_task.h"
#include "game_formula.h"
#include "game_scene.h"
#include "gs_item_containers.h"
#include "gs_item_instance.h"
#include "gs_skill_container.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_math.h"

#include <cmath>
#include <ctime>
#include <string>

using expr_test::ExprTest;

namespace {

// Run modes given as the last argument of Ok. Calls that leave it out behave like APPLY: a bare
// AddMove(-1) lowers the counter, and the same call with REMOVE raises it again.
constexpr uint32_t APPLY = 0;
constexpr uint32_t REMOVE = 1;

class ExprFunctionTest : public ExprTest {
protected:
    // The base fixture is set up first and the listener joins afterwards, so anything raised
    // during that set-up is not in its counts.
    void SetUp() override {
        ExprTest::SetUp();
        broadcast.AddListener(&g_evspecial_state_changed, &listener, &CListener::OnSpecialState);
        broadcast.AddListener(&g_evskill_ultra_update, &listener, &CListener::OnUltraUpdate);
    }
    // Records the two events. specialStates is a running total over one test, so tests compare it
    // with the sum so far; lastUltraSkill keeps only the skill id of the latest event.
    struct CListener : qv_base::QvObject {
        void OnSpecialState(CGameCreature*) { ++specialStates; }
        void OnUltraUpdate(CGameCreature*, int32_t skill) { lastUltraSkill = skill; }
        int specialStates = 0;
        int32_t lastUltraSkill = 0;
    } listener;
};

// Sets up known state first, then reads it back through expressions. The expected numbers in the
// table depend on the exact values set here, so changing one means changing its row as well.
TEST_F(ExprFunctionTest, ValuesOfQueriesAndStats) {
    user->GetAttr().Sex = 1;
    user->GetAttr().Points = 3;
    user->GetAttr().GodLevel = 4;
    user->GetAttr().Pk = 130;
    // ActorDPS has to come out as 180: (100 + 20) * 150 / 100. The third member acts as a
    // percentage, so {7, 3, 100} for UltraHeal gives plain 10.
    user->GetAttr().Dps = {100, 20, 150};
    user->GetAttr().UltraHeal = {7, 3, 100};
    user->GetAttr().Str = {50, 0, 100};
    user->SetMoney(777);
    user->SetBankMoney(4321);
    user->AddCredit(3, 55);
    user->SetDungeon(9, 1);
    CSkillInstance* sword = GetSkillSystem()->CreateSkillInstance(40, 6);
    ASSERT_TRUE(user->GetSkills()->AddSkill(&sword, true));
    npc->SetNpcId(88);
    // Having a master is what makes IsPet answer 1 for the npc, while the monster, which has none,
    // answers 0.
    npc->SetMaster(user, 0);
    // Deliberately above the limit: GetPetClose must read 10000, not 20000.
    npc->AddClose(20000);
    std::unique_ptr<CItemInstance> herb = GetItemSystem()->CreateItem(6001);
    herb->m_Count = 7;
    ASSERT_TRUE(user->GetItems()->AddItem(herb));
    // One expression, the creature it runs on and the expected integer. The target is null for
    // functions that work from their arguments or the run's context alone.
    struct Case {
        const char* expr;
        CGameCreature* target;
        int32_t value;
    };
    // The formula rows (MonsterGetHp, BossDPS, DRRToArmor and the like) take their expected value
    // from the C++ formula itself, so they check that the arguments arrive correctly, not the
    // numbers of the formula. Queries about something absent, such as SkillLevel(41) or
    // GetCredit(4), give 0 instead of failing.
    const Case cases[] = {
        {"Sex", user, 1},
        {"Level", npc, 20},
        {"Hp", user, 600},
        {"MaxHp", user, 1000},
        {"Mp", user, 300},
        {"Party", user, 1},
        {"Points", user, 3},
        {"Money", user, 777},
        {"BankMoney", user, 4321},
        {"UserPkState", user, 2},
        {"UserPkState", monster, 0},
        {"SkillLevel(40)", user, 6},
        {"SkillLevel(41)", user, 0},
        {"IsAttackState", user, 0},
        {"IsNpc", npc, 1},
        {"IsUser", user, 1},
        {"IsPet", npc, 1},
        {"IsPet", monster, 0},
        {"NpcId", npc, 88},
        {"SelfGodLevel", user, 4},
        {"GetPetClose", npc, 10000},
        {"GetPetClose", user, 0},
        {"GetItemSpace", user, 2},
        {"GetTaskItemSpace", user, 2},
        {"GetItemCount(6001)", user, 7},
        {"GetCredit(3)", user, 55},
        {"GetCredit(4)", user, 0},
        {"IsInEctype", user, 1},
        {"IsInDungeon", user, 1},
        {"IsInWarTimeArea", user, 0},
        {"CanReleasePet", user, 1},
        {"CanRecallPet", user, 1},
        {"CanPetLevelUp", user, 1},
        {"CanAddSmallEffect(3)", user, 1},
        {"CanForgetSkill", user, 1},
        {"GuildLevel", user, 0},
        {"GuildPoint", user, 0},
        {"GuildBuildingLevel(2)", user, 0},
        {"GetGuildUserDataInt(\"k\")", user, 0},
        {"DungeonTeamLevel(0)", user, 1},
        {"DungeonTeamRank(2)", user, 10000},
        {"WeaponType", user, 0},
        {"WeaponLevel", user, 0},
        {"MonsterGetHp(10)", nullptr, GetMonsterHp(10)},
        {"MonsterGetDPS(10)", nullptr, GetMonsterDps(10)},
        {"MonsterGetArmor(10)", nullptr, GetMonsterArmor(10)},
        {"BossDPS(70)", nullptr, GetBossDps(70)},
        {"HealPS(10)", nullptr, GetHealPerSecond(10)},
        {"BaseArmor(10)", nullptr, GetBaseArmor(10)},
        {"DRRToArmor(0.3, 20)", nullptr, GetArmorFromReduction(0.3f, 20)},
        {"DmgMin(1)", nullptr, 1},
        {"DmgMin(100)", nullptr, 94},
        {"DmgMax(100)", nullptr, 104},
        {"ActorDPS", user, 180},
        {"UltraHeal", user, 10},
        {"BaseDmg", user, 10},
        {"EffParam1", nullptr, 0},
        {"EffParam2 + 3", nullptr, 3},
        {"HaveEffect", user, 1},
        {"GetEffectParam1(300)", user, 0},
        {"MWLev(77)", user, 0},
        {"Level >= 10 && Hp < 700", user, 1},
    };
    // The trace names the expression in a failure message, since the rows share one check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(RunInt(c.expr, c.target), c.value) << engine->GetErrorText();
    }
    // Min and Max take a varying number of arguments, down to a single one, and mix whole and
    // fractional numbers.
    EXPECT_FLOAT_EQ(RunFloat("Min(4, 2, 2.5)", nullptr), 2.0f);
    EXPECT_FLOAT_EQ(RunFloat("Max(7)", nullptr), 7.0f);
    EXPECT_FLOAT_EQ(RunFloat("Max(1, 0.5, 1)", nullptr), 1.0f);
    EXPECT_FLOAT_EQ(RunFloat("RideSpeedRate(3, 5001)", nullptr), 0.7f);
    EXPECT_FLOAT_EQ(RunFloat("PartyDPS(10, 1)", user), GetPartyDps(10, 1));
    EXPECT_FLOAT_EQ(RunFloat("PartyHP(10, 2)", user), GetPartyHp(10, 2));
    // Moves the shared clock to exactly 40 days after the epoch, 3456000 seconds, which still fits
    // the int32 result.
    qv_base::qvNowSeconds = 86400u * 40;
    EXPECT_EQ(RunInt("Now", nullptr), 86400 * 40);
    const time_t now = time_t(qv_base::qvNowSeconds);
    tm local{};
    // Day is a local calendar day, so the expected value is worked out in the machine's own time
    // zone; a fixed number would pass in some zones and fail in others.
    localtime_r(&now, &local);
    EXPECT_EQ(RunInt("Day", nullptr), local.tm_mday);
}

// Covers runs that must report failure, which is different from succeeding with 0. The table mixes
// missing context (no target, self, release or item), creatures of the wrong kind, and arguments
// out of range: index 7 or -1 for AddDmg, 16 or 0 for AddEffectResist, and item counts of 0 or
// less.
TEST_F(ExprFunctionTest, CallsWithoutWhatTheyNeedFail) {
    const std::pair<const char*, CGameCreature*> cases[] = {
        {"Level", nullptr},           {"BankMoney", monster},        {"SelfLevel", user},
        {"SelfAttLevMinusTargetLev", user}, {"IsBack", user},        {"IsMyPet", user},
        {"CanCreateWarFlag", user},   {"ItemGetEquipLev", user},     {"ItemGetArmor", user},
        {"ItemSmithingLevel", user},  {"AddDmg(7, 5)", user},        {"AddDmg(-1, 5)", user},
        {"AddEffectResist(16, 0.5)", user}, {"AddEffectResist(0, 0.5)", user}, {"SetGodState(2)", monster},
        {"AddSmallPetEffect(3)", user}, {"RemoveFromHateList", user}, {"Ride", user},
        {"AbsorbMp(5)", user},        {"PetLevelUp", user},          {"CreateWarFlag", user},
        {"AcceptTask(99)", user},     {"RemoveItem(6001, 1)", monster}, {"AddItem(6001, 0)", user},
        {"AddItem(6001, -5)", user},  {"GuildLevel", npc},           {"PartyDPS(1, 2)", nullptr},
    };
    // Without its containers the monster has nowhere to look for items, which is the state
    // RemoveItem(6001, 1) is run against. They are created again at the end of the test.
    monster->DropContainers();
    for (const auto& [expr, target] : cases) {
        SCOPED_TRACE(expr);
        EXPECT_FALSE(Ok(expr, target));
    }
    // The refused counts of 0 and -5 must not have put anything in the bag either.
    EXPECT_EQ(user->GetItems()->CountItems(6001), 0);
    EXPECT_TRUE(Logged("count -5 refused"));
    monster->CreateContainers();
}

// "IsInWarTimeArea" asks the installed rules, as the user's own punishment rules do.
TEST_F(ExprFunctionTest, WarAreaFollowsTheInstalledRules) {
    // Overrides the single question under test and inherits the other answers from the fake rules.
    struct AtWar : CUserRulesFake {
        bool IsInWarTimeArea(const CGameCreature*) override { return true; }
    } atWar;
    // The engine asks whatever rules are installed at the time of the run. atWar is a local
    // object, so it has to be uninstalled before the test ends; with no rules installed the answer
    // falls back to 0.
    SetUserRules(&atWar);
    EXPECT_EQ(RunInt("IsInWarTimeArea", user), 1);
    SetUserRules(nullptr);
    EXPECT_EQ(RunInt("IsInWarTimeArea", user), 0);
}

// Every reversible function, run to apply and again in removal mode, leaves
// the creature exactly as it was.
TEST_F(ExprFunctionTest, ReversibleFunctionsRoundTrip) {
    // Amounts must stay inside the limits of the fixture's values, because a clipped change cannot
    // be undone: Mp 300 - 50 + 50 returns to 300, whereas adding 1000 would stop at the maximum.
    // The rates compared with plain equality use fractions such as 0.5 and 0.25, which binary
    // floating point holds exactly.
    const char* const exprs[] = {
        "AddStr(5)", "AddDex(3)", "AddWis(2)", "AddCon(4)", "AddDps(9)", "AddMaxHp(50)", "AddMaxMp(20)",
        "AddParry(6)", "AddDodge(7)", "AddHpReg(3)", "AddMpReg(2)", "AddUltraHeal(5)", "AddUltraHate(8)",
        "AddAbsorbHp(1)", "AddAbsorbMp(2)", "AddMaxHpRate(0.5)", "AddMaxMpRate(0.29)", "AddSpeedRate(0.1)",
        "AddHpRegRate(0.2)", "AddMpRegRate(0.3)", "AddUltraHealRate(0.05)", "AddUltraHateRate(-0.05)",
        "AddDmg(1, 20)", "AddDmgRate(1, 10)", "AddArmor(2, 15)", "AddArmorRate(3, 5)", "AddUltraDmg(4, 8)",
        "AddDmgRebound(5, 3)", "AddDeltaDmg(6, 4)", "AddDeltaDmgRate(0, 0.25)", "AddDeltaCriticalDmg(1, 0.5)",
        "AddDeltaCriticalRate(2, 0.125)", "AddHitRate(0.05)", "AddDodgeRate(0.25)", "AddParryRate(0.5)",
        "AddExpRate(0.5)", "AddNimbusRate(0.25)", "AddMoneyRate(0.5)", "AddPk(20)", "AddDmgPreReceive(40)",
        "AddMp(-50)", "AddEnergy(10)", "AddMove(-1)", "AddVisible(-1)", "AddAtt(1)", "AddRangeAtt(-1)",
        "AddBeAtt(1)", "AddRidable(-1)", "AddModelScale(0.5)", "AddEffectResist(3, 0.5)",
        "AddBreakRate_Pre(0.2)", "AddBreakRate_Loading(-0.3)", "AddSmallPetExpRate(0.5)",
        "SkillAddCdTime(40, 500)", "SkillAddPreTime(40, 100)", "SkillAddLoadingTime(40, 200)",
        "SkillAddUseMp(40, 5)", "SkillAddMaxTargetCount(40, 2)", "SkillAddMaxTargetRange(40, 3)",
        "SkillAddTargetRadius(40, 4)", "SkillAddDamage(40, 50)", "SkillAddCriticalRate(40, 0.5)",
        "SkillAddCriticalDamage(40, 25)", "AddEnjoy(5)", "AddPetClose(5)", "AddStr(3, 4)",
    };
    user->GetSkills()->GetSkillModifier(40);
    // Starting at 50 and 500 keeps the later +5 and -5 away from zero, and closeness away from its
    // limit of 10000.
    npc->AddEnjoy(50);
    npc->AddClose(500);
    for (const char* expr : exprs) {
        SCOPED_TRACE(expr);
        // The target is picked from the text: expressions containing Enjoy or Close run on the
        // npc, the others on the user. A new entry that only works on a pet needs one of those
        // words or a change here.
        CGameCreature* target = std::string(expr).find("Enjoy") != std::string::npos ||
                                        std::string(expr).find("Close") != std::string::npos
                                    ? static_cast<CGameCreature*>(npc)
                                    : user;
        // Has to hold every value that a listed function can change. A function whose value is not
        // in here fails the "applying changed nothing" check, so adding one to the list may mean
        // adding a member, a line in snap and a comparison in same.
        struct Snapshot {
            SCreatureAttr attr;
            int32_t counters[6];
            int32_t shield;
            double rates[3];
            float scale;
            float resist[CSkillContainer::RESIST_COUNT];
            int32_t breakRates[2];
            SSkillModifier modifier;
            float smallPetRate;
            int32_t npcValues[2];
        };
        // Copies the values, so a snapshot does not move with the creature. Most come from the
        // target of the current expression, but the small pet rate is read from the user and the
        // last two values from the npc, whichever the target is.
        auto snap = [&] {
            Snapshot s{target->GetAttr(),
                       {target->GetMovableCounter(), target->GetVisibleCounter(), target->GetAttackableCounter(),
                        target->GetRangeAttackableCounter(), target->GetBeAttackableCounter(),
                        target->GetRidableCounter()},
                       target->GetDmgShield(),
                       {target->GetExpRate(), target->GetNimbusRate(), target->GetMoneyRate()},
                       target->GetScale(),
                       {},
                       {target->GetSkills()->m_nBreakRatePre, target->GetSkills()->m_nBreakRateLoading},
                       *target->GetSkills()->GetSkillModifier(40),
                       user->GetSmallPetExpRate(),
                       {npc->GetEnjoy(), npc->GetClose()}};
            // An array member cannot be initialised from another array, so resist starts as zeros
            // in the braces and is filled here.
            std::copy(std::begin(target->GetSkills()->m_fResist), std::end(target->GetSkills()->m_fResist), s.resist);
            return s;
        };
        // Compares floating-point members exactly, with no tolerance: a removal that is off by a
        // rounding error counts as a failure.
        auto same = [](const Snapshot& a, const Snapshot& b) {
            return !a.attr.DiffersFrom(b.attr) && std::equal(std::begin(a.counters), std::end(a.counters), b.counters) &&
                   a.shield == b.shield && std::equal(std::begin(a.rates), std::end(a.rates), b.rates) &&
                   a.scale == b.scale && std::equal(std::begin(a.resist), std::end(a.resist), b.resist) &&
                   a.breakRates[0] == b.breakRates[0] && a.breakRates[1] == b.breakRates[1] &&
                   a.modifier == b.modifier && a.smallPetRate == b.smallPetRate && a.npcValues[0] == b.npcValues[0] &&
                   a.npcValues[1] == b.npcValues[1];
        };
        const Snapshot before = snap();
        ASSERT_TRUE(Ok(expr, target, APPLY)) << engine->GetErrorText();
        // Guards the check below: if applying had no visible effect, a removal that did nothing
        // would pass as a perfect restore.
        EXPECT_FALSE(same(before, snap())) << "applying changed nothing";
        ASSERT_TRUE(Ok(expr, target, REMOVE)) << engine->GetErrorText();
        // The snapshot is taken afresh for each expression, so one that fails to restore is
        // reported here without making the following ones fail too.
        EXPECT_TRUE(same(before, snap())) << "removal did not restore";
    }
}

// Shows where a change is rounded or clipped, and which functions treat removal mode differently
// from plain subtraction. The steps share one user, so later expectations may rest on earlier
// results.
TEST_F(ExprFunctionTest, ModifierRulesAtTheEdges) {
    SCreatureAttr& a = user->GetAttr();
    // The rate is kept in whole percent and the fraction is dropped. 0.29 has no exact binary form
    // and lands just under 29, so 100 becomes 128 and not 129.
    EXPECT_TRUE(Ok("AddMaxHpRate(0.29)", user));
    EXPECT_EQ(a.MaxHp.m_sRate, 128);
    // Here the argument is already in percent points, unlike the share taken by AddMaxHpRate: 0.5
    // of a point drops to 0 and the rate stays at 100.
    EXPECT_TRUE(Ok("AddArmorRate(0, 0.5)", user));
    EXPECT_EQ(a.Armor[0].m_sRate, 100);
    // Pk is held between 0 and 10000. Once clipped, the round trip is lost: 20000 goes in as
    // 10000, and taking 20000 away ends at 0.
    EXPECT_TRUE(Ok("AddPk(20000)", user));
    EXPECT_EQ(a.Pk, 10000);
    EXPECT_TRUE(Ok("AddPk(20000)", user, REMOVE));
    EXPECT_EQ(a.Pk, 0);
    // For a monster the call succeeds but the rate stays at 1.0.
    EXPECT_TRUE(Ok("AddExpRate(0.5)", monster));
    EXPECT_DOUBLE_EQ(monster->GetExpRate(), 1.0);
    // Misc9 works out to 30, and the run with 50 ends at that value even in removal mode. The
    // negative amount then ends at 0, not at 30 - 4 = 26.
    a.Misc9 = {30, 0, 100};
    EXPECT_TRUE(Ok("AddGodPower(50)", user, REMOVE));
    EXPECT_EQ(a.MiscValue, 30);
    EXPECT_TRUE(Ok("AddGodPower(-4)", user));
    EXPECT_EQ(a.MiscValue, 0);
    // Removal mode must not take back Nimbus, so the amount before the call is kept for
    // comparison.
    const int32_t nimbus = a.Nimbus;
    EXPECT_TRUE(Ok("AddNimbus(100)", user, REMOVE));
    EXPECT_EQ(a.Nimbus, nimbus);
    // The shield stops at zero: 30 - 50 gives 0, not -20.
    EXPECT_TRUE(Ok("AddDmgPreReceive(30)", user));
    EXPECT_TRUE(Ok("AddDmgPreReceive(-50)", user));
    EXPECT_EQ(user->GetDmgShield(), 0);
    // Removal clears the time instead of subtracting from it, and a negative time is stored as 0.
    EXPECT_TRUE(Ok("SetForbidReviveTime(30)", user));
    EXPECT_EQ(user->GetForbidReviveTime(), 30);
    EXPECT_TRUE(Ok("SetForbidReviveTime(30)", user, REMOVE));
    EXPECT_EQ(user->GetForbidReviveTime(), 0);
    EXPECT_TRUE(Ok("SetForbidReviveTime(-5)", user));
    EXPECT_EQ(user->GetForbidReviveTime(), 0);
    EXPECT_TRUE(Ok("SetKillReplaceModel(12)", user));
    EXPECT_EQ(user->GetKillReplaceModel(), 12);
    EXPECT_TRUE(Ok("SetKillBind(1)", user));
    EXPECT_EQ(user->GetKillBind(), 1);
    EXPECT_TRUE(Ok("SetKillBind(1)", user, REMOVE));
    EXPECT_EQ(user->GetKillBind(), 0);
    EXPECT_EQ(engine->Compile("AddCanReviveTime(\"x\")"), nullptr);   // a text is refused when it compiles
    // Removal mode makes no difference here: the 15 still goes in.
    EXPECT_TRUE(Ok("AddCanReviveTime(15)", user, REMOVE));
    EXPECT_EQ(user->GetCanReviveTime(), 15);
    EXPECT_TRUE(Ok("SetGodState(3)", user));
    EXPECT_EQ(user->GetGodState(), 3);
    // A state out of range does not fail the run; it leaves the earlier state 3 in place.
    EXPECT_TRUE(Ok("SetGodState(9)", user));
    EXPECT_EQ(user->GetGodState(), 3);
    // Mp stops at the maximum of 500. The next call takes half of that maximum, 250, although it
    // runs in removal mode; a reversed sign would have left 500.
    EXPECT_TRUE(Ok("AddMp(1000)", user));
    EXPECT_EQ(a.Mp, 500);
    EXPECT_TRUE(Ok("AddMpByRate(-0.5)", user, REMOVE));
    EXPECT_EQ(a.Mp, 250);
    EXPECT_TRUE(Ok("AddEnergy(500)", user));
    EXPECT_EQ(a.Energy, 100);
}

// The event goes out when the counter crosses between 0 and 1, that is, when the creature loses or
// regains the ability. Going from 1 to 2 changes the counter but not the ability, so the total
// stays at 2.
TEST_F(ExprFunctionTest, SpecialStateCountersAndTheirEvents) {
    EXPECT_TRUE(Ok("AddMove(-1)", npc));
    EXPECT_EQ(npc->GetMovableCounter(), 0);
    EXPECT_EQ(listener.specialStates, 1);
    EXPECT_TRUE(Ok("AddMove(-1)", npc, REMOVE));
    EXPECT_EQ(npc->GetMovableCounter(), 1);
    EXPECT_EQ(listener.specialStates, 2);
    EXPECT_TRUE(Ok("AddMove(1)", npc));
    EXPECT_EQ(npc->GetMovableCounter(), 2);
    EXPECT_EQ(listener.specialStates, 2);
    EXPECT_TRUE(Ok("AddMove(0)", npc));
    EXPECT_EQ(npc->GetMovableCounter(), 2);
    EXPECT_TRUE(Ok("AddVisible(-1)", npc));
    EXPECT_EQ(listener.specialStates, 2);   // no notification for visibility

    // Starts an effect that has a loading phase, then takes away the ability to attack, which must
    // stop it with end reason 2. The check that it runs beforehand shows that AddAtt is what ended
    // it.
    SReleaseParam channel;
    channel.m_bHasLoading = true;
    CReleaseAction* casting = npc->GetSkills()->CreateReleaseAction(nullptr);
    ASSERT_TRUE(casting->Init(CReleaseAction::KIND_EFFECT, 300, &channel, npc, SReleaseTarget{}, false));
    casting->Start();
    ASSERT_TRUE(casting->IsRunning());
    EXPECT_TRUE(Ok("AddAtt(-1)", npc));
    EXPECT_FALSE(casting->IsRunning());
    EXPECT_EQ(casting->GetEndReason(), 2);
    npc->GetSkills()->TickRelease(0);
}

// Follows one damage function through effect, duel, skill, heal and death. GetDamages holds the
// entries of the latest run only, so each check on it belongs to the call just before it.
TEST_F(ExprFunctionTest, AddHpKeepsUsersAliveUnderEffects) {
    user->GetAttr().Hp = 200;
    CReleaseAction effect;
    effect.m_nKind = CReleaseAction::KIND_EFFECT;
    effect.m_nId = 900;
    // An effect names its caster by id, while the skill further down carries a pointer in
    // m_pCaster.
    effect.m_nEffectCasterId = monster->GetId();
    // The context of a run is set again before each run that needs it; the tests do not count on
    // it lasting into the next one.
    engine->m_pRelease = &effect;
    EXPECT_TRUE(Ok("AddHp(-500)", user));
    // 200 - 500 would be -300, but an effect leaves a user with 1 point. The entry still reports
    // the full 500, not the 199 actually lost.
    EXPECT_EQ(user->GetAttr().Hp, 1);
    ASSERT_EQ(engine->GetDamages().size(), 1u);
    const SDamageInfo& entry = engine->GetDamages()[0];
    EXPECT_EQ(entry.m_nAmount, 500);
    EXPECT_EQ(entry.m_dwTarget, uint32_t(user->GetId()));
    EXPECT_EQ(entry.m_wFlags, 1 + 64 * 2);
    // 1 of 1000 is 0.1 percent, which would drop to 0; a living creature is shown with at least 1.
    EXPECT_EQ(entry.m_cHpPercent, 1);

    // The duel opponent's effects may take the last point.
    user->GetAttr().Hp = 200;
    user->SetDuelTarget(monster);
    engine->m_pRelease = &effect;
    EXPECT_TRUE(Ok("AddHp(-500)", user));
    // Only an upper bound is checked, so the test does not fix what the user's Hp is after a
    // possibly deadly hit.
    EXPECT_LE(user->GetAttr().Hp, 10);
    user->SetDuelTarget(nullptr);

    // A skill does not spare anyone; the caster's ultra damage adds to it.
    CReleaseAction skill;
    skill.m_nKind = CReleaseAction::KIND_SKILL;
    skill.m_pCaster = monster;
    monster->GetAttr().UltraDmg[0] = {10, 0, 100};
    npc->GetAttr().Hp = 600;
    engine->m_pRelease = &skill;
    EXPECT_TRUE(Ok("AddHp(-100)", npc));
    // 600 - 100 - 10 = 490: the caster's ultra damage of 10 comes off the Hp, while the entry
    // below keeps the 100 from the expression.
    EXPECT_EQ(npc->GetAttr().Hp, 490);
    EXPECT_EQ(engine->GetDamages()[0].m_nAmount, 100);
    EXPECT_EQ(engine->GetDamages()[0].m_wFlags, 1 + 64);

    // A heal at full health adds no entry.
    npc->GetAttr().Hp = 1000;
    EXPECT_TRUE(Ok("AddHp(100)", npc));
    EXPECT_TRUE(engine->GetDamages().empty());
    // By rate: -0.1 of 1000 is 100 damage; 0.0001 is damage 0.
    EXPECT_TRUE(Ok("AddHpByRate(-0.1)", npc));
    EXPECT_EQ(npc->GetAttr().Hp, 900);
    EXPECT_EQ(engine->GetDamages()[0].m_nAmount, 100);
    EXPECT_EQ(engine->GetDamages()[0].m_cHpPercent, 90);
    // 0.0001 of 1000 is 0.1, which drops to 0. Unlike the heal at full health, this does leave an
    // entry, with amount 0.
    EXPECT_TRUE(Ok("AddHpByRate(0.0001)", npc));
    EXPECT_EQ(npc->GetAttr().Hp, 900);
    EXPECT_EQ(engine->GetDamages()[0].m_nAmount, 0);
    // Dead creatures are left alone.
    npc->OnDie(nullptr, 0);
    EXPECT_TRUE(Ok("AddHp(50)", npc));
    EXPECT_TRUE(engine->GetDamages().empty());
}

// The run's target receives and the release's target gives. The npc has only 30 of the 50 asked
// for, so 30 is taken, multiplied by the second argument 2, and 100 + 60 gives 160.
TEST_F(ExprFunctionTest, AbsorbMpTakesFromTheReleaseTarget) {
    CReleaseAction skill;
    skill.m_nKind = CReleaseAction::KIND_SKILL;
    skill.m_Target = {1, npc};
    npc->GetAttr().Mp = 30;
    user->GetAttr().Mp = 100;
    engine->m_pRelease = &skill;
    EXPECT_TRUE(Ok("AbsorbMp(50, 2)", user));
    EXPECT_EQ(npc->GetAttr().Mp, 0);
    EXPECT_EQ(user->GetAttr().Mp, 160);
    engine->m_pRelease = &skill;
    // Removal mode neither takes the absorbed Mp back nor adds more.
    EXPECT_TRUE(Ok("AbsorbMp(50)", user, REMOVE));
    EXPECT_EQ(user->GetAttr().Mp, 160);
}

// ---- rewards ----

class CLeveller final : public CGameUser {};

// Rewards differ in removal mode: experience is left alone, money is taken down to 0 at the lowest
// (500 - 800), and credit is still added.
TEST_F(ExprFunctionTest, ExperienceAndMoneyRewards) {
    // The run's rate multiplies the experience: 100 * 1.5 = 150. It is set again before the
    // removal run so that both runs have the same conditions.
    engine->m_fRate = 1.5f;
    EXPECT_TRUE(Ok("AddExp(100)", user));
    EXPECT_EQ(user->GetAttr().Exp, 150u);
    engine->m_fRate = 1.5f;
    EXPECT_TRUE(Ok("AddExp(100)", user, REMOVE));
    EXPECT_EQ(user->GetAttr().Exp, 150u);
    engine->m_fRate = 1.0f;
    EXPECT_TRUE(Ok("AddMoney(500)", user));
    EXPECT_EQ(user->GetMoney(), 500u);
    EXPECT_TRUE(Ok("AddMoney(800)", user, REMOVE));
    EXPECT_EQ(user->GetMoney(), 0u);
    EXPECT_TRUE(Ok("AddCredit(3, 20)", user, REMOVE));
    EXPECT_EQ(user->GetCredit(3), 20);
    // Points stop at 5: 4 + 3 is clipped, and the second call changes nothing.
    user->GetAttr().Points = 4;
    EXPECT_TRUE(Ok("AddPoints(3)", user));
    EXPECT_TRUE(Ok("AddPoints(3)", user));
    EXPECT_EQ(user->GetAttr().Points, 5);
    ASSERT_TRUE(user->GetSkills()->AddSkillById(11, true));
    EXPECT_TRUE(Ok("AddSkillExp(11, 30)", user));
    EXPECT_EQ(user->GetSkills()->GetSkill(11)->m_wExp, 30);
}

TEST_F(ExprFunctionTest, ItemRewardsAndTheirLimits) {
    // Makes plenty of room, so that it is the limit of 100 items per call, not the bag, that cuts
    // 250 down.
    user->GetItems()->AddBag(0, 200);
    EXPECT_TRUE(Ok("AddItem(5001, 250)", user));
    EXPECT_EQ(user->GetItems()->CountItems(5001), 100);
    EXPECT_TRUE(Ok("RemoveItem(5001, 40)", user));
    EXPECT_EQ(user->GetItems()->CountItems(5001), 60);
    // Removing an item the user does not hold succeeds and does nothing.
    EXPECT_TRUE(Ok("RemoveItem(4242, 40)", user));
    EXPECT_TRUE(Ok("AddItem(4242)", user));   // no such class: nothing made
    // Adds a single item, taking the count from 60 to 61; the 30 is not a quantity.
    EXPECT_TRUE(Ok("AddItemEx(5001, 30, 9, 1)", user));
    EXPECT_EQ(user->GetItems()->CountItems(5001), 61);

    // A full bag deletes what it cannot take.
    const int32_t made = GetItemSystem()->GetCreatedCount();
    EXPECT_TRUE(Ok("AddItem(5001, 100)", npc));
    // The counter shows that 100 items really were created, and the count below that none stayed
    // with the npc.
    EXPECT_EQ(GetItemSystem()->GetCreatedCount(), made + 100);
    EXPECT_EQ(npc->GetItems()->CountItems(5001), 0);
}

// An expression can only return a number, so a created item stays with the engine and the result
// is a reference to it. The caller must take it before the next run, which frees whatever is left;
// taking hands over ownership, so a second take gives null.
TEST_F(ExprFunctionTest, CreatedItemsBelongToTheEngineUntilTaken) {
    const int32_t ref = RunInt("CreateItem(5001, 30, 9, 2)", nullptr);
    ASSERT_GT(ref, 0);
    EXPECT_EQ(engine->GetCreatedItemCount(), 1u);
    std::unique_ptr<CItemInstance> item = engine->TakeCreatedItem(ref);
    ASSERT_NE(item, nullptr);
    // The colour asked for was 9 and is held to 5, while level and bind arrive as given.
    EXPECT_EQ(item->m_Color, 5);
    EXPECT_EQ(item->m_Level, 30);
    EXPECT_EQ(item->m_Bind, 2);
    EXPECT_EQ(engine->TakeCreatedItem(ref), nullptr);

    EXPECT_GT(RunInt("CreateItemFromCode(\"i=5001;L=3;t=60\")", nullptr), 0);
    EXPECT_EQ(engine->GetCreatedItemCount(), 1u);
    EXPECT_EQ(RunInt("CreateItemFromCode(\"not a spec\")", nullptr), 0);
    EXPECT_EQ(engine->GetCreatedItemCount(), 0u);   // the next run freed what nobody took
    EXPECT_EQ(RunInt("CreateItem(4242)", nullptr), 0);
}

TEST_F(ExprFunctionTest, GuildCountersAndTheDailyReset) {
    CTestGuildSystem guilds;
    CGuild& guild = *guilds.MakeGuild(1);
    CGuildTerritory& territory = *guilds.MakeTerritory(1);
    territory.AddGuildPoints(20);
    SGuildMember member;
    member.m_pGuild = &guild;
    user->SetGuild(&guild, &member);
    SetGuildDailyContributeLimit(100);
    qv_base::qvNowSeconds = 1800000000u;
    // The same day of the month, a month earlier, is not today.
    const time_t now = time_t(qv_base::qvNowSeconds);
    tm earlier{};
    localtime_r(&now, &earlier);
    // In January this makes the month -1, which mktime turns into December of the year before.
    // Setting tm_isdst to -1 lets it work out daylight saving for the new date.
    earlier.tm_mon -= 1;
    earlier.tm_isdst = -1;
    member.m_llContributeDay = int64_t(mktime(&earlier));
    // A stale amount, already over the daily limit of 100. If the day were not recognised as a
    // different one, nothing would be left to give; instead the count starts again and ends at 50.
    member.m_wTodayContribute = 130;
    EXPECT_TRUE(Ok("AddGuildContribute(50)", user));
    EXPECT_EQ(member.m_wTodayContribute, 50);
    EXPECT_EQ(member.m_nContribute, 50);
    EXPECT_EQ(territory.GetGuildPoints(), 70);
    EXPECT_TRUE(guild.IsDirty());
    // The limit does not cut a contribution that begins below it: 50 + 80 gives 130, and the
    // remainder is then reported as 0, not -30.
    EXPECT_TRUE(Ok("AddGuildContribute(80)", user));
    EXPECT_EQ(member.m_wTodayContribute, 130);
    EXPECT_EQ(RunInt("TodayGuildContributeLeft", user), 0);
    EXPECT_EQ(RunInt("TodayGuildContribute", user), 130);
    EXPECT_TRUE(Ok("AddGuildPoint(-500)", user));
    EXPECT_EQ(territory.GetGuildPoints(), 0);
    guild.SetLevel(3);
    member.m_nOfficial = 2;
    EXPECT_EQ(RunInt("GuildLevel", user), 3);
    EXPECT_EQ(RunInt("GuildOfficial", user), 2);
    EXPECT_EQ(RunInt("GuildContribute", user), 130);
    EXPECT_TRUE(Ok("SetGuildUserDataInt(\"daily\", 9)", user));
    EXPECT_EQ(RunInt("GetGuildUserDataInt(\"daily\")", user), 9);
    // Results are ignored on purpose, since the store fills up on the way. Together with "daily"
    // that makes 121 keys, of which 99 are kept.
    for (int i = 0; i < 120; ++i) Ok("SetGuildUserDataInt(\"k" + std::to_string(i) + "\", 1)", user);
    EXPECT_EQ(guild.GetUserData().GetCount(), 99);
    EXPECT_EQ(Text("TodayGuildContributeLeft > 5"), "left 5");
    // The guild and member are locals of this test, so the user must let go of them before they
    // are destroyed.
    user->SetGuild(nullptr, nullptr);
}

namespace {
// Stands in for the task table with ids 0 to 11, and null outside that range. The rows are static,
// so the pointers stay valid after the call, and asking again writes the same values.
const STaskInfo* ExprTaskRows(int32_t id) {
    static STaskInfo rows[12];
    if (id < 0 || id >= 12) return nullptr;
    STaskInfo& row = rows[id];
    row.id = id;
    row.acceptMaxLev = 100;
    row.acceptParty = TASK_PARTY_ALL;
    return &row;
}
}  // namespace

TEST_F(ExprFunctionTest, TasksPetsDungeonsAndScripts) {
    // The task system's rules over the user's task data.
    CUserTask::SetTaskLookup(&ExprTaskRows);
    CUserTask& data = *tasks.GetUserTask(user);
    data.SetFinished(7);
    EXPECT_EQ(RunInt("CheckTaskFinished(7)", user), 1);
    EXPECT_EQ(RunInt("CheckTaskFinished(8)", user), 0);
    EXPECT_EQ(RunInt("CanAcceptTask(5)", user), 1);
    // Ids 0 to 9 fill the list, leaving 11 as a valid task that is neither held nor finished.
    for (int32_t id = 0; id < 10; ++id) ASSERT_NE(data.AddTask(*ExprTaskRows(id)), nullptr);
    EXPECT_EQ(RunInt("CanAcceptTask(11)", user), 0);   // ten tasks: full
    EXPECT_EQ(Text("CanAcceptTask(11) == 1"), "full 10");
    // Leaves only tasks 0 and 1, so the refusal of task 1 below comes from holding it and not from
    // a full list.
    for (int32_t id = 2; id < 10; ++id) ASSERT_TRUE(data.RemoveTask(id));
    EXPECT_EQ(RunInt("CanAcceptTask(1)", user), 0);    // held already
    EXPECT_EQ(Text("CanAcceptTask(1) == 1"), "cannot");
    tasks.ReleaseUserTask(user);
    CUserTask::SetTaskLookup(nullptr);
    // With no task system installed the function fails outright, where the earlier refusals
    // succeeded with 0.
    SetTaskSystem(nullptr);
    EXPECT_FALSE(Ok("CanAcceptTask(5)", user));

    CDungeonTeam red;
    red.m_qwId = 77;
    red.m_dwPveRank = 4;
    dungeons.AddDungeonTeam(&red);
    user->SetDungeonTeam(77);
    // The user is matched to the team's member record by this id, so it must equal the record's
    // m_qwId for the member score to follow.
    user->SetDbId(501);
    SDungeonTeamMember* record = new SDungeonTeamMember;
    record->m_qwId = 501;
    SDungeonTeamMember* member = red.AddMember(record, false);
    // The first argument picks the kind of score: 0 is Pvp and 1 is Pve. 2600 points give team
    // level 4, and taking 700 away leaves 1900.
    EXPECT_TRUE(Ok("AddDungeonTeamScore(0, 2600)", user));
    EXPECT_EQ(RunInt("DungeonTeamLevel(0)", user), 4);
    EXPECT_EQ(RunInt("DungeonTeamRank(1)", user), 4);
    EXPECT_TRUE(Ok("AddDungeonTeamScore(0, -700)", user));
    EXPECT_EQ(red.m_dwPvpScore, 1900u);
    EXPECT_TRUE(Ok("AddUserDungeonScore(1, 30)", user));
    EXPECT_EQ(user->GetDScorePve(), 30);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->m_dwPveScore, 30u);   // the member record follows
    // The team is a local object, so it leaves the registry and the user's team id is cleared
    // before it goes out of scope.
    dungeons.RemoveDungeonTeam(77);
    user->SetDungeonTeam(0);
    // A dungeon's entry conditions run through the engine, installed at start-up.
    qv_base::QvExpr* entry = Compile("Level >= 10");
    ASSERT_NE(entry, nullptr);
    const int16_t level = user->GetAttr().Level;
    user->GetAttr().Level = 10;
    EXPECT_EQ(CGsDungeon::RunCondition(entry, user), 1);
    user->GetAttr().Level = 9;
    EXPECT_EQ(CGsDungeon::RunCondition(entry, user), 0);
    // Without a condition the answer is -1, so a caller can tell "nothing to check" from
    // "refused", which is 0.
    EXPECT_EQ(CGsDungeon::RunCondition(nullptr, user), -1);
    user->GetAttr().Level = level;

    // Small pets of the caster.
    CGameNpc pet;
    pet.SetMaster(user, 0);
    user->SetNoncombatPet(&pet);
    user->AddSmallPetExpRate(1.0f);   // 2.0
    CReleaseAction item;
    item.m_nKind = CReleaseAction::KIND_ITEM;
    item.m_pCaster = user;
    engine->m_pRelease = &item;
    EXPECT_TRUE(Ok("AddSmallPetExp(10)", user));
    // 10 * 2.0 = 20. The random call then adds 40, making 60; the level costs 41, which leaves 19.
    EXPECT_EQ(pet.GetAttr().Exp, 20u);
    engine->m_pRelease = &item;
    EXPECT_TRUE(Ok("AddSmallPetExpRandom", user));   // 20 x 2 more: level 2 with 19 over the need of 41
    EXPECT_EQ(pet.GetAttr().Level, 2);
    EXPECT_EQ(pet.GetAttr().Exp, 19u);
    user->SetNoncombatPet(nullptr);

    // Relations through the release and self.
    engine->m_pSelf = user;
    user->SetCombatPet(npc);
    EXPECT_EQ(RunInt("IsMyPet", npc), 1);
    CReleaseAction petSkill;
    petSkill.m_pCaster = npc;
    npc->SetMaster(user, 0);
    // Here the relation is read through the release: its caster is the npc, whose master is the
    // user being asked about.
    engine->m_pRelease = &petSkill;
    EXPECT_EQ(RunInt("IsMyMaster", user), 1);
    engine->m_pSelf = user;
    user->SetPos({0, 0, 0});
    npc->SetPos({10, 0, 0});
    npc->SetDir({1, 0, 0});
    // Self stands at the origin and the npc at x = 10 looks along +x, away from self, so self is
    // behind it. Turning it to -x makes them face each other.
    EXPECT_EQ(RunInt("IsBack", npc), 1);
    engine->m_pSelf = user;
    npc->SetDir({-1, 0, 0});
    EXPECT_EQ(RunInt("IsBack", npc), 0);
    // Facing 3.0 radians with self at -3.0 from it: 0.28 apart once the
    // difference is wrapped into one turn, so in front.
    npc->SetDir({std::cos(3.0f), std::sin(3.0f), 0});
    // Places self one unit from the npc, at an angle of -3.0 radians. The raw difference from 3.0
    // is 6.0, which only wrapping reduces to 2 pi - 6, about 0.28.
    user->SetPos({10 + std::cos(-3.0f), std::sin(-3.0f), 0});
    engine->m_pSelf = user;
    EXPECT_EQ(RunInt("IsBack", npc), 0);
    npc->SetDir({std::cos(0.0f), std::sin(0.0f), 0});
    engine->m_pSelf = user;
    // Facing 0 with self at -3.0 gives a difference of 3.0 radians, close to half a turn, so self
    // is behind.
    EXPECT_EQ(RunInt("IsBack", npc), 1);
    user->SetPos({0, 0, 0});
    engine->m_pSelf = user;
    EXPECT_EQ(RunInt("SelfAttLevMinusTargetLev", monster), 0);
    user->SetCombatPet(nullptr);

    // The script call reaches its listeners with the argument count.
    struct CScript : qv_base::QvObject {
        void On(void*, int32_t argc, void*, void*) { count = argc; }
        // Starts at -1 so that a listener that was not called cannot be mistaken for a call with
        // no arguments.
        int32_t count = -1;
    } script;
    broadcast.AddListener(&g_evevent_launch_self_script, &script, &CScript::On);
    EXPECT_TRUE(Ok("LaunchSelfScript(1, \"a\", 3)", nullptr));
    EXPECT_EQ(script.count, 3);
}

// ---- effects ----

TEST_F(ExprFunctionTest, EffectsAddBreakToggleAndQuery) {
    CSkillContainer* skills = user->GetSkills();
    EXPECT_TRUE(Ok("AddEffect(300, 30)", user));
    ASSERT_NE(skills->FindEffect(300), nullptr);
    EXPECT_EQ(RunInt("GetEffectParam1(300)", user), 30);
    EXPECT_EQ(RunInt("GetEffectParam2(300)", user), 0);
    EXPECT_TRUE(Ok("AddEffect(302, 4, 5)", user));
    EXPECT_EQ(RunInt("GetEffectParam2(302)", user), 5);
    // Every id given must be present: 300 and 302 are, but 301 is missing from the second call.
    // This fits HaveEffect without arguments, which answers 1.
    EXPECT_EQ(RunInt("HaveEffect(300, 302)", user), 1);
    EXPECT_EQ(RunInt("HaveEffect(301, 300)", user), 0);
    EXPECT_EQ(RunInt("HaveTypeEffect(7, 8)", user), 1);
    EXPECT_EQ(RunInt("HaveTypeEffect(9)", user), 0);

    // Removal breaks the effect (reason 1) and leaves the instance.
    EXPECT_TRUE(Ok("AddEffect(300, 30)", user, REMOVE));
    EXPECT_FALSE(skills->FindEffect(300)->GetRelease()->IsRunning());
    EXPECT_EQ(skills->FindEffect(300)->GetRelease()->GetEndReason(), 1);
    // Toggling works both ways: the running 302 is ended with reason 3, and 301, which the user
    // does not have, is added.
    EXPECT_TRUE(Ok("ToggleEffect(302)", user));
    EXPECT_EQ(skills->FindEffect(302)->GetRelease()->GetEndReason(), 3);
    EXPECT_TRUE(Ok("ToggleEffect(301)", user));
    EXPECT_NE(skills->FindEffect(301), nullptr);
    EXPECT_TRUE(Ok("RemoveSpecialEffects(0)", user));
    EXPECT_TRUE(Ok("RemoveSpecialEffects(3)", user));
    EXPECT_FALSE(skills->FindEffect(301)->GetRelease()->IsRunning());

    // An effect's own phase cannot add it again.
    CReleaseAction own;
    own.m_nKind = CReleaseAction::KIND_EFFECT;
    own.m_nId = 302;
    own.m_nEffectParam[0] = 17;
    engine->m_pRelease = &own;
    EXPECT_EQ(RunInt("EffParam1", nullptr), 17);
    engine->m_pRelease = &own;
    // The run itself still succeeds; the refusal shows only in the log.
    EXPECT_TRUE(Ok("AddEffect(302)", user));
    EXPECT_TRUE(Logged("[CExpr_AddEffect::OnCall] Effect Add Error!(effect = 302)\n"));

    // A chance of 0 never adds.
    const size_t count = skills->GetEffects().size();
    EXPECT_TRUE(Ok("AddEffect(300, 1, 2, 0)", user));
    EXPECT_EQ(skills->GetEffects().size(), count);
}

TEST_F(ExprFunctionTest, RandomBenefitEffectSkipsHiddenOnes) {
    // A fixed seed makes the picks the same in each run of the test.
    qv_base::qvmSRand(5);
    EXPECT_TRUE(Ok("AddEffect(301)", npc));
    EXPECT_EQ(RunInt("GetRandomBenefitEffect(1)", npc), 0);
    EXPECT_TRUE(Ok("AddEffect(300)", npc));
    // Repeated because the pick is random: with 301 also present, ten draws in a row must all give
    // 300.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(RunInt("GetRandomBenefitEffect(1)", npc), 300);
    EXPECT_EQ(RunInt("GetRandomBenefitEffect(0)", npc), 0);
}

// A modifier comes into being with the first change to its skill. Removal brings the value back to
// 0 but keeps the modifier, so FindSkillModifier still finds it.
TEST_F(ExprFunctionTest, SkillModifiersAreCreatedAndNotified) {
    EXPECT_EQ(user->GetSkills()->FindSkillModifier(55), nullptr);
    EXPECT_TRUE(Ok("SkillAddCdTime(55, 1500)", user));
    ASSERT_NE(user->GetSkills()->FindSkillModifier(55), nullptr);
    EXPECT_EQ(user->GetSkills()->FindSkillModifier(55)->m_nAddCdTime, 1500);
    EXPECT_EQ(listener.lastUltraSkill, 55);
    EXPECT_TRUE(Ok("SkillAddCdTime(55, 1500)", user, REMOVE));
    ASSERT_NE(user->GetSkills()->FindSkillModifier(55), nullptr);
    EXPECT_EQ(user->GetSkills()->FindSkillModifier(55)->m_nAddCdTime, 0);
    EXPECT_TRUE(Ok("SkillAddUseMp(55, 40000)", user));
    // The member is 16 bits wide and the sum wraps instead of stopping at the top: 40000 - 65536 =
    // -25536.
    EXPECT_EQ(user->GetSkills()->FindSkillModifier(55)->m_sAddUseMp, int16_t(40000 - 65536));
    EXPECT_TRUE(Ok("AddEffectResist(3, 0.5)", user));
    EXPECT_FLOAT_EQ(user->GetSkills()->m_fResist[3], 0.5f);
}

TEST_F(ExprFunctionTest, ModelHateAndGodState) {
    EXPECT_TRUE(Ok("AddModelScale(0.5)", npc));
    EXPECT_FLOAT_EQ(npc->GetScale(), 1.5f);
    EXPECT_TRUE(Ok("ResetModel", monster));
    EXPECT_FALSE(Ok("ResetModel", user));   // no actor table loaded
    CReleaseAction skill;
    skill.m_pCaster = monster;
    engine->m_pRelease = &skill;
    // The NPC hates what stands in its scene.
    CGameScene scene;
    scene.SetWorld(&world);
    // Both creatures have to be in the same scene before AddHate, and both leave it at the end
    // because the scene is a local object.
    npc->EnterScene(&scene, 100, 100, 0);
    monster->EnterScene(&scene, 120, 100, 0);
    // The function runs on the npc, and the release's caster, the monster, becomes the hated one.
    // RemoveFromHateList works the other way round: it runs on the monster and clears it from the
    // list of the caster, now the npc.
    EXPECT_TRUE(Ok("AddHate(3, 40)", npc));
    ASSERT_NE(npc->FindHate(monster), nullptr);
    EXPECT_EQ(npc->FindHate(monster)->m_nHate, 40);
    EXPECT_TRUE(Ok("AddHate(3, 40)", user));   // only NPCs hate
    CReleaseAction npcSkill;
    npcSkill.m_pCaster = npc;
    engine->m_pRelease = &npcSkill;
    EXPECT_TRUE(Ok("RemoveFromHateList", monster));
    EXPECT_EQ(npc->FindHate(monster), nullptr);
    monster->LeaveScene();
    npc->LeaveScene();
}

// ---- item stats ----

TEST_F(ExprFunctionTest, ItemLevelIsCappedOnlyForEquippedWeaponsAndArmour) {
    std::unique_ptr<CItemInstance> made = GetItemSystem()->CreateItem(5001, 0, 0, 30);
    made->m_ExtraLevel = 2;
    // Keeps a plain pointer, because ownership moves to the equipment two lines further on and
    // made is empty after that.
    CItemInstance* sword = made.get();
    CCreatureEquipments* equipment = user->GetEquipments();
    equipment->SetEquipment(0, std::move(made));
    equipment->SetSlotLevelCap(0, 20);
    const int32_t party = 1;
    auto armorAt = [&](int32_t level) { return GetItemArmor(level, sword->m_Color, party, 1, 0); };
    engine->m_pItem = sword;
    EXPECT_EQ(RunInt("ItemGetArmor", user), armorAt(22));
    // The extra level is not part of this value: it is the capped 20, not 22.
    EXPECT_EQ(RunInt("WeaponLevel", user), 20);
    EXPECT_EQ(RunInt("WeaponType", user), 1);
    EXPECT_EQ(RunInt("MWLev(77)", user), 20);
    engine->m_pItem = sword;
    EXPECT_EQ(RunInt("ItemGetEquipLev", nullptr), 12);
    engine->m_pItem = sword;
    EXPECT_EQ(RunInt("ItemGetEnchantValue(5, 7)", nullptr), 5);
    std::unique_ptr<CItemInstance> loose = GetItemSystem()->CreateItem(5001, 0, 0, 30);
    loose->m_ExtraLevel = 2;
    engine->m_pItem = loose.get();
    EXPECT_EQ(RunInt("ItemGetArmor", user), armorAt(32));
    std::unique_ptr<CItemInstance> herb = GetItemSystem()->CreateItem(6001);
    engine->m_pItem = herb.get();
    EXPECT_EQ(RunInt("ItemGetEnchantNeedLevel(5, 7)", nullptr), 7);
    CReleaseAction use;
    herb->m_SmithingLevel = 4;
    // This time the item reaches the function through the release and not through the engine's own
    // item pointer.
    use.m_pItem = herb.get();
    engine->m_pRelease = &use;
    EXPECT_EQ(RunInt("ItemSmithingLevel", nullptr), 4);
}

}  // namespace
