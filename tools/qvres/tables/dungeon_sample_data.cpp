/*
 * Produces the dungeon system's sample data: a class table, a Lua settings file and two Lua class
 * scripts, all under local/common, plus a fixed list of message texts. WriteSampleDungeonData
 * holds the table and the settings as literals, gets each script from ClassScript and passes all
 * four to WriteDungeonText, stopping at the first that fails. The parts refer to each other: the
 * table's ScriptFile cells name the scripts written beside it, and its IDs are the constants in
 * the header. SampleDungeonTexts writes nothing; it returns keys with their texts.
 */
#include "dungeon_sample_data.h"

#include <filesystem>
#include <fstream>

namespace {

// A class script: it registers the events it answers, and its probe (run
// once a second while the dungeon runs) calls each of the 21 dungeon
// functions, so a change of their names or arguments shows at once.
std::string ClassScript(const char* title, bool pvp) {
    // The title lands in the script twice: in this Lua comment and inside a single-quoted Lua
    // string that OnDungeonBegin later sends out. Nothing escapes it, so a title with a quote, a
    // line end or a backslash would break the script. In GBK the second byte of a character can be
    // 0x5C, the backslash, so the bytes of a new Chinese title matter too.
    std::string text = std::string("-- Sample dungeon class script: ") + title + ".\n";
    // Event 4 is registered and dropped again at once, which exercises both calls and leaves eight
    // events registered. The create function sets kills1 and kills2 to 0 before a death handler
    // reads them, so the first death counted under kills1 takes it from 0 to 1. In the timer,
    // first is compared with 0 because Lua treats 0 as true, and a plain test would go on without
    // an actor. The "or ''" there turns a nil note into an empty string before it is stored.
    text +=
        "function CreateDungeonObject(class, obj)\n"
        "  RegisterDungeonEvent(obj, 1)\n"
        "  RegisterDungeonEvent(obj, 2)\n"
        "  RegisterDungeonEvent(obj, 3)\n"
        "  RegisterDungeonEvent(obj, 20)\n"
        "  RegisterDungeonEvent(obj, 21)\n"
        "  RegisterDungeonEvent(obj, 22)\n"
        "  RegisterDungeonEvent(obj, 50)\n"
        "  RegisterDungeonEvent(obj, 51)\n"
        "  RegisterDungeonEvent(obj, 4)\n"
        "  UnRegisterDungeonEvent(obj, 4)\n"
        "  DungeonSetDataInt(obj, 'kills1', 0, 0)\n"
        "  DungeonSetDataInt(obj, 'kills2', 0, 0)\n"
        "  DungeonSetDataFloat(obj, 'rate', 1.5, 0)\n"
        "  DungeonSetDataString(obj, 'title', '" + std::string(title) + "', 0)\n"
        "end\n"
        "function DestroyDungeonObject(class, obj) end\n"
        "function OnDungeonBegin(obj)\n"
        "  DungeonFactionReceiveMsg(obj, 255, DungeonGetDataString(obj, 'title'), 7)\n"
        "end\n"
        "function OnDungeonEnd(obj, winner)\n"
        "  DungeonFactionReceiveMsg(obj, 3, 'winner ' .. winner, 7)\n"
        "end\n"
        "function On1SecTimer(obj, now)\n"
        "  local actors = DungeonFactionGetActorCount(obj, 255)\n"
        "  local first = DungeonFactionGetActor(obj, 1, 0)\n"
        "  local masses = DungeonFactionGetAliveMassesCount(obj, 255)\n"
        "  local begin = DungeonGetBeginTime(obj)\n"
        "  local ending = DungeonGetEndTime(obj)\n"
        "  local train = DungeonIsTrainMode(obj)\n"
        "  local rate = DungeonGetDataFloat(obj, 'rate')\n"
        "  local kills = DungeonGetDataInt(obj, 'kills1')\n"
        "  if first ~= 0 then\n"
        "    DungeonActorSetDataInt(first, 'seen', DungeonActorGetDataInt(first, 'seen') + 1, 0)\n"
        "    DungeonActorSetDataFloat(first, 'rate', rate, 0)\n"
        "    DungeonActorSetDataString(first, 'note', DungeonActorGetDataString(first, 'note') or '', 0)\n"
        "    local seen = DungeonActorGetDataFloat(first, 'rate')\n"
        "  end\n"
        "end\n"
        "function OnDungeonActorDead(obj, dead, killer, n)\n"
        "  local key = 'kills1'\n"
        "  if DungeonFactionGetActor(obj, 2, 0) == killer then key = 'kills2' end\n"
        "  DungeonSetDataInt(obj, key, DungeonGetDataInt(obj, key) + 1, 1)\n"
        "end\n"
        "function OnDungeonActorRevive(obj, creature) DungeonActorSetDataInt(creature, 'revived', 1, 1) end\n"
        "function OnDungeonActorApplyQuit(obj, creature) end\n"
        "function OnDungeonMassCreate(obj, creature) end\n"
        "function OnDungeonMassDead(obj, dead, killer, n) end\n";
    // Adds only a Lua comment. Apart from this line and the title both scripts are the same code,
    // so neither of them ends a match by counting kills.
    if (pvp) text += "-- Between players: the first side to three kills wins (kept by the server).\n";
    return text;
}

// Replaces the file at path with text. error may be null and is set only on failure, so calls can
// be chained with && and the first reason is kept.
bool WriteDungeonText(const std::filesystem::path& path, const std::string& text, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Binary, because the table comes with "\r\n" and the scripts and settings with "\n", and each
    // has to reach the disk unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // Also false when the file did not open, which is how a parent folder that could not be made
    // comes to light.
    if (out) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

}  // namespace

// The texts carry printf-style placeholders whose number, order and kind belong to the key:
// msg_husong_usetime has three numbers, dteam_enter_actorcount_invalid a string and then two
// numbers. A changed text has to keep them in step with the code that fills it in. The literal of
// msg_dungeonteam_destroy_err1 is split before 10 because a hex escape takes in every hex digit
// after it: \xE3 followed directly by 10 would be read as \xE310, too large for a char.
const std::vector<std::pair<std::string, std::string>>& SampleDungeonTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"dteam_already_joined_one", "\xC4\xE3\xD2\xD1\xBE\xAD\xD3\xD0\xB6\xD3\xCE\xE9\xC1\xCB"},
        {"dteam_create_userlev", "\xB5\xC8\xBC\xB6\xD0\xE8\xD2\xAA %d"},
        {"dteam_create_nameinvalid", "\xB6\xD3\xC3\xFB\xB2\xBB\xBA\xCF\xB7\xA8"},
        {"dteam_create_namesame", "\xB6\xD3\xC3\xFB\xD2\xD1\xB4\xE6\xD4\xDA"},
        {"dteam_no_team", "\xC4\xE3\xC3\xBB\xD3\xD0\xB6\xD3\xCE\xE9"},
        {"dteam_error1", "\xC8\xA8\xCF\xDE\xB2\xBB\xD7\xE3"},
        {"msg_dungeonteam_destroy_err1", "\xB4\xB4\xBD\xA8\xB2\xBB\xD7\xE3" "10\xB7\xD6\xD6\xD3"},
        {"dteam_destroy_error1", "\xD3\xD0\xB6\xD3\xD4\xB1\xD4\xDA\xB8\xB1\xB1\xBE\xD6\xD0"},
        {"dteam_other_alr_joinedone", "\xB6\xD4\xB7\xBD\xD2\xD1\xD3\xD0\xB6\xD3\xCE\xE9"},
        {"dteam_enter_error3", "%s \xB2\xBB\xC4\xDC\xBD\xF8\xC8\xEB"},
        {"dteam_add_err_full", "\xB6\xD3\xCE\xE9\xD2\xD1\xC2\xFA"},
        {"dteam_add_err_alreadyin", "\xD2\xD1\xD4\xDA\xB6\xD3\xD6\xD0"},
        {"dteam_official_mass", "\xB6\xD3\xD4\xB1"},
        {"dteam_official_subleader", "\xB8\xB1\xB6\xD3\xB3\xA4"},
        {"dteam_official_leader", "\xB6\xD3\xB3\xA4"},
        {"dteam_member_leave", "%s \xC0\xEB\xBF\xAA\xC1\xCB\xB6\xD3\xCE\xE9"},
        {"dteam_member_be_kicked", "%s \xB1\xBB\xC7\xEB\xB3\xF6\xB6\xD3\xCE\xE9"},
        {"dteam_joinstate", "\xB4\xFD\xB2\xCE\xD5\xBD"},
        // The dungeon client's windows, boxes and system lines.
        {"msg_dungeon_room_request", "\xB8\xB1\xB1\xBE\xA1\xB0%s\xA1\xB1\xB5\xC4\xB7\xBF\xBC\xE4\xD2\xD1\xCE\xAA\xC4\xE3\xC1\xF4\xBA\xC3\xA3\xAC\xCA\xC7\xB7\xF1\xBD\xF8\xC8\xEB\xA3\xBF"},
        {"msg_dungeon_room_btn_ok", "\xBD\xF8\xC8\xEB"},
        {"dteam_create_success", "\xD5\xBD\xB6\xD3\xB4\xB4\xBD\xA8\xB3\xC9\xB9\xA6"},
        {"dteam_other_invite", "%s \xD1\xFB\xC7\xEB\xC4\xE3\xBC\xD3\xC8\xEB\xD5\xBD\xB6\xD3\xA1\xB0%s\xA1\xB1"},
        {"dteam_response_agree", "%s \xCD\xAC\xD2\xE2\xBC\xD3\xC8\xEB\xD5\xBD\xB6\xD3"},
        {"dteam_response_decline", "%s \xBE\xDC\xBE\xF8\xBC\xD3\xC8\xEB\xD5\xBD\xB6\xD3"},
        {"dteam_new_member", "%s \xBC\xD3\xC8\xEB\xC1\xCB\xD5\xBD\xB6\xD3"},
        {"msg_dungeon_protect_lev", "\xCA\xD8\xBB\xA4\xC4\xBF\xB1\xEA\xB5\xC8\xBC\xB6\xA3\xBA%d"},
        {"msg_husong_usetime", "\xD2\xD1\xD3\xC3\xCA\xB1\xBC\xE4\xA3\xBA%d\xCA\xB1%d\xB7\xD6%d\xC3\xEB"},
        {"msg_dungeon_win", "\xCA\xA4\xC0\xFB"},
        {"msg_dungeon_fail", "\xCA\xA7\xB0\xDC"},
        {"msg_dungeon_quit_confirm", "\xC8\xB7\xB6\xA8\xD2\xAA\xC0\xEB\xBF\xAA\xB8\xB1\xB1\xBE\xC2\xF0\xA3\xBF"},
        {"msg_3c_killcount", "\xBB\xF7\xC9\xB1"},
        {"msg_3c_bekilledcount", "\xB1\xBB\xC9\xB1"},
        {"msg_3c_selfteam", "\xCE\xD2\xB7\xBD"},
        {"msg_3c_otherteam", "\xB5\xD0\xB7\xBD"},
        {"msg_dungeon_pair_state0", "\xD5\xBD\xB6\xD3\xCE\xB4\xD4\xDA\xC5\xC5\xB6\xD3"},
        {"msg_dungeon_pair_state1", "\xD5\xFD\xD4\xDA\xC5\xC5\xB6\xD3\xA3\xBA%s\xA3\xA8%s\xA3\xA9"},
        {"msg_dungeon_pair_state2", "\xC5\xE4\xB6\xD4\xB3\xC9\xB9\xA6\xA3\xAC\xB5\xC8\xB4\xFD\xBD\xF8\xC8\xEB\xB8\xB1\xB1\xBE"},
        {"msg_dungeon_pair_state3", "\xD5\xFD\xD4\xDA\xB8\xB1\xB1\xBE\xA3\xBA%s\xA3\xA8%s\xA3\xA9"},
        {"msg_dungeon_mode1", "\xB1\xC8\xC8\xFC"},
        {"msg_dungeon_mode2", "\xC1\xB7\xCF\xB0"},
        {"dteam_col_name", "\xC3\xFB\xD7\xD6"},
        {"dteam_col_official", "\xD6\xB0\xCE\xF1"},
        {"dteam_col_party", "\xC3\xC5\xC5\xC9"},
        {"dteam_col_lev", "\xB5\xC8\xBC\xB6"},
        {"dteam_col_score_pvp", "PVP\xBB\xFD\xB7\xD6"},
        {"dteam_col_score_pve", "PVE\xBB\xFD\xB7\xD6"},
        {"dteam_col_joinrate", "\xB2\xCE\xD5\xBD\xC2\xCA"},
        {"dteam_col_joinstate", "\xB3\xF6\xD5\xBD"},
        {"dteam_delete_this", "\xBD\xE2\xC9\xA2\xD5\xBD\xB6\xD3"},
        {"dteam_create_new", "\xB4\xB4\xBD\xA8\xD5\xBD\xB6\xD3"},
        {"dteam_invite", "\xC7\xEB\xCA\xE4\xC8\xEB\xD2\xAA\xD1\xFB\xC7\xEB\xB5\xC4\xCD\xE6\xBC\xD2\xC3\xFB\xD7\xD6"},
        {"dteam_dismiss_makesure", "\xC8\xB7\xB6\xA8\xD2\xAA\xB0\xD1 %s \xC7\xEB\xB3\xF6\xD5\xBD\xB6\xD3\xC2\xF0\xA3\xBF"},
        {"dteam_leaderleave_makesure", "\xB6\xD3\xB3\xA4\xB2\xBB\xC4\xDC\xC0\xEB\xBF\xAA\xD5\xBD\xB6\xD3\xA3\xAC\xC7\xEB\xCF\xC8\xBD\xE2\xC9\xA2\xD5\xBD\xB6\xD3"},
        {"dteam_leave_makesure", "\xC8\xB7\xB6\xA8\xD2\xAA\xC0\xEB\xBF\xAA\xD5\xBD\xB6\xD3\xC2\xF0\xA3\xBF"},
        {"dteam_delete_team", "\xC8\xB7\xB6\xA8\xD2\xAA\xBD\xE2\xC9\xA2\xD5\xBD\xB6\xD3\xC2\xF0\xA3\xBF"},
        {"dteam_create_inputname", "\xC7\xEB\xCA\xE4\xC8\xEB\xD5\xBD\xB6\xD3\xC3\xFB\xD7\xD6"},
        {"dteam_selcol_type", "\xC0\xE0\xD0\xCD"},
        {"dteam_selcol_actorcount", "\xC8\xCB\xCA\xFD"},
        {"msg_dungeon_selamap", "\xC7\xEB\xCF\xC8\xD1\xA1\xD4\xF1\xD2\xBB\xB8\xF6\xB8\xB1\xB1\xBE"},
        {"dteam_enter_battle_error", "\xD5\xBD\xB6\xB7\xD6\xD0\xB2\xBB\xC4\xDC\xBD\xF8\xC8\xEB\xB8\xB1\xB1\xBE"},
        {"msg_dungeon_notopen", "\xD5\xE2\xB8\xF6\xB8\xB1\xB1\xBE\xBB\xB9\xC3\xBB\xD3\xD0\xBF\xAA\xB7\xC5"},
        {"dteam_enter_actorcount_invalid", "%s \xD0\xE8\xD2\xAA %d \xB5\xBD %d \xC3\xFB\xB3\xF6\xD5\xBD\xB6\xD3\xD4\xB1"},
        {"msg_dungeon_col_team", "\xD5\xBD\xB6\xD3"},
        {"msg_dungeon_col_leader", "\xB6\xD3\xB3\xA4"},
        {"msg_dungeon_col_level_pvp", "PVP\xB5\xC8\xBC\xB6"},
        {"msg_dungeon_col_level_pve", "PVE\xB5\xC8\xBC\xB6"},
        {"msg_dungeon_col_avglev", "\xC6\xBD\xBE\xF9\xB5\xC8\xBC\xB6"},
    };
    return texts;
}

bool WriteSampleDungeonData(const std::string& dataDir, std::string* error) {
    // Each row of the table below must fill the 19 columns of the heading, so cells without a
    // value keep their commas: class 2 ends in "10;10,,," for no entry condition and no error
    // texts. Lists inside a cell use a semicolon, since a comma would start a new cell: "40 40
    // 2;44 40 2" is two positions in one ActorEnterPos1. The 10 in class 1's condition stands
    // again in its error text, so the two change together.
    const std::filesystem::path common = std::filesystem::path(dataDir) / "local" / "common";
    // Class 1 (against the environment, PvType 0): both factions revive at
    // their cells. Class 2 (between players): the ordinary revive rule.
    const std::string table =
        "ID,Name,bOpen,bShow,Type,PvType,MaxCount,JoinLimit,ScriptFile,SceneId,ActorEnterPos1,ActorEnterPos2,"
        "ActorReturnPos,ActorRevivePos1,ActorRevivePos2,CreatureCountLimit,CreatureEnterContidion,EnterError1,"
        "EnterError2\r\n"
        "1,\xBB\xC4\xC1\xEA\xCA\xD4\xC1\xB6,1,1,1,0,10,3,script/dungeon/trial.lua,3,"
        "40 40 2;44 40 2,60 60 6,20 20 0,42 42 0,62 62 0,20;40,Level >= 10,\xB5\xC8\xBC\xB6\xB2\xBB\xD7\xE3" "10,\r\n"
        "2,\xC2\xDB\xBD\xA3\xCC\xA8,1,1,2,1,20,5,script/dungeon/arena.lua,3,"
        "30 30 0;32 30 0,70 70 4;72 70 4,20 20 0,30 30 0,70 70 0,10;10,,,\r\n"
        // Class 3 (a team battle with the kill list): a dungeon team of one to
        // five enters it, for a match or for training.
        "3,\xD1\xDD\xCE\xE4\xB3\xA1,1,1,3,1,10,5,script/dungeon/arena.lua,3,"
        "30 30 0;32 30 0,70 70 4;72 70 4,20 20 0,30 30 0,70 70 0,1;5,,,\r\n";
    // Plain Lua assignments, one global each. The remark about founding a team is a C++ comment
    // between two literals and does not reach the file, unlike the first line, which is a Lua
    // comment inside its literal.
    const std::string settings =
        "-- Settings of the dungeon system.\n"
        "DungeonEnable = true\n"
        "DungeonDebug = false\n"
        // Any role may found a dungeon team in the sample world (a new one is level 1).
        "DungeonTeamCreateNeedLevel = 1\n"
        "DungeonTeamScoreClearWeekDay = 1\n"
        "DungeonTeamScoreClearClock = 4\n"
        "DungeonTeamMaxMemberCount = 10\n"
        "DungeonTeamWeekBonusCount_PvP = 10\n"
        "DungeonTeamWeekBonusCount_PvE = 10\n";
    // The table goes first, so a failure further on can leave it naming a script that was not
    // written; a rerun replaces all four files. The script paths must agree with the ScriptFile
    // cells, which leave out local/common. The titles repeat the Name cells of classes 1 and 2;
    // class 3 runs arena.lua too and so gets the title of class 2.
    return WriteDungeonText(common / "table" / "dungeon.csv", table, error) &&
           WriteDungeonText(common / "config" / "dungeon.lua", settings, error) &&
           WriteDungeonText(common / "script" / "dungeon" / "trial.lua",
                     ClassScript("\xBB\xC4\xC1\xEA\xCA\xD4\xC1\xB6", false), error) &&
           WriteDungeonText(common / "script" / "dungeon" / "arena.lua", ClassScript("\xC2\xDB\xBD\xA3\xCC\xA8", true), error);
}
