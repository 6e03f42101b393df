/*
 * Appends six key,text rows, each ended by a line feed, to a region's message table.
 */
#include "loot_client_sample_data.h"

#include <filesystem>
#include <fstream>

bool WriteSampleLootClientTexts(const std::string& dataDir, const std::string& region, std::string* error) {
    const std::filesystem::path path = std::filesystem::path(dataDir) / "local" / region / "language" / "message.csv";
    // The assignment question takes two strings, while MSG_LIFESKILL_ERR takes an integer and then
    // a string; swapping them would break the formatting.
    const std::string messages =
        "msg_mail_const_gold,\xBD\xF0\n"
        "msg_mail_const_silver,\xD2\xF8\n"
        "msg_mail_const_bronze,\xCD\xAD\n"
        "msg_loot_body_title,\xB7\xD6\xC5\xE4\xCE\xEF\xC6\xB7\n"
        "msg_loot_body_assign_item,\xC8\xB7\xB6\xA8\xB0\xD1%s\xB7\xD6\xC5\xE4\xB8\xF8%s\xC2\xF0\xA3\xBF\n"
        "MSG_LIFESKILL_ERR,\xD0\xE8\xD2\xAA%d\xBC\xB6\xB5\xC4%s\n";
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(messages.data(), std::streamsize(messages.size()));
    // A missing language folder ends up here as well, since the open fails and the write is then
    // skipped.
    if (out) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}
