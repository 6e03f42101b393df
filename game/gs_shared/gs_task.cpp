// The task rules of CGameSystemTask: the accept and finish checks over the
// user's CUserTask, and the three task events.
#include "gs_item_container.h"
#include "gs_shared.h"
#include "game_user.h"
#include "misc_formatter.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_event.h"
#include "res_language.h"
#include "res_task.h"
#include "user_task.h"

namespace {
// Borrowed. While it is null, a task row that has conditions is refused and reward texts get no
// reward lines.
ITaskExprRunner* g_pRunner = nullptr;
TaskTextLookup g_pTexts = nullptr;

constexpr int32_t HEALTHY_STOP = 2;   // the healthy-play state that stops tasks

// Does nothing until the event system has started and its broadcast is initialized, so the task
// rules also work in a process without events. An event with a negative id is not sent.
void Raise(qv_base::QvEventDef& event, CGameUser* user, int32_t taskId) {
    if (!qv_base::qvEventSystemStarted()) return;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast && broadcast->IsInitialized() && event.GetEventID() >= 0)
        broadcast->SendEvent(&event, static_cast<void*>(user), taskId);
}
}  // namespace

void SetTaskExprRunner(ITaskExprRunner* runner) { g_pRunner = runner; }
ITaskExprRunner* GetTaskExprRunner() { return g_pRunner; }

void SetTaskTextLookup(TaskTextLookup lookup) { g_pTexts = lookup; }
const char* GetTaskText(const char* key) {
    // An installed lookup replaces the message texts: when it finds nothing the key is shown, and
    // GetMessageText is not asked. The result is non-null for a non-null key, so callers can
    // assign it to a string directly.
    const char* text = g_pTexts ? g_pTexts(key) : GetMessageText(key);
    return text ? text : key;
}

QV_EVENT_MAP_NONE(CGameSystemTask);
QV_OBJECT_IMPLEMENT(CGameSystemTask, CGameSystemImp, 0);

CGameSystemTask::CGameSystemTask() = default;

CGameSystemTask::~CGameSystemTask() = default;

CUserTask* CGameSystemTask::FindUserTask(const CGameUser* user) const {
    if (!user) return nullptr;
    const int32_t index = GetDataIndex();
    // With an index the slot alone decides and the map is not consulted. The cast is unchecked, so
    // nothing but this system's data may be stored at that index.
    if (index >= 0) return static_cast<CUserTask*>(user->GetSystemData(index));
    if (m_UserTasks.empty()) return nullptr;   // no hashing while nobody has data
    const auto it = m_UserTasks.find(user);
    return it == m_UserTasks.end() ? nullptr : it->second.get();
}

// Asking can create data. CanAccept comes through here, while CanFinish, IsDoing and IsFinished
// use FindUserTask and leave a user without data as it was.
CUserTask* CGameSystemTask::GetUserTask(CGameUser* user) {
    if (CUserTask* data = FindUserTask(user)) return data;
    return user ? ResetUserTask(user) : nullptr;
}

// Pointers to the user's earlier CUserTask or its slots are dead after this call.
CUserTask* CGameSystemTask::ResetUserTask(CGameUser* user) {
    if (!user) return nullptr;
    ReleaseUserTask(user);
    // The map owns the object through a unique_ptr, so growth of the map does not move it and the
    // raw pointer in the user's slot stays valid.
    std::unique_ptr<CUserTask>& own = m_UserTasks[user];
    own = std::make_unique<CUserTask>();
    const int32_t index = GetDataIndex();
    if (index >= 0) (void)user->SetSystemData(index, own.get());
    return own.get();
}

void CGameSystemTask::ReleaseUserTask(CGameUser* user) {
    const auto it = user ? m_UserTasks.find(user) : m_UserTasks.end();
    if (it == m_UserTasks.end()) return;
    const int32_t index = GetDataIndex();
    // The slot is cleared only while it holds this data.
    if (index >= 0 && user->GetSystemData(index) == it->second.get()) (void)user->SetSystemData(index, nullptr);
    // Erasing deletes the data, so it comes after the slot was compared with it and cleared. A
    // user without data has already returned, which makes a second release harmless.
    m_UserTasks.erase(it);
}

int32_t CGameSystemTask::GetTaskCount(CGameUser* user) const {
    const CUserTask* data = FindUserTask(user);
    return data ? data->GetTaskCount() : 0;
}

bool CGameSystemTask::CanAcceptTask(int32_t taskId, CGameUser* user, int32_t mode) {
    return CanAcceptById(taskId, user, mode != 0);
}

bool CGameSystemTask::CanFinishTask(int32_t taskId, CGameUser* user, int32_t mode) {
    return CanFinishById(taskId, user, mode != 0);
}

bool CGameSystemTask::IsTaskFinished(int32_t taskId, CGameUser* user) { return IsFinished(taskId, user); }

int32_t CGameSystemTask::OnKillNpc(CGameUser*, CGameNpc*) { return 0; }
int32_t CGameSystemTask::OnMeetRelatedNpc(CGameUser*, CGameNpc*) { return 0; }
int32_t CGameSystemTask::OnUseItem(CGameUser*, int32_t) { return 0; }
int32_t CGameSystemTask::OnGetItem(CGameUser*, int32_t, int32_t) { return 0; }
int32_t CGameSystemTask::OnUserLevelChanged(CGameUser*) { return 0; }

// The checks run from cheap to costly, with the row's expressions last. They change neither slots
// nor counters, though the user's empty task data may be made on the way.
bool CGameSystemTask::CanAccept(const STaskInfo& task, CGameUser* user, bool checkFull) {
    CUserTask* data = GetUserTask(user);
    if (!data) return false;
    // Callers that only list offers pass checkFull as false, so a user whose slots are full still
    // sees what an NPC has to give.
    if (checkFull && data->GetTaskCount() >= USER_TASK_SLOTS) {
        char buf[2048];
        // "%s" in the text becomes a line break.
        if (FormatText(buf, sizeof buf, GetTaskText("msg_task_accept_full"), "\n") < 0) buf[0] = 0;
        m_strError = buf;
        return false;
    }
    if (user->GetHealthyPlayState() == HEALTHY_STOP) {
        m_strError = GetTaskText("msg_unhealth_accepttask");
        return false;
    }
    if (data->GetTask(task.id)) return false;
    // A once-only task is judged by its finished bit alone and its daily limit is not read. For
    // other tasks a dayNum of 0 means no daily limit.
    if (task.once) {
        if (data->IsFinished(task.id)) return false;
    } else if (task.dayNum && !data->CanAcceptToday(task.id, task.dayNum)) {
        return false;
    }
    // Both ends are included: with limits 10 and 20, levels 10 and 20 pass and 21 is refused.
    const int32_t level = user->GetAttr().Level;
    if (level < task.acceptMinLev || level > task.acceptMaxLev) return false;
    if (task.acceptParty != TASK_PARTY_ALL && task.acceptParty != user->GetAttr().Party) return false;
    if (task.acceptReqExprs.empty()) return true;
    if (!g_pRunner) return false;
    // Every condition must hold. One that cannot be evaluated counts as not holding.
    for (qv_base::QvExpr* expr : task.acceptReqExprs) {
        bool holds = false;
        if (!g_pRunner->Evaluate(expr, user, false, holds) || !holds) return false;
    }
    return true;
}

bool CGameSystemTask::CanAcceptById(int32_t taskId, CGameUser* user, bool checkFull) {
    const STaskInfo* task = CUserTask::FindTask(taskId);
    return task && CanAccept(*task, user, checkFull);
}

bool CGameSystemTask::CanFinish(const STaskInfo& task, CGameUser* user, bool checkExpr) {
    // Cleared first, so a refusal over counters or time leaves an empty text and not the reason of
    // an earlier call. Read the text before the next check runs.
    m_strError.clear();
    CUserTask* data = FindUserTask(user);
    const STaskSlot* slot = data ? data->GetTask(task.id) : nullptr;
    if (!slot) return false;
    if (user->GetHealthyPlayState() == HEALTHY_STOP) {
        m_strError = GetTaskText("msg_unhealth_finishtask");
        return false;
    }
    // In 64 bits: a forged accept time far in the past or future cannot wrap.
    if (task.timeLimit && TaskNowSeconds() - int64_t(slot->m_nAcceptTime) > int64_t(task.timeLimit)) return false;
    // Ids and amounts are paired by position and the shorter list sets the end. An id of 0 is an
    // unused entry, skipped without shifting the index, because the counter at i belongs to entry
    // i. A missing counter counts as 0.
    for (size_t i = 0; i < task.killNpcId.size() && i < task.killNpcNum.size(); ++i) {
        if (task.killNpcId[i] == 0) continue;
        const int32_t have = i < slot->m_KillCounters.size() ? slot->m_KillCounters[i] : 0;
        if (have < task.killNpcNum[i]) return false;
    }
    // Items are counted in the user's possession at this moment, not from a counter. A user who
    // had 5 of 5 and gives one away can no longer finish.
    for (size_t i = 0; i < task.getItemId.size() && i < task.getItemNum.size(); ++i) {
        if (task.getItemId[i] == 0) continue;
        const int32_t have = user->GetItems() ? user->GetItems()->CountItems(task.getItemId[i]) : 0;
        if (have < task.getItemNum[i]) return false;
    }
    for (size_t i = 0; i < task.useItemId.size() && i < task.useItemNum.size(); ++i) {
        if (task.useItemId[i] == 0) continue;
        const int32_t have = i < slot->m_UseCounters.size() ? slot->m_UseCounters[i] : 0;
        if (have < task.useItemNum[i]) return false;
    }
    if (task.relatedNpcId && slot->m_wRelatedCounter < task.relatedNpcNum) return false;
    // Without checkExpr the answer covers only time, counters and items; the finish conditions may
    // still refuse the task.
    if (!checkExpr || task.finishReqExprs.empty()) return true;
    if (!g_pRunner) return false;
    // The first condition to fail supplies the refusal text: the engine's error when it could not
    // be evaluated, its own text when it was evaluated and does not hold.
    for (qv_base::QvExpr* expr : task.finishReqExprs) {
        bool holds = false;
        if (!g_pRunner->Evaluate(expr, user, true, holds)) {
            m_strError = g_pRunner->GetErrorText();
            return false;
        }
        if (!holds) {
            m_strError = g_pRunner->GetConditionText(expr);
            if (m_strError.size() > 1023) m_strError.resize(1023);   // the condition buffer's bound
            return false;
        }
    }
    return true;
}

bool CGameSystemTask::CanFinishById(int32_t taskId, CGameUser* user, bool checkExpr) {
    const STaskInfo* task = CUserTask::FindTask(taskId);
    return task && CanFinish(*task, user, checkExpr);
}

// A task whose counters are complete still counts as being done for as long as it has its slot.
bool CGameSystemTask::IsDoing(int32_t taskId, CGameUser* user) {
    const CUserTask* data = FindUserTask(user);
    return data && data->GetTask(taskId) != nullptr;
}

bool CGameSystemTask::IsFinished(int32_t taskId, CGameUser* user) {
    const CUserTask* data = FindUserTask(user);
    return data && data->IsFinished(taskId);
}

// These only announce the change; the user's slots and finished bits are not touched here.
void CGameSystemTask::OnAcceptTask(CGameUser* user, int32_t taskId) { Raise(g_evaccept_task, user, taskId); }
void CGameSystemTask::OnFinishTask(CGameUser* user, int32_t taskId) { Raise(g_evfinish_task, user, taskId); }
void CGameSystemTask::OnCancelTask(CGameUser* user, int32_t taskId) { Raise(g_evcancel_task, user, taskId); }
