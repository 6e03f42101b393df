#pragma once
// IReleaseItemSide: what the skill rules ask of a creature's items (its bags
// and equipment). The item library implements it and the game registers that
// at start-up (SetReleaseItemSide); until then, and in tests of the skill
// rules alone, a neutral side answers: no item in use, no trump, no item
// found. Creatures and items are opaque here. Main thread only.
#include <cstdint>

class CGameCreature;
class CItemInstance;

class IReleaseItemSide {
public:
    virtual ~IReleaseItemSide() = default;

    // The creature's item container has an item in use.
    virtual bool IsItemInUse(const CGameCreature*) const { return false; }
    // The upgrade level of the creature's worn trump that lists the skill; -1 without one.
    virtual int32_t GetTrumpLevelForSkill(const CGameCreature*, int32_t /*skillId*/) const { return -1; }
    // The release of an item use ended with the reason: the use ends.
    virtual void OnItemReleaseEnd(CGameCreature*, int32_t /*endReason*/) {}
    // An item in the creature's bags by runtime id; null when it is not there.
    virtual CItemInstance* FindItemByRuntimeId(CGameCreature*, int32_t /*runtimeId*/) const { return nullptr; }
    // An item release's cooldown: the item, its class in the item container and
    // every carried item sharing the class's TypeCDId (or class) end at end.
    virtual void StartItemCooldown(CGameCreature*, CItemInstance*, uint32_t /*end*/) {}
};

// Never null: a neutral side until one is registered.
IReleaseItemSide& GetReleaseItemSide();
// Borrowed; null goes back to the neutral side.
void SetReleaseItemSide(IReleaseItemSide* side);
