// vireo: the game client program (client_entry.h).
#include "client_entry.h"
#include "game_client.h"
#include "gs_auction_clt.h"
#include "gs_bank_clt.h"
#include "gs_battle_clt.h"
#include "gs_business_clt.h"
#include "gs_trade_clt.h"
#include "gs_chat_clt.h"
#include "gs_friend_clt.h"
#include "gs_guild_clt.h"
#include "gs_demo_clt.h"
#include "gs_dungeon_clt.h"
#include "gs_item_clt.h"
#include "gs_mail_clt.h"
#include "gs_misc_clt.h"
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
#include "kbx_scene_graph_mgr.h"
#include "present_scene.h"
#include "qv_engine_actor.h"
#include "qv_graph_service.h"
#include "qv_music.h"
#include "qv_net_device.h"
#include "qv_script_mgr.h"
#include "qv_sound.h"
#include "qv_window.h"
#include "qv_window_mgr.h"
#include "qvg_device_d3d8.h"
#include "qvg_device_null.h"
#include "qvui_engine.h"

using namespace qv_base;

namespace {

// The classes the engine configuration may name ("local,ClassName") and the
// game systems client_game.ini names: the class registry only holds those
// whose records the linker kept.
[[gnu::used]] const qv_base::QvClassType* const g_engineClasses[] = {
    &QV_NetDeviceStd::s_classType,         &QvScriptMgr::s_classType,
    &qv_audio::QvSound::s_classType,       &qv_audio::QvMusic::s_classType,
    &qv_graph::QvWindowMgr::s_classType,   &qv_graph::QvGraph::s_classType,
    &qv_graph::QvWin32Window::s_classType, &qv_graph::QvgDeviceNull::s_classType,
    &qv_graph_dx8::QvgDeviceD3D8::s_classType, &QvEngineActor::s_classType,
    &KbxSceneGraphMgr::s_classType,        &CPresentSceneMgr::s_classType,
    &CGameClient::s_classType,             &ui::QvUi::s_classType,
    &CGameSystemSyncClt::s_classType,      &CGsSkillClt::s_classType,
    &CGsGuildClt::s_classType,             &CGameSystemTaskClt::s_classType,
    &CGsMurderClt::s_classType,            &CGsDungeonClt::s_classType,
    &CGameSystemChatClt::s_classType,      &CGameSystemPetClt::s_classType,
    &CGameSystemBusinessClt::s_classType,  &CGameSystemAuction_Clt::s_classType,
    &CGsBankClt::s_classType,              &CGsBattleClt::s_classType,
    &CGameSystemMail_Clt::s_classType,    &CGsItemClt::s_classType,
    &CGSRankClt::s_classType,              &CGSSchoolClt::s_classType,
    &CGSStallClt::s_classType,             &CGSGodClt::s_classType,
    &CGSInsultClt::s_classType,            &CGSWorldEventClt::s_classType,
    &CGameSystemTeamBuildClt::s_classType, &CGameSystemFriendClt::s_classType, &CGsNpcDropClt::s_classType,
    &CGameSystemTeamClt::s_classType,      &CGameSystemWar_Clt::s_classType,
    &CGameSystemInherenceClt::s_classType};
// The reminders and default shortcuts ("misc") and the demo presets ("demo").
[[gnu::used]] const qv_base::QvClassType* const g_miscClasses[] = {&CGameSystemMiscClt::s_classType,
                                                                   &CGameSystemDemoClt::s_classType};
// Player trade ("trade").
[[gnu::used]] const qv_base::QvClassType* const g_tradeClasses[] = {&CGameSystemUserTradeClt::s_classType};

}  // namespace

// The system's font matcher keeps its configuration until the process ends;
// that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) { return WinMain(argc, argv); }
