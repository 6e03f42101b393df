#pragma once
// The item containers a creature owns: its bags (CItemContainer) and its
// thirteen equipment slots (CCreatureEquipments), bound to the "item" game
// system. This is the part the creature's packet forms call; items, bags and
// their operations join it here. Main thread only.
#include <cstdint>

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
    void Empty() {}
    CGameCreature* GetOwner() const { return m_pOwner; }
    CGameSystemImp* GetSystem() const { return m_pSystem; }

private:
    CGameSystemImp* m_pSystem;
    CGameCreature* m_pOwner;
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
    void Empty() {}
    // Weapon type of the item in slot 0; 0 when empty.
    int32_t GetWeaponType() const { return 0; }
    CGameCreature* GetOwner() const { return m_pOwner; }
    CGameSystemImp* GetSystem() const { return m_pSystem; }

private:
    CGameSystemImp* m_pSystem;
    CGameCreature* m_pOwner;
};
