#pragma once
// The talent-adjusted "TargetRange" of a creature's skill as the shared rules
// ask for it: 0 when the container lacks the skill. Main thread only.
#include <cstdint>

class CSkillContainer;

uint32_t UseSkill_TargetRange(CSkillContainer* skills, int32_t skillId);
