/*
 * Implements how a single item behaves in memory, plus the free functions that judge it: level
 * arithmetic, stacking and trade tests, talents, attribute bonuses, worth, name colour,
 * decomposition and model names. Many answers start from the class row, found through the item
 * system and cached on the item, or from attribute rows cached in a similar way. The enchantment
 * and gem setters take the old row's bonus off before they add the new one. Level rules also read
 * shared game settings, and upgrade costs come from a lookup function that has to be installed
 * first.
 */
#include "gs_item_system.h"

#include "qv_clock.h"
#include "qv_math.h"

#include <algorithm>
#include <cmath>

namespace {

ItemUpgradeCostLookup g_pUpgradeCosts = nullptr;

// Id 0 stands for no attribute. It gives null just as an absent manager does, so callers only have
// to test the returned row.
const SAttribAddtion* FindAttrib(uint16_t id) {
    const CItemAttribMgr* mgr = GetItemSystem()->GetAttribMgr();
    return mgr && id ? mgr->Find(id) : nullptr;
}

// With level 5 and upgrade 3, type 2 gives 5 + 6 - 2 = 9 and other types give 5 + 3 - 1 = 7.
// Upgrade level 1 adds nothing in either form. The floor matters for a freshly reset item: 0 + 1 -
// 1 = 0 becomes 1.
int32_t LevelFormula(const CItemInstance* item) {
    const int32_t level = item->GetItemType() == 2 ? item->m_Level + 2 * item->m_UpgradeLevel - 2
                                                   : item->m_Level + item->m_UpgradeLevel - 1;
    return std::max(1, level);
}

// The integer an item-level expression gives for the item; false on failure.
bool EvaluateOnItem(qv_base::QvExpr* expr, CItemInstance* item, int32_t* out) {
    qv_base::QvExprValue* value = GetReleaseExprManager().Evaluate(expr, item);
    if (!value) return false;
    switch (value->type) {
    case qv_base::QV_EXPR_BOOL:
    case qv_base::QV_EXPR_CHAR:
    case qv_base::QV_EXPR_INT: *out = value->i; return true;
    // The cast drops the fraction toward zero: 2.9 becomes 2, and -0.5 becomes 0, which then
    // passes the caller's test for negative results.
    case qv_base::QV_EXPR_FLOAT: *out = int32_t(value->f); return true;
    default: return false;
    }
}

}  // namespace

void SetItemUpgradeCostLookup(ItemUpgradeCostLookup lookup) { g_pUpgradeCosts = lookup; }

SItemGameSettings& GetItemGameSettings() {
    // One shared object, created on the first call. Callers receive a mutable reference, so a
    // changed setting affects each later level calculation.
    static SItemGameSettings settings;
    return settings;
}

// Leaves m_nBagPos and m_pOwner as they are, since those describe where the item is kept.
void CItemInstance::Reset() {
    m_TalentIds.clear();
    m_TalentLevels.clear();
    m_Param.clear();
    m_BinParam.clear();
    m_MaxLevelBonus = m_ExtraLevel = 0;
    m_NeedLevelBonus = 0;
    m_Guid = 0;
    m_RuntimeId = 0;
    m_ClassId = 0;
    m_Extra = 0;
    m_ExpireTime = 0;
    m_Bind = m_Color = 0;
    m_Level = 0;
    m_UpgradeLevel = 1;
    m_SmithingLevel = 0;
    m_EnchantAttrib = 0;
    m_ColorAttrib = 0;
    m_IdentifiedLines = 0;
    m_GemAttrib1 = m_GemAttrib2 = 0;
    m_GemExpire1 = m_GemExpire2 = 0;
    m_Count = 0;
    m_CooldownEnd = 0;
    m_PracticeNimbus = 0;
    m_SmithingFails = 0;
    m_pClass = nullptr;
    m_pColorAttrib = m_pGemAttrib1 = m_pGemAttrib2 = nullptr;
}

const CItemClass* CItemInstance::GetItemClass() const {
    // The cached row is not compared with m_ClassId. Code that changes the id after a lookup must
    // also null m_pClass, as LoadFromCreateString does.
    if (!m_pClass) m_pClass = GetItemSystem()->FindItemClass(m_ClassId);
    return m_pClass;
}

const SAttribAddtion* CItemInstance::GetColorAttrib() const {
    if (!m_ColorAttrib) return m_pColorAttrib = nullptr;
    // Comparing the row's ID with the current id lets m_ColorAttrib be assigned directly; the next
    // call notices the difference and looks the row up again. The gem getters work the same way.
    if (!m_pColorAttrib || m_pColorAttrib->ID != m_ColorAttrib) m_pColorAttrib = FindAttrib(m_ColorAttrib);
    return m_pColorAttrib;
}

const SAttribAddtion* CItemInstance::GetGemAttrib1() const {
    if (!m_GemAttrib1) return m_pGemAttrib1 = nullptr;
    if (!m_pGemAttrib1 || m_pGemAttrib1->ID != m_GemAttrib1) m_pGemAttrib1 = FindAttrib(m_GemAttrib1);
    return m_pGemAttrib1;
}

const SAttribAddtion* CItemInstance::GetGemAttrib2() const {
    if (!m_GemAttrib2) return m_pGemAttrib2 = nullptr;
    if (!m_pGemAttrib2 || m_pGemAttrib2->ID != m_GemAttrib2) m_pGemAttrib2 = FindAttrib(m_GemAttrib2);
    return m_pGemAttrib2;
}

int32_t CItemInstance::GetItemLevel() const { return LevelFormula(this); }

int32_t CItemInstance::GetItemType() const {
    const CItemClass* row = GetItemClass();
    return row ? row->m_Type : 0;
}

// Runtime ids take part, so two items with equal contents but different runtime ids are not the
// same. m_Guid, m_BinParam, the bag position, the owner and the cached rows are left out.
bool CItemInstance::IsSameAs(const CItemInstance* other) const {
    if (!other) return false;
    return m_RuntimeId == other->m_RuntimeId && m_ClassId == other->m_ClassId && m_Bind == other->m_Bind &&
           m_Extra == other->m_Extra && m_Color == other->m_Color && m_ColorAttrib == other->m_ColorAttrib &&
           m_EnchantAttrib == other->m_EnchantAttrib && m_IdentifiedLines == other->m_IdentifiedLines &&
           m_GemAttrib1 == other->m_GemAttrib1 && m_GemAttrib2 == other->m_GemAttrib2 &&
           m_GemExpire1 == other->m_GemExpire1 && m_GemExpire2 == other->m_GemExpire2 && m_Level == other->m_Level &&
           m_UpgradeLevel == other->m_UpgradeLevel && m_SmithingLevel == other->m_SmithingLevel &&
           m_Count == other->m_Count && m_ExpireTime == other->m_ExpireTime &&
           m_CooldownEnd == other->m_CooldownEnd && m_PracticeNimbus == other->m_PracticeNimbus &&
           m_MaxLevelBonus == other->m_MaxLevelBonus && m_ExtraLevel == other->m_ExtraLevel &&
           m_NeedLevelBonus == other->m_NeedLevelBonus && m_SmithingFails == other->m_SmithingFails &&
           m_Param == other->m_Param && m_TalentIds == other->m_TalentIds && m_TalentLevels == other->m_TalentLevels;
}

bool CItemInstance::CanStackWith(const CItemInstance* existing) const {
    if (!existing || m_ClassId != existing->m_ClassId || m_Color != existing->m_Color || m_ExpireTime != 0) return false;
    const CItemClass* row = GetItemClass();
    // Both counts are widened before adding, so 200 + 100 is compared as 300 and does not wrap in
    // a byte. Without a class row there is no limit to check, and stacking is refused.
    if (!row || row->m_MaxCount < int32_t(m_Count) + int32_t(existing->m_Count)) return false;
    if (m_Bind == existing->m_Bind) return true;
    return (m_Bind == 1 && existing->m_Bind == 2) || (m_Bind == 2 && existing->m_Bind == 1);
}

bool CItemInstance::CanTrade() const {
    const CItemClass* row = GetItemClass();
    // Only bind 1 blocks a trade; binds 2 and 3 have not taken effect yet. CanSellToShop has no
    // bind test, so a bound item can still be sold.
    return row && row->m_bCanTrade && !row->m_bTaskItem && m_Bind != 1 && !IsItemExpired(this);
}

bool CItemInstance::CanSellToShop() const {
    const CItemClass* row = GetItemClass();
    return row && row->m_bCanShop && !row->m_bTaskItem && !IsItemExpired(this);
}

bool CItemInstance::NeedLog() const {
    const CItemClass* row = GetItemClass();
    return row && row->m_bNeedLog;
}

int32_t CItemInstance::GetTalentLevel(uint16_t talentId) const {
    // The two lists are paired by index. Stopping at the shorter one keeps the reads in range if
    // their lengths differ.
    for (size_t i = 0; i < m_TalentIds.size() && i < m_TalentLevels.size(); ++i)
        if (m_TalentIds[i] == talentId) return m_TalentLevels[i];
    return 0;
}

int32_t CItemInstance::GetUsedTalentPoints() const {
    int32_t sum = 0;
    for (uint8_t level : m_TalentLevels) sum += level;
    return sum;
}

int32_t CItemInstance::GetTalentPoints() const {
    switch (GetItemType()) {
    // The first point comes at upgrade 10, (10 - 8) / 2 = 1, then one more every second level up
    // to 25 at upgrade 58.
    case 1: return m_UpgradeLevel < 10 ? 0 : std::min(25, (m_UpgradeLevel - 8) / 2);
    // One point for each upgrade past the first, reaching the cap of 10 at upgrade 11.
    case 2: return m_UpgradeLevel <= 1 ? 0 : std::min(10, m_UpgradeLevel - 1);
    default: return 0;
    }
}

// Does not look at the point budget; a caller that has to respect GetFreeTalentPoints checks it
// beforehand.
void CItemInstance::RaiseTalent(uint16_t talentId) {
    for (size_t i = 0; i < m_TalentIds.size() && i < m_TalentLevels.size(); ++i) {
        if (m_TalentIds[i] == talentId) {
            ++m_TalentLevels[i];
            return;
        }
    }
    // Both lists grow together, because a talent and its level share an index.
    m_TalentIds.push_back(talentId);
    m_TalentLevels.push_back(1);
}

// The byte arithmetic wraps, and taking the same value back undoes it: 250 + 10 is stored as 4,
// and 4 - 10 gives 250 again. This depends on the expression yielding the same value both times.
void CItemInstance::ApplyAttribBonus(uint16_t attribId, int32_t lineLimit, bool apply) {
    const SAttribAddtion* row = FindAttrib(attribId);
    if (!row) return;
    struct Slot {
        int32_t expr;
        uint8_t* target;
    };
    // m_NeedLevelBonus is signed but is written as a raw byte, so a stored 255 reads back as -1.
    const Slot slots[] = {{ATTRIB_TrumpMaxUpdateLevel, &m_MaxLevelBonus},
                          {ATTRIB_ItemLevel, &m_ExtraLevel},
                          {ATTRIB_ItemNeedLevel, reinterpret_cast<uint8_t*>(&m_NeedLevelBonus)}};
    int32_t number = 0;
    for (const Slot& slot : slots) {
        qv_base::QvExpr* expr = row->m_Exprs[size_t(slot.expr)].get();
        if (!expr) continue;
        // The number counts the columns that are present, not their places in the table. If the
        // first column is empty and the limit is 1, the second is applied and the third is
        // skipped.
        if (++number > lineLimit) continue;
        int32_t value = 0;
        if (!EvaluateOnItem(expr, this, &value) || value < 0) continue;
        *slot.target = uint8_t(apply ? *slot.target + value : *slot.target - value);
    }
}

void CItemInstance::SetEnchantAttrib(int16_t id) {
    // The old bonus has to come off while m_EnchantAttrib still names the old row. The limit of
    // 100 lets all three columns through.
    ApplyAttribBonus(uint16_t(m_EnchantAttrib), 100, false);
    m_EnchantAttrib = id;
    ApplyAttribBonus(uint16_t(m_EnchantAttrib), 100, true);
}

void CItemInstance::SetGemAttrib1(uint16_t id) {
    ApplyAttribBonus(m_GemAttrib1, 100, false);
    m_GemAttrib1 = id;
    // Brings the cached row in line with the new id, or clears it for id 0. ApplyAttribBonus does
    // its own lookup.
    GetGemAttrib1();
    ApplyAttribBonus(m_GemAttrib1, 100, true);
}

void CItemInstance::SetGemAttrib2(uint16_t id) {
    ApplyAttribBonus(m_GemAttrib2, 100, false);
    m_GemAttrib2 = id;
    GetGemAttrib2();
    ApplyAttribBonus(m_GemAttrib2, 100, true);
}

void CItemInstance::SetUpgradeLevel(uint8_t level) {
    // A refusal is silent and keeps the current level. The cap of 99 therefore matters only when
    // the maximum is higher: with a maximum of 120, a request for 110 stores 99.
    if (int32_t(level) > GetMaxUpgradeLevel(this)) return;
    m_UpgradeLevel = level == 0 ? 1 : std::min<uint8_t>(level, 99);
}

void CItemInstance::SetSmithingLevel(uint8_t level) {
    // The floor keeps a negative setting from turning into a large byte, as -1 would become 255.
    // Unlike SetUpgradeLevel, a level that is too high is lowered, not refused.
    const int32_t max = std::max(0, GetItemSmithingSettings().ItemMaxSmithingLevel);
    m_SmithingLevel = uint8_t(std::min<int32_t>(level, max));
}

int32_t CItemInstance::AddCount(int32_t n) {
    // The stack limit is the caller's to check. The count is a single byte, so 250 + 10 would be
    // stored as 4.
    if (n > 0) m_Count = uint8_t(m_Count + n);
    return m_Count;
}

int32_t CItemInstance::SubCount(int32_t n) {
    if (n <= 0) return m_Count;
    // Taking more than is there stops at 0. The item itself stays, and the caller decides what
    // happens to an empty stack.
    m_Count = n >= m_Count ? 0 : uint8_t(m_Count - n);
    return m_Count;
}

uint32_t CItemInstance::GetUpgradeNimbus() const {
    uint32_t nimbus = 0, gold = 0;
    // A lookup that is not installed and a level without a row both give 99999999, so missing data
    // does not read as a free upgrade.
    return g_pUpgradeCosts && g_pUpgradeCosts(GetItemLevel(), &nimbus, &gold) ? nimbus : 99999999u;
}

uint32_t CItemInstance::GetUpgradeGold() const {
    uint32_t nimbus = 0, gold = 0;
    return g_pUpgradeCosts && g_pUpgradeCosts(GetItemLevel(), &nimbus, &gold) ? gold : 99999999u;
}

int32_t CItemInstance::GetItemPoints() const {
    const int32_t type = GetItemType();
    // Types other than 1 and 3 to 8 carry no points; -1 sets them apart from a real result of 0.
    if (type != 1 && (type < 3 || type > 8)) return -1;
    double rate = 0.0;
    if (const SAttribAddtion* gem = GetGemAttrib1()) rate += gem->ValueRate;
    if (const SAttribAddtion* gem = GetGemAttrib2()) rate += gem->ValueRate;
    const SAttribAddtion* colour = GetColorAttrib();
    // Rates are added, not multiplied, and an item without a colour attribute counts as 1.0. With
    // one gem of rate 0.5, level 10 and smithing 2, the result is 1.5 * 10 * 3 = 45.
    rate += colour ? colour->ValueRate : 1.0;
    const double points = rate * GetItemLevel() * (m_SmithingLevel + 1);
    return points < 0 ? 0 : int32_t(points);
}

const char* CItemInstance::ToCreateString() const {
    static std::string text;
    SCreateItem spec;
    const CItemClass* row = GetItemClass();
    spec.classId = m_ClassId;
    // Items that do not stack are written as one piece, whatever m_Count holds.
    spec.count = row && row->m_bCountable ? m_Count : 1;
    spec.level = m_Level;
    spec.upLevel = m_UpgradeLevel;
    spec.smithLevel = m_SmithingLevel;
    spec.bind = m_Bind;
    spec.colour = m_Color;
    spec.attrib = m_ColorAttrib;
    // The lifetime left, so that a text read back expires when this item does;
    // an item already expired keeps one second.
    if (m_ExpireTime) {
        const int64_t left = int64_t(m_ExpireTime) - int64_t(GetItemSystem()->GetNow());
        // The lower bound is 1 because LoadFromCreateString takes a time of 0 as no lifetime. With
        // expiry 1000, a clock of 940 writes 60 and a clock of 1100 writes 1. The 64-bit
        // difference keeps the negative case from wrapping.
        spec.time = int32_t(std::clamp<int64_t>(left, 1, INT32_MAX));
    }
    if (!spec.SaveToString(text)) text.clear();
    return text.c_str();
}

bool CItemInstance::LoadFromCreateString(const char* text) {
    SCreateItem spec;
    if (!text || !spec.LoadFromString(text)) return false;
    m_ClassId = spec.classId;
    // The cached row belongs to the previous class id and would otherwise go on being used.
    m_pClass = nullptr;
    m_Count = uint8_t(spec.count);
    m_Level = uint8_t(spec.level);
    m_UpgradeLevel = uint8_t(spec.upLevel);
    m_SmithingLevel = uint8_t(spec.smithLevel);
    m_Bind = spec.bind;
    m_Color = spec.colour;
    m_ColorAttrib = spec.attrib;
    // The text holds seconds left, which become an absolute time here. A time of 0 leaves
    // m_ExpireTime as it was.
    if (spec.time != 0) m_ExpireTime = GetItemSystem()->GetNow() + uint32_t(spec.time);
    return true;
}

int32_t GetItemExtraLevel(const CItemInstance* item) {
    if (!item) return 0;
    return item->GetItemType() == 2 ? 2 * item->m_ExtraLevel : item->m_ExtraLevel;
}

int32_t GetMaxUpgradeLevel(const CItemInstance* item) {
    if (!item) return 0;
    const CItemClass* row = item->GetItemClass();
    return item->m_MaxLevelBonus + (row ? row->m_ItemMaxLevel : 0) + GetItemGameSettings().TrumpMaxUpdateLevelDelta;
}

int32_t GetEquipLevel(const CItemInstance* item) {
    if (!item) return 0;
    const CItemClass* row = item->GetItemClass();
    return (row ? row->m_EquipNeedLevel : 0) + item->m_NeedLevelBonus;
}

int32_t GetUseLevel(const CItemInstance* item) {
    if (!item) return 1;
    // With a formula level of 12, a setting of 5 gives 7, while a setting of 20 gives 1.
    return std::max(1, LevelFormula(item) - GetItemGameSettings().TrumpValueLevel);
}

bool CanUseAtLevel(int32_t delta, CItemInstance* item, int32_t ownerLevel) {
    // The trial runs on the item itself, so m_UpgradeLevel holds the trial level while GetUseLevel
    // reads it. For a type other than 2 at level 10, upgrade 3, delta 1 and a setting of 0, the
    // owner needs 10 + 4 - 1 = 13.
    if (!item) return false;
    const uint8_t old = item->m_UpgradeLevel;
    item->SetUpgradeLevel(uint8_t(old + delta));
    const int32_t level = GetUseLevel(item);
    item->SetUpgradeLevel(old);
    return ownerLevel >= level;
}

int32_t GetPracticePeriod(const CItemInstance* item) { return item ? 2 * LevelFormula(item) + 20 : 20; }

bool IsItemExpired(const CItemInstance* item) {
    // The comparison is strict, so an item still counts as valid during the very second it
    // expires.
    return item && item->m_ExpireTime != 0 && item->m_ExpireTime < GetItemSystem()->GetNow();
}

uint32_t GetItemValue(const CItemInstance* item) {
    const CItemClass* row = item ? item->GetItemClass() : nullptr;
    if (!row) return 0;
    uint32_t value = uint32_t(row->m_Value);
    // The colour rate is applied and truncated before the count is considered: 100 at rate 1.5
    // becomes 150.
    if (const SAttribAddtion* attrib = item->GetColorAttrib()) value = uint32_t(std::trunc(value * attrib->ValueRate));
    // The class value covers m_InitCount pieces. Multiplying first keeps the precision: 150 * 5 /
    // 20 = 37, whereas 5 / 20 alone would be 0. The test above 0 also prevents a division by zero.
    if (row->m_bCountable && row->m_InitCount > 0 && item->m_Count != row->m_InitCount)
        value = value * item->m_Count / uint32_t(row->m_InitCount);
    return value;
}

uint32_t GetItemColor(const CItemInstance* item) {
    const CItemClass* row = item ? item->GetItemClass() : nullptr;
    // Belonging to a suit overrides the item's own colour.
    if (row && row->m_pSuit) return 0xffa000ffu;
    static const uint32_t colors[] = {0xffe0e0e0u, 0xff22dd22u, 0xff4255ddu, 0xffdddd22u,
                                      0xffff8800u, 0xff00ffffu, 0xff88ff00u, 0xffff88ccu};
    const int32_t color = item ? item->m_Color : 0;
    // A colour outside 1 to 7 takes the first entry, which keeps the index inside the table.
    return color >= 1 && color <= 7 ? colors[color] : colors[0];
}

void GetWeaponTypeText(std::string& out, int32_t weaponType) {
    out.clear();
    // Types 8..10 have no entry of their own: no text rather than a read past the table.
    if (weaponType >= 8 && weaponType <= 10) return;
    out = GetItemText(CGsItem::GetItemTypeKey(weaponType));
}

void CItemDecomposeMgr::RollProducts(const CGameCreature* creature, const CItemInstance* item,
                                     std::vector<int32_t>& out) const {
    if (!creature || !item) return;
    const CItemClass* row = item->GetItemClass();
    // Suit pieces are looked up as colour 4, whatever their own colour is.
    const int32_t color = row && row->m_pSuit ? 4 : item->m_Color;
    const int32_t type = item->GetItemType();
    // For types 1 and 2 the higher level counts: equip level 30 against item level 28 plus extra 4
    // looks up 32.
    const int32_t level = type == 1 || type == 2
                              ? std::max(GetEquipLevel(item), item->GetItemLevel() + GetItemExtraLevel(item))
                              : GetEquipLevel(item);
    const SItemDecompose* products = FindByColorLevel(level, color);
    if (!products) return;
    // Each product is drawn separately, so one call may add none, some or all of them. They are
    // appended to what out already holds. A rate of 0.25 succeeds on draws below 8192, 1.0 on
    // every draw and 0 on none.
    for (size_t i = 0; i < products->Items.size() && i < products->Rates.size(); ++i) {
        // A chance of 0..1 against the engine's 0..32767 draw.
        if (float(qv_base::qvmRand()) / 32768.0f < products->Rates[i]) out.push_back(products->Items[i]);
    }
}

void GetItemClassModelName(std::string& out, int32_t party, int32_t sex, uint16_t classId, int32_t smithingLevel,
                           bool firstModel) {
    out.clear();
    const CItemClass* row = GetItemSystem()->FindItemClass(classId);
    if (!row) return;
    // Smithing up to 3 is tier 0, 4 to 6 is tier 1, and 7 or more is tier 2. The second model set
    // starts at index 3, so smithing 5 without firstModel asks for index 4.
    const int32_t tier = smithingLevel <= 3 ? 0 : smithingLevel <= 6 ? 1 : 2;
    out = row->GetModel(tier + (firstModel ? 0 : 3), party == 0 && sex == 1);
}

void GetItemModelName(std::string& out, int32_t party, int32_t sex, const CItemInstance* item, bool firstModel) {
    // Cleared before the null test, so text from an earlier call does not survive when there is no
    // item.
    out.clear();
    if (!item) return;
    GetItemClassModelName(out, party, sex, item->m_ClassId, item->m_SmithingLevel, firstModel);
}
