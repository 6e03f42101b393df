/*
 * Drives release actions on fake creatures and compares what the fake host and the control
 * recorded. Most tests fill a parameter row, call Init, then Start and Tick, and read the phase
 * names or the list runs in order. The target tests add a crowd and call SelectTargets or
 * CheckReleaseTarget directly. Start enters a phase and Tick moves its time, so a finished phase
 * waits for another Start. The random test fixes the seed, because its expected values depend on
 * the exact order of draws.
 */
#include "gs_skill_test_util.h"

#include "game_formula.h"
#include "qv_math.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

using skill_test::FakeCreature;
using skill_test::RecordingControl;
using skill_test::SkillTest;

namespace {

// Gives each test a caster with id 1 and a target with id 2. These ids appear in the expected run
// strings and relation pairs, so changing them breaks the comparisons.
struct ReleaseTest : SkillTest {
    // The recording control writes here through a pointer. As a member it outlives the actions
    // that the tests hold as locals.
    std::vector<std::string> phases;
    FakeCreature* caster = nullptr;
    FakeCreature* target = nullptr;

    void SetUp() override {
        SkillTest::SetUp();
        GetSkillSystem()->CreateTables();
        caster = &Make(1);
        target = &Make(2);
    }
    std::unique_ptr<CReleaseAction> NewAction() {
        return std::make_unique<CReleaseAction>(std::make_unique<RecordingControl>(&phases));
    }
    // Kind 1 is an aim at a creature. Tests that need another kind set m_nKind on the result or
    // build the target themselves.
    SReleaseTarget Aim(FakeCreature* creature) const {
        SReleaseTarget t;
        t.m_nKind = 1;
        t.m_pCreature = creature->Cre();
        return t;
    }
    // An effect-style loading release of loading time ms and count pulses whose
    // LoadingSelf list is labelled for the host.
    static void Loading(SReleaseParam& param, const char* time, int32_t count) {
        param.m_bHasLoading = true;
        param.LoadingTime = ReleaseCompile(time);
        param.LoadingCount = count;
        // The list has to exist for a pulse to show up at all, since RunPhaseExpression skips an
        // empty slot and the host would record nothing.
        param.m_PhaseExprs[raction_LoadingSelf] = ReleaseCompileList("pulse");
    }
    // A recorded run is the list's label, + for applying or - for taking back, then @ and the id
    // of self. The count therefore needs LabelPhases to have been called and a caster with id 1.
    size_t Pulses() const {
        return size_t(std::count(host.runs.begin(), host.runs.end(), std::string("LoadingSelf+@1")));
    }
};

// The period is 1000 / 3 cut to 333, so the pulses fall at 333, 666 and 999 and the loading ends
// at 1000 without a fourth.
TEST_F(ReleaseTest, LoadingPulsesFallOnEachPeriodAndEndAtTheLoadingTime) {
    SReleaseParam param;
    Loading(param, "1000", 3);
    LabelPhases(param);
    auto action = NewAction();
    ASSERT_TRUE(action->Init(CReleaseAction::KIND_EFFECT, 5, &param, caster->Cre(), Aim(target), true));
    EXPECT_EQ(action->GetLoadingPeriod(), 333u);
    action->Start();
    EXPECT_EQ(phases, std::vector<std::string>{"loading_begin"});
    struct Step {
        uint32_t ms;
        size_t pulses;
        bool ended;
    };
    // The times are increments: the elapsed time goes 332, 333, 666, 999, 1000. The first and last
    // steps sit one millisecond from a boundary to catch a pulse or an end that comes too early or
    // too late.
    const Step steps[] = {{332, 0, false}, {1, 1, false}, {333, 2, false}, {333, 3, false}, {1, 3, true}};
    for (const Step& step : steps) {
        action->Tick(step.ms);
        SCOPED_TRACE(action->GetElapsed());
        EXPECT_EQ(Pulses(), step.pulses);
        EXPECT_EQ(phases.back() == "loading_end", step.ended);
    }
    EXPECT_EQ(action->GetElapsed(), 1000u);
    EXPECT_FALSE(action->IsStarted());   // waits for the next Start
    action->Start();
    EXPECT_TRUE(action->IsEnded());
    // Reason 1 is what a release gets by running through its phases. The break test below shows a
    // reason passed in by the caller.
    EXPECT_EQ(action->GetEndReason(), 1);
}

TEST_F(ReleaseTest, ATickCrossingSeveralBoundariesRunsEveryPulseBeforeTheEnd) {
    SReleaseParam param;
    Loading(param, "1000", 2);
    LabelPhases(param);
    auto action = NewAction();
    // The last argument is true in the tests that look at host.runs, as only an executing release
    // runs the lists.
    ASSERT_TRUE(action->Init(CReleaseAction::KIND_EFFECT, 5, &param, caster->Cre(), Aim(target), true));
    action->Start();
    action->Tick(900);
    EXPECT_EQ(Pulses(), 1u);
    action->Tick(700);   // 900 -> 1600: the pulses of 1000 and 1500, then the end
    EXPECT_EQ(Pulses(), 3u);
    EXPECT_EQ(phases.back(), "loading_end");
}

// A count of 0 gives no period. The tick of 5000 goes well past the loading time of 1000 and still
// neither pulses nor ends the phase.
TEST_F(ReleaseTest, LoadingWithoutPeriodNeverPulsesAndEndsOnlyByBreak) {
    SReleaseParam param;
    Loading(param, "1000", 0);
    // Gives the break something to take back, so that the removal can be seen as the last run.
    param.m_PhaseExprs[raction_BeforeLoadingTmpSelf] = ReleaseCompileList("tmp");
    LabelPhases(param);
    auto action = NewAction();
    ASSERT_TRUE(action->Init(CReleaseAction::KIND_EFFECT, 5, &param, caster->Cre(), Aim(target), true));
    action->Start();
    action->Tick(5000);
    EXPECT_EQ(Pulses(), 0u);
    EXPECT_TRUE(action->IsRunning());
    EXPECT_TRUE(action->Break(7));
    EXPECT_EQ(host.runs.back(), "BeforeLoadingTmpSelf-@1");   // the applied tmp list taken back
    EXPECT_EQ(action->GetEndReason(), 7);
    // Each of these calls could move a live release. The reason staying 7, not the 1 passed to
    // End, shows that the first end wins.
    action->Tick(100);
    action->Start();
    action->End(1);
    EXPECT_EQ(action->GetEndReason(), 7);   // nothing moves once ended
}

// A pre-act time that is present but 0 is accepted, unlike a missing one. The phase begins and
// ends within the same Start, yet the launch still waits for the next Start.
TEST_F(ReleaseTest, PreActOfZeroBeginsAndEndsInsideOneStart) {
    SReleaseParam param;
    param.m_bHasPreAct = true;
    param.m_bHasLaunch = true;
    param.PreTime = ReleaseCompile("0");
    auto action = NewAction();
    ASSERT_TRUE(action->Init(CReleaseAction::KIND_EFFECT, 5, &param, caster->Cre(), Aim(target), false));
    action->Start();
    EXPECT_EQ(phases, (std::vector<std::string>{"preact_begin", "preact_end"}));
    action->Start();
    EXPECT_EQ(phases, (std::vector<std::string>{"preact_begin", "preact_end", "launch_begin", "launch_end"}));
    EXPECT_TRUE(action->IsEnded());
}

// 100 of 400 ms gives 0.25. The loading has no time expression, so its time is 0 and the progress
// is reported as 1 rather than being divided by zero.
TEST_F(ReleaseTest, ProgressOfAPhaseWithoutTimeIsComplete) {
    SReleaseParam param;
    param.m_bHasPreAct = true;
    param.m_bHasLoading = true;
    param.PreTime = ReleaseCompile("400");
    auto action = NewAction();
    ASSERT_TRUE(action->Init(CReleaseAction::KIND_EFFECT, 5, &param, caster->Cre(), Aim(target), false));
    EXPECT_EQ(action->GetProgress(), 0.0f);
    action->Start();
    action->Tick(100);
    EXPECT_FLOAT_EQ(action->GetProgress(), 0.25f);
    // Brings the elapsed time to exactly 400, which ends the pre-act, so the next Start enters the
    // loading.
    action->Tick(300);
    action->Start();   // loading, whose time is 0
    EXPECT_EQ(action->GetPhase(), CReleaseAction::PHASE_LOADING);
    EXPECT_EQ(action->GetProgress(), 1.0f);
}

// Each case has one reason to be refused. The last five share a usable parameter row, so only
// their kind or id can be the cause. A refused Init must leave m_nKind at 0.
TEST_F(ReleaseTest, InitRefusesUnusableReleases) {
    SReleaseParam none;          // neither loading nor launch
    SReleaseParam noPreTime;     // pre-act without its time
    noPreTime.m_bHasPreAct = noPreTime.m_bHasLaunch = true;
    SReleaseParam badDamage;
    badDamage.m_bHasLaunch = true;
    badDamage.DmgType = 8;
    SReleaseParam good;
    good.m_bHasLaunch = true;
    struct Case {
        const char* name;
        int32_t kind;
        int32_t id;
        const SReleaseParam* param;
    };
    const Case cases[] = {
        {"no phase", 2, 5, &none},   {"pre-act without time", 2, 5, &noPreTime}, {"damage type 8", 2, 5, &badDamage},
        {"kind 0", 0, 5, &good},     {"kind 4", 4, 5, &good},                    {"id 0", 2, 0, &good},
        {"skill not held", 1, 9, &good}, {"item not in the bags", 3, 9, &good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CReleaseAction action;
        EXPECT_FALSE(action.Init(c.kind, c.id, c.param, caster->Cre(), Aim(target), false));
        EXPECT_EQ(action.m_nKind, 0);
    }
}

// The cooldown is set at the start of the loading and again at the launch. With 3000 ms it first
// ends at t0 + 3000, then, one second later, at t0 + 4000.
TEST_F(ReleaseTest, SkillWithLoadingAndLaunchStartsItsCooldownTwice) {
    auto row = std::make_unique<CSkillClass>();
    row->ID = 40;
    row->m_ReleaseParam.m_bHasLoading = row->m_ReleaseParam.m_bHasLaunch = true;
    row->m_ReleaseParam.LoadingTime = ReleaseCompile("1000");
    row->m_ReleaseParam.CDTime = ReleaseCompile("3000");
    row->m_ReleaseParam.TypeCDId = 9;
    // The row is moved into the table, so its parameters are reached through the returned pointer;
    // the local one is empty afterwards.
    const SReleaseParam* param = &GetSkillSystem()->AddSkillClass(std::move(row))->m_ReleaseParam;
    ASSERT_TRUE(caster->skills->AddSkillById(40, true));
    CSkillInstance* skill = caster->skills->GetSkill(40);

    auto action = NewAction();
    ASSERT_TRUE(action->Init(CReleaseAction::KIND_SKILL, 40, param, caster->Cre(), Aim(target), false));
    const uint32_t t0 = clock.TickMs();
    action->Start();
    EXPECT_EQ(skill->m_dwCDEnd, t0 + 3000);
    // The cooldown reads the clock while the phase counts the ticks it is given, so both have to
    // be moved by the same 1000 ms.
    clock.Step(1000);
    action->Tick(1000);
    action->Start();   // launch
    EXPECT_EQ(skill->m_dwCDEnd, t0 + 1000 + 3000);
    uint32_t typeEnd = 0;
    // The shared cooldown of type 9 is looked up by the skill's id and must end together with the
    // skill's own.
    ASSERT_TRUE(caster->skills->GetTypeCooldown(40, &typeEnd));
    EXPECT_EQ(typeEnd, t0 + 4000);
    EXPECT_EQ(phases,
              (std::vector<std::string>{"loading_begin", "loading_end", "launch_begin", "launch_end"}));

    // A caster whose cooldowns are off starts none.
    caster->cooldowns = false;
    // Cleared first, so that a cooldown started by mistake would show up as a value other than 0.
    skill->m_dwCDEnd = 0;
    CReleaseAction again;
    ASSERT_TRUE(again.Init(CReleaseAction::KIND_SKILL, 40, param, caster->Cre(), Aim(target), false));
    again.Start();
    EXPECT_EQ(skill->m_dwCDEnd, 0u);
}

// Creating a second release while the first is still loading must close the first completely: the
// skill in use is cleared, the target no longer lists the caster, and a log line is written.
TEST_F(ReleaseTest, ANewReleaseEndsTheUnfinishedOneFirst) {
    auto row = std::make_unique<CSkillClass>();
    row->ID = 40;
    row->m_ReleaseParam.m_bHasLoading = true;
    row->m_ReleaseParam.LoadingTime = ReleaseCompile("1000");
    const SReleaseParam* param = &GetSkillSystem()->AddSkillClass(std::move(row))->m_ReleaseParam;
    ASSERT_TRUE(caster->skills->AddSkillById(40, true));
    // Has to exist before the second creation, whose message it is meant to catch.
    qv_test::ScopedLogCapture log;

    CReleaseAction* first = caster->skills->CreateReleaseAction(nullptr);
    ASSERT_TRUE(first->Init(CReleaseAction::KIND_SKILL, 40, param, caster->Cre(), Aim(target), true));
    caster->skills->BeginSkillUse(40, nullptr);
    first->Start();
    EXPECT_EQ(target->skills->GetReleasingCreatures(), std::vector<int32_t>{1});
    EXPECT_EQ(caster->skills->GetSkillInUse(), 40);

    CReleaseAction* second = caster->skills->CreateReleaseAction(nullptr);
    EXPECT_TRUE(log.Contains("[CSkillContainer::CreateReleaseAction] the release is not end before a new come!\n"));
    EXPECT_EQ(caster->skills->GetRunningRelease(), second);
    EXPECT_EQ(caster->skills->GetSkillInUse(), 0);                // the old use ended
    EXPECT_TRUE(target->skills->GetReleasingCreatures().empty());   // and left its target
    // The new release has not been through Init yet, so it is in no phase although the container
    // already reports it as running.
    EXPECT_EQ(second->GetPhase(), CReleaseAction::PHASE_NONE);
}

// A chance uses two draws, joined and reduced to a number below 1000000. With seed 1 this is (41
// << 16 | 18467) = 2705443, which leaves 705443: a chance of 0.70 fails and 0.706 succeeds.
TEST(SkillRandomChance, FollowsTheEngineGenerator) {
    qv_base::qvmSRand(1);
    EXPECT_EQ(qv_base::qvmRand(), 41);
    EXPECT_EQ(qv_base::qvmRand(), 18467);
    qv_base::qvmSRand(1);
    EXPECT_FALSE(RandomChance(0.70));   // r = 705443
    qv_base::qvmSRand(1);
    EXPECT_TRUE(RandomChance(0.706));
    // These are the third and fourth values of the seed, which proves that one chance took exactly
    // two draws.
    EXPECT_EQ(qv_base::qvmRand(), 6334);
    EXPECT_EQ(qv_base::qvmRand(), 26500);   // the next pair: (6334 << 16 | 26500) % 1000000 = 131524
    qv_base::qvmSRand(1);
    (void)RandomChance(0.5);
    // The number drawn must be strictly below the threshold: 131524 fails against 131524 and
    // passes against 131525. The chance of 0.5 before it only uses up the first pair.
    EXPECT_FALSE(RandomChance(0.131524));
    qv_base::qvmSRand(1);
    (void)RandomChance(0.5);
    EXPECT_TRUE(RandomChance(0.131525));
    EXPECT_FALSE(RandomChance(0.0000005));   // below the floor: no draw at all
}

// ---- targets ----

struct TargetTest : ReleaseTest {
    // Ten creatures with ids 10 to 19, so crowd[i] has id 10 + i. With the target they are what an
    // area query can find besides the caster.
    std::vector<FakeCreature*> crowd;
    void SetUp() override {
        ReleaseTest::SetUp();
        for (int32_t id = 10; id < 20; ++id) crowd.push_back(&Make(id));
    }
    // Sets the launch flag because Init refuses a release with neither loading nor launch. The
    // action has no recording control, as these tests look at the selection and not at the phases.
    std::unique_ptr<CReleaseAction> Area(SReleaseParam& param, const SReleaseTarget& aim) {
        param.m_bHasLaunch = true;
        auto action = std::make_unique<CReleaseAction>();
        EXPECT_TRUE(action->Init(CReleaseAction::KIND_EFFECT, 5, &param, caster->Cre(), aim, false));
        return action;
    }
    std::vector<int32_t> Selected(const CReleaseAction& action) const {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < action.GetTargetCount(); ++i) ids.push_back(host.GetObjectId(action.GetTarget(i)));
        return ids;
    }
};

// In query order 2 and 11 are friends, 10 is immune and 12 is dead, so the first three that pass
// are 13, 14 and 15. Cutting to three before filtering would have left none.
TEST_F(TargetTest, AreaSelectionFiltersThenKeepsTheFirstTargetCount) {
    SReleaseParam param;
    param.TargetCount = 3;
    param.Special = 4;
    crowd[0]->skills->m_fResist[4] = 1.0f;   // immune
    host.relations[{1, 2}] = 2;              // a friend: not a hostile target
    host.relations[{1, 11}] = 2;
    crowd[2]->dead = true;
    auto action = Area(param, Aim(target));
    action->SelectTargets();
    EXPECT_EQ(Selected(*action), (std::vector<int32_t>{13, 14, 15}));
    EXPECT_TRUE(action->IsHit());

    // A friendly release may select its caster.
    SReleaseParam friendly;
    friendly.TargetCount = 2;
    friendly.Benefit = 1;
    // Benefit 1 needs relation 2 and does not exclude the caster. The ids 1, 2 and 11 qualify, and
    // the count of 2 keeps the first two.
    host.relations[{1, 1}] = 2;
    auto help = Area(friendly, Aim(target));
    help->SelectTargets();
    EXPECT_EQ(Selected(*help), (std::vector<int32_t>{1, 2}));
}

// The query is still made with a count of 0, as the recorded centre shows, but its result is cut
// to nothing. The centre -3.2 becomes -3, so it is cut towards zero and not rounded down to -4.
TEST_F(TargetTest, PositionTargetWithCountZeroSelectsNoCreature) {
    SReleaseTarget position;
    position.m_nKind = 2;
    position.m_fPos[0] = 10.7f;
    position.m_fPos[1] = -3.2f;
    SReleaseParam none;
    auto action = Area(none, position);
    action->SelectTargets();
    EXPECT_EQ(action->GetTargetCount(), 0);
    EXPECT_EQ(host.lastCentre, (std::pair<int32_t, int32_t>{10, -3}));
    SReleaseParam five;
    five.TargetCount = 5;
    auto wide = Area(five, position);
    wide->SelectTargets();
    EXPECT_EQ(wide->GetTargetCount(), 5);
}

// One aim has a creature but a kind that gives no centre; the other has the right kind but no
// creature. The query counter shows that the host is not asked at all.
TEST_F(TargetTest, AreaWithoutAValidCentreSelectsNothing) {
    SReleaseParam param;
    param.TargetCount = 4;
    SReleaseTarget kind5 = Aim(target);
    kind5.m_nKind = 5;
    SReleaseTarget missing;
    missing.m_nKind = 1;
    for (const SReleaseTarget& aim : {kind5, missing}) {
        auto action = Area(param, aim);
        action->SelectTargets();
        EXPECT_EQ(action->GetTargetCount(), 0);
    }
    EXPECT_EQ(host.areaQueries, 0);
}

// Creature 2 is not a user, so the PK rules do not apply to it. Creature 10 is dropped for its
// area, while 11 stands in the same kind of area but its PK value reaches the limit of 121.
TEST_F(TargetTest, PkProtectionDropsProtectedUsersUnlessRedNamed) {
    caster->user = true;
    for (FakeCreature* c : crowd) c->user = true;
    crowd[0]->protectedArea = true;
    crowd[1]->protectedArea = true;
    crowd[1]->pk = 121;   // red-named: no protection
    SReleaseParam param;
    param.TargetCount = 2;
    auto action = Area(param, Aim(target));
    action->SelectTargets();
    EXPECT_EQ(Selected(*action), (std::vector<int32_t>{2, 11}));

    SReleaseParam single;
    single.TargetType = 1;
    std::string error;
    EXPECT_FALSE(CheckReleaseTarget(caster->Cre(), Aim(crowd[0]), single, &error, 100, 0));
    EXPECT_EQ(error, "<MSG_PK_AREA_INVALID>");
    EXPECT_TRUE(CheckReleaseTarget(caster->Cre(), Aim(crowd[1]), single, &error, 100, 0));
    // The text of the refusal before it has to be gone, since the check clears the string on
    // entry.
    EXPECT_EQ(error, "");
}

TEST_F(TargetTest, TargetCheckOrderAndReach) {
    SReleaseParam param;
    param.TargetType = 1;
    target->pos[0] = 130;
    target->radius = 20;
    std::string error;
    EXPECT_TRUE(CheckReleaseTarget(caster->Cre(), Aim(target), param, &error, 100, 20));   // 130 - 20 <= 120
    // The same target with tolerance 9 gives 130 - 20 = 110 against 109, one unit too far.
    EXPECT_FALSE(CheckReleaseTarget(caster->Cre(), Aim(target), param, &error, 100, 9));
    EXPECT_EQ(error, "<MSG_USESKILL_ERROR9>");
    // Only the hit points change and the creature is not marked dead. Benefit 0 must refuse it all
    // the same, with the target error and not the reach error.
    target->hp = 0;
    EXPECT_FALSE(CheckReleaseTarget(caster->Cre(), Aim(target), param, &error, 100, 20));
    EXPECT_EQ(error, "<MSG_USESKILL_ERROR8>");
    SReleaseParam ground;
    ground.TargetType = 2;
    EXPECT_FALSE(CheckReleaseTarget(caster->Cre(), Aim(target), ground, &error, 100, 20));
    EXPECT_EQ(error, "<MSG_USESKILL_ERROR8>");
}

// A rate of 1 misses whatever is drawn, and 0.0000005 lies below the floor, so neither result
// depends on the seed.
TEST_F(TargetTest, HitRollHappensAtEverySelection) {
    SReleaseParam param;
    param.TargetCount = 1;
    param.ExecuteMissRate = ReleaseCompile("1");
    auto action = Area(param, Aim(target));
    action->SelectTargets();
    EXPECT_FALSE(action->IsHit());
    SReleaseParam never;
    never.TargetCount = 1;
    never.ExecuteMissRate = ReleaseCompile("0.0000005");
    auto other = Area(never, Aim(target));
    other->SelectTargets();
    EXPECT_TRUE(other->IsHit());
}

TEST_F(TargetTest, PhaseExpressionsRunOnCasterAndEachTargetAndTmpOnesAreTakenBack) {
    SReleaseParam param;
    param.m_bHasLaunch = true;
    param.TargetCount = 2;
    for (int32_t type : {raction_LaunchSelf, raction_LaunchTarget, raction_LaunchTmpSelf, raction_LaunchTmpTarget})
        param.m_PhaseExprs[size_t(type)] = ReleaseCompileList("x");
    LabelPhases(param);
    // Every run yields damage, so the test can tell which runs were kept: nine are recorded, but
    // the six temporary ones must add nothing to the list.
    host.damagePerRun = 5;
    // Makes the aimed creature a friend. It still gives the centre but is filtered out, which
    // leaves 10 and 11 as the two targets.
    host.relations[{1, 2}] = 2;
    auto action = NewAction();
    ASSERT_TRUE(action->Init(CReleaseAction::KIND_EFFECT, 5, &param, caster->Cre(), Aim(target), true));
    action->Start();
    EXPECT_EQ(host.runs, (std::vector<std::string>{
                             "LaunchTmpSelf+@1", "LaunchTmpTarget+@10", "LaunchTmpTarget+@11", "LaunchSelf+@1",
                             "LaunchTarget+@10", "LaunchTarget+@11", "LaunchTmpSelf-@1", "LaunchTmpTarget-@10",
                             "LaunchTmpTarget-@11"}));
    EXPECT_EQ(host.hostile, (std::vector<std::pair<int32_t, int32_t>>{{1, 10}, {1, 11}}));
    EXPECT_EQ(action->GetDamages().size(), 3u);   // the caster's run and one per target
}

}  // namespace
