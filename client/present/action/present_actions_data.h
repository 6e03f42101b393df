#pragma once
// The sample data of the action presentation: the presentation rows of sample
// skills (in the skill table's columns; the skill table's generator writes
// them into table/skill.csv) whose release parameters name the sample poses,
// effects, a missile of each kind, a path weapon with its path actors and an
// area effect; those actors (model/actor/)
// with their bones, poses and "hit" events; and the critical hit's sound
// "ActBao.wav" (audio/). Everything comes from fixed numbers, so a second run
// writes the same bytes.
#include <iosfwd>
#include <string>
#include <vector>

// The actors written, by base name.
std::vector<std::string> PresentActionActorNames();
// The presentation rows (csv text, header first, in the skill table's column
// names): the skill table's generator writes them into table/skill.csv.
const char* PresentActionSkillRows();
// Writes the set under dataDir; the names written (relative to dataDir) are
// appended to written. False, with the reason on err, when a file cannot be made.
bool MakePresentActionData(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err);
