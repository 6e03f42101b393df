#pragma once
// The client's own configuration files as start-up reads them, each through
// the engine's file system: the locale index ("local\local_and_language.ini",
// naming the locale folder), the user settings (the locale's
// "config\client_user_common.ini" with the user's "config.ini" over it), the
// game settings of "game_special.ini" and the version texts ("game.ver",
// "res_version.txt"). What a file gets wrong is logged and refused, the
// defaults kept. Main thread only.
#include "game_client.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qv_base {
class QvIni;
}

// The locale folder the index file names ("local\<name>\"); nothing, logged,
// when the file does not read or the name is not one folder name.
std::optional<std::string> ReadLocaleDir(qv_base::QvIni& index, const char* file);

// The locale's defaults, then the user's own file over them (a missing user
// file leaves the defaults), less the display keys the client no longer
// keeps. False, logged, when the defaults do not read.
bool ReadUserConfig(qv_base::QvIni& config, const std::string& localeDir, const char* userFile);

// The server the user settings name ([network] ServerIp, ServerPort,
// skiplogin). A port outside 1..65535 is refused (logged) for the default.
struct SClientServerSettings {
    std::string strHost;
    uint16_t wPort = CGameClient::DEFAULT_SERVER_PORT;
    int32_t nSkipLogin = 0;
};
SClientServerSettings ReadServerSettings(qv_base::QvIni& config);

// [game] of the file into the settings (a missing key keeps its value) and
// the game's name ([game] name, else the default); false, logged, when the
// file does not read. For a file that is there but damaged, damage (when
// given) gets one line for the terminal: the file and where it is damaged.
bool ReadGameSpecial(qv_base::QvIni& ini, const char* file, SGameSpecialSettings& settings, std::string& gameName,
                     std::string* damage = nullptr);
// That line for a file that is there but the ini reader fails on: the file,
// and the line and column where the reader stopped, numbered as its log text
// numbers them.
std::string DamagedFileText(const char* file);
// Replaces the process's game settings as a start with another
// "game_special.ini" would (for the tests of the systems that read them).
void SetGameSpecialSettings(const SGameSpecialSettings& settings);

// The first line of the version file with its line break, at most 199 bytes;
// empty without the file.
std::string ReadVersionLine(const char* file);
// [res_version] Version of the file; "0" without one.
std::string ReadResVersion(const char* file);
