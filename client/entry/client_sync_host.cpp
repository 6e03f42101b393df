#include "client_sync_host.h"

#include "client_globals.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_scene.h"
#include "game_world.h"
#include "gs_chat_parse.h"
#include "gs_chat_system.h"
#include "gs_pet_clt.h"
#include "gs_sync_formats.h"
#include "kbx_scene_graph.h"
#include "present.h"
#include "present_scene.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_language.h"
#include "scene_minimap.h"

#include <cstring>

namespace {

constexpr int32_t SCENE_CLASS_ID = 1003;
constexpr uint32_t SYNC_SYSTEM_CHANNEL = 7;

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

}  // namespace

CClientSyncHost::CClientSyncHost(CGameClient& client, CPresent& present) : m_Client(client), m_Present(present) {}

CGameScene* CClientSyncHost::CreateScene(CGameWorld* world, int32_t objectId) {
    if (world == nullptr) return nullptr;
    return dynamic_cast<CGameScene*>(world->CreateObject(SCENE_CLASS_ID, objectId, 0, 0));
}

void CClientSyncHost::DestroyScene(CGameWorld* world, CGameScene* scene) {
    if (world == nullptr || scene == nullptr) return;
    // The presentation never shows a scene whose data is going.
    if (m_bPresentReady && scene->GetKbxScenePtr() != nullptr &&
        static_cast<KbxScene*>(m_Present.GetScene()) == scene->GetKbxScenePtr())
        (void)m_Present.SetScene(nullptr);
    world->DestroyObject(scene, true);
}

bool CClientSyncHost::LoadSceneFile(CGameScene* scene) {
    if (scene == nullptr || scene->GetKbxScenePtr() != nullptr) return false;
    const std::string& file = scene->GetName();
    // The name comes from the server: a plain relative name inside the game
    // directory, or nothing is opened.
    if (file.empty() || file.size() > MAX_SCENE_FILE || !qv_base::qvIsSafeRelativePath(file.c_str())) {
        if (qv_base::QvLog* log = Log())
            log->Error("scene file '%.64s' refused: not a name inside the game directory\n", file.c_str());
        return false;
    }
    return scene->LoadScene(file.c_str(), 0, 0);
}

void CClientSyncHost::SetPresentScene(CGameScene* scene) {
    if (!m_bPresentReady) return;
    auto* data = scene != nullptr ? dynamic_cast<CPresentScene*>(scene->GetKbxScenePtr()) : nullptr;
    if (data == nullptr) {
        (void)m_Present.SetScene(nullptr);
        return;
    }
    if (data->GetPresent() != &m_Present) (void)data->Init(&m_Present);
    (void)m_Present.SetScene(data);
}

void CClientSyncHost::SendRequestCreature(int32_t objectId) {
    CGameWorld* world = GetGameWorld();
    CGameSystemSyncClt* sync = GetSyncSystem(world);
    qv_base::QvMemPacket* packet = GetMemPacket();
    if (sync == nullptr || packet == nullptr || !m_Client.IsConnected()) return;
    GsSyncBeginCommand(packet, uint8_t(sync->GetIndex()), GS_SYNC_USER_ENTER_SCENE);
    if (!GsSyncWriteRequestCreature(packet, objectId)) return;
    (void)m_Client.Send(packet);
}

void CClientSyncHost::SendUserAction(const SGsUserAction& action) {
    // The client object's sender: message 1016 with the event's index and arguments.
    switch (action.m_eKind) {
    case EGsUserEvent::MoveTo:
        (void)m_Client.SendRemoteEvent(0, &g_evuser_move_to, action.m_fX, action.m_fY, action.m_cSequence);
        break;
    case EGsUserEvent::PlayPose:
        // The pose argument travels as the event's flag byte (0 or 1).
        (void)m_Client.SendRemoteEvent(0, &g_evuser_play_pose, action.m_wPoseId, action.m_cPoseArg != 0,
                                       action.m_cSequence);
        break;
    case EGsUserEvent::Sit:
        (void)m_Client.SendRemoteEvent(0, &g_evuser_sit, action.m_cSequence);
        break;
    case EGsUserEvent::ClearAction:
        (void)m_Client.SendRemoteEvent(0, &g_evuser_clear_action, action.m_cSequence);
        break;
    }
}

uint32_t CClientSyncHost::NowTick() { return m_pNow != nullptr ? m_pNow() : qv_base::qvNowTick; }

bool CClientSyncHost::LoadMinimap(const std::string& file) {
    // The presentation makes its minimap only when the interface gives it a
    // window to draw in; without one the scene's minimap is not shown.
    if (CSceneMinimap* minimap = m_Present.GetMinimap()) return minimap->LoadInfo(file.c_str());
    if (!m_bMinimapLogged) {
        m_bMinimapLogged = true;
        if (qv_base::QvLog* log = Log()) log->Info("no minimap in this client: '%s' is not shown\n", file.c_str());
    }
    return false;
}

void CClientSyncHost::SyncServerClocks(uint32_t clockA, uint32_t clockB) { m_Client.SyncServerTime(clockA, clockB); }

void CClientSyncHost::SetSceneView(CGameScene* scene, float x, float y) {
    auto* data = scene != nullptr ? dynamic_cast<KbxSceneGraph*>(scene->GetKbxScenePtr()) : nullptr;
    if (data != nullptr) data->SetViewPosition(qv_base::QvVector3(x, y, 0.0f));
}

void CClientSyncHost::RefreshEquipment(CGameCreature* creature) {
    if (!m_bPresentReady || creature == nullptr) return;
    if (m_Present.GetPresentCreature(uint32_t(creature->GetId())) != nullptr)
        (void)m_Present._OnCreatureDataChange(uint32_t(creature->GetId()));
}

// Another player's words pass the chat client's banned-word chain; before
// the chain is loaded (or with an empty table) they stay as written.
void CClientSyncHost::FilterChatText(std::string& text) {
    if (g_BannedWordChain.GetCount() == 0) return;
    g_BannedWordChain.Process(text, m_strFiltered);
    text.swap(m_strFiltered);
}

void CClientSyncHost::SetPromptMsg(const char* key, const std::string& name) {
    if (key == nullptr) return;
    // The language text is data: the name replaces its first "%s", it is
    // never used as a format.
    std::string text = GetMessageText(key);
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
    // The world layer's help lights a free prompt button (it says itself
    // when all three are taken or prompts are switched off).
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        (void)layer->SetPromptMsg(text.c_str());
        return;
    }
    if (qv_base::QvLog* log = Log()) log->Info("prompt outside the world: %s\n", text.c_str());
}

void CClientSyncHost::RefreshPetWindow(bool combat) {
    CGameSystemPetClt* pets = GetPetSystemClt();
    if (pets == nullptr) return;
    combat ? pets->RefreshCombat() : pets->RefreshSmall();
}

void CClientSyncHost::SystemChatKey(const char* key) {
    if (key == nullptr) return;
    if (GetChatSystem() == nullptr) {
        if (qv_base::QvLog* log = Log()) log->Info("system message: %s\n", GetMessageText(key));
        return;
    }
    SystemChat(GetMessageText(key), 0, SYNC_SYSTEM_CHANNEL, nullptr, 0);
}
