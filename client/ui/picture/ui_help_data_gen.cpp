// The help's sample data, written by vireo_uigen: the help table, the topic,
// prompt and guide pages (rich text, GBK), the two help scripts in the style
// of the game's other data scripts, and the help section of the characters'
// default settings (prompts on).
#include "ui_picture_gen.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Replaces the whole file and creates its folders when needed. The error code of the folder step
// is not looked at, since a missing folder makes the open below fail.
bool Write(const fs::path& file, const std::string& text, std::string& error) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Binary mode keeps the bytes as they are; text mode on Windows would turn each "\r\n" into
    // "\r\r\n".
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out << text;
    // One test covers both a failed open, where nothing was put out, and a failed output.
    if (!out) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

// One line of rich text: a text item, or a link with the value `link`.
std::string Line(const std::string& text, const std::string& link = {}, const char* color = "#ffe0e0e0") {
    // The text goes into the attribute unescaped, so it must hold no double quote, "&" or "<".
    // With a link the colour argument is ignored and the link blue is used.
    std::string item = "<Item type=\"TEXT\" text=\"" + text + "\" color=\"" + (link.empty() ? color : "#ff40a0ff") + "\"";
    if (!link.empty()) item += " hlink=\"String:" + link + "\"";
    return "  <Line><Items>" + item + "/></Items></Line>\r\n";
}

// Lines are joined as they come, so each must bring its own line end. This also lets a caller pass
// ready markup, as the return page does with an empty "<Line/>".
std::string Page(const std::vector<std::string>& lines) {
    std::string text = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<UiRichText>\r\n";
    for (const std::string& line : lines) text += line;
    return text + "</UiRichText>\r\n";
}

// GBK texts of the pages.
constexpr const char* TOPIC_CONTROLS = "\xB2\xD9\xD7\xF7";
// The bytes are spelled as hex escapes, so the compiler's source character set cannot change them.
// The topic names also become the first column of help.csv, where a comma would split the field.
constexpr const char* TOPIC_TASKS = "\xC8\xCE\xCE\xF1";
constexpr const char* TOPIC_COMBAT = "\xD5\xBD\xB6\xB7";
// This text ends up between double quotes in the Lua script, so a quote or a backslash byte in it
// would break the string there. "$username$" is written out unchanged.
constexpr const char* WELCOME =
    "\xBB\xB6\xD3\xAD\xC0\xB4\xB5\xBD\xBD\xAD\xBA\xFE\xA3\xAC$username$\xA3\xA1\xB5\xE3\xBB\xF7\xD3\xD2\xC9\xCF"
    "\xBD\xC7\xB5\xC4\xCE\xCA\xBA\xC5\xBF\xC9\xD2\xD4\xB2\xE9\xBF\xB4\xB0\xEF\xD6\xFA\xA1\xA3";
constexpr const char* CONTROLS_1 =
    "\xD7\xF3\xBC\xFC\xB5\xE3\xBB\xF7\xB5\xD8\xC3\xE6\xD0\xD0\xD7\xDF\xA3\xAC\xD3\xD2\xBC\xFC\xB5\xE3\xBB\xF7\xC8\xCB"
    "\xCE\xEF\xD3\xEB\xC6\xE4\xBD\xBB\xCC\xB8\xA1\xA3";
// The space after the escape matters: a hex escape takes in every hex digit that follows, and the
// "E" of "Esc" is one.
constexpr const char* CONTROLS_2 = "\xB0\xB4 Esc \xB9\xD8\xB1\xD5\xB4\xF2\xBF\xAA\xB5\xC4\xB4\xB0\xBF\xDA\xA1\xA3";
constexpr const char* TASKS_1 =
    "\xD3\xEB\xCD\xB7\xB6\xA5\xD3\xD0\xB1\xEA\xBC\xC7\xB5\xC4\xC8\xCB\xCE\xEF\xBD\xBB\xCC\xB8\xBF\xC9\xD2\xD4\xBD\xD3"
    "\xCA\xDC\xC8\xCE\xCE\xF1\xA1\xA3";
constexpr const char* TASKS_2 =
    "\xCD\xEA\xB3\xC9\xC8\xCE\xCE\xF1\xBA\xF3\xBB\xD8\xB5\xBD\xBD\xBB\xC8\xCE\xCE\xF1\xB5\xC4\xC8\xCB\xCE\xEF\xB4\xA6"
    "\xC1\xEC\xC8\xA1\xBD\xB1\xC0\xF8\xA1\xA3";
constexpr const char* COMBAT_1 =
    "\xD3\xD2\xBC\xFC\xB5\xE3\xBB\xF7\xB9\xD6\xCE\xEF\xBD\xF8\xD0\xD0\xB9\xA5\xBB\xF7\xA3\xAC\xBC\xBC\xC4\xDC\xB7\xC5"
    "\xD4\xDA\xBF\xEC\xBD\xDD\xC0\xB8\xC9\xCF\xA1\xA3";
// The literal is cut before the "2" because "\xCB2" would be read as one escape too large for a
// char. The compiler joins the two pieces again.
constexpr const char* LEVEL_2 =
    "\xC4\xE3\xC9\xFD\xB5\xBD\xC1\xCB" "2\xBC\xB6\xA3\xA1\xCA\xD4\xCA\xD4\xB4\xF2\xBF\xAA\xC9\xFD\xBC\xB6\xD6\xB8\xD2"
    "\xFD\xA3\xA8\xD0\xA1\xB5\xD8\xCD\xBC\xC5\xD4\xB5\xC4\xB8\xD0\xCC\xBE\xBA\xC5\xA3\xA9\xA1\xA3";
// Cut before the "5" for the same reason as in LEVEL_2.
constexpr const char* LEVEL_5 =
    "\xC4\xE3\xC9\xFD\xB5\xBD\xC1\xCB" "5\xBC\xB6\xA3\xAC\xBF\xC9\xD2\xD4\xC8\xA5\xB3\xC7\xCD\xE2\xB5\xC4\xC9\xBD\xC1"
    "\xD6\xB4\xF2\xC0\xC7\xC1\xCB\xA1\xA3";
// The guide script shows this page below level 5, the next from 5 to 9 and the third from 10 on;
// at level 7 it is MONSTER_5.
constexpr const char* MONSTER_1 = "\xD0\xC2\xCA\xD6\xA3\xBA\xD4\xDA\xB3\xC7\xC3\xC5\xB8\xBD\xBD\xFC\xB4\xF2\xD2\xB0\xC0\xC7\xA1\xA3";
constexpr const char* MONSTER_5 = "5\xBC\xB6\xD2\xD4\xC9\xCF\xA3\xBA\xC8\xA5\xC9\xBD\xC1\xD6\xC0\xEF\xB4\xF2\xC0\xCF\xBB\xA2\xA1\xA3";
constexpr const char* MONSTER_10 =
    "10\xBC\xB6\xD2\xD4\xC9\xCF\xA3\xBA\xC9\xBD\xC0\xC7\xC8\xBA\xB3\xF6\xC3\xBB\xD4\xDA\xCE\xF7\xB1\xDF\xA1\xA3";
constexpr const char* DUNGEON_ALL = "\xB8\xB1\xB1\xBE\xA3\xBA\xD3\xEB\xCD\xAC\xB0\xE9\xD2\xBB\xC6\xF0\xCC\xF4\xD5\xBD\xA1\xA3";
// Added after DUNGEON_ALL only when the script finds a school from 1 to 4 and GetMainTrumpLev() is
// not negative.
constexpr const char* DUNGEON_SCHOOL =
    "\xB1\xBE\xC3\xC5\xC5\xC9\xB5\xC4\xB8\xB1\xB1\xBE\xA3\xBA\xCF\xF2\xC3\xC5\xC5\xC9\xCA\xA6\xB8\xB5\xD1\xAF\xCE\xCA\xA1\xA3";
constexpr const char* RETURN_TEXT = "\xB7\xB5\xBB\xD8";

// The help script: a welcome at the first entry, pages at levels 2 and 5.
constexpr const char* HELP_SCRIPT =
    "-- The help prompts: the client calls these at moments of the game; each\r\n"
    "-- may light a prompt button with SetPromptMsg (a text) or SetPromptFile\r\n"
    "-- (a page of the help folder). Written by vireo_uigen.\r\n"
    "\r\n"
    "local LEVEL_PAGES = {}\r\n"
    "LEVEL_PAGES[2] = \"prompt_level2.xml\"\r\n"
    "LEVEL_PAGES[5] = \"prompt_level5.xml\"\r\n"
    "\r\n"
    "function OnFirstEnterWorld()\r\n"
    "    SetPromptMsg(WELCOME)\r\n"
    "end\r\n"
    "\r\n"
    "function OnLevelUp(level)\r\n"
    "    local page = LEVEL_PAGES[level]\r\n"
    "    if page then\r\n"
    "        SetPromptFile(page)\r\n"
    "    end\r\n"
    "end\r\n"
    "\r\n"
    "function OnAcceptTask(task)\r\n"
    "end\r\n"
    "\r\n"
    "function OnFinishTask(task)\r\n"
    "end\r\n";

// The guide script: monster pages by level, dungeon pages by school.
constexpr const char* GUIDE_SCRIPT =
    "-- The level-up guide: the client asks for the monster and dungeon pages\r\n"
    "-- of the player's level and school; each SetMonsterFile or SetDungeonFile\r\n"
    "-- appends a page of the help folder. Written by vireo_uigen.\r\n"
    "\r\n"
    "function OnUpdateMonster()\r\n"
    "    local level = GetUserLevel()\r\n"
    "    if level >= 10 then\r\n"
    "        SetMonsterFile(\"guide_monster_10.xml\")\r\n"
    "    elseif level >= 5 then\r\n"
    "        SetMonsterFile(\"guide_monster_5.xml\")\r\n"
    "    else\r\n"
    "        SetMonsterFile(\"guide_monster_1.xml\")\r\n"
    "    end\r\n"
    "    SetMonsterFile(\"guide_return.xml\")\r\n"
    "end\r\n"
    "\r\n"
    "function OnUpdateDungeon()\r\n"
    "    SetDungeonFile(\"guide_dungeon.xml\")\r\n"
    "    local school = GetUserParty()\r\n"
    "    if school >= 1 and school <= 4 and GetMainTrumpLev() >= 0 then\r\n"
    "        SetDungeonFile(\"guide_dungeon_school.xml\")\r\n"
    "    end\r\n"
    "end\r\n";

// The characters' default settings with their help section replaced (or added).
std::string WithHelpSection(const fs::path& file) {
    // A file that cannot be opened yields no lines, so the result is then the help section alone.
    std::ifstream in(file, std::ios::binary);
    std::string kept;
    bool inHelp = false;
    for (std::string line; std::getline(in, line);) {
        // Without this a file with "\r\n" line ends would never match the section name below. The
        // result has "\n" ends throughout.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Any line starting with "[" opens a new section and so ends the skipping. All keys of the
        // old help section are dropped, not just the one written back.
        if (!line.empty() && line[0] == '[') inHelp = line == "[interface.basic.help]";
        if (!inHelp) kept += line + "\n";
    }
    while (kept.size() >= 2 && kept.compare(kept.size() - 2, 2, "\n\n") == 0) kept.pop_back();
    // The section moves to the end of the file whatever its earlier place. Trimming the blank
    // lines before it keeps them from piling up with each rerun.
    return kept + "\n[interface.basic.help]\nShowHelpPrompt = 1\n";
}

}  // namespace

bool UiWriteHelpData(const std::string& dataDir, std::string& error) {
    const fs::path data(dataDir);
    const fs::path help = data / "local/common/help";
    const std::string welcome = std::string("local WELCOME = \"") + WELCOME + "\"\r\n\r\n";
    std::string helpScript = HELP_SCRIPT;
    // The text must stand above the functions, since Lua lets OnFirstEnterWorld see a local only
    // when it is declared earlier. The searched words have to stay in HELP_SCRIPT: without them
    // find gives npos and insert throws.
    helpScript.insert(helpScript.find("local LEVEL_PAGES"), welcome);
    // The page names here must match those in help.csv and in the two scripts, which refer to them
    // as plain text. Renaming a page means changing both places.
    const struct {
        fs::path file;
        std::string text;
    } files[] = {
        {data / "local/common/table/help.csv",
         std::string("helpreference,contentfile\r\n") + TOPIC_CONTROLS + ",controls.xml\r\n" + TOPIC_TASKS +
             ",tasks.xml\r\n" + TOPIC_COMBAT + ",combat.xml\r\n"},
        {help / "controls.xml", Page({Line(CONTROLS_1), Line(CONTROLS_2)})},
        {help / "tasks.xml", Page({Line(TASKS_1), Line(TASKS_2)})},
        {help / "combat.xml", Page({Line(COMBAT_1)})},
        {help / "prompt_level2.xml", Page({Line(LEVEL_2, {}, "#ffffd040")})},
        {help / "prompt_level5.xml", Page({Line(LEVEL_5, {}, "#ffffd040")})},
        {help / "guide_monster_1.xml", Page({Line(MONSTER_1)})},
        {help / "guide_monster_5.xml", Page({Line(MONSTER_5)})},
        {help / "guide_monster_10.xml", Page({Line(MONSTER_10)})},
        {help / "guide_return.xml", Page({"  <Line/>\r\n", Line(RETURN_TEXT, "Return")})},
        {help / "guide_dungeon.xml", Page({Line(DUNGEON_ALL)})},
        {help / "guide_dungeon_school.xml", Page({Line(DUNGEON_SCHOOL)})},
        {data / "script/help/help.lua", helpScript},
        {data / "script/help/help_levelup.lua", GUIDE_SCRIPT},
    };
    // Stops at the first failure; files already written stay in place.
    for (const auto& f : files)
        if (!Write(f.file, f.text, error)) return false;
    const fs::path settings = data / "local/cn/config/client_user.ini";
    // The old settings are read in full and their stream closed before Write starts, because
    // arguments are evaluated before the call. Opening for output first would empty the file that
    // is still to be read.
    return Write(settings, WithHelpSection(settings), error);
}
