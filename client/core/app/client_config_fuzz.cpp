// Reads arbitrary texts as the client's own configuration files, cut at lines
// "--" into the locale index, the locale's user defaults, the user's
// "config.ini", "game_special.ini", "game.ver" and "res_version.txt", read
// from memory in start-up order. What is taken must be usable: a locale
// folder that stays one folder, a server port that is one, no removed
// display key left, a version line of at most one line and 199 bytes.
#include "client_config.h"

#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"
#include "qv_ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum EPiece { INDEX, USER_DEFAULTS, USER, SPECIAL, VERSION, RES_VERSION, PIECE_COUNT };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_fuzz::MemoryFileSystem files;
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, PIECE_COUNT);
    auto piece = [&](EPiece which) { return size_t(which) < pieces.size() ? pieces[which] : std::string(); };
    files.files["index.ini"] = piece(INDEX);
    files.files["config.ini"] = piece(USER);
    files.files["game_special.ini"] = piece(SPECIAL);
    files.files["game.ver"] = piece(VERSION);
    files.files["res_version.txt"] = piece(RES_VERSION);

    qv_base::QvIni index;
    const std::optional<std::string> localeDir = ReadLocaleDir(index, "index.ini");
    if (localeDir) {
        const std::string name = localeDir->substr(6, localeDir->size() - 7);
        if (localeDir->rfind("local\\", 0) != 0 || localeDir->back() != '\\' || name.empty() || name == "." ||
            name == ".." || name.find_first_of("/\\:") != std::string::npos) {
            qv_fuzz::Fail("client config fuzz", "the locale folder is not one folder");
        }
        files.files[*localeDir + "config\\client_user_common.ini"] = piece(USER_DEFAULTS);
        qv_base::QvIni user;
        if (ReadUserConfig(user, *localeDir, "config.ini")) {
            for (const char* key : {"ScreenWidth", "ScreenHeight", "ColorDepth", "RefreshRate", "TextureQuality",
                                    "EffectQuality", "ShadowQuality"}) {
                if (user.GetString("Graph", key) != nullptr)
                    qv_fuzz::Fail("client config fuzz", "a removed display key is kept");
            }
            const SClientServerSettings server = ReadServerSettings(user);
            if (server.wPort == 0) qv_fuzz::Fail("client config fuzz", "the server port is 0");
        }
    }
    qv_base::QvIni special;
    SGameSpecialSettings settings;
    std::string gameName;
    if (ReadGameSpecial(special, "game_special.ini", settings, gameName) && gameName.empty()) {
        qv_fuzz::Fail("client config fuzz", "the game has no name");
    }
    const std::string line = ReadVersionLine("game.ver");
    if (line.size() > 199) qv_fuzz::Fail("client config fuzz", "the version line is longer than its buffer");
    const size_t end = line.find('\n');
    if (end != std::string::npos && end + 1 != line.size())
        qv_fuzz::Fail("client config fuzz", "the version line holds more than one line");
    if (ReadResVersion("res_version.txt").empty() && piece(RES_VERSION).find("Version") == std::string::npos) {
        qv_fuzz::Fail("client config fuzz", "a missing resource version is not 0");
    }
    return 0;
}
