#pragma once
// CGsTaskClt: the client side of the game system "task", as far as the
// presentation asks it: whether the local user can take a task now and
// whether it can hand one in. A task can be taken when it has a row, the
// user does not hold it already and every acceptance condition of the row
// holds for the user; it can be handed in when the user holds it and every
// completion condition holds. The tasks a user holds follow the local events
// "accept task", "finish task" and "cancel task". The rows found are kept in
// a direct index by task id until the task rows change (ITaskRowsKeeper), and
// a condition with a kept prepared form runs that form in place. Main thread
// only.
#include "game_system.h"
#include "gs_shared.h"
#include "res_task.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

class CGameWorld;
struct STaskInfo;

namespace qv_base {
class QvEventListener;
class QvExpr;
}  // namespace qv_base

class CGsTaskClt : public CGameSystemImp, public CGameSystemTask, private ITaskRowsKeeper {
    QV_OBJECT_DECLARE(CGsTaskClt)

public:
    // The task row of an id, or null; the default reads the game's tables.
    // A row it hands out stays that id's row, in place and with the same
    // conditions, until TouchTaskRows (setting a lookup calls it).
    using TaskLookup = STaskInfo* (*)(int32_t taskId);
    // Ids below this are kept in the direct index; the rest are looked up on every test.
    static constexpr int32_t MAX_KEPT_TASK_ID = 1 << 16;

    CGsTaskClt();
    ~CGsTaskClt() override;

    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    bool CanAcceptTask(int32_t taskId, CGameUser* user, int32_t mode) override;
    bool CanFinishTask(int32_t taskId, CGameUser* user, int32_t mode) override;
    bool HoldsTask(const CGameUser* user, int32_t taskId) const;

    void Event_AcceptTask(CGameUser* user, int32_t taskId);
    void Event_FinishTask(CGameUser* user, int32_t taskId);
    void Event_CancelTask(CGameUser* user, int32_t taskId);
    // A user leaving the world takes its tasks with it.
    void Event_CreatureLeaveWorld(CGameCreature* creature);

    static void SetTaskLookup(TaskLookup lookup);

private:
    // The rows may have gone: the index is emptied.
    void OnTaskRowsChanged() override;
    // The kept row of an id, or null: not found yet, or none.
    STaskInfo* KeptRow(int32_t taskId) const;
    // After the index or the tasks held changed.
    void UpdateFastCount() { m_dwFastCount = m_mapHeld.empty() ? uint32_t(m_vecKeptRows.size()) : 0; }
    // The lookup's row, kept when the id has a place in the index.
    [[gnu::noinline]] STaskInfo* FindRow(int32_t taskId);
    // Every condition answers a value other than 0 for the user, in order,
    // stopping at the first that does not; a condition that cannot be
    // evaluated answers no.
    static bool AllHold(const std::vector<qv_base::QvExpr*>& conditions, CGameUser* user);
    [[gnu::noinline]] static bool AllHoldList(qv_base::QvExpr* const* conditions, size_t count, CGameUser* user);
    static bool Holds(qv_base::QvExpr* condition, CGameUser* user);
    [[gnu::noinline]] static bool HoldsFull(qv_base::QvExpr* condition, CGameUser* user);
    // The test off the fast path: the row not kept, no user, or tasks held.
    [[gnu::noinline]] bool CanAcceptTaskFull(int32_t taskId, CGameUser* user);

    std::unordered_map<const CGameUser*, std::set<int32_t>> m_mapHeld;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
    // The index of the rows found, by id (null where none was found yet),
    // emptied when the task rows change: a row's condition lists are fixed
    // once it is found (its table compiled them while loading). Beside each
    // row, its one acceptance condition when it has exactly one (not null),
    // the commonest case, so that the test reads it without the row.
    std::vector<STaskInfo*> m_vecKeptRows;
    std::vector<qv_base::QvExpr*> m_vecKeptSoleAccept;   // as long as m_vecKeptRows
    // The ids below it take the fast path: the kept rows' count while no user holds
    // a task, else 0 (one test for both).
    uint32_t m_dwFastCount = 0;
};

// The world's "task" system, or null.
CGsTaskClt* GetTaskClt(CGameWorld* world);
