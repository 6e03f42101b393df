#pragma once
// Test support of the world map: a presentation scene of 3 x 3 blocks from
// block -1 (cells -256..511) whose areas are the sample world's (zone 1 the
// town, zone 2 the farms and the pond, zone 3 the hills) plus one area of a
// zone no map table names, with its game scene.
#include "area_test_util.h"
#include "game_scene.h"
#include "present_scene.h"
#include "qv_event_broadcast.h"
#include "recording_actors.h"
#include "scene_area_mgr.h"
#include "scene_mgr.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace world_map_test {

// A 3 x 3 block scene from block -1 (cells -256..511) with the sample
// world's areas and one area of a zone no table names.
struct SAreaWorld {
    explicit SAreaWorld(const std::filesystem::path& dir) {
        Write(dir / "table/scenes.csv", "ID,File,Directory,RegionTable\n1,scene/wm/wm.scn,scene/wm/,\n");
        Write(dir / "table/area_wm.csv",
                           "ID,Name,Music,Logo,ZoneId,Area\n"
                           "1,town,,,1,-250 -250 -70 -70\n"
                           "2,farms,,,2,0 -250 250 -10\n"
                           "3,pond,,,2,-250 100 -100 250\n"
                           "4,hills,,,3,0 0 250 250;260 0 500 250\n"
                           "5,wilds,,,9,300 300 400 400\n");
        common = dir.string() + "/";
        (void)scenes.Init(common, common + "none/", {[](int32_t) { return nullptr; }, [](int32_t) { return nullptr; }});
        (void)scene.AllocBlockMaps(3, 3, 1, 1);
        (void)scene.SetFileName("scene/wm/wm.scn");
        env.strCommonDir = common;
        env.pSceneMgr = &scenes;
        env.pHost = &host;
        env.pBroadcast = qv_base::qvGetEngineBroadcast();
        scene.SetAreaEnv(&env);
        scene.OnSceneLoaded();
        gameScene.AttachSceneData(&scene);
    }
    ~SAreaWorld() { scene.ShutdownAreas(); }
    static void Write(const std::filesystem::path& file, const char* text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    CSceneAreaMgr& Areas() { return *scene.GetAreaScene(); }

    std::string common;
    CSceneMgr scenes;
    area_test::CFakeAreaHost host;
    present_harness::CRecordingActors actors;
    present_harness::CRecordingGround ground;
    CPresentScene scene{actors, ground};
    SPresentAreaEnv env;
    CGameScene gameScene;
};

}  // namespace world_map_test
