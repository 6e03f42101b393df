#include "gs_task_clt.h"

#include "game_expression.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_task_text.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_expression.h"
#include "res_loader.h"
#include "res_task.h"
#include "user_task.h"

namespace {
CGsTaskClt::TaskLookup s_pTaskLookup = &GetTaskRes;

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
QV_OBJECT_IMPLEMENT(CGsTaskClt, CGameSystemImp, 0);

CGsTaskClt::CGsTaskClt() { AddTaskRowsKeeper(this); }

CGsTaskClt::~CGsTaskClt() {
    Shutdown();
    RemoveTaskRowsKeeper(this);
}

void CGsTaskClt::SetTaskLookup(TaskLookup lookup) {
    s_pTaskLookup = lookup;
    TouchTaskRows();   // the rows kept came from the lookup before
}

bool CGsTaskClt::Init(qv_base::QvIni*) {
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast != nullptr && m_vecListeners.empty()) {
        using C = CGsTaskClt;
        for (qv_base::QvEventListener* l :
             {broadcast->AddListener(&g_evaccept_task, this, &C::Event_AcceptTask),
              broadcast->AddListener(&g_evfinish_task, this, &C::Event_FinishTask),
              broadcast->AddListener(&g_evcancel_task, this, &C::Event_CancelTask),
              broadcast->AddListener(&g_evcre_leave_world, this, &C::Event_CreatureLeaveWorld)}) {
            if (l != nullptr) m_vecListeners.push_back(l);
        }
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
    m_mapHeld.clear();
    OnTaskRowsChanged();
}

bool CGsTaskClt::HoldsTask(const CGameUser* user, int32_t taskId) const {
    if (m_mapHeld.empty()) return false;   // no hashing when nobody holds a task
    const auto it = m_mapHeld.find(user);
    return it != m_mapHeld.end() && it->second.count(taskId) != 0;
}

void CGsTaskClt::OnTaskRowsChanged() {
    m_vecKeptRows.clear();
    m_vecKeptSoleAccept.clear();
    UpdateFastCount();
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
            UpdateFastCount();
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
    if (uint32_t(taskId) >= m_dwFastCount || user == nullptr) [[unlikely]]
        return CanAcceptTaskFull(taskId, user);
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

void CGsTaskClt::Event_AcceptTask(CGameUser* user, int32_t taskId) {
    if (user == nullptr) return;
    m_mapHeld[user].insert(taskId);
    // The user's task record follows, so the shared checks and texts see the task.
    CUserTask* data = GetUserTask(user);
    if (STaskInfo* row = FindRow(taskId); row != nullptr && data->GetTask(taskId) == nullptr) data->AddTask(*row);
    UpdateFastCount();
}

void CGsTaskClt::Event_FinishTask(CGameUser* user, int32_t taskId) {
    if (user == nullptr) return;
    Event_CancelTask(user, taskId);
    SetFinished(user, taskId);
    GetUserTask(user)->SetFinished(taskId);
}

void CGsTaskClt::Event_CancelTask(CGameUser* user, int32_t taskId) {
    if (user != nullptr) GetUserTask(user)->RemoveTask(taskId);
    const auto it = m_mapHeld.find(user);
    if (it == m_mapHeld.end()) return;
    it->second.erase(taskId);
    if (it->second.empty()) m_mapHeld.erase(it);
    UpdateFastCount();
}

void CGsTaskClt::Event_CreatureLeaveWorld(CGameCreature* creature) {
    CGameUser* user = dynamic_cast<CGameUser*>(creature);
    m_mapHeld.erase(user);
    if (user != nullptr) ReleaseUserTask(user);
    UpdateFastCount();
}

CGsTaskClt* GetTaskClt(CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGsTaskClt*>(world->GetGameSystem("task")) : nullptr;
}
