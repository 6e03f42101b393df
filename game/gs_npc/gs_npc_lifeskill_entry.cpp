/*
 * Builds the rich-text dialogue in which an NPC offers its life skills. GetEntryText finds the
 * owner's NPC row, passes the row's skill ids to BuildText and copies the finished string out once
 * it is known to fit.
 */
#include "gs_npc_lifeskill_entry.h"

#include "game_creature.h"
#include "gs_skill_system.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_npc.h"

#include <cstring>

namespace {

// Escaped because the message lands inside a quoted attribute; a null message becomes an empty
// text.
std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    return SkillEscapeMarkup(text ? text : "");
}

}  // namespace

std::string CNpcLifeSkillEntry::BuildText(const std::vector<int32_t>& skillIds) {
    std::string text = "<Line/><Line><Items> <Item text=\"" + Text("MSG_STUDY_LIFESKILL") + "\" font=\"" +
                       Text("font_title") + "\" fontsize=\"" + Text("font_s_17") +
                       "\" color=\"#ffff7733\" /> </Items></Line>";
    for (int32_t id : skillIds) {
        const CSkillClass* row = GetSkillSystem()->FindSkillClass(id);
        // An id without a skill row loses its line, not the whole dialogue.
        if (!row) continue;
        text += "<Line><Items><Item text=\"    \" /><Item text=\"" + SkillEscapeMarkup(row->Name) +
                "\" hlink=\"String:life_skill:skill?index=" + std::to_string(id) + "\" /></Items></Line>";
    }
    return text;
}

bool CNpcLifeSkillEntry::GetEntryText(CGameCreature* owner, int32_t, char* buffer, int32_t size) {
    const SNpc* npc = owner ? GetNpcRes(owner->GetNpcId()) : nullptr;
    if (!npc || !buffer || size <= 0) return false;
    const std::string text = BuildText(npc->lifeSkill);
    // size() leaves out the terminator, so 100 characters need a buffer of 101.
    if (text.size() >= size_t(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}
