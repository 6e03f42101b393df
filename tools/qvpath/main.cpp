// qvpath: path-finding queries on a world folder (see qvpath_app.h).
#include "qv_tool_cli.h"
#include "qvpath_app.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    return qvPathMain(args, out, err);
}
