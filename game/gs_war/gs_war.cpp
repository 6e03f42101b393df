#include "gs_war.h"

#include "gs_config.h"
#include "gs_npc_entry_registry.h"
#include "qv_mem_packet.h"

#include <cstdio>

QV_EVENT_MAP_NONE(CGameSystemWar);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameSystemWar, CGameSystemImp, 0);

namespace {
CGameSystemWar* g_pWar = nullptr;
}  // namespace

CGameSystemWar* GetWarSystem() { return g_pWar; }
void SetWarSystem(CGameSystemWar* system) { g_pWar = system; }

bool CWarEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    return gs_config::CommandEntryText("msg_war_hlink", KEYWORD, buffer, size);
}

void RegisterWarEntries() {
    (void)RegisterNpcEntry(CWarEntry::KEYWORD, [] { return std::make_unique<CWarEntry>(); });
}

namespace {

// The wire order of the time fields (indexes into anTime): years, day of the
// year, day of the week, second, month, minute (between the third value and
// the day of the month), then day of the month, daylight saving, hour.
constexpr int32_t TIME_FIRST[] = {5, 7, 6, 0, 4, 1};
constexpr int32_t TIME_SECOND[] = {3, 8, 2};
// A guild's least size on the wire: its id and a name of only its zero.
constexpr int32_t GUILD_MIN_BYTES = 8 + 2 + 1;

bool ReadGuilds(qv_base::QvMemPacket& packet, std::vector<CGameSystemWar::SWarGuild>& guilds) {
    guilds.clear();
    uint32_t count = 0;
    if (!packet.ReadValue(count)) return false;
    const int32_t left = packet.GetByteLimit() - packet.GetBytePos();
    if (count > CGameSystemWar::SWarAreaInfo::MAX_GUILDS || int64_t(count) * GUILD_MIN_BYTES > int64_t(left))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        CGameSystemWar::SWarGuild guild;
        const char* name = nullptr;
        if (!packet.ReadValue(guild.llId) || !packet.ReadString(name)) return false;
        guild.strName = name;
        guilds.push_back(std::move(guild));
    }
    return true;
}

bool WriteGuilds(qv_base::QvMemPacket& packet, const std::vector<CGameSystemWar::SWarGuild>& guilds) {
    if (!packet.WriteValue(uint32_t(guilds.size()))) return false;
    for (const CGameSystemWar::SWarGuild& guild : guilds)
        if (!packet.WriteValue(guild.llId) || !packet.WriteString(guild.strName.c_str())) return false;
    return true;
}

}  // namespace

bool CGameSystemWar::SWarAreaInfo::Read(qv_base::QvMemPacket& packet) {
    const char* text = nullptr;
    const auto readText = [&](std::string& out) {
        if (!packet.ReadString(text)) return false;
        out = text;
        return true;
    };
    if (!packet.ReadValue(nValue1) || !readText(strCityName) || !packet.ReadValue(llMasterGuildId) ||
        !readText(strMasterGuildName) || !packet.ReadValue(llMasterId) || !readText(strMasterName) ||
        !packet.ReadValue(nValue2) || !packet.ReadValue(nValue3))
        return false;
    for (int32_t field : TIME_FIRST)
        if (!packet.ReadValue(anTime[field])) return false;
    for (int32_t field : TIME_SECOND)
        if (!packet.ReadValue(anTime[field])) return false;
    if (!packet.ReadValue(nValue4)) return false;
    // Each list starts empty, so a short packet never leaves the last record's guilds.
    vecAttackers.clear();
    vecDefenders.clear();
    vecApplicants.clear();
    return ReadGuilds(packet, vecAttackers) && ReadGuilds(packet, vecDefenders) && ReadGuilds(packet, vecApplicants);
}

bool CGameSystemWar::SWarAreaInfo::Write(qv_base::QvMemPacket& packet) const {
    if (!packet.WriteValue(nValue1) || !packet.WriteString(strCityName.c_str()) || !packet.WriteValue(llMasterGuildId) ||
        !packet.WriteString(strMasterGuildName.c_str()) || !packet.WriteValue(llMasterId) ||
        !packet.WriteString(strMasterName.c_str()) || !packet.WriteValue(nValue2) || !packet.WriteValue(nValue3))
        return false;
    for (int32_t field : TIME_FIRST)
        if (!packet.WriteValue(anTime[field])) return false;
    for (int32_t field : TIME_SECOND)
        if (!packet.WriteValue(anTime[field])) return false;
    return packet.WriteValue(nValue4) && WriteGuilds(packet, vecAttackers) && WriteGuilds(packet, vecDefenders) &&
           WriteGuilds(packet, vecApplicants);
}

std::string CGameSystemWar::SWarAreaInfo::FormatWarTime() const {
    char text[64];
    // Widened so that no field from the wire overflows the sums.
    std::snprintf(text, sizeof text, "%lld-%lld-%d %d:%02d", static_cast<long long>(anTime[5]) + 1900,
                  static_cast<long long>(anTime[4]) + 1, anTime[3], anTime[2], anTime[1]);
    return text;
}
