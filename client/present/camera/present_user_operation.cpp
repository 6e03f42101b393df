/*
 * Turns mouse and command events into actions of the local player, or into events and requests for
 * the rest of the client. The broadcast given to Init calls OnMouse and the Event_ handlers, while
 * Tick has to be called regularly because it drives following, latching and replay. Ground walks
 * go through UserMoveTo, which either starts the move or leaves an entry through PushAction for
 * Tick to replay once the player is idle. The press time, the pressed creature and the latch flag
 * connect the mouse handler with Tick. The present, broadcast and host are borrowed pointers, so
 * Uninit must run before they go away.
 */
#include "present_user_operation.h"

#include "game_creature.h"
#include "game_scene.h"
#include "kbxb_block.h"
#include "kbxb_path_find.h"
#include "kbxb_path_node.h"
#include "kbxb_scene.h"
#include "object_action.h"
#include "object_ai.h"
#include "present.h"
#include "present_log.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

CUserOperation g_UserOperation;
std::map<int32_t, QvPathNodeMgr*> g_mapPathNodeMgr;

namespace {

constexpr int32_t ATTACK_BY_SELECTION = 5;
constexpr int32_t INTERACT_ATTACK = 0x1;
constexpr int32_t INTERACT_LOOT = 0x2;
constexpr int32_t INTERACT_OFFERS = 0x70;   // talk, shop, task
// Shares no bit with the masks above, so the bit tests fail on it anyway. CursorForMask still has
// to compare it whole, or it would fall through to the talk cursor.
constexpr int32_t INTERACT_NONE = 0x10000000;
// Target skills with an id under this give way in Tick to a cached target skill with a higher id:
// 3 yields to 1205.
constexpr int32_t NORMAL_ATTACK_BELOW = 200;
constexpr int32_t SYSTEM_MESSAGE_FLAGS = 17;
constexpr int32_t AUTO_WALK_MESSAGE_FLAGS = 18;

// Indexes a table with one slot per cache type, so type must be 0 to 3; PushAction refuses
// anything else first. The larger number is replayed first: a move is 3, a skill on a target 2, a
// skill at a position 1.
int32_t PriorityOf(int32_t type) {
    static constexpr int32_t kPriority[action_cache_total] = {0, 3, 2, 1};
    return kPriority[type];
}

}  // namespace

CUserOperation::~CUserOperation() { m_pBroadcast = nullptr; }

// Uses the clock set by SetClock, or the engine tick when there is none. The value may wrap, so
// callers compare times only by unsigned subtraction.
uint32_t CUserOperation::Now() const { return m_pNow != nullptr ? m_pNow() : qv_base::qvNowTick; }

// Looked up at each use instead of being stored, so a change of local player takes effect at once.
// Null before Init and after Uninit.
CGameCreature* CUserOperation::User() const { return m_pPresent != nullptr ? m_pPresent->GetUser() : nullptr; }

// Without a present or an input the cursor reads as normal, so OnMouse does not skip the click on
// its account.
int32_t CUserOperation::Cursor() const {
    IPresentInput* input = m_pPresent != nullptr ? m_pPresent->GetInput() : nullptr;
    return input != nullptr ? input->GetCursorShape() : CURSOR_NORMAL;
}

void CUserOperation::SetCursor(int32_t shape) {
    if (IPresentInput* input = m_pPresent != nullptr ? m_pPresent->GetInput() : nullptr) input->SetCursorShape(shape);
}

bool CUserOperation::IsWalkable(const float point[3]) const {
    return m_pPresent != nullptr && m_pPresent->IsWalkable(qv_base::QvVector3(point[0], point[1], point[2]));
}

// May be called again: the present and host are replaced, but listeners are added only while no
// broadcast is held, so no handler is registered twice. A null or uninitialized broadcast still
// gives true; the object then just receives no events.
bool CUserOperation::Init(CPresent* present, qv_base::QvEventBroadcast* broadcast, IUserOperationHost* host) {
    if (!PRESENT_CHECK(present != nullptr, "pPresent", "CUserOperation::Init")) return false;
    m_pPresent = present;
    m_pHost = host;
    if (broadcast != nullptr && broadcast->IsInitialized() && m_pBroadcast == nullptr) {
        m_pBroadcast = broadcast;
        broadcast->AddListener(&g_evMouse, this, &CUserOperation::OnMouse);
        broadcast->AddListener(&g_evSitOrStand, this, &CUserOperation::Event_SitOrStand);
        broadcast->AddListener(&g_evVUV_VidwDropItem, this, &CUserOperation::Event_ViewDropItem);
        broadcast->AddListener(&g_evUserAutoWalk, this, &CUserOperation::Event_UserAutoWalk);
        broadcast->AddListener(&g_evOnShortcut, this, &CUserOperation::Event_OnShortcut);
        broadcast->AddListener(&g_evMouseMoveOnCre, this, &CUserOperation::Event_MouseMoveOnCre);
        broadcast->AddListener(&g_evMouseMoveLeaveCre, this, &CUserOperation::Event_MouseMoveLeaveCre);
    }
    return true;
}

bool CUserOperation::Uninit() {
    while (GetRegistrations().IsLinked()) {
        // Takes the head of the registration list each time and releases it through the broadcast
        // stored in the record itself. ReleaseRecord has to unlink the record, since the loop ends
        // only when the list is empty.
        auto* record = static_cast<qv_base::QvEventListener*>(GetRegistrations().m_pNext->m_pOwner);
        record->m_pBroadcast->ReleaseRecord(record);
    }
    m_pBroadcast = nullptr;
    m_pPresent = nullptr;
    m_pHost = nullptr;
    m_vecActionCache.clear();
    m_pPressedCre = nullptr;
    // Press time and latch are both reset so that a Tick after a new Init does not go on following
    // the mouse.
    m_dwGroundPressTime = 0;
    m_bContinuousWalk = false;
    return true;
}

// The hit type decides what target points to: a creature, or three floats for a ground point. A
// null target for either is refused before any state changes; other hit types pass with neither
// set.
bool CUserOperation::OnMouse(int32_t kind, int32_t hitType, void* target) {
    static const char* const op = "CUserOperation::OnMouse";
    const uint32_t now = Now();
    CGameCreature* user = User();
    const int32_t cursor = Cursor();
    // Skipping leaves out only the switch. The code after it still runs, so a release under an
    // area cursor clears the recorded press and a left press still ends a latched walk.
    const bool skip = cursor == CURSOR_AREA || cursor == CURSOR_AREA_ITEM || cursor == CURSOR_CANNOT_AREA ||
                      user == nullptr;
    CGameCreature* cre = nullptr;
    const float* point = nullptr;
    if (hitType == MOUSE_HIT_CREATURE) {
        cre = static_cast<CGameCreature*>(target);
        if (!PRESENT_CHECK(cre != nullptr, "pGameCre", op)) return false;
    } else if (hitType == MOUSE_HIT_GROUND) {
        point = static_cast<const float*>(target);
        if (!PRESENT_CHECK(point != nullptr, "pvVoid", op)) return false;
    }
    if (!skip) {
        switch (kind) {
            case MOUSE_LDOWN:
                if (cre != nullptr) {
                    // A press on a creature only records it; selection waits for a release on the
                    // same one. The pointer is compared later but not read through.
                    m_pPressedCre = cre;
                } else if (point != nullptr) {
                    IPresentInput* input = m_pPresent->GetInput();
                    // Leaves the switch only, so a latched walk is still stopped below.
                    if (input != nullptr && input->IsDraggingWidget()) break;
                    m_pPressedCre = nullptr;
                    m_vGroundPressPos = qv_base::QvVector3(point[0], point[1], point[2]);
                    // The ruling clock never reads 0, which marks "no press".
                    m_dwGroundPressTime = now != 0 ? now : 1;
                    // Starts the follow interval anew, so the first follow-up move comes a full
                    // interval after the press and not right behind the move sent here.
                    m_dwFollowElapsed = 0;
                    if (IsWalkable(point)) (void)UserMoveTo(point[0], point[1]);
                }
                break;
            case MOUSE_LUP:
                if (cre != nullptr) {
                    if (cre != user && cre == m_pPressedCre && m_pBroadcast != nullptr)
                        m_pBroadcast->SendEvent(&g_evTargetCreature, cre->GetId());
                } else if (point != nullptr && m_pPressedCre == nullptr) {
                    // Distance is measured from the last release that was let through, not from
                    // the press. A press itself is not throttled.
                    const float dx = point[0] - m_vLastMovePos.x;
                    const float dy = point[1] - m_vLastMovePos.y;
                    // Unsigned difference: the throttle holds across the clock's wrap.
                    const bool recent = m_bMoved && now - m_dwLastMoveTime < MOVE_THROTTLE_MS;
                    // Both limits must hold to skip. With 300 ms between releases, 100 units apart
                    // gives 10000, under 65536, and is dropped; 300 units gives 90000 and goes
                    // through.
                    if (recent && dx * dx + dy * dy < MOVE_THROTTLE_DISTANCE * MOVE_THROTTLE_DISTANCE) break;
                    m_vLastMovePos = qv_base::QvVector3(point[0], point[1], point[2]);
                    m_dwLastMoveTime = now;
                    // Until the first release the stored time and position are only zeros; this
                    // flag keeps them from throttling a real click.
                    m_bMoved = true;
                    if (IsWalkable(point)) (void)UserMoveTo(point[0], point[1]);
                }
                break;
            // A right press on the ground stores null, so a later release over a creature does not
            // match it.
            case MOUSE_RDOWN: m_pPressedCre = cre; break;
            case MOUSE_RUP:
                if (cre != nullptr && cre != user && cre == m_pPressedCre) {
                    // The target event goes first because the attack event carries only a constant
                    // and no creature id.
                    if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evTargetCreature, cre->GetId());
                    const int32_t flags = cre->GetInteractiveFlags(user->GetId());
                    // Attack comes before loot and loot before the offers, so one click leads to
                    // one of them: flags 0x11 attack and send no interaction request.
                    if ((flags & INTERACT_ATTACK) != 0) {
                        if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evAttackTarget, ATTACK_BY_SELECTION);
                    } else if ((flags & INTERACT_LOOT) != 0 && flags != INTERACT_NONE) {
                        // To the corpse, then its drops are asked for ("VUV_VidwDropItem").
                        if (auto* walk = static_cast<SACMoveTo_XX*>(user->GetAi()->AddCommand(AI_MoveTo_XX))) {
                            // The command is already queued when AddCommand returns it, so its
                            // arrival action and target are filled in afterwards; null means there
                            // is nothing to fill in.
                            walk->m_nArrivalAction = SACMoveTo_XX::ARRIVE_VIEW_DROPS;
                            walk->m_nTargetId = cre->GetId();
                        }
                    } else if ((flags & INTERACT_OFFERS) != 0) {
                        (void)SendRemoteEvent(0, &g_evQV_C2S_Interactive, cre->GetId());
                    }
                }
                break;
            default: break;
        }
    }
    // Runs after the switch on purpose of order: a ground press has already sent its move, and the
    // clear action of a latched walk follows it.
    if (kind == MOUSE_LDOWN) {
        StopContinuousWalk();
    } else if (kind == MOUSE_LUP) {
        // Ends following unless the walk has latched, as Tick goes on while either the press time
        // or the latch is set.
        m_dwGroundPressTime = 0;
        m_pPressedCre = nullptr;
    } else if (kind == MOUSE_RUP) {
        m_pPressedCre = nullptr;
    }
    return true;
}

// Does nothing unless a walk is latched, so each left press can call it. Otherwise it drops the
// latch, restores the cursor and replaces the player's action with ACT_Clear, which the host is
// told about only if the action was really set.
bool CUserOperation::StopContinuousWalk() {
    if (!m_bContinuousWalk) return true;
    m_bContinuousWalk = false;
    SetCursor(CURSOR_NORMAL);
    CGameCreature* user = User();
    if (user != nullptr && user->GetObjectAction() != nullptr) {
        CAction* action = user->GetObjectAction()->Set(ACT_Clear, 0);
        if (action != nullptr && m_pHost != nullptr) m_pHost->SendUserAction(user, action);
    }
    return true;
}

// True means the move has begun; false means it was put in the cache, which also happens when
// there is no user or no action object.
bool CUserOperation::UserMoveTo(float x, float y) {
    CGameCreature* user = User();
    CObjectAction* actions = user != nullptr ? user->GetObjectAction() : nullptr;
    if (PRESENT_CHECK(user != nullptr, "pUser", "CUserOperation::UserMoveTo") && actions != nullptr) {
        if (CActionMoveTo* move = actions->MoveTo(x, y, 0)) {
            if (m_pHost != nullptr) m_pHost->SendUserAction(user, move);
            // A started move overrides older intentions: AI commands such as a walk to a corpse,
            // cached requests and the attack target are all dropped, so none of them pulls the
            // player away again.
            if (CObjectAi* ai = user->GetAi()) ai->Clear();
            m_vecActionCache.clear();
            if (m_pHost != nullptr) m_pHost->ClearAttackTarget();
            return true;
        }
    }
    // Priority and time stay unset here because PushAction fills in both.
    SActionCache entry;
    entry.eType = action_cache_move;
    entry.fX = x;
    entry.fY = y;
    (void)PushAction(entry);
    return false;
}

bool CUserOperation::PushAction(const SActionCache& entry) {
    if (!PRESENT_CHECK(entry.eType >= 0 && entry.eType < action_cache_total, "ActionCache.eType < action_cache_total",
                       "CUserOperation::PushAction"))
        return false;
    // Works on a copy so that the caller's priority and time are ignored: the priority follows
    // from the type and the age counts from now.
    SActionCache copy = entry;
    copy.nPriority = PriorityOf(entry.eType);
    copy.dwTime = Now();
    // Evicts before inserting, which keeps the size at the limit, and picks by age alone whatever
    // the priority. With now at 5, an entry stamped 0xFFFFFFFE has age 7 and counts as older than
    // one stamped 1, with age 4.
    if (m_vecActionCache.size() >= MAX_ACTION_CACHE) {
        // The oldest request goes first (unsigned ages: right across the wrap).
        auto oldest = std::max_element(m_vecActionCache.begin(), m_vecActionCache.end(),
                                       [&](const SActionCache& a, const SActionCache& b) {
                                           return copy.dwTime - a.dwTime < copy.dwTime - b.dwTime;
                                       });
        m_vecActionCache.erase(oldest);
    }
    // After every entry of the same or a higher priority: the order stays
    // highest first, equal ones in push order.
    auto at = std::find_if(m_vecActionCache.begin(), m_vecActionCache.end(),
                           [&](const SActionCache& e) { return e.nPriority < copy.nPriority; });
    // A priority 2 entry pushed into 3, 2, 2, 1 lands just before the 1. When nothing is lower,
    // the position is the end and the entry is appended.
    m_vecActionCache.insert(at, copy);
    return true;
}

// Works in a fixed order: follow the mouse, latch the walk, then replay the cache. False means
// there is no present or no user, and nothing was done.
bool CUserOperation::Tick(int32_t ms) {
    static const char* const op = "CUserOperation::Tick";
    if (!PRESENT_CHECK(m_pPresent != nullptr, "m_pPresent", op)) return false;
    CGameCreature* user = User();
    if (!PRESENT_CHECK(user != nullptr, "pUser", op)) return false;

    if (m_dwGroundPressTime != 0 || m_bContinuousWalk) {
        // A negative ms counts as zero; converted to unsigned it would be huge and trigger a move
        // at once. At 16 ms a tick the interval passes on the 33rd tick, with 528.
        m_dwFollowElapsed += ms > 0 ? uint32_t(ms) : 0u;
        if (m_dwFollowElapsed > FOLLOW_MS) {
            m_dwFollowElapsed = 0;
            qv_base::QvVector3 ground;
            // Steers only over walkable ground with no creature under the mouse; otherwise the
            // player keeps the last destination until the next interval.
            if (m_pPresent->GetMouseGroundPos(&ground, GROUND_PICK_MASK) && m_pPresent->GetMouseOnCre() == nullptr &&
                m_pPresent->IsWalkable(ground))
                (void)UserMoveTo(ground.x, ground.y);
        }
    }
    // Measured by the clock since the press, not by summed tick times, and strictly more than 2000
    // ms. After latching, the walk outlives the button release and ends with the next left press.
    if (!m_bContinuousWalk && m_pHost != nullptr && m_pHost->IsLeftButtonHeld() && m_dwGroundPressTime != 0 &&
        Now() - m_dwGroundPressTime > LATCH_MS) {
        m_bContinuousWalk = true;
        SetCursor(CURSOR_KEEP_WALK);
    }

    CObjectAction* actions = user->GetObjectAction();
    // No action object counts as no action, so the cache can still be replayed through the host.
    const int32_t current = actions != nullptr ? actions->GetActionType() : ACT_None;
    // A player with an AI command in progress is not free, even if no action runs at this moment.
    const bool aiIdle = user->GetAi() == nullptr || user->GetAi()->GetCurrentCommand() == nullptr;
    if ((current == ACT_None || current == ACT_Clear) && aiIdle && !m_vecActionCache.empty()) {
        // Copied, because the cache is cleared before the entry is used.
        SActionCache entry = m_vecActionCache.front();
        if (entry.eType == action_cache_skill_target && entry.nSkillId < NORMAL_ATTACK_BELOW) {
            // A real skill wins over a queued normal attack.
            for (const SActionCache& e : m_vecActionCache)
                if (e.eType == action_cache_skill_target && e.nSkillId > entry.nSkillId) entry = e;
        }
        // One entry is replayed and the rest are discarded with it. Clearing must come before the
        // switch: a refused UserMoveTo pushes a new entry, which would otherwise be lost.
        m_vecActionCache.clear();
        // Only the chosen entry's age counts: 9999 ms is still replayed, 10000 is not.
        if (Now() - entry.dwTime >= CACHE_LIFE_MS) return true;
        switch (entry.eType) {
            case action_cache_move: (void)UserMoveTo(entry.fX, entry.fY); break;
            case action_cache_skill_target:
                // The target is kept by id and looked up only now, since the creature may have
                // gone while the request waited. A null result is passed on to UseSkill.
                if (m_pHost != nullptr) m_pHost->UseSkill(entry.nSkillId, m_pHost->FindCreature(entry.nTargetId));
                break;
            case action_cache_skill_pos:
                if (m_pHost != nullptr) m_pHost->UseSkill(entry.nSkillId, entry.fX, entry.fY);
                break;
            default: break;
        }
    }
    return true;
}

bool CUserOperation::Event_SitOrStand(int32_t value) {
    if (value == 2) return true;
    CGameCreature* user = User();
    CObjectAction* actions = user != nullptr ? user->GetObjectAction() : nullptr;
    if (actions == nullptr) return true;
    CAction* action = nullptr;
    // Checked first, so a seated player can get up whatever the later conditions say; those only
    // bar sitting down.
    if (actions->GetActionType() == ACT_Sit) {
        action = actions->Set(ACT_Clear, 0);
    } else if (user->IsDead()) {
        return true;
    } else if (user->IsInBattle()) {
        if (m_pHost != nullptr) m_pHost->SystemMessage("sit_err_msg", SYSTEM_MESSAGE_FLAGS);
    } else if (actions->GetActionType() == ACT_Practice) {
        if (m_pHost != nullptr) m_pHost->SystemMessage("sit_err_msg2", SYSTEM_MESSAGE_FLAGS);
    } else if (user->GetRideItemId() != 0) {
        if (m_pHost != nullptr) m_pHost->SystemMessage("sit_err_msg3", SYSTEM_MESSAGE_FLAGS);
    } else {
        action = actions->Set(ACT_Sit, 0);
    }
    if (action != nullptr && m_pHost != nullptr) m_pHost->SendUserAction(user, action);
    return true;
}

bool CUserOperation::Event_ViewDropItem(void* creature, int32_t id) {
    auto* cre = static_cast<CGameCreature*>(creature);
    // Only the local player's own event leads to a request; the same event for another creature is
    // ignored but still answered with true.
    if (cre == nullptr || !cre->IsUser() || cre != User()) return true;
    (void)SendRemoteEvent(0, &g_evQV_C2S_ViewDropItem, id);
    return true;
}

void CUserOperation::AutoWalkFailed() {
    if (m_pHost != nullptr) m_pHost->SystemMessage("msg_atuo_walk2", AUTO_WALK_MESSAGE_FLAGS);
}

bool CUserOperation::Event_UserAutoWalk(float x, float y) {
    static const char* const op = "CUserOperation::Event_UserAutoWalk";
    CGameCreature* user = User();
    CGameScene* gameScene = user != nullptr ? user->GetScene() : nullptr;
    KbxScene* scene = gameScene != nullptr ? gameScene->GetKbxScenePtr() : nullptr;
    if (!PRESENT_CHECK(user != nullptr, "pUser", op) || !PRESENT_CHECK(gameScene != nullptr, "pUser->m_scene", op) ||
        !PRESENT_CHECK(scene != nullptr, "pKbxScene", op)) {
        AutoWalkFailed();
        return false;
    }
    int32_t ux = 0, uy = 0, tx = 0, ty = 0;
    scene->WorldToCell(user->GetPos().x, user->GetPos().y, &ux, &uy);
    scene->WorldToCell(x, y, &tx, &ty);
    KbxPathFind& paths = scene->GetPathFind();
    // Widened before subtracting, so distant cells cannot overflow the difference.
    const int64_t ax = std::llabs(int64_t(tx) - ux), ay = std::llabs(int64_t(ty) - uy);
    // A near target is walked directly, but only if the short path search also succeeds. Otherwise
    // the search for a path node below takes over.
    if (ax < NEAR_WALK_CELLS && ay < NEAR_WALK_CELLS &&
        paths.FindPath(ux, uy, tx, ty, NEAR_WALK_STEPS, false, true, 255)) {
        (void)UserMoveTo(x, y);
        return true;
    }
    KbxBlock* block = scene->GetBlock(ux / 2, uy / 2);
    KbxBlockMap* blockMap = block != nullptr ? block->GetBlockMap() : nullptr;
    // Uses find, not the index operator, which would insert a null manager for an unknown scene.
    auto it = g_mapPathNodeMgr.find(gameScene->GetSceneId());
    const std::vector<QvPathNode*>* nodes = nullptr;
    // The order matters: the last check reads blockMap and the iterator, and evaluation stops at
    // the first failure. It also assigns nodes, so the pointer is set once all four have passed.
    if (!PRESENT_CHECK(block != nullptr, "pBlock", op) || !PRESENT_CHECK(blockMap != nullptr, "pBlockMap", op) ||
        !PRESENT_CHECK(it != g_mapPathNodeMgr.end() && it->second != nullptr,
                       "itPathNodeMgr != g_mapPathNodeMgr.end()", op) ||
        !PRESENT_CHECK((nodes = it->second->GetBlockNodes(blockMap->m_byId)) != nullptr, "pvecPathNode", op)) {
        AutoWalkFailed();
        return false;
    }
    int64_t best = INT64_MAX;
    const QvPathNode* bestNode = nullptr;
    for (const QvPathNode* node : *nodes) {
        if (node == nullptr) continue;
        // 64-bit squares: far cells cannot wrap into near ones.
        const int64_t dx = int64_t(node->m_iX) - ux, dy = int64_t(node->m_iY) - uy;
        const int64_t d = dx * dx + dy * dy;
        // Comparing distance first spares path searches for nodes that cannot win, and on a tie
        // the earlier node stays.
        if (d >= best) continue;
        // A node becomes the best only when it can be reached, so a close but walled-in one does
        // not hide a farther usable one.
        if (!paths.FindPath(ux, uy, node->m_iX, node->m_iY, NODE_WALK_STEPS, false, true, 255)) continue;
        best = d;
        bestNode = node;
    }
    if (bestNode == nullptr) {
        AutoWalkFailed();
        return false;
    }
    (void)SendRemoteEvent(0, &g_evuser_auto_walk, bestNode->m_iId, x, y);
    return true;
}

int32_t CUserOperation::CursorForMask(int32_t mask) {
    // Zero needs this test too, because the last return takes every remaining mask as talk, for
    // example 0x4.
    if (mask == INTERACT_NONE || mask == 0) return CURSOR_NORMAL;
    if ((mask & INTERACT_ATTACK) != 0) return CURSOR_ATTACK;
    if ((mask & INTERACT_LOOT) != 0) return CURSOR_LOOT;
    return CURSOR_TALK;
}

bool CUserOperation::Event_MouseMoveOnCre(void* creature) {
    auto* cre = static_cast<CGameCreature*>(creature);
    CGameCreature* user = User();
    const int32_t shape = Cursor();
    // An area cursor, a drag or the latched walk stay as they are.
    if (cre == nullptr || user == nullptr || cre == user ||
        (shape != CURSOR_NORMAL && shape != CURSOR_ATTACK && shape != CURSOR_TALK && shape != CURSOR_LOOT))
        return true;
    SetCursor(CursorForMask(cre->GetInteractiveFlags(user->GetId())));
    return true;
}

bool CUserOperation::Event_MouseMoveLeaveCre(void*) {
    const int32_t shape = Cursor();
    // Resets only the shapes that hovering sets, so an area cursor or the latched walk's cursor
    // survives leaving a creature.
    if (shape == CURSOR_ATTACK || shape == CURSOR_TALK || shape == CURSOR_LOOT) SetCursor(CURSOR_NORMAL);
    return true;
}
