// qvitem: prints item forms given as hex and their tooltips, and writes the
// sample item tables.
#include "qv_tool_cli.h"
#include "qvitem_app.h"
#include "qvitem_tip.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    qvItemSetTipCommand(&qvItemTip);
    return qvItemMain(args, out, err);
}
