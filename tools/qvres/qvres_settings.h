#pragma once
// The texts of the client's settings pages and system menu: the confirmation
// box after a display change, the video page's list marks and quality
// names, and the three ways combat texts float.
#include <string>
#include <utility>
#include <vector>

// Key and text (GBK) of each.
const std::vector<std::pair<std::string, std::string>>& SampleSettingsTexts();
