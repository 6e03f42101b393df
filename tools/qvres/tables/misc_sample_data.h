#pragma once
// The sample data of the misc and demo clients: each new character's default
// shortcuts (the actor table's "AddShortcut"), the demo presets and map
// points, and the message texts of a shortcut of an unknown kind.
#include <string>
#include <utility>
#include <vector>

// The "AddShortcut" cell of actor row id: the party's first skills, a misc
// action and a potion.
std::string SampleDefaultShortcuts(int id);

struct SSampleTable {
    std::string name;   // under the common folder, "table/demo.csv"
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> rows;
};
// "table/demo.csv" (three presets) and "table/demo_point.csv" (three points
// in the sample world).
const std::vector<SSampleTable>& SampleDemoTables();

const std::vector<std::pair<std::string, std::string>>& SampleMiscTexts();
