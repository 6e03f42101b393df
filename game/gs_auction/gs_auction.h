#pragma once
// The auction house's shared part: the "auction" system's settings, fees and
// sale checks, the records that travel between server and client (listings,
// storage entries, browse requests) with their network and dictionary forms,
// a user's auction data and the two NPC dialogue entries. A listing or a
// storage entry owns its item alone: a copy clones it, and removing or
// releasing the record frees it. Main thread only.
#include "game_system.h"
#include "gs_item_instance.h"
#include "interactive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;
namespace qv_base {
class QvDict;
class QvMemPacket;
}  // namespace qv_base

class CGameSystemAuction : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemAuction)

public:
    static constexpr const char* SYSTEM_NAME = "auction";
    CGameSystemAuction();
    ~CGameSystemAuction() override;
    bool Init(qv_base::QvIni*) override;
    void Tick(int32_t) override {}

    // The handling charge: 4% of the base (30 when that is 0), times 4 for
    // 8 hours and 12 for 24.
    static uint32_t GetSaleFee(uint32_t basePrice, int32_t hours);
    // The fee of an item's purchase price (its value x 0.3, at least 1).
    static uint32_t GetItemSaleFee(const CItemInstance* item, int32_t hours);
    // The creature's money reaches the charge of that base price; false without a creature.
    static bool CanPaySaleFee(const CGameCreature* creature, uint32_t basePrice, int32_t hours);
    // The creature's money reaches the item's charge; false without a creature or an item.
    static bool CanPayItemSaleFee(const CGameCreature* creature, const CItemInstance* item, int32_t hours);

    bool CheckItemMinPrice(uint32_t basePrice, uint32_t uniquePrice) const;
    bool CheckItemMaxPrice(uint32_t basePrice, uint32_t uniquePrice) const;
    bool CheckPointMinPrice(uint32_t basePrice, uint32_t uniquePrice) const;
    bool CheckPointMaxPrice(uint32_t basePrice, uint32_t uniquePrice) const;
    bool CheckItemSaleLevel(const CGameCreature* creature) const;
    bool CheckPointSaleLevel(const CGameCreature* creature) const;
    bool CheckItemLevel2(const CGameCreature* creature) const;
    bool CheckPointLevel2(const CGameCreature* creature) const;
    // Whether the creature may have another listing: there is no limit.
    bool CanAddAuction(const CGameCreature*) const { return true; }
    static bool IsNotBelow(uint32_t a, uint32_t b) { return a >= b; }
    // -1: no creature, bags or item, or the items are busy; 2: the item may
    // not be traded, is not in the bags or lies in an expired rented bag; 0: fine.
    static int32_t CheckSaleItem(CGameCreature* creature, CItemInstance* item);

    int32_t m_nItemMinPrice = 0;
    int32_t m_nItemMaxPrice = 2000000000;
    int32_t m_nItemSaleLevel = 0;
    int32_t m_nItemLevel2 = 0;
    int32_t m_nPointMinPrice = 0;
    int32_t m_nPointMaxPrice = 2000000000;
    int32_t m_nPointSaleLevel = 0;
    int32_t m_nPointLevel2 = 0;
};

// The world's "auction" system, found by name and kept; null while it has none.
CGameSystemAuction* GetAuctionSystem(const CGameWorld* world);
// The same in the program's world (GetMainGameWorld).
CGameSystemAuction* GetAuctionSystem();

struct SAuctionItem {
    uint64_t auctionItemId = 0;
    std::unique_ptr<CItemInstance> item;
    uint64_t ownerAccountId = 0;
    uint64_t ownerId = 0;
    std::string ownerName;
    uint64_t buyerAccountId = 0;
    uint64_t buyerId = 0;
    std::string buyerName;
    uint32_t basePrice = 0;
    uint32_t uniquePrice = 0;   // buy-out; 0 none
    uint32_t bidPrice = 0;
    uint32_t passTime = 0;
    uint32_t duration = 0;
    int32_t operationId = 0;

    SAuctionItem() = default;
    // A copy holds a clone of the item.
    SAuctionItem(const SAuctionItem& other);
    SAuctionItem& operator=(const SAuctionItem& other);
    SAuctionItem(SAuctionItem&&) noexcept = default;
    SAuctionItem& operator=(SAuctionItem&&) noexcept = default;

    bool Serialize(qv_base::QvMemPacket* packet);
    bool Load(qv_base::QvDict* dict);
    bool Save(qv_base::QvDict* dict);
    bool SaveNetItem(qv_base::QvDict* dict);
    void ReleaseItem();
    // The least a listing's header takes in its network form.
    static constexpr int32_t MIN_NET_BYTES = 6 * 8 + 2 * 3 + 5 * 4;
};

struct SAuctionStorageItem {
    enum : uint8_t { TYPE_NONE = 0, TYPE_ITEM = 1, TYPE_MONEY = 2 };
    uint64_t storageItemId = 0;
    uint64_t dbId = 0;
    uint32_t limitTime = 0;
    uint8_t type = TYPE_NONE;
    uint8_t reason = 0;
    std::string description;
    uint32_t money = 0;
    std::unique_ptr<CItemInstance> item;

    SAuctionStorageItem() = default;
    SAuctionStorageItem(const SAuctionStorageItem& other);
    SAuctionStorageItem& operator=(const SAuctionStorageItem& other);
    SAuctionStorageItem(SAuctionStorageItem&&) noexcept = default;
    SAuctionStorageItem& operator=(SAuctionStorageItem&&) noexcept = default;

    bool Serialize(qv_base::QvMemPacket* packet);
    bool Load(qv_base::QvDict* dict);
    bool Save(qv_base::QvDict* dict);
    void ReleaseItem();
    // Kind 1 an item entry (taking the item), 2 a money entry; any other an
    // empty one. The limit time is now plus the duration.
    static SAuctionStorageItem Create(int32_t kind, uint64_t dbId, uint8_t reason, uint32_t duration, uint32_t money,
                                      std::unique_ptr<CItemInstance> item, const std::string& description);
    static constexpr int32_t MIN_NET_BYTES = 8 + 1 + 1 + 8 + 4 + 3;
};

struct SAuctionQuery {
    std::string name;
    int32_t minLevel = 0;
    int32_t maxLevel = 999;
    int32_t color = 0;     // -1 every colour
    int32_t school = 6;    // 6 every school
    uint8_t flag = 0;
    int32_t itemClass = 1026;
    int32_t itemSubClass = 1026;
    int32_t page = 0;
    bool Serialize(qv_base::QvMemPacket* packet);
};

class SUserAuction {
public:
    enum : uint8_t { LIST_ALL = 0, LIST_OWN = 1, LIST_BID = 3, LIST_STORAGE = 4 };
    static constexpr uint32_t MAX_STORAGE = 100;

    SUserAuction() = default;
    SUserAuction(const SUserAuction&) = delete;
    SUserAuction& operator=(const SUserAuction&) = delete;

    // The list message of a kind; false (logged) for an unknown kind.
    bool Serialize(qv_base::QvMemPacket* packet, uint8_t kind);
    // Replaces the lists the message names. Reading stops at the first record
    // that fails (dropped, its item freed) or at a count the bytes left cannot
    // hold; false then, and for an unknown kind (logged).
    bool Unserialize(qv_base::QvMemPacket* packet);

    bool SetOwnItem(const SAuctionItem& item);
    bool SetBidItem(const SAuctionItem& item);
    bool SetStorageItem(const SAuctionStorageItem& item);
    bool UpdateOwnItem(uint64_t id, const SAuctionItem& item);
    // Erase the listing and free its item.
    bool RemoveOwnItem(uint64_t id);
    bool RemoveBidItem(uint64_t id);

    std::vector<SAuctionStorageItem> m_Storage;
    std::vector<SAuctionItem> m_OwnItems;
    std::vector<SAuctionItem> m_BidItems;
};

class CAuctionEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "auction";
    CAuctionEntry() : CEntry(KEYWORD, true) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    static std::string BuildText();
};

class CAuctionGetEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "auction_get";
    CAuctionGetEntry() : CEntry(KEYWORD, true) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    static std::string BuildText();
};

// Files the "auction" and "auction_get" keywords in the NPC entry registry.
void RegisterAuctionEntries();
