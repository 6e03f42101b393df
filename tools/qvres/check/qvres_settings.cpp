/*
 * Supplies the message keys and texts for the settings confirmation, the display mode suffixes and
 * the quality names as one fixed list.
 */
#include "qvres_settings.h"

// Built on the first call and kept until the program ends. Three texts begin with a blank, which
// separates them from a value put before them.
const std::vector<std::pair<std::string, std::string>>& SampleSettingsTexts() {
    // The countdown text takes the seconds left through the typed formatter.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"msg_game_setting_title", "\xC9\xE8\xD6\xC3\xC8\xB7\xC8\xCF"},
        {"msg_game_setting_text", "\xCA\xC7\xB7\xF1\xB1\xA3\xC1\xF4\xD0\xC2\xB5\xC4\xC9\xE8\xD6\xC3\xA3\xBF%u \xC3\xEB\xBA\xF3\xBB\xD6\xB8\xB4\xD4\xAD\xC0\xB4\xB5\xC4\xC9\xE8\xD6\xC3\xA1\xA3"},
        {"msg_game_setting_not_saved", "\xD3\xD0\xC9\xE8\xD6\xC3\xCF\xEE\xB2\xBB\xD4\xDA\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xD6\xD0\xA3\xAC\xCE\xB4\xC4\xDC\xB1\xA3\xB4\xE6\xA1\xA3"},
        {"MSG_SETTING_WIDTH_SCREEN_FLAG", " (\xBF\xED\xC6\xC1)"},
        {"MSG_SETTING_REFRESH_HZ", " \xBA\xD5\xD7\xC8"},
        {"MSG_SETTING_COLOR_FLAG", " \xCE\xBB\xC9\xAB"},
        {"MSG_SETTING_QUALITY_LOW", "\xB5\xCD"},
        {"MSG_SETTING_QUALITY_MIDDLE", "\xD6\xD0"},
        {"MSG_SETTING_QUALITY_HEIGHT", "\xB8\xDF"},
    };
    return texts;
}
