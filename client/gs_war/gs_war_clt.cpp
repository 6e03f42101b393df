// The client's war system: the server's war areas kept as it sends them and
// the war questions answered from them.
#include "gs_war_clt.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_cursor.h"
#include "game_scene.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_npc.h"
#include "res_rules.h"
#include "ui_war_view.h"

#include <algorithm>

// A packet handler replaces or updates the stored state, and the war questions and the window read
// from it. Command 1504 fills two lists that work together: the known areas say which zones an
// area covers, and the active ids say which areas are at war, so a zone counts as at war only
// through both. The mouse handlers keep no state of their own and work from the cursor type, the
// player and the creature's flags. Init must succeed before the system is published through
// SetWarSystem, and Shutdown empties the state but leaves the mouse listeners for the destructor.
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
    // The count is stored even when the function then returns false, so callers must not use it
    // after a refusal. A count of 3 needs 12 bytes: with 11 left it is refused, with 12 it passes.
    // Zero passes and gives an empty list.
    if (!packet.ReadValue(count)) return false;
    const int64_t left = int64_t(packet.GetByteLimit()) - packet.GetBytePos();
    return count <= CGameSystemWar_Clt::MAX_AREAS && int64_t(count) * 4 <= left;
}

const ::SWarAreaInfo* TableRow(int32_t id) { return GetWarAreaRes(id); }
// Never null: the setter puts the table lookup back when given null, so callers use it unchecked.
// It is shared by all instances.
CGameSystemWar_Clt::AreaLookup g_pAreaLookup = &TableRow;

CGameCursor* Cursor() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetCursorObject() : nullptr;
}

int32_t CursorType() {
    // Without a client or cursor the type reads as normal, so the handlers need no null check of
    // their own.
    const CGameCursor* cursor = Cursor();
    return cursor != nullptr ? cursor->GetCurrentType() : CGameSystemWar_Clt::CURSOR_NORMAL;
}

void SetCursorType(int32_t type) {
    if (CGameCursor* cursor = Cursor()) (void)cursor->SetCursor(type, nullptr);
}

int32_t TableNpcType(int32_t npcId) {
    // Id 0 or an id without a row gives type 0, which differs from NPC_TYPE_WAR_FLAG (8), so such
    // a creature never gets the flag cursor.
    const SNpc* row = npcId != 0 ? GetNpcRes(npcId) : nullptr;
    return row != nullptr ? row->Type : 0;
}
CGameSystemWar_Clt::NpcTypeLookup g_pNpcType = &TableNpcType;

}  // namespace

void CGameSystemWar_Clt::SetAreaLookup(AreaLookup lookup) { g_pAreaLookup = lookup != nullptr ? lookup : &TableRow; }
void CGameSystemWar_Clt::SetNpcTypeLookup(NpcTypeLookup lookup) { g_pNpcType = lookup != nullptr ? lookup : &TableNpcType; }

CGameSystemWar_Clt::CGameSystemWar_Clt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

CGameSystemWar_Clt::~CGameSystemWar_Clt() {
    // Cleared only when it still points here, so destroying an old system does not unregister one
    // that has taken its place.
    if (GetWarSystem() == this) SetWarSystem(nullptr);
    // The listeners were added with this object as receiver and must go before it does.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
}

bool CGameSystemWar_Clt::Init(qv_base::QvIni*) {
    using C = CGameSystemWar_Clt;
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    m_pView = std::make_unique<CWarViewForm>(*this, clientUi != nullptr ? clientUi->GetDesktop() : nullptr, clientUi);
    if (!m_pView->Init()) {
        m_pView.reset();
        return false;
    }
    // Commands 1501 and 1504 share one name, so only the number tells them apart; the log lines
    // carry it for that reason. The first registration that fails stops the start.
    if (!RegisterCmd(CMD_WAR_AREA_INFO, this, &C::OnWarAreaInfoUpdate, "s2c_war_area_update", "") ||
        !RegisterCmd(CMD_WAR_AREA_LIST, this, &C::OnWarAreaListUpdate, "s2c_war_area_update", "") ||
        !RegisterCmd(CMD_WAR_AREA_STATE_CHANGE, this, &C::OnWarAreaStateChange, "s2c_war_area_state_change", "") ||
        !RegisterCmd(CMD_WAR_AREA_USER_ZONE_CHANGED, this, &C::OnWarAreaUserZoneChanged,
                     "s2c_war_area_user_zone_changed", ""))
        return false;
    // Shutdown leaves the list filled, so a second Init on the same object does not add the
    // handlers again, which would run each mouse action twice.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast != nullptr && m_vecListeners.empty()) {
        for (qv_base::QvEventListener* listener : {broadcast->AddListener(&g_evMouse, this, &C::OnMouse),
                                                   broadcast->AddListener(&g_evMouseMoveOnCre, this, &C::OnMouseMoveOnCre),
                                                   broadcast->AddListener(&g_evMouseMoveLeaveCre, this, &C::OnMouseMoveLeaveCre)})
            if (listener != nullptr) m_vecListeners.push_back(listener);
    }
    SetWarSystem(this);
    return true;
}

void CGameSystemWar_Clt::Shutdown() {
    if (GetWarSystem() == this) SetWarSystem(nullptr);
    // The widgets outlive the system (the desktop keeps them across worlds).
    if (m_pView != nullptr) m_pView->Release();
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
        // Later areas holding the same zone are not asked. If areas 3 and 5 both hold zone 12 and
        // only 5 is active, the answer is false when 3 is listed first.
        if (std::find(row->areas.begin(), row->areas.end(), zone) != row->areas.end()) return IsAreaAtWar(row->id);
    }
    return false;
}

bool CGameSystemWar_Clt::IsInWarTimeArea(const CGameCreature* creature) {
    if (creature == nullptr) return false;
    // A user marked as last in war counts wherever the player is, before any area is looked at.
    if (const auto* user = dynamic_cast<const CGameUser*>(creature); user != nullptr && user->IsLastInWar()) return true;
    // The scene the player is shown in, not the creature's own place.
    const CGameUser* player = ::GetUser();
    const CGameScene* scene = player != nullptr ? player->GetScene() : nullptr;
    if (scene == nullptr) return false;
    // Unlike IsZoneAtWar, this goes on past an inactive area, so any active one that holds the
    // scene is enough.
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
    // What was read shows, whole or not.
    if (m_pView != nullptr) m_pView->Refresh();
    return read ? 1 : 0;
}

int CGameSystemWar_Clt::OnWarAreaListUpdate(qv_base::QvMemPacket* packet) {
    // The mark and both lists are dropped before anything is read, so a refused packet leaves no
    // area at war rather than the old state.
    if (CGameUser* user = ::GetUser()) user->SetLastInWar(false);
    m_vecKnown.clear();
    m_vecActive.clear();
    uint32_t count = 0;
    if (packet == nullptr || !ReadCount(*packet, count)) {
        WarLog("s2c_war_area_update (1504): the known areas' count is refused");
        return 0;
    }
    // With ids 3 and 99 known, no row for 99, and 3 active, the lists end as known {3} and active
    // {3}.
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
        // Active ids are kept without a table lookup, so IsAreaAtWar can be true for an id that is
        // not among the known areas.
        m_vecActive.push_back(id);
    }
    return 1;
}

int CGameSystemWar_Clt::OnWarAreaStateChange(qv_base::QvMemPacket* packet) {
    int32_t area = 0;
    int32_t side = 0;
    // Both values are read before the user is touched, so a short packet changes nothing.
    if (packet == nullptr || !packet->ReadValue(area) || !packet->ReadValue(side)) return 0;
    if (CGameUser* user = ::GetUser()) user->SetWar(area, side);
    return 1;
}

int CGameSystemWar_Clt::OnWarAreaUserZoneChanged(qv_base::QvMemPacket* packet) {
    uint8_t ignored = 0;
    // The byte is read only to check that the packet holds it; no state changes.
    return packet != nullptr && packet->ReadValue(ignored) ? 1 : 0;
}

void CGameSystemWar_Clt::OnWarAreaInfoShow(int32_t area) {
    // Stored before the window check, so GetShownArea answers even without a window.
    m_nShownArea = area;
    if (m_pView == nullptr) return;
    m_pView->SetWarAreaId(area);
    m_pView->Show();
}

void CGameSystemWar_Clt::OnMouse(int32_t kind, int32_t place, void* object) {
    constexpr int32_t RIGHT_RELEASE = 4, ON_CREATURE = 1;
    const int32_t cursor = CursorType();
    // The place is checked before the cast below, because the object is taken as a creature only
    // for ON_CREATURE.
    if (cursor == 7 || cursor == 8 || cursor == 9 || kind != RIGHT_RELEASE || place != ON_CREATURE) return;
    CGameUser* user = ::GetUser();
    auto* creature = static_cast<CGameCreature*>(object);
    if (user == nullptr || creature == nullptr || creature == user) return;
    // The two flags are tested separately: 0x3000 both uses the skill and sends the event.
    const int32_t flags = creature->GetInteractiveFlags(user->GetId());
    if ((flags & INTERACT_CAPTURE) != 0 && user->GetSkills() != nullptr &&
        user->GetSkills()->GetSkill(CAPTURE_SKILL) != nullptr) {
        CGsSkillClt* skills = GetSkillClt(GetWorld());
        if (CSkillOperator_Clt* op = skills != nullptr ? skills->GetOperator() : nullptr)
            (void)op->UseSkill(CAPTURE_SKILL, 9, creature->GetId(), 0, 0, true);
    }
    if ((flags & INTERACT_WAR_OBJECT) != 0) {
        // Through the client's own sender: a plain event, not this system's.
        if (CGameClient* client = GetGameClient()) (void)client->SendRemoteEvent(0, &g_evQV_C2S_Interactive, creature->GetId());
    }
}

void CGameSystemWar_Clt::OnMouseMoveOnCre(CGameCreature* creature) {
    CGameUser* user = ::GetUser();
    const int32_t cursor = CursorType();
    if (user == nullptr || creature == nullptr || creature == user || (cursor != CURSOR_NORMAL && cursor != 6)) return;
    const int32_t flags = creature->GetInteractiveFlags(user->GetId());
    if ((flags & INTERACT_CAPTURE) != 0 && g_pNpcType(creature->GetNpcId()) == NPC_TYPE_WAR_FLAG) SetCursorType(CURSOR_WAR_FLAG);
    // Set last, so a war flag that is also a war object ends with the talk cursor.
    if ((flags & INTERACT_WAR_OBJECT) != 0) SetCursorType(CURSOR_TALK);
}

void CGameSystemWar_Clt::OnMouseMoveLeaveCre(CGameCreature* creature) {
    const int32_t cursor = CursorType();
    // Only the two cursors set by hovering are reset.
    if (creature != nullptr && (cursor == CURSOR_WAR_FLAG || cursor == CURSOR_TALK)) SetCursorType(CURSOR_NORMAL);
}
