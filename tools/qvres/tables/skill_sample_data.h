#pragma once
// Writes the sample skill and effect tables under a data folder, at the paths
// the skill system reads them from: local/common/table/skill.csv and
// effect.csv, local/<region>/language/skill_desc.csv and effect_desc.csv.
// The rows cover every phase shape (launch, pre-act and launch, loading with
// pulses), replacing and adding talents, skill modifiers, periodic and
// triggered effects, the riding effect, the life skills, the trump skills of
// the sample items and the skills the sample NPCs use; poses and effects are
// those the sample actors and effect files carry. Numbers come from a fixed
// seed, so every run writes the same bytes.
#include <string>
#include <utility>
#include <vector>

bool WriteSampleSkillTables(const std::string& dataDir, const std::string& region, std::string* error);
// The skill use refusals' texts of the sample message table (key, GBK text).
const std::vector<std::pair<std::string, std::string>>& SampleSkillTexts();
