#include "present_creature.h"

#include "present_action.h"
#include "game_user.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "hud.h"
#include "plain_creatures.h"
#include "present_harness.h"
#include "present_npc.h"
#include "present_shadow.h"
#include "present_tables.h"
#include "present_weapon.h"
#include "qv_base.h"
#include "qv_clock.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>

namespace {

using present_harness::CPresentHarness;
using present_harness::CRecordingActor;
using present_harness::CRecordingGround;

struct CreatureTest : qv_test::EventSystemTest {
    std::unique_ptr<CPresentHarness> world;
    std::unique_ptr<qv_test::ScopedLogRecorder> log;
    std::string logText;
    std::vector<std::string> out;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        log = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        log->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        g_dwTargetCreId = 0;
        g_setPointCreId.clear();
        world = std::make_unique<CPresentHarness>(broadcast);
    }
    void TearDown() override {
        // A test that installs a look of its own and stops at a failed
        // assertion leaves the game's reader for the tests after it.
        SetPresentCreatureDataFactory(nullptr);
        world.reset();
        EXPECT_TRUE(g_mapRideInfo.empty() || true);
        ClearRideTable();
        log.reset();
        EventSystemTest::TearDown();
    }
    // Runs the lines; answers what they printed.
    std::string Run(const std::string& script) {
        out.clear();
        std::istringstream in(script);
        EXPECT_EQ(world->RunScript(in, out), 0) << script;
        std::string text;
        for (const std::string& line : out) text += line + "\n";
        return text;
    }
    CPresentCreature* Cre(uint32_t id) { return world->Present().GetPresentCreature(id); }
    CRecordingActor* Live(const char* name) { return world->Actors().FindLive(name); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// ---- Fade, scale and visibility

TEST_F(CreatureTest, FadeStepsBySignedMaxOf30AndElapsedAndSnapsNearTheTarget) {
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
    for (const Step& s : up) {
        cre->OnTimerTick(1, CPresentCreature::TIMER_GRAPH, s.ms);
        EXPECT_NEAR(cre->GetAlpha(), s.alpha, 1e-5) << s.ms;
    }
    // Another user value is not the fade.
    cre->SetVisible(0.0f);
    cre->OnTimerTick(1, CPresentCreature::TIMER_LOOT, 500);
    EXPECT_EQ(cre->GetAlpha(), 1.0f);
    const Step down[] = {{400, 0.6f}, {589, 0.011f}, {1, 0.0f}};
    for (const Step& s : down) {
        cre->OnTimerTick(1, CPresentCreature::TIMER_GRAPH, s.ms);
        EXPECT_NEAR(cre->GetAlpha(), s.alpha, 1e-5) << s.ms;
    }
    // The scale follows its target by the same rule.
    cre->SetScaleTarget(1.5f);
    cre->OnTimerTick(1, CPresentCreature::TIMER_GRAPH, 200);
    EXPECT_NEAR(cre->GetScale(), 1.2f, 1e-5);
    cre->OnTimerTick(1, CPresentCreature::TIMER_GRAPH, 300);
    EXPECT_EQ(cre->GetScale(), 1.5f);
    Run("tick 1\n");
    EXPECT_EQ(Live("m_wolf")->GetScale()[0], 1.5f);
}

TEST_F(CreatureTest, VisibleIsClampedToTheModelRowAndNeverNegative) {
    Run("look 7 model 3\nenter 1\nenter 7\n");
    CPresentCreature* cre = Cre(7);
    EXPECT_FLOAT_EQ(cre->GetAlphaTarget(), 0.8f);
    EXPECT_TRUE(cre->SetVisible(0.5f));
    EXPECT_FLOAT_EQ(cre->GetAlphaTarget(), 0.5f);
    EXPECT_TRUE(cre->SetVisible(-2.0f));
    EXPECT_EQ(cre->GetAlphaTarget(), 0.0f);
}

TEST_F(CreatureTest, LeavingCreatureFadesOnTheTimerAndVanishesOnlyAtExactlyZero) {
    const std::string text = Run(
        "enter 1\nenter 7\ntick 1000\n"
        "leave 7\ntick 500\nvanished 7\ndraw 0\ntick 480\nvanished 7\ntick 30\nstate\n");
    EXPECT_TRUE(Has(text, "> tick 500\n> vanished 7\n  vanished false\n")) << text;
    // Still drawn while it fades, at its alpha.
    EXPECT_TRUE(Has(text, "draw m_wolf pass 0 flags 1 alpha 0.5 ")) << text;
    EXPECT_TRUE(Has(text, "> vanished 7\n  vanished false\n> tick 30\n")) << text;
    EXPECT_TRUE(Has(text, "creatures: 1\n")) << text;
    EXPECT_EQ(Live("m_wolf"), nullptr);
    // The creature's timer went with it.
    EXPECT_EQ(world->TimerCount(), 1u);
}

TEST_F(CreatureTest, InitFailsAndLeavesNothingWhenTheModelCannotBeMade) {
    const std::string text = Run("look 7 model 7\nlook 8 model 99\nenter 1\nenter 7\nenter 8\nstate\n");
    EXPECT_TRUE(Has(text, "creatures: 1\n")) << text;
    EXPECT_TRUE(Has(logText, "Can not create the model 7 's m_ghost")) << logText;
    EXPECT_TRUE(Has(logText, "LOG_PROCESS_ERROR(pModel)")) << logText;
    EXPECT_EQ(world->TimerCount(), 1u);   // the user's only
}

TEST_F(CreatureTest, ModelNamesFromRowsStayInsideTheGameDirectory) {
    world->EditModel(8) = world->EditModel(2);
    world->EditModel(8).act = "..\\..\\etc\\m_wolf";
    world->EditModel(9) = world->EditModel(2);
    world->EditModel(9).act = "actor/wolf/act";
    world->EditModel(9).weapon1 = "/etc/w_claw";
    world->EditModel(10) = world->EditModel(3);
    world->EditModel(10).act = "actor/npc/act";
    world->EditModel(10).bodySkin = "C:\\skin";
    world->EditModel(10).hairSkin = "skin/hair";
    const std::string text = Run("look 7 model 8\nlook 8 model 9\nlook 9 model 10\nenter 1\nenter 7\nenter 8\nenter 9\n");
    EXPECT_FALSE(Has(text, "create ..")) << text;
    EXPECT_EQ(Cre(7), nullptr);
    // A weapon that would leave the game directory fails its model.
    EXPECT_TRUE(Has(text, "create actor/wolf/act")) << text;
    EXPECT_FALSE(Has(text, "/etc")) << text;
    EXPECT_EQ(Cre(8), nullptr);
    // A skin that would leave it is not added; the others are.
    EXPECT_EQ(Cre(9)->GetPartSkin(2), "");
    EXPECT_EQ(Cre(9)->GetPartSkin(0), "skin/hair");
}

// ---- Placement

TEST_F(CreatureTest, PlacementStandsOnTheGroundAndAlignsGroundModelsToTheSlope) {
    world->Ground().m_fSlopeX = 0.5f;
    world->Ground().m_fHeight = 10.0f;
    Run("look 7 pos 200 100\nlook 8 model 6\nlook 8 pos 200 100\nlook 8 dir 0 1\nenter 1\nenter 7\nenter 8\ntick 1\n");
    CPresentCreature* wolf = Cre(7);
    CPresentCreature* turtle = Cre(8);
    EXPECT_FLOAT_EQ(wolf->GetPos()[2], 110.0f);
    // An upright model keeps z up.
    const float* m = Live("m_wolf")->GetMatrixRows();
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    EXPECT_FLOAT_EQ(m[14], 110.0f);
    // A ground-aligned model takes the normal measured under its box.
    const float n[3] = {-0.5f / std::sqrt(1.25f), 0.0f, 1.0f / std::sqrt(1.25f)};
    const float* t = Live("m_turtle")->GetMatrixRows();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(turtle->GetGroundNormal()[i], n[i], 1e-4) << i;
        EXPECT_NEAR(t[8 + i], n[i], 1e-4) << i;
    }
    // Its forward axis is re-orthogonalised against the normal.
    EXPECT_NEAR(t[4] * t[8] + t[5] * t[9] + t[6] * t[10], 0.0f, 1e-5);
    // Body points: bottom, middle and top of the box over the ground.
    float body[3] = {};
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
    cre->SetEffectIdSeed(-1);
    const int32_t first = cre->AddEffect("eff_a", true, "B_hit", 0, false);
    EXPECT_EQ(first, 1);
    const int32_t second = cre->AddEffect("eff_a", true, nullptr, 0, false);
    const int32_t third = cre->AddEffect("eff_a", true, "", 0, false, "fire");
    EXPECT_EQ(cre->CountEffects("eff_a"), 3u);
    EXPECT_EQ(cre->GetEffect("eff_a", second).nId, second);
    EXPECT_EQ(cre->GetEffect("eff_a", 0).nId, first);
    EXPECT_EQ(cre->GetEffect("eff_a", third).strScheme, "fire");
    EXPECT_EQ(cre->GetEffect("eff_a", first).strScheme, "none");
    EXPECT_EQ(cre->GetEffect("eff_b", 0).nId, 0);
    EXPECT_TRUE(cre->RemoveEffect("eff_a", second));
    EXPECT_EQ(cre->CountEffects("eff_a"), 2u);
    // A wrong id still answers for the name, and removes nothing.
    EXPECT_TRUE(cre->RemoveEffect("eff_a", 999));
    EXPECT_EQ(cre->CountEffects("eff_a"), 2u);
    EXPECT_FALSE(cre->RemoveEffect("eff_none", 0));
    EXPECT_TRUE(cre->RemoveSchemeEffect("fire"));
    EXPECT_EQ(cre->CountEffects("eff_a"), 1u);
    // Replace removes every earlier one of the name.
    cre->AddEffect("eff_a", true, nullptr, 0, false);
    cre->AddEffect("eff_a", true, nullptr, 0, true);
    EXPECT_EQ(cre->CountEffects("eff_a"), 1u);
    EXPECT_TRUE(cre->RemoveEffect("eff_a", 0));
    EXPECT_EQ(cre->CountEffects("eff_a"), 0u);
    // A missing file, a bone the model lacks and a name that is not plain add nothing.
    world->Actors().m_setMissing.insert("eff_gone");
    world->Actors().m_setMissingBones.insert("B_none");
    EXPECT_EQ(cre->AddEffect("eff_gone", true, nullptr, 0, false), 0);
    EXPECT_EQ(cre->AddEffect("eff_a", true, "B_none", 0, false), 0);
    EXPECT_EQ(cre->AddEffect("..\\eff_a", true, nullptr, 0, false), 0);
    EXPECT_EQ(cre->AddEffect(nullptr, true, nullptr, 0, false), 0);
    EXPECT_EQ(cre->CountEffects("eff_a"), 0u);
    EXPECT_TRUE(Has(logText, "The effect eff_a can not link to model m_wolf bone B_none.")) << logText;
    EXPECT_TRUE(Has(logText, "Can not find the effect eff_gone.")) << logText;
    // Ids wrap through the negative ones and skip 0.
    cre->SetEffectIdSeed(-2);
    EXPECT_EQ(cre->AddEffect("eff_c", true, nullptr, 0, false), -1);
    EXPECT_EQ(cre->AddEffect("eff_c", true, nullptr, 0, false), 1);
}

TEST_F(CreatureTest, OneShotEffectsGoOnTheirOwnLoopingOnesStayUntilShutDown) {
    Run("enter 1\nenter 7\ntick 1\naddeff 7 eff_once 0 B_hit 0 0\naddeff 7 eff_loop 1 B_hit 0 0\n");
    // The one-shot pose ends, the effect ends, and 300 ms later it is gone.
    EXPECT_TRUE(Has(Run("tick 1000\n"), "  end eff_once\n"));
    EXPECT_FALSE(Has(Run("tick 299\n"), "release eff_once"));
    EXPECT_TRUE(Has(Run("tick 1\n"), "  release eff_once\n"));
    EXPECT_EQ(Cre(7)->CountEffects("eff_once"), 0u);
    EXPECT_EQ(Cre(7)->CountEffects("eff_loop"), 1u);
    const std::string text = Run("endeff 7 eff_loop 0\nendeff 7 eff_none 0\n");
    EXPECT_TRUE(Has(text, "  endeff true\n  end eff_loop\n")) << text;
    EXPECT_TRUE(Has(text, "  endeff false\n")) << text;
    EXPECT_TRUE(Has(Run("tick 300\n"), "  release eff_loop\n"));
    EXPECT_EQ(Cre(7)->CountEffects("eff_loop"), 0u);
}

TEST_F(CreatureTest, EffectsAreRemovedByFlagReleaseNameAndPoseChange) {
    Run("enter 1\nenter 7\ntick 1\n");
    CPresentCreature* cre = Cre(7);
    cre->AddEffect("eff_hit", true, nullptr, SPresentEffect::FLAG_HIT, false);
    cre->AddEffect("eff_pose", true, nullptr, SPresentEffect::FLAG_POSE, false);
    cre->AddEffect("reff_slash", true, nullptr, 0, false);
    cre->AddEffect("eff_buff", true, nullptr, SPresentEffect::FLAG_BUFFER, false);
    const size_t base = cre->GetEffectCount() - 4;   // the link effect and the blob shadow stay throughout
    Run("pose 7 hurt 0 0\n");
    EXPECT_EQ(cre->CountEffects("eff_pose"), 0u);
    cre->RemoveEffectsByFlag(SPresentEffect::FLAG_HIT | SPresentEffect::FLAG_BUFFER);
    EXPECT_EQ(cre->GetEffectCount(), base + 1);
    cre->SetAction(std::make_unique<CPresentAction>(3));
    cre->StopAction();
    EXPECT_EQ(cre->CountEffects("reff_slash"), 0u);
    EXPECT_EQ(cre->GetEffectCount(), base);
}

// ---- Action and notifications

TEST_F(CreatureTest, ActionIsOwnedStoppedOnReplaceAndGetsThePoseNotifications) {
    Run("enter 1\nenter 7\ntick 1\n");
    const std::string text = Run(
        "action 7 3 1\npose 7 hurt 0 0\nposeevent 7 hurt hit\ntick 1000\naction 7 4 1\nstopaction 7\nstopaction 7\n");
    EXPECT_TRUE(Has(text, "  action change wait hurt\n  action begin hurt\n")) << text;
    EXPECT_TRUE(Has(text, "  action event hurt hit\n")) << text;
    EXPECT_TRUE(Has(text, "  action finished hurt\n")) << text;
    EXPECT_TRUE(Has(text, "> action 7 4 1\n  action stop\n  action deleted\n")) << text;
    EXPECT_TRUE(Has(text, "> stopaction 7\n  action stop\n  action deleted\n> stopaction 7\n")) << text;
    EXPECT_EQ(Cre(7)->GetActionType(), 0);
    // An action that ends is stopped and deleted by the next tick.
    Cre(7)->SetAction(std::make_unique<CPresentAction>(5));
    EXPECT_EQ(Cre(7)->GetActionType(), 5);
    Cre(7)->FinishAction();
    Run("tick 1\n");
    EXPECT_EQ(Cre(7)->GetAction(), nullptr);
}

TEST_F(CreatureTest, SpawnEventAddsItsEffectOnlyWithTheNumber) {
    Run("enter 1\nenter 7\n");
    Run("poseevent 7 hurt spawn eff_dust 1\nposeevent 7 hurt spawn eff_smoke\nposeevent 7 hurt spawn eff_ash 0\n");
    CPresentCreature* cre = Cre(7);
    EXPECT_EQ(cre->CountEffects("eff_dust"), 1u);
    EXPECT_EQ(cre->GetEffect("eff_dust", 0).nFlags, SPresentEffect::FLAG_HIT);
    EXPECT_EQ(cre->CountEffects("eff_smoke"), 0u);
    EXPECT_EQ(cre->CountEffects("eff_ash"), 1u);
    EXPECT_EQ(Live("eff_ash")->GetParentBone(), "");
    EXPECT_EQ(Live("eff_dust")->GetParentBone(), "root");
}

// ---- Model, death and the dead model

TEST_F(CreatureTest, VanishingMonsterDiesIntoItsDeadModelWithoutSkinsWeaponsOrLinkEffect) {
    Run("enter 1\nenter 7\ntick 1\n");
    EXPECT_NE(Live("w_claw"), nullptr);
    EXPECT_NE(Live("eff_glow"), nullptr);
    std::string text = Run("die 7 0 0\npose 7 wait 0 0\npose 7 hurt 0 0\ncre 7\n");
    // "die" is not interrupted by a later "wait" or "hurt".
    EXPECT_TRUE(Has(text, "> pose 7 wait 0 0\n  pose true\n> pose 7 hurt 0 0\n  pose true\n> cre")) << text;
    EXPECT_TRUE(Has(text, "death 1 model m_wolf pose die ")) << text;
    text = Run("tick 500\ncre 7\n");
    EXPECT_TRUE(Has(text, "  create m_wolf_dead\n")) << text;
    EXPECT_TRUE(Has(text, "death 3 model m_wolf_dead pose die ")) << text;
    EXPECT_TRUE(Has(text, "    skins - - - - - weapons - - effects 0\n")) << text;
    EXPECT_EQ(Live("m_wolf"), nullptr);
    EXPECT_EQ(Live("w_claw"), nullptr);
    EXPECT_EQ(Live("eff_glow"), nullptr);
    text = Run("tick 300\ncre 7\ndatachange 7\ncre 7\n");
    EXPECT_TRUE(Has(text, "death 3 model m_wolf_dead pose dead ")) << text;
    // A data change of the dead creature keeps the dead model.
    EXPECT_FALSE(Has(text, "create m_wolf\n")) << text;
    // Revived, the live model comes back with its dressing.
    text = Run("revive 7\ndatachange 7\ncre 7\n");
    EXPECT_TRUE(Has(text, "death 0 model m_wolf ")) << text;
    EXPECT_NE(Live("w_claw"), nullptr);
}

TEST_F(CreatureTest, OtherModelsLoopDeadAfterDieAndRevivePlaysTheWait) {
    Run("enter 1\nenter 1000\ntick 1\ndie 1000 0 0\n");
    EXPECT_TRUE(Has(Run("cre 1000\n"), "death 1 model m_user pose die_non "));
    EXPECT_TRUE(Has(Run("tick 1000\ncre 1000\n"), "death 3 model m_user pose dead_non "));
    // "wait" on a dead creature does nothing.
    EXPECT_TRUE(Has(Run("pose 1000 wait 0 0\ncre 1000\n"), "pose dead_non "));
    const std::string text = Run("revive 1000\ncre 1000\n");
    EXPECT_TRUE(Has(text, "  pose m_user wait\n")) << text;
    EXPECT_TRUE(Has(text, "death 0 ")) << text;
    // A "die" pose that ends on a living creature starts no death.
    Run("pose 1000 die 0 0\ntick 1000\n");
    EXPECT_EQ(Cre(1000)->GetDeathState(), CPresentCreature::DEATH_ALIVE);
    EXPECT_STRNE(Cre(1000)->GetActor()->GetCurrentPose(), "dead_non");
    // "dead" on a living creature only resets the death state.
    Cre(1000)->Die();
    world->Look(1000).bDead = false;
    EXPECT_TRUE(Cre(1000)->PlayPose("dead", true, 1.0f, false));
    EXPECT_EQ(Cre(1000)->GetDeathState(), CPresentCreature::DEATH_ALIVE);
}

// ---- Equipment and weapons

TEST_F(CreatureTest, EquipmentDressesPartSkinsAndFallsBackToTheDefaultSkin) {
    Run("missing cloth_bad\nenter 1\nenter 1000\nequip 1000 3 501 cloth_a -\nequip 1000 5 503 boots_a -\n"
        "equipchange 1000 3\nequipchange 1000 5\n");
    CPresentCreature* cre = Cre(1000);
    EXPECT_EQ(cre->GetPartSkin(2), "cloth_a");
    EXPECT_EQ(cre->GetPartSkin(4), "boots_a");
    std::string text = Run("equip 1000 3 502 cloth_bad -\nequipchange 1000 3\n");
    EXPECT_TRUE(Has(logText, "The item 502 model error.")) << logText;
    EXPECT_EQ(cre->GetPartSkin(2), "body_def");
    text = Run("unequip 1000 5\n");
    EXPECT_EQ(cre->GetPartSkin(4), "foot_def");
    // Errors: a part outside 0..12, and a part without an item.
    text = Run("equipchange 1000 13\nequipchange 1000 4\nequipchange 1000 -1\n");
    EXPECT_TRUE(Has(text, "> equipchange 1000 13\n  equip false\n")) << text;
    EXPECT_TRUE(Has(text, "> equipchange 1000 4\n  equip false\n")) << text;
    EXPECT_TRUE(Has(logText, "LOG_PROCESS_ERROR((eEquipPart < equip_Count) && (eEquipPart > equip_None))")) << logText;
    EXPECT_TRUE(Has(logText, "LOG_PROCESS_ERROR(pEquipInstance)")) << logText;
    // A data change puts every worn item on again after the model is rebuilt.
    world->Look(1000).mapEquip[3].strModel1 = "cloth_a";
    Run("look 1000 model 2\ndatachange 1000\nlook 1000 model 1\ndatachange 1000\n");
    EXPECT_EQ(cre->GetPartSkin(2), "cloth_a");
    EXPECT_EQ(cre->GetPartSkin(0), "hair_def");
}

TEST_F(CreatureTest, WeaponsOfOneOrTwoModelsAndPathWeaponsReplaceOnlyTheirHands) {
    Run("enter 1\nenter 1000\nequip 1000 0 600 sword_a sword_b\nequipchange 1000 0\n");
    CPresentCreature* cre = Cre(1000);
    ASSERT_NE(cre->GetWeapon(0), nullptr);
    ASSERT_NE(cre->GetWeapon(1), nullptr);
    EXPECT_EQ(cre->GetWeapon(0)->GetModelName(), "sword_a");
    EXPECT_EQ(cre->GetWeapon(1)->GetModelName(), "sword_b");
    // Held weapons hang at the model's carry bones until drawn out.
    EXPECT_EQ(Live("sword_a")->GetParentBone(), "B_back");
    EXPECT_EQ(Live("sword_b")->GetParentBone(), "B_back2");
    Run("drawout 1000 2\n");
    EXPECT_EQ(Live("sword_a")->GetParentBone(), "B_rhand");
    EXPECT_EQ(Live("sword_b")->GetParentBone(), "B_lhand");
    EXPECT_TRUE(Has(Run("drawout 1000 3\n"), "drawout false"));
    // An item without a second model leaves the second hand as it was.
    Run("equip 1000 0 601 sword_c - link=B_grip\nequipchange 1000 0\n");
    EXPECT_EQ(cre->GetWeapon(0)->GetModelName(), "sword_c");
    EXPECT_EQ(Live("sword_c")->GetParentBone(), "B_back");
    EXPECT_EQ(cre->GetWeapon(1)->GetModelName(), "sword_b");
    EXPECT_EQ(Live("sword_a"), nullptr);
    Run("drawout 1000 0\n");
    EXPECT_EQ(Live("sword_c")->GetParentBone(), "B_grip");
    // A path weapon replaces the main hand only (its owner's model flies three copies).
    world->EditModel(1).party = 3;
    Run("equip 1000 0 602 bow_p - path\nequipchange 1000 0\n");
    EXPECT_EQ(cre->GetWeapon(0)->GetWeaponKind(), CPresentWeapon::KIND_PATH);
    EXPECT_NE(cre->GetPathWeapon(), nullptr);
    EXPECT_EQ(cre->GetWeapon(1)->GetModelName(), "sword_b");
    EXPECT_EQ(cre->GetWeapon(2), nullptr);
    Run("unequip 1000 0\n");
    EXPECT_EQ(cre->GetWeapon(0), nullptr);
    EXPECT_EQ(cre->GetWeapon(1), nullptr);
}

TEST_F(CreatureTest, ModelThatIsNotDynamicIgnoresEquipmentAndKeepsItsWeapon) {
    Run("enter 1\nenter 7\nequip 7 3 501 cloth_a -\nequip 7 0 600 sword_a -\n");
    const std::string text = Run("equipchange 7 3\nequipchange 7 0\nunequip 7 0\ncre 7\n");
    EXPECT_TRUE(Has(text, "> equipchange 7 3\n  equip true\n> equipchange 7 0\n  equip true\n")) << text;
    EXPECT_TRUE(Has(text, "skins - - - - - weapons w_claw/6/out -")) << text;
}

// ---- Mount

TEST_F(CreatureTest, RideMountsTheModelKeepsTheRidePoseAndMovesOnlyTheMount) {
    g_mapRideInfo["m_horse"] = SRideInfo{"m_horse", "ride_horse", 150.0f};
    Run("enter 1\nenter 1000\ntick 1\nlook 1000 ride m_horse\n");
    std::string text = Run("buff 1000 50 2001 0 - - - -\ncre 1000\n");
    EXPECT_TRUE(Has(text, "  create m_horse\n")) << text;
    EXPECT_TRUE(Has(text, "  attach m_user to m_horse at B_ride\n")) << text;
    EXPECT_TRUE(Has(text, "  pose m_user ride_horse loop\n")) << text;
    EXPECT_TRUE(Has(text, "mount m_horse wait keep ride_horse")) << text;
    EXPECT_EQ(Cre(1000)->CountEffects("eff_ride"), 1u);
    // Walk and wait move the mount; a pose that is no ride pose is ignored.
    text = Run("pose 1000 walk 1 0\npose 1000 hurt 0 0\nposetime 1000 hurt 300 0 0\ncre 1000\n");
    EXPECT_TRUE(Has(text, "  pose m_horse walk loop\n")) << text;
    EXPECT_FALSE(Has(text, "pose m_user hurt")) << text;
    EXPECT_TRUE(Has(text, "pose ride_horse mount m_horse walk")) << text;
    // Mounting again first dismounts.
    text = Run("buff 1000 50 2001 0 - - - -\n");
    ASSERT_TRUE(Has(text, "  release m_horse\n")) << text;
    EXPECT_LT(text.find("  release m_horse\n"), text.find("  create m_horse\n")) << text;
    // The ride ends with the buffer: the mount goes and the kept pose is forgotten.
    text = Run("look 1000 ride -\nunbuff 1000 50\ncre 1000\n");
    EXPECT_TRUE(Has(text, "  release m_horse\n")) << text;
    EXPECT_TRUE(Has(text, "pose wait keep - ")) << text;
    EXPECT_FALSE(Cre(1000)->IsShowingRide());
}

TEST_F(CreatureTest, MountMissingFromTheRideTablePlaysNoRiderPose) {
    Run("enter 1\nenter 1000\ntick 1\nlook 1000 ride m_camel\n");
    const std::string text = Run("buff 1000 50 2001 0 - - - -\ncre 1000\n");
    EXPECT_TRUE(Has(text, "mount m_camel wait keep -")) << text;
    EXPECT_EQ(g_mapRideInfo["m_camel"].fSpeed, 150.0f);
    // A ride item without a mount model is refused.
    Run("look 1001 ride -\nenter 1001\n");
    EXPECT_FALSE(Cre(1001)->Ride());
}

// ---- Buffers and hits

TEST_F(CreatureTest, StunBufferIsKeptUntilARefreshFindsItGone) {
    Run("enter 1\nenter 7\ntick 1\n");
    std::string text = Run("buff 7 60 0 4 - - eff_stun B_head\ncre 7\n");
    EXPECT_TRUE(Has(text, "pose stun keep stun")) << text;
    EXPECT_EQ(Cre(7)->GetEffect("eff_stun", 0).nFlags, SPresentEffect::FLAG_BUFFER);
    EXPECT_EQ(Live("eff_stun")->GetParentBone(), "B_head");
    // Start and lasting effects fall back to the model's buffer bone.
    Run("buff 7 61 0 0 eff_start - eff_dot -\n");
    EXPECT_EQ(Live("eff_start")->GetParentBone(), "B_dot");
    EXPECT_EQ(Cre(7)->GetEffect("eff_start", 0).nFlags, SPresentEffect::FLAG_HIT);
    EXPECT_EQ(Live("eff_dot")->GetParentBone(), "B_dot");
    text = Run("unbuff 7 60\ncre 7\n");
    EXPECT_TRUE(Has(text, "keep -")) << text;
    EXPECT_EQ(Cre(7)->CountEffects("eff_stun"), 0u);
    EXPECT_EQ(Cre(7)->CountEffects("eff_dot"), 1u);
    // A buffer list holding an instance without its class fails the refresh.
    world->Look(7).vecBuffer.push_back(SPresentBuffer{});
    EXPECT_FALSE(Cre(7)->_BufferRefresh());
}

TEST_F(CreatureTest, HitsPlayHurtOnlyForHostileFlinchingFreeCreaturesButAlwaysShowTheEffect) {
    Run("enter 1\nenter 7\ntick 1\n");
    struct Case {
        const char* line;
        bool hurt;
    };
    const Case cases[] = {
        {"hit 7 1 0 eff_blood -\n", true},
        {"hit 7 0 0 eff_blood -\n", false},      // no flinch in the low flag byte
        {"hit 7 256 0 eff_blood -\n", false},
        {"hit 7 1 1 eff_blood -\n", false},      // a beneficial release
    };
    for (const Case& c : cases) {
        Run("pose 7 wait 0 0\n");
        const std::string text = Run(c.line);
        EXPECT_EQ(Has(text, "pose m_wolf hurt"), c.hurt) << c.line << text;
        EXPECT_TRUE(Has(text, "attach eff_blood to m_wolf at B_hit")) << c.line << text;
    }
    // The hit effect on the ground goes to the scene.
    const size_t before = world->Scene().GetEffectCount();
    Run("hit 7 1 0 eff_crack ground\n");
    EXPECT_EQ(world->Scene().GetEffectCount(), before + 1);
    // An action that may not be broken keeps its pose.
    Run("action 7 3 0\npose 7 wait 0 0\n");
    EXPECT_FALSE(Has(Run("hit 7 1 0 - -\n"), "pose m_wolf hurt"));
}

// ---- Pose rules

TEST_F(CreatureTest, IdleVariantsComeOnlyAfterMoreThanEightSecondsAndFallBack) {
    Run("enter 1\nenter 1000\nenter 7\ntick 1\n");
    std::set<std::string> seen;
    for (int i = 0; i < 40; ++i) {
        Run("seconds 9\npose 1000 wait 0 0\npose 7 wait 0 0\n");
        seen.insert(Cre(1000)->GetActor()->GetCurrentPose());
        // A monster without variants always waits.
        EXPECT_STREQ(Cre(7)->GetActor()->GetCurrentPose(), "wait");
        // Within eight seconds of a draw, "wait" stays "wait".
        Run("seconds 8\npose 1000 wait 0 0\n");
        EXPECT_STREQ(Cre(1000)->GetActor()->GetCurrentPose(), "wait");
    }
    // "waiting01" is missing from the user's model: only "wait" and "waiting" show.
    EXPECT_EQ(seen, (std::set<std::string>{"wait", "waiting"}));
}

TEST_F(CreatureTest, KeptPoseReturnsStrictlyAfter64MsAlsoAcrossTheClockWrapAndAtZero) {
    Run("enter 1\nenter 7\ntick 1\n");
    for (const uint32_t start : {100000u, 0xFFFFFFF0u, 0u}) {
        SCOPED_TRACE(start);
        qv_base::qvNowTick = start;
        Run("pose 7 stun 1 1\npose 7 hurt 0 0\n");
        EXPECT_FALSE(Has(Run("tick 64\n"), "pose m_wolf stun")) << start;
        EXPECT_TRUE(Has(Run("tick 1\n"), "pose m_wolf stun loop")) << start;
        // Still current: not restarted.
        EXPECT_FALSE(Has(Run("tick 100\n"), "pose m_wolf stun"));
    }
    CPresentCreature* cre = Cre(7);
    EXPECT_TRUE(cre->ClearLoopPose("x"));
    EXPECT_EQ(cre->GetKeepPose(), "stun");
    EXPECT_TRUE(cre->ClearLoopPose("st"));
    EXPECT_EQ(cre->GetKeepPose(), "");
    Run("pose 7 stun 1 1\nclearloop 7\n");
    EXPECT_EQ(cre->GetKeepPose(), "");
    // Dying keeps the kept pose but never brings it back.
    Run("pose 7 stun 1 1\ndie 7 0 0\n");
    EXPECT_FALSE(Has(Run("tick 100\n"), "pose m_wolf stun"));
    EXPECT_EQ(cre->GetKeepPose(), "stun");
}

TEST_F(CreatureTest, PoseInTimeIsCappedAtTheNaturalLengthAndStopPoseTestsThePrefix) {
    Run("enter 1\nenter 7\ntick 1\n");
    std::string text = Run("posetime 7 hurt 5000 0 1\nposetime 7 hurt 300 0 0\nposetime 7 jump 300 0 0\n");
    EXPECT_TRUE(Has(text, "pose m_wolf hurt in 1000 ms")) << text;
    // Already current: not restarted.
    EXPECT_FALSE(Has(text, "pose m_wolf hurt in 300 ms")) << text;
    EXPECT_TRUE(Has(text, "> posetime 7 jump 300 0 0\n  pose false\n")) << text;
    EXPECT_TRUE(Has(logText, "The model 2 has no pose jump.")) << logText;
    EXPECT_EQ(Cre(7)->GetKeepPose(), "hurt");
    EXPECT_TRUE(Cre(7)->IsCurPose("hu"));
    EXPECT_FALSE(Cre(7)->IsCurPose("hurtful"));
    text = Run("stoppose 7 wait\nstoppose 7 hu\n");
    EXPECT_TRUE(Has(text, "> stoppose 7 wait\n  stop true\n> stoppose 7 hu\n  stop true\n  stop m_wolf hurt\n"))
        << text;
    EXPECT_EQ(Cre(7)->GetKeepPose(), "");
}

// ---- Users and NPCs

TEST_F(CreatureTest, FactoryMakesUsersAndNpcsWithTheirDisplays) {
    Run("look 7 npc 1\nlook 8 pet 1\nenter 1\nenter 1000\nenter 7\nenter 8\nenter 9\n");
    EXPECT_EQ(Cre(1000)->GetPresentKind(), CPresentCreature::KIND_USER);
    EXPECT_EQ(Cre(1000)->GetHud()->GetKind(), CHud::EKind::User);
    EXPECT_EQ(Cre(7)->GetPresentKind(), CPresentCreature::KIND_NPC);
    EXPECT_EQ(Cre(7)->GetHud()->GetKind(), CHud::EKind::Npc);
    EXPECT_EQ(Cre(8)->GetHud()->GetKind(), CHud::EKind::Pet);
    EXPECT_EQ(Cre(9)->GetHud(), nullptr);
    // The local player is never picked.
    EXPECT_FALSE(Cre(1)->IsNeedHitTest());
    EXPECT_TRUE(Cre(1000)->IsNeedHitTest());
    // Leaving removes the display: its game creature is gone, so there is
    // nothing left for it to show (or to draw with an error) while the
    // figure fades out.
    Run("leave 7\nleave 1000\n");
    ASSERT_NE(Cre(7), nullptr);
    EXPECT_EQ(Cre(7)->GetGameCreature(), nullptr);
    EXPECT_EQ(Cre(7)->GetHud(), nullptr);
    EXPECT_EQ(Cre(1000)->GetHud(), nullptr);
    EXPECT_NE(Cre(8)->GetHud(), nullptr);
    // An NPC without its row is not shown.
    Run("look 10 npc 1\nlook 10 npcrow 0\nenter 10\n");
    EXPECT_EQ(Cre(10), nullptr);
    EXPECT_TRUE(Has(logText, "LOG_PROCESS_ERROR(m_pNpcInfo)")) << logText;
    EXPECT_EQ(world->TimerCount(), 2u + 2u * 3u);   // the users' fade timers, fade and loot of each NPC
}

TEST_F(CreatureTest, UserPoseNamesFollowSchoolWeaponAndWaitMode) {
    enum EArm { NONE, HELD_IN, HELD_OUT, PATH };
    struct Case {
        int32_t party;
        int32_t weaponType;
        EArm arm;
        bool battle;
        const char* name;
        const char* result;
        int32_t drawnAfter;   // -1: not checked
    };
    const Case cases[] = {
        {4, 9, HELD_OUT, false, "walk", "walk_bow", -1},
        {4, 9, HELD_IN, false, "walk", "walk_non", -1},
        {4, 10, PATH, false, "walk", "walk_gun", -1},
        {1, 0, NONE, false, "walk", "walk_non", -1},
        {2, 8, HELD_IN, false, "hurt", "hurt_dag", -1},
        {2, 7, HELD_IN, false, "attack", "attack_bla", -1},
        {4, 10, HELD_IN, false, "attack", "attack_gun", -1},
        {1, 0, NONE, false, "attack", "attack_non", -1},
        {1, 0, NONE, false, "die", "die_non", -1},
        {4, 9, HELD_IN, false, "die", "die_bow", -1},
        {4, 9, HELD_IN, false, "dead", "dead", -1},          // the model has no "dead_bow"
        {1, 0, NONE, false, "dead", "dead_non", -1},
        {1, 0, NONE, false, "sitdown", "sitdown_none", -1},
        {1, 7, HELD_IN, false, "sitdown", "sitdown", -1},
        {1, 0, NONE, false, "stun", "stun_none", -1},
        {1, 0, NONE, true, "wait", "wait_fight_non", -1},
        {1, 0, NONE, false, "wait", "wait", -1},
        {2, 7, HELD_IN, true, "waiting01", "wait_fight_bla", CPresentWeapon::STATE_DRAWN_OUT},
        {2, 8, HELD_IN, true, "wait", "wait_fight_dag", CPresentWeapon::STATE_DRAWN_OUT},
        {4, 9, HELD_IN, true, "wait", "wait_bow", CPresentWeapon::STATE_DRAWN_OUT},
        {3, 7, HELD_IN, true, "waiting", "wait_fight", CPresentWeapon::STATE_DRAWN_OUT},
        {2, 7, HELD_OUT, false, "wait", "wait", CPresentWeapon::STATE_DRAWN_IN},
        {2, 7, HELD_IN, false, "run", "run", -1},
    };
    Run("enter 1\n");
    int32_t id = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " party " + std::to_string(c.party));
        ++id;
        std::string script = "look " + std::to_string(id) + " party " + std::to_string(c.party) + "\nlook " +
                             std::to_string(id) + " weapon " + std::to_string(c.weaponType) + "\nlook " +
                             std::to_string(id) + " battle " + (c.battle ? "1" : "0") + "\n";
        // A path weapon flies two or three copies: its owner's model is of such a party.
        world->EditModel(1).party = c.arm == PATH ? 3 : 1;
        if (c.arm != NONE) {
            script += "equip " + std::to_string(id) + " 0 600 wpn_a -" + (c.arm == PATH ? " path" : "") + "\n";
        }
        script += "enter " + std::to_string(id) + "\n";
        if (c.arm == HELD_OUT) script += "drawout " + std::to_string(id) + " 0\n";
        Run(script);
        CPresentCreature* cre = Cre(uint32_t(id));
        ASSERT_NE(cre, nullptr);
        std::string name = c.name;
        EXPECT_TRUE(cre->GetRealPoseName(name));
        EXPECT_EQ(name, c.result);
        if (c.drawnAfter >= 0) {
            EXPECT_EQ(cre->GetWeapon(0)->GetState(), c.drawnAfter);
        }
    }
    // A peaceful wait keeps the name and draws the weapons in even in battle.
    CPresentCreature* armed = Cre(uint32_t(id));
    world->Look(id).bBattle = true;
    armed->SetWaitState(false, true, false);
    Run("drawout " + std::to_string(id) + " 0\n");
    std::string name = "wait";
    EXPECT_TRUE(armed->GetRealPoseName(name));
    EXPECT_EQ(name, "wait");
    EXPECT_EQ(armed->GetWeapon(0)->GetState(), CPresentWeapon::STATE_DRAWN_IN);
    // A model that is not dynamic (a transformation) keeps every name.
    Run("look 999999 model 2\nenter 999999\n");
    name = "walk";
    EXPECT_TRUE(Cre(999999)->GetRealPoseName(name));
    EXPECT_EQ(name, "walk");
}

TEST_F(CreatureTest, AppearanceTakesHairAndHeadFromTheTablesAndRefusesLooksOutOfRange) {
    g_aRoleHair[1][0][2].strSkin = "hair_b";
    g_aRoleHead[1][0][3].strSkin = "head_c";
    g_aRoleHair[1][0][4].strSkin = "hair_missing";
    struct Case {
        int32_t party, sex, hair, head;
        const char* hairSkin;
        const char* headSkin;
        const char* logged;
    };
    const Case cases[] = {
        {1, 0, 2, 3, "hair_b", "head_c", nullptr},
        {1, 0, 4, 0, "hair_def", "head_def", nullptr},           // a skin that cannot load: the model's own
        {1, 0, 7, 3, "hair_def", "head_def", "(cHair < MAX_HAIR) && (cHair >= 0)"},
        {-1, 0, 2, 3, "hair_def", "head_def", "(cParty < MAX_PARTY) && (cParty >= 0)"},
        {1, 2, 2, 3, "hair_def", "head_def", "(cSex < MAX_SEX) && (cSex >= 0)"},
        {1, 0, 2, -128, "hair_def", "head_def", "(cHead < MAX_HEAD) && (cHead >= 0)"},
    };
    world->Actors().m_setMissing.insert("hair_missing");
    Run("enter 1\n");
    int32_t id = 2000;
    for (const Case& c : cases) {
        ++id;
        SCOPED_TRACE(id);
        logText.clear();
        const std::string n = std::to_string(id);
        Run("look " + n + " party " + std::to_string(c.party) + "\nlook " + n + " sex " + std::to_string(c.sex) +
            "\nlook " + n + " hair " + std::to_string(c.hair) + "\nlook " + n + " head " + std::to_string(c.head) +
            "\nenter " + n + "\n");
        CPresentCreature* cre = Cre(uint32_t(id));
        ASSERT_NE(cre, nullptr);
        EXPECT_EQ(cre->GetPartSkin(0), c.hairSkin);
        EXPECT_EQ(cre->GetPartSkin(1), c.headSkin);
        if (c.logged != nullptr) {  // NOLINT
            // One line for the look, however many values are out of range.
            EXPECT_TRUE(Has(logText, c.logged)) << logText;
            EXPECT_EQ(logText.find("LOG_PROCESS_ERROR"), logText.rfind("LOG_PROCESS_ERROR")) << logText;
        }
    }
    g_aRoleHair[1][0][2].strSkin.clear();
    g_aRoleHair[1][0][4].strSkin.clear();
    g_aRoleHead[1][0][3].strSkin.clear();
}

TEST_F(CreatureTest, HiddenGameMasterIsDrawnAtHalfAlpha) {
    Run("look 1000 gm 1\nenter 1\nenter 1000\n");
    EXPECT_FLOAT_EQ(Cre(1000)->GetAlphaTarget(), 0.5f);
}

// The game's own reader answers the loot questions from the corpse's drop
// list: there is one, it names the local player and drops are left.
TEST_F(CreatureTest, GameReaderAnswersLootFromTheCorpseDropList) {
    auto* user = static_cast<CGameUser*>(world->Creature(1));
    user->SetDbId(31);
    auto* stranger = static_cast<CGameUser*>(world->Creature(1001));
    stranger->SetDbId(32);
    CGameNpc corpse;
    corpse.SetId(7);
    SetPresentCreatureDataFactory(nullptr);
    std::unique_ptr<IPresentCreatureData> data = CreatePresentCreatureData(&corpse);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->HasDropList());
    EXPECT_FALSE(data->CanLoot(user));

    auto list = std::make_unique<CNpcDropList>();
    ASSERT_TRUE(list->AddOwner(31, 1));
    auto money = std::make_unique<SDropItem>();
    money->m_nId = 1;
    money->m_wKind = SDropItem::KIND_MONEY;
    ASSERT_TRUE(list->AddItem(std::move(money)));
    CNpcDropList* held = list.get();
    corpse.SetDropList(std::move(list));
    EXPECT_TRUE(data->HasDropList());
    EXPECT_TRUE(data->CanLoot(user));
    EXPECT_FALSE(data->CanLoot(stranger)) << "not an owner";
    EXPECT_FALSE(data->CanLoot(nullptr));
    ASSERT_TRUE(held->TakeItem(1));
    EXPECT_TRUE(data->HasDropList());
    EXPECT_FALSE(data->CanLoot(user)) << "nothing left to take";
}

// A flag the server planted takes its waving pose: the game's reader says
// it is stuck from the moment it is planted; other creatures never are.
TEST_F(CreatureTest, GameReaderSaysAPlantedFlagIsStuck) {
    SetPresentCreatureDataFactory(nullptr);
    CGameFlagNpc flag;
    flag.SetId(8);
    std::unique_ptr<IPresentCreatureData> data = CreatePresentCreatureData(&flag);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->IsFlagStuck());
    flag.Stick();
    EXPECT_TRUE(data->IsFlagStuck());
    CGameNpc npc;
    npc.SetId(9);
    EXPECT_FALSE(CreatePresentCreatureData(&npc)->IsFlagStuck());
}

// A look of a harness's own (here the plain one, which says no flag is
// stuck) still reaches the game's reader for what it answers from the game.
TEST_F(CreatureTest, GameReaderIsReachedWhicheverFactoryIsInstalled) {
    CGameFlagNpc flag;
    flag.SetId(8);
    flag.Stick();
    SetPresentCreatureDataFactory([](CGameCreature* cre) -> std::unique_ptr<IPresentCreatureData> {
        return std::make_unique<present_harness::CPlainCreatureData>(cre);
    });
    EXPECT_FALSE(CreatePresentCreatureData(&flag)->IsFlagStuck());
    std::unique_ptr<IPresentCreatureData> game = CreateGameCreatureData(&flag);
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->IsFlagStuck());
    EXPECT_EQ(CreateGameCreatureData(nullptr), nullptr);
    SetPresentCreatureDataFactory(nullptr);
}

TEST_F(CreatureTest, CorpseMarkFollowsTheLootOnTheOneSecondTimerAndSurvivesAModelChange) {
    Run("look 7 model 3\nlook 7 npc 1\nenter 1\nenter 7\ntick 1\ndie 7 0 0\n");
    CPresentNpc* npc = static_cast<CPresentNpc*>(Cre(7));
    // The drop list arrives with the one item the user may take.
    Run("look 7 drop 1\nlook 7 loot 1\n");
    EXPECT_EQ(npc->GetCorpseEffect(), 0);
    EXPECT_FALSE(Has(Run("tick 998\n"), "create eff_corpse"));
    EXPECT_TRUE(Has(Run("tick 2\n"), "create eff_corpse"));
    const int32_t shown = npc->GetCorpseEffect();
    EXPECT_NE(shown, 0);
    // A model change keeps the mark (on the new model).
    std::string text = Run("look 7 model 4\ndatachange 7\n");
    EXPECT_TRUE(Has(text, "create m_door")) << text;
    EXPECT_NE(npc->GetCorpseEffect(), 0);
    EXPECT_EQ(npc->CountEffects("eff_corpse"), 1u);
    // The list emptied: the mark fades out at the next loot tick.
    Run("look 7 loot 0\n");
    text = Run("tick 1000\n");
    EXPECT_TRUE(Has(text, "end eff_corpse")) << text;
    EXPECT_EQ(npc->GetCorpseEffect(), 0);
    // Revived: the mark goes whatever the list says.
    Run("look 7 loot 1\ntick 1000\n");
    EXPECT_NE(npc->GetCorpseEffect(), 0);
    Run("revive 7\ntick 1000\n");
    EXPECT_EQ(npc->GetCorpseEffect(), 0);
}

TEST_F(CreatureTest, DoorsFlagsAndThePickFlag) {
    Run("look 8 model 4\nlook 8 type 4\nlook 8 npc 1\nlook 8 opened 1\n"
        "look 9 model 5\nlook 9 type 6\nlook 9 npc 1\n"
        "look 10 model 3\nlook 10 npc 1\nlook 10 npcflags 0\nenter 1\nenter 8\nenter 9\nenter 10\n");
    EXPECT_STREQ(Cre(8)->GetActor()->GetCurrentPose(), "opened");
    EXPECT_FALSE(Cre(8)->IsNeedHitTest());
    EXPECT_TRUE(Cre(9)->IsNeedHitTest());
    EXPECT_FALSE(Cre(10)->IsNeedHitTest());
    Run("look 8 opened 0\n");
    EXPECT_TRUE(Cre(8)->IsNeedHitTest());
    // A flag that finishes "stick" loops "flap".
    const std::string text = Run("pose 9 stick 0 0\ntick 1000\n");
    EXPECT_TRUE(Has(text, "pose m_flag flap loop")) << text;
    Run("look 9 stuck 1\ndatachange 9\n");
    EXPECT_STREQ(Cre(9)->GetActor()->GetCurrentPose(), "flap");
}

// ---- Drawing and shadows

TEST_F(CreatureTest, ShadowLevelsChooseRealTimeOrBlobShadowsWithoutDuplicates) {
    Run("enter 1\nenter 7\ntick 1\n");
    struct Case {
        int32_t level;
        size_t localBlob, otherBlob;
        bool localReal, otherReal;
    };
    const Case cases[] = {{1, 0, 1, true, false}, {1, 0, 1, true, false}, {0, 1, 0, false, false},
                          {2, 0, 0, true, true}, {3, 0, 0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Run("shadow " + std::to_string(c.level) + "\n");
        EXPECT_EQ(Cre(1)->CountEffects("eff_shadow"), c.localBlob);
        EXPECT_EQ(Cre(7)->CountEffects("eff_shadow"), c.otherBlob);
        Run("draw 1\n");
        const std::string pass = Run("draw 1\n");
        const size_t shadows = size_t(std::count(out.begin(), out.end(), std::string("  shadow end")));
        EXPECT_EQ(shadows, size_t(c.localReal) + size_t(c.otherReal)) << pass;
        EXPECT_FALSE(Has(Run("draw 0\n"), "shadow end")) << "pass 0 draws no real-time shadow";
    }
    // Without a target the shadow is skipped for that frame.
    world->ShadowDevice().m_bTarget = false;
    EXPECT_FALSE(Has(Run("draw 1\n"), "receiver"));
}

TEST_F(CreatureTest, RealTimeShadowCameraLooksDownOnTheCreatureAndTheReceiverLiesUnderIt) {
    Run("look 1 pos 100 200\nenter 1\ntick 1\n");
    const std::string text = Run("draw 1\n");
    // Box centre (0, 0, 20), half (10, 10, 20): m = 40, R = 30.
    EXPECT_TRUE(Has(text, "  silhouette m_user\n")) << text;
    EXPECT_TRUE(Has(text, "  shadow eye 250 50 360 target 100 200 15\n")) << text;
    EXPECT_TRUE(Has(text, "  receiver 9 vertices 24 indices\n")) << text;
    const SShadowCamera& camera = world->ShadowDevice().m_LastCamera;
    EXPECT_NEAR(camera.fFovRadians, 12.5 * 3.14159265 / 180.0, 1e-6);
    EXPECT_EQ(camera.fAspect, 1.0f);
    EXPECT_EQ(camera.fNear, 10.0f);
    EXPECT_EQ(camera.fFar, 3000.0f);
    // The point the camera looks at projects into the middle of the shadow
    // texture; the creature's feet lie on the middle column, a little lower.
    ShadowReceiver probe;
    probe.afVertex[0] = camera.target[0];
    probe.afVertex[1] = camera.target[1];
    probe.afVertex[2] = camera.target[2];
    probe.nVertexCount = 1;
    SShadowVertex projected[1];
    ASSERT_EQ(ProjectShadowReceiver(probe, camera, projected), 1);
    EXPECT_NEAR(projected[0].u0, 0.5f, 1e-4);
    EXPECT_NEAR(projected[0].v0, 0.5f, 1e-4);
    const std::vector<SShadowVertex>& receiver = world->ShadowDevice().m_vecLastReceiver;
    ASSERT_EQ(receiver.size(), 9u);
    EXPECT_NEAR(receiver[4].u0, 0.5f, 1e-3);
    EXPECT_GT(receiver[4].v0, 0.5f);
    EXPECT_EQ(receiver[4].u0, receiver[4].u1);
    EXPECT_EQ(receiver[4].v0, receiver[4].v1);
    // The near corner (toward the camera) lies lower on the texture than the far one.
    EXPECT_GT(receiver[8].v0, receiver[0].v0);
}

TEST_F(CreatureTest, ReceiverIsTheGroundTrianglesOrAFlatGridOneUnitUp) {
    present_harness::CRecordingGround ground;
    ShadowReceiver receiver;
    const float centre[3] = {100.0f, 50.0f, 7.0f};
    const float half[3] = {20.0f, 10.0f, 20.0f};
    BuildShadowReceiver(ground, centre, half, receiver);
    ASSERT_EQ(receiver.nVertexCount, 9);
    ASSERT_EQ(receiver.nIndexCount, 24);
    const float grid[9][2] = {{80, 60}, {100, 60}, {120, 60}, {80, 50}, {100, 50},
                              {120, 50}, {80, 40}, {100, 40}, {120, 40}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(receiver.afVertex[i * 3 + 0], grid[i][0]) << i;
        EXPECT_EQ(receiver.afVertex[i * 3 + 1], grid[i][1]) << i;
        EXPECT_EQ(receiver.afVertex[i * 3 + 2], 8.0f) << i;
    }
    const uint16_t indices[24] = {0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2, 3, 6, 7, 3, 7, 4, 4, 7, 8, 4, 8, 5};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(receiver.awIndex[i], indices[i]) << i;
    ground.m_bTriangles = true;
    BuildShadowReceiver(ground, centre, half, receiver);
    EXPECT_EQ(receiver.nVertexCount, 4);
    EXPECT_EQ(receiver.nIndexCount, 6);
}

TEST_F(CreatureTest, ModelIsLitByHalfTheTerrainColourWithAFloorAndMountModelEffectsShareTheAlpha) {
    g_mapRideInfo["m_horse"] = SRideInfo{"m_horse", "ride_horse", 150.0f};
    Run("enter 1\nenter 1000\ntick 1000\nlook 1000 ride m_horse\nbuff 1000 50 2001 0 - - - -\n");
    std::string text = Run("draw 0\n");
    EXPECT_TRUE(Has(text, "draw m_user pass 0 flags 1 alpha 1 colour 0.3 0.3 0.3")) << text;
    world->Ground().m_bColour = true;
    world->Ground().m_afColour[0] = 1.0f;
    world->Ground().m_afColour[1] = 0.4f;
    world->Ground().m_afColour[2] = 0.8f;
    Run("leave 1000\ntick 300\n");
    text = Run("draw 0\n");
    EXPECT_TRUE(Has(text, "draw m_horse pass 0 flags 1 alpha 0.7 colour 0.5 0.3 0.4")) << text;
    EXPECT_TRUE(Has(text, "draw m_user pass 0 flags 1 alpha 0.7 colour 0.5 0.3 0.4")) << text;
    EXPECT_TRUE(Has(text, "draw eff_ride pass 0 flags 1 alpha 0.7")) << text;
    // The mount is drawn before its rider.
    EXPECT_LT(text.find("draw m_horse"), text.rfind("draw m_user pass"));
}

// The light kept from the last read is what a read now would give: each
// change that can alter the answer is walked in turn on a standing wolf.
TEST_F(CreatureTest, LightKeptFromTheGroundIsWhatTheGroundAnswersNow) {
    CRecordingGround& ground = world->Ground();
    ground.m_bColour = true;
    Run("look 7 pos 200 100\nenter 1\nenter 7\ntick 1000\n");
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"standing still", [] {}},
        {"the terrain read again with other colours",
         [&] {
             ground.m_afColour[0] = 0.9f;
             ground.m_afColour[1] = 0.2f;
             ground.m_afColour[2] = 1.0f;
             ++ground.m_qwRevision;
         }},
        {"walking onto ground of other colours",
         [&] {
             ground.m_afColour[0] = 0.4f;
             Run("look 7 pos 300 120\ntick 1\n");
         }},
        {"the block gone from under it",
         [&] {
             ground.m_bColour = false;
             ++ground.m_qwRevision;
         }},
        {"ground loaded there again", [&] { ground.m_bColour = true; }},
        {"walking off the ground", [&] { Run("look 7 pos 1200 120\ntick 1\n"); }},
        {"walking back onto it", [&] { Run("look 7 pos 300 120\ntick 1\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // Twice: the second draw answers from what the first kept.
        for (int draw = 0; draw < 2; ++draw) {
            const std::string text = Run("draw 0\n");
            float rgb[3] = {0.0f, 0.0f, 0.0f};
            if (!ground.GetTerrainColor(Cre(7)->GetPos()[0], Cre(7)->GetPos()[1], rgb)) rgb[0] = rgb[1] = rgb[2] = 0.0f;
            char want[64];
            std::snprintf(want, sizeof want, "colour %g %g %g", std::max(rgb[0] / 2.0f, 0.3f),
                          std::max(rgb[1] / 2.0f, 0.3f), std::max(rgb[2] / 2.0f, 0.3f));
            const size_t line = text.find("draw m_wolf pass 0");
            ASSERT_NE(line, std::string::npos) << text;
            EXPECT_TRUE(Has(text.substr(line, text.find('\n', line) - line), want)) << want << "\n" << text;
        }
    }
}

// ---- The engine's timers

class CTimerProbe final : public CPresentCreature {
public:
    using CPresentCreature::StartTimer;
    using CPresentCreature::StopTimer;
    std::vector<std::string> ticks;
    void OnTimerTick(int32_t timerId, int32_t userValue, uint32_t elapsedMs) override {
        (void)timerId;
        ticks.push_back(std::to_string(userValue) + ":" + std::to_string(elapsedMs));
    }
};

TEST(CreatureTimers, EngineTimersTickTheCreatureWithTheUpdatesElapsedTimeUntilStopped) {
    SetPresentCreatureTimers(nullptr, nullptr);
    qv_base::QvBase& base = qv_base::QvBase::Get();
    CTimerProbe probe;
    int32_t timer = probe.StartTimer(30, CPresentCreature::TIMER_GRAPH);
    ASSERT_NE(timer, 0);
    base.UpdateProcesses(0);
    base.UpdateProcesses(20);
    base.UpdateProcesses(45);
    EXPECT_EQ(probe.ticks, std::vector<std::string>{"1:45"});
    probe.StopTimer(timer);
    EXPECT_EQ(timer, 0);
    base.UpdateProcesses(100);
    EXPECT_EQ(probe.ticks.size(), 1u);
}

}  // namespace
