#pragma once
// Writes the sample item tables under a data folder, at the paths the item
// system reads them from: local/common/table/ (item, attrib, compose,
// decompose, itemegg, itemsuit), local/<region>/table/item_smithing.csv,
// local/<region>/language/ (item_desc, itemsuit_desc) and
// local/<region>/config/item.lua. A few dozen items cover every kind the item
// operations use: main and sub trumps, armour, rings and amulets, potions,
// a mount, gems, smithing stones, scrolls and a suit of three. Values come
// from a fixed seed, so every run writes the same bytes.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

bool WriteSampleItemTables(const std::string& dataDir, const std::string& region, std::string* error);

// The sample skill table's school rows (tools/qvres), which the sample
// trumps list: school s (0..4) has the final skill SAMPLE_SCHOOL_FINAL_SKILL
// + s, the passive skill SAMPLE_SCHOOL_PASSIVE + s and the talent
// SAMPLE_SCHOOL_TALENT + s (on the trump of its school: the sword, the blade,
// the staff, the bell and the mirror for schools 0 to 4).
constexpr int32_t SAMPLE_SCHOOL_FINAL_SKILL = 110;
constexpr int32_t SAMPLE_SCHOOL_PASSIVE = 120;
constexpr int32_t SAMPLE_SCHOOL_TALENT = 210;
constexpr int32_t SAMPLE_SCHOOL_COUNT = 5;

namespace qv_base {
class QvDict;
}
// Fills a user record's "item", "itemcd" and "equipment" values: the default
// bags holding pills, ore, silk, a task letter and a spare sword, and a main
// trump, a robe and a ring worn. Made by the running item system with the
// sample tables loaded; false (with the reason) when an item cannot be made
// or a value cannot be written.
bool FillSampleUserItems(qv_base::QvDict* record, std::string* error);
// The same for a role of a school (0..4): it also wears its school's trump
// (the blade and the staff in the main slot for schools 1 and 2, the bell and
// the mirror in the first sub slot for schools 3 and 4), upgraded once.
bool FillSampleUserItems(qv_base::QvDict* record, std::string* error, int32_t school);

// The sample items the other tables hand out, all rows of the item table:
// what a beast's drop class names (pills, gems, materials, stones and
// scrolls, no equipment, mounts or task items), and the rare equipment of the
// good item drops.
std::span<const int32_t> SampleDropItems();
std::span<const int32_t> SampleGoodDropItems();

// The language texts (key, GBK text) that item tooltips read, for message.csv.
const std::vector<std::pair<std::string, std::string>>& SampleItemTipTexts();
// The language texts (key, GBK text) of the bag window, for message.csv.
const std::vector<std::pair<std::string, std::string>>& SampleItemWindowTexts();
// The tooltip's sample items: rows of the item table, of item_desc.csv, and
// the ten-entry suit's rows of itemsuit.csv (Action_1..Action_10) and
// itemsuit_desc.csv (Action1_hint..Action10_hint).
std::string SampleTipItemRows();
std::string SampleTipItemDescRows();
std::string SampleTipSuitRow();
std::string SampleTipSuitDescRow();
