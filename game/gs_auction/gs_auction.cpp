/*
 * Implements the auction house's data and rules: sale fees, price and level limits, listings,
 * storage entries, each user's three lists and two dialogue links. Records travel in two forms, as
 * packets through Serialize and as dict keys through Load and Save, where the item is a flat
 * packet under "instance". Packet routines for records serve both directions, so the order of
 * their calls is the message layout. A record owns its item; copying clones it through the item
 * system, and ReleaseItem hands it back there. Code that replaces or drops a record therefore
 * releases the old item first.
 */
#include "gs_auction.h"

#include "game_creature.h"
#include "game_world.h"
#include "gs_item_container.h"
#include "gs_item_system.h"
#include "gs_npc_entry_registry.h"
#include "qv_clock.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_language.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QV_EVENT_MAP_NONE(CGameSystemAuction);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemAuction, CGameSystemImp, 0);

using qv_base::QvMemPacket;

namespace {

CGameSystemLookup g_AuctionLookup(&CGameSystemAuction::s_classType, "auction", nullptr);

void AuctionLogError(const char* text) {
    // The text goes through "%s" so that a percent sign in it is not taken as a format. Without a
    // logger the message is dropped.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// Gives null for an empty item and also when there is no item system, so a copied record can end
// up without an item although its source has one.
std::unique_ptr<CItemInstance> CloneOf(const std::unique_ptr<CItemInstance>& item) {
    if (!item) return nullptr;
    CGsItem* system = GetItemSystem();
    return system ? system->CloneItem(item.get()) : nullptr;
}

// Hands the item to the item system for deletion, and destroys it directly only when no system
// exists. An empty pointer is accepted, so callers need not check first.
void Release(std::unique_ptr<CItemInstance>& item) {
    if (!item) return;
    if (CGsItem* system = GetItemSystem()) {
        system->DeleteItem(item);
    } else {
        item.reset();
    }
}

// The item in its network form, both directions.
bool SerializeItem(std::unique_ptr<CItemInstance>& item, QvMemPacket* packet) {
    // When reading, the new item is made in a local first, so a failed read leaves the caller's
    // item as it was. Writing fails if there is no item to send.
    if (packet->GetMode() == QvMemPacket::MODE_READ) {
        CGsItem* system = GetItemSystem();
        std::unique_ptr<CItemInstance> read = system ? system->CreateItemFromPacket(packet, false) : nullptr;
        if (!read) return false;
        item = std::move(read);
        return true;
    }
    return item && item->SerializeNet(packet);
}

uint64_t Id64(qv_base::QvDict* dict, const char* key) {
    qv_base::QvDictValue* v = dict->Find(key);
    // Ids are stored as signed 64-bit numbers and cast back here, which keeps all their bits. A
    // missing key reads as 0.
    return v ? uint64_t(v->ToInt64()) : 0;
}

std::string Str(qv_base::QvDict* dict, const char* key) {
    qv_base::QvDictValue* v = dict->Find(key);
    const std::string* s = v ? v->GetString() : nullptr;
    return s ? *s : std::string();
}

// The packet stored items are read through, kept for the run.
QvMemPacket& LoadPacket() {
    // One packet is built at the first call and reused by each LoadInstance call. A load must be
    // done with it before the next one starts, since the next overwrites its content.
    static QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    return packet;
}

// The item of the key's flat packet, made from its stored form; null when
// the key holds no bytes or the item cannot be made.
std::unique_ptr<CItemInstance> LoadInstance(qv_base::QvDict* dict, bool* present) {
    // Null alone does not tell the caller why there is no item; *present does. SAuctionItem::Load
    // treats both causes as failure, while SAuctionStorageItem::Load fails only when the bytes are
    // absent.
    const void* data = nullptr;
    int32_t length = 0;
    *present = dict->GetBinary("instance", &data, &length) && data && length > 0;
    if (!*present) return nullptr;
    QvMemPacket& packet = LoadPacket();
    if (!packet.LoadFromBuffer(data, length)) return nullptr;
    packet.BeginRead();
    CGsItem* system = GetItemSystem();
    return system ? system->CreateItemFromDatabase(&packet) : nullptr;
}

// Stores a written packet's flat form under "instance".
bool StoreInstance(qv_base::QvDict* dict, const QvMemPacket& packet) {
    // The "instance" key is written only after SaveToBuffer succeeds. The callers have set their
    // other keys by then, so a false result can leave a dict with those keys but no new item
    // bytes.
    std::vector<uint8_t> flat(size_t(packet.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    if (!packet.SaveToBuffer(flat.data(), size)) return false;
    dict->SetBinary("instance", flat.data(), size);
    return true;
}

// The result is placed inside quoted markup attributes by BuildText, so it has to be escaped. A
// null text becomes an empty one.
std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    return EscapeRichText(text ? text : "");
}

bool CopyText(const std::string& text, char* buffer, int32_t size) {
    // The size includes the terminating zero: a text of 10 characters needs a buffer of 11. A text
    // that does not fit is refused whole rather than cut, and the buffer stays untouched.
    if (!buffer || size <= 0 || text.size() >= size_t(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

int16_t LevelOf(const CGameCreature* creature) { return int16_t(creature->GetAttr().Level); }

}  // namespace

// ---- the system ----

CGameSystemAuction::CGameSystemAuction() = default;

CGameSystemAuction::~CGameSystemAuction() {
    // Makes the lookup drop this object, so that GetAuctionSystem does not hand out a destroyed
    // system.
    g_AuctionLookup.Forget(this);
}

CGameSystemAuction* GetAuctionSystem(const CGameWorld* world) {
    return static_cast<CGameSystemAuction*>(g_AuctionLookup.Find(world));
}

CGameSystemAuction* GetAuctionSystem() { return GetAuctionSystem(GetMainGameWorld()); }

// Sets the widest limits and reads nothing from the ini argument. With a minimum of 0 the minimum
// price checks pass for any price, and 2000000000 still fits the signed limit fields.
bool CGameSystemAuction::Init(qv_base::QvIni*) {
    m_nItemMinPrice = 0;
    m_nItemMaxPrice = 2000000000;
    m_nItemSaleLevel = 0;
    m_nItemLevel2 = 0;
    m_nPointMinPrice = 0;
    m_nPointMaxPrice = 2000000000;
    m_nPointSaleLevel = 0;
    m_nPointLevel2 = 0;
    return true;
}

// The fee is 4 % of the base price, cut to a whole number, then times 4 for 8 hours or 12 for 24;
// other durations pay it once. A price of 1000 gives 40, 160 for 8 hours and 480 for 24. The 30
// replaces a fee of zero only, so a price of 20 costs 30 and a price of 100 costs 4. Even the
// largest 32-bit price times 12 stays within 32 bits.
uint32_t CGameSystemAuction::GetSaleFee(uint32_t basePrice, int32_t hours) {
    uint32_t fee = uint32_t(std::trunc(double(basePrice) * 0.04));
    if (fee == 0) fee = 30;
    if (hours == 8) return fee * 4;
    if (hours == 24) return fee * 12;
    return fee;
}

uint32_t CGameSystemAuction::GetItemSaleFee(const CItemInstance* item, int32_t hours) {
    const uint32_t value = item ? GetItemValue(item) : 0;
    // The base is 30 % of the item's value, cut to a whole number and at least 1. A value of 1000
    // gives a base of 300 and a fee of 12, or 48 for 8 hours. A null item counts as value 0 and is
    // quoted 30.
    const double base = std::trunc(double(value) * double(0.3f));
    return GetSaleFee(base < 1 ? 1 : uint32_t(base), hours);
}

bool CGameSystemAuction::CanPaySaleFee(const CGameCreature* creature, uint32_t basePrice, int32_t hours) {
    return creature && creature->GetMoney() >= GetSaleFee(basePrice, hours);
}

bool CGameSystemAuction::CanPayItemSaleFee(const CGameCreature* creature, const CItemInstance* item, int32_t hours) {
    // The item is tested here because GetItemSaleFee quotes a fee even for null. Money equal to
    // the fee is enough.
    return creature && item && creature->GetMoney() >= GetItemSaleFee(item, hours);
}

namespace {

// A unique price of 0 counts as not set and is skipped, but a base price of 0 is still compared.
// With a minimum of 100, the pair 100 and 0 passes while 100 and 50 fails. The limit must not be
// negative, since the cast would turn -1 into 4294967295.
bool AtLeast(uint32_t base, uint32_t unique, int32_t minimum) {
    return base >= uint32_t(minimum) && (unique == 0 || unique >= uint32_t(minimum));
}

// The limit itself is allowed: with 2000000000 as maximum, 2000000000 passes and 2000000001 does
// not. A unique price of 0 passes here without a special case, but the test mirrors AtLeast.
bool AtMost(uint32_t base, uint32_t unique, int32_t maximum) {
    return base <= uint32_t(maximum) && (unique == 0 || unique <= uint32_t(maximum));
}

}  // namespace

bool CGameSystemAuction::CheckItemMinPrice(uint32_t b, uint32_t u) const { return AtLeast(b, u, m_nItemMinPrice); }
bool CGameSystemAuction::CheckItemMaxPrice(uint32_t b, uint32_t u) const { return AtMost(b, u, m_nItemMaxPrice); }
bool CGameSystemAuction::CheckPointMinPrice(uint32_t b, uint32_t u) const { return AtLeast(b, u, m_nPointMinPrice); }
bool CGameSystemAuction::CheckPointMaxPrice(uint32_t b, uint32_t u) const { return AtMost(b, u, m_nPointMaxPrice); }

// As in the other level checks, a null creature fails and a level equal to the limit passes.
bool CGameSystemAuction::CheckItemSaleLevel(const CGameCreature* c) const {
    return c && LevelOf(c) >= m_nItemSaleLevel;
}
bool CGameSystemAuction::CheckPointSaleLevel(const CGameCreature* c) const {
    return c && LevelOf(c) >= m_nPointSaleLevel;
}
bool CGameSystemAuction::CheckItemLevel2(const CGameCreature* c) const { return c && LevelOf(c) >= m_nItemLevel2; }
bool CGameSystemAuction::CheckPointLevel2(const CGameCreature* c) const { return c && LevelOf(c) >= m_nPointLevel2; }

// Returns 0 when the item may be put up for sale, 2 when the item or its bag rules it out, and -1
// when the creature, its bags, the item or the owner rules are missing or the operation counter is
// not above 0.
int32_t CGameSystemAuction::CheckSaleItem(CGameCreature* creature, CItemInstance* item) {
    CItemContainer* bags = creature ? creature->GetItems() : nullptr;
    if (!bags || !item) return -1;
    const IItemOwner* rules = bags->GetOwnerRules();
    if (!rules || rules->GetItemOpCounter() <= 0) return -1;
    int32_t bag = -1, row = -1, column = -1;
    // The order matters: FindItemSlot fills in the bag number that IsBagExpired then reads, and
    // the || chain stops before that if the item is not found.
    if (!bags->CanTradeItem(item) || !bags->FindItemSlot(item->m_RuntimeId, &bag, &row, &column) ||
        bags->IsBagExpired(bag))
        return 2;
    return 0;
}

// ---- listings ----

SAuctionItem::SAuctionItem(const SAuctionItem& o)
    : auctionItemId(o.auctionItemId), item(CloneOf(o.item)), ownerAccountId(o.ownerAccountId), ownerId(o.ownerId),
      ownerName(o.ownerName), buyerAccountId(o.buyerAccountId), buyerId(o.buyerId), buyerName(o.buyerName),
      basePrice(o.basePrice), uniquePrice(o.uniquePrice), bidPrice(o.bidPrice), passTime(o.passTime),
      duration(o.duration), operationId(o.operationId) {}

SAuctionItem& SAuctionItem::operator=(const SAuctionItem& o) {
    // The clone is finished in a temporary before the target changes. The temporary is then moved
    // in, so the type must keep its move assignment; without it this line would call itself
    // without end. The old item does not pass through Release here, which is why SetRecord calls
    // ReleaseItem beforehand.
    if (this != &o) *this = SAuctionItem(o);
    return *this;
}

bool SAuctionItem::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    // Reader and writer share this sequence, so a field added or moved changes the message for
    // both ends. The operation id is not sent; it exists only in the stored form.
    packet->Serialize(auctionItemId);
    packet->Serialize(ownerAccountId);
    packet->Serialize(ownerId);
    packet->SerializeString(ownerName);
    packet->Serialize(buyerAccountId);
    packet->Serialize(buyerId);
    packet->SerializeString(buyerName);
    packet->Serialize(basePrice);
    packet->Serialize(uniquePrice);
    packet->Serialize(bidPrice);
    packet->Serialize(passTime);
    packet->Serialize(duration);
    // Checked before the item, so that no item is built from a packet that has already failed.
    if (packet->IsError()) return false;
    return SerializeItem(item, packet) && !packet->IsError();
}

bool SAuctionItem::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    auctionItemId = Id64(dict, "auctionitemid");
    ownerId = Id64(dict, "ownerid");
    ownerAccountId = Id64(dict, "owneraccountid");
    ownerName = Str(dict, "ownername");
    buyerId = Id64(dict, "buyerid");
    buyerAccountId = Id64(dict, "buyeraccountid");
    buyerName = Str(dict, "buyername");
    basePrice = uint32_t(dict->GetInt("baseprice"));
    uniquePrice = uint32_t(dict->GetInt("uniqueprice"));
    bidPrice = uint32_t(dict->GetInt("bidprice"));
    passTime = uint32_t(dict->GetInt("passtime"));
    duration = uint32_t(dict->GetInt("duration"));
    operationId = dict->GetInt("opid");
    bool present = false;
    std::unique_ptr<CItemInstance> made = LoadInstance(dict, &present);
    // On failure the plain fields already hold the new values while the old item is still in
    // place, so a caller should discard the record. The old item is released only once its
    // successor exists.
    if (!made) return false;
    Release(item);
    item = std::move(made);
    return true;
}

namespace {

// Writes the keys that Save and SaveNetItem have in common. The listing's own id is not among
// them, although Load reads it from "auctionitemid".
void SaveListingKeys(SAuctionItem& a, qv_base::QvDict* dict) {
    dict->GetOrAdd("ownerid")->SetInt64(int64_t(a.ownerId));
    dict->GetOrAdd("owneraccountid")->SetInt64(int64_t(a.ownerAccountId));
    dict->GetOrAdd("buyerid")->SetInt64(int64_t(a.buyerId));
    dict->GetOrAdd("buyeraccountid")->SetInt64(int64_t(a.buyerAccountId));
    dict->GetOrAdd("ownername")->SetString(a.ownerName);
    dict->GetOrAdd("buyername")->SetString(a.buyerName);
    // Prices and times are stored as signed numbers and cast back by Load. A price of 3000000000
    // is kept as -1294967296 and returns unchanged.
    dict->GetOrAdd("baseprice")->SetInt(int32_t(a.basePrice));
    dict->GetOrAdd("uniqueprice")->SetInt(int32_t(a.uniquePrice));
    dict->GetOrAdd("bidprice")->SetInt(int32_t(a.bidPrice));
    dict->GetOrAdd("passtime")->SetInt(int32_t(a.passTime));
    dict->GetOrAdd("duration")->SetInt(int32_t(a.duration));
}

}  // namespace

bool SAuctionItem::Save(qv_base::QvDict* dict) {
    if (!dict || !item) return false;
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    // The item is serialized before any key is set, so an item that cannot be written leaves the
    // dict as it was.
    if (!item->SerializeDatabase(&packet) || packet.IsError()) return false;
    SaveListingKeys(*this, dict);
    dict->GetOrAdd("opid")->SetInt(operationId);
    return StoreInstance(dict, packet);
}

// Differs from Save in two ways: the item is stored in its network form and no "opid" is written.
// Load expects the database form under the same key.
bool SAuctionItem::SaveNetItem(qv_base::QvDict* dict) {
    if (!dict || !item) return false;
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (!item->SerializeNet(&packet) || packet.IsError()) return false;
    SaveListingKeys(*this, dict);
    return StoreInstance(dict, packet);
}

void SAuctionItem::ReleaseItem() { Release(item); }

// ---- storage entries ----

SAuctionStorageItem::SAuctionStorageItem(const SAuctionStorageItem& o)
    : storageItemId(o.storageItemId), dbId(o.dbId), limitTime(o.limitTime), type(o.type), reason(o.reason),
      description(o.description), money(o.money), item(CloneOf(o.item)) {}

SAuctionStorageItem& SAuctionStorageItem::operator=(const SAuctionStorageItem& o) {
    if (this != &o) *this = SAuctionStorageItem(o);
    return *this;
}

bool SAuctionStorageItem::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    packet->Serialize(storageItemId);
    packet->Serialize(type);
    packet->Serialize(reason);
    packet->Serialize(dbId);
    packet->Serialize(limitTime);
    packet->SerializeString(description);
    // The type decides what follows the common fields: an amount for money, an item for an item
    // entry, nothing for other types. TYPE_NONE is refused, but only after the common fields have
    // gone through the packet.
    if (packet->IsError() || type == TYPE_NONE) return false;
    if (type == TYPE_MONEY) {
        packet->Serialize(money);
        return !packet->IsError();
    }
    if (type == TYPE_ITEM) return SerializeItem(item, packet) && !packet->IsError();
    return !packet->IsError();
}

bool SAuctionStorageItem::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    storageItemId = Id64(dict, "storageitemid");
    dbId = Id64(dict, "dbid");
    description = Str(dict, "strdesc");
    limitTime = uint32_t(dict->GetInt("limittime"));
    type = uint8_t(dict->GetInt("bytetype"));
    reason = uint8_t(dict->GetInt("bytereason"));
    money = uint32_t(dict->GetInt("money"));
    if (type == TYPE_NONE) return false;
    if (type != TYPE_ITEM) return true;
    bool present = false;
    std::unique_ptr<CItemInstance> made = LoadInstance(dict, &present);
    // Missing bytes fail the load, but bytes from which no item can be made do not: the entry is
    // then kept with an empty item. Callers must expect a null item even after a true result.
    if (!present) return false;
    Release(item);
    item = std::move(made);
    return true;
}

bool SAuctionStorageItem::Save(qv_base::QvDict* dict) {
    if (!dict || type == TYPE_NONE) return false;
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (type == TYPE_ITEM) {
        if (!item || !item->SerializeDatabase(&packet) || packet.IsError()) return false;
    } else {
        // An entry without an item still stores a packet, so "instance" is filled for each saved
        // type. Load returns before reading it in that case.
        packet.WriteString("");
    }
    dict->GetOrAdd("dbid")->SetInt64(int64_t(dbId));
    dict->GetOrAdd("strdesc")->SetString(description);
    dict->GetOrAdd("limittime")->SetInt(int32_t(limitTime));
    dict->GetOrAdd("bytetype")->SetInt(type);
    dict->GetOrAdd("bytereason")->SetInt(reason);
    dict->GetOrAdd("money")->SetInt(int32_t(money));
    return StoreInstance(dict, packet);
}

void SAuctionStorageItem::ReleaseItem() { Release(item); }

SAuctionStorageItem SAuctionStorageItem::Create(int32_t kind, uint64_t dbId, uint8_t reason, uint32_t duration,
                                                uint32_t money, std::unique_ptr<CItemInstance> item,
                                                const std::string& description) {
    // Takes ownership of the item whatever the kind. It is kept only for an item entry and
    // released for money or an unknown kind, and the money argument is ignored for an item entry.
    SAuctionStorageItem entry;
    if (kind != TYPE_ITEM && kind != TYPE_MONEY) {
        Release(item);
        return entry;
    }
    entry.type = uint8_t(kind);
    entry.dbId = dbId;
    entry.reason = reason;
    entry.description = description;
    // The limit is a point in time, not a span: created at second 1000 with a duration of 600, the
    // entry holds 1600.
    entry.limitTime = qv_base::qvNowSeconds + duration;
    if (kind == TYPE_ITEM) {
        entry.item = std::move(item);
    } else {
        entry.money = money;
        Release(item);
    }
    return entry;
}

// ---- browse requests ----

bool SAuctionQuery::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    packet->SerializeString(name);
    packet->Serialize(minLevel);
    packet->Serialize(maxLevel);
    packet->Serialize(color);
    packet->Serialize(school);
    packet->Serialize(flag);
    packet->Serialize(itemClass);
    packet->Serialize(itemSubClass);
    packet->Serialize(page);
    return !packet->IsError();
}

// ---- the user's data ----

namespace {

template <class T>
bool WriteGroup(QvMemPacket* packet, std::vector<T>& list, uint32_t limit) {
    // The count goes first because ReadGroup needs it to know where the group ends. Records past
    // the limit are left out without an error.
    uint32_t count = uint32_t(std::min<size_t>(list.size(), limit));
    packet->Serialize(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!list[i].Serialize(packet)) return false;
    return !packet->IsError();
}

template <class T>
bool ReadGroup(QvMemPacket* packet, std::vector<T>& list) {
    // The old items are released before anything is read, so a failed read does not bring the
    // former list back. Records read before the failure stay in the list.
    for (T& record : list) record.ReleaseItem();
    list.clear();
    uint32_t count = 0;
    packet->Serialize(count);
    if (packet->IsError()) return false;
    const int32_t left = packet->GetByteLimit() - packet->GetBytePos();
    // Bounds the count by the bytes left before any record is read. If a record took at least 40
    // bytes and 100 were left, a count of 3 would be refused, since 100 / 40 is 2.
    if (count > uint32_t(left / T::MIN_NET_BYTES)) {
        AuctionLogError("SUserAuction::Unserialize: the record count is more than the message holds\n");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        T record;
        if (!record.Serialize(packet)) {
            AuctionLogError("SUserAuction::Unserialize: a record failed to read; the rest of the list is dropped\n");
            record.ReleaseItem();
            return false;
        }
        // Moving hands the item over; a copy would clone it through the item system.
        list.push_back(std::move(record));
    }
    return true;
}

// Replaces the record with the same id or appends a new one, and returns true either way. The
// member pointer lets listings and storage entries share the code although their id fields differ.
template <class T, class Id>
bool SetRecord(std::vector<T>& list, const T& record, Id id) {
    for (T& present : list) {
        if (present.*id == record.*id) {
            // A caller may pass a reference to the very record in the list. Releasing its item
            // first would then destroy the data about to be copied.
            if (&present != &record) {
                present.ReleaseItem();
                present = record;
            }
            return true;
        }
    }
    list.push_back(record);
    return true;
}

bool RemoveListing(std::vector<SAuctionItem>& list, uint64_t id) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->auctionItemId != id) continue;
        // Erasing alone would destroy the item without telling the item system. The loop returns
        // right after the erase because the iterator is no longer valid.
        it->ReleaseItem();
        list.erase(it);
        return true;
    }
    return false;
}

}  // namespace

bool SUserAuction::Serialize(QvMemPacket* packet, uint8_t kind) {
    if (!packet) return false;
    if (kind != LIST_ALL && kind != LIST_OWN && kind != LIST_BID && kind != LIST_STORAGE) {
        AuctionLogError("SUserAuction::Serialize: unknown list kind refused\n");
        return false;
    }
    // The kind byte tells Unserialize which groups follow, in the fixed order own, bid, storage.
    // Only storage has a real cap.
    packet->Serialize(kind);
    if ((kind == LIST_ALL || kind == LIST_OWN) && !WriteGroup(packet, m_OwnItems, UINT32_MAX)) return false;
    if ((kind == LIST_ALL || kind == LIST_BID) && !WriteGroup(packet, m_BidItems, UINT32_MAX)) return false;
    if ((kind == LIST_ALL || kind == LIST_STORAGE) && !WriteGroup(packet, m_Storage, MAX_STORAGE)) return false;
    return !packet->IsError();
}

bool SUserAuction::Unserialize(QvMemPacket* packet) {
    if (!packet) return false;
    uint8_t kind = 0;
    packet->Serialize(kind);
    if (packet->IsError()) return false;
    if (kind != LIST_ALL && kind != LIST_OWN && kind != LIST_BID && kind != LIST_STORAGE) {
        AuctionLogError("SUserAuction::Unserialize: unknown list kind refused\n");
        return false;
    }
    // Lists that the kind does not name keep their content, so a LIST_BID message replaces the
    // bids alone. If a later group fails, the earlier ones have already been replaced.
    if ((kind == LIST_ALL || kind == LIST_OWN) && !ReadGroup(packet, m_OwnItems)) return false;
    if ((kind == LIST_ALL || kind == LIST_BID) && !ReadGroup(packet, m_BidItems)) return false;
    if ((kind == LIST_ALL || kind == LIST_STORAGE) && !ReadGroup(packet, m_Storage)) return false;
    return true;
}

bool SUserAuction::SetOwnItem(const SAuctionItem& item) {
    return SetRecord(m_OwnItems, item, &SAuctionItem::auctionItemId);
}

bool SUserAuction::SetBidItem(const SAuctionItem& item) {
    return SetRecord(m_BidItems, item, &SAuctionItem::auctionItemId);
}

bool SUserAuction::SetStorageItem(const SAuctionStorageItem& item) {
    return SetRecord(m_Storage, item, &SAuctionStorageItem::storageItemId);
}

// Unlike SetOwnItem it never adds a record. The match uses the id argument, and the record then
// takes over all of the item's fields, including its id.
bool SUserAuction::UpdateOwnItem(uint64_t id, const SAuctionItem& item) {
    for (SAuctionItem& present : m_OwnItems) {
        if (present.auctionItemId != id) continue;
        if (&present != &item) {
            present.ReleaseItem();
            present = item;
        }
        return true;
    }
    return false;
}

bool SUserAuction::RemoveOwnItem(uint64_t id) { return RemoveListing(m_OwnItems, id); }
bool SUserAuction::RemoveBidItem(uint64_t id) { return RemoveListing(m_BidItems, id); }

// ---- the dialogue entries ----

std::string CAuctionEntry::BuildText() {
    return "<Line/><Line><Items> <Item type=\"TEXT\" font=\"" + Text("font_title") + "\" fontsize=\"" +
           Text("font_s_17") + "\" text=\"" + Text("msg_auction_hlink") +
           "\" hlink=\"String:auction:NA?NA=0\" /> </Items></Line>";
}

bool CAuctionEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    // The text is the same for each creature, so both arguments are ignored. False means that the
    // buffer is missing or too small.
    return CopyText(BuildText(), buffer, size);
}

std::string CAuctionGetEntry::BuildText() {
    return "<Line/><Line><Items> <Item type=\"TEXT\" font=\"" + Text("font_title") + "\" fontsize=\"" +
           Text("font_s_17") + "\" text=\"" + Text("msg_auction_get_link") +
           "\" hlink=\"String:auction_get:NA?NA=0\" /> </Items></Line>";
}

bool CAuctionGetEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    return CopyText(BuildText(), buffer, size);
}

// Registers a factory per keyword, each making a new entry object when called. The results of the
// registrations are deliberately ignored.
void RegisterAuctionEntries() {
    (void)RegisterNpcEntry(CAuctionEntry::KEYWORD, [] { return std::make_unique<CAuctionEntry>(); });
    (void)RegisterNpcEntry(CAuctionGetEntry::KEYWORD, [] { return std::make_unique<CAuctionGetEntry>(); });
}
