/*
 * Keeps the friend windows' messages as key and text pairs and appends six popup menu rows to a
 * region's table. The two parts work apart: the texts are handed out in memory and writing them is
 * left to the caller, while the rows go straight to disk and need the table's folder to exist
 * already.
 */
#include "friend_sample_data.h"

#include <filesystem>
#include <fstream>

// The list is built on the first call and later calls return the same one. In these literals a hex
// escape takes in every hex digit behind it, so a digit or a letter from A to F typed right after
// one would change the byte; a space or a % ends it.
const std::vector<std::pair<std::string, std::string>>& SampleFriendTexts() {
    // The notices take the friend's name; the row hint takes the name, the
    // state, the party, the level and the extra text, in that order.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"msg_friend_enterworld", "\xC4\xE3\xB5\xC4\xBA\xC3\xD3\xD1 %s \xC9\xCF\xCF\xDF\xC1\xCB"},
        {"msg_friend_leaveworld", "\xC4\xE3\xB5\xC4\xBA\xC3\xD3\xD1 %s \xCF\xC2\xCF\xDF\xC1\xCB"},
        {"msg_friend_title", "\xBA\xC3\xD3\xD1\xC1\xD0\xB1\xED"},
        {"msg_enemy_title", "\xB3\xF0\xC8\xCB\xC1\xD0\xB1\xED"},
        {"msg_block_title", "\xBA\xDA\xC3\xFB\xB5\xA5"},
        {"msg_friend_user_name", "\xC3\xFB\xD7\xD6"},
        {"msg_friend_user_stat", "\xD7\xB4\xCC\xAC"},
        {"msg_friend_vavudi", "\xD4\xDA\xCF\xDF"},
        {"msg_friend_offline", "\xC0\xEB\xCF\xDF"},
        {"msg_friend_user_info_flag", "%s (%s) \xC3\xC5\xC5\xC9: %s \xB5\xC8\xBC\xB6: %d %s"},
        {"msg_friend_user_info_flag1", "\xCE\xDE"},
        {"msg_friend_input_user_name", "\xC7\xEB\xCA\xE4\xC8\xEB\xBA\xC3\xD3\xD1\xB5\xC4\xC3\xFB\xD7\xD6"},
        {"msg_friend_add_friend_hint", "\xCC\xED\xBC\xD3\xBA\xC3\xD3\xD1"},
        {"msg_block_input_user_name", "\xC7\xEB\xCA\xE4\xC8\xEB\xD2\xAA\xC6\xC1\xB1\xCE\xB5\xC4\xC3\xFB\xD7\xD6"},
        {"msg_block_add_block_hint", "\xCC\xED\xBC\xD3\xBA\xDA\xC3\xFB\xB5\xA5"},
        {"msg_enemy_input_user_name", "\xC7\xEB\xCA\xE4\xC8\xEB\xB3\xF0\xC8\xCB\xB5\xC4\xC3\xFB\xD7\xD6"},
        {"msg_enemy_add_enemy_hint", "\xCC\xED\xBC\xD3\xB3\xF0\xC8\xCB"},
    };
    return texts;
}

// Each call appends the six rows again, so it should run once for a freshly written table.
bool WriteSampleFriendPopupRows(const std::string& dataDir, const std::string& region, std::string* error) {
    // Rows the friend client adds by key ("builtin"), open to every privilege.
    const char* const rows =
        "CopyName,\xB8\xB4\xD6\xC6\xC3\xFB\xD7\xD6,,,0,30,#FF000000,#FFE0E0E0\r\n"
        "AddFriend,\xBC\xD3\xCE\xAA\xBA\xC3\xD3\xD1,,,0,31,#FF000000,#FF80FF80\r\n"
        "AddBlock,\xBC\xD3\xC8\xEB\xBA\xDA\xC3\xFB\xB5\xA5,,,0,32,#FF000000,#FFC0C0C0\r\n"
        "AddEnemy,\xBC\xD3\xCE\xAA\xB3\xF0\xC8\xCB,,,0,33,#FF000000,#FFFF8080\r\n"
        "AddToMurder,\xBC\xD3\xC8\xEB\xD7\xB7\xC9\xB1,,,0,34,#FF000000,#FFFF6040\r\n"
        "AddToCallFriend,\xD5\xD9\xBB\xBD\xB4\xCB\xC8\xCB,,,0,35,#FF000000,#FF80C0FF\r\n";
    const std::filesystem::path path = std::filesystem::path(dataDir) / "local" / region / "table" / "popmenu.csv";
    // Binary mode keeps the CR LF ends as typed, and append mode leaves the rows already in the
    // table in place.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << rows;
    // A failed open leaves the stream failed and the insertion does nothing, so this test reports
    // that case too.
    if (out) return true;
    if (error) *error = "cannot append to " + path.string();
    return false;
}
