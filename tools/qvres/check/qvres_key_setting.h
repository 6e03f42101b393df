#pragma once
// The sample key bindings of the client: "misc/virtual_key.dat" (a name for
// every key of the key table the defaults and the key-setting window use),
// "misc/default_key_setting.dat" (titles and the rows of the player's
// commands with their default keys) and the texts the key-setting window and
// those rows show.
#include <string>
#include <utility>
#include <vector>

// Key and text (GBK) of the key-setting window's messages and row names.
const std::vector<std::pair<std::string, std::string>>& SampleKeySettingTexts();
// The two files' contents, as written.
std::string SampleVirtualKeyText();
std::string SampleDefaultKeySettingText();
// False with the reason in error when a file cannot be written.
bool WriteSampleKeySettingData(const std::string& dataDir, std::string* error);
