/*
 * Feeds short command scripts to a harness world and checks the log text that comes back. The
 * fixture resets the process-wide selection state, builds the world on the event system's
 * broadcast and joins the log lines into one string. In that text a command is echoed after "> "
 * and its effects follow, indented by two spaces, so a search that spans both ties an effect to
 * its command. One case compares a whole creature life line by line; the others look for the
 * fragments that matter or count the lines refused.
 */
#include "present_harness.h"

#include "qv_declarations.h"
#include "qv_event_test_util.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct HarnessTest : qv_test::EventSystemTest {
    std::unique_ptr<present_harness::CPresentHarness> world;
    std::vector<std::string> out;
    void SetUp() override {
        // A fatal failure here leaves world null and gtest skips the test body. TearDown still
        // runs, and resetting a null world does nothing.
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        // These two are not part of the world, so a target or point mark left by an earlier test
        // in the same process would carry over into this one.
        g_dwTargetCreId = 0;
        g_setPointCreId.clear();
        world = std::make_unique<present_harness::CPresentHarness>(broadcast);
    }
    void TearDown() override {
        // The world was built on the broadcast, so it is destroyed while the event system is still
        // up; the base class tears that down afterwards.
        world.reset();
        // A static of the scene class: destroying the world does not reset it, so block drawing
        // could stay on for the next test.
        CPresentScene::s_bDrawWalkBlock = false;
        EventSystemTest::TearDown();
    }
    // RunScript answers the number of bad lines, so a script passed here must be well formed
    // throughout. The expectation is not fatal: the text is still returned and the test's own
    // checks can show how far the script got. Run does not empty out first.
    std::string Run(const char* script) {
        std::istringstream in(script);
        EXPECT_EQ(world->RunScript(in, out), 0);
        std::string text;
        for (const std::string& line : out) text += line + "\n";
        return text;
    }
};

TEST_F(HarnessTest, EnterHoverTargetReplaceLeaveFadeAndDetach) {
    // The second enter of 7 comes while 7 is both hovered and targeted, and the state after it
    // must show both cleared. The leave only marks the creature as fading; the tick of 500
    // releases it, so the tick of 600 adds nothing to the log.
    const std::string text = Run(
        "enter 1\n"
        "enter 7\n"
        "hover 7\n"
        "target 7\n"
        "state\n"
        "enter 7\n"
        "state\n"
        "hover 7\n"
        "leave 7\n"
        "state\n"
        "tick 500\n"
        "tick 600\n"
        "state\n"
        "detach\n"
        "state\n");
    // The order of the lines is part of the check. On a replacement the new wolf and its
    // attachments are created before the old ones are released, and a released wolf goes after
    // what was attached to it.
    const char* expected =
        "> enter 1\n"
        "  create m_user\n"
        "  skin m_user + hair_def\n"
        "  skin m_user + head_def\n"
        "  skin m_user + body_def\n"
        "  skin m_user + hand_def\n"
        "  skin m_user + foot_def\n"
        "  skin m_user - body_def\n"
        "  skin m_user + body_def\n"
        "  skin m_user - hand_def\n"
        "  skin m_user + hand_def\n"
        "  skin m_user - foot_def\n"
        "  skin m_user + foot_def\n"
        "> enter 7\n"
        "  create m_wolf\n"
        "  create w_claw\n"
        "  attach w_claw to m_wolf at B_paw\n"
        "  pose w_claw wait loop\n"
        "  create eff_glow\n"
        "  attach eff_glow to m_wolf at B_head\n"
        "  pose eff_glow effect loop\n"
        "  create eff_shadow\n"
        "  attach eff_shadow to m_wolf at root\n"
        "  pose eff_shadow effect loop\n"
        "> hover 7\n"
        "  create eff_point\n"
        "  attach eff_point to m_wolf at root\n"
        "  pose eff_point effect loop\n"
        "> target 7\n"
        "  create eff_pitch\n"
        "  attach eff_pitch to m_wolf at root\n"
        "  pose eff_pitch effect loop\n"
        "  scale eff_pitch 1.5 1.5 1\n"
        "> state\n"
        "  creatures: 1 7\n"
        "  hover 7 target 7 points 1 effects 0\n"
        "> enter 7\n"
        "  create m_wolf\n"
        "  create w_claw\n"
        "  attach w_claw to m_wolf at B_paw\n"
        "  pose w_claw wait loop\n"
        "  create eff_glow\n"
        "  attach eff_glow to m_wolf at B_head\n"
        "  pose eff_glow effect loop\n"
        "  create eff_shadow\n"
        "  attach eff_shadow to m_wolf at root\n"
        "  pose eff_shadow effect loop\n"
        "  release eff_shadow\n"
        "  release eff_point\n"
        "  release eff_pitch\n"
        "  release eff_glow\n"
        "  release w_claw\n"
        "  release m_wolf\n"
        "> state\n"
        "  creatures: 1 7\n"
        "  hover 0 target 0 points 0 effects 0\n"
        "> hover 7\n"
        "  create eff_point\n"
        "  attach eff_point to m_wolf at root\n"
        "  pose eff_point effect loop\n"
        "> leave 7\n"
        "  release eff_point\n"
        "  raised MouseMoveLeaveCre 7\n"
        "> state\n"
        "  creatures: 1 7(fading)\n"
        "  hover 0 target 0 points 0 effects 0\n"
        "> tick 500\n"
        "  pose m_user wait\n"
        "  release eff_shadow\n"
        "  release eff_glow\n"
        "  release w_claw\n"
        "  release m_wolf\n"
        "> tick 600\n"
        "> state\n"
        "  creatures: 1\n"
        "  hover 0 target 0 points 0 effects 0\n"
        "> detach\n"
        "  skin m_user - hair_def\n"
        "  skin m_user - head_def\n"
        "  skin m_user - body_def\n"
        "  skin m_user - hand_def\n"
        "  skin m_user - foot_def\n"
        "  release m_user\n"
        "> state\n"
        "  creatures:\n"
        "  hover 0 target 0 points 0 effects 0\n";
    EXPECT_EQ(text, expected);
}

TEST_F(HarnessTest, SceneEffectsAndWalkBlockFromScript) {
    // Two ticks keep the end of the effect apart from its release: the first starts the ending,
    // and the second, 300 ms, matches the default ending length of the recording actors.
    const std::string text = Run(
        "enter 1\n"
        "effect ../../etc/passwd 0 0 0 0\n"
        "effect eff_flash 5 5 0 0\n"
        "tick 1000\n"
        "tick 300\n"
        "state\n"
        "walkblock 0 0 0\n"
        "render\n"
        "debug 1\n"
        "render\n");
    // A refused name is not a bad line, as Run still expects 0 from RunScript. It takes no id
    // either: the effect after it gets id 1.
    EXPECT_NE(text.find("> effect ../../etc/passwd 0 0 0 0\n  refused effect name\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  effect id 1\n"), std::string::npos);
    EXPECT_NE(text.find("> tick 1000\n  pose m_user wait\n  end eff_flash\n"), std::string::npos) << text;
    EXPECT_NE(text.find("> tick 300\n  release eff_flash\n"), std::string::npos) << text;
    EXPECT_NE(text.find("effects 0\n"), std::string::npos);
    // The first render logs no box because block drawing is still off. The box then covers 5 to 15
    // in x and y and 8 to 12 in z.
    EXPECT_NE(text.find("> render\n> debug 1\n> render\n  box 10 10 10 half 5 5 2\n"), std::string::npos) << text;
}

TEST_F(HarnessTest, BadLinesAreReportedNotRun) {
    // Five lines are bad: a missing id, a negative id, an unknown command, a negative tick and a
    // radius out of range. The comment and the blank line do not count.
    std::istringstream in("enter\nenter -4\nfly 3\ntick -1\nwalkblock 0 0 99999\n# a comment\n\n");
    EXPECT_EQ(world->RunScript(in, out), 5);
    EXPECT_TRUE(world->Present().GetCreatures().empty());
}

// "WalkBlock" as the movement-sync client raises it: the scene copies the
// mask, clamps a large radius to its grid and refuses one no message carries.
TEST_F(HarnessTest, WalkBlockEventIsCopiedClampedOrRefused) {
    const std::string text = Run(
        "debug 1\n"
        "walkblockevent 0 0 0\n"
        "render\n"
        "walkblockevent 3 4 40\n"
        "walkblockevent 3 4 300\n"
        "walkblockevent 3 4 -1\n");
    // The closing "> " matters: it shows that the render drew this one box and nothing more before
    // the next command.
    EXPECT_NE(text.find("> walkblockevent 0 0 0\n  walk block radius 0\n> render\n  box 10 10 10 half 5 5 2\n> "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("> walkblockevent 3 4 40\n  walk block radius 32\n"), std::string::npos) << text;
    // Refused radii change nothing: the last good block stays.
    EXPECT_NE(text.find("> walkblockevent 3 4 300\n  walk block radius 32\n"), std::string::npos) << text;
    EXPECT_NE(text.find("> walkblockevent 3 4 -1\n  walk block radius 32\n"), std::string::npos) << text;
    EXPECT_EQ(world->Scene().GetWalkBlockRadius(), 32);
}

// Every deletion of a presentation creature (a second enter of its id, the
// tick after it faded, the scene detached) clears the hover, the target and
// the point marks first: the next hit test and the detach touch no freed
// creature (ASan would report it) and raise no leave for a creature gone.
TEST_F(HarnessTest, HitTestAfterEachDeletionTouchesNoFreedCreature) {
    const std::string text = Run(
        "enter 1\n"
        "enter 7\n"
        "hover 7\n"
        "target 7\n"
        "enter 7\n"
        "hittest\n"
        "hover 7\n"
        "target 7\n"
        "leave 7\n"
        "tick 500\n"
        "tick 600\n"
        "hittest\n"
        "enter 8\n"
        "hover 8\n"
        "target 8\n"
        "detach\n"
        "hittest\n"
        "state\n");
    EXPECT_NE(text.find("> enter 7\n"), std::string::npos);
    // After the replacement the hover is gone: the hit test finds nothing to leave.
    const size_t replaced = text.find("> hittest\n");
    // Fatal on purpose: compare throws when it is given npos as its position.
    ASSERT_NE(replaced, std::string::npos);
    // 22 is the full length of the expected text, 10 + 10 + 2 characters. Its last two are the
    // start of the next echo, so a leave raised by the hit test would break the match.
    EXPECT_EQ(text.compare(replaced, 22, "> hittest\n  hover 0\n> "), 0) << text;
    // One leave for the hover at the leave, none later.
    size_t leaves = 0;
    for (size_t at = text.find("raised MouseMoveLeaveCre 7"); at != std::string::npos;
         at = text.find("raised MouseMoveLeaveCre 7", at + 1))
        ++leaves;
    EXPECT_EQ(leaves, 1u) << text;
    EXPECT_NE(text.find("> detach\n"), std::string::npos);
    EXPECT_NE(text.find("raised MouseMoveLeaveCre 8"), std::string::npos) << "the detach leaves the hover once";
    EXPECT_NE(text.find("  creatures:\n  hover 0 target 0 points 0 effects 0\n"), std::string::npos) << text;
}

}  // namespace
