#pragma once
// The item containers a creature owns: its bags (CItemContainer) and its
// thirteen equipment slots (CCreatureEquipments), bound to the "item" game
// system. This is the part the creature's packet forms call; items, bags and
// their operations join it here. Main thread only.
#include "gs_item_system.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

class CGameCreature;
class CGameSystemImp;

class CItemContainer {
public:
    CItemContainer(CGameSystemImp* itemSystem, CGameCreature* owner) : m_pSystem(itemSystem), m_pOwner(owner) {}
    virtual ~CItemContainer() = default;
    CItemContainer(const CItemContainer&) = delete;
    CItemContainer& operator=(const CItemContainer&) = delete;

    // The whole network form: a byte with the bag count, then the bags. Bags
    // are not held yet, so a reader refuses a count above 0 (packet error).
    virtual void SerializePacket(qv_base::QvMemPacket* packet);
    // Deletes every bag and its items.
    void Empty() { m_Bags.clear(); }
    CGameCreature* GetOwner() const { return m_pOwner; }
    CGameSystemImp* GetSystem() const { return m_pSystem; }

    // Adds an empty bag of that type (0 normal, others special) and slot count.
    void AddBag(int32_t type, int32_t slots);
    // Puts the item into the first bag that takes it (onto a stack of the
    // same class first); the bags own it then. False (the caller keeps the
    // item) when no bag takes it.
    [[nodiscard]] bool AddItem(std::unique_ptr<CItemInstance>& item);
    // Total count of the class over all bags.
    int32_t CountItems(int32_t classId) const;
    // Empty slots of the normal bags (type 0) and/or the special bags.
    int32_t GetFreeSlotCount(bool normal, bool special) const;
    // Removes up to count items of the class, stack by stack; the number removed.
    int32_t RemoveItems(int32_t classId, int32_t count, int32_t reason);

    // Bag positions: never 0; bag index + 1 in the high 16 bits, the slot in
    // the low 16. AddItem gives a new item the first free slot of its bag.
    static int32_t MakeBagPos(int32_t bag, int32_t slot) { return ((bag + 1) << 16) | (slot & 0xFFFF); }
    // The item at a bag position, or null (also for an empty slot or a position outside the bags).
    CItemInstance* FindItem(int32_t bagPos) const;

private:
    struct SBag {
        int32_t m_nType = 0;
        int32_t m_nSlots = 0;
        std::vector<std::unique_ptr<CItemInstance>> m_Items;
    };
    // The first bag position of that bag that no item holds.
    int32_t FreeBagPos(int32_t bag) const;
    CGameSystemImp* m_pSystem;
    CGameCreature* m_pOwner;
    std::vector<SBag> m_Bags;
};

class CCreatureEquipments {
public:
    static constexpr int32_t SLOT_COUNT = 13;

    CCreatureEquipments(CGameSystemImp* itemSystem, CGameCreature* owner)
        : m_pSystem(itemSystem), m_pOwner(owner) {}
    CCreatureEquipments(const CCreatureEquipments&) = delete;
    CCreatureEquipments& operator=(const CCreatureEquipments&) = delete;

    // A byte with the slot count (13), then one bit per slot and, when set,
    // the item. Items are not held yet: a reader refuses a set bit.
    void Serialize(qv_base::QvMemPacket* packet);
    // The same with the brief item form.
    void SerializeBrief(qv_base::QvMemPacket* packet) { Serialize(packet); }
    void Empty();
    // Weapon type of the item class in slot 0; 0 when empty.
    int32_t GetWeaponType() const;
    CGameCreature* GetOwner() const { return m_pOwner; }
    CGameSystemImp* GetSystem() const { return m_pSystem; }

    // The item in a slot 0..12, or null.
    CItemInstance* GetEquipment(int32_t slot) const;
    // Puts an item into a slot (the equipment owns it); an item already there is deleted.
    void SetEquipment(int32_t slot, std::unique_ptr<CItemInstance> item);
    // The level cap of the slot that holds the item (by runtime id); 1000 when not equipped here.
    int32_t GetSlotLevelLimit(const CItemInstance* item) const;
    uint8_t GetSlotLevelCap(int32_t slot) const { return slot >= 0 && slot < SLOT_COUNT ? m_SlotCaps[slot] : 0; }
    void SetSlotLevelCap(int32_t slot, uint8_t cap) {
        if (slot >= 0 && slot < SLOT_COUNT) m_SlotCaps[slot] = cap;
    }
    // The weapon level limit (the cap of slot 0).
    int32_t GetWeaponLevelLimit() const { return m_SlotCaps[0]; }

private:
    CGameSystemImp* m_pSystem;
    CGameCreature* m_pOwner;
    std::unique_ptr<CItemInstance> m_Slots[SLOT_COUNT];
    uint8_t m_SlotCaps[SLOT_COUNT] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
};
