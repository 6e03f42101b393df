// qvminimap: writes the sample world's scene, region and area tables, its
// minimap (information, tiles, mask, icons) and the area music.
#include "qv_tool_cli.h"
#include "qvminimap.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage: qvminimap DATA_DIR\n"
    "Writes the region tables of the sample scenes with their NPC files, the sample\n"
    "world's area, PK area and region tables, its minimap (scene/sample/sample.xml,\n"
    "minimap/sample/ tiles painted from the walk cells, minimap/minimapmask.tga and\n"
    "the four mark icons) and two area tunes in music/; the same bytes on every run.\n"
    "The sample world (scene/sample) is written first when it is missing.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    // A status means the front door has already dealt with the call, so the program ends with it;
    // an empty result lets the run go on.
    if (const std::optional<int> status = qvToolFrontDoor({"qvminimap", USAGE}, args, out, err)) return *status;
    if (args.size() != 1) {
        err << "usage: qvminimap DATA_DIR (qvminimap --help)\n";
        return 2;
    }
    std::string error;
    // The exit status tells the failures apart: 1 when something could not be read or written,
    // with the reason on the error stream, and 2 above for a wrong number of arguments.
    if (!qvWriteSampleMinimap(args[0], &error)) {
        err << "qvminimap: " << error << "\n";
        return 1;
    }
    return 0;
}
