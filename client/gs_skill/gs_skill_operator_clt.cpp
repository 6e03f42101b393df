/*
 * Turns a wish to use a skill into an attack command for the user's AI, a queued action, a cursor
 * that waits for a click, or a chat message. UseSkill decodes the target, DoUseSkill has
 * FillTarget complete it and CheckUseSkill judge it, and the AI later comes back through
 * CanUseSkill and ReleaseSkill, which starts the local release. The steps share the system's
 * auto-attack target, which decides whether normal attacks follow, and the container's last error
 * text, which a failed check leaves for its caller to show.
 */
#include "gs_skill_operator_clt.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_release_ctrl_clt.h"
#include "gs_release_item_side.h"
#include "gs_skill_class.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_instance.h"
#include "kbxb_scene.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_decl_shared_events.h"
#include "res_language.h"

#include <bit>

QV_EVENT_MAP_NONE(CSkillOperator_Clt);
QV_OBJECT_IMPLEMENT(CSkillOperator_Clt, CGameObject, 0);

namespace {

// Decides two things in DoUseSkill: whether the AI command repeats, and whether a use that cannot
// start now may be queued or replaced by a normal attack.
bool IsAttackSkill(const CSkillClass* row) { return row->SkillType == 1 || row->SkillType == 2; }

// Schools whose fighters go on with normal attacks after a harmful skill.
bool KeepsAttacking(const CGameCreature* user) {
    const int8_t party = user->GetAttr().Party;
    return party == 1 || party == 2 || party == 4;
}

// Id 0 stands for no creature, the same convention SelectedCreature and UseSkill follow.
int32_t IdOf(const CGameCreature* creature) { return creature != nullptr ? creature->GetId() : 0; }

}  // namespace

CSkillOperator_Clt::CSkillOperator_Clt(CGsSkillClt* system) : m_pSystem(system) {}

CSkillOperator_Clt::~CSkillOperator_Clt() = default;

CGameUser* CSkillOperator_Clt::User() const { return m_pSystem != nullptr ? m_pSystem->GetUser() : nullptr; }

// Looks the selection up by id on every call instead of keeping a pointer, so a creature that has
// left the world is not held here. Null means nothing usable is selected.
CGameCreature* CSkillOperator_Clt::SelectedCreature() const {
    if (m_pSystem == nullptr) return nullptr;
    const int32_t id = m_pSystem->GetHost().GetUiTargetId();
    CGameWorld* world = m_pSystem->GetWorld();
    return id != 0 && world != nullptr ? world->FindCreature(id) : nullptr;
}

void CSkillOperator_Clt::ShowLastError(const std::string& text) {
    if (!text.empty() && m_pSystem != nullptr) m_pSystem->GetHost().SystemChat(text);
}

// The weapon type doubles as the skill id of the normal attack. The entry goes to the host's
// action cache, not to the AI. The caller must have a user and a system, since neither is tested
// here.
void CSkillOperator_Clt::QueueNormalAttack(CGameUser* user, int32_t targetId) {
    SSkillActionEntry entry;
    entry.nType = 2;
    entry.nSkillId = user->GetWeaponType();
    entry.nTargetId = targetId;
    m_pSystem->GetHost().PushAction(entry);
}

// Kind 0 with no values is a valid call: FillTarget then takes the target from the selection.
int CSkillOperator_Clt::UseSkill(int32_t skillId, int32_t kind, int32_t value1, int32_t value2, int32_t value3,
                                 bool direct) {
    CGameUser* user = User();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    CSkillInstance* skill = skills != nullptr ? skills->GetSkill(skillId) : nullptr;
    if (skill == nullptr) return 0;
    SReleaseTarget target;
    target.m_nKind = kind;
    if (kind == 2) {
        // The words carry float bits, not numbers, so an ordinary cast would give a wrong
        // position: 2050.0f arrives as 0x45002000 and must be reinterpreted, not converted.
        target.m_fPos[0] = std::bit_cast<float>(value1);
        target.m_fPos[1] = std::bit_cast<float>(value2);
        target.m_fPos[2] = std::bit_cast<float>(value3);
    } else if (SReleaseTarget::IsCreatureKind(kind)) {
        CGameWorld* world = m_pSystem->GetWorld();
        target.m_pCreature = value1 != 0 && world != nullptr ? world->FindCreature(value1) : nullptr;
    }
    DoUseSkill(skill, target, direct);
    return 0;
}

// Stop means that no use goes on now, either because the target type is out of range or because a
// click is needed first. Use does not promise a creature: the pointer can still be null, and the
// later checks have to judge that. The caller makes sure that the user and the skill's class
// exist.
CSkillOperator_Clt::EFill CSkillOperator_Clt::FillTarget(CSkillInstance* skill, SReleaseTarget& target, bool forUse) {
    CGameUser* user = User();
    const CSkillClass* row = skill->GetSkillClass();
    const SReleaseParam& param = row->m_ReleaseParam;
    const int32_t type = param.TargetType;
    ISkillClientHost& host = m_pSystem->GetHost();
    if (type < 0 || type > 12) return EFill::Stop;
    if (type == 0) {
        target = SReleaseTarget{};
        return EFill::Use;
    }
    if (type >= 10) {
        target = SReleaseTarget{};
        target.m_nKind = type;
        // These types take the creature from the user's own ties and ignore both the selection and
        // whatever target was passed in.
        target.m_pCreature = type == 10 ? user->GetMaster() : type == 11 ? user->GetCombatPet() : user->GetNoncombatPet();
        return EFill::Use;
    }
    // A target that already has the right kind is kept. This is how a ground click gets through:
    // the use comes back with kind 2 for a type 2 skill and does not raise the cursor a second
    // time.
    if (target.m_nKind == type) return EFill::Use;
    if (type == 2) {
        // The signed difference keeps the comparison right when the tick counter wraps: an end of
        // 0xFFFFFFFF with now at 1 gives -2, so the skill has cooled. An end equal to now gives 0
        // and still counts as cooling.
        const bool cooled = !forUse || int32_t(skill->m_dwCDEnd - host.NowTick()) < 0;
        if (CheckPrecondition(skill) && cooled) {
            m_nGroundSkillId = skill->m_wId;
            host.SetCursor(CURSOR_GROUND, user->GetSkills()->UseSkill_TargetRadius(skill));
        }
        return EFill::Stop;
    }
    target = SReleaseTarget{};
    target.m_nKind = type;
    // Alt is tested before the selection is read, so it wins over any selected creature.
    if (type == 1 && forUse && host.IsAltDown()) {
        target.m_pCreature = user;
        return EFill::Use;
    }
    CGameCreature* selected = SelectedCreature();
    if (type == 1 && forUse) {
        const bool beneficial = param.Benefit == 1;
        // Relation 1 is a hostile selection. A beneficial skill then waits for a click on another
        // creature, as it does with nothing selected, instead of failing on the wrong target.
        if (beneficial && (selected == nullptr || user->GetRelation(selected->GetId()) == 1)) {
            m_nPickTargetSkillId = skill->m_wId;
            host.SetCursor(CURSOR_PICK_CREATURE, 0);
            return EFill::Stop;
        }
    }
    target.m_pCreature = selected;
    return EFill::Use;
}

// The target is taken by value, so filling it leaves the caller's copy alone. A use that passes
// the checks goes to the AI; one that fails is reported, replaced by a normal attack or queued,
// depending on the skill type, on direct and on whether the user is free.
void CSkillOperator_Clt::DoUseSkill(CSkillInstance* skill, SReleaseTarget target, bool direct) {
    CGameUser* user = User();
    const CSkillClass* row = skill != nullptr ? skill->GetSkillClass() : nullptr;
    if (row == nullptr || user == nullptr || user->GetSkills() == nullptr) return;
    ISkillClientHost& host = m_pSystem->GetHost();
    // This comes before FillTarget because the branch there that raises the pick cursor does not
    // test for riding itself.
    if (user->IsRiding()) {
        host.SystemChat(GetMessageText("MSG_RIDE_OPERROR"));
        return;
    }
    if (FillTarget(skill, target, true) == EFill::Stop) return;
    CSkillContainer* skills = user->GetSkills();
    const SReleaseParam& param = row->m_ReleaseParam;
    CGameCreature* targetCreature = target.GetCreatureTarget();
    // The check stands first, so it runs even while a use is in progress. A use in progress blocks
    // the AI command although the check passed, and the code below then handles the skill like one
    // that cannot start.
    if (CheckUseSkill(skill, target, RANGE_TOLERANCE, 0) && !m_pSystem->IsUseInProgress()) {
        // Remembers the creature so that normal attacks can follow: the direct fallback below and
        // ReleaseSkill both read this id, and 0 means there is none.
        if (KeepsAttacking(user) && param.Benefit == 0 && targetCreature != nullptr)
            m_pSystem->SetAutoAttackTargetId(targetCreature->GetId());
        CObjectAi* ai = user->GetAi();
        auto* attack = ai != nullptr ? dynamic_cast<SACAttack*>(ai->AddCommand(AI_ATTACK)) : nullptr;
        if (attack == nullptr) return;
        attack->m_nSourceKind = SACAttack::SOURCE_SKILL;
        attack->m_wId = skill->m_wId;
        if (param.TargetType == 2) {
            attack->m_nTargetMode = SACAttack::TARGET_POINT;
            attack->m_fTargetX = target.m_fPos[0];
            attack->m_fTargetY = target.m_fPos[1];
            attack->m_fTargetRadius = 0.0f;
        } else {
            // A skill without a creature target is aimed at the user, so the AI still gets a valid
            // id and position and has no distance to walk.
            CGameCreature* aim = targetCreature != nullptr ? targetCreature : user;
            attack->m_nTargetMode = SACAttack::TARGET_CREATURE;
            attack->m_nTargetId = aim->GetId();
            attack->m_fTargetX = aim->GetPos().x;
            attack->m_fTargetY = aim->GetPos().y;
            attack->m_fTargetRadius = aim->GetModelRadius();
        }
        // The clamp matters because of the unsigned cast: a range of -1 would otherwise become
        // 4294967295.
        attack->m_dwRange = uint32_t(std::max(0, skills->UseSkill_TargetRange(skill)));
        attack->m_bRepeat = IsAttackSkill(row) ? 1 : 0;
        return;
    }
    // Copied, because the check of the normal attack further down can overwrite the container's
    // text.
    const std::string error = skills->m_strLastError;
    // Other skills end here and are not queued. Types 3 to 5 tell the player why; the rest fail
    // silently.
    if (!IsAttackSkill(row)) {
        if (row->SkillType >= 3 && row->SkillType <= 5) ShowLastError(error);
        return;
    }
    CObjectAction* action = user->GetObjectAction();
    const int32_t actionType = action != nullptr ? action->GetActionType() : ACT_None;
    const bool launching = actionType == ACT_Melee || actionType == ACT_Range;
    // Free means that nothing running explains the failure: no skill in use, no melee or ranged
    // action under way, and the user able to attack. Waiting would not help such a use, so it is
    // not queued itself.
    const bool free = skills->GetSkillInUse() == 0 && !launching && user->CanAttack();
    if (direct && free) {
        if (!KeepsAttacking(user) || m_pSystem->GetAutoAttackTargetId() == 0) {
            ShowLastError(error);
            return;
        }
        ShowLastError(error);
        CSkillInstance* normal = skills->GetSkill(user->GetWeaponType());
        if (normal == nullptr) return;
        // The normal attack gets its own check against the same target, since the reason that
        // stopped the skill, such as its cooldown, need not stop the weapon's attack.
        if (CheckUseSkill(normal, target, RANGE_TOLERANCE, 0)) QueueNormalAttack(user, IdOf(targetCreature));
        return;
    }
    // An automatic use fails without a message. With party 1 and a target it turns into a normal
    // attack on that target; with party 3 nothing is queued.
    if (!direct && free) {
        if (!KeepsAttacking(user) || targetCreature == nullptr) return;
        QueueNormalAttack(user, targetCreature->GetId());
        return;
    }
    // From here on the user is busy, so the use itself is queued for later, unless its target is
    // already dead.
    if (targetCreature != nullptr && targetCreature->IsDead()) return;
    // This one message is kept out of the chat, but the use is queued all the same.
    if (!error.empty() && error != GetMessageText("MSG_USESKILL_ERROR4")) host.SystemChat(error);
    SSkillActionEntry entry;
    entry.nSkillId = skill->m_wId;
    if (target.m_nKind == 2) {
        entry.nType = 3;
        entry.fX = target.m_fPos[0];
        entry.fY = target.m_fPos[1];
    } else {
        entry.nType = 2;
        entry.nTargetId = IdOf(targetCreature);
    }
    host.PushAction(entry);
}

// Tests the walk cells on the straight line from the user to the target, using x and y but not
// height. Kinds outside 1 to 9, and kind 7, are not tested. A missing creature, scene or walk map
// counts as clear, so missing data does not block a use.
bool CSkillOperator_Clt::IsLineOfSightClear(CGameUser* user, const SReleaseTarget& target) const {
    const int32_t kind = target.m_nKind;
    if (kind < 1 || kind > 9 || kind == 7) return true;
    float x = 0.0f, y = 0.0f;
    if (kind == 2) {
        x = target.m_fPos[0];
        y = target.m_fPos[1];
    } else {
        const CGameCreature* creature = target.GetCreatureTarget();
        if (creature == nullptr) return true;
        x = creature->GetPos().x;
        y = creature->GetPos().y;
    }
    CGameScene* scene = user->GetScene();
    const KbxScene* walk = scene != nullptr ? scene->GetKbxScenePtr() : nullptr;
    if (walk == nullptr) return true;
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
    walk->WorldToCell(user->GetPos().x, user->GetPos().y, &fromX, &fromY);
    walk->WorldToCell(x, y, &toX, &toY);
    return walk->IsLinePassable(fromX, fromY, toX, toY, LINE_MASK, true);
}

// Judges the local user whatever skill is passed in, so CanUseSkill calls it for that user alone.
// The container's own rules run before the countdown, relation and line tests, which are the
// client's additions.
bool CSkillOperator_Clt::CheckUseSkill(CSkillInstance* skill, const SReleaseTarget& target, int32_t rangeTolerance,
                                       int32_t extra) {
    CGameUser* user = User();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    const CSkillClass* row = skill != nullptr ? skill->GetSkillClass() : nullptr;
    if (skills == nullptr || row == nullptr) return false;
    if (user->IsRiding()) {
        skills->m_strLastError = GetMessageText("MSG_RIDE_OPERROR");
        return false;
    }
    if (!skills->CanUseSkill(skill, &target, rangeTolerance, uint32_t(extra))) return false;
    if (m_pSystem->GetHost().GetBattleCountdown() > 0) return false;
    CGameCreature* creature = target.GetCreatureTarget();
    if (!user->IsInEctype() && !user->IsInWarTimeArea() && creature != nullptr) {
        CGameCreature* duel = user->GetDuelTarget();
        // A duel opponent, and any creature it owns, may be hit whatever the PK mode says. In an
        // ectype or a war time area the relation is not tested at all.
        const bool duelSide = duel != nullptr && (creature == duel || creature->GetOwnerCreature() == duel);
        if (!duelSide && !CheckTargetRelation(&row->m_ReleaseParam, creature)) return false;
    }
    if (!IsLineOfSightClear(user, target)) {
        skills->m_strLastError = GetMessageText("MSG_ISLINE_FAIL");
        return false;
    }
    return true;
}

// Restricts harmful skills of target type 1 only; everything else passes, as does a missing
// creature or user.
bool CSkillOperator_Clt::CheckTargetRelation(const SReleaseParam* param, CGameCreature* creature) {
    if (creature == nullptr || param == nullptr) return true;
    if (param->TargetType != 1 || param->Benefit != 0) return true;
    CGameUser* user = User();
    if (user == nullptr) return true;
    // An owned creature is judged by its owner, so a player's pet is spared in mode 0 just as the
    // player is.
    CGameCreature* owner = creature->GetOwnerCreature();
    if (owner == nullptr) owner = creature;
    // Tested before the mode, so a player on the enemy list can be hit even in mode 0.
    if (user->IsEnemyName(owner->GetAttr().Name)) return true;
    switch (user->GetPkMode()) {
    case 0: return !owner->IsUser();
    // The creature itself is tested here, so anything that is not a player passes. A player needs
    // a PK colour of at least 1: with the thresholds set to 10 and 1, a PK value of 5 passes and 0
    // does not.
    case 1: {
        if (!creature->IsUser()) return true;
        const auto* player = dynamic_cast<const CGameUser*>(owner);
        return player != nullptr && player->GetPkColor() >= 1;
    }
    case 2: return !GetUserRules().IsTeamMember(user, owner);
    case 3: return !GetUserRules().IsGuildMember(user, creature->GetAttr().Name);
    default: return true;
    }
}

// Answers before a target is chosen, so it judges the current selection, if there is one. It does
// not look at the cooldown, which is why FillTarget tests that separately, and it leaves the last
// error text alone.
bool CSkillOperator_Clt::CheckPrecondition(CSkillInstance* skill) {
    CGameUser* user = User();
    const CSkillClass* row = skill != nullptr ? skill->GetSkillClass() : nullptr;
    if (user == nullptr || row == nullptr) return false;
    if (m_pSystem->GetHost().GetBattleCountdown() > 0 || user->IsRiding()) return false;
    if (!user->IsInEctype() && !user->IsInWarTimeArea()) {
        CGameCreature* selected = SelectedCreature();
        CGameCreature* duel = user->GetDuelTarget();
        if (selected != nullptr) {
            const bool duelSide = duel != nullptr && (selected == duel || selected->GetOwnerCreature() == duel);
            if (!duelSide && !CheckTargetRelation(&row->m_ReleaseParam, selected)) return false;
        }
    }
    if (row->ActiveLevel > 0 && user->GetEquipments() != nullptr) {
        const int32_t trump = GetReleaseItemSide().GetTrumpLevelForSkill(user, row->ID);
        // A negative level means the limit does not apply. With ActiveLevel 3, a level of 2
        // refuses the skill while 3 or -1 lets it through.
        if (trump >= 0 && trump < row->ActiveLevel) return false;
    }
    for (const QvExprPtr& condition : row->ReleaseCondition) {
        double value = 0;
        // An expression that cannot be evaluated refuses the skill just like one that yields 0. An
        // empty list passes.
        if (!GetSkillHost().Eval(condition.get(), user, nullptr, nullptr, &value) || value == 0) return false;
    }
    return true;
}

bool CSkillOperator_Clt::ReleaseSkill(CGameCreature* creature, int32_t skillId, const SReleaseTarget& target,
                                      bool check, int32_t) {
    CSkillContainer* skills = creature != nullptr ? creature->GetSkills() : nullptr;
    if (skills == nullptr || m_pSystem == nullptr) return false;
    // Kinds 1 and 3 to 9 need a creature; without one the release is refused before anything is
    // changed.
    const bool invalid = (target.m_nKind == 1 || (target.m_nKind >= 3 && target.m_nKind <= 9)) && !target.m_pCreature;
    if (invalid) return false;
    ISkillClientHost& host = m_pSystem->GetHost();
    uint32_t itemUse = 0;
    // Unsigned subtraction stays right across a wrap of the tick counter. An item used 499 ms ago
    // refuses the release, one used 500 ms ago does not.
    if (host.GetLastItemUseTick(&itemUse) && host.NowTick() - itemUse < ITEM_USE_GUARD_MS) return false;
    CSkillInstance* skill = skills->GetSkill(skillId);
    const CSkillClass* row = skill != nullptr ? skill->GetSkillClass() : nullptr;
    if (row == nullptr) return false;
    SReleaseTarget filled = target;
    // Stop ends the call without a release but still returns true. For example, a ground skill
    // called with a creature target may raise the ground cursor here instead.
    if (User() != nullptr && FillTarget(skill, filled, false) == EFill::Stop) return true;
    if (check && !CheckUseSkill(skill, filled, RANGE_TOLERANCE, 0)) {
        ShowLastError(skills->m_strLastError);
        return true;
    }
    CReleaseAction* release = skills->CreateReleaseAction(std::make_unique<CReleaseCtrl_Clt>(CReleaseAction::KIND_SKILL));
    if (release == nullptr) return false;
    // Init comes before BeginSkillUse, so a release that fails to initialise does not leave the
    // skill marked as in use.
    if (!release->Init(CReleaseAction::KIND_SKILL, skillId, &row->m_ReleaseParam, creature, target, false)) return false;
    skills->BeginSkillUse(skillId, &target);
    release->Start();
    CGameUser* user = User();
    // Only the local user's own release queues a follow-up attack, and only while an auto-attack
    // target is set and the skill does not stop attacks.
    if (user != nullptr && creature == static_cast<CGameCreature*>(user) && m_pSystem->GetAutoAttackTargetId() != 0 &&
        !row->IsStopAttack)
        QueueNormalAttack(user, m_pSystem->GetAutoAttackTargetId());
    return true;
}

// Acts on the local user alone. False means that nothing was broken: no skill in use, no running
// release, or a Break that was turned down. The container is ticked only after Break has
// succeeded.
bool CSkillOperator_Clt::BreakSkillUse(CGameCreature* creature, int32_t reason) {
    CGameUser* user = User();
    if (user == nullptr || creature != static_cast<CGameCreature*>(user)) return false;
    CSkillContainer* skills = user->GetSkills();
    if (skills == nullptr || skills->GetSkillInUse() == 0) return false;
    CReleaseAction* release = skills->GetRunningRelease();
    if (release == nullptr || !release->IsRunning() || !release->Break(reason)) return false;
    skills->TickRelease(0);
    return true;
}

// Only sends the request. The local release runs on until something else ends it, such as
// BreakSkillUse.
void CSkillOperator_Clt::SendStopUseSkill() {
    CGameUser* user = User();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    if (skills == nullptr || skills->GetSkillInUse() == 0) return;
    (void)m_pSystem->SendRemoteEvent(0, &g_evvuv_stop_use_a_skill, int32_t(skills->GetSkillInUse()));
}

void CSkillOperator_Clt::OnEffectRemoved(CGameCreature* creature, int32_t effectId) {
    CSkillContainer* skills = creature != nullptr ? creature->GetSkills() : nullptr;
    if (skills == nullptr) return;
    CEffectInstance* effect = skills->FindEffect(effectId);
    if (effect == nullptr) return;
    // The name is copied before BreakEffect, so the log line does not need the effect afterwards.
    const std::string name = effect->GetClass() != nullptr ? effect->GetClass()->Name : std::string();
    (void)skills->BreakEffect(effectId, 1, false);
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Info("[Effect Removed] Creature=%s, Effect=%s\n", creature->GetAttr().Name.c_str(), name.c_str());
}

bool CSkillOperator_Clt::StartEffectRelease(CGameCreature* creature, CEffectInstance* effect) {
    CSkillContainer* skills = creature != nullptr ? creature->GetSkills() : nullptr;
    if (skills == nullptr || effect == nullptr || effect->GetClass() == nullptr) return false;
    // The client's copy shows the release; the server runs its expressions.
    const bool started =
        skills->StartEffectRelease(effect, creature, false, std::make_unique<CReleaseCtrl_Clt>(CReleaseAction::KIND_EFFECT));
    // The riding mark is set whether or not the release started, so the mount does not depend on
    // the visual part.
    if (effect->GetClass()->m_Type == EFF_TYPE_RIDER)
        creature->SetRideItem(1, effect->GetParam(1), int8_t(effect->GetParam(0)));
    return started;
}

// Builds a creature target when one is given and a ground target from x and y otherwise. The range
// is passed on as the tolerance of the checks.
bool CSkillOperator_Clt::CanUseSkill(CGameCreature* caster, uint16_t skillId, CGameCreature* target, float x, float y,
                                     uint32_t range) {
    CSkillContainer* skills = caster != nullptr ? caster->GetSkills() : nullptr;
    CSkillInstance* skill = skills != nullptr ? skills->GetSkill(skillId) : nullptr;
    if (skill == nullptr) return false;
    SReleaseTarget aim;
    if (target != nullptr) {
        aim.m_nKind = 1;
        aim.m_pCreature = target;
    } else {
        aim.m_nKind = 2;
        aim.m_fPos[0] = x;
        aim.m_fPos[1] = y;
    }
    // CheckUseSkill reads the local user's state and container, so it would judge the wrong
    // creature for any other caster; those get their own container's rules alone.
    if (caster == static_cast<CGameCreature*>(User())) return CheckUseSkill(skill, aim, int32_t(range), 0);
    return skills->CanUseSkill(skill, &aim, int32_t(range), 0);
}

// Passes check as false, so CheckUseSkill does not run here, though the item-use guard and the
// target tests of the other overload still apply. The result is dropped, so the caller does not
// learn of a refusal.
void CSkillOperator_Clt::ReleaseSkill(CGameCreature* caster, uint16_t skillId, CGameCreature* target, float x,
                                      float y) {
    SReleaseTarget aim;
    if (target != nullptr) {
        aim.m_nKind = 1;
        aim.m_pCreature = target;
    } else {
        aim.m_nKind = 2;
        aim.m_fPos[0] = x;
        aim.m_fPos[1] = y;
    }
    (void)ReleaseSkill(caster, int32_t(skillId), aim, false, 0);
}

// With a null end this only tells whether the caster has the skill. On false, end is left
// unwritten, so the caller must not read it.
bool CSkillOperator_Clt::GetCooldownEnd(CGameCreature* caster, uint16_t skillId, uint32_t* end) {
    CSkillContainer* skills = caster != nullptr ? caster->GetSkills() : nullptr;
    CSkillInstance* skill = skills != nullptr ? skills->GetSkill(skillId) : nullptr;
    if (skill == nullptr) return false;
    if (end != nullptr) *end = skill->m_dwCDEnd;
    return true;
}
