/*
 * Doors and planted flags as NPCs that each add one boolean state to the common NPC behaviour. A
 * door's state decides whether its cells in the scene are blocked, whether it can be selected and
 * how a player may interact with it; opening and closing also run the AI script and raise an
 * event. Both classes append their state as one value after the NPC's part of a form. A read keeps
 * that value aside, and ApplyFormPart takes it in later.
 */
#include "gs_npc_door.h"

#include "game_event.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc_rules.h"
#include "npc_wire.h"
#include "qv_decl_shared_events.h"
#include "res_loader.h"

QV_EVENT_MAP_NONE(CGameDoor);
QV_OBJECT_IMPLEMENT(CGameDoor, CGameNpc, 1008);
QV_EVENT_MAP_NONE(CGameFlagNpc);
QV_OBJECT_IMPLEMENT(CGameFlagNpc, CGameNpc, 1010);

namespace {
CGameEvent g_evDoorOpened{g_evQV_DoorOpened};
CGameEvent g_evDoorClosed{g_evQV_DoorClosed};
CGameEvent g_evStickFlag{g_evQV_StickFlag};
constexpr int32_t NO_INTERACTION = CGameFlagNpc::NO_INTERACTION;
}  // namespace

// State and cells change first, so the script and the event's listeners meet a door that is
// already open. Opening again raises the event again, but the script runs once per NPC.
void CGameDoor::OnOpen() {
    m_bOpened = true;
    BlockCells(false);
    (void)CallOpenScriptOnce();
    g_evDoorOpened.Raise(static_cast<CGameCreature*>(this));
}

void CGameDoor::OnClose() {
    m_bOpened = false;
    BlockCells(true);
    (void)CallCloseScriptOnce();
    g_evDoorClosed.Raise(static_cast<CGameCreature*>(this));
}

void CGameDoor::BlockCells(bool block) {
    // A door driven by the door AI blocks its whole doorway.
    const CAIObject* ai = GetAI();
    if (ai && ai->GetType() == "door") {
        if (block)
            SetDoorCells(this);
        else
            ClearDoorCells(this);
        return;
    }
    // Other doors block just the one cell under their position, and nothing happens without a
    // scene.
    if (CGameScene* scene = GetScene()) (void)scene->SetCellBlockAt(GetPos().x, GetPos().y, block);
}

void CGameDoor::OnEnterScene(CGameScene* scene) {
    CGameNpc::OnEnterScene(scene);
    BlockCells(!m_bOpened);
}

void CGameDoor::OnLeaveScene(CGameScene* scene) {
    // Must come before the base call, while GetScene() can still give the scene whose cell is
    // freed.
    BlockCells(false);
    CGameNpc::OnLeaveScene(scene);
}

int32_t CGameDoor::GetRelation(int32_t creatureId) const {
    const SNpc* row = GetNpcRes(GetNpcId());
    if (row == nullptr || row->home == 0 || !GetNpcRules().IsTerritoryAtWar(row->home)) return 2;
    CGameCreature* other = GetWorld() != nullptr ? GetWorld()->FindCreature(creatureId) : nullptr;
    if (other == nullptr || !other->IsUser()) return 0;
    const auto* user = static_cast<const CGameUser*>(other);
    // With home 5 at war, a player of war flag 5 in camp 1 gets 1 (hostile); the same player in
    // camp 2 gets 2 (friendly).
    return user->GetWarFlag() == row->home && user->GetWarCamp() == 1 ? 1 : 2;
}

void CGameDoor::OnDie(CGameCreature* killer, int32_t kind) {
    // A destroyed door counts as opened, so its cells no longer block the way.
    OnOpen();
    CGameNpc::OnDie(killer, kind);
}

int32_t CGameDoor::GetInteractiveFlags(int32_t userId) const {
    const SNpc* row = GetNpcRes(GetNpcId());
    if (row == nullptr) return NO_INTERACTION;
    if (row->detailType == 0) return GetRelation(userId) == 1 ? 0x1 : NO_INTERACTION;
    if (row->detailType == 1) return m_bOpened ? NO_INTERACTION : 0x4;
    return NO_INTERACTION;
}

bool CGameDoor::IsSelectable() const {
    const SNpc* row = GetNpcRes(GetNpcId());
    return row != nullptr && (row->select & 2) != 0 && !m_bOpened;
}

namespace {
// The door's and the flag's byte as a read found it, until the whole form has
// read (no form nests another NPC's); writes use a byte of their own.
bool g_bReadByte = false;
}  // namespace

bool CGameDoor::SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) {
    if (!CGameNpc::SerializeFormPart(packet, form, flags)) return false;
    bool written = m_bOpened;
    // Reading goes to the shared byte, so a form that fails later leaves m_bOpened untouched.
    bool& byte = npc_wire::IsReading(packet) ? g_bReadByte : written;
    byte = m_bOpened;
    return npc_wire::Bool(packet, byte);
}

void CGameDoor::ApplyFormPart(EForm form, int32_t flags) {
    CGameNpc::ApplyFormPart(form, flags);
    m_bOpened = g_bReadByte;
}

void CGameFlagNpc::Stick() {
    m_bStuck = true;
    g_evStickFlag.Raise(static_cast<CGameCreature*>(this));
}

void CGameFlagNpc::OnDie(CGameCreature* killer, int32_t kind) {
    m_bStuck = false;
    CGameNpc::OnDie(killer, kind);
}

bool CGameFlagNpc::SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) {
    if (!CGameNpc::SerializeFormPart(packet, form, flags)) return false;
    bool written = m_bStuck;
    // Sharing the byte with doors works because each form is applied before another door or flag
    // is read.
    bool& byte = npc_wire::IsReading(packet) ? g_bReadByte : written;
    byte = m_bStuck;
    return npc_wire::Bool(packet, byte);
}

void CGameFlagNpc::ApplyFormPart(EForm form, int32_t flags) {
    CGameNpc::ApplyFormPart(form, flags);
    m_bStuck = g_bReadByte;
}
