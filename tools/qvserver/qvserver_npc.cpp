/*
 * Opens doors and serves corpse loot, both loot calls refusing a user the corpse does not count as
 * loot owner.
 */
#include "qvserver_npc.h"

#include "game_user.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "qv_mem_packet.h"

bool QvOpenDoor(CGameNpc* npc) {
    auto* door = dynamic_cast<CGameDoor*>(npc);
    // The cast also yields null for a null npc, so OnOpen runs only on a closed door.
    if (door == nullptr || door->IsOpened()) return false;
    door->OnOpen();
    return true;
}

bool QvWriteLootFor(CGameNpc* corpse, CGameUser* user, qv_base::QvMemPacket* out) {
    if (corpse == nullptr || user == nullptr || out == nullptr || !corpse->IsLootOwner(user))
        return false;
    // Begun only after the checks, so a refusal leaves the packet untouched.
    out->BeginWrite();
    return corpse->GetDropList()->SerializeWithItems(out);
}

EQvLoot QvTakeLoot(CGameNpc* corpse, CGameUser* user, int32_t dropId) {
    if (corpse == nullptr || user == nullptr || !corpse->IsLootOwner(user))
        return EQvLoot::NotOwner;
    const int32_t picked = corpse->GetDropList()->PickDropItem(user, dropId);
    // Any other pick result becomes NoDrop.
    return picked == CNpcDropList::PICK_MONEY || picked == CNpcDropList::PICK_ITEM ? EQvLoot::Taken : EQvLoot::NoDrop;
}
