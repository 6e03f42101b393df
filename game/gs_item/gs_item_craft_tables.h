#pragma once
// The tables of the crafting operations: compose recipes ("table/compose.csv"),
// smithing levels ("table/item_smithing.csv", locale directory) and
// decomposition products ("table/decompose.csv"), each behind its manager.
// Read-only after the load. Main thread only.
#include "gs_item_table.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SItemCompose {
    int32_t ID = 0;
    std::string Name;
    std::string Desc;
    int32_t NeedSkill = 0;
    int32_t NeedSkillLev = 0;
    int32_t Product = 0;
    std::vector<int32_t> Materials;
    std::vector<int32_t> MaterialNums;
    std::array<double, 8> ColorRate{};   // element c: chance of product colour c; element 0 always 0
};

class CGameResTableItemCompose final : public CItemResTable<SItemCompose> {
public:
    // Refuses ids from 65535, a material list and count list of different
    // lengths, and a material count below 1 (the compose window divides by it).
    bool LoadLine(CItemResLine& line, SItemCompose* row, int32_t mode) override;
};

class CItemComposeMgr {
public:
    CItemComposeMgr() : m_pTable(std::make_unique<CGameResTableItemCompose>()) {}
    [[nodiscard]] bool LoadResource(const std::string& commonDir);
    [[nodiscard]] bool Init(const std::string& commonDir) { return LoadResource(commonDir); }
    const SItemCompose* Find(int32_t id) const { return m_pTable->Find(id); }
    CGameResTableItemCompose& GetTable() { return *m_pTable; }

private:
    std::unique_ptr<CGameResTableItemCompose> m_pTable;
};

// One smithing level: smithing from level n uses row n + 1.
struct SItemSmithing {
    int32_t ID = 0;
    int32_t Rate = 0;          // percent
    int32_t Gem_Trump = 0;
    int32_t Gem_Armor = 0;
    int32_t Fare_Trump = 0;
    int32_t Fare_Armor = 0;
    int32_t Falling_Min = 0;
    int32_t Falling_Max = 0;
    int32_t MatRate = 0;       // percent
};

// The most levels one failed smithing can take away.
constexpr int32_t SMITHING_FALL_MAX = 255;

class CGameResTableItemSmithing final : public CItemResTable<SItemSmithing> {
public:
    // Refuses level 0 and a falling range that is negative, reversed or past SMITHING_FALL_MAX.
    bool LoadLine(CItemResLine& line, SItemSmithing* row, int32_t mode) override;
};

class CItemSmithingMgr {
public:
    CItemSmithingMgr() : m_pTable(std::make_unique<CGameResTableItemSmithing>()) {}
    // Loads the table and checks that every level 1..maxLevel has a row.
    [[nodiscard]] bool LoadResource(const std::string& localDir, int32_t maxLevel);
    // Checks rows 1..maxLevel of a table already read.
    [[nodiscard]] bool CheckLevels(int32_t maxLevel) const;
    const SItemSmithing* Find(int32_t level) const { return m_pTable->Find(level); }
    CGameResTableItemSmithing& GetTable() { return *m_pTable; }

private:
    std::unique_ptr<CGameResTableItemSmithing> m_pTable;
};

struct SItemDecompose {
    int32_t ID = 0;
    int32_t Color = 0;
    int32_t MinLevel = 0;
    int32_t MaxLevel = 0;
    std::vector<int32_t> Items;
    std::vector<float> Rates;   // chances 0..1, parallel to Items
};

class CGameResTableItemDecompose final : public CItemResTable<SItemDecompose> {
public:
    bool LoadLine(CItemResLine& line, SItemDecompose* row, int32_t mode) override;
};

class CGameCreature;
class CItemInstance;

class CItemDecomposeMgr {
public:
    CItemDecomposeMgr() : m_pTable(std::make_unique<CGameResTableItemDecompose>()) {}
    [[nodiscard]] bool LoadResource(const std::string& commonDir);
    [[nodiscard]] bool Init(const std::string& commonDir) { return LoadResource(commonDir); }
    // The first row by id whose colour matches and whose level range holds the level.
    const SItemDecompose* FindByColorLevel(int32_t level, int32_t color) const;
    // Appends, in row order, each product of the item's row whose chance
    // succeeds (one draw each); nothing without a creature, item or row.
    void RollProducts(const CGameCreature* creature, const CItemInstance* item, std::vector<int32_t>& out) const;
    CGameResTableItemDecompose& GetTable() { return *m_pTable; }

private:
    std::unique_ptr<CGameResTableItemDecompose> m_pTable;
};

// skill level x 10: the highest required level a decompose skill of that level handles.
inline int32_t GetDecomposeLevelLimit(int32_t skillLevel) { return skillLevel * 10; }
