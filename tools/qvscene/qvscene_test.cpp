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
#include <filesystem>
#include <string>

namespace {

class QvSceneTest : public testing::Test {
protected:
    void SetUp() override {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        ASSERT_TRUE(mgr.Init(nullptr));
        std::string error;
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
    for (const char* name : {"sample.scn", "weather.xml", "plant.xml", "sample_0_0.blc", "sample_2_2.blc",
                             "sample_1_1.ble"}) {
        const auto a = qv_test::ReadFileBytes(std::filesystem::path(world) / name);
        EXPECT_FALSE(a.empty() && std::string(name).find(".ble") == std::string::npos) << name;
        EXPECT_EQ(a, qv_test::ReadFileBytes(again.Path() / "scene" / "sample" / name)) << name;
    }
}

TEST_F(QvSceneTest, LoadsWithEveryBlockAndResavesTheSceneFile) {
    const std::string path = world + "/sample.scn";
    QvSceneWorld scene;
    ASSERT_TRUE(scene.Attach(nullptr));
    {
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
            record->m_pBlock = scene.CreateBlock(record);
            ASSERT_NE(record->m_pBlock, nullptr);
            record->m_pBlock->SetPosition(column - QV_WORLD_ORIGIN, row - QV_WORLD_ORIGIN);
            auto* block = static_cast<KbxBlockGraph*>(record->m_pBlock);
            KbxBlockDocGraph doc(block);
            char stem[260];
            ASSERT_TRUE(record->GetBlockPath(stem, sizeof(stem)));
            ASSERT_TRUE(KbxLoadBlockFiles(doc, stem, true, true, true, true)) << stem;
            EXPECT_TRUE(block->m_bBaseLoaded);
            EXPECT_EQ(block->m_apLayers[0], scene.env.m_terrain.Find(1));
            // The ground under every vertex is the noise's height.
            float h = 0;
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
                    EXPECT_EQ(object->m_dwUid >> 24, record->m_byId);
                }
            }
        }
    }
    EXPECT_GT(lakeCells, 20);
    EXPECT_GT(models, 100);

    // The scene file written again is the file read.
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(1024));
    KbxSceneDocGraph doc(&scene, &scene.env);
    ASSERT_TRUE(doc.Write(&out));
    const std::vector<uint8_t> written(out.GetStart(), out.GetStart() + out.GetSize());
    const std::vector<uint8_t> read = qv_test::ReadFileBytes(path);
    ASSERT_EQ(written.size(), read.size());
    const auto diff = std::mismatch(written.begin(), written.end(), read.begin());
    EXPECT_EQ(diff.first, written.end()) << "first difference at byte " << (diff.first - written.begin());
    for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i)
        scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE)->UnloadBlock();
    scene.Release();
}

}  // namespace
