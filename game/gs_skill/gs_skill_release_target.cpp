// Release targets: the relation test, the target check of a use and of the
// launch, the PK protection, the target selection and the hit roll.
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_release_action.h"
#include "game_formula.h"

#include <algorithm>
#include <cmath>

namespace {

// A target whose PK value reaches this number loses the protection: 121 is enough, 120 is not.
// Both settings are shared by the checks of all casters.
int32_t g_nPkRed = 121;
// A user is protected while its level is below this number, so with 0 a level of 0 or more gets no
// protection from it.
int32_t g_nPkProtectLevel = 0;

// All three axes count, so a difference in the third one alone can put a target out of reach.
float Distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The special number is an index into the creature's resist table. Index 0 and numbers outside the
// table mean that nothing can be resisted. Only a value above 0.99 counts as immunity; 0.5 gives
// no partial effect here.
bool Immune(CGameCreature* creature, int32_t special) {
    if (special <= 0 || special >= CSkillContainer::RESIST_COUNT) return false;
    CSkillContainer* skills = GetSkillHost().GetSkills(creature);
    return skills && skills->m_fResist[special] > 0.99f;
}

// A condition evaluated with the creature as self; the error text on failure.
bool ConditionHolds(qv_base::QvExpr* condition, CGameCreature* self, const SReleaseTarget* target,
                    CReleaseAction* release, std::string* error) {
    // No condition means no restriction. A condition that cannot be evaluated refuses, like one
    // that gives 0, but with the evaluation error as its text instead of the condition's own.
    if (!condition) return true;
    ISkillHost& host = GetSkillHost();
    double value = 0;
    if (!host.Eval(condition, self, target, release, &value)) {
        if (error) *error = host.GetExprErrorText();
        return false;
    }
    if (value != 0) return true;
    if (error) *error = host.GetConditionText(condition);
    return false;
}

// The area protects only outside an ectype and outside a war time area; either of them lifts the
// protection.
bool ProtectedUser(ISkillHost& host, CGameCreature* user) {
    return host.IsInProtectedArea(user) && !host.IsInEctype(user) && !host.IsInWarTimeArea(user);
}

bool BelowProtectLevel(ISkillHost& host, CGameCreature* user) {
    return host.GetLevel(user) < g_nPkProtectLevel && !host.IsInEctype(user) && !host.IsInWarTimeArea(user);
}

}  // namespace

void SetReleasePkSettings(int32_t pkRed, int32_t pkProtectLevel) {
    g_nPkRed = pkRed;
    g_nPkProtectLevel = pkProtectLevel;
}

// Tests whether the target's relation fits the release. Benefit 0 wants a living creature other
// than the caster with relation 1. Benefit 1 wants relation 2 and asks neither about death nor
// about the caster itself. Benefit 2 takes others that the host does not rule out. Other values
// accept everything, a null target included.
bool CheckReleaseBenefit(CGameCreature* caster, CGameCreature* target, int32_t benefit) {
    ISkillHost& host = GetSkillHost();
    switch (benefit) {
        case 0:
            if (!target || target == caster || host.IsDead(target)) return false;
            return host.GetRelation(caster, host.GetObjectId(target)) == 1;
        case 1: return target && host.GetRelation(caster, host.GetObjectId(target)) == 2;
        case 2: return target && target != caster && !host.IsNeverAnyTarget(target);
        default: return true;
    }
}

// Returns the refusal text, or an empty string if the attack is allowed. Both sides are replaced
// by their owner creatures first, so what a user owns is judged as that user. Protection of either
// side is enough to refuse, but only the target's PK value can lift it.
std::string CheckPkProtection(CGameCreature* caster, CGameCreature* target) {
    ISkillHost& host = GetSkillHost();
    CGameCreature* a = host.GetOwnerCreature(caster);
    CGameCreature* b = host.GetOwnerCreature(target);
    if (!a || !b || !host.IsUser(a) || !host.IsUser(b) || host.IsDuelPartner(a, b) || host.GetPkValue(b) >= g_nPkRed)
        return {};
    if (ProtectedUser(host, a) || ProtectedUser(host, b)) return host.GetMessageText("MSG_PK_AREA_INVALID");
    if (BelowProtectLevel(host, a) || BelowProtectLevel(host, b))
        return host.FormatMessage("MSG_PK_LEVEL_PROTECT", g_nPkProtectLevel);
    return {};
}

// Checks kind, life and relation before PK protection, reach, immunity and condition; the first
// failure decides the text. The text is cleared on entry, so it is empty after a success, and
// error may be null.
bool CheckReleaseTarget(CGameCreature* caster, const SReleaseTarget& target, const SReleaseParam& param,
                        std::string* error, int32_t range, int32_t tolerance) {
    ISkillHost& host = GetSkillHost();
    std::string scratch;
    std::string& text = error ? *error : scratch;
    text.clear();
    auto fail = [&](const char* key) {
        text = host.GetMessageText(key);
        return false;
    };
    float casterPos[3];
    host.GetPosition(caster, casterPos);
    auto inReach = [&](CGameCreature* creature) {
        float pos[3];
        host.GetPosition(creature, pos);
        // Reach is measured to the edge of the target's model. At distance 150 with radius 30,
        // range 100 and tolerance 20, 120 <= 120 still passes.
        return Distance(casterPos, pos) - host.GetModelRadius(creature) <= float(range + tolerance);
    };
    switch (param.TargetType) {
        case 1:
        case 10:
        case 11:
        case 12: {
            CGameCreature* creature =
                param.TargetType == 1 ? target.GetCreatureTarget() : host.GetCompanion(caster, param.TargetType);
            // The hit points are tested beside the death flag for benefit 0, so a creature at 0
            // that is not yet marked dead is refused too.
            if (!creature || host.IsDead(creature) || (host.GetHp(creature) <= 0 && param.Benefit == 0) ||
                !CheckReleaseBenefit(caster, creature, param.Benefit))
                return fail("MSG_USESKILL_ERROR8");
            if (param.Benefit == 0) {
                const std::string pk = CheckPkProtection(caster, creature);
                if (!pk.empty()) {
                    text = pk;
                    return false;
                }
            }
            if (!inReach(creature)) return fail("MSG_USESKILL_ERROR9");
            if (Immune(creature, param.Special)) return fail("MSG_USESKILL_ERROR8");
            break;
        }
        case 2:
            if (target.m_nKind != 2) return fail("MSG_USESKILL_ERROR8");
            if (Distance(casterPos, target.m_fPos) > float(range + tolerance)) return fail("MSG_USESKILL_ERROR9");
            break;
        case 3: {
            CGameCreature* creature = target.GetCreatureTarget();
            // This type needs a dead creature, while benefit 0 accepts only living ones, so it can
            // succeed only with another benefit value.
            if (!creature || !host.IsDead(creature) || !CheckReleaseBenefit(caster, creature, param.Benefit))
                return fail("MSG_USESKILL_ERROR8");
            if (!inReach(creature)) return fail("MSG_USESKILL_ERROR9");
            break;
        }
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: {
            // Type 5 wants creature type 4 and type 9 wants 8; the remaining types 4, 6, 7 and 8
            // all want 5.
            const int32_t wanted = param.TargetType == 5 ? 4 : param.TargetType == 9 ? 8 : 5;
            CGameCreature* creature = target.GetCreatureTarget();
            if (!creature || host.GetCreatureType(creature) != wanted) return fail("MSG_USESKILL_ERROR8");
            if (!inReach(creature)) return fail("MSG_USESKILL_ERROR9");
            break;
        }
        default: break;
    }
    // A position release skips the condition here; SelectTargets puts it to each candidate
    // instead. For the other types the condition sees the position only if the aim is one, else an
    // empty target.
    if (param.TargetType != 2 && param.TargetCondition) {
        SReleaseTarget position;
        if (target.m_nKind == 2) position = target;
        if (!ConditionHolds(param.TargetCondition.get(), target.GetCreatureTarget(), &position, nullptr, &text))
            return false;
    }
    return true;
}

// Fills m_Targets and m_nTargetCount, then rolls the hit. Without a position and with a count of 0
// or less it takes at most the one aimed creature or companion. Otherwise it asks the host for
// creatures around a centre and filters them.
void CReleaseAction::SelectTargets() {
    ISkillHost& host = GetSkillHost();
    const SReleaseParam& param = *m_pReleaseParam;
    m_nTargetCount = 0;
    CSkillContainer* skills = host.GetSkills(m_pCaster);
    const int32_t n = m_nKind == KIND_SKILL && skills ? skills->UseSkill_TargetCount(m_pSkill) : param.TargetCount;
    if (m_Target.m_nKind != 2 && n <= 0) {
        CGameCreature* chosen = nullptr;
        if (m_Target.m_nKind == 1) {
            chosen = m_Target.m_pCreature;
            // During a loading the aimed creature's relation or life can change, so it is tested
            // again here. Effects and releases without a loading take the aim as it is.
            if (chosen && param.m_bHasLoading && m_nKind != KIND_EFFECT &&
                (!CheckReleaseBenefit(m_pCaster, chosen, param.Benefit) ||
                 !ConditionHolds(param.TargetCondition.get(), chosen, nullptr, this, nullptr)))
                chosen = nullptr;
        } else if (m_Target.m_nKind >= 10 && m_Target.m_nKind <= 12) {
            chosen = host.GetCompanion(m_pCaster, m_Target.m_nKind);
            if (chosen && !ConditionHolds(param.TargetCondition.get(), chosen, nullptr, this, nullptr)) chosen = nullptr;
        }
        if (chosen) m_Targets[0] = chosen, m_nTargetCount = 1;
    } else {
        // The centre: the position, or the aimed creature's; nothing is
        // selected without one (other kinds, or a missing creature).
        bool hasCentre = false;
        float centre[3] = {0, 0, 0};
        if (m_Target.m_nKind == 2) {
            std::copy(m_Target.m_fPos, m_Target.m_fPos + 3, centre);
            hasCentre = true;
        } else if (m_Target.m_nKind == 1 && m_Target.m_pCreature) {
            host.GetPosition(m_Target.m_pCreature, centre);
            hasCentre = true;
        }
        if (hasCentre) {
            CGameCreature* excluded = param.Benefit == 0 ? m_pCaster : nullptr;
            int32_t radius = EvalExprInt(param.TargetRadius.get(), m_pCaster, this);
            // The container's radius takes the place of the evaluated one for a skill; other kinds
            // keep the expression's value, which is 0 if there is none.
            if (m_nKind == KIND_SKILL && skills) radius = skills->UseSkill_TargetRadius(m_pSkill);
            // The filters below drop candidates, so at least 20 are asked for within the limit of
            // the array: a count of 3 still asks for 20 if MAX_TARGETS allows it. The casts cut
            // the centre towards zero.
            const int32_t count = host.GetCreaturesAround(m_pCaster, int32_t(centre[0]), int32_t(centre[1]),
                                                          m_Targets.data(), std::min(std::max(20, n), MAX_TARGETS),
                                                          radius, excluded);
            m_nTargetCount = std::clamp(count, 0, MAX_TARGETS);
            // Filter in place, keeping the query's order.
            int32_t kept = 0;
            for (int32_t i = 0; i < m_nTargetCount; ++i) {
                CGameCreature* candidate = m_Targets[size_t(i)];
                const bool drop = !CheckReleaseBenefit(m_pCaster, candidate, param.Benefit) ||
                                  host.IsInactiveUser(candidate) ||
                                  (param.Benefit == 0 && !CheckPkProtection(m_pCaster, candidate).empty()) ||
                                  !ConditionHolds(param.TargetCondition.get(), candidate, nullptr, this, nullptr) ||
                                  Immune(candidate, param.Special);
                if (!drop) m_Targets[size_t(kept++)] = candidate;
            }
            std::fill(m_Targets.begin() + kept, m_Targets.begin() + m_nTargetCount, nullptr);
            // The cut to the target count comes after the filters, so dropped candidates use up no
            // places. With 7 kept and a count of 3, three remain; a position with count 0 ends
            // with none. Only m_nTargetCount marks the end, as entries past it may still be set.
            m_nTargetCount = std::min(kept, std::max(n, 0));
        }
    }
    // The hit roll, at every selection.
    m_bHit = true;
    // One roll holds for the whole selection, not one per target. Without a rate, or if its
    // evaluation fails, no roll is made and the release hits.
    double p = 0;
    bool roll = false;
    if (m_nKind == KIND_SKILL && skills) {
        p = skills->UseSkill_MissRate(m_pSkill);
        roll = true;
    } else if (param.ExecuteMissRate) {
        double value = 0;
        if (host.Eval(param.ExecuteMissRate.get(), m_pCaster, nullptr, this, &value)) {
            p = std::min(double(float(value)), 1.0);
            roll = true;
        }
    }
    if (roll && p > 0 && RandomChance(p)) m_bHit = false;
}

// A missing expression, a failed evaluation and a true 0 all give 0, so the caller cannot tell
// them apart.
int32_t EvalExprInt(qv_base::QvExpr* expr, CGameCreature* creature, CReleaseAction* release) {
    if (!expr) return 0;
    double value = 0;
    if (!GetSkillHost().Eval(expr, creature, nullptr, release, &value)) return 0;
    return SkillTruncate(value);
}
