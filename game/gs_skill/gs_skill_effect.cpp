/*
 * Looks up effect parameters and class rows, answering 0 or null for a missing key, and holds the
 * one shared skill system.
 */
#include "gs_skill_effect.h"

int32_t CEffectInstance::GetParam(int32_t key) const {
    const auto it = m_Params.find(key);
    return it == m_Params.end() ? 0 : it->second;
}

const CEffectClass* CGsSkill::FindEffectClass(int32_t id) const {
    const auto it = m_Effects.find(id);
    return it == m_Effects.end() ? nullptr : &it->second;
}

const CSkillClass* CGsSkill::FindSkillClass(int32_t id) const {
    const auto it = m_Skills.find(id);
    return it == m_Skills.end() ? nullptr : &it->second;
}

CGsSkill* GetSkillSystem() {
    // Built at the first call; later calls return the same object.
    static CGsSkill system;
    return &system;
}
