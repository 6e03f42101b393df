// qvicongen DATA_DIR: writes the window icon "icon.bmp" into DATA_DIR and the
// sample tables' item and skill icons into DATA_DIR/ui/.
#include "icon_gen.h"
#include "qv_tool_cli.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage: qvicongen DATA_DIR\n"
    "Writes the game window's icon, DATA_DIR/icon.bmp, and a picture for every\n"
    "icon the sample item and skill tables and the windows name (DATA_DIR/ui/ic_....bmp).\n"
    "scripts/make-data runs it with the project's data/.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    // A returned status means the arguments were already dealt with there, as for --help, and main
    // ends with it; an empty one lets the run go on.
    if (const std::optional<int> status = qvToolFrontDoor({"qvicongen", USAGE}, args, out, err)) return *status;
    if (args.size() != 1) {
        err << "usage: qvicongen DATA_DIR (qvicongen --help)\n";
        // Status 2 marks a wrong call, while 1 below marks a file that could not be written.
        return 2;
    }
    std::string error;
    if (!qvWriteIcon(args[0], error)) {
        err << "qvicongen: " << error << "\n";
        return 1;
    }
    int icons = 0;
    // A failure here ends the run, but the icon.bmp written before it stays in DATA_DIR.
    if (!qvWriteTableIcons(args[0], icons, error)) {
        err << "qvicongen: " << error << "\n";
        return 1;
    }
    int windowIcons = 0;
    // This list is not read from DATA_DIR, so these icons do not depend on the tables being there.
    if (!qvWriteNamedIcons(args[0], qvWindowIconNames(), windowIcons, error)) {
        err << "qvicongen: " << error << "\n";
        return 1;
    }
    out << "qvicongen: " << args[0] << "/icon.bmp, " << icons << " table icons and " << windowIcons
        << " window icons written\n";
    return 0;
}
