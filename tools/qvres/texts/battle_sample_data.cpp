/*
 * Holds fixed GBK texts for duels, PK mode, the guild war and the murder windows, and two popup
 * menu rows. Nothing is written here: each function hands out constant data that stays valid for
 * the whole run.
 */
#include "battle_sample_data.h"

// The %s and %d must stay as they are, since they mark where a value goes in. A hex escape takes
// in every hex digit after it: "\xB0PK" works because P is none, but a digit or a letter from A to
// F there would need a split literal.
const std::vector<std::pair<std::string, std::string>>& SampleBattleTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"MSG_DUEL_INVITE", "%s \xCF\xF2\xC4\xE3\xB7\xA2\xC6\xF0\xC7\xD0\xB4\xE8\xA3\xAC\xCA\xC7\xB7\xF1\xBD\xD3\xCA\xDC\xA3\xBF"},
        {"MSG_DUEL_TITLE_INVITE", "\xC7\xD0\xB4\xE8\xD1\xFB\xC7\xEB"},
        {"MSG_DUEL_AGREE", "%s \xBD\xD3\xCA\xDC\xC1\xCB\xC4\xE3\xB5\xC4\xC7\xD0\xB4\xE8\xD1\xFB\xC7\xEB"},
        {"MSG_DUEL_DISAGREE", "%s \xBE\xDC\xBE\xF8\xC1\xCB\xC4\xE3\xB5\xC4\xC7\xD0\xB4\xE8\xD1\xFB\xC7\xEB"},
        {"MSG_DUEL_BEGIN", "\xC7\xD0\xB4\xE8\xB5\xB9\xBC\xC6\xCA\xB1\xA3\xBA%d"},
        {"MSG_DUEL_OVER", "\xC7\xD0\xB4\xE8\xBD\xE1\xCA\xF8"},
        {"MSG_DUEL_CANCELED", "\xC7\xD0\xB4\xE8\xC8\xA1\xCF\xFB"},
        {"MSG_PK_MODE_IS", "\xB5\xB1\xC7\xB0PK\xC4\xA3\xCA\xBD\xA3\xBA%s"},
        {"MSG_PK_RED_DROP_TIP", "\xC4\xE3\xB5\xC4\xC9\xB1\xC6\xF8\xB9\xFD\xD6\xD8\xA3\xAC\xCB\xC0\xCD\xF6\xCA\xB1\xBF\xC9\xC4\xDC\xB5\xF4\xC2\xE4\xD7\xB0\xB1\xB8"},
    };
    return texts;
}

// Both rows have eight fields and end in CRLF, with no header row, so they can be added to an
// existing table.
const char* SampleBattlePopmenuRows() {
    // The player's own menu names the mode in force through $param1$; the
    // duel entry comes last on other players' menus.
    return "BattlePkMode,PK\xC4\xA3\xCA\xBD\xA3\xBA$param1$,,,0,0,#FF000000,#FFFFC080\r\n"
           "BattleDuel,\xC7\xD0\xB4\xE8,,,0,100,#FF000000,#FFFF8080\r\n";
}

// The last key has the auction prefix, but WriteSampleAuctionClientTexts does not supply it.
const std::vector<std::pair<std::string, std::string>>& SampleWarTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"msg_war_guild_flag", "\xC6\xEC\xD6\xC4"},
        {"msg_war_guild_name", "\xB0\xEF\xC5\xC9\xC3\xFB\xB3\xC6"},
        {"msg_war_guild_state", "\xD7\xB4\xCC\xAC"},
        {"msg_war_reg", "\xB1\xA8\xC3\xFB"},
        {"msg_war_reg_attacker_ok", "\xD2\xD1\xB1\xA8\xC3\xFB\xB9\xA5\xB3\xC7"},
        {"msg_war_master_allow", "\xD4\xCA\xD0\xED\xCA\xD8\xB3\xC7"},
        {"msg_war_master", "\xB3\xC7\xD6\xF7\xB0\xEF\xC5\xC9"},
        {"msg_war_is_allowed", "\xD2\xD1\xD4\xCA\xD0\xED"},
        {"msg_war_is_notallowed", "\xCE\xB4\xD4\xCA\xD0\xED"},
        {"msg_war_cancel_reg_ask", "\xC8\xB7\xB6\xA8\xD2\xAA\xC8\xA1\xCF\xFB\xB3\xC7\xD5\xBD\xB1\xA8\xC3\xFB\xC2\xF0\xA3\xBF"},
        {"msg_auc_const_none", "\xCE\xDE"},
    };
    return texts;
}

// Neither text has a placeholder, so both can be shown as they are.
const std::vector<std::pair<std::string, std::string>>& SampleMurderTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"msg_murder_condition9", "\xC7\xEB\xCC\xEE\xD0\xB4\xD0\xFC\xC9\xCD\xBD\xF0\xB6\xEE"},
        {"msg_murder_condition10", "\xC7\xEB\xCC\xEE\xD0\xB4\xD0\xFC\xC9\xCD\xB6\xD4\xCF\xF3\xB5\xC4\xC3\xFB\xD7\xD6"},
    };
    return texts;
}
