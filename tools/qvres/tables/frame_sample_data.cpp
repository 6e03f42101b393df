/*
 * Holds two separate pieces of sample data: a fixed list of message texts, among them those for
 * following, death and revival, money and time spans, and the popup menu table of one region.
 * WriteSampleFrameData starts the table with its own heading and rows, then appends the rows
 * supplied by the team, battle and pet sample data, so popmenu.csv is put together from four
 * sources in one pass.
 */
#include "frame_sample_data.h"
#include "battle_sample_data.h"
#include "team_sample_data.h"
#include "pet_sample_data.h"

#include <filesystem>
#include <fstream>
#include <system_error>

// Blanks at the edges are part of the texts: msg_follow1 ends with one and user_dead_dialog1
// starts with one, where a name or a number is joined on. Trimming them would run the two
// together.
const std::vector<std::pair<std::string, std::string>>& SampleFrameTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"msg_popmenu_offline_flag", "\xA3\xA8\xC0\xEB\xCF\xDF\xA3\xA9"},
        {"msg_follow1", "\xBF\xAA\xCA\xBC\xB8\xFA\xCB\xE6 "},
        {"msg_follow2", "\xBE\xE0\xC0\xEB\xCC\xAB\xD4\xB6\xA3\xAC\xCE\xDE\xB7\xA8\xB8\xFA\xCB\xE6 "},
        {"user_dead_dialog1", " \xB7\xD6\xD6\xD3\xC4\xDA\xBF\xC9\xD1\xA1\xD4\xF1\xBB\xD8\xB3\xC7\xB8\xB4\xBB\xEE"},
        {"user_dead_dialog2", " \xC3\xEB\xBA\xF3\xBD\xAB\xD7\xD4\xB6\xAF\xBB\xD8\xB3\xC7\xB8\xB4\xBB\xEE"},
        {"user_dead_dialog3", "\xB5\xE3\xBB\xF7\xC8\xB7\xB6\xA8\xC1\xA2\xBC\xB4\xBB\xD8\xB3\xC7\xB8\xB4\xBB\xEE"},
        {"user_dead_dialog4", "\xA3\xAC\xCB\xF0\xCA\xA7\xBE\xAD\xD1\xE9 %d \xB5\xE3\xA1\xA2\xD0\xDE\xCE\xAA %d "
                              "\xB5\xE3\xA1\xA2\xBD\xF0\xC7\xAE %s"},
        {"user_dead_dialog5", "\xC4\xE3\xB1\xBB\xC6\xE4\xCB\xFB\xCD\xE6\xBC\xD2\xBB\xF7\xB0\xDC"},
        {"user_dead_dialog6", "\xC4\xE3\xB1\xBB\xB9\xD6\xCE\xEF\xBB\xF7\xB0\xDC"},
        {"user_dead_dialog7", "\xC4\xE3\xD4\xDA\xD5\xBD\xB6\xB7\xD6\xD0\xB5\xB9\xCF\xC2"},
        {"user_dead_dialog8", "%d \xC3\xEB\xBA\xF3\xBF\xC9\xD2\xD4\xB8\xB4\xBB\xEE"},
        {"msg_no_dead_request", "\xCA\xC7\xB7\xF1\xCA\xB9\xD3\xC3\xCC\xE6\xC9\xED\xB7\xFB\xC3\xE2\xB3\xFD\xD5\xE2\xB4\xCE"
                                "\xCB\xC0\xCD\xF6\xB5\xC4\xB3\xCD\xB7\xA3\xA3\xBF"},
        {"msg_super_no_dead_request", "\xCA\xC7\xB7\xF1\xCA\xB9\xD3\xC3\xB8\xDF\xBC\xB6\xCC\xE6\xC9\xED\xB7\xFB\xD4\xAD"
                                      "\xB5\xD8\xB8\xB4\xBB\xEE\xA3\xBF"},
        {"MSG_ITEM_GOLD", "\xBD\xF0"},
        {"MSG_ITEM_SILVER", "\xD2\xF8"},
        {"MSG_ITEM_COPPER", "\xCD\xAD"},
        {"MSG_DAY", "%d\xCC\xEC"},
        {"MSG_HOUR", "%d\xD0\xA1\xCA\xB1"},
        {"MSG_SECONDS", "%d\xC3\xEB"},
    };
    return texts;
}

// Each row has eight cells. The keyed ones leave target and cmd empty; the extended ones leave
// STRID empty and carry a command with $name$ or $objid$ in it. The order column is separate from
// the place in the file: Follow, with 20, stands before ChatPrivate, with 10.
bool WriteSampleFrameData(const std::string& dataDir, const std::string& region, std::string* error) {
    // The column names, then the "ID" row the reader starts after; the
    // entries: keyed rows for code ("builtin"), then the extended rows.
    const char* const table =
        "STRID,title,target,cmd,priv,order,bgcolor,textcolor\r\n"
        "ID,\xB1\xEA\xCC\xE2,\xB6\xD4\xCF\xF3,\xC3\xFC\xC1\xEE,\xC8\xA8\xCF\xDE,\xCB\xB3\xD0\xF2,\xB1\xB3\xBE\xB0,"
        "\xCE\xC4\xD7\xD6\r\n"
        "Follow,\xB8\xFA\xCB\xE6,,,0,20,#FF000000,#FFFFFF80\r\n"
        "ChatPrivate,\xCB\xBD\xC1\xC4,,,0,10,#FF000000,#FFFF80FF\r\n"
        // The item client's look at another player's worn equipment.
        "SeeEquipment,\xB2\xE9\xBF\xB4\xD7\xB0\xB1\xB8,,,0,40,#FF000000,#FF80FF80\r\n"
        ",\xB2\xE9\xBF\xB4 $name$,player,//look $objid$,0,50,#FF000000,#FF80FFFF\r\n"
        ",\xCE\xCA\xBA\xF2,player,//greet $name$,0,60,,\r\n"
        ",GM: $objid$,player,//kick $objid$,1,90,#FF400000,#FFFF4040\r\n";
    const std::filesystem::path path = std::filesystem::path(dataDir) / "local" / region / "table" / "popmenu.csv";
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The appended rows go straight on after the last line end, so each part has to finish its own
    // last row with a line end, or the next part's first row would run into it.
    out << table << SampleTeamPopmenuRows() << SampleBattlePopmenuRows() << SamplePetPopmenuRows();
    if (out) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}
