#include "gs_skill_release.h"

#include <unordered_map>

namespace {
std::unordered_map<int32_t, const SReleaseParam*>& Params() {
    static std::unordered_map<int32_t, const SReleaseParam*> params;
    return params;
}
}  // namespace

const SReleaseParam* FindSkillReleaseParam(int32_t skillId) {
    auto found = Params().find(skillId);
    return found == Params().end() ? nullptr : found->second;
}

void SetSkillReleaseParam(int32_t skillId, const SReleaseParam* param) {
    if (param) Params()[skillId] = param;
    else Params().erase(skillId);
}

namespace {
ISkillOperator* g_pSkillOperator = nullptr;
}

void SetSkillOperator(ISkillOperator* op) { g_pSkillOperator = op; }
ISkillOperator* GetSkillOperator() { return g_pSkillOperator; }
