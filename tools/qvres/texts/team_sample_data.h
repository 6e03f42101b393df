#pragma once
// The team client's sample data: its message texts (the invitation, the
// member requests, the loot settings) and its rows of the popup table.
#include <string>
#include <utility>
#include <vector>

const std::vector<std::pair<std::string, std::string>>& SampleTeamTexts();
// Whole CSV lines of "table/popmenu.csv", each ending in CR LF.
const char* SampleTeamPopmenuRows();
