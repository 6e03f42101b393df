/*
 * Clamps a skill's adjusted range at 0 before the unsigned cast, so a negative result cannot wrap.
 */
#include "gs_skill_range.h"

#include "gs_skill_container.h"

#include <algorithm>

uint32_t UseSkill_TargetRange(CSkillContainer* skills, int32_t skillId) {
    CSkillInstance* skill = skills ? skills->GetSkill(skillId) : nullptr;
    return skill ? uint32_t(std::max(skills->UseSkill_TargetRange(skill), 0)) : 0;
}
