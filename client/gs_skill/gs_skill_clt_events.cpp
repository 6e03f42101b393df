// The skill client's server events (the user's skills, effects, cooldowns,
// inherences, skill uses, the pet's skill uses, the two questions) and the
// local events of the game logic it follows. A packet that does not read as
// what the event carries is logged and ignored.
#include "gs_skill_clt.h"

#include "game_creature.h"
#include "game_expression.h"
#include "game_user.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_instance.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_system.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "misc_formatter.h"
#include "res_language.h"
#include "ui_progress.h"

using qv_base::QvMemPacket;

namespace {

// Can be null, so callers test the result before they write a line.
qv_base::QvLog* EventsLog() { return qv_base::GetLogger(); }

// Tells the engine's broadcast listeners that the user's skills changed; RefreshSkillWindow
// reaches only this system's own window, so the handlers below call both where both must follow.
// Without a broadcast nothing is raised.
void RaiseSkillRefresh() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evUserSkillRefresh);
}

// Returns void so that a handler can log and leave in one statement, as in "return Ignored(...)".
void Ignored(const char* event, const char* why) {
    if (qv_base::QvLog* log = EventsLog()) log->Warn("%s ignored: %s\n", event, why);
}

}  // namespace

// Both refreshes come after the removal, so whoever reads the container in answer sees it without
// the skill. They run even when neither list held the id.
void CGsSkillClt::Event_SkillRemoved(int32_t skillId) {
    CGameUser* user = GetUser();
    if (user == nullptr || user->GetSkills() == nullptr) return;
    // One source: the server's additions first, then a learned one.
    if (!user->GetSkills()->RemoveUnsavedSkill(skillId)) (void)user->GetSkills()->RemoveSavedSkill(skillId);
    RefreshSkillWindow();
    RaiseSkillRefresh();
}

void CGsSkillClt::Event_SkillAdded(QvMemPacket* packet) {
    CGameUser* user = GetUser();
    if (user == nullptr || user->GetSkills() == nullptr) return;
    // The new instance belongs to this handler until AddSkill accepts it; a refused one is deleted
    // below, or it would leak.
    CSkillInstance* skill = GetSkillSystem()->CreateSkillFromNet(packet);
    if (skill == nullptr) return Ignored("daz_skill_added", "the packet holds no known skill");
    if (!user->GetSkills()->AddSkill(&skill, false)) CGsSkill::DeleteSkillInstance(&skill);
    RefreshSkillWindow();
    RaiseSkillRefresh();
}

// Only level, experience and cooldown end are taken over; the instance stays the same object, so
// pointers to it remain good. The refresh event is raised on every path, even when the user lacks
// the skill or the packet was refused.
void CGsSkillClt::Event_SkillUpdate(int32_t skillId, QvMemPacket* packet) {
    CGameUser* user = GetUser();
    CSkillInstance* skill = user != nullptr && user->GetSkills() != nullptr ? user->GetSkills()->GetSkill(skillId)
                                                                             : nullptr;
    if (skill != nullptr && packet != nullptr) {
        // Read into a copy: a short packet leaves the user's skill as it was.
        CSkillInstance read(skill->m_wId, skill->m_cLevel, skill->GetSkillClass());
        // The id must match too: a record that reads well but names another skill would otherwise
        // overwrite this one's level and cooldown.
        if (read.SerializeNet(packet) && read.m_wId == skill->m_wId) {
            skill->m_cLevel = read.m_cLevel;
            skill->m_wExp = read.m_wExp;
            skill->m_dwCDEnd = read.m_dwCDEnd;
            RefreshSkillWindow();
            const CSkillClass* row = skill->GetSkillClass();
            if (row != nullptr && row->SkillType == 4) m_pHost->UpdatePracticeWindow(skillId);
        } else {
            Ignored("daz_skill_update", "the packet does not read as the skill");
        }
    }
    RaiseSkillRefresh();
}

// The server sends a duration, while the instance keeps an end tick on the host's clock. The sum
// is unsigned and wraps with that clock: at tick 4294967000, 1000 ms gives an end of 704.
void CGsSkillClt::Event_SkillCdTimeUpdate(int16_t skillId, int32_t ms) {
    CGameUser* user = GetUser();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    // Ids travel as int16_t, so one above 32767 arrives negative; the cast restores it, for
    // example -25536 becomes 40000. The other handlers with 16-bit ids do the same.
    CSkillInstance* skill = skills != nullptr ? skills->GetSkill(uint16_t(skillId)) : nullptr;
    if (skill == nullptr) return;
    skill->m_dwCDEnd = m_pHost->NowTick() + uint32_t(ms);
    // The container gets the same end tick under the skill's id, so its type cooldown and the
    // instance agree.
    skills->SetTypeCooldown(skill->m_wId, skill->m_dwCDEnd);
}

void CGsSkillClt::Event_LifeSkillConfirm(int16_t skillId) {
    const CSkillClass* row = GetSkillSystem()->FindSkillClass(uint16_t(skillId));
    if (row == nullptr) return;
    char text[2048];
    FormatText(text, sizeof(text), GetMessageText("MSG_LIFESKILL_CONFIRM_STUDY"), row->Name.c_str());
    const int16_t id = skillId;
    // Nothing is sent until OK is clicked, and Cancel sends nothing from here. The callback runs
    // later and captures this, so the system must still exist then.
    m_pHost->AskConfirm(text, [this, id] { (void)SendRemoteEvent(0, &g_evvuv_skill_lifeskill_study, id); });
}

// The in-progress flag is set before any check, so a missing user or an unreadable target still
// counts as a begun use; Event_SkillUseEnd clears it.
void CGsSkillClt::Event_SkillUseBegin(int16_t, QvMemPacket* packet) {
    m_bUseInProgress = true;
    CGameUser* user = GetUser();
    if (packet == nullptr || user == nullptr) return;
    SExprTarget target;
    if (!target.Serialize(packet, GetWorld())) return Ignored("daz_skill_use_begin", "the target is short");
    // The sync client sets the abilities again from the server's data; a
    // flag, not a count, so repeated begins cannot wind it below zero.
    if (target.IsValid()) user->SetSpecialState(user->GetSpecialState() & ~2);
}

// Brings the client back in line with the server once a use is over: the local release, the
// casting bar, the battle state, then any queued attack. Each step checks what it needs by itself,
// so without a user the flag and the bar are still settled.
void CGsSkillClt::Event_SkillUseEnd(int16_t skillId, int8_t reason, bool inBattle) {
    m_bUseInProgress = false;
    if (qv_base::QvLog* log = EventsLog()) log->Info("skill %d: use ended, reason %d\n", int(skillId), int(reason));
    CGameUser* user = GetUser();
    // The local release may already have finished; it is broken only while the container still
    // names a skill in use.
    if (user != nullptr && user->GetSkills() != nullptr && user->GetSkills()->GetSkillInUse() != 0 && m_pSkillOperator)
        (void)m_pSkillOperator->BreakSkillUse(user, reason);
    if (m_pUiProgress) {
        // Reason 1 simply closes the bar; every other reason shows the failure on it.
        if (reason == 1) m_pUiProgress->Close();
        else m_pUiProgress->ShowFail();
    }
    if (user != nullptr) {
        // The hooks run only when the server's flag differs from the local state, so a repeated
        // message does not enter or leave battle twice.
        if (inBattle && !user->IsInBattle()) user->OnEnterBattle();
        else if (!inBattle && user->IsInBattle()) user->OnLeaveBattle();
    }
    const CSkillClass* row = GetSkillSystem()->FindSkillClass(uint16_t(skillId));
    // For such a skill both the cached actions and the AI's orders are dropped; clearing just one
    // would leave the other to carry on.
    if (row != nullptr && row->IsStopAttack) {
        m_pHost->ClearActionCache();
        if (user != nullptr && user->GetAi() != nullptr) user->GetAi()->Clear();
    }
}

void CGsSkillClt::Event_SkillUltraUpdate(int16_t skillId, QvMemPacket* packet) {
    CGameUser* user = GetUser();
    if (packet == nullptr || user == nullptr || user->GetSkills() == nullptr) return;
    SSkillModifier read;
    if (!read.Serialize(packet)) return Ignored("daz_skill_ultra_update", "the modifier record is short");
    // The record is read into a local first, so a short packet leaves the stored modifier
    // untouched. The notification below goes out even when the container has no modifier for this
    // skill.
    if (SSkillModifier* modifier = user->GetSkills()->GetSkillModifier(uint16_t(skillId))) *modifier = read;
    user->GetSkills()->NotifyUltraUpdate(uint16_t(skillId));
}

void CGsSkillClt::Event_EffectAdded(QvMemPacket* packet, int8_t sourceKind, int32_t) {
    CEffectInstance* effect = GetSkillSystem()->CreateEffectFromNet(packet);
    if (effect == nullptr) return Ignored("daz_skill_effect_added", "the packet holds no known effect");
    CGameUser* user = GetUser();
    // Any result but Added leaves the effect with this handler, which must delete it; the same
    // holds when there is no user to receive it.
    if (user == nullptr || user->GetSkills() == nullptr ||
        user->GetSkills()->AddEffectInstance(effect, sourceKind) != EEffectAdd::Added)
        CGsSkill::DeleteEffectInstance(&effect);
}

void CGsSkillClt::Event_EffectUpdate(QvMemPacket* packet) {
    // A temporary instance that serves only to carry the id and the remaining time. It is never
    // put in the container, so it is deleted at the end whether or not the user has the effect.
    CEffectInstance* read = GetSkillSystem()->CreateEffectFromNet(packet);
    if (read == nullptr) return Ignored("daz_skill_effect_update", "the packet holds no known effect");
    CGameUser* user = GetUser();
    CEffectInstance* effect =
        user != nullptr && user->GetSkills() != nullptr ? user->GetSkills()->FindEffect(read->GetId()) : nullptr;
    if (effect != nullptr) effect->m_nRemainTime = read->m_nRemainTime;
    CGsSkill::DeleteEffectInstance(&read);
}

void CGsSkillClt::Event_EffectRemoved(int32_t effectId) {
    if (m_pSkillOperator) m_pSkillOperator->OnEffectRemoved(GetUser(), effectId);
}

void CGsSkillClt::Event_InherenceAdded(int32_t inherenceId, int32_t level) {
    CGameUser* user = GetUser();
    if (user != nullptr && user->GetSkills() != nullptr) (void)user->GetSkills()->AddInherence(inherenceId, level);
}

void CGsSkillClt::Event_InherenceCleared() {
    CGameUser* user = GetUser();
    if (user != nullptr && user->GetSkills() != nullptr) (void)user->GetSkills()->ClearInherences();
}

void CGsSkillClt::Event_DebugRunCd(bool on) { m_bDebugRunCd = on; }

// Starts the pet's public cooldown, and only for skills of type 2. No combat pet, or a pet without
// this skill, ends the chain in null and nothing happens.
void CGsSkillClt::Event_PetUseSkillBegin(int16_t skillId) {
    CGameUser* user = GetUser();
    CGameCreature* pet = user != nullptr ? user->GetCombatPet() : nullptr;
    CSkillContainer* skills = pet != nullptr ? pet->GetSkills() : nullptr;
    CSkillInstance* skill = skills != nullptr ? skills->GetSkill(uint16_t(skillId)) : nullptr;
    const CSkillClass* row = skill != nullptr ? skill->GetSkillClass() : nullptr;
    if (row != nullptr && row->SkillType == 2) skills->SetPublicCD(row->m_ReleaseParam.PublicCDTime);
}

void CGsSkillClt::Event_PetUseSkillEnd(int16_t skillId, int8_t) {
    CGameUser* user = GetUser();
    CGameCreature* pet = user != nullptr ? user->GetCombatPet() : nullptr;
    CSkillContainer* skills = pet != nullptr ? pet->GetSkills() : nullptr;
    CSkillInstance* skill = skills != nullptr ? skills->GetSkill(uint16_t(skillId)) : nullptr;
    const CSkillClass* row = skill != nullptr ? skill->GetSkillClass() : nullptr;
    if (row == nullptr) return;
    double cd = 0;
    // The cooldown is an expression evaluated with the pet as its first argument. A failed
    // evaluation counts as 0 and a negative result is clamped to 0, since the unsigned cast would
    // turn it into a huge wait. A result of 3000 at tick 10000 ends at 13000.
    if (!GetSkillHost().Eval(row->m_ReleaseParam.CDTime.get(), pet, nullptr, nullptr, &cd)) cd = 0;
    const uint32_t end = m_pHost->NowTick() + uint32_t(std::max(0, SkillTruncate(cd)));
    skill->m_dwCDEnd = end;
    skills->SetTypeCooldown(skill->m_wId, end);
    if (row->m_ReleaseParam.TypeCDId != 0) {
        for (const auto& [id, other] : skills->GetSkills()) other->m_dwCDEnd = end;
    }
}

void CGsSkillClt::Event_UserReviveRequest(const char* name) {
    char text[2048];
    FormatText1(text, sizeof(text), GetMessageText("msg_revive_request"), name);
    // Only OK answers, with true; Cancel sends no refusal from here. As with the life skill
    // question, the callback needs this system alive.
    m_pHost->AskConfirm(text, [this] { (void)SendRemoteEvent(0, &g_evvuv_user_revive_response, true); });
}

void CGsSkillClt::Event_CreatureEnterWorld(CGameCreature* creature) {
    CGameUser* user = GetUser();
    if (user == nullptr || creature != static_cast<CGameCreature*>(user)) return;
    // Refreshed before the container check, so the window is updated even for a user without
    // skills.
    RefreshSkillWindow();
    // The server's message order decides when the user enters: a user
    // without skills is a bad entry, said and left alone, never an assertion.
    if (user->GetSkills() == nullptr) {
        if (qv_base::QvLog* log = EventsLog())
            log->Error("cre enter world: the user %d has no skill container; its skills stay off\n", int(user->GetId()));
        return;
    }
    m_pHost->ResetBattleCountdown();
}

// When the user starts to move, everything that requires standing still is broken off: skill
// release, item use and practice, and the casting bar is hidden. Other creatures and other actions
// are ignored.
void CGsSkillClt::Event_CreatureActionBegin(CGameCreature* creature, CAction* action) {
    CGameUser* user = GetUser();
    if (user == nullptr || creature != static_cast<CGameCreature*>(user) || action == nullptr) return;
    if (action->m_cType != ACT_MoveTo) return;
    if (user->GetSkills() != nullptr && user->GetSkills()->GetSkillInUse() != 0 && m_pSkillOperator)
        (void)m_pSkillOperator->BreakSkillUse(user, 3);
    m_pHost->BreakItemUse(3);
    m_pHost->StopPractice();
    if (m_pUiProgress) m_pUiProgress->Hide();
}

// Forgets the auto-attack target when the user leaves battle; 0 is also the field's initial value.
void CGsSkillClt::Event_CreatureLeaveBattle(CGameCreature* creature) {
    CGameUser* user = GetUser();
    if (user != nullptr && creature == static_cast<CGameCreature*>(user)) m_nAutoAttackTargetId = 0;
}

void CGsSkillClt::Event_EffectRemovedLocal(CGameCreature* creature, int32_t effectId) {
    CGameUser* user = GetUser();
    if (user == nullptr || creature != static_cast<CGameCreature*>(user)) return;
    const CEffectClass* row = GetSkillSystem()->FindEffectClass(effectId);
    // The actions cached while the rider effect lasted are dropped with it; other effect types
    // leave the cache alone.
    if (row != nullptr && row->m_Type == EFF_TYPE_RIDER) m_pHost->ClearActionCache();
}

// Unlike the other local events, this one is not limited to the user: the operator starts the
// effect's release for whichever creature received it.
void CGsSkillClt::Event_EffectAddedLocal(CGameCreature* creature, CEffectInstance* effect, int32_t, bool) {
    if (m_pSkillOperator) (void)m_pSkillOperator->StartEffectRelease(creature, effect);
}
