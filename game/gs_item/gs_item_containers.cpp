/*
 * Keeps a creature's items in bags and in fixed equipment slots, both of which own them through
 * unique_ptr. A bag is a list that may grow to its slot count, and adding tries to join a stack
 * before it takes a slot. Counting and removing work in pieces, so a stack of 5 counts as 5. Items
 * given a place also receive the holder's owner pointer. The packet form accepts no items: a
 * nonzero bag count or a set slot bit puts the packet in error.
 */
#include "gs_item_containers.h"

#include "qv_log.h"
#include "qv_mem_packet.h"

#include <algorithm>

using qv_base::QvMemPacket;

void CItemContainer::SerializePacket(QvMemPacket* packet) {
    uint8_t bags = 0;
    packet->Serialize(bags);
    if (packet->GetMode() == QvMemPacket::MODE_READ && bags != 0) {
        qv_base::qvLogBaseError("item container: %u bags in a packet, none can be held\n", bags);
        packet->SetError();
    }
}

void CCreatureEquipments::Serialize(QvMemPacket* packet) {
    uint8_t slots = SLOT_COUNT;
    packet->Serialize(slots);
    // The count must match before the slot bits are read, since the loop takes exactly SLOT_COUNT
    // of them.
    if (packet->GetMode() == QvMemPacket::MODE_READ && slots != SLOT_COUNT) {
        qv_base::qvLogBaseError("equipment: %u slots in a packet, expected %d\n", slots, SLOT_COUNT);
        packet->SetError();
        return;
    }
    // Each slot is a single bit, and the loop ends at the first error so that no bits are read
    // from a failed packet.
    for (int32_t slot = 0; slot < SLOT_COUNT && !packet->IsError(); ++slot) {
        uint32_t present = 0;
        packet->SerializeBits(&present, 1);
        if (present) {
            qv_base::qvLogBaseError("equipment: an item in slot %d, items cannot be held\n", slot);
            packet->SetError();
        }
    }
}

void CItemContainer::AddBag(int32_t type, int32_t slots) {
    SBag bag;
    bag.m_nType = type;
    // A negative slot count becomes 0, a bag that can take nothing.
    bag.m_nSlots = slots > 0 ? slots : 0;
    m_Bags.push_back(std::move(bag));
}

namespace {

// The pieces an item stands for: its count for a countable class, else one.
int32_t Pieces(const CItemInstance& item) {
    const CItemClass* row = item.GetItemClass();
    return row && row->m_bCountable ? item.m_Count : 1;
}

}  // namespace

// On success the caller's pointer is null, either because the item joined a stack or because it
// moved into a bag. On false the caller still owns it.
bool CItemContainer::AddItem(std::unique_ptr<CItemInstance>& item) {
    if (!item) return false;
    const CItemClass* row = item->GetItemClass();
    const int32_t maxStack = row ? std::max<int32_t>(1, row->m_MaxCount) : 1;
    for (SBag& bag : m_Bags) {
        for (std::unique_ptr<CItemInstance>& held : bag.m_Items) {
            // Only a whole item joins a stack; it is never split. With a maximum of 20, a stack of
            // 15 takes 5 more, while 6 would look for another stack or a free slot.
            if (row && row->m_bCountable && held->GetClassId() == item->GetClassId() &&
                held->m_Count + item->m_Count <= maxStack) {
                held->m_Count = uint8_t(held->m_Count + item->m_Count);
                item.reset();
                return true;
            }
        }
    }
    for (size_t b = 0; b < m_Bags.size(); ++b) {
        SBag& bag = m_Bags[b];
        if (int32_t(bag.m_Items.size()) < bag.m_nSlots) {
            // The fields are set before the move, after which item is null.
            item->m_pOwner = m_pOwner;
            item->m_nBagPos = FreeBagPos(int32_t(b));
            bag.m_Items.push_back(std::move(item));
            return true;
        }
    }
    return false;
}

int32_t CItemContainer::CountItems(int32_t classId) const {
    int32_t count = 0;
    for (const SBag& bag : m_Bags)
        for (const std::unique_ptr<CItemInstance>& item : bag.m_Items)
            if (item->GetClassId() == classId) count += Pieces(*item);
    return count;
}

int32_t CItemContainer::GetFreeSlotCount(bool normal, bool special) const {
    int32_t free = 0;
    for (const SBag& bag : m_Bags) {
        // Type 0 bags count under normal and bags of other types under special.
        if (bag.m_nType == 0 ? !normal : !special) continue;
        free += bag.m_nSlots - int32_t(bag.m_Items.size());
    }
    return free;
}

// Returns the pieces really removed, which may be fewer than asked. Taking 7 from stacks of 5 and
// 4 erases the first, leaves 2 in the second and returns 7.
int32_t CItemContainer::RemoveItems(int32_t classId, int32_t count, int32_t) {
    int32_t removed = 0;
    for (SBag& bag : m_Bags) {
        // The index advances only when the item stays, because erasing moves the next one into the
        // same place.
        for (size_t i = 0; i < bag.m_Items.size() && removed < count;) {
            CItemInstance& item = *bag.m_Items[i];
            if (item.GetClassId() != classId) {
                ++i;
                continue;
            }
            const int32_t pieces = Pieces(item);
            const int32_t take = std::min(count - removed, pieces);
            removed += take;
            if (take < pieces) item.m_Count = uint8_t(item.m_Count - take);
            if (take == pieces)
                bag.m_Items.erase(bag.m_Items.begin() + std::ptrdiff_t(i));
            else
                ++i;
        }
    }
    return removed;
}

void CCreatureEquipments::Empty() {
    for (std::unique_ptr<CItemInstance>& slot : m_Slots) slot.reset();
}

int32_t CCreatureEquipments::GetWeaponType() const {
    const CItemClass* row = m_Slots[0] ? m_Slots[0]->GetItemClass() : nullptr;
    return row ? row->m_WeaponType : 0;
}

CItemInstance* CCreatureEquipments::GetEquipment(int32_t slot) const {
    return slot >= 0 && slot < SLOT_COUNT ? m_Slots[slot].get() : nullptr;
}

// Takes ownership. The slot's previous item is destroyed, a null item empties the slot, and an
// item sent to an invalid slot is destroyed on return.
void CCreatureEquipments::SetEquipment(int32_t slot, std::unique_ptr<CItemInstance> item) {
    if (slot < 0 || slot >= SLOT_COUNT) return;
    if (item) item->m_pOwner = m_pOwner;
    m_Slots[slot] = std::move(item);
}

// Finds the slot by runtime id, not by pointer. A null item or one not equipped gets 1000.
int32_t CCreatureEquipments::GetSlotLevelLimit(const CItemInstance* item) const {
    if (!item) return 1000;
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (m_Slots[slot] && m_Slots[slot]->m_RuntimeId == item->m_RuntimeId) return m_SlotCaps[slot];
    return 1000;
}
