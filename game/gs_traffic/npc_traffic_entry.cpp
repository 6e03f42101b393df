/*
 * Composes the list of destinations a travel NPC offers and delivers it as rich text to the
 * dialogue. GetEntryText finds the viewer and the NPC's row, has BuildText compose into a local
 * string and copies the result only if it fits whole. BuildText takes stations, fares and level
 * limits from the traffic manager and its words from Lookup. RegisterTrafficEntry has to run
 * before the keyword can produce entries.
 */
#include "npc_traffic_entry.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_item_system.h"
#include "gs_npc_entry_registry.h"
#include "misc_rich_text.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_npc.h"
#include "traffic_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A missing text becomes an empty string, because the callers pass the result to std::atoi and
// std::string, neither of which accepts null.
const char* Lookup(CNpcTrafficEntry::TextLookup lookup, const char* key) {
    const char* text = lookup ? lookup(key) : GetMessageText(key);
    return text ? text : "";
}

// The text is escaped but extra is appended as it stands, so it must be finished attributes with a
// leading space.
void TextItem(std::string& out, const std::string& text, const char* extra = "") {
    out += "<Item type=\"TEXT\" text=\"";
    RichTextAppendEscaped(out, text);
    out += "\"";
    out += extra;
    out += "/>";
}

}  // namespace

// The text is built aside and appended to out at the end, so a failure leaves out unchanged and a
// success keeps what it already held.
bool CNpcTrafficEntry::BuildText(const CTrafficManager& manager, uint32_t station, int32_t userLevel,
                                 std::string& out, TextLookup lookup) {
    if (!manager.FindStation(station)) return false;
    std::string text;
    RichTextAddEmptyLine(text);
    RichTextAddFontLine(text, Lookup(lookup, "MSG_TRAFFIC"), RICH_TEXT_TITLE_COLOR, Lookup(lookup, "font_title"),
                        std::atoi(Lookup(lookup, "font_s_17")));
    const int32_t count = manager.GetStationCount();
    // Station ids are taken to run from 1 to the count. A fare of 0 means there is no route and
    // skips the station before its row is needed.
    for (int32_t to = 1; to <= count; ++to) {
        const uint32_t fare = manager.GetFare(station, uint32_t(to));
        if (fare == 0) continue;
        const CTrafficStation* destination = manager.FindStation(uint32_t(to));
        if (!destination) return false;
        const std::string link =
            "String:traffic:Station?from=" + std::to_string(station) + "&to=" + std::to_string(to);
        text += "<Line><Items>";
        TextItem(text, "    ");
        std::string hlink = " hlink=\"";
        // Escaping turns the link's "&to=" into "&amp;to=", which keeps the attribute well formed.
        RichTextAppendEscaped(hlink, link);
        hlink += "\"";
        TextItem(text, destination->m_strName, hlink.c_str());
        text += "</Items></Line><Line><Items>";
        TextItem(text, std::string("        ") + Lookup(lookup, "MSG_NEEDGOLD"));
        std::string money;   // MoneyToRichText writes its own string
        MoneyToRichText(money, SplitMoney(fare));
        text += money;
        TextItem(text, "  ");
        const uint32_t minimum = manager.GetMinLevel(station, uint32_t(to));
        const uint32_t maximum = manager.GetMaxLevel(station, uint32_t(to));
        std::string level = std::string(Lookup(lookup, "msg_level")) + std::to_string(minimum);
        if (maximum < CTrafficManager::NO_MAX_LEVEL) level += "-" + std::to_string(maximum);
        // The limits are unsigned, so the comparison is made in 64 bits; otherwise a negative
        // level would turn into a huge one. Level 20 against 30 to 60 is outside.
        const bool outside = userLevel < int64_t(minimum) || userLevel > int64_t(maximum);
        char color[32];
        std::snprintf(color, sizeof(color), " color=\"#%08x\"", OUT_OF_LEVEL_COLOR);
        TextItem(text, level, outside ? color : "");
        text += "</Items></Line>";
    }
    out += text;
    return true;
}

bool CNpcTrafficEntry::GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) {
    if (!owner || !buffer || size <= 0 || !m_pManager) return false;
    CGameWorld* world = owner->GetWorld();
    const CGameUser* user = world ? world->FindUser(userId) : nullptr;
    if (!user) return false;
    const SNpc* row = GetNpcRes(owner->GetNpcId());
    if (!row) return false;
    // This counts as success with the buffer untouched, and it comes before the station is looked
    // at, so such an NPC needs no valid one.
    if (row->home != 0) return true;
    std::string text;
    if (!BuildText(*m_pManager, uint32_t(uint16_t(row->trafficStation)), user->GetAttr().Level, text)) return false;
    // Equality is refused too, since the terminator needs a byte: a buffer of 100 takes at most 99
    // characters.
    if (text.size() >= size_t(size)) {
        ResLogError("CNpcTrafficEntry: the destinations of station %d take %zu bytes, the buffer %d\n",
                    int(row->trafficStation), text.size() + 1, int(size));
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

namespace {
const CTrafficManager* g_pEntryManager = nullptr;
}  // namespace

const CTrafficManager* GetTrafficEntryManager() { return g_pEntryManager; }

// The factory captures the pointer itself, so entries do not follow g_pEntryManager, which only
// serves the getter.
void RegisterTrafficEntry(const CTrafficManager* manager) {
    g_pEntryManager = manager;
    (void)RegisterNpcEntry(CNpcTrafficEntry::KEYWORD,
                           [manager] { return std::make_unique<CNpcTrafficEntry>(manager); });
}
