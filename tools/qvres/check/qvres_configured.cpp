/*
 * Supplies sample settings for seven game systems, checks that each system starts on a data
 * folder's settings, and prints what the god system answers for one level and god level. Starting
 * follows one order: script manager where the class takes one, folders, Init, and Shutdown once
 * done. The check gives every system a turn on one shared script manager, apart from the rank
 * system, which gets none. The god printout also needs the resource tables, so it loads them
 * before the system starts and releases them after it has stopped.
 */
#include "qvres_configured.h"

#include "gs_god.h"
#include "gs_insult.h"
#include "gs_murder.h"
#include "gs_rank.h"
#include "gs_school.h"
#include "gs_stall.h"
#include "gs_world_event.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_script_mgr.h"
#include "res_loader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// The interval of 3110400 seconds is 36 days of 86400 seconds.
constexpr const char* SAMPLE_RANK_INI =
    "; Lengths of the rankings; players offline longer than the interval (seconds) leave them.\r\n"
    "[rank]\r\n"
    "maxlevrank = 3000\r\n"
    "maxlastonlinetimeinterval = 3110400\r\n"
    "maxmaintrumprank = 100\r\n"
    "maxdefendequiprank = 100\r\n"
    "maxguildrank = 100\r\n"
    "maxdungeonteamrank = 100\r\n"
    "maxgodlevrank = 3000\r\n";

// The shares are fractions, so 0.02 is two percent. TeacherPointToCredit is keyed by NPC type,
// hence the written keys: a new entry needs the number of its type, not just the next free place.
constexpr const char* SAMPLE_SCHOOL_SCRIPT =
    "-- Teachers and students: levels, shares of the awards, reminders and bars.\n"
    "OpenFlag = 1\n"
    "MinStduentReqLev = 5\n"
    "MaxStduentReqLev = 20\n"
    "MinTeacherLev = 30\n"
    "MaxUngraduateStduentCnt = 5\n"
    "TeacherAwardExpRate = 0.02\n"
    "TeacherAwardNimbusRate = 0.02\n"
    "StudentAwardExpRate = 0.05\n"
    "StudentAwardNimbusRate = 0.05\n"
    "GraduateLev = 30\n"
    "AlertReportTimeInterval = 604800\n"
    "SchoolExpPunishRate = 0.05\n"
    "UserForbidTimeDuration = 86400\n"
    "-- By NPC type: the credit it hands out and how much one teacher point buys.\n"
    "TeacherPointToCredit = {\n"
    "    [1] = { CreditId = 1, PerTeacherPointToCredit = 10 },\n"
    "    [2] = { CreditId = 2, PerTeacherPointToCredit = 5 },\n"
    "}\n";

constexpr const char* SAMPLE_STALL_SCRIPT =
    "-- Stalls: who may open one, slogan and message limits, and where.\n"
    "OpenFlag = 1\n"
    "MinStallLevel = 10\n"
    "MaxSloganTextSize = 128\n"
    "MaxStallTalkPageItemSize = 255\n"
    "MaxStallTalkPageItemCount = 32\n"
    "MinStallInterval = 40\n"
    "StallArea = { 1, 2 }\n";

// The switch here is a Lua boolean, unlike the number 1 that the OpenFlag scripts use. In Lua the
// number 0 counts as true, so the two forms cannot be swapped freely.
constexpr const char* SAMPLE_MURDER_SCRIPT =
    "-- Bounties: who may post and be posted on, how often, and the reward bounds (copper).\n"
    "Murder_Enable = true\n"
    "Murder_BeMurderedCountPerDay = 3\n"
    "Murder_ApplyMinLevel = 10\n"
    "Murder_BeMurderedMinLevel = 20\n"
    "Murder_RewardMaxMoney = 10000000\n"
    "Murder_RewardMinMoney = 10000\n";

// Tier turns god levels into four steps: below 1 gives 0, 1 to 9 give 1, 10 to 29 give 2, and 30
// up give 3. GodForms starts at 1, so tier 0 finds nil and the model becomes an empty string.
// Titles and hints are message ids, not texts. Gains round down before they multiply: 12345
// experience at god level 4 gives 123 * 5 = 615. GetLevelExp and GetLevelNimbus are not defined in
// the script, so the host must provide them before a gain function is called.
constexpr const char* SAMPLE_GOD_SCRIPT =
    "-- The god path: settings, god skills and the god window's answers.\n"
    "OpenFlag = 1\n"
    "GodSysNeedMinLevel = 60\n"
    "GodPowerRecoverPerMinute = 1\n"
    "PractiseConsumeGodPowerPerHour = 20\n"
    "GodSkillSet = { 9001, 9002, 9003 }\n"
    "\n"
    "local function Tier(godLevel)\n"
    "    if godLevel >= 30 then return 3 elseif godLevel >= 10 then return 2 elseif godLevel >= 1 then return 1 end\n"
    "    return 0\n"
    "end\n"
    "function GetGodTitle(godLevel) return \"msg_god_title_\" .. Tier(godLevel) end\n"
    "-- The god forms are the spirit beasts of the sample actors.\n"
    "local GodForms = { \"crane\", \"tiger\", \"horse\" }\n"
    "function GetGodModel(godLevel) return GodForms[Tier(godLevel)] or \"\" end\n"
    "function GetGodHint(godLevel, state) return \"msg_god_hint_\" .. state end\n"
    "-- Gains follow the experience table: a share of the next level's experience and nimbus.\n"
    "function GetGodExpInc(level, godLevel) return math.floor(GetLevelExp(level) / 100) * (godLevel + 1) end\n"
    "function GetGodNimbusInc(level, godLevel) return math.floor(GetLevelNimbus(level) / 10) * (godLevel + 1) end\n"
    "function GetZiXuanGuoExpIncPerHour(level, godLevel) return math.floor(GetLevelExp(level) / 20) end\n"
    "function GetZiXuanGuoNimbusIncPerHour(level, godLevel) return math.floor(GetLevelNimbus(level) / 2) end\n"
    "function GetZiXuanGuoExpandPerHour(level, godLevel) return 1 end\n"
    "function GetYuanLingJingHunNimbusIncPerHour(level, godLevel) return GetLevelNimbus(level) end\n"
    "function GetYuanLingJingHunExpandPerHour(level, godLevel) return 1 end\n";

constexpr const char* SAMPLE_INSULT_SCRIPT = "-- Insults between players.\nOpenFlag = 1\n";
constexpr const char* SAMPLE_WORLD_EVENT_SCRIPT = "-- World events.\nOpenFlag = 1\n";

// Replaces the file if it exists and makes its parent folders first. A folder that cannot be made
// shows up as a stream that did not open, which is why ec is not looked at.
bool WriteConfiguredText(const std::filesystem::path& path, const char* text, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The systems as the tool starts them: the side's own operations left empty.
struct CToolRank final : CGSRank {};
struct CToolSchool final : CGSSchool {};
struct CToolStall final : CGSStall {};
struct CToolMurder final : CGsMurder {
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};
struct CToolGod final : CGSGod {};
struct CToolInsult final : CGSInsult {};
struct CToolWorldEvent final : CGSWorldEvent {};

// Starts one system and stops it again; what is just the name used in the log line. The result is
// that of Init alone.
template <class S>
bool StartConfigured(S& system, qv_base::QvScriptMgr* scripts, const SResDirs& dirs, const char* what) {
    // Decided at compile time: a class without SetScriptMgr skips the call, so one template serves
    // systems with and without scripts. A class that has it gets the pointer before Init runs.
    if constexpr (requires { system.SetScriptMgr(scripts); }) system.SetScriptMgr(scripts);
    system.SetDirs(dirs.local, dirs.common);
    const bool ok = system.Init(nullptr);
    if (!ok) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("the %s system does not start on %s\n", what, dirs.common.c_str());
    }
    // Runs after a failed Init too, so a system added here must cope with being shut down when it
    // started only in part.
    system.Shutdown();
    return ok;
}

// The settings come from a string, so the script manager needs no ini file in the data folder.
// Init is reached only if that string parses.
bool InitScripts(qv_base::QvScriptMgr& scripts) {
    qv_base::QvIni ini;
    return ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") && scripts.Init(&ini);
}

}  // namespace

// Pairs of message id and text, built at the first call and kept until the program ends, so the
// returned reference stays valid. The title ids 0 to 3 match the tiers of the sample god script,
// and the hint ids 0 to 4 the states that ShowGod prints. Keep the number and order of the %s and
// %d marks when changing a text. A \x escape takes in all hex digits after it, so a plain digit or
// a letter from a to f must not directly follow a byte.
const std::vector<std::pair<std::string, std::string>>& SampleConfiguredTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"msg_rank9", "\xB5\xC7\xBC\xC7\xD7\xB0\xB1\xB8\xC5\xC5\xD0\xD0"},
        {"msg_rank14", "\xC4\xE3\xB2\xBB\xD4\xDA\xD5\xE2\xB7\xDD\xC5\xC5\xD0\xD0\xD6\xD0"},
        {"msg_school17", "\xA3\xA8\xC0\xEB\xCF\xDF\xA3\xA9"},
        {"msg_school18", "\xCE\xB4\xB3\xF6\xCA\xA6"},
        {"msg_school19", "\xD2\xD1\xB3\xF6\xCA\xA6"},
        {"msg_school20", "\xD2\xD1\xBD\xE2\xB3\xFD"},
        {"msg_school22", "\xB2\xE9\xBF\xB4\xB0\xDD\xCA\xA6\xC1\xD0\xB1\xED"},
        {"msg_school31", "\xB3\xF6\xCA\xA6"},
        {"msg_school32", "\xCA\xA6\xB5\xC2\xB5\xE3\xB6\xD2\xBB\xBB\xC9\xF9\xCD\xFB"},
        {"msg_stall15", "\xB5\xC8\xBC\xB6\xB4\xEF\xB5\xBD%d\xBC\xB6\xB2\xC5\xC4\xDC\xB0\xDA\xCC\xAF"},
        {"msg_stall17", "\xCB\xC0\xCD\xF6\xD7\xB4\xCC\xAC\xB2\xBB\xC4\xDC\xB0\xDA\xCC\xAF"},
        {"msg_war_hlink", "\xB3\xC7\xD5\xBD\xB1\xA8\xC3\xFB"},
        {"msg_murder_begin1", "%s\xD0\xFC\xC9\xCD%s\xA3\xAC\xC9\xCD\xBD\xF0%s"},
        {"msg_murder_begin2", "\xD3\xD0\xC8\xCB\xD0\xFC\xC9\xCD%s\xA3\xAC\xC9\xCD\xBD\xF0%s"},
        {"msg_murder_tip_to", "%s\xB6\xD4\xC4\xE3\xB7\xA2\xB2\xBC\xC1\xCB\xD0\xFC\xC9\xCD"},
        {"msg_murder_end", "\xB6\xD4%s\xB5\xC4\xD0\xFC\xC9\xCD\xBD\xE1\xCA\xF8\xC1\xCB"},
        {"msg_god_title_0", "\xB7\xB2\xC8\xCB"},
        {"msg_god_title_1", "\xB5\xD8\xCF\xC9"},
        {"msg_god_title_2", "\xCC\xEC\xCF\xC9"},
        {"msg_god_title_3", "\xBD\xF0\xCF\xC9"},
        {"msg_god_hint_0", "\xBE\xB2\xD0\xC4\xD0\xDE\xC1\xB6"},
        {"msg_god_hint_1", "\xC9\xF1\xC1\xA6\xBB\xD6\xB8\xB4\xD6\xD0"},
        {"msg_god_hint_2", "\xD5\xFD\xD4\xDA\xD0\xDE\xC1\xB6"},
        {"msg_god_hint_3", "\xC9\xF1\xC1\xA6\xB2\xBB\xD7\xE3"},
        {"msg_god_hint_4", "\xD0\xDE\xC1\xB6\xD4\xB2\xC2\xFA"},
    };
    return texts;
}

// Stops at the first file that cannot be written, so error names that one; files written before it
// stay in place.
bool WriteSampleConfiguredData(const std::string& dataDir, std::string* error) {
    const std::filesystem::path config = std::filesystem::path(dataDir) / "local" / "common" / "config";
    return WriteConfiguredText(config / "rank.ini", SAMPLE_RANK_INI, error) &&
           WriteConfiguredText(config / "school.lua", SAMPLE_SCHOOL_SCRIPT, error) &&
           WriteConfiguredText(config / "stall.lua", SAMPLE_STALL_SCRIPT, error) &&
           WriteConfiguredText(config / "murder.lua", SAMPLE_MURDER_SCRIPT, error) &&
           WriteConfiguredText(config / "god.lua", SAMPLE_GOD_SCRIPT, error) &&
           WriteConfiguredText(config / "insult.lua", SAMPLE_INSULT_SCRIPT, error) &&
           WriteConfiguredText(config / "world_event" / "world_event.lua", SAMPLE_WORLD_EVENT_SCRIPT, error);
}

// The script manager is declared first and so outlives the systems that hold its address. The
// blocks destroy each system before the next one is created.
bool CheckConfiguredData(const SResDirs& dirs) {
    qv_base::QvScriptMgr scripts;
    if (!InitScripts(scripts)) return false;
    bool ok = true;
    {
        CToolRank rank;
        // The call stands left of && so that it runs even when ok is already false; swapped, the
        // first failure would keep the later systems from being tried and logged.
        ok = StartConfigured(rank, nullptr, dirs, "rank") && ok;
    }
    {
        CToolSchool school;
        ok = StartConfigured(school, &scripts, dirs, "school") && ok;
    }
    {
        CToolStall stall;
        ok = StartConfigured(stall, &scripts, dirs, "stall") && ok;
    }
    {
        CToolMurder murder;
        ok = StartConfigured(murder, &scripts, dirs, "bounty") && ok;
    }
    {
        CToolGod god;
        ok = StartConfigured(god, &scripts, dirs, "god") && ok;
    }
    {
        CToolInsult insult;
        ok = StartConfigured(insult, &scripts, dirs, "insult") && ok;
    }
    {
        CToolWorldEvent events;
        ok = StartConfigured(events, &scripts, dirs, "world event") && ok;
    }
    return ok;
}

// Exit status 2 stands for bad numbers, 1 for a folder, table or start that fails, 0 for a full
// printout.
int ShowGod(const std::string& level, const std::string& godLevel, const std::string& dataDir,
            const std::string& region, std::ostream& out, std::ostream& err) {
    char* end = nullptr;
    const long lev = std::strtol(level.c_str(), &end, 10);
    // Worked out before the second strtol, which overwrites end. The test for an empty string is
    // needed because strtol leaves end at its terminator, so "" would pass as 0. With "12x" end
    // stops at the x and the level is refused. A number too big for long comes back as the largest
    // long and fails the upper bound.
    const bool levelOk = !level.empty() && *end == 0 && lev >= 0 && lev <= 100000;
    const long god = std::strtol(godLevel.c_str(), &end, 10);
    if (!levelOk || godLevel.empty() || *end != 0 || god < 0 || god > 100000) {
        err << "qvres: god needs a level and a god level (whole numbers)\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    std::error_code ec;
    if (!std::filesystem::is_directory(dirs.common, ec)) {
        err << "qvres: " << dataDir << " is no data folder\n";
        return 1;
    }
    // Loaded before the god system starts, as the sample script's gains are shares of a level's
    // experience and nimbus.
    if (!LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str())) {
        err << "qvres: the tables of " << dataDir << " do not load\n";
        return 1;
    }
    qv_base::QvScriptMgr scripts;
    CToolGod system;
    system.SetScriptMgr(&scripts);
    system.SetDirs(dirs.local, dirs.common);
    // The order matters: Init is tried only once the script manager is running. Until then the
    // system just holds the manager's address.
    if (!InitScripts(scripts) || !system.Init(nullptr)) {
        err << "qvres: the god system does not start on " << dataDir << " (config/god.lua)\n";
        // The tables are already loaded at this point, so this exit has to release them as well.
        ReleaseAllResTables();
        return 1;
    }
    // Both values were held to 0..100000 above, so narrowing them loses nothing.
    const int32_t l = int32_t(lev), g = int32_t(god);
    out << "open flag " << system.GetOpenFlag() << ", needs level " << CGSGod::GetGodSysNeedMinLevel()
        << ", god power +" << CGSGod::GetGodPowerRecoverPerMinute() << "/minute, practice -"
        << CGSGod::GetPractiseConsumeGodPowerPerHour() << "/hour\n";
    out << "god skills:";
    for (int32_t skill : system.GetGodSkills()) out << " " << skill;
    // With the sample script, god level 12 falls in tier 2 and gives the model "tiger"; god level
    // 0 gives an empty model.
    out << "\nlevel " << l << ", god level " << g << ": title \"" << system.GetGodTitle(g) << "\", model \""
        << system.GetGodModel(g) << "\"\n";
    for (int32_t state = 0; state <= 4; ++state) out << "hint " << state << ": \"" << system.GetGodHint(g, state) << "\"\n";
    out << "exp +" << system.GetGodExpInc(l, g) << ", nimbus +" << system.GetGodNimbusInc(l, g) << "\n";
    out << "zixuanguo per hour: exp +" << system.GetZiXuanGuoExpIncPerHour(l, g) << ", nimbus +"
        << system.GetZiXuanGuoNimbusIncPerHour(l, g) << ", spends " << system.GetZiXuanGuoExpandPerHour(l, g) << "\n";
    out << "yuanlingjinghun per hour: nimbus +" << system.GetYuanLingJingHunNimbusIncPerHour(l, g) << ", spends "
        << system.GetYuanLingJingHunExpandPerHour(l, g) << "\n";
    // Teardown mirrors the start: the system stops while the tables are still loaded, and the
    // script manager goes last, when the function returns.
    system.Shutdown();
    ReleaseAllResTables();
    return 0;
}
