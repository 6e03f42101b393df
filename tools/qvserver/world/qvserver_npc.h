#pragma once
// What the scripted server does with NPCs beyond walking and fighting them:
// the class an NPC row makes, a door opened by the scenario, and the loot of
// a corpse. A corpse's drops go only to the owners of its drop list (the user
// who felled it); what anybody else asks of it is refused and changes nothing.
// Main thread only.
#include <cstdint>

namespace qv_base {
class QvMemPacket;
}
class CGameNpc;
class CGameUser;

// Opens the NPC when it is a door that is closed; false otherwise.
bool QvOpenDoor(CGameNpc* npc);

// The corpse's drop list with its drops (the loot message's block) for the
// user, into out; false (out untouched) when the user may not loot it. The
// caller passes only NPCs that lie dead (the server's own record says so).
bool QvWriteLootFor(CGameNpc* corpse, CGameUser* user, qv_base::QvMemPacket* out);

// What a user's request to take a drop came to.
enum class EQvLoot { Taken, NotOwner, NoDrop };
// Hands the drop to the user (the drop list's pick rule) when the user owns
// the corpse's loot.
EQvLoot QvTakeLoot(CGameNpc* corpse, CGameUser* user, int32_t dropId);
