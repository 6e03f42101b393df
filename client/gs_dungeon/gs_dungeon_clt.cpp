#include "gs_dungeon_clt.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"

QV_EVENT_MAP_BEGIN(CGsDungeonClt)
QV_EVENT_HANDLER(g_evdaz_dungeon_data, &CGsDungeonClt::OnDungeonData)
QV_EVENT_HANDLER(g_evdaz_dungeon_end, &CGsDungeonClt::OnDungeonEnd)
QV_EVENT_HANDLER(g_evdaz_dungeon_actor_dict_update, &CGsDungeonClt::OnActorDictUpdate)
QV_EVENT_HANDLER(g_evdaz_dungeon_dcit_update, &CGsDungeonClt::OnDictUpdate)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsDungeonClt, CGsDungeon, 0);

namespace {

uint32_t ClientServerTime() {
    const CGameClient* client = GetGameClient();
    return client ? client->GetServerTime() : qv_base::qvNowSeconds;
}

CGsDungeonClt::UserLookup s_pUser = &GetUser;
CGsDungeonClt::ServerClock s_pClock = &ClientServerTime;

void LogError(const char* text, int32_t id) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(text, id);
}

// One value into the key, or the whole dictionary for an empty key.
void ReadData(qv_base::QvDict& data, qv_base::QvMemPacket* packet, const char* key) {
    if (!packet) return;
    if (!key || !*key) {
        data.Serialize(packet);
        return;
    }
    qv_base::QvDictValue value;
    if (value.Serialize(packet)) *data.GetOrAdd(key) = std::move(value);
}

}  // namespace

void CGsDungeonClt::SetUserLookup(UserLookup lookup) { s_pUser = lookup ? lookup : &GetUser; }
void CGsDungeonClt::SetServerClock(ServerClock clock) { s_pClock = clock ? clock : &ClientServerTime; }

CGsDungeonClt::CGsDungeonClt() = default;

CGsDungeonClt::~CGsDungeonClt() { DropAll(); }

bool CGsDungeonClt::Init(qv_base::QvIni* ini) {
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    return CGsDungeon::Init(ini);
}

void CGsDungeonClt::Shutdown() {
    DropAll();
    CGsDungeon::Shutdown();
}

void CGsDungeonClt::DropAll() {
    for (auto& entry : m_Owned) RemoveDungeon(entry.second.get());
    m_Owned.clear();
}

void CGsDungeonClt::OnDungeonData(int32_t objectId, qv_base::QvMemPacket* packet) {
    if (!packet || objectId == 0) return;
    const auto owned = m_Owned.find(uint32_t(objectId));
    std::unique_ptr<CDungeon> fresh;
    CDungeon* dungeon = owned != m_Owned.end() ? owned->second.get() : nullptr;
    if (!dungeon) {
        fresh = std::make_unique<CDungeon>();
        dungeon = fresh.get();
    }
    // Out of the maps while it reads: the packet may carry other keys.
    RemoveDungeon(dungeon);
    if (!dungeon->Serialize(packet) || dungeon->GetObjectId() != uint32_t(objectId)) {
        LogError("daz_dungeon_data refused: the data of dungeon %d does not read\n", objectId);
        if (!fresh) m_Owned.erase(owned);
        return;
    }
    AddDungeon(dungeon);
    if (fresh) m_Owned.emplace(uint32_t(objectId), std::move(fresh));
}

void CGsDungeonClt::OnDungeonEnd(int32_t objectId, int8_t winner) {
    CDungeon* dungeon = GetDungeon(uint32_t(objectId));
    if (!dungeon) return;
    dungeon->SetWinner(uint8_t(winner));
    dungeon->SetEndTime(int32_t(s_pClock()));
}

void CGsDungeonClt::OnActorDictUpdate(int32_t creatureId, qv_base::QvMemPacket* packet, const char* key) {
    CGameUser* me = s_pUser ? s_pUser() : nullptr;
    CDungeon* dungeon = me ? GetDungeonByCreature(me->GetId()) : nullptr;
    SDungeonActor* actor = dungeon ? dungeon->FindActor(uint32_t(creatureId)) : nullptr;
    if (actor) ReadData(actor->m_Data, packet, key);
}

void CGsDungeonClt::OnDictUpdate(int32_t, qv_base::QvMemPacket* packet, const char* key) {
    CGameUser* me = s_pUser ? s_pUser() : nullptr;
    CDungeon* dungeon = me ? GetDungeonByCreature(me->GetId()) : nullptr;
    if (dungeon) ReadData(dungeon->GetData(), packet, key);
}
