/*
 * Loads the client's start-up files through QvIni or the engine's file system and turns their
 * texts into checked values. The folder from ReadLocaleDir is the prefix ReadUserConfig builds its
 * first path from, and the ini that ReadUserConfig fills is the one ReadServerSettings should be
 * given, so these three run in that order. The game settings and version texts depend on none of
 * them. Nothing is kept here between calls: results go into the caller's objects, and a null
 * logger just drops the messages.
 */
#include "client_config.h"

#include "qv_file.h"
#include "qv_ini.h"
#include "qv_log.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace qv_base;

namespace {

// Stands in when [game] name is missing or empty, so a successful ReadGameSpecial does not leave
// the game nameless.
constexpr char DEFAULT_GAME_NAME[] = "zo vazaze";
// Dropped from [Graph] once both user files are merged. The fuzz program checks the same seven
// names from a list of its own, so a change here needs one there.
constexpr const char* REMOVED_GRAPH_KEYS[] = {"ScreenWidth",    "ScreenHeight",  "ColorDepth",   "RefreshRate",
                                              "TextureQuality", "EffectQuality", "ShadowQuality"};

// A decimal int of an item's text; false (value unchanged) when missing or not a number.
bool ReadIntItem(QvIni& ini, const char* section, const char* key, int32_t& out) {
    const char* text = ini.GetString(section, key);
    if (!text) return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // strtol leaves end at the start when it finds no digits: "abc" is refused, while "12abc"
    // gives 12.
    if (end == text) return false;
    out = int32_t(value);
    return true;
}

}  // namespace

std::optional<std::string> ReadLocaleDir(QvIni& index, const char* file) {
    QvLog* log = GetLogger();
    if (!index.LoadFromFile(file)) {
        if (log) log->Error("load local\\local_and_language.ini failed!\n");
        return std::nullopt;
    }
    const char* locale = index.GetString("path", "path");
    if (!locale) return std::nullopt;
    // The locale name becomes part of every path the client reads: a name
    // that would leave the data folder is refused.
    if (!*locale || std::strpbrk(locale, "/\\:") || std::strcmp(locale, "..") == 0 || std::strcmp(locale, ".") == 0) {
        if (log) log->Error("local\\local_and_language.ini: locale name '%s' is not a folder name\n", locale);
        return std::nullopt;
    }
    // The closing backslash lets callers append a file name directly: locale "en" gives
    // "local\en\". The fuzz program cuts the name out by these exact lengths.
    return std::string("local\\") + locale + "\\";
}

bool ReadUserConfig(QvIni& config, const std::string& localeDir, const char* userFile) {
    const std::string common = localeDir + "config\\client_user_common.ini";
    if (!config.LoadFromFile(common.c_str(), nullptr, nullptr, true)) {
        if (QvLog* log = GetLogger()) {
            log->Error("%s FAILED\n", common.c_str());
            if (*config.GetErrorText()) log->Error("%s\n", config.GetErrorText());
        }
        return false;
    }
    (void)config.Merge(userFile);   // missing: the locale defaults alone
    // Done after the merge because either file can bring these keys; removing them earlier would
    // let the user's file put them back.
    for (const char* key : REMOVED_GRAPH_KEYS) config.RemoveItem("Graph", key);
    return true;
}

SClientServerSettings ReadServerSettings(QvIni& config) {
    SClientServerSettings out;
    const char* host = config.GetString("network", "ServerIp");
    // A std::string must not be built from null, so a missing key becomes an empty host.
    out.strHost = host ? host : "";
    // Read into 32 bits so the range test sees the number as written: 70000 cut to 16 bits would
    // be 4464 and pass as a port.
    int32_t port = out.wPort;
    if (config.GetInt("network", "ServerPort", &port)) {
        // A port that does not fit the wire's 16 bits would name another server.
        if (port >= 1 && port <= 65535) {
            out.wPort = uint16_t(port);
        } else if (QvLog* log = GetLogger()) {
            // wPort is still the default here, so the message names the port that will be used.
            log->Error("config: ServerPort %d is not a port; %d is used\n", int(port), int(out.wPort));
        }
    }
    (void)config.GetInt("network", "skiplogin", &out.nSkipLogin);
    return out;
}

std::string DamagedFileText(const char* file) {
    // The reader reports the place to its error hook; read again to keep it.
    class CIniDamagePlace final : public QvIni {
    public:
        void OnError(const char* docName, const char* message, int32_t line, int32_t column, const char* excerpt,
                     int32_t caret) override {
            m_nLine = line;
            m_nColumn = column;
            // The base hook still runs, so the second read reports the error as the first did.
            QvIni::OnError(docName, message, line, column, excerpt, caret);
        }
        // -1 means no place was reported; the text then ends at "is damaged".
        int32_t m_nLine = -1;
        int32_t m_nColumn = -1;
    };
    CIniDamagePlace probe;
    std::string text = std::string(file) + " is damaged";
    if (!probe.LoadFromFile(file) && probe.m_nLine >= 0) {
        text += " at line " + std::to_string(probe.m_nLine) + ", column " + std::to_string(probe.m_nColumn);
    }
    return text;
}

bool ReadGameSpecial(QvIni& ini, const char* file, SGameSpecialSettings& s, std::string& gameName,
                     std::string* damage) {
    QvLog* log = GetLogger();
    if (!ini.LoadFromFile(file)) {
        QvFile* files = qvGetEngineFileSystem();
        // A failed load does not tell a missing file from a damaged one, so existence is asked
        // separately. For a missing file damage stays untouched.
        if (!files || !files->FileExists(file)) {
            if (log) log->Error("Can not find the game special file.\r\n");
            return false;
        }
        // There, but not read: the reader's text names the file, and for a
        // damaged one the line.
        const std::string text = DamagedFileText(file);
        if (log) log->Error("%s\n", text.c_str());
        if (log && *ini.GetErrorText()) log->Error("%s\n", ini.GetErrorText());
        if (damage) *damage = text;
        return false;
    }
    // GetBool stands before the logger test so that the setting is read even without a logger.
    if (ini.GetBool("game", "PkEnable", &s.bPkEnable) && log)
        log->Info("PK is %s\n", s.bPkEnable ? "ENABLED" : "DISABLED");
    ini.GetBool("game", "PointShopSwitch", &s.bPointShopSwitch);
    ini.GetBool("game", "TradePoint", &s.bTradePoint);
    ini.GetBool("game", "DeleteCharacter", &s.bDeleteCharacter);
    ReadIntItem(ini, "game", "PkAddPerPerson", s.nPkAddPerPerson);
    ReadIntItem(ini, "game", "PkYellow", s.nPkYellow);
    ReadIntItem(ini, "game", "PkRed", s.nPkRed);
    ReadIntItem(ini, "game", "PkDisableAction", s.nPkDisableAction);
    ReadIntItem(ini, "game", "PkProtectLevel", s.nPkProtectLevel);
    ReadIntItem(ini, "game", "PkProtectBuff", s.nPkProtectBuff);
    ReadIntItem(ini, "game", "ChatImageNum", s.nChatImageNum);
    ini.GetBool("game", "UserChatColor", &s.bUserChatColor);
    ini.GetBool("game", "UserChatFlash", &s.bUserChatFlash);
    ini.GetBool("game", "HealthyPlay", &s.bHealthyPlay);
    // atof gives 0 for a text that is not a number, whereas ReadIntItem keeps the old value.
    if (const char* text = ini.GetString("game", "NimbusMaxRate")) s.fNimbusMaxRate = float(std::atof(text));
    ini.GetBool("game", "TrumpDmgLevelSwitch", &s.bTrumpDmgLevelSwitch);
    ReadIntItem(ini, "game", "TrumpMaxUpdateLevelDelta", s.nTrumpMaxUpdateLevelDelta);
    ReadIntItem(ini, "game", "TrumpValueLevel", s.nTrumpValueLevel);
    ini.GetBool("game", "TrumpNimbusLock", &s.bTrumpNimbusLock);
    const char* name = ini.GetString("game", "name");
    gameName = name && *name ? name : DEFAULT_GAME_NAME;
    return true;
}

std::string ReadVersionLine(const char* file) {
    QvFile* files = qvGetEngineFileSystem();
    QvArchive* archive = files ? files->OpenRead(file, 0) : nullptr;
    if (!archive) return {};
    char line[200] = {};
    const int32_t size = archive->GetSize();
    // Leaves the last byte of the buffer zero. A 500-byte file is read for 199 bytes; an empty one
    // is not read at all.
    const int32_t want = int32_t(size < 199 ? size : 199);
    const int32_t got = want > 0 ? archive->Serialize(line, want) : 0;
    files->Close(archive);
    // A negative count from a failed read is taken as 0 and gives an empty text.
    std::string text(line, size_t(got > 0 ? got : 0));
    // The first line, its line break kept.
    const size_t end = text.find('\n');
    // The test matters: npos + 1 wraps to 0 and would empty a line that has no break.
    if (end != std::string::npos) text.resize(end + 1);
    return text;
}

std::string ReadResVersion(const char* file) {
    QvIni resVersion;
    if (resVersion.LoadFromFile(file)) {
        // "0" stands for an unread file or a missing key; any other text is returned as it is,
        // unchecked.
        if (const char* v = resVersion.GetString("res_version", "Version")) return v;
    }
    return "0";
}
