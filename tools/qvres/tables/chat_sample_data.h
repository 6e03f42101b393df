#pragma once
// Writes the sample chat tables under a data folder, at the paths the chat
// client reads them from: local/common/gs_chat/channel_info.csv (the
// channels with their colours, prefixes and typed shortcuts) and
// emotion_replace.csv (the emote commands), local/<region>/language/
// replace_text.csv (each emote's text, line by line with the emotes) and
// local/<region>/banned_chat_and_name.csv (the words masked in chat and
// names). Fixed content, GBK texts.
#include <string>
#include <utility>
#include <vector>

// False with the reason in error when a file cannot be written.
bool WriteSampleChatTables(const std::string& dataDir, const std::string& region, std::string* error);
// The chat client's message texts (key, GBK text) for the sample message table.
const std::vector<std::pair<std::string, std::string>>& SampleChatTexts();
