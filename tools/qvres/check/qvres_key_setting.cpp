/*
 * Builds the texts of two key files in memory and writes them under a data folder's "misc". One
 * text gives key names with their codes in hex, the other gives titles and rows that tie a key to
 * a command. The key names in the rows have to be spelled as in the first text, and the message
 * keys after "$" have to appear in SampleKeySettingTexts. The loops for the shortcut rows
 * therefore run over the same numbers in both functions, and the demo rows come from one table
 * that feeds both.
 */
#include "qvres_key_setting.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// SampleVirtualKeyText turns each row into one line, so {"ENTER", 0x0D} becomes "ENTER 0D".
struct SKeyName {
    const char* name;
    int code;   // the virtual-key code of the engine's key table
};

// Names without blanks; the key table's codes (letters and digits are their
// own characters, F1 is 0x70).
constexpr SKeyName NAMED_KEYS[] = {
    {"BACKSPACE", 0x08}, {"TAB", 0x09},     {"ENTER", 0x0D},    {"SHIFT", 0x10},  {"CTRL", 0x11},
    {"ALT", 0x12},       {"PAUSE", 0x13},   {"CAPSLOCK", 0x14}, {"ESC", 0x1B},    {"SPACE", 0x20},
    {"PAGEUP", 0x21},    {"PAGEDOWN", 0x22}, {"END", 0x23},     {"HOME", 0x24},   {"LEFT", 0x25},
    {"UP", 0x26},        {"RIGHT", 0x27},   {"DOWN", 0x28},     {"PRINTSCREEN", 0x2C}, {"INSERT", 0x2D},
    {"DELETE", 0x2E},    {"NUM*", 0x6A},    {"NUM+", 0x6B},     {"NUM-", 0x6D},   {"NUM.", 0x6E},
    {"NUM/", 0x6F},      {"NUMLOCK", 0x90}, {"SCROLLLOCK", 0x91}, {";", 0xBA},    {"=", 0xBB},
    {",", 0xBC},         {"-", 0xBD},       {".", 0xBE},        {"/", 0xBF},      {"`", 0xC0},
    {"[", 0xDB},         {"\\", 0xDC},      {"]", 0xDD},        {"'", 0xDE},
};

// Pads to two upper-case digits, so 9 gives "09" and 0xBA gives "BA". The codes used here stay
// below 0x100, well within the buffer.
std::string KeyCodeHex(int code) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", unsigned(code));
    return text;
}

// Replaces the whole file. Binary mode keeps the "\r\n" of the text as it stands on every
// platform.
bool WriteKeySettingText(const std::filesystem::path& path, const std::string& text, std::string* error) {
    std::error_code ec;
    // An error here is not looked at: without the folder the file cannot be opened, and the
    // stream's state reports that below.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing comes before the test because it flushes the buffer, so a write that fails only
    // then, as on a full disk, still counts as a failure.
    out.close();
    if (out) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

// The demo presets' commands on the number pad: a key's release switches
// (keys the game binds to nothing else).
constexpr struct {
    // One of the NUM names that SampleVirtualKeyText generates, not a row of NAMED_KEYS.
    const char* key;
    const char* command;
    // Used twice: as the message key in DemoKeyTexts and, after a "$", as the row's name in
    // DemoKeyLines. Both read it from here, so they cannot drift apart.
    const char* name;
    const char* text;
} DEMO_KEYS[] = {
    {"NUM1", "RequestChangeUser()", "key_cmd_demo_user", "\xD1\xDD\xCA\xBE\xA3\xBA\xBB\xBB\xC8\xCB\xCE\xEF"},
    {"NUM2", "RequestChangeDress()", "key_cmd_demo_dress", "\xD1\xDD\xCA\xBE\xA3\xBA\xBB\xBB\xB7\xFE\xD7\xB0"},
    {"NUM3", "RequestChangeDressLevel()", "key_cmd_demo_dress_level",
     "\xD1\xDD\xCA\xBE\xA3\xBA\xB7\xFE\xD7\xB0\xB5\xC8\xBC\xB6"},
    {"NUM4", "RequestChangeWeapon()", "key_cmd_demo_weapon", "\xD1\xDD\xCA\xBE\xA3\xBA\xBB\xBB\xCE\xE4\xC6\xF7"},
    {"NUM5", "RequestChangeWeaponLevel()", "key_cmd_demo_weapon_level",
     "\xD1\xDD\xCA\xBE\xA3\xBA\xCE\xE4\xC6\xF7\xB5\xC8\xBC\xB6"},
    {"NUM6", "RequestChangePoint()", "key_cmd_demo_point", "\xD1\xDD\xCA\xBE\xA3\xBA\xBB\xBB\xB5\xD8\xB5\xE3"},
};

// The title comes first; its key is the one DemoKeyLines names in its "#$" line.
std::vector<std::pair<std::string, std::string>> DemoKeyTexts() {
    std::vector<std::pair<std::string, std::string>> texts = {{"key_title_demo", "\xD1\xDD\xCA\xBE"}};
    for (const auto& key : DEMO_KEYS) texts.emplace_back(key.name, key.text);
    return texts;
}

// The first table row gives "$key_cmd_demo_user NUM1 RequestChangeUser()" and a line end.
std::string DemoKeyLines() {
    std::string text = "#$key_title_demo\r\n";
    for (const auto& key : DEMO_KEYS) text += std::string("$") + key.name + " " + key.key + " " + key.command + "\r\n";
    return text;
}

}  // namespace

// The list is put together on the first call and kept until the program ends, so callers may hold
// on to the reference.
const std::vector<std::pair<std::string, std::string>>& SampleKeySettingTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = [] {
        // In the Esc text the literal is split before "Esc": a hex escape takes in all hex digits
        // that follow, and "E" is one, so a joined literal would give a wrong character code.
        std::vector<std::pair<std::string, std::string>> t = {
            {"key_setting_prompt", "\xC7\xEB\xB0\xB4\xCF\xC2\xD0\xC2\xB5\xC4\xB0\xB4\xBC\xFC\xA3\xBA"},
            {"key_setting_unset1", "\xCE\xB4\xC9\xE8\xD6\xC3"},
            {"key_setting_unset2", "\xCF\xD6\xD4\xDA\xC3\xBB\xD3\xD0\xB0\xB4\xBC\xFC"},
            {"key_setting_successful", "\xB0\xB4\xBC\xFC\xC9\xE8\xD6\xC3\xB3\xC9\xB9\xA6"},
            {"key_setting_save_failed", "\xB0\xB4\xBC\xFC\xC9\xE8\xD6\xC3\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6"},
            {"key_title_window", "\xB4\xB0\xBF\xDA"},
            {"key_title_fight", "\xD5\xBD\xB6\xB7"},
            {"key_title_shortcut", "\xBF\xEC\xBD\xDD\xC0\xB8"},
            {"key_cmd_attribute", "\xC8\xCB\xCE\xEF\xCA\xF4\xD0\xD4"},
            {"key_cmd_skill", "\xCE\xE4\xB9\xA6"},
            {"key_cmd_item", "\xCE\xEF\xC6\xB7\xC0\xB8"},
            {"key_cmd_task", "\xC8\xCE\xCE\xF1"},
            {"key_cmd_system", "\xCF\xB5\xCD\xB3\xB2\xCB\xB5\xA5"},
            {"key_cmd_system_esc", "\xCF\xB5\xCD\xB3\xB2\xCB\xB5\xA5\xA3\xA8" "Esc\xA3\xA9"},
            {"key_cmd_friend", "\xBA\xC3\xD3\xD1"},
            {"key_cmd_guild", "\xB0\xEF\xBB\xE1"},
            {"key_cmd_worldmap", "\xCA\xC0\xBD\xE7\xB5\xD8\xCD\xBC"},
            {"key_cmd_chat", "\xC1\xC4\xCC\xEC"},
            {"key_cmd_target", "\xD1\xA1\xD4\xF1\xD7\xEE\xBD\xFC\xB5\xC4\xB5\xD0\xC8\xCB"},
        };
        // One name per shortcut row: the bar's name and the slot's number.
        for (int n = 1; n <= 10; ++n) {
            // The number goes into both key and text, so n = 10 gives "key_cmd_main10" with a name
            // ending in 10, though that slot's default key is 0.
            t.emplace_back("key_cmd_main" + std::to_string(n), "\xD6\xF7\xBF\xEC\xBD\xDD\xC0\xB8" + std::to_string(n));
            t.emplace_back("key_cmd_bar" + std::to_string(n), "\xB8\xB1\xBF\xEC\xBD\xDD\xC0\xB8" + std::to_string(n));
        }
        // Five pet rows, as many as SampleDefaultKeySettingText writes; a longer loop there would
        // leave rows without a name.
        for (int n = 1; n <= 5; ++n)
            t.emplace_back("key_cmd_pet" + std::to_string(n), "\xB3\xE8\xCE\xEF\xBF\xEC\xBD\xDD\xC0\xB8" + std::to_string(n));
        for (const auto& text : DemoKeyTexts()) t.push_back(text);
        return t;
    }();
    return texts;
}

// One "NAME HEX" line per key, first the computed ranges and then the table.
std::string SampleVirtualKeyText() {
    std::string text;
    // The character itself serves as the code: "A 41" for the first letter, "0 30" for the first
    // digit below.
    for (char c = 'A'; c <= 'Z'; ++c) text += std::string(1, c) + " " + KeyCodeHex(c) + "\r\n";
    for (char c = '0'; c <= '9'; ++c) text += std::string(1, c) + " " + KeyCodeHex(c) + "\r\n";
    // Number pad digits count up from 0x60, so NUM9 gets 69.
    for (int n = 0; n < 10; ++n) text += "NUM" + std::to_string(n) + " " + KeyCodeHex(0x60 + n) + "\r\n";
    // The base is one below F1's code because n starts at 1: F1 gives 0x70 and F12 gives 0x7B.
    for (int n = 1; n <= 12; ++n) text += "F" + std::to_string(n) + " " + KeyCodeHex(0x6F + n) + "\r\n";
    for (const SKeyName& key : NAMED_KEYS) text += std::string(key.name) + " " + KeyCodeHex(key.code) + "\r\n";
    return text;
}

// A "#$" line opens a group with its title. The other lines hold a name, a key (with "SHIFT+" or
// "CTRL+" in front where needed) and a command, parted by single blanks, so none of the three may
// contain a blank.
std::string SampleDefaultKeySettingText() {
    std::string text =
        "#$key_title_window\r\n"
        "$key_cmd_attribute C ToggleAttribute()\r\n"
        "$key_cmd_skill K ToggleMagicWeapon()\r\n"
        "$key_cmd_item I ToggleItem()\r\n"
        "$key_cmd_task Q ToggleTask()\r\n"
        "$key_cmd_system O ToggleSystem()\r\n"
        // Escape reaches the bindings only when it closed nothing (a box, a
        // window) and cleared no target: then it opens the system menu.
        "$key_cmd_system_esc ESC ToggleSystem()\r\n"
        "$key_cmd_friend F ToggleConnection()\r\n"
        "$key_cmd_guild G ToggleGuild()\r\n"
        "$key_cmd_worldmap M ToggleWorldMap()\r\n"
        "$key_cmd_chat ENTER BeginChat()\r\n"
        "#$key_title_fight\r\n"
        "$key_cmd_target TAB TargetNearestEnemy()\r\n"
        "#$key_title_shortcut\r\n";
    // Names count from 1 but slots from 0, and n % 10 puts the tenth slot on the 0 key: n = 10
    // gives "$key_cmd_main10 0 MainShortcut(9)".
    for (int n = 1; n <= 10; ++n)
        text += "$key_cmd_main" + std::to_string(n) + " " + std::to_string(n % 10) + " MainShortcut(" +
                std::to_string(n - 1) + ")\r\n";
    // The same keys with SHIFT; n = 10 gives "SHIFT+0 Shortcut(1,9)". The command has no blank
    // after its comma.
    for (int n = 1; n <= 10; ++n)
        text += "$key_cmd_bar" + std::to_string(n) + " SHIFT+" + std::to_string(n % 10) + " Shortcut(1," +
                std::to_string(n - 1) + ")\r\n";
    // Only 1 to 5 are used, so no wrap to 0 is needed: CTRL+5 runs PetShortcut(4).
    for (int n = 1; n <= 5; ++n)
        text += "$key_cmd_pet" + std::to_string(n) + " CTRL+" + std::to_string(n) + " PetShortcut(" +
                std::to_string(n - 1) + ")\r\n";
    return text + DemoKeyLines();
}

// Stops at the first file that fails, so error names that one and the second file is not attempted
// after a failure of the first.
bool WriteSampleKeySettingData(const std::string& dataDir, std::string* error) {
    const std::filesystem::path misc = std::filesystem::path(dataDir) / "misc";
    return WriteKeySettingText(misc / "virtual_key.dat", SampleVirtualKeyText(), error) &&
           WriteKeySettingText(misc / "default_key_setting.dat", SampleDefaultKeySettingText(), error);
}
