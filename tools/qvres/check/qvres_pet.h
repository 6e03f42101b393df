#pragma once
// "qvres pet ID [DIR [REGION]]": a tameable NPC row of a data folder as a pet:
// its tame type, foods and pet skills, the "table/pet.csv" row of its tame
// type, and the record a player who tames it gets.
#include <ostream>
#include <string>

int ShowPet(const std::string& idText, const std::string& dataDir, const std::string& region, std::ostream& out,
            std::ostream& err);
