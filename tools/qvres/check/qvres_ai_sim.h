#pragma once
// "qvres ai-sim ROW SECONDS [SEED [DIR]]": one NPC of a rebirth row of DIR
// (default data) run by its AI on the sample world's walk grid for SECONDS of
// simulated time (ticks of 500 ms, the engine's generator seeded with SEED,
// default 1), printing each state change, walk, arrival and script call with
// its time. Walks go straight at the NPC's move speed.
#include <ostream>
#include <string>

int AiSimCommand(const std::string& rowText, const std::string& secondsText, const std::string& seedText,
                 const std::string& dataDir, std::ostream& out, std::ostream& err);
