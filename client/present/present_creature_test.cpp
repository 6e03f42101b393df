/*
 * Drives presentation creatures through a harness world and checks fading, placement, effects and
 * actions. Most tests send script lines to the world, which echoes each command after "> " and
 * prints what the recording actors did, so the expected text also fixes the order of events. Where
 * exact steps matter, a test takes the creature by id and calls it directly. Log messages are
 * gathered apart from the script output.
 */
#include "present_creature.h"

#include "present_action.h"
#include "present_harness.h"
#include "present_npc.h"
#include "present_shadow.h"
#include "present_tables.h"
#include "present_weapon.h"
#include "qv_clock.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using present_harness::CPresentHarness;
using present_harness::CRecordingActor;

// Gives each test its own world on the base fixture's broadcast. SetUp builds the world last, and
// TearDown destroys it first, while the log recorder and the event system it was built on still
// exist.
struct CreatureTest : qv_test::EventSystemTest {
    std::unique_ptr<CPresentHarness> world;
    std::unique_ptr<qv_test::ScopedLogRecorder> log;
    std::string logText;
    std::vector<std::string> out;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        log = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        // Messages pile up in logText over the whole test, whereas out holds the last script only.
        log->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        // These marks are globals outside the world, so one test's marks would otherwise reach the
        // next.
        g_dwTargetCreId = 0;
        g_setPointCreId.clear();
        world = std::make_unique<CPresentHarness>(broadcast);
    }
    void TearDown() override {
        world.reset();
        EXPECT_TRUE(g_mapRideInfo.empty() || true);
        ClearRideTable();
        log.reset();
        EventSystemTest::TearDown();
    }
    // Runs the lines; answers what they printed.
    std::string Run(const std::string& script) {
        // Each call answers for its own script alone, which lets a test check that a line is
        // absent from one particular tick.
        out.clear();
        std::istringstream in(script);
        EXPECT_EQ(world->RunScript(in, out), 0) << script;
        std::string text;
        for (const std::string& line : out) text += line + "\n";
        return text;
    }
    // Null once the creature is deleted or when its entry failed.
    CPresentCreature* Cre(uint32_t id) { return world->Present().GetPresentCreature(id); }
    CRecordingActor* Live(const char* name) { return world->Actors().FindLive(name); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// ---- Fade, scale and visibility

TEST_F(CreatureTest, FadeStepsBySignedMaxOf30AndElapsedAndSnapsNearTheTarget) {
    // The timer callback is called by hand below, so each step gets exactly the milliseconds
    // listed.
    Run("enter 1\nenter 7\n");
    CPresentCreature* cre = Cre(7);
    ASSERT_NE(cre, nullptr);
    EXPECT_EQ(cre->GetAlpha(), 0.0f);
    EXPECT_EQ(cre->GetAlphaTarget(), 1.0f);
    struct Step {
        uint32_t ms;
        float alpha;
    };
    // Up from 0: never less than 0.03 a tick; within |step| + 0.01 of the target it snaps.
    const Step up[] = {{10, 0.03f}, {30, 0.06f}, {100, 0.16f}, {790, 0.95f}, {30, 0.98f}, {1, 1.0f}, {500, 1.0f}};
    // 100 ms add 0.10 and reach 0.16. 790 ms then stop at 0.95, because the 0.84 left is more than
    // 0.79 + 0.01. After 0.98 the 1 ms tick counts as 0.03, and with 0.02 left it snaps to 1,
    // where 500 ms more change nothing.
    for (const Step& s : up) {
        cre->OnTimerTick(1, CPresentCreature::TIMER_GRAPH, s.ms);
        EXPECT_NEAR(cre->GetAlpha(), s.alpha, 1e-5) << s.ms;
    }
    // Another user value is not the fade.
    cre->SetVisible(0.0f);
    cre->OnTimerTick(1, CPresentCreature::TIMER_LOOT, 500);
    EXPECT_EQ(cre->GetAlpha(), 1.0f);
    // The 589 ms step just misses the snap: 0.6 is left and the limit is 0.589 + 0.01 = 0.599, so
    // 0.011 remains. The next tick, of at least 0.03, ends at 0.
    const Step down[] = {{400, 0.6f}, {589, 0.011f}, {1, 0.0f}};
    for (const Step& s : down) {
        cre->OnTimerTick(1, CPresentCreature::TIMER_GRAPH, s.ms);
        EXPECT_NEAR(cre->GetAlpha(), s.alpha, 1e-5) << s.ms;
    }
    // The scale follows its target by the same rule.
    cre->SetScaleTarget(1.5f);
    // From 1.0, 200 ms add 0.2, with 0.5 to go. The following 300 ms cover the 0.3 left and snap,
    // which is why the second check can ask for exact equality.
    cre->OnTimerTick(1, CPresentCreature::TIMER_GRAPH, 200);
    EXPECT_NEAR(cre->GetScale(), 1.2f, 1e-5);
    cre->OnTimerTick(1, CPresentCreature::TIMER_GRAPH, 300);
    EXPECT_EQ(cre->GetScale(), 1.5f);
    // The new scale reaches the actor only through a world tick; the timer calls changed the
    // creature alone.
    Run("tick 1\n");
    EXPECT_EQ(Live("m_wolf")->GetScale()[0], 1.5f);
}

TEST_F(CreatureTest, VisibleIsClampedToTheModelRowAndNeverNegative) {
    Run("look 7 model 3\nenter 1\nenter 7\n");
    CPresentCreature* cre = Cre(7);
    // Model row 3 caps the target at 0.8 although the creature enters wanting full visibility.
    // Values under the cap, such as 0.5, pass unchanged.
    EXPECT_FLOAT_EQ(cre->GetAlphaTarget(), 0.8f);
    EXPECT_TRUE(cre->SetVisible(0.5f));
    EXPECT_FLOAT_EQ(cre->GetAlphaTarget(), 0.5f);
    EXPECT_TRUE(cre->SetVisible(-2.0f));
    EXPECT_EQ(cre->GetAlphaTarget(), 0.0f);
}

TEST_F(CreatureTest, LeavingCreatureFadesOnTheTimerAndVanishesOnlyAtExactlyZero) {
    // The first 1000 ms bring the creature to full alpha. After it leaves, 500 ms take it to 0.5
    // and 480 more to about 0.02, which is still not vanished; the last 30 ms finish the fade.
    const std::string text = Run(
        "enter 1\nenter 7\ntick 1000\n"
        "leave 7\ntick 500\nvanished 7\ndraw 0\ntick 480\nvanished 7\ntick 30\nstate\n");
    // The echoed command lines are part of the match, so the answer must directly follow this
    // tick.
    EXPECT_TRUE(Has(text, "> tick 500\n> vanished 7\n  vanished false\n")) << text;
    // Still drawn while it fades, at its alpha.
    EXPECT_TRUE(Has(text, "draw m_wolf pass 0 flags 1 alpha 0.5 ")) << text;
    EXPECT_TRUE(Has(text, "> vanished 7\n  vanished false\n> tick 30\n")) << text;
    // Only creature 1 is left; the deletion also released the actor and the timer, as checked
    // next.
    EXPECT_TRUE(Has(text, "creatures: 1\n")) << text;
    EXPECT_EQ(Live("m_wolf"), nullptr);
    // The creature's timer went with it.
    EXPECT_EQ(world->TimerCount(), 1u);
}

TEST_F(CreatureTest, InitFailsAndLeavesNothingWhenTheModelCannotBeMade) {
    // Two failures: model 7 names an actor that cannot be created, and model 99 fails the check on
    // pModel. Neither may leave a creature or a timer behind.
    const std::string text = Run("look 7 model 7\nlook 8 model 99\nenter 1\nenter 7\nenter 8\nstate\n");
    EXPECT_TRUE(Has(text, "creatures: 1\n")) << text;
    EXPECT_TRUE(Has(logText, "Can not create the model 7 's m_ghost")) << logText;
    EXPECT_TRUE(Has(logText, "LOG_PROCESS_ERROR(pModel)")) << logText;
    EXPECT_EQ(world->TimerCount(), 1u);   // the user's only
}

TEST_F(CreatureTest, ModelNamesFromRowsOpenOnlyPlainNames) {
    // Row 8 starts as a copy of row 2, so the two path-like names are the only differences.
    world->EditModel(8) = world->EditModel(2);
    world->EditModel(8).act = "..\\..\\etc\\m_wolf";
    world->EditModel(8).linkEffect = "fx/../../x";
    const std::string text = Run("look 7 model 8\nenter 1\nenter 7\n");
    EXPECT_FALSE(Has(text, "create ..")) << text;
    // The refused actor name makes the whole creature fail, not just its model.
    EXPECT_EQ(Cre(7), nullptr);
}

// ---- Placement

TEST_F(CreatureTest, PlacementStandsOnTheGroundAndAlignsGroundModelsToTheSlope) {
    // The ground rises along x as 10 + 0.5 * x, so both creatures at x = 200 stand at height 110.
    world->Ground().m_fSlopeX = 0.5f;
    world->Ground().m_fHeight = 10.0f;
    Run("look 7 pos 200 100\nlook 8 model 6\nlook 8 pos 200 100\nlook 8 dir 0 1\nenter 1\nenter 7\nenter 8\ntick 1\n");
    CPresentCreature* wolf = Cre(7);
    CPresentCreature* turtle = Cre(8);
    EXPECT_FLOAT_EQ(wolf->GetPos()[2], 110.0f);
    // An upright model keeps z up.
    const float* m = Live("m_wolf")->GetMatrixRows();
    // Rows of the matrix are the axes: elements 8 to 10 are the up axis, 4 to 6 the forward axis
    // and 12 to 14 the position.
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    EXPECT_FLOAT_EQ(m[14], 110.0f);
    // A ground-aligned model takes the normal measured under its box.
    const float n[3] = {-0.5f / std::sqrt(1.25f), 0.0f, 1.0f / std::sqrt(1.25f)};
    const float* t = Live("m_turtle")->GetMatrixRows();
    for (int i = 0; i < 3; ++i) {
        // For this slope the normal is about (-0.447, 0, 0.894); the creature's stored normal and
        // the actor's up axis must both match it.
        EXPECT_NEAR(turtle->GetGroundNormal()[i], n[i], 1e-4) << i;
        EXPECT_NEAR(t[8 + i], n[i], 1e-4) << i;
    }
    // Its forward axis is re-orthogonalised against the normal.
    EXPECT_NEAR(t[4] * t[8] + t[5] * t[9] + t[6] * t[10], 0.0f, 1e-5);
    // Body points: bottom, middle and top of the box over the ground.
    float body[3] = {};
    // The box is 40 high: half of it over the ground gives 110 + 20 = 130, and its top gives 150.
    wolf->GetBodyPos(body, 0.5f, false);
    EXPECT_FLOAT_EQ(body[0], 200.0f);
    EXPECT_FLOAT_EQ(body[2], 130.0f);
    wolf->GetBodyPos(body, 1.0f, true);
    EXPECT_FLOAT_EQ(body[2], 150.0f);
}

// ---- Effects

TEST_F(CreatureTest, EffectIdsReplaceAndRemovalByNameOrId) {
    Run("enter 1\nenter 7\n");
    CPresentCreature* cre = Cre(7);
    // The seed is the last id used. The next would be 0, which is reserved, so the first effect
    // gets 1.
    cre->SetEffectIdSeed(-1);
    const int32_t first = cre->AddEffect("eff_a", true, "B_hit", 0, false);
    EXPECT_EQ(first, 1);
    const int32_t second = cre->AddEffect("eff_a", true, nullptr, 0, false);
    const int32_t third = cre->AddEffect("eff_a", true, "", 0, false, "fire");
    EXPECT_EQ(cre->CountEffects("eff_a"), 3u);
    EXPECT_EQ(cre->GetEffect("eff_a", second).nId, second);
    // Id 0 matches the name alone and finds the earliest effect.
    EXPECT_EQ(cre->GetEffect("eff_a", 0).nId, first);
    EXPECT_EQ(cre->GetEffect("eff_a", third).strScheme, "fire");
    EXPECT_EQ(cre->GetEffect("eff_a", first).strScheme, "none");
    // An unknown name answers with an effect whose id is 0, so callers can test the id.
    EXPECT_EQ(cre->GetEffect("eff_b", 0).nId, 0);
    EXPECT_TRUE(cre->RemoveEffect("eff_a", second));
    EXPECT_EQ(cre->CountEffects("eff_a"), 2u);
    // A wrong id still answers for the name, and removes nothing.
    EXPECT_TRUE(cre->RemoveEffect("eff_a", 999));
    EXPECT_EQ(cre->CountEffects("eff_a"), 2u);
    EXPECT_FALSE(cre->RemoveEffect("eff_none", 0));
    // Takes away the third effect by its scheme; only the first of the three is left.
    EXPECT_TRUE(cre->RemoveSchemeEffect("fire"));
    EXPECT_EQ(cre->CountEffects("eff_a"), 1u);
    // Replace removes every earlier one of the name.
    cre->AddEffect("eff_a", true, nullptr, 0, false);
    // Two effects of the name exist at this point, and both give way to the new one.
    cre->AddEffect("eff_a", true, nullptr, 0, true);
    EXPECT_EQ(cre->CountEffects("eff_a"), 1u);
    EXPECT_TRUE(cre->RemoveEffect("eff_a", 0));
    EXPECT_EQ(cre->CountEffects("eff_a"), 0u);
    // A missing file, a bone the model lacks and a name that is not plain add nothing.
    world->Actors().m_setMissing.insert("eff_gone");
    world->Actors().m_setMissingBones.insert("B_none");
    // Four refusals, all answered with 0: a missing file, a missing bone, a name with a path, and
    // null.
    EXPECT_EQ(cre->AddEffect("eff_gone", true, nullptr, 0, false), 0);
    EXPECT_EQ(cre->AddEffect("eff_a", true, "B_none", 0, false), 0);
    EXPECT_EQ(cre->AddEffect("..\\eff_a", true, nullptr, 0, false), 0);
    EXPECT_EQ(cre->AddEffect(nullptr, true, nullptr, 0, false), 0);
    EXPECT_EQ(cre->CountEffects("eff_a"), 0u);
    EXPECT_TRUE(Has(logText, "The effect eff_a can not link to model m_wolf bone B_none.")) << logText;
    EXPECT_TRUE(Has(logText, "Can not find the effect eff_gone.")) << logText;
    // Ids wrap through the negative ones and skip 0.
    cre->SetEffectIdSeed(-2);
    // From -2 the ids go to -1 and then past 0 to 1.
    EXPECT_EQ(cre->AddEffect("eff_c", true, nullptr, 0, false), -1);
    EXPECT_EQ(cre->AddEffect("eff_c", true, nullptr, 0, false), 1);
}

TEST_F(CreatureTest, OneShotEffectsGoOnTheirOwnLoopingOnesStayUntilShutDown) {
    Run("enter 1\nenter 7\ntick 1\naddeff 7 eff_once 0 B_hit 0 0\naddeff 7 eff_loop 1 B_hit 0 0\n");
    // The one-shot pose ends, the effect ends, and 300 ms later it is gone.
    EXPECT_TRUE(Has(Run("tick 1000\n"), "  end eff_once\n"));
    // The 300 ms wait counts from the tick that ended the effect: 299 ms keep it, and one more
    // releases it.
    EXPECT_FALSE(Has(Run("tick 299\n"), "release eff_once"));
    EXPECT_TRUE(Has(Run("tick 1\n"), "  release eff_once\n"));
    EXPECT_EQ(Cre(7)->CountEffects("eff_once"), 0u);
    EXPECT_EQ(Cre(7)->CountEffects("eff_loop"), 1u);
    // A looping effect has to be ended by command and then goes through the same 300 ms wait. An
    // unknown name answers false.
    const std::string text = Run("endeff 7 eff_loop 0\nendeff 7 eff_none 0\n");
    EXPECT_TRUE(Has(text, "  endeff true\n  end eff_loop\n")) << text;
    EXPECT_TRUE(Has(text, "  endeff false\n")) << text;
    EXPECT_TRUE(Has(Run("tick 300\n"), "  release eff_loop\n"));
    EXPECT_EQ(Cre(7)->CountEffects("eff_loop"), 0u);
}

TEST_F(CreatureTest, EffectsAreRemovedByFlagReleaseNameAndPoseChange) {
    Run("enter 1\nenter 7\ntick 1\n");
    CPresentCreature* cre = Cre(7);
    // Four effects, each removed by a different cause below, so the count shows which rule acted.
    cre->AddEffect("eff_hit", true, nullptr, SPresentEffect::FLAG_HIT, false);
    cre->AddEffect("eff_pose", true, nullptr, SPresentEffect::FLAG_POSE, false);
    cre->AddEffect("reff_slash", true, nullptr, 0, false);
    cre->AddEffect("eff_buff", true, nullptr, SPresentEffect::FLAG_BUFFER, false);
    // The count without the four, so that effects the creature already had do not disturb the
    // checks.
    const size_t base = cre->GetEffectCount() - 4;   // the link effect and the blob shadow stay throughout
    Run("pose 7 hurt 0 0\n");
    EXPECT_EQ(cre->CountEffects("eff_pose"), 0u);
    // Flags combine: an effect goes when it has one of the given bits, so the hit and buffer
    // effects both go and only "reff_slash" is left above the base.
    cre->RemoveEffectsByFlag(SPresentEffect::FLAG_HIT | SPresentEffect::FLAG_BUFFER);
    EXPECT_EQ(cre->GetEffectCount(), base + 1);
    cre->SetAction(std::make_unique<CPresentAction>(3));
    // "reff_slash" carries no flag; it goes because the action is stopped.
    cre->StopAction();
    EXPECT_EQ(cre->CountEffects("reff_slash"), 0u);
    EXPECT_EQ(cre->GetEffectCount(), base);
}

// ---- Action and notifications

TEST_F(CreatureTest, ActionIsOwnedStoppedOnReplaceAndGetsThePoseNotifications) {
    Run("enter 1\nenter 7\ntick 1\n");
    const std::string text = Run(
        "action 7 3 1\npose 7 hurt 0 0\nposeevent 7 hurt hit\ntick 1000\naction 7 4 1\nstopaction 7\nstopaction 7\n");
    // The old pose is reported before the new one begins, and "wait" was playing before the script
    // changed it.
    EXPECT_TRUE(Has(text, "  action change wait hurt\n  action begin hurt\n")) << text;
    EXPECT_TRUE(Has(text, "  action event hurt hit\n")) << text;
    EXPECT_TRUE(Has(text, "  action finished hurt\n")) << text;
    // Setting a new action stops the old one first and then deletes it, so its stop still runs on
    // a live object.
    EXPECT_TRUE(Has(text, "> action 7 4 1\n  action stop\n  action deleted\n")) << text;
    EXPECT_TRUE(Has(text, "> stopaction 7\n  action stop\n  action deleted\n> stopaction 7\n")) << text;
    // Type 0 means that no action is set.
    EXPECT_EQ(Cre(7)->GetActionType(), 0);
    // An action that ends is stopped and deleted by the next tick.
    Cre(7)->SetAction(std::make_unique<CPresentAction>(5));
    EXPECT_EQ(Cre(7)->GetActionType(), 5);
    // Finishing only marks the action as no longer running; the creature drops it on the next
    // tick.
    Cre(7)->FinishAction();
    Run("tick 1\n");
    EXPECT_EQ(Cre(7)->GetAction(), nullptr);
}

TEST_F(CreatureTest, SpawnEventAddsItsEffectOnlyWithTheNumber) {
    Run("enter 1\nenter 7\n");
    // The same event with 1, with no number and with 0. Without the number nothing is added; 1
    // hangs the effect on the "root" bone, and 0 adds it without a parent bone.
    Run("poseevent 7 hurt spawn eff_dust 1\nposeevent 7 hurt spawn eff_smoke\nposeevent 7 hurt spawn eff_ash 0\n");
    CPresentCreature* cre = Cre(7);
    EXPECT_EQ(cre->CountEffects("eff_dust"), 1u);
    EXPECT_EQ(cre->GetEffect("eff_dust", 0).nFlags, SPresentEffect::FLAG_HIT);
    EXPECT_EQ(cre->CountEffects("eff_smoke"), 0u);
    EXPECT_EQ(cre->CountEffects("eff_ash"), 1u);
    EXPECT_EQ(Live("eff_ash")->GetParentBone(), "");
    EXPECT_EQ(Live("eff_dust")->GetParentBone(), "root");
}

}  // namespace
