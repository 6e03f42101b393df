#pragma once
// The shared game systems as the game logic's expressions see them: the task
// system's checks, the war system (gs_war.h), the dungeon system
// (gs_dungeon.h) and the PK colour. Guilds live in game/gs_guild.
// The least the expression engine needs; the systems complete these in place.
// Each system is installed (borrowed) by whoever owns it; null means absent.
// Main thread only.
#include "gs_dungeon.h"
#include "gs_war.h"
#include "qv_dict.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

class CGameCreature;
class CGameUser;
class CUserTask;
struct STaskInfo;
namespace qv_base {
class QvExpr;
}

// Whether two calendar times (seconds) fall on the same local date.
bool IsSameLocalDate(int64_t a, int64_t b);

// How the task rules run the rows' expressions: the expression engine lies
// above this library and installs its runner at start-up (SetTaskExprRunner).
class ITaskExprRunner {
public:
    virtual ~ITaskExprRunner() = default;
    // Evaluates for the user (as self when asSelf); false when it cannot be
    // evaluated, else value tells whether it holds.
    virtual bool Evaluate(qv_base::QvExpr* expr, CGameUser* user, bool asSelf, bool& value) = 0;
    // Why the last evaluation failed.
    virtual std::string GetErrorText() = 0;
    // The condition's own text, for a condition that does not hold.
    virtual std::string GetConditionText(qv_base::QvExpr* expr) = 0;
    // The text of an action (a reward) for the user; empty when none.
    virtual std::string GetActionText(qv_base::QvExpr* expr, CGameUser* user) = 0;
    virtual void SetRewardRate(float rate) = 0;
};
void SetTaskExprRunner(ITaskExprRunner* runner);
ITaskExprRunner* GetTaskExprRunner();

// The language texts of the task rules: the installed lookup, else the
// game's message texts; the key itself when neither has it.
using TaskTextLookup = const char* (*)(const char* key);
void SetTaskTextLookup(TaskTextLookup lookup);
const char* GetTaskText(const char* key);

// The task rules shared by client and server: whether a user may accept or
// finish a task, over the user's CUserTask, and the three task events.
class CGameSystemTask {
public:
    CGameSystemTask();
    virtual ~CGameSystemTask();

    // The last refusal text (empty when the last refusal gave none).
    const std::string& GetErrorText() const { return m_strError; }
    bool CanAccept(const STaskInfo& task, CGameUser* user, bool checkFull);
    bool CanAcceptById(int32_t taskId, CGameUser* user, bool checkFull);
    bool CanFinish(const STaskInfo& task, CGameUser* user, bool checkExpr);
    bool CanFinishById(int32_t taskId, CGameUser* user, bool checkExpr);
    bool IsDoing(int32_t taskId, CGameUser* user);
    bool IsFinished(int32_t taskId, CGameUser* user);
    // Raise the local events "accept task", "finish task", "cancel task" (user, id).
    virtual void OnAcceptTask(CGameUser* user, int32_t taskId);
    virtual void OnFinishTask(CGameUser* user, int32_t taskId);
    virtual void OnCancelTask(CGameUser* user, int32_t taskId);
    // The rewards as rich text; the first three accepts of a day earn the
    // task's experience rate (gs_task_text.cpp).
    void BuildRewardText(std::string& out, const STaskInfo& task, CGameUser* user, bool withTitles);

    // The user's task data: the one stored in the user's slot of the data
    // index when there is one, else the system's own, made on first use.
    CUserTask* GetUserTask(CGameUser* user);
    // Forgets the user's data made here (a user leaving).
    void ReleaseUserTask(CGameUser* user);
    void SetUserDataIndex(int32_t index) { m_nDataIndex = index; }

    // The expression engine's view (the stand-in checks the expressions ask).
    // Evaluates the task's accept conditions for the user (mode 1).
    virtual bool CanAcceptTask(int32_t taskId, CGameUser* user, int32_t mode);
    // Whether the user can hand the task in now; the shared base knows no
    // task a user holds and answers no (the client's task system answers).
    virtual bool CanFinishTask(int32_t taskId, CGameUser* user, int32_t mode);
    // Whether the task's bit is set in the user's finished set.
    virtual bool IsTaskFinished(int32_t taskId, CGameUser* user);
    // Empty on the client.
    virtual void AcceptTask(STaskInfo*, CGameUser*) {}
    // The user's number of accepted tasks (0..10).
    int32_t GetTaskCount(CGameUser* user) const;
    void SetTaskCount(CGameUser* user, int32_t count) { m_TaskCounts[user] = count; }
    void SetFinished(CGameUser* user, int32_t taskId) { m_Finished[user].insert(taskId); }
    void SetAcceptable(int32_t taskId, bool on);

private:
    std::string m_strError;
    int32_t m_nDataIndex = -1;
    std::unordered_map<const CGameUser*, std::unique_ptr<CUserTask>> m_UserTasks;
    std::unordered_map<CGameUser*, int32_t> m_TaskCounts;
    std::unordered_map<CGameUser*, std::set<int32_t>> m_Finished;
    std::set<int32_t> m_Acceptable;
};
CGameSystemTask* GetTaskSystem();
void SetTaskSystem(CGameSystemTask* system);

// 2 at or above the PK value "PkRed" (121 unless configured), 1 at or above
// "PkYellow" (1), else 0.
int32_t GetPkColor(const CGameCreature* creature);
