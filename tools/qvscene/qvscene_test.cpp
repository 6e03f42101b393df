/*
 * Exercises the sample world from its writers through to the loaders. The fixture writes the
 * sample files into a scratch directory before a test body runs, and the tests read them back in
 * two ways: as a graphic scene, with block documents filling the blocks, and as a logical scene
 * made by the manager. Loaded heights are checked against qvSampleHeight, the function the terrain
 * was sampled from, multiplied by 8. The resave tests write the loaded scene and blocks out again
 * and compare bytes, so a reader and writer that disagree about a field show up as a difference.
 */
#include "qvscene.h"

#include "kbx_block_doc_graph.h"
#include "kbx_block_graph.h"
#include "kbx_obj_kinds.h"
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_object.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvworld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>
#include <filesystem>
#include <string>

namespace {

// Members are destroyed in reverse order of declaration, so the log capture, declared first,
// outlives the manager and the scratch directory. Keep it first if messages from their teardown
// should still be captured.
class QvSceneTest : public testing::Test {
protected:
    void SetUp() override {
        // The object system belongs to the process while a fixture is built anew for each test, so
        // a later test finds it already started.
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        ASSERT_TRUE(mgr.Init(nullptr));
        std::string error;
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can take
        // the files for granted.
        ASSERT_TRUE(qvWriteSampleWorld(dir.Path().string(), &error)) << error;
        ASSERT_TRUE(qvWriteSampleScene(dir.Path().string(), &error)) << error;
        world = (dir.Path() / "scene" / "sample").string();
    }
    void TearDown() override { mgr.Shutdown(); }

    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
    qv_test::ScratchDir dir{"qv_scene"};
    std::string world;
};

TEST_F(QvSceneTest, WritesTheSameBytesEveryTime) {
    qv_test::ScratchDir again("qv_scene");
    std::string error;
    ASSERT_TRUE(qvWriteSampleWorld(again.Path().string(), &error)) << error;
    ASSERT_TRUE(qvWriteSampleScene(again.Path().string(), &error)) << error;
    // A selection stands for the whole set: the scene file, two of its XML files, graph files of
    // two blocks and one extra file.
    for (const char* name : {"sample.scn", "weather.xml", "plant.xml", "sample_0_0.blc", "sample_2_2.blc",
                             "sample_1_1.ble"}) {
        const auto a = qv_test::ReadFileBytes(std::filesystem::path(world) / name);
        // Two empty reads would compare equal, so emptiness is checked separately. An extra file
        // (.ble) is allowed to be empty; the other kinds are not.
        EXPECT_FALSE(a.empty() && std::string(name).find(".ble") == std::string::npos) << name;
        EXPECT_EQ(a, qv_test::ReadFileBytes(again.Path() / "scene" / "sample" / name)) << name;
    }
}

TEST_F(QvSceneTest, LoadsWithEveryBlockAndResavesTheSceneFile) {
    const std::string path = world + "/sample.scn";
    QvSceneWorld scene;
    ASSERT_TRUE(scene.Attach(nullptr));
    {
        // The document lives in its own scope: what it loaded stays in the scene and its
        // environment, which the checks below read after it is gone.
        KbxSceneDocGraph doc(&scene, &scene.env);
        ASSERT_TRUE(doc.LoadSceneFile(path.c_str(), false, false));
    }
    EXPECT_EQ(scene.GetWidth(), QV_WORLD_SIDE);
    EXPECT_STREQ(scene.env.m_szName, "sample");
    EXPECT_EQ(scene.env.m_terrain.GetCount(), 3);
    ASSERT_NE(scene.env.m_water.GetWater(1), nullptr);
    EXPECT_EQ(scene.env.m_water.GetWater(1)->m_dwId, 1u);
    ASSERT_NE(scene.env.m_weather.FindGroup("lake mist"), nullptr);
    EXPECT_NE(scene.env.m_library.Find(1), nullptr);

    int32_t lakeCells = 0;
    int32_t models = 0;
    for (int32_t row = 0; row < QV_WORLD_SIDE; ++row) {
        for (int32_t column = 0; column < QV_WORLD_SIDE; ++column) {
            KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
            // This test creates and attaches the blocks by hand instead of calling LoadBlockMap,
            // which BlocksLoadJoinedAndResaveByteIdentical covers.
            record->m_pBlock = scene.CreateBlock(record);
            ASSERT_NE(record->m_pBlock, nullptr);
            // Grid indices start at 0 while block positions are relative to the world origin, so
            // column 0 becomes -QV_WORLD_ORIGIN. The origin used for the height check below
            // depends on this position.
            record->m_pBlock->SetPosition(column - QV_WORLD_ORIGIN, row - QV_WORLD_ORIGIN);
            auto* block = static_cast<KbxBlockGraph*>(record->m_pBlock);
            KbxBlockDocGraph doc(block);
            char stem[260];
            ASSERT_TRUE(record->GetBlockPath(stem, sizeof(stem)));
            ASSERT_TRUE(KbxLoadBlockFiles(doc, stem, true, true, true, true)) << stem;
            EXPECT_TRUE(block->m_bBaseLoaded);
            // Compares pointers: the block's first layer has to be the scene's own terrain entry
            // 1, not an equal copy.
            EXPECT_EQ(block->m_apLayers[0], scene.env.m_terrain.Find(1));
            // The ground under every vertex is the noise's height.
            float h = 0;
            // Vertices are 40 units apart, so 1000 and 2000 fall exactly on vertex (25, 50).
            // Between vertices the ground is interpolated and would not have to equal the noise.
            const float x = block->GetOriginX() + 1000.0f;
            const float y = block->GetOriginY() + 2000.0f;
            ASSERT_TRUE(block->GetGroundHeight(x, y, &h));
            EXPECT_FLOAT_EQ(h, float(qvSampleHeight(x, y)) * 8.0f);
            for (const KbxMapCell& cell : block->m_aMapCells) {
                lakeCells += cell.m_byWaterId == 1;
                for (KbxObject* object : cell.m_vecObjects) {
                    if (!object->m_bIsModel) continue;
                    ++models;
                    EXPECT_FALSE(object->m_bPendingDelete);
                    // The top byte of an object's uid is the id of its block record: in a block
                    // with id 3 the uids run from 0x03000000 to 0x03FFFFFF.
                    EXPECT_EQ(object->m_dwUid >> 24, record->m_byId);
                }
            }
        }
    }
    // Lower bounds rather than exact counts, so the sample can change a little without breaking
    // the test, while a lake or a set of models that fails to load still does.
    EXPECT_GT(lakeCells, 20);
    EXPECT_GT(models, 100);

    // The scene file written again is the file read.
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(1024));
    KbxSceneDocGraph doc(&scene, &scene.env);
    ASSERT_TRUE(doc.Write(&out));
    const std::vector<uint8_t> written(out.GetStart(), out.GetStart() + out.GetSize());
    const std::vector<uint8_t> read = qv_test::ReadFileBytes(path);
    // The sizes must match first, because this form of std::mismatch walks the second range as far
    // as the first one goes and would run past a shorter file.
    ASSERT_EQ(written.size(), read.size());
    const auto diff = std::mismatch(written.begin(), written.end(), read.begin());
    EXPECT_EQ(diff.first, written.end()) << "first difference at byte " << (diff.first - written.begin());
    // The blocks attached by hand above are unloaded through their records before the scene is
    // released.
    for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
        scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE)->UnloadBlock();
    scene.Release();
}

// Each block's stored terrain bounds (the graph file's first chunk) reach the
// lowest and highest of all its 129 x 129 vertices, edge row and column included.
TEST_F(QvSceneTest, StoredBoundsCoverEveryVertexOfTheBlock) {
    for (int32_t row = 0; row < QV_WORLD_SIDE; ++row) {
        for (int32_t column = 0; column < QV_WORLD_SIDE; ++column) {
            const std::string name = "sample_" + std::to_string(column) + "_" + std::to_string(row) + ".blc";
            SCOPED_TRACE(name);
            const std::vector<uint8_t> file = qv_test::ReadFileBytes(std::filesystem::path(world) / name);
            // The last read below covers bytes 14 to 21, hence at least 22 bytes.
            ASSERT_GE(file.size(), 22u);
            uint16_t tag = 0;
            float stored[2] = {};
            // Copied with memcpy because the floats start at byte 14, which is not a multiple of
            // 4.
            std::memcpy(&tag, file.data() + 8, 2);
            std::memcpy(stored, file.data() + 14, 8);
            ASSERT_EQ(tag, 0x0221);
            const float ox = float((column - QV_WORLD_ORIGIN) * KBX_BLOCK_SIZE);
            const float oy = float((row - QV_WORLD_ORIGIN) * KBX_BLOCK_SIZE);
            // The limits start the wrong way round so that the first vertex replaces both.
            float lowest = 1e10f, highest = -1e10f;
            for (int32_t r = 0; r < KBX_VERTS_PER_SIDE; ++r)
                for (int32_t c = 0; c < KBX_VERTS_PER_SIDE; ++c) {
                    const float z = float(qvSampleHeight(ox + 40.0f * float(c), oy + 40.0f * float(r))) * 8.0f;
                    lowest = std::min(lowest, z);
                    highest = std::max(highest, z);
                }
            EXPECT_FLOAT_EQ(stored[0], lowest);   // nothing lowers a block below its ground
            EXPECT_GE(stored[1], highest);        // models may raise it
        }
    }
}

// The sample world's scene file also reads as a logical scene, as game logic
// loads it: the grid, the block records and every block's coded base file.
TEST_F(QvSceneTest, LoadsAsALogicalSceneThroughTheManager) {
    for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i) {
        const std::string name =
            "sample_" + std::to_string(i % QV_WORLD_SIDE) + "_" + std::to_string(i / QV_WORLD_SIDE) + ".blb";
        const std::vector<uint8_t> base = qv_test::ReadFileBytes(std::filesystem::path(world) / name);
        // The version occupies bytes 4 to 7, so the file must hold at least 8 bytes before it is
        // read.
        ASSERT_GE(base.size(), 8u) << name;
        ASSERT_LT(base.size(), 65560u) << name;
        uint32_t version = 0;
        std::memcpy(&version, base.data() + 4, 4);
        EXPECT_EQ(version, 1286u) << name;
    }
    KbxScene* scene = mgr.LoadScene((world + "/sample.scn").c_str(), true, false);
    ASSERT_NE(scene, nullptr) << capture.Text();
    // typeid compares the exact type, so a scene of a derived class would fail here even though
    // the pointer converts.
    EXPECT_EQ(typeid(*scene), typeid(KbxScene));
    EXPECT_EQ(scene->GetWidth(), QV_WORLD_SIDE);
    EXPECT_EQ(scene->GetOriginX(), QV_WORLD_ORIGIN);
    EXPECT_STREQ(scene->m_fileInfo.m_szName, "sample");
    for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
        EXPECT_TRUE(scene->GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE)->IsLoaded()) << i;
    // The town wall across the north, and open ground north of it.
    ASSERT_NE(scene->GetCell(0, -64), nullptr);
    // Equality, not a mask test: the wall cell carries both flags and no other.
    EXPECT_EQ(*scene->GetCell(0, -64), KBX_CELL_OBSTACLE | KBX_CELL_SIGHT);
    EXPECT_EQ(scene->IsWalkable(0, -64, 255), 0);
    EXPECT_EQ(scene->IsWalkable(0, -70, 255), 1);
    mgr.DeleteScene(scene);
}

TEST_F(QvSceneTest, BlocksLoadJoinedAndResaveByteIdentical) {
    QvSceneWorld scene;
    ASSERT_TRUE(scene.Attach(nullptr));
    {
        KbxSceneDocGraph doc(&scene, &scene.env);
        ASSERT_TRUE(doc.LoadSceneFile((world + "/sample.scn").c_str(), false, false));
    }
    // Loaded through the records, as the scene streams them in.
    for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
        ASSERT_TRUE(scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE)->LoadBlockMap(true, true, true, true));
    // Valid once the loop above has loaded the blocks; the cast relies on this scene creating
    // graphic blocks, as the first load test does too.
    auto block = [&](int32_t column, int32_t row) {
        return static_cast<KbxBlockGraph*>(scene.GetBlockMapByIndex(column, row)->m_pBlock);
    };
    // Seams: the lower block's edge tiles read the higher block's vertices, so
    // heights on the seam agree from both sides and with the noise.
    KbxBlockGraph* a = block(0, 0);
    KbxBlockGraph* b = block(1, 0);
    // Tile 127 is the last in its row, so its corner 1 lies in vertex column 128, which is column
    // 0 of the next block. Comparing addresses proves the vertex is shared rather than duplicated.
    // Corner 3 is one step further in both directions, so for tile (127, 127) it belongs to the
    // diagonal neighbour.
    EXPECT_EQ(a->GetTile(127, 64)->m_apCorner[1], &b->GetVertex(0, 64));
    EXPECT_EQ(a->GetTile(127, 127)->m_apCorner[3], &block(1, 1)->GetVertex(0, 0));
    // With 40-unit tiles these fall in rows 0, 64 and 127, between vertices, so the interpolation
    // along the seam is compared as well.
    for (float y : {b->GetOriginY() + 10.0f, b->GetOriginY() + 2567.0f, b->GetOriginY() + 5110.0f}) {
        float ha = 0, hb = 0, hs = 0;
        int32_t tx = 0, ty = 0;
        ASSERT_TRUE(a->GetGroundHeight(b->GetOriginX(), y, &ha));
        ASSERT_TRUE(b->GetGroundHeight(b->GetOriginX(), y, &hb));
        EXPECT_FLOAT_EQ(ha, hb);
        // Half a unit before the seam still belongs to the lower block, so the tile found must be
        // its last column.
        ASSERT_TRUE(scene.GetTerrainHeight(b->GetOriginX() - 0.5f, y, &hs, &tx, &ty));
        EXPECT_EQ(tx, a->GetTileX() + 127);
    }
    // Heights at vertices are the noise's; a pick straight down finds them.
    scene.SetVisibleBlocks({a, b, block(1, 1)});
    // 1200 / 40 = 30 and 800 / 40 = 20, so the ray comes down on vertex (30, 20), which gives the
    // tile expected below.
    const float x = b->GetOriginX() + 1200.0f, y = b->GetOriginY() + 800.0f;
    float distance = 0;
    int32_t px = 0, py = 0;
    // The direction has length 1, so the distance is in world units and 3000 minus it is the
    // height of the ground that was hit.
    ASSERT_EQ(scene.PickRay(qv_base::QvVector3(x, y, 3000.0f), qv_base::QvVector3(0, 0, -1), &distance, &px, &py,
                            KbxBlockGraph::QUERY_TERRAIN),
              -1);
    EXPECT_FLOAT_EQ(3000.0f - distance, float(qvSampleHeight(x, y)) * 8.0f);
    EXPECT_EQ(px, b->GetTileX() + 30);
    EXPECT_EQ(py, b->GetTileY() + 20);
    // Across the world: clear high above, blocked when it ends under the ground.
    const qv_base::QvVector3 from(block(0, 0)->GetOriginX() + 300, block(0, 0)->GetOriginY() + 300, 3000.0f);
    const float ex = block(2, 2)->GetOriginX() + 4000, ey = block(2, 2)->GetOriginY() + 4000;
    const float ground = float(qvSampleHeight(ex, ey)) * 8.0f;
    // The result is 1 for a clear line and 0 for a blocked one. The second ray ends 100 units
    // below the noise height at its end point, so it has to cross the terrain.
    EXPECT_EQ(scene.RayTrack(from, qv_base::QvVector3(ex, ey, 3000.0f), KbxBlockGraph::QUERY_TERRAIN, &distance), 1.0f);
    EXPECT_EQ(scene.RayTrack(from, qv_base::QvVector3(ex, ey, ground - 100.0f), KbxBlockGraph::QUERY_TERRAIN, &distance),
              0.0f);

    // Saved again, the graph and extra files are the files read; the base
    // file, written in the coded form, holds the same walk cells.
    qv_test::ScratchDir out("qv_scene");
    for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i) {
        KbxBlockMap* record = scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE);
        SCOPED_TRACE(record->GetFileName());
        KbxBlockDocGraph doc(static_cast<KbxBlockGraph*>(record->m_pBlock));
        ASSERT_TRUE(KbxSaveBlockFiles(doc, (out.Path() / record->GetFileName()).c_str()));
        for (const char* ext : {".blc", ".ble"}) {
            const std::string name = std::string(record->GetFileName()) + ext;
            EXPECT_EQ(qv_test::ReadFileBytes(out.Path() / name), qv_test::ReadFileBytes(std::filesystem::path(world) / name))
                << name;
        }
        // A fresh block outside the scene takes just the base file, so the cells compared come
        // from what was saved and not from the block in memory.
        KbxBlockGraph copy;
        KbxBlockDocGraph check(&copy);
        ASSERT_TRUE(KbxLoadBlockFiles(check, (out.Path() / record->GetFileName()).c_str(), true, false, false, false));
        EXPECT_TRUE(std::equal(copy.GetCells(), copy.GetCells() + KBX_BLOCK_CELL_COUNT, record->m_pBlock->GetCells()));
    }
    scene.Release();
}

}  // namespace
