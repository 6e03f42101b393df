#pragma once
// The war system ("war") as the shared game logic asks it: the war-flag
// checks of the expressions and the creature questions (whether a creature
// stands in a war area during war time, and the NPC AI's target question).
// The base answers are the client's base form: no war anywhere. The class is
// registered as abstract (only the client's subclass is made by name). Its
// owner installs it (borrowed); null means absent. Also the NPC entry that
// offers city war ("war"). Main thread only.
#include "game_system.h"
#include "interactive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CGameCreature;
class CGameUser;

class CGameSystemWar : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemWar)

public:
    static constexpr const char* SYSTEM_NAME = "war";
    // Reads nothing.
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    // The client's subclass gives these; the base does nothing.
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    virtual bool CanCreateWarFlag(CGameUser*) { return true; }
    virtual int32_t CreateWarFlag(CGameUser*) { return 0; }
    // The creature question the NPC AI's target choice asks; 0 in the base.
    virtual int32_t QueryCreature(const CGameCreature*) { return 0; }
    // The creature stands in a war area while its war runs.
    virtual bool IsInWarTimeArea(const CGameCreature*) { return false; }
    // A war for that zone (the low 16 bits of a scene area's id) runs now.
    virtual bool IsWarZone(int32_t zone) { return IsZoneAtWar(zone); }
    // The war area that holds the zone (the first known one) is at war.
    virtual bool IsZoneAtWar(int32_t /*zone*/) { return false; }
    // The war area is at war now.
    virtual bool IsAreaAtWar(int32_t /*area*/) { return false; }

    // A guild of a city war's lists.
    struct SWarGuild {
        int64_t llId = 0;
        std::string strName;
    };
    // What the server tells of one city's war (command 1501): the city and
    // its master, the war time as broken-down calendar fields, and the
    // attacker, allowed-defender and defender-applicant guilds.
    struct SWarAreaInfo {
        // The longest list a record may carry (each guild takes at least
        // 11 bytes: its id and a one-byte name).
        static constexpr uint32_t MAX_GUILDS = 4096;
        int32_t nValue1 = 0;
        std::string strCityName;
        int64_t llMasterGuildId = 0;
        std::string strMasterGuildName;
        int64_t llMasterId = 0;
        std::string strMasterName;
        int32_t nValue2 = 0;
        // Calendar order: second, minute, hour, day of the month, month
        // (0 to 11), years since 1900, day of the week, day of the year,
        // daylight-saving flag.
        int32_t anTime[9] = {};
        int32_t nValue3 = 0;
        int32_t nValue4 = 0;
        std::vector<SWarGuild> vecAttackers;
        std::vector<SWarGuild> vecDefenders;
        std::vector<SWarGuild> vecApplicants;

        // Reads the record in its wire order (the time fields travel in
        // their own order). Each list is emptied, then filled in packet
        // order; a count larger than the bytes left can hold, or a guild
        // that cannot be read, ends the read there (false) with the guilds
        // read before it kept.
        bool Read(qv_base::QvMemPacket& packet);
        // Writes the same order; false when the packet is full.
        bool Write(qv_base::QvMemPacket& packet) const;
        // The war time as "2008-10-27 20:05" (month and day unpadded, the
        // minute in two digits).
        std::string FormatWarTime() const;
    };
};
CGameSystemWar* GetWarSystem();
void SetWarSystem(CGameSystemWar* system);

// The NPC entry "war": offers city war in the NPC's talk window.
class CWarEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "war";
    CWarEntry() : CEntry("", true) {}
    // One line linked to "String:war:NA?NA=0"; false, an empty text written,
    // when it does not fit the buffer; a buffer of size 0 is left alone.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    bool CanAutoSelect() override { return true; }
};

// Files "war" in the NPC entry registry.
void RegisterWarEntries();
