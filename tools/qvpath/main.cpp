// qvpath: path-finding queries on a world folder (see qvpath_app.h).
#include "qvpath_app.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return qvPathMain(args, std::cout, std::cerr);
}
