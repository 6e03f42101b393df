/*
 * Guards the engine's door and loot calls: each function tests its pointers and the door's state
 * or the user's loot ownership first, then lets the door or the corpse's drop list do the work.
 */
#include "qvserver_npc.h"

#include "game_user.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_npc_drop.h"
#include "qv_mem_packet.h"

bool QvOpenDoor(CGameNpc* npc) {
    auto* door = dynamic_cast<CGameDoor*>(npc);
    // The cast gives null for a null NPC as well as for one that isn't a door.
    if (door == nullptr || door->IsOpened()) return false;
    door->OnOpen();
    return true;
}

bool QvWriteLootFor(CGameNpc* corpse, CGameUser* user, qv_base::QvMemPacket* out) {
    if (corpse == nullptr || user == nullptr || out == nullptr || !corpse->IsLootOwner(user))
        return false;
    // The client's form of the list: a signed byte count, then the drops.
    const auto& drops = corpse->GetDropList()->GetItems();
    // Checked before BeginWrite, so a refused list leaves out as it was; the int8_t count below
    // holds at most 127.
    if (drops.size() > size_t(CNpcDropList::MAX_LOOT)) return false;
    out->BeginWrite();
    if (!out->WriteValue(int8_t(drops.size()))) return false;
    for (const auto& drop : drops)
        if (!drop->Serialize(out)) return false;
    return !out->IsError();
}

EQvLoot QvTakeLoot(CGameNpc* corpse, CGameUser* user, int32_t dropId) {
    if (corpse == nullptr || user == nullptr || !corpse->IsLootOwner(user))
        return EQvLoot::NotOwner;
    const int32_t picked = corpse->GetDropList()->PickDropItem(user, dropId);
    // Any other pick result counts as NoDrop.
    return picked == CNpcDropList::PICK_MONEY || picked == CNpcDropList::PICK_ITEM ? EQvLoot::Taken : EQvLoot::NoDrop;
}
