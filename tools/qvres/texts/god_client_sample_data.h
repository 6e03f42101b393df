#pragma once
// The god client's texts of the sample data, appended to the region's
// message table.
#include <string>

[[nodiscard]] bool WriteSampleGodClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
