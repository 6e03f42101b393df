#include "gs_task_clt.h"

#include "game_creature.h"
#include "game_expression.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_task_text.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_expression.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_task.h"
#include "user_task.h"

#include <algorithm>

namespace {
CGsTaskClt::TaskLookup s_pTaskLookup = &GetTaskRes;
CGsTaskClt::UserLookup s_pUserLookup = &GetUser;

bool IsYes(const qv_base::QvExprValue& value) {
    switch (value.type) {
        case qv_base::QV_EXPR_BOOL:
        case qv_base::QV_EXPR_CHAR: return value.c != 0;
        case qv_base::QV_EXPR_INT: return value.i != 0;
        case qv_base::QV_EXPR_FLOAT: return value.f != 0.0f;
        default: return false;
    }
}
}  // namespace

QV_EVENT_MAP_BEGIN(CGsTaskClt)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGsTaskClt, CGameSystemTask, 0);

CGsTaskClt::CGsTaskClt() { AddTaskRowsKeeper(this); }

CGsTaskClt::~CGsTaskClt() {
    Shutdown();
    RemoveTaskRowsKeeper(this);
}

void CGsTaskClt::SetTaskLookup(TaskLookup lookup) {
    s_pTaskLookup = lookup;
    TouchTaskRows();   // the rows kept came from the lookup before
}

void CGsTaskClt::SetUserLookup(UserLookup lookup) { s_pUserLookup = lookup ? lookup : &GetUser; }

bool CGsTaskClt::Init(qv_base::QvIni*) {
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast != nullptr && m_vecListeners.empty()) {
        using C = CGsTaskClt;
        for (qv_base::QvEventListener* l :
             {broadcast->AddListener(&g_evaccept_task, this, &C::Event_AcceptTask),
              broadcast->AddListener(&g_evfinish_task, this, &C::Event_FinishTask),
              broadcast->AddListener(&g_evcancel_task, this, &C::Event_CancelTask),
              broadcast->AddListener(&g_evcre_enter_world, this, &C::Event_CreatureEnterWorld),
              broadcast->AddListener(&g_evcre_leave_world, this, &C::Event_CreatureLeaveWorld)}) {
            if (l != nullptr) m_vecListeners.push_back(l);
        }
    }
    if (!m_bCommandsRegistered) {
        using C = CGsTaskClt;
        if (!RegisterCmd(TASK_CMD_UPDATE, this, &C::OnRecvTaskUpdate, "s2c_task_update", "") ||
            !RegisterCmd(TASK_CMD_ACCEPT, this, &C::OnRecvAcceptTask, "s2c_task_accept_task", "") ||
            !RegisterCmd(TASK_CMD_FINISH, this, &C::OnRecvFinishTask, "s2c_task_finish_task", "") ||
            !RegisterCmd(TASK_CMD_CANCEL, this, &C::OnRecvCancelTask, "s2c_task_cancel_task", ""))
            return false;
        m_bCommandsRegistered = true;
    }
    // The shared task rules run the rows' expressions through the engine, and
    // NPCs offer their tasks through the "task" entry.
    InstallTaskExprRunner();
    RegisterTaskEntry();
    // The shared logic's expressions ask the same system.
    if (GetTaskSystem() == nullptr) SetTaskSystem(this);
    return true;
}

void CGsTaskClt::Shutdown() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* l : m_vecListeners) broadcast->RemoveListener(l);
    }
    m_vecListeners.clear();
    if (GetTaskSystem() == this) SetTaskSystem(nullptr);
    OnTaskRowsChanged();
}

bool CGsTaskClt::HoldsTask(const CGameUser* user, int32_t taskId) const {
    const CUserTask* data = FindUserTask(user);
    return data != nullptr && data->GetTask(taskId) != nullptr;
}

bool CGsTaskClt::IsOwnUser(const CGameUser* user) const {
    return user != nullptr && (user->GetWorld() == nullptr || user->GetWorld() == GetWorld());
}

void CGsTaskClt::OnTaskRowsChanged() {
    m_vecKeptRows.clear();
    m_vecKeptSoleAccept.clear();
}

inline STaskInfo* CGsTaskClt::KeptRow(int32_t taskId) const {
    return uint32_t(taskId) < m_vecKeptRows.size() ? m_vecKeptRows[uint32_t(taskId)] : nullptr;
}

STaskInfo* CGsTaskClt::FindRow(int32_t taskId) {
    STaskInfo* row = s_pTaskLookup != nullptr ? s_pTaskLookup(taskId) : nullptr;
    if (row != nullptr && taskId >= 0 && taskId < MAX_KEPT_TASK_ID) {
        if (size_t(taskId) >= m_vecKeptRows.size()) {
            m_vecKeptRows.resize(size_t(taskId) + 1, nullptr);
            m_vecKeptSoleAccept.resize(size_t(taskId) + 1, nullptr);
        }
        const std::vector<qv_base::QvExpr*>& accept = row->acceptReqExprs;
        m_vecKeptRows[size_t(taskId)] = row;
        m_vecKeptSoleAccept[size_t(taskId)] = accept.size() == 1 ? accept[0] : nullptr;
    }
    return row;
}

inline bool CGsTaskClt::Holds(qv_base::QvExpr* condition, CGameUser* user) {
    CGameExpression* engine = game_expr::g_pEngine;
    CGameCreature* creature = user;
    if (engine != nullptr) [[likely]] {
        if (qv_base::QvExprPrepared* prepared = engine->FindPreparedFor(condition, creature)) [[likely]] {
            engine->LeaveFoundState(creature);
            // A chain or a constant answers as IsYes would, as a bool: the
            // run is the last call, a jump from the acceptance test.
            return prepared->HoldsAt(creature);
        }
    }
    return HoldsFull(condition, user);
}

bool CGsTaskClt::HoldsFull(qv_base::QvExpr* condition, CGameUser* user) {
    CGameExpression* engine = GetGameExpression();
    if (engine == nullptr) return false;
    const qv_base::QvExprValue* value = engine->RunFullFor(condition, user, 0, engine->m_pRelease, user, nullptr);
    return value != nullptr && IsYes(*value);
}

inline bool CGsTaskClt::AllHold(const std::vector<qv_base::QvExpr*>& conditions, CGameUser* user) {
    if (conditions.size() == 1) [[likely]]
        return Holds(conditions[0], user);
    return AllHoldList(conditions.data(), conditions.size(), user);
}

bool CGsTaskClt::AllHoldList(qv_base::QvExpr* const* conditions, size_t count, CGameUser* user) {
    for (size_t i = 0; i < count; ++i)
        if (!Holds(conditions[i], user)) return false;
    return true;
}

bool CGsTaskClt::CanAcceptTask(int32_t taskId, CGameUser* user, int32_t) {
    if (uint32_t(taskId) >= m_vecKeptRows.size() || user == nullptr) [[unlikely]]
        return CanAcceptTaskFull(taskId, user);
    if (HoldsTask(user, taskId)) return false;
    if (qv_base::QvExpr* const condition = m_vecKeptSoleAccept[uint32_t(taskId)]) [[likely]]
        return Holds(condition, user);
    if (const STaskInfo* row = m_vecKeptRows[uint32_t(taskId)])
        return AllHoldList(row->acceptReqExprs.data(), row->acceptReqExprs.size(), user);
    return CanAcceptTaskFull(taskId, user);
}

bool CGsTaskClt::CanAcceptTaskFull(int32_t taskId, CGameUser* user) {
    STaskInfo* row = KeptRow(taskId);
    if (row == nullptr) row = FindRow(taskId);
    if (row == nullptr || user == nullptr || HoldsTask(user, taskId)) return false;
    return AllHold(row->acceptReqExprs, user);
}

bool CGsTaskClt::CanFinishTask(int32_t taskId, CGameUser* user, int32_t) {
    STaskInfo* row = KeptRow(taskId);
    if (row == nullptr) row = FindRow(taskId);
    if (row == nullptr || user == nullptr || !HoldsTask(user, taskId)) return false;
    return AllHold(row->finishReqExprs, user);
}

void CGsTaskClt::OnAcceptTask(CGameUser* user, int32_t taskId) {
    CGameSystemTask::OnAcceptTask(user, taskId);
    if (user == nullptr || FindRow(taskId) == nullptr) return;
    std::vector<int32_t>& tracked = GetUserTask(user)->GetTracked();
    if (tracked.size() < TASK_MAX_TRACKED && std::find(tracked.begin(), tracked.end(), taskId) == tracked.end())
        tracked.push_back(taskId);
}

void CGsTaskClt::OnFinishTask(CGameUser* user, int32_t taskId) { CGameSystemTask::OnFinishTask(user, taskId); }

void CGsTaskClt::OnCancelTask(CGameUser* user, int32_t taskId) { CGameSystemTask::OnCancelTask(user, taskId); }

int CGsTaskClt::OnRecvTaskUpdate(qv_base::QvMemPacket* packet) {
    CGameUser* user = s_pUserLookup ? s_pUserLookup() : nullptr;
    if (user == nullptr || packet == nullptr) return 0;
    CUserTask* data = GetUserTask(user);
    const bool loaded = data->Load(*packet);
    // A tracked task no longer held leaves the list.
    std::vector<int32_t>& tracked = data->GetTracked();
    std::erase_if(tracked, [data](int32_t id) { return data->GetTask(id) == nullptr; });
    return loaded ? 0 : 1;
}

int CGsTaskClt::OnRecvTaskId(qv_base::QvMemPacket* packet, void (CGsTaskClt::*operation)(CGameUser*, int32_t)) {
    CGameUser* user = s_pUserLookup ? s_pUserLookup() : nullptr;
    if (user == nullptr || packet == nullptr) return 0;
    uint32_t taskId = 0;
    if (!packet->ReadValue(taskId)) return 1;
    (this->*operation)(user, int32_t(taskId));
    return 0;
}

int CGsTaskClt::OnRecvAcceptTask(qv_base::QvMemPacket* packet) { return OnRecvTaskId(packet, &CGsTaskClt::OnAcceptTask); }
int CGsTaskClt::OnRecvFinishTask(qv_base::QvMemPacket* packet) { return OnRecvTaskId(packet, &CGsTaskClt::OnFinishTask); }
int CGsTaskClt::OnRecvCancelTask(qv_base::QvMemPacket* packet) { return OnRecvTaskId(packet, &CGsTaskClt::OnCancelTask); }

void CGsTaskClt::Event_AcceptTask(CGameUser* user, int32_t taskId) {
    if (!IsOwnUser(user)) return;
    // The user's record follows, so the shared checks and texts see the task
    // (once: the server's record may have brought it already).
    CUserTask* data = GetUserTask(user);
    if (data->GetTask(taskId) != nullptr) return;
    if (STaskInfo* row = FindRow(taskId)) (void)data->AddTask(*row);
}

void CGsTaskClt::Event_FinishTask(CGameUser* user, int32_t taskId) {
    if (!IsOwnUser(user)) return;
    CUserTask* data = GetUserTask(user);
    (void)data->RemoveTask(taskId);
    data->SetFinished(taskId);
}

void CGsTaskClt::Event_CancelTask(CGameUser* user, int32_t taskId) {
    if (!IsOwnUser(user)) return;
    if (CUserTask* data = FindUserTask(user)) (void)data->RemoveTask(taskId);
}

void CGsTaskClt::Event_CreatureEnterWorld(CGameCreature* creature) {
    CGameUser* user = dynamic_cast<CGameUser*>(creature);
    if (user != nullptr && user->GetWorld() == GetWorld()) (void)ResetUserTask(user);
}

void CGsTaskClt::Event_CreatureLeaveWorld(CGameCreature* creature) {
    CGameUser* user = dynamic_cast<CGameUser*>(creature);
    if (IsOwnUser(user)) ReleaseUserTask(user);
}

CGsTaskClt* GetTaskClt(CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGsTaskClt*>(world->GetGameSystem("task")) : nullptr;
}
