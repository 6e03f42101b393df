// The client's empty frame: one engine tick of the running client with no
// world (the timed four-part tick, the render of the current stage and the
// frame's routes) on the recording device, against the same tick with the
// bare framework, which only has the device present its frame. The
// difference is the client's own cost per frame (goal: below 0.2 ms).
// Runs in a copy of the sample data's client files (QV_DATA_DIR: the tables,
// "client_game.ini" and the stage scripts), with the script manager the
// client's start needs (the item system reads "config/item.lua" through it)
// and the game systems "client_game.ini" names, as the program starts it.
#include "client_globals.h"
#include "game_client.h"
#include "game_world.h"
#include "gs_auction_clt.h"
#include "gs_bank_clt.h"
#include "gs_battle_clt.h"
#include "gs_business_clt.h"
#include "gs_trade_clt.h"
#include "gs_chat_clt.h"
#include "gs_friend_clt.h"
#include "gs_item_clt.h"
#include "gs_guild_clt.h"
#include "gs_dungeon_clt.h"
#include "gs_mail_clt.h"
#include "gs_murder_clt.h"
#include "gs_pet_clt.h"
#include "gs_god_clt.h"
#include "gs_insult_clt.h"
#include "gs_rank_clt.h"
#include "gs_npc_drop_clt.h"
#include "gs_school_clt.h"
#include "gs_stall_clt.h"
#include "gs_team_build_clt.h"
#include "gs_team_clt.h"
#include "gs_war_clt.h"
#include "gs_inherence_clt.h"
#include "gs_world_event_clt.h"
#include "gs_skill_clt.h"
#include "gs_sync_clt.h"
#include "gs_task_clt.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_framework.h"
#include "qv_graph_service.h"
#include "qv_net_device.h"
#include "qv_script_mgr.h"
#include "qvg_device_null.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace qv_base;

// The classes the configuration below and "client_game.ini" name: the class
// registry only holds those whose records the linker kept.
[[gnu::used]] const QvClassType* const g_classes[] = {
    &QV_NetDeviceStd::s_classType,        &QvScriptMgr::s_classType,           &qv_graph::QvGraph::s_classType,
    &qv_graph::QvgDeviceNull::s_classType, &qv_graph::QvFramework::s_classType, &CGameClient::s_classType,
    &CGameSystemSyncClt::s_classType,     &CGsSkillClt::s_classType,           &CGsGuildClt::s_classType,
    &CGameSystemTaskClt::s_classType,             &CGsMurderClt::s_classType,          &CGsDungeonClt::s_classType,
    &CGameSystemBusinessClt::s_classType, &CGameSystemAuction_Clt::s_classType, &CGsBankClt::s_classType,
    &CGsBattleClt::s_classType,           &CGameSystemMail_Clt::s_classType, &CGameSystemPetClt::s_classType,
    &CGSRankClt::s_classType,             &CGSSchoolClt::s_classType,          &CGSStallClt::s_classType,
    &CGSGodClt::s_classType,              &CGSInsultClt::s_classType,          &CGSWorldEventClt::s_classType,
    &CGameSystemTeamBuildClt::s_classType, &CGameSystemChatClt::s_classType,    &CGsItemClt::s_classType,
    &CGameSystemFriendClt::s_classType, &CGsNpcDropClt::s_classType, &CGameSystemTeamClt::s_classType,
    &CGameSystemWar_Clt::s_classType,
    &CGameSystemInherenceClt::s_classType};
// Player trade ("trade").
[[gnu::used]] const QvClassType* const g_tradeClasses[] = {&CGameSystemUserTradeClt::s_classType};

// A working folder with the client's files, for the run of the process
// (removed at its end).
struct WorkFolder {
    fs::path dir = fs::temp_directory_path() / ("bench_client_" + std::to_string(::getpid()));
    WorkFolder() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy(fs::path(QV_DATA_DIR) / "local", dir / "local", fs::copy_options::recursive);
        fs::copy(fs::path(QV_DATA_DIR) / "script", dir / "script", fs::copy_options::recursive);
        fs::copy_file(fs::path(QV_DATA_DIR) / "client_game.ini", dir / "client_game.ini");
    }
    ~WorkFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const fs::path& WorkDir() {
    static const WorkFolder folder;
    return folder.dir;
}

void RunFrames(benchmark::State& state, const char* framework) {
    const fs::path old = fs::current_path();
    fs::current_path(WorkDir());
    const std::string config = std::string("+[base.engine]\nnet=local,QV_NetDeviceStd\nscript=local,QvScriptMgr\n"
                                           "Graph=local,QvGraph\n[script]\nlanguage=lua\nlog=0\n"
                                           "[graph.device]\nClassName=QvgDeviceNull\nFramework=") +
                               framework + "\n";
    if (!qvBaseInit(config.c_str(), nullptr, 0)) {
        state.SkipWithError(qvGetLastError());
        fs::current_path(old);
        return;
    }
    auto* graph = static_cast<qv_graph::QvGraph*>(QvBase::Get().FindEngine("Graph"));
    qv_graph::QvFramework* app = graph->GetFramework();
    auto* client = app->IsKindOf(&CGameClient::s_classType) ? static_cast<CGameClient*>(app) : nullptr;
    // What the program's entry hands the client: the item system reads its
    // script through the script manager (no packet: the empty frame sends nothing).
    if (client) SetEntryObjects(nullptr, client, QvBase::Get().FindEngine("QvScriptMgr"));
    if (client && !client->Init()) state.SkipWithError("the client did not start");
    // The world belongs to the world stage; the empty frame has none.
    if (CGameWorld* world = GetGameWorld()) {
        world->Shutdown();
        delete world;
        SetGameWorld(nullptr);
    }
    auto* device = static_cast<qv_graph::QvgDeviceNull*>(graph->GetGraphDevice());
    for (auto _ : state) {
        benchmark::DoNotOptimize(app->RunFrame());
        device->ClearCalls();   // the recording would otherwise grow without end
    }
    if (client) (void)client->Exit();
    SetEntryObjects(nullptr, nullptr, nullptr);
    qvBaseShutdown();
    fs::current_path(old);
}

void BM_ClientEmptyFrame(benchmark::State& state) { RunFrames(state, "CGameClient"); }
BENCHMARK(BM_ClientEmptyFrame);

// The anchor: the same engine tick with the framework alone.
void BM_FrameworkEmptyFrame(benchmark::State& state) { RunFrames(state, "QvFramework"); }
BENCHMARK(BM_FrameworkEmptyFrame);

}  // namespace
