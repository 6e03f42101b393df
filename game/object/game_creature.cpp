/*
 * Runs a creature's life in the world: entering and leaving, hits and healing, rewards,
 * permissions to act, hate, and its links to a boss or binder. ComputeDamageTaken works out a hit
 * from armour and level, while RecvDamage applies an amount to shield, HP, hate and duel, and
 * calls OnDie when HP runs out. Changes are announced through shared event objects, and the order
 * of state change and raise decides what listeners see. Enemies, underlings and bound creatures
 * are kept as ids and looked up in the world when needed; the boss and duel links are pointers, so
 * they must be cleared explicitly.
 */
#include "game_creature.h"

#include "creature_equipments.h"

#include "creature_item_owner.h"
#include "game_event.h"
#include "game_formula.h"
#include "game_scene.h"
#include "game_system.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "gs_item_containers.h"
#include "gs_skill_container.h"
#include "interactive.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

QV_EVENT_MAP_NONE(CGameCreature);
QV_OBJECT_IMPLEMENT(CGameCreature, CGameObject, 1004);

namespace {
// Shared by all creatures: each raise passes the creature concerned as its first argument.
CGameEvent g_evEnterWorld{g_evcre_enter_world};
CGameEvent g_evPostEnterWorld{g_evcre_post_enter_world};
CGameEvent g_evLeaveWorld{g_evcre_leave_world};
CGameEvent g_evAttack{g_evcre_attack};
CGameEvent g_evBeAttack{g_evcre_be_attack};
CGameEvent g_evDie{g_evcre_die};
CGameEvent g_evRevive{g_evcre_revive};
CGameEvent g_evKill{g_evcre_kill};
CGameEvent g_evRecvDamage{g_evcre_recv_damage};
CGameEvent g_evRecvHp{g_evcre_recv_hp};
CGameEvent g_evEnterBattle{g_evcre_enter_battle};
CGameEvent g_evLeaveBattle{g_evcre_leave_battle};
CGameEvent g_evPkModeChanged{g_evevent_cre_pkmode_changed};
CGameEvent g_evLevelUp{g_evCre_LevelUp};
CGameEvent g_evGodLevelUp{g_evCre_GodLevelUp};
CGameEvent g_evModelChanged{g_evCre_Model_Changed};
CGameEvent g_evScaleChanged{g_evCre_Scale_Changed};
CGameEvent g_evShowAttrib{g_evCre_ShowAttrib_Changed};
CGameEvent g_evRareShowAttrib{g_evCre_RareShowAttrib_Changed};
CGameEvent g_evSpecialState{g_evspecial_state_changed};
CGameEvent g_evMoney{g_evmoney_change};
CGameEvent g_evExp{g_evexp_change};
CGameEvent g_evNimbus{g_evnimbus_change};
CGameEvent g_evStallState{g_evcre_stall_state_changed};
CGameEvent g_evStallSlogan{g_evcre_stall_slogan_changed};
CGameEvent g_evSetBinder{g_evcre_set_binder};
CGameEvent g_evShieldUsedUp{g_evQV_DmgPreReceiveUseUp};
CGameEvent g_evEnterScene{g_evcre_enter_scene};
CGameEvent g_evLeaveScene{g_evcre_leave_scene};
CGameEvent g_evMove{g_evcre_move};
CGameEvent g_evActionBegin{g_evcre_action_begin};
CGameEvent g_evActionEnd{g_evcre_action_end};

// While this is null, SetModel finds no model for any new id.
CreatureModelLookup g_pModelLookup = nullptr;

// Whole seconds in 32 bits, the unit of the death and revive times.
int32_t ServerTime() { return int32_t(qv_base::qvNowSeconds); }
}  // namespace

void SetCreatureModelLookup(CreatureModelLookup lookup) { g_pModelLookup = lookup; }

// Tick, OnDie and OnDestroy use the AI and the action without a null check, so both must exist
// from construction on.
CGameCreature::CGameCreature() {
    CreateContainers();
    m_pAi = std::make_unique<CObjectAi>(this);
    m_pObjectAction = std::make_unique<CObjectAction>(this);
}

CGameCreature::~CGameCreature() {
    // A creature deleted without OnDestroy still leaves its scene and its pairs.
    if (m_scene) m_scene->RemoveCreature(this);
    m_scene = nullptr;
    CrePairPool::DropAllOf(this);
    m_Bound.clear();
    // Reset by hand to fix the order: the action and the AI, which were given a pointer to this
    // creature, go while its containers still exist.
    m_pInteractive.reset();
    m_pObjectAction.reset();
    m_pAi.reset();
    DropContainers();
}

// Each part is made only if it is missing, so a later call keeps the containers and what they
// hold, and only binds them again to the systems and the owner rules.
void CGameCreature::CreateContainers() {
    CGameWorld* world = GetWorld();
    CGameSystemImp* items = world ? world->GetGameSystem("item") : nullptr;
    CGameSystemImp* skills = world ? world->GetGameSystem("skill") : nullptr;
    if (!m_pItemOwner) m_pItemOwner = std::make_unique<CCreatureItemOwner>(*this);
    if (!m_pItems) m_pItems = std::make_unique<CItemContainer>(items, this);
    if (!m_pEquipments) {
        auto worn = std::make_unique<CCreatureWornEquipments>(items, this);
        // The flag is remembered on the creature, so events held back before this object existed
        // stay held back in it.
        worn->SetNotify(m_bEquipNotify);
        m_pEquipments = std::move(worn);
    }
    if (!m_pSkills) m_pSkills = std::make_unique<CSkillContainer>(skills, this);
    // A creature is made before it joins its world: the world binds it then.
    if (world) {
        m_pItems->SetSystem(items);
        m_pEquipments->SetSystem(items);
        m_pSkills->SetSystem(skills);
    }
    m_pItems->SetOwnerRules(m_pItemOwner.get());
    m_pItems->SetEquipments(m_pEquipments.get());
    m_pEquipments->TakeOwner(m_pItemOwner.get());
}

void CGameCreature::SetEquipmentNotify(bool on) {
    m_bEquipNotify = on;
    // The cast gives null for missing equipment or another equipment class; then only the
    // remembered flag changes.
    if (auto* worn = dynamic_cast<CCreatureWornEquipments*>(m_pEquipments.get())) worn->SetNotify(on);
}

void CGameCreature::NotifyWornEquipment(int32_t reason) {
    if (auto* worn = dynamic_cast<CCreatureWornEquipments*>(m_pEquipments.get())) worn->NotifyWorn(reason);
}

// Drops in the reverse order of creation. The item owner stays, because the containers were given
// its raw pointer and must go before it does.
void CGameCreature::DropContainers() {
    m_pSkills.reset();
    m_pEquipments.reset();
    m_pItems.reset();
}

// Id 0 stands for no creature. Null also comes back while this creature has no world, so callers
// must handle a failed lookup even for a valid id.
CGameCreature* CGameCreature::FindInWorld(int32_t id) const {
    CGameWorld* world = GetWorld();
    return world && id != 0 ? world->FindCreature(id) : nullptr;
}

// The creature's own methods send code 0 after an MP transfer, 1 after damage, 2 after healing,
// and 4 after regeneration, an energy gain or a revive.
void CGameCreature::NotifyShowAttribChanged(int8_t code) { g_evShowAttrib.Raise(this, code); }
void CGameCreature::NotifyRareShowAttribChanged(int32_t code) { g_evRareShowAttrib.Raise(this, code); }
void CGameCreature::RaiseSpecialStateChanged() { g_evSpecialState.Raise(this); }

// The AI runs before the action, so an action set during the AI's tick is already advanced in the
// same tick. The hook comes last and sees the result of both.
void CGameCreature::Tick(int32_t ms) {
    m_nElapsed += ms;
    if (m_pSkills) m_pSkills->Tick(ms);
    m_pAi->Tick(ms);
    m_pObjectAction->Tick(ms);
    if (m_pHook) m_pHook->Tick(this);
}

void CGameCreature::EnterScene(CGameScene* scene, float x, float y, float z) {
    // A creature must leave its scene before it enters another; until then the call is ignored,
    // position included.
    if (m_scene || !scene) return;
    m_pObjectAction->Set(ACT_Clear, 0);
    m_vPos = {x, y, z};
    // This is the origin for ToEnterOffset and FromEnterOffset, so offsets made before a new entry
    // no longer fit after it.
    m_vEnterPos = m_vPos;
    // Entering is the server's word on where the creature stands, as its
    // later position reports are.
    SetServerPos(x, y);
    // Set before the enter event, so its listeners can read the scene from the creature, though
    // AddCreature has not run yet.
    m_scene = scene;
    OnEnterScene(scene);
    scene->AddCreature(this);
}

void CGameCreature::LeaveScene() {
    if (!m_scene) return;
    CGameScene* scene = m_scene;
    // The scene lets go of the creature first, and the pointer is cleared last, so leave handlers
    // can still read the scene.
    scene->RemoveCreature(this);
    OnLeaveScene(scene);
    m_scene = nullptr;
}

// Measured on the ground plane; a difference in height does not count.
float CGameCreature::GetDistanceTo(float x, float y) const {
    const float dx = m_vPos.x - x, dy = m_vPos.y - y;
    return std::sqrt(dx * dx + dy * dy);
}

bool CGameCreature::SetPosition(float x, float y) {
    if (!m_scene) return false;
    m_vPos.x = x;
    m_vPos.y = y;
    // The grid is updated before the move event, so listeners that search by place find the
    // creature at its new position. Height is left as it was.
    m_scene->UpdateCreatureGrid(this);
    OnMove();
    return true;
}

void CGameCreature::OnTimer(int32_t timerId) {
    CGameObject::OnTimer(timerId);
    if (timerId == TIMER_REGEN && !m_bDead) {
        bool regenerated = false;
        if (m_Attr.Hp != m_Attr.MaxHp.Get() || m_Attr.Mp != m_Attr.MaxMp.Get()) {
            regenerated = true;
            if (m_bInBattle) {
                // In battle only MP comes back, at two fifths of its rate, and the fraction is
                // carried over. With a rate of 4 the first tick gives 1.6, so 1 is added and 0.6
                // kept; the next makes 2.2, so 2 is added and 0.2 kept. A sum of exactly 1.0 is
                // not paid out yet but waits in the carry.
                const float x = float(m_Attr.MpReg.Get()) / 5 * 2 + m_fMpRegenAcc;
                m_fMpRegenAcc = x;
                if (x > 1.0f) {
                    m_Attr.AddMp(int32_t(x));
                    m_fMpRegenAcc = x - std::trunc(x);
                }
            } else {
                // Out of battle both pools recover by twice their rate, and the battle carry is
                // left untouched.
                m_Attr.AddHp(2 * m_Attr.HpReg.Get());
                m_Attr.AddMp(2 * m_Attr.MpReg.Get());
            }
        }
        // Parties 1 and 2 gain 20 energy a tick until it stands at 100, even with HP and MP full.
        // The branches keep it to one notification a tick, whichever values moved.
        if ((m_Attr.Party == 1 || m_Attr.Party == 2) && m_Attr.Energy != 100) {
            m_Attr.AddEnergy(20);
            NotifyShowAttribChanged(4);
        } else if (regenerated) {
            NotifyShowAttribChanged(4);
        }
    }
    // Translates back the ids that CCreatureItemOwner::SetContainerTimer chose; the container
    // knows only its own.
    if (m_pItems && timerId == TIMER_ITEM_PRACTICE) m_pItems->OnTimer(CItemContainer::TIMER_PRACTICE);
    if (m_pItems && timerId == TIMER_ITEM_COMPOSE) m_pItems->OnTimer(CItemContainer::TIMER_COMPOSE);
    if (m_pHook) m_pHook->OnTimer(this, timerId);
}

void CGameCreature::OnDestroy() {
    // The boss links are cut first and on both sides, so that neither an underling nor a boss
    // keeps a link to a creature that is going.
    ClearUnderlings();
    if (m_pBoss) {
        m_pBoss->RemoveUnderling(this);
        SetBoss(nullptr, true);
    }
    m_pAi->Clear();
    m_pObjectAction->Stop();
    LeaveScene();
    // The reason may be stored as an integer or a float; a float is truncated, and a missing entry
    // or another type gives 0.
    const qv_base::QvDictValue* reason = GetRuntimeDict().Find("LeaveWorldReason");
    int32_t leaveReason = 0;
    if (reason && reason->GetType() == qv_base::QvDictValue::TYPE_INT) leaveReason = reason->GetInt();
    else if (reason && reason->GetType() == qv_base::QvDictValue::TYPE_FLOAT) leaveReason = int32_t(reason->GetFloat());
    // Raised while the equipment and bags are still filled; they are emptied right after, so
    // handlers can still look at the items.
    OnLeaveWorld(leaveReason);
    if (m_pEquipments) m_pEquipments->UnequipAll(true, false, 0);
    if (m_pItems) m_pItems->Destroy();
    if (m_pSkills) m_pSkills->Destroy();
    // The head is asked again each round because ending a pair unlinks it. The loop can end only
    // if each round brings the pair's counts down.
    while (CrePairLink* link = headView.Next()) {
        CrePair* pair = link->m_pPair;
        CGameCreature* other = link->m_pOther;
        const int32_t kind = pair->StrongestKind();
        // Remembered to tell whether the owner-aware call did anything. FindPair is asked before
        // the counts are read again, because that call may have released the pair.
        const int32_t before = pair->InGrid + pair->InCombat + pair->InTouch;
        DecPairWithOwners(other, kind, true);
        // Sides of one owner are skipped by the owner rule: their pair is dropped directly.
        if (FindPair(other) == pair && pair->InGrid + pair->InCombat + pair->InTouch == before)
            DecPair(other, kind, true);
    }
    QV_ASSERT(headView.Next() == nullptr);
    CrePairPool::DropPendingOf(this);
}

void CGameCreature::OnEnterWorld() { g_evEnterWorld.Raise(this); }
void CGameCreature::OnPostEnterWorld() { g_evPostEnterWorld.Raise(this); }
void CGameCreature::OnLeaveWorld(int32_t) { g_evLeaveWorld.Raise(this); }
void CGameCreature::OnAttack(CGameCreature* target) { g_evAttack.Raise(this, target); }

void CGameCreature::OnBeAttacked(CGameCreature* attacker) {
    if (attacker) {
        // Hate of 0 only lists the two as enemies of each other, so an attack that does no damage
        // still makes them hostile. The amounts are added in RecvDamage.
        AddEnemy(attacker, 0);
        attacker->AddEnemy(this, 0);
    }
    g_evBeAttack.Raise(this, attacker);
}

void CGameCreature::FireDie(CGameCreature* killer, int8_t kind) { g_evDie.Raise(this, killer, kind); }
void CGameCreature::FireRevive(CGameCreature* by, int8_t kind) { g_evRevive.Raise(this, by, kind); }
void CGameCreature::OnKill(CGameCreature* victim) { g_evKill.Raise(this, victim); }
void CGameCreature::OnRecvDamage(CGameCreature* attacker, int32_t damage) {
    g_evRecvDamage.Raise(this, attacker, damage);
}
void CGameCreature::OnRecvHp(CGameCreature* source, int32_t amount, float rate) {
    g_evRecvHp.Raise(this, source, amount, rate);
}

void CGameCreature::OnEnterBattle() {
    // Repeated calls raise the event only once for each battle.
    if (m_bInBattle) return;
    m_bInBattle = true;
    g_evEnterBattle.Raise(this);
}

void CGameCreature::OnLeaveBattle() {
    if (!m_bInBattle) return;
    m_bInBattle = false;
    g_evLeaveBattle.Raise(this);
    // Cleared after the event, so its listeners still see the points and combo the battle ended
    // with.
    m_Attr.Points = 0;
    m_Attr.Combo = 0;
}

// The battle system settles the duel if it can act as judge. With no world, no such system or one
// that is no judge, the cast gives null and both sides simply drop their targets.
void CGameCreature::EndDuelWith(CGameCreature* opponent, CGameCreature* loser) {
    CGameWorld* world = GetWorld();
    auto* judge = dynamic_cast<IDuelJudge*>(world ? world->GetGameSystem("battle") : nullptr);
    if (judge) {
        judge->EndDuel(1, opponent, loser);
    } else {
        opponent->SetDuelTarget(nullptr);
        SetDuelTarget(nullptr);
    }
}

void CGameCreature::SetDuelTarget(CGameCreature* opponent) {
    m_pDuelTarget = opponent;
    if (opponent) {
        // The centre is the midpoint when the target is set and does not follow later movement: x
        // 100 and x 140 give 120. Clearing the target leaves the last centre in place.
        m_vDuelCentre = {(m_vPos.x + opponent->m_vPos.x) / 2, (m_vPos.y + opponent->m_vPos.y) / 2,
                         (m_vPos.z + opponent->m_vPos.z) / 2};
    }
}

void CGameCreature::OnEnterScene(CGameScene* scene) { g_evEnterScene.Raise(this, scene); }

void CGameCreature::OnLeaveScene(CGameScene* scene) {
    if (IsUser()) {
        // ClearEnemies takes this user off the lists of its enemies, and the next line empties its
        // own. It must run first, as it finds those enemies through that list. Creatures other
        // than users keep their enmities.
        ClearEnemies();
        m_Enemies.clear();
    }
    g_evLeaveScene.Raise(this, scene);
}

void CGameCreature::OnMove() { g_evMove.Raise(this); }
void CGameCreature::OnActionBegin(CAction* action) { g_evActionBegin.Raise(this, action); }
void CGameCreature::OnActionEnd(CAction* action) { g_evActionEnd.Raise(this, action); }

// The fraction is cut off towards zero: x 105.7 with an enter x of 100 gives 5, and
// FromEnterOffset turns that into 105. The offset must fit in 16 bits, so at most 32767 units from
// the enter position.
void CGameCreature::ToEnterOffset(float x, float y, int16_t& dx, int16_t& dy) const {
    dx = int16_t(int32_t(x - m_vEnterPos.x));
    dy = int16_t(int32_t(y - m_vEnterPos.y));
}

void CGameCreature::FromEnterOffset(int16_t dx, int16_t dy, float& x, float& y) const {
    x = m_vEnterPos.x + dx;
    y = m_vEnterPos.y + dy;
}

int32_t CGameCreature::GetWeaponType() const {
    if (m_pEquipments) return m_pEquipments->GetWeaponType();
    return IsNpc() ? 0 : 1;
}

bool CGameCreature::CriticalRoll(float bonus, int32_t damageType, CGameCreature* attacker, CGameCreature* target) {
    if (!attacker || !target) return false;
    double chance = double(attacker->m_Attr.GetCriticalChance(target->m_Attr.Level)) + double(bonus);
    if (damageType >= 0 && damageType < DAMAGE_TYPE_COUNT) chance += double(attacker->m_Attr.DeltaCriticalRate[damageType]);
    const int32_t gap = attacker->m_Attr.Level - target->m_Attr.Level;
    // An NPC two or more levels above a user or a user's pet gets a bonus. Target level 30 against
    // 35: g is 4 and adds 0.4. From target level 40 on, a gap of 2 adds 0.5, a gap of 3 adds 1.0,
    // and from 4 the chance is set to 1.0.
    if (attacker->IsNpc() && (target->IsUser() || target->IsUserPet()) && gap > 1) {
        const int32_t g = gap - 1;
        if (target->m_Attr.Level < 40) chance += 0.1 * g;
        else if (gap < 4) chance += 0.5 * g;
        else chance = 1.0;
    }
    return RandomChance(chance);
}

namespace {
// 0 means no defence. Of the rolls that succeed, 80% give 2; the other 20% are split evenly by the
// next roll, so 3 and 1 come up 10% each.
int32_t DefenceRoll(float chance) {
    if (!RandomChance(chance)) return 0;
    if (RandomChance(0.8)) return 2;
    if (RandomChance(0.5)) return 3;
    return 1;
}
}  // namespace

int32_t CGameCreature::DodgeRoll(int32_t level, bool skip, int32_t, CGameCreature* creature) {
    // A skipped roll and a missing creature give the same 0 as a failed roll.
    if (skip || !creature) return 0;
    return DefenceRoll(creature->m_Attr.GetDodgeChance(level));
}

int32_t CGameCreature::ParryRoll(int32_t level, bool skip, int32_t, CGameCreature* creature) {
    if (skip || !creature) return 0;
    return DefenceRoll(creature->m_Attr.GetParryChance(level));
}

void CGameCreature::OnPkModeChanged() { g_evPkModeChanged.Raise(this); }

void CGameCreature::OnLevelUp() {
    // Recomputed before the event, so listeners read the attributes of the new level.
    m_Attr.RecomputeLevelAttributes();
    g_evLevelUp.Raise(this);
}

void CGameCreature::OnGodLevelUp() { g_evGodLevelUp.Raise(this); }

void CGameCreature::FaceTo(float x, float y) {
    const float dx = x - m_vPos.x, dy = y - m_vPos.y;
    // Facing the spot the creature stands on gives no direction, so the old one is kept. The
    // stored direction is not normalised: its length is the distance to the point.
    if (dx == 0.0f && dy == 0.0f) return;
    m_vDir.x = dx;
    m_vDir.y = dy;
}

// Speed is held in thousandths: 5000 gives 5.0. A total pushed below zero counts as standing
// still.
float CGameCreature::GetMoveSpeed() const { return float(std::max(0, m_Attr.Speed.Get())) / 1000.0f; }

// Without a model the radius is a fixed 20, and the scale is not applied to it.
float CGameCreature::GetModelRadius() const { return m_pModel ? m_pModel->m_fRadius * m_fScale : 20.0f; }

// Returns whether the creature has a model afterwards. Id 0, a missing lookup or a failed one
// takes the old model away. The event is raised only if there was a model before, so the first one
// is set silently.
bool CGameCreature::SetModel(int32_t modelId) {
    if (m_pModel && m_pModel->m_nId == modelId) return true;
    const bool hadModel = m_pModel != nullptr;
    m_pModel = g_pModelLookup && modelId != 0 ? g_pModelLookup(modelId) : nullptr;
    if (hadModel) g_evModelChanged.Raise(this);
    return m_pModel != nullptr;
}

void CGameCreature::SetScale(float scale, bool notify) {
    if (scale == m_fScale) return;
    // Stored after a round trip through the byte encoding, so the creature holds a scale that one
    // byte can express exactly.
    m_fScale = DecodeScaleByte(EncodeScaleByte(scale));
    if (notify) g_evScaleChanged.Raise(this);
}

uint8_t CGameCreature::NextSequence() {
    ++m_cSequence;
    // Wraps within 1 to 126: after 125 come 126 and then 1, so the wrap skips 0.
    if (m_cSequence > 126) m_cSequence = 1;
    return m_cSequence;
}

bool CGameCreature::AddMoney(uint32_t amount, int32_t source, int32_t reason) {
    if (amount < 1 || amount > uint32_t(MONEY_MAX)) return false;
    // Worked out in 64 bits, so a balance near the cap cannot overflow, and a negative balance
    // starts from zero. At the cap nothing is added, but the event still goes out with 0 and the
    // call succeeds.
    const int64_t before = std::clamp<int64_t>(m_Attr.Money, 0, MONEY_MAX);
    const int64_t after = std::min<int64_t>(before + amount, MONEY_MAX);
    m_Attr.Money = int32_t(after);
    // The event carries what was really added once the cap is applied.
    g_evMoney.Raise(this, int32_t(after - before), source, reason);
    return true;
}

int32_t CGameCreature::SubMoney(int32_t amount, int32_t reason, int32_t detail) {
    if (amount <= 0) return 0;
    // Takes only what is there: 30 asked of 20 takes 20. Callers must go by the returned amount,
    // and the event carries it as a negative. SubExp and SubNimbus work the same way.
    const int32_t taken = std::min(amount, std::max(0, m_Attr.Money));
    m_Attr.Money -= taken;
    g_evMoney.Raise(this, -taken, reason, detail);
    return taken;
}

int32_t CGameCreature::SubExp(int32_t amount) {
    if (amount <= 0) return 0;
    const int32_t taken = int32_t(std::min<uint32_t>(uint32_t(amount), m_Attr.Exp));
    // Only the progress within the current level can be lost; the level itself does not drop.
    m_Attr.Exp -= uint32_t(taken);
    g_evExp.Raise(this, -taken);
    return taken;
}

int32_t CGameCreature::SubNimbus(int32_t amount) {
    if (amount <= 0) return 0;
    const int32_t taken = std::min(amount, std::max(0, m_Attr.Nimbus));
    m_Attr.Nimbus -= taken;
    g_evNimbus.Raise(this, -taken);
    return taken;
}

void CGameCreature::AddExp(int32_t exp, bool raw) {
    if (!CanLevelUp(exp)) return;
    // A raw gain skips the rate. A rate below zero counts as zero, so the gain ends at the next
    // test.
    if (!raw) exp = int32_t(exp * std::max(0.0, m_dExpRate));
    if (exp <= 0) return;
    m_Attr.Exp += uint32_t(exp);
    g_evExp.Raise(this, exp);
    // One gain can pay for several levels. If two levels cost 100 and 200 and the next costs more
    // than 50, a gain of 350 from zero raises two levels and leaves 50. A cost of 0, or no row for
    // the level, ends the climb.
    while (const SLevelExp* row = FindLevelExp(m_Attr.Level)) {
        if (row->m_dwNextExp == 0 || m_Attr.Exp < row->m_dwNextExp) break;
        ++m_Attr.Level;
        m_Attr.Exp -= row->m_dwNextExp;
        OnLevelUp();
        // Filled after OnLevelUp, which recomputes the level's attributes first.
        m_Attr.FillHpMp();
    }
}

void CGameCreature::AddGodExp(int32_t exp, bool) {
    if (!CanGodLevelUp(exp) || exp <= 0) return;
    m_Attr.GodExp += exp;
    int32_t amount = 0;
    while (FindGodLevelExp(m_Attr.GodLevel, &amount) && amount > 0 && m_Attr.GodExp >= amount) {
        // Permission is asked again before each level, as it can end partway through a large gain;
        // what is left over is then dropped, not saved.
        if (!CanGodLevelUp(0)) {
            m_Attr.GodExp = 0;
            break;
        }
        ++m_Attr.GodLevel;
        m_Attr.GodExp -= amount;
        OnGodLevelUp();
    }
}

void CGameCreature::AddNimbus(int32_t amount, bool raw) {
    if (!raw) amount = int32_t(amount * std::max(0.0, m_dNimbusRate));
    if (amount <= 0) return;
    // The sum may pass the level's maximum while the event goes out and is cut back afterwards.
    // Holding 900 of at most 1000 and gaining 300, listeners read 1200 and are told 300, and then
    // 1000 stays. The 64-bit sum keeps it from overflowing.
    m_Attr.Nimbus = int32_t(std::min<int64_t>(int64_t(m_Attr.Nimbus) + amount, INT32_MAX));
    g_evNimbus.Raise(this, amount);
    m_Attr.Nimbus = std::min(m_Attr.Nimbus, GetMaxNimbus(m_Attr.Level));
}

void CGameCreature::RecvHp(int32_t amount, CGameCreature* source, float rate, bool notify) {
    // At full HP the heal is dropped with no event. Otherwise the event carries the amount
    // offered, even if less was missing.
    if (amount < 0 || m_Attr.Hp >= m_Attr.MaxHp.Get()) return;
    m_Attr.AddHp(amount);
    OnRecvHp(source, amount, rate);
    if (notify) NotifyShowAttribChanged(2);
}

void CGameCreature::AddDmgShield(int32_t amount) {
    // A negative amount takes shield away and stops at zero.
    if (amount > 0) m_nDmgShield += amount;
    else m_nDmgShield = std::max(0, m_nDmgShield + amount);
}

// Returns the damage left after the shield, or 0 when the hit is refused or wholly absorbed; only
// a hit that gets through adds hate and sends the notification.
int32_t CGameCreature::RecvDamage(int32_t damage, int32_t, CGameCreature* attacker, int32_t kind, bool notify) {
    if (damage < 0) return 0;
    if (m_Attr.Hp <= 0) m_Attr.Hp = 1;
    if (IsNpc() && RefusesDamage()) return 0;
    // A shield of 50 takes a hit of 30 whole and keeps 20. A hit of 80 uses it up and goes on as
    // 30. A hit of exactly 50 also uses it up and raises the event, then ends at the zero test
    // below.
    if (damage < m_nDmgShield) {
        m_nDmgShield -= damage;
        return 0;
    }
    if (m_nDmgShield > 0) {
        damage -= m_nDmgShield;
        m_nDmgShield = 0;
        g_evShieldUsedUp.Raise(this);
    }
    if (damage == 0) return 0;
    // An NPC in a duel is never killed by one hit (exactly its hit points still are).
    if (IsNpc() && IsAiInState("Duel") && damage > m_Attr.Hp) damage = m_Attr.Hp - 1;
    m_Attr.AddHp(-damage);
    OnRecvDamage(attacker, damage);
    AddEnemy(attacker, damage);
    // Matching on the owner makes a hit from the opponent's pet or underling count as the
    // opponent's own.
    CGameCreature* owner = attacker ? attacker->GetOwnerCreature() : nullptr;
    if (m_pDuelTarget && owner == m_pDuelTarget) {
        // Nobody dies in a duel: a hit that leaves at most 1% ends it.
        if (m_Attr.Hp <= int32_t(m_Attr.MaxHp.Get() * 0.01)) {
            // Kept in a local, because ending the duel can clear m_pDuelTarget while the opponent
            // is still needed below.
            CGameCreature* opponent = m_pDuelTarget;
            EndDuelWith(opponent, this);
            OnLeaveBattle();
            opponent->OnLeaveBattle();
            if (attacker != opponent) attacker->OnLeaveBattle();
            // A last hit that took everything leaves 1 HP, so the loser stays alive and OnDie is
            // not called.
            if (m_Attr.Hp == 0) m_Attr.Hp = 1;
        }
    } else if (m_Attr.Hp == 0) {
        OnDie(attacker, kind);
        // A death at the hands of someone outside the duel ends it too, with this creature as the
        // loser.
        if (m_pDuelTarget) EndDuelWith(m_pDuelTarget, this);
    }
    if (notify) NotifyShowAttribChanged(1);
    return damage;
}

int32_t CGameCreature::ComputeDamageTaken(int32_t damage, int32_t damageType, CGameCreature* attacker,
                                          int32_t attackerLevel) {
    // A type outside the table has no modifiers to look up, so the damage passes unchanged, raised
    // to at least 1.
    if (damageType < 0 || damageType >= DAMAGE_TYPE_COUNT) return std::max(1, damage);
    // The flat change comes before the rate, and each step cuts off the fraction. 100 damage with
    // 20 added and a rate of -0.25 gives 90; an armour reduction of 0.5 then makes it 45.
    int32_t result = int32_t((damage + int32_t(m_Attr.DeltaDmg[damageType])) *
                             (1.0 + double(m_Attr.DeltaDmgRate[damageType])));
    if (attacker) {
        // A nonzero attackerLevel replaces the attacker's own level, both for armour and for the
        // level penalty.
        const int32_t level = attackerLevel != 0 ? attackerLevel : attacker->m_Attr.Level;
        result = int32_t((1.0 - double(m_Attr.GetArmorReduction(level, damageType))) * result);
        // A user below an NPC's level loses 5% for each level: four levels below, 45 becomes 36.
        // From twenty levels on nothing is left, and the floor at the end makes it 1.
        if (attacker->IsUser() && IsNpc() && level < m_Attr.Level)
            result = int32_t((1.0 - std::min(1.0, 0.05 * (m_Attr.Level - level))) * result);
    }
    return std::max(1, result);
}

void CGameCreature::TransferMp(CGameCreature* from, int32_t amount, float rate) {
    if (!from || from->m_Attr.Mp <= 0) return;
    // The gain is worked out from what was really taken: 50 asked of 30 at a rate of 0.5 takes 30
    // and gives 15.
    const int32_t taken = std::min(amount, from->m_Attr.Mp);
    from->m_Attr.AddMp(-taken);
    m_Attr.AddMp(int32_t(taken * double(rate)));
    from->NotifyShowAttribChanged(0);
    NotifyShowAttribChanged(0);
}

void CGameCreature::OnDie(CGameCreature* killer, int32_t kind) {
    if (m_bDead) return;
    if (IsRide()) Unride();
    m_pAi->Clear();
    m_pObjectAction->Set(ACT_Clear, 0);
    // Set before the kill and die events, so their handlers see a dead creature and another call
    // of OnDie returns at once.
    m_bDead = true;
    m_nDieTime = m_nCanReviveTime = ServerTime();
    if (killer) {
        if (killer->IsUser() || killer->IsUserPet()) m_bDiePk = true;
        // The killer's own value delays the revive: a death at second 1000 with a value of 30
        // allows it from 1030. Without a killer it is allowed from the second of death.
        m_nCanReviveTime += killer->m_nForbidReviveTime;
        killer->OnKill(this);
    }
    FireDie(killer, int8_t(kind));
    // The others forget the dead creature in every case, but only users and their pets also forget
    // their enemies.
    ClearEnemies();
    if (IsUser() || IsUserPet()) m_Enemies.clear();
}

bool CGameCreature::CanRevive() const { return m_bDead && ServerTime() - m_nCanReviveTime >= 0; }

void CGameCreature::Revive(CGameCreature* by, int32_t kind) {
    if (!CanRevive()) return;
    m_bDead = false;
    m_nDieTime = m_nCanReviveTime = 0;
    m_nDeathWord = 0;
    m_bDiePk = false;
    FireRevive(by, int8_t(kind));
    // HP is set after the revive event, so its listeners see a living creature whose HP is not yet
    // restored. Half the maximum is rounded down.
    m_Attr.SetHp(m_Attr.MaxHp.Get() / 2);
    NotifyShowAttribChanged(4);
}

// The permissions are counters, not flags, so that separate blocks can stack: two blocks on a
// count of 1 give -1, and both must be lifted before the creature may move. The hook can refuse
// what the counter allows but cannot grant what it denies.
bool CGameCreature::CanMove() { return m_nMovable > 0 && (!m_pHook || m_pHook->CanMove(this)); }
bool CGameCreature::CanAttack() { return m_nAttackable > 0 && (!m_pHook || m_pHook->CanAttack(this)); }
bool CGameCreature::CanRangeAttack() {
    return m_nRangeAttackable > 0 && (!m_pHook || m_pHook->CanRangeAttack(this));
}

int32_t CGameCreature::GetSpecialState() {
    // Bits 1, 2 and 4 include the hook's answer, while bit 8 comes from its counter alone.
    return (CanMove() ? 1 : 0) | (CanAttack() ? 2 : 0) | (CanRangeAttack() ? 4 : 0) | (m_nBeAttackable > 0 ? 8 : 0);
}

// Overwrites the counters with 1 or 0, so blocks stacked before are forgotten: a count of -1 whose
// bit is set becomes 1.
void CGameCreature::SetSpecialState(int32_t bits) {
    m_nMovable = (bits & 1) ? 1 : 0;
    m_nAttackable = (bits & 2) ? 1 : 0;
    m_nRangeAttackable = (bits & 4) ? 1 : 0;
    m_nBeAttackable = (bits & 8) ? 1 : 0;
}

void CGameCreature::SetSpecialStates(int32_t flags) {
    SetSpecialState(flags);
    if (m_pObjectAction->GetActionType() == ACT_MoveTo && !CanMove()) m_pObjectAction->Set(ACT_Clear, 0);
}

void CGameCreature::ChangeCounter(int32_t& counter, bool add, bool notify) {
    counter += add ? 1 : -1;
    // Permission changes hands between 0 and 1, so only a step that lands on one of them is
    // announced; 3 to 2 or -1 to -2 stays silent.
    if (notify && (counter == 0 || counter == 1)) RaiseSpecialStateChanged();
}

void CGameCreature::AddMovable(bool add, bool notify) {
    ChangeCounter(m_nMovable, add, notify);
    // Judged by the counter alone, where SetSpecialStates and SetStallState also ask the hook. A
    // running move must be stopped here, as the counter by itself does not end it.
    if (m_nMovable <= 0 && m_pObjectAction->GetActionType() == ACT_MoveTo) m_pObjectAction->Set(ACT_Clear, 0);
}
void CGameCreature::AddAttackable(bool add, bool notify) { ChangeCounter(m_nAttackable, add, notify); }
void CGameCreature::AddRangeAttackable(bool add, bool notify) { ChangeCounter(m_nRangeAttackable, add, notify); }
void CGameCreature::AddBeAttackable(bool add, bool notify) { ChangeCounter(m_nBeAttackable, add, notify); }

void CGameCreature::SetStallState(bool open) {
    // Opening takes one from each counter and closing gives it back. This return keeps the two
    // balanced: a second open would subtract again, and one close could not undo both.
    if (open == m_bStall) return;
    m_nAttackable += open ? -1 : 1;
    m_nMovable += open ? -1 : 1;
    if (m_nMovable == 0 || m_nMovable == 1) RaiseSpecialStateChanged();
    if (!CanMove() && m_pObjectAction->GetActionType() == ACT_MoveTo) m_pObjectAction->Set(ACT_Clear, 0);
    m_bStall = open;
    g_evStallState.Raise(this);
}

void CGameCreature::SetStallSlogan(const std::string& slogan) {
    if (slogan == m_strStallSlogan) return;
    m_strStallSlogan = slogan;
    g_evStallSlogan.Raise(this);
}

void CGameCreature::SetPkMode(int8_t mode) {
    // The event is raised even when the mode stays the same.
    m_cPkMode = mode;
    OnPkModeChanged();
}

bool CGameCreature::CanServe(const CGameCreature* boss) const {
    // A boss that is this creature or serves it, however far down, would
    // close a loop that no owner walk ends and that leaves a dangling link
    // when one of the pair goes: refused (bosses come from server messages).
    int32_t depth = 0;
    // The walk starts at the boss itself, so a creature cannot serve itself; a null boss takes no
    // step and is allowed. The limit refuses chains longer than 256, which also ends a walk caught
    // in a loop that does not include this creature.
    for (const CGameCreature* up = boss; up; up = up->m_pBoss) {
        if (up == this || ++depth > 256) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("SetBoss: creature %d would serve itself through %d; refused\n", GetId(),
                           boss->GetId());
            return false;
        }
    }
    return true;
}

void CGameCreature::LinkBoss(CGameCreature* boss) {
    // Both sides at once: the boss lists this creature for as long as the
    // link holds, so a boss that goes first finds it and clears the link.
    if (m_pBoss && m_pBoss != boss) m_pBoss->RemoveUnderling(this);
    m_pBoss = boss;
    // Kept beside the pointer because AddEnemy and GetOwnerCreature find the boss by id.
    m_nBossId = boss ? boss->GetId() : 0;
    if (boss) boss->AddUnderling(this);
}

void CGameCreature::SetBoss(CGameCreature* boss, bool notify) {
    if (!CanServe(boss)) return;
    const bool changed = boss != m_pBoss;
    // The old pair is removed while the old link still stands, and the new pair is added only
    // after the new link is made. Setting the same boss again leaves the pairs alone but still
    // notifies.
    if (changed) RemovePair(m_pBoss, notify);
    LinkBoss(boss);
    if (changed) AddPair(boss, notify);
    NotifyRareShowAttribChanged(64);
}

void CGameCreature::AddUnderling(CGameCreature* underling) {
    if (!underling) return;
    if (std::find(m_Underlings.begin(), m_Underlings.end(), underling->GetId()) == m_Underlings.end())
        m_Underlings.push_back(underling->GetId());
}

void CGameCreature::RemoveUnderling(CGameCreature* underling) {
    if (underling) std::erase(m_Underlings, underling->GetId());
}

void CGameCreature::ClearUnderlings() {
    // Moved out first, so a handler run by the notification below can change m_Underlings without
    // upsetting the loop.
    const std::vector<int32_t> ids = std::move(m_Underlings);
    m_Underlings.clear();
    CGameWorld* world = GetWorld();
    for (const int32_t id : ids) {
        // An underling whose destruction is queued still holds the link and
        // reads it when it goes: it is reached too, where a lookup of live
        // creatures would skip it.
        CGameObject* object = world ? world->FindObject(id) : nullptr;
        // An id may find nothing or an object of another kind, so the type must be checked before
        // the cast.
        if (!object || !object->IsKindOf(&CGameCreature::s_classType)) continue;
        auto* underling = static_cast<CGameCreature*>(object);
        if (underling->m_pBoss != this) continue;   // the id is listed, the link went elsewhere
        underling->m_pBoss = nullptr;
        underling->m_nBossId = 0;
        underling->NotifyRareShowAttribChanged(64);
    }
}

void CGameCreature::AddEnemy(CGameCreature* other, int32_t hate) {
    if (!other) return;
    if (other == this) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("AddEnemy: self\n");
        return;
    }
    // Enmity goes to whoever is in charge, one step up: a pet's master or a servant's boss. If
    // that one is not found in the world, the creature itself is listed.
    if (other->IsUserPet()) {
        if (CGameCreature* master = FindInWorld(other->GetMasterId())) other = master;
    } else if (other->m_nBossId != 0) {
        if (CGameCreature* boss = FindInWorld(other->m_nBossId)) other = boss;
    }
    // Tested again because the step up can lead back here: a creature hit by its own pet would
    // otherwise become its own enemy.
    if (other == this) return;
    for (SEnemyEntry& entry : m_Enemies) {
        // One entry for each enemy, with hate added up: 30 and then 20 makes 50.
        if (entry.m_nId == other->GetId()) {
            entry.m_nHate += hate;
            return;
        }
    }
    m_Enemies.push_back(SEnemyEntry{other->GetId(), other->IsUser(), hate});
}

void CGameCreature::RemoveEnemy(CGameCreature* other) {
    if (!other) return;
    RemoveFromHateList(other);   // an NPC's hate goes with the enmity
    // Only this side's entry goes; the other creature keeps its own.
    const int32_t id = other->GetId();
    std::erase_if(m_Enemies, [id](const SEnemyEntry& entry) { return entry.m_nId == id; });
}

void CGameCreature::ClearEnemies() {
    // Takes this creature off its enemies' lists and leaves its own list as it is, so callers
    // clear that themselves. A copy is walked so that changes to m_Enemies on the way cannot break
    // the loop.
    const std::vector<SEnemyEntry> enemies = m_Enemies;
    for (const SEnemyEntry& entry : enemies)
        if (CGameCreature* enemy = FindInWorld(entry.m_nId)) enemy->RemoveEnemy(this);
}

CGameCreature* CGameCreature::GetTopEnemy() const {
    CGameCreature* top = nullptr;
    int32_t hate = 0;
    for (const SEnemyEntry& entry : m_Enemies) {
        CGameCreature* enemy = FindInWorld(entry.m_nId);
        if (!enemy || enemy->m_bDead) continue;
        // The first living enemy is taken whatever its hate, so one listed with 0 can still be
        // chosen. Later ones must have strictly more: with 0, 5 and 5 the second wins.
        if (!top || entry.m_nHate > hate) {
            top = enemy;
            hate = entry.m_nHate;
        }
    }
    return top;
}

// A master goes before a boss, and only one step is taken. If the owner is not in the world the
// creature counts as its own, so the result is never null.
CGameCreature* CGameCreature::GetOwnerCreature() {
    if (GetMasterId() != 0) {
        CGameCreature* master = FindInWorld(GetMasterId());
        return master ? master : this;
    }
    if (m_nBossId != 0) {
        CGameCreature* boss = FindInWorld(m_nBossId);
        return boss ? boss : this;
    }
    return this;
}

void CGameCreature::SetBinder(int32_t binderId) {
    if (binderId == m_nBinderId) return;
    // The old binder gives up the id before the new one takes it. The new id is stored even if no
    // such binder is in the world, and then nobody lists this creature.
    if (CGameCreature* old = FindInWorld(m_nBinderId)) std::erase(old->m_Bound, GetId());
    if (CGameCreature* binder = FindInWorld(binderId)) binder->m_Bound.push_back(GetId());
    m_nBinderId = binderId;
    g_evSetBinder.Raise(this);
}

float GetLevelHitChance(int32_t, CGameCreature* attacker, CGameCreature* target) {
    if (!attacker || !target) return 1.0f;
    // A user against an NPC gets 1, a user against a user 3, and every other pairing 100,
    // including all attacks by NPCs. With either side missing, the hit counts as certain.
    const int32_t k = attacker->IsUser() && target->IsNpc() ? 1 : attacker->IsUser() && target->IsUser() ? 3 : 100;
    return GetLevelHitChanceByLevels(attacker->GetAttr().Level, target->GetAttr().Level, k);
}

bool CGameCreature::IsInWarTimeArea() const { return GetUserRules().IsInWarTimeArea(this); }

int32_t CGameCreature::QueryWarSystem() const { return GetUserRules().QueryWarSystem(this); }

// Null text is sent as an empty message.
void CGameCreature::ChatSystemMessage(const char* text) const { ChatSend(7, text ? text : "", GetId(), 0, 17); }

// The record is a plain member of a class without virtual bases: its place is
// fixed, though the class is not of standard layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
int32_t CGameCreature::AttrOffset() { return int32_t(offsetof(CGameCreature, m_Attr)); }
#pragma GCC diagnostic pop
