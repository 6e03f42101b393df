/*
 * Moves corpse loot between packets, memory and players' bags. Reads go into scratch objects first
 * (a local drop, an SDropListRecord, or a scratch list with a vector), so a refused read leaves
 * the target as it was. A held drop lies in m_lstItems until a pick or TakeItem moves it to
 * m_lstTaken, with m_nItemCount counted down alongside. PickDropItem ties this together: it finds
 * the drop, pays the money or hands over the item, and only then takes the drop off the corpse.
 * Owners are kept twice, on the list and on each drop, and a pick consults the drop's own.
 */
#include "gs_npc_drop.h"

#include "game_user.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_chat_send.h"
#include "gs_item_container.h"
#include "gs_npc_rules.h"
#include "misc_formatter.h"
#include "npc_wire.h"
#include "qv_log.h"

#include <algorithm>

using qv_base::QvMemPacket;

// Defaulted here rather than in the header, which only forward-declares CItemInstance: destroying
// the unique_ptr m_pItem needs the complete type.
SDropItem::SDropItem() = default;
SDropItem::~SDropItem() = default;
SDropItem::SDropItem(SDropItem&&) noexcept = default;
SDropItem& SDropItem::operator=(SDropItem&&) noexcept = default;

bool SDropItem::Serialize(QvMemPacket* packet) {
    if (packet == nullptr || packet->IsError()) return false;
    using npc_wire::Le;
    if (!npc_wire::IsReading(packet)) {
        // Tested before the first byte goes out, so an item drop without its item adds nothing to
        // the packet.
        if (m_wKind == KIND_ITEM && m_pItem == nullptr) return false;
        for (int32_t* v : {&m_nId, &m_nServerValueA}) Le(packet, *v);
        Le(packet, m_wKind);
        for (int32_t* v : {&m_nAmount, &m_nOwnerOnly, &m_nServerValueB, &m_nServerValueC, &m_nServerValueD, &m_nTaken})
            Le(packet, *v);
        if (m_wKind == KIND_ITEM && !m_pItem->SerializeNet(packet)) return false;
        return !packet->IsError();
    }
    // Filled from the packet in place of this drop, which changes only in the final move, after
    // every check has passed.
    SDropItem read;
    for (int32_t* v : {&read.m_nId, &read.m_nServerValueA}) Le(packet, *v);
    Le(packet, read.m_wKind);
    for (int32_t* v : {&read.m_nAmount, &read.m_nOwnerOnly, &read.m_nServerValueB, &read.m_nServerValueC,
                       &read.m_nServerValueD, &read.m_nTaken})
        Le(packet, *v);
    // Checked before the kind is used: after a short read the fields need not hold anything the
    // sender wrote.
    if (packet->IsError()) return false;
    if (read.m_wKind != KIND_MONEY && read.m_wKind != KIND_ITEM) {
        // Money and items are all a corpse carries; what else a record names cannot be shown or taken.
        qv_base::qvLogBaseError("drop %d refused: kind %d is neither money nor an item\n", read.m_nId, read.m_wKind);
        packet->SetError();
        return false;
    }
    // The item's bytes directly follow the fixed fields, so it must be read now for the next drop
    // in a loot message to start at the right place.
    if (read.m_wKind == KIND_ITEM) {
        read.m_pItem = GetItemSystem()->CreateItemFromPacket(packet, false);
        if (read.m_pItem == nullptr || read.m_pItem->GetClassId() == 0) {
            qv_base::qvLogBaseError("drop %d refused: its item cannot be read\n", read.m_nId);
            read.m_pItem.reset();
            packet->SetError();
            return false;
        }
    }
    // Owners are not part of the wire form. Without this line the move below would replace this
    // drop's owners with the empty list of the freshly read one.
    read.m_lstOwners = std::move(m_lstOwners);
    *this = std::move(read);
    return true;
}

bool SDropItem::IsOwner(uint64_t dbId) const {
    return std::any_of(m_lstOwners.begin(), m_lstOwners.end(), [&](const SDropOwner& o) { return o.m_nDbId == dbId; });
}

bool SDropItem::RemoveOwner(uint64_t dbId) {
    const auto it =
        std::find_if(m_lstOwners.begin(), m_lstOwners.end(), [&](const SDropOwner& o) { return o.m_nDbId == dbId; });
    if (it == m_lstOwners.end()) return false;
    m_lstOwners.erase(it);
    return true;
}

bool CNpcDropList::Serialize(QvMemPacket* packet) {
    if (packet == nullptr) return false;
    using npc_wire::Le;
    if (!npc_wire::IsReading(packet)) {
        m_bFromNetwork = false;
        // The count travels as one byte, and m_lstOwners is public, so it may be longer than
        // AddOwner allows. Without the cap 256 owners would be written as 0; with it the first 255
        // are sent, and the loop below uses the same number.
        uint8_t owners = uint8_t(std::min<size_t>(m_lstOwners.size(), MAX_OWNERS));
        Le(packet, m_nBodyDuration);
        Le(packet, m_nDeathTime);
        Le(packet, m_nItemCount);
        Le(packet, owners);
        for (uint8_t i = 0; i < owners; ++i) {
            Le(packet, m_lstOwners[i].m_nDbId);
            Le(packet, m_lstOwners[i].m_nObjectId);
        }
        Le(packet, m_nLootValue1);
        Le(packet, m_nLootValue2);
        return !packet->IsError();
    }
    // Read aside into a kept record; the list takes it only when all of it was there.
    static SDropListRecord record;
    if (!ReadRecord(packet, record)) return false;
    TakeRecord(record);
    return true;
}

bool CNpcDropList::ReadRecord(QvMemPacket* packet, SDropListRecord& out) {
    using npc_wire::Le;
    if (packet == nullptr || packet->IsError() || !npc_wire::IsReading(packet)) return false;
    uint8_t owners = 0;
    if (!Le(packet, out.m_nBodyDuration) || !Le(packet, out.m_nDeathTime) || !Le(packet, out.m_nItemCount) ||
        !Le(packet, owners))
        return false;
    constexpr int32_t OWNER_BYTES = 12;
    // Each owner takes 12 bytes (8 for the database id, 4 for the object id) and the two loot
    // values 4 more, so 2 owners need at least 28 bytes. Testing this before the resize keeps a
    // false count from being filled with owners that are not there.
    if (out.m_nItemCount < 0 || int32_t(owners) * OWNER_BYTES + 4 > npc_wire::BytesLeft(packet)) {
        qv_base::qvLogBaseError("drop list refused: %d drops, %u owners with %d bytes left\n", out.m_nItemCount,
                                unsigned(owners), npc_wire::BytesLeft(packet));
        packet->SetError();
        return false;
    }
    // The record may still hold the owners of an earlier read or of the list it was last swapped
    // with; the resize and the loop below replace them all.
    out.m_lstOwners.resize(owners);
    for (SDropOwner& owner : out.m_lstOwners) {
        Le(packet, owner.m_nDbId);
        Le(packet, owner.m_nObjectId);
    }
    Le(packet, out.m_nLootValue1);
    return Le(packet, out.m_nLootValue2) && !packet->IsError();
}

void CNpcDropList::TakeRecord(SDropListRecord& record) {
    m_nBodyDuration = record.m_nBodyDuration;
    m_nDeathTime = record.m_nDeathTime;
    m_nItemCount = record.m_nItemCount;
    // Swapped, not copied, so the kept record gets the list's old storage and the next read can
    // reuse it.
    m_lstOwners.swap(record.m_lstOwners);
    m_nLootValue1 = record.m_nLootValue1;
    m_nLootValue2 = record.m_nLootValue2;
    m_bFromNetwork = true;
}

uint64_t CNpcDropList::FindOwner(const CGameUser* user) const {
    // 0 stands for "no owner", both for a null user and for a player who is not listed.
    if (user == nullptr) return 0;
    const uint64_t dbId = uint64_t(user->GetDbId());
    const auto it = std::find_if(m_lstOwners.begin(), m_lstOwners.end(),
                                 [&](const SDropOwner& o) { return o.m_nDbId == dbId; });
    return it != m_lstOwners.end() ? it->m_nDbId : 0;
}

bool CNpcDropList::IsOwnerWithItems(const CGameUser* user) const {
    // Goes by m_nItemCount, not by the drops held, so it also answers for a list that has received
    // only its record.
    return user != nullptr && m_nItemCount > 0 &&
           std::any_of(m_lstOwners.begin(), m_lstOwners.end(),
                       [&](const SDropOwner& o) { return o.m_nDbId == uint64_t(user->GetDbId()); });
}

bool CNpcDropList::AddOwner(uint64_t dbId, int32_t objectId) {
    // Keeps the list within what the record's byte count can carry.
    if (m_lstOwners.size() >= size_t(MAX_OWNERS)) return false;
    for (const SDropOwner& o : m_lstOwners)
        if (o.m_nDbId == dbId) return false;
    m_lstOwners.push_back(SDropOwner{dbId, objectId});
    return true;
}

bool CNpcDropList::SerializeWithItems(QvMemPacket* packet) {
    if (packet == nullptr || packet->IsError()) return false;
    using npc_wire::Le;
    if (!npc_wire::IsReading(packet)) {
        // The count is a signed byte: 128 drops would be written as -128, which the reading side
        // refuses. Unlike surplus owners, surplus drops are not cut off; the whole write is
        // refused before any byte goes out.
        if (m_lstItems.size() > size_t(MAX_LOOT)) return false;
        if (!Serialize(packet)) return false;
        int8_t count = int8_t(m_lstItems.size());
        Le(packet, count);
        for (const std::unique_ptr<SDropItem>& item : m_lstItems)
            if (!item->Serialize(packet)) return false;
        return !packet->IsError();
    }
    // Read aside: the record into a scratch list, the drops into a scratch
    // vector; the list takes them only when all of it was there.
    CNpcDropList record;
    if (!record.Serialize(packet)) return false;
    // Separates two messages: one that ends after the record keeps the present drops, while one
    // with a count byte of 0 empties the list.
    const bool hasLoot = npc_wire::BytesLeft(packet) > 0;
    std::vector<std::unique_ptr<SDropItem>> loot;
    if (hasLoot) {
        int8_t count = 0;
        if (!Le(packet, count)) return false;
        // Each drop needs at least its 34 fixed bytes, so a count of 3 with fewer than 102 bytes
        // left is refused before anything is reserved.
        if (count < 0 || int32_t(count) * SDropItem::FIXED_BYTES > npc_wire::BytesLeft(packet)) {
            qv_base::qvLogBaseError("loot refused: %d drops with %d bytes left\n", int32_t(count),
                                    npc_wire::BytesLeft(packet));
            packet->SetError();
            return false;
        }
        loot.reserve(size_t(count));
        for (int8_t i = 0; i < count; ++i) {
            auto item = std::make_unique<SDropItem>();
            if (!item->Serialize(packet)) return false;
            loot.push_back(std::move(item));
        }
    }
    m_nBodyDuration = record.m_nBodyDuration;
    m_nDeathTime = record.m_nDeathTime;
    m_nItemCount = record.m_nItemCount;
    m_lstOwners = std::move(record.m_lstOwners);
    m_nLootValue1 = record.m_nLootValue1;
    m_nLootValue2 = record.m_nLootValue2;
    m_bFromNetwork = true;
    if (hasLoot) {
        // Sets the count just taken from the record back to 0, and AddItem counts it up again. If
        // the record says 5 but three drops came, two of them with the same id, the count ends at
        // 2. Taken drops are not touched.
        ClearItems();
        for (std::unique_ptr<SDropItem>& item : loot) (void)AddItem(std::move(item));
    }
    return true;
}

bool CNpcDropList::AddItem(std::unique_ptr<SDropItem> item) {
    if (item == nullptr) return false;
    // Ids must stay unique because lookups stop at the first match. The drop is passed by value,
    // so a refused one is destroyed on return, together with its item.
    if (FindItem(item->m_nId) != nullptr) {
        qv_base::qvLogBaseError("Drop Item Add Error: Id Repeated [%d]\n", item->m_nId);
        return false;
    }
    m_lstItems.push_back(std::move(item));
    ++m_nItemCount;
    return true;
}

SDropItem* CNpcDropList::FindItem(int32_t id) const {
    // Searches only drops still lying here. The pointer stays the list's property; it survives
    // TakeItem, which moves just the owning pointer, but not DeleteItem or ClearItems.
    for (const std::unique_ptr<SDropItem>& item : m_lstItems)
        if (item->m_nId == id) return item.get();
    return nullptr;
}

bool CNpcDropList::TakeItem(int32_t id) {
    const auto it = std::find_if(m_lstItems.begin(), m_lstItems.end(),
                                 [&](const std::unique_ptr<SDropItem>& item) { return item->m_nId == id; });
    if (it == m_lstItems.end()) {
        qv_base::qvLogBaseError("RemoveItem Error: Id Cannot be Found [%d]\n", id);
        return false;
    }
    // Moved out before the erase, which would otherwise destroy the drop and invalidate the
    // iterator.
    m_lstTaken.push_back(std::move(*it));
    m_lstItems.erase(it);
    --m_nItemCount;
    return true;
}

void CNpcDropList::ClearItems() {
    m_lstItems.clear();
    m_nItemCount = 0;
}

bool CNpcDropList::DeleteItem(int32_t id) {
    const auto it = std::find_if(m_lstItems.begin(), m_lstItems.end(),
                                 [&](const std::unique_ptr<SDropItem>& item) { return item->m_nId == id; });
    if (it == m_lstItems.end()) {
        qv_base::qvLogBaseError("RemoveItem Error: Id Cannot be Found [%d]\n", id);
        return false;
    }
    // Destroys the drop instead of keeping it in m_lstTaken, so pointers from FindItem to it
    // dangle afterwards.
    m_lstItems.erase(it);
    --m_nItemCount;
    return true;
}

void CNpcDropList::ReleaseItems() {
    // A taken drop's item went to its taker with the hand-out; what is left here is the list's.
    for (std::unique_ptr<SDropItem>& taken : m_lstTaken) (void)taken->m_pItem.release();
    m_lstTaken.clear();
    m_lstItems.clear();
    m_nItemCount = 0;
}

bool CNpcDropList::AddOwner(const CGameUser* user) {
    if (user == nullptr) return false;
    if (FindOwner(user) != 0) {
        qv_base::qvLogBaseError("AddOwner Error: Id Repeated [%d]\n", int32_t(user->GetDbId()));
        return false;
    }
    // The other overload checks again for a repeat and for a full list; a full list answers false
    // without a log line.
    return AddOwner(uint64_t(user->GetDbId()), user->GetId());
}

bool CNpcDropList::RemoveOwner(const CGameUser* user) {
    if (user == nullptr) return false;
    const uint64_t dbId = uint64_t(user->GetDbId());
    const auto it = std::find_if(m_lstOwners.begin(), m_lstOwners.end(),
                                 [&](const SDropOwner& o) { return o.m_nDbId == dbId; });
    if (it == m_lstOwners.end()) {
        qv_base::qvLogBaseError("RemoveOwner Error: Id Cannot be Found [%d]\n", int32_t(dbId));
        return false;
    }
    // Affects the corpse's owners only; the owner lists of the single drops stay as they are.
    m_lstOwners.erase(it);
    return true;
}

void CNpcDropList::AddKey(int32_t key) {
    if (std::find(m_lstKeys.begin(), m_lstKeys.end(), key) != m_lstKeys.end()) return;
    m_lstKeys.push_back(key);
    // m_nKeyCount mirrors the size of m_lstKeys, so both must change together here and in
    // RemoveKey.
    ++m_nKeyCount;
}

void CNpcDropList::RemoveKey(int32_t key) {
    const auto it = std::find(m_lstKeys.begin(), m_lstKeys.end(), key);
    if (it == m_lstKeys.end()) return;
    // One erase is enough, since AddKey never stores a key twice.
    m_lstKeys.erase(it);
    --m_nKeyCount;
}

namespace {

// The bags' reason for an item picked from a corpse.
constexpr int32_t PICK_REASON = 3;

// amount x rate, a negative rate counting as 0, truncated into the money range.
uint32_t ScaledMoney(uint32_t amount, double rate) {
    const double value = double(amount) * std::max(rate, 0.0);
    // Capped before the cast, because converting a double beyond the integer's range is undefined.
    // A share of 83 at rate 1.5 gives 124.5 and pays 124.
    return value >= double(CGameCreature::MONEY_MAX) ? uint32_t(CGameCreature::MONEY_MAX) : uint32_t(value);
}

// The item handed to the user's bags, the NPC kind noted as its source.
bool GiveItem(CGameUser* user, std::unique_ptr<CItemInstance>& item) {
    // The item comes by reference, so after a refusal PickDropItem can put it back on the corpse.
    CItemContainer* bags = user->GetItems();
    if (bags == nullptr || item == nullptr) return false;
    return bags->AddItem(item, nullptr, nullptr, nullptr, false, PICK_REASON);
}

}  // namespace

int32_t CNpcDropList::PickDropItem(CGameUser* user, int32_t dropId) {
    SDropItem* drop = FindItem(dropId);
    if (drop == nullptr || user == nullptr) return PICK_NO_DROP;
    if (drop->m_nTaken != 0) return PICK_BUSY;
    // Anything that is not an item ends here and leaves the corpse as PICK_MONEY, but only the
    // money kind pays out.
    if (drop->m_wKind != SDropItem::KIND_ITEM) {
        if (drop->m_wKind == SDropItem::KIND_MONEY) {
            const uint32_t amount = uint32_t(drop->m_nAmount);
            std::vector<CGameUser*>& team = m_scratchTeam;
            GetNpcRules().GetTeamInRange(user, MONEY_SHARE_RANGE, team);
            // With one member or none in the team list, the user gets the whole amount.
            if (team.size() > 1) {
                // Whole division, the remainder is not paid: 250 among 3 gives 83 each. The floor
                // of 1 can pay out more than was lying there: 2 among 4 gives 1 each.
                const uint32_t share = std::max<uint32_t>(1, amount / uint32_t(team.size()));
                for (CGameUser* member : team) {
                    // The rate is each member's own, so equal shares can pay differently; a result
                    // of 0 is skipped.
                    const uint32_t money = ScaledMoney(share, member->GetMoneyRate());
                    if (money > 0) (void)member->AddMoney(money, 0, 0);
                }
            } else {
                const uint32_t money = ScaledMoney(amount, user->GetMoneyRate());
                if (money > 0) (void)user->AddMoney(money, 0, 0);
            }
        }
        (void)TakeItem(dropId);
        return PICK_MONEY;
    }
    if (drop->m_pItem == nullptr) return PICK_NO_DROP;
    CItemContainer* bags = user->GetItems();
    const CItemInstance* lying = drop->m_pItem.get();
    int32_t bag = 0, row = 0, column = 0;
    // The slot found is not used further; only whether one exists counts. The task item search
    // runs only when the ordinary one fails.
    const bool room = bags != nullptr && (bags->FindFreeSlotFor(lying, &bag, &row, &column) ||
                                          bags->FindFreeSlotForTaskItem(lying, &bag, &row, &column));
    // Room is tested before ownership, so a player with full bags gets the chat line and
    // PICK_BAGS_FULL even for a drop that is not theirs.
    if (!room || !bags->CanAddItem(drop->m_pItem.get())) {
        // Binding to a const reference keeps the temporary string alive until the block ends, so
        // why.c_str() is still valid in the call below.
        const std::string& why = bags != nullptr ? bags->GetLastError() : std::string();
        ChatSend(7, why.c_str(), user->GetId(), 0, 18);
        return PICK_BAGS_FULL;
    }
    const uint64_t dbId = uint64_t(user->GetDbId());
    if (drop->m_nOwnerOnly != 0) {
        if (!drop->IsOwner(dbId)) return PICK_NOT_OWNER;
        // The original stays on the corpse for the other owners. An owner is struck off only after
        // the copy reached the bags, so each can take it once and a failed try can be repeated.
        // With two owners, the first pick leaves the drop lying and the second takes it away.
        std::unique_ptr<CItemInstance> copy = GetItemSystem()->CloneItem(drop->m_pItem.get());
        if (!GiveItem(user, copy)) return PICK_BAGS_FULL;
        (void)drop->RemoveOwner(dbId);
        if (drop->m_lstOwners.empty()) (void)TakeItem(dropId);
        return PICK_ITEM;
    }
    // Moved out so the bags can take over the item itself; until they accept it, the drop has
    // none.
    std::unique_ptr<CItemInstance> item = std::move(drop->m_pItem);
    if (!GiveItem(user, item)) {
        drop->m_pItem = std::move(item);   // the bags refused it: it stays on the corpse
        return PICK_BAGS_FULL;
    }
    (void)TakeItem(dropId);
    return PICK_ITEM;
}

int32_t FormatMediaText(char* buffer, int32_t size, const char* format, const char* first, const char* second,
                        const char* third) {
    // The size is tested while still signed; a negative one would become a huge buffer length in
    // the unsigned cast below.
    if (buffer == nullptr || size <= 0 || format == nullptr) return -1;
    return FormatText(buffer, unsigned(size), format, first ? first : "", second ? second : "", third ? third : "");
}
