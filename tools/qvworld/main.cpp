// qvworld: writes the sample world into <data dir>/scene/sample and the
// textures it is drawn with.
#include "qv_tool_cli.h"
#include "qvworld.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage: qvworld DATA_DIR\n"
    "Writes the sample world (3 x 3 blocks of hills, a lake, trees and rocks) into\n"
    "DATA_DIR/scene/sample and the textures it is drawn with; the same bytes on every\n"
    "run (fixed seeds), and says what it wrote (and when DATA_DIR had to be made).\n"
    "scripts/make-data runs it with the project's data/.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    // A status means the command line has been dealt with and the program ends with it; an empty
    // optional lets the run go on.
    if (const std::optional<int> status = qvToolFrontDoor({"qvworld", USAGE}, args, out, err)) return *status;
    // Exactly one argument is accepted. None or two end with status 2, which keeps a wrong call
    // apart from a failed write, status 1.
    if (args.size() != 1) {
        err << "usage: qvworld DATA_DIR (qvworld --help)\n";
        return 2;
    }
    // A mistyped folder would otherwise be made without a word.
    std::error_code ec;
    // Asked before the writers run, because they create missing folders and the answer would then
    // be yes for a mistyped path too. The error_code overload reports a failed lookup without
    // throwing.
    const bool existed = std::filesystem::exists(args[0], ec);
    std::string error;
    // The textures are tried only once the world is written, so error holds the reason of the
    // first step that failed.
    if (!qvWriteSampleWorld(args[0], &error) || !qvWriteSampleTextures(args[0], &error)) {
        err << "qvworld: " << error << "\n";
        return 1;
    }
    const std::filesystem::path root(args[0]);
    if (!existed) out << "qvworld: made " << root.string() << " (it did not exist)\n";
    out << "qvworld: wrote the sample world to " << (root / "scene" / "sample").string() << " and its textures to "
        << (root / "scene" / "texture" / "terrain").string() << ", " << (root / "sky").string() << ", "
        << (root / "water").string() << ", " << (root / "scene" / "ortex").string() << " and "
        << (root / "sneditor_light.tga").string() << "\n";
    return 0;
}
