#pragma once
// qvres's chat and csv pieces: the sample chat settings script, its check
// (the "Frequency" list the shared chat system reads) and `qvres csv`, which
// shows a game csv table as its loader sees it.
#include "qvres_app.h"

#include <ostream>
#include <string>
#include <vector>

// Writes local/common/config/chat.lua under the data folder; false with the
// reason in error when it cannot be written.
bool WriteSampleChatConfig(const std::string& dataDir, std::string* error);

// Starts and stops a chat system on the folders and prints its frequency
// settings; false (the reason logged) when they do not load or are empty.
bool CheckChatSettings(const SResDirs& dirs, std::ostream& out);

// qvres csv FILE KEY [CATEGORY]: args without the command. Exit status.
int QvResCsv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
