/*
 * Decides how the two city-war flags regard a creature and carries their extra fields in packets.
 * A relation question looks the id up in the flag's scene, follows pets to their master and NPCs
 * to their boss, and ends at a player or an NPC row; the interaction flags are derived from that
 * answer. Packet fields pass through a static holding area: SerializeFormPart fills it and
 * ApplyFormPart moves it into the members, so the read form must be applied before another is
 * read.
 */
#include "gs_npc_war_flag.h"

#include "game_scene.h"
#include "game_user.h"
#include "npc_wire.h"
#include "qv_mem_packet.h"
#include "res_loader.h"

QV_EVENT_MAP_NONE(CGameWarAttackerFlagNpc);
// The number is the class id by which a world creates the object, also from a packet, so both ends
// must agree on it.
QV_OBJECT_IMPLEMENT(CGameWarAttackerFlagNpc, CGameNpc, 1011);
QV_EVENT_MAP_NONE(CGameWarControlFlagNpc);
QV_OBJECT_IMPLEMENT(CGameWarControlFlagNpc, CGameNpc, 1012);

namespace {

// Bosses and masters are followed this far at most: a chain the server made
// into a loop answers "no relation" instead of recursing for ever.
constexpr int32_t MAX_LINK_DEPTH = 8;

// Null when the flag is in no scene or the id is not in its scene; RelationOf turns both into 0.
CGameCreature* FindInScene(const CGameCreature* self, int32_t id) {
    return self->GetScene() != nullptr ? self->GetScene()->FindCreature(id) : nullptr;
}

// The creature a relation question about other is answered for: a player's
// pet stands for its master (null when it has none).
const CGameCreature* Represented(const CGameCreature* other) {
    return other->IsUserPet() ? other->GetMaster() : other;
}

}  // namespace

int32_t CGameWarAttackerFlagNpc::GetInteractiveFlags(int32_t userId) const {
    return GetRelation(userId) == 1 ? ATTACKABLE : NO_INTERACTION;
}

int32_t CGameWarAttackerFlagNpc::GetRelation(int32_t creatureId) const {
    return RelationOf(FindInScene(this, creatureId), 0);
}

// Depth starts at 0 and grows by one for each master or boss followed, so depth 8 is still
// answered and 9 gives 0. Pets are tested before NPCs because a pet can itself be a CGameNpc and
// would otherwise be judged by its own row.
int32_t CGameWarAttackerFlagNpc::RelationOf(const CGameCreature* other, int32_t depth) const {
    if (other == nullptr || depth > MAX_LINK_DEPTH) return 0;
    if (other->IsUserPet()) return RelationOf(Represented(other), depth + 1);
    // Tests the class, not IsNpc(), because some kinds of CGameNpc, such as the control flag,
    // answer false there.
    if (dynamic_cast<const CGameNpc*>(other) != nullptr) {
        // The boss is looked up again by id in the flag's scene, so an NPC whose boss is elsewhere
        // gets 0, not the answer of its own home.
        if (other->GetBoss() != nullptr) return RelationOf(FindInScene(this, other->GetBoss()->GetId()), depth + 1);
        const SNpc* row = GetNpcRes(other->GetNpcId());
        if (row == nullptr) return 0;
        return row->home == m_nTerritoryId ? 1 : 3;
    }
    if (!other->IsUser()) return 0;
    const auto* user = static_cast<const CGameUser*>(other);
    // Comes before the war test, so a member of the flag's guild gets 2 even when on side 2 of the
    // same territory.
    if (uint64_t(user->GetGuildId()) == m_nGuildId) return 2;
    if (user->GetWarFlag() == m_nTerritoryId &&
        (user->GetWarCamp() == 2 || (user->GetWarCamp() == 1 && user->GetPkMode() != 0)))
        return 1;
    return 2;
}

namespace {
// The flags' parts as a read found them, until the whole form has read (no
// form nests another NPC's), and as a write sends them; kept, the names keep
// their room.
struct SWarFlagAside {
    uint64_t guildId = 0;
    std::string guildName;
    int32_t territory = 0;
    int32_t state = 0;
};
// Both flag classes share these two objects. Reading and writing have separate ones so that a
// write cannot overwrite values read but not yet applied.
SWarFlagAside& WarFlagAside(bool reading) {
    static SWarFlagAside read, written;
    return reading ? read : written;
}
}  // namespace

bool CGameWarAttackerFlagNpc::SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) {
    if (!CGameNpc::SerializeFormPart(packet, form, flags)) return false;
    SWarFlagAside& aside = WarFlagAside(npc_wire::IsReading(packet));
    // Copied in both directions: a write sends these values, a read overwrites them. The members
    // are not touched here, so a read that fails halfway leaves the flag as it was.
    aside.guildId = m_nGuildId;
    aside.guildName = m_strGuildName;
    aside.territory = m_nTerritoryId;
    npc_wire::Le(packet, aside.guildId);
    packet->SerializeString(aside.guildName);
    return npc_wire::Le(packet, aside.territory) && !packet->IsError();
}

void CGameWarAttackerFlagNpc::ApplyFormPart(EForm form, int32_t flags) {
    CGameNpc::ApplyFormPart(form, flags);
    SWarFlagAside& aside = WarFlagAside(true);
    m_nGuildId = aside.guildId;
    // The swap avoids a copy and leaves the old name's buffer in the holding area for the next
    // read.
    m_strGuildName.swap(aside.guildName);
    m_nTerritoryId = aside.territory;
}

int32_t CGameWarControlFlagNpc::GetInteractiveFlags(int32_t userId) const {
    return GetRelation(userId) == 1 ? CAPTURABLE : NO_INTERACTION;
}

int32_t CGameWarControlFlagNpc::GetRelation(int32_t creatureId) const {
    return RelationOf(FindInScene(this, creatureId), 0);
}

int32_t CGameWarControlFlagNpc::RelationOf(const CGameCreature* other, int32_t depth) const {
    if (other == nullptr || depth > MAX_LINK_DEPTH) return 0;
    if (other->IsUserPet()) return RelationOf(Represented(other), depth + 1);
    const SNpc* own = GetNpcRes(GetNpcId());
    // A flag without a row counts as home 0, and is then compared like any other.
    const int32_t home = own != nullptr ? own->home : 0;
    if (dynamic_cast<const CGameNpc*>(other) != nullptr) {
        if (other->GetBoss() != nullptr) return RelationOf(FindInScene(this, other->GetBoss()->GetId()), depth + 1);
        const SNpc* row = GetNpcRes(other->GetNpcId());
        if (row == nullptr) return 0;
        return row->home == home ? 2 : 3;
    }
    if (!other->IsUser()) return 0;
    const auto* user = static_cast<const CGameUser*>(other);
    // Tested before the side, so a player without a guild gets 3 even on side 1 of the flag's
    // territory.
    if (user->GetGuildId() == 0) return 3;
    if (user->GetWarFlag() == home && user->GetWarCamp() == 2) return 2;
    if (user->GetWarFlag() == home && user->GetWarCamp() == 1) return 1;
    return 3;
}

bool CGameWarControlFlagNpc::SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) {
    if (!CGameNpc::SerializeFormPart(packet, form, flags)) return false;
    SWarFlagAside& aside = WarFlagAside(npc_wire::IsReading(packet));
    aside.state = m_nState;
    return npc_wire::Le(packet, aside.state);
}

void CGameWarControlFlagNpc::ApplyFormPart(EForm form, int32_t flags) {
    CGameNpc::ApplyFormPart(form, flags);
    m_nState = WarFlagAside(true).state;
}
