/*
 * Hands the arguments and converting streams over standard output and error to qvActorMain.
 */
#include "qv_tool_cli.h"
#include "qvactor_app.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    return qvActorMain(args, out, err);
}
