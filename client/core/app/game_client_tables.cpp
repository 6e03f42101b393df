/*
 * Builds finished strings from fixed version parts, caller-supplied text and a local time, reading
 * nothing but its arguments and constants. A bad time yields no screenshot name rather than a
 * wrong one. A role's settings path sends account, world and role through EncodePathName, so the
 * slashes in the result are the ones the path builder adds itself.
 */
#include "game_client_tables.h"

#include "qv_sys.h"

#include <cstdio>

std::string MakeClientVersion() {
    // At most 19 characters, the bound the version text has always had.
    constexpr size_t VERSION_ROOM = 19;
    std::string text = std::string(CLIENT_VERSION_MAJOR) + "." + CLIENT_VERSION_MINOR + "." + CLIENT_VERSION_BUILD + ".0";
    if (text.size() > VERSION_ROOM) text.resize(VERSION_ROOM);
    return text;
}

std::string MakeWindowTitle(std::string_view gameName, std::string_view versionLine, std::string_view resVersion) {
    std::string title(gameName);
    title += " | ";
    // The line goes in unchanged, line break included. Without one, the space added here follows
    // the separator's own, so "G" and "17" give "G |  1.2.1422.17 " with two spaces.
    if (!versionLine.empty()) {
        title += versionLine;
    } else {
        title += " ";
        title += CLIENT_VERSION_MAJOR;
        title += ".";
        title += CLIENT_VERSION_MINOR;
        title += ".";
        title += CLIENT_VERSION_BUILD;
        title += ".";
        title += resVersion;
        title += " ";
    }
    return title;
}

std::optional<std::string> MakeScreenShotName(const QvSysLocalTime& t) {
    // These ranges hold the fields to their printed widths, so the name is 42 characters and fits
    // the buffer; second 60 admits a leap second.
    const bool valid = t.year >= 0 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
                       t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
                       t.second <= 60;
    if (!valid) return std::nullopt;
    char name[64];
    const int n = std::snprintf(name, sizeof(name), "screenshots/DOVudeRave_%04d%02d%02d_%02d%02d%02d.jpg", t.year,
                                t.month, t.day, t.hour, t.minute, t.second);
    if (n <= 0 || size_t(n) >= sizeof(name)) return std::nullopt;
    return std::string(name, size_t(n));
}

std::string EncodePathName(std::string_view name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    // An empty component would put two slashes together and lose a folder level.
    if (name.empty()) return "%00";
    std::string out;
    out.reserve(name.size() * 3);
    for (const char c : name) {
        // Unsigned first: byte 0xD5 must give the indexes 13 and 5, "%D5", while a negative char
        // would index before HEX.
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '_';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += HEX[b >> 4];
            out += HEX[b & 15];
        }
    }
    return out;
}

std::string MakeRoleSettingsPath(std::string_view account, std::string_view world, std::string_view role) {
    return "misc/account/" + EncodePathName(account) + "/" + EncodePathName(world) + "/" + EncodePathName(role) +
           "/client_user.ini";
}
