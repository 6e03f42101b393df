#include "kbx_model.h"

#include "kbx_block_graph.h"
#include "kbx_obj_kinds.h"
#include "kbx_object_library.h"
#include "kbx_scene_frame.h"
#include "kbxb_scene.h"
#include "qv_actor.h"
#include "qv_actor_instance.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qv_base::QV_ActorInstance;

namespace {

// Installs model services whose actors are plain instances of one actor data
// with a rest box, a stepped clock and a recording of what was made and freed.
struct ModelFixture : ::testing::Test {
    ModelFixture() {
        data.m_vecFrameBoxes.push_back({qv_base::QvVector3(10, 20, 30), qv_base::QvVector3(1, 2, 3)});
        KbxModelServices& services = KbxGetModelServices();
        services = KbxModelServices{};
        services.m_pDevice = &device;
        services.m_clock = [this] { return now; };
        services.m_create = [this](const char* file) -> QV_ActorInstance* {
            made.emplace_back(file);
            if (std::string(file).find("missing") != std::string::npos) return nullptr;
            auto* actor = new QV_ActorInstance();
            // "hollow" makes an instance without data, whose Create fails.
            if (std::string(file).find("hollow") == std::string::npos) actor->m_pData = &data;
            return actor;
        };
        services.m_release = [this](QV_ActorInstance* actor) {
            ++released;
            actor->m_pData = nullptr;
            delete actor;
        };
        tree = library.AddCategory(0, "trees")->m_dwId;
        pine = library.AddEntry(tree, "pine", "/model/tree_pine.qva");
        missing = library.AddEntry(tree, "ghost", "model/missing.qva");
    }
    ~ModelFixture() override {
        models.clear();
        KbxGetModelServices() = KbxModelServices{};
    }
    KbxObjModel* NewModel(KbxObjectEntry* entry) {
        models.push_back(std::make_unique<KbxObjModel>());
        models.back()->m_pEntry = entry;
        if (entry) models.back()->m_dwModelId = entry->m_dwId;
        return models.back().get();
    }

    qv_base::QV_Actor data;
    qv_graph::QvgDeviceNull device;
    uint32_t now = 1000;
    std::vector<std::string> made;
    int32_t released = 0;
    KbxObjectLibrary library;
    uint32_t tree = 0;
    KbxObjectEntry* pine = nullptr;
    KbxObjectEntry* missing = nullptr;
    std::vector<std::unique_ptr<KbxObjModel>> models;
};

}  // namespace

TEST(KbxModelParts, PrefixAndLettersInOrder) {
    const struct {
        const char* name;
        bool hit, collide, walk;
    } cases[] = {{"hss_hcw", true, true, true}, {"hss_c", false, true, false}, {"hss_hw", true, false, true},
                 {"hss_w", false, false, true},  {"hss_wc", false, false, true}, {"body", false, false, false},
                 {"hss_", false, false, false},  {"HSS_h", false, false, false}, {nullptr, false, false, false}};
    for (const auto& c : cases) {
        const KbxModelParts parts = KbxParseModelPartName(c.name);
        EXPECT_EQ(parts.m_bHit, c.hit) << (c.name ? c.name : "null");
        EXPECT_EQ(parts.m_bCollide, c.collide) << (c.name ? c.name : "null");
        EXPECT_EQ(parts.m_bWalk, c.walk) << (c.name ? c.name : "null");
    }
}

TEST(KbxModelFarImage, AlphaIsThePercentageOfAFullByte) {
    // 50 % shows as half opaque (0x7F), not as 100 / 255.
    const struct {
        int32_t percent;
        uint32_t color;
    } cases[] = {{100, 0xFFFFFFFF}, {50, 0x7FFFFFFF}, {0, 0x00FFFFFF}, {-20, 0x00FFFFFF}, {99, 0xFCFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(KbxFarImageColor(c.percent), c.color) << c.percent;
}

TEST_F(ModelFixture, LoadsOnDemandOnceAndCountsLoadedModels) {
    const int32_t before = KbxObjModel::GetLoadedCount();
    KbxObjModel* model = NewModel(nullptr);
    EXPECT_FALSE(model->SetModelId(999, &library));   // no entry: marked, not loaded
    EXPECT_TRUE(model->IsPendingDelete());
    EXPECT_FALSE(model->Load());

    KbxObjModel* tree1 = NewModel(nullptr);
    ASSERT_TRUE(tree1->SetModelId(pine->m_dwId, &library));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], "model/tree_pine.qva");   // one leading separator taken off
    EXPECT_TRUE(tree1->IsLoaded());
    EXPECT_NE(tree1->GetActor(), nullptr);
    EXPECT_EQ(tree1->m_dwLastUse, 1000u);
    EXPECT_FLOAT_EQ(tree1->m_aHalfExtents[2], 30.0f);   // the rest box
    EXPECT_FLOAT_EQ(tree1->m_aCenter[1], 2.0f);
    EXPECT_EQ(KbxObjModel::GetLoadedCount(), before + 1);
    now = 5000;
    EXPECT_TRUE(tree1->Load());   // already loaded: lastUse untouched, nothing made
    EXPECT_EQ(tree1->m_dwLastUse, 1000u);
    EXPECT_EQ(made.size(), 1u);

    // A missing file is looked for again after 1 s, then 2 s, 4 s, ...;
    // every model of the entry waits, and a success ends the back-off.
    KbxObjModel* ghost = NewModel(missing);
    KbxObjModel* ghost2 = NewModel(missing);
    EXPECT_FALSE(ghost->Load());
    EXPECT_FALSE(ghost->IsLoaded());
    EXPECT_EQ(made.size(), 2u);
    const struct {
        uint32_t at;
        size_t made;
    } tries[] = {{5999, 2}, {6000, 3}, {7999, 3}, {8000, 4}, {11999, 4}, {12000, 5}};
    for (const auto& t : tries) {
        now = t.at;
        EXPECT_FALSE(ghost2->Load());
        EXPECT_EQ(made.size(), t.made) << t.at;
    }
    EXPECT_EQ(missing->m_dwLoadRetryMs, 8000u);

    tree1->Unload();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(tree1->GetActor(), nullptr);
    EXPECT_FALSE(tree1->IsLoaded());
    EXPECT_EQ(KbxObjModel::GetLoadedCount(), before);

    // An actor that is found but cannot be created waits the same way.
    KbxObjModel* hollow = NewModel(library.AddEntry(tree, "hollow", "model/hollow.qva"));
    const size_t tried = made.size();
    EXPECT_FALSE(hollow->Load());
    EXPECT_FALSE(hollow->Load());
    EXPECT_EQ(made.size(), tried + 1);
    EXPECT_EQ(released, 2);   // the instance went back
    EXPECT_EQ(hollow->m_pEntry->m_dwLoadRetryMs, 1000u);
    now += 1000;
    EXPECT_FALSE(hollow->Load());
    EXPECT_EQ(made.size(), tried + 2);
}

TEST_F(ModelFixture, SetModelIdWithoutEntryLogsTheId) {
    qv_test::ScopedLogCapture capture;
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    KbxSceneMgr sceneMgr;   // makes the scene log
    ASSERT_TRUE(sceneMgr.Init(nullptr));
    KbxObjModel* model = NewModel(nullptr);
    EXPECT_FALSE(model->SetModelId(77, &library));
    EXPECT_NE(capture.Text().find("[77]"), std::string::npos);
    sceneMgr.Shutdown();
}

TEST_F(ModelFixture, CacheUnloadsOneIdleModelPerTrimAtTheSoftLimit) {
    const int32_t base = KbxObjModel::GetLoadedCount();
    std::vector<KbxObjModel*> loaded;
    for (int32_t i = 0; i < 200 - base; ++i) {
        KbxObjModel* model = NewModel(pine);
        ASSERT_TRUE(model->Load());
        loaded.push_back(model);
    }
    ASSERT_EQ(KbxObjModel::GetLoadedCount(), 200);
    now = 21000;   // exactly 20000 ms idle: not yet
    KbxObjModel::TrimCache();
    EXPECT_EQ(KbxObjModel::GetLoadedCount(), 200);
    // Models drawn recently stay; of the idle ones the first in list order goes.
    for (size_t i = 0; i < loaded.size(); ++i)
        if (i != 3 && i != 7) loaded[i]->m_dwLastUse = 20000;
    now = 40000;
    KbxObjModel::TrimCache();
    EXPECT_EQ(KbxObjModel::GetLoadedCount(), 199);
    EXPECT_FALSE(loaded[3]->IsLoaded());
    EXPECT_TRUE(loaded[7]->IsLoaded());
    KbxObjModel::TrimCache();   // below the limit now
    EXPECT_TRUE(loaded[7]->IsLoaded());

    KbxObjModel::UnloadModelsOfId(pine->m_dwId);
    EXPECT_EQ(KbxObjModel::GetLoadedCount(), 0);
}

TEST_F(ModelFixture, SharedEntryMembersBorrowTheMasterUnderPlantOpt) {
    pine->m_bSharedInstance = 1;
    KbxGetModelServices().m_bPlantOpt = true;
    KbxObjModel* master = NewModel(pine);
    KbxObjModel* member = NewModel(pine);
    ASSERT_TRUE(master->Load());
    ASSERT_TRUE(member->Load());
    EXPECT_EQ(pine->m_pSharedHolder, master);
    EXPECT_EQ(member->GetActor(), nullptr);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_FLOAT_EQ(member->m_aHalfExtents[0], 10.0f);

    // Far images of the group go out in one draw through the master.
    member->m_chOpacityPercent = 50;
    std::vector<KbxPlantBatch> batches(1);
    batches[0].m_pEntry = pine;
    batches[0].m_bDrawFar = 1;
    batches[0].m_pFirst = member;
    batches[0].m_vecOthers = {master};
    KbxObjModel::RenderBatch(nullptr, &device, batches);
    const auto draws = device.CallsNamed("DrawIndexPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args, "0 8 12 4");

    master->Unload();
    EXPECT_EQ(pine->m_pSharedHolder, nullptr);
}

TEST_F(ModelFixture, FarImageDrawsOnlyInTheTransparentPass) {
    KbxObjModel* model = NewModel(pine);
    ASSERT_TRUE(model->Load());
    model->m_bDrawFar = 1;
    device.ClearCalls();
    model->Render(nullptr, &device, 2);
    EXPECT_TRUE(device.CallsNamed("DrawIndexPrimitive").empty());
    now = 3000;
    model->Render(nullptr, &device, 1);
    EXPECT_EQ(device.CallsNamed("DrawIndexPrimitive").size(), 1u);
    EXPECT_EQ(model->m_dwLastUse, 3000u);

    // Actor mode hands the actor to the renderer with the model's alpha, and
    // a shaded model darkens the object light for that draw only.
    model->m_bDrawFar = 0;
    model->m_chOpacityPercent = 60;
    model->m_byOcclusionPercent = 50;
    model->m_dwShade = 0xFF808080;
    float alpha = -1.0f;
    uint32_t mode = 0;
    KbxGetModelServices().m_render = [&](QV_ActorInstance*, qv_graph::QvgDevice* d, uint32_t m, float a) {
        alpha = a;
        mode = m;
        EXPECT_EQ(d->GetRenderState(qv_graph::QVGRS_AMBIENT), 0xFF404040u);
    };
    model->Render(nullptr, &device, 2);
    EXPECT_FLOAT_EQ(alpha, 0.5f);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_AMBIENT), 0xFF808080u);
}

TEST_F(ModelFixture, BlockLoadsEachOfItsModelsOnce) {
    KbxBlockGraph block;
    KbxObjModel* a = NewModel(pine);
    KbxObjModel* b = NewModel(missing);
    KbxObjModel* c = NewModel(pine);
    block.GetMapCell(0, 0).m_vecObjects = {a, b};
    block.GetMapCell(1, 0).m_vecObjects = {a, c};   // a spans two cells
    EXPECT_EQ(block.LoadAllModels(), 2);
    EXPECT_TRUE(a->IsLoaded());
    EXPECT_FALSE(b->IsLoaded());
    EXPECT_TRUE(c->IsLoaded());
    EXPECT_EQ(made.size(), 3u);   // a, the missing file, c
    EXPECT_EQ(block.LoadAllModels(), 0);
    EXPECT_EQ(made.size(), 3u);   // the missing one waits before it is tried again
    now += 1000;
    EXPECT_EQ(block.LoadAllModels(), 0);
    EXPECT_EQ(made.size(), 4u);   // only the missing one is tried again
    for (KbxMapCell& cell : block.m_aMapCells) cell.m_vecObjects.clear();
}
