/*
 * Walks a CRegionMgr through five neighbouring regions and checks which stay cached and what is
 * loaded and released for them. The fixture writes the tables to a scratch directory and loads the
 * scene manager from them, with lookups that know one NPC and one model. The recording actor
 * system counts the data handles held, while the fake host notes icon loads and releases as lines.
 * Each test calls Init itself before it moves about.
 */
#include "region_mgr.h"

#include "area_test_util.h"
#include "qv_test_files.h"
#include "recording_actors.h"
#include "qv_test_log.h"
#include "res_model.h"
#include "res_npc.h"
#include "scene_mgr.h"

#include <gtest/gtest.h>

namespace {

using area_test::Cell;

// Regions 1..4 side by side, 20 cells wide; region 5 is in the region table
// but not in the scene information.
class RegionMgrTest : public testing::Test {
protected:
    void SetUp() override {
        area_test::MakeScene(scene, "town");
        npc.id = 7, npc.modelId = 70;
        // The model's replaceMat is not set, which is why the material handle is expected to be 0.
        model.id = 70, model.act = "guard", model.replaceSkin = "guard_skin", model.deadModel = "guard_dead";
        model.headIcon = "guard.tga";
        Write("table/scenes.csv", "ID,File,Directory,RegionTable\n3,scene/town/town.scn,scene/town/,table/r.csv\n");
        Write("table/r.csv", "ID,Name,Directory\n1,a,a/\n2,b,b/\n3,c,c/\n4,d,d/\n");
        for (const char* r : {"a", "b", "c", "d"}) Write(std::string("scene/town/") + r + "/npc.csv",
                                                         "typeid,posx,posy,dir\n7,1,1,0\n");
        Write("table/reborn_town.csv", "ID,Name,area,pos\n1,a,0 0 19 10,1 2 3\n2,b,20 0 39 10\n"
                                       "3,c,40 0 59 10\n4,d,60 0 79 10\n5,e,80 0 99 10\n");
        ASSERT_TRUE(scenes.Init(Common(), Common() + "none/",
                                {[this](int32_t id) { return id == 7 ? &npc : nullptr; },
                                 [this](int32_t id) { return id == 70 ? &model : nullptr; }}));
    }
    void Write(const std::string& name, const std::string& text) { qv_test::WriteFile(dir / name, text); }
    std::string Common() const { return dir.Path().string() + "/"; }
    // Aims at the middle of a region: region 1 gives cell 10 of 0 to 19, region 4 gives cell 70 of
    // 60 to 79.
    void Enter(int32_t region) { mgr.MoveTo(Cell(region * 20 - 10), Cell(5)); }

    qv_test::ScratchDir dir{"qv_region"};
    KbxScene scene;
    SNpc npc;
    SModel model;
    CSceneMgr scenes;
    present_harness::CRecordingActors actors;
    area_test::CFakeAreaHost host;
    // Declared last and so destroyed first: its destructor still releases handles to the actors
    // and the host.
    CRegionMgr mgr{scenes, actors, host};
};

TEST_F(RegionMgrTest, KeepsTheThreeRegionsEnteredLast) {
    qv_test::ScopedLogCapture capture;
    ASSERT_TRUE(mgr.Init(&scene, Common()));
    EXPECT_EQ(mgr.GetSceneId(), 3);
    for (int32_t region : {1, 2, 3, 4}) Enter(region);
    EXPECT_EQ(mgr.GetCachedRegionIds(), (std::vector<int32_t>{2, 3, 4})) << "R1 released";
    const size_t loads = host.lines.size();
    Enter(2);
    EXPECT_EQ(mgr.GetCachedRegionIds(), (std::vector<int32_t>{3, 4, 2})) << "R2 moves to the end unloaded";
    // Icon loads and releases both add a line, so an unchanged count shows that entering region 2
    // again did neither.
    EXPECT_EQ(host.lines.size(), loads);
    Enter(1);
    EXPECT_EQ(mgr.GetCachedRegionIds(), (std::vector<int32_t>{4, 2, 1})) << "then R3 goes";
    EXPECT_TRUE(capture.Contains("One precache costs 0 milliseconds."));

    const CRegionMgr::SCacheEntry& entry = mgr.GetCaches().back().entries.at(0);
    EXPECT_NE(entry.dwAct, 0u);
    EXPECT_NE(entry.dwSkin, 0u);
    EXPECT_EQ(entry.dwMat, 0u) << "an empty name loads nothing";
    EXPECT_NE(entry.dwDeadModel, 0u);
    EXPECT_NE(entry.dwHeadIcon, 0u);
    EXPECT_EQ(host.lines.front(), "icon guard.tga");
    // Regions 1 and 3 have both been released by now, but each icon load has its own handle, so
    // icon 1 is released just once.
    EXPECT_EQ(std::count(host.lines.begin(), host.lines.end(), "release icon 1"), 1);

    // The list is full with 4, 2, 1, so region 4 is dropped first. The lookup for region 5 then
    // fails, and 2, 1 remain.
    Enter(5);
    EXPECT_TRUE(capture.Contains("LOG_PROCESS_ERROR(pRegionInfo)"));
    EXPECT_EQ(mgr.GetCachedRegionIds(), (std::vector<int32_t>{2, 1})) << "a region without information caches nothing";
    EXPECT_EQ(actors.HeldDataCount(), 2u * 3u) << "act, skin and death model of the two cached regions";
    mgr.Uninit();
    EXPECT_EQ(actors.HeldDataCount(), 0u);
    EXPECT_TRUE(mgr.GetCaches().empty());
    EXPECT_FALSE(mgr.HasGrid());
}

TEST_F(RegionMgrTest, AnInactiveManagerSaysSoOnceAndUnloadsCleanly) {
    qv_test::ScopedLogCapture capture;
    KbxScene other;
    area_test::MakeScene(other, "field");   // no "reborn_field.csv"
    EXPECT_FALSE(mgr.Init(&other, Common()));
    EXPECT_FALSE(mgr.IsActive());
    EXPECT_FALSE(mgr.HasGrid()) << "the grid goes with the failed start";
    // Five calls on the inactive manager leave a single message, because the flag is reset only by
    // Init.
    for (int i = 0; i < 5; ++i) mgr.MoveTo(Cell(5), Cell(5));
    EXPECT_EQ(capture.Recorder().Count("LOG_PROCESS_ERROR(m_nActiveFlag)"), 1);

    // With the table in place, Init gets as far as the scene id and fails there, since scenes.csv
    // lists only the "town" scene. The grid is already built at that point and has to go again.
    Write("table/reborn_field.csv", "ID,Name,area\n1,a,0 0 19 10\n");
    EXPECT_FALSE(mgr.Init(&other, Common())) << "no scene information for the block set";
    EXPECT_TRUE(capture.Contains("LOG_PROCESS_ERROR(m_nSceneId)"));
    EXPECT_FALSE(mgr.HasGrid());
}

}  // namespace
