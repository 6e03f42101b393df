// The presentation's ground over the sample world's blocks: the terrain
// colour the creatures are lit with, and the triangles the real-time shadow
// is drawn on, lifted off the walk surface; none where no block is loaded.
#include "present_engine_ground.h"
#include "present_scene.h"

#include "qv_engine_actor.h"
#include "qv_event_test_util.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Loads the sample scene with a null device and real actor data, and takes everything down in the
// reverse order: scene, device, scene manager, actors, file system.
struct EngineGroundTest : qv_test::EventSystemTest {
    qv_base::QvFile* previousFiles = nullptr;
    qv_graph::QvgDeviceNull device;
    qv_base::QvEngineActor actors;
    CPresentSceneMgr scenes;
    CPresentScene* scene = nullptr;

    void SetUp() override {
        EventSystemTest::SetUp();
        previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        ASSERT_TRUE(actors.Init(nullptr));
        ASSERT_TRUE(scenes.Init(nullptr));
        // Set before the scene is loaded and taken back after it is deleted, so the scene has this
        // device for its whole life.
        qv_graph::QvgDevice::SetDevice(&device);
        // The cast gives null both when loading fails and when the scene is of another type, so
        // the assertion covers both.
        scene = dynamic_cast<CPresentScene*>(scenes.LoadScene(QV_DATA_DIR "/scene/sample/sample.scn", false, false));
        ASSERT_NE(scene, nullptr) << logText;
        scene->SetViewPosition(qv_base::QvVector3(1000.0f, 1000.0f, 0.0f));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so the scene may still
        // be null here.
        if (scene != nullptr) {
            scene->Shutdown();
            // Blocks are unloaded one by one before the scene is deleted; grid places without a
            // record are skipped.
            for (int32_t row = 0; row < scene->GetHeight(); ++row)
                for (int32_t column = 0; column < scene->GetWidth(); ++column)
                    if (KbxBlockMap* record = scene->GetBlockMapByIndex(column, row)) record->UnloadBlock();
            scenes.DeleteScene(scene);
        }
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
    // Three floats for each vertex; 3072 indices are room for 1024 triangles.
    std::vector<float> vertices(3 * 3072);
    std::vector<uint16_t> indices(3072);
    // Starting at -1 shows up a call that succeeds without writing its counts.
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
        // Triangles that cross the box's edge have corners outside it, so with a half extent of 60
        // a vertex may lie up to 100 from the centre.
        EXPECT_LE(std::abs(p[0] - centre[0]), half[0] + 40.0f) << v;
        EXPECT_LE(std::abs(p[1] - centre[1]), half[1] + 40.0f) << v;
        float walk = 0.0f;
        int32_t tileX = 0, tileY = 0;
        if (scene->GetWalkHeight(qv_base::QvVector3(p[0], p[1], 0.0f), &walk, &tileX, &tileY, false)) {
            ++checked;
            if (std::abs(p[2] - (walk + CPresentEngineGround::SHADOW_LIFT)) < 0.5f) ++lifted;
        }
    }
    ASSERT_GT(checked, 0);
    // At least nine tenths must be lifted: of 200 checked vertices, 180. The rest leaves room for
    // vertices on a model's floor.
    EXPECT_GE(lifted * 10, checked * 9) << lifted << " of " << checked;
    // Small capacities stop the gathering at what fits.
    ASSERT_TRUE(ground.GetTrianglesInBox(centre, half, vertices.data(), 8, indices.data(), 12, &vertexCount,
                                         &indexCount));
    EXPECT_LE(vertexCount, 8);
    EXPECT_LE(indexCount, 12);
    // Where no block is loaded: nothing, and the caller draws its flat grid.
    const float away[3] = {-5000.0f, -5000.0f, 0.0f};
    EXPECT_FALSE(ground.GetTrianglesInBox(away, half, vertices.data(), 3072, indices.data(), 3072, &vertexCount,
                                          &indexCount));
    // The counts must be written on failure too; they still hold the values of the previous,
    // successful call.
    EXPECT_EQ(vertexCount, 0);
    EXPECT_EQ(indexCount, 0);
}

TEST_F(EngineGroundTest, TerrainColourOfTheLoadedBlockAndBlackElsewhere) {
    CPresentEngineGround ground(*scene);
    // -1 lies outside the valid range of 0 to 1, so a channel left unwritten fails the checks
    // below.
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
    // The array still holds the lit colour from the first call, so a sum of zero shows that black
    // was written along with the false result.
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);
}

}  // namespace
