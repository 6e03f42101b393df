#pragma once
// The message texts of the shortcut bars' windows: the character window's
// hints (titles, the chances and reductions at a level, the action hints),
// its experience bar and god-page refusal, and the pet windows' refusals.
// Fixed content, GBK texts.
#include <string>
#include <utility>
#include <vector>

const std::vector<std::pair<std::string, std::string>>& SampleBarTexts();
