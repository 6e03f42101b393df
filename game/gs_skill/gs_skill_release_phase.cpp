// The phase expressions of a release: which of the twelve lists run, on which
// creature and target, talents replacing or adding to them, the removal of the
// temporary ones, the expression-miss roll, the damage list and the hostility
// step. Only an executing release runs them.
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_release_action.h"
#include "game_formula.h"

#include <algorithm>

// Picks the lists from the release's own parameters or from talents of the caster. The choice is
// made afresh at each call, for removal too, by the talents held at that moment. A list that is
// not set is skipped without an error.
void CReleaseAction::RunPhaseExpression(int32_t type, CGameCreature* self, const SReleaseTarget& target,
                                        bool removal) {
    if (type < 0 || type >= raction_Count) {
        ReleaseLogError("[CReleaseAction::RunPhaseExpression] bad type %d\n", type);
        return;
    }
    ISkillHost& host = GetSkillHost();
    std::vector<SReleaseDamage> discard;
    // Damage left by an earlier list must not be counted for this one. A caller that wants the
    // damage of this run has to take it before the next call, which throws it away.
    host.TakeDamages(discard);   // empties the engine's list
    auto run = [&](const SReleaseParam& param) {
        if (qv_base::QvExprList* list = param.m_PhaseExprs[size_t(type)].get())
            host.RunList(list, self, &target, removal, this);
    };
    if (m_nKind == KIND_SKILL && m_pSkill) {
        const CSkillClass* row = m_pSkill->GetSkillClass();
        CSkillContainer* skills = host.GetSkills(m_pCaster);
        if (!row || !skills) return;
        // A held replacing talent stands in for the whole skill: neither the skill's own list nor
        // the adding talents run, even if the talent has no list of this type.
        if (row->m_pReplaceTalent && skills->GetSkill(row->m_pReplaceTalent->ID)) {
            run(row->m_pReplaceTalent->m_ReleaseParam);
            return;
        }
        run(*m_pReleaseParam);
        for (const CSkillClass* talent : row->m_AddTalents)
            if (skills->GetSkill(talent->ID)) run(talent->m_ReleaseParam);
        return;
    }
    run(*m_pReleaseParam);
}

// Gives the chance that the expressions are skipped. A skill asks the caster's container and gets
// 0 without a container or instance. Other kinds evaluate their own expression: a missing or
// failing one gives 0, and a value of 1.7 is cut to 1.
double CReleaseAction::GetExprMissRate() {
    ISkillHost& host = GetSkillHost();
    if (m_nKind == KIND_SKILL) {
        CSkillContainer* skills = host.GetSkills(m_pCaster);
        return skills && m_pSkill ? skills->UseSkill_ExprMissRate(m_pSkill) : 0.0;
    }
    double value = 0;
    if (!m_pReleaseParam->ExpressionMissRate ||
        !host.Eval(m_pReleaseParam->ExpressionMissRate.get(), m_pCaster, nullptr, this, &value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

// One roll decides for all four lists. On a miss both applied flags stay as they were, so this
// call leaves nothing for RemoveBeforeLoading to take back.
void CReleaseAction::RunBeforeLoading() {
    if (RandomChance(GetExprMissRate())) return;
    const bool creatureSide = m_Target.m_nKind == 1;
    // With an aimed creature the target lists run on it and get an empty target. With another kind
    // of aim they run on the caster and get the aim itself.
    CGameCreature* side = creatureSide ? m_Target.m_pCreature : m_pCaster;
    const SReleaseTarget none;
    const SReleaseTarget& sideTarget = creatureSide ? none : m_Target;
    RunPhaseExpression(raction_BeforeLoadingTmpSelf, m_pCaster, m_Target, false);
    m_bTmpSelfApplied = true;
    RunPhaseExpression(raction_BeforeLoadingTmpTarget, side, sideTarget, false);
    m_bTmpTargetApplied = true;
    RunPhaseExpression(raction_BeforeLoadingSelf, m_pCaster, m_Target, false);
    RunPhaseExpression(raction_BeforeLoadingTarget, side, sideTarget, false);
}

// Works out self and target again from m_Target, so the aim has to stay unchanged since
// RunBeforeLoading for the removal to reach the same creature. Clearing the flags makes a second
// call do nothing.
void CReleaseAction::RemoveBeforeLoading() {
    const bool creatureSide = m_Target.m_nKind == 1;
    CGameCreature* side = creatureSide ? m_Target.m_pCreature : m_pCaster;
    const SReleaseTarget none;
    if (m_bTmpSelfApplied) RunPhaseExpression(raction_BeforeLoadingTmpSelf, m_pCaster, m_Target, true);
    if (m_bTmpTargetApplied)
        RunPhaseExpression(raction_BeforeLoadingTmpTarget, side, creatureSide ? none : m_Target, true);
    m_bTmpSelfApplied = m_bTmpTargetApplied = false;
}

// One roll covers all four lists. The temporary ones go first, so they are in force while the
// lasting ones run. The two flags tell the caller what RemoveTmpExpressions must take back; on a
// miss both are false.
void CReleaseAction::RunPhaseExpressions(int32_t tmpSelf, int32_t tmpTarget, int32_t self, int32_t target,
                                         bool* appliedSelf, bool* appliedTarget) {
    *appliedSelf = *appliedTarget = false;
    if (RandomChance(GetExprMissRate())) return;
    ISkillHost& host = GetSkillHost();
    const SReleaseTarget none;
    RunPhaseExpression(tmpSelf, m_pCaster, m_Target, false);
    *appliedSelf = true;
    CSkillContainer* skills = host.GetSkills(m_pCaster);
    const int32_t n =
        m_nKind == KIND_SKILL && skills ? skills->UseSkill_TargetCount(m_pSkill) : m_pReleaseParam->TargetCount;
    // A position aim with a target count of 0 has no creature to run on, so the target lists run
    // once with a null self and the position as target.
    const bool onPosition = m_pReleaseParam->TargetType == 2 && n == 0;
    if (onPosition) RunPhaseExpression(tmpTarget, nullptr, m_Target, false);
    else
        for (int32_t i = 0; i < m_nTargetCount; ++i) RunPhaseExpression(tmpTarget, m_Targets[size_t(i)], none, false);
    *appliedTarget = true;
    RunPhaseExpression(self, m_pCaster, m_Target, false);
    // Taken after each lasting list, because the next RunPhaseExpression discards what is pending.
    // The damage of the temporary lists is dropped that way. With two targets m_Damages is filled
    // in three steps: caster, first target, second target.
    host.TakeDamages(m_Damages);
    if (onPosition) {
        RunPhaseExpression(target, nullptr, m_Target, false);
        host.TakeDamages(m_Damages);
        return;
    }
    for (int32_t i = 0; i < m_nTargetCount; ++i) {
        RunPhaseExpression(target, m_Targets[size_t(i)], none, false);
        host.TakeDamages(m_Damages);
    }
}

// Walks m_Targets as it stands, so the selection must not change between applying and removing.
// The flags come by value and are not cleared here; the caller has to see that a removal is not
// repeated.
void CReleaseAction::RemoveTmpExpressions(int32_t tmpSelf, int32_t tmpTarget, bool appliedSelf, bool appliedTarget) {
    const SReleaseTarget none;
    if (appliedSelf) RunPhaseExpression(tmpSelf, m_pCaster, m_Target, true);
    if (!appliedTarget) return;
    ISkillHost& host = GetSkillHost();
    CSkillContainer* skills = host.GetSkills(m_pCaster);
    const int32_t n =
        m_nKind == KIND_SKILL && skills ? skills->UseSkill_TargetCount(m_pSkill) : m_pReleaseParam->TargetCount;
    if (m_pReleaseParam->TargetType == 2 && n == 0) RunPhaseExpression(tmpTarget, nullptr, m_Target, true);
    else
        for (int32_t i = 0; i < m_nTargetCount; ++i) RunPhaseExpression(tmpTarget, m_Targets[size_t(i)], none, true);
}

void CReleaseAction::Hostility(bool loadingPulse) {
    if (m_pReleaseParam->Benefit == 1) return;
    ISkillHost& host = GetSkillHost();
    // A loading pulse of an effect still makes its targets hostile but passes false here. The
    // launch of the same effect, and the pulses of other kinds, pass true.
    const bool enterBattle = !(loadingPulse && m_nKind == KIND_EFFECT);
    for (int32_t i = 0; i < m_nTargetCount; ++i) {
        CGameCreature* target = m_Targets[size_t(i)];
        if (target != m_pCaster) host.MakeHostile(m_pCaster, target, enterBattle);
    }
}
