#include "gs_npc_entry.h"

#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_rules.h"
#include "misc_rich_text.h"
#include "qv_log.h"
#include "res_loader.h"

#include <cstring>

namespace {

// Copies the text with its zero when it fits.
bool CopyOut(const std::string& text, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0 || text.size() + 1 > size_t(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

bool CTalkEntry::GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return false;
    CGameCreature* user = owner != nullptr && owner->GetWorld() != nullptr ? owner->GetWorld()->FindCreature(userId)
                                                                           : nullptr;
    auto* npc = dynamic_cast<CGameNpc*>(owner);
    if ((user != nullptr && !user->IsUser()) || npc == nullptr || npc->IsUserPet()) {
        buffer[0] = 0;
        return true;
    }
    if (!npc->CanTalkWith(user)) {
        buffer[0] = 0;
        return true;
    }
    const SNpc* row = GetNpcRes(npc->GetNpcId());
    if (row == nullptr) return false;
    if (!row->defTalk.empty()) {
        m_strLastText = row->defTalk;
    } else {
        std::string error;
        if (!GetNpcRules().GetScriptTalk(npc, userId, m_strLastText, error)) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("CTalkEntry::GetEntryText Error: %s\n", error.c_str());
            return false;
        }
    }
    // The text is the NPC's, not markup: the builder escapes it and applies its colour codes.
    m_strLine.clear();
    RichTextAddColorLine(m_strLine, m_strLastText, RICH_TEXT_LINE_COLOR);
    return CopyOut(m_strLine, buffer, size);
}

bool CNpcPetEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    static const std::string kLine =
        "<Line/><Line><Items> <Item type=\"TEXT\" font=\"font_title\" fontsize=\"font_s_17\" text=\"msg_pet_hlink\" "
        "hlink=\"String:pet:NA?NA=0\" /> </Items></Line>";
    // Refused whole when it does not fit, so a page never holds a cut-off element.
    return CopyOut(kLine, buffer, size);
}
