/*
 * Checks the effects, the mouse effect and the walk-block boxes of a presentation scene against
 * recording actors and a recording ground. An added effect becomes a live actor, time moves when a
 * test calls Advance, and Tick then acts on it: it ends an effect whose pose has run out and drops
 * it once the ending is over. The ground keeps each drawn box as a line of text for comparison.
 * Tests on the fixture finish by shutting the scene down and checking that no actor is still
 * alive.
 */
#include "present_scene.h"

#include "recording_actors.h"

#include <gtest/gtest.h>

#include <vector>

using present_harness::CRecordingActors;
using present_harness::CRecordingGround;

namespace {

// A scene with a recording actor system; `present` only has to be non-null
// for Tick, which never calls it here.
struct SceneTest : ::testing::Test {
    CRecordingActors actors;
    CRecordingGround ground;
    // The scene is built from the two members above and declared after them, so it is destroyed
    // while both still exist.
    CPresentScene scene{actors, ground};
    void SetUp() override { ASSERT_TRUE(scene.Init(reinterpret_cast<CPresent*>(&scene))); }
    void TearDown() override {
        scene.Shutdown();
        EXPECT_EQ(actors.LiveCount(), 0u);
        // The switch is static and so shared by all scenes; left on, it would break a later test
        // that expects no boxes at first.
        CPresentScene::s_bDrawWalkBlock = false;
    }
    int32_t Add(const char* name, bool loop = false, bool replace = false) {
        return scene.AddEffect(name, loop, 1, 2, 3, 4, 5, 6, replace);
    }
};

TEST_F(SceneTest, SameNameEffectsKeepOrderAndRemoveByIdOrAll) {
    const int32_t first = Add("eff_hit");
    const int32_t second = Add("eff_hit");
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(scene.GetEffectCount(), 2u);
    EXPECT_TRUE(scene.RemoveEffect("eff_hit", first));
    EXPECT_EQ(scene.GetEffect("eff_hit", first), nullptr);
    ASSERT_NE(scene.GetEffect("eff_hit", second), nullptr);
    // Id 0 means every effect of the name here. It is free for that use because ids skip zero.
    EXPECT_TRUE(scene.RemoveEffect("eff_hit", 0));
    EXPECT_EQ(scene.GetEffectCount(), 0u);
    // An unknown name is a plain false; GetEffect with id 0 finds nothing.
    EXPECT_FALSE(scene.RemoveEffect("eff_none", 0));
    Add("eff_hit");
    EXPECT_EQ(scene.GetEffect("eff_hit", 0), nullptr);
}

TEST_F(SceneTest, ReplaceRemovesEveryEarlierEffectOfTheName) {
    Add("eff_a");
    Add("eff_a");
    Add("eff_b");
    // Replacing removes both earlier "eff_a" effects but not "eff_b", which together with the new
    // one makes two.
    const int32_t id = Add("eff_a", false, true);
    EXPECT_EQ(scene.GetEffectCount(), 2u);
    EXPECT_NE(scene.GetEffect("eff_a", id), nullptr);
}

TEST_F(SceneTest, FailedAddLeavesNothingBehind) {
    actors.m_setMissing.insert("eff_gone");
    actors.m_setBuildFails.insert("eff_broken");
    EXPECT_EQ(Add("eff_gone"), 0);
    EXPECT_EQ(Add("eff_broken"), 0);
    EXPECT_EQ(scene.AddEffect(nullptr, false, 0, 0, 0, 0, 0, 0, false), 0);
    EXPECT_EQ(scene.GetEffectCount(), 0u);
    EXPECT_EQ(actors.LiveCount(), 0u);
    // The last id is still 0, so a failed add uses up no id.
    EXPECT_EQ(scene.GetLastEffectId(), 0);
}

TEST_F(SceneTest, EffectIdsWrapModulo2To32AndSkipZero) {
    // Ids count as unsigned 32-bit numbers: 0x7FFFFFFF is followed by 0x80000000, the lowest
    // negative value. After 0xFFFFFFFF would come 0, which AddEffect returns for failure, so the
    // next id is 1.
    scene.SetLastEffectId(0x7FFFFFFF);
    EXPECT_EQ(Add("e"), int32_t(0x80000000u));   // through the negative values
    scene.SetLastEffectId(-1);                     // 0xFFFFFFFF
    EXPECT_EQ(Add("e"), 1);
}

TEST_F(SceneTest, NonLoopingEffectEndsThenGoesWhenFinished) {
    actors.m_mapPoseLength["eff_once:effect"] = 100;
    actors.m_dwEndingLength = 300;
    Add("eff_once");
    const int32_t looped = Add("eff_loop", true);
    actors.Advance(100);   // the pose ran out
    ASSERT_TRUE(scene.Tick(16, true));
    EXPECT_EQ(scene.GetEffectCount(), 2u);   // ending, not finished yet
    // The ending began with the tick at time 100 and takes 300, so at 399 the effect is still
    // there and at 400 it goes. The 16 passed to Tick does not count towards this, as 299 plus 16
    // would already be enough.
    actors.Advance(299);
    ASSERT_TRUE(scene.Tick(16, true));
    EXPECT_EQ(scene.GetEffectCount(), 2u);
    actors.Advance(1);
    ASSERT_TRUE(scene.Tick(16, true));
    EXPECT_EQ(scene.GetEffectCount(), 1u);
    EXPECT_NE(scene.GetEffect("eff_loop", looped), nullptr);
    actors.Advance(60000);
    ASSERT_TRUE(scene.Tick(16, true));
    EXPECT_EQ(scene.GetEffectCount(), 1u);   // a loop stays until told
    // ShutdownEffect only starts the ending, so the loop still needs its 300 and one more tick
    // before it is gone.
    EXPECT_TRUE(scene.ShutdownEffect("eff_loop", 0));
    actors.Advance(300);
    ASSERT_TRUE(scene.Tick(16, true));
    EXPECT_EQ(scene.GetEffectCount(), 0u);
}

TEST_F(SceneTest, TickWithoutControlledCreatureFails) { EXPECT_FALSE(scene.Tick(16, false)); }

TEST_F(SceneTest, MouseEffect) {
    ASSERT_TRUE(scene.AddMouseEffect("eff_cursorground01", 100, 50));
    auto* actor = actors.FindLive("eff_cursorground01");
    ASSERT_NE(actor, nullptr);
    // The scale is the wanted length over the base length, 100 / 50 = 2. The second call would
    // give 10 if it were applied.
    EXPECT_FLOAT_EQ(actor->GetScale()[0], 2.0f);
    // The same name again changes nothing, not even the scale.
    ASSERT_TRUE(scene.AddMouseEffect("eff_cursorground01", 500, 50));
    EXPECT_FLOAT_EQ(actor->GetScale()[0], 2.0f);
    // Base length 0 fails and leaves no mouse effect.
    EXPECT_FALSE(scene.AddMouseEffect("eff_cursorground02", 100, 0));
    // The failed call has also dropped the earlier cursor effect, so a failure does not fall back
    // to the old one.
    EXPECT_EQ(scene.GetMouseEffect(), nullptr);
    EXPECT_TRUE(scene.GetMouseEffectName().empty());
    EXPECT_EQ(actors.LiveCount(), 0u);
}

TEST(EffectName, OnlyPlainNamesPass) {
    struct Case {
        const char* name;
        bool ok;
    };
    // Both strings outlive the table below, which keeps only their character pointers. They sit on
    // either side of the limit: exactly MAX_EFFECT_NAME characters pass and one more fails.
    const std::string longest(MAX_EFFECT_NAME, 'a');
    const std::string tooLong(MAX_EFFECT_NAME + 1, 'a');
    const Case cases[] = {
        {"eff_pitch", true},        {"reff-fire.01", true},   {"\xb7\xa8\xc9\xf5", true},   // code-page bytes
        {longest.c_str(), true},    {"", false},              {nullptr, false},
        {tooLong.c_str(), false},   {"..", false},            {"a..b", false},
        {"model/eff", false},       {"..\\eff", false},       {"c:eff", false},
        {"eff name", false},        {"eff\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlainEffectName(c.name), c.ok) << (c.name ? c.name : "(null)");
}

TEST_F(SceneTest, WalkBlockBoxesStandOnGroundOrAt600) {
    ground.m_fHeight = 50.0f;
    ground.m_fSize = 20.0f;   // only cell (0, 0) has ground
    const std::vector<uint8_t> mask = {1, 0, 0,   // row -1
                                       0, 1, 1,   // row 0: (0,0) and (1,0)
                                       0, 0, 0};
    scene.OnWalkBlock(0, 0, 1, mask.data(), mask.size());
    scene.OnPassRendered(0);
    EXPECT_TRUE(ground.lines.empty());   // the debug switch is off
    CPresentScene::s_bDrawWalkBlock = true;
    scene.OnPassRendered(0);
    // The mask starts at cell (-1, -1) and runs along x first; cell n has its middle at 20 * n +
    // 10, so the set cells give x of -10, 10 and 30. Cell (0, 0) has ground at 50 and its box at
    // 60, while the other two have none and get 600.
    const std::vector<std::string> expected = {
        "box -10 -10 600 half 5 5 2",
        "box 10 10 60 half 5 5 2",
        "box 30 10 600 half 5 5 2",
    };
    EXPECT_EQ(ground.lines, expected);
}

TEST_F(SceneTest, WalkBlockRadiusIsClampedAndShortMasksRefused) {
    CPresentScene::s_bDrawWalkBlock = true;
    const int32_t radius = 1000;
    const size_t side = 2 * radius + 1;
    std::vector<uint8_t> mask(side * side, 1);
    scene.OnWalkBlock(0, 0, radius, mask.data(), mask.size());
    EXPECT_EQ(scene.GetWalkBlockRadius(), CPresentScene::MAX_WALK_BLOCK_RADIUS);
    scene.OnPassRendered(0);
    const size_t keptSide = 2 * CPresentScene::MAX_WALK_BLOCK_RADIUS + 1;
    EXPECT_EQ(ground.lines.size(), keptSide * keptSide);
    // A mask shorter than the radius asks for, or a negative radius, clears the grid.
    scene.OnWalkBlock(0, 0, 5, mask.data(), 10);
    // Radius 5 needs 11 * 11 = 121 bytes and only 10 are given. The grid kept from the first call
    // goes too, so a refused mask does not leave old boxes on show.
    EXPECT_FALSE(scene.HasWalkBlock());
    scene.OnWalkBlock(0, 0, -1, mask.data(), mask.size());
    EXPECT_FALSE(scene.HasWalkBlock());
    // The length is checked against the radius asked for, not the clamped one: this mask would be
    // long enough after clamping, yet it is refused. The side 2 * radius + 1 no longer fits in 32
    // signed bits here.
    scene.OnWalkBlock(0, 0, 0x7FFFFFFF, mask.data(), mask.size());
    EXPECT_FALSE(scene.HasWalkBlock());
}

}  // namespace
