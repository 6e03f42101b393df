#pragma once
// The sample data of the guild system: "guild_building.csv" in the locale
// folder (the gate, the hall as class 2, a forge and a market with friend
// NPCs, needs and costs), "config/guild.lua" with the guild settings, the
// texts of the guild rules and the guild's NPCs (a steward with the guild
// entries, the building NPCs with the territory views); the check that loads
// them as the guild system does, and "qvres guild-building ID".
#include "qvres_app.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Key and text (GBK) of every message the guild rules and views show.
const std::vector<std::pair<std::string, std::string>>& SampleGuildTexts();

// The guild's NPC rows: table id, name (GBK) and the "Func" keywords.
struct SGuildSampleNpc {
    int32_t id;
    const char* name;
    const char* funcs;
};
const std::vector<SGuildSampleNpc>& SampleGuildNpcs();
constexpr int32_t SAMPLE_GUILD_NPC = 71;        // the steward: guild, bank, territory entries
constexpr int32_t SAMPLE_GUILD_HALL_NPC = 72;   // the hall's NPC

// Writes the building table and the settings script; false with the reason.
bool WriteSampleGuildData(const std::string& dataDir, std::string* error);
// Loads the building table and the settings as the guild system does.
bool CheckGuildData(const SResDirs& dirs);
// Prints building class ID with its needs and its costs per level. Exit
// status: 0, 1 (no such class or the files fail), 2 (an id that is not a number).
int ShowGuildBuilding(const std::string& id, const std::string& dataDir, const std::string& region,
                      std::ostream& out, std::ostream& err);
