#pragma once
// Appends the guild client's texts (the guild windows' headers, buttons and
// boxes, the system messages of the guild's events) to the region's
// message.csv, and its popup entries to the region's popmenu.csv. Fixed values.
#include <string>

bool WriteSampleGuildClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
