#pragma once
// CGameSystemTaskClt: the client's game system "task", on the shared task
// system. Each user of the client's world has its CUserTask in its data slot
// of this system, made when the user enters the world and deleted when it
// leaves; the local user's is the server's record (command 81) and follows
// the accepts, finishes and cancels the server announces (82 to 84). The
// system tells the player of each (a sound and a chat line), sends the
// player's accept, finish and abandon requests (commands 84, 82, 81) and the
// tracked tasks (85, at most every five seconds and only after a change),
// opens the task dialog of command 86, shows the talk cursor over NPCs that
// talk or give tasks, turns "task:locate" links into map notes, and fills the
// task windows (ITaskWindows: the dialog, the list and the tracker).
//
// For the presentation it answers whether a user can take a task now (a row,
// not held, every acceptance condition of the row true) and whether it can
// hand one in (held, every completion condition true). The rows found are
// kept in a direct index by task id until the task rows change
// (ITaskRowsKeeper), and a condition with a kept prepared form runs that form
// in place. Main thread only.
#include "gs_shared.h"
#include "gs_task_texts.h"
#include "gs_task_windows.h"
#include "res_task.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;
class CGameWorld;
class CItemInstance;
class CTaskWindowsUi;
struct STaskInfo;

namespace ui {
class QvUiRichText;
}  // namespace ui

namespace qv_base {
struct QvEventListener;
class QvExpr;
class QvMemPacket;
}  // namespace qv_base

// The commands of the server's task system (message 1 to this system).
enum : int32_t {
    TASK_CMD_UPDATE = 81,       // the user's whole task data, in its saved form
    TASK_CMD_ACCEPT = 82,       // u32 task id
    TASK_CMD_FINISH = 83,       // u32 task id
    TASK_CMD_CANCEL = 84,       // u32 task id
    TASK_CMD_UPDATE_ONE = 85,   // not read
    TASK_CMD_SHOW_DIALOG = 86,  // u32 task id, byte kind, u32 NPC object id, string text
};
// The client's requests (message 1 from this system).
enum : uint16_t {
    TASK_REQ_ABANDON = 81,   // u32 task id
    TASK_REQ_FINISH = 82,    // u32 task id, u32 NPC object id, i32 reward index (-1 none)
    TASK_REQ_ACCEPT = 84,    // u32 task id, u32 NPC object id
    TASK_REQ_TRACKED = 85,   // u32 count, count u32 task ids
};
// Timers: the tracker each second, the tracked list's sending every five.
enum : int32_t { TASK_TIMER_TRACKER = 101, TASK_TIMER_SEND_TRACKED = 102 };
// The client tracks at most this many tasks.
constexpr size_t TASK_MAX_TRACKED = 6;
// The dialog closes when its NPC is this far (2-D units) or gone.
constexpr float TASK_DIALOG_RANGE = 200.0f;
// Cursor kinds the talk cursor goes between.
enum : int32_t { TASK_CURSOR_NORMAL = 1, TASK_CURSOR_TALK = 4, TASK_CURSOR_CANNOT_MOVE = 6 };

// What the task system asks of the client around it: the local user, sounds,
// the system's chat lines, the cursor and a question box. The defaults are
// the running client's (the stage's user, the engine's sound, the chat
// system or the log, the client's cursor, the interface's message box).
class ITaskClientHost {
public:
    virtual ~ITaskClientHost() = default;
    virtual CGameUser* GetUser();
    // Not 3-D, volume 1; muted without a sound device.
    virtual void PlaySound(const char* file);
    // Flags 18, channel 7, no items, no sender.
    virtual void SystemChat(const std::string& text);
    virtual int32_t GetCursor();
    virtual void SetCursor(int32_t kind);
    // A message box with the text and an empty title, over the boxes already
    // open; onOk runs on OK. False when no box can be shown.
    virtual bool ShowBox(const std::string& text, bool withCancel, std::function<void()> onOk);
};

class CGameSystemTaskClt : public CGameSystemTask, private ITaskRowsKeeper {
    QV_OBJECT_DECLARE(CGameSystemTaskClt)

public:
    // The task row of an id, or null; the default reads the game's tables.
    // A row it hands out stays that id's row, in place and with the same
    // conditions, until TouchTaskRows (setting a lookup calls it).
    using TaskLookup = STaskInfo* (*)(int32_t taskId);
    // The local user, or null (the client's world stage's by default).
    using UserLookup = CGameUser* (*)();
    // Ids below this are kept in the direct index; the rest are looked up on every test.
    static constexpr int32_t MAX_KEPT_TASK_ID = 1 << 16;

    CGameSystemTaskClt();
    ~CGameSystemTaskClt() override;

    void OnTimer(int32_t timerId) override;
    bool Init(qv_base::QvIni* ini) override;
    // Closes the dialog whose NPC is out of range or gone.
    void Tick(int32_t ms) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return 0; }

    bool CanAcceptTask(int32_t taskId, CGameUser* user, int32_t mode) override;
    bool CanFinishTask(int32_t taskId, CGameUser* user, int32_t mode) override;
    // The user's task data holds the task as accepted.
    bool HoldsTask(const CGameUser* user, int32_t taskId) const;

    // The shared events, then the sound and the chat line; an accepted task
    // with a row is tracked while fewer than six are.
    void OnAcceptTask(CGameUser* user, int32_t taskId) override;
    void OnFinishTask(CGameUser* user, int32_t taskId) override;
    void OnCancelTask(CGameUser* user, int32_t taskId) override;

    // The server's commands. 81 loads the local user's task data (a record
    // that does not read keeps the data held, logged, and answers 1), then
    // prunes the tracked list and rebuilds the list and the tracker; 82 to 84
    // call OnAcceptTask, OnFinishTask or OnCancelTask for the local user; 86
    // opens the dialog. Without a local user nothing is read (0).
    int OnRecvTaskUpdate(qv_base::QvMemPacket* packet);
    int OnRecvAcceptTask(qv_base::QvMemPacket* packet);
    int OnRecvFinishTask(qv_base::QvMemPacket* packet);
    int OnRecvCancelTask(qv_base::QvMemPacket* packet);
    int OnRecvTaskUpdateOne(qv_base::QvMemPacket*) { return 0; }
    int OnRecvShowDialog(qv_base::QvMemPacket* packet);

    // The local user's tracked list; without a local user each answers false
    // or does nothing. AddTracked refuses a seventh id and one held.
    bool IsTracked(int32_t taskId);
    bool AddTracked(int32_t taskId);
    void RemoveTracked(int32_t taskId);
    // Drops the ids no longer accepted; a change here is not sent.
    void PruneTracked();
    void SendTrackedTasks();
    bool IsTrackedChanged() const { return m_bTrackedChanged; }

    // The windows' actions. The action button: accept (84) or finish (82,
    // asking for a reward first when the task has some to choose).
    void OnClickAction();
    void OnClickClose();
    // The abandon button: a box asks; OK sends 81 for the task selected.
    void OnClickCancelTask();
    void OnConfirmCancelTask(int32_t taskId);
    // A hyperlink of the list's text: "task:locate?" raises "AddMapNote".
    void OnTaskLink(const char* link);
    void OnClickCancelMapPoint();
    // The track check box, after it changed state.
    void OnClickTrace();
    // A node of the tree selected, or the "near my level" box clicked: the
    // list's text follows.
    void OnTaskListSelect() { RefreshTaskText(); }
    void OnClickAcceptCheck() { RefreshTaskText(); }
    // A reward chosen in the dialog (its line index after the title; -1 none).
    void SelectReward(int32_t index);
    // The dialog's text line of the reward title and the line index of a
    // reward line after it, for the dialog's clicks and drawing: -1 when the
    // line is not after the title or there is no title.
    static int32_t GetRewardIndex(const std::vector<std::string>& lineFirstTexts, int32_t line);
    // The tooltip of an item link of the dialog's or the list's text: the
    // item's lines as the local user sees them, through the client's item
    // system; empty without that system or a local user.
    void OnTextHint(ui::QvUiRichText& tip, CItemInstance* item);

    // The windows' contents from the user's task data.
    void RebuildTaskList();
    void RefreshTaskText();
    void RefreshTracker();

    // The open dialog.
    int32_t GetDialogKind() const { return m_nDialogKind; }
    int32_t GetDialogTaskId() const { return m_nDialogTaskId; }
    int32_t GetDialogNpcId() const { return m_nDialogNpcId; }
    int32_t GetSelectedReward() const { return m_nSelectedReward; }
    const std::vector<STaskGroup>& GetGroups() const { return m_vecGroups; }

    // The host (null: the running client's) and the windows (null: the
    // desktop's when Init found one, else a model kept in the system); both
    // borrowed, to outlive the system.
    void SetHost(ITaskClientHost* host) { m_pHost = host != nullptr ? host : &m_DefaultHost; }
    void SetWindows(ITaskWindows* windows) { m_pWindows = windows != nullptr ? windows : &m_DefaultWindows; }
    ITaskWindows& GetWindows() { return *m_pWindows; }

    // The local events: the user's task data follows them (users of this
    // system's world, or of none).
    void Event_AcceptTask(CGameUser* user, int32_t taskId);
    void Event_FinishTask(CGameUser* user, int32_t taskId);
    void Event_CancelTask(CGameUser* user, int32_t taskId);
    // A user entering the world gets empty task data unless it has some (the
    // local player's record stays); one leaving takes its data with it.
    void Event_CreatureEnterWorld(CGameCreature* creature);
    void Event_CreatureLeaveWorld(CGameCreature* creature);
    void Event_MouseMoveOnCre(CGameCreature* creature);
    void Event_MouseMoveLeaveCre(CGameCreature* creature);
    void Event_ToggleTask(int32_t how);
    void Event_LevelUp(CGameCreature* creature);

    static void SetTaskLookup(TaskLookup lookup);
    static void SetUserLookup(UserLookup lookup);

private:
    CGameUser* LocalUser();
    // The header of message 1 from this system (u16 1, byte system id, u16
    // command) into the packet, begun afresh.
    void BeginCommand(qv_base::QvMemPacket& packet, uint16_t command) const;
    // The header, the payload, sent at once through the client.
    bool SendCommand(uint16_t command, const std::function<void(qv_base::QvMemPacket&)>& payload);
    // The sound and the chat line of an accept, finish or cancel.
    void Tell(int32_t taskId, const char* sound, const char* textKey, bool track);
    // The rows may have gone: the index is emptied.
    void OnTaskRowsChanged() override;
    // The kept row of an id, or null: not found yet, or none.
    STaskInfo* KeptRow(int32_t taskId) const;
    // The lookup's row, kept when the id has a place in the index.
    [[gnu::noinline]] STaskInfo* FindRow(int32_t taskId);
    // Users of another world (a server's in the same process) are not this system's.
    bool IsOwnUser(const CGameUser* user) const;
    // The task id of commands 82 to 84, then the operation for the local user.
    int OnRecvTaskId(qv_base::QvMemPacket* packet, void (CGameSystemTaskClt::*operation)(CGameUser*, int32_t));
    // Every condition answers a value other than 0 for the user, in order,
    // stopping at the first that does not; a condition that cannot be
    // evaluated answers no.
    static bool AllHold(const std::vector<qv_base::QvExpr*>& conditions, CGameUser* user);
    [[gnu::noinline]] static bool AllHoldList(qv_base::QvExpr* const* conditions, size_t count, CGameUser* user);
    static bool Holds(qv_base::QvExpr* condition, CGameUser* user);
    [[gnu::noinline]] static bool HoldsFull(qv_base::QvExpr* condition, CGameUser* user);
    // The test off the fast path: the row not kept, or no user.
    [[gnu::noinline]] bool CanAcceptTaskFull(int32_t taskId, CGameUser* user);

    std::vector<qv_base::QvEventListener*> m_vecListeners;
    // The index of the rows found, by id (null where none was found yet),
    // emptied when the task rows change: a row's condition lists are fixed
    // once it is found (its table compiled them while loading). Beside each
    // row, its one acceptance condition when it has exactly one (not null),
    // the commonest case, so that the test reads it without the row.
    std::vector<STaskInfo*> m_vecKeptRows;
    std::vector<qv_base::QvExpr*> m_vecKeptSoleAccept;   // as long as m_vecKeptRows
    bool m_bCommandsRegistered = false;

    ITaskClientHost m_DefaultHost;
    ITaskClientHost* m_pHost = &m_DefaultHost;
    CTaskWindowsModel m_DefaultWindows;
    ITaskWindows* m_pWindows = &m_DefaultWindows;
    // The windows on the interface's desktop, when it has one.
    std::unique_ptr<CTaskWindowsUi> m_pWindowsUi;
    int32_t m_nDialogKind = 0;
    int32_t m_nDialogTaskId = 0;
    int32_t m_nDialogNpcId = 0;
    int32_t m_nSelectedReward = -1;
    bool m_bTrackedChanged = false;
    std::vector<STaskGroup> m_vecGroups;
};

// The world's "task" system, or null.
CGameSystemTaskClt* GetTaskClt(CGameWorld* world);
