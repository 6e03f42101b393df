#pragma once
// The attribute-addition rows ("table/attrib.csv") that items refer to by
// 16-bit id for their colour attribute, enchantment and gems, and
// CItemAttribMgr, which files every row at load into the candidate lists of
// (party, type, subtype, colour) that a colour draw picks from. Read-only
// after the load. Main thread only.
#include "gs_item_table.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int32_t ATTRIB_PARTY_MAX = 5;
constexpr int32_t ATTRIB_TYPE_MAX = 10;
constexpr int32_t ATTRIB_SUBTYPE_MAX = 19;
constexpr int32_t ATTRIB_COLOR_MAX = 7;
constexpr int32_t ATTRIB_LIST_COUNT =
    (ATTRIB_PARTY_MAX + 1) * (ATTRIB_TYPE_MAX + 1) * (ATTRIB_SUBTYPE_MAX + 1) * (ATTRIB_COLOR_MAX + 1);
static_assert(ATTRIB_LIST_COUNT == 10560);
constexpr int32_t ATTRIB_EXPR_COUNT = 25;

// The expression slots in column order; ATTRIB_EXPR_COLUMNS names their
// columns (null for the two element slots that no column fills).
enum EAttribExpr : int32_t {
    ATTRIB_PhyArmor = 0, ATTRIB_MAttr, ATTRIB_Str, ATTRIB_Dex, ATTRIB_Wit, ATTRIB_Con, ATTRIB_Dodge,
    ATTRIB_CriticalHit, ATTRIB_Parry, ATTRIB_DodgeRate, ATTRIB_CirticalHitRate, ATTRIB_ParryRate,
    ATTRIB_HpRecover, ATTRIB_MpRecover, ATTRIB_MagicArmor0, ATTRIB_MagicArmor1, ATTRIB_MagicArmor2,
    ATTRIB_MagicArmor3, ATTRIB_MagicArmor4, ATTRIB_MagicArmor5, ATTRIB_MagicArmor6,
    ATTRIB_TrumpMaxUpdateLevel, ATTRIB_ItemLevel, ATTRIB_ItemNeedLevel, ATTRIB_MaxHpRate,
};
extern const char* const ATTRIB_EXPR_COLUMNS[ATTRIB_EXPR_COUNT];

struct SAttribAddtion {
    // The number of expression columns present: the lines an item's colour
    // attribute can have identified.
    int32_t GetLineCount() const;

    uint16_t ID = 0;
    double ValueRate = 0.0;
    std::vector<int32_t> FactorParty;
    std::vector<int32_t> FactorType;
    std::vector<int32_t> FactorSubType;
    int32_t FactorColor = 0;
    std::array<QvExprPtr, ATTRIB_EXPR_COUNT> m_Exprs;
};

class CGameResTableAttribAddtion final : public CItemResTable<SAttribAddtion> {
public:
    // Refuses id 65535 and any party, type, subtype or colour outside the
    // list array (negative included).
    bool LoadLine(CItemResLine& line, SAttribAddtion* row, int32_t mode) override;
};

// colour + 8 x subtype + 160 x type + 1760 x party.
constexpr int32_t AttribListIndex(int32_t party, int32_t type, int32_t subtype, int32_t color) {
    return color + 8 * subtype + 160 * type + 1760 * party;
}

class CItemAttribMgr {
public:
    CItemAttribMgr();
    // Loads "table/attrib.csv" under the directory and files the rows.
    [[nodiscard]] bool LoadResource(const std::string& commonDir);
    [[nodiscard]] bool Init(const std::string& commonDir) { return LoadResource(commonDir); }
    // Files the rows of a table already read (tests, fuzzing, LoadResource).
    void FileRows();

    // Null for an id whose low 16 bits are 0 and for ids without a row.
    const SAttribAddtion* Find(int32_t id) const;
    // Copies the list; false without copying outside party 0..5, type 0..10,
    // subtype 0..19 or colour 1..7; else true when the list is not empty.
    bool GetAttribList(int32_t party, int32_t type, int32_t subtype, int32_t color,
                       std::vector<const SAttribAddtion*>& out) const;
    // A row drawn uniformly from the list with the engine's generator; null
    // when GetAttribList fails.
    const SAttribAddtion* RandomAttrib(int32_t party, int32_t type, int32_t subtype, int32_t color) const;
    CGameResTableAttribAddtion& GetTable() { return *m_pTable; }
    const std::vector<const SAttribAddtion*>& GetList(int32_t index) const { return m_Lists[size_t(index)]; }

private:
    std::unique_ptr<CGameResTableAttribAddtion> m_pTable;
    std::vector<std::vector<const SAttribAddtion*>> m_Lists;
};
