// qvitem_sample: the data generator of the sample item tables, run as
// `qvitem_sample <data dir>` by the data build.
#include "qvitem_app.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qvitem_sample DATA_DIR\n";
        return 2;
    }
    return qvItemMain({"sample", argv[1]}, std::cout, std::cerr);
}
