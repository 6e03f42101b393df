#pragma once
// The texts of the client's settings pages and system menu: the confirmation
// box after a display change, the report of a value not saved, and the video
// page's list marks and quality names (the float types' names are the
// presentation's).
#include <string>
#include <utility>
#include <vector>

// Key and text (GBK) of each.
const std::vector<std::pair<std::string, std::string>>& SampleSettingsTexts();
