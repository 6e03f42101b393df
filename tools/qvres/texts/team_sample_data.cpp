/*
 * Supplies the team messages and the team popup rows as fixed data in memory, leaving all file
 * access to the caller. The messages are key and text pairs, the popup rows one ready block of CSV
 * lines that can be appended as it is.
 */
#include "team_sample_data.h"

// The first three texts take one string each; the others take none. The list is built on the first
// call, and the returned reference stays valid for the rest of the run.
const std::vector<std::pair<std::string, std::string>>& SampleTeamTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"msg_team_invite_you_add_team_info", "%s \xD1\xFB\xC7\xEB\xC4\xE3\xBC\xD3\xC8\xEB\xB6\xD3\xCE\xE9\xA3\xAC\xCA\xC7\xB7\xF1\xCD\xAC\xD2\xE2\xA3\xBF"},
        {"msg_team_can_not_see_member", "\xCE\xDE\xB7\xA8\xB2\xE9\xBF\xB4\xB6\xD3\xD4\xB1 %s"},
        {"msg_team_user_offline_can_not_elevate", "%s \xB2\xBB\xD4\xDA\xCF\xDF\xA3\xAC\xCE\xDE\xB7\xA8\xCC\xE1\xC9\xFD\xCE\xAA\xB6\xD3\xB3\xA4"},
        {"msg_popmenu_same_can_not_team", "\xCD\xAC\xC3\xFB\xB5\xC4\xCD\xE6\xBC\xD2\xCE\xDE\xB7\xA8\xD7\xE9\xB6\xD3"},
        {"msg_popmenu_pick_free_mode", "\xD7\xD4\xD3\xC9\xCA\xB0\xC8\xA1"},
        {"msg_popmenu_pick_random_mode", "\xCB\xE6\xBB\xFA\xCA\xB0\xC8\xA1"},
        {"msg_popmenu_captain_mode", "\xB6\xD3\xB3\xA4\xB7\xD6\xC5\xE4"},
        {"msg_popmenu_green_mode", "\xC2\xCC\xC9\xAB"},
        {"msg_popmenu_blue_mode", "\xC0\xB6\xC9\xAB"},
        {"msg_popmenu_glod_mode", "\xBD\xF0\xC9\xAB"},
    };
    return texts;
}

// The sixth field counts up by one from row to row, from 30 for TeamSameName to 38 for
// TeamDismiss, so a row put in between means renumbering those behind it. $param1$ is plain text
// here and has to reach the table unchanged.
const char* SampleTeamPopmenuRows() {
    // The team client's entries ("builtin"), after the menu's own, the loot
    // entries naming the current setting through $param1$.
    return "TeamSameName,\xD7\xE9\xB6\xD3,,,0,30,#FF000000,#FF80FF80\r\n"
        "TeamInvite,\xD1\xFB\xC7\xEB\xD7\xE9\xB6\xD3,,,0,31,#FF000000,#FF80FF80\r\n"
        "TeamSeeMember,\xB2\xE9\xBF\xB4\xB6\xD3\xD4\xB1,,,0,32,#FF000000,#FF80FF80\r\n"
        "TeamElevate,\xCC\xE1\xC9\xFD\xCE\xAA\xB6\xD3\xB3\xA4,,,0,33,#FF000000,#FF80FF80\r\n"
        "TeamBanish,\xC7\xEB\xC0\xEB\xB6\xD3\xCE\xE9,,,0,34,#FF000000,#FF80FF80\r\n"
        "TeamLeave,\xC0\xEB\xBF\xAA\xB6\xD3\xCE\xE9,,,0,35,#FF000000,#FF80FF80\r\n"
        "TeamChangePickMode,\xCA\xB0\xC8\xA1\xC4\xA3\xCA\xBD\xA3\xBA$param1$,,,0,36,#FF000000,#FF80FF80\r\n"
        "TeamChangePickLevel,\xCA\xB0\xC8\xA1\xC6\xB7\xD6\xCA\xA3\xBA$param1$,,,0,37,#FF000000,#FF80FF80\r\n"
        "TeamDismiss,\xBD\xE2\xC9\xA2\xB6\xD3\xCE\xE9,,,0,38,#FF000000,#FF80FF80\r\n";
}
