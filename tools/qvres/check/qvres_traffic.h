#pragma once
// qvres's traffic commands: the route tables loaded as the client loads them
// (part of "check"), and "traffic FROM" printing a station's routes and the
// travel NPC's entry text for it.
#include "qvres_app.h"

#include <ostream>
#include <string>

// Loads the three traffic tables under the common folder; false when they fail.
bool CheckTrafficTables(const SResDirs& dirs);
// FROM is a station id or name. Exit status: 0, 1 (no such station or the
// tables fail), 2 (an empty FROM).
int ShowTraffic(const std::string& from, const std::string& dataDir, const std::string& region, std::ostream& out,
                std::ostream& err);
