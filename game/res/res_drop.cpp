/*
 * Reads the cells of four item and drop tables into row structs. The drop colour and good item
 * readers also copy each accepted row into two file-level lists, indexed by group number minus
 * one, so lookups can go by group instead of by row. Callers reach those lists through the two
 * getters, and SCRateGroup::FindForLevel then picks a row by level within one group.
 */
#include "res_drop.h"

#include <cstdio>

namespace {
std::vector<SCRateGroup> g_vecDropColorGroups;
std::vector<SGoodItemGroup> g_vecGoodItemGroups;
}  // namespace

std::vector<SCRateGroup>& GetDropColorGroups() { return g_vecDropColorGroups; }
std::vector<SGoodItemGroup>& GetGoodItemGroups() { return g_vecGoodItemGroups; }

// Both bounds are inclusive and rows are tried in the order they were filed, so with ranges 1-10
// and 10-20 level 10 yields the first. The result points into rates, so filing another row in the
// group can invalidate it.
const SCRate* SCRateGroup::FindForLevel(int32_t level) const {
    for (const SCRate& rate : rates) {
        if (rate.levl <= level && rate.levh >= level) return &rate;
    }
    return nullptr;
}

bool CGameResTableItemDropClass::LoadLine(CResLine& line, SItemDropClass* row, bool) {
    row->id = line.Int("ID");
    for (const std::string& piece : ResSplit(line.Text("DropItems"), true)) {
        SItemDropEntry entry;
        // Both numbers must parse: "5,10" gives first 5 and second 10, while "5" refuses the line.
        // Pieces before the bad one are already in the row by then.
        if (std::sscanf(piece.c_str(), "%d,%d", &entry.first, &entry.second) != 2) {
            return line.Refuse("DropItems", "item_drop_class.csv format error.\n");
        }
        row->dropItems.push_back(entry);
    }
    return true;
}

bool CGameResTableDropColorClass::LoadLine(CResLine& line, SCRate* row, bool) {
    const int32_t type = line.Int("Type");
    // Must come before the group lookup below, which uses type - 1 as an index: type 8 lands in
    // slot 7, while 0 would wrap to a huge size_t.
    if (type < 1 || type > DROP_GROUP_COUNT) {
        return line.Refuse("Type", "item_drop_color.csv: Type %d is outside 1 to %d.\n", type, DROP_GROUP_COUNT);
    }
    row->type = type;
    row->white = line.Float("White");
    row->green = line.Float("Green");
    row->blue = line.Float("Blue");
    row->golden = line.Float("Golden");
    row->goldenPlus = line.Float("GoldenPlus");
    row->bluePlus = line.Float("BluePlus");
    row->greenPlus = line.Float("GreenPlus");
    row->whitePlus = line.Float("WhitePlus");
    row->levl = line.Int("Levl");
    row->levh = line.Int("Levh");
    row->attenuationNormal = line.Flag("Attenuation_Normal");
    row->attenuationGood = line.Flag("Attenuation_Good");
    if (g_vecDropColorGroups.size() < size_t(DROP_GROUP_COUNT)) g_vecDropColorGroups.resize(DROP_GROUP_COUNT);
    SCRateGroup& group = g_vecDropColorGroups[size_t(type - 1)];
    group.type = type;
    // The group gets a copy, so the row has to be complete here; later changes to it don't reach
    // the group.
    group.rates.push_back(*row);
    return true;
}

bool CGameResTableGoodItemDrop::LoadLine(CResLine& line, SGoodItem* row, bool) {
    // Raising DROP_GROUP_COUNT needs more names here and a longer SGoodItem::rates, whose length
    // is a literal 8.
    static const char* const RATE_COLUMNS[DROP_GROUP_COUNT] = {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"};
    row->itemId = line.Int("item_id");
    for (int i = 0; i < DROP_GROUP_COUNT; ++i) row->rates[i] = line.Float(RATE_COLUMNS[i]);
    row->minLev = line.Int("minlev");
    row->maxLev = line.Int("maxlev");
    if (g_vecGoodItemGroups.size() < size_t(DROP_GROUP_COUNT)) g_vecGoodItemGroups.resize(DROP_GROUP_COUNT);
    // One row adds an entry to every group, even where its rate is 0: column "t3" is rates[2] and
    // goes to group 3.
    for (int i = 0; i < DROP_GROUP_COUNT; ++i) {
        SGoodItemGroup& group = g_vecGoodItemGroups[size_t(i)];
        group.group = i + 1;
        group.items.push_back({row->itemId, row->rates[i], row->minLev, row->maxLev});
    }
    return true;
}

bool CGameResTableItemSmith::LoadLine(CResLine& line, SItemSmithLevel* row, bool) {
    row->level = line.Int("ID");
    row->dmgRate = line.Float("DmgRate");
    row->dmgAbs = line.Int("DmgAbs");
    row->armorRate = line.Float("ArmorRate");
    row->armorAbs = line.Int("ArmorAbs");
    return true;
}
