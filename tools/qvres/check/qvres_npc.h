#pragma once
// "qvres npc ID [DIR [REGION]]": an NPC row of a data folder as the game sets
// it up: the row's main columns, the dialogue entries its "Func" makes (or the
// keyword that fails) and the interaction mask and dialogue a sample player
// standing beside it gets.
#include <ostream>
#include <string>

int ShowNpc(const std::string& idText, const std::string& dataDir, const std::string& region, std::ostream& out,
            std::ostream& err);
