/*
 * Makes the texts of the task windows and checks two kinds of incoming string, task links and
 * sound names. The list builders clear their output, open the rich text, add coloured lines and
 * close it, so even an empty result is a complete document. Tasks are walked by slot or by id and
 * looked up through CUserTask::FindTask, and ids without a row are left out. Each acceptable task
 * is followed by a location line, whose link ParseTaskLocateLink can take apart again.
 */
#include "gs_task_texts.h"

#include "game_user.h"
#include "gs_shared.h"
#include "gs_task_text.h"
#include "misc_formatter.h"
#include "misc_rich_text.h"
#include "qv_gurl.h"
#include "res_loader.h"
#include "res_npc.h"
#include "res_task.h"
#include "user_task.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

// The bands are tested from the highest down, so each test only needs its lower bound. For a user
// of level 10, tasks from 12 are red, 10 and 11 yellow, 5 to 9 green, and 4 or less grey.
uint32_t TaskLevelColour(int32_t taskLevel, int16_t userLevel) {
    const int32_t l = userLevel;
    if (taskLevel >= l + 2) return TASK_COLOUR_RED;
    if (taskLevel >= l) return TASK_COLOUR_YELLOW;
    if (taskLevel >= l - 5) return TASK_COLOUR_GREEN;
    return TASK_COLOUR_GREY;
}

// A difficulty without a case gives an empty string, dropping the task's name too.
std::string TaskNameWithDifficulty(const STaskInfo& task) {
    switch (task.dif) {
        case 0: return task.name;
        case 1: return task.name + GetTaskText("msg_task_dif_1");
        case 2: return task.name + GetTaskText("msg_task_dif_2");
        case 11: return task.name + GetTaskText("msg_task_dif_3");
        default: return {};
    }
}

std::string TaskDailyCountText(const STaskInfo& task, int32_t doneToday, unsigned bufferSize) {
    if (task.once != 0 || bufferSize == 0) return {};
    // The typed formatter into a zeroed buffer of the caller's size: a text
    // that does not fit is left out, never cut mid-character.
    std::vector<char> buf(bufferSize, 0);
    // Stays -1 when the task has neither a daily number nor a daily rate, which then gives an
    // empty text like a failed format.
    int written = -1;
    if (task.dayNum != 0) {
        written = FormatText(buf.data(), bufferSize, " (%d/%d)", doneToday, task.dayNum);
    } else if (task.dayRate != 0) {
        // The percentage shows only below three done: with a dayRate of 1, one done gives "
        // (1)(100%)" and three give " (3)".
        written = doneToday >= 3 ? FormatText(buf.data(), bufferSize, " (%d)", doneToday)
                                 : FormatText(buf.data(), bufferSize, " (%d)(%d%%)", doneToday, task.dayRate * 100);
    }
    return written < 0 ? std::string() : std::string(buf.data());
}

void AppendTaskLocationLine(std::string& out, int32_t npcId, const CGameUser* user, uint32_t colour,
                            const char* indent) {
    const SNpc* npc = npcId != 0 ? GetNpcRes(npcId) : nullptr;
    // A zero in either coordinate counts as having no place, so nothing is appended.
    if (npc == nullptr || npc->coor[0] == 0 || npc->coor[1] == 0) return;
    // The NPC's name goes into an attribute twice (the text and the link's
    // hint): escaped both times, so a name cannot end the attribute or add one.
    char buf[2048] = {};
    out += "<Line><Items> <Item type=\"TEXT\" text=\"";
    RichTextAppendEscaped(out, indent != nullptr ? indent : "");
    out += "\" /> <Item type=\"TEXT\" text=\"";
    RichTextAppendEscaped(out, npc->name);
    // Closes the text attribute holding the name and opens hlink, which the last append closes;
    // these pieces must stay in this order.
    std::snprintf(buf, sizeof buf, " [%d,%d] (%d m)\" color=\"#%08x\" hlink=\"", int(npc->coor[0]), int(npc->coor[1]),
                  int(TaskDistanceMeters(user, npc->coor[0], npc->coor[1])), unsigned(colour));
    out += buf;
    // px, py and hint must keep this order, because the parser reads them by position. The whole
    // link is escaped, as its & separators may not stand bare in an attribute.
    std::snprintf(buf, sizeof buf, "String:task:locate?px=%d&py=%d&hint=", int(npc->coor[0]), int(npc->coor[1]));
    RichTextAppendEscaped(out, std::string(buf) + npc->name);
    out += "\"/> </Items></Line>";
}

// Groups come in the order their force first appears in the slots. They hold pointers into data,
// so they must not outlive it.
void GroupAcceptedTasks(const CUserTask& data, std::vector<STaskGroup>& groups) {
    groups.clear();
    for (int32_t i = 0; i < USER_TASK_SLOTS; ++i) {
        const STaskSlot& slot = data.GetSlot(i);
        if (!slot.m_bActive) continue;
        const STaskInfo* row = CUserTask::FindTask(slot.m_nTaskId);
        if (row == nullptr) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [row](const STaskGroup& g) { return g.force == row->force; });
        if (it == groups.end()) it = groups.insert(groups.end(), STaskGroup{row->force, {}});
        it->slots.push_back(&slot);
    }
    for (STaskGroup& group : groups) {
        // FindTask is dereferenced unchecked because slots without a row were skipped above. Equal
        // levels keep their slot order.
        std::stable_sort(group.slots.begin(), group.slots.end(), [](const STaskSlot* a, const STaskSlot* b) {
            return CUserTask::FindTask(a->m_nTaskId)->lev < CUserTask::FindTask(b->m_nTaskId)->lev;
        });
    }
}

void BuildAcceptableList(std::string& out, CGameSystemTask& system, CGameUser* user, int32_t levelBonus,
                         int32_t mode, bool nearLevel) {
    out.clear();
    RichTextBegin(out);
    if (user == nullptr) {
        RichTextEnd(out);
        return;
    }
    auto& level = user->GetAttr().Level;
    const int16_t before = level;
    // CanAcceptTask takes the user rather than a level, so the bonus is written into the user for
    // the length of the scan. A return added before the level is put back would leave the user
    // with the raised one.
    level = int16_t(before + levelBonus);
    const int32_t l = int16_t(level);
    struct SGroup {
        int32_t force;
        std::vector<const STaskInfo*> rows;
    };
    std::vector<SGroup> groups;
    for (int32_t id = 0; id < TASK_LIST_MAX_ID; ++id) {
        const STaskInfo* row = CUserTask::FindTask(id);
        if (row == nullptr || row->acceptNpc == 0 || row->finishNpc == 0 || row->mask == 1) continue;
        if (mode == TASK_LIST_MODE_DAILY && row->dayNum == 0) continue;
        if (mode == TASK_LIST_MODE_DAILY_RATE && row->dayRate == 0) continue;
        // Measured from the raised level: level 10 with a bonus of 2 keeps tasks of levels 9 to
        // 15.
        if (nearLevel && std::abs(row->lev - l) > 3) continue;
        if (!system.CanAcceptTask(id, user, 0)) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [row](const SGroup& g) { return g.force == row->force; });
        if (it == groups.end()) it = groups.insert(groups.end(), SGroup{row->force, {}});
        it->rows.push_back(row);
    }
    level = before;
    CUserTask* data = system.GetUserTask(user);
    for (SGroup& group : groups) {
        // Tasks of no listed force come without a heading.
        const SForce* force = GetForceRes(int16_t(group.force));
        std::stable_sort(group.rows.begin(), group.rows.end(),
                         [](const STaskInfo* a, const STaskInfo* b) { return a->lev < b->lev; });
        if (force != nullptr) RichTextAddColorLine(out, force->name, TASK_COLOUR_TEXT);
        for (const STaskInfo* row : group.rows) {
            // Uses the raised level too, although the user's own is already restored.
            const uint32_t colour = TaskLevelColour(row->lev, int16_t(l));
            std::string line = "  " + TaskNameWithDifficulty(*row);
            line += TaskDailyCountText(*row, data != nullptr ? data->GetDailyCount(row->id) : 0, 2048);
            RichTextAddColorLine(out, line, colour);
            AppendTaskLocationLine(out, row->acceptNpc, user, colour, "  ");
        }
    }
    RichTextEnd(out);
}

// Returns the number of tasks written. Walking the slots puts them in slot order, not tracking
// order, and drops tracked ids that have no active slot.
int32_t BuildTrackerText(std::string& out, CGameSystemTask& system, CGameUser* user) {
    out.clear();
    RichTextBegin(out);
    int32_t written = 0;
    CUserTask* data = user != nullptr ? system.GetUserTask(user) : nullptr;
    if (data != nullptr) {
        const std::vector<int32_t>& tracked = data->GetTracked();
        for (int32_t i = 0; i < USER_TASK_SLOTS; ++i) {
            const STaskSlot& slot = data->GetSlot(i);
            if (!slot.m_bActive || std::find(tracked.begin(), tracked.end(), slot.m_nTaskId) == tracked.end()) continue;
            const STaskInfo* row = CUserTask::FindTask(slot.m_nTaskId);
            if (row == nullptr) continue;
            std::string name = row->name;
            if (system.CanFinishTask(slot.m_nTaskId, user, 0)) name += GetTaskText("msg_task_finished");
            RichTextAddColorLine(out, name, TASK_COLOUR_TITLE);
            BuildProgressText(out, slot, user, false);
            ++written;
        }
    }
    RichTextEnd(out);
    return written;
}

// On refusal out is left untouched. A value that is no number reads as 0, so "hint=Li&py=5&px=6"
// gives x 0, y 5 and the hint "6".
bool ParseTaskLocateLink(const char* text, STaskLocate& out) {
    static constexpr std::string_view PREFIX = "task:locate?";
    if (text == nullptr || std::strncmp(text, PREFIX.data(), PREFIX.size()) != 0) return false;
    SGurl gurl = MakeEmptyGurl();
    if (!gurl.Parse(text) || gurl.nParamCount < 3) return false;
    // Taken by position, not by key: the texts write px, py and hint.
    out.x = std::atoi(gurl.aParams[0].szValue);
    out.y = std::atoi(gurl.aParams[1].szValue);
    out.hint = gurl.aParams[2].szValue;
    return true;
}

bool IsSafeSoundName(const char* name) {
    if (name == nullptr || name[0] == 0 || name[0] == '/' || name[0] == '\\') return false;
    if (std::strlen(name) >= 2 && name[1] == ':') return false;   // a drive prefix
    std::string_view rest(name);
    while (!rest.empty()) {
        const size_t end = rest.find_first_of("/\\");
        // Compares whole path parts: "a/../b.wav" is refused at its second part, while "a..b.wav"
        // passes. Without a further separator, substr takes the rest, so the last part is checked
        // before the loop ends.
        if (rest.substr(0, end) == "..") return false;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return true;
}
