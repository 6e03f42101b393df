/*
 * Gives each kind of NPC its own answers to AI messages and its own work per state. MakeAIKind
 * turns a type name into the matching object. After that, messages set hate, targets and pending
 * loot, and the ticks read these and move the object between states such as Idle, Follow, Combat
 * and Return. Each OnMessage override runs its base version first and stops if that refuses. A
 * combat tick needs a fixed order: find a target, let SelectTarget store an attack mode, then act
 * on that mode. Creatures are carried between messages and ticks as ids and looked up again,
 * because they may have left in the meantime.
 */
#include "npc_ai_kinds.h"

#include "game_event.h"
#include "qv_decl_shared_events.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_npc_rules.h"
#include "gs_skill_container.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qv_math.h"
#include "res_loader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using qv_base::QvVector3;

namespace {

// The text goes through "%s", so a percent sign in it is not read as a format. With no logger set,
// the message is dropped.
void KindLogError(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// Height plays no part: just x and y are passed on. Both creatures must be non-null.
float PlaneDistance(const CGameCreature* a, const CGameCreature* b) {
    return a->GetDistanceTo(b->GetPos().x, b->GetPos().y);
}

// Accepts null and gives null back. The static_cast is valid because IsNpc is asked first, so keep
// the two together.
CGameNpc* NpcOf(CGameCreature* creature) {
    return creature && creature->IsNpc() ? static_cast<CGameNpc*>(creature) : nullptr;
}

// The message's creature argument, looked up in the owner's scene now: one
// that has left since the event is no creature.
CGameCreature* Arg(const CGameCreature* owner, const SAiMessage& message, int index) {
    // A null owner, an owner outside any scene and an id of 0 all give null, so callers have to
    // test the result. The index is used as it comes and must lie within m_anArgs.
    CGameScene* scene = owner ? owner->GetScene() : nullptr;
    return scene && message.m_anArgs[index] != 0 ? scene->FindCreature(message.m_anArgs[index]) : nullptr;
}

bool InState(const CAIObject* ai, const char* name) { return ai && ai->IsCurrentState(name); }

// The user who answers for a creature: itself, or a user pet's master.
const CGameUser* UserBehind(CGameCreature* creature) {
    // A pet whose master is missing or is not a user gives null, the same answer as for a plain
    // NPC.
    if (creature->IsUser()) return static_cast<const CGameUser*>(creature);
    CGameCreature* master = creature->IsUserPet() ? creature->GetMaster() : nullptr;
    return master && master->IsUser() ? static_cast<const CGameUser*>(master) : nullptr;
}

// Compares with the type name that MakeAIKind uses for this pet, so the two strings must change
// together. A pet with no AI does not count as a companion.
bool IsCompanionPet(CGameCreature* creature) {
    const CAIObject* ai = creature->IsUserPet() ? creature->GetAI() : nullptr;
    return ai && ai->GetType() == "noncombatant_pet";
}

// Works on squares to spare a root. Each difference is cut to whole units first, so 3.9 counts as
// 3, and 64 bits are needed because a difference of 100000 squares to 10000000000, past the 32-bit
// range.
int64_t SquaredDistance(const CGameCreature* a, const CGameCreature* b) {
    const int64_t dx = int64_t(b->GetPos().x - a->GetPos().x);
    const int64_t dy = int64_t(b->GetPos().y - a->GetPos().y);
    return dx * dx + dy * dy;
}

}  // namespace

// ---- monster ----

bool CAIMonster::SetOwner(CGameNpc* owner) {
    // The base has to accept the owner before the rebirth row can be bound to it. The result of
    // the binding is dropped: a monster without a row keeps its owner, and FindTarget then finds
    // nobody.
    if (!CAIObject::SetOwner(owner)) return false;
    (void)BindRebirthRow();
    return true;
}

// False means the message was refused, either by the base or because damage arrived during Return.
// A creature that can no longer be found is not a refusal; each case skips the part that needs it.
bool CAIMonster::OnMessage(const SAiMessage& message) {
    if (!CAIObject::OnMessage(message)) return false;
    CGameCreature* first = Arg(m_pOwner, message, 0);
    switch (message.m_nType) {
    case AI_MSG_KILL:
        // Argument 0 is the killer and argument 1 the victim. The hate entry goes when this
        // monster made the kill itself; kills by others change nothing here.
        if (first && first->GetId() == m_pOwner->GetId()) {
            if (CGameCreature* victim = Arg(m_pOwner, message, 1)) m_pOwner->RemoveFromHateList(victim);
        }
        break;
    case AI_MSG_BEATTACKED: {
        CGameCreature* boss = m_pOwner->GetBoss();
        // While the boss is on its way back, the attack stirs neither hate nor a call for help, so
        // the group is not drawn into a new fight. The message still counts as handled.
        if (boss && InState(boss->GetAI(), "Return")) break;
        if (!first) break;
        // The state decides the answer: Idle and Patrol add hate and call for help, Combat and
        // Runaway just call, Special and Wait just add hate. In other states, Return among them,
        // the attack is ignored.
        if (IsCurrentState(&m_Idle) || IsCurrentState(&m_Patrol)) {
            m_pOwner->AddHate(first, 0, 2);
            CallForHelp(first);
        } else if (IsCurrentState(&m_Combat) || IsCurrentState(&m_Runaway)) {
            CallForHelp(first);
        } else if (IsCurrentState(&m_Special) || IsCurrentState(&m_Wait)) {
            m_pOwner->AddHate(first, 0, 2);
        }
        break;
    }
    case AI_MSG_BEDAMAGED:
        // A returning monster takes on no hate from damage. The check stands before AddHate and
        // the scripts, so neither happens.
        if (IsCurrentState(&m_Return)) {
            KindLogError("[AI Error]Npc Be Damaged In State Return\n");
            return false;
        }
        // Argument 2 is the damage and becomes the amount of hate. The scripts below get the raw
        // ids from the message, so they run even if the attacker has already left the scene.
        if (first) m_pOwner->AddHate(first, message.m_anArgs[2], 0);
        if (m_pNpc) {
            // A hit of 0 damage skips OnHpLower but still reports OnRecvDamage.
            if (message.m_anArgs[2] != 0) m_pNpc->CallAIScript("OnHpLower", 0);
            m_pNpc->CallAIScript("OnRecvDamage", message.m_anArgs[0], message.m_anArgs[1], message.m_anArgs[2]);
        }
        break;
    case AI_MSG_CRE_BEHEALED:
        // Healing earns the healer hate when the healed creature, argument 1, is the one this
        // monster is targeting. Heals on others are ignored.
        if (!IsCurrentState(&m_Return) && first && message.m_anArgs[1] == m_pOwner->GetTargetId())
            m_pOwner->AddHate(first, message.m_anArgs[2], 1);
        break;
    case AI_MSG_UNDERLING_BEATTACKED:
        // The boss joins the fight even if the attacker cannot be found any more; in that case no
        // hate is added and the combat tick has to find a target by itself.
        if (first) m_pOwner->AddHate(first, 0, 2);
        if (!IsCurrentState(&m_Combat)) (void)ChangeState(&m_Combat);
        break;
    case AI_MSG_UNDERLING_BEKILLED:
        if (first) m_pOwner->RemoveUnderling(first);
        break;
    case AI_MSG_PRE_BETAMED:
        if (first) m_pOwner->AddHate(first, 1, 2);
        if (!IsCurrentState(&m_Combat)) (void)ChangeState(&m_Combat);
        break;
    default: break;
    }
    return true;
}

// Looks for a new enemy and also puts the one it picks on the hate list, so calling it is not a
// mere query. A missing or inactive row, or an attack flag of 0, means no search at all.
CGameCreature* CAIMonster::FindTarget() {
    const SNpcRebirth* rebirth = RebirthRow();
    if (!rebirth || !rebirth->isActive || !m_pNpc || m_pNpc->GetAttackFlag() == 0) return nullptr;
    int32_t count = 0;
    CGameCreature** seen = m_pOwner->GetSeenCreatures(count, false, false);
    const bool inDungeon = m_pOwner->GetDungeonId() != 0;
    const int64_t view = rebirth->viewRange;
    CGameCreature* chosen = nullptr;
    // Starts below zero so that a creature on the very same spot, at squared distance 0, can still
    // be chosen.
    int64_t farthest = -1;
    for (int32_t i = 0; i < count; ++i) {
        CGameCreature* c = seen[i];
        if (!c || c == m_pOwner || IsOutOfControlRange(c)) continue;
        // In a dungeon the relation decides, and 1 is the value that makes a target. Elsewhere
        // users and their pets qualify, whatever the relation.
        if (inDungeon ? m_pOwner->GetRelation(c->GetId()) != 1 : !(c->IsUser() || c->IsUserPet())) continue;
        if (IsCompanionPet(c) || c->IsDead()) continue;
        // The farthest visible one; anything within view range counts, also
        // an enemy standing close by.
        const int64_t d2 = SquaredDistance(m_pOwner, c);
        // With a view range of 100 the limit is 10000. Creatures at 30 and 80 give 900 and 6400,
        // so the one at 80 wins; one at 120 gives 14400 and is out. On equal distances the first
        // one seen stays.
        if (d2 <= view * view && d2 > farthest) {
            farthest = d2;
            chosen = c;
        }
    }
    if (chosen) m_pOwner->AddHate(chosen, 0, 2);
    return chosen;
}

// Finds a wounded ally rather than an enemy. It feeds hurt NPCs of the same faction into the NPC's
// heal list and leaves the final pick to GetHealTarget.
CGameCreature* CAIMonster::FindAssistTarget() {
    const SNpcRebirth* rebirth = RebirthRow();
    CGameScene* scene = m_pOwner ? m_pOwner->GetScene() : nullptr;
    if (!m_pNpc || m_pNpc->GetAttackFlag() == 0 || !rebirth || !scene) return nullptr;
    // The array size and the 20 passed to GetCreaturesAround must stay equal, since the call fills
    // this buffer.
    CGameCreature* around[20];
    const QvVector3& pos = m_pOwner->GetPos();
    const int32_t found =
        scene->GetCreaturesAround(int32_t(pos.x), int32_t(pos.y), around, 20, rebirth->viewRange, m_pOwner, 15);
    if (found == 0) {
        m_pNpc->ClearHealList();
        return nullptr;
    }
    for (int32_t i = 0; i < found; ++i) {
        CGameCreature* c = around[i];
        if (IsOutOfControlRange(c) || !c->IsNpc()) continue;
        const SNpcRebirth* theirs = GetNpcRebirthRes(c->GetNpcId());
        if (!theirs || theirs->faction != rebirth->faction) continue;
        const int32_t maxHp = c->GetAttr().MaxHp.Get();
        // A maximum of 0 counts as full health, which avoids dividing by zero. With 650 of 1000
        // the ratio is 0.65 and the NPC is listed; with 800 it is 0.8 and passes by.
        const float ratio = maxHp > 0 ? float(c->GetAttr().Hp) / float(maxHp) : 1.0f;
        if (ratio <= 0.7f) m_pNpc->SetHealValue(c, ratio);
    }
    return m_pNpc->GetHealTarget();
}

void CAIMonster::RunawayTick() {
    // Fleeing ends once the time in the state exceeds RUNAWAY_LIMIT: back to Combat if somebody is
    // still hated, otherwise home. Until then the base class does the running.
    if (Now() - m_Runaway.GetEnterTime() > RUNAWAY_LIMIT) {
        if (GetHateTarget())
            (void)ChangeState(&m_Combat);
        else
            (void)ChangeState(&m_Return);
        return;
    }
    CAIObject::RunawayTick();
}

void CAIMonster::PatrolLeave() {
    // GetAi is the owner's command queue, not the state machine that GetAI returns. Emptying it
    // keeps leftover patrol moves from running on into the next state.
    if (m_pOwner && m_pOwner->GetAi()) m_pOwner->GetAi()->Clear();
}

void CAIMonster::BlastTick() {
    // The NPC keeps doing what it did before the blast.
    CState* previous = GetPreviousState();
    // The test against m_Blast matters: if the previous state were Blast too, its tick would come
    // straight back here and recurse without end.
    if (previous && previous != &m_Blast) previous->OnTick();
    if (!m_pOwner) return;
    const int32_t args[] = {m_pOwner->GetId(), m_pOwner->GetNpcId(), int32_t(Now())};
    GetAiEnvironment().CallScript("OnBlast", args);
}

// ---- underling ----

bool CAIUnderling::SetOwner(CGameNpc* owner) {
    if (!CAIMonster::SetOwner(owner)) return false;
    // Cleared first so that setting an owner again does not pile the old points on top of the new
    // ones.
    m_lstArrival.clear();
    const SSpecialEvent* points = owner->FindSpecialEvent("OnArrivePoint");
    if (!points) return true;
    // Values two at a time: x, y.
    std::vector<int32_t> values(points->args, points->args + std::clamp(points->argCount, 0, NPC_SPECIAL_EVENT_ARGS));
    // The count was clamped to the size of args, so a bad row cannot cause a read past the array.
    // A lone last value is dropped: 5 values make 2 points.
    for (size_t i = 0; i + 1 < values.size(); i += 2) m_lstArrival.emplace_back(values[i], values[i + 1]);
    return true;
}

// The monster's handling runs first and covers every message type; just the attack on the boss
// gets extra treatment here.
bool CAIUnderling::OnMessage(const SAiMessage& message) {
    if (!CAIMonster::OnMessage(message)) return false;
    if (message.m_nType != AI_MSG_BOSS_BEATTACKED) return true;
    CGameCreature* boss = m_pOwner->GetBoss();
    if (!boss) {
        KindLogError("[AI Error] msg_boss_beattacked Para Error (m_pBoss==NULL)\n");
        return true;
    }
    // Argument 1 must name this underling's current boss. A mismatch refuses the message, while
    // having no boss at all is logged and accepted.
    if (message.m_anArgs[1] != boss->GetId()) {
        KindLogError("[AI Error] msg_boss_beattacked Para Error\n");
        return false;
    }
    if (InState(boss->GetAI(), "Return")) return true;
    // A nonzero capture task keeps the underling out of its boss's fights; FindTarget gives no
    // target in that case either.
    if (m_pNpc && m_pNpc->GetCaptureTask() != 0) return true;
    // A target already held is kept, so an attack on the boss does not pull the underling off its
    // present enemy.
    if (!m_pOwner->GetTarget()) {
        if (CGameCreature* attacker = Arg(m_pOwner, message, 0)) m_pOwner->SetTarget(attacker);
    }
    return true;
}

// Idle is just a stepping stone for this kind; Follow is where it rests and looks for work.
void CAIUnderling::IdleTick() { (void)ChangeState(&m_Follow); }

void CAIUnderling::FollowEnter() {
    if (!m_pNpc) return;
    m_pNpc->ResetOnReturn();
    // The base speed is written before the notification so that the new value is what gets
    // announced. SyncSpeed uses the same code 4 after its own speed change.
    m_pNpc->GetAttr().Speed.m_nBase = 130;
    m_pNpc->NotifyRareShowAttribChanged(4);
}

void CAIUnderling::FollowTick() {
    if (!m_pOwner) return;
    // The order sets the priorities: a fight comes before everything, then the arrival points,
    // then keeping up with the boss.
    if (FindTarget()) {
        (void)ChangeState(&m_Combat);
        return;
    }
    CGameCreature* boss = m_pOwner->GetBoss();
    if (!boss) {
        // Calls the base version on purpose. This class's own IdleTick would just ask for Follow
        // again, and an underling without a boss would do nothing.
        CAIObject::IdleTick();
        return;
    }
    for (const auto& [x, y] : m_lstArrival) {
        // Points are stored in steps of 20 units, so (10, 5) means position (200, 100). The first
        // point in reach runs the script and ends the tick, so there is no following while the
        // underling stands there.
        if (DistanceToOwner(float(x) * 20.0f, float(y) * 20.0f) < ARRIVAL_RADIUS) {
            if (m_pNpc) m_pNpc->CallAIScript("OnArrivePoint", x, y);
            return;
        }
    }
    const SNpcRebirth* rebirth = RebirthRow();
    // A move range of 0 pins the underling in place. The test comes after the target search, so it
    // can still enter combat.
    if (rebirth && rebirth->moveRange == 0) return;
    // The random offset keeps underlings from all heading for one spot: a draw of 75 gives 75 % 60
    // - 30 = 15 - 30 = -15. The distances below are measured to this shifted point, not to the
    // boss.
    const float x = boss->GetPos().x + float(qv_base::qvmRand() % 60 - 30);
    const float y = boss->GetPos().y + float(qv_base::qvmRand() % 60 - 30);
    const float d = DistanceToOwner(x, y);
    // Three bands: close enough means stay, beyond FOLLOW_JUMP means be placed there at once, and
    // anything between is walked.
    if (d <= FOLLOW_NEAR) return;
    if (d > FOLLOW_JUMP)
        (void)m_pOwner->SetPosition(x, y);
    else
        MoveTo(x, y);
}

void CAIUnderling::CombatEnter() {
    CGameCreature* boss = m_pOwner ? m_pOwner->GetBoss() : nullptr;
    if (boss && boss->IsNpc() && !boss->IsDead()) {
        CAIObject* ai = boss->GetAI();
        if (!ai || ai->IsCurrentState("Combat")) return;
        // Passes the enemy on to the boss as hate, not as a target, so the boss still chooses for
        // itself.
        if (CGameCreature* target = m_pOwner->GetTarget()) boss->AddHate(target, 0, 2);
    }
    // Taken once, at the place where the first such fight starts. Later fights keep this point,
    // and CombatTick measures HOME_LEASH from it when there is no boss.
    if (!m_bStartTaken && m_pOwner) {
        m_fStartX = m_fHomeX = m_pOwner->GetPos().x;
        m_fStartY = m_fHomeY = m_pOwner->GetPos().y;
        m_bStartTaken = true;
    }
}

void CAIUnderling::CombatTick() {
    if (!m_pOwner) return;
    CGameCreature* boss = m_pOwner->GetBoss();
    CGameCreature* target = FindTarget();
    // Hp is tested here because FindTarget can return a creature without checking that it lives.
    // The leash applies to an NPC boss; a user as boss does not hold the underling back here.
    if (!target || target->GetAttr().Hp <= 0 || (boss && boss->IsNpc() && PlaneDistance(m_pOwner, boss) > BOSS_LEASH)) {
        (void)ChangeState(&m_Follow);
        return;
    }
    if (!boss && DistanceToOwner(m_fHomeX, m_fHomeY) > HOME_LEASH) {
        (void)ChangeState(&m_Return);
        return;
    }
    // Sets m_nAttackMode for the switch below, so it has to run first on every tick.
    SelectTarget(target, false);
    switch (m_nAttackMode) {
    case AI_ATTACK_NONE: return;
    case AI_ATTACK_CLOSE_IN: CloseIn(target, false); return;
    case AI_ATTACK_NORMAL: Attack(target); return;
    // While the chosen skill is still being cast no new order is given, so that one choice is not
    // released twice.
    case AI_ATTACK_SKILL:
        // No pose wait and no last-skill time here: the command queue decides.
        if (m_pOwner->GetAi() && !IsCastingChosenSkill()) (void)ReleaseChosenSkill(target, true, false);
        return;
    case AI_ATTACK_FLEE: (void)ChangeState(&m_Runaway); return;
    default: KindLogError("[AI Error]AI In State Combat, But Cannot Get Attack Mode\n"); return;
    }
}

// Unlike the monster's search, this one does not look around. It takes the current target, then
// the most hated, then whatever the boss is fighting.
CGameCreature* CAIUnderling::FindTarget() {
    if (!m_pOwner || (m_pNpc && m_pNpc->GetCaptureTask() != 0)) return nullptr;
    CGameCreature* boss = m_pOwner->GetBoss();
    CGameCreature* t = m_pOwner->GetTarget();
    if (t && !t->IsDead()) {
        // With a boss, a target whose relation is 2 is let go, and the search stops for this tick
        // instead of falling through to the hate list.
        if (boss && m_pOwner->GetRelation(t->GetId()) == 2) {
            m_pOwner->SetTarget(nullptr);
            return nullptr;
        }
        return t;
    }
    // Under a user the hate list is not consulted, so the underling fights what its master has
    // targeted.
    if (boss && boss->IsUser())
        t = nullptr;
    else
        t = GetHateTarget();
    // The boss's target steps in when there is none or a dead one. If the boss has no target, t
    // stays as it was.
    if ((!t || t->IsDead()) && boss) {
        if (CGameCreature* theirs = boss->GetTarget()) t = theirs;
    }
    return t;
}

// ---- town NPC ----

bool CAICommonNpc::SetOwner(CGameNpc* owner) {
    if (!CAIObject::SetOwner(owner)) return false;
    (void)BindRebirthRow();
    return true;
}

CGameCreature* CAICommonNpc::FindTarget() {
    const SNpcRebirth* rebirth = RebirthRow();
    const SNpc* row = NpcRow();
    CGameScene* scene = m_pOwner ? m_pOwner->GetScene() : nullptr;
    // Every condition must hold before the area is searched. The pointer tests come first because
    // the later ones read through them.
    if (!rebirth || !row || !scene || !rebirth->isActive || !m_pNpc || m_pNpc->GetAttackFlag() == 0) return nullptr;
    // A town NPC fights only while its home is at war.
    if (row->home == 0 || !GetNpcRules().IsTerritoryAtWar(row->home)) return nullptr;
    CGameCreature* around[20];
    const QvVector3& pos = m_pOwner->GetPos();
    const int32_t found =
        scene->GetCreaturesAround(int32_t(pos.x), int32_t(pos.y), around, 20, rebirth->viewRange, m_pOwner, 15);
    const int64_t view = rebirth->viewRange;
    CGameCreature* chosen = nullptr;
    int64_t farthest = -1;
    for (int32_t i = 0; i < found; ++i) {
        CGameCreature* c = around[i];
        if (IsOutOfControlRange(c)) continue;
        if (m_pOwner->GetDungeonId() != 0 ? m_pOwner->GetRelation(c->GetId()) != 1
                                          : !(c->IsUser() || c->IsUserPet()))
            continue;
        if (IsCompanionPet(c) || c->IsDead()) continue;
        const CGameUser* user = UserBehind(c);
        // A pet is judged by its master, so a defender's pet is spared as well. A creature with no
        // user behind it skips this test.
        if (user && user->GetWarFlag() == row->home && user->GetWarCamp() == 2) continue;   // a defender
        const int64_t d2 = SquaredDistance(m_pOwner, c);
        if (d2 <= view * view && d2 > farthest) {
            farthest = d2;
            chosen = c;
        }
    }
    if (chosen) m_pOwner->AddHate(chosen, 0, 2);
    return chosen;
}

bool CAICommonNpc::OnMessage(const SAiMessage& message) {
    if (!CAIObject::OnMessage(message)) return false;
    CGameCreature* first = Arg(m_pOwner, message, 0);
    switch (message.m_nType) {
    case AI_MSG_KILL:
    case AI_MSG_BEDAMAGED:
    case AI_MSG_CRE_BEHEALED:
        // As the monster answers these.
        if (message.m_nType == AI_MSG_KILL) {
            if (first && first->GetId() == m_pOwner->GetId())
                if (CGameCreature* victim = Arg(m_pOwner, message, 1)) m_pOwner->RemoveFromHateList(victim);
        } else if (message.m_nType == AI_MSG_BEDAMAGED) {
            if (IsCurrentState(&m_Return)) {
                KindLogError("[AI Error]Npc Be Damaged In State Return\n");
                return false;
            }
            if (first) m_pOwner->AddHate(first, message.m_anArgs[2], 0);
            if (m_pNpc) {
                if (message.m_anArgs[2] != 0) m_pNpc->CallAIScript("OnHpLower", 0);
                m_pNpc->CallAIScript("OnRecvDamage", message.m_anArgs[0], message.m_anArgs[1], message.m_anArgs[2]);
            }
        } else if (!IsCurrentState(&m_Return) && first && message.m_anArgs[1] == m_pOwner->GetTargetId()) {
            m_pOwner->AddHate(first, message.m_anArgs[2], 1);
        }
        break;
    case AI_MSG_BEATTACKED:
        if (!first) break;
        // The same split by state as for the monster, but without asking what a boss is doing.
        if (IsCurrentState(&m_Idle) || IsCurrentState(&m_Patrol)) {
            m_pOwner->AddHate(first, 0, 2);
            CallForHelp(first);
        } else if (IsCurrentState(&m_Combat) || IsCurrentState(&m_Runaway)) {
            CallForHelp(first);
        } else if (IsCurrentState(&m_Special) || IsCurrentState(&m_Wait)) {
            m_pOwner->AddHate(first, 0, 2);
        }
        break;
    case AI_MSG_INTERACTIVE:
        // An NPC that is fighting, returning or idle ignores the request: it is neither counted
        // nor does it start the linger time.
        if (!(IsCurrentState(&m_Patrol) || IsCurrentState(&m_Interactive))) break;
        ++m_nInteractions;
        // Refreshed by every interaction, so each new visitor makes the NPC stay longer before it
        // walks on.
        m_dwLastInteraction = Now();
        if (!IsCurrentState(&m_Interactive)) {
            // The facing must be saved before FaceTo turns the NPC; otherwise InteractiveLeave
            // would bring back the turned direction.
            if (!m_bFacingSaved) {
                m_vSavedFacing = m_pOwner->GetDir();
                m_bFacingSaved = true;
            }
            if (first) m_pOwner->FaceTo(first->GetPos().x, first->GetPos().y);
            (void)ChangeState(&m_Interactive);
        }
        break;
    default: break;
    }
    return true;
}

void CAICommonNpc::PatrolLeave() {
    if (m_pOwner && m_pOwner->GetAi()) m_pOwner->GetAi()->Clear();
}

void CAICommonNpc::InteractiveEnter() {
    if (CObjectAction* action = m_pOwner ? m_pOwner->GetObjectAction() : nullptr) (void)action->Set(6, 0);
}

void CAICommonNpc::InteractiveTick() {
    // A time of 0 means there is nothing to wait out. It is reset before the state changes, so the
    // same interaction cannot end the state twice.
    if (m_dwLastInteraction != 0 && Now() - m_dwLastInteraction > INTERACTIVE_LINGER) {
        m_dwLastInteraction = 0;
        (void)ChangeState(&m_Patrol);
    }
}

void CAICommonNpc::InteractiveLeave() {
    if (!m_pOwner) return;
    // Starts from the present direction so that z survives; x and y alone go back to the saved
    // facing.
    QvVector3 dir = m_pOwner->GetDir();
    dir.x = m_vSavedFacing.x;
    dir.y = m_vSavedFacing.y;
    m_pOwner->SetDir(dir);
}

// ---- pets ----

void CAIPetSpeed::SyncSpeed(CGameCreature* pet, CGameCreature* master) {
    // The bonus is what the master's speed has over 100, and only the change is added. A master at
    // 130 gives +30; when he goes to 150, 20 more is added; at 80 the bonus becomes -20, a change
    // of -70. Other additions to m_nAdd stay untouched this way.
    const int32_t bonus = master->GetAttr().Speed.Get() - 100;
    if (bonus == m_nSpeedBonus) return;
    SAttrValue& speed = pet->GetAttr().Speed;
    speed.m_nAdd += bonus - m_nSpeedBonus;
    m_nSpeedBonus = bonus;
    pet->NotifyRareShowAttribChanged(4);
}

// Takes off exactly what SyncSpeed has put on. Resetting the stored bonus makes a second call
// subtract nothing. It must get the same pet that SyncSpeed was given.
void CAIPetSpeed::DropSpeed(CGameCreature* pet) {
    pet->GetAttr().Speed.m_nAdd -= m_nSpeedBonus;
    m_nSpeedBonus = 0;
    pet->NotifyRareShowAttribChanged(4);
}

bool CAINonCombatantPet::SetOwner(CGameNpc* owner) {
    if (!CAIObject::SetOwner(owner)) return false;
    m_dwFreezeUntil = 0;   // a pet acts at once
    return true;
}

// The base test comes first because m_pOwner is read here without a check of its own. A pet
// without a master stands still.
bool CAINonCombatantPet::CanTick() { return CAIObject::CanTick() && m_pOwner->GetMaster(); }

void CAINonCombatantPet::IdleTick() { (void)ChangeState(&m_Follow); }

void CAINonCombatantPet::FollowTick() {
    CGameCreature* master = m_pOwner ? m_pOwner->GetMaster() : nullptr;
    if (!master) return;
    SyncSpeed(m_pOwner, master);
    // Waiting loot goes before following, even if the master is far away.
    if (!m_lstLoot.empty()) {
        (void)ChangeState(&m_Loot);
        return;
    }
    if (PlaneDistance(m_pOwner, master) < FOLLOW_NEAR) return;
    // The spot is 30 units to the master's right; the combatant pet uses the left, so the two do
    // not aim for the same place.
    const QvVector3 point = GetRightPos(master->GetPos(), master->GetDir(), 30.0f);
    if (PlaneDistance(m_pOwner, master) > FOLLOW_JUMP)
        (void)m_pOwner->SetPosition(point.x, point.y);
    else
        MoveTo(point.x, point.y);
}

void CAINonCombatantPet::FollowLeave() {
    // The borrowed speed belongs to following alone, so a pet that goes looting moves at its own
    // pace.
    if (m_pOwner && m_pOwner->GetMaster()) DropSpeed(m_pOwner);
}

void CAINonCombatantPet::LootTick() {
    if (m_lstLoot.empty()) {
        (void)ChangeState(&m_Follow);
        return;
    }
    CGameWorld* world = m_pOwner->GetWorld();
    // The loop runs over a copy because drop erases from m_lstLoot, which would break an iteration
    // over the list itself.
    const std::vector<int32_t> copy = m_lstLoot;
    // Removes every entry with this id, so a corpse that was reported twice is settled in one go.
    auto drop = [this](int32_t id) { m_lstLoot.erase(std::remove(m_lstLoot.begin(), m_lstLoot.end(), id), m_lstLoot.end()); };
    for (int32_t id : copy) {
        CGameCreature* dead = world ? world->FindCreature(id) : nullptr;
        if (!dead) {
            drop(id);
            continue;
        }
        if (PlaneDistance(m_pOwner, dead) > LOOT_REACH) {
            CloseIn(dead, true);
            // Gives up on a corpse the pet cannot reach; without this it would stay in Loot for as
            // long as the body lies there.
            if (m_nStuckCount > LOOT_STUCK_STEPS) drop(id);
            continue;
        }
        CGameCreature* master = m_pOwner->GetMaster();
        if (!master) continue;
        // Struck off before the event is raised, so each corpse gets one try whatever the event
        // leads to. The return that follows limits the pet to one corpse per tick.
        drop(id);
        static CGameEvent s_evAutoLoot{g_evQV_AutoLootItem};
        s_evAutoLoot.Raise(dead, master);
        return;
    }
}

bool CAINonCombatantPet::OnMessage(const SAiMessage& message) {
    if (!CAIObject::OnMessage(message)) return false;
    if (message.m_nType != AI_MSG_ITEM_DROPED) return true;
    CGameCreature* master = m_pOwner->GetMaster();
    // Without a master or the loot effect the message is accepted and has no result; this is not
    // an error.
    if (!master || !GetAiEnvironment().HasEffect(m_pOwner, LOOT_EFFECT)) return true;
    CGameWorld* world = m_pOwner->GetWorld();
    CGameCreature* dead = world && message.m_anArgs[0] != 0 ? world->FindCreature(message.m_anArgs[0]) : nullptr;
    CGameNpc* npc = NpcOf(dead);
    CNpcDropList* drops = npc ? npc->GetDropList() : nullptr;
    if (!dead || !dead->IsDead() || !drops) {
        KindLogError("npc is not dead, cannot loot item\n");
        return false;
    }
    // IsUser is asked first, which makes the cast valid. A result of 0 from FindOwner means the
    // master has no claim on these drops.
    if (!master->IsUser() || drops->FindOwner(static_cast<const CGameUser*>(master)) == 0) {
        KindLogError("master is not owner, cannot loot item\n");
        return false;
    }
    if (drops->GetItems().empty()) return false;   // nothing left to take
    // The id is stored, not the pointer: the looting happens on later ticks, when the corpse may
    // be gone, and LootTick looks it up anew.
    m_lstLoot.push_back(dead->GetId());
    (void)ChangeState(&m_Loot);
    return true;
}

bool CAICombatantPet::SetOwner(CGameNpc* owner) {
    if (!CAIObject::SetOwner(owner)) return false;
    m_dwFreezeUntil = 0;
    return true;
}

bool CAICombatantPet::CanTick() { return CAIObject::CanTick() && m_pOwner->GetMaster(); }

void CAICombatantPet::IdleTick() { (void)ChangeState(&m_Follow); }

void CAICombatantPet::FollowEnter() {
    // Back at the master's side the fight is over; this is the counterpart of OnEnterBattle in the
    // answer to an attack.
    if (m_pOwner) m_pOwner->OnLeaveBattle();
}

void CAICombatantPet::FollowTick() {
    CGameCreature* master = m_pOwner ? m_pOwner->GetMaster() : nullptr;
    if (!master) return;
    SyncSpeed(m_pOwner, master);
    if (FindTarget()) {
        (void)ChangeState(&m_Combat);
        return;
    }
    if (PlaneDistance(m_pOwner, master) <= FOLLOW_NEAR) return;
    const QvVector3 point = GetLeftPos(master->GetPos(), master->GetDir(), 30.0f);
    if (PlaneDistance(m_pOwner, master) > FOLLOW_JUMP)
        (void)m_pOwner->SetPosition(point.x, point.y);
    else
        MoveTo(point.x, point.y);
}

void CAICombatantPet::FollowLeave() {
    if (m_pOwner && m_pOwner->GetMaster()) DropSpeed(m_pOwner);
}

// This pet does not search for enemies: its target comes from messages. A dead target is cleared,
// while one that is just not in the scene gives null and keeps its id.
CGameCreature* CAICombatantPet::FindTarget() {
    if (!m_pOwner) return nullptr;
    const int32_t id = m_pOwner->GetTargetId();
    CGameCreature* target = FindInScene(id);
    if (target && target->IsDead()) {
        m_pOwner->SetTarget(nullptr);
        return nullptr;
    }
    return target;
}

// Leaves its decision in m_nPetAttackMode for CombatTick, and may cast a skill on the pet itself
// along the way. The target must not be null.
void CAICombatantPet::SelectTarget(CGameCreature* target, bool) {
    if (!target) qv_base::qvAssertFailed("tar!=NULL", __FILE__, __LINE__);
    m_nPetAttackMode = AI_ATTACK_NONE;
    if (!m_pOwner || !m_pOwner->CanAttack()) return;
    // A pet that cannot move and cannot reach the target keeps mode NONE, so CombatTick waits
    // instead of ordering a walk.
    if (!m_pOwner->CanMove() && IsOutOfAttackRange(target)) return;
    if (IsOutOfControlRange(target) || IsOutOfAttackRange(target)) m_nPetAttackMode = AI_ATTACK_CLOSE_IN;
    IAiEnvironment& env = GetAiEnvironment();
    const QvVector3& own = m_pOwner->GetPos();
    const QvVector3& at = target->GetPos();
    CGameCreature* master = m_pOwner->GetMaster();
    SUserPetData* data = master && master->IsUser() && GetPetSystem()
                             ? GetPetSystem()->GetUserPetData(static_cast<const CGameUser*>(master))
                             : nullptr;
    SPetRecord* record = data ? data->GetCurrPet() : nullptr;
    bool chosen = false;
    if (record) {
        // Skills of target type 0 are released on the pet's own spot without a target. The first
        // usable one is cast and the loop ends, so there is one per call, and the attack mode is
        // left alone.
        for (const SPetSkill& slot : record->m_aSkills) {
            SAiSkillInfo info;
            if (slot.m_byFlag == 0 || !env.GetSkillInfo(m_pOwner, slot.m_nSkillId, info) || info.targetType != 0) continue;
            if (!env.CanUseSkill(m_pOwner, slot.m_nSkillId, m_pOwner, own.x, own.y, 10)) continue;
            (void)env.ReleaseSkill(m_pOwner, slot.m_nSkillId, nullptr, own.x, own.y);
            break;
        }
        // While a skill-only order is pending, no new skill is picked and m_dwChosenSkill keeps
        // its value for CombatTick to release.
        if (!m_bSkillOnly) {
            for (const SPetSkill& slot : record->m_aSkills) {
                SAiSkillInfo info;
                if (slot.m_byFlag == 0 || !env.GetSkillInfo(m_pOwner, slot.m_nSkillId, info) || info.targetType != 1)
                    continue;
                if (!env.CanUseSkill(m_pOwner, slot.m_nSkillId, target, at.x, at.y, 10)) continue;
                // This replaces CLOSE_IN as well: a skill that can be used from here is preferred
                // to walking up.
                m_nPetAttackMode = AI_ATTACK_SKILL;
                m_dwChosenSkill = uint32_t(slot.m_nSkillId);
                m_nChosenTargetId = target->GetId();
                chosen = true;
                break;
            }
        }
    }
    if (m_nPetAttackMode == AI_ATTACK_CLOSE_IN || chosen) return;
    // Reached when the pet neither has to close in nor found a skill. If the weapon has no skill
    // info the mode stays NONE and the pet waits.
    const int32_t weapon = m_pOwner->GetWeaponType();
    SAiSkillInfo info;
    if (env.GetSkillInfo(m_pOwner, weapon, info)) {
        if (env.CanUseSkill(m_pOwner, weapon, target, at.x, at.y, 10) || m_nPetAttackMode == AI_ATTACK_NONE)
            m_nPetAttackMode = AI_ATTACK_NORMAL;
    }
}

void CAICombatantPet::CombatTick() {
    CGameCreature* master = m_pOwner ? m_pOwner->GetMaster() : nullptr;
    if (!master) return;
    if (PlaneDistance(m_pOwner, master) > MASTER_LEASH) return;   // the pet system's out-of-range operation: none here
    CGameCreature* target = FindTarget();
    if (!target || m_pOwner->GetRelation(target->GetId()) == 2) {
        (void)ChangeState(&m_Follow);
        return;
    }
    SelectTarget(target, false);
    IAiEnvironment& env = GetAiEnvironment();
    const SNpc* row = NpcRow();
    // Without an NPC row the pause between attacks is 0, so each tick may strike.
    const int64_t attSpeed = row ? row->attSpeed : 0;
    const int64_t since = int64_t(Now()) - int64_t(m_dwLastAttackTime);
    // Carries out a skill-only order once. The flag is cleared whether or not the release worked,
    // so the pet then goes back to its usual attacks; without a command queue the order stays
    // pending.
    auto skillOnly = [&] {
        if (!m_pOwner->GetAi()) return;
        (void)ReleaseChosenSkill(target, true, true);
        m_bSkillOnly = false;
    };
    switch (m_nPetAttackMode) {
    case AI_ATTACK_NONE: return;
    case AI_ATTACK_CLOSE_IN: CloseIn(target, false); return;
    case AI_ATTACK_NORMAL:
        if (m_bSkillOnly) {
            skillOnly();
        } else if (since >= attSpeed) {
            const int32_t weapon = m_pOwner->GetWeaponType();
            // The time advances only if the release succeeded, so a failed strike is tried again
            // on the next tick instead of after a full pause.
            if (env.ReleaseSkill(m_pOwner, weapon, target, target->GetPos().x, target->GetPos().y))
                m_dwLastAttackTime = Now();
        }
        return;
    case AI_ATTACK_SKILL: {
        if (!m_pOwner->GetAi()) return;
        // A skill-only order goes ahead of the attack pause tested below.
        if (m_bSkillOnly) {
            skillOnly();
            return;
        }
        SAiSkillInfo info;
        if (since < attSpeed || !env.GetSkillInfo(m_pOwner, int32_t(m_dwChosenSkill), info)) return;
        if (info.targetType != 1 && info.targetType != 2) return;
        (void)ReleaseChosenSkill(FindInScene(m_nChosenTargetId), true, false);
        // Set whatever the release returned, unlike for the weapon, so a skill costs the full
        // pause in either case.
        m_dwLastAttackTime = Now();
        return;
    }
    default: KindLogError("[AI Error]AI In State Combat, But Cannot Get Attack Mode\n"); return;
    }
}

bool CAICombatantPet::OnMessage(const SAiMessage& message) {
    if (!CAIObject::OnMessage(message)) return false;
    CGameCreature* master = m_pOwner->GetMaster();
    CGameCreature* first = Arg(m_pOwner, message, 0);
    switch (message.m_nType) {
    case AI_MSG_BEATTACKED:
        if (!master) break;
        m_pOwner->OnEnterBattle();
        // Mode 1 is the one in which the pet strikes back unasked. It does not turn on its own
        // master, and it keeps a target it already has.
        if (m_pOwner->GetPetMode() == 1 && first && first != master && !m_pOwner->GetTarget())
            m_pOwner->SetTarget(first);
        break;
    case AI_MSG_MASTER_BEATTACKED:
        if (!master) break;
        if (message.m_anArgs[1] != master->GetId()) {
            KindLogError("[AI Error]Msg msg_master_beattacked Para Error\n");
            return false;
        }
        if (m_pOwner->GetPetMode() == 1 && first && !m_pOwner->GetTarget()) m_pOwner->SetTarget(first);
        break;
    case AI_MSG_PET_ATTACK: {
        CGameCreature* target = Arg(m_pOwner, message, 1);
        if (target) {
            m_pOwner->SetTarget(target);
            // Set before the state changes, so the first combat tick already sees the order.
            if (message.m_anArgs[2] == 1) m_bSkillOnly = true;
            (void)ChangeState(&m_Combat);
        } else {
            // A target that cannot be found cancels the attack instead of leaving the old one in
            // place.
            m_pOwner->SetTarget(nullptr);
        }
        break;
    }
    case AI_MSG_PET_RETURN:
        // Clearing the target is enough: the next CombatTick within the leash finds none and
        // changes to Follow itself.
        if (m_pOwner->GetTargetId() != 0) m_pOwner->SetTarget(nullptr);
        break;
    default: break;
    }
    return true;
}

// ---- door, plant, tower ----

bool CAIDoor::OnMessage(const SAiMessage& message) {
    if (!CAIObject::OnMessage(message)) return false;
    if (message.m_nType != AI_MSG_BEOPENED) return true;
    // Opening an open door is logged but accepted, and the state is not entered again, so OnOpen
    // does not run twice.
    if (IsCurrentState(&m_On)) {
        KindLogError("door is opened, reopened\n");
        return true;
    }
    // A door that has not left Idle yet ignores the request; its first tick takes it to Off.
    if (IsCurrentState(&m_Off)) (void)ChangeState(&m_On);
    return true;
}

void CAIDoor::IdleTick() { (void)ChangeState(&m_Off); }

// Entry into the On state, paired with OffEnter; it is not a hook for entering states in general.
void CAIDoor::OnEnter() {
    if (auto* door = dynamic_cast<CGameDoor*>(m_pOwner)) door->OnOpen();
}

void CAIDoor::OffEnter() {
    if (!m_pOwner || m_pOwner->GetCreatureType() != CGameDoor::CREATURE_TYPE)
        qv_base::qvAssertFailed("m_pOwner->GetType()==eObjDoor", __FILE__, __LINE__);
    if (auto* door = dynamic_cast<CGameDoor*>(m_pOwner)) door->OnClose();
}

bool CAIPlant::OnMessage(const SAiMessage& message) {
    if (!CAIObject::OnMessage(message)) return false;
    if (message.m_nType == AI_MSG_PRE_BEPICKED || message.m_nType == AI_MSG_PRE_BEOPENED) {
        // The plant does nothing itself: it calls others against whoever starts to pick or open
        // it, provided that creature is still in the scene.
        if (CGameCreature* actor = Arg(m_pOwner, message, 0)) CallForHelp(actor);
    }
    return true;
}

void CAIDefendTower::IdleTick() {
    const SNpc* row = NpcRow();
    // The tower wakes when its home is at war. A home of 0 means it belongs to no territory, so it
    // stays idle.
    if (row && row->home != 0 && GetNpcRules().IsTerritoryAtWar(row->home)) (void)ChangeState(&m_Combat);
}

// ---- factory ----

std::unique_ptr<CAIObject> MakeAIKind(const std::string& type, CGameCreature* owner, CGameCreature* master) {
    // Type names must match exactly, including case.
    if (type == "noncombatant_pet") return std::make_unique<CAINonCombatantPet>(type, owner, master);
    if (type == "combatant_pet") return std::make_unique<CAICombatantPet>(type, owner, master);
    if (type == "common") return std::make_unique<CAICommonNpc>(type, owner, master);
    if (type == "monster") return std::make_unique<CAIMonster>(type, owner, master);
    if (type == "underling") return std::make_unique<CAIUnderling>(type, owner, master);
    if (type == "door") return std::make_unique<CAIDoor>(type, owner, master);
    if (type == "plant") return std::make_unique<CAIPlant>(type, owner, master);
    if (type == "defendtower") return std::make_unique<CAIDefendTower>(type, owner, master);
    // An unknown name is reported and gets the same CAINull as "null", which passes silently.
    // Callers therefore receive an object for any name.
    if (type != "null") {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("Unknown AI Type: %s\n", type.c_str());
    }
    return std::make_unique<CAINull>(type, owner, master);
}
