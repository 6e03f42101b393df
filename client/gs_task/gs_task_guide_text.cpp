/*
 * Builds a rich-text page with one line for each task the user could accept now, linking a line to
 * the task's giver when that NPC is found in the user's scene.
 */
#include "gs_task_guide_text.h"

#include "game_scene.h"
#include "game_user.h"
#include "gs_task_clt.h"
#include "interactive.h"
#include "res_loader.h"
#include "res_task.h"

#include <algorithm>
#include <cstdio>
#include <vector>

std::string BuildTaskGuideText(CGameSystemTaskClt& tasks, CGameUser* user, int32_t, int32_t, int32_t) {
    std::string text = "<UiRichText>";
    CGameResTableTask* table = GetTaskTable();
    // Even with no user or no table the caller gets a complete root element, just without lines.
    if (!user || !table) return text + "</UiRichText>";
    std::vector<int32_t> ids;
    for (const auto& [id, row] : table->GetRows()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());   // a page in the table's id order, not the map's
    CGameScene* scene = user->GetScene();
    for (const int32_t id : ids) {
        const STaskInfo* row = table->Find(id);
        if (!row || tasks.HoldsTask(user, id) || !tasks.CanAcceptTask(id, user, 0)) continue;
        std::string item = "<Item type=\"TEXT\" text=\"" + NInteractive::EscapeMarkup(row->name) + "\"";
        // Without a scene, a giver id or a match, the task is still listed, as plain text with no
        // link.
        const CGameCreature* giver = scene && row->acceptNpc != 0 ? scene->FindNpcByTypeId(row->acceptNpc) : nullptr;
        if (giver) {
            // A Gurl value holds at most 19 characters: the name is cut there.
            char link[128];
            // At most 66 characters (two 11-character numbers, a 19-character name, 25 fixed), so
            // the buffer never truncates the link.
            std::snprintf(link, sizeof link, "task:locate?px=%d&py=%d&hint=%.19s", int(giver->GetPos().x),
                          int(giver->GetPos().y), giver->GetName().c_str());
            item += " color=\"#ff40a0ff\" hlink=\"String:" + NInteractive::EscapeMarkup(link) + "\"";
        }
        // The item's tag stays open until here so the link attributes could be appended.
        text += "<Line><Items>" + item + "/></Items></Line>";
    }
    return text + "</UiRichText>";
}
