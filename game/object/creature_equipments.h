#pragma once
// A creature's equipment as the object model keeps it: the item logic's
// equipment whose change notifications (the equipped, unequipped and changed
// events the item client and the presentation listen to) can be held back
// while a record is read, and raised once per worn item when it is whole.
// Main thread only.
#include "gs_item_equipment.h"

class CCreatureWornEquipments : public CCreatureEquipments {
public:
    using CCreatureEquipments::CCreatureEquipments;

    // Off: items go in and out without raising the equipment events.
    void SetNotify(bool on) { m_bNotify = on; }
    bool GetNotify() const { return m_bNotify; }
    // Raises "equipment_item_equiped" once for every worn slot, in slot order.
    void NotifyWorn(int32_t reason);

    void OnEquipmentChanged(int32_t a, int32_t b) override;
    void OnEquipped(int32_t slot, int32_t reason) override;
    void OnUnequipped(int32_t slot, uint64_t guid, bool notify, int32_t reason) override;

private:
    bool m_bNotify = true;
};
