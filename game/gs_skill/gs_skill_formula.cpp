// The skill formulas: a skill's costs, times, rates and damage from its row's
// expressions, adjusted by learned talents and the skill's modifier record;
// and the container's runs of a skill's or effect's own expression lists.
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

#include <algorithm>

namespace {

// Target and release are passed as null, so the formulas in these methods are evaluated for the
// skill's owner alone.
bool Evaluate(qv_base::QvExpr* expr, CGameCreature* self, double* value) {
    return GetSkillHost().Eval(expr, self, nullptr, nullptr, value);
}

}  // namespace

// The shared pattern: a held replacing talent's expression alone, else the
// row's own plus every held adding talent's; a missing or failed own
// expression gives 0 at once (logged when it failed), except for the cooldown.
template <class Pick>
int32_t CSkillContainer::TimeOf(CSkillInstance* skill, Pick pick, int32_t modifier, const char* name, bool cd) {
    const CSkillClass* row = RowOf(skill);
    if (!row) return 0;
    double value = 0;
    // True means go on with the value in out; false makes TimeOf return 0 at once, without talents
    // or modifier. With no expression and a modifier of 500, the mana cost is 0 but the cooldown
    // is 500.
    auto evalOwn = [&](const CSkillClass* source, double* out) -> bool {
        qv_base::QvExpr* expr = pick(*source);
        if (!expr) return cd;   // the cooldown counts a missing expression as 0
        if (Evaluate(expr, m_pOwner, out)) return true;
        *out = 0;
        if (!cd) ReleaseLogError("[CSkillContainer::%s] Expr Error! (Skill = %s)\n", name, source->Name.c_str());
        return cd;
    };
    // A held replacing talent stands in for the row completely, so the adding talents are skipped
    // too.
    if (Holds(row->m_pReplaceTalent)) {
        if (!evalOwn(row->m_pReplaceTalent, &value)) return 0;
    } else {
        if (!evalOwn(row, &value)) return 0;
        for (const CSkillClass* talent : row->m_AddTalents) {
            double add = 0;
            // Each talent's share is truncated before it is added: two talents of 1.6 add 2, not
            // 3. One that is not held, has no such expression or fails to evaluate adds nothing
            // and is not logged.
            if (Holds(talent) && pick(*talent) && Evaluate(pick(*talent), m_pOwner, &add)) value += double(SkillTruncate(add));
        }
    }
    // The modifier comes after truncation and the floor after the modifier, so 800 with a modifier
    // of -1000 gives 0 and not -200.
    return std::max(SkillTruncate(value) + modifier, 0);
}

// The fractional counterpart of TimeOf. It chooses between replacing and adding talents in the
// same way but keeps fractions, and it applies neither modifier nor limits; the callers do that. A
// missing and a failed own expression both give 0, and log decides whether the failure is
// reported.
template <class Pick>
double CSkillContainer::RateOf(CSkillInstance* skill, Pick pick, const char* name, bool log) {
    const CSkillClass* row = RowOf(skill);
    if (!row) return 0;
    const CSkillClass* source = Holds(row->m_pReplaceTalent) ? row->m_pReplaceTalent : row;
    qv_base::QvExpr* expr = pick(*source);
    if (!expr) return 0;
    double value = 0;
    if (!Evaluate(expr, m_pOwner, &value)) {
        if (log) ReleaseLogError("[CSkillContainer::%s] Expr Error! (Skill = %s)\n", name, source->Name.c_str());
        return 0;
    }
    // Talents add to the row's own expression alone. When a replacing talent supplied the value,
    // they are left out.
    if (source == row)
        for (const CSkillClass* talent : row->m_AddTalents) {
            double add = 0;
            if (Holds(talent) && pick(*talent) && Evaluate(pick(*talent), m_pOwner, &add)) value += add;
        }
    return value;
}

namespace {
// Both give 0 without a modifier record, so callers need no check of their own. There are two
// because a member pointer is tied to its field's type, int32 or int16.
int32_t ModOf(SSkillModifier* m, int32_t SSkillModifier::*field) { return m ? m->*field : 0; }
int32_t ModOf16(SSkillModifier* m, int16_t SSkillModifier::*field) { return m ? m->*field : 0; }
}  // namespace

// The skill is checked for null here because its id is needed for the modifier before TimeOf looks
// up the row. The three methods below follow the same pattern with another expression and field.
int32_t CSkillContainer::UseSkill_UseMp(CSkillInstance* skill) {
    SSkillModifier* m = skill ? FindSkillModifier(skill->m_wId) : nullptr;
    return TimeOf(skill, [](const CSkillClass& r) { return r.UseMp.get(); }, ModOf16(m, &SSkillModifier::m_sAddUseMp),
                  "UseSkill_UseMp", false);
}

int32_t CSkillContainer::UseSkill_PreTime(CSkillInstance* skill) {
    SSkillModifier* m = skill ? FindSkillModifier(skill->m_wId) : nullptr;
    return TimeOf(skill, [](const CSkillClass& r) { return r.m_ReleaseParam.PreTime.get(); },
                  ModOf(m, &SSkillModifier::m_nAddPreTime), "UseSkill_PreTime", false);
}

int32_t CSkillContainer::UseSkill_LoadingTime(CSkillInstance* skill) {
    SSkillModifier* m = skill ? FindSkillModifier(skill->m_wId) : nullptr;
    return TimeOf(skill, [](const CSkillClass& r) { return r.m_ReleaseParam.LoadingTime.get(); },
                  ModOf(m, &SSkillModifier::m_nAddLoadingTime), "UseSkill_LoadingTime", false);
}

// The true at the end selects the cooldown rule of TimeOf: a missing or failed expression counts
// as 0 and the modifier still applies.
int32_t CSkillContainer::UseSkill_CDTime(CSkillInstance* skill) {
    SSkillModifier* m = skill ? FindSkillModifier(skill->m_wId) : nullptr;
    return TimeOf(skill, [](const CSkillClass& r) { return r.m_ReleaseParam.CDTime.get(); },
                  ModOf(m, &SSkillModifier::m_nAddCdTime), "UseSkill_CDTime", true);
}

double CSkillContainer::UseSkill_CriticalRate(CSkillInstance* skill) {
    SSkillModifier* m = skill ? FindSkillModifier(skill->m_wId) : nullptr;
    const CSkillClass* row = RowOf(skill);
    // Without an expression the result is 0 whatever the modifier says, so a bonus of 0.25 does
    // not give a critical rate to a skill that has none. This is tested here because RateOf
    // returns the same 0 for a missing and a failed expression; after a failed one the bonus is
    // still added.
    if (!row || !(Holds(row->m_pReplaceTalent) ? row->m_pReplaceTalent : row)->m_ReleaseParam.CriticalRate) return 0;
    const double value = RateOf(skill, [](const CSkillClass& r) { return r.m_ReleaseParam.CriticalRate.get(); },
                                "UseSkill_CriticalRate", true) +
                         (m ? double(m->m_fAddCriticalRate) : 0.0);
    // Limited after the modifier, so 0.9 with a bonus of 0.25 gives 1 and a negative sum gives 0.
    return std::clamp(value, 0.0, 1.0);
}

// Works like the critical rate, with the same early 0 for a missing expression, but has no upper
// limit because the result is an amount and not a probability.
float CSkillContainer::UseSkill_CriticalDamage(CSkillInstance* skill) {
    SSkillModifier* m = skill ? FindSkillModifier(skill->m_wId) : nullptr;
    const CSkillClass* row = RowOf(skill);
    if (!row || !(Holds(row->m_pReplaceTalent) ? row->m_pReplaceTalent : row)->m_ReleaseParam.CriticalDmg) return 0;
    const float value = float(RateOf(skill, [](const CSkillClass& r) { return r.m_ReleaseParam.CriticalDmg.get(); },
                                     "UseSkill_CriticalDamage", true)) +
                        float(m ? m->m_nAddCriticalDamage : 0);
    return std::max(value, 0.0f);
}

// The modifier record has no miss field, so the rate from the row and talents is simply kept
// between 0 and 1. The two methods below do the same for their own expressions.
double CSkillContainer::UseSkill_MissRate(CSkillInstance* skill) {
    return std::clamp(RateOf(skill, [](const CSkillClass& r) { return r.m_ReleaseParam.ExecuteMissRate.get(); },
                             "UseSkill_MissRate", true),
                      0.0, 1.0);
}

double CSkillContainer::UseSkill_ExprMissRate(CSkillInstance* skill) {
    return std::clamp(RateOf(skill, [](const CSkillClass& r) { return r.m_ReleaseParam.ExpressionMissRate.get(); },
                             "UseSkill_ExprMissRate", true),
                      0.0, 1.0);
}

double CSkillContainer::UseSkill_BreakMissRate(CSkillInstance* skill) {
    return std::clamp(RateOf(skill, [](const CSkillClass& r) { return r.m_ReleaseParam.pBreakMissExpr.get(); },
                             "UseSkill_BreakMissRate", true),
                      0.0, 1.0);
}

void CSkillContainer::UseSkill_DamageRange(CSkillInstance* skill, int32_t* minDamage, int32_t* maxDamage) {
    *minDamage = *maxDamage = 0;
    // Both results are already 0 here, so a skill without a row leaves the caller with defined
    // values.
    const CSkillClass* row = RowOf(skill);
    if (!row) return;
    // Run once for the minimum and once for the maximum. Unlike TimeOf, a missing own expression
    // counts as 0 and held talents still add to it: no own value and a talent of 12.7 give 12.
    auto one = [&](auto pick) {
        const CSkillClass* source = Holds(row->m_pReplaceTalent) ? row->m_pReplaceTalent : row;
        double value = 0;
        if (pick(*source)) (void)Evaluate(pick(*source), m_pOwner, &value);
        int32_t total = SkillTruncate(value);
        if (source == row)
            for (const CSkillClass* talent : row->m_AddTalents) {
                double add = 0;
                if (Holds(talent) && pick(*talent) && Evaluate(pick(*talent), m_pOwner, &add)) total += SkillTruncate(add);
            }
        return total;
    };
    *minDamage = one([](const CSkillClass& r) { return r.m_ReleaseParam.DamageMin.get(); });
    *maxDamage = one([](const CSkillClass& r) { return r.m_ReleaseParam.DamageMax.get(); });
    // The same amount moves both ends, so the width of the range stays: 10 to 14 with 12 more
    // becomes 22 to 26.
    if (const SSkillModifier* m = FindSkillModifier(row->ID)) {
        *minDamage += m->m_nAddDamage;
        *maxDamage += m->m_nAddDamage;
    }
}

bool CSkillContainer::CheckEffectAddCondition(CEffectInstance* effect) {
    // Clears the text of an earlier check first. An effect without a row is refused with no text
    // set here.
    ClearError();
    const CEffectClass* row = effect ? effect->GetClass() : nullptr;
    if (!row) return false;
    ISkillHost& host = GetSkillHost();
    if (row->m_ReleaseParam.bDungeonOnly && !host.IsInDungeon(m_pOwner)) {
        m_strLastError = host.GetMessageText("msg_dungeon_only");
        return false;
    }
    if (!row->m_pAddCondition) return true;
    double value = 0;
    // An expression that cannot be evaluated and one that gives 0 both refuse the effect, but they
    // leave different texts for the caller to show.
    if (!Evaluate(row->m_pAddCondition.get(), m_pOwner, &value)) {
        m_strLastError = host.GetExprErrorText();
        return false;
    }
    if (value != 0) return true;
    m_strLastError = host.GetConditionText(row->m_pAddCondition.get());
    return false;
}

// Runs the row's action list, then takes over a cooldown already running for the skill's type, so
// a skill gained while another of its type cools down starts out blocked too. The event comes
// last, when the cooldown end is in place for its listeners.
void CSkillContainer::OnSkillAdded(CSkillInstance* skill) {
    const CSkillClass* row = skill->GetSkillClass();
    if (row && row->AddTmpAction) GetSkillHost().RunList(row->AddTmpAction.get(), m_pOwner, nullptr, false, nullptr);
    uint32_t end = 0;
    if (GetTypeCooldown(skill->m_wId, &end)) skill->m_dwCDEnd = end;
    Raise(&g_evskill_added, skill->m_wId);
}

// Runs the list that OnSkillAdded ran, this time in removal mode. Calls to the two need to pair
// up, or what the list changed stays behind.
void CSkillContainer::RemoveSkillTmpAction(CSkillInstance* skill) {
    const CSkillClass* row = skill->GetSkillClass();
    if (row && row->AddTmpAction) GetSkillHost().RunList(row->AddTmpAction.get(), m_pOwner, nullptr, true, nullptr);
}

void CSkillContainer::RunEffectEndAction(CEffectInstance* effect) {
    const CEffectClass* row = effect->GetClass();
    // The end action is a list of its own, so it runs in normal mode and not as the removal of an
    // earlier one.
    if (row && row->m_pEffectEndAction)
        GetSkillHost().RunList(row->m_pEffectEndAction.get(), m_pOwner, nullptr, false, nullptr);
}
