/*
 * Connects a creature's item bags with events, time, rent and the saved record. Changes in the
 * bags pass through hooks that send events, while an optional rules object supplies the creature,
 * rent, mount and timers. A use spans two calls: ItemUseBegin remembers the position, and
 * ItemUseEnd reports and clears it. Cooldowns sit in one map, as ticks while the game runs and as
 * seconds in the record. Save writes bags and cooldowns under separate keys; Load reads the
 * cooldowns first, because it copies their ends onto the loaded items.
 */
#include "gs_item_container.h"

#include "gs_item_system.h"
#include "gs_release_skill_side.h"
#include "qv_clock.h"
#include "gs_item_events_impl.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"

using qv_base::QvMemPacket;

// Adds no bags and takes no rules object; whoever builds the container this way adds the bags, as
// the bank does.
CItemContainer::CItemContainer(CGameSystemImp* itemSystem, CGameCreature* owner)
    : m_pSystem(itemSystem), m_pOwner(owner) {}

CItemContainer::CItemContainer(IItemOwner* owner)
    : m_pOwner(owner ? owner->GetCreature() : nullptr), m_pRules(owner) {
    InitDefaultBags();
}

// Bags have to be removed before this point: in a base destructor, virtual calls no longer reach
// the hooks of a derived class.
CItemContainer::~CItemContainer() {
    if (GetBagCount() > 0)
        qv_base::qvLogBaseError("[CItemContainer::~CItemContainer] \xCE\xB4\xCF\xD4\xCA\xBD\xB5\xF7\xD3\xC3" "Destroy\n");
}

void CItemContainer::InitDefaultBags() {
    RemoveAllBags();
    // Bag 0 gets kind 0 and bag 1 gets kind 1, each with 5 x 6 = 30 cells.
    for (uint8_t kind : {uint8_t(0), uint8_t(1)}) {
        auto bag = std::make_unique<CItemBag>(5, 6);
        bag->m_Kind = kind;
        AddBag(bag);
    }
}

uint32_t CItemContainer::GetTick() const { return m_pClock ? m_pClock->TickMs() : qv_base::qvNowTick; }

// Picks its source by the same test as GetTick, so a set clock drives both; SerializeCooldowns
// converts between the two and needs them to advance together.
uint32_t CItemContainer::GetSeconds() const {
    return m_pClock ? uint32_t(m_pClock->TimeSeconds()) : GetItemSystem()->GetNow();
}

CGameCreature* CItemContainer::GetOwner() const {
    // The creature may still have been null when the constructor asked for it, so the rules object
    // is asked again on each call.
    return m_pOwner ? m_pOwner : m_pRules ? m_pRules->GetCreature() : nullptr;
}

// Returning false lets a check store its translated message and leave in one statement.
bool CItemContainer::Fail(const char* key) {
    m_LastError = GetItemText(key);
    return false;
}

bool CItemContainer::CanAddItem(CItemInstance* item) {
    // Cleared first, so that a check that passes does not leave an earlier refusal's message
    // behind.
    m_LastError.clear();
    const CItemClass* cls = item ? item->GetItemClass() : nullptr;
    if (!cls) return Fail("MSG_ITEM_FULL");
    int32_t b = 0, r = 0, c = 0;
    // Room is tested before the one-per-owner rule, so a full bag reports "full" even for an item
    // that the second rule would refuse too.
    if (!FindFreeSlotByKind(item, &b, &r, &c)) return Fail("MSG_ITEM_FULL");
    if (cls->m_bSingle && FindItemByClassId(cls->ID)) return Fail("MSG_ITEM_SINGLE");
    return true;
}

void CItemContainer::OnItemUpdate(int32_t bag, int32_t row, int32_t column, int32_t change, int32_t reason) {
    SendItemEvent(g_evbag_item_update, GetOwner(), bag, row, column, change, reason);
}

void CItemContainer::OnItemExchangeGrid(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                                        int32_t column2) {
    SendItemEvent(g_evbag_item_exchange_grid, GetOwner(), bag, row, column, bag2, row2, column2);
}

void CItemContainer::OnItemBeforeRemove(CItemInstance*, int32_t bag, int32_t row, int32_t column, int32_t reason) {
    SendItemEvent(g_evbag_item_before_remove, GetOwner(), bag, row, column, reason);
}

void CItemContainer::OnItemRemoved(int32_t bag, int32_t row, int32_t column, uint64_t guid, int32_t classId,
                                   int32_t reason) {
    // A 64-bit argument travels by address.
    SendItemEvent(g_evbag_item_removed, GetOwner(), bag, row, column, &guid, classId, reason);
}

// The item's runtime id is read without a test, here and in OnItemAdded, so both need a real item.
void CItemContainer::OnItemBeforeAdd(CItemInstance* item, int32_t bag, int32_t row, int32_t column, int32_t reason) {
    SendItemEvent(g_evbag_item_before_add, GetOwner(), bag, row, column, item->m_RuntimeId, reason);
}

void CItemContainer::OnItemAdded(CItemInstance* item, int32_t bag, int32_t row, int32_t column, int32_t reason) {
    SendItemEvent(g_evbag_item_added, GetOwner(), bag, row, column, item->m_RuntimeId, reason);
}

void CItemContainer::OnItemLevelUp(int32_t bag, int32_t row, int32_t column) {
    SendItemEvent(g_evbag_item_level_up, GetOwner(), bag, row, column);
}

void CItemContainer::OnTimer(int32_t timerId) {
    if (timerId == TIMER_PRACTICE) {
        DoPracticeStep();
    } else if (timerId == TIMER_COMPOSE && m_ComposeId != 0) {
        // The id stays set while the compose ends and the event is sent, and is cleared only
        // afterwards. A compose tick that arrives with id 0 is ignored.
        const uint16_t id = m_ComposeId;
        const bool ok = ComposeItemEnd(id);
        SendItemEvent(g_evitem_compose_end, GetOwner(), id, int32_t(ok ? 1 : 0));
        m_ComposeId = 0;
        KillTimer(TIMER_COMPOSE);
    }
}

void CItemContainer::SetTimer(int32_t timerId, int32_t intervalMs) {
    // Only the two known timers are passed on, and without a rules object the request does
    // nothing.
    if (m_pRules && (timerId == TIMER_PRACTICE || timerId == TIMER_COMPOSE))
        m_pRules->SetContainerTimer(timerId, intervalMs);
}

void CItemContainer::KillTimer(int32_t timerId) {
    if (m_pRules && (timerId == TIMER_PRACTICE || timerId == TIMER_COMPOSE)) m_pRules->KillContainerTimer(timerId);
}

int32_t CItemContainer::GetCooldownKey(int32_t classId) {
    const CItemClass* cls = GetItemSystem()->FindItemClass(classId);
    // Classes with the same nonzero TypeCDId share one cooldown: if two classes both have 7, using
    // either one blocks both under key 7. Otherwise, or for an unknown class, the class id is the
    // key.
    return cls && cls->m_ReleaseParam.TypeCDId != 0 ? cls->m_ReleaseParam.TypeCDId : classId;
}

uint32_t CItemContainer::GetCooldownEnd(int32_t classId) const {
    const auto it = m_Cooldowns.find(GetCooldownKey(classId));
    // 0 stands for "no cooldown", and SerializeCooldowns treats an end tick of 0 the same way.
    return it == m_Cooldowns.end() ? 0 : it->second;
}

void CItemContainer::SetCooldownEnd(int32_t classId, uint32_t endTick) { m_Cooldowns[GetCooldownKey(classId)] = endTick; }

void CItemContainer::ItemUseBegin(int32_t bag, int32_t row, int32_t column, const SReleaseTarget* target) {
    // Remembered before the item is looked up, so ItemUseEnd reports this position even if the
    // cell turns out to be empty.
    m_UsingPos = {bag, row, column};
    CItemInstance* item = GetItem(m_UsingPos);
    if (!item) return;
    const CItemClass* cls = item->GetItemClass();
    if (cls && cls->m_ReleaseParam.PublicCDTime > 0)
        GetReleaseSkillSide().SetPublicCD(GetOwner(), cls->m_ReleaseParam.PublicCDTime);
    SendItemEvent(g_evitem_use_begin, GetOwner(), bag, row, column, static_cast<const void*>(target));
}

void CItemContainer::ItemUseEnd(int32_t result) {
    const SReleaseTarget* target = GetReleaseSkillSide().GetUseEndTarget(GetOwner());
    const SItemPos pos = m_UsingPos;
    // Cleared before the events go out, so if a listener starts another use, the position it
    // stores is not wiped afterwards.
    m_UsingPos = SItemPos{};
    SendItemEvent(g_evitem_use_end, GetOwner(), pos.bag, pos.row, pos.column, result, static_cast<const void*>(target));
    SendItemEvent(g_evitem_after_use, GetOwner(), pos.bag, pos.row, pos.column, result, static_cast<const void*>(target));
}

bool CItemContainer::IsBagExpired(int32_t bag) const {
    const CItemBag* held = GetBag(bag);
    // Bag 0, task bags and containers whose owner is not a user do not expire. All other bags
    // share one rent time, and a rent of 0 or one ending this very second does not count as
    // expired.
    if (!held || held->IsTaskBag() || bag <= 0 || !m_pRules || !m_pRules->IsUser()) return false;
    const uint32_t rent = m_pRules->GetBagRentTime();
    return rent != 0 && rent < GetSeconds();
}

bool CItemContainer::IsExpiredBagOf(const CItemInstance* item) const {
    const SItemPos pos = item ? FindItemPos(item->m_RuntimeId) : SItemPos{};
    // An item that is null or not in these bags gives false.
    return pos.bag >= 0 && IsBagExpired(pos.bag);
}

bool CItemContainer::CanTradeItem(const CItemInstance* item) const {
    if (!item || !item->CanTrade()) return false;
    if (m_pRules && item->m_RuntimeId == m_pRules->GetMountItemId()) return false;
    if (!GetReleaseSkillSide().IsItemFree(GetOwner(), item)) return false;
    const SItemPos pos = FindItemPos(item->m_RuntimeId);
    const CItemBag* bag = GetBag(pos.bag);
    if (!bag || bag->IsTaskBag() || IsBagExpired(pos.bag)) return false;
    // An expired item cannot be traded. CanSellItem has no such test, so expiry alone does not
    // stop a sale to a shop.
    return !IsItemExpired(item);
}

bool CItemContainer::CanSellItem(const CItemInstance* item) const {
    if (!item || !item->CanSellToShop()) return false;
    if (m_pRules && item->m_RuntimeId == m_pRules->GetMountItemId()) return false;
    if (!GetReleaseSkillSide().IsItemFree(GetOwner(), item)) return false;
    const SItemPos pos = FindItemPos(item->m_RuntimeId);
    const CItemBag* bag = GetBag(pos.bag);
    return bag && !bag->IsTaskBag() && !IsBagExpired(pos.bag);
}

namespace {

// Stores the packet's flat form under the key; false when it does not fit.
bool StoreFlat(qv_base::QvDict* dict, const char* key, const QvMemPacket& packet) {
    std::vector<uint8_t> flat(size_t(packet.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    if (!packet.SaveToBuffer(flat.data(), size)) return false;
    dict->SetBinary(key, flat.data(), size);
    return true;
}

// A reading packet over the key's flat form; null when the key is missing or empty.
std::unique_ptr<QvMemPacket> LoadFlat(qv_base::QvDict* dict, const char* key, bool* bad) {
    const void* data = nullptr;
    int32_t length = 0;
    *bad = false;
    // A missing key returns null with bad left false, which lets Load tell a new record from a
    // broken one.
    if (!dict->GetBinary(key, &data, &length) || !data || length <= 0) return nullptr;
    auto packet = std::make_unique<QvMemPacket>();
    if (!packet->LoadFromBuffer(data, length)) {
        *bad = true;
        return nullptr;
    }
    packet->BeginRead();
    return packet;
}

}  // namespace

bool CItemContainer::SerializeCooldowns(QvMemPacket* packet) {
    // Both times are read once, so all entries are converted against the same moment.
    const uint32_t nowTick = GetTick();
    const uint32_t nowSeconds = GetSeconds();
    if (packet->GetMode() != QvMemPacket::MODE_READ) {
        uint16_t count = uint16_t(std::min<size_t>(m_Cooldowns.size(), 0xFFFF));
        packet->Serialize(count);
        for (const auto& [key, endTick] : m_Cooldowns) {
            // The count has already been written, so the loop must stop at that number even if the
            // map holds more than 65535 entries.
            if (count-- == 0) break;
            int32_t k = key;
            // Unsigned difference: the tick wraps at 2^32; an end up to 2^31 ms ahead lies in the future.
            const uint32_t ahead = endTick - nowTick;
            // With the tick at 4294967000 and an end of 4704, ahead is 5000 despite the wrap; at
            // second 1000 the entry is stored as 1005. Fractions of a second are dropped, and a
            // cooldown that is over is stored as 0.
            int32_t end = endTick != 0 && ahead != 0 && ahead < 0x80000000u ? int32_t(ahead / 1000 + nowSeconds) : 0;
            packet->Serialize(k);
            packet->Serialize(end);
        }
        return !packet->IsError();
    }
    uint16_t count = 0;
    packet->Serialize(count);
    std::map<int32_t, uint32_t> read;
    for (uint16_t i = 0; i < count && !packet->IsError(); ++i) {
        int32_t key = 0, end = 0;
        packet->Serialize(key);
        packet->Serialize(end);
        // Time spent offline counts: an end of 1005 read at second 1002 leaves 3000 ms from the
        // current tick. Ends that have passed, and the stored 0, are skipped.
        if (!packet->IsError() && uint32_t(end) > nowSeconds)
            read[key] = (uint32_t(end) - nowSeconds) * 1000u + nowTick;
    }
    if (packet->IsError()) return false;
    // Merged only after the whole form was read, so a broken one changes nothing. The keys were
    // resolved when saved, so they go straight into the map, and entries under other keys stay.
    for (const auto& [key, end] : read) m_Cooldowns[key] = end;
    return true;
}

bool CItemContainer::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    if (!m_pRecord) m_pRecord = std::make_unique<QvMemPacket>(FORM_BYTES, FORM_BITS);
    QvMemPacket& packet = *m_pRecord;
    packet.BeginWrite();
    uint8_t version = RECORD_VERSION;
    packet.Serialize(version);
    if (!SerializeDatabase(&packet) || !StoreFlat(dict, "item", packet)) {
        qv_base::qvLogBaseError("[CItemContainer::Save] Serialize Error!\n");
        return false;
    }
    // The packet can be reused at once, because StoreFlat has already flattened the bags into a
    // buffer of its own.
    packet.BeginWrite();
    packet.Serialize(version);
    // If this part fails the result is false, although the bags have already been stored under
    // their key.
    if (!SerializeCooldowns(&packet) || !StoreFlat(dict, "itemcd", packet)) {
        qv_base::qvLogBaseError("[CItemContainer::Save] Cd Serialize Error!\n");
        return false;
    }
    return true;
}

bool CItemContainer::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    // Each key on its own: a record without cooldowns, or with broken ones,
    // still has its bags read (a default set would replace them on the next save).
    bool cooldownsOk = true;
    bool bad = false;
    if (std::unique_ptr<QvMemPacket> packet = LoadFlat(dict, "itemcd", &bad)) {
        uint8_t version = 0;
        packet->Serialize(version);
        cooldownsOk = SerializeCooldowns(packet.get());
    } else {
        cooldownsOk = !bad;
    }
    if (!cooldownsOk) qv_base::qvLogBaseError("[CItemContainer::Load] Cd Serialize Error!\n");
    // LoadFlat resets bad on entry, so a broken cooldown entry does not affect how the bags are
    // judged.
    std::unique_ptr<QvMemPacket> packet = LoadFlat(dict, "item", &bad);
    if (!packet) {
        // A broken entry is an error and gets no default bags; a missing one means a new record
        // and does.
        if (bad) {
            qv_base::qvLogBaseError("[CItemContainer::Load] Serialize Error!\n");
            return false;
        }
        InitDefaultBags();
        return cooldownsOk;
    }
    uint8_t version = 0;
    packet->Serialize(version);
    if (!SerializeDatabase(packet.get())) {
        qv_base::qvLogBaseError("[CItemContainer::Load] Serialize Error!\n");
        return false;
    }
    for (int32_t b = 0; b < GetBagCount(); ++b) {
        CItemBag& bag = *GetBag(b);
        for (int32_t r = 0; r < bag.GetRows(); ++r)
            for (int32_t c = 0; c < bag.GetColumns(); ++c)
                if (CItemInstance* item = bag.GetItem(r, c)) {
                    // Items carry their own copy of the cooldown end, so it is filled from the map
                    // through the shared key; items without an entry keep the value they have.
                    const auto it = m_Cooldowns.find(GetCooldownKey(item->m_ClassId));
                    if (it != m_Cooldowns.end()) item->m_CooldownEnd = it->second;
                }
    }
    return cooldownsOk;
}

bool ItemOperator::UseItem(IItemOwner* user, uint32_t runtimeId, const SReleaseTarget* target, int32_t flag) {
    CItemContainer* items = user ? user->GetItemContainer() : nullptr;
    int32_t b = 0, r = 0, c = 0;
    // The runtime id is turned into a position at the moment of use, so an item that has moved is
    // still found, and one no longer held gives false without reaching UseItemAt.
    if (!items || !items->FindItemSlot(runtimeId, &b, &r, &c)) return false;
    return UseItemAt(user, b, r, c, target, flag);
}
