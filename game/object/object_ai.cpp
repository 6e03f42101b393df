/*
 * Runs a creature's queue of orders: attack, approach a target, follow, and walk along path nodes.
 * AddCommand places an order by priority, and Tick drives the front one until it stops running. A
 * start step (the Init methods) measures distances, picks a state and issues the walk; the tick
 * methods then move that state on. Clearing m_bInitialised sends a command back through its start
 * step, which is how a moved target or a broken walk is handled. Commands come from typed pools
 * and go back through DestroyAiCommand. SetAiPriorityLookup must come before StaticInit, and
 * StaticInit before the first AddCommand.
 */
#include "object_ai.h"

#include "game_creature.h"
#include "game_event.h"
#include "game_formula.h"
#include "game_log_impl.h"
#include "game_pool.h"
#include "game_scene.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "gs_item_release.h"
#include "gs_skill_release.h"
#include "kbxb_path_node.h"
#include "kbxb_scene.h"
#include "object_action.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_math.h"

#include <algorithm>
#include <cmath>

namespace {
CGameEvent g_evViewDropItem{g_evVUV_VidwDropItem};

// Both lookups stay null until their setters are called. StaticInit then fails, and InitPathWalk
// refuses the walk.
AiPriorityLookup g_pPriorityLookup = nullptr;
ScenePathLookup g_pScenePathLookup = nullptr;
// Indexed by command id and filled by StaticInit. AddCommand reads it without checking that it was
// filled.
SAiCmdPriority s_pAiPriority[AI_Max];

constexpr const char* INIT = "CObjectAi::_AiCommandInit";
constexpr const char* TICK = "CObjectAi::_AiCommandTick";
// Milliseconds that must be exceeded before a target's position is compared again, so a command
// does not look its target up on every tick.
constexpr uint32_t WATCH_MS = 512;
// Slack added to a command's range. The start steps and the ticks use the same sum, so both agree
// on when the creature is close enough.
constexpr float REACH = 30.0f;
constexpr float FOLLOW_GAP = 70.0f;
// Measured centre to centre, while FOLLOW_GAP is measured to the edge of the target's radius.
constexpr float FOLLOW_MAX = 300.0f;
constexpr uint8_t LONG_WALK = 255;

bool ValidId(int32_t id) { return id > AI_None && id < AI_Max; }

// Distance in the x/y plane; height plays no part in any range test here.
float AiDistance(float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    return std::sqrt(dx * dx + dy * dy);
}

SAiCommand* TakeAiCommandOfType(int32_t id) {
    switch (id) {
    case AI_Attack: return CGamePool<SACAttack>::Instance().Take();
    case AI_MoveTo_XX: return CGamePool<SACMoveTo_XX>::Instance().Take();
    case AI_Follow: return CGamePool<SACFollow>::Instance().Take();
    case AI_MoveTo: return CGamePool<SACMoveTo>::Instance().Take();
    default: return nullptr;
    }
}

// The block (loaded) and its record that hold a walk cell; tiles are two
// cells, floored so that negative cells fall in the tile below.
KbxBlockMap* BlockMapOfCell(const KbxScene& scene, int32_t cellX, int32_t cellY, bool* loaded) {
    const int32_t tileX = cellX >= 0 ? cellX / 2 : -int32_t((-int64_t(cellX) + 1) / 2);
    const int32_t tileY = cellY >= 0 ? cellY / 2 : -int32_t((-int64_t(cellY) + 1) / 2);
    int32_t column = 0, row = 0;
    KbxBlock* block = scene.GetBlock(tileX, tileY, &column, &row);
    *loaded = block != nullptr;
    return block ? block->GetBlockMap() : nullptr;
}
}  // namespace

void SetAiPriorityLookup(AiPriorityLookup lookup) { g_pPriorityLookup = lookup; }
void SetScenePathLookup(ScenePathLookup lookup) { g_pScenePathLookup = lookup; }

void SACAttack::Reset() {
    m_cType = AI_Attack;
    m_nSourceKind = 0;
    m_wId = 0;
    m_nTargetMode = 0;
    m_nTargetId = 0;
    m_fTargetX = m_fTargetY = 0.0f;
    m_dwRange = 0;
    m_bRepeat = 0;
    m_fTargetRadius = 0.0f;
}

void SACMoveTo_XX::Reset() {
    m_cType = AI_MoveTo_XX;
    m_nArrivalAction = 0;
    m_nMeasuring = 0;
    m_nTargetId = 0;
    m_fTargetRadius = 0.0f;
    m_fTargetX = m_fTargetY = 0.0f;
    // Default approach range, kept unless the caller changes it after AddCommand.
    m_dwRange = 60;
}

void SACFollow::Reset() {
    m_cType = AI_Follow;
    m_nTargetId = 0;
    m_fTargetX = m_fTargetY = 0.0f;
    m_fTargetRadius = 0.0f;
}

void SACMoveTo::Reset() {
    m_cType = AI_MoveTo;
    m_nStartNodeId = 0;
    m_fDestX = m_fDestY = 0.0f;
    // The manager and its nodes are borrowed from the scene path lookup. InitPathWalk sets these
    // pointers, and destroying the command does not free them.
    pPathNodeMgr = nullptr;
    pNextPathNode = pFinalPathNode = nullptr;
}

// m_cType alone chooses the cast and the pool, so it must match the real type of the object. The
// caller must have taken the command out of its queue, or be about to drop that queue.
void DestroyAiCommand(SAiCommand* command) {
    switch (command->m_cType) {
    case AI_Attack: CGamePool<SACAttack>::Instance().Give(static_cast<SACAttack*>(command)); break;
    case AI_MoveTo_XX: CGamePool<SACMoveTo_XX>::Instance().Give(static_cast<SACMoveTo_XX*>(command)); break;
    case AI_Follow: CGamePool<SACFollow>::Instance().Give(static_cast<SACFollow*>(command)); break;
    case AI_MoveTo: CGamePool<SACMoveTo>::Instance().Give(static_cast<SACMoveTo*>(command)); break;
    default: QV_ASSERT(ValidId(command->m_cType));
    }
}

// Counts the commands in use across all creatures, since each type shares one pool instance. An id
// without a pool counts as 0.
int32_t GetAiCommandPoolUsed(int32_t id) {
    switch (id) {
    case AI_Attack: return CGamePool<SACAttack>::Instance().GetUsedCount();
    case AI_MoveTo_XX: return CGamePool<SACMoveTo_XX>::Instance().GetUsedCount();
    case AI_Follow: return CGamePool<SACFollow>::Instance().GetUsedCount();
    case AI_MoveTo: return CGamePool<SACMoveTo>::Instance().GetUsedCount();
    default: return 0;
    }
}

CObjectAi::CObjectAi(CGameCreature* creature) : m_pGameCre(creature) { QV_ASSERT(creature != nullptr); }

CObjectAi::~CObjectAi() {
    // The queue holds raw pointers, so whatever is still waiting has to be given back to its pool
    // here.
    for (SAiCommand* command : m_queue) DestroyAiCommand(command);
}

// Copies one priority row for each id from AI_None + 1 up to AI_Max - 1. It stops at the first bad
// row and returns false, leaving the rows before it filled.
bool CObjectAi::StaticInit(void*) {
    for (int32_t id = AI_None + 1; id < AI_Max; ++id) {
        SAiCmdPriority row;
        // The rows are data: a missing or misnumbered row refuses the start instead of stopping the program.
        if (!g_pPriorityLookup || !g_pPriorityLookup(id, &row)) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("CObjectAi::StaticInit: no row %d in ai_cmd_info (s_pAiPriority[i] != NULL)\n", id);
            return false;
        }
        if (row.iCmdID != id) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("CObjectAi::StaticInit: row %d names command %d (s_pAiPriority[i]->iCmdID == i)\n", id,
                           row.iCmdID);
            return false;
        }
        s_pAiPriority[id] = row;
    }
    return true;
}

// An id out of range reads row 0 instead of memory outside the table.
const SAiCmdPriority& CObjectAi::GetPriority(int32_t id) { return s_pAiPriority[ValidId(id) ? id : 0]; }

// Reset sets only the fields of the concrete type, so the shared ones are set here; together they
// keep a pooled object from carrying over its last use. The command starts as running but not
// initialised, which makes the first Tick that reaches it run its start step.
SAiCommand* CObjectAi::_CreateCommand(int32_t id) {
    SAiCommand* command = TakeAiCommandOfType(id);
    command->m_nDisplacedBy = 0;
    command->m_dwElapsed = 0;
    command->Reset();
    command->m_pOwner = this;
    command->m_cType = uint8_t(id);
    command->m_bRunning = 1;
    command->m_bInitialised = 0;
    command->m_nState = 0;
    return command;
}

// Queues a command behind the last one that outranks it and destroys everything after that point.
// The front command defends itself with exePri, the waiting ones with quePri; equal priority does
// not protect. With a front exePri of 5, a waiting quePri of 3 and a new quePri of 4, the waiting
// command is dropped and the new one becomes second. With a new quePri of 5 the front goes too.
// The command is only queued here; its start step waits for Tick.
SAiCommand* CObjectAi::AddCommand(int32_t id) {
    QV_ASSERT((id > AI_None) && (id < AI_Max));
    const SAiCmdPriority& added = s_pAiPriority[id];
    const bool wasEmpty = m_queue.empty();
    if (!wasEmpty) {
        size_t insertion = 0;
        for (size_t i = m_queue.size(); i-- > 0;) {
            const SAiCmdPriority& row = s_pAiPriority[m_queue[i]->m_cType];
            const int32_t priority = i == 0 ? row.exePri : row.quePri;
            if (priority > added.quePri) {
                // An onlyExec command may not wait behind another, so it is refused as soon as one
                // outranks it. This happens before anything is removed, so a refusal leaves the
                // queue as it was.
                if (added.onlyExec) return nullptr;
                insertion = i + 1;
                break;
            }
        }
        while (m_queue.size() > insertion) {
            SAiCommand* removed = m_queue.back();
            m_queue.pop_back();
            removed->m_nDisplacedBy = id;
            DestroyAiCommand(removed);
        }
    }
    SAiCommand* command = _CreateCommand(id);
    m_queue.push_back(command);
    // The creature's activity is raised once for a non-empty queue, not once per command.
    // Replacing the whole queue therefore leaves the count alone.
    if (wasEmpty) m_pGameCre->IncActivity();
    return command;
}

SACFollow* CObjectAi::AddFollow(int32_t targetId) {
    auto* follow = static_cast<SACFollow*>(AddCommand(AI_Follow));
    // Filling in the fields after queueing works because AddCommand does not start the command. A
    // null here means that it was refused.
    if (follow) follow->m_nTargetId = targetId;
    return follow;
}

// A startNodeId of 0 lets InitPathWalk choose the node nearest to the creature. Returns null when
// the command is refused.
SACMoveTo* CObjectAi::AddMoveTo(int32_t startNodeId, float x, float y) {
    auto* walk = static_cast<SACMoveTo*>(AddCommand(AI_MoveTo));
    if (walk) {
        walk->m_nStartNodeId = startNodeId;
        walk->m_fDestX = x;
        walk->m_fDestY = y;
    }
    return walk;
}

void CObjectAi::Clear() {
    if (m_queue.empty()) return;
    std::vector<SAiCommand*> queue;
    // The member is emptied before the commands are destroyed, so m_queue never holds a pointer
    // already given back.
    queue.swap(m_queue);
    for (SAiCommand* command : queue) {
        command->m_nDisplacedBy = 0;
        DestroyAiCommand(command);
    }
    m_pGameCre->DecActivity();
}

// Runs the front command, and when it finishes goes on to the next one within the same call. Each
// command reached gets the full ms, with no share deducted for those before it. A command whose
// start step fails is not running, so its tick does nothing and it is removed at once.
void CObjectAi::Tick(int32_t ms) {
    bool removed = false;
    while (!m_queue.empty()) {
        SAiCommand* command = m_queue.front();
        if (!command->m_bInitialised) _AiCommandInit(command);
        _AiCommandTick(command, ms);
        if (command->m_bRunning) break;
        // The command's own steps may have changed the queue: take it out wherever it is.
        auto found = std::find(m_queue.begin(), m_queue.end(), command);
        if (found == m_queue.end()) continue;
        m_queue.erase(found);
        command->m_nDisplacedBy = 0;
        DestroyAiCommand(command);
        removed = true;
    }
    // Matches the IncActivity that AddCommand makes when it fills an empty queue.
    if (removed && m_queue.empty()) m_pGameCre->DecActivity();
}

// Commands keep ids and look the creature up each time, so they hold no pointer that could outlive
// it. Id 0 means no target.
CGameCreature* CObjectAi::FindTarget(int32_t id) const {
    CGameWorld* world = m_pGameCre->GetWorld();
    return world && id != 0 ? world->FindCreature(id) : nullptr;
}

// Aims at the point on the line to the target that lies gap short of its centre: from (0, 0) to a
// target at (100, 0) with a gap of 40, that is (60, 0). The callers come here only when the
// distance exceeds the gap; a shorter distance would put the point behind the creature. At
// distance 0 the division is skipped. A random offset is then added, so creatures approaching from
// the same side need not share one spot.
bool CObjectAi::WalkToApproach(float targetX, float targetY, float gap) {
    const qv_base::QvVector3& pos = m_pGameCre->GetPos();
    const float d = AiDistance(pos.x, pos.y, targetX, targetY);
    float x = targetX, y = targetY;
    if (d > 0.0f) {
        x = targetX - (targetX - pos.x) * gap / d;
        y = targetY - (targetY - pos.y) * gap / d;
    }
    qv_base::QvVector3 offset{0, 0, 0};
    qv_base::qvmDirectionVector16(offset, uint8_t(qv_base::qvmRandRange(16, 0)));
    x += offset.x * 20.0f;
    y += offset.y * 20.0f;
    return m_pGameCre->GetObjectAction()->MoveTo(x, y, 0) != nullptr;
}

void CObjectAi::ShowAutoWalkFailure() {
    if (!m_pGameCre->IsUser()) return;
    ChatSend(7, GetGameMessageText("msg_atuo_walk2"), m_pGameCre->GetId(), m_pGameCre->GetId(), 18);
}

// ---- start steps

bool CObjectAi::InitAttack(SACAttack* attack) {
    const qv_base::QvVector3& pos = m_pGameCre->GetPos();
    const float range = float(attack->m_dwRange);
    if (attack->m_nTargetMode == SACAttack::TARGET_CREATURE) {
        CGameCreature* target = FindTarget(attack->m_nTargetId);
        if (!target) return false;
        attack->m_fTargetX = target->GetPos().x;
        attack->m_fTargetY = target->GetPos().y;
        attack->m_fTargetRadius = target->GetModelRadius();
        const float d = AiDistance(pos.x, pos.y, attack->m_fTargetX, attack->m_fTargetY);
        if (range + REACH < d - attack->m_fTargetRadius) {
            attack->m_nState = 0;
            return WalkToApproach(attack->m_fTargetX, attack->m_fTargetY, attack->m_fTargetRadius + range);
        }
        attack->m_nState = 1;
        return true;
    }
    QV_ASSERT(attack->m_nTargetMode == SACAttack::TARGET_POINT);
    const float d = AiDistance(pos.x, pos.y, attack->m_fTargetX, attack->m_fTargetY);
    if (range + REACH < d) {
        attack->m_nState = 0;
        // A point has no radius to stay clear of, so the walk goes straight to it; TickAttack cuts
        // in once the range is reached.
        return m_pGameCre->GetObjectAction()->MoveTo(attack->m_fTargetX, attack->m_fTargetY, 0) != nullptr;
    }
    attack->m_nState = 1;
    return true;
}

// State 1 walks and state 2 has arrived. With the default range of 60 and a target radius of 10, a
// target 100 away is within reach (90 is not less than 90), while one 101 away needs a walk.
bool CObjectAi::InitMoveToXX(SACMoveTo_XX* command) {
    QV_ASSERT(command->m_nMeasuring <= 1);
    CGameCreature* target = FindTarget(command->m_nTargetId);
    if (!target) return false;
    command->m_fTargetX = target->GetPos().x;
    command->m_fTargetY = target->GetPos().y;
    command->m_fTargetRadius = target->GetModelRadius();
    const qv_base::QvVector3& pos = m_pGameCre->GetPos();
    const float d = AiDistance(pos.x, pos.y, command->m_fTargetX, command->m_fTargetY);
    const float range = float(command->m_dwRange);
    if (range + REACH < d - command->m_fTargetRadius) {
        command->m_nState = 1;
        return WalkToApproach(command->m_fTargetX, command->m_fTargetY, command->m_fTargetRadius + range);
    }
    command->m_nState = 2;
    return true;
}

// State 0 walks and state 1 stands and watches. With a target radius of 20, a distance of 90
// leaves the creature standing, and 100 makes it walk to a gap of 60. Beyond 300 the follow is
// given up.
bool CObjectAi::InitFollow(SACFollow* follow) {
    CGameCreature* target = FindTarget(follow->m_nTargetId);
    if (!target) return false;
    follow->m_fTargetX = target->GetPos().x;
    follow->m_fTargetY = target->GetPos().y;
    follow->m_fTargetRadius = target->GetModelRadius();
    const qv_base::QvVector3& pos = m_pGameCre->GetPos();
    const float d = AiDistance(pos.x, pos.y, follow->m_fTargetX, follow->m_fTargetY);
    if (d - follow->m_fTargetRadius > FOLLOW_GAP) {
        if (d > FOLLOW_MAX) {
            follow->m_nState = 2;
            return false;
        }
        follow->m_nState = 0;
        return WalkToApproach(follow->m_fTargetX, follow->m_fTargetY, follow->m_fTargetRadius + 40.0f);
    }
    follow->m_nState = 1;
    return true;
}

// Finds the first and last path nodes and starts the walk to the first; TickPathWalk takes it from
// node to node. Every check must pass before the walk begins, because the nodes are looked up
// through the block maps under the creature and the destination.
bool CObjectAi::InitPathWalk(SACMoveTo* walk) {
    CGameScene* scene = m_pGameCre->GetScene();
    if (!QV_PROCESS_CHECK(scene, "m_pGameCre->m_scene", INIT)) return false;
    KbxScene* data = scene->GetKbxScenePtr();
    if (!QV_PROCESS_CHECK(data, "pKbxScene", INIT)) return false;
    const qv_base::QvVector3& pos = m_pGameCre->GetPos();
    int32_t cx = 0, cy = 0, dx = 0, dy = 0;
    data->WorldToCell(pos.x, pos.y, &cx, &cy);
    data->WorldToCell(walk->m_fDestX, walk->m_fDestY, &dx, &dy);
    bool loaded = false;
    KbxBlockMap* blockMap = BlockMapOfCell(*data, cx, cy, &loaded);
    if (!QV_PROCESS_CHECK(loaded, "pBlock", INIT)) return false;
    if (!QV_PROCESS_CHECK(blockMap, "pBlockMap", INIT)) return false;
    QvPathNodeMgr* nodes = g_pScenePathLookup ? g_pScenePathLookup(scene->GetSceneId()) : nullptr;
    if (!QV_PROCESS_CHECK(g_pScenePathLookup && nodes, "it != g_mapPathNodeMgr.end()", INIT)) return false;
    walk->pPathNodeMgr = nodes;
    if (!QV_PROCESS_CHECK(walk->pPathNodeMgr, "pAiMoveTo->pPathNodeMgr", INIT)) return false;
    walk->pNextPathNode = walk->m_nStartNodeId != 0 ? nodes->FindById(walk->m_nStartNodeId)
                                                    : nodes->FindNearest(blockMap->m_byId, cx, cy);
    if (!QV_PROCESS_CHECK(walk->pNextPathNode, "pAiMoveTo->pNextPathNode", INIT)) return false;
    bool destLoaded = false;
    KbxBlockMap* destMap = BlockMapOfCell(*data, dx, dy, &destLoaded);
    // A destination in a block that is not loaded gets a message to the player instead of a failed
    // process check.
    if (!destLoaded) {
        ShowAutoWalkFailure();
        return false;
    }
    if (!QV_PROCESS_CHECK(destMap, "pBlockMap", INIT)) return false;
    walk->pFinalPathNode = nodes->FindNearest(destMap->m_byId, dx, dy);
    if (!QV_PROCESS_CHECK(walk->pFinalPathNode, "pAiMoveTo->pFinalPathNode", INIT)) return false;
    walk->m_nState = 0;
    // Node coordinates are cells, and a cell is 20 world units here: an m_iX of 7 becomes x = 140.
    return m_pGameCre->GetObjectAction()->MoveTo(float(walk->pNextPathNode->m_iX) * 20.0f,
                                                 float(walk->pNextPathNode->m_iY) * 20.0f, LONG_WALK) != nullptr;
}

void CObjectAi::_AiCommandInit(SAiCommand* command) {
    if (command->m_bRunning) {
        command->m_dwElapsed = 0;
        bool ok = false;
        switch (command->m_cType) {
        case AI_Attack: ok = InitAttack(static_cast<SACAttack*>(command)); break;
        case AI_MoveTo_XX: ok = InitMoveToXX(static_cast<SACMoveTo_XX*>(command)); break;
        case AI_Follow: ok = InitFollow(static_cast<SACFollow*>(command)); break;
        case AI_MoveTo: ok = InitPathWalk(static_cast<SACMoveTo*>(command)); break;
        default: QV_ASSERT(NULL);
        }
        if (!ok) command->m_bRunning = 0;
    }
    // Set even after a failed start. From here on, only a tick that clears it makes the start step
    // run again.
    command->m_bInitialised = 1;
}

// ---- ticks

bool CObjectAi::WatchWalk(SAiCommand* command, int32_t targetId, float& targetX, float& targetY, bool pointOnly) {
    if (m_pGameCre->GetObjectAction()->GetActionType() != ACT_MoveTo) {
        command->m_bInitialised = 0;
        return true;
    }
    if (pointOnly || command->m_dwElapsed <= WATCH_MS) return true;
    command->m_dwElapsed = 0;
    CGameCreature* target = FindTarget(targetId);
    if (!target) return false;
    if (target->GetPos().x != targetX || target->GetPos().y != targetY) command->m_bInitialised = 0;
    return true;
}

void CObjectAi::TickAttack(SACAttack* attack) {
    const qv_base::QvVector3& pos = m_pGameCre->GetPos();
    switch (attack->m_nState) {
    case 0: {
        float e = AiDistance(pos.x, pos.y, attack->m_fTargetX, attack->m_fTargetY);
        if (attack->m_nTargetMode == SACAttack::TARGET_CREATURE) e -= attack->m_fTargetRadius;
        // The distance is to the position stored by the start step. Reaching it only changes the
        // state; the use itself follows on the next Tick.
        if (e <= float(attack->m_dwRange) + REACH) {
            attack->m_nState = 1;
        } else if (!WatchWalk(attack, attack->m_nTargetId, attack->m_fTargetX, attack->m_fTargetY,
                              attack->m_nTargetMode == SACAttack::TARGET_POINT)) {
            attack->m_bRunning = 0;
        }
        break;
    }
    case 1: {
        CGameCreature* target = nullptr;
        if (attack->m_nTargetMode == SACAttack::TARGET_CREATURE) {
            target = FindTarget(attack->m_nTargetId);
            if (!target) {
                attack->m_bRunning = 0;
                return;
            }
        }
        uint32_t cooldownEnd = 0;
        bool haveCooldown = false;
        if (attack->m_nSourceKind == SACAttack::SOURCE_SKILL) {
            ISkillOperator* op = GetSkillOperator();
            // Asked before the current action is cleared, so a refusal ends the command without
            // disturbing what the creature is doing. For a point target, target stays null and the
            // coordinates carry the aim.
            if (!op || !op->CanUseSkill(m_pGameCre, attack->m_wId, target, attack->m_fTargetX, attack->m_fTargetY, 120)) {
                attack->m_nState = 2;
                attack->m_bRunning = 0;
                return;
            }
            m_pGameCre->GetObjectAction()->Set(ACT_Clear, 0);
            op->ReleaseSkill(m_pGameCre, attack->m_wId, target, attack->m_fTargetX, attack->m_fTargetY);
            if (attack->m_bRepeat) haveCooldown = op->GetCooldownEnd(m_pGameCre, attack->m_wId, &cooldownEnd);
        } else {
            QV_ASSERT(attack->m_nSourceKind == SACAttack::SOURCE_ITEM);
            QV_ASSERT(m_pGameCre->GetItems() != nullptr);
            IItemOperator* op = GetItemOperator();
            if (!op || !op->CanUseItem(m_pGameCre, attack->m_wId, target, attack->m_fTargetX, attack->m_fTargetY, 120)) {
                attack->m_nState = 2;
                attack->m_bRunning = 0;
                return;
            }
            m_pGameCre->GetObjectAction()->Set(ACT_Clear, 0);
            op->UseItem(m_pGameCre, attack->m_wId, target, attack->m_fTargetX, attack->m_fTargetY);
            if (attack->m_bRepeat) haveCooldown = op->GetCooldownEnd(m_pGameCre, attack->m_wId, &cooldownEnd);
        }
        attack->m_nState = 2;
        if (!attack->m_bRepeat) {
            attack->m_dwElapsed = 0;
        } else if (!haveCooldown) {
            attack->m_bRunning = 0;   // the skill or the item is gone
        } else {
            attack->m_dwElapsed = qv_base::qvNowTick - cooldownEnd;
        }
        break;
    }
    case 2:
        // A repeating attack with a non-zero elapsed value goes back through InitAttack, which
        // looks up the target again and walks if it has moved out of range. Otherwise the command
        // ends.
        if (attack->m_bRepeat && attack->m_dwElapsed != 0) attack->m_bInitialised = 0;
        else attack->m_bRunning = 0;
        break;
    default: QV_ASSERT(NULL);
    }
}

void CObjectAi::TickMoveToXX(SACMoveTo_XX* command) {
    const qv_base::QvVector3& pos = m_pGameCre->GetPos();
    switch (command->m_nState) {
    case 0: break;
    case 1: {
        float e = AiDistance(pos.x, pos.y, command->m_fTargetX, command->m_fTargetY);
        // With m_nMeasuring at 0 the distance counts to the target's edge, otherwise to its
        // centre. The non-zero setting also tells WatchWalk to ignore target movement.
        if (command->m_nMeasuring == 0) e -= command->m_fTargetRadius;
        if (e <= float(command->m_dwRange) + REACH) {
            command->m_nState = 2;
        } else if (!WatchWalk(command, command->m_nTargetId, command->m_fTargetX, command->m_fTargetY,
                              command->m_nMeasuring != 0)) {
            command->m_bRunning = 0;
        }
        break;
    }
    case 2:
        if (command->m_nArrivalAction == SACMoveTo_XX::ARRIVE_VIEW_DROPS)
            g_evViewDropItem.Raise(m_pGameCre, command->m_nTargetId);
        else if (command->m_nArrivalAction == SACMoveTo_XX::ARRIVE_INTERACT)
            m_pGameCre->Interact(command->m_nTargetId);
        // Moving on to state 3 keeps the arrival action from being repeated; the command ends on
        // the following Tick.
        command->m_nState = 3;
        break;
    case 3: command->m_bRunning = 0; break;
    default: QV_ASSERT(NULL);
    }
}

void CObjectAi::TickFollow(SACFollow* follow) {
    const qv_base::QvVector3& pos = m_pGameCre->GetPos();
    switch (follow->m_nState) {
    case 0: {
        const float e = AiDistance(pos.x, pos.y, follow->m_fTargetX, follow->m_fTargetY) - follow->m_fTargetRadius;
        if (e <= FOLLOW_GAP) {
            // The walk aims at a gap of 40 but is stopped as soon as the creature is within
            // FOLLOW_GAP.
            m_pGameCre->GetObjectAction()->Set(ACT_Clear, 0);
            follow->m_nState = 1;
        } else if (!WatchWalk(follow, follow->m_nTargetId, follow->m_fTargetX, follow->m_fTargetY, false)) {
            follow->m_bRunning = 0;
        }
        break;
    }
    case 1: {
        // Standing next to the target has no end of its own: the position is compared at
        // intervals, and a change sends the command back to InitFollow, which decides whether to
        // walk, stand or give up.
        if (follow->m_dwElapsed <= WATCH_MS) break;
        follow->m_dwElapsed = 0;
        CGameCreature* target = FindTarget(follow->m_nTargetId);
        if (!target) {
            follow->m_bRunning = 0;
        } else if (target->GetPos().x != follow->m_fTargetX || target->GetPos().y != follow->m_fTargetY) {
            follow->m_bInitialised = 0;
        }
        break;
    }
    case 2: follow->m_bRunning = 0; break;
    default: QV_ASSERT(NULL);
    }
}

// State 0 goes from node to node and state 1 makes the last leg to the exact destination. With
// nodes 3, 5 and 9 on the way and 9 as the final one, arriving at 3 asks NextHop(3, 9) for 5,
// arriving at 5 gets 9, and arriving at 9 switches to state 1.
void CObjectAi::TickPathWalk(SACMoveTo* walk) {
    CObjectAction* actions = m_pGameCre->GetObjectAction();
    switch (walk->m_nState) {
    case 0: {
        CGameScene* scene = m_pGameCre->GetScene();
        KbxScene* data = scene ? scene->GetKbxScenePtr() : nullptr;
        if (!QV_PROCESS_CHECK(data, "m_pGameCre->m_scene", TICK) ||
            !QV_PROCESS_CHECK(walk->pPathNodeMgr, "pAiMoveTo->pPathNodeMgr", TICK) ||
            !QV_PROCESS_CHECK(walk->pNextPathNode, "pAiMoveTo->pNextPathNode", TICK) ||
            !QV_PROCESS_CHECK(walk->pFinalPathNode, "pAiMoveTo->pFinalPathNode", TICK)) {
            walk->m_bRunning = 0;
            return;
        }
        if (actions->GetActionType() == ACT_MoveTo) return;
        int32_t cx = 0, cy = 0;
        data->WorldToCell(m_pGameCre->GetPos().x, m_pGameCre->GetPos().y, &cx, &cy);
        // The creature must stand in exactly the node's cell once its walk is over. Unlike the
        // other commands, this one ends here instead of starting over.
        if (cx != walk->pNextPathNode->m_iX || cy != walk->pNextPathNode->m_iY) {
            walk->m_bRunning = 0;   // the walk was cut short
            return;
        }
        if (walk->pNextPathNode == walk->pFinalPathNode) {
            walk->m_nState = 1;
            return;
        }
        QvPathNode* hop = walk->pPathNodeMgr->NextHop(walk->pNextPathNode->m_iId, walk->pFinalPathNode->m_iId);
        if (!hop) {
            ShowAutoWalkFailure();
            walk->m_bRunning = 0;
            return;
        }
        walk->pNextPathNode = hop;
        if (!actions->MoveTo(float(hop->m_iX) * 20.0f, float(hop->m_iY) * 20.0f, LONG_WALK)) walk->m_bRunning = 0;
        break;
    }
    case 1:
        actions->MoveTo(walk->m_fDestX, walk->m_fDestY, LONG_WALK);
        // The command ends as soon as the last leg is issued, without waiting for arrival, so a
        // command queued behind it starts in the same Tick.
        walk->m_bRunning = 0;
        break;
    default: QV_ASSERT(NULL);
    }
}

void CObjectAi::_AiCommandTick(SAiCommand* command, int32_t ms) {
    if (!command->m_bRunning) return;
    // Added before the state runs, so the first tick after a start step already counts its ms.
    command->m_dwElapsed += uint32_t(ms);
    switch (command->m_cType) {
    case AI_Attack: TickAttack(static_cast<SACAttack*>(command)); break;
    case AI_MoveTo_XX: TickMoveToXX(static_cast<SACMoveTo_XX*>(command)); break;
    case AI_Follow: TickFollow(static_cast<SACFollow*>(command)); break;
    case AI_MoveTo: TickPathWalk(static_cast<SACMoveTo*>(command)); break;
    default: QV_ASSERT(NULL);
    }
}
