#pragma once
// Actions and the action controller. An action (CAction and its eleven
// types) is what a creature does with its body now: walking a searched path,
// being put somewhere, sitting, practising, a pose, a skill preparation or
// release, a knock-back. CObjectAction keeps a creature's one current action,
// decides by priority and by the creature's state whether a new one may
// replace it, runs its start step and ticks, ends it, holds back a knock-back
// from the server until it should show, and reads and writes the current
// action in its packet form (type byte, sequence byte, the type's fields;
// little-endian). Actions come from per-type pools (game_pool.h) and are given
// back in one sweep per tick. Main thread only.
#include "kbxb_path_find.h"
#include "qv_smart_ptr.h"

#include <cstdint>
#include <set>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

class CGameCreature;
class CObjectAction;
struct SReleaseParam;

enum EActionType : uint8_t {
    ACT_None = 0,
    ACT_Practice = 1,
    ACT_Sit = 2,
    ACT_PlayPose = 3,
    ACT_PrePose = 4,
    ACT_Lead = 5,
    ACT_Clear = 6,
    ACT_MoveTo = 7,
    ACT_SetPos = 8,
    ACT_Melee = 9,
    ACT_Range = 10,
    ACT_BeatenDown = 11,
    ACT_Max = 12,
};

class CAction {
public:
    CAction() = default;
    virtual ~CAction() = default;
    CAction(const CAction&) = delete;
    CAction& operator=(const CAction&) = delete;

    // Sets the type and the class's own fields to their initial values.
    virtual void Reset() {}
    // Gives up what the action holds before it goes back to its pool.
    virtual void Cleanup() {}
    // The sequence byte, then the type's fields; by the packet's mode.
    virtual bool Serialize(qv_base::QvMemPacket* packet);

    bool IsRunning() const { return m_bRunning != 0; }

    CObjectAction* m_pOwner = nullptr;
    uint8_t m_cType = ACT_None;
    uint8_t m_cSequence = 0;
    uint8_t m_bRunning = 0;
    uint8_t m_bInitialised = 0;
    int32_t m_nPrevType = 0;
    int32_t m_nNextType = 0;
    uint32_t m_dwDuration = 6000;
    uint32_t m_dwElapsed = 0;
    uint8_t m_bView = 0;
    // Set by the client on an action the local user starts itself: its
    // sync system sends it to the server.
    uint8_t m_bSend = 0;
};

class CActionPractice : public CAction {
public:
    void Reset() override;
    bool Serialize(qv_base::QvMemPacket* packet) override;
    uint16_t m_wItemClassId = 0;
    uint8_t m_cItemLevel = 0;
    int8_t m_cPracticeLevel = 0;
};

class CActionSit : public CAction {
public:
    void Reset() override { m_cType = ACT_Sit; }
};

class CActionClear : public CAction {
public:
    void Reset() override { m_cType = ACT_Clear; }
};

class CActionPlayPose : public CAction {
public:
    void Reset() override;
    bool Serialize(qv_base::QvMemPacket* packet) override;
    uint16_t m_wPoseId = 0;
    uint8_t m_bEndless = 0;
};

class CActionPrePose : public CAction {
public:
    void Reset() override;
    bool Serialize(qv_base::QvMemPacket* packet) override;
    uint8_t m_cSourceKind = 0;
    uint16_t m_wId = 0;
    int32_t m_nTargetId = 0;
    float m_fTargetX = 0.0f;
    float m_fTargetY = 0.0f;
};

// One outcome of a release on one target.
struct SActionResult {
    // Target id and flags; the sequence byte is the carrying action's, never sent.
    bool Serialize(qv_base::QvMemPacket* packet);
    int32_t m_nTargetId = 0;
    uint8_t m_cFlags = 0;
    uint8_t m_cSequence = 0;
};

class CActionRelease : public CAction {
public:
    enum : uint8_t { SOURCE_SKILL = 1, SOURCE_ITEM = 3 };
    // The most results a form may carry: the count byte is read as signed.
    static constexpr int32_t MAX_RESULTS = 127;

    void Reset() override;
    void Cleanup() override { m_listResults.clear(); }
    bool Serialize(qv_base::QvMemPacket* packet) override;
    uint8_t m_cSourceKind = 0;
    uint16_t m_wId = 0;
    float m_fTargetX = 0.0f;
    float m_fTargetY = 0.0f;
    std::vector<SActionResult> m_listResults;
    const SReleaseParam* m_pReleaseParam = nullptr;
};

class CActionLead : public CActionRelease {
public:
    void Reset() override;
};

class CActionRange : public CActionRelease {
public:
    void Reset() override;
};

class CActionMelee : public CActionRelease {
public:
    enum : int32_t { MOVE_NONE = 0, MOVE_JUMP = 1, MOVE_DASH = 2 };
    enum : int32_t { PHASE_MOVING = 0, PHASE_DONE = 1 };
    void Reset() override;
    int32_t m_nMoveKind = 0;
    int32_t m_nMovePhase = 0;
};

class CActionMoveTo : public CAction {
public:
    void Reset() override;
    void Cleanup() override { m_pPath = qv_base::SmartPtr<KbxPath>(); }
    bool Serialize(qv_base::QvMemPacket* packet) override;
    float m_fDestX = 0.0f;
    float m_fDestY = 0.0f;
    float m_fSegStartX = 0.0f;
    float m_fSegStartY = 0.0f;
    float m_fSegEndX = 0.0f;
    float m_fSegEndY = 0.0f;
    float m_fSegLength = 0.0f;
    float m_fCovered = 0.0f;
    qv_base::SmartPtr<KbxPath> m_pPath;
};

class CActionSetPos : public CAction {
public:
    void Reset() override;
    bool Serialize(qv_base::QvMemPacket* packet) override;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
};

class CActionBeatenDown : public CAction {
public:
    static constexpr float DECELERATION = 0.00128f;
    void Reset() override;
    bool Serialize(qv_base::QvMemPacket* packet) override;
    int32_t m_nAttackerId = 0;
    float m_fTargetX = 0.0f;
    float m_fTargetY = 0.0f;
    float m_fSpeed = 80.0f;   // units per ms
    float m_fDecel = 0.0f;    // units per ms squared
};

// Priority of each action type when a new action competes with the current one.
int32_t GetActionPriority(int32_t type);

class CObjectAction {
public:
    // The creature is required.
    explicit CObjectAction(CGameCreature* creature);
    virtual ~CObjectAction();
    CObjectAction(const CObjectAction&) = delete;
    CObjectAction& operator=(const CObjectAction&) = delete;

    static bool StaticInit(void* settings);
    static void StaticShutdown();

    // Creates the action and tries to make it current; none when refused.
    // Sequence 0 takes the creature's next sequence number. The caller fills
    // the action's fields at once; its start step runs on the next tick.
    CAction* Set(int32_t type, uint8_t sequence);
    CActionMoveTo* MoveTo(float x, float y, uint8_t sequence);
    CActionPlayPose* PlayPose(uint16_t poseId, uint8_t endless, uint8_t sequence);
    CActionSetPos* SetPos(float x, float y, uint8_t sequence);
    void Stop();
    int32_t GetActionType() const { return m_pAction ? int32_t(m_pAction->m_cType) : int32_t(ACT_None); }
    CAction* GetAction() const { return m_pAction; }
    void Tick(int32_t ms);
    bool Serialize(qv_base::QvMemPacket* packet);
    void SetPending(CAction* action);
    CAction* GetPending() const { return m_pPending; }
    void FlushPending();
    void ApplyPendingKnockback(int32_t attackerId, int32_t result);
    // The presentation's name for the same step: the hit of launcherId (with
    // its damage entry) is shown now, so its pending knock-down starts with it.
    void ApplyPendingBeatenDown(int32_t launcherId, int32_t damage) { ApplyPendingKnockback(launcherId, damage); }
    CGameCreature* GetCreature() const { return m_pGameCre; }

    // Internal steps, public for the AI and for tests of the rules.
    CAction* _CreateAction(int32_t type, uint8_t sequence);
    CAction* _SetAction(CAction* action);
    void _ActionInit(CAction* action);
    void _ActionTick(CAction* action, int32_t ms);
    void _EndAction(CAction* action, CAction* successor);
    void _DeleteEndedActions();
    int32_t GetEndedCount() const { return int32_t(m_ended.size()); }

private:
    void WalkTick(CActionMoveTo* action, int32_t ms);
    void MeleeTick(CActionMelee* action, int32_t ms);
    void KnockbackTick(CActionBeatenDown* action, int32_t ms);
    void FollowBound(float anchorX, float anchorY);
    void EndEffects(CAction* action);

    CGameCreature* m_pGameCre;
    CAction* m_pAction = nullptr;
    std::set<CAction*> m_ended;
    CAction* m_pPending = nullptr;
    uint32_t m_dwPendingTime = 0;
};

// The creature's next action sequence number (1 to 126, then 1 again); 0 without a creature.
uint8_t NextActionSeq(CGameCreature* creature);
// Returns the action to the pool of its type after its Cleanup.
void DestroyAction(CAction* action);
// Counts of the action pools, by type (for tests and statistics).
int32_t GetActionPoolUsed(int32_t type);

// The stop flag first sets the clear action; then puts the creature at (x, y)
// and raises "creature_set_position". False without a creature.
bool SetCreaturePosition(CGameCreature* creature, float x, float y, bool stop);
