#pragma once
// The client core's small fixed rules, kept free of state so they can be
// checked on their own: the version text, the window title, the server clock,
// the screenshot names and the names that become
// folder or file names. Main thread only (they touch nothing shared).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct QvSysLocalTime;

// The parts of the client's version text.
constexpr char CLIENT_VERSION_MAJOR[] = "1";
constexpr char CLIENT_VERSION_MINOR[] = "2";
constexpr char CLIENT_VERSION_BUILD[] = "1422";

// "1.2.1422.0": the version the crash handler reports.
std::string MakeClientVersion();

// The main window's title, engine code page: the game name, " | ", then the
// version line of "game.ver" when there is one, else " 1.2.1422.<resource
// version> ".
std::string MakeWindowTitle(std::string_view gameName, std::string_view versionLine, std::string_view resVersion);

// The server clock: the value received at the last sync plus the whole
// seconds since then (unsigned millisecond difference, so a wrapped tick
// still counts forward).
constexpr uint32_t ServerClockAt(uint32_t syncedValue, uint32_t syncTick, uint32_t nowTick) {
    return syncedValue + (nowTick - syncTick) / 1000u;
}

// "screenshots/DOVudeRave_YYYYMMDD_HHMMSS.jpg" for a local time; nothing when
// the time does not form a valid name.
std::optional<std::string> MakeScreenShotName(const QvSysLocalTime& time);

// A name from the user or a server as one safe path component: letters,
// digits, '-' and '_' stay, every other byte (GBK bytes, dots, separators)
// becomes %XX with upper-case hex, so the name cannot leave its folder and
// decodes back to itself. An empty name becomes "%00".
std::string EncodePathName(std::string_view name);

// The per-character settings file "misc/account/<account>/<world>/<role>/client_user.ini",
// each name encoded as above.
std::string MakeRoleSettingsPath(std::string_view account, std::string_view world, std::string_view role);
