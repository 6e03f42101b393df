// qvpack: the resource pack tool (see qvpack_app.h for the commands).
#include "qvpack_app.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return qvPackMain(args, std::cout, std::cerr);
}
