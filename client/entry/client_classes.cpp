/*
 * Holds a table of the class records that the client's configuration can name and checks it
 * against the class registry. ClientClassTypes hands the table out and ClientClassesMissing walks
 * the same one, so an entry added to it reaches both.
 */
#include "client_classes.h"

#include "game_client.h"
#include "gs_auction_clt.h"
#include "gs_bank_clt.h"
#include "gs_battle_clt.h"
#include "gs_business_clt.h"
#include "gs_chat_clt.h"
#include "gs_demo_clt.h"
#include "gs_dungeon_clt.h"
#include "gs_friend_clt.h"
#include "gs_god_clt.h"
#include "gs_guild_clt.h"
#include "gs_inherence_clt.h"
#include "gs_insult_clt.h"
#include "gs_item_clt.h"
#include "gs_mail_clt.h"
#include "gs_misc_clt.h"
#include "gs_murder_clt.h"
#include "gs_npc_drop_clt.h"
#include "gs_pet_clt.h"
#include "gs_rank_clt.h"
#include "gs_school_clt.h"
#include "gs_skill_clt.h"
#include "gs_stall_clt.h"
#include "gs_sync_clt.h"
#include "gs_task_clt.h"
#include "gs_team_build_clt.h"
#include "gs_team_clt.h"
#include "gs_trade_clt.h"
#include "gs_war_clt.h"
#include "gs_world_event_clt.h"
#include "kbx_scene_graph_mgr.h"
#include "present_scene.h"
#include "qv_engine_actor.h"
#include "qv_graph_service.h"
#include "qv_log.h"
#include "qv_music.h"
#include "qv_net_device.h"
#include "qv_script_mgr.h"
#include "qv_sound.h"
#include "qv_window.h"
#include "qv_window_mgr.h"
#include "qvg_device_d3d8.h"
#include "qvg_device_null.h"
#include "qvui_engine.h"

namespace {

// The order carries no meaning for the code below, which only walks the list. A class that the
// configuration is to name needs its header above and its s_classType here; one left out is
// neither referred to by this table nor checked by ClientClassesMissing.
const qv_base::QvClassType* const CLIENT_CLASSES[] = {
    // Engines.
    &QV_NetDeviceStd::s_classType, &qv_base::QvScriptMgr::s_classType, &qv_audio::QvSound::s_classType,
    &qv_audio::QvMusic::s_classType, &qv_graph::QvWindowMgr::s_classType, &qv_graph::QvGraph::s_classType,
    &qv_graph::QvWin32Window::s_classType, &qv_graph::QvgDeviceNull::s_classType,
    &qv_graph_dx8::QvgDeviceD3D8::s_classType, &qv_base::QvEngineActor::s_classType, &KbxSceneGraphMgr::s_classType,
    &CPresentSceneMgr::s_classType, &CGameClient::s_classType, &ui::QvUi::s_classType,
    // Game systems.
    &CGameSystemSyncClt::s_classType, &CGsSkillClt::s_classType, &CGsGuildClt::s_classType,
    &CGameSystemTaskClt::s_classType, &CGsMurderClt::s_classType, &CGsDungeonClt::s_classType,
    &CGameSystemChatClt::s_classType, &CGameSystemPetClt::s_classType, &CGameSystemBusinessClt::s_classType,
    &CGameSystemAuction_Clt::s_classType, &CGsBankClt::s_classType, &CGsBattleClt::s_classType,
    &CGameSystemMail_Clt::s_classType, &CGsItemClt::s_classType, &CGSRankClt::s_classType,
    &CGSSchoolClt::s_classType, &CGSStallClt::s_classType, &CGSGodClt::s_classType, &CGSInsultClt::s_classType,
    &CGSWorldEventClt::s_classType, &CGameSystemTeamBuildClt::s_classType, &CGameSystemFriendClt::s_classType,
    &CGsNpcDropClt::s_classType, &CGameSystemTeamClt::s_classType, &CGameSystemWar_Clt::s_classType,
    &CGameSystemInherenceClt::s_classType,
    // The reminders and default shortcuts ("misc"), the demo presets ("demo") and player trade ("trade").
    &CGameSystemMiscClt::s_classType, &CGameSystemDemoClt::s_classType, &CGameSystemUserTradeClt::s_classType};

}  // namespace

// The span views the static table, so the caller owns nothing and may keep it for the whole run.
std::span<const qv_base::QvClassType* const> ClientClassTypes() { return CLIENT_CLASSES; }

int ClientClassesMissing() {
    int missing = 0;
    for (const qv_base::QvClassType* type : CLIENT_CLASSES) {
        // Compares the record's address, not just whether the name is known: if two classes shared
        // a name, Find could return only one of them, and the other would count as missing.
        if (qv_base::QvClassType::Find(type->GetName()) == type) continue;
        ++missing;
        // The class is counted before the logger is asked for, so the result is right even when
        // there is no logger.
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("client: class %s is not registered\n", type->GetName());
    }
    return missing;
}
