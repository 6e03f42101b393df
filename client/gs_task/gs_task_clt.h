#pragma once
// CGsTaskClt: the client's game system "task", on the shared task system.
// Each user of the client's world has its CUserTask in its data slot of this
// system, made when the user enters the world and deleted when it leaves;
// the local user's is the server's record (command 81) and follows the
// accepts, finishes and cancels the server announces (82 to 84) and the
// local events "accept task", "finish task" and "cancel task". For the
// presentation it answers whether a user can take a task now (a row, not
// held, every acceptance condition of the row true) and whether it can hand
// one in (held, every completion condition true). The rows found are kept in
// a direct index by task id until the task rows change (ITaskRowsKeeper), and
// a condition with a kept prepared form runs that form in place. Main thread
// only.
#include "gs_shared.h"
#include "res_task.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CGameCreature;
class CGameWorld;
struct STaskInfo;

namespace qv_base {
class QvEventListener;
class QvExpr;
class QvMemPacket;
}  // namespace qv_base

// The commands of the server's task system (message 1 to this system).
enum : int32_t {
    TASK_CMD_UPDATE = 81,   // the user's whole task data, in its saved form
    TASK_CMD_ACCEPT = 82,   // u32 task id
    TASK_CMD_FINISH = 83,   // u32 task id
    TASK_CMD_CANCEL = 84,   // u32 task id
};
// The client tracks at most this many tasks.
constexpr size_t TASK_MAX_TRACKED = 6;

class CGsTaskClt : public CGameSystemTask, private ITaskRowsKeeper {
    QV_OBJECT_DECLARE(CGsTaskClt)

public:
    // The task row of an id, or null; the default reads the game's tables.
    // A row it hands out stays that id's row, in place and with the same
    // conditions, until TouchTaskRows (setting a lookup calls it).
    using TaskLookup = STaskInfo* (*)(int32_t taskId);
    // The local user, or null (the client's world stage's by default).
    using UserLookup = CGameUser* (*)();
    // Ids below this are kept in the direct index; the rest are looked up on every test.
    static constexpr int32_t MAX_KEPT_TASK_ID = 1 << 16;

    CGsTaskClt();
    ~CGsTaskClt() override;

    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return 0; }

    bool CanAcceptTask(int32_t taskId, CGameUser* user, int32_t mode) override;
    bool CanFinishTask(int32_t taskId, CGameUser* user, int32_t mode) override;
    // The user's task data holds the task as accepted.
    bool HoldsTask(const CGameUser* user, int32_t taskId) const;

    // The shared events, then the local user's tracked list: an accepted
    // task is tracked while fewer than six are.
    void OnAcceptTask(CGameUser* user, int32_t taskId) override;
    void OnFinishTask(CGameUser* user, int32_t taskId) override;
    void OnCancelTask(CGameUser* user, int32_t taskId) override;

    // The server's commands. 81 loads the local user's task data; 82 to 84
    // call OnAcceptTask, OnFinishTask or OnCancelTask for the local user.
    // Without a local user nothing is read (0); a record that does not read
    // answers 1.
    int OnRecvTaskUpdate(qv_base::QvMemPacket* packet);
    int OnRecvAcceptTask(qv_base::QvMemPacket* packet);
    int OnRecvFinishTask(qv_base::QvMemPacket* packet);
    int OnRecvCancelTask(qv_base::QvMemPacket* packet);

    // The local events: the user's task data follows them (users of this
    // system's world, or of none).
    void Event_AcceptTask(CGameUser* user, int32_t taskId);
    void Event_FinishTask(CGameUser* user, int32_t taskId);
    void Event_CancelTask(CGameUser* user, int32_t taskId);
    // A user entering the world gets empty task data; one leaving takes its data with it.
    void Event_CreatureEnterWorld(CGameCreature* creature);
    void Event_CreatureLeaveWorld(CGameCreature* creature);

    static void SetTaskLookup(TaskLookup lookup);
    static void SetUserLookup(UserLookup lookup);

private:
    // The rows may have gone: the index is emptied.
    void OnTaskRowsChanged() override;
    // The kept row of an id, or null: not found yet, or none.
    STaskInfo* KeptRow(int32_t taskId) const;
    // The lookup's row, kept when the id has a place in the index.
    [[gnu::noinline]] STaskInfo* FindRow(int32_t taskId);
    // Users of another world (a server's in the same process) are not this system's.
    bool IsOwnUser(const CGameUser* user) const;
    // The task id of commands 82 to 84, then the operation for the local user.
    int OnRecvTaskId(qv_base::QvMemPacket* packet, void (CGsTaskClt::*operation)(CGameUser*, int32_t));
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
};

// The world's "task" system, or null.
CGsTaskClt* GetTaskClt(CGameWorld* world);
