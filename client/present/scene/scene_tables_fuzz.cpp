// Feeds arbitrary csv text to the presentation's scene tables: the first byte
// chooses the table (areas, PK areas, regions, or the NPC file of a region of
// the scene information), the rest is the file. What loads is then queried
// across the scene; nothing may crash or read outside what was loaded.
#include "area_test_util.h"
#include "game_user.h"
#include "pk_area_mgr.h"
#include "qv_fuzz_files.h"
#include "recording_actors.h"
#include "region_mgr.h"
#include "res_model.h"
#include "res_npc.h"
#include "scene_area_mgr.h"
#include "scene_mgr.h"

#include <cstddef>
#include <cstdint>

namespace {

void Walk(const std::function<void(float, float)>& at) {
    for (int32_t y = -300; y <= 2600; y += 97)
        for (int32_t x = -300; x <= 2600; x += 89) at(area_test::Cell(x), area_test::Cell(y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qv_fuzz::MemoryFileSystem fs;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    KbxScene scene;
    area_test::MakeScene(scene, "town");
    area_test::CFakeAreaHost host;
    host.musicFiles = {".ogg"};
    switch (data[0] % 4) {
        case 0: {
            fs.files["table/area_town.csv"] = text;
            CSceneAreaMgr areas(host, nullptr);
            if (areas.Init(&scene, "")) Walk([&](float x, float y) { areas.Update(x, y); });
            break;
        }
        case 1: {
            fs.files["table/area_pk_town.csv"] = text;
            CPkAreaMgr pk;
            CGameUser user;
            if (pk.Init(&scene, "")) Walk([&](float x, float y) { pk.UpdatePkAttrib(&user, x, y); });
            break;
        }
        default: {
            SNpc npc;
            npc.id = 1, npc.modelId = 1;
            SModel model;
            model.id = 1, model.act = "a", model.headIcon = "h";
            const bool regionTable = data[0] % 4 == 2;
            fs.files["table/scenes.csv"] = "ID,File,Directory,RegionTable\n1,scene/town/town.scn,s/,table/r.csv\n";
            fs.files["table/r.csv"] = "ID,Name,Directory\n1,a,a/\n2,b,b/\n";
            fs.files["table/reborn_town.csv"] = regionTable ? text : "ID,area\n1,0 0 10 10\n2,20 0 30 10\n";
            fs.files["s/a/npc.csv"] = regionTable ? "typeid,posx,posy,dir\n1,1,1,1\n" : text;
            CSceneMgr scenes;
            if (!scenes.Init("", "l/", {[&](int32_t id) { return id == 1 ? &npc : nullptr; },
                                        [&](int32_t id) { return id == 1 ? &model : nullptr; }}))
                break;
            present_harness::CRecordingActors actors;
            CRegionMgr regions(scenes, actors, host);
            if (regions.Init(&scene, "")) Walk([&](float x, float y) { regions.MoveTo(x, y); });
            break;
        }
    }
    return 0;
}
