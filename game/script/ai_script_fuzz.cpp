// The game's script functions called with arbitrary arguments: the input's
// first piece is a patrol path text (read as SetNpcPatrolPath reads it: the
// points numbered 1.. in order, never more points than pieces), the rest a
// stream of calls: a byte picks one of the 113 functions, the next how many
// arguments follow, each argument a kind byte (nil, a number near a real
// object id, any number, a boolean, a text of the input, a table) and its
// bytes. The world holds an NPC with an AI, a door, a creature and the
// script's own state; no call raises a Lua error, crashes or hangs.
#include "ai_script_functions.h"

#include "game_scene.h"
#include "game_world.h"
#include "gs_npc.h"
#include "npc_ai.h"
#include "qv_event.h"
#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"
#include "qv_object.h"
#include "qv_script.h"
#include "res_loader.h"

extern "C" {
#include <lua.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 2);
    const std::string path = pieces.empty() ? std::string() : pieces[0];
    std::vector<SAiPathPoint> points;
    if (ReadScriptPatrolPath(path.c_str(), points)) {
        // The reader sees the text up to its first NUL, as a C string ends.
        const std::string_view read(path.c_str());
        const size_t count = size_t(std::count(read.begin(), read.end(), ';')) + 1;
        if (points.size() != count) qv_fuzz::Fail("ai script fuzz", "a path of other than one point per piece");
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i].index != int32_t(i + 1)) qv_fuzz::Fail("ai script fuzz", "points numbered out of order");
    }
    const std::string calls = pieces.size() > 1 ? pieces[1] : std::string();

    qv_fuzz::MemoryFileSystem fs;
    fs.files["c/table/npc.csv"] = "ID,Type,Name\r\n1,1,Guard\r\n2,3,Gate\r\n";
    fs.files["c/table/npc_rebirth.csv"] = "ID,npcId,AIType\r\n1,1,common\r\n2,2,door\r\n";
    fs.files["c/talk/a.txt"] = "text";
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables("l/", "r/", "c/", options);
    {
        CGameWorld world;
        auto scene = std::make_unique<CGameScene>();
        scene->SetWorld(&world);
        SetAIScriptWorld(&world);
        std::vector<int32_t> ids;
        for (int32_t classId : {1006, 1008}) {
            auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(classId, 0, 0, 0));
            if (!npc) qv_fuzz::Fail("ai script fuzz", "no NPC");
            (void)npc->InitFromClass(classId == 1006 ? 1 : 2, 0);
            npc->GetAttr().MaxHp.m_nBase = 100;
            npc->GetAttr().SetHp(100);
            npc->EnterScene(scene.get(), 100.0f, 100.0f, 0.0f);
            npc->SetAI(classId == 1006 ? "common" : "door", nullptr);
            ids.push_back(npc->GetId());
        }
        {
            qv_base::QvLuaScript lua;
            RegisterAIScriptFunctions(&lua);
            lua_State* state = lua.GetState();
            const std::span<const char* const> names = GetAIScriptFunctionNames();
            size_t at = 0;
            auto next = [&]() -> uint8_t { return at < calls.size() ? uint8_t(calls[at++]) : 0; };
            for (int call = 0; call < 200 && at < calls.size(); ++call) {
                const char* name = names[next() % names.size()];
                const int argc = next() % 9;
                lua_getglobal(state, name);
                for (int k = 0; k < argc; ++k) {
                    switch (next() % 6) {
                        case 0: lua_pushnil(state); break;
                        case 1: lua_pushnumber(state, ids[next() % ids.size()] + int8_t(next()) % 3); break;
                        case 2: {
                            int32_t v = 0;
                            for (int b = 0; b < 4; ++b) v = int32_t(uint32_t(v) << 8 | next());
                            lua_pushnumber(state, double(v) / ((next() & 1) ? 1.0 : 7.0));
                            break;
                        }
                        case 3: lua_pushboolean(state, next() & 1); break;
                        case 4: {
                            const size_t length = std::min<size_t>(next() % 32, calls.size() - at);
                            lua_pushlstring(state, calls.data() + at, length);
                            at += length;
                            break;
                        }
                        default: lua_newtable(state); break;
                    }
                }
                if (lua_pcall(state, argc, LUA_MULTRET, 0) != 0)
                    qv_fuzz::Fail("ai script fuzz", lua_tostring(state, -1));
                lua_settop(state, 0);
            }
        }
        SetAIScriptWorld(nullptr);
        world.Shutdown();
    }
    ReleaseAllResTables();
    return 0;
}
