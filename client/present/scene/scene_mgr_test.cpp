/*
 * Checks CSceneMgr on small CSV trees written to a scratch directory, with fake NPC and model rows
 * in place of the resource tables. WriteWorld lays out two scenes containing deliberate bad rows,
 * and the tests check which rows survive, which errors are logged and when Init fails as a whole.
 */
#include "scene_mgr.h"

#include "qv_test_files.h"
#include "qv_test_log.h"
#include "res_model.h"
#include "res_npc.h"

#include <gtest/gtest.h>

namespace {

// Two NPC types with models and one (type 3) whose model is missing.
struct FakeRows {
    SNpc npcs[3];
    SModel models[2];
    FakeRows() {
        npcs[0].id = 1, npcs[0].modelId = 11;
        npcs[1].id = 2, npcs[1].modelId = 12;
        // No model has id 99, so placements of type 3 pass the NPC lookup and are dropped at the
        // model lookup.
        npcs[2].id = 3, npcs[2].modelId = 99;
        models[0].id = 11, models[1].id = 12;
    }
    // The lambdas hold this object's address, so it must outlive the manager's use of them, and
    // the rows they return are compared by address in the tests.
    SSceneResLookup Lookup() {
        return {[this](int32_t id) -> SNpc* { return id >= 1 && id <= 3 ? &npcs[id - 1] : nullptr; },
                [this](int32_t id) -> SModel* { return id == 11 || id == 12 ? &models[id - 11] : nullptr; }};
    }
};

class SceneMgrTest : public testing::Test {
protected:
    void Write(const std::string& name, const std::string& text) { qv_test::WriteFile(m_dir / name, text); }
    // The closing slash matters, because the manager appends file names without adding a
    // separator.
    std::string Common() const { return m_dir / "common/"; }
    std::string Locale() const { return m_dir / "cn/"; }
    void WriteWorld() {
        // city10 has the lower id and is visited first, so a search that accepted partial names
        // would return it for "city1".
        Write("common/table/scenes.csv",
              "ID,File,Directory,RegionTable\n2,scene/city10/city10.scn,scene/city10/,table/region_city10.csv\n"
              "5,scene/city1/city1.scn,scene/city1/,table/region_city1.csv\n");
        Write("common/table/region_city10.csv", "ID,Name,Directory\n1,gate,gate/\n");
        // The title is on the second line here. Of the rows below it, id 0 is refused and the
        // second id 1 is a duplicate, which leaves regions 1 and 2.
        Write("common/table/region_city1.csv",
              "note\nID,Name,Directory\n1,market,market/\n0,zero,zero/\n1,again,again/\n2,empty,empty/\n");
        // Type 1 appears twice and only (10, 20) stays; type 3 has no model and type 77 no NPC
        // row.
        Write("common/scene/city1/market/npc.csv",
              "typeid,posx,posy,dir\n1,10,20,258\n1,99,99,0\n3,5,5,5\n77,1,1,1\n");
        // Type 2 is new and gets added, while type 1 is already placed by the common file and
        // keeps that position.
        Write("cn/scene/city1/market/npc.csv", "typeid,posx,posy,dir\n2,30,40,7\n1,50,50,50\n");
    }

    qv_test::ScratchDir m_dir{"qv_scene_mgr"};
    FakeRows m_rows;
    CSceneMgr m_mgr;
};

TEST_F(SceneMgrTest, ReadsScenesRegionsAndTheFirstPlacementOfEachNpc) {
    WriteWorld();
    qv_test::ScopedLogCapture capture;
    ASSERT_TRUE(m_mgr.Init(Common(), Locale(), m_rows.Lookup()));
    EXPECT_EQ(m_mgr.GetSceneCount(), 2u);
    EXPECT_EQ(m_mgr.GetSceneInfo(5).Directory, "scene/city1/");
    EXPECT_EQ(m_mgr.GetSceneInfo(4).nId, 0);

    const SRegionInfo* market = m_mgr.GetRegionInfo(5, 1);
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(market->Name, "market") << "a duplicate region id is dropped, the first stays";
    ASSERT_EQ(market->mapNpcInfo.size(), 2u) << "unknown types and models are skipped";
    const scene_mgr::SNpcInfo first = m_mgr.GetNpcInfo(5, 1, 1);
    EXPECT_EQ(first.nPosX, 10);
    EXPECT_EQ(first.nPosY, 20);
    EXPECT_EQ(first.byDir, 2) << "the low byte of the direction";
    EXPECT_EQ(first.pModel, &m_rows.models[0]);
    EXPECT_EQ(m_mgr.GetNpcInfo(5, 1, 2).nPosX, 30) << "the locale's file adds its own types";
    ASSERT_NE(m_mgr.GetRegionInfo(5, 2), nullptr) << "a region without npc.csv has no NPCs";
    EXPECT_TRUE(m_mgr.GetRegionInfo(5, 2)->mapNpcInfo.empty());
    EXPECT_TRUE(capture.Contains("pRegionInfo->nId"));
    EXPECT_TRUE(capture.Contains("pairRet.second"));

    // Type 3 was skipped while loading, so the lookup gives the empty info.
    EXPECT_EQ(m_mgr.GetNpcInfo(5, 1, 3).pNpc, nullptr);
    EXPECT_EQ(m_mgr.GetRegionInfo(5, 9), nullptr);
    EXPECT_TRUE(capture.Contains("Can not find the region 9 in the scene 5."));
    EXPECT_TRUE(m_mgr.Uninit());
    EXPECT_EQ(m_mgr.GetSceneCount(), 0u);
}

TEST_F(SceneMgrTest, FindsTheSceneOfTheWholeBlockSetName) {
    WriteWorld();
    ASSERT_TRUE(m_mgr.Init(Common(), Locale(), m_rows.Lookup()));
    struct Case {
        const char* name;
        int32_t id;
    };
    // An id of 0 stands for no match: case is ignored, but "city" and "ity1" are only parts of a
    // name.
    const Case cases[] = {{"city1", 5}, {"city10", 2}, {"CITY1", 5}, {"city", 0}, {"", 0}, {"ity1", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_mgr.FindSceneByBlockSetName(c.name).nId, c.id);
    }
}

TEST_F(SceneMgrTest, FailsOnAMissingRegionTableOrADuplicateScene) {
    qv_test::ScopedLogCapture capture;
    Write("common/table/scenes.csv", "ID,File,Directory,RegionTable\n1,a.scn,a/,table/none.csv\n");
    EXPECT_FALSE(m_mgr.Init(Common(), Locale(), m_rows.Lookup()));
    // The path in the message is the common directory followed by the RegionTable cell.
    EXPECT_TRUE(capture.Contains("Can not find the region file " + Common() + "table/none.csv."));
    EXPECT_TRUE(capture.Contains("LOG_PROCESS_ERROR(nRetCode)"));

    Write("common/table/r.csv", "ID,Name,Directory\n");
    Write("common/table/scenes.csv", "ID,File,Directory,RegionTable\n1,a.scn,a/,table/r.csv\n"
                                     "1,b.scn,b/,table/r.csv\n3,c.scn,c/,table/r.csv\n");
    // Starts from an empty manager, so the only duplicate it can meet is the one in the file.
    CSceneMgr again;
    EXPECT_FALSE(again.Init(Common(), Locale(), m_rows.Lookup()));
    // The first row of id 1 stays stored, and the row of id 3 is never reached.
    EXPECT_EQ(again.GetSceneCount(), 1u) << "the build stops at the second row of id 1";
}

}  // namespace
