/*
 * Turns text rows of the item table into typed item classes and offers the list splitting and text
 * lookup that this needs. A normal load fills the whole row: plain cells are converted, formula
 * cells compiled, list cells split, and the release parameters read from the same row. An overlay
 * load replaces just the name and description. Both finish in CheckClass, which refuses a row with
 * a bad id or bad stack counts. The text lookup is one shared pointer that may be unset, in which
 * case keys stand in for texts.
 */
#include "gs_item_class.h"

#include <algorithm>

// The index here is also the first index into m_Models, so reordering the names changes which
// model GetModel returns; index 4, for example, is "Model_Blue2".
const char* const ITEM_MODEL_COLUMN_NAMES[ITEM_MODEL_COLUMNS] = {"Model",  "Model_Blue",  "Model_Golden",
                                                                 "Model2", "Model_Blue2", "Model_Golden2"};

namespace {

qv_base::QvTranslateLookup g_pTextLookup = nullptr;

// The element armour columns by slot; slots 0 and 6 have none.
const char* const ELEMENT_ARMOUR_COLUMNS[ITEM_ELEMENT_ARMOURS] = {
    nullptr, "EquipArm_Fire", "EquipArm_Wator", "EquipArm_Poison", "EquipArm_Light", "EquipArm_Fo", nullptr};

// LoadLine pairs these names by index with its own array of flag pointers. Both lists need the
// same order and length, otherwise a cell lands in the wrong flag.
const char* const CLASS_FLAG_COLUMNS[] = {"m_bCanTrade",   "m_bCanShop",    "m_bCanDrop",   "m_bCanDelete",
                                          "m_bCanBank",    "m_bCanSmithing", "m_bCountable", "m_bTaskItem",
                                          "m_bSingle"};

QvExprPtr CompileCell(const CItemResLine& line, const char* column) { return ReleaseCompile(line.Text(column)); }
QvExprListPtr CompileListCell(const CItemResLine& line, const char* column) {
    return ReleaseCompileList(line.Text(column));
}

// Both the normal and the overlay load end with these.
bool CheckClass(const CItemClass& row) {
    // The unsigned cast lets one comparison refuse both ends of the range: -1 turns into
    // 4294967295 and fails like an id that is too large.
    if (uint32_t(row.ID) >= uint32_t(ITEM_CLASS_ID_LIMIT)) {
        ReleaseLogError("[CGameResTableItem::LoadLine] Invalid item id %d!\n", row.ID);
        return false;
    }
    // Stack counts matter for countable items only, and need 0 < init <= max <= 255. An init of 20
    // with a max of 10 is refused; on an uncountable row the same numbers pass.
    if (row.m_bCountable &&
        !(row.m_InitCount > 0 && row.m_MaxCount <= ITEM_MAX_STACK && row.m_MaxCount >= row.m_InitCount)) {
        ReleaseLogError("[CGameResTableItem::LoadLine] Invalid stack counts (init=%d,max=%d)!\n", row.m_InitCount,
                        row.m_MaxCount);
        return false;
    }
    return true;
}

}  // namespace

// Cuts at each semicolon. "a;;b" gives three pieces, or two with skipEmpty. Without skipEmpty the
// result has at least one piece, since an empty text yields one empty string.
std::vector<std::string> ItemSplit(const std::string& text, bool skipEmpty) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!skipEmpty || !piece.empty()) pieces.push_back(std::move(piece));
        // The check follows the push, so the piece after the last semicolon is kept too; "a;" ends
        // with an empty piece unless those are skipped.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pieces;
}

std::vector<int32_t> ItemSplitInt(const std::string& text, bool skipEmpty) {
    std::vector<int32_t> values;
    // atoi gives 0 for an empty or non-numeric piece, so "1;;3" becomes 1, 0, 3 unless empty
    // pieces are skipped.
    for (const std::string& piece : ItemSplit(text, skipEmpty)) values.push_back(std::atoi(piece.c_str()));
    return values;
}

std::vector<double> ItemSplitDouble(const std::string& text, bool skipEmpty) {
    std::vector<double> values;
    // atof follows the C locale's decimal point, so the program's locale decides how "0.5" is
    // read.
    for (const std::string& piece : ItemSplit(text, skipEmpty)) values.push_back(std::atof(piece.c_str()));
    return values;
}

void SetItemTextLookup(qv_base::QvTranslateLookup lookup) { g_pTextLookup = lookup; }
qv_base::QvTranslateLookup GetItemTextLookup() { return g_pTextLookup; }
// Falls back to the key when no lookup is set or it returns null, so the result is null only for a
// null key.
const char* GetItemText(const char* key) {
    const char* text = g_pTextLookup ? g_pTextLookup(key) : nullptr;
    return text ? text : key;
}

// Also serves as the constructor's body, so a new table field needs its empty value here as well.
// The use counters are left as they are, and the suit is only forgotten, because the row does not
// own it.
void CItemClass::Reset() {
    ID = m_Type = m_Party = m_WeaponType = 0;
    Name.clear();
    m_Value = m_ItemLevel = m_ItemMaxLevel = m_EquipNeedLevel = m_EquipNeedGodLevel = m_DamageLevel = 0;
    m_bCanTrade = m_bCanShop = m_bCanDrop = m_bCanDelete = false;
    m_bCanBank = m_bCanSmithing = true;
    m_bCountable = m_bTaskItem = m_bSingle = m_bConsume = m_bNoDBID = m_bPkDropLock = false;
    DecomposeId = 0;
    InitValue.clear();
    OtherParam.clear();
    OtherParam2.clear();
    OtherParam3.clear();
    Factor = GemmyLevel = 0;
    GemmyType.clear();
    m_bNeedLog = true;
    m_UseType = 0;
    m_InitCount = m_MaxCount = 0;
    m_MaxHardiness = 0;
    m_pEquipCondition.reset();
    m_pUseCondition.clear();
    m_pPickAction.reset();
    m_pEquipAction.reset();
    m_pEquipPhyArmor.reset();
    for (QvExprPtr& armour : m_pEquipElementArmor) armour.reset();
    m_pEquipDps.reset();
    m_pEquipParry.reset();
    m_pEquipDamageAbsorb.reset();
    m_ReleaseParam.Reset(true);
    DefaultColor = 0;
    DefaultAttrib = 0;
    DefaultAttribNum = 0;
    m_TrumpAttackSkill = 0;
    arrTrumpSkills.clear();
    arrTrumpFinalSkills.clear();
    arrTrumpTalents.clear();
    Icon.clear();
    for (auto& pair : m_Models) pair[0].clear(), pair[1].clear();
    weaponLink.clear();
    weaponLink2.clear();
    weapon1DrawInLink.clear();
    weapon1DrawInLink2.clear();
    m_bBothHand = m_bPath = false;
    m_Sound.clear();
    Desc.clear();
    bcache = false;
    m_pSuit = nullptr;
}

bool CGameResTableItem::LoadLine(CItemResLine& line, CItemClass* row, int32_t mode) {
    // An overlay row changes two texts and leaves the rest alone, so the check below judges the id
    // and counts the row already had.
    if (mode != 0) {
        row->Name = line.Text("Name");
        row->Desc = line.Text("Desc");
        return CheckClass(*row);
    }
    // The id, type and party are 16-bit cells, sign-extended.
    row->ID = int16_t(line.Int("ID"));
    row->m_Type = int16_t(line.Int("m_Type"));
    row->m_Party = line.Int("m_Party");
    row->m_WeaponType = line.Int("m_WeaponType");
    row->m_ItemLevel = line.Int("m_ItemLevel");
    row->m_ItemMaxLevel = line.Int("m_ItemMaxLevel");
    row->m_EquipNeedLevel = line.Int("m_EquipNeedLevel");
    row->m_EquipNeedGodLevel = line.Int("m_EquipNeedGodLevel");
    row->m_DamageLevel = line.Int("m_DamageLevel");
    bool* const flags[] = {&row->m_bCanTrade,    &row->m_bCanShop,   &row->m_bCanDrop,
                           &row->m_bCanDelete,   &row->m_bCanBank,   &row->m_bCanSmithing,
                           &row->m_bCountable,   &row->m_bTaskItem,  &row->m_bSingle};
    for (size_t i = 0; i < std::size(flags); ++i) *flags[i] = line.Flag(CLASS_FLAG_COLUMNS[i]);
    row->m_UseType = line.Int("m_UseType");
    row->m_pEquipCondition = CompileCell(line, "m_pEquipCondition");

    row->Icon = line.Text("Icon");
    for (int32_t column = 0; column < ITEM_MODEL_COLUMNS; ++column) {
        // Empty pieces are kept on purpose: the list then has at least one entry, which makes
        // names[0] valid for an empty cell. It also lets ";b" set the second name alone.
        const std::vector<std::string> names = ItemSplit(line.Text(ITEM_MODEL_COLUMN_NAMES[column]), false);
        if (names.size() > 2) {
            ReleaseLogError("[CGameResTableItem::LoadLine] Too many names in column %s!\n",
                            ITEM_MODEL_COLUMN_NAMES[column]);
            return false;
        }
        row->m_Models[size_t(column)][0] = names[0];
        // A single name leaves the second one empty; nothing is copied over from the first.
        row->m_Models[size_t(column)][1] = names.size() == 2 ? names[1] : std::string();
    }

    row->weaponLink = line.Text("weaponLink");
    row->weaponLink2 = line.Text("weaponLink2");
    row->weapon1DrawInLink = line.Text("weapon1DrawInLink");
    row->weapon1DrawInLink2 = line.Text("weapon1DrawInLink2");
    row->m_bBothHand = line.Flag("m_bBothHand");
    row->m_bPath = line.Flag("m_bPath");
    row->m_Sound = line.Text("m_Sound");
    row->m_InitCount = int16_t(line.Int("m_InitCount"));
    row->m_MaxCount = int16_t(line.Int("m_MaxCount"));
    row->m_bConsume = line.Flag("m_bConsume");
    row->m_bPkDropLock = line.Flag("m_bPkDropLock");
    row->m_bNeedLog = line.Flag("m_bNeedLog");
    row->m_MaxHardiness = uint16_t(line.Int("m_MaxHardiness"));
    row->m_Value = line.Int("m_Value");
    row->m_bNoDBID = line.Flag("m_bNoDBID");
    row->DecomposeId = line.Int("DecomposeId");
    row->DefaultColor = line.Int("DefaultColor");
    row->DefaultAttrib = uint16_t(line.Int("DefaultAttrib"));
    row->DefaultAttribNum = uint8_t(line.Int("DefaultAttribNum"));
    row->InitValue = line.Text("InitValue");
    row->OtherParam = line.Text("OtherParam");
    row->OtherParam2 = line.Text("OtherParam2");
    row->OtherParam3 = line.Text("OtherParam3");
    row->Factor = line.Int("Factor");
    row->GemmyLevel = line.Int("GemmyLevel");
    // The emptiness test is needed because splitting an empty text without skipEmpty gives one
    // empty piece, which would turn into a list holding a 0.
    row->GemmyType = line.IsEmpty("GemmyType") ? std::vector<int32_t>() : ItemSplitInt(line.Text("GemmyType"), false);

    row->m_pPickAction = CompileListCell(line, "m_pPickAction");
    row->m_pEquipAction = CompileListCell(line, "m_pEquipAction");
    row->m_pEquipPhyArmor = CompileCell(line, "m_pEquipPhyArmor");
    // Slots without a column are set to null explicitly, so an expression from an earlier load of
    // the row cannot stay behind.
    for (int32_t slot = 0; slot < ITEM_ELEMENT_ARMOURS; ++slot)
        row->m_pEquipElementArmor[size_t(slot)] =
            ELEMENT_ARMOUR_COLUMNS[slot] ? CompileCell(line, ELEMENT_ARMOUR_COLUMNS[slot]) : nullptr;
    row->m_pEquipDps = CompileCell(line, "m_pEquipDps");
    row->m_pEquipParry = CompileCell(line, "m_pEquipParry");
    row->m_pEquipDamageAbsorb = CompileCell(line, "m_pEquipDamageAbsorb");
    row->m_pUseCondition.clear();
    const std::string useCondition = line.Text("m_pUseCondition");
    size_t start = 0;
    // Each part between '&' signs becomes a condition of its own, so "a&b" yields two entries, and
    // a single expression cannot contain that sign. An empty cell skips the loop and leaves the
    // list empty.
    while (!useCondition.empty()) {
        const size_t end = useCondition.find('&', start);
        const std::string piece =
            useCondition.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A part that compiles to null is dropped, so the list never holds a null entry.
        if (QvExprPtr expr = ReleaseCompile(piece)) row->m_pUseCondition.push_back(std::move(expr));
        if (end == std::string::npos) break;
        start = end + 1;
    }

    // Failure here refuses the row although the fields above are already filled in; the caller
    // must go by the result, not by the row's content.
    if (!row->m_ReleaseParam.LoadFromLine(line.Row())) return false;

    row->m_TrumpAttackSkill = line.Int("m_TrumpAttackSkill");
    // Empty pieces are skipped in these id lists, so "12;;15" gives 12 and 15, and an empty cell
    // gives an empty list instead of an id 0.
    row->arrTrumpSkills = ItemSplitInt(line.Text("arrTrumpSkills"), true);
    row->arrTrumpFinalSkills = ItemSplitInt(line.Text("arrTrumpFinalSkills"), true);
    row->arrTrumpTalents = ItemSplitInt(line.Text("arrTrumpTalents"), true);
    row->bcache = line.Flag("bcache");
    // The check runs last because it needs the id, the countable flag and both counts in place.
    return CheckClass(*row);
}

namespace {
bool Lists(const std::vector<int32_t>& list, int32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }
}  // namespace

bool CItemClass::HasTrumpSkill(int32_t id) const { return Lists(arrTrumpSkills, id); }
bool CItemClass::HasTrumpFinalSkill(int32_t id) const { return Lists(arrTrumpFinalSkills, id); }
bool CItemClass::HasTrumpTalent(int32_t id) const { return Lists(arrTrumpTalents, id); }
