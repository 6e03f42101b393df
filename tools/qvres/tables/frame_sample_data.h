#pragma once
// Writes the sample popup-menu table of the character frames and the other
// client systems, local/<region>/table/popmenu.csv: the column names, the
// "ID" row, the entries code adds by key ("Follow", "ChatPrivate") and the
// extended entries for players, which send a chat command line with the
// target's name or id. Also the frames' message texts (death panel,
// following, buff times, money). Fixed content, GBK texts.
#include <string>
#include <utility>
#include <vector>

// False with the reason in error when the file cannot be written.
bool WriteSampleFrameData(const std::string& dataDir, const std::string& region, std::string* error);
const std::vector<std::pair<std::string, std::string>>& SampleFrameTexts();
