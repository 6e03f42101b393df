#pragma once
// The dungeon part of qvres: starting the dungeon system on a data folder
// (its class table with the class scripts, and "config/dungeon.lua"), and
// printing one class row.
#include "qvres_app.h"

#include <ostream>
#include <string>

// Starts and stops the dungeon system on the folders; false when it fails.
bool CheckDungeonTables(const SResDirs& dirs);
// Prints the dungeon class ID of the data folder; the exit status.
int ShowDungeon(const std::string& idText, const std::string& dataDir, const std::string& region, std::ostream& out,
                std::ostream& err);
