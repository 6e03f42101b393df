/*
 * Builds the sample chat tables as CSV text in memory and writes them under the data folder.
 * WriteSampleChatTables lays out the rows, ChatCsv joins them into text, and WriteChatTable makes
 * the folders and writes the bytes. The chat window's own tables and pictures come last, from
 * WriteSampleChatWindowData. The first failure ends the run of writes, and its reason goes back
 * through error. SampleChatTexts stands apart: it touches no file and hands out a fixed list of
 * keys and texts.
 */
#include "chat_sample_data.h"

#include "chat_window_sample_data.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Rows of cells; no sample cell holds a comma, a quote or a line end.
std::string ChatCsv(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (const std::vector<std::string>& row : rows) {
        // The comma goes before each cell but the first, so the cells 1, hug and / become
        // "1,hug,/" with no trailing comma. An empty cell still gets its comma, which keeps the
        // later cells in their columns.
        for (size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + row[i];
        text += "\r\n";
    }
    return text;
}

bool WriteChatTable(const std::string& root, const std::string& relative, const std::string& text,
                    std::string* error) {
    const std::filesystem::path path = std::filesystem::path(root) / relative;
    // This overload reports through ec instead of throwing. ec is not read: a folder that could
    // not be made shows when the file in it fails to open.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Binary mode keeps the line ends as ChatCsv made them; text mode on Windows would turn "\r\n"
    // into "\r\r\n". Truncating drops the tail of a longer file from an earlier run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    if (out) return true;
    if (error) *error = "cannot write " + path.string();
    return false;
}

}  // namespace

// The list is filled on the first call and shared by later ones, so callers get a reference to one
// list and not a fresh copy. The hex escapes are GBK byte pairs; both bytes of a character have to
// change together.
const std::vector<std::pair<std::string, std::string>>& SampleChatTexts() {
    // The chat client's refusals and hints.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"msg_chat_content_too_long", "\xB7\xA2\xD1\xD4\xC4\xDA\xC8\xDD\xB9\xFD\xB3\xA4"},
        {"msg_chat_speak_too_quick", "\xCB\xB5\xBB\xB0\xCC\xAB\xBF\xEC\xC1\xCB\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF3\xD4\xD9\xCB\xB5"},
        {"msg_chat_level_too_low", "\xB5\xC8\xBC\xB6\xB2\xBB\xD7\xE3\xA3\xAC\xB2\xBB\xC4\xDC\xD4\xDA\xB4\xCB\xC6\xB5\xB5\xC0\xB7\xA2\xD1\xD4"},
        {"msg_chat_world_need_item", "\xC3\xBB\xD3\xD0\xBF\xC9\xD4\xDA\xCA\xC0\xBD\xE7\xC6\xB5\xB5\xC0\xB7\xA2\xD1\xD4\xB5\xC4\xB5\xC0\xBE\xDF"},
        {"msg_not_private_target", "\xC3\xBB\xD3\xD0\xD1\xA1\xD4\xF1\xB6\xD4\xCF\xF3"},
        {"msg_can_not_zoom_in", "\xC1\xC4\xCC\xEC\xBF\xF2\xD2\xD1\xBE\xAD\xD7\xEE\xB4\xF3"},
        {"msg_can_not_zoom_out", "\xC1\xC4\xCC\xEC\xBF\xF2\xD2\xD1\xBE\xAD\xD7\xEE\xD0\xA1"},
        {"msg_can_use_mouse_to_choice", "\xBF\xC9\xD2\xD4\xD3\xC3\xCA\xF3\xB1\xEA\xD1\xA1\xD4\xF1\xD2\xBB\xB8\xF6\xCD\xE6\xBC\xD2"},
    };
    return texts;
}

bool WriteSampleChatTables(const std::string& dataDir, const std::string& region, std::string* error) {
    // The channels: nearby speech, team, guild, private, system, world and
    // the loudspeaker (rationed). A shortcut typed in a line (with its blank)
    // sends the line on that channel.
    const std::string channels = ChatCsv({
        {"ID", "MinTime", "MinLevel", "ContentLength", "Color", "NetFlag", "SendDisplayPrefix",
         "ReceiveDisplayPrefix", "UIFlag", "Shortcut1", "Shortcut2", "UiName", "UiFilterName", "SwitchShortcut1",
         "SwitchShortcut2"},
        {"1", "1", "0", "200", "ffffffff", "1", "\xB8\xBD\xBD\xFC", "[\xB8\xBD\xBD\xFC]", "near", "/s ", "/S ",
         "layWorld.frChannel.btNear", "layWorld.frChannelFilter.cbNear", "/s", "/S"},
        {"2", "0", "0", "200", "ff7fd4ff", "2", "\xB6\xD3\xCE\xE9", "[\xB6\xD3\xCE\xE9]", "team", "/t ", "/T ",
         "layWorld.frChannel.btTeam", "layWorld.frChannelFilter.cbTeam", "/t", "/T"},
        {"3", "0", "0", "200", "ff66ff66", "3", "\xB0\xEF\xBB\xE1", "[\xB0\xEF\xBB\xE1]", "guild", "/g ", "/G ",
         "layWorld.frChannel.btGuild", "layWorld.frChannelFilter.cbGuild", "/g", "/G"},
        {"4", "0", "0", "200", "ffff80ff", "5", "\xCB\xBD\xC1\xC4", "[\xCB\xBD\xC1\xC4]", "private", "/w ", "/W ",
         "layWorld.frChannel.btPrivate", "layWorld.frChannelFilter.cbPrivate", "", ""},
        {"5", "0", "0", "1024", "ffffd700", "7", "\xCF\xB5\xCD\xB3", "[\xCF\xB5\xCD\xB3]", "system", "", "", "",
         "layWorld.frChannelFilter.cbSystem", "", ""},
        {"6", "10", "10", "120", "ffffa040", "10", "\xCA\xC0\xBD\xE7", "[\xCA\xC0\xBD\xE7]", "world", "/y ", "/Y ",
         "layWorld.frChannel.btWorld", "layWorld.frChannelFilter.cbWorld", "/y", "/Y"},
        {"7", "30", "20", "80", "ffff4040", "14", "\xC0\xAE\xB0\xC8", "[\xC0\xAE\xB0\xC8]", "speaker", "/l ", "/L ",
         "layWorld.frChannel.btSpeaker", "layWorld.frChannelFilter.cbSpeaker", "/l", "/L"},
    });
    // The emotes: "/" and the word, or "\" with the language's prefix and
    // the word; "$N" is the speaker, "$n" the talk target.
    const std::string emotions = ChatCsv({
        {"ID", "Target", "Prefix1"},
        {"1", "hug", "/"},
        {"2", "bow", "/"},
        {"3", "wave", "/"},
        {"4", "laugh", "/"},
        {"5", "cry", "/"},
        {"6", "salute", "/"},
    });
    // Paired with the emotes above by ID: row 1 is the text of hug, row 6 that of salute, so a new
    // emote needs a row in both tables. Rows 1, 2 and 6 name the talk target through $n; wave,
    // laugh and cry mention the speaker alone.
    const std::string replaces = ChatCsv({
        {"ID", "Content", "Prefix"},
        {"1", "$N\xD3\xB5\xB1\xA7\xC1\xCB$n\xA1\xA3", "e"},
        {"2", "$N\xCF\xF2$n\xBE\xCF\xB9\xAA\xA1\xA3", "e"},
        {"3", "$N\xCF\xF2\xB4\xF3\xBC\xD2\xBB\xD3\xCA\xD6\xA1\xA3", "e"},
        {"4", "$N\xB9\xFE\xB9\xFE\xB4\xF3\xD0\xA6\xA1\xA3", "e"},
        {"5", "$N\xBF\xDE\xC1\xCB\xC6\xF0\xC0\xB4\xA1\xA3", "e"},
        {"6", "$N\xCF\xF2$n\xB1\xA7\xC8\xAD\xD0\xD0\xC0\xF1\xA1\xA3", "e"},
    });
    // Words masked in chat and in the names of characters, guilds and teams:
    // posing as the staff or the game, and selling cheats, boosting and
    // private servers, in Latin letters and in Chinese.
    const char* const words[] = {
        "GM", "ADMIN", "\xB9\xDC\xC0\xED\xD4\xB1", "GAMEMASTER", "SYSTEM", "\xBF\xCD\xB7\xFE", "\xB9\xD9\xB7\xBD",
        "\xCD\xE2\xB9\xD2", "\xB4\xFA\xC1\xB7", "\xCB\xBD\xB7\xFE", "idiot", "moron", "cheat", "goldseller",
    };
    // The heading goes in as an ordinary row, so ChatCsv needs no special case for it.
    std::vector<std::vector<std::string>> banned = {{"ID", "Banned"}};
    // IDs count from 1 while i counts from 0: GM gets 1 and goldseller, the fourteenth word, gets
    // 14. A word put in the middle shifts the IDs after it.
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) banned.push_back({std::to_string(i + 1), words[i]});

    const std::string local = "local/" + region + "/";
    // Only the emote texts and the banned words go under the region. The channels and emotes are
    // common, so a run for a second region rewrites the same common files.
    return WriteChatTable(dataDir, "local/common/gs_chat/channel_info.csv", channels, error) &&
           WriteChatTable(dataDir, "local/common/gs_chat/emotion_replace.csv", emotions, error) &&
           WriteChatTable(dataDir, local + "language/replace_text.csv", replaces, error) &&
           WriteChatTable(dataDir, local + "banned_chat_and_name.csv", ChatCsv(banned), error) &&
           WriteSampleChatWindowData(dataDir, error);
}
