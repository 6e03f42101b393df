#pragma once
// qvres: the resource table tool. Commands:
//   check DIR [REGION]   load every table of the data folder DIR (the tables
//                        under DIR/local/REGION/ and DIR/local/common/, region
//                        "cn" by default) in the start-up order and print each
//                        problem with its file, line and column; exit status 1
//                        when there is one.
//   sample DIR           write the sample tables under DIR.
//   dungeon ID [DIR]     print the dungeon class ID of DIR with its script.
//   skill ID [DIR [REGION]]  print a skill or effect row's parameters.
//   csv FILE KEY [CATEGORY]  print a game csv table as its loader sees it.
//   npc ID [DIR [REGION]]    print an NPC row, its entries and its mask for
//                        a sample player (qvres_npc.h).
// Output goes to the given streams; the tool keeps no state between calls.
#include <ostream>
#include <string>
#include <vector>

int qvResMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The three directories the client hands the load for a data folder and region.
struct SResDirs {
    std::string language;
    std::string local;
    std::string common;
};
SResDirs ResDirsFor(const std::string& dataDir, const std::string& region);
