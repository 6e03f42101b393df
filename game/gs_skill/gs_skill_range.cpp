#include "gs_skill_range.h"

#include "gs_skill_container.h"

#include <unordered_map>

namespace {

std::unordered_map<int32_t, uint32_t>& Ranges() {
    static std::unordered_map<int32_t, uint32_t> ranges;
    return ranges;
}

}  // namespace

uint32_t UseSkill_TargetRange(CSkillContainer* skills, int32_t skillId) {
    if (!skills || !skills->GetSkill(skillId)) return 0;
    auto found = Ranges().find(skillId);
    return found == Ranges().end() ? 0 : found->second;
}

void SetSkillTargetRange(int32_t skillId, uint32_t range) { Ranges()[skillId] = range; }

void ClearSkillTargetRanges() { Ranges().clear(); }
