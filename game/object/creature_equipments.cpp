/*
 * Gates the equipment events on one flag, with a replay over the filled slots that calls the base
 * directly and so ignores the flag.
 */
#include "creature_equipments.h"

void CCreatureWornEquipments::NotifyWorn(int32_t reason) {
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        if (GetEquipment(slot) != nullptr) CCreatureEquipments::OnEquipped(slot, reason);
}

void CCreatureWornEquipments::OnEquipmentChanged(int32_t a, int32_t b) {
    if (m_bNotify) CCreatureEquipments::OnEquipmentChanged(a, b);
}

void CCreatureWornEquipments::OnEquipped(int32_t slot, int32_t reason) {
    if (m_bNotify) CCreatureEquipments::OnEquipped(slot, reason);
}

void CCreatureWornEquipments::OnUnequipped(int32_t slot, uint64_t guid, bool notify, int32_t reason) {
    // The base call runs either way; the flag only mutes it.
    CCreatureEquipments::OnUnequipped(slot, guid, notify && m_bNotify, reason);
}
