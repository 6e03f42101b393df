#pragma once
// The sample data of the dungeon system: "table/dungeon.csv" with a contest
// against the environment (class 1, its factions revive at their cells) and
// one between players (class 2), a team battle with a kill list (class 3),
// "config/dungeon.lua" with the dungeon
// settings, the two class scripts (each registers events and calls every
// dungeon function), and the texts of the dungeon rules.
#include <string>
#include <utility>
#include <vector>

// The class IDs of the sample table.
constexpr int SAMPLE_DUNGEON_PVE = 1;
constexpr int SAMPLE_DUNGEON_PVP = 2;
constexpr int SAMPLE_DUNGEON_BATTLE = 3;

// Key and text (GBK) of every message the dungeon rules show.
const std::vector<std::pair<std::string, std::string>>& SampleDungeonTexts();
// Writes the table, the settings script and the class scripts under
// DATA_DIR/local/common/; false with the reason in error.
bool WriteSampleDungeonData(const std::string& dataDir, std::string* error);
