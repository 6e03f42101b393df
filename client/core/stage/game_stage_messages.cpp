/*
 * Keeps one constant table that pairs a stage name and a message number with the message's name,
 * and hands it out whole or searches it. The number alone is no key, since the same number can
 * belong to several stages.
 */
#include "game_stage_messages.h"

#include <cstring>

namespace {

constexpr SStageMessage STAGE_MESSAGES[] = {
    {"gs_start", 1001, "s2c_login_ret"},
    {"gs_start", 5001, "a2c_login_ret"},
    {"gs_start", 5005, "a2c_login_start"},
    {"gs_start", MSG_SYS_CLOSE_REASON, "sys_close_reason"},
    {"gs_select_char", 5001, "a2c_login_ret"},
    {"gs_select_char", 5003, "a2c_select_world_ret"},
    {"gs_select_char", 5002, "a2c_game_server_list"},
    {"gs_select_char", 5004, "a2c_redir"},
    {"gs_select_char", 1001, "s2c_login_ret"},
    {"gs_select_char", 1002, "s2c_list_char"},
    {"gs_select_char", 1003, "s2c_enter_game"},
    {"gs_select_char", MSG_SYS_CLOSE_REASON, "sys_close_reason"},
    {"gs_select_char", 1021, "s2c_waiting"},
    {"gs_create_char", 1006, "s2c_create_char_ret"},
    {"gs_create_char", MSG_SYS_CLOSE_REASON, "sys_close_reason"},
    {"gs_game", 1013, "s2c_event"},
    {"gs_game", 1014, "s2c_sys_event"},
    {"gs_game", 1, "game_system"},
    {"gs_game", 1015, "s2c_serialize_mode"},
    {"gs_game", 1016, "s2c_ghttp"},
    {"gs_game", 1017, "s2c_shortcut"},
    {"gs_game", MSG_SYS_CLOSE_REASON, "sys_close_reason"},
    {"gs_game", 1018, "s2c_moveto"},
    {"gs_game", 1019, "s2c_action_begin"},
    {"gs_game", 1020, "s2c_bulletin"},
    {"gs_game", 110, "s2c_data_change"},
    {"gs_game", 1022, "s2c_update_team"},
};

}  // namespace

// The span views a constant static array, so it stays valid for the whole run and nobody has to
// free it.
std::span<const SStageMessage> GetStageMessages() { return STAGE_MESSAGES; }

// Compares the number first, so strcmp runs only on rows that share it. Looking up 3 for
// "gs_create_char" passes the rows of two other stages before it matches; 1003 for "gs_game" gives
// null.
const SStageMessage* FindStageMessage(const char* stage, int32_t id) {
    if (!stage) return nullptr;
    for (const SStageMessage& message : STAGE_MESSAGES)
        if (message.nId == id && std::strcmp(message.szStage, stage) == 0) return &message;
    return nullptr;
}
