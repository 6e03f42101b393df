// qvicongen DATA_DIR: writes the window icon "icon.bmp" into DATA_DIR.
#include "icon_gen.h"
#include "qv_tool_cli.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage: qvicongen DATA_DIR\n"
    "Writes the game window's icon, DATA_DIR/icon.bmp. scripts/make-data runs it\n"
    "with the project's data/.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    if (const std::optional<int> status = qvToolFrontDoor({"qvicongen", USAGE}, args, out, err)) return *status;
    if (args.size() != 1) {
        err << "usage: qvicongen DATA_DIR (qvicongen --help)\n";
        return 2;
    }
    std::string error;
    if (!qvWriteIcon(args[0], error)) {
        err << "qvicongen: " << error << "\n";
        return 1;
    }
    out << "qvicongen: " << args[0] << "/icon.bmp written\n";
    return 0;
}
