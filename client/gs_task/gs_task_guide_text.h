#pragma once
// The task guide's text: rich text of the tasks a user can take now, one
// line each with its name and a link "task:locate?px=X&py=Y&hint=NAME" that
// marks the task giver (the row's accept NPC, when it stands in the user's
// scene) on the map. The least form the level-up guide needs: the task
// windows give it its full shape. Main thread only.
#include <cstdint>
#include <string>

class CGameUser;
class CGameSystemTaskClt;

// The last three values are the page's filters (0: every task).
std::string BuildTaskGuideText(CGameSystemTaskClt& tasks, CGameUser* user, int32_t kind, int32_t first, int32_t count);
