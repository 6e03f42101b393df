/*
 * Turns task rows and a user's progress into the rich text shown to players: requirements,
 * progress, rewards and the task list of an NPC. The builders append to the caller's string and do
 * not clear it, so several can fill one text. They take names from the NPC and item tables and
 * fixed words from GetTaskText, and leave out entries whose NPC or item is unknown. CTaskEntry
 * sorts an NPC's tasks by asking CGameSystemTask what the user can finish, accept or is doing,
 * then copies the finished text into the caller's buffer. RegisterTaskEntry hands the entry's
 * factory to the NPC entry registry.
 */
#include "gs_task_text.h"

#include "game_user.h"
#include "game_system.h"
#include "game_world.h"
#include "gs_item_container.h"
#include "gs_item_system.h"
#include "gs_npc_entry_registry.h"
#include "gs_shared.h"
#include "misc_rich_text.h"
#include "qv_log.h"
#include "res_loader.h"
#include "res_npc.h"
#include "res_task.h"
#include "user_task.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The size of each line buffer here. Longer text is cut by snprintf, and AppendDuration relies on
// its buffer having exactly this size.
constexpr size_t SCRATCH = 2048;

const SNpc* Npc(int32_t id) { return id ? GetNpcRes(id) : nullptr; }

// Also null while no item system is installed; the item lines are then missing, but the rest of
// the text is still built.
const CItemClass* ItemClass(int32_t id) {
    CGsItem* items = GetItemSystem();
    return id && items ? items->FindItemClass(id) : nullptr;
}

void Title(std::string& out, const char* key) { RichTextAddColorLine(out, GetTaskText(key), RICH_TEXT_TITLE_COLOR); }

// "hh:mm:ss" with two digits for hours and minutes below 10, as the texts show it.
void AppendDuration(char* buf, int64_t seconds) {
    // Appends after what the buffer already holds, so the caller must have written a terminated
    // string first.
    const size_t used = std::strlen(buf);
    // 3725 seconds give 1, 2 and 5, shown as "01:02:05". Hours do not roll over into days: 360000
    // seconds show as "100:00:00".
    std::snprintf(buf + used, SCRATCH - used, "%s%lld:%s%lld:%s%lld", seconds / 3600 < 10 ? "0" : "",
                  static_cast<long long>(seconds / 3600), seconds / 60 % 60 < 10 ? "0" : "",
                  static_cast<long long>(seconds / 60 % 60), seconds % 60 < 10 ? "0" : "",
                  static_cast<long long>(seconds % 60));
}

// The format arrives as a parameter, so do not count on the compiler to match it with the
// arguments. Pass plain C types that fit it, such as c_str() for a name.
void Line(std::string& out, uint32_t color, const char* fmt, auto... args) {
    char buf[SCRATCH];
    std::snprintf(buf, sizeof buf, fmt, args...);
    RichTextAddColorLine(out, buf, color);
}

uint32_t ProgressColor(int32_t have, int32_t need) { return have >= need ? RICH_TEXT_FULFILLED_COLOR : RICH_TEXT_LINE_COLOR; }

void LocationLine(std::string& out, const SNpc& npc, const CGameUser* user) {
    // A zero in either coordinate means the NPC has no known place, and no line is written.
    if (npc.coor[0] == 0 || npc.coor[1] == 0) return;
    char buf[SCRATCH];
    // Only the part after the name is formatted here, as the name must go through escaping first.
    // For cell 120,80 at 35 m the pieces join to "name [120,80] (35 m)".
    std::snprintf(buf, sizeof buf, "%d,%d] (%d m)", npc.coor[0], npc.coor[1],
                  TaskDistanceMeters(user, npc.coor[0], npc.coor[1]));
    // The name is escaped wherever it goes: it must not end the attribute.
    out += "<Line><Items> <Item type=\"TEXT\" text=\"     \" /> <Item type=\"TEXT\" text=\"";
    RichTextAppendEscaped(out, npc.name);
    out += " [";
    out += buf;
    std::snprintf(buf, sizeof buf, "\" color=\"#%08x\" hlink=\"", RICH_TEXT_LOCATION_COLOR);
    out += buf;
    // The link is written with a plain "&" because the whole of it, name included, is escaped as
    // it enters the attribute below.
    std::snprintf(buf, sizeof buf, "String:task:locate?px=%d&py=%d&hint=", npc.coor[0], npc.coor[1]);
    RichTextAppendEscaped(out, std::string(buf) + npc.name);
    out += "\"/> </Items></Line>";
}

void AddExprText(std::string& out, const std::string& text) {
    if (text.empty()) return;
    // Text that already holds items is taken as finished markup and put in unchanged, so it must
    // be well formed. Other text becomes a coloured line.
    if (text.find("<Item") != std::string::npos) {
        out += "<Line><Items><Item type=\"TEXT\" text=\"     \" />";
        out += text;
        out += "</Items></Line>";
    } else {
        RichTextAddColorLine(out, "     " + text, RICH_TEXT_LINE_COLOR);
    }
}

}  // namespace

int32_t TaskDistanceMeters(const CGameUser* user, int32_t gridX, int32_t gridY) {
    if (!user) return 0;
    // Positions are divided by 20 to get grid cells. A user at 2000,1000 is in cell 100,50; to
    // cell 103,54 the distance is 5, halved in integers to 2, and 2 * 1.8 = 3.6 is cut to 3. The
    // steps that drop fractions make the result a rough figure for display.
    const double dx = user->GetPos().x / 20.0 - gridX;
    const double dy = user->GetPos().y / 20.0 - gridY;
    const int64_t d = int64_t(std::sqrt(dx * dx + dy * dy));
    return int32_t(double(d / 2) * 1.8);
}

// Needs no slot, so it also serves a task not yet accepted: it shows the full time limit and the
// amounts wanted, where BuildProgressText shows the time left and the amounts reached.
void BuildRequirementText(std::string& out, const STaskInfo& task, bool withTitle) {
    if (withTitle) Title(out, "msg_task_title_req");
    if (task.timeLimit) {
        char buf[SCRATCH];
        std::snprintf(buf, sizeof buf, "     %s ", GetTaskText("msg_task_req_time"));
        AppendDuration(buf, task.timeLimit);
        RichTextAddColorLine(out, buf, RICH_TEXT_LINE_COLOR);
    }
    for (size_t i = 0; i < task.killNpcId.size() && i < task.killNpcNum.size(); ++i)
        if (const SNpc* npc = Npc(task.killNpcId[i]))
            Line(out, RICH_TEXT_LINE_COLOR, "     %s%s %d\n", GetTaskText("msg_task_req_kill"), npc->name.c_str(),
                 task.killNpcNum[i]);
    for (size_t i = 0; i < task.getItemId.size() && i < task.getItemNum.size(); ++i)
        if (const CItemClass* item = ItemClass(task.getItemId[i]))
            Line(out, RICH_TEXT_LINE_COLOR, "     %s %d\n", item->Name.c_str(), task.getItemNum[i]);
    for (size_t i = 0; i < task.useItemId.size() && i < task.useItemNum.size(); ++i)
        if (const CItemClass* item = ItemClass(task.useItemId[i]))
            Line(out, RICH_TEXT_LINE_COLOR, "     %s %d\n", item->Name.c_str(), task.useItemNum[i]);
    if (const SNpc* npc = Npc(task.relatedNpcId))
        Line(out, RICH_TEXT_LINE_COLOR, "     %s %d\n", npc->name.c_str(), task.relatedNpcNum);
}

void BuildProgressText(std::string& out, const STaskSlot& slot, CGameUser* user, bool withTitle) {
    // A slot without a row adds nothing, not even the title.
    if (!slot.m_pTask) return;
    const STaskInfo& task = *slot.m_pTask;
    if (withTitle) Title(out, "msg_task_title_req");
    if (task.timeLimit) {
        // With a limit of 600, accepted at 1000 and now 1150, 450 seconds remain and show as
        // "00:07:30".
        const int64_t remaining = int64_t(task.timeLimit) + slot.m_nAcceptTime - TaskNowSeconds();
        char buf[SCRATCH];
        if (remaining > 0) {
            std::snprintf(buf, sizeof buf, "     %s ", GetTaskText("msg_task_req_time_left"));
            AppendDuration(buf, remaining);
            RichTextAddColorLine(out, buf, RICH_TEXT_LINE_COLOR);
        } else {
            std::snprintf(buf, sizeof buf, "     %s", GetTaskText("msg_task_req_time_out"));
            RichTextAddColorLine(out, buf, RICH_TEXT_TIMEOUT_COLOR);
        }
    }
    for (size_t i = 0; i < task.killNpcId.size() && i < task.killNpcNum.size(); ++i) {
        const SNpc* npc = Npc(task.killNpcId[i]);
        if (!npc) continue;
        const int32_t have = i < slot.m_KillCounters.size() ? slot.m_KillCounters[i] : 0;
        Line(out, ProgressColor(have, task.killNpcNum[i]), "     %s%s %d/%d\n", GetTaskText("msg_task_req_kill"),
             npc->name.c_str(), have, task.killNpcNum[i]);
        // withTitle does more than its name says: it also turns on the location lines, here and
        // for the items below.
        if (withTitle) LocationLine(out, *npc, user);
    }
    for (size_t i = 0; i < task.getItemId.size() && i < task.getItemNum.size(); ++i) {
        const CItemClass* item = ItemClass(task.getItemId[i]);
        if (!item) continue;
        // Counted as CanFinish counts it, so the line's colour agrees with that check. Without a
        // user the count is 0.
        const int32_t have = user && user->GetItems() ? user->GetItems()->CountItems(task.getItemId[i]) : 0;
        Line(out, ProgressColor(have, task.getItemNum[i]), "     %s %d/%d\n", item->Name.c_str(), have,
             task.getItemNum[i]);
        if (!withTitle) continue;
        // Looks for an NPC that drops this item. The first matching row ends the search even if
        // its NPC is unknown, so an item gets at most one location line.
        for (size_t d = 0; d < task.itemDropId.size() && d < task.itemDropNpcId.size(); ++d) {
            if (task.itemDropId[d] != task.getItemId[i]) continue;
            if (const SNpc* npc = Npc(task.itemDropNpcId[d])) LocationLine(out, *npc, user);
            break;
        }
    }
    for (size_t i = 0; i < task.useItemId.size() && i < task.useItemNum.size(); ++i) {
        const CItemClass* item = ItemClass(task.useItemId[i]);
        if (!item) continue;
        const int32_t have = i < slot.m_UseCounters.size() ? slot.m_UseCounters[i] : 0;
        Line(out, ProgressColor(have, task.useItemNum[i]), "     %s %d/%d\n", item->Name.c_str(), have,
             task.useItemNum[i]);
    }
    if (const SNpc* npc = Npc(task.relatedNpcId))
        Line(out, ProgressColor(slot.m_wRelatedCounter, task.relatedNpcNum), "     %s %d/%d\n", npc->name.c_str(),
             int32_t(slot.m_wRelatedCounter), task.relatedNpcNum);
}

void CGameSystemTask::BuildRewardText(std::string& out, const STaskInfo& task, CGameUser* user, bool withTitles) {
    ITaskExprRunner* runner = GetTaskExprRunner();
    if (withTitles) Title(out, "msg_task_title_reward");
    CUserTask* data = GetUserTask(user);
    if (runner) {
        // The rate is state of the shared runner. It is raised for the experience rewards only and
        // put back to 1 before the others, so it leaks neither into them nor into later texts.
        // With a dayRate of 2, daily counts 0, 1 and 2 show double experience and count 3 shows
        // the plain amount.
        runner->SetRewardRate(1.0f);
        if (task.dayRate != 0 && data && data->GetDailyCount(task.id) < 3) runner->SetRewardRate(float(task.dayRate));
        for (qv_base::QvExpr* expr : task.rewardFixExpExprs) AddExprText(out, runner->GetActionText(expr, user));
        runner->SetRewardRate(1.0f);
        for (qv_base::QvExpr* expr : task.rewardFixExprs) AddExprText(out, runner->GetActionText(expr, user));
        for (const STaskPartyReward& reward : task.partyRewards)
            if (user && reward.party == user->GetAttr().Party) AddExprText(out, runner->GetActionText(reward.expr, user));
    }
    if (!task.rewardSelectExprs.empty()) {
        RichTextAddEmptyLine(out);
        if (withTitles) Title(out, "msg_task_title_reward_sel");
        if (runner)
            for (qv_base::QvExpr* expr : task.rewardSelectExprs) AddExprText(out, runner->GetActionText(expr, user));
    }
}

// On false the caller's buffer is left unwritten. That covers a missing user, NPC row or task
// system as well as a text that does not fit.
bool CTaskEntry::GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) {
    if (!owner || !buffer || size <= 0) return false;
    CGameWorld* world = owner->GetWorld();
    CGameUser* user = world ? world->FindUser(userId) : nullptr;
    if (!user || !user->IsUser()) return false;
    m_strText.clear();
    const SNpc* row = GetNpcRes(owner->GetNpcId());
    if (!row) return false;
    // The task system of the owner's world comes first; the installed one is the fallback when the
    // world has none of this type.
    CGameSystemTask* tasks = dynamic_cast<CGameSystemTask*>(world->GetGameSystem("task"));
    if (!tasks) tasks = GetTaskSystem();
    if (!tasks) return false;

    const auto section = [&](const char* titleKey, const char* command, auto&& wanted, const std::vector<int32_t>& ids) {
        bool first = true;
        for (int32_t id : ids) {
            const STaskInfo* task = CUserTask::FindTask(id);
            if (!task || !wanted(id)) continue;
            // The heading waits for the first task that qualifies, so a section without tasks
            // leaves no trace.
            if (first) {
                RichTextAddEmptyLine(m_strText);
                RichTextAddFontLine(m_strText, GetTaskText(titleKey), RICH_TEXT_TITLE_COLOR, GetTaskText("font_title"),
                                    std::atoi(GetTaskText("font_s_17")));
                first = false;
            }
            // For task 302 under TryFinish the link reads "task:TryFinish?id=302&npc=" followed by
            // the owner's object id, not its table id.
            m_strText += NInteractive::LinkLine(task->name, std::string("task:") + command + "?id=" + std::to_string(id) +
                                                                "&npc=" + std::to_string(owner->GetId()));
        }
    };
    // Neither the finish conditions nor full slots are checked for these lists, so a listed task
    // can still be refused by the full checks.
    section("msg_task_title_can_finish", "TryFinish", [&](int32_t id) { return tasks->CanFinishById(id, user, false); },
            row->finishTask);
    section("msg_task_title_can_accept", "TryAccept", [&](int32_t id) { return tasks->CanAcceptById(id, user, false); },
            row->acceptTask);
    // Reads the same list as the first section but drops what can be finished, so a task does not
    // appear in both.
    section("msg_task_title_doing", "Doing",
            [&](int32_t id) { return !tasks->CanFinishById(id, user, false) && tasks->IsDoing(id, user); },
            row->finishTask);
    // The terminator needs a byte too: a buffer of 100 takes at most 99 characters. A longer text
    // is refused whole, since cutting it could end it in the middle of a tag.
    if (m_strText.size() >= size_t(size)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("CTaskEntry: the tasks of NPC %d take %zu bytes, the buffer %d\n", owner->GetNpcId(),
                       m_strText.size() + 1, int(size));
        return false;
    }
    std::memcpy(buffer, m_strText.c_str(), m_strText.size() + 1);
    return true;
}

void RegisterTaskEntry() {
    (void)RegisterNpcEntry(CTaskEntry::KEYWORD, [] { return std::make_unique<CTaskEntry>(); });
}
