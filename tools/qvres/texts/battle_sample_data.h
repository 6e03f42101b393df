#pragma once
// The sample texts and popup rows of the battle client (duel invitations, the
// countdown and the PK mode announcements, the "BattlePkMode" and
// "BattleDuel" entries) and the texts of the city war window.
#include <string>
#include <utility>
#include <vector>

const std::vector<std::pair<std::string, std::string>>& SampleBattleTexts();
// Rows of the popup table (GBK, CRLF), appended after the other clients' rows.
const char* SampleBattlePopmenuRows();
// The city war window's column titles, guild states and questions.
const std::vector<std::pair<std::string, std::string>>& SampleWarTexts();
// The bounty window's refusals.
const std::vector<std::pair<std::string, std::string>>& SampleMurderTexts();
