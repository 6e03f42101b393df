#pragma once
// qvres's task and inherence commands: the inherence tables loaded as the
// game loads them (part of "check"), "task ID LEVEL" printing a task's
// requirement, progress and reward texts and whether a sample user of that
// level may accept it, and "inherence ID LEVEL" printing the skill a level of
// an inherence grants.
#include "qvres_app.h"

#include <ostream>
#include <string>

bool CheckInherenceTables(const SResDirs& dirs);
// Exit status: 0, 1 (no such row, or the tables fail), 2 (bad ID or LEVEL).
int ShowTask(const std::string& id, const std::string& level, const std::string& dataDir, const std::string& region,
             std::ostream& out, std::ostream& err);
int ShowInherence(const std::string& id, const std::string& level, const std::string& dataDir,
                  const std::string& region, std::ostream& out, std::ostream& err);
