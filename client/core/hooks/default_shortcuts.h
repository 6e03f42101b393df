#pragma once
// Default shortcuts: the "AddShortcut" cells of the game tables (a new
// character's bars in "table/actor.csv", a demo preset's in "table/demo.csv")
// and their placing on the shortcut bars. A cell holds pieces separated by
// ';' (empty pieces skipped); a piece is "kind:id" (further ':' parts are
// ignored) or an id alone, which means the kind "skill". Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class IUiShortcut;

struct SDefaultShortcut {
    std::string kind;   // "skill", "misc" or "item"; any other text is a data error
    int32_t id = 0;     // 0: no shortcut (skipped without taking a place)
    // False for a piece whose id holds no number: kind is then the whole
    // piece, placed nowhere and reported as a data error.
    bool valid = true;
};

// The records of one cell, in order. An id is the number its text starts
// with (spaces first allowed, "12x" reads 12); a text that starts with no
// number, or one past 32 bits, makes the piece invalid.
std::vector<SDefaultShortcut> SplitShortcutCell(std::string_view cell);

// The chat line for a shortcut of an unknown kind: the message texts of
// "msg_table_wrong_flag1" and "msg_table_wrong_flag2", the kind and the text
// of "msg_table_wrong_flag3".
std::string WrongShortcutFlagText(const std::string& kind);

// The place of the n-th counted record: page n / 10 + 1, slot (n mod 10 + 1)
// mod 10 (the first nine on slots 1 to 9 of page 1, the tenth on slot 0).
constexpr int32_t ShortcutPage(int32_t n) { return n / 10 + 1; }
constexpr int32_t ShortcutSlot(int32_t n) { return (n % 10 + 1) % 10; }

// Walks the records in order: id 0 is skipped; every other valid record
// takes the next place and goes to the bar by kind (the bar refuses a taken
// slot or a page past 3 without a message); an unknown kind takes its place
// all the same and posts the wrong-flag line through chat; an invalid piece
// posts the line with its text and takes no place. A null bar places nothing
// (the lines are still posted). Answers the places taken.
int32_t PlaceDefaultShortcuts(IUiShortcut* bar, const std::vector<SDefaultShortcut>& records,
                              const std::function<void(const std::string&)>& chat);

// The system chat line of these tables: flags 18 (0x12), channel 7.
constexpr int32_t TABLE_CHAT_FLAGS = 0x12;
constexpr int32_t TABLE_CHAT_CHANNEL = 7;
void PostTableChat(const std::string& text);
