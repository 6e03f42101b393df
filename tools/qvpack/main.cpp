// qvpack: the resource pack tool (see qvpack_app.h for the commands).
#include "qv_tool_cli.h"
#include "qvpack_app.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    return qvPackMain(args, out, err);
}
