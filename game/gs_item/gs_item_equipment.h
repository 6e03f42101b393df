#pragma once
// CCreatureEquipments: a creature's thirteen equipment slots (trumps, armour,
// rings, amulets). The equipment owns the items in its slots; putting one in
// applies what it gives the owner (class expressions, colour, smithing and gem
// attributes, trump talents as skills, suit bonuses) and taking it out takes
// exactly that back. It checks whether an item may be worn, chooses a slot,
// raises the equipment events, and has network, brief and database forms
// ("equipment" in the record). An item a reader cannot place is freed. The
// owner's values come through IItemOwner (none: the effects do nothing).
// Main thread only.
#include "gs_item_instance.h"
#include "gs_item_owner.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvDict;
class QvMemPacket;
}
class CGameCreature;
class CGameSystemImp;
struct SAttribAddtion;

class CCreatureEquipments {
public:
    static constexpr int32_t SLOT_COUNT = 13;
    static constexpr int32_t NO_SLOT = 13;
    static constexpr uint8_t RECORD_VERSION = 1;

    CCreatureEquipments(CGameSystemImp* itemSystem, CGameCreature* owner) : m_pSystem(itemSystem), m_pOwner(owner) {}
    explicit CCreatureEquipments(IItemOwner* owner);
    // Frees what is still worn, without events or effects.
    virtual ~CCreatureEquipments();
    CCreatureEquipments(const CCreatureEquipments&) = delete;
    CCreatureEquipments& operator=(const CCreatureEquipments&) = delete;

    void SetOwnerRules(IItemOwner* owner) { m_pRules = owner; }
    IItemOwner* GetOwnerRules() const { return m_pRules; }
    // Moves the equipment to another owner: what it wears comes off the old
    // owner's values and goes onto the new one's, each item's effects once
    // (equipment read aside without an owner joins its creature this way).
    void TakeOwner(IItemOwner* owner);
    // Off: items go in and out without acting on the owner.
    void SetEffectsEnabled(bool on) { m_bEffects = on; }
    CGameCreature* GetOwner() const;
    CGameSystemImp* GetSystem() const { return m_pSystem; }
    void SetSystem(CGameSystemImp* system) { m_pSystem = system; }
    const std::string& GetErrorText() const { return m_ErrorText; }

    virtual bool Load(qv_base::QvDict* dict);
    virtual bool Save(qv_base::QvDict* dict);
    virtual void OnEquipmentChanged(int32_t a, int32_t b);
    virtual void OnEquipped(int32_t slot, int32_t reason);
    virtual void OnBeforeUnequip(int32_t, int32_t) {}
    virtual void OnUnequipped(int32_t slot, uint64_t guid, bool notify, int32_t reason);

    CItemInstance* GetEquipment(int32_t slot) const;
    CItemInstance* FindEquipment(uint32_t runtimeId) const;
    int32_t FindSlot(uint32_t runtimeId) const;
    CItemInstance* FindByClassId(int32_t classId) const;
    int32_t FindSlotByGuid(uint64_t guid) const;
    CItemInstance* FindTrump(int32_t id) const;
    // 1000 when the item is not worn here.
    int32_t GetSlotLevelLimit(const CItemInstance* item) const;
    int32_t GetWeaponType() const;
    // The main trump's attack skill; without one the fallback the owner gives.
    int32_t GetNormalAttackSkill(int32_t fallback = 1) const;
    int32_t CountSuitItems(int32_t suitId) const;
    static std::string GetEquipPartName(int32_t slot);
    static bool IsAllowedInSlot(const CItemInstance* item, int32_t slot);
    static bool GetAllowedSlots(const CItemInstance* item, std::vector<int32_t>& out);
    int32_t GetEquipSlot(const CItemInstance* item) const;
    bool CanEquip(CItemInstance* item);

    // On success the equipment owns the item (pointer reset); on failure the caller keeps it.
    bool Equip(std::unique_ptr<CItemInstance>& item, int32_t slot, bool check, int32_t reason);
    bool EquipNew(std::unique_ptr<CItemInstance>& item, bool check, int32_t slot, int32_t reason);
    // Without delete the item is handed back through `out` (freed when out is null).
    bool Unequip(int32_t slot, bool deleteItem, bool notify, int32_t reason,
                 std::unique_ptr<CItemInstance>* out = nullptr);
    // False only when a worn item could not be taken off.
    bool UnequipAll(bool deleteItem, bool notify, int32_t reason);
    void ReleaseAll() { UnequipAll(true, true, 0); }
    // Puts an item into a slot without a check, freeing it when it cannot go there.
    void SetEquipment(int32_t slot, std::unique_ptr<CItemInstance> item);

    void PutInSlot(int32_t slot, std::unique_ptr<CItemInstance> item, bool attribs, bool talents, bool suit);
    std::unique_ptr<CItemInstance> RemoveFromSlot(int32_t slot, bool attribs, bool talents, bool suit);
    void ApplyItemEffects(CItemInstance* item, bool attribs, bool talents, bool suit, bool apply);
    void ApplyAttrib(CItemInstance* item, const SAttribAddtion* row, int32_t lineLimit, bool apply);

    // Byte 13, then per slot a presence byte and the item.
    bool Serialize(qv_base::QvMemPacket* packet);
    bool SerializeDatabase(qv_base::QvMemPacket* packet);
    bool SerializeBrief(qv_base::QvMemPacket* packet);

    uint8_t GetSlotLevelCap(int32_t slot) const { return slot >= 0 && slot < SLOT_COUNT ? m_SlotCaps[size_t(slot)] : 0; }
    // Sets a slot's cap directly (for an owner without level rules).
    void SetSlotLevelCap(int32_t slot, uint8_t cap) {
        if (slot >= 0 && slot < SLOT_COUNT) m_SlotCaps[size_t(slot)] = cap;
    }
    int32_t GetWeaponLevelLimit() const { return m_SlotCaps[0]; }

private:
    enum class EForm { Net, Database, Brief };
    bool SerializeForm(qv_base::QvMemPacket* packet, EForm form);
    bool Fail(const char* key);

    bool m_bEffects = true;
    std::array<uint8_t, SLOT_COUNT> m_SlotCaps{};
    std::array<std::unique_ptr<CItemInstance>, SLOT_COUNT> m_Equipments;
    CGameSystemImp* m_pSystem = nullptr;
    CGameCreature* m_pOwner = nullptr;
    IItemOwner* m_pRules = nullptr;
    std::string m_ErrorText;
};
