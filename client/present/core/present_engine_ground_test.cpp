// The presentation over the sample world's blocks: the ground's terrain
// colour the creatures are lit with and the triangles the real-time shadow
// is drawn on (lifted off the walk surface; none where no block is
// loaded), the walk map the player may walk on, the sound listener that
// follows the controlled creature, and the actor statistics of the frame.
#include "present_engine_ground.h"
#include "present_scene.h"

#include "game_user.h"
#include "kbxb_scene_types.h"
#include "present.h"
#include "qv_sound.h"

#include "qv_engine_actor.h"
#include "qv_event_test_util.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Loads the sample scene for each test over a null device that records its calls. SetUp swaps in a
// process-wide file system and graphics device, and TearDown puts back the former and clears the
// latter, so tests do not see each other's state.
struct EngineGroundTest : qv_test::EventSystemTest {
    qv_base::QvFile* previousFiles = nullptr;
    qv_graph::QvgDeviceNull device;
    qv_base::QvEngineActor actors;
    CPresentSceneMgr scenes;
    CPresentScene* scene = nullptr;

    void SetUp() override {
        EventSystemTest::SetUp();
        // Saved before the replacement below, because TearDown has to restore it.
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        ASSERT_TRUE(actors.Init(nullptr));
        ASSERT_TRUE(scenes.Init(nullptr));
        qv_graph::QvgDevice::SetDevice(&device);
        scene = dynamic_cast<CPresentScene*>(scenes.LoadScene(QV_DATA_DIR "/scene/sample/sample.scn", false, false));
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks scene for null.
        ASSERT_NE(scene, nullptr) << logText;
        // The tests take their sample points around this position.
        scene->SetViewPosition(qv_base::QvVector3(1000.0f, 1000.0f, 0.0f));
    }
    void TearDown() override {
        if (scene != nullptr) {
            scene->Shutdown();
            // Blocks are unloaded while the scene that hands out their records still exists;
            // indices without a record are skipped.
            for (int32_t row = 0; row < scene->GetHeight(); ++row)
                for (int32_t column = 0; column < scene->GetWidth(); ++column)
                    if (KbxBlockMap* record = scene->GetBlockMapByIndex(column, row)) record->UnloadBlock();
            scenes.DeleteScene(scene);
        }
        // The global pointer is cleared before the device member is destroyed with the fixture.
        qv_graph::QvgDevice::SetDevice(nullptr);
        scenes.Shutdown();
        actors.Shutdown();
        qv_base::qvSetEngineFileSystem(previousFiles);
        EventSystemTest::TearDown();
    }
};

TEST_F(EngineGroundTest, TrianglesUnderTheBoxLieOneUnitAboveTheWalkSurface) {
    CPresentEngineGround ground(*scene);
    const float centre[3] = {1000.0f, 1000.0f, 0.0f};
    const float half[3] = {60.0f, 60.0f, 60.0f};
    // A vertex takes three floats, so 3072 vertices need 9216; 3072 indices hold at most 1024
    // triangles.
    std::vector<float> vertices(3 * 3072);
    std::vector<uint16_t> indices(3072);
    // Starting at -1 shows that the call itself sets both counts.
    int32_t vertexCount = -1, indexCount = -1;
    ASSERT_TRUE(ground.GetTrianglesInBox(centre, half, vertices.data(), 3072, indices.data(), 3072, &vertexCount,
                                         &indexCount));
    ASSERT_GT(vertexCount, 0);
    ASSERT_GT(indexCount, 0);
    EXPECT_EQ(indexCount % 3, 0);
    for (int32_t i = 0; i < indexCount; ++i) ASSERT_LT(indices[size_t(i)], vertexCount);
    // Every vertex is near the box; the terrain's lie one unit above the
    // walk surface under them (a walkable model's floor, if any, above it).
    int32_t checked = 0, lifted = 0;
    for (int32_t v = 0; v < vertexCount; ++v) {
        const float* p = &vertices[size_t(v) * 3];
        // Triangles are kept whole, so corners may stick out of the box; with a half size of 60, a
        // vertex may be up to 100 units from the centre on each axis.
        EXPECT_LE(std::abs(p[0] - centre[0]), half[0] + 40.0f) << v;
        EXPECT_LE(std::abs(p[1] - centre[1]), half[1] + 40.0f) << v;
        float walk = 0.0f;
        int32_t tileX = 0, tileY = 0;
        // Vertices without a walk height under them are left out of the ratio.
        if (scene->GetWalkHeight(qv_base::QvVector3(p[0], p[1], 0.0f), &walk, &tileX, &tileY, false)) {
            ++checked;
            // The tolerance is half the lift, so a vertex left exactly on the walk surface is off
            // by 1.0 and does not count as lifted.
            if (std::abs(p[2] - (walk + CPresentEngineGround::SHADOW_LIFT)) < 0.5f) ++lifted;
        }
    }
    ASSERT_GT(checked, 0);
    // Nine tenths in whole numbers: with 50 checked vertices, at least 45 must be lifted. The rest
    // leaves room for model floors above the terrain.
    EXPECT_GE(lifted * 10, checked * 9) << lifted << " of " << checked;
    // Small capacities stop the gathering at what fits.
    ASSERT_TRUE(ground.GetTrianglesInBox(centre, half, vertices.data(), 8, indices.data(), 12, &vertexCount,
                                         &indexCount));
    EXPECT_LE(vertexCount, 8);
    // Twelve indices are room for four triangles.
    EXPECT_LE(indexCount, 12);
    // Where no block is loaded: nothing, and the caller draws its flat grid.
    const float away[3] = {-5000.0f, -5000.0f, 0.0f};
    EXPECT_FALSE(ground.GetTrianglesInBox(away, half, vertices.data(), 3072, indices.data(), 3072, &vertexCount,
                                          &indexCount));
    // Both counts may still be above zero from the previous call, so this also proves that failure
    // resets them.
    EXPECT_EQ(vertexCount, 0);
    EXPECT_EQ(indexCount, 0);
}

TEST_F(EngineGroundTest, TerrainColourOfTheLoadedBlockAndBlackElsewhere) {
    CPresentEngineGround ground(*scene);
    // -1 lies outside the 0 to 1 range checked below, so a channel that was never written fails
    // the test.
    float rgb[3] = {-1.0f, -1.0f, -1.0f};
    ASSERT_TRUE(ground.GetTerrainColor(1000.0f, 1000.0f, rgb));
    float expected[3];
    scene->GetTileColor(1000.0f, 1000.0f, expected);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(rgb[i], expected[i]);
        EXPECT_GE(rgb[i], 0.0f);
        EXPECT_LE(rgb[i], 1.0f);
    }
    EXPECT_GT(rgb[0] + rgb[1] + rgb[2], 0.0f) << "the sample ground is lit";
    EXPECT_FALSE(ground.GetTerrainColor(-5000.0f, -5000.0f, rgb));
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);
}

TEST_F(EngineGroundTest, ThePlayerWalksOnlyWhereTheWalkMapLetsHim) {
    CPresent present;
    ASSERT_TRUE(scene->Init(&present));
    ASSERT_TRUE(present.SetScene(scene));
    // Three cells of the loaded walk map: an obstacle, an obstacle the
    // release bit lets through, and a plain one.
    const qv_base::QvVector3 blocked(1000.0f, 1000.0f, 0.0f), released(1100.0f, 1000.0f, 0.0f),
        open(1200.0f, 1000.0f, 0.0f);
    // These point into the scene's live walk map, so writing through them replaces what the sample
    // data holds there and makes the outcome independent of it.
    uint8_t* cells[3] = {scene->GetCellAt(blocked.x, blocked.y), scene->GetCellAt(released.x, released.y),
                         scene->GetCellAt(open.x, open.y)};
    // Fatal on null, since the cells are written through next.
    for (uint8_t* cell : cells) ASSERT_NE(cell, nullptr);
    *cells[0] = KBX_CELL_OBSTACLE;
    *cells[1] = KBX_CELL_OBSTACLE | KBX_CELL_RELEASE;
    *cells[2] = 0;
    EXPECT_TRUE(present.IsWalkable(released));
    // The scene's own answer is checked beside the presentation's for the blocked and the open
    // cell, so a disagreement shows which layer is wrong.
    EXPECT_EQ(scene->IsWalkableAt(blocked.x, blocked.y, 255), 0);
    EXPECT_EQ(scene->IsWalkableAt(open.x, open.y, 255), 1);
    EXPECT_FALSE(present.IsWalkable(blocked));
    EXPECT_TRUE(present.IsWalkable(open));
    (void)present.SetScene(nullptr);
    EXPECT_FALSE(present.IsWalkable(open)) << "no scene, no ground to walk on";
}

TEST_F(EngineGroundTest, TheSoundListenerFollowsTheControlledCreatureOnTheGround) {
    // The test never hands this object to present; it only reads the listener back from it after
    // each tick.
    qv_audio::QvSound sound(qv_audio::QvSoundOutput::Manual);
    ASSERT_TRUE(sound.Init(nullptr));
    CPresent present;
    ASSERT_TRUE(scene->Init(&present));
    ASSERT_TRUE(present.SetScene(scene));
    CGameUser user;
    user.SetId(1);
    present.SetLocalUser(&user);
    // Two positions are needed: the second shows that the listener moves with the creature instead
    // of being placed once.
    for (const auto& [x, y] : {std::pair{1000.0f, 1040.0f}, std::pair{1210.0f, 930.0f}}) {
        user.SetPos(qv_base::QvVector3(x, y, 500.0f));   // the height is the ground's, not the creature's
        ASSERT_TRUE(present._CameraTick(33));
        float ground = 0.0f;
        ASSERT_TRUE(scene->GetGroundHeight(x, y, &ground));
        const qv_base::QvVector3& at = sound.GetListener().vPosition;
        EXPECT_FLOAT_EQ(at.x, x);
        EXPECT_FLOAT_EQ(at.y, y);
        EXPECT_FLOAT_EQ(at.z, ground);
    }
    // Over no ground the listener stays where it was.
    user.SetPos(qv_base::QvVector3(1e7f, 1e7f, 0.0f));
    // The tick reports false when there is no ground under the creature, and the listener keeps
    // 1210, the x of the loop's last position.
    EXPECT_FALSE(present._CameraTick(33));
    EXPECT_FLOAT_EQ(sound.GetListener().vPosition.x, 1210.0f);
    (void)present.SetScene(nullptr);
    // user is declared after present and therefore destroyed first, so present must let go of it
    // here.
    present.SetLocalUser(nullptr);
}

TEST_F(EngineGroundTest, TheFrameWritesTheActorStatisticsWhileTheyAreSwitchedOn) {
    CPresent present;
    ASSERT_TRUE(scene->Init(&present));
    ASSERT_TRUE(present.SetScene(scene));
    CGameUser user;
    user.SetId(1);
    user.SetPos(qv_base::QvVector3(1000.0f, 1000.0f, 0.0f));
    present.SetLocalUser(&user);
    // Collects the text of the AddStatText calls recorded so far. Each use builds a new list, so
    // it has to be called after the frame of interest and before the calls are cleared.
    auto statistics = [this]() {
        std::vector<std::string> lines;
        for (const qv_graph::QvgRecordedCall& call : device.CallsNamed("AddStatText")) lines.push_back(call.args);
        return lines;
    };
    // The switch is static and outlives this test, so its value is kept and put back.
    const bool wasOn = KbxSceneGraph::s_bActorStats;
    KbxSceneGraph::s_bActorStats = false;
    present.Render(&device);
    for (const std::string& line : statistics()) EXPECT_NE(line, "Actor:\n");
    EXPECT_FALSE(actors.IsStatisticsTimed()) << "the actors' times are not measured while not shown";
    // Without this, the search below would also see the first frame's lines.
    device.ClearCalls();
    KbxSceneGraph::s_bActorStats = true;   // "sstat actor on"
    present.Render(&device);
    EXPECT_TRUE(actors.IsStatisticsTimed());
    // Restored before the fatal checks below, which would leave the function early and skip it.
    KbxSceneGraph::s_bActorStats = wasOn;
    const std::vector<std::string> lines = statistics();
    const auto head = std::find(lines.begin(), lines.end(), "Actor:\n");
    ASSERT_NE(head, lines.end());
    // Guarantees that the two lines after the heading exist before they are read.
    ASSERT_GE(lines.end() - head, 3);
    EXPECT_EQ(*(head + 1), std::to_string(actors.GetPoolSize()) + " objs\n");
    // Only the wording is checked here, not the number of active actors in front of it.
    EXPECT_NE((head + 2)->find(" active actor inst\n"), std::string::npos);
    (void)present.SetScene(nullptr);
    present.SetLocalUser(nullptr);
}

}  // namespace
