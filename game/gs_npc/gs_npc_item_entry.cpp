/*
 * Copies an entry's line into the caller's buffer; the virtual EntryText decides whether that line
 * is kept or built anew.
 */
#include "gs_npc_item_entry.h"

#include "game_creature.h"

#include <cstring>

bool CItemEntryBase::GetEntryText(CGameCreature* owner, int32_t, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return false;
    const std::string& text = EntryText(owner);
    // Equal sizes fail too, since the terminator needs a byte: 100 characters need a size of 101.
    if (text.size() >= size_t(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

const std::string& CItemEntryBase::EntryText(CGameCreature*) {
    if (m_strText.empty()) m_strText = BuildItemEntryText(m_Kind, 0);
    return m_strText;
}

const std::string& CItemEnchantEntry::EntryText(CGameCreature*) {
    m_strScratch = BuildItemEntryText(Kind(), 0);
    return m_strScratch;
}

const std::string& CItemHomeStoneEntry::EntryText(CGameCreature* owner) {
    m_strScratch = BuildItemEntryText(Kind(), owner ? owner->GetNpcId() : 0);
    return m_strScratch;
}
