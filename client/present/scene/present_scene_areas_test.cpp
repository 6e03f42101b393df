/*
 * Takes a presentation scene's area managers through load, tick and unload, using small tables
 * written to a scratch directory. The fixture writes the tables, loads the scene manager from
 * them, gives the scene an area environment pointing at the fixture's own members, and only then
 * reports the scene as loaded. The tests call TickAreas or shut the areas down, and read the
 * outcome from the managers and the user.
 */
#include "present_scene.h"

#include "area_test_util.h"
#include "game_user.h"
#include "pk_area_mgr.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "recording_actors.h"
#include "region_mgr.h"
#include "res_model.h"
#include "res_npc.h"
#include "scene_area_mgr.h"
#include "scene_mgr.h"

#include <gtest/gtest.h>

namespace {

using area_test::Cell;

// A scene of block set "town" whose PK area and regions cover cells 0..99 in
// two halves; the user walks between the halves on every tick.
class PresentSceneAreas : public testing::Test {
protected:
    void SetUp() override {
        Write("table/scenes.csv", "ID,File,Directory,RegionTable\n1,scene/town/town.scn,scene/town/,table/r.csv\n");
        Write("table/r.csv", "ID,Name,Directory\n1,west,w/\n2,east,e/\n");
        Write("table/area_pk_town.csv", "ID,PkAttrib,Area\n1,2,0 0 99 99\n");
        Write("table/area_town.csv", "ID,Name,Area\n1,west,0 0 49 99\n2,east,50 0 99 99\n");
        Write("table/reborn_town.csv", "ID,Name,area\n1,west,0 0 49 99\n2,east,50 0 99 99\n");
        ASSERT_TRUE(scenes.Init(Common(), Common() + "none/", {[](int32_t) { return nullptr; },
                                                                [](int32_t) { return nullptr; }}));
        // The block set name picks the table files: with "town" the region manager reads
        // table/reborn_town.csv.
        area_test::MakeScene(scene, "town");
        env.strCommonDir = Common();
        env.pSceneMgr = &scenes;
        env.pHost = &host;
        scene.SetAreaEnv(&env);
        scene.OnSceneLoaded();
    }
    void Write(const std::string& name, const std::string& text) { qv_test::WriteFile(dir / name, text); }
    std::string Common() const { return dir.Path().string() + "/"; }

    qv_test::ScratchDir dir{"qv_scene_areas"};
    CSceneMgr scenes;
    area_test::CFakeAreaHost host;
    present_harness::CRecordingActors actors;
    present_harness::CRecordingGround ground;
    CPresentScene scene{actors, ground};
    SPresentAreaEnv env;
};

TEST_F(PresentSceneAreas, RunsTheManagersAtTheirCadence) {
    ASSERT_NE(scene.GetAreaScene(), nullptr);
    ASSERT_TRUE(scene.GetAreaScene()->IsActive());
    ASSERT_TRUE(scene.GetPkArea()->IsLoaded());
    ASSERT_TRUE(scene.GetRegionMgr()->IsActive());
    CGameUser user;
    int pkUpdates = 0;
    size_t regionMoves = 0;
    int32_t lastRegion = 0;
    for (int i = 0; i < 60; ++i) {
        // The user spends two ticks in cell 10 and two in cell 70. As 30 % 4 is 2, two calls 30
        // apart land in different halves, so each region update sees a new region.
        user.SetPos({Cell(i % 4 < 2 ? 10 : 70), Cell(10), 0.0f});   // 30 calls apart: the other half
        // Clearing the value on each pass means that a 2 read back after TickAreas was set by this
        // very tick.
        user.SetPkAttrib(-1);
        scene.TickAreas(&user);
        pkUpdates += user.GetPkAttrib() == 2 ? 1 : 0;
        const auto* region = scene.GetRegionMgr()->GetCurRegion();
        if (region != nullptr && region->ID != lastRegion) {
            lastRegion = region->ID;
            ++regionMoves;
        }
    }
    EXPECT_EQ(pkUpdates, 6) << "every 10th tick";
    EXPECT_EQ(regionMoves, 2u) << "every 30th tick";
    scene.TickAreas(nullptr);   // no controlled creature: nothing to do
}

TEST_F(PresentSceneAreas, ASceneWithoutTablesUnloadsCleanly) {
    qv_test::ScopedLogCapture capture;
    // Both the scene with tables and the bare one are shut down while the log capture lives, so
    // the check at the end covers both.
    scene.ShutdownAreas();
    CPresentScene bare{actors, ground};
    area_test::MakeScene(bare, "field");   // no table of any kind
    bare.InitAreas(env);
    EXPECT_FALSE(bare.GetAreaScene()->IsActive());
    EXPECT_FALSE(bare.GetPkArea()->IsLoaded());
    EXPECT_FALSE(bare.GetRegionMgr()->IsActive());
    bare.Shutdown();
    EXPECT_EQ(bare.GetRegionMgr(), nullptr);
    EXPECT_FALSE(capture.Contains("destroyed with its grid")) << capture.Text();
}

}  // namespace
