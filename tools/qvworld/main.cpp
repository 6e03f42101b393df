// qvworld: writes the sample world into <data dir>/scene/sample and the
// textures it is drawn with.
#include "qvworld.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qvworld DATA_DIR\n";
        return 2;
    }
    std::string error;
    if (!qvWriteSampleWorld(argv[1], &error) || !qvWriteSampleTextures(argv[1], &error)) {
        std::cerr << "qvworld: " << error << "\n";
        return 1;
    }
    return 0;
}
