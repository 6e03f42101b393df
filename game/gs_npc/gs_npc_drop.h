#pragma once
// What a dead NPC's corpse offers: the drop list's record as the server
// sends it with the corpse (in the NPC's packets): how long the corpse stays,
// when it died, how many drops still lie on it, the players who may loot it
// and the server's two loot settings; and the drops themselves (SDropItem:
// money or an item), which follow the record in "QV_S2C_DropItem" and come
// in the loot messages. The list owns its drops, each drop its item. Owned
// by the NPC. Main thread only.
#include <cstdint>
#include <string>
#include <memory>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CGameUser;
class CItemInstance;

struct SDropOwner {
    uint64_t m_nDbId = 0;       // the player's database id
    int32_t m_nObjectId = 0;    // the player's object id
    bool operator==(const SDropOwner&) const = default;
};

// One drop on a corpse. Both ways by the packet's mode, little-endian: 32-bit
// id, 32-bit server value A, 16-bit kind, 32-bit amount, 32-bit owner-only
// flag, 32-bit server values B, C and D, 32-bit taken flag, then for an item
// (kind 2) the item in its network form. Reading refuses (false, the packet's
// error set, the drop unchanged, logged) a record cut short, a kind other than
// money or item, or an item that cannot be read; writing refuses an item drop
// without its item.
struct SDropItem {
    static constexpr int16_t KIND_MONEY = 1;
    static constexpr int16_t KIND_ITEM = 2;
    // The bytes of a record before its item.
    static constexpr int32_t FIXED_BYTES = 4 + 4 + 2 + 4 + 4 + 4 + 4 + 4 + 4;

    SDropItem();
    ~SDropItem();
    SDropItem(SDropItem&&) noexcept;
    SDropItem& operator=(SDropItem&&) noexcept;

    bool Serialize(qv_base::QvMemPacket* packet);
    bool IsOwner(uint64_t dbId) const;
    // False when the player was no owner of this drop.
    bool RemoveOwner(uint64_t dbId);

    int32_t m_nId = 0;               // unique within a corpse
    int32_t m_nServerValueA = 0;
    int16_t m_wKind = 0;             // 1 money, 2 item
    int32_t m_nAmount = 0;           // copper, for money
    std::unique_ptr<CItemInstance> m_pItem;   // for an item
    int32_t m_nOwnerOnly = 0;        // not 0: only this drop's owners may take it
    int32_t m_nServerValueB = 0;     // the roll windows stamp a roll's arrival here
    int32_t m_nServerValueC = 0;
    int32_t m_nServerValueD = 0;
    int32_t m_nTaken = 0;            // not 0: already being handed out
    std::vector<SDropOwner> m_lstOwners;

private:
    std::vector<std::unique_ptr<SDropItem>> m_lstItems;
    std::vector<std::unique_ptr<SDropItem>> m_lstTaken;
};

// Fills the format's three text arguments in order through the typed
// formatter; copies the text and answers its length + 1 when it fits size,
// else -1 with the buffer unchanged.
int32_t FormatMediaText(char* buffer, int32_t size, const char* format, const char* first, const char* second,
                        const char* third);

// A drop list record read aside (CNpcDropList::ReadRecord) and taken into a
// list later (TakeRecord), so a reader whose later parts fail leaves the list
// as it was. Kept between reads, its owner list keeps its room.
struct SDropListRecord {
    int32_t m_nBodyDuration = 0;
    int32_t m_nDeathTime = 0;
    int32_t m_nItemCount = 0;
    int16_t m_nLootValue1 = 0;
    int16_t m_nLootValue2 = 0;
    std::vector<SDropOwner> m_lstOwners;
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
    // The record read into out alone, with Serialize's refusals (false, the
    // packet's error set when it was short); no list changes.
    static bool ReadRecord(qv_base::QvMemPacket* packet, SDropListRecord& out);
    // Takes in a record read aside, as reading it in place would have (the
    // from-network mark set); the record keeps the list's former owners.
    void TakeRecord(SDropListRecord& record);

    // The record, then the drops: a signed byte count (at most MAX_LOOT) and
    // that many drops. Reading takes all of it or nothing: a negative count, a
    // count larger than the bytes behind it or a drop that cannot be read
    // refuses the whole (false) and the list stays as it was. When the packet
    // ends right after the record, the drops stay as they were. Read drops
    // replace the list's; a repeated id is logged and left out.
    bool SerializeWithItems(qv_base::QvMemPacket* packet);
    static constexpr int32_t MAX_LOOT = 127;

    // Appends the drop unless one of that id lies here ("Drop Item Add Error:
    // Id Repeated [%d]" logged, false); the count of drops left grows by one.
    bool AddItem(std::unique_ptr<SDropItem> item);
    SDropItem* FindItem(int32_t id) const;
    // Moves the drop to the taken list; the count of drops left shrinks by one.
    // An unknown id logs "RemoveItem Error: Id Cannot be Found [%d]" (false).
    bool TakeItem(int32_t id);
    // Deletes the drop with its item; the count shrinks by one. An unknown id
    // logs as TakeItem does (false).
    bool DeleteItem(int32_t id);
    // Deletes every drop still lying here; the count becomes 0.
    void ClearItems();
    // Frees every drop, still lying here or handed out, with the items the
    // list still owns (a taken drop's item belongs to its taker).
    void ReleaseItems();
    const std::vector<std::unique_ptr<SDropItem>>& GetItems() const { return m_lstItems; }
    const std::vector<std::unique_ptr<SDropItem>>& GetTaken() const { return m_lstTaken; }

    // The player's database id when it is an owner, else 0.
    uint64_t FindOwner(const CGameUser* user) const;
    // The player is an owner and drops are left.
    bool IsOwnerWithItems(const CGameUser* user) const;
    // False (nothing added) when the database id is there already or the list is full.
    bool AddOwner(uint64_t dbId, int32_t objectId);
    // The player's database id and object id; a repeated one logs
    // "AddOwner Error: Id Repeated [%d]".
    bool AddOwner(const CGameUser* user);
    // An absent player logs "RemoveOwner Error: Id Cannot be Found [%d]".
    bool RemoveOwner(const CGameUser* user);
    // The server's loot keys, kept free of repeats.
    void AddKey(int32_t key);
    void RemoveKey(int32_t key);
    int32_t GetKeyCount() const { return m_nKeyCount; }

    // What PickDropItem answers.
    enum : int32_t { PICK_MONEY = 0, PICK_ITEM = 1, PICK_NO_DROP = 2, PICK_BAGS_FULL = 3, PICK_BUSY = 4, PICK_NOT_OWNER = 5 };
    // The range within which a team shares picked money.
    static constexpr float MONEY_SHARE_RANGE = 500.0f;
    // Hands the drop to the user: money shared by the user's team members
    // present within 500 units (each its share x its gold rate, a share at
    // least 1), an owner-only item as a copy to an owner, a free item itself.
    int32_t PickDropItem(CGameUser* user, int32_t dropId);

    int32_t m_nNpcId = 0;
    int32_t m_nBodyDuration = DEFAULT_BODY_DURATION;
    int32_t m_nDeathTime = 0;
    int32_t m_nItemCount = 0;
    int16_t m_nLootValue1 = 1;
    int16_t m_nLootValue2 = 0;
    bool m_bFromNetwork = false;
    std::vector<int32_t> m_lstKeys;
    int32_t m_nKeyCount = 0;
    int32_t m_nElapsedMs = 0;   // how long the corpse has lain (the NPC's ticks)
    bool m_bRemoved = false;    // the corpse went by the timing rule
    std::vector<SDropOwner> m_lstOwners;

private:
    std::vector<std::unique_ptr<SDropItem>> m_lstItems;
    std::vector<std::unique_ptr<SDropItem>> m_lstTaken;
    std::vector<CGameUser*> m_scratchTeam;   // kept for its room
};

// The corpse's drop record by the name the loot client gives it.
using SNpcDrop = CNpcDropList;
