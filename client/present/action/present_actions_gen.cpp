// qvpresent_actions_gen DATA_DIR: writes the action presentation's sample
// actors and critical-hit sound into DATA_DIR (its skill rows reach the
// skill table through qvres_sample).
#include "present_actions_data.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::cout << "usage: qvpresent_actions_gen DATA_DIR\n"
                     "Writes the missile, path and area effect actors of the action presentation's sample skill rows\n"
                     "(model/actor/) and audio/ActBao.wav; qvres_sample writes the rows into the skill table.\n";
        return argc == 2 ? 0 : 2;
    }
    std::vector<std::string> written;
    if (!MakePresentActionData(argv[1], written, std::cerr)) return 1;
    std::cout << "qvpresent_actions_gen: " << written.size() << " files written under " << argv[1] << "\n";
    return 0;
}
