#pragma once
// The pet client's sample data: its message texts (renaming, freeing, the
// storage window's action) and its rows of the popup table.
#include <string>
#include <utility>
#include <vector>

const std::vector<std::pair<std::string, std::string>>& SamplePetTexts();
// Whole CSV lines of "table/popmenu.csv", each ending in CR LF.
const char* SamplePetPopmenuRows();
