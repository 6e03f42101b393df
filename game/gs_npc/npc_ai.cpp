/*
 * Drives an NPC as a state machine whose states are methods of the AI object. A tick looks for a
 * target, starts a walk or calls a script, and may request another state; the machine's Update
 * then leaves the old state, enters the new one and ticks it. Walks and skill questions pass
 * through a replaceable environment, whose default works on the creature's own action object and
 * skill container. Home, start point and patrol path are shared between the states: idle and
 * return steer by home, the control range is measured from the start point. Bind the owner before
 * its rebirth row, since the row copies the home recorded then.
 */
#include "npc_ai.h"

#include "npc_ai_mgr.h"
#include "game_formula.h"
#include "game_scene.h"
#include "gs_npc.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_release.h"
#include "gs_skill_release_action.h"
#include "kbxb_scene.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qv_math.h"
#include "res_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- state machine ----

CFsm::CFsm() {
    // The handlers are virtual, so the calls reach a derived machine's overrides. The current
    // state is set here and replaced only by a non-null request, so Update needs no null check.
    m_InitState.Bind("init", this, &CFsm::InitOnEnter, &CFsm::InitOnTick, &CFsm::InitOnLeave);
    m_pCurrent = &m_InitState;
}

// A requested state gets its enter and its first tick in the same Update. A request made during
// that first tick waits for the next Update or the next ChangeState.
void CFsm::Update() {
    if (m_pPending) {
        m_pCurrent->OnLeave();
        m_pCurrent = m_pPending;
        // Cleared before OnEnter, so a change requested by the enter handler is recorded as a new
        // request instead of being wiped afterwards.
        m_pPending = nullptr;
        m_pCurrent->OnEnter();
    }
    m_pCurrent->OnTick();
}

// With a request still waiting, this call runs that state's enter and first tick on the spot, so
// the caller must be ready for those side effects.
bool CFsm::ChangeState(CState* state) {
    if (!state) return false;
    // An earlier request is carried out whole before the new one is recorded.
    if (m_pPending) Update();
    m_pPrevious = m_pCurrent;
    m_pPending = state;
    // The time is stamped at the request, not at OnEnter, so a timeout measured from it includes
    // the wait for the next Update.
    state->SetEnterTime(qv_base::qvNowSeconds);
    return true;
}

bool CFsm::IsCurrentState(const char* name) const { return name && std::strcmp(m_pCurrent->GetName(), name) == 0; }

// "init" is answered apart because it is never put in the named list. Names are compared exactly,
// case included, and the first match wins.
CState* CFsm::FindState(const char* name) const {
    if (!name) return nullptr;
    if (std::strcmp(name, "init") == 0) return const_cast<CStateTm<CFsm>*>(&m_InitState);
    for (int i = 0; i < m_nNamed; ++i)
        if (std::strcmp(m_apNamed[i]->GetName(), name) == 0) return m_apNamed[i];
    return nullptr;
}

bool CFsm::ChangeState(const char* name) { return ChangeState(FindState(name)); }

// A null state or one past the sixteenth is ignored without a report; such a state still works by
// pointer but cannot be found by name.
void CFsm::AddNamedState(CState* state) {
    if (state && m_nNamed < MAX_NAMED_STATES) m_apNamed[m_nNamed++] = state;
}

// ---- messages ----

namespace {
struct SMsgInfo {
    int32_t type;
    const char* name;
    int32_t count;
};
// The count is what OnMessage checks an incoming message against. Type 1011 has no row, so it gets
// a null name and a count of -1.
constexpr SMsgInfo kMessages[] = {
    {1001, "msg_kill", 2},
    {1002, "msg_beattacked", 2},
    {1003, "msg_master_beattacked", 2},
    {1004, "msg_bedamaged", 3},
    {1005, "msg_cre_behealed", 3},
    {1006, "msg_pet_attack", 3},
    {1007, "msg_pet_return", 1},
    {1008, "msg_interactive", 2},
    {1009, "msg_boss_beattacked", 2},
    {1010, "msg_boss_bekilled", 2},
    {1012, "msg_underling_beattacked", 2},
    {1013, "msg_underling_bekilled", 2},
    {1014, "", 2},
    {1015, "msg_pre_bepicked", 2},
    {1016, "msg_pre_beopened", 2},
    {1017, "msg_pre_betamed", 1},
    {1018, "msg_beopened", 2},
    {1019, "msg_item_droped", 1},
};
const SMsgInfo* FindMessage(int32_t type) {
    for (const SMsgInfo& info : kMessages)
        if (info.type == type) return &info;
    return nullptr;
}

IAiEnvironment g_defaultEnvironment;
// Null means the default environment above is used. The pointer is borrowed, so the installed
// object must outlive its use here.
IAiEnvironment* g_pEnvironment = nullptr;
// This and the move rate below are read and written only while no AI manager is installed.
uint32_t g_dwFreezeTime = 10;
int32_t g_nMoveRate = 10;
}  // namespace

const char* GetAiMessageName(int32_t type) {
    const SMsgInfo* info = FindMessage(type);
    return info ? info->name : nullptr;
}

int32_t GetAiMessageArgCount(int32_t type) {
    const SMsgInfo* info = FindMessage(type);
    return info ? info->count : -1;
}

// ---- environment and settings ----

void IAiEnvironment::MoveTo(CGameCreature* creature, float x, float y) {
    // A creature that is null or has no action object is passed over, and the walk's result is
    // dropped; a caller can only ask IsWalking afterwards.
    if (CObjectAction* action = creature ? creature->GetObjectAction() : nullptr) (void)action->MoveTo(x, y, 0);
}

bool IAiEnvironment::IsWalking(const CGameCreature* creature) const {
    const CObjectAction* action = creature ? creature->GetObjectAction() : nullptr;
    return action && action->GetActionType() == ACT_MoveTo;
}

void IAiEnvironment::CallScript(const char* function, std::span<const int32_t> args) {
    // The state callbacks go to the AI manager's script; an error there is the script's and is logged.
    if (const char* error = CallAIScriptFunction(function, args))
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Call AIScript Func %s Error: %s\n", function, error);
}

namespace {
// Gives one null answer for no creature, no container and no skill. A non-null result therefore
// proves that the creature and its container exist, which the callers below rely on.
CSkillInstance* FindSkill(CGameCreature* creature, int32_t skillId) {
    CSkillContainer* skills = creature ? creature->GetSkills() : nullptr;
    return skills ? skills->GetSkill(skillId) : nullptr;
}
}  // namespace

// On false the output is left untouched, so the caller must not read it.
bool IAiEnvironment::GetSkillInfo(CGameCreature* creature, int32_t skillId, SAiSkillInfo& out) {
    CSkillInstance* skill = FindSkill(creature, skillId);
    const CSkillClass* row = skill ? skill->GetSkillClass() : nullptr;
    if (!row) return false;
    const SReleaseParam& param = row->m_ReleaseParam;
    out.targetType = param.TargetType;
    out.benefit = param.Benefit;
    out.targetCount = param.TargetCount;
    out.targetRange = param.TargetRange;
    out.poseTime = param.PoseTime;
    return true;
}

bool IAiEnvironment::CanUseSkill(CGameCreature* creature, int32_t skillId, CGameCreature* target, float x, float y,
                                 int32_t extraRange) {
    // Kind 1 aims at a creature and kind 2 at a point; x and y are ignored when a target is given.
    CSkillInstance* skill = FindSkill(creature, skillId);
    if (!skill) return false;
    SReleaseTarget where;
    if (target) {
        where.m_nKind = 1;
        where.m_pCreature = target;
    } else {
        where.m_nKind = 2;
        where.m_fPos[0] = x;
        where.m_fPos[1] = y;
    }
    // The creature and its container are used unchecked because FindSkill already went through
    // both.
    return creature->GetSkills()->CanUseSkill(skill, &where, extraRange, 0);
}

bool IAiEnvironment::CanUseNormalAttack(CGameCreature* creature, int32_t weaponType) {
    CSkillContainer* skills = creature ? creature->GetSkills() : nullptr;
    return skills && skills->CanAttackWithSkill(weaponType);
}

int32_t IAiEnvironment::GetSkillPreTime(CGameCreature* creature, int32_t skillId) {
    CSkillInstance* skill = FindSkill(creature, skillId);
    return skill ? creature->GetSkills()->UseSkill_PreTime(skill) : 0;
}

bool IAiEnvironment::HasEffect(CGameCreature* creature, int32_t effectId) {
    CSkillContainer* skills = creature ? creature->GetSkills() : nullptr;
    return skills && skills->FindEffect(effectId);
}

bool IAiEnvironment::ReleaseSkill(CGameCreature* creature, int32_t skillId, CGameCreature* target, float x,
                                  float y) {
    ISkillOperator* op = GetSkillOperator();
    // The operator takes a 16-bit id. Without the upper limit the cast would wrap: 70000 would
    // release skill 4464.
    if (!op || !creature || skillId < 0 || skillId > 0xFFFF) return false;
    // The operator reports no answer: a release it was handed counts as started.
    op->ReleaseSkill(creature, uint16_t(skillId), target, x, y);
    return true;
}

void SetAiEnvironment(IAiEnvironment* environment) { g_pEnvironment = environment; }
IAiEnvironment& GetAiEnvironment() { return g_pEnvironment ? *g_pEnvironment : g_defaultEnvironment; }

// With a manager installed the value goes to it alone and the local one keeps its old number; the
// getter chooses its source by the same test.
void SetAiFreezeTime(uint32_t seconds) {
    if (CAIMgr* mgr = GetInstalledAIMgr())
        mgr->SetFreezeTime(int32_t(seconds));
    else
        g_dwFreezeTime = seconds;
}
uint32_t GetAiFreezeTime() {
    const CAIMgr* mgr = GetInstalledAIMgr();
    return mgr ? uint32_t(mgr->GetFreezeTime()) : g_dwFreezeTime;
}
// Follows the same rule as the freeze time: the manager's value if one is installed, otherwise the
// local one.
void SetAiMoveRate(int32_t percent) {
    if (CAIMgr* mgr = GetInstalledAIMgr())
        mgr->SetMoveRate(percent);
    else
        g_nMoveRate = percent;
}
int32_t GetAiMoveRate() {
    const CAIMgr* mgr = GetInstalledAIMgr();
    return mgr ? mgr->GetMoveRate() : g_nMoveRate;
}

// ---- geometry ----

namespace {
using qv_base::QvVector3;
// The length test must come before Normalize, because a zero vector has no length to divide by.
QvVector3 Unit(const QvVector3& dir) {
    QvVector3 unit = dir;
    // A zero facing has no direction: the point stays where it is.
    if (unit.LengthSquared() <= 0.0f) return {0, 0, 0};
    (void)unit.Normalize();
    return unit;
}
// The cross product with +Z turns the facing clockwise: facing (0, 1, 0) gives (1, 0, 0), the
// right-hand side.
QvVector3 Side(const QvVector3& dir) { return Unit(dir).Cross(QvVector3{0, 0, 1}); }
}  // namespace

// The facing is normalised first, so its length does not matter: from (100, 100) facing (0, 2, 0),
// distance 80 gives (100, 180). With a zero facing all four functions return the position itself.
QvVector3 GetFrontPos(const QvVector3& pos, const QvVector3& dir, float distance) { return pos + Unit(dir) * distance; }
QvVector3 GetBackPos(const QvVector3& pos, const QvVector3& dir, float distance) { return pos - Unit(dir) * distance; }
QvVector3 GetRightPos(const QvVector3& pos, const QvVector3& dir, float distance) { return pos + Side(dir) * distance; }
QvVector3 GetLeftPos(const QvVector3& pos, const QvVector3& dir, float distance) { return pos - Side(dir) * distance; }

// Without a scene or its grid data there is nothing to test, and the point counts as walkable.
bool IsAiWalkableAt(const CGameScene* scene, float x, float y) {
    const KbxScene* data = scene ? scene->GetKbxScenePtr() : nullptr;
    return !data || data->IsBlockedAt(x, y, 255) != 0;
}

namespace {
// Setting and clearing compute the cells afresh from the door's present place and facing. A door
// must therefore stand and face the same way at both calls, or the clear misses cells that were
// set.
void MarkDoorCells(CGameCreature* door, bool on) {
    CGameScene* scene = door ? door->GetScene() : nullptr;
    if (!scene) return;
    const QvVector3 pos = door->GetPos();
    const QvVector3 dir = door->GetDir();
    struct Row {
        float offset;
        bool block;
    };
    // Offsets run along the facing, negative ones behind the door. The row at -20 appears twice
    // because it gets both the block and the mark.
    static constexpr Row kRows[] = {{0, true}, {20, true}, {-20, true}, {-20, false}, {-40, false}, {-60, false}};
    for (const Row& row : kRows) {
        const QvVector3 centre = GetFrontPos(pos, dir, row.offset);
        for (int i = 0; i < 12; ++i) {
            // Twelve steps of 20 reach 220 units to each side, so a row is 440 wide. At step 0
            // left and right are the same point, which is harmlessly written twice.
            const float d = 20.0f * float(i);
            for (const QvVector3& p : {GetLeftPos(centre, dir, d), GetRightPos(centre, dir, d)}) {
                // Points outside the grid have no cell; the setters skip them.
                if (row.block)
                    (void)scene->SetCellBlockAt(p.x, p.y, on);
                else
                    (void)scene->SetCellMarkAt(p.x, p.y, on);
            }
        }
    }
}
}  // namespace

void SetDoorCells(CGameCreature* door) { MarkDoorCells(door, true); }
void ClearDoorCells(CGameCreature* door) { MarkDoorCells(door, false); }

// ---- AI object ----

CAIObject::CAIObject(std::string aiType, CGameCreature* owner, CGameCreature* master)
    : m_strType(std::move(aiType)), m_pOwner(owner), m_pNpc(dynamic_cast<CGameNpc*>(owner)), m_pMaster(master) {
    // Fifteen states fit the sixteen named slots. A new state must be bound below and listed here
    // to be found by name.
    CStateTm<CAIObject>* states[] = {&m_Idle, &m_Combat, &m_Return, &m_Runaway, &m_Follow,
                                     &m_Patrol, &m_Interactive, &m_Blast, &m_Talk, &m_Special,
                                     &m_Wait, &m_Duel, &m_Loot, &m_On, &m_Off};
    // The text is what FindState and IsCurrentState compare, so renaming a state breaks whoever
    // asks for it by name.
    m_Idle.Bind("Idle", this, &CAIObject::IdleEnter, &CAIObject::IdleTick, &CAIObject::IdleLeave);
    m_Combat.Bind("Combat", this, &CAIObject::CombatEnter, &CAIObject::CombatTick, &CAIObject::CombatLeave);
    m_Return.Bind("Return", this, &CAIObject::ReturnEnter, &CAIObject::ReturnTick, &CAIObject::ReturnLeave);
    m_Runaway.Bind("Runaway", this, &CAIObject::RunawayEnter, &CAIObject::RunawayTick, &CAIObject::RunawayLeave);
    m_Follow.Bind("Follow", this, &CAIObject::FollowEnter, &CAIObject::FollowTick, &CAIObject::FollowLeave);
    m_Patrol.Bind("Patrol", this, &CAIObject::PatrolEnter, &CAIObject::PatrolTick, &CAIObject::PatrolLeave);
    m_Interactive.Bind("Interactive", this, &CAIObject::InteractiveEnter, &CAIObject::InteractiveTick,
                       &CAIObject::InteractiveLeave);
    m_Blast.Bind("Blast", this, &CAIObject::BlastEnter, &CAIObject::BlastTick, &CAIObject::BlastLeave);
    m_Talk.Bind("Talk", this, &CAIObject::TalkEnter, &CAIObject::TalkTick, &CAIObject::TalkLeave);
    m_Special.Bind("Special", this, &CAIObject::SpecialEnter, &CAIObject::SpecialTick, &CAIObject::SpecialLeave);
    m_Wait.Bind("Wait", this, &CAIObject::WaitEnter, &CAIObject::WaitTick, &CAIObject::WaitLeave);
    m_Duel.Bind("Duel", this, &CAIObject::DuelEnter, &CAIObject::DuelTick, &CAIObject::DuelLeave);
    m_Loot.Bind("Loot", this, &CAIObject::LootEnter, &CAIObject::LootTick, &CAIObject::LootLeave);
    // These three are the handlers of the "On" state and not the hooks of CState; the AI object
    // derives from CFsm, which has no members of those names.
    m_On.Bind("On", this, &CAIObject::OnEnter, &CAIObject::OnTick, &CAIObject::OnLeave);
    m_Off.Bind("Off", this, &CAIObject::OffEnter, &CAIObject::OffTick, &CAIObject::OffLeave);
    for (CStateTm<CAIObject>* state : states) AddNamedState(state);
}

// Takes the object out of the manager's list, which would otherwise keep a pointer to a destroyed
// AI.
CAIObject::~CAIObject() {
    if (m_pListMgr) m_pListMgr->Unlink(this);
}

uint32_t CAIObject::Now() const { return qv_base::qvNowSeconds; }

// The first Update only requests Idle; the second one enters it and runs its first tick.
void CAIObject::InitOnTick() { (void)ChangeState(&m_Idle); }

// Changes state as well as answering: an expired freeze is reset to 0, which stands for "not
// frozen". Frozen at second 100 for 10 seconds, the AI is refused at 109 and may tick at 110.
bool CAIObject::CanTick() {
    if (m_bDisabled) return false;
    if (m_dwFreezeUntil != 0) {
        if (m_dwFreezeUntil > Now()) return false;
        m_dwFreezeUntil = 0;
    }
    return m_pOwner && !m_pOwner->IsDead();
}

// A null owner unbinds both pointers and returns false, leaving the freeze and the home as they
// were.
bool CAIObject::SetOwner(CGameNpc* owner) {
    m_pNpc = owner;
    m_pOwner = owner;
    if (!owner) return false;
    // The freeze time is read once, here; a later change of the setting does not move a freeze
    // already running.
    m_dwFreezeUntil = Now() + GetAiFreezeTime();
    m_fHomeX = owner->GetPos().x;
    m_fHomeY = owner->GetPos().y;
    m_vHomeDir = owner->GetDir();
    return true;
}

bool CAIObject::OnMessage(const SAiMessage& message) {
    if (m_bDisabled || !m_pOwner || m_pOwner->IsDead()) return false;
    const SMsgInfo* info = FindMessage(message.m_nType);
    // Only known types have their count checked: a 1002 message with three arguments is dropped,
    // while a type without a row passes on to the end and returns true.
    if (info && info->count != message.m_nCount) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("[AI Error]Msg %s Format Error\n", info->name);
        return false;
    }
    CGameScene* scene = m_pOwner->GetScene();
    // Creatures are named by id and looked up now: one gone since the event is not touched.
    auto find = [scene](int32_t id) { return scene ? scene->FindCreature(id) : nullptr; };
    if (message.m_nType == AI_MSG_BEATTACKED) {
        // Ending the freeze lets CanTick succeed at once, so a newly bound NPC can answer an
        // attack early.
        m_dwFreezeUntil = 0;
        if (m_pNpc) m_pNpc->CallAIScript("OnFirstBeAttacked", message.m_anArgs[0]);
    } else if (message.m_nType == AI_MSG_CAPTOR_BEATTACKED) {
        // An attacker that has left the scene is skipped, yet the message still counts as handled.
        if (CGameCreature* attacker = find(message.m_anArgs[0])) m_pOwner->AddHate(attacker, 0, 2);
    }
    return true;
}

void CAIObject::MoveTo(float x, float y) {
    // The engine's assertion: a text thrown to the frame's catch.
    if (!m_pOwner || !m_pOwner->GetScene()) qv_base::qvAssertFailed("m_pOwner->m_scene!=NULL", __FILE__, __LINE__);
    if (!m_pOwner->GetAi()) qv_base::qvAssertFailed("m_pOwner->GetAI()", __FILE__, __LINE__);
    // Goes through the environment, so a replacement sees the walks of all AI objects that use
    // this method.
    GetAiEnvironment().MoveTo(m_pOwner, x, y);
}

bool CAIObject::OwnerWalking() const { return m_pOwner && GetAiEnvironment().IsWalking(m_pOwner); }

// Without an owner the answer is 0, which an arrival test would read as "there"; the callers here
// check the owner first.
float CAIObject::DistanceToOwner(float x, float y) const { return m_pOwner ? m_pOwner->GetDistanceTo(x, y) : 0.0f; }

// A null target or a missing owner counts as out of range. With a model radius of 20 and an attack
// range of 50 the limit is 80, and a distance of exactly 80 is still inside.
bool CAIObject::IsOutOfAttackRange(const CGameCreature* target) const {
    if (!target || !m_pOwner) return true;
    const SNpc* row = GetNpcRes(m_pOwner->GetNpcId());
    const float range = target->GetModelRadius() + float(row ? row->attRange : 0) + 10.0f;
    return m_pOwner->GetDistanceTo(target->GetPos().x, target->GetPos().y) > range;
}

// Measures from the owner to the target. Without a rebirth row the range is 0, so a target at any
// distance is out.
bool CAIObject::IsOutOfControlRange(const CGameCreature* target) const {
    if (!target || !m_pOwner) return true;
    const SNpcRebirth* row = GetNpcRebirthRes(m_pOwner->GetNpcId());
    return m_pOwner->GetDistanceTo(target->GetPos().x, target->GetPos().y) > float(row ? row->controlRange : 0);
}

// Measures from the start point, not from home or the target, so that point must be taken before a
// fight begins.
bool CAIObject::IsOwnerOutOfControlRange() const {
    if (!m_pOwner) return true;
    const SNpcRebirth* row = GetNpcRebirthRes(m_pOwner->GetNpcId());
    return DistanceToOwner(m_fStartX, m_fStartY) > float(row ? row->controlRange : 0);
}

// ---- base states ----

void CAIObject::TalkEnter() {
    if (!m_pNpc) return;
    // Queued commands and running effects are stopped before the related NPCs are told. The script
    // gets the related NPC's ids first, then this NPC's.
    if (CObjectAi* queue = m_pNpc->GetAi()) queue->Clear();
    if (CSkillContainer* skills = m_pNpc->GetSkills()) (void)skills->BreakAllEffects(false);
    for (const SRelatedNpc& related : m_pNpc->GetRelatedNpcs()) {
        const int32_t args[] = {related.m_nObjectId, related.m_nNpcId, m_pNpc->GetId(), m_pNpc->GetNpcId(),
                                int32_t(Now())};
        GetAiEnvironment().CallScript("OnTalk_toRelated", args);
    }
}

// Requests no other state, so the talk lasts until something else changes the state.
void CAIObject::TalkTick() {
    if (!m_pOwner) return;
    const int32_t args[] = {m_pOwner->GetId(), m_pOwner->GetNpcId(), int32_t(Now())};
    GetAiEnvironment().CallScript("OnTalk", args);
}

void CAIObject::SpecialEnter() {
    if (m_pOwner && m_pOwner->GetAi()) m_pOwner->GetAi()->Clear();
}

void CAIObject::SpecialTick() {
    if (!m_pOwner) return;
    const int32_t args[] = {m_pOwner->GetId(), m_pOwner->GetNpcId(), int32_t(Now())};
    GetAiEnvironment().CallScript("OnSpecialState", args);
}

// Needs an owner; the callers check it. Off patrol only the start point moves and home stays. On
// patrol home moves too, so the way back leads to where the path was left. The flag holds that
// point until the next arrival, so fights in a row cannot drag it along.
void CAIObject::TakeStartPoint(bool patrol) {
    const float x = m_pOwner->GetPos().x;
    const float y = m_pOwner->GetPos().y;
    if (!patrol) {
        m_fStartX = x;
        m_fStartY = y;
        return;
    }
    if (m_bStartTaken) return;
    m_fStartX = m_fHomeX = x;
    m_fStartY = m_fHomeY = y;
    m_bStartTaken = true;
}

void CAIObject::WaitTick() {
    if (!m_pOwner) return;
    // FindTarget is asked only when the hate list gives nothing.
    if (!GetHateTarget() && !FindTarget()) return;
    const SNpcRebirth* row = GetNpcRebirthRes(m_pOwner->GetNpcId());
    // Must precede the change to Combat, since the control range is measured from this point. A
    // missing row counts as no patrol.
    TakeStartPoint(row && row->isPatrol);
    (void)ChangeState(&m_Combat);
}

// The NPC's duel is its AI being in "Duel" (what the damage rules ask); the
// opponent's id is set by the script and cleared when the duel ends.
void CAIObject::DuelEnter() {
    if (!m_pNpc) return;
    m_pNpc->NotifyRareShowAttribChanged(64);
    m_pNpc->CallAIScript("OnStartDuel", m_pNpc->GetDuelOpponentId());
}

void CAIObject::DuelTick() {
    if (!m_pOwner) return;
    CGameCreature* target = GetHateTarget();
    // The duel ends when the target is gone or has no hit points left, or when the owner has
    // strayed too far from the start point. FindTarget is not asked, so no new opponent is
    // searched for.
    if (!target || target->GetAttr().Hp < 1 || IsOwnerOutOfControlRange()) {
        (void)ChangeState(&m_Return);
        return;
    }
    const CObjectAction* action = m_pOwner->GetObjectAction();
    const int32_t type = action ? action->GetActionType() : 0;
    if (type == 4 || type == 5) return;   // a pre-pose or a lead runs
    Attack(target);
}

void CAIObject::DuelLeave() {
    if (!m_pNpc) return;
    m_pNpc->NotifyRareShowAttribChanged(64);
    const int32_t maxHp = m_pNpc->GetAttr().MaxHp.Get();
    // The product is taken in 64 bits: 30,000,000 hit points times 100 overflows 32 bits, and of a
    // maximum of 40,000,000 it gives 75. A maximum of 0 yields 0 instead of a division by zero.
    const int32_t percent = maxHp > 0 ? int32_t(int64_t(m_pNpc->GetAttr().Hp) * 100 / maxHp) : 0;
    m_pNpc->CallAIScript("OnEndDuel", percent, m_pNpc->GetDuelOpponentId());
    // Cleared last, because the script call above still passes the opponent's id.
    m_pNpc->SetDuelOpponentId(0);
}

void CAIObject::ReturnLeave() {
    // Restores the facing recorded by SetOwner, whichever way the walk home ended.
    if (m_pOwner) m_pOwner->SetDir(m_vHomeDir);
}

// ---- movement ----

void CAIObject::GetRandomWalkPoint(float& x, float& y) {
    // The owner is used unchecked, so the caller must have tested it, as IdleTick does.
    const QvVector3 pos = m_pOwner->GetPos();
    const QvVector3 dir = m_pOwner->GetDir();
    QvVector3 point;
    switch (qv_base::qvmRand() % 4) {
    case 0: point = GetFrontPos(pos, dir, RANDOM_WALK_DISTANCE); break;
    case 1: point = GetBackPos(pos, dir, RANDOM_WALK_DISTANCE); break;
    case 2: point = GetLeftPos(pos, dir, RANDOM_WALK_DISTANCE); break;
    default: point = GetRightPos(pos, dir, RANDOM_WALK_DISTANCE); break;
    }
    if (!IsAiWalkableAt(m_pOwner->GetScene(), point.x, point.y)) {
        // (0, 0) is the signal for "no point", which IdleTick recognises and then starts no walk;
        // no second direction is drawn.
        x = y = 0.0f;
        return;
    }
    x = point.x;
    y = point.y;
}

void CAIObject::ChooseFirstDestination() {
    if (m_lstPath.empty() || !m_pOwner) return;
    m_nCurrent = 0;
    // Outside a dungeon the path begins at its first point. Inside one it begins at the nearest
    // point, and the strict comparison below keeps the earlier of two equally near ones.
    if (m_pOwner->GetDungeonId() == 0) {
        m_fDestX = float(m_lstPath[0].x);
        m_fDestY = float(m_lstPath[0].y);
        return;
    }
    float best = DistanceToOwner(float(m_lstPath[0].x), float(m_lstPath[0].y));
    for (size_t i = 1; i < m_lstPath.size(); ++i) {
        const float d = DistanceToOwner(float(m_lstPath[i].x), float(m_lstPath[i].y));
        if (d < best) {
            best = d;
            m_nCurrent = i;
        }
    }
    // The shifted point is what PatrolTick tests for arrival on its first pass, before it sets a
    // destination of its own.
    m_fDestX = float(m_lstPath[m_nCurrent].x + qv_base::qvmRandRange(70, 0) - 35);
    m_fDestY = float(m_lstPath[m_nCurrent].y + qv_base::qvmRandRange(70, 0) - 35);
}

void CAIObject::SetPatrolPath(std::span<const SAiPathPoint> path) {
    if (path.empty()) return;
    std::vector<SAiPathPoint> kept;
    kept.reserve(path.size());
    // Without a scene there is no grid to test against, and the points are all kept.
    CGameScene* scene = m_pOwner ? m_pOwner->GetScene() : nullptr;
    for (const SAiPathPoint& point : path) {
        int32_t cx = 0;
        int32_t cy = 0;
        // A point off the walk grid could never be reached: it is dropped.
        if (scene && !scene->PosToCell(float(point.x), float(point.y), &cx, &cy)) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("Patrol point %d (%d, %d) of npc %d is outside the scene\n", point.index, point.x,
                           point.y, m_pOwner->GetNpcId());
            continue;
        }
        // A kept point retains the index it was given, so indexes may have gaps while slots in the
        // list do not.
        kept.push_back(point);
    }
    // If no point survives, the old path and its flags stay in force.
    if (kept.empty()) return;
    m_bArrived = false;
    // Lets a new path be walked even when an earlier path of one point had already ended.
    m_bPathEnded = false;
    // The path must be in place before the destination is chosen, since that reads the stored
    // list.
    m_lstPath = std::move(kept);
    ChooseFirstDestination();
}

bool CAIObject::BindRebirthRow() {
    if (!m_pOwner) return false;
    const SNpcRebirth* row = GetNpcRebirthRes(m_pOwner->GetNpcId());
    if (!row) return false;
    if (!row->isPatrol) {
        // Relies on the home that SetOwner recorded.
        m_fStartX = m_fHomeX;
        m_fStartY = m_fHomeY;
        return true;
    }
    // Only switches the patrol on; a row without default patrol leaves the switch as it was.
    if (row->isDefaultPatrol) m_bPatrolSwitch = true;
    m_bArrived = false;
    m_bStartTaken = false;
    std::vector<SAiPathPoint> path;
    path.reserve(row->patrolPath.size());
    for (const SPatrolPoint& p : row->patrolPath) path.push_back({p.x, p.y, p.order});
    // SetPatrolPath keeps the old path when nothing valid is given, so clearing first ensures that
    // a bad row leaves no path instead of a stale one.
    m_lstPath.clear();
    SetPatrolPath(path);
    m_bArrived = false;
    return true;
}

void CAIObject::IdleTick() {
    if (!m_pOwner) return;
    const SNpcRebirth* row = GetNpcRebirthRes(m_pOwner->GetNpcId());
    // Patrol takes precedence: such an NPC leaves Idle before any search for a target, which
    // PatrolTick then does.
    if (row && row->isPatrol) {
        (void)ChangeState(&m_Patrol);
        return;
    }
    if (GetHateTarget() || FindTarget()) {
        // Home is not moved here, so after the fight the NPC still belongs to its old place.
        TakeStartPoint(false);
        (void)ChangeState(&m_Combat);
        return;
    }
    if (!row || row->moveRange == 0) return;
    if (m_pOwner->GetAi() && OwnerWalking()) return;
    // The rate is a percentage: 10 becomes a chance of 0.1 on a tick that gets this far.
    if (!RandomChance(double(GetAiMoveRate()) / 100.0)) return;
    float x = m_fHomeX;
    float y = m_fHomeY;
    // Within 180 units of home a random step is drawn; farther out the walk goes home itself. A
    // step of 80 from 170 may end at 250, and the next walk then leads back.
    if (DistanceToOwner(m_fHomeX, m_fHomeY) <= HOME_RADIUS) GetRandomWalkPoint(x, y);
    // A point with a zero coordinate stands for "no point".
    if (x != 0.0f && y != 0.0f) MoveTo(x, y);
}

void CAIObject::PatrolTick() {
    if (!m_pOwner) return;
    if (m_pOwner->GetTarget() || FindTarget()) {
        TakeStartPoint(true);
        (void)ChangeState(&m_Combat);
        return;
    }
    // With the switch off, no path or an ended path the NPC stands still, but the target search
    // above has already run.
    if (!m_bPatrolSwitch || m_lstPath.empty() || m_bPathEnded) return;
    m_bArrived = DistanceToOwner(m_fDestX, m_fDestY) < PATROL_ARRIVAL;
    if (m_bArrived) {
        // An arrival allows the next fight to take a fresh start point and home.
        m_bStartTaken = false;
        // A reference into the list: it must not be used after the reversal below, when its slot
        // may hold another point.
        const SAiPathPoint& reached = m_lstPath[m_nCurrent];
        // Compares the index as read with the number of kept points: with four points, index 4
        // passes 1 to the script, and index 1 at the end of the way back passes 0.
        const bool last = size_t(reached.index) == m_lstPath.size();
        if (m_pNpc) m_pNpc->CallAIScript("OnArrive", reached.index, last ? 1 : 0);
        if (m_lstPath.size() == 1) {
            // A path of one point: reached once, the NPC stays there.
            m_bPathEnded = true;
            return;
        }
        if (++m_nCurrent >= m_lstPath.size()) {
            // The path is walked back and forth. For A, B, C the slot becomes 3 at C, the list
            // turns to C, B, A, and slot 1 is B. Slot 1 exists because a path of one point has
            // returned above.
            std::reverse(m_lstPath.begin(), m_lstPath.end());
            m_nCurrent = 1;
        }
    }
    m_fDestX = float(m_lstPath[m_nCurrent].x);
    m_fDestY = float(m_lstPath[m_nCurrent].y);
    if (m_pOwner->GetDungeonId() != 0) {
        m_fDestX += float(qv_base::qvmRandRange(70, 0) - 35);
        m_fDestY += float(qv_base::qvmRandRange(70, 0) - 35);
    }
    // A walk under way is not restarted; the destination just set takes effect once the owner
    // stands.
    if (!m_pOwner->GetAi() || !OwnerWalking()) MoveTo(m_fDestX, m_fDestY);
}

void CAIObject::ReturnTick() {
    if (!m_pOwner) return;
    // Counts from the request to return: asked for at second 100, the NPC may still walk at 110
    // and is put at home at 111.
    if (Now() - m_Return.GetEnterTime() > RETURN_GIVE_UP) {
        (void)m_pOwner->SetPosition(m_fHomeX, m_fHomeY);
        (void)ChangeState(&m_Idle);
        return;
    }
    // Arrival is judged only when the owner stands. If it stopped 30 units or more from home, this
    // tick starts no new walk and the time limit above brings it home.
    if (!m_pOwner->GetAi() || OwnerWalking()) return;
    if (DistanceToOwner(m_fHomeX, m_fHomeY) < RETURN_ARRIVAL) (void)ChangeState(&m_Idle);
}
