/*
 * Runs the player's side of the task system: it takes task commands from the server, keeps the
 * local user's task record in step, and fills the dialog, the task list and the tracker. Clicks
 * send only requests; the record changes when a server record or a shared event comes in. The
 * acceptance and finish tests run each row's expressions and keep row pointers by task id for
 * speed, so those must be dropped whenever the rows change. Init must run before use, and Shutdown
 * undoes its listeners and windows.
 */
#include "gs_task_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_expression_clt.h"
#include "game_scene.h"
#include "gs_chat_system.h"
#include "gs_item_clt.h"
#include "gs_task_windows_ui.h"
#include "misc_formatter.h"
#include "misc_rich_text.h"
#include "qv_decl_client_events.h"
#include "qv_gurl.h"
#include "qv_sound.h"
#include "qvui_richtext.h"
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
// Both lookups are shared by the whole program, not held per system, so replacing one changes it
// for each CGameSystemTaskClt at once.
CGameSystemTaskClt::TaskLookup s_pTaskLookup = &GetTaskRes;
CGameSystemTaskClt::UserLookup s_pUserLookup = &GetUser;

// Turns an expression result into a condition's answer. Bool and char are both read from the c
// member; for numbers anything but zero is a yes, so -1 and 0.5 hold while 0 does not. A value of
// another type counts as a no.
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

CGameUser* ITaskClientHost::GetUser() { return s_pUserLookup != nullptr ? s_pUserLookup() : nullptr; }

// A refused name is logged and nothing is played; a null name is logged as an empty string, since
// it must not reach the %s.
void ITaskClientHost::PlaySound(const char* file) {
    if (!IsSafeSoundName(file)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("task: sound name refused: %s\n", file ? file : "");
        return;
    }
    if (qv_audio::QvSound* sound = qv_audio::QvSound::GetInstance())
        sound->PlaySound(file, false, 1.0f, qv_base::QvVector3(0.0f, 0.0f, 0.0f));
}

void ITaskClientHost::SystemChat(const std::string& text) {
    // Without a chat system the shared call would raise an assertion: the
    // line goes to the log instead.
    if (GetChatSystem() != nullptr) {
        ::SystemChat(text, 18, 7, nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("[system] %s\n", text.c_str());
    }
}

// Without the client globals the answer is 0, which callers compare like any other cursor kind.
int32_t ITaskClientHost::GetCursor() {
    CClientGlobals* globals = GetClientGlobals();
    return globals != nullptr ? globals->m_Cursor.GetCurrentType() : 0;
}

void ITaskClientHost::SetCursor(int32_t kind) {
    if (CClientGlobals* globals = GetClientGlobals()) (void)globals->m_Cursor.SetCursor(kind, nullptr);
}

// False means that no box was shown because the client or its interface is not there. The callback
// is then dropped without being run, so whatever waits for the OK does not happen.
bool ITaskClientHost::ShowBox(const std::string& text, bool withCancel, std::function<void()> onOk) {
    CGameClient* client = GetGameClient();
    IClientUi* ui = client != nullptr ? client->GetUi() : nullptr;
    return ui != nullptr && ui->ShowTextBox(EBoxOthers::KeepOpen, text, withCancel, std::move(onOk));
}

QV_EVENT_MAP_BEGIN(CGameSystemTaskClt)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemTaskClt, CGameSystemTask, 0);

CGameSystemTaskClt::CGameSystemTaskClt() { AddTaskRowsKeeper(this); }

// Shutdown may have run already. A second run does no harm: the listener list is empty by then and
// the windows pointer is null.
CGameSystemTaskClt::~CGameSystemTaskClt() {
    Shutdown();
    RemoveTaskRowsKeeper(this);
}

// A null lookup is stored as it is, and FindRow then finds no row. SetUserLookup differs: there
// null brings back the default.
void CGameSystemTaskClt::SetTaskLookup(TaskLookup lookup) {
    s_pTaskLookup = lookup;
    TouchTaskRows();   // the rows kept came from the lookup before
}

void CGameSystemTaskClt::SetUserLookup(UserLookup lookup) { s_pUserLookup = lookup ? lookup : &GetUser; }

// Can be called again: listeners, commands and windows each have their own guard and are set up
// once. It returns false if a command cannot be registered or the windows fail to start; with no
// desktop at all it goes on with the default windows.
bool CGameSystemTaskClt::Init(qv_base::QvIni*) {
    SetTimer(TASK_TIMER_TRACKER, 1000);
    // Sending has its own, slower timer, so that several quick changes to the tracked list go out
    // as one packet.
    SetTimer(TASK_TIMER_SEND_TRACKED, 5000);
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    if (broadcast != nullptr && m_vecListeners.empty()) {
        using C = CGameSystemTaskClt;
        for (qv_base::QvEventListener* l :
             {broadcast->AddListener(&g_evMouseMoveOnCre, this, &C::Event_MouseMoveOnCre),
              broadcast->AddListener(&g_evMouseMoveLeaveCre, this, &C::Event_MouseMoveLeaveCre),
              broadcast->AddListener(&g_evToggleTask, this, &C::Event_ToggleTask),
              broadcast->AddListener(&g_evCre_LevelUp, this, &C::Event_LevelUp),
              broadcast->AddListener(&g_evcre_enter_world, this, &C::Event_CreatureEnterWorld),
              broadcast->AddListener(&g_evcre_leave_world, this, &C::Event_CreatureLeaveWorld),
              // The user's record follows the shared events, so the shared
              // checks and texts see what the server announced.
              broadcast->AddListener(&g_evaccept_task, this, &C::Event_AcceptTask),
              broadcast->AddListener(&g_evfinish_task, this, &C::Event_FinishTask),
              broadcast->AddListener(&g_evcancel_task, this, &C::Event_CancelTask)}) {
            // Only listeners that were really added are kept, so Shutdown never hands a null to
            // RemoveListener.
            if (l != nullptr) m_vecListeners.push_back(l);
        }
    }
    if (!m_bCommandsRegistered) {
        using C = CGameSystemTaskClt;
        if (!RegisterCmd(TASK_CMD_UPDATE, this, &C::OnRecvTaskUpdate, "s2c_task_update", "") ||
            !RegisterCmd(TASK_CMD_UPDATE_ONE, this, &C::OnRecvTaskUpdateOne, "s2c_task_update_one", "") ||
            !RegisterCmd(TASK_CMD_ACCEPT, this, &C::OnRecvAcceptTask, "s2c_task_accept_task", "") ||
            !RegisterCmd(TASK_CMD_FINISH, this, &C::OnRecvFinishTask, "s2c_task_finish_task", "") ||
            !RegisterCmd(TASK_CMD_CANCEL, this, &C::OnRecvCancelTask, "s2c_task_cancel_task", "") ||
            !RegisterCmd(TASK_CMD_SHOW_DIALOG, this, &C::OnRecvShowDialog, "s2c_task_show_dialog", ""))
            return false;
        // Shutdown leaves this flag set, so an Init after a Shutdown adds its listeners again but
        // not its commands.
        m_bCommandsRegistered = true;
        DebugRegisterChannel(1, "game_system", &GetChannel(), "task", 1);
    }
    // The shared task rules run the rows' expressions through the engine, and
    // NPCs offer their tasks through the "task" entry.
    InstallTaskExprRunner();
    RegisterTaskEntry();
    // The shared logic's expressions ask the same system.
    if (GetTaskSystem() == nullptr) SetTaskSystem(this);
    // The windows of the interface's desktop: a layout that lacks one of
    // their widgets stops the start (logged by the windows).
    if (m_pWindows == &m_DefaultWindows && m_pWindowsUi == nullptr) {
        CGameClient* client = GetGameClient();
        IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
        if (ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr) {
            auto windows = std::make_unique<CTaskWindowsUi>(*desktop, *this, clientUi);
            if (!windows->Init()) return false;
            // m_pWindows is moved over only after the windows have started. On a failed start the
            // unique_ptr destroys them and m_pWindows still points to the default ones.
            m_pWindowsUi = std::move(windows);
            m_pWindows = m_pWindowsUi.get();
        }
    }
    m_pWindows->HideDialog();
    m_pWindows->ShowList(false);
    m_pWindows->SetTracker("", false);
    return true;
}

// Takes back what Init handed out, so that nothing outside keeps a pointer to this object or to
// its windows.
void CGameSystemTaskClt::Shutdown() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* l : m_vecListeners) broadcast->RemoveListener(l);
    }
    m_vecListeners.clear();
    // Another system may have been set as the shared one; it is cleared only if it is this one.
    if (GetTaskSystem() == this) SetTaskSystem(nullptr);
    OnTaskRowsChanged();
    // The groups hold pointers to slots of the user's record, so they are not kept past this
    // point.
    m_vecGroups.clear();
    if (m_pWindowsUi != nullptr) {
        // The pointer goes back to the default windows before the others are destroyed, because
        // later calls still go through m_pWindows without a null test.
        if (m_pWindows == m_pWindowsUi.get()) m_pWindows = &m_DefaultWindows;
        m_pWindowsUi->Release();
        m_pWindowsUi.reset();
    }
}

void CGameSystemTaskClt::OnTimer(int32_t timerId) {
    CGameSystemTask::OnTimer(timerId);
    if (timerId == TASK_TIMER_TRACKER) {
        RefreshTracker();
    } else if (timerId == TASK_TIMER_SEND_TRACKED && m_bTrackedChanged) {
        SendTrackedTasks();
        m_bTrackedChanged = false;
    }
}

// Closes the dialog once its NPC is gone from the scene or stands at TASK_DIALOG_RANGE or farther.
// A dialog with no NPC id is closed as well. With no local user nothing is decided and the dialog
// stays.
void CGameSystemTaskClt::Tick(int32_t) {
    if (!m_pWindows->IsDialogShown()) return;
    CGameUser* user = LocalUser();
    if (user == nullptr) return;
    if (m_nDialogNpcId != 0) {
        CGameScene* scene = user->GetScene();
        CGameCreature* npc = scene != nullptr ? scene->FindCreature(m_nDialogNpcId) : nullptr;
        if (npc != nullptr && user->GetDistanceTo(npc->GetPos().x, npc->GetPos().y) < TASK_DIALOG_RANGE) return;
        // The id is forgotten too, since OnRecvShowDialog keeps the last NPC when a packet names
        // none.
        m_nDialogNpcId = 0;
    }
    m_pWindows->HideDialog();
}

CGameUser* CGameSystemTaskClt::LocalUser() { return m_pHost->GetUser(); }

// A user who has no task record yet simply holds no task.
bool CGameSystemTaskClt::HoldsTask(const CGameUser* user, int32_t taskId) const {
    const CUserTask* data = FindUserTask(user);
    return data != nullptr && data->GetTask(taskId) != nullptr;
}

// Tells this system's users from those of another world, as the shared events may concern either.
// A user who is in no world at all counts as own; null does not.
bool CGameSystemTaskClt::IsOwnUser(const CGameUser* user) const {
    return user != nullptr && (user->GetWorld() == nullptr || user->GetWorld() == GetWorld());
}

// Both vectors are indexed by task id and must keep the same length: CanAcceptTask checks the size
// of the first and then reads from either. Clear or resize them together.
void CGameSystemTaskClt::OnTaskRowsChanged() {
    m_vecKeptRows.clear();
    m_vecKeptSoleAccept.clear();
}

// The cast folds two range tests into one: a negative id such as -1 becomes 4294967295 and fails
// the size test. Null means only that the row is not kept yet; FindRow must be asked before the
// task is taken as unknown.
inline STaskInfo* CGameSystemTaskClt::KeptRow(int32_t taskId) const {
    return uint32_t(taskId) < m_vecKeptRows.size() ? m_vecKeptRows[uint32_t(taskId)] : nullptr;
}

// Asks the lookup on each call and keeps what it finds for the acceptance test. Ids below zero or
// from MAX_KEPT_TASK_ID up are still answered but not kept, which bounds the vectors' size.
STaskInfo* CGameSystemTaskClt::FindRow(int32_t taskId) {
    STaskInfo* row = s_pTaskLookup != nullptr ? s_pTaskLookup(taskId) : nullptr;
    if (row != nullptr && taskId >= 0 && taskId < MAX_KEPT_TASK_ID) {
        // The vectors grow to the highest id seen, with null in the gaps: if the first id asked is
        // 120, both get 121 entries and only the last is filled.
        if (size_t(taskId) >= m_vecKeptRows.size()) {
            m_vecKeptRows.resize(size_t(taskId) + 1, nullptr);
            m_vecKeptSoleAccept.resize(size_t(taskId) + 1, nullptr);
        }
        const std::vector<qv_base::QvExpr*>& accept = row->acceptReqExprs;
        m_vecKeptRows[size_t(taskId)] = row;
        // A row with exactly one condition has it stored here, so the common test needs no look at
        // the row. Null covers both no condition and several, and CanAcceptTask then goes to the
        // row.
        m_vecKeptSoleAccept[size_t(taskId)] = accept.size() == 1 ? accept[0] : nullptr;
    }
    return row;
}

// Tests one condition by the short way: if the engine has a prepared form for this creature, that
// form answers directly. With no engine set or no prepared form, HoldsFull does the complete run.
// The user must not be null.
inline bool CGameSystemTaskClt::Holds(qv_base::QvExpr* condition, CGameUser* user) {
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

// A condition that cannot be evaluated, for want of an engine or of a result, counts as not met,
// so the task is refused rather than granted.
bool CGameSystemTaskClt::HoldsFull(qv_base::QvExpr* condition, CGameUser* user) {
    CGameExpression* engine = GetGameExpression();
    if (engine == nullptr) return false;
    const qv_base::QvExprValue* value = engine->RunFullFor(condition, user, 0, engine->m_pRelease, user, nullptr);
    return value != nullptr && IsYes(*value);
}

// The single condition is split off because it is the usual case; an empty list goes to
// AllHoldList and holds.
inline bool CGameSystemTaskClt::AllHold(const std::vector<qv_base::QvExpr*>& conditions, CGameUser* user) {
    if (conditions.size() == 1) [[likely]]
        return Holds(conditions[0], user);
    return AllHoldList(conditions.data(), conditions.size(), user);
}

// Stops at the first condition that fails, so the later ones are not evaluated. With a count of 0
// the array is not touched and the answer is true.
bool CGameSystemTaskClt::AllHoldList(qv_base::QvExpr* const* conditions, size_t count, CGameUser* user) {
    for (size_t i = 0; i < count; ++i)
        if (!Holds(conditions[i], user)) return false;
    return true;
}

// The quick path for rows already kept. The first question about an id goes to CanAcceptTaskFull,
// whose FindRow keeps the row; from then on the id is answered here. A null user also goes there
// and gets false.
bool CGameSystemTaskClt::CanAcceptTask(int32_t taskId, CGameUser* user, int32_t) {
    if (uint32_t(taskId) >= m_vecKeptRows.size() || user == nullptr) [[unlikely]]
        return CanAcceptTaskFull(taskId, user);
    if (HoldsTask(user, taskId)) return false;
    if (qv_base::QvExpr* const condition = m_vecKeptSoleAccept[uint32_t(taskId)]) [[likely]]
        return Holds(condition, user);
    // Here the row has no condition or several, or the entry is a gap. A kept row with an empty
    // list can be accepted; a gap goes to the full test, which looks the row up.
    if (const STaskInfo* row = m_vecKeptRows[uint32_t(taskId)])
        return AllHoldList(row->acceptReqExprs.data(), row->acceptReqExprs.size(), user);
    return CanAcceptTaskFull(taskId, user);
}

// The same rules as the quick path, but able to fetch a row that is not kept. An unknown task, a
// null user or a task already held gives false.
bool CGameSystemTaskClt::CanAcceptTaskFull(int32_t taskId, CGameUser* user) {
    STaskInfo* row = KeptRow(taskId);
    if (row == nullptr) row = FindRow(taskId);
    if (row == nullptr || user == nullptr || HoldsTask(user, taskId)) return false;
    return AllHold(row->acceptReqExprs, user);
}

// The reverse of acceptance in one point: the task must be held by the user. CanFinish runs first,
// so the expressions are evaluated only once the counted goals are met.
bool CGameSystemTaskClt::CanFinishTask(int32_t taskId, CGameUser* user, int32_t) {
    STaskInfo* row = KeptRow(taskId);
    if (row == nullptr) row = FindRow(taskId);
    if (row == nullptr || user == nullptr || !HoldsTask(user, taskId)) return false;
    // The shared completion test first (kills, items gained and used, the NPC
    // met, the time limit: what the task rows count, which no expression
    // says), then the row's finish conditions.
    return CanFinish(*row, user, false) && AllHold(row->finishReqExprs, user);
}

// Gives the player notice of a task change. The sound plays even when the task has no row;
// tracking and the chat line need the row. The line reads as the text for the key, a colon and the
// task's name.
void CGameSystemTaskClt::Tell(int32_t taskId, const char* sound, const char* textKey, bool track) {
    m_pHost->PlaySound(sound);
    const STaskInfo* row = FindRow(taskId);
    if (row == nullptr) return;
    if (track) (void)AddTracked(taskId);   // while fewer than six are
    char line[2048] = {};
    if (FormatText(line, sizeof line, "%s: %s", GetTaskText(textKey), row->name.c_str()) < 0) return;
    m_pHost->SystemChat(line);
}

// Acceptance is the one change that also puts the task on the tracker; finishing and cancelling
// pass false to Tell.
void CGameSystemTaskClt::OnAcceptTask(CGameUser* user, int32_t taskId) {
    CGameSystemTask::OnAcceptTask(user, taskId);
    Tell(taskId, "task_accept.wav", "msg_task_accept_task", true);
}

void CGameSystemTaskClt::OnFinishTask(CGameUser* user, int32_t taskId) {
    CGameSystemTask::OnFinishTask(user, taskId);
    Tell(taskId, "task_finish.wav", "msg_task_finish_task", false);
}

void CGameSystemTaskClt::OnCancelTask(CGameUser* user, int32_t taskId) {
    CGameSystemTask::OnCancelTask(user, taskId);
    Tell(taskId, "task_cancel.wav", "msg_task_abort_task", false);
}

// Replaces the user's whole task record. The return is 1 only when the packet does not read; with
// no user or no packet it is 0 and nothing is done.
int CGameSystemTaskClt::OnRecvTaskUpdate(qv_base::QvMemPacket* packet) {
    CGameUser* user = LocalUser();
    if (user == nullptr || packet == nullptr) return 0;
    // Read into a fresh record first: one that does not read leaves the data
    // held as it was, and nothing is rebuilt.
    CUserTask fresh;
    if (!fresh.Load(*packet)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("task: a task record that does not read was refused; the tasks held stay\n");
        return 1;
    }
    *GetUserTask(user) = std::move(fresh);
    // Has to come after the new record is in place, since each tracked id is tested against the
    // tasks now held. The list and the tracker are drawn last so that they show the pruned state.
    PruneTracked();
    RebuildTaskList();
    RefreshTracker();
    return 0;
}

// The shared body of the three commands that carry just a task id. The operation is called on this
// object through the member pointer, so the callers differ only in the method they pass.
int CGameSystemTaskClt::OnRecvTaskId(qv_base::QvMemPacket* packet,
                                     void (CGameSystemTaskClt::*operation)(CGameUser*, int32_t)) {
    CGameUser* user = LocalUser();
    if (user == nullptr || packet == nullptr) return 0;
    uint32_t taskId = 0;
    if (!packet->ReadValue(taskId)) return 1;
    (this->*operation)(user, int32_t(taskId));
    return 0;
}

int CGameSystemTaskClt::OnRecvAcceptTask(qv_base::QvMemPacket* packet) {
    return OnRecvTaskId(packet, &CGameSystemTaskClt::OnAcceptTask);
}
int CGameSystemTaskClt::OnRecvFinishTask(qv_base::QvMemPacket* packet) {
    return OnRecvTaskId(packet, &CGameSystemTaskClt::OnFinishTask);
}
int CGameSystemTaskClt::OnRecvCancelTask(qv_base::QvMemPacket* packet) {
    return OnRecvTaskId(packet, &CGameSystemTaskClt::OnCancelTask);
}

// The packet holds the task id, a one-byte kind, the NPC id and the text, in that order. All four
// are read before any dialog member changes, so a short packet leaves the current dialog as it
// was.
int CGameSystemTaskClt::OnRecvShowDialog(qv_base::QvMemPacket* packet) {
    CGameUser* user = LocalUser();
    if (user == nullptr || packet == nullptr) return 0;
    uint32_t taskId = 0;
    uint8_t kind = 0;
    uint32_t npcId = 0;
    const char* text = nullptr;
    if (!packet->ReadValue(taskId) || !packet->ReadValue(kind) || !packet->ReadValue(npcId) ||
        !packet->ReadString(text) || text == nullptr)
        return 1;
    std::string richText = text;
    Expr_ReplaceStr(richText);
    // -1 stands for no reward chosen. It is set anew for each dialog, so a choice made in the one
    // before cannot be sent with this task.
    m_nSelectedReward = -1;
    m_nDialogKind = kind;
    // An NPC id of 0 means the packet names none, and the NPC of the dialog before stays in use.
    if (npcId != 0) m_nDialogNpcId = int32_t(npcId);
    m_nDialogTaskId = int32_t(taskId);
    CGameScene* scene = user->GetScene();
    CGameCreature* npc = scene != nullptr && m_nDialogNpcId != 0 ? scene->FindCreature(m_nDialogNpcId) : nullptr;
    // A creature that is not an NPC is not shown as the speaker, though its id stays in
    // m_nDialogNpcId.
    if (npc != nullptr && !npc->IsNpc()) npc = nullptr;
    // Three cases reach the window: accept and finish have both button texts, a plain text has an
    // empty action and a close text, and other kinds leave both null.
    const char* action = nullptr;
    const char* close = nullptr;
    if (kind == TASK_DIALOG_ACCEPT || kind == TASK_DIALOG_FINISH) {
        action = GetTaskText(kind == TASK_DIALOG_ACCEPT ? "msg_task_dlg_bt_accept" : "msg_task_dlg_bt_finish");
        close = GetTaskText("msg_task_dlg_bt_close");
    } else if (kind == TASK_DIALOG_TEXT) {
        action = "";
        close = GetTaskText("msg_task_dlg_bt_close");
    }
    m_pWindows->ShowDialog(npc, richText, action, close);
    return 0;
}

// Each request starts with the same three values: a 16-bit 1, this system's index in 8 bits and
// the 16-bit command. The payload must be written after this call, as BeginWrite starts the
// packet.
void CGameSystemTaskClt::BeginCommand(qv_base::QvMemPacket& packet, uint16_t command) const {
    packet.BeginWrite();
    (void)packet.WriteValue(uint16_t(1));
    (void)packet.WriteValue(uint8_t(GetIndex()));
    (void)packet.WriteValue(command);
}

// The payload function runs before this returns, so callers may capture locals by reference.
// Single write results are ignored; IsError is asked once at the end, and a packet in error is not
// sent.
bool CGameSystemTaskClt::SendCommand(uint16_t command, const std::function<void(qv_base::QvMemPacket&)>& payload) {
    qv_base::QvMemPacket* packet = GetMemPacket();
    CGameClient* client = GetGameClient();
    if (packet == nullptr || client == nullptr) return false;
    BeginCommand(*packet, command);
    payload(*packet);
    return !packet->IsError() && client->Send(packet);
}

bool CGameSystemTaskClt::IsTracked(int32_t taskId) {
    CGameUser* user = LocalUser();
    if (user == nullptr) return false;
    const std::vector<int32_t>& tracked = GetUserTask(user)->GetTracked();
    return std::find(tracked.begin(), tracked.end(), taskId) != tracked.end();
}

// False has two meanings: the list is full, or the task is in it already. A caller that must tell
// them apart asks IsTracked afterwards, as OnClickTrace does.
bool CGameSystemTaskClt::AddTracked(int32_t taskId) {
    CGameUser* user = LocalUser();
    if (user == nullptr) return false;
    STrackedTaskList& tracked = GetUserTask(user)->GetTracked();
    if (tracked.size() >= TASK_MAX_TRACKED || std::find(tracked.begin(), tracked.end(), taskId) != tracked.end())
        return false;
    tracked.push_back(taskId);
    m_bTrackedChanged = true;
    return true;
}

void CGameSystemTaskClt::RemoveTracked(int32_t taskId) {
    CGameUser* user = LocalUser();
    if (user == nullptr) return;
    STrackedTaskList& tracked = GetUserTask(user)->GetTracked();
    const auto it = std::find(tracked.begin(), tracked.end(), taskId);
    // A task that was not tracked leaves the changed flag alone, so no needless packet follows.
    if (it == tracked.end()) return;
    tracked.erase(it);
    m_bTrackedChanged = true;
}

// Drops tracked ids whose task the record no longer holds. It does not set the changed flag, so
// pruning alone sends nothing.
void CGameSystemTaskClt::PruneTracked() {
    CGameUser* user = LocalUser();
    if (user == nullptr) return;
    CUserTask* data = GetUserTask(user);
    std::erase_if(data->GetTracked(), [data](int32_t id) { return data->GetTask(id) == nullptr; });
}

// Sends the complete list, not the difference: the count, then each id, all in 32 bits. Tracking
// tasks 7 and 12 gives 2, 7, 12, and an empty list gives a single 0.
void CGameSystemTaskClt::SendTrackedTasks() {
    CGameUser* user = LocalUser();
    if (user == nullptr) return;
    const STrackedTaskList& tracked = GetUserTask(user)->GetTracked();
    (void)SendCommand(TASK_REQ_TRACKED, [&tracked](qv_base::QvMemPacket& packet) {
        (void)packet.WriteValue(uint32_t(tracked.size()));
        for (int32_t id : tracked) (void)packet.WriteValue(uint32_t(id));
    });
}

// Sends the request that fits the dialog's kind; a dialog that only shows text does nothing here.
// The task record is not touched: that waits for the server's answer.
void CGameSystemTaskClt::OnClickAction() {
    const uint32_t taskId = uint32_t(m_nDialogTaskId);
    const uint32_t npcId = uint32_t(m_nDialogNpcId);
    if (m_nDialogKind == TASK_DIALOG_ACCEPT) {
        (void)SendCommand(TASK_REQ_ACCEPT, [&](qv_base::QvMemPacket& packet) {
            (void)packet.WriteValue(taskId);
            (void)packet.WriteValue(npcId);
        });
        m_pWindows->HideDialog();
    } else if (m_nDialogKind == TASK_DIALOG_FINISH) {
        const STaskInfo* row = FindRow(m_nDialogTaskId);
        if (row == nullptr) return;
        // Where the row offers rewards to choose from, one must be picked first. The dialog stays
        // open after the warning so that the player can still do so. A row without a choice sends
        // -1 as its reward.
        if (!row->rewardSelectExprs.empty() && m_nSelectedReward == -1) {
            (void)m_pHost->ShowBox(GetTaskText("msg_task_warn_select"), false, nullptr);
            return;
        }
        const int32_t reward = m_nSelectedReward;
        (void)SendCommand(TASK_REQ_FINISH, [&](qv_base::QvMemPacket& packet) {
            (void)packet.WriteValue(taskId);
            (void)packet.WriteValue(npcId);
            (void)packet.WriteValue(reward);
        });
        m_pWindows->HideDialog();
    }
}

void CGameSystemTaskClt::OnClickClose() { m_pWindows->HideDialog(); }

// Only positive values in the tree are taken as task ids, so a selected force heading, whose value
// is 0, does nothing.
void CGameSystemTaskClt::OnClickCancelTask() {
    CGameUser* user = LocalUser();
    if (user == nullptr) return;
    const int32_t taskId = m_pWindows->GetSelectedValue();
    if (taskId <= 0 || !IsTaskAccepted(taskId, user)) return;
    (void)m_pHost->ShowBox(GetTaskText("msg_task_warn_abort"), true, [this, taskId] { OnConfirmCancelTask(taskId); });
}

void CGameSystemTaskClt::OnConfirmCancelTask(int32_t taskId) {
    (void)SendCommand(TASK_REQ_ABANDON, [taskId](qv_base::QvMemPacket& packet) { (void)packet.WriteValue(uint32_t(taskId)); });
}

// A link that does not parse as a location is ignored; one that does puts a note on the map
// through the broadcast.
void CGameSystemTaskClt::OnTaskLink(const char* link) {
    STaskLocate where;
    if (!ParseTaskLocateLink(link, where)) return;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evAddMapNote, where.x, where.y, where.hint.c_str());
}

void CGameSystemTaskClt::OnClickCancelMapPoint() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->SendEvent(&g_evClearAllMapNote);
}

// The box already shows the state the player wants when this reads it. For anything but a held
// task the tick is taken off again.
void CGameSystemTaskClt::OnClickTrace() {
    CGameUser* user = LocalUser();
    const int32_t taskId = m_pWindows->GetSelectedValue();
    if (user == nullptr || taskId <= 0 || !HoldsTask(user, taskId)) {
        m_pWindows->SetTraceChecked(false);
        return;
    }
    if (!m_pWindows->IsTraceChecked()) {
        RemoveTracked(taskId);
    } else if (!AddTracked(taskId) && !IsTracked(taskId)) {
        m_pWindows->SetTraceChecked(false);   // six tracked already
    }
}

// Negative values are ignored, so a click outside the reward lines, for which GetRewardIndex gives
// -1, keeps the choice made earlier.
void CGameSystemTaskClt::SelectReward(int32_t index) {
    if (index >= 0) m_nSelectedReward = index;
}

// The tip is cleared before the tests, so when the item, the user or the item system is missing it
// ends up empty instead of showing the item before.
void CGameSystemTaskClt::OnTextHint(ui::QvUiRichText& tip, CItemInstance* item) {
    (void)tip.Clear();
    CGameWorld* world = GetWorld();
    auto* items = world != nullptr ? dynamic_cast<CGsItemClt*>(world->GetGameSystem("item")) : nullptr;
    CGameUser* user = LocalUser();
    if (items == nullptr || user == nullptr || item == nullptr) return;
    items->BuildItemTip(tip, user, item, nullptr, nullptr, false);
}

int32_t CGameSystemTaskClt::GetRewardIndex(const std::vector<std::string>& lineFirstTexts, int32_t line) {
    const std::string title = GetTaskText("msg_task_title_reward_sel");
    for (size_t i = 0; i < lineFirstTexts.size(); ++i) {
        if (lineFirstTexts[i] != title) continue;
        return line > int32_t(i) ? line - int32_t(i) - 1 : -1;
    }
    return -1;
}

// Builds the tree anew: three headings for the tasks that can be accepted, then the accepted tasks
// under their forces.
void CGameSystemTaskClt::RebuildTaskList() {
    CGameUser* user = LocalUser();
    if (user == nullptr) return;
    const CUserTask* data = GetUserTask(user);
    GroupAcceptedTasks(*data, m_vecGroups);
    // Read before SetTree replaces the nodes, and passed along with them, so that the window knows
    // what was selected.
    const int32_t selected = m_pWindows->GetSelectedValue();
    std::vector<STaskTreeNode> nodes;
    nodes.push_back({GetTaskText("msg_task_can_accept_list"), TASK_COLOUR_TEXT, TASK_NODE_ALL, 0, false});
    nodes.push_back({GetTaskText("msg_task_can_accept_day_list"), TASK_COLOUR_TEXT, TASK_NODE_DAILY, 0, false});
    nodes.push_back({GetTaskText("msg_task_can_accept_day_high_list"), TASK_COLOUR_TEXT, TASK_NODE_DAILY_RATE, 0, false});
    const int16_t level = int16_t(user->GetAttr().Level);
    for (const STaskGroup& group : m_vecGroups) {
        // A task of no force (a row's force 0, or one the force table does
        // not list) stands at the top level; the others under their force.
        const SForce* force = GetForceRes(int16_t(group.force));
        if (force != nullptr) nodes.push_back({force->name, TASK_COLOUR_TEXT, 0, 0, !group.slots.empty()});
        // Under a force the tasks stand at depth 1. Without one there is no heading to hang them
        // on, so they stand at 0.
        const int32_t depth = force != nullptr ? 1 : 0;
        for (const STaskSlot* slot : group.slots) {
            const STaskInfo* row = CUserTask::FindTask(slot->m_nTaskId);
            // A slot whose task has no row has no name or level to show and is left out.
            if (row == nullptr) continue;
            std::string text = TaskNameWithDifficulty(*row);
            text += TaskDailyCountText(*row, GetUserTask(user)->GetDailyCount(row->id), 128);
            if (CanFinishTask(slot->m_nTaskId, user, 0)) text += GetTaskText("msg_task_finished");
            nodes.push_back({text, TaskLevelColour(row->lev, level), slot->m_nTaskId, depth, false});
        }
    }
    m_pWindows->SetTree(nodes, selected);
    // Comes after SetTree because the text is built from the value then selected, which the new
    // tree may have changed.
    RefreshTaskText();
}

// Fills the text beside the tree from the selected value: the details of a held task, or one of
// the three lists of tasks to accept. Any other value leaves the text empty.
void CGameSystemTaskClt::RefreshTaskText() {
    CGameUser* user = LocalUser();
    if (user == nullptr) return;
    const int32_t value = m_pWindows->GetSelectedValue();
    CUserTask* data = GetUserTask(user);
    std::string text;
    if (const STaskSlot* slot = value > 0 ? data->GetTask(value) : nullptr) {
        const STaskInfo* row = CUserTask::FindTask(value);
        // The trace box belongs to the selected task, so it is set again with each refresh from
        // the tracked list.
        m_pWindows->SetTraceChecked(IsTracked(value));
        if (row == nullptr) {
            m_pWindows->SetListText("");
            return;
        }
        RichTextBegin(text);
        RichTextAddEmptyLine(text);
        RichTextAddColorLine(text, row->name, TASK_COLOUR_TITLE);
        RichTextAddColorLine(text, row->desc, TASK_COLOUR_TEXT);
        RichTextAddEmptyLine(text);
        RichTextAddColorLine(text, GetTaskText("msg_task_finish_coor"), TASK_COLOUR_TITLE);
        AppendTaskLocationLine(text, row->finishNpc, user, TASK_COLOUR_LOCATION, "");
        RichTextAddEmptyLine(text);
        RichTextAddColorLine(text, GetTaskText("msg_task_title_talk"), TASK_COLOUR_TITLE);
        RichTextAddColorLine(text, row->talkPre, TASK_COLOUR_TEXT);
        RichTextAddEmptyLine(text);
        BuildProgressText(text, *slot, user, true);
        RichTextAddEmptyLine(text);
        BuildRewardText(text, *row, user, true);
        RichTextEnd(text);
        // Done once on the finished text, so expressions in the description, the talk and the
        // parts added by the builders are all replaced.
        Expr_ReplaceStr(text);
    } else if (value == TASK_NODE_ALL) {
        BuildAcceptableList(text, *this, user, 0, TASK_LIST_MODE_ALL, m_pWindows->IsNearLevelChecked());
    } else if (value == TASK_NODE_DAILY) {
        // The daily list passes false for the near-level filter, whatever the check box says; the
        // other two follow the box.
        BuildAcceptableList(text, *this, user, 0, TASK_LIST_MODE_DAILY, false);
    } else if (value == TASK_NODE_DAILY_RATE) {
        BuildAcceptableList(text, *this, user, 0, TASK_LIST_MODE_DAILY_RATE, m_pWindows->IsNearLevelChecked());
    }
    m_pWindows->SetListText(text);
}

// The tracker is shown only if at least one task was written. It runs on the timer as well as
// after a new record, so progress shows without a command of its own.
void CGameSystemTaskClt::RefreshTracker() {
    CGameUser* user = LocalUser();
    if (user == nullptr) return;
    std::string text;
    const int32_t written = BuildTrackerText(text, *this, user);
    m_pWindows->SetTracker(text, written > 0);
}

void CGameSystemTaskClt::Event_AcceptTask(CGameUser* user, int32_t taskId) {
    if (!IsOwnUser(user)) return;
    // The user's record follows, so the shared checks and texts see the task
    // (once: the server's record may have brought it already).
    CUserTask* data = GetUserTask(user);
    if (data->GetTask(taskId) != nullptr) return;
    if (STaskInfo* row = FindRow(taskId)) (void)data->AddTask(*row);
}

// The task is marked as finished even if the record did not hold it, as the result of the removal
// is not looked at.
void CGameSystemTaskClt::Event_FinishTask(CGameUser* user, int32_t taskId) {
    if (!IsOwnUser(user)) return;
    CUserTask* data = GetUserTask(user);
    (void)data->RemoveTask(taskId);
    data->SetFinished(taskId);
}

void CGameSystemTaskClt::Event_CancelTask(CGameUser* user, int32_t taskId) {
    if (!IsOwnUser(user)) return;
    // A user without a record has nothing to remove, so none is asked for here.
    if (CUserTask* data = FindUserTask(user)) (void)data->RemoveTask(taskId);
}

void CGameSystemTaskClt::Event_CreatureEnterWorld(CGameCreature* creature) {
    CGameUser* user = dynamic_cast<CGameUser*>(creature);
    if (user == nullptr || user->GetWorld() != GetWorld()) return;
    // Raised again for a user already in (a scene change): the data it has
    // stays, so the local player's record is not lost until the next 81.
    if (FindUserTask(user) == nullptr) (void)ResetUserTask(user);
}

// Creatures that are not users come out of the cast as null, which IsOwnUser refuses. A user whose
// world pointer is already null still passes, so the record is released then too.
void CGameSystemTaskClt::Event_CreatureLeaveWorld(CGameCreature* creature) {
    CGameUser* user = dynamic_cast<CGameUser*>(creature);
    if (IsOwnUser(user)) ReleaseUserTask(user);
}

void CGameSystemTaskClt::Event_MouseMoveOnCre(CGameCreature* creature) {
    CGameUser* user = LocalUser();
    if (user == nullptr || creature == nullptr || creature == user) return;
    const int32_t cursor = m_pHost->GetCursor();
    // Only these two cursors give way to the talk cursor; one set for another purpose is left as
    // it is.
    if (cursor != TASK_CURSOR_NORMAL && cursor != TASK_CURSOR_CANNOT_MOVE) return;
    // Either of the two flags is enough: 0x10, 0x40 or 0x50 changes the cursor, 0x20 alone does
    // not.
    if ((creature->GetInteractiveFlags(user->GetId()) & (0x10 | 0x40)) != 0) m_pHost->SetCursor(TASK_CURSOR_TALK);
}

// Puts back the normal cursor only if the talk cursor is showing, so leaving a creature does not
// undo a cursor set by something else.
void CGameSystemTaskClt::Event_MouseMoveLeaveCre(CGameCreature*) {
    if (m_pHost->GetCursor() == TASK_CURSOR_TALK) m_pHost->SetCursor(TASK_CURSOR_NORMAL);
}

// Opens or closes the list for the values 1 and 4 and ignores the rest. On opening, only the text
// is refreshed; the tree stays as last built.
void CGameSystemTaskClt::Event_ToggleTask(int32_t how) {
    if (how != 1 && how != 4) return;
    if (m_pWindows->IsListShown()) {
        m_pWindows->ShowList(false);
        return;
    }
    m_pWindows->ShowList(true);
    RefreshTaskText();
}

// The colour of each task name depends on the user's level, so the whole tree is rebuilt. Other
// creatures' levels do not matter here.
void CGameSystemTaskClt::Event_LevelUp(CGameCreature* creature) {
    CGameUser* user = LocalUser();
    if (user != nullptr && creature == user) RebuildTaskList();
}

// Gives null without a world, and also when the world's "task" system is of another class, so
// callers must test the result.
CGameSystemTaskClt* GetTaskClt(CGameWorld* world) {
    return world != nullptr ? dynamic_cast<CGameSystemTaskClt*>(world->GetGameSystem("task")) : nullptr;
}
