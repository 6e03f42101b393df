/*
 * Reads the attribute rows from the table, checks them, and files each one under every combination
 * of party, type, subtype and colour it allows, so that a draw needs one index computation instead
 * of a search. LoadResource must come first: it has the table parse its lines through LoadLine and
 * then calls FileRows, which stores plain pointers to rows the table owns. Find goes straight to
 * the table by id, while RandomAttrib copies one candidate list through GetAttribList and picks
 * from the copy.
 */
#include "gs_item_attrib.h"

#include "qv_math.h"

// A column's position here is its EAttribExpr value, so the two must change together. The strings
// are the keys LoadLine looks cells up by, odd spelling included.
const char* const ATTRIB_EXPR_COLUMNS[ATTRIB_EXPR_COUNT] = {
    "pPhyArmor",    "pMAttr",       "pStr",         "pDex",         "pWit",          "pCon",
    "pDodge",       "pCriticalHit", "pParry",       "pDodgeRate",   "pCirticalHitRate", "pParryRate",
    "pHpRecover",   "pMpRecover",   nullptr,        "pMagicArmor1", "pMagicArmor2",  "pMagicArmor3",
    "pMagicArmor4", "pMagicArmor5", nullptr,        "pTrumpMaxUpdateLevel", "pItemLevel", "pItemNeedLevel",
    "pMaxHpRate",
};

namespace {

// A factor list: every value 0..max when the cell is empty or leads with the
// "all" number, else the cell's pieces (an empty piece gives 0).
std::vector<int32_t> FactorList(const CItemResLine& line, const char* column, int32_t all, int32_t max) {
    const std::string cell = line.Text(column);
    std::vector<int32_t> values;
    // Only the leading number is compared: with all = 5, a party cell of 5 becomes 0..5. atoi
    // gives 0 for text that is no number, so for type and subtype, where all is 0, such a cell
    // also means everything.
    if (cell.empty() || std::atoi(cell.c_str()) == all) {
        for (int32_t v = 0; v <= max; ++v) values.push_back(v);
        return values;
    }
    return ItemSplitInt(cell, false);
}

bool InRange(const std::vector<int32_t>& values, int32_t max) {
    for (int32_t v : values)
        if (v < 0 || v > max) return false;
    return true;
}

}  // namespace

int32_t SAttribAddtion::GetLineCount() const {
    int32_t count = 0;
    for (const QvExprPtr& expr : m_Exprs) count += expr ? 1 : 0;
    return count;
}

bool CGameResTableAttribAddtion::LoadLine(CItemResLine& line, SAttribAddtion* row, int32_t mode) {
    (void)mode;
    // The cast comes before the 0xFFFF test below, so a cell of -1 turns into 65535 and is refused
    // there.
    row->ID = uint16_t(line.Int("ID"));
    row->ValueRate = line.Double("ValueRate");
    row->FactorParty = FactorList(line, "FactorParty", 5, ATTRIB_PARTY_MAX);
    row->FactorType = FactorList(line, "FactorType", 0, ATTRIB_TYPE_MAX);
    row->FactorSubType = FactorList(line, "FactorSubType", 0, ATTRIB_SUBTYPE_MAX);
    row->FactorColor = line.Int("FactorColor");
    for (int32_t slot = 0; slot < ATTRIB_EXPR_COUNT; ++slot)
        row->m_Exprs[size_t(slot)] =
            ATTRIB_EXPR_COLUMNS[slot] ? ReleaseCompile(line.Text(ATTRIB_EXPR_COLUMNS[slot])) : nullptr;
    if (row->ID == 0xFFFF) {
        ReleaseLogError("[CGameResTableAttribAddtion::LoadLine] Invalid attribute id!\n");
        return false;
    }
    // The four factors index the candidate lists: a value outside them would
    // file the row outside the list array.
    if (!InRange(row->FactorParty, ATTRIB_PARTY_MAX) || !InRange(row->FactorType, ATTRIB_TYPE_MAX) ||
        !InRange(row->FactorSubType, ATTRIB_SUBTYPE_MAX) || row->FactorColor < 0 ||
        row->FactorColor > ATTRIB_COLOR_MAX) {
        ReleaseLogError("[CGameResTableAttribAddtion::LoadLine] Factor out of range (id=%d)!\n", row->ID);
        return false;
    }
    return true;
}

CItemAttribMgr::CItemAttribMgr()
    : m_pTable(std::make_unique<CGameResTableAttribAddtion>()), m_Lists(size_t(ATTRIB_LIST_COUNT)) {}

bool CItemAttribMgr::LoadResource(const std::string& commonDir) {
    const std::string path = commonDir + "table/attrib.csv";
    if (!m_pTable->LoadResTable(path.c_str(), false, GetItemTextLookup(), "table")) {
        ReleaseLogError("\xB3\xF5\xCA\xBC\xBB\xAF [Attrib] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n");
        return false;
    }
    FileRows();
    return true;
}

void CItemAttribMgr::FileRows() {
    // Emptying first lets the method run again after the table changes; otherwise rows would be
    // listed twice.
    for (auto& list : m_Lists) list.clear();
    for (const auto& [id, row] : m_pTable->GetRows()) {
        if (!InRange(row->FactorParty, ATTRIB_PARTY_MAX) || !InRange(row->FactorType, ATTRIB_TYPE_MAX) ||
            !InRange(row->FactorSubType, ATTRIB_SUBTYPE_MAX) || row->FactorColor < 0 ||
            row->FactorColor > ATTRIB_COLOR_MAX)
            continue;   // rows added past the loader's checks are never filed out of bounds
        // Party 1, type 2, subtype 3 and colour 4 land in list 1760 + 320 + 24 + 4 = 2108. A value
        // repeated within a factor files the row there twice, which doubles its weight in a draw.
        for (int32_t party : row->FactorParty)
            for (int32_t type : row->FactorType)
                for (int32_t subtype : row->FactorSubType)
                    m_Lists[size_t(AttribListIndex(party, type, subtype, row->FactorColor))].push_back(row.get());
    }
}

const SAttribAddtion* CItemAttribMgr::Find(int32_t id) const {
    if (uint16_t(id) == 0) return nullptr;
    return m_pTable->Find(uint16_t(id));
}

bool CItemAttribMgr::GetAttribList(int32_t party, int32_t type, int32_t subtype, int32_t color,
                                   std::vector<const SAttribAddtion*>& out) const {
    // Colour 0 is turned away here although the loader accepts it, so no draw returns rows filed
    // under it.
    if (party < 0 || party > ATTRIB_PARTY_MAX || type < 0 || type > ATTRIB_TYPE_MAX || subtype < 0 ||
        subtype > ATTRIB_SUBTYPE_MAX || color < 1 || color > ATTRIB_COLOR_MAX)
        return false;
    const auto& list = m_Lists[size_t(AttribListIndex(party, type, subtype, color))];
    out.assign(list.begin(), list.end());
    return !out.empty();
}

const SAttribAddtion* CItemAttribMgr::RandomAttrib(int32_t party, int32_t type, int32_t subtype,
                                                   int32_t color) const {
    // One scratch list for the process, emptied before each draw.
    static std::vector<const SAttribAddtion*> scratch = [] {
        std::vector<const SAttribAddtion*> list;
        list.reserve(256);
        return list;
    }();
    scratch.clear();
    if (!GetAttribList(party, type, subtype, color, scratch)) return nullptr;
    return scratch[size_t(qv_base::qvmRandRange(int32_t(scratch.size()), 0))];
}
