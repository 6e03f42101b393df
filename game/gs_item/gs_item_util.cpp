// Money split and its rich text, and the texts of the NPC dialogue entries
// of the item operations.
#include "gs_item_system.h"

#include <cstdio>

// Splits by 100 and 10000: 123456 gives 12, 34 and 56. The result is one static array that the
// next call overwrites, so copy the parts before splitting another amount.
const int32_t* SplitMoney(uint32_t copper) {
    static int32_t parts[3];
    parts[0] = int32_t(copper / 10000);
    parts[1] = int32_t(copper % 10000 / 100);
    parts[2] = int32_t(copper % 100);
    return parts;
}

// Expects the three parts in the order SplitMoney gives them. Parts of 0 are left out, so an
// amount of 0 gives an empty text, as does a null pointer.
void MoneyToRichText(std::string& out, const int32_t* money) {
    static const char* const formats[] = {
        "<Item type=\"TEXT\" text=\"%d\"/><Item type=\"IMAGE\"><Image File=\"ic_gold\" /></Item>",
        "<Item type=\"TEXT\" text=\"%d\"/><Item type=\"IMAGE\"><Image File=\"ic_ag\" /></Item>",
        "<Item type=\"TEXT\" text=\"%d\"/><Item type=\"IMAGE\"><Image File=\"ic_cu\" /></Item>",
    };
    out.clear();
    if (!money) return;
    char buffer[1024];
    for (int i = 0; i < 3; ++i) {
        if (money[i] == 0) continue;
        std::snprintf(buffer, sizeof(buffer), formats[i], money[i]);
        out += buffer;
    }
}

// Works character by character on the input, so the ampersands it adds are not escaped again: a<b
// becomes a&lt;b.
std::string EscapeRichText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string BuildItemEntryText(EItemEntry entry, int32_t npcRowId) {
    struct Entry {
        const char* key;
        const char* link;
    };
    static const Entry entries[] = {
        {"MSG_IDENTIFY", "\" color=\"#ffff7733\" hlink=\"String:identify:NA?NA=0"},
        {"MSG_SMITHING", "\" color=\"#ffff7733\" hlink=\"String:smithing:NA?NA=0"},
        {"MSG_ENCHANT", "\" color=\"#ffff7733\" hlink=\"String:enchant:NA?NA=0"},
        {"MSG_SETHOME", "\" color=\"#ffff7733\" hlink=\"String:sethome:home?npc="},
    };
    // The entry is used as an index without a check, so the table must keep the order of
    // EItemEntry.
    const Entry& e = entries[size_t(entry)];
    // Language texts are data: escaped so that a quote or bracket in one
    // cannot end the attribute or open an element.
    std::string text = "<Line/><Line><Items> <Item type=\"TEXT\" text=\"";
    text += EscapeRichText(GetItemText(e.key));
    text += "\" font=\"";
    text += EscapeRichText(GetItemText("font_title"));
    text += "\" fontsize=\"";
    text += EscapeRichText(GetItemText("font_s_17"));
    // The link starts with the quote that closes fontsize and leaves its own value open, which the
    // closing quote further down ends.
    text += e.link;
    // The link of this entry ends in "npc=", so row 7 gives "npc=7".
    if (entry == EItemEntry::HomeStone) text += std::to_string(npcRowId);
    text += "\" /> </Items></Line>";
    return text;
}
