// qvres_sample: the data generator of the sample resource tables, run as
// `qvres_sample <data dir>` by the data build.
#include "res_sample_data.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: qvres_sample DATA_DIR\n";
        return 2;
    }
    std::string error;
    if (!WriteSampleResTables(argv[1], &error)) {
        std::cerr << "qvres_sample: " << error << "\n";
        return 1;
    }
    return 0;
}
