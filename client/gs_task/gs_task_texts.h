#pragma once
// The task client's texts: a task's level colour for a user, its name with
// the difficulty mark and the daily count, the location line of an NPC, the
// tracker's and the acceptable lists' rich text, the accepted tasks grouped
// by force, and the "task:locate" link of the location lines. Every name put
// into markup is escaped. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

class CGameUser;
class CGameSystemTask;
class CUserTask;
struct STaskInfo;
struct STaskSlot;

// Colours (ARGB).
constexpr uint32_t TASK_COLOUR_TITLE = 0xffff7733;
constexpr uint32_t TASK_COLOUR_TEXT = 0xffffffff;
constexpr uint32_t TASK_COLOUR_LOCATION = 0xff00ff00;
constexpr uint32_t TASK_COLOUR_RED = 0xffff0000;
constexpr uint32_t TASK_COLOUR_YELLOW = 0xffffff00;
constexpr uint32_t TASK_COLOUR_GREEN = 0xff00ff00;
constexpr uint32_t TASK_COLOUR_GREY = 0xffaaaaaa;

// The task ids the acceptable lists scan.
constexpr int32_t TASK_LIST_MAX_ID = 2048;

// Red from two levels above the user's, yellow from the user's, green from
// five below, grey under that (signed: at levels below 5 nothing is grey).
uint32_t TaskLevelColour(int32_t taskLevel, int16_t userLevel);
// The name alone ("dif" 0), followed by the difficulty text (1, 2, 11), or
// empty for any other "dif".
std::string TaskNameWithDifficulty(const STaskInfo& task);
// " (n/day_num)", " (n)(rate%)" or " (n)" for a repeatable task; empty for a
// task done once. bufferSize is the formatting buffer's (the tree's 128 bytes,
// the list's 2048): a text that does not fit is left out.
std::string TaskDailyCountText(const STaskInfo& task, int32_t doneToday, unsigned bufferSize);
// One location line of the NPC of an npc.csv id, in colour, with its link;
// nothing when the NPC has no row or either coordinate is 0. indent: the
// spacer item's text ("" in the task text, two blanks in the lists).
void AppendTaskLocationLine(std::string& out, int32_t npcId, const CGameUser* user, uint32_t colour,
                            const char* indent);

// The accepted tasks of one force (slots of the user's data, by level).
struct STaskGroup {
    int32_t force = 0;
    std::vector<const STaskSlot*> slots;
};
// Active slots in slot order grouped by force (in order of first meeting),
// each group by ascending task level. Slots without a row are left out.
void GroupAcceptedTasks(const CUserTask& data, std::vector<STaskGroup>& groups);

// Modes of the acceptable list.
enum : int32_t { TASK_LIST_MODE_ALL = 0, TASK_LIST_MODE_DAILY = 1, TASK_LIST_MODE_DAILY_RATE = 2 };
// The tasks the user could accept now, grouped by force with their accept
// NPCs' location lines, as a rich-text document. The user's level is raised
// by levelBonus while the rows are tested and restored after.
void BuildAcceptableList(std::string& out, CGameSystemTask& system, CGameUser* user, int32_t levelBonus,
                         int32_t mode, bool nearLevel);
// The tracker's document: each active, tracked slot's name (with the
// "finished" mark when it can be handed in) and its progress. Answers how
// many tasks were written.
int32_t BuildTrackerText(std::string& out, CGameSystemTask& system, CGameUser* user);

// A "task:locate?" link: the first three values by position (x, y, hint).
// False for another link, a text that does not parse, or fewer than three values.
struct STaskLocate {
    int32_t x = 0;
    int32_t y = 0;
    std::string hint;
};
bool ParseTaskLocateLink(const char* text, STaskLocate& out);

// A sound name from data is taken only when it is relative and has no ".."
// component.
bool IsSafeSoundName(const char* name);
