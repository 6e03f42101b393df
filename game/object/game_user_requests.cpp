// The requests a client addresses to its user object, and talking.
#include "game_event.h"
#include "game_user.h"
#include "game_world.h"
#include "game_formula.h"
#include "gs_chat_send.h"
#include "gs_skill_range.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"

namespace {

// Turns the requests named in the handler map into queued AI commands, object actions, pet orders,
// talks and revivals. Questions about talk range, pet skills and items go to the installed
// IUserRules, and a pet's attack is raised as an event instead of being carried out here. Pet
// handlers stop early unless the user has a combat pet with an AI. The world and battle hooks also
// live here and wrap the creature's own.
CGameEvent g_evBadData{g_evgot_error_data};
CGameEvent g_evInteractive{g_evCre_Interactive};
CGameEvent g_evPetAttack{g_evUserPet_Attack};

// The creature's bad data report: the client sent a target that is not a
// creature or cannot be talked to.
void ReportBadData(CGameUser* user) { g_evBadData.Raise(int32_t(1), static_cast<void*>(user)); }

}  // namespace

QV_EVENT_MAP_BEGIN(CGameUser)
QV_EVENT_HANDLER(g_evTestRemote, &CGameUser::OnTestRemote)
QV_EVENT_HANDLER(g_evQV_C2S_Interactive, &CGameUser::OnInteractive)
QV_EVENT_HANDLER(g_evuser_move_to, &CGameUser::OnUserMoveTo)
QV_EVENT_HANDLER(g_evuser_play_pose, &CGameUser::OnUserPlayPose)
QV_EVENT_HANDLER(g_evuser_sit, &CGameUser::OnUserSit)
QV_EVENT_HANDLER(g_evuser_clear_action, &CGameUser::OnUserClearAction)
QV_EVENT_HANDLER(g_evuser_auto_walk, &CGameUser::OnUserAutoWalk)
QV_EVENT_HANDLER(g_evuser_skill_to_cre, &CGameUser::OnUserSkillToCre)
QV_EVENT_HANDLER(g_evuser_skill_to_pos, &CGameUser::OnUserSkillToPos)
QV_EVENT_HANDLER(g_evuser_accept_revive, &CGameUser::OnUserAcceptRevive)
QV_EVENT_HANDLER(g_evQV_PetCommand, &CGameUser::OnPetCommand)
QV_EVENT_HANDLER(g_evQV_PetState, &CGameUser::OnPetState)
QV_EVENT_HANDLER(g_evQV_PetUseSKill, &CGameUser::Event_UserPetUseSkill)
QV_EVENT_HANDLER(g_evvuv_cre_shadow_die_response, &CGameUser::OnShadowDieResponse)
QV_EVENT_HANDLER(g_evVUV_PetSkillAutoChanged, &CGameUser::OnPetSkillAutoChanged)
QV_EVENT_MAP_END()

void CGameUser::OnTestRemote(const char* text, qv_base::QvMemPacket*) {
    qv_base::GetLogger()->Info("\xCA\xD5\xB5\xBD\xBF\xCD\xBB\xA7\xB6\xCBRemoteTest : %s\n", text ? text : "");
}

void CGameUser::OnInteractive(int32_t targetId) { Interact(targetId); }

void CGameUser::OnUserMoveTo(float x, float y, uint8_t sequence) {
    // The AI is cleared before the move, so that an earlier walk or attack command does not steer
    // against it.
    GetAi()->Clear();
    GetObjectAction()->MoveTo(x, y, sequence);
}

void CGameUser::OnUserPlayPose(uint16_t poseId, bool endless, uint8_t sequence) {
    GetObjectAction()->PlayPose(poseId, endless ? 1 : 0, sequence);
}

void CGameUser::OnUserSit(uint8_t sequence) { GetObjectAction()->Set(ACT_Sit, sequence); }

void CGameUser::OnUserClearAction(uint8_t sequence) { GetObjectAction()->Set(ACT_Clear, sequence); }

// Goes through the AI and does not clear it first, unlike OnUserMoveTo.
void CGameUser::OnUserAutoWalk(int32_t startNodeId, float x, float y) { GetAi()->AddMoveTo(startNodeId, x, y); }

void CGameUser::OnUserSkillToCre(int32_t skillId, int32_t targetId) {
    SAiCommand* command = GetAi()->AddCommand(AI_Attack);
    if (!command) return;
    auto* attack = static_cast<SACAttack*>(command);
    CGameCreature* target = GetWorld() ? GetWorld()->FindCreature(targetId) : nullptr;
    if (!target) {
        // Cancelled: the queue's next tick drops it (its target is not found).
        ReportBadData(this);
        attack->m_nTargetMode = SACAttack::TARGET_CREATURE;
        attack->m_nTargetId = targetId;
        attack->m_bRunning = 0;
        return;
    }
    attack->m_nSourceKind = SACAttack::SOURCE_SKILL;
    attack->m_wId = uint16_t(skillId);
    attack->m_nTargetMode = SACAttack::TARGET_CREATURE;
    attack->m_nTargetId = targetId;
    // The range comes from the user's own skills and the radius from the target's model, both as
    // they are at the time of the request.
    attack->m_dwRange = UseSkill_TargetRange(GetSkills(), skillId);
    attack->m_bRepeat = 0;
    attack->m_fTargetRadius = target->GetModelRadius();
}

// Aims at a point on the ground, so no creature is looked up and no target radius is set.
void CGameUser::OnUserSkillToPos(int32_t skillId, float x, float y) {
    SAiCommand* command = GetAi()->AddCommand(AI_Attack);
    if (!command) return;
    auto* attack = static_cast<SACAttack*>(command);
    attack->m_wId = uint16_t(skillId);
    attack->m_nTargetMode = SACAttack::TARGET_POINT;
    attack->m_fTargetX = x;
    attack->m_fTargetY = y;
    attack->m_dwRange = UseSkill_TargetRange(GetSkills(), skillId);
    attack->m_bRepeat = 0;
}

// Kind 1 makes Revive apply the punishment when one is due, then move the user to the reborn place
// or, in a war area, raise the war event instead.
void CGameUser::OnUserAcceptRevive() { Revive(this, 1); }

void CGameUser::Interact(int32_t targetId) {
    CGameWorld* world = GetWorld();
    // An id that no object has is ignored without a report. Bad data is reported only for an
    // object that is there but is no creature or may not be talked to.
    if (!world || !world->FindObject(targetId)) return;
    CGameCreature* target = world->FindCreature(targetId);
    if (!target || !GetUserRules().CanBeTalkedTo(target)) {
        ReportBadData(this);
        return;
    }
    if (target->IsNpc()) {
        // Too far away, the talk is put off: the walk carries the target and the interact arrival
        // action, and nothing is raised now. If the command cannot be added, the request simply
        // ends.
        if (!GetUserRules().IsInTalkRange(target, this)) {
            if (auto* walk = static_cast<SACMoveTo_XX*>(GetAi()->AddCommand(AI_MoveTo_XX))) {
                walk->m_nArrivalAction = SACMoveTo_XX::ARRIVE_INTERACT;
                walk->m_nMeasuring = 0;
                walk->m_nTargetId = targetId;
            }
            return;
        }
        const int32_t flags = target->GetInteractiveFlags(GetId());
        // Any one of bits 0, 1 and 28 refuses the talk: flags of 5 refuse through bit 0, flags of
        // 4 pass. Refusals come before m_nInteractTarget is set, so the former target stays.
        if ((flags & (1 | 2 | (1 << 28))) != 0 || GetUserRules().IsFighting(target)) return;
        m_nInteractTarget = targetId;
    }
    g_evInteractive.Raise(static_cast<void*>(this), static_cast<void*>(target));
}

void CGameUser::OnPetCommand(int32_t command, int32_t targetId) {
    CGameCreature* pet = GetCombatPet();
    if (!pet || !pet->GetAI()) return;
    // Command 1 calls the pet back: its target is cleared before it is told to follow. Command 0
    // attacks, and other values are ignored.
    if (command == 1) {
        pet->SetTarget(nullptr);
        GetUserRules().PetFollow(pet);
        return;
    }
    if (command != 0) return;
    CGameCreature* target = GetWorld() ? GetWorld()->FindCreature(targetId) : nullptr;
    if (!target || !GetScene() || target->GetScene() != GetScene()) return;
    // Only relation 1, hostile, lets the pet attack. GetRelation already covers duels, war camps
    // and PK modes.
    if (GetRelation(targetId) != 1) return;
    // The user the target belongs to: itself, its master, or its boss.
    CGameCreature* owner = nullptr;
    if (target->IsUser())
        owner = target;
    else if (target->IsUserPet())
        owner = GetWorld()->FindCreature(target->GetMasterId());
    else if (target->GetBoss() && target->GetBoss()->IsUser())
        owner = target->GetBoss();
    // PK protection counts between users outside a dungeon, and a value of 1 on either side stops
    // the attack. The duel target is exempt, so a duel goes on even when one side is protected.
    if (owner && owner->IsUser() && owner != GetDuelTarget() && GetDungeonId() == 0) {
        if (m_nPkProtect == 1) return;
        if (static_cast<CGameUser*>(owner)->m_nPkProtect == 1) return;
    }
    // The last argument is false for a plain attack; Event_UserPetUseSkill raises the same event
    // with true for a skill.
    g_evPetAttack.Raise(static_cast<void*>(this), static_cast<void*>(target), false);
}

void CGameUser::OnPetState(int32_t mode) {
    if (mode != 0 && mode != 1) return;
    CGameCreature* pet = GetCombatPet();
    if (!pet || !pet->GetAI()) return;
    IUserRules& rules = GetUserRules();
    // The record is changed first. Without a record id the pet keeps its mode and target, so the
    // pet and its record do not drift apart.
    const std::optional<int32_t> recordId = rules.SetPetRecordFighting(this, pet, mode == 1);
    if (!recordId) return;
    pet->SetPetMode(mode);
    if (mode == 0) pet->SetTarget(nullptr);
    // Both modes tell the system with the value 1.
    rules.UpdatePet(this, *recordId, 1);
}

void CGameUser::OnEnterWorld() {
    CGameCreature::OnEnterWorld();
    // The world lists the user under both its object id and m_nDbId; OnLeaveWorld removes it with
    // the same pair.
    if (GetWorld()) GetWorld()->AddUser(GetId(), m_nDbId, this);
}

void CGameUser::OnLeaveWorld(int32_t reason) {
    CGameCreature::OnLeaveWorld(reason);
    // Removes the entry only while it still points to this object, so another user listed under
    // the same id is left alone.
    if (GetWorld() && GetWorld()->FindUser(GetId()) == this) GetWorld()->RemoveUser(GetId(), m_nDbId);
}

void CGameUser::OnLeaveBattle() {
    if (!IsInBattle()) return;
    CGameCreature* pet = GetCombatPet();
    // A fighting combat pet keeps its user in battle, too.
    if (pet && GetUserRules().IsFighting(pet)) return;
    CGameCreature::OnLeaveBattle();
}

void CGameUser::Event_UserPetUseSkill(int32_t skillId, int32_t targetId) {
    CGameCreature* pet = GetCombatPet();
    if (!pet || !pet->GetAI()) return;
    IUserRules& rules = GetUserRules();
    const int32_t kind = rules.GetPetSkillTarget(pet, skillId);
    if (kind < 0) {
        qv_base::qvLogBaseError("CGameUser::Event_UserPetUseSkill error: cannot find skill\n");
        return;
    }
    // A skill on the pet itself is released at once and ignores targetId. The other kinds need a
    // target and go through the attack event.
    if (kind == IUserRules::PET_SKILL_SELF) {
        if (rules.CanPetUseSkill(pet, skillId, pet, 30)) rules.ReleasePetSkill(pet, skillId);
        return;
    }
    CGameCreature* target = GetWorld() ? GetWorld()->FindCreature(targetId) : nullptr;
    if (!target) return;
    // The range handed to the check is 3000 for a skill aimed at a creature and 30 for the
    // remaining kinds.
    const int32_t range = kind == IUserRules::PET_SKILL_CREATURE ? 3000 : 30;
    if (!rules.CanPetUseSkill(pet, skillId, target, range)) return;
    // The event carries no skill id, so the pending skill must be set before it is raised.
    rules.SetPetPendingSkill(pet, skillId, target);
    g_evPetAttack.Raise(static_cast<void*>(this), static_cast<void*>(target), true);
}

void CGameUser::OnShadowDieResponse(bool use, int32_t kind) {
    if (!use || !IsDead()) return;
    if (kind != 0 && kind != 1) return;
    // The item is taken after the other checks, so a request refused by them costs nothing. Kind 0
    // uses item type 90 and revives with kind 3, at the reborn place; kind 1 uses type 109 and
    // revives with kind 4, on the spot. Neither is punished.
    if (!GetUserRules().ConsumeItemOfType(this, kind == 0 ? 90 : 109)) return;
    // Sets the revive time to 0 and keeps the rest of the death state. It must come before Revive,
    // which asks CanRevive first.
    RestoreDeathState(IsDead(), GetDieTime(), 0, IsDiePk(), IsDieMur(), IsDieDungeon());
    Revive(this, kind == 0 ? 3 : 4);
    ChatSend(7, GetGameMessageText("msg_no_dead_used"), GetId(), 0, 18);
}

void CGameUser::OnPetSkillAutoChanged(int32_t skillId) {
    CGameCreature* pet = GetCombatPet();
    if (!pet || !pet->GetAI()) return;
    IUserRules& rules = GetUserRules();
    if (rules.GetPetSkillTarget(pet, skillId) < 0) {
        qv_base::qvLogBaseError("error: cannot find skill\n");
        return;
    }
    // The rules do the switching; here the outcome only selects what is logged.
    switch (rules.FlipPetSkillAuto(this, pet, skillId)) {
    case IUserRules::AUTO_DONE: break;
    case IUserRules::AUTO_NO_DATA: qv_base::qvLogBaseError("fatal error: system data pet cannot find\n"); break;
    case IUserRules::AUTO_NO_CARRIED: qv_base::qvLogBaseError("error: cannot find current carrying pet\n"); break;
    default: qv_base::qvLogBaseError("error: current carrying pet data error\n"); break;
    }
}
