#pragma once
// The sample tables of the shops and the PK settings, their check, and
// `qvres shop ID`: "table/npc_shop.csv" (one shop selling plain and limited
// items, owned by NPC 1), "point_shop.csv" (two pages) and
// "config/battle.lua" (the PK punishments), written under a data folder at
// the paths the game reads them from.
#include "qvres_app.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The texts of the PK modes, the duel refusals and the shop, bank, mail and
// auction links, as message.csv rows (key, GBK text).
const std::vector<std::pair<std::string, std::string>>& SampleEconomyTexts();
// False with the reason in error when a file cannot be written.
bool WriteSampleEconomyData(const std::string& dataDir, std::string* error);
// Appends the trade client's popup row ("Trade") to the region's popmenu.csv.
bool WriteSampleTradePopupRows(const std::string& dataDir, const std::string& region, std::string* error);
// Loads both shop tables and the battle settings as the game's systems do.
bool CheckEconomyData(const SResDirs& dirs);
// Prints the shop owned by the NPC table id ID with its prices. Exit status:
// 0, 1 (no such shop or the tables fail), 2 (an id that is not a number).
int ShowShop(const std::string& id, const std::string& dataDir, const std::string& region, std::ostream& out,
             std::ostream& err);
