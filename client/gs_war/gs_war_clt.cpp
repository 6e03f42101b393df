// The client's war system: the server's war areas kept as it sends them and
// the war questions answered from them.
#include "gs_war_clt.h"

#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_rules.h"

#include <algorithm>

QV_EVENT_MAP_BEGIN(CGameSystemWar_Clt)
QV_EVENT_HANDLER(g_evQV_S2C_WarAreaInfoShow, &CGameSystemWar_Clt::OnWarAreaInfoShow)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemWar_Clt, CGameSystemWar, 0);

namespace {

void WarLog(const char* what) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("war: %s\n", what);
}

// A count of 32-bit ids, refused when the bytes left cannot hold it.
bool ReadCount(qv_base::QvMemPacket& packet, uint32_t& count) {
    if (!packet.ReadValue(count)) return false;
    const int64_t left = int64_t(packet.GetByteLimit()) - packet.GetBytePos();
    return count <= CGameSystemWar_Clt::MAX_AREAS && int64_t(count) * 4 <= left;
}

const ::SWarAreaInfo* TableRow(int32_t id) { return GetWarAreaRes(id); }
CGameSystemWar_Clt::AreaLookup g_pAreaLookup = &TableRow;

}  // namespace

void CGameSystemWar_Clt::SetAreaLookup(AreaLookup lookup) { g_pAreaLookup = lookup != nullptr ? lookup : &TableRow; }

CGameSystemWar_Clt::CGameSystemWar_Clt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

CGameSystemWar_Clt::~CGameSystemWar_Clt() {
    if (GetWarSystem() == this) SetWarSystem(nullptr);
}

bool CGameSystemWar_Clt::Init(qv_base::QvIni*) {
    using C = CGameSystemWar_Clt;
    if (!RegisterCmd(CMD_WAR_AREA_INFO, this, &C::OnWarAreaInfoUpdate, "s2c_war_area_update", "") ||
        !RegisterCmd(CMD_WAR_AREA_LIST, this, &C::OnWarAreaListUpdate, "s2c_war_area_update", "") ||
        !RegisterCmd(CMD_WAR_AREA_STATE_CHANGE, this, &C::OnWarAreaStateChange, "s2c_war_area_state_change", "") ||
        !RegisterCmd(CMD_WAR_AREA_USER_ZONE_CHANGED, this, &C::OnWarAreaUserZoneChanged,
                     "s2c_war_area_user_zone_changed", ""))
        return false;
    SetWarSystem(this);
    return true;
}

void CGameSystemWar_Clt::Shutdown() {
    if (GetWarSystem() == this) SetWarSystem(nullptr);
    // The next login hears its wars afresh.
    m_Info = {};
    m_vecActive.clear();
    m_vecKnown.clear();
    m_nShownArea = 0;
}

std::vector<int32_t> CGameSystemWar_Clt::GetKnownAreaIds() const {
    std::vector<int32_t> ids;
    for (const ::SWarAreaInfo* row : m_vecKnown) ids.push_back(row->id);
    return ids;
}

bool CGameSystemWar_Clt::IsAreaAtWar(int32_t area) {
    return std::find(m_vecActive.begin(), m_vecActive.end(), area) != m_vecActive.end();
}

bool CGameSystemWar_Clt::IsZoneAtWar(int32_t zone) {
    // The first known area that holds the zone decides.
    for (const ::SWarAreaInfo* row : m_vecKnown) {
        if (std::find(row->areas.begin(), row->areas.end(), zone) != row->areas.end()) return IsAreaAtWar(row->id);
    }
    return false;
}

bool CGameSystemWar_Clt::IsInWarTimeArea(const CGameCreature* creature) {
    if (creature == nullptr) return false;
    if (const auto* user = dynamic_cast<const CGameUser*>(creature); user != nullptr && user->IsLastInWar()) return true;
    // The scene the player is shown in, not the creature's own place.
    const CGameUser* player = ::GetUser();
    const CGameScene* scene = player != nullptr ? player->GetScene() : nullptr;
    if (scene == nullptr) return false;
    for (const ::SWarAreaInfo* row : m_vecKnown) {
        if (std::find(row->areas.begin(), row->areas.end(), scene->GetSceneId()) != row->areas.end() &&
            IsAreaAtWar(row->id))
            return true;
    }
    return false;
}

int CGameSystemWar_Clt::OnWarAreaInfoUpdate(qv_base::QvMemPacket* packet) {
    const bool read = packet != nullptr && m_Info.Read(*packet);
    if (!read) WarLog("s2c_war_area_update (1501): the war information does not read whole");
    return read ? 1 : 0;
}

int CGameSystemWar_Clt::OnWarAreaListUpdate(qv_base::QvMemPacket* packet) {
    if (CGameUser* user = ::GetUser()) user->SetLastInWar(false);
    m_vecKnown.clear();
    m_vecActive.clear();
    uint32_t count = 0;
    if (packet == nullptr || !ReadCount(*packet, count)) {
        WarLog("s2c_war_area_update (1504): the known areas' count is refused");
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        if (!packet->ReadValue(id)) return 0;
        // An id the war area table lacks is skipped.
        if (const ::SWarAreaInfo* row = g_pAreaLookup(id)) m_vecKnown.push_back(row);
    }
    if (!ReadCount(*packet, count)) {
        WarLog("s2c_war_area_update (1504): the active areas' count is refused");
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        if (!packet->ReadValue(id)) return 0;
        m_vecActive.push_back(id);
    }
    return 1;
}

int CGameSystemWar_Clt::OnWarAreaStateChange(qv_base::QvMemPacket* packet) {
    int32_t area = 0;
    int32_t side = 0;
    if (packet == nullptr || !packet->ReadValue(area) || !packet->ReadValue(side)) return 0;
    if (CGameUser* user = ::GetUser()) user->SetWar(area, side);
    return 1;
}

int CGameSystemWar_Clt::OnWarAreaUserZoneChanged(qv_base::QvMemPacket* packet) {
    uint8_t ignored = 0;
    return packet != nullptr && packet->ReadValue(ignored) ? 1 : 0;
}

void CGameSystemWar_Clt::OnWarAreaInfoShow(int32_t area) { m_nShownArea = area; }
