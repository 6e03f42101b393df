#pragma once
// Appends the warehouse client's texts (the password refusals, the deposit
// refusals, the warehouse title and the rent chooser's lines) to the
// region's message.csv. Fixed values.
#include <string>

bool WriteSampleBankClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
