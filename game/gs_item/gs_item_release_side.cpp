/*
 * Answers the skill rules from a creature's container and equipment, which each call looks up
 * afresh through Find. A missing holder gives a neutral answer: not in use, level -1, null, or no
 * action. Starting a cooldown is the one call that spreads over several items.
 */
#include "gs_item_release_side.h"

#include "gs_item_containers.h"
#include "gs_item_system.h"

bool CItemReleaseSide::IsItemInUse(const CGameCreature* creature) const {
    const SItemHolders held = Find(creature);
    return held.items && held.items->GetUsingItem() != nullptr;
}

int32_t CItemReleaseSide::GetTrumpLevelForSkill(const CGameCreature* creature, int32_t skillId) const {
    const SItemHolders held = Find(creature);
    const CItemInstance* trump = held.equipments ? held.equipments->FindTrump(skillId) : nullptr;
    return trump ? trump->m_UpgradeLevel : -1;
}

void CItemReleaseSide::OnItemReleaseEnd(CGameCreature* creature, int32_t endReason) {
    const SItemHolders held = Find(creature);
    if (held.items) held.items->ItemUseEnd(endReason);
}

CItemInstance* CItemReleaseSide::FindItemByRuntimeId(CGameCreature* creature, int32_t runtimeId) const {
    const SItemHolders held = Find(creature);
    // Id 0 means no item, so it is never searched for.
    return held.items && runtimeId != 0 ? held.items->FindItem(uint32_t(runtimeId)) : nullptr;
}

void CItemReleaseSide::StartItemCooldown(CGameCreature* creature, CItemInstance* item, uint32_t end) {
    if (!item) return;
    // Set before the lookup, so the item gets its cooldown even when the creature has no
    // container.
    item->m_CooldownEnd = end;
    const SItemHolders held = Find(creature);
    if (!held.items) return;
    held.items->SetCooldownEnd(item->m_ClassId, end);
    const CItemClass* cls = item->GetItemClass();
    // Type 0 means no shared cooldown. Without the test for it below, all items of type 0 would
    // cool down together.
    const int32_t typeId = cls ? cls->m_ReleaseParam.TypeCDId : 0;
    for (int32_t b = 0; b < held.items->GetBagCount(); ++b) {
        const CItemBag* bag = held.items->GetBag(b);
        for (int32_t r = 0; bag && r < bag->GetRows(); ++r)
            for (int32_t c = 0; c < bag->GetColumns(); ++c) {
                CItemInstance* other = bag->GetItem(r, c);
                const CItemClass* otherCls = other ? other->GetItemClass() : nullptr;
                if (!otherCls) continue;
                if (other->m_ClassId == item->m_ClassId || (typeId != 0 && otherCls->m_ReleaseParam.TypeCDId == typeId))
                    other->m_CooldownEnd = end;
            }
    }
}
