// qvsound DATA_DIR: writes the sample sounds and music of the data set.
#include "qvsound_app.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qvsound DATA_DIR\n";
        return 2;
    }
    return qvsound::WriteSampleSounds(argv[1], std::cout);
}
