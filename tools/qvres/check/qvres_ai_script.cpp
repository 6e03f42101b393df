/*
 * Writes a sample AI script with its talk texts, and checks an AI script against the loaded
 * rebirth table. The check loads the script into a Lua state that holds the game's functions and
 * asks that state whether each subscribed callback exists. It then scans the source for called
 * names: comments and strings are blanked without moving a character, the rest is cut into
 * identifiers, and the Lua state decides which called names are undefined. The event and object
 * systems must be up before the tables and the script are loaded, and go down after both are gone.
 */
#include "qvres_ai_script.h"

#include "ai_script_functions.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_log.h"
#include "qv_object.h"
#include "qv_script.h"
#include "qvres_app.h"
#include "res_loader.h"
#include "res_npc_rebirth.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

// GBK texts the sample script says. The guard's round call, the wolf's howls.
constexpr const char* GUARD_TALK = "\xCA\xD8\xCE\xC0\xA3\xBA\xB4\xCB\xB4\xA6\xD2\xBB\xC7\xD0\xB0\xB2\xBA\xC3\xA1\xA3";
constexpr const char* WOLF_HALF = "\xC0\xC7\xA3\xBA\xB0\xA5\xDF\xEB\xA3\xA1\xBA\xA2\xB6\xF9\xC3\xC7\xA3\xAC\xC0\xB4\xA3\xA1";
constexpr const char* WOLF_FIFTH = "\xC0\xC7\xA3\xBA\xB0\xA5\xDF\xEB\xDF\xEB\xDF\xEB\xA1\xAD\xA1\xAD";

// The empty "_toRelated" bodies count as present for HasFunction, so a row that subscribes such an
// event passes the check. OnHpLower compares with 20: a percent of 50 reads the half text, a
// percent of 20 the fifth text. The calls table counts by callback name and starts anew at Init.
constexpr const char* SCRIPT = R"(-- The NPCs' AI callbacks. The AI manager loads this file, registers the
-- game's script functions into it and calls Init; the NPCs call the other
-- functions with integer arguments (the NPC's object id and NPC id first;
-- the "_toRelated" forms put the hearing NPC's object id and NPC id before).
-- Texts come from the files of talk/ (preloaded by the ini's section
-- "preload file").

calls = {}

local function count(name)
    calls[name] = (calls[name] or 0) + 1
end

function Init()
    calls = {}
end

-- The state callbacks of every AI.
function OnBlast(objectId, npcId, now) count("OnBlast") end
function OnTalk(objectId, npcId, now) count("OnTalk") end
function OnTalk_toRelated(relatedId, relatedNpcId, objectId, npcId, now) count("OnTalk_toRelated") end
function OnSpecialState(objectId, npcId, now) count("OnSpecialState") end

-- The guard (41) calls out at each point of his round.
function OnArrive(objectId, npcId, other, point, last)
    count("OnArrive")
    if GetNpcIdByObjId(objectId) == 41 then
        Say(objectId, GetFileContent("talk/guard_round.txt"))
    end
end
function OnArrive_toRelated(relatedId, relatedNpcId, objectId, npcId, other, point, last) end

-- The wolf (44) howls at half and at a fifth of its health, and its cub
-- (46, related both ways) joins the fight against whoever it hates most.
function OnHpLower(objectId, npcId, percent)
    count("OnHpLower")
    if percent > 20 then
        BroadcastMsg(GetFileContent("talk/wolf_half.txt"), 11)
    else
        BroadcastMsg(GetFileContent("talk/wolf_fifth.txt"), 11)
    end
end
function OnHpLower_toRelated(relatedId, relatedNpcId, objectId, npcId, percent)
    count("OnHpLower_toRelated")
    if IsDead(relatedId) == 0 then
        CopyHateList(objectId, relatedId)
        GotoState(relatedId, "Combat")
    end
end
function OnDead(objectId, npcId, killer) count("OnDead") end
function OnDead_toRelated(relatedId, relatedNpcId, objectId, npcId, killer) count("OnDead_toRelated") end

-- The gate (50) opens when a player finishes a task with it.
function OnTaskFinish(objectId, npcId, userId, taskId)
    count("OnTaskFinish")
    GotoState(objectId, "Open")
end
function OnTaskFinish_toRelated(relatedId, relatedNpcId, objectId, npcId, userId, taskId) end
function OnOpen(objectId, npcId)
    count("OnOpen")
    OutputLog("the gate " .. objectId .. " opens")
end
function OnOpen_toRelated(relatedId, relatedNpcId, objectId, npcId) end

-- The herb (51), a pick-up NPC, counts its pickings.
function OnCreate(objectId, npcId, creator) count("OnCreate") end
function OnCreate_toRelated(relatedId, relatedNpcId, objectId, npcId, creator) end
function OnBeCaptured(objectId, npcId, userId) count("OnBeCaptured") end
function OnBeCaptured_toRelated(relatedId, relatedNpcId, objectId, npcId, userId) end
)";

// Callbacks that also have a "_toRelated" form.
const std::set<std::string> RELATED_FORMS = {"OnDead",       "OnArrive", "OnHpLower",         "OnTaskAccept",
                                             "OnTaskFinish", "OnCreate", "OnFirstBeAttacked", "OnArrivePoint",
                                             "OnOpen",       "OnClose",  "OnBeCaptured"};

// The text with comments and string contents blanked (lines kept), so only
// code is searched for calls.
std::string CodeOnly(const std::string& text) {
    // The copy keeps the length of text, so an offset found in one is valid in the other. Scanning
    // reads text and blanking writes code; a blanked quote or bracket therefore can't confuse the
    // scan.
    std::string code = text;
    // Blanks the half-open range from..to. The range may reach beyond the text, as an escape at
    // its very end moves the scan two characters on, hence the second bound.
    auto blank = [&code](size_t from, size_t to) {
        for (size_t i = from; i < to && i < code.size(); ++i)
            if (code[i] != '\n') code[i] = ' ';
    };
    // The end of a long bracket "[==[" opened at i, or npos when it is none.
    auto longEnd = [&text](size_t i) -> size_t {
        if (i >= text.size() || text[i] != '[') return std::string::npos;
        size_t j = i + 1;
        while (j < text.size() && text[j] == '=') ++j;
        if (j >= text.size() || text[j] != '[') return std::string::npos;
        // The closing bracket needs as many '=' as the opening one: for "[==[" at i = 0, j stops
        // at 3, which gives 3 - 0 - 1 = 2 signs and "]==]".
        const std::string close = "]" + std::string(j - i - 1, '=') + "]";
        const size_t end = text.find(close, j + 1);
        // A bracket that is never closed takes the rest of the text.
        return end == std::string::npos ? text.size() : end + close.size();
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            // The long form "--[[ ... ]]" is tried first, since it may span lines. Otherwise the
            // comment ends before its newline, or at the end of the text on a last line without
            // one, where find gives npos and min picks the size.
            size_t end = longEnd(i + 2);
            if (end == std::string::npos) end = std::min(text.find('\n', i), text.size());
            blank(i, end);
            i = end;
        } else if (c == '"' || c == '\'') {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string. A newline does, which keeps an unclosed quote from swallowing the following
            // lines.
            size_t j = i + 1;
            while (j < text.size() && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
            // The quotes themselves stay, so a name before a string is followed by a quote in code
            // and not by whatever comes after the string.
            blank(i + 1, j);
            i = j + 1;
        } else if (const size_t end = longEnd(i); end != std::string::npos) {
            blank(i, end);
            i = end;
        } else {
            ++i;
        }
    }
    return code;
}

// One identifier with its half-open range in the code. The caller looks at the character before
// start for '.' or ':' and searches from end for '(' or ','.
struct SToken {
    std::string name;
    size_t start = 0;
    size_t end = 0;
};

// The cast is needed because char may be signed: the bytes of GBK text would be negative, and
// isalpha is undefined for those.
bool IdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifiers of the code in order (a number's letters are no identifier).
std::vector<SToken> Identifiers(const std::string& code) {
    std::vector<SToken> tokens;
    size_t i = 0;
    while (i < code.size()) {
        // The look at the previous character keeps number parts out: in "0xFF" the x follows a 0
        // and each F follows another identifier character, so no token starts there.
        if (IdentifierStart(code[i]) && (i == 0 || !IdentifierChar(code[i - 1]))) {
            size_t end = i;
            while (end < code.size() && IdentifierChar(code[end])) ++end;
            tokens.push_back({code.substr(i, end - i), i, end});
            i = end;
        } else {
            ++i;
        }
    }
    return tokens;
}

// The first character after at that is no blank, or 0 at the end.
char NextChar(const std::string& code, size_t at) {
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    // Line ends are skipped as blanks too, so a parenthesis on the next line still makes a call.
    // The 0 at the end equals neither '(' nor ','.
    return at < code.size() ? code[at] : 0;
}

// Identifiers the script defines itself or that Lua gives.
bool Known(const std::string& name, const std::set<std::string>& locals) {
    // Keywords must be listed because many may stand before a parenthesis: "if (a)" or "not (b)"
    // would otherwise look like calls of globals.
    static const std::set<std::string> keywords = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                                   "function", "if", "in", "local", "nil", "not", "or", "repeat",
                                                   "return", "then", "true", "until", "while"};
    return keywords.count(name) != 0 || locals.count(name) != 0;
}

}  // namespace

bool WriteSampleAiScript(const std::string& dataDir, std::string* error) {
    const std::pair<std::string, std::string> files[] = {
        {"script/ai/NpcAIAction.lua", SCRIPT},
        {"local/common/talk/guard_round.txt", GUARD_TALK},
        {"local/common/talk/wolf_half.txt", WOLF_HALF},
        {"local/common/talk/wolf_fifth.txt", WOLF_FIFTH},
    };
    for (const auto& [name, text] : files) {
        const std::filesystem::path path = std::filesystem::path(dataDir) / name;
        // A folder that can't be made is not reported here: opening the file below then fails, and
        // that gives the message with the full path.
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            if (error) *error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

// Reads the script before starting any system, so the early return has nothing to stop. From there
// on each outcome sets status and runs through the same release and shutdown.
int AiScriptCommand(const std::string& file, const std::string& dataDir, std::ostream& out, std::ostream& err) {
    const std::string path = file.empty() ? dataDir + "/script/ai/NpcAIAction.lua" : file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "qvres: cannot read " << path << "\n";
        return 1;
    }
    std::ostringstream textStream;
    textStream << in.rdbuf();
    const std::string text = textStream.str();
    const std::string code = CodeOnly(text);

    const SResDirs dirs = ResDirsFor(dataDir, "cn");
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    // The inner block destroys the script, with the functions registered in it, before the object
    // and event systems stop.
    int status = 0;
    {
        SResLoadOptions options;
        // A faulty table does not end the load, and its result is ignored: the check works with
        // the rows that did load.
        options.bKeepGoing = true;
        (void)qvDeclareAll();
        (void)LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), options);
        qv_base::QvLuaScript script;
        RegisterAIScriptFunctions(&script);
        if (!script.LoadBuffer(text.data(), text.size(), true, path.c_str())) {
            err << "qvres: " << path << " does not load: " << script.GetLastError() << "\n";
            status = 1;
        } else {
            // The callbacks the sample NPCs subscribe to.
            std::set<std::string> wanted;
            // Rows are found by probing each id, and gaps return null. A row with related NPCs
            // that subscribes OnDead wants OnDead and OnDead_toRelated; OnBlast is not in
            // RELATED_FORMS and adds its own name alone.
            for (int32_t id = 1; id <= 32767; ++id) {
                const SNpcRebirth* row = GetNpcRebirthRes(id);
                if (!row) continue;
                for (const SSpecialEvent& event : row->specialEvents) {
                    wanted.insert(event.name);
                    if (RELATED_FORMS.count(event.name) && !row->relatedNpc.empty()) wanted.insert(event.name + "_toRelated");
                }
            }
            // Init is called by the AI manager and not subscribed by a row, so it is added by
            // hand.
            wanted.insert("Init");
            for (const std::string& name : wanted) {
                if (script.HasFunction(name.c_str())) continue;
                out << "missing callback " << name << "\n";
                status = 1;
            }
            // Names called as globals: not after '.' or ':' or "function", not declared local.
            const std::vector<SToken> tokens = Identifiers(code);
            // Scopes are not followed: a name declared local anywhere in the script counts as
            // local throughout it. In "local function count" the name is one token further on; in
            // "local a, b = f()" the comma after a brings in b, and the '=' after b ends the list.
            std::set<std::string> locals;
            for (size_t i = 0; i + 1 < tokens.size(); ++i) {
                if (tokens[i].name != "local") continue;
                size_t k = i + 1;
                if (tokens[k].name == "function" && k + 1 < tokens.size()) ++k;
                locals.insert(tokens[k].name);
                // "local a, b, c": the names the commas join.
                while (k + 1 < tokens.size() && NextChar(code, tokens[k].end) == ',') locals.insert(tokens[++k].name);
            }
            std::set<std::string> reported;
            for (size_t i = 0; i < tokens.size(); ++i) {
                const SToken& token = tokens[i];
                if (NextChar(code, token.end) != '(') continue;
                // A name directly after '.' or ':' is a field or method, so in "string.format("
                // the part format is passed over, and string is no call since a '.' follows it.
                if (token.start > 0 && (code[token.start - 1] == '.' || code[token.start - 1] == ':')) continue;
                if (i > 0 && tokens[i - 1].name == "function") continue;
                if (Known(token.name, locals) || reported.count(token.name)) continue;
                // The loaded state knows the script's own globals, the registered game functions
                // and Lua's functions alike, so none of them needs a list here. The reported set
                // keeps each undefined name to one line.
                if (script.HasFunction(token.name.c_str())) continue;
                reported.insert(token.name);
                out << "calls undefined global " << token.name << "\n";
                status = 1;
            }
            if (status == 0) out << path << ": every subscribed callback is there and every called global exists\n";
        }
        // Also reached when the script did not load, as the tables were filled before that.
        ReleaseAllResTables();
    }
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
    return status;
}
