#pragma once
// The scripted server's city wars: city_war(user, area, city, guild) tells
// the user's "war" system about one city at war (command 1501, the city
// held by the named guild, the war at the next full hour, the guild the
// only attacker), names the area as the one known and active war area
// (command 1504) and opens the user's city war window on it
// ("QV_S2C_WarAreaInfoShow"). Main thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace qv_base {
class QvEventDef;
class QvLuaScript;
class QvMemPacket;
struct QvArg;
}  // namespace qv_base

// The "war" system's place in the shared game-system list (fallback when the
// client's game ini is missing).
constexpr uint8_t QVS_WAR_SYSTEM_ID = 27;
constexpr uint16_t QVS_WAR_AREA_INFO = 1501;
constexpr uint16_t QVS_WAR_AREA_LIST = 1504;

// What the city wars ask of the world.
class IQvWarHost {
public:
    virtual ~IQvWarHost() = default;
    virtual bool IsOnlineUser(int32_t id) = 0;
    // A command of the user's "war" system, its payload written by write.
    virtual bool SendWarCommand(int32_t userId, uint16_t command, const std::function<bool(qv_base::QvMemPacket&)>& write) = 0;
    // A server event to the user's "war" system.
    virtual bool SendWarEvent(int32_t userId, const qv_base::QvEventDef& event, int count, const qv_base::QvArg* args) = 0;
    // The server's calendar time in seconds.
    virtual int64_t Now() = 0;
};

class CQvWars {
public:
    explicit CQvWars(IQvWarHost& host) : m_host(host) {}
    // Binds city_war(user, area, city, guild) to the scenario.
    void Register(qv_base::QvLuaScript* scenario);
    // False for a user who is not online or an area id of 0 or less.
    bool CityWar(int32_t userId, int32_t area, const std::string& city, const std::string& guild);

private:
    IQvWarHost& m_host;
};
