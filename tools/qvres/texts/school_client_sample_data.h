#pragma once
// The school client's sample texts (message.csv) and its popup rows
// (popmenu.csv), appended to the region's tables.
#include <string>
#include <utility>
#include <vector>

const std::vector<std::pair<std::string, std::string>>& SampleSchoolTexts();
bool WriteSampleSchoolClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
