#pragma once
// The sample configuration of the configured shared systems, its check and
// `qvres god LEVEL GODLEVEL`: "config/rank.ini", "config/school.lua",
// "config/stall.lua", "config/murder.lua", "config/god.lua",
// "config/insult.lua" and "config/world_event/world_event.lua" under the
// common folder, and the texts these systems show.
#include "qvres_app.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Key and text (GBK) of the messages of the rank, school, stall, war, bounty
// and god systems.
const std::vector<std::pair<std::string, std::string>>& SampleConfiguredTexts();
// False with the reason in error when a file cannot be written.
bool WriteSampleConfiguredData(const std::string& dataDir, std::string* error);
// Starts each system on the folders as the game does; a system that does not
// start is logged as a problem.
bool CheckConfiguredData(const SResDirs& dirs);
// Prints the god system's settings and its script's answers for a player of
// LEVEL and god level GODLEVEL. Exit status 0, 1 (the data fails), 2 (not numbers).
int ShowGod(const std::string& level, const std::string& godLevel, const std::string& dataDir,
            const std::string& region, std::ostream& out, std::ostream& err);
