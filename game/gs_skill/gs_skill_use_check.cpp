// The skill use checks, in their fixed order; a refusal leaves its reason (a
// message text, a condition's text, or nothing for the silent tests) in the
// container's last error.
#include "gs_skill_container.h"
#include "gs_release_item_side.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"

namespace {
// PK value from which CanUseSkill refuses. It is one number for the whole process, so a change
// through SetPkDisableAction reaches each container at its next check. The limit itself is
// refused: with 360, a value of 359 passes and 360 does not.
int32_t g_nPkDisableAction = 360;
}  // namespace

void CSkillContainer::SetPkDisableAction(int32_t value) { g_nPkDisableAction = value; }

// The first failing test returns, so the order decides which reason the player sees when several
// apply. Nothing is spent and no cooldown starts here. ClearError comes first so that a silent
// refusal does not leave the text of an earlier call.
bool CSkillContainer::CanUseSkill(CSkillInstance* skill, const SReleaseTarget* target, int32_t distanceTolerance,
                                  uint32_t cooldownTolerance) {
    ClearError();
    ISkillHost& host = GetSkillHost();
    // Returns false so that a test can set its reason and leave in one statement; a null key
    // leaves the error untouched.
    auto refuse = [&](const char* key) {
        if (key) m_strLastError = host.GetMessageText(key);
        return false;
    };
    const CSkillClass* row = skill ? skill->GetSkillClass() : nullptr;
    if (!row) return false;
    const SReleaseParam& param = row->m_ReleaseParam;
    const uint32_t now = Now();
    if (m_nSkillInUse != 0) return refuse(nullptr);
    if (host.GetPkValue(m_pOwner) >= g_nPkDisableAction) return refuse("MSG_PK_DISABLE_USE");
    if (GetReleaseItemSide().IsItemInUse(m_pOwner)) return refuse("MSG_USESKILL_ERROR1");
    if (host.IsDead(m_pOwner)) return refuse(nullptr);
    // The signed difference keeps the comparison right when the 32-bit clock wraps. With an end of
    // 1000 and a tolerance of 100, time 850 gives -50 and is refused, while 900 gives 0 and
    // passes. An end of 0 skips the test.
    if (host.IsCooldownEnabled(m_pOwner) && skill->m_dwCDEnd != 0 &&
        int32_t(now - (skill->m_dwCDEnd - cooldownTolerance)) < 0)
        return refuse("MSG_USESKILL_ERROR2");
    if (row->IsPassive) return refuse(nullptr);
    if (row->ActiveLevel > 0) {
        // A negative level skips the test; level 0 is still compared, so it fails an ActiveLevel
        // of 1.
        const int32_t trump = GetReleaseItemSide().GetTrumpLevelForSkill(m_pOwner, row->ID);
        if (trump >= 0 && trump < row->ActiveLevel) return refuse("MSG_USESKILL_ERROR3");
    }
    // The shared cooldown holds back just type 2 skills, and it applies even where
    // IsCooldownEnabled is false.
    if (row->SkillType == 2 && m_dwPublicCDEnd != 0 && int32_t(now - (m_dwPublicCDEnd - cooldownTolerance)) < 0)
        return refuse(nullptr);
    if (!host.CanAttack(m_pOwner) && !param.bNotCheckAttState) return refuse("MSG_USESKILL_ERROR4");
    // From 200 up a skill counts as ranged. CanAttackWithSkill repeats this threshold, so change
    // both together.
    if (param.TargetRange >= 200 && !host.CanRangeAttack(m_pOwner)) return refuse("MSG_RANGEATT_INVALID");
    // One cost is held against either energy or mana, depending on the owner; having exactly the
    // cost is enough.
    const int32_t cost = UseSkill_UseMp(skill);
    if (host.PaysWithEnergy(m_pOwner)) {
        if (host.GetEnergy(m_pOwner) < cost) return refuse("MSG_USESKILL_ERROR5");
    } else if (host.GetMp(m_pOwner) < cost) {
        return refuse("MSG_USESKILL_ERROR6");
    }
    if (param.bDungeonOnly && !host.IsInDungeon(m_pOwner)) return refuse("msg_dungeon_only");
    // The conditions must all hold, and the first that does not ends the check. An expression that
    // cannot be evaluated reports the evaluator's error, while one that yields 0 reports its own
    // condition text.
    for (const QvExprPtr& condition : row->ReleaseCondition) {
        double value = 0;
        if (!host.Eval(condition.get(), m_pOwner, nullptr, nullptr, &value)) {
            m_strLastError = host.GetExprErrorText();
            return false;
        }
        if (value == 0) {
            m_strLastError = host.GetConditionText(condition.get());
            return false;
        }
    }
    // Stands in for a null target, so the target check below still gets a record to refer to.
    const SReleaseTarget none;
    return CheckReleaseTarget(m_pOwner, target ? *target : none, param, &m_strLastError, UseSkill_TargetRange(skill),
                              distanceTolerance);
}

bool CSkillContainer::CanUseSkillById(int32_t skillId, const SReleaseTarget* target, int32_t distanceTolerance,
                                      uint32_t cooldownTolerance) {
    CSkillInstance* skill = GetSkill(skillId);
    if (!skill) {
        m_strLastError = GetSkillHost().GetMessageText("MSG_USESKILL_ERROR7");
        return false;
    }
    return CanUseSkill(skill, target, distanceTolerance, cooldownTolerance);
}

// Works from the class row, so the owner need not have the skill. Cooldown, cost and conditions
// are not looked at, and bNotCheckAttState does not lift the attack test here.
bool CSkillContainer::CanAttackWithSkill(int32_t skillId) {
    ClearError();
    ISkillHost& host = GetSkillHost();
    const CSkillClass* row = System().FindSkillClass(skillId);
    if (!row) return false;
    if (!host.CanAttack(m_pOwner)) {
        m_strLastError = host.GetMessageText("MSG_USESKILL_ERROR4");
        return false;
    }
    if (row->m_ReleaseParam.TargetRange >= 200 && !host.CanRangeAttack(m_pOwner)) {
        m_strLastError = host.GetMessageText("MSG_RANGEATT_INVALID");
        return false;
    }
    return true;
}

// One pass both looks for the skill itself and counts the skills of types 3 to 5. Since a match
// returns inside the loop, an owner who already has the skill and is at the limit of two is told
// that it exists.
bool CSkillContainer::CanStudyLifeSkill(int32_t skillId) {
    ClearError();
    ISkillHost& host = GetSkillHost();
    if (!System().FindSkillClass(skillId)) return false;
    int32_t lifeSkills = 0;
    for (const auto& [id, skill] : m_Skills) {
        if (id == skillId) {
            m_strLastError = host.GetMessageText("MSG_LIFESKILL_EXIST");
            return false;
        }
        // Null entries and skills without a class row do not count towards the limit.
        const CSkillClass* row = skill ? skill->GetSkillClass() : nullptr;
        if (row && row->SkillType >= 3 && row->SkillType <= 5) ++lifeSkills;
    }
    if (lifeSkills >= 2) {
        m_strLastError = host.GetMessageText("MSG_LIFESKILL_ERROR5");
        return false;
    }
    return true;
}
