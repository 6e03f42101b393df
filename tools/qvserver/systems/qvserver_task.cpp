/*
 * Takes a player's requests to accept, finish or abandon tasks, checks them against the shared
 * rules and applies their effects. Requests come in as Gurl text or as numbered commands; both
 * ways of accepting and finishing first match the task to an NPC in view, then meet in TryAccept
 * and TryFinish. A change goes through the same steps: alter the user's CUserTask, run the row's
 * expressions, write the record to the store with Keep, then send it with SendRecord. Start has to
 * succeed first, since it sets the system pointer the entry points test. OnEnter fills a user's
 * task data from the store, and OnLeave stores it again before releasing it.
 */
#include "qvserver_task.h"

#include "game_expression.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_shared.h"
#include "gs_sync_formats.h"
#include "gs_task_text.h"
#include "misc_rich_text.h"
#include "qv_archive.h"
#include "qv_file.h"
#include "qv_gurl.h"
#include "qv_mem_packet.h"
#include "res_loader.h"
#include "res_npc.h"
#include "res_task.h"
#include "user_task.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The server's task system: the shared rules, and the kills a user's tasks count.
class CQvTaskSystem final : public CGameSystemTask {
public:
    // Each kill entry of the user's held tasks that names the NPC's type
    // counts one, up to the number the task asks.
    int32_t OnKillNpc(CGameUser* user, CGameNpc* npc) override {
        CUserTask* data = FindUserTask(user);
        // An NPC id of 0 counts for nothing, so a kill entry that holds 0 can never be matched.
        if (!data || !npc || npc->GetNpcId() == 0) return 0;
        int32_t moved = 0;
        for (int32_t i = 0; i < USER_TASK_SLOTS; ++i) {
            STaskSlot& slot = data->GetSlot(i);
            // The row by id: a slot's own pointer may predate a reload of the tables.
            const STaskInfo* task = slot.m_bActive ? CUserTask::FindTask(slot.m_nTaskId) : nullptr;
            if (!task) continue;
            // The index k ties three lists together: the NPC to kill, the number asked and the
            // slot's counter. Two entries naming the same NPC both count. With ids {7, 7}, numbers
            // {3, 5} and counters {3, 1}, a kill of 7 leaves {3, 2} and moves one counter.
            for (size_t k = 0; k < task->killNpcId.size() && k < task->killNpcNum.size(); ++k) {
                if (task->killNpcId[k] != npc->GetNpcId() || k >= slot.m_KillCounters.size()) continue;
                // A full counter does not add to moved, so a kill that changes nothing returns 0
                // and OnKill neither stores nor sends.
                if (slot.m_KillCounters[k] >= task->killNpcNum[k]) continue;
                ++slot.m_KillCounters[k];
                ++moved;
            }
        }
        return moved;
    }
};

namespace {

// A saved form is a 256-byte block and at most ten short records; anything
// longer than this did not come from a CUserTask.
constexpr size_t TASK_RECORD_MAX = 16 * 1024;

// Returns a pointer into gurl itself, good only while gurl lives. The first of two equal keys
// wins, and a missing key gives null.
const char* TaskGurlValue(const SGurl& gurl, const char* key) {
    for (int32_t i = 0; i < gurl.nParamCount && i < SGurl::MAX_PARAMS; ++i)
        if (std::strcmp(gurl.aParams[i].szKey, key) == 0) return gurl.aParams[i].szValue;
    return nullptr;
}

// A decimal id of a Gurl value: digits only, 0 .. 2^31-1; -1 otherwise.
int32_t TaskGurlId(const SGurl& gurl, const char* key) {
    const char* text = TaskGurlValue(gurl, key);
    // Ten digits is the length of 2147483647, and the cap keeps strtoll far from its own limit.
    // "4294967295" passes here and is turned into -1 by the range check below; eleven digits are
    // refused even when they are leading zeros.
    if (text == nullptr || *text == 0 || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 10)
        return -1;
    const long long value = std::strtoll(text, nullptr, 10);
    return value <= INT32_MAX ? int32_t(value) : -1;
}

bool TaskListHas(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

// Store ------------------------------------------------------------------------

CQvTaskStore::CQvTaskStore()
    : CQvRoleRecords("task", "tasks: role id, the role's task record (saved form) in hexadecimal", TASK_RECORD_MAX) {}

// Tasks ------------------------------------------------------------------------

CQvTasks::CQvTasks(IQvTaskHost& host) : m_host(host) {}

CQvTasks::~CQvTasks() = default;

bool CQvTasks::Start(CGameWorld& world, const std::string& storePath, std::string& error) {
    // The store is read before the world is touched, so a file that does not load leaves no task
    // system behind and m_pSystem stays null.
    if (!m_store.Load(storePath, error)) return false;
    m_store.SetPath(storePath);
    // The world takes ownership through the unique_ptr and m_pSystem only borrows, so it must not
    // be used once the world has dropped the system.
    m_pSystem = static_cast<CQvTaskSystem*>(
        world.AddGameSystem(CGameSystemTask::SYSTEM_NAME, std::make_unique<CQvTaskSystem>()));
    if (m_pSystem == nullptr) {
        error = "the task system cannot be added to the world";
        return false;
    }
    (void)m_pSystem->Init(nullptr);
    // NPCs whose rows name "task" among their functions offer their tasks
    // through it (a row with a keyword nobody registered is not made).
    RegisterTaskEntry();
    // The rows' accept and finish conditions run through the game's expressions.
    InstallTaskExprRunner();
    return true;
}

void CQvTasks::OnEnter(CGameUser& user) {
    if (!m_pSystem) return;
    // The reset comes before the lookup, so a role with no kept record starts from fresh data.
    // When a record reads only in part, whatever Load left in the data stands and is sent to the
    // client all the same.
    CUserTask* data = m_pSystem->ResetUserTask(&user);
    if (const std::vector<uint8_t>* record = m_store.Find(user.GetDbId())) {
        qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        if (!in.LoadData(record->data(), int32_t(record->size()), nullptr, 0) || !data->Load(in))
            m_host.Warn("tasks: the kept record of role " + std::to_string(user.GetDbId()) + " reads only in part");
    }
    SendRecord(user, 0, 0);
}

void CQvTasks::OnLeave(CGameUser& user) {
    if (!m_pSystem || !m_pSystem->FindUserTask(&user)) return;
    // Keep finds the data through the system, so it has to run before the release; afterwards it
    // would find nothing and store nothing.
    Keep(user);
    m_pSystem->ReleaseUserTask(&user);
}

bool CQvTasks::Gurl(CGameUser& user, const char* text) {
    SGurl gurl{};
    // False leaves the text for some other handler. Once the address is "task" the answer is true,
    // even when the request is refused.
    if (text == nullptr || !gurl.Parse(text) || std::strcmp(gurl.szAddress, "task") != 0) return false;
    const bool accept = std::strcmp(gurl.szCommand, "TryAccept") == 0;
    if (!accept && std::strcmp(gurl.szCommand, "TryFinish") != 0) return true;   // "Doing" and the like ask nothing
    const int32_t taskId = TaskGurlId(gurl, "id"), npcId = TaskGurlId(gurl, "npc");
    // Two kinds of id meet here: npcId names one NPC object in the world, while GetNpcId gives the
    // key of its table row. A missing or malformed "npc" value arrives as -1 and finds nobody;
    // task id 0 is allowed, NPC object id 0 is not.
    CGameNpc* npc = npcId > 0 && m_pSystem ? m_host.FindNpcInView(user, npcId) : nullptr;
    const SNpc* row = npc ? GetNpcRes(npc->GetNpcId()) : nullptr;
    const STaskInfo* task = taskId >= 0 ? CUserTask::FindTask(taskId) : nullptr;
    // Only the NPC's own tasks are offered and taken there.
    if (!task || !row || !TaskListHas(accept ? row->acceptTask : row->finishTask, taskId)) {
        m_host.Warn("tasks: " + user.GetName() + " asks '" + text + "' of no NPC of the task in view");
        return true;
    }
    if (accept)
        TryAccept(user, taskId, *npc);
    else
        TryFinish(user, taskId, *npc);
    return true;
}

// The callers have already found the task's row and a non-null system, and both are used here
// without another test. A new caller must do the same, as Gurl does and as Command does through
// TaskNpc.
void CQvTasks::TryAccept(CGameUser& user, int32_t taskId, CGameNpc&) {
    const STaskInfo* task = CUserTask::FindTask(taskId);
    if (!m_pSystem->CanAccept(*task, &user, true)) {
        const std::string& why = m_pSystem->GetErrorText();
        Refuse(user, why.empty() ? GetTaskText("msg_task_accept_check_fail") : why);
        m_host.TellScenario(user, taskId, QVS_TASK_ACCEPT_REFUSED);
        return;
    }
    CUserTask* data = m_pSystem->GetUserTask(&user);
    if (data->AddTask(*task) == nullptr) return;   // CanAccept saw a free slot
    // Tracked as the client tracks it (while fewer than six are), so the
    // records sent before the client's own list arrives (85) keep it.
    std::vector<int32_t>& tracked = data->GetTracked();
    // Six is also the most that command 85 accepts. A task accepted while six are tracked is held
    // but not tracked.
    if (tracked.size() < 6 && std::find(tracked.begin(), tracked.end(), taskId) == tracked.end()) tracked.push_back(taskId);
    // Repeatable tasks with a daily number are counted when accepted, not when finished, and
    // Abandon does not give the count back.
    if (!task->once && task->dayNum) data->IncDailyCount(taskId);
    RunEffects(user, taskId, task->acceptExeExprs);
    m_pSystem->OnAcceptTask(&user, taskId);
    // Stored only after the effects and OnAcceptTask have run, so task data they change is in the
    // record too.
    Keep(user);
    SendRecord(user, 82, taskId);
    if (!task->acceptExeExprs.empty()) (void)m_host.SendAttributes(user);
    m_host.TellScenario(user, taskId, QVS_TASK_ACCEPTED);
}

// Gurl passes no reward, so it arrives as -1 and a task with rewards to choose can only be handed
// in by command 82. With three choices 0 to 2 pass, while -1 and 3 are refused; with no choices
// the value is ignored.
void CQvTasks::TryFinish(CGameUser& user, int32_t taskId, CGameNpc&, int32_t reward) {
    const STaskInfo* task = CUserTask::FindTask(taskId);
    // A task with rewards to choose is handed in with one of them chosen.
    const bool rewardOk = task->rewardSelectExprs.empty() ||
                          (reward >= 0 && size_t(reward) < task->rewardSelectExprs.size());
    // Tested before anything is changed, so a refusal leaves the task held. The player gets no
    // bulletin here, only the log and the scenario hear of it.
    if (!rewardOk) {
        m_host.Warn("tasks: " + user.GetName() + " hands in task " + std::to_string(taskId) + " choosing reward " +
                    std::to_string(reward) + " of " + std::to_string(task->rewardSelectExprs.size()));
        m_host.TellScenario(user, taskId, QVS_TASK_FINISH_REFUSED);
        return;
    }
    if (!m_pSystem->CanFinish(*task, &user, true)) {
        const std::string& why = m_pSystem->GetErrorText();
        Refuse(user, why.empty() ? GetTaskText("msg_task_finish_check_fail") : why);
        m_host.TellScenario(user, taskId, QVS_TASK_FINISH_REFUSED);
        return;
    }
    CUserTask* data = m_pSystem->GetUserTask(&user);
    // The experience rate as the reward text shows it: the task's day rate
    // for the first three accepts of a day, else 1.
    const bool dayRate = task->dayRate != 0 && data->GetDailyCount(taskId) < 3;
    (void)data->RemoveTask(taskId);
    // The task has left its slot and is marked finished before any reward runs, so the expressions
    // see the user with the task already done.
    data->SetFinished(taskId);
    RunEffects(user, taskId, task->finishExeExprs);
    RunEffects(user, taskId, task->rewardFixExprs);
    ITaskExprRunner* runner = GetTaskExprRunner();
    // The rate covers the experience list alone. The runner is shared by all users, so the rate is
    // put back to 1 straight after; otherwise later rewards would run with this task's rate.
    if (runner && dayRate) runner->SetRewardRate(float(task->dayRate));
    RunEffects(user, taskId, task->rewardFixExpExprs);
    if (runner) runner->SetRewardRate(1.0f);
    // Each entry for the user's party with an expression is run, so several entries for one party
    // add up.
    for (const STaskPartyReward& party : task->partyRewards)
        if (party.party == user.GetAttr().Party && party.expr) RunEffects(user, taskId, {party.expr});
    // The check at the top guarantees that reward is a valid index whenever the list is not empty.
    if (!task->rewardSelectExprs.empty()) RunEffects(user, taskId, {task->rewardSelectExprs[size_t(reward)]});
    m_pSystem->OnFinishTask(&user, taskId);
    Keep(user);
    SendRecord(user, 83, taskId);
    (void)m_host.SendAttributes(user);
    m_host.TellScenario(user, taskId, QVS_TASK_FINISHED);
}

void CQvTasks::OnKill(CGameUser& killer, CGameNpc& npc) {
    if (!m_pSystem || m_pSystem->OnKillNpc(&killer, &npc) == 0) return;
    Keep(killer);
    SendRecord(killer, 0, 0);
}

CGameNpc* CQvTasks::TaskNpc(CGameUser& user, int32_t taskId, int32_t npcObjectId, bool accept) {
    // The ids come from unsigned packet values. One above 2^31-1 turns negative in the cast, as
    // 4294967295 becomes -1, and fails the range tests here.
    CGameNpc* npc = npcObjectId > 0 && m_pSystem ? m_host.FindNpcInView(user, npcObjectId) : nullptr;
    const SNpc* row = npc ? GetNpcRes(npc->GetNpcId()) : nullptr;
    const STaskInfo* task = taskId >= 0 ? CUserTask::FindTask(taskId) : nullptr;
    if (task && row && TaskListHas(accept ? row->acceptTask : row->finishTask, taskId)) return npc;
    m_host.Warn("tasks: " + user.GetName() + " asks for task " + std::to_string(taskId) + " of no NPC of it in view");
    return nullptr;
}

bool CQvTasks::Command(CGameUser& user, uint16_t command, qv_base::QvMemPacket& packet) {
    if (!m_pSystem) return false;
    uint32_t taskId = 0, npcId = 0;
    int32_t reward = -1;
    // The numbers mean different things in each direction. Incoming 84 is accept, 82 finish and 81
    // abandon; outgoing 81 carries the record, 82 says accepted, 83 finished and 84 abandoned. A
    // well-formed request returns true even if the rules refuse it.
    switch (command) {
    case 84:
        if (!packet.ReadValue(taskId) || !packet.ReadValue(npcId)) return false;
        if (CGameNpc* npc = TaskNpc(user, int32_t(taskId), int32_t(npcId), true)) TryAccept(user, int32_t(taskId), *npc);
        return true;
    case 82:
        if (!packet.ReadValue(taskId) || !packet.ReadValue(npcId) || !packet.ReadValue(reward)) return false;
        if (CGameNpc* npc = TaskNpc(user, int32_t(taskId), int32_t(npcId), false))
            TryFinish(user, int32_t(taskId), *npc, reward);
        return true;
    case 81:
        if (!packet.ReadValue(taskId)) return false;
        Abandon(user, int32_t(taskId));
        return true;
    case 85: {
        uint32_t count = 0;
        if (!packet.ReadValue(count) || count > 6) return false;   // the client tracks six at most
        std::vector<int32_t> tracked;
        // The ids are gathered in a separate list first, so a packet that ends early leaves the
        // user's tracked tasks as they were.
        for (uint32_t i = 0; i < count; ++i) {
            if (!packet.ReadValue(taskId)) return false;
            tracked.push_back(int32_t(taskId));
        }
        CUserTask* data = m_pSystem->GetUserTask(&user);
        // Only held tasks, each once, are kept.
        std::vector<int32_t>& kept = data->GetTracked();
        kept.clear();
        // The client's order is kept. If the user holds 5 and 9 and the client sends 5, 5, 7, 9,
        // the list becomes 5, 9.
        for (int32_t id : tracked)
            if (data->GetTask(id) && std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
        Keep(user);
        return true;
    }
    default: return false;
    }
}

// Needs no NPC in view, only that the user holds the task. The row comes from the tables, not from
// the slot, so its cancel effects can still be run after the slot is emptied.
void CQvTasks::Abandon(CGameUser& user, int32_t taskId) {
    CUserTask* data = m_pSystem->FindUserTask(&user);
    const STaskInfo* task = CUserTask::FindTask(taskId);
    if (!data || !task || !data->GetTask(taskId)) {
        m_host.Warn("tasks: " + user.GetName() + " abandons task " + std::to_string(taskId) + ", which it does not hold");
        return;
    }
    (void)data->RemoveTask(taskId);
    std::erase(data->GetTracked(), taskId);
    RunEffects(user, taskId, task->cancelExeExprs);
    m_pSystem->OnCancelTask(&user, taskId);
    Keep(user);
    SendRecord(user, 84, taskId);
}

bool CQvTasks::Talk(CGameUser& user, int32_t npcObjectId) {
    CGameNpc* npc = m_pSystem ? m_host.FindNpcInView(user, npcObjectId) : nullptr;
    const SNpc* row = npc ? GetNpcRes(npc->GetNpcId()) : nullptr;
    if (!row) return false;
    CUserTask* data = m_pSystem->GetUserTask(&user);
    // The whole finish list is searched for a task that can be handed in before anything else is
    // offered. If the NPC takes 10 and 11, both are held and only 11 is complete, the dialog is
    // for 11.
    for (int32_t id : row->finishTask) {
        const STaskInfo* task = CUserTask::FindTask(id);
        if (!task || !data->GetTask(id)) continue;
        if (m_pSystem->CanFinish(*task, &user, true)) {
            std::string words;
            RichTextBegin(words);
            RichTextAddColorLine(words, task->talkFinish, 0xffffffff);
            RichTextAddEmptyLine(words);
            m_pSystem->BuildRewardText(words, *task, &user, true);
            RichTextEnd(words);
            SendDialog(user, id, 3, npcObjectId, words);
            return true;
        }
    }
    for (int32_t id : row->acceptTask) {
        const STaskInfo* task = CUserTask::FindTask(id);
        // A task already held is passed over, and so is one the rules refuse; the reason is not
        // shown, since the player has not asked for that task.
        if (!task || data->GetTask(id) || !m_pSystem->CanAccept(*task, &user, true)) continue;
        std::string words;
        RichTextBegin(words);
        RichTextAddColorLine(words, task->talkAccept, 0xffffffff);
        RichTextAddEmptyLine(words);
        BuildRequirementText(words, *task, true);
        RichTextAddEmptyLine(words);
        m_pSystem->BuildRewardText(words, *task, &user, true);
        RichTextEnd(words);
        SendDialog(user, id, 1, npcObjectId, words);
        return true;
    }
    // Reached only when nothing can be handed in or taken, so a held task found here is still
    // unfinished and gets its reminder words.
    for (int32_t id : row->finishTask) {
        const STaskInfo* task = CUserTask::FindTask(id);
        if (!task || !data->GetTask(id)) continue;
        std::string words;
        RichTextBegin(words);
        RichTextAddColorLine(words, task->talkDoing, 0xffffffff);
        RichTextEnd(words);
        SendDialog(user, id, 2, npcObjectId, words);
        return true;
    }
    return false;
}

void CQvTasks::SendDialog(CGameUser& user, int32_t taskId, uint8_t kind, int32_t npcObjectId, const std::string& text) {
    qv_base::QvMemPacket& out = m_host.Begin(0);
    GsSyncBeginCommand(&out, QVS_TASK_SYSTEM_ID, 86);
    out.WriteValue(uint32_t(taskId));
    out.WriteValue(kind);
    out.WriteValue(uint32_t(npcObjectId));
    // On failure the half-written packet is simply not sent, and the next Begin clears it. Talk
    // still returns true, as the NPC did have a task for the user.
    if (!out.WriteString(text.c_str(), text.size())) {
        m_host.Warn("tasks: the dialog of task " + std::to_string(taskId) + " does not fit a message");
        return;
    }
    (void)m_host.Send(user);
}

void CQvTasks::RunEffects(CGameUser& user, int32_t taskId, const std::vector<qv_base::QvExpr*>& effects) {
    ITaskExprRunner* runner = GetTaskExprRunner();
    for (qv_base::QvExpr* effect : effects) {
        bool value = false;
        // The resulting value is ignored; only a failure to run is reported. Without a runner each
        // effect gives its own warning.
        if (!runner || !runner->Evaluate(effect, &user, true, value))
            m_host.Warn("tasks: an effect of task " + std::to_string(taskId) + " does not run for " + user.GetName());
    }
}

void CQvTasks::Refuse(CGameUser& user, const std::string& text) {
    qv_base::QvMemPacket& out = m_host.Begin(QVS_MSG_BULLETIN);
    out.WriteString(text.c_str(), text.size());
    out.WriteValue(int16_t(1));
    out.WriteValue(uint32_t(0));   // the bulletins' own colour
    (void)m_host.Send(user);
}

void CQvTasks::SendRecord(CGameUser& user, int32_t command, int32_t taskId) {
    const CUserTask* data = m_pSystem ? m_pSystem->FindUserTask(&user) : nullptr;
    if (!data) return;
    qv_base::QvMemPacket& out = m_host.Begin(0);
    GsSyncBeginCommand(&out, QVS_TASK_SYSTEM_ID, 81);
    data->Save(out);
    // The announcement follows only if the record went out, so the client has the new state before
    // it is told what happened. Command 0 sends the record alone. The host has one out packet, so
    // the first message must be sent before the second Begin.
    if (!m_host.Send(user) || command == 0) return;
    qv_base::QvMemPacket& said = m_host.Begin(0);
    GsSyncBeginCommand(&said, QVS_TASK_SYSTEM_ID, uint16_t(command));
    said.WriteValue(uint32_t(taskId));
    (void)m_host.Send(user);
}

void CQvTasks::Keep(CGameUser& user) {
    const CUserTask* data = m_pSystem ? m_pSystem->FindUserTask(&user) : nullptr;
    if (!data) return;
    // Uses a packet of its own, leaving the host's out packet alone. The bytes are the form that
    // OnEnter loads again, so Save and Load have to agree.
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    data->Save(out);
    std::vector<uint8_t> record(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    std::string error;
    // A failed write is only a warning: the user's live data is unchanged and play goes on.
    if (!m_store.Put(user.GetDbId(), std::move(record), error)) m_host.Warn("tasks: " + error);
}
