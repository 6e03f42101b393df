#pragma once
// CGsTaskClt: the client side of the game system "task", as far as the
// presentation asks it: whether the local user can take a task now and
// whether it can hand one in. A task can be taken when it has a row, the
// user does not hold it already and every acceptance condition of the row
// holds for the user; it can be handed in when the user holds it and every
// completion condition holds. The tasks a user holds follow the local events
// "accept task", "finish task" and "cancel task". Main thread only.
#include "game_system.h"
#include "gs_shared.h"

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

class CGsTaskClt : public CGameSystemImp, public CGameSystemTask {
    QV_OBJECT_DECLARE(CGsTaskClt)

public:
    // The task row of an id, or null; the default reads the game's tables.
    using TaskLookup = STaskInfo* (*)(int32_t taskId);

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
    // Every condition answers a value other than 0 for the user; a condition
    // that cannot be evaluated answers no.
    static bool AllHold(const std::vector<qv_base::QvExpr*>& conditions, CGameUser* user);

    std::unordered_map<const CGameUser*, std::set<int32_t>> m_mapHeld;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
};

// The world's "task" system, or null.
CGsTaskClt* GetTaskClt(CGameWorld* world);
