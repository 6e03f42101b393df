/*
 * Matches an incoming rank event by the address of its definition and answers the asking user
 * through the host. Level rankings are rebuilt from the users in the world on each request, while
 * equipment rankings come from entries that registrations add to m_entries. Both kinds turn a
 * zero-based rank index into a page number, fill a page structure, serialize it into a packet and
 * send that as the event's only argument. Refusals go out as a numeric error code, leave a text
 * for GetRefusal, or do both.
 */
#include "qvserver_rank.h"

#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_rank.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_mem_packet.h"

#include <algorithm>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

// Main-trump pieces are of item type 1; every other piece of equipment ranks
// as defend equipment.
constexpr int32_t MAIN_TRUMP_TYPE = 1;

}  // namespace

bool CQvRanks::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words) {
    // Cleared first, so a text found afterwards belongs to the latest request. Codes 4, 6 and 7
    // come with a text; 3 and 5 leave it empty.
    m_strRefusal.clear();
    if (def == &g_evvuv_get_lev_rank_page_by_rank || def == &g_evvuv_get_god_lev_rank_page_by_rank)
        return SendLevPage(user, def == &g_evvuv_get_god_lev_rank_page_by_rank, int32_t(uint32_t(words[0])));
    if (def == &g_evvuv_get_lev_rank_page_by_name) {
        const char* name = reinterpret_cast<const char*>(words[0]);
        // The name's index in the level ranking is handled like an asked rank, so the same range
        // check applies. A null name skips the loop and ends in code 3.
        const std::vector<CGameUser*> ranked = Ranked(false);
        for (size_t i = 0; name != nullptr && i < ranked.size(); ++i)
            if (ranked[i]->GetName() == name) return SendLevPage(user, false, int32_t(i));
        return Error(user, 3);
    }
    if (def == &g_evvuv_get_main_trump_rank || def == &g_evvuv_get_defend_equip_rank)
        return SendEquipGroup(user, def == &g_evvuv_get_defend_equip_rank, int32_t(uint32_t(words[0])));
    if (def == &g_evvuv_register_equipment)
        return Register(user, uint32_t(words[0]), words[1] != 0, words[2] != 0);
    // The refusal text stays empty here; an equipment rank out of range also returns false but
    // sets it.
    return false;
}

// Ids the host cannot resolve are skipped. The pointers are used only within the request that
// asked for them.
std::vector<CGameUser*> CQvRanks::Ranked(bool god) {
    std::vector<CGameUser*> users;
    for (int32_t id : m_host.UserIds())
        if (CGameUser* user = m_host.FindUser(id)) users.push_back(user);
    std::sort(users.begin(), users.end(), [god](CGameUser* a, CGameUser* b) {
        const int32_t la = god ? a->GetAttr().GodLevel : a->GetAttr().Level;
        const int32_t lb = god ? b->GetAttr().GodLevel : b->GetAttr().Level;
        // std::sort promises no order for equals, so the name decides between equal levels and
        // keeps the pages consistent from one request to the next.
        return la != lb ? la > lb : a->GetName() < b->GetName();
    });
    return users;
}

bool CQvRanks::Error(CGameUser& user, int32_t code) {
    const QvArg args[] = {QvArg(code)};
    return m_host.SendSysEvent(user.GetId(), QVS_RANK_SYSTEM_ID, g_evdaz_rank_error_code, 1, args);
}

bool CQvRanks::SendLevPage(CGameUser& user, bool god, int32_t rankIndex) {
    // Checked before any page is computed: index 3000 gets code 6, or 7 for god level, however
    // many players there are. Negative indexes must stop here because the page is later cast to
    // size_t.
    if (rankIndex < 0 || rankIndex >= MAX_LEV_RANK) {
        m_strRefusal = "asks for a rank outside the ranking";
        return Error(user, god ? 7 : 6);
    }
    const std::vector<CGameUser*> ranked = Ranked(god);
    const int32_t page = rankIndex / RANK_PAGE_LINES;
    // A page past the last player: the client is sent back to the first.
    if (page > 0 && size_t(page) * RANK_PAGE_LINES >= ranked.size()) return Error(user, 5);
    // Page 0 is exempt from the check above, so an empty ranking yields a page without lines
    // instead of code 5.
    SRankLevPage out;
    out.nPageId = page;
    for (size_t i = size_t(page) * RANK_PAGE_LINES; i < ranked.size() && out.nLineCount < RANK_PAGE_LINES; ++i) {
        SRankLevLine& line = out.lines[out.nLineCount++];
        gs_config::CopyName(line.szName, ranked[i]->GetName().c_str());
        line.nLevel = god ? ranked[i]->GetAttr().GodLevel : ranked[i]->GetAttr().Level;
        line.nParty = ranked[i]->GetAttr().Party;
    }
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (!out.Serialize(&packet)) return false;
    const QvArg args[] = {QvArg(&packet)};
    return m_host.SendSysEvent(user.GetId(), QVS_RANK_SYSTEM_ID,
                               god ? g_evdaz_god_lev_rank_page_ret : g_evdaz_lev_rank_page_ret, 1, args);
}

bool CQvRanks::SendEquipGroup(CGameUser& user, bool defend, int32_t rankIndex) {
    // No error event is sent here; the refusal text and the false result are the only signs.
    if (rankIndex < 0 || rankIndex >= MAX_EQUIP_RANK) {
        m_strRefusal = "asks for an equipment rank outside the ranking";
        return false;
    }
    std::vector<const SEntry*> ranked;
    for (const SEntry& entry : m_entries)
        if (entry.defend == defend) ranked.push_back(&entry);
    // Pieces with equal points keep their order in m_entries, so the earlier registration ranks
    // higher.
    std::stable_sort(ranked.begin(), ranked.end(), [](const SEntry* a, const SEntry* b) { return a->point > b->point; });
    CGsItem* items = GetItemSystem();
    // The ten pages from the asked one's group of ten; the asked page is -1
    // when the ranking does not reach it.
    const int32_t asked = rankIndex / RANK_PAGE_LINES;
    // Integer division rounds down to the group's first page: with ten pages to a group, page 3
    // gives 0 and page 13 would give 10.
    const int32_t first = asked / RANK_GROUP_PAGES * RANK_GROUP_PAGES;
    auto group = std::make_unique<SRankEquipGroup>();
    for (int32_t page = first; page < first + RANK_GROUP_PAGES && size_t(page) * RANK_PAGE_LINES < ranked.size(); ++page) {
        SRankEquipPage& out = group->pages[group->nPageCount++];
        out.nPageId = page;
        for (size_t i = size_t(page) * RANK_PAGE_LINES; i < ranked.size() && out.nLineCount < RANK_PAGE_LINES; ++i) {
            SRankEquipLine& line = out.lines[out.nLineCount];
            line.pItemIns = items != nullptr ? items->CreateItem(ranked[i]->classId) : nullptr;
            // The line is counted only once its item exists, so a failed creation leaves the slot
            // for the next entry.
            if (!line.pItemIns) continue;
            gs_config::CopyName(line.szOwnerName, ranked[i]->owner.c_str());
            line.nPoint = ranked[i]->shown;
            line.nSecond = ranked[i]->second;
            ++out.nLineCount;
        }
    }
    group->nOwnPageId = size_t(asked) * RANK_PAGE_LINES < ranked.size() ? asked : -1;
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (!group->Serialize(&packet)) return false;
    const QvArg args[] = {QvArg(&packet)};
    return m_host.SendSysEvent(user.GetId(), QVS_RANK_SYSTEM_ID,
                               defend ? g_evdaz_defend_equip_rank_group_ret : g_evdaz_main_trump_rank_group_ret, 1, args);
}

// Stores a snapshot: later changes to the item's points reach the ranking only through a new
// registration. Success sends no event.
bool CQvRanks::Register(CGameUser& user, uint32_t itemId, bool hideName, bool hidePoint) {
    const CItemInstance* item = user.GetItems() != nullptr ? user.GetItems()->FindItem(itemId) : nullptr;
    const CItemClass* itemClass = item != nullptr ? item->GetItemClass() : nullptr;
    if (itemClass == nullptr || !itemClass->IsEquipment() || item->GetItemPoints() == -1) {
        m_strRefusal = "registers an item it does not hold or that has no point";
        return Error(user, 4);
    }
    // A piece registered again takes its new settings.
    std::erase_if(m_entries, [&](const SEntry& e) { return e.itemId == itemId && e.ownerKey == user.GetName(); });
    SEntry entry;
    entry.owner = hideName ? "" : user.GetName();
    // Kept even when the name is hidden, because the erase above matches on it; without it a
    // hidden piece registered twice would be listed twice.
    entry.ownerKey = user.GetName();
    entry.classId = item->m_ClassId;
    entry.point = item->GetItemPoints();
    // Hiding affects the display only: a hidden 800 shows 0 yet still ranks above an open 500.
    entry.shown = hidePoint ? 0 : entry.point;
    entry.defend = itemClass->m_Type != MAIN_TRUMP_TYPE;
    entry.itemId = itemId;
    m_entries.push_back(std::move(entry));
    return true;
}
