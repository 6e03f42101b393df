// Composition, decomposition, identification and fusion.
#include "gs_item_container.h"

#include "game_formula.h"
#include "gs_item_system.h"
#include "gs_release_skill_side.h"
#include "gs_item_events_impl.h"
#include "qv_log.h"
#include "qv_math.h"

#include <algorithm>

namespace {

// Checks and carries out the operations that turn bag items into something else: making a product
// from a recipe, breaking an item down, raising an item's identified lines with a scroll, and
// merging one trump into another. Composition runs in two halves, ComposeBegin recording the
// recipe and ComposeItemEnd making the product, with StopCompose for giving up; the others finish
// in one call. Most checks work on runtime ids and most operations on bag positions, running the
// check themselves when asked. Whatever is still needed from an item is read before that item
// leaves the bags.
bool IsTrump(const CItemInstance* item) {
    const int32_t type = item ? item->GetItemType() : 0;
    return type == 1 || type == 2;
}

}  // namespace

// Serves both halves of a composition: ComposeBegin passes checkCounter true, ComposeItemEnd
// false, so an operation counter that has dropped to zero in between does not block the product.
bool CItemContainer::CanCompose(int32_t recipeId, bool checkCounter) {
    m_LastError.clear();
    if (!m_pRules) return false;
    if (checkCounter && m_pRules->GetItemOpCounter() < 1) return Fail("MSG_USE_ERROR_OTHER");
    if (m_pRules->IsRiding()) return Fail("MSG_RIDE_OPERROR");
    const CItemComposeMgr* mgr = GetItemSystem()->GetComposeMgr();
    const SItemCompose* recipe = mgr ? mgr->Find(recipeId) : nullptr;
    // An unknown recipe is refused without a message: the error text was cleared above and Fail is
    // not called.
    if (!recipe) return false;
    const int32_t skillLevel = GetReleaseSkillSide().GetSkillLevel(GetOwner(), recipe->NeedSkill);
    // The negative level has to be tested first, since it is also below any normal requirement.
    // With NeedSkillLev 3, a level of -1 gives ERROR1 and a level of 2 gives ERROR2.
    if (skillLevel < 0) return Fail("MSG_LIFESKILL_ERROR1");
    if (skillLevel < recipe->NeedSkillLev) return Fail("MSG_LIFESKILL_ERROR2");
    for (size_t i = 0; i < recipe->Materials.size() && i < recipe->MaterialNums.size(); ++i)
        if (CountItems(recipe->Materials[i]) < recipe->MaterialNums[i]) return Fail("MSG_LIFESKILL_ERROR3");
    // The slots are counted while the materials still lie in the bags, so a recipe that would
    // empty a slot by using up a stack still needs one free slot beforehand.
    if (GetFreeSlotCount(true, false) <= 0) return Fail("MSG_LIFESKILL_ERROR4");
    return true;
}

// Only records the recipe and raises the event; materials stay untouched until ComposeItemEnd,
// which checks them again. The id is kept in 16 bits, and 0 stands for no composition in
// StopCompose, so recipe ids must lie in 1 to 65535.
bool CItemContainer::ComposeBegin(int32_t recipeId, bool check) {
    const CItemComposeMgr* mgr = GetItemSystem()->GetComposeMgr();
    if (!mgr || !mgr->Find(recipeId)) return false;
    if (check && !CanCompose(recipeId, true)) return false;
    m_ComposeId = uint16_t(recipeId);
    SendItemEvent(g_evitem_compose_begin, GetOwner(), m_ComposeId);
    return true;
}

void CItemContainer::StopCompose() {
    if (m_ComposeId == 0) return;
    // The event carries the recipe id, so it has to be sent before the id is reset.
    SendItemEvent(g_evitem_compose_end, GetOwner(), m_ComposeId, int32_t(0));
    m_ComposeId = 0;
    KillTimer(TIMER_COMPOSE);
}

// Works from the recipeId given to it, not from m_ComposeId, and neither reads nor resets the
// recorded id.
bool CItemContainer::ComposeItemEnd(int32_t recipeId) {
    const CItemComposeMgr* mgr = GetItemSystem()->GetComposeMgr();
    const SItemCompose* recipe = mgr ? mgr->Find(recipeId) : nullptr;
    if (!recipe || !CanCompose(recipeId, false)) return false;
    uint32_t lifetime = 0;
    int32_t bind = 0, level = 0, upgrade = 0;
    // Recipe 17 hands the state of its first material on to the product. This must be read before
    // the materials are removed below. The lifetime is what remains: expiry 5000 at second 4200
    // gives 800, while an expiry already reached gives 0.
    if (recipeId == 17 && !recipe->Materials.empty()) {
        if (const CItemInstance* first = FindItemByClassId(recipe->Materials[0])) {
            const uint32_t now = GetSeconds();
            if (first->m_ExpireTime > now) lifetime = first->m_ExpireTime - now;
            bind = first->m_Bind;
            level = first->m_Level;
            upgrade = first->m_UpgradeLevel;
        }
    }
    // The chances are whole percentages: 100 always wins, 0 never.
    int32_t color = 0;
    // Colours are tried in turn and the first win ends the loop, so a later rate applies only to
    // what the earlier ones left. With 20 for colour 1, 50 for colour 2 and 0 for the rest, the
    // odds are 20% for colour 1, 40% for colour 2 and 40% for colour 0.
    for (int32_t c = 1; c <= 7 && color == 0; ++c)
        if (RandomChance(recipe->ColorRate[size_t(c)] / 100.0)) color = c;
    std::unique_ptr<CItemInstance> product = GetItemSystem()->CreateItem(recipe->Product, color, bind, level, lifetime);
    if (!product) {
        qv_base::qvLogBaseError("[CItemContainer::ComposeItemEnd] product %d cannot be made, nothing taken\n",
                                recipe->Product);
        return false;
    }
    if (upgrade > 0) product->SetUpgradeLevel(uint8_t(upgrade));
    // Refused before any material is taken: a product without room costs nothing.
    if (!CanAddItem(product.get())) {
        qv_base::qvLogBaseError("[CItemContainer::ComposeItemEnd] Add Item Error!\n");
        GetItemSystem()->DeleteItem(product);
        return false;
    }
    // Pairs materials with amounts up to the shorter list, as CanCompose does, so that what is
    // taken matches what was checked.
    for (size_t i = 0; i < recipe->Materials.size() && i < recipe->MaterialNums.size(); ++i) {
        const int32_t removed = RemoveItemsByClass(recipe->Materials[i], recipe->MaterialNums[i], ITEM_REASON_COMPOSE);
        if (removed < recipe->MaterialNums[i])
            qv_base::qvLogBaseError("[CItemContainer::ComposeItemEnd] Error in compose (matCount = %d)\n",
                                    recipe->MaterialNums[i]);
    }
    if (!AddItem(product, nullptr, nullptr, nullptr, false, ITEM_REASON_COMPOSE)) {
        qv_base::qvLogBaseError("[CItemContainer::ComposeItemEnd] Add Item Error!\n");
        GetItemSystem()->DeleteItem(product);
        return false;
    }
    return true;
}

// Reserves one slot per product, without counting on stacking. The extra stands for slots the
// caller is about to free: with 2 slots free and extra 1, three products fit and four do not.
bool CItemContainer::CanPutItems(const std::vector<int32_t>& classIds, int32_t extra) {
    if (GetFreeSlotCount(true, false) + extra >= int32_t(classIds.size())) return true;
    return Fail("MSG_ITEM_CANNOT_PUT");
}

// Runs its checks inline, there being no separate Can method, and keeps all of them ahead of
// RemoveItemAt. The products are rolled early because the roll needs the item and the room check
// needs the result.
bool CItemContainer::DecomposeItem(int32_t bag, int32_t row, int32_t column) {
    m_LastError.clear();
    if (!m_pRules) return false;
    if (m_pRules->GetItemOpCounter() <= 0) return Fail("MSG_USE_ERROR_OTHER");
    CItemInstance* item = GetItem(bag, row, column);
    if (!item) return false;
    // A trump counts with the higher of its equip level and its item level plus extra level. Equip
    // level 20, item level 30 and extra 5 require 35; another kind of item with equip level 20
    // requires 20.
    const int32_t required = IsTrump(item)
                                 ? std::max(GetEquipLevel(item), item->GetItemLevel() + GetItemExtraLevel(item))
                                 : GetEquipLevel(item);
    const int32_t skill = GetReleaseSkillSide().GetSkillLevel(GetOwner(), 18);
    if (skill < 0) return false;
    if (GetDecomposeLevelLimit(skill) < required) return Fail("MSG_DECOMP_ERROR4");
    std::vector<int32_t> products;
    if (const CItemDecomposeMgr* mgr = GetItemSystem()->GetDecomposeMgr())
        mgr->RollProducts(GetOwner(), item, products);
    if (products.empty()) return Fail("MSG_DECOMP_ERROR1");
    if (item->m_Bind == 1) return Fail("MSG_DECOMP_ERROR3");
    // The 1 is the slot that the decomposed item itself gives up in the next step.
    if (!CanPutItems(products, 1)) return Fail("MSG_DECOMP_ERROR2");
    // The item pointer must not be used from here on; the event below gets by with the level
    // stored in required.
    RemoveItemAt(bag, row, column, ITEM_REASON_DECOMPOSE);
    for (int32_t classId : products)
        if (!AddItemByClass(classId, nullptr, nullptr, nullptr, true, ITEM_REASON_DECOMPOSE))
            qv_base::qvLogBaseError("[CItemContainer::DecomposeItem] add item error!\n");
    SendItemEvent(g_evitem_decompose, GetOwner(), required);
    return true;
}

bool CItemContainer::CanIdentify(uint32_t itemId, uint32_t scrollId) {
    m_LastError.clear();
    if (!m_pRules) return false;
    if (m_pRules->GetItemOpCounter() < 1) return Fail("MSG_USE_ERROR_OTHER");
    if (m_pRules->IsRiding()) return Fail("MSG_RIDE_OPERROR");
    CItemInstance* item = FindItem(itemId);
    CItemInstance* scroll = FindItem(scrollId);
    if (!item) return Fail("MSG_IDENTIFY_ERROR1");
    if (!scroll) return Fail("MSG_IDENTIFY_ERROR2");
    if (IsItemExpired(scroll) || IsItemExpired(item)) return false;
    const SAttribAddtion* attrib = item->GetColorAttrib();
    if (!attrib) return Fail("MSG_IDENTIFY_ERROR3");
    if (item->m_IdentifiedLines >= attrib->GetLineCount()) return Fail("MSG_IDENTIFY_ERROR4");
    const CItemClass* cls = item->GetItemClass();
    // Scroll class 901 works up to level 10, measured by the higher of the two class levels: equip
    // level 8 with item level 12 is refused.
    if (scroll->m_ClassId == 901 && cls && std::max(cls->m_EquipNeedLevel, cls->m_ItemLevel) > 10)
        return Fail("msg_newbie_identify_1");
    static constexpr int32_t SCROLL_TYPES[8] = {0, 30, 33, 36, 37, 34, 31, 39};
    // The item's colour picks the scroll type it needs, for example type 33 for colour 2.
    // IsValidColor guards the array index, and colour 0 has no fitting scroll, hence the test for
    // 0 below.
    const int32_t fits = IsValidColor(uint32_t(item->m_Color)) ? SCROLL_TYPES[item->m_Color] : 0;
    if (fits == 0 || scroll->GetItemType() != fits) return Fail("MSG_IDENTIFY_ERROR5");
    if (IsExpiredBagOf(item) || IsExpiredBagOf(scroll)) return false;
    return true;
}

bool CItemContainer::IdentifyItem(const SItemPos& itemPos, const SItemPos& scrollPos, bool check) {
    CItemInstance* item = GetItem(itemPos);
    CItemInstance* scroll = GetItem(scrollPos);
    if (!item || !scroll || itemPos == scrollPos) return false;
    if (check && !CanIdentify(item->m_RuntimeId, scroll->m_RuntimeId)) return false;
    // The line is added only if a scroll was really taken; the item and the scroll lie in
    // different slots, so taking the scroll leaves the item pointer usable.
    if (TakeOne(scrollPos, ITEM_REASON_IDENTIFY)) {
        ++item->m_IdentifiedLines;
        OnItemUpdate(itemPos.bag, itemPos.row, itemPos.column, 0, ITEM_REASON_IDENTIFY);
    }
    return true;
}

bool CItemContainer::CanFuse(uint32_t sourceId, uint32_t targetId) {
    m_LastError.clear();
    if (!m_pRules) return false;
    if (m_pRules->GetItemOpCounter() <= 0) return Fail("MSG_USE_ERROR_OTHER");
    if (m_pRules->IsRiding()) return Fail("MSG_RIDE_OPERROR");
    CItemInstance* source = FindItem(sourceId);
    CItemInstance* target = FindItem(targetId);
    if (!source) return Fail("MSG_ITEMFUSE_ERROR1");
    if (!target) return Fail("MSG_ITEMFUSE_ERROR2");
    if (IsItemExpired(source) || IsItemExpired(target)) return Fail("MSG_ITEMFUSE_ERROR8");
    if (source == target) return Fail("MSG_ITEMFUSE_ERROR3");
    if (IsExpiredBagOf(source) || IsExpiredBagOf(target)) return Fail("msg_leasing_over");
    if (!IsTrump(source) || !IsTrump(target)) return Fail("MSG_ITEMFUSE_ERROR4");
    const CItemClass* sc = source->GetItemClass();
    const CItemClass* tc = target->GetItemClass();
    // Type 1 trumps need only the same weapon type, while type 2 trumps must also be of the very
    // same class.
    if (sc->m_WeaponType != tc->m_WeaponType || (sc->m_Type == 2 && sc->ID != tc->ID))
        return Fail("MSG_ITEMFUSE_ERROR4");
    const int32_t level = m_pRules->GetLevel();
    if (level < GetEquipLevel(source) || level < GetEquipLevel(target)) return Fail("MSG_ITEMFUSE_ERROR5");
    // FuseItems overwrites the target's upgrade level with the source's, so this test keeps a
    // fusion from lowering it.
    if (source->m_UpgradeLevel < target->m_UpgradeLevel) return Fail("MSG_ITEMFUSE_ERROR6");
    if (tc->m_EquipNeedLevel < sc->m_EquipNeedLevel) return Fail("MSG_ITEMFUSE_ERROR7");
    return true;
}

// The source is used up and the target lives on with the source's level, upgrade level and
// talents; the target's own values for these are lost.
bool CItemContainer::FuseItems(const SItemPos& sourcePos, const SItemPos& targetPos, bool check) {
    CItemInstance* source = GetItem(sourcePos);
    CItemInstance* target = GetItem(targetPos);
    if (!source || !target || sourcePos == targetPos) return false;
    if (check && !CanFuse(source->m_RuntimeId, target->m_RuntimeId)) return false;
    // Copies are taken because the source must not be read after RemoveItemAt.
    const uint8_t level = source->m_Level;
    const uint8_t upgrade = source->m_UpgradeLevel;
    const int32_t smithing = std::max(source->m_SmithingLevel, target->m_SmithingLevel);
    const std::vector<uint16_t> talentIds = source->m_TalentIds;
    const std::vector<uint8_t> talentLevels = source->m_TalentLevels;
    if (!RemoveItemAt(sourcePos.bag, sourcePos.row, sourcePos.column, ITEM_REASON_FUSE)) return true;
    if (m_pRules && m_pRules->IsTrumpNimbusLock()) target->m_Bind = 1;
    target->m_Level = level;
    target->SetUpgradeLevel(upgrade);
    // The higher of both smithing levels loses 1 to 3, stays at 0 or above and is capped by the
    // setting. Levels 7 and 4 with a drop of 2 give 5; levels 2 and 1 with a drop of 3 give 0.
    const int32_t drop = 1 + qv_base::qvmRand() % 3;
    target->m_SmithingLevel = uint8_t(std::min(smithing > drop ? smithing - drop : 0,
                                               std::max(0, GetItemSmithingSettings().ItemMaxSmithingLevel)));
    target->m_TalentIds = talentIds;
    target->m_TalentLevels = talentLevels;
    OnItemUpdate(targetPos.bag, targetPos.row, targetPos.column, 0, ITEM_REASON_FUSE);
    return true;
}

bool CItemContainer::FuseItemsByItem(const CItemInstance* source, const CItemInstance* target, bool check) {
    if (!source || !target) return false;
    const SItemPos sourcePos = FindItemPos(source->m_RuntimeId);
    const SItemPos targetPos = FindItemPos(target->m_RuntimeId);
    // A negative bag means that the runtime id was not found here, so items held outside this
    // container's bags are refused.
    if (sourcePos.bag < 0 || targetPos.bag < 0) return false;
    return FuseItems(sourcePos, targetPos, check);
}
