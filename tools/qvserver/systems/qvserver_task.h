#pragma once
// The scripted server's tasks: the world's "task" system on the shared task
// rules, each role's CUserTask kept in a store of its saved forms (a text
// file beside the roles file, written safely after every change and read at
// start), the "task:TryAccept" and "task:TryFinish" Gurls of message 1019
// checked with the shared rules and applied (the row's accept effects, or its
// finish effects with the fixed rewards and the user's school's reward), a
// refusal told to the player as a bulletin (1020), kills of NPCs counted for the killer's tasks, and the
// client's task system told of it all (message 1, commands 81 to 83). The
// scenario hears every answer through OnTask(user, task, state). Private to
// tools/qvserver; main thread only.
#include "qvserver_store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameNpc;
class CGameUser;
class CGameWorld;
class CQvTaskSystem;
namespace qv_base {
class QvExpr;
class QvMemPacket;
}

// The task system's id in the client's world (its place in the game-system
// list the server and client share).
constexpr uint8_t QVS_TASK_SYSTEM_ID = 4;
// Server message "s2c_bulletin": text, count (i16), colour (u32).
constexpr uint16_t QVS_MSG_BULLETIN = 1020;
// The scenario's OnTask states.
enum : int32_t {
    QVS_TASK_ACCEPT_REFUSED = 0,
    QVS_TASK_ACCEPTED = 1,
    QVS_TASK_FINISH_REFUSED = 2,
    QVS_TASK_FINISHED = 3,
};

// What the tasks ask of the world.
class IQvTaskHost {
public:
    virtual ~IQvTaskHost() = default;
    // The NPC of an object id that the user sees (alive), or null.
    virtual CGameNpc* FindNpcInView(CGameUser& user, int32_t npcId) = 0;
    // The out packet, cleared and begun with the message id; then Send.
    virtual qv_base::QvMemPacket& Begin(uint16_t id) = 0;
    virtual bool Send(CGameUser& user) = 0;
    // The user's changed attributes (its purse, experience) to its client.
    virtual bool SendAttributes(CGameUser& user) = 0;
    virtual void TellScenario(CGameUser& user, int32_t taskId, int32_t state) = 0;
    virtual void Warn(const std::string& line) = 0;
};

// The roles' task records by database id: a text file of lines "dbid hex",
// the hex the saved form of the role's CUserTask.
class CQvTaskStore final : public CQvRoleRecords {
public:
    CQvTaskStore();
};

class CQvTasks {
public:
    explicit CQvTasks(IQvTaskHost& host);
    ~CQvTasks();
    CQvTasks(const CQvTasks&) = delete;
    CQvTasks& operator=(const CQvTasks&) = delete;

    // Adds the "task" system to the world and reads the store (an empty
    // path keeps the records in memory only); false with the reason.
    bool Start(CGameWorld& world, const std::string& storePath, std::string& error);
    // The role's kept record becomes the entering user's task data; its
    // client gets the record (81).
    void OnEnter(CGameUser& user);
    // The user's record is kept for the role; its data goes.
    void OnLeave(CGameUser& user);
    // A Gurl of message 1019: false when it is not the tasks' (address
    // other than "task"); otherwise answered, true.
    bool Gurl(CGameUser& user, const char* text);
    // The killer's tasks count the NPC; the client gets the record when a
    // counter moved.
    void OnKill(CGameUser& killer, CGameNpc& npc);
    // The client's task requests (message 1 to the task system): 84 accept
    // (task, NPC), 82 finish (task, NPC, reward index), 81 abandon (task),
    // 85 the tracked tasks (count, ids). Checked with the shared rules and
    // answered as the Gurls are (81 with the record, then 82, 83 or 84).
    // False for a request that does not read (the connection's fault).
    bool Command(CGameUser& user, uint16_t command, qv_base::QvMemPacket& packet);
    // The player talks to an NPC in view: an NPC that gives or takes tasks
    // opens the task dialog (86): its first task the user can hand in (kind
    // 3), else its first the user can take (1), else a held one's words (2).
    // False when the NPC has no task for the user (nothing sent).
    bool Talk(CGameUser& user, int32_t npcObjectId);

private:
    void TryAccept(CGameUser& user, int32_t taskId, CGameNpc& npc);
    void TryFinish(CGameUser& user, int32_t taskId, CGameNpc& npc, int32_t reward = -1);
    void Refuse(CGameUser& user, const std::string& text);
    // Runs each effect for the user (its target and self); one that cannot
    // run is named in a warning and the rest still run.
    void RunEffects(CGameUser& user, int32_t taskId, const std::vector<qv_base::QvExpr*>& effects);
    // 81 with the user's record, then the announcement (82 or 83) when given.
    void SendRecord(CGameUser& user, int32_t command, int32_t taskId);
    void SendDialog(CGameUser& user, int32_t taskId, uint8_t kind, int32_t npcObjectId, const std::string& text);
    void Abandon(CGameUser& user, int32_t taskId);
    // The NPC in view whose row lists the task (accept or finish list), or null (warned).
    CGameNpc* TaskNpc(CGameUser& user, int32_t taskId, int32_t npcObjectId, bool accept);
    void Keep(CGameUser& user);

    IQvTaskHost& m_host;
    CQvTaskSystem* m_pSystem = nullptr;   // owned by the world
    CQvTaskStore m_store;
};
