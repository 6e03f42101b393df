// qvactorgen DATA_DIR: writes the sample actors, skins, materials, textures,
// effects and the sample world's library models into DATA_DIR.
#include "actor_gen.h"
#include "model_gen.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qvactorgen DATA_DIR\n";
        return 2;
    }
    std::vector<std::string> written;
    if (!qvMakeActorData(argv[1], written, std::cerr) || !qvMakeModelData(argv[1], written, std::cerr)) return 1;
    std::cout << "qvactorgen: " << written.size() << " files written under " << argv[1] << "\n";
    return 0;
}
