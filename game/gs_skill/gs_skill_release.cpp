/*
 * Resolves skill ids to the parameters stored inside their table rows, and keeps one global
 * operator pointer that it never deletes.
 */
#include "gs_skill_release.h"

#include "gs_skill_system.h"

const SReleaseParam* FindSkillReleaseParam(int32_t skillId) {
    const CSkillClass* row = GetSkillSystem()->FindSkillClass(skillId);
    return row ? &row->m_ReleaseParam : nullptr;
}

namespace {
ISkillOperator* g_pSkillOperator = nullptr;
}

void SetSkillOperator(ISkillOperator* op) { g_pSkillOperator = op; }
ISkillOperator* GetSkillOperator() { return g_pSkillOperator; }
