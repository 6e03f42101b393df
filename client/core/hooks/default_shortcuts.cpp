/*
 * Turns the text of a shortcut cell into records and puts these on a bar. SplitShortcutCell cuts
 * the text and marks pieces without a usable number as invalid; PlaceDefaultShortcuts then derives
 * page and slot from a running count and reports bad records through the chat function it is
 * given, a role PostTableChat fits by its signature.
 */
#include "default_shortcuts.h"

#include "client_hooks.h"
#include "gs_chat_system.h"
#include "res_language.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The number a piece's id text starts with, as a string stream reads it;
// false (a defined outcome) when it starts with none or leaves 32 bits.
bool StrToInt(std::string_view text, int32_t& out) {
    // strtoll needs a terminated string, which a view into the middle of a cell does not give.
    const std::string copy(text);
    const char* begin = copy.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    char* end = nullptr;
    // strtoll leaves errno alone on success, so an earlier ERANGE would otherwise reject a good
    // number.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // 3000000000 parses without ERANGE but fails the 32-bit range test; out is written only on
    // success.
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}

}  // namespace

std::vector<SDefaultShortcut> SplitShortcutCell(std::string_view cell) {
    std::vector<SDefaultShortcut> records;
    size_t start = 0;
    // After the last piece start is size + 1, which ends the loop. A start equal to size is still
    // a valid position and gives an empty piece.
    while (start <= cell.size()) {
        size_t end = cell.find(';', start);
        if (end == std::string_view::npos) end = cell.size();
        const std::string_view piece = cell.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        SDefaultShortcut record;
        const size_t colon = piece.find(':');
        std::string_view idText = piece;
        if (colon == std::string_view::npos) {
            record.kind = "skill";
        } else {
            record.kind = std::string(piece.substr(0, colon));
            idText = piece.substr(colon + 1);
            // For "item:12:3" the text behind the first colon is "12:3", cut here to "12".
            idText = idText.substr(0, idText.find(':'));
        }
        if (!StrToInt(idText, record.id)) {
            record.kind = std::string(piece);
            record.id = 0;
            record.valid = false;
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::string WrongShortcutFlagText(const std::string& kind) {
    return std::string(GetMessageText("msg_table_wrong_flag1")) + GetMessageText("msg_table_wrong_flag2") + kind +
           GetMessageText("msg_table_wrong_flag3");
}

int32_t PlaceDefaultShortcuts(IUiShortcut* bar, const std::vector<SDefaultShortcut>& records,
                              const std::function<void(const std::string&)>& chat) {
    int32_t counted = 0;
    for (const SDefaultShortcut& record : records) {
        if (!record.valid) {
            if (chat) chat(WrongShortcutFlagText(record.kind));
            continue;
        }
        if (record.id == 0) continue;
        const int32_t page = ShortcutPage(counted);
        const int32_t slot = ShortcutSlot(counted);
        // Counted before the kind is looked at, so a refused slot or an unknown kind still shifts
        // the records after it.
        ++counted;
        if (record.kind == "skill") {
            if (bar != nullptr) (void)bar->AddSkillShortcut(record.id, page, slot);
        } else if (record.kind == "misc") {
            if (bar != nullptr) (void)bar->AddMiscShortcut(record.id, page, slot);
        } else if (record.kind == "item") {
            if (bar != nullptr) (void)bar->AddItemShortcut(record.id, page, slot);
        } else if (chat) {
            chat(WrongShortcutFlagText(record.kind));
        }
    }
    return counted;
}

void PostTableChat(const std::string& text) { SystemChat(text, TABLE_CHAT_FLAGS, TABLE_CHAT_CHANNEL, nullptr, nullptr); }
