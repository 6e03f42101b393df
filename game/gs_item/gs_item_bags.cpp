// Bag positions of the items a container holds.
#include "gs_item_containers.h"

// Tries the slots in ascending order, so the lowest unused position comes back. A full bag gives
// the position one past its last slot, not an error.
int32_t CItemContainer::FreeBagPos(int32_t bag) const {
    const SBag& held = m_Bags[size_t(bag)];
    for (int32_t slot = 0; slot < held.m_nSlots; ++slot) {
        const int32_t pos = MakeBagPos(bag, slot);
        bool used = false;
        for (const std::unique_ptr<CItemInstance>& item : held.m_Items) used = used || item->m_nBagPos == pos;
        if (!used) return pos;
    }
    return MakeBagPos(bag, held.m_nSlots);
}

CItemInstance* CItemContainer::FindItem(int32_t bagPos) const {
    // The high 16 bits carry the bag number plus one, so 0x00020003 lies in bag 1.
    const int32_t bag = (bagPos >> 16) - 1;
    if (bagPos <= 0 || bag < 0 || bag >= int32_t(m_Bags.size())) return nullptr;
    for (const std::unique_ptr<CItemInstance>& item : m_Bags[size_t(bag)].m_Items)
        if (item->m_nBagPos == bagPos) return item.get();
    return nullptr;
}
