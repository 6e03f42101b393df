/*
 * Loads the compose, smithing and decompose tables from CSV and checks them. Each LoadLine copies
 * named columns into a row, then returns false with a log line if the values do not fit together.
 * The managers' LoadResource calls build the path, load the table and pass a failure on to their
 * caller. Decompose rows are then looked up by colour and level, not by id.
 */
#include "gs_item_craft_tables.h"

// Fills the row first and tests it afterwards, so a refused row already holds values and must not
// be used.
bool CGameResTableItemCompose::LoadLine(CItemResLine& line, SItemCompose* row, int32_t mode) {
    (void)mode;
    row->ID = line.Int("ID");
    row->Name = line.Text("Name");
    row->Desc = line.Text("Desc");
    row->Product = line.Int("Product");
    row->NeedSkill = line.Int("NeedSkill");
    row->NeedSkillLev = line.Int("NeedSkillLev");
    // A list whose leading number is 0 is empty.
    auto list = [&line](const char* column) {
        const std::string cell = line.Text(column);
        // atoi reads only the leading number, so a cell that is blank or starts with text also
        // counts as empty.
        return std::atoi(cell.c_str()) != 0 ? ItemSplitInt(cell, false) : std::vector<int32_t>();
    };
    row->Materials = list("Materials");
    row->MaterialNums = list("MaterialNums");
    // Cleared first, because a short or empty rate list leaves the remaining entries untouched.
    row->ColorRate.fill(0.0);
    const std::string rates = line.Text("ColorRate");
    if (std::atoi(rates.c_str()) != 0) {
        const std::vector<int32_t> values = ItemSplitInt(rates, false);
        // The list starts at colour 1 and entry 0 stays 0: the values 50, 30 go to entries 1 and
        // 2. Values beyond the array are ignored.
        for (size_t c = 1; c < row->ColorRate.size() && c - 1 < values.size(); ++c) row->ColorRate[c] = values[c - 1];
    }
    // The unsigned cast catches negative ids too: -1 becomes 4294967295. The highest id accepted
    // is 65534.
    if (uint32_t(row->ID) >= 65535u) {
        ReleaseLogError("[CGameResTableItemCompose::LoadLine] Invalid compose id %d!\n", row->ID);
        return false;
    }
    // Material and count are paired by position, so the two lists must be equally long.
    if (row->Materials.size() != row->MaterialNums.size()) {
        ReleaseLogError("[CGameResTableItemCompose::LoadLine] Materials and MaterialNums differ in count!\n");
        return false;
    }
    for (int32_t count : row->MaterialNums) {
        if (count < 1) {
            ReleaseLogError("[CGameResTableItemCompose::LoadLine] Material count %d below 1!\n", count);
            return false;
        }
    }
    return true;
}

bool CItemComposeMgr::LoadResource(const std::string& commonDir) {
    // The path is joined without a separator, so the directory has to end with one.
    const std::string path = commonDir + "table/compose.csv";
    if (!m_pTable->LoadResTable(path.c_str(), false, GetItemTextLookup(), "table")) {
        ReleaseLogError("\xB3\xF5\xCA\xBC\xBB\xAF [ItemCompose] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n");
        return false;
    }
    return true;
}

bool CGameResTableItemSmithing::LoadLine(CItemResLine& line, SItemSmithing* row, int32_t mode) {
    (void)mode;
    row->ID = line.Int("ID");
    row->Rate = line.Int("Rate");
    row->Gem_Trump = line.Int("Gem_Trump");
    row->Gem_Armor = line.Int("Gem_Armor");
    row->Fare_Trump = line.Int("Fare_Trump");
    row->Fare_Armor = line.Int("Fare_Armor");
    row->Falling_Min = line.Int("Falling_Min");
    row->Falling_Max = line.Int("Falling_Max");
    row->MatRate = line.Int("MatRate");
    if (row->ID == 0) {
        ReleaseLogError("[CGameResTableItemSmithing::LoadLine] Invalid smithing level!\n");
        return false;
    }
    // A level is a byte: a fall past 255 means nothing more, and the smithing
    // draws its fall from Falling_Min up to Falling_Max + 1.
    if (row->Falling_Min < 0 || row->Falling_Max < row->Falling_Min || row->Falling_Max > SMITHING_FALL_MAX) {
        ReleaseLogError("[CGameResTableItemSmithing::LoadLine] Invalid falling range (%d..%d)!\n", row->Falling_Min,
                        row->Falling_Max);
        return false;
    }
    return true;
}

bool CItemSmithingMgr::LoadResource(const std::string& localDir, int32_t maxLevel) {
    const std::string path = localDir + "table/item_smithing.csv";
    // CheckLevels runs only if the load succeeded, because || stops at the first failure.
    if (!m_pTable->LoadResTable(path.c_str(), false, GetItemTextLookup(), "table") || !CheckLevels(maxLevel)) {
        ReleaseLogError("Init [ItemSmithing] Table Error!\n");
        return false;
    }
    return true;
}

// There must be a row for each level from 1 to maxLevel, with no gap. A maxLevel below 1 passes
// without a lookup.
bool CItemSmithingMgr::CheckLevels(int32_t maxLevel) const {
    for (int32_t level = 1; level <= maxLevel; ++level)
        if (!m_pTable->Find(level)) return false;
    return true;
}

bool CGameResTableItemDecompose::LoadLine(CItemResLine& line, SItemDecompose* row, int32_t mode) {
    (void)mode;
    row->ID = line.Int("ID");
    row->Color = line.Int("Color");
    row->MinLevel = line.Int("MinLevel");
    row->MaxLevel = line.Int("MaxLevel");
    row->Items = ItemSplitInt(line.Text("Items"), false);
    row->Rates.clear();
    // Rates are split as doubles and narrowed to float, the type the row stores.
    for (double rate : ItemSplitDouble(line.Text("Rates"), false)) row->Rates.push_back(float(rate));
    // Each rate belongs to the item at the same position, so a difference in length would leave
    // one without its partner.
    if (row->Items.size() != row->Rates.size()) {
        ReleaseLogError("[CGameResTableItemDecompose::LoadLine] Items and Rates differ in count!\n");
        return false;
    }
    return true;
}

bool CItemDecomposeMgr::LoadResource(const std::string& commonDir) {
    const std::string path = commonDir + "table/decompose.csv";
    if (!m_pTable->LoadResTable(path.c_str(), false, GetItemTextLookup(), "table")) {
        ReleaseLogError("Init [ItemDecompose] Table Error!\n");
        return false;
    }
    return true;
}

// Both level bounds are inclusive: a row for 10 to 20 matches 10 and 20 but not 21. If ranges of
// one colour overlap, the first in the table's order wins. The table keeps ownership of the row
// returned, and null means that no row fits.
const SItemDecompose* CItemDecomposeMgr::FindByColorLevel(int32_t level, int32_t color) const {
    for (const auto& [id, row] : m_pTable->GetRows())
        if (row->Color == color && row->MinLevel <= level && level <= row->MaxLevel) return row.get();
    return nullptr;
}
