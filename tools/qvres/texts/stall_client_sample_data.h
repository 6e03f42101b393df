#pragma once
// Appends the stall client's texts (msg_stall* of the windows, boxes,
// refusals and sale lines) to the region's message.csv and its "ViewStall"
// row to the popup table. Fixed values.
#include <string>

bool WriteSampleStallClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
