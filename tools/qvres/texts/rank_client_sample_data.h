#pragma once
// Appends the rank client's texts (msg_rank* of the window's columns, the
// equipment point line and the error codes) and the team search texts
// (msg_tb*, the result list's headers) to the region's message.csv.
// Fixed values.
#include <string>

bool WriteSampleRankClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
