#pragma once
// The item drop class, drop colour, good item drop and smith level tables of
// the region directory. The drop colour and good item readers also file each
// row into one of eight groups, which live for the process until
// ReleaseAllResTables empties them. Main thread only.
#include "res_table.h"

#include <vector>

struct SItemDropEntry {
    int32_t first = 0;
    int32_t second = 0;
};

struct SItemDropClass {
    int32_t id = 0;
    std::vector<SItemDropEntry> dropItems;
    // Set by the NPC reader from the row that names the class last.
    bool hasLevelPair = false;
    int32_t levelPair[2] = {0, 0};
};

struct SCRate {
    int32_t type = 0;
    float white = 0, green = 0, blue = 0, golden = 0, goldenPlus = 0, bluePlus = 0, greenPlus = 0, whitePlus = 0;
    int32_t levl = 0;
    int32_t levh = 0;
    bool attenuationNormal = false;
    bool attenuationGood = false;
};

struct SCRateGroup {
    int32_t type = 0;
    std::vector<SCRate> rates;
    // The first row whose level range holds level; null when none does.
    const SCRate* FindForLevel(int32_t level) const;
};

struct SGoodItem {
    int32_t itemId = 0;
    float rates[8] = {};
    int32_t minLev = 0;
    int32_t maxLev = 0;
};

struct SGoodItemEntry {
    int32_t itemId = 0;
    float rate = 0.0f;
    int32_t minLev = 0;
    int32_t maxLev = 0;
};

struct SGoodItemGroup {
    int32_t group = 0;
    std::vector<SGoodItemEntry> items;
};

struct SItemSmithLevel {
    int32_t level = 0;
    float dmgRate = 0.0f;
    int32_t dmgAbs = 0;
    float armorRate = 0.0f;
    int32_t armorAbs = 0;
};

constexpr int DROP_GROUP_COUNT = 8;

// The two lists of eight groups; the loader sizes them before their tables.
std::vector<SCRateGroup>& GetDropColorGroups();
std::vector<SGoodItemGroup>& GetGoodItemGroups();

class CGameResTableItemDropClass : public CGameResTable<SItemDropClass> {
public:
    bool LoadLine(CResLine& line, SItemDropClass* row, bool overlay) override;
};

// A "Type" outside 1 to 8 refuses the row.
class CGameResTableDropColorClass : public CGameResTable<SCRate> {
public:
    bool LoadLine(CResLine& line, SCRate* row, bool overlay) override;
};

class CGameResTableGoodItemDrop : public CGameResTable<SGoodItem> {
public:
    bool LoadLine(CResLine& line, SGoodItem* row, bool overlay) override;
};

class CGameResTableItemSmith : public CGameResTable<SItemSmithLevel> {
public:
    bool LoadLine(CResLine& line, SItemSmithLevel* row, bool overlay) override;
};
