#pragma once
// The shared game systems as the game logic's expressions see them: the task
// system's checks, the war system (gs_war.h), the dungeon system
// (gs_dungeon.h) and the PK colour. Guilds live in game/gs_guild.
// The least the expression engine needs; the systems complete these in place.
// Each system is installed (borrowed) by whoever owns it; null means absent.
// Main thread only.
#include "game_system.h"
#include "gs_dungeon.h"
#include "gs_war.h"
#include "qv_dict.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class CGameCreature;
class CGameNpc;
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

// The game system "task": the task rules shared by client and server,
// whether a user may accept or finish a task, over the user's CUserTask, and
// the three task events. A user's CUserTask is its data of this system (the
// user's per-system data slot at the system's index); the system makes it
// and deletes it when the user leaves (ReleaseUserTask). The client's and
// the server's task systems derive from it.
class CGameSystemTask : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemTask)

public:
    static constexpr const char* SYSTEM_NAME = "task";

    CGameSystemTask();
    ~CGameSystemTask() override;

    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // The last refusal text (empty when the last refusal gave none).
    const std::string& GetErrorText() const { return m_strError; }
    bool CanAccept(const STaskInfo& task, CGameUser* user, bool checkFull);
    bool CanAcceptById(int32_t taskId, CGameUser* user, bool checkFull);
    bool CanFinish(const STaskInfo& task, CGameUser* user, bool checkExpr);
    bool CanFinishById(int32_t taskId, CGameUser* user, bool checkExpr);
    bool IsDoing(int32_t taskId, CGameUser* user);
    bool IsFinished(int32_t taskId, CGameUser* user);

    // What the game tells the task rules of a user's deeds: an NPC killed, an
    // NPC met that a task relates to, an item used, items gained, a user's
    // level changed. Each answers how many of the user's task counters it
    // moved; the shared rules keep no counters and answer 0 (the server's
    // task system counts).
    virtual int32_t OnKillNpc(CGameUser* user, CGameNpc* npc);
    virtual int32_t OnMeetRelatedNpc(CGameUser* user, CGameNpc* npc);
    virtual int32_t OnUseItem(CGameUser* user, int32_t itemClass);
    virtual int32_t OnGetItem(CGameUser* user, int32_t itemClass, int32_t count);
    virtual int32_t OnUserLevelChanged(CGameUser* user);

    // Raise the local events "accept task", "finish task", "cancel task" (user, id).
    virtual void OnAcceptTask(CGameUser* user, int32_t taskId);
    virtual void OnFinishTask(CGameUser* user, int32_t taskId);
    virtual void OnCancelTask(CGameUser* user, int32_t taskId);
    // The rewards as rich text; the first three accepts of a day earn the
    // task's experience rate (gs_task_text.cpp).
    void BuildRewardText(std::string& out, const STaskInfo& task, CGameUser* user, bool withTitles);

    // The user's task data, made empty on first use; null without a user.
    CUserTask* GetUserTask(CGameUser* user);
    // The user's task data when it has some, else null (nothing is made).
    CUserTask* FindUserTask(const CGameUser* user) const;
    // Fresh, empty task data for the user in place of what it had (a user
    // entering the world).
    CUserTask* ResetUserTask(CGameUser* user);
    // Deletes the user's task data (a user leaving the world).
    void ReleaseUserTask(CGameUser* user);

    // The expression engine's view of the rules, by task id: the accept and
    // finish checks (mode non-zero: the full check, the finish conditions)
    // and the finished bit.
    virtual bool CanAcceptTask(int32_t taskId, CGameUser* user, int32_t mode);
    virtual bool CanFinishTask(int32_t taskId, CGameUser* user, int32_t mode);
    virtual bool IsTaskFinished(int32_t taskId, CGameUser* user);
    // The user holds the task as accepted.
    bool IsTaskAccepted(int32_t taskId, CGameUser* user) { return IsDoing(taskId, user); }
    // Empty on the client.
    virtual void AcceptTask(STaskInfo*, CGameUser*) {}
    // The user's number of accepted tasks (0..10).
    int32_t GetTaskCount(CGameUser* user) const;

protected:
    // The slot of the users' data: the system's index in its world; a system
    // outside a world keeps the data by user alone.
    int32_t GetDataIndex() const { return GetIndex() > 0 ? GetIndex() : -1; }

private:
    std::string m_strError;
    // The owner of every user's data; the user's slot points at it, and a
    // lookup reads the slot first.
    std::unordered_map<const CGameUser*, std::unique_ptr<CUserTask>> m_UserTasks;
};
CGameSystemTask* GetTaskSystem();
void SetTaskSystem(CGameSystemTask* system);

// 2 at or above the PK value "PkRed" (121 unless configured), 1 at or above
// "PkYellow" (1), else 0.
int32_t GetPkColor(const CGameCreature* creature);
