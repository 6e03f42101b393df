#pragma once
// Appends the loot client's texts (the money units of the loot window, the
// captain's assignment list and box, the life-skill refusal of a pickable
// NPC) to the region's message.csv, after the task client's. Fixed values.
#include <string>

bool WriteSampleLootClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
