#pragma once
// CItemReleaseSide: the item side's answers to the skill rules
// (IReleaseItemSide) from a creature's item container and equipment. The
// game objects own those, so a lookup given at construction finds them; the
// game registers one side at start-up. Main thread only.
#include "gs_release_item_side.h"

class CCreatureEquipments;
class CItemContainer;

// A creature's item holders; either may be null.
struct SItemHolders {
    CItemContainer* items = nullptr;
    CCreatureEquipments* equipments = nullptr;
};
using ItemHolderLookup = SItemHolders (*)(const CGameCreature* creature);

class CItemReleaseSide final : public IReleaseItemSide {
public:
    explicit CItemReleaseSide(ItemHolderLookup lookup) : m_lookup(lookup) {}

    bool IsItemInUse(const CGameCreature* creature) const override;
    int32_t GetTrumpLevelForSkill(const CGameCreature* creature, int32_t skillId) const override;
    void OnItemReleaseEnd(CGameCreature* creature, int32_t endReason) override;
    CItemInstance* FindItemByRuntimeId(CGameCreature* creature, int32_t runtimeId) const override;
    void StartItemCooldown(CGameCreature* creature, CItemInstance* item, uint32_t end) override;

private:
    SItemHolders Find(const CGameCreature* creature) const {
        return creature && m_lookup ? m_lookup(creature) : SItemHolders{};
    }

    ItemHolderLookup m_lookup;
};
