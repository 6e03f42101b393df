#include "gs_npc_door.h"

#include "game_event.h"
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

void CGameDoor::OnOpen() {
    m_bOpened = true;
    g_evDoorOpened.Raise(static_cast<CGameCreature*>(this));
}

void CGameDoor::OnClose() {
    m_bOpened = false;
    g_evDoorClosed.Raise(static_cast<CGameCreature*>(this));
}

void CGameDoor::OnDie(CGameCreature* killer, int32_t kind) {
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

void CGameDoor::SerializeOpened(qv_base::QvMemPacket* packet) {
    if (packet == nullptr || packet->IsError()) return;
    bool opened = m_bOpened;
    if (npc_wire::Bool(packet, opened)) m_bOpened = opened;
}

void CGameDoor::SerializeFull(qv_base::QvMemPacket* packet, int32_t flags) {
    CGameNpc::SerializeFull(packet, flags);
    SerializeOpened(packet);
}

void CGameDoor::SerializeSync(qv_base::QvMemPacket* packet, int32_t flags) {
    CGameNpc::SerializeSync(packet, flags);
    SerializeOpened(packet);
}

void CGameFlagNpc::Stick() {
    m_bStuck = true;
    g_evStickFlag.Raise(static_cast<CGameCreature*>(this));
}

void CGameFlagNpc::OnDie(CGameCreature* killer, int32_t kind) {
    m_bStuck = false;
    CGameNpc::OnDie(killer, kind);
}

void CGameFlagNpc::SerializeStuck(qv_base::QvMemPacket* packet) {
    if (packet == nullptr || packet->IsError()) return;
    bool stuck = m_bStuck;
    if (npc_wire::Bool(packet, stuck)) m_bStuck = stuck;
}

void CGameFlagNpc::SerializeFull(qv_base::QvMemPacket* packet, int32_t flags) {
    CGameNpc::SerializeFull(packet, flags);
    SerializeStuck(packet);
}

void CGameFlagNpc::SerializeSync(qv_base::QvMemPacket* packet, int32_t flags) {
    CGameNpc::SerializeSync(packet, flags);
    SerializeStuck(packet);
}
