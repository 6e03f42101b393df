// The AI object's fighting: whom to fight (the hate target with its
// stickiness, the assist target of a healer), how (the attack mode), the
// execution of that mode on each tick, the leash, the call for help, the
// flight, and the states Combat, Return (its enter) and Runaway.
#include "npc_ai.h"

#include "game_formula.h"
#include "game_scene.h"
#include "gs_npc.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qv_math.h"
#include "res_loader.h"

#include <cmath>
#include <cstdint>
#include <vector>

using qv_base::QvVector3;

namespace {

float Distance(const CGameCreature* a, const CGameCreature* b) {
    return a->GetDistanceTo(b->GetPos().x, b->GetPos().y);
}

const CGameNpc* AsNpc(const CGameCreature* creature) {
    return creature && creature->IsNpc() ? static_cast<const CGameNpc*>(creature) : nullptr;
}

// Creatures that are not NPCs give 0xFFFF, so a caller that tests for 0 turns away only NPCs whose
// attack flag is 0.
int32_t AttackFlagOf(const CGameCreature* creature) {
    const CGameNpc* npc = AsNpc(creature);
    return npc ? npc->GetAttackFlag() : 0xFFFF;
}

void LogModeError() {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("[AI Error]AI In State Combat, But Cannot Get Attack Mode\n");
}

// The most creatures the area searches look at.
constexpr int32_t ASSIST_SEARCH_MAX = 20;
constexpr int32_t HELP_SEARCH_MAX = 30;
constexpr int32_t SEARCH_FLAGS = 15;

}  // namespace

const SNpcRebirth* CAIObject::RebirthRow() const { return m_pOwner ? GetNpcRebirthRes(m_pOwner->GetNpcId()) : nullptr; }

const SNpc* CAIObject::NpcRow() const { return m_pOwner ? GetNpcRes(m_pOwner->GetNpcId()) : nullptr; }

CGameCreature* CAIObject::FindInScene(int32_t id) const {
    CGameScene* scene = m_pOwner ? m_pOwner->GetScene() : nullptr;
    return scene && id != 0 ? scene->FindCreature(id) : nullptr;
}

// Weighs the top of the hate list against the current target, stores the winner with SetTarget and
// returns it. SelectTarget is run on the way, so m_nAttackMode is ready for Attack. With an empty
// hate list the current target stays; without one the underlings are asked.
CGameCreature* CAIObject::GetHateTarget() {
    if (!m_pOwner) return nullptr;
    // Each round that drops a target from the hate list shortens it; the
    // bound only guards against a target that is not on the list at all.
    for (size_t round = 0; round < 64; ++round) {
        CGameCreature* cur = m_pOwner->GetTarget();
        CGameCreature* top = m_pNpc ? m_pNpc->GetTopHateCreature() : nullptr;
        CGameCreature* candidate = nullptr;
        if (top) {
            if (!cur || cur->GetId() == top->GetId()) {
                candidate = top;
            } else {
                // The top hater goes through SelectTarget first, because the factor below depends
                // on the mode it would be fought in. If it has no mode at all, the search ends
                // without a target.
                SelectTarget(top, false);
                if (m_nAttackMode == AI_ATTACK_NONE) {
                    m_pOwner->SetTarget(nullptr);
                    return nullptr;
                }
                const SHateEntry* curHate = m_pOwner->FindHate(cur);
                const SHateEntry* topHate = m_pOwner->FindHate(top);
                // The current target stays until the top hater exceeds its hate times the factor.
                // With 100 on the current one, 112 wins against 110 when no approach is needed;
                // for an approach the bar is 130, so 125 fails and 131 wins.
                const double factor = m_nAttackMode == AI_ATTACK_CLOSE_IN ? 1.3 : 1.1;
                const double curValue = double(curHate ? curHate->m_nHate : 0) * factor;
                candidate = curValue < double(topHate ? topHate->m_nHate : 0) ? top : cur;
            }
        } else {
            candidate = cur;
            if (!candidate) {
                // The owner's underlings may be fighting on their own.
                const std::vector<int32_t> underlings = m_pOwner->GetUnderlings();
                // Underlings are asked in list order and the first target found is taken. The call
                // runs this same method on their AI, so their own target and mode can change with
                // it.
                for (int32_t id : underlings) {
                    CGameCreature* underling = FindInScene(id);
                    CAIObject* ai = underling && underling->IsNpc() ? underling->GetAI() : nullptr;
                    if (!ai || ai == this) continue;
                    if (CGameCreature* theirs = ai->GetHateTarget()) {
                        m_pOwner->SetTarget(theirs);
                        return theirs;
                    }
                }
                m_pOwner->SetTarget(nullptr);
                return nullptr;
            }
        }
        // The mode may still be the one worked out for the top hater, so it is chosen anew for the
        // winner.
        SelectTarget(candidate, false);
        if (m_nAttackMode == AI_ATTACK_CLOSE_IN && IsOutOfControlRange(candidate)) {
            // Off the list, this creature cannot be the top hater in the next round. Clearing it
            // as target lets the next top hater be taken without the factor.
            m_pOwner->RemoveFromHateList(candidate);
            if (m_pOwner->GetTargetId() == candidate->GetId()) m_pOwner->SetTarget(nullptr);
            continue;
        }
        m_pOwner->SetTarget(candidate);
        return candidate;
    }
    m_pOwner->SetTarget(nullptr);
    return nullptr;
}

// One known skill with benefit 1 makes the owner a healer. CombatTick asks here first and turns to
// the hate target when the answer is null.
CGameCreature* CAIObject::GetForcedTarget() {
    const SNpc* row = NpcRow();
    if (!row || row->skills.empty()) return nullptr;
    bool healer = false;
    IAiEnvironment& env = GetAiEnvironment();
    for (const SNpcSkill& entry : row->skills) {
        SAiSkillInfo info;
        if (env.GetSkillInfo(m_pOwner, entry.skillId, info) && info.benefit == 1) {
            healer = true;
            break;
        }
    }
    if (!healer) return nullptr;
    CGameCreature* target = FindAssistTarget();
    if (target) SelectTarget(target, true);
    return target;
}

// Decides how the target would be fought and leaves the answer in m_nAttackMode, with the chosen
// skill and target id or the flee point beside it. Flight comes first, then the first usable
// skill, then approach, then the weapon. It does not change the owner's target.
void CAIObject::SelectTarget(CGameCreature* target, bool assistOnly) {
    if (!target) qv_base::qvAssertFailed("tar!=NULL", __FILE__, __LINE__);
    m_nAttackMode = AI_ATTACK_NONE;
    if (!m_pOwner || !m_pOwner->CanAttack()) return;
    if (!m_pOwner->CanMove() && IsOutOfAttackRange(target)) return;
    if (IsOutOfControlRange(target)) m_nAttackMode = AI_ATTACK_CLOSE_IN;
    // Approach is provisional here, since a usable skill below still replaces it. An assist skips
    // this test because the loop checks each skill's own range.
    if (!assistOnly && IsOutOfAttackRange(target)) m_nAttackMode = AI_ATTACK_CLOSE_IN;

    const SNpcRebirth* rebirth = RebirthRow();
    // Strictly below a fifth: of 1000 at most, 199 may flee and 200 may not.
    if (rebirth && rebirth->courage == 0 && m_bMayFlee &&
        m_pOwner->GetAttr().Hp < m_pOwner->GetAttr().MaxHp.Get() / 5) {
        // Once per fight: the flag comes back when the NPC returns home.
        m_bMayFlee = false;
        const QvVector3 point = GetFleePoint();
        if (point.x != 0.0f && point.y != 0.0f) {
            m_nAttackMode = AI_ATTACK_FLEE;
            m_vFleePoint = point;
            return;
        }
    }

    IAiEnvironment& env = GetAiEnvironment();
    const SNpc* row = NpcRow();
    // Times are whole seconds and 0 means no cast yet. After a cast at 6004 skills are passed over
    // at 6005 and considered again at 6006.
    const bool skillRested = !(m_dwLastSkillTime != 0 && Now() - m_dwLastSkillTime <= 1);
    if (row && skillRested) {
        const QvVector3& at = target->GetPos();
        const QvVector3& own = m_pOwner->GetPos();
        for (const SNpcSkill& entry : row->skills) {
            if (!assistOnly && !RandomChance(double(entry.rate))) continue;
            SAiSkillInfo info;
            if (!env.GetSkillInfo(m_pOwner, entry.skillId, info)) continue;
            bool usable = false;
            if (assistOnly) {
                if (info.benefit != 1) continue;
                // Measured to the edge of the target's model. A range of 300 and a radius of 20
                // allow a distance of 350; beyond that the healer walks closer and looks at no
                // further skill.
                if (Distance(m_pOwner, target) - target->GetModelRadius() > float(info.targetRange + 30)) {
                    m_nAttackMode = AI_ATTACK_CLOSE_IN;
                    return;
                }
                usable = env.CanUseSkill(m_pOwner, entry.skillId, target, at.x, at.y, 0);
            } else if (info.benefit == 0) {
                // The type decides the aim: 1 takes the creature, 2 the place where it stands, 0
                // the owner's own place, and the last only with a targetCount above 1.
                if (info.targetType == 1)
                    usable = env.CanUseSkill(m_pOwner, entry.skillId, target, at.x, at.y, 30);
                else if (info.targetType == 2)
                    usable = env.CanUseSkill(m_pOwner, entry.skillId, nullptr, at.x, at.y, 30);
                else if (info.targetType == 0 && info.targetCount > 1)
                    usable = env.CanUseSkill(m_pOwner, entry.skillId, nullptr, own.x, own.y, 30);
            } else if (info.benefit == 1 && info.targetType == 2) {
                usable = env.CanUseSkill(m_pOwner, entry.skillId, nullptr, at.x, at.y, 30);
            }
            if (usable) {
                m_nAttackMode = AI_ATTACK_SKILL;
                m_dwChosenSkill = uint32_t(entry.skillId);
                m_nChosenTargetId = target->GetId();
                return;
            }
        }
    }
    if (m_nAttackMode == AI_ATTACK_CLOSE_IN) return;
    if (assistOnly) {
        m_nAttackMode = AI_ATTACK_NONE;
        return;
    }
    const int32_t weapon = m_pOwner->GetWeaponType();
    SAiSkillInfo info;
    if (env.GetSkillInfo(m_pOwner, weapon, info)) {
        // Asked as the weapon attack always is; its answer does not change the mode.
        const QvVector3& at = target->GetPos();
        (void)env.CanUseSkill(m_pOwner, weapon, target, at.x, at.y, 0);
        m_nAttackMode = AI_ATTACK_NORMAL;
    }
}

// Takes one step toward the target. When counting, a move of 1 or less since the previous counted
// call adds to m_nStuckCount and a longer one clears it, so the count means steps in a row.
void CAIObject::CloseIn(CGameCreature* target, bool countStuck) {
    float x = 0.0f;
    float y = 0.0f;
    if (GetChasePoint(target, x, y)) MoveTo(x, y);
    if (!countStuck) return;
    const QvVector3& pos = m_pOwner->GetPos();
    const float dx = pos.x - m_fLastChaseX;
    const float dy = pos.y - m_fLastChaseY;
    if (std::sqrt(dx * dx + dy * dy) <= 1.0f)
        ++m_nStuckCount;
    else
        m_nStuckCount = 0;
    m_fLastChaseX = pos.x;
    m_fLastChaseY = pos.y;
}

bool CAIObject::IsCastingChosenSkill() const {
    const CObjectAi* queue = m_pOwner ? m_pOwner->GetAi() : nullptr;
    const SAiCommand* command = queue ? queue->GetCurrentCommand() : nullptr;
    return command && command->m_cType == AI_Attack &&
           static_cast<const SACAttack*>(command)->m_wId == m_dwChosenSkill;
}

// Aims the skill by its targetType, as SelectTarget did when choosing it. An unknown skill, a
// missing target where one is needed, or type 0 without atOwnerForType0 gives false and releases
// nothing.
bool CAIObject::ReleaseChosenSkill(CGameCreature* target, bool ownPlace, bool atOwnerForType0) {
    IAiEnvironment& env = GetAiEnvironment();
    SAiSkillInfo info;
    const int32_t skill = int32_t(m_dwChosenSkill);
    if (!env.GetSkillInfo(m_pOwner, skill, info)) return false;
    const QvVector3& own = m_pOwner->GetPos();
    if (info.targetType == 1) {
        if (!target) return false;
        return env.ReleaseSkill(m_pOwner, skill, target, target->GetPos().x, target->GetPos().y);
    }
    if (info.targetType == 2) {
        if (ownPlace) return env.ReleaseSkill(m_pOwner, skill, nullptr, own.x, own.y);
        if (!target) return false;
        return env.ReleaseSkill(m_pOwner, skill, nullptr, target->GetPos().x, target->GetPos().y);
    }
    if (info.targetType == 0 && atOwnerForType0) return env.ReleaseSkill(m_pOwner, skill, nullptr, own.x, own.y);
    return false;
}

// Carries out the mode that SelectTarget left behind, so the choice must be made first and for the
// same target. One call makes at most one step, attack or cast.
void CAIObject::Attack(CGameCreature* target) {
    if (!m_pOwner || !target) return;
    IAiEnvironment& env = GetAiEnvironment();
    switch (m_nAttackMode) {
    case AI_ATTACK_NONE: return;
    case AI_ATTACK_CLOSE_IN:
        CloseIn(target, true);
        if (m_nStuckCount > STUCK_STEPS) (void)ChangeState(&m_Return);
        return;
    case AI_ATTACK_NORMAL: {
        const SNpc* row = NpcRow();
        // Signed 64 bits make a stored time ahead of the clock a negative difference, and so a
        // wait, instead of a huge unsigned one. With attSpeed 2, an attack at 5000 allows the next
        // at 5002.
        const int64_t since = int64_t(Now()) - int64_t(m_dwLastAttackTime);
        if (since < int64_t(row ? row->attSpeed : 0)) return;
        const int32_t weapon = m_pOwner->GetWeaponType();
        if (!env.CanUseNormalAttack(m_pOwner, weapon)) return;
        // The time is kept only after a successful release, so a refused attack may be tried again
        // on the next tick.
        if (env.ReleaseSkill(m_pOwner, weapon, target, target->GetPos().x, target->GetPos().y))
            m_dwLastAttackTime = Now();
        return;
    }
    case AI_ATTACK_SKILL: {
        if (!m_pOwner->GetAi() || IsCastingChosenSkill()) return;
        const uint32_t elapsed = Now() - m_dwLastSkillTime;
        SAiSkillInfo info;
        const int32_t skill = int32_t(m_dwChosenSkill);
        const bool has = env.GetSkillInfo(m_pOwner, skill, info);
        // Pose and pre-act together, in seconds with their fractions kept.
        const double busy = has ? double(info.poseTime) / 1000.0 + double(env.GetSkillPreTime(m_pOwner, skill)) / 1000.0
                                : 0.0;
        if (busy > double(elapsed)) return;
        if (has) {
            // Looked up again by id, since the target may have left the scene after the choice. A
            // null stops only the skills that need a target.
            CGameCreature* chosen = FindInScene(m_nChosenTargetId);
            (void)ReleaseChosenSkill(chosen, false, info.targetCount > 1);
        }
        m_dwLastSkillTime = Now();
        return;
    }
    case AI_ATTACK_FLEE:
        // The move is ordered before the state changes, because RunawayTick takes an owner that is
        // not walking as one that has arrived.
        MoveTo(m_vFleePoint.x, m_vFleePoint.y);
        (void)ChangeState(&m_Runaway);
        return;
    default: LogModeError(); return;
    }
}

// Puts the attacker with 0 hate on the lists of living NPCs of the owner's faction nearby. Those
// in Idle also take it as target, those in Combat only add it, and other states are left alone.
void CAIObject::CallForHelp(CGameCreature* attacker) {
    const SNpcRebirth* rebirth = RebirthRow();
    CGameScene* scene = m_pOwner ? m_pOwner->GetScene() : nullptr;
    if (!attacker || !rebirth || !scene || rebirth->viewRange == 0 || rebirth->faction == 0) return;
    CGameCreature* around[HELP_SEARCH_MAX];
    const QvVector3& pos = m_pOwner->GetPos();
    const int32_t found = scene->GetCreaturesAround(int32_t(pos.x), int32_t(pos.y), around, HELP_SEARCH_MAX,
                                                    rebirth->viewRange, m_pOwner, SEARCH_FLAGS);
    for (int32_t i = 0; i < found; ++i) {
        CGameCreature* ally = around[i];
        if (!ally->IsNpc() || ally->IsDead()) continue;
        CAIObject* ai = ally->GetAI();
        if (!ai || ai->IsOutOfControlRange(attacker)) continue;
        const SNpcRebirth* theirs = GetNpcRebirthRes(ally->GetNpcId());
        if (!theirs || theirs->faction != rebirth->faction) continue;
        // Within one dungeon an NPC of another camp does not help, even with an equal faction.
        // With dungeon id 0 camps are not compared.
        if (ally->GetDungeonId() != 0 && ally->GetDungeonId() == m_pOwner->GetDungeonId() &&
            ally->GetDungeonCamp() != m_pOwner->GetDungeonCamp())
            continue;
        if (AttackFlagOf(ally) == 0) continue;
        if (ai->IsCurrentState(&ai->m_Idle)) {
            ally->SetTarget(attacker);
            ally->AddHate(attacker, 0, 2);
        } else if (ai->IsCurrentState(&ai->m_Combat)) {
            ally->AddHate(attacker, 0, 2);
        }
    }
}

// Gives the end of one step, not the target's place: an attack range of 50 and a model radius of
// 20 make a step of 80, before the random shift. False leaves x and y untouched.
bool CAIObject::GetChasePoint(CGameCreature* target, float& x, float& y) {
    if (!m_pOwner || !target) return false;
    if (Distance(m_pOwner, target) < CHASE_MIN_DISTANCE) return false;
    const QvVector3& at = target->GetPos();
    // GetFrontPos below goes along the owner's direction, so the owner has to face the target
    // before GetDir is read.
    m_pOwner->FaceTo(at.x, at.y);
    const SNpc* row = NpcRow();
    const float reach = float(row ? row->attRange : 0) + target->GetModelRadius() + 10.0f;
    QvVector3 point = GetFrontPos(m_pOwner->GetPos(), m_pOwner->GetDir(), reach);
    if (!IsAiWalkableAt(m_pOwner->GetScene(), point.x, point.y)) point = at;
    QvVector3 jitter;
    qv_base::qvmDirectionVector16(jitter, uint8_t(qv_base::qvmRandRange(16, 0)));
    x = point.x + jitter.x * 20.0f;
    y = point.y + jitter.y * 20.0f;
    return true;
}

// Finds the nearest idle or patrolling NPC of the owner's faction and gives a point on the way to
// it from which CallForHelp can reach it. All zeros mean that there is no flight.
QvVector3 CAIObject::GetFleePoint() {
    const QvVector3 none{0, 0, 0};
    const SNpcRebirth* rebirth = RebirthRow();
    CGameScene* scene = m_pOwner ? m_pOwner->GetScene() : nullptr;
    if (!rebirth || !scene || rebirth->faction == 0) return none;
    CGameCreature* around[ASSIST_SEARCH_MAX];
    const QvVector3& pos = m_pOwner->GetPos();
    const int32_t found = scene->GetCreaturesAround(int32_t(pos.x), int32_t(pos.y), around, ASSIST_SEARCH_MAX,
                                                    int32_t(FLEE_SEARCH_RADIUS), m_pOwner, SEARCH_FLAGS);
    CGameCreature* ally = nullptr;
    int32_t best = int32_t(FLEE_SEARCH_RADIUS);
    for (int32_t i = 0; i < found; ++i) {
        CGameCreature* c = around[i];
        if (!c->IsNpc() || c->IsDead()) continue;
        CAIObject* ai = c->GetAI();
        if (!ai || !(ai->IsCurrentState(&ai->m_Idle) || ai->IsCurrentState(&ai->m_Patrol))) continue;
        if (AttackFlagOf(c) == 0) continue;
        const SNpcRebirth* theirs = GetNpcRebirthRes(c->GetNpcId());
        if (!theirs || theirs->faction != rebirth->faction) continue;
        const int32_t d = int32_t(Distance(m_pOwner, c));
        if (d < best) {
            best = d;
            ally = c;
        }
    }
    if (!ally) return none;
    const float d = Distance(m_pOwner, ally);
    // The run ends 40 inside the view range: with view 300 and an ally 500 away it is 500 - 260 =
    // 240 long. An ally within 260 is near enough already, so there is no flight.
    const float shortOf = float(rebirth->viewRange - 40);
    if (d - shortOf <= 0.0f) return none;
    m_pOwner->FaceTo(ally->GetPos().x, ally->GetPos().y);
    QvVector3 point = GetFrontPos(pos, m_pOwner->GetDir(), d - shortOf);
    if (!IsAiWalkableAt(scene, point.x, point.y)) point = ally->GetPos();
    return point;
}

// ---- states ----

void CAIObject::CombatEnter() {
    CGameCreature* target = GetHateTarget();
    if (!target) return;
    if (m_pNpc) m_pNpc->CallAIScript("OnEnterBattle", target->GetId());
    const std::vector<int32_t> underlings = m_pOwner->GetUnderlings();
    for (int32_t id : underlings) {
        CGameCreature* underling = FindInScene(id);
        if (!underling || !underling->IsNpc() || underling->IsDead() || underling->GetBoss() != m_pOwner) continue;
        CAIObject* ai = underling->GetAI();
        if (!ai || ai->IsCurrentState(&ai->m_Combat)) continue;
        underling->AddHate(target, 0, 2);
        (void)ai->ChangeState(&ai->m_Combat);
    }
    CallForHelp(target);
}

// The leash comes before the choice of target, so an owner that has gone too far turns back
// whoever it hates. Choice and Attack share the tick because the mode passes between them.
void CAIObject::CombatTick() {
    if (!m_pOwner) return;
    if (IsOwnerOutOfControlRange()) {
        (void)ChangeState(&m_Return);
        return;
    }
    const CObjectAction* action = m_pOwner->GetObjectAction();
    const int32_t type = action ? action->GetActionType() : 0;
    if (type == 4 || type == 5) return;   // a pre-pose or a lead runs
    CGameCreature* target = GetForcedTarget();
    if (!target) {
        target = GetHateTarget();
        if (!target || target->GetAttr().Hp <= 0) {
            // In a dungeon a new enemy is sought before the fight is given up. If FindTarget has
            // one, Combat goes on and the attack waits for the next tick.
            if (m_pOwner->GetDungeonId() != 0 && FindTarget()) return;
            (void)ChangeState(&m_Return);
            return;
        }
    }
    if ((target->IsUser() || target->IsUserPet()) && AttackFlagOf(m_pOwner) == 0) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("Npc %d target is user|pet, but itself cannot be attacked\n", m_pOwner->GetNpcId());
        (void)ChangeState(&m_Return);
        return;
    }
    Attack(target);
}

void CAIObject::ReturnEnter() {
    m_bMayFlee = true;
    if (!m_pOwner) return;
    if (m_pNpc) m_pNpc->ResetOnReturn();
    m_nStuckCount = 0;
    // With a path in a dungeon, the nearest path point becomes the new home if it is closer than
    // the old one. nearest stays at size() when none is, and home is then kept.
    if (m_pOwner->GetDungeonId() != 0 && !m_lstPath.empty()) {
        float best = DistanceToOwner(m_fHomeX, m_fHomeY);
        size_t nearest = m_lstPath.size();
        for (size_t i = 0; i < m_lstPath.size(); ++i) {
            const float d = DistanceToOwner(float(m_lstPath[i].x), float(m_lstPath[i].y));
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        if (nearest < m_lstPath.size()) {
            const float x = float(m_lstPath[nearest].x + qv_base::qvmRandRange(70, 0) - 35);
            const float y = float(m_lstPath[nearest].y + qv_base::qvmRandRange(70, 0) - 35);
            m_fHomeX = m_fStartX = m_fDestX = x;
            m_fHomeY = m_fStartY = m_fDestY = y;
            m_nCurrent = nearest;
        }
    }
    // An NPC outside any scene (not placed yet, or leaving) has no way home to walk.
    if (m_pOwner->GetScene()) MoveTo(m_fHomeX, m_fHomeY);
    if (m_pNpc) m_pNpc->CallAIScript("OnLeaveBattle", 0);
    const std::vector<int32_t> underlings = m_pOwner->GetUnderlings();
    for (int32_t id : underlings) {
        CGameCreature* underling = FindInScene(id);
        CAIObject* ai = underling && underling->IsNpc() ? underling->GetAI() : nullptr;
        if (ai) (void)ai->ChangeState(&ai->m_Follow);
    }
}

void CAIObject::RunawayEnter() {
    if (m_pNpc && m_pNpc->GetAi() && OwnerWalking()) m_pNpc->CallAIScript("OnRunaway", 0);
}

// Waits for the walk to end, then calls the allies near the new place and fights on. m_bMayFlee is
// false by now, so SelectTarget does not choose flight again before the owner returns.
void CAIObject::RunawayTick() {
    if (!m_pOwner || !m_pOwner->GetAi() || OwnerWalking()) return;
    if (CGameCreature* target = GetHateTarget()) CallForHelp(target);
    (void)ChangeState(&m_Combat);
}
