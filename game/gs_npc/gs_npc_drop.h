#pragma once
// What a dead NPC's corpse offers: the drop list's record as the server
// sends it with the corpse (in the NPC's packets and in "QV_S2C_DropItem"):
// how long the corpse stays, when it died, how many drops still lie on it,
// the players who may loot it and the server's two loot settings. The drops
// themselves come in the loot messages of the drop client. Owned by the NPC.
// Main thread only.
#include <cstdint>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CGameUser;

struct SDropOwner {
    uint64_t m_nDbId = 0;       // the player's database id
    int32_t m_nObjectId = 0;    // the player's object id
    bool operator==(const SDropOwner&) const = default;
};

class CNpcDropList {
public:
    static constexpr int32_t DEFAULT_BODY_DURATION = 60;   // seconds
    // The owners one record carries at most (its count is a byte).
    static constexpr int32_t MAX_OWNERS = 255;

    // Both ways by the packet's mode, little-endian: 32-bit body duration,
    // 32-bit death time, 32-bit item count, byte owner count, per owner the
    // 64-bit database id and the 32-bit object id, then the two 16-bit loot
    // values. Writing clears the from-network mark; reading sets it. A record
    // that cannot be read whole (a count larger than the bytes behind it, a
    // negative item count) is refused with false and changes nothing.
    bool Serialize(qv_base::QvMemPacket* packet);

    // The player's database id when it is an owner, else 0.
    uint64_t FindOwner(const CGameUser* user) const;
    // The player is an owner and drops are left.
    bool IsOwnerWithItems(const CGameUser* user) const;
    // False (nothing added) when the database id is there already or the list is full.
    bool AddOwner(uint64_t dbId, int32_t objectId);

    int32_t m_nNpcId = 0;
    int32_t m_nBodyDuration = DEFAULT_BODY_DURATION;
    int32_t m_nDeathTime = 0;
    int32_t m_nItemCount = 0;
    int16_t m_nLootValue1 = 1;
    int16_t m_nLootValue2 = 0;
    bool m_bFromNetwork = false;
    std::vector<SDropOwner> m_lstOwners;
};
