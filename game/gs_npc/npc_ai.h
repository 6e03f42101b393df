#pragma once
// The AI of an NPC: the small state machine under every AI (CState,
// CStateTm<T>, CFsm) and the AI object (CAIObject) with its fifteen states,
// its messages, and its walks (idle wandering, patrol, the way home). The
// creature's damage rules ask the machine about "Duel", "Return" and "Combat"
// by name. Times are whole seconds of the engine clock (qvNowSeconds); random
// draws use the engine's generator. Main thread only.
#include "qvm_vertex.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CAIMgr;
class CGameCreature;
class CGameNpc;
class CGameScene;
struct SNpc;
struct SNpcRebirth;

// One state of a machine. Its name is a static text; the enter time is the
// time of the last request to change to it.
class CState {
public:
    CState() = default;
    virtual ~CState() = default;
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;

    virtual void OnEnter() {}
    virtual void OnTick() {}
    virtual void OnLeave() {}

    uint32_t GetEnterTime() const { return m_dwEnterTime; }
    void SetEnterTime(uint32_t seconds) { m_dwEnterTime = seconds; }
    const char* GetName() const { return m_szName; }

protected:
    uint32_t m_dwEnterTime = 0;
    const char* m_szName = "init";
};

// A state whose enter, tick and leave are members of an owner. The members
// may be virtual, so a derived owner changes the state by overriding them.
template <class T>
class CStateTm : public CState {
public:
    using Member = void (T::*)();
    CStateTm() = default;
    void Bind(const char* name, T* owner, Member enter, Member tick, Member leave) {
        m_szName = name;
        m_pOwner = owner;
        m_pfnEnter = enter;
        m_pfnTick = tick;
        m_pfnLeave = leave;
    }
    void OnEnter() override { Call(m_pfnEnter); }
    void OnTick() override { Call(m_pfnTick); }
    void OnLeave() override { Call(m_pfnLeave); }

private:
    void Call(Member member) {
        if (m_pOwner && member) (m_pOwner->*member)();
    }
    T* m_pOwner = nullptr;
    Member m_pfnEnter = nullptr;
    Member m_pfnTick = nullptr;
    Member m_pfnLeave = nullptr;
};

// A machine with a current, a pending and a previous state. A change is only
// requested; the next Update carries it out (leave, enter, then the new
// state's first tick), so no state's code runs in the middle of another's.
// The states are members of the machine or of its derived class.
class CFsm {
public:
    CFsm();
    virtual ~CFsm() = default;
    CFsm(const CFsm&) = delete;
    CFsm& operator=(const CFsm&) = delete;

    // Carries out a waiting change, then ticks the current state.
    virtual void Update();
    virtual void InitOnEnter() {}
    virtual void InitOnTick() {}
    virtual void InitOnLeave() {}
    // Called by the AI manager before it deletes the machine.
    virtual void OnRelease() {}

    // Requests the state (stamping its enter time now); a change still
    // waiting is carried out first. Always true; a null state is refused.
    bool ChangeState(CState* state);
    // Pointer equality: a pending state is not current yet.
    bool IsCurrentState(const CState* state) const { return state && state == m_pCurrent; }
    // By name (the damage rules' questions); false for a null name.
    bool IsCurrentState(const char* name) const;
    // Requests the named state among the machine's states; false when none has the name.
    bool ChangeState(const char* name);
    CState* FindState(const char* name) const;

    CState* GetCurrentState() const { return m_pCurrent; }
    CState* GetPendingState() const { return m_pPending; }
    CState* GetPreviousState() const { return m_pPrevious; }
    const char* GetCurrentStateName() const { return m_pCurrent->GetName(); }
    CState& GetInitState() { return m_InitState; }

    CFsm& GetFsm() { return *this; }
    const CFsm& GetFsm() const { return *this; }

protected:
    // Makes a state findable by its name (at most MAX_NAMED_STATES).
    void AddNamedState(CState* state);

private:
    static constexpr int MAX_NAMED_STATES = 16;
    CStateTm<CFsm> m_InitState;
    CState* m_pCurrent = nullptr;
    CState* m_pPending = nullptr;
    CState* m_pPrevious = nullptr;
    CState* m_apNamed[MAX_NAMED_STATES] = {};
    int m_nNamed = 0;
};

// A message the AI manager derives from a game event: the type (1001 to
// 1019), the argument count and up to three argument words (object ids
// mostly, looked up when the message is handled).
struct SAiMessage {
    int32_t m_nType = 0;
    int32_t m_nCount = 0;
    int32_t m_anArgs[3] = {0, 0, 0};
};

enum : int32_t {
    AI_MSG_KILL = 1001,
    AI_MSG_BEATTACKED = 1002,
    AI_MSG_MASTER_BEATTACKED = 1003,
    AI_MSG_BEDAMAGED = 1004,
    AI_MSG_CRE_BEHEALED = 1005,
    AI_MSG_PET_ATTACK = 1006,
    AI_MSG_PET_RETURN = 1007,
    AI_MSG_INTERACTIVE = 1008,
    AI_MSG_BOSS_BEATTACKED = 1009,
    AI_MSG_BOSS_BEKILLED = 1010,
    AI_MSG_UNDERLING_BEATTACKED = 1012,
    AI_MSG_UNDERLING_BEKILLED = 1013,
    AI_MSG_CAPTOR_BEATTACKED = 1014,
    AI_MSG_PRE_BEPICKED = 1015,
    AI_MSG_PRE_BEOPENED = 1016,
    AI_MSG_PRE_BETAMED = 1017,
    AI_MSG_BEOPENED = 1018,
    AI_MSG_ITEM_DROPED = 1019,
};
// The message's name ("" for 1014, null for a type that is no message).
const char* GetAiMessageName(int32_t type);
// The argument count the type needs; -1 for a type that is no message.
int32_t GetAiMessageArgCount(int32_t type);

// One point of a patrol path: world units, and its 1-based place in the path as read.
struct SAiPathPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t index = 0;
};

// What the AI needs to know of one of the creature's skills: the release
// fields of its class row.
struct SAiSkillInfo {
    int32_t targetType = 0;   // 0 at the caster, 1 at a creature, 2 at a position
    int32_t benefit = 0;      // 0 hostile, 1 beneficial
    int32_t targetCount = 0;
    int32_t targetRange = 0;
    int32_t poseTime = 0;     // ms
};

// What the AI asks of the world around it: walks, the walking question, the
// AI script's global functions and the creature's skills. The AI manager
// installs the game's; the default walks through the creature's action
// object, calls no script and asks the creature's skill container and the
// installed skill operator.
class IAiEnvironment {
public:
    virtual ~IAiEnvironment() = default;
    // Starts a walk of the creature to (x, y).
    virtual void MoveTo(CGameCreature* creature, float x, float y);
    // Whether the creature's current action is a walk.
    virtual bool IsWalking(const CGameCreature* creature) const;
    // The script's global function with integer arguments.
    virtual void CallScript(const char* function, std::span<const int32_t> args);
    // False when the creature has no such skill.
    virtual bool GetSkillInfo(CGameCreature* creature, int32_t skillId, SAiSkillInfo& out);
    // The container's use check on a creature target, or on the point when
    // target is null, with extra range.
    virtual bool CanUseSkill(CGameCreature* creature, int32_t skillId, CGameCreature* target, float x, float y,
                             int32_t extraRange);
    // The container's weapon-attack check for the weapon skill.
    virtual bool CanUseNormalAttack(CGameCreature* creature, int32_t weaponType);
    // The pre-act time of the skill in ms (0 without the skill).
    virtual int32_t GetSkillPreTime(CGameCreature* creature, int32_t skillId);
    // The skill operator's release at a creature (or at the point when
    // target is null); true when a release started.
    virtual bool ReleaseSkill(CGameCreature* creature, int32_t skillId, CGameCreature* target, float x, float y);
    // The creature carries the effect.
    virtual bool HasEffect(CGameCreature* creature, int32_t effectId);
};
// Borrowed; null restores the default.
void SetAiEnvironment(IAiEnvironment* environment);
IAiEnvironment& GetAiEnvironment();

// The AI settings: the freeze time of a new AI in seconds and the chance in
// percent that an idle NPC walks on a tick. The installed AI manager's
// (read from its ini); without one the values set here (10 and 10).
void SetAiFreezeTime(uint32_t seconds);
uint32_t GetAiFreezeTime();
void SetAiMoveRate(int32_t percent);
int32_t GetAiMoveRate();

// Points at distance from a position along a facing (which need not be
// normalised): ahead, behind, and to the right (the facing turned clockwise
// seen from +Z) and left.
qv_base::QvVector3 GetFrontPos(const qv_base::QvVector3& pos, const qv_base::QvVector3& dir, float distance);
qv_base::QvVector3 GetBackPos(const qv_base::QvVector3& pos, const qv_base::QvVector3& dir, float distance);
qv_base::QvVector3 GetRightPos(const qv_base::QvVector3& pos, const qv_base::QvVector3& dir, float distance);
qv_base::QvVector3 GetLeftPos(const qv_base::QvVector3& pos, const qv_base::QvVector3& dir, float distance);

// The walk cells a closed door blocks (bit 0x80 on its line and the rows
// beside it, bit 0x20 on the rows behind it) set or cleared; nothing without
// a door or a scene, and points outside the grid are skipped.
void SetDoorCells(CGameCreature* door);
void ClearDoorCells(CGameCreature* door);

// The walk test of the AI: false for a blocked walk cell (bit 0 without
// 0x40); true elsewhere, also outside the grid.
bool IsAiWalkableAt(const CGameScene* scene, float x, float y);

// The attack modes SelectTarget decides and Attack carries out.
enum : int32_t {
    AI_ATTACK_NONE = 0,
    AI_ATTACK_CLOSE_IN = 2,
    AI_ATTACK_NORMAL = 3,
    AI_ATTACK_SKILL = 4,
    AI_ATTACK_FLEE = 5,
};

class CAIObject : public CFsm {
public:
    static constexpr float CHASE_MIN_DISTANCE = 30.0f;
    static constexpr int32_t STUCK_STEPS = 20;
    static constexpr float FLEE_SEARCH_RADIUS = 1000.0f;
    static constexpr float RANDOM_WALK_DISTANCE = 80.0f;
    static constexpr float HOME_RADIUS = 180.0f;
    static constexpr float PATROL_ARRIVAL = 20.0f;
    static constexpr float RETURN_ARRIVAL = 30.0f;
    static constexpr uint32_t RETURN_GIVE_UP = 10;

    // The owner is kept for the damage rules; SetOwner binds it.
    CAIObject(std::string aiType, CGameCreature* owner, CGameCreature* master);
    ~CAIObject() override;

    void InitOnTick() override;

    // The states' members, three per state in the states' order.
    virtual void IdleEnter() {}
    virtual void IdleTick();
    virtual void IdleLeave() {}
    virtual void CombatEnter();
    virtual void CombatTick();
    virtual void CombatLeave() {}
    virtual void ReturnEnter();
    virtual void ReturnTick();
    virtual void ReturnLeave();
    virtual void RunawayEnter();
    virtual void RunawayTick();
    virtual void RunawayLeave() {}
    virtual void FollowEnter() {}
    virtual void FollowTick() {}
    virtual void FollowLeave() {}
    virtual void PatrolEnter() {}
    virtual void PatrolTick();
    virtual void PatrolLeave() {}
    virtual void InteractiveEnter() {}
    virtual void InteractiveTick() {}
    virtual void InteractiveLeave() {}
    virtual void BlastEnter() {}
    virtual void BlastTick() {}
    virtual void BlastLeave() {}
    virtual void TalkEnter();
    virtual void TalkTick();
    virtual void TalkLeave() {}
    virtual void SpecialEnter();
    virtual void SpecialTick();
    virtual void SpecialLeave() {}
    virtual void WaitEnter() {}
    virtual void WaitTick();
    virtual void WaitLeave() {}
    virtual void DuelEnter();
    virtual void DuelTick();
    virtual void DuelLeave();
    virtual void LootEnter() {}
    virtual void LootTick() {}
    virtual void LootLeave() {}
    virtual void OnEnter() {}
    virtual void OnTick() {}
    virtual void OnLeave() {}
    virtual void OffEnter() {}
    virtual void OffTick() {}
    virtual void OffLeave() {}

    // False while disabled or frozen (a freeze that ran out is cleared), and
    // without a living owner.
    virtual bool CanTick();
    // Binds the NPC: freeze for the freeze time, home and home direction from
    // its place. Kinds extend it.
    virtual bool SetOwner(CGameNpc* owner);
    // The part every kind runs first: false (dropped) when disabled or
    // without a living owner, or for a known type with the wrong argument
    // count (logged); an attack ends the freeze and reports the first
    // attack; an attack on a captor enters the attacker in the hate list.
    virtual bool OnMessage(const SAiMessage& message);
    // The target to fight now, from the current target and the head of the
    // hate list (the current one kept unless the head's hate beats its hate
    // times 1.1, or 1.3 when the head must be approached); a target that
    // must be approached beyond the control range leaves the hate list and
    // the next is taken. Null also clears the owner's target. The attack
    // mode is the answer's when it returns.
    virtual CGameCreature* GetHateTarget();
    // An ally to help with a beneficial skill, for NPCs that have one.
    virtual CGameCreature* GetForcedTarget();
    virtual CGameCreature* FindTarget() { return nullptr; }
    virtual CGameCreature* FindAssistTarget() { return nullptr; }
    // Decides the attack mode against the target (AI_ATTACK_*); a null
    // target is a program fault (the engine's assertion).
    virtual void SelectTarget(CGameCreature* target, bool assistOnly);
    // Carries out the attack mode against the target.
    virtual void Attack(CGameCreature* target);
    // The owner's allies of its faction within its view range join the
    // fight against the attacker.
    void CallForHelp(CGameCreature* attacker);
    // The point to close in on the target (turning the owner to it); false
    // within 30 units.
    bool GetChasePoint(CGameCreature* target, float& x, float& y);
    // The point view range - 40 short of the nearest idle ally of the
    // faction within 1000 (turning the owner to it); (0, 0) for none.
    qv_base::QvVector3 GetFleePoint();

    // The rebirth row's part of the binding (patrol path and first
    // destination, or the combat start point at home); false without a row.
    bool BindRebirthRow();
    // A new patrol path (an empty one changes nothing). Points outside the
    // scene's walk grid are dropped with a logged error.
    void SetPatrolPath(std::span<const SAiPathPoint> path);
    // Starts a walk of the owner; throws without a scene or AI command queue.
    void MoveTo(float x, float y);
    // (0, 0) when the drawn point is not walkable.
    void GetRandomWalkPoint(float& x, float& y);

    bool IsOutOfAttackRange(const CGameCreature* target) const;
    bool IsOutOfControlRange(const CGameCreature* target) const;
    bool IsOwnerOutOfControlRange() const;

    const std::string& GetType() const { return m_strType; }
    CGameCreature* GetOwner() const { return m_pOwner; }
    CGameNpc* GetOwnerNpc() const { return m_pNpc; }
    CGameCreature* GetMaster() const { return m_pMaster; }
    uint32_t GetFreezeUntil() const { return m_dwFreezeUntil; }
    void SetDisabled(bool on) { m_bDisabled = on; }
    bool IsDisabled() const { return m_bDisabled; }
    void SetPatrolSwitch(bool on) { m_bPatrolSwitch = on; }
    bool GetPatrolSwitch() const { return m_bPatrolSwitch; }
    float GetHomeX() const { return m_fHomeX; }
    float GetHomeY() const { return m_fHomeY; }
    void SetHome(float x, float y) {
        m_fHomeX = x;
        m_fHomeY = y;
    }
    float GetStartX() const { return m_fStartX; }
    float GetStartY() const { return m_fStartY; }
    float GetPatrolDestX() const { return m_fDestX; }
    float GetPatrolDestY() const { return m_fDestY; }
    const std::vector<SAiPathPoint>& GetPatrolPath() const { return m_lstPath; }
    // The current point's place in the path list (not its index); -1 without a path.
    int32_t GetCurrentPathSlot() const { return m_lstPath.empty() ? -1 : int32_t(m_nCurrent); }
    bool MayFlee() const { return m_bMayFlee; }
    int32_t GetAttackMode() const { return m_nAttackMode; }
    void SetAttackMode(int32_t mode) { m_nAttackMode = mode; }
    uint32_t GetChosenSkill() const { return m_dwChosenSkill; }
    const qv_base::QvVector3& GetStoredFleePoint() const { return m_vFleePoint; }
    int32_t GetStuckCount() const { return m_nStuckCount; }
    uint32_t GetLastAttackTime() const { return m_dwLastAttackTime; }
    uint32_t GetLastSkillTime() const { return m_dwLastSkillTime; }

    // The AI manager's list of every live AI object, in creation order; an
    // object unlinks itself when it goes.
    CAIObject* GetNextInList() const { return m_pListNext; }

    CStateTm<CAIObject> m_Idle, m_Combat, m_Return, m_Runaway, m_Follow, m_Patrol, m_Interactive, m_Blast,
        m_Talk, m_Special, m_Wait, m_Duel, m_Loot, m_On, m_Off;

protected:
    friend class CAIMgr;
    // The owner's rebirth and npc.csv rows (null without).
    const SNpcRebirth* RebirthRow() const;
    const SNpc* NpcRow() const;
    // A creature of the owner's scene by object id.
    CGameCreature* FindInScene(int32_t id) const;
    // Releases the chosen skill at its target as the kinds' skill mode does
    // (1 at the target, 2 at the target's place or, with ownPlace, the
    // owner's); false when nothing was released.
    bool ReleaseChosenSkill(CGameCreature* target, bool ownPlace, bool atOwnerForType0);
    // The owner's current AI command is the chosen skill's.
    bool IsCastingChosenSkill() const;
    // One close-in step toward the target; true when it counted as stuck.
    void CloseIn(CGameCreature* target, bool countStuck);
    // The combat start point (and on patrol, home) at the owner's place,
    // unless taken since the last patrol arrival.
    void TakeStartPoint(bool patrol);
    void ChooseFirstDestination();
    float DistanceToOwner(float x, float y) const;
    bool OwnerWalking() const;
    uint32_t Now() const;

    std::string m_strType;
    CGameCreature* m_pOwner;
    CGameNpc* m_pNpc;
    CGameCreature* m_pMaster;
    uint32_t m_dwLastSkillTime = 0;
    uint32_t m_dwFreezeUntil = 0;
    int32_t m_nAttackMode = 0;
    uint32_t m_dwChosenSkill = 0;
    qv_base::QvVector3 m_vFleePoint{0, 0, 0};
    bool m_bMayFlee = true;
    bool m_bPatrolSwitch = false;
    bool m_bDisabled = false;
    float m_fStartX = 0.0f;
    float m_fStartY = 0.0f;
    float m_fDestX = 0.0f;
    float m_fDestY = 0.0f;
    bool m_bArrived = false;
    bool m_bStartTaken = false;
    bool m_bPathEnded = false;   // a path of one point was reached
    std::vector<SAiPathPoint> m_lstPath;
    size_t m_nCurrent = 0;
    uint32_t m_dwLastAttackTime = 0;
    int32_t m_nChosenTargetId = 0;   // the chosen skill's target, by object id
    float m_fLastChaseX = 0.0f;
    float m_fLastChaseY = 0.0f;
    int32_t m_nStuckCount = 0;
    CAIMgr* m_pListMgr = nullptr;
    CAIObject* m_pListPrev = nullptr;
    CAIObject* m_pListNext = nullptr;
    float m_fHomeX = 0.0f;
    float m_fHomeY = 0.0f;
    qv_base::QvVector3 m_vHomeDir{0, 1, 0};
};
