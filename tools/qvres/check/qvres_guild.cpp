/*
 * Supplies the sample guild settings, building table, texts and NPCs, checks a folder's guild
 * data, and prints one building class with its conditions and the cost of each level. The two
 * functions that read data start a CCheckGuild on the folders, and both shut it down and clear the
 * global guild pointer before they return, whatever Init answered. The samples depend on each
 * other: the NPC ids in the building table must be among those listed by SampleGuildNpcs, and the
 * class ids in its condition column must be rows of the same table.
 */
#include "qvres_guild.h"

#include "gs_guild.h"
#include "guild_territory.h"
#include "qv_log.h"
#include "qv_smart_ptr.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_sample_data.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// Building names and descriptions (GBK).
constexpr const char* GATE = "\xC9\xBD\xC3\xC5";
// The names and descriptions are pasted into the building table between bare commas, without
// quotes. A comma, a quote or a line break in one of them would shift or break the columns of its
// row.
constexpr const char* HALL = "\xB0\xEF\xBB\xE1\xB4\xF3\xCC\xFC";
constexpr const char* FORGE = "\xCC\xFA\xBD\xB3\xC6\xCC";
constexpr const char* MARKET = "\xBC\xAF\xCA\xD0";
constexpr const char* GATE_DESC = "\xC1\xEC\xB5\xD8\xB5\xC4\xB4\xF3\xC3\xC5";
constexpr const char* HALL_DESC = "\xB0\xEF\xBB\xE1\xB5\xC4\xD6\xD0\xD0\xC4\xA3\xAC\xB5\xC8\xBC\xB6\xBC\xB4\xB0\xEF\xBB\xE1\xB5\xC8\xBC\xB6";
constexpr const char* FORGE_DESC = "\xB4\xF2\xD4\xEC\xB1\xF8\xC6\xF7\xB5\xC4\xB5\xD8\xB7\xBD";
constexpr const char* MARKET_DESC = "\xC2\xF2\xC2\xF4\xBB\xF5\xCE\xEF\xB5\xC4\xB5\xD8\xB7\xBD";
// The building NPCs offer the territory views and contributions; the hall's
// also the guild and its bank.
constexpr const char* BUILDING_FUNCS = "guildterrupdateview;guildterrnewview;guildterrcontribute;guildterrgetreturn";
// Repeats BUILDING_FUNCS behind "guild;guildbank;", because two const char* constants cannot be
// joined the way adjacent literals are. A function added for all buildings has to be entered in
// both lists.
constexpr const char* HALL_FUNCS =
    "guild;guildbank;guildterrupdateview;guildterrnewview;guildterrcontribute;guildterrgetreturn";

// The settings: five levels, members and households per level, the way into
// the territory scene and back.
constexpr const char* SAMPLE_GUILD_SCRIPT =
    "-- Guild settings: levels with their member and household capacities,\n"
    "-- territories and their contributions, the guild bank's history.\n"
    "GuildMaxLevel = 5\n"
    "GuildCreateNeedMoney = 500000\n"
    "GuildTerrEnable = true\n"
    "GuildTerrApplyMemberCount = 1\n"
    "GuildTerrApplyMoney = 2000000\n"
    "GuildTerrSceneId = 9\n"
    "GuildTerrContriMoney_Rate = 30\n"
    "GuildTerrContri_EveryDay = 600\n"
    "GuildBankHistoryCount = 100\n"
    "MainToTerrPos = {339, 101, 0}\n"
    "TerrToMainPos = {310, -534, 0}\n"
    "GuildMemberCapacity = {20, 40, 60, 80, 100}\n"
    "GuildHouseHoldCapacity = {1, 2, 3, 4, 5}\n";

// Four classes: the gate (1, every territory has it), the hall (2, its level
// is the guild's) and two that need the hall; every class but the hall has a
// friend NPC. Costs grow with the level; the later levels want members of a
// level.
const std::string SAMPLE_BUILDING_TABLE =
    std::string("ID,Name,Desc,NpcId,NpcPos,NpcDir,FriendNpc,FriendNpcPos,FriendNpcDir,Condition_Need,"
                "Condition_NeedLevel,Condition_Official,MaxLevel,LevelUpNeed_Time,LevelUpNeed_Money,"
                "LevelUpNeed_Score,LevelUpNeed_MemberLev\r\n") +
    "1," + GATE + "," + GATE_DESC + ",73,120;80,4,74,124;80,4,,,3,1,10,1,0,0|0\r\n" +
    "2," + HALL + "," + HALL_DESC + ",72,160;120,8,,,,1,1,3,5,60;120;240;480;960,5;10;20;40;80,0;100;300;600;1000,"
    "0|0;0|0;30|5;40|10;50|20\r\n" +
    "3," + FORGE + "," + FORGE_DESC + ",75,200;100,12,76,204;100,12,2,2,3,3,30;60;120,2;4;8,50;100;200,0|0;20|3;40|5\r\n" +
    "4," + MARKET + "," + MARKET_DESC + ",77,180;150,0,78,184;150,0,2;3,3;1,2,2,45;90,3;6,80;160,0|0;30|5\r\n";

// Hex escapes take in all hex digits that follow, which is why the text of GUILD_NEED_LEV is split
// in front of its "30". Rows differ in their placeholders: GUILDTERR_NAME_LEV has "%s" before
// "%d", GUILDTERR_BUILD_NEED_ the reverse. A reworded text must keep their number, kind and order,
// since printf-style formatting matches arguments by position.
const std::vector<std::pair<std::string, std::string>> GUILD_TEXTS = {
        {"MSG_GUILD", "\xB0\xEF\xBB\xE1"},
        {"GUILD_BANK", "\xB0\xEF\xBB\xE1\xB2\xD6\xBF\xE2"},
        {"GUILD_BANK_SAVE", "\xB4\xE6\xC8\xEB"},
        {"GUILD_BANK_WITHDRAW", "\xC8\xA1\xB3\xF6"},
        {"GUILD_CREATE_ERR1", "\xC4\xE3\xD2\xD1\xBE\xAD\xD3\xD0\xB0\xEF\xBB\xE1\xC1\xCB"},
        {"GUILD_NEED_LEV", "\xB4\xB4\xBD\xA8\xB0\xEF\xBB\xE1\xD0\xE8\xD2\xAA\xB4\xEF\xB5\xBD" "30\xBC\xB6"},
        {"GUILD_NEED_MONEY", "\xB4\xB4\xBD\xA8\xB0\xEF\xBB\xE1\xB5\xC4\xBD\xF0\xC7\xAE\xB2\xBB\xD7\xE3"},
        {"GUILD_NAME_INVALID", "\xB0\xEF\xBB\xE1\xC3\xFB\xB3\xC6\xB2\xBB\xBA\xCF\xB7\xA8"},
        {"GUILD_NAME_EXIST", "\xB0\xEF\xBB\xE1\xC3\xFB\xB3\xC6\xD2\xD1\xB4\xE6\xD4\xDA"},
        {"GUILD_DESTROY_ERR1", "\xC4\xE3\xB2\xBB\xD4\xDA\xB0\xEF\xBB\xE1\xD6\xD0"},
        {"GUILD_DESTROY_ERR2", "\xB0\xEF\xBB\xE1\xD2\xD1\xD4\xDA\xBD\xE2\xC9\xA2\xD6\xD0"},
        {"GUILD_INVITE_ERR1", "\xB6\xD4\xB7\xBD\xD2\xD1\xBE\xAD\xD3\xD0\xB0\xEF\xBB\xE1\xC1\xCB"},
        {"GUILD_BULL_ERROR1", "\xC4\xE3\xC3\xBB\xD3\xD0\xD5\xE2\xB8\xF6\xC8\xA8\xCF\xDE"},
        {"GUILD_BULL_ERROR2", "\xB9\xAB\xB8\xE6\xCC\xAB\xB3\xA4\xC1\xCB"},
        {"GUILD_MEMBER_FULL", "\xB0\xEF\xBB\xE1\xB3\xC9\xD4\xB1\xD2\xD1\xC2\xFA"},
        {"GUILD_MEMBER_EXIST", "\xD2\xD1\xBE\xAD\xCA\xC7\xB0\xEF\xBB\xE1\xB3\xC9\xD4\xB1"},
        {"GUILD_TITLE_INVALID", "\xB3\xC6\xBA\xC5\xB2\xBB\xBA\xCF\xB7\xA8"},
        {"GUILD_HOUSEHOLD_NAME_INVALID", "\xCC\xC3\xBF\xDA\xC3\xFB\xB3\xC6\xB2\xBB\xBA\xCF\xB7\xA8"},
        {"GUILD_HOUSEHOLD_SAMENAME", "\xCC\xC3\xBF\xDA\xC3\xFB\xB3\xC6\xD6\xD8\xB8\xB4"},
        {"GUILD_HOUSEHOLD_ONEMANAGER", "\xD2\xBB\xB8\xF6\xCC\xC3\xBF\xDA\xD6\xBB\xC4\xDC\xD3\xD0\xD2\xBB\xB8\xF6\xD6\xB4\xCA\xC2"},
        {"GUILD_HOUSEHOLD_MANAGERUP_OFF1", "\xC7\xEB\xCF\xC8\xC0\xEB\xBF\xAA\xCB\xF9\xD4\xDA\xB5\xC4\xCC\xC3\xBF\xDA"},
        {"GUILD_HOUSEHOLD_DEFNAME", "\xB5\xDA%d\xCC\xC3"},
        {"GUILD_OFF_ERR1", "\xD6\xB4\xCA\xC2\xB2\xBB\xC4\xDC\xB6\xE0\xD3\xDA%d\xB8\xF6"},
        {"GUILD_OFF_ERR2", "\xB3\xA4\xC0\xCF\xD7\xEE\xB6\xE0\xC1\xBD\xB8\xF6"},
        {"GUILD_OFF_ERR3", "\xB0\xEF\xD6\xF7\xD6\xBB\xD3\xD0\xD2\xBB\xB8\xF6"},
        {"GUILD_OFF_ERR4", "\xB8\xC3\xCC\xC3\xBF\xDA\xD2\xD1\xD3\xD0\xD6\xB4\xCA\xC2"},
        {"GUILD_OFFICIAL_NEWBIE", "\xD0\xC2\xC8\xCB"},
        {"GUILD_OFFICIAL_MASS", "\xB0\xEF\xD6\xDA"},
        {"GUILD_EXPR_HINT1", "\xBD\xF1\xC8\xD5\xB9\xB1\xCF\xD7\xD0\xE8\xD2\xAA\xB4\xEF\xB5\xBD%d"},
        {"GUILD_EXPR_HINT2", "\xBD\xF1\xC8\xD5\xB9\xB1\xCF\xD7\xB2\xBB\xC4\xDC\xB3\xAC\xB9\xFD%d"},
        {"GUILD_EXPR_HINT3", "\xBD\xF1\xC8\xD5\xCA\xA3\xD3\xE0\xB9\xB1\xCF\xD7\xD0\xE8\xD2\xAA\xB4\xEF\xB5\xBD%d"},
        {"GUILD_CONTRIBUTE_EXPR_HINT", "\xB0\xEF\xBB\xE1\xB9\xB1\xCF\xD7 %d"},
        {"GUILD_POINT_EXPR_HINT", "\xB0\xEF\xBB\xE1\xB7\xB1\xC8\xD9\xB6\xC8 %d"},
        {"GUILDTERR_APPLY", "\xC9\xEA\xC7\xEB\xC1\xEC\xB5\xD8"},
        {"GUILDTERR_APPLY_ERROR2", "\xB0\xEF\xBB\xE1\xB3\xC9\xD4\xB1\xD0\xE8\xD2\xAA\xB4\xEF\xB5\xBD%d\xC8\xCB"},
        {"GUILDTERR_APPLY_ERROR3", "\xB0\xEF\xBB\xE1\xD2\xD1\xBE\xAD\xD3\xD0\xC1\xEC\xB5\xD8\xC1\xCB"},
        {"GUILDTERR_APPLY_ERROR4", "\xC9\xEA\xC7\xEB\xC1\xEC\xB5\xD8\xD0\xE8\xD2\xAA%d\xBD\xF0"},
        {"GUILDTERR_APPLY_ERROR5", "\xD6\xBB\xD3\xD0\xB0\xEF\xD6\xF7\xBF\xC9\xD2\xD4\xC9\xEA\xC7\xEB\xC1\xEC\xB5\xD8"},
        {"GUILDTERR_ENTER", "\xBD\xF8\xC8\xEB\xB0\xEF\xBB\xE1\xC1\xEC\xB5\xD8"},
        {"GUILDTERR_LEAVE", "\xC0\xEB\xBF\xAA\xB0\xEF\xBB\xE1\xC1\xEC\xB5\xD8"},
        {"GUILDTERR_NEW_BUILD", "\xBD\xA8\xD4\xEC\xD0\xC2\xBD\xA8\xD6\xFE"},
        {"GUILDTERR_CONTRIBUTE", "\xBE\xE8\xCF\xD7"},
        {"GUILDTERR_GETRETURN", "\xC1\xEC\xC8\xA1\xBB\xD8\xB1\xA8"},
        {"GUILDTERR_RES_FAIL", "\xD7\xCA\xD4\xB4\xB2\xBB\xD7\xE3"},
        {"GUILDTERR_BUILD_COMPLETE", "%s\xD2\xD1\xBD\xA8\xD4\xEC\xCD\xEA\xB3\xC9"},
        {"GUILDTERR_BUILD_ALREADY", "\xD5\xFD\xD4\xDA\xBD\xA8\xD4\xEC\xC6\xE4\xCB\xFB\xBD\xA8\xD6\xFE"},
        {"GUILDTERR_BUILD_OFFICIAL_FAIL", "\xC4\xE3\xB5\xC4\xD6\xB0\xCE\xBB\xB2\xBB\xB9\xBB"},
        {"GUILDTERR_RES_CURR", "\xB5\xB1\xC7\xB0\xD7\xCA\xD4\xB4"},
        {"GUILDTERR_YOUR_CONTRIB", "\xC4\xE3\xB5\xC4\xB9\xB1\xCF\xD7\xA3\xBA%d"},
        {"GUILDTERR_NOWBUILD_CURR", "\xD5\xFD\xD4\xDA\xBD\xA8\xD4\xEC"},
        {"GUILDTERR_NOWBUILD_LEFTTIME", "\xCA\xA3\xD3\xE0\xCA\xB1\xBC\xE4\xA3\xBA%d\xD0\xA1\xCA\xB1%d\xB7\xD6%d\xC3\xEB"},
        {"GUILDTERR_NOWBUILD_ENDAT", "\xCD\xEA\xB3\xC9\xCA\xB1\xBC\xE4\xA3\xBA%d:%02d"},
        {"GUILDTERR_NAME_LEV", "%s\xA3\xA8\xB5\xC8\xBC\xB6%d\xA3\xA9"},
        {"GUILDTERR_BUILD_NEED_", "\xD0\xE8\xD2\xAA%d\xBC\xB6\xB5\xC4%s"},
        {"GUILDTERR_MEMBER_REACH", "\xD0\xE8\xD2\xAA%d\xC3\xFB%d\xBC\xB6\xD2\xD4\xC9\xCF\xB5\xC4\xB3\xC9\xD4\xB1"},
        {"GUILDTERR_BUILD_UPDATE_RES", "\xB4\xD3\xB5\xC8\xBC\xB6%d\xC9\xFD\xBC\xB6\xD0\xE8\xD2\xAA\xA3\xBA"},
        {"GUILDTERR_BUILD_UPDATE", "\xC9\xFD\xBC\xB6\xB5\xBD\xB5\xC8\xBC\xB6"},
        {"GUILDTERR_BUILD_UPDATE_CHECKFAIL", "\xCF\xD6\xD4\xDA\xB2\xBB\xC4\xDC\xC9\xFD\xBC\xB6"},
        {"GUILDTERR_BUILD_NEW_CHECKFAIL", "\xCF\xD6\xD4\xDA\xB2\xBB\xC4\xDC\xBD\xA8\xD4\xEC"},
        {"GUILDTERR_NEW", "\xBF\xC9\xD2\xD4\xBD\xA8\xD4\xEC\xB5\xC4\xBD\xA8\xD6\xFE"},
};

// Writes the bytes unchanged, so the GBK texts and the "\r\n" line ends reach the file as they
// stand above. An existing file is replaced, and missing folders are created.
bool WriteText(const std::filesystem::path& path, const std::string& text, std::string* error) {
    std::error_code ec;
    // A failure here is not reported by itself; it shows as the failed open that follows.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Covers the open as well as the output, because a stream that did not open stays failed.
    // Callers that do not want the reason may pass a null error.
    if (!file) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Makes the guild system usable for loading and lookups alone: no time passes in it and no system
// command is handled. Init, FindBuildingClass and Shutdown are the inherited ones, so the tool
// accepts or refuses data by the same code.
class CCheckGuild final : public CGsGuild {
public:
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

}  // namespace

// The list is an object at namespace scope, unlike the function-local one in SampleGuildNpcs. It
// is filled during program start, so this function must not be called from the initialiser of a
// global in another source file, where the list might still be empty.
const std::vector<std::pair<std::string, std::string>>& SampleGuildTexts() { return GUILD_TEXTS; }

// The ids tie these NPCs to the building table: the hall is 72, the gate 73 with its friend NPC
// 74, the forge 75 with 76, the market 77 with 78. NPC 71 belongs to no building and is the only
// one offering to apply for, enter and leave a territory. A new building row needs its NPCs added
// here.
const std::vector<SGuildSampleNpc>& SampleGuildNpcs() {
    static const std::vector<SGuildSampleNpc> npcs = {
        {71, "\xB0\xEF\xBB\xE1\xD7\xDC\xB9\xDC", "guild;guildbank;guildterrapply;guildterrenter;guildterrleave"},
        {72, "\xB0\xEF\xBB\xE1\xB4\xF3\xCC\xFC", HALL_FUNCS},
        {73, "\xC9\xBD\xC3\xC5", BUILDING_FUNCS},
        {74, "\xC9\xBD\xC3\xC5\xCA\xD8\xCE\xC0", BUILDING_FUNCS},
        {75, "\xCC\xFA\xBD\xB3\xC6\xCC", BUILDING_FUNCS},
        {76, "\xCC\xFA\xBD\xB3\xD1\xA7\xCD\xBD", BUILDING_FUNCS},
        {77, "\xBC\xAF\xCA\xD0", BUILDING_FUNCS},
        {78, "\xBB\xF5\xC0\xC9", BUILDING_FUNCS},
    };
    return npcs;
}

// The building table is regional and goes under the sample region, while the settings script goes
// under "common". If the table cannot be written the script is not attempted, and error names the
// table.
bool WriteSampleGuildData(const std::string& dataDir, std::string* error) {
    const std::filesystem::path local = std::filesystem::path(dataDir) / "local";
    return WriteText(local / SAMPLE_RES_REGION / CGsGuild::BUILDING_TABLE, SAMPLE_BUILDING_TABLE, error) &&
           WriteText(local / "common" / CGsGuild::SCRIPT_NAME, SAMPLE_GUILD_SCRIPT, error);
}

bool CheckGuildData(const SResDirs& dirs) {
    CCheckGuild guild;
    // Has to precede Init, which reads the settings and the building table from these folders.
    guild.SetConfigDirs(dirs.local, dirs.common);
    // Kept in a variable so that the shutdown and the reset of the global pointer also happen
    // after a failed start.
    const bool ok = guild.Init(nullptr);
    guild.Shutdown();
    // The guild is a local object; a global pointer left on it would dangle after the return.
    SetGuildSystem(nullptr);
    return ok;
}

int ShowGuildBuilding(const std::string& id, const std::string& dataDir, const std::string& region,
                      std::ostream& out, std::ostream& err) {
    char* end = nullptr;
    const long classId = std::strtol(id.c_str(), &end, 10);
    // Accepts 1 to 65535, the non-zero values of an unsigned 16-bit id. "3" passes, while "",
    // "3x", "0", "-1" and "65536" end with status 2 before any folder is touched. A number too
    // large for long is refused as well, since strtol then returns the largest long.
    if (id.empty() || *end != 0 || classId <= 0 || classId > 65535) {
        err << "qvres: guild-building needs a building class id\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    std::error_code ec;
    // With the error code a failed query counts as "no folder" and does not throw.
    if (!std::filesystem::is_directory(dirs.common, ec)) {
        err << "qvres: " << dataDir << " is no data folder\n";
        return 1;
    }
    // The table's own complaints go to a log nobody reads: what fails is said below.
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    // Installed before the first table is read and reset at the very end, so that the whole run
    // writes to this log.
    qv_base::qvLogSetRoot(root, {});
    // The texts are loaded ahead of the guild's start. The result is ignored, so a folder without
    // message.csv can still have its buildings printed, and the exit status does not depend on it.
    const std::string language = dirs.language + "message.csv";
    (void)AddLanguageTable(language.c_str(), nullptr);
    CCheckGuild guild;
    guild.SetConfigDirs(dirs.local, dirs.common);
    int status = 0;
    // The three outcomes exclude each other: the data does not load, the class is found, or the
    // data loads but has no such class. The row pointer belongs to the guild system and is used
    // only inside its branch, before Shutdown.
    if (!guild.Init(nullptr)) {
        err << "qvres: the guild settings or building table of " << dataDir << " do not load (qvres check " << dataDir
            << ")\n";
        status = 1;
    } else if (const CGuildBuildingClass* row = guild.FindBuildingClass(int32_t(classId))) {
        out << "building " << row->m_wId << " \"" << row->m_strName << "\": NPC " << row->m_nNpcId << ", "
            << row->m_FriendNpcIds.size() << " friend NPC(s), built from rank " << row->m_nOfficial << ", "
            << row->m_nMaxLevel << " level(s)\n";
        // Classes and levels are two parallel lists, read up to the end of the shorter one. The
        // sample market has "2;3" and "3;1", which prints as building 2 at level 3 and building 3
        // at level 1.
        for (size_t i = 0; i < row->m_NeedClasses.size() && i < row->m_NeedLevels.size(); ++i)
            out << "  needs building " << row->m_NeedClasses[i] << " at level " << row->m_NeedLevels[i] << "\n";
        // Entry 0 is the cost of the first construction, from level 0 to 1, so a class with three
        // levels has entries 0 to 2. HasLevelEntry ends the loop early when the row states more
        // levels than it has costs for, which keeps the indexing below within the lists.
        for (int32_t level = 0; level < row->m_nMaxLevel && row->HasLevelEntry(level); ++level) {
            const size_t i = size_t(level);
            out << "  level " << level << " -> " << level + 1 << ": " << row->m_NeedTime[i] << " min, "
                << row->m_NeedMoney[i] << " gold, " << row->m_NeedScore[i] << " points";
            // The first number is the level, the second the count of members: the pair 30 and 5
            // prints "5 member(s) of level 30". If either is 0, as in "0|0", there is no such
            // demand and nothing is added.
            const auto& need = row->m_NeedMember[i];
            if (need.first > 0 && need.second > 0)
                out << ", " << need.second << " member(s) of level " << need.first;
            out << "\n";
        }
    } else {
        err << "qvres: no building class " << classId << " in " << dataDir << "\n";
        status = 1;
    }
    // Every outcome after the log was installed comes through here. The guild stops first, while
    // texts and log are still there for it, then the texts are released, and the log is reset
    // last.
    guild.Shutdown();
    SetGuildSystem(nullptr);
    ReleaseLanguageTables();
    qv_base::qvLogSetRoot({}, {});
    return status;
}
