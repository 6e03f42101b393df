#pragma once
// CNpcTrafficEntry: the dialogue entry of a travel NPC. Its rich text lists
// the destinations of the NPC's station (its npc.csv "TrafficStation"): per
// destination a link "String:traffic:Station?from=F&to=T" on the station's
// name, the fare in gold, silver and copper and the level range, red when the
// viewer's level is outside it. An NPC with a "Home" writes nothing. Station
// names and language texts are escaped; a text too long for the caller's
// buffer is refused whole (logged), never cut into broken markup. The entry
// reads the traffic manager it was made with (borrowed). Main thread only.
#include "interactive.h"

#include <cstdint>
#include <string>

class CTrafficManager;

class CNpcTrafficEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "traffic";
    static constexpr uint32_t OUT_OF_LEVEL_COLOR = 0xffe01111;
    using TextLookup = const char* (*)(const char* key);

    explicit CNpcTrafficEntry(const CTrafficManager* manager) : CEntry(KEYWORD, true), m_pManager(manager) {}
    // False (buffer untouched) when the viewer is no user, the NPC has no row,
    // its station or a destination has none, or the text does not fit.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;

    // The text of a station's destinations for a viewer of that level; false
    // when the station or a destination has no row. Language texts come from
    // the lookup (the language tables unless given).
    static bool BuildText(const CTrafficManager& manager, uint32_t station, int32_t userLevel, std::string& out,
                          TextLookup lookup = nullptr);

private:
    const CTrafficManager* m_pManager;
};

// Registers the "traffic" keyword of NPC rows' "Func" lists, its entries
// reading that manager (borrowed; it must outlive the registration).
void RegisterTrafficEntry(const CTrafficManager* manager);
// The manager the "traffic" entries read (the last registered), or null.
const CTrafficManager* GetTrafficEntryManager();
