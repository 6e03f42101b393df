#pragma once
// CUserOperation (g_UserOperation): the local player's mouse input and a few
// command events turned into game actions: selection, attack, interaction
// requests, moves (at once, following the held left button, or latched into
// a continuous walk after two seconds), the action cache of requests that
// wait until the player is free, sitting, the view-drop request and the
// automatic walk to a far point. Network requests go through the object's
// remote sender; the skill client, the sync client and the chat through the
// host the client installs. Main thread only.
#include "qv_object.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <map>
#include <vector>

class CAction;
class CGameCreature;
class CPresent;
class QvPathNodeMgr;
namespace qv_base {
class QvEventBroadcast;
}

enum EActionCacheType : int32_t {
    action_cache_none = 0,
    action_cache_move = 1,
    action_cache_skill_target = 2,
    action_cache_skill_pos = 3,
    action_cache_total = 4,
};

struct SActionCache {
    int32_t eType = action_cache_none;
    int32_t nSkillId = 0;
    int32_t nTargetId = 0;
    float fX = 0.0f;
    float fY = 0.0f;
    int32_t nPriority = 0;
    uint32_t dwTime = 0;
};

// What the user operation asks of the client beyond the presentation.
class IUserOperationHost {
public:
    virtual ~IUserOperationHost() = default;
    // The sync client's request to the server of an action the player began.
    virtual void SendUserAction(CGameCreature* user, CAction* action) = 0;
    // The skill client forgets the target it attacks.
    virtual void ClearAttackTarget() = 0;
    virtual void UseSkill(int32_t skillId, CGameCreature* target) = 0;
    virtual void UseSkill(int32_t skillId, float x, float y) = 0;
    virtual CGameCreature* FindCreature(int32_t objectId) = 0;
    // The language text of key as a system message with these chat flags.
    virtual void SystemMessage(const char* key, int32_t flags) = 0;
    virtual bool IsLeftButtonHeld() const = 0;
};

// Path-node managers by scene id (the scene tables fill it); borrowed.
extern std::map<int32_t, QvPathNodeMgr*> g_mapPathNodeMgr;

class CUserOperation : public qv_base::QvObject {
public:
    // Moves from left releases closer than this in time and distance are skipped.
    static constexpr uint32_t MOVE_THROTTLE_MS = 512;
    static constexpr float MOVE_THROTTLE_DISTANCE = 256.0f;
    static constexpr uint32_t FOLLOW_MS = 512;
    static constexpr uint32_t LATCH_MS = 2000;
    static constexpr uint32_t CACHE_LIFE_MS = 10000;
    // The cache holds at most this many requests; a push into a full cache
    // drops the oldest first.
    static constexpr size_t MAX_ACTION_CACHE = 8;
    static constexpr int32_t NEAR_WALK_STEPS = 20;
    static constexpr int32_t NODE_WALK_STEPS = 60;
    static constexpr int32_t NEAR_WALK_CELLS = 1024;

    CUserOperation() = default;
    ~CUserOperation() override;
    CUserOperation(const CUserOperation&) = delete;
    CUserOperation& operator=(const CUserOperation&) = delete;

    // The host may be null (nothing is asked of the client then).
    bool Init(CPresent* present, qv_base::QvEventBroadcast* broadcast, IUserOperationHost* host);
    bool Uninit();
    bool Tick(int32_t ms);
    void SetClock(uint32_t (*now)()) { m_pNow = now; }

    bool OnMouse(int32_t kind, int32_t hitType, void* target);
    bool UserMoveTo(float x, float y);
    bool PushAction(const SActionCache& entry);
    void ClearActionCache() { m_vecActionCache.clear(); }
    const std::vector<SActionCache>& GetActionCache() const { return m_vecActionCache; }
    bool StopContinuousWalk();
    bool IsContinuousWalk() const { return m_bContinuousWalk; }

    bool Event_SitOrStand(int32_t value);
    bool Event_ViewDropItem(void* creature, int32_t id);
    bool Event_UserAutoWalk(float x, float y);
    bool Event_OnShortcut(int32_t, int32_t, void*, void*) { return true; }
    // The cursor over a creature follows what it offers the user (its
    // interaction mask): attack, loot, or the talk cursor for a dialogue, a
    // door or a pick-up; nothing offered, or leaving it, gives the normal one.
    bool Event_MouseMoveOnCre(void* creature);
    bool Event_MouseMoveLeaveCre(void* creature);
    // The cursor shape for an interaction mask.
    static int32_t CursorForMask(int32_t mask);

private:
    uint32_t Now() const;
    CGameCreature* User() const;
    void SetCursor(int32_t shape);
    int32_t Cursor() const;
    bool IsWalkable(const float point[3]) const;
    void AutoWalkFailed();

    CPresent* m_pPresent = nullptr;
    qv_base::QvEventBroadcast* m_pBroadcast = nullptr;
    IUserOperationHost* m_pHost = nullptr;
    uint32_t (*m_pNow)() = nullptr;
    bool m_bContinuousWalk = false;
    uint32_t m_dwFollowElapsed = 0;
    // Highest priority first; equal priorities in push order.
    std::vector<SActionCache> m_vecActionCache;
    CGameCreature* m_pPressedCre = nullptr;
    uint32_t m_dwGroundPressTime = 0;
    qv_base::QvVector3 m_vGroundPressPos{0, 0, 0};
    uint32_t m_dwLastMoveTime = 0;
    bool m_bMoved = false;
    qv_base::QvVector3 m_vLastMovePos{0, 0, 0};
};

extern CUserOperation g_UserOperation;
