/*
 * Lets a scenario script put a city at war and show it to one user. The Lua binding checks its
 * arguments and hands them to CityWar, which sends the war record, then the area list, then the
 * event that opens the window. Each step runs only if the one before was sent, so false can also
 * mean that the user got part of it.
 */
#include "qvserver_war.h"

#include "gs_war.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_mem_packet.h"
#include "qv_script.h"

#include <lua.h>

#include <ctime>

using qv_base::QvArg;

namespace {

// The scenario's guild: a fixed id, so that a client can tell it.
constexpr int64_t SCENARIO_GUILD_ID = 9001;

// city_war(user, area, city, guild) -> true when told.
int LuaCityWar(lua_State* state) {
    auto* wars = static_cast<CQvWars*>(lua_touserdata(state, lua_upvalueindex(1)));
    const double user = lua_isnumber(state, 1) ? lua_tonumber(state, 1) : 0;
    const double area = lua_isnumber(state, 2) ? lua_tonumber(state, 2) : 0;
    const char* city = lua_isstring(state, 3) ? lua_tostring(state, 3) : nullptr;
    const char* guild = lua_isstring(state, 4) ? lua_tostring(state, 4) : nullptr;
    // The casts run only once the range checks pass, as a double outside int32_t has no defined
    // conversion. An area of 0.5 passes here, becomes 0 and is refused by CityWar.
    const bool done = wars != nullptr && city != nullptr && guild != nullptr && user > 0 && user < 2147483648.0 &&
                      area > 0 && area < 2147483648.0 && wars->CityWar(int32_t(user), int32_t(area), city, guild);
    lua_pushboolean(state, done ? 1 : 0);
    return 1;
}

}  // namespace

void CQvWars::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario != nullptr ? scenario->GetState() : nullptr;
    if (state == nullptr) return;
    // The closure keeps a bare pointer that Lua does not own, so this object must outlive every
    // call of city_war.
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaCityWar, 1);
    lua_setglobal(state, "city_war");
}

bool CQvWars::CityWar(int32_t userId, int32_t area, const std::string& city, const std::string& guild) {
    if (area <= 0 || !m_host.IsOnlineUser(userId)) return false;
    CGameSystemWar::SWarAreaInfo info;
    info.nValue1 = area;
    info.strCityName = city;
    info.llMasterGuildId = SCENARIO_GUILD_ID;
    info.strMasterGuildName = guild;
    info.strMasterName = guild;
    // The next full hour, as a broken-down calendar time.
    const std::time_t at = std::time_t((m_host.Now() / 3600 + 1) * 3600);
    // The division drops the part hour and the added 1 moves on: 7199 gives 7200, while exactly
    // 7200 gives 10800. The fields are in UTC.
    std::tm parts{};
    (void)gmtime_r(&at, &parts);
    const int32_t fields[9] = {parts.tm_sec, parts.tm_min, parts.tm_hour, parts.tm_mday, parts.tm_mon,
                               parts.tm_year, parts.tm_wday, parts.tm_yday, parts.tm_isdst};
    for (int i = 0; i < 9; ++i) info.anTime[i] = fields[i];
    // The attacker's id is 9002, one past the holder's, which keeps the two sides distinct.
    info.vecAttackers = {{SCENARIO_GUILD_ID + 1, guild + " raiders"}};
    info.vecDefenders = {{SCENARIO_GUILD_ID, guild}};
    if (!m_host.SendWarCommand(userId, QVS_WAR_AREA_INFO, [&info](qv_base::QvMemPacket& out) { return info.Write(out); }))
        return false;
    // One known and active area: the city's.
    const bool listed = m_host.SendWarCommand(userId, QVS_WAR_AREA_LIST, [area](qv_base::QvMemPacket& out) {
        return out.WriteValue(uint32_t(1)) && out.WriteValue(area) && out.WriteValue(uint32_t(1)) && out.WriteValue(area);
    });
    const QvArg args[] = {QvArg(area)};
    return listed && m_host.SendWarEvent(userId, g_evQV_S2C_WarAreaInfoShow, 1, args);
}
