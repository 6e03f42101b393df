#pragma once
// The "TargetRange" of a skill's release parameters, as the skill system
// answers it for a creature's skill container: 0 when the container lacks
// the skill or no range is known for its class. The skill system completes
// this in place with its release-parameter rows. Main thread only.
#include <cstdint>

class CSkillContainer;

uint32_t UseSkill_TargetRange(CSkillContainer* skills, int32_t skillId);
// The range of a skill class (the release parameters' "TargetRange").
void SetSkillTargetRange(int32_t skillId, uint32_t range);
void ClearSkillTargetRanges();
