// Gems, enchantment and smithing.
#include "gs_item_container.h"

#include "game_formula.h"
#include "gs_item_equipment.h"
#include "gs_item_system.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qv_script.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Improves an item in place by spending others on it: gems fill its sockets, a stone with a
// catalyst enchants it, scrolls undo either, and a stone with up to four charms is staked on the
// next smithing level. The Can methods begin with CommonOpCheck and look items up by runtime id;
// the operations run them when check is set. Attribute ids, durations and charm limits are parsed
// from text fields of the spent item's class. Gem and enchantment work changes the item before
// spending the materials, whereas smithing spends stone, fee and charms before its roll. The free
// functions supply the fee and chances, so check and operation use the same figures.
int32_t Number(const std::string& text) { return int32_t(std::strtol(text.c_str(), nullptr, 10)); }

// The two numbers "low;high" of a text; false unless exactly two are given.
bool Range(const std::string& text, int32_t* low, int32_t* high) {
    const size_t sep = text.find(';');
    // A text such as "5" or "1;2;3" is refused here, and ";9" by the test for empty halves. Low
    // and high stay unwritten in these cases, and the callers then apply no level range.
    if (sep == std::string::npos || text.find(';', sep + 1) != std::string::npos) return false;
    const std::string a = text.substr(0, sep), b = text.substr(sep + 1);
    if (a.empty() || b.empty()) return false;
    *low = Number(a);
    *high = Number(b);
    return true;
}

// Looks up the row of the level being attempted, not the current one: an item at level 4 reads row
// 5. Null means that the table has no such level, or that the item or table is absent.
const SItemSmithing* NextRow(const CItemInstance* item) {
    const CItemSmithingMgr* mgr = GetItemSystem()->GetSmithingMgr();
    return mgr && item ? mgr->Find(item->m_SmithingLevel + 1) : nullptr;
}

bool IsArmour(int32_t type) { return type >= 3 && type <= 8; }

}  // namespace

// Shared start of the checks for gems, enchantment and smithing. After it returns true, m_pRules
// is known to be set, which CanSmith relies on when it asks for the owner's money.
bool CItemContainer::CommonOpCheck() {
    m_LastError.clear();
    if (!m_pRules) return false;
    if (m_pRules->GetItemOpCounter() <= 0) return Fail("MSG_USE_ERROR_OTHER");
    if (m_pRules->IsRiding()) return Fail("MSG_RIDE_OPERROR");
    return true;
}

// Stones, charms and scrolls stack: one smithing or identification spends
// one of them, not the whole stack.
bool CItemContainer::TakeOne(const SItemPos& pos, int32_t reason) {
    CItemInstance* item = GetItem(pos);
    if (!item) return false;
    // The last of a stack goes through removal instead of SubCount, so no item with a count of 0
    // is left in its slot.
    if (item->m_Count <= 1) return RemoveItemAt(pos.bag, pos.row, pos.column, reason);
    item->SubCount(1);
    // Sent after SubCount, so that a handler of the event sees the reduced count; the -1 is the
    // change in the stack.
    OnItemUpdate(pos.bag, pos.row, pos.column, -1, reason);
    return true;
}

bool CItemContainer::CanGemmy(uint32_t itemId, uint32_t gemId) {
    if (!CommonOpCheck()) return false;
    CItemInstance* item = FindItem(itemId);
    CItemInstance* gem = FindItem(gemId);
    if (!item) return Fail("MSG_GEMMY_ERROR1");
    if (!gem) return Fail("MSG_GEMMY_ERROR2");
    if (IsItemExpired(item) || IsItemExpired(gem)) return false;
    const int32_t type = item->GetItemType();
    if (type < 1 || type > 8) return Fail("MSG_GEMMY_ERROR3");
    const CItemClass* gemClass = gem->GetItemClass();
    if (!gemClass || gemClass->m_Type != 54) return false;
    // Items of colour 2 and up hold two gems, the others one. An item of colour 1 with one gem is
    // therefore full.
    const int32_t sockets = item->m_Color >= 2 ? 2 : 1;
    if (item->GetGemCount() >= sockets) return Fail("MSG_GEMMY_ERROR4");
    if (item->GetItemLevel() < gemClass->GemmyLevel) return Fail("MSG_GEMMY_ERROR5");
    if (std::find(gemClass->GemmyType.begin(), gemClass->GemmyType.end(), type) == gemClass->GemmyType.end())
        return Fail("MSG_GEMMY_ERROR6");
    return true;
}

// Without check, only the presence of two separate items and the gem's attribute are verified;
// type, level and expiry are then up to the caller.
bool CItemContainer::GemmyItem(const SItemPos& itemPos, const SItemPos& gemPos, bool check) {
    CItemInstance* item = GetItem(itemPos);
    CItemInstance* gem = GetItem(gemPos);
    if (!item || !gem || itemPos == gemPos) return false;
    if (check && !CanGemmy(item->m_RuntimeId, gem->m_RuntimeId)) return false;
    const CItemClass* gemClass = gem->GetItemClass();
    const int32_t attrib = gemClass ? Number(gemClass->OtherParam) : 0;
    const CItemAttribMgr* mgr = GetItemSystem()->GetAttribMgr();
    // The attribute is looked up before the item is touched, so a gem with an unknown id is
    // neither spent nor set.
    if (!mgr || !mgr->Find(attrib)) {
        qv_base::qvLogBaseError("[CItemContainer::GemmyItem] the Attrib NOT EXIST (attrib = %d)\n", attrib);
        return false;
    }
    // InitValue is a duration in seconds, turned into an absolute end time: "3600" at second 10000
    // gives 13600.
    const uint32_t expire = GetSeconds() + uint32_t(Number(gemClass->InitValue));
    // The first socket is filled before the second, and each has an end time of its own, so two
    // gems can run out at different times.
    if (!item->GetGemAttrib1()) {
        item->SetGemAttrib1(uint16_t(attrib));
        item->m_GemExpire1 = expire;
    } else if (!item->GetGemAttrib2()) {
        item->SetGemAttrib2(uint16_t(attrib));
        item->m_GemExpire2 = expire;
    }
    OnItemUpdate(itemPos.bag, itemPos.row, itemPos.column, 0, ITEM_REASON_GEM);
    ConsumeOne(gemPos);
    return true;
}

bool CItemContainer::CanGemmyClear(uint32_t itemId, uint32_t scrollId) {
    if (!CommonOpCheck()) return false;
    CItemInstance* item = FindItem(itemId);
    CItemInstance* scroll = FindItem(scrollId);
    if (!item) return Fail("MSG_ENCHANT_ERROR1");
    if (!scroll) return Fail("MSG_GEMMYCLEAR_ERROR1");
    if (IsItemExpired(item) || IsItemExpired(scroll)) return false;
    if (scroll->GetItemType() != 57) return Fail("MSG_GEMMYCLEAR_ERROR2");
    if (item->GetGemCount() == 0) return Fail("MSG_GEMMYCLEAR_ERROR3");
    return true;
}

// One scroll empties both sockets, however many are filled. The gems are not given back.
bool CItemContainer::GemmyClear(const SItemPos& itemPos, const SItemPos& scrollPos, bool check) {
    CItemInstance* item = GetItem(itemPos);
    CItemInstance* scroll = GetItem(scrollPos);
    if (!item || !scroll || itemPos == scrollPos) return false;
    if (check && !CanGemmyClear(item->m_RuntimeId, scroll->m_RuntimeId)) return false;
    // Attribute and end time are reset together, so an empty socket does not keep the time of its
    // former gem.
    if (item->m_GemAttrib1) {
        item->SetGemAttrib1(0);
        item->m_GemExpire1 = 0;
    }
    if (item->m_GemAttrib2) {
        item->SetGemAttrib2(0);
        item->m_GemExpire2 = 0;
    }
    OnItemUpdate(itemPos.bag, itemPos.row, itemPos.column, 0, ITEM_REASON_GEM_CLEAR);
    ConsumeOne(scrollPos);
    return true;
}

bool CItemContainer::CanEnchant(uint32_t itemId, uint32_t stoneId, uint32_t catalystId) {
    if (!CommonOpCheck()) return false;
    CItemInstance* item = FindItem(itemId);
    CItemInstance* stone = FindItem(stoneId);
    CItemInstance* catalyst = FindItem(catalystId);
    if (!item) return Fail("MSG_ENCHANT_ERROR1");
    if (!stone) return Fail("MSG_ENCHANT_ERROR2");
    if (!catalyst) return Fail("MSG_ENCHANT_ERROR3");
    if (IsItemExpired(item) || IsItemExpired(stone) || IsItemExpired(catalyst)) return false;
    const int32_t type = item->GetItemType();
    if (type < 1 || type > 8) return Fail("MSG_ENCHANT_ERROR4");
    if (stone->GetItemType() != 56) return Fail("MSG_ENCHANT_ERROR5");
    if (catalyst->GetItemType() != 55) return Fail("MSG_ENCHANT_ERROR6");
    // An item carries one enchantment at a time; EnchantClear has to remove the present one before
    // another can be set.
    if (item->m_EnchantAttrib != 0) return Fail("MSG_ENCHANT_ERROR7");
    // The equipment object decides whether the owner could wear the item. A container that was
    // never given one through SetEquipments refuses here.
    if (!m_pEquipments || !m_pEquipments->CanEquip(item)) return Fail("MSG_ENCHANT_ERROR9");
    return true;
}

bool CItemContainer::EnchantItem(uint32_t itemId, uint32_t stoneId, uint32_t catalystId, bool check) {
    if (check && !CanEnchant(itemId, stoneId, catalystId)) return false;
    const SItemPos itemPos = FindItemPos(itemId), stonePos = FindItemPos(stoneId), catalystPos = FindItemPos(catalystId);
    CItemInstance* item = GetItem(itemPos);
    CItemInstance* catalyst = GetItem(catalystPos);
    // With check off, this is the barrier against a missing item or one item given in two roles,
    // which would otherwise be enchanted and spent at once.
    if (!item || !GetItem(stonePos) || !catalyst || itemPos == stonePos || itemPos == catalystPos ||
        stonePos == catalystPos)
        return false;
    const CItemClass* cls = catalyst->GetItemClass();
    // The attribute comes from the catalyst's class; the stone is required and spent but adds no
    // value of its own.
    const int32_t attrib = cls ? Number(cls->OtherParam) : 0;
    const CItemAttribMgr* mgr = GetItemSystem()->GetAttribMgr();
    if (!mgr || !mgr->Find(attrib)) {
        qv_base::qvLogBaseError("[CItemContainer::EnchantItem] the Attrib NOT EXIST (attrib = %d)\n", attrib);
        return false;
    }
    // Enchanting binds the item, and EnchantClear resets this flag together with the attribute.
    item->m_Bind = 1;
    item->SetEnchantAttrib(int16_t(attrib));
    OnItemUpdate(itemPos.bag, itemPos.row, itemPos.column, 0, ITEM_REASON_ENCHANT);
    ConsumeOne(stonePos);
    ConsumeOne(catalystPos);
    return true;
}

bool CItemContainer::CanEnchantClear(uint32_t itemId, uint32_t scrollId) {
    if (!CommonOpCheck()) return false;
    CItemInstance* item = FindItem(itemId);
    CItemInstance* scroll = FindItem(scrollId);
    if (!item) return Fail("MSG_ENCHANT_ERROR1");
    if (!scroll) return Fail("MSG_ENCHANTCLEAR_ERROR1");
    if (IsItemExpired(item) || IsItemExpired(scroll)) return false;
    if (scroll->GetItemType() != 106) return Fail("MSG_ENCHANTCLEAR_ERROR2");
    if (item->m_EnchantAttrib == 0) return Fail("MSG_ENCHANTCLEAR_ERROR3");
    return true;
}

bool CItemContainer::EnchantClear(uint32_t itemId, uint32_t scrollId, bool check) {
    if (check && !CanEnchantClear(itemId, scrollId)) return false;
    // Ids become positions only after the check, because events and ConsumeOne work on slots.
    const SItemPos itemPos = FindItemPos(itemId), scrollPos = FindItemPos(scrollId);
    CItemInstance* item = GetItem(itemPos);
    if (!item || !GetItem(scrollPos) || itemPos == scrollPos) return false;
    item->m_Bind = 0;
    item->SetEnchantAttrib(0);
    OnItemUpdate(itemPos.bag, itemPos.row, itemPos.column, 0, ITEM_REASON_ENCHANT_CLEAR);
    ConsumeOne(scrollPos);
    return true;
}

uint32_t GetSmithingMoney(const CItemInstance* item) {
    constexpr uint32_t NONE = 2000000000u;
    const SItemSmithing* row = NextRow(item);
    const CItemClass* cls = item ? item->GetItemClass() : nullptr;
    // Without a next row or a class, the price is two thousand million, so that CanSmith's money
    // test turns down an owner with less.
    if (!row || !cls) return NONE;
    const int32_t type = cls->m_Type;
    // Types 1 and 52 pay the trump fare and types 3 to 8 the armour fare, with negative fares
    // counted as 0. Type 2 belongs to neither group.
    const uint32_t base = type == 1 || type == 52 ? uint32_t(std::max(0, row->Fare_Trump))
                          : IsArmour(type)        ? uint32_t(std::max(0, row->Fare_Armor))
                                                  : NONE;
    // The class's equip level scales the fare: a fare of 1500 becomes 750 at levels 0 to 30, stays
    // 1500 at 31 to 60 and becomes 3000 from 61.
    const int32_t level = cls->m_EquipNeedLevel;
    if (level >= 0 && level <= 30) return uint32_t(double(base) * 0.5);
    if (level >= 61) return uint32_t(std::min<uint64_t>(uint64_t(base) * 2, 0xFFFFFFFFu));
    return base;
}

// The table holds percentages and the roll takes fractions, so a Rate of 40 gives 0.4. Without a
// next level the chance is 0.
double GetSmithingRate(const CItemInstance* item) {
    const SItemSmithing* row = NextRow(item);
    return row ? row->Rate / 100.0 : 0.0;
}

double GetCharmRate(const CItemInstance* item, const CItemInstance* charm) {
    const CItemClass* cls = charm ? charm->GetItemClass() : nullptr;
    if (!item || !cls) return 0.0;
    // Anything but type 96 counts by its own smithing level, through the MatRate of that level's
    // row. Type 96 carries its percentage in OtherParam.
    if (cls->m_Type != 96) {
        const CItemSmithingMgr* mgr = GetItemSystem()->GetSmithingMgr();
        const SItemSmithing* row = mgr ? mgr->Find(charm->m_SmithingLevel) : nullptr;
        return row ? row->MatRate / 100.0 : 0.0;
    }
    if (cls->OtherParam.empty()) return 0.0;
    int32_t low = 0, high = 0;
    const int32_t target = item->m_SmithingLevel + 1;
    // InitValue limits the levels a charm helps to reach. With "4;6", an item at level 3 aims at 4
    // and gets the bonus, while one at level 6 aims at 7 and gets 0.
    if (Range(cls->InitValue, &low, &high) && (target < low || target > high)) return 0.0;
    return Number(cls->OtherParam) / 100.0;
}

// Returning the maximum level means that the charm sets no limit, since SmithingItem takes the
// smallest value of all its charms.
int32_t GetCharmMaxDrop(const CItemInstance* item, const CItemInstance* charm) {
    const int32_t max = GetItemSmithingSettings().ItemMaxSmithingLevel;
    const CItemClass* cls = charm ? charm->GetItemClass() : nullptr;
    if (!item || !cls || cls->m_Type != 96 || cls->OtherParam2.empty()) return max;
    int32_t low = 0, high = 0;
    const int32_t target = item->m_SmithingLevel + 1;
    if (Range(cls->InitValue, &low, &high) && (target < low || target > high)) return max;
    return Number(cls->OtherParam2);
}

bool CItemContainer::CanSmith(uint32_t itemId, uint32_t stoneId) {
    if (!CommonOpCheck()) return false;
    CItemInstance* item = FindItem(itemId);
    CItemInstance* stone = FindItem(stoneId);
    if (!item) return Fail("MSG_SMITHING_ERROR1");
    if (!stone) return Fail("MSG_SMITHING_ERROR2");
    if (IsItemExpired(item) || IsItemExpired(stone)) return false;
    if (item->m_SmithingLevel >= GetItemSmithingSettings().ItemMaxSmithingLevel) return Fail("MSG_SMITHING_ERROR3");
    // The required stone is read from the row of the next level, so it can change as the item
    // rises.
    const SItemSmithing* row = NextRow(item);
    if (!row) return Fail("MSG_SMITHING_ERROR4");
    const int32_t type = item->GetItemType();
    int32_t stoneType = 0;
    if (type == 1 || type == 52) stoneType = row->Gem_Trump;
    else if (IsArmour(type)) stoneType = row->Gem_Armor;
    else return Fail("MSG_SMITHING_ERROR4");
    if (stone->GetItemType() != stoneType) return Fail("MSG_SMITHING_ERROR5");
    if (m_pRules->GetMoney() < GetSmithingMoney(item)) return Fail("MSG_GOLD_NOTENOUGH");
    if (IsExpiredBagOf(item) || IsExpiredBagOf(stone)) return false;
    return true;
}

// False stands for a refusal as well as for a lost roll. After a lost roll the stone, fee and
// charms are spent and the item may have dropped, so callers must not take false to mean that
// nothing changed.
bool CItemContainer::SmithingItem(uint32_t itemId, uint32_t stoneId, uint32_t charm1, uint32_t charm2,
                                  uint32_t charm3, uint32_t charm4, bool check) {
    CItemInstance* item = FindItem(itemId);
    if (!item || !FindItem(stoneId)) return false;
    // Every given charm is an item of its own, distinct from the item, the stone and the others.
    const uint32_t charms[4] = {charm1, charm2, charm3, charm4};
    for (int32_t i = 0; i < 4; ++i) {
        // An id of 0 marks an unused charm place, so several zeros do not count as duplicates.
        if (charms[i] == 0) continue;
        if (!FindItem(charms[i]) || charms[i] == itemId || charms[i] == stoneId) return false;
        for (int32_t j = i + 1; j < 4; ++j)
            if (charms[j] == charms[i]) return false;
    }
    if (check && !CanSmith(itemId, stoneId)) return false;
    // Row and fee belong to the level before the roll and are fetched now, because NextRow would
    // give another row once the level has changed.
    const SItemSmithing* row = NextRow(item);
    if (!row) return false;
    const SItemSmithingSettings& settings = GetItemSmithingSettings();
    const uint32_t fee = GetSmithingMoney(item);
    const SItemPos stonePos = FindItemPos(stoneId);
    // The stone goes first: if it cannot be taken, the attempt ends with money, charms and item
    // unchanged.
    if (!TakeOne(stonePos, ITEM_REASON_SMITHING)) return false;
    if (m_pRules && m_pRules->SubMoney(fee, 1, 0) < fee)
        qv_base::qvLogBaseError("[CItemContainer::SmithingItem] Error RemoveMoney! (NeedMoney = %d)\n", int32_t(fee));
    double chance = GetSmithingRate(item);
    int32_t dropLimit = settings.ItemMaxSmithingLevel;
    for (uint32_t id : charms) {
        if (id == 0) continue;
        const SItemPos pos = FindItemPos(id);
        const CItemInstance* charm = GetItem(pos);
        if (!charm) continue;
        // Rate and limit are read before TakeOne, which may remove the charm. Rates add up and the
        // lowest limit wins: a base of 0.4 with two charms of 0.1 gives 0.6, and limits of 2 and 1
        // leave 1.
        chance += GetCharmRate(item, charm);
        dropLimit = std::min(dropLimit, GetCharmMaxDrop(item, charm));
        TakeOne(pos, ITEM_REASON_SMITHING);
    }
    const int32_t previous = item->m_SmithingLevel;
    if (item->m_SmithingFails > 0 && settings.ItemSmithing_FailCounter_Enable) {
        // The list is read only within its length: past it a failure adds nothing.
        const uint64_t add = uint64_t(item->m_SmithingFails) * settings.GetFailCounterAdd(previous);
        // Earlier failures raise the chance in percentage points up to the cap: 3 failures at 5
        // each make 15, or 0.15, but with a cap of 10 only 0.10 is added.
        chance += double(std::min<uint64_t>(add, settings.ItemSmithing_FailCounter_MaxAdd)) / 100.0;
    }
    const SItemPos itemPos = FindItemPos(itemId);
    qv_base::QvLuaScript* script = GetItemSystem()->GetItemScript();
    const int32_t objectId = m_pRules ? m_pRules->GetObjectId() : 0;
    if (RandomChance(chance)) {
        item->m_SmithingLevel = uint8_t(std::min(previous + 1, std::max(0, settings.ItemMaxSmithingLevel)));
        // Whether a success wipes the failure count is set per level, looked up by the level
        // before the rise.
        if (settings.GetFailCounterClear(previous)) item->m_SmithingFails = 0;
        OnItemUpdate(itemPos.bag, itemPos.row, itemPos.column, 0, ITEM_REASON_SMITHING);
        if (script)
            script->CallFunction("OnSmithingSuccess", "iiii", objectId, int32_t(item->m_RuntimeId), previous,
                                 int32_t(item->m_SmithingLevel));
        return true;
    }
    // The drop is fixed at Falling_Min unless Falling_Max is larger, in which case it is rolled.
    // The charm limit is applied afterwards, so a limit of 0 keeps the level.
    int32_t drop = row->Falling_Min;
    if (row->Falling_Max > row->Falling_Min) drop = qv_base::qvmRandRange(row->Falling_Max + 1, row->Falling_Min);
    drop = std::min(drop, dropLimit);
    // The level stops at 0: a drop of 3 takes level 5 to 2 and level 2 to 0.
    if (drop > 0) item->m_SmithingLevel = uint8_t(previous < drop ? 0 : previous - drop);
    // The count stays at 255 once reached. It also rises when a charm has kept the level from
    // falling, so the next attempt can still profit.
    if (item->m_SmithingFails != 255) ++item->m_SmithingFails;
    OnItemUpdate(itemPos.bag, itemPos.row, itemPos.column, 0, ITEM_REASON_SMITHING);
    if (script)
        script->CallFunction("OnSmithingFail", "iiiii", objectId, int32_t(item->m_RuntimeId), previous,
                             int32_t(item->m_SmithingLevel), int32_t(fee));
    return false;
}
