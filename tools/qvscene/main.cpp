// qvscene: writes the renderable side of the sample world into <data dir>/scene/sample.
#include "qv_object.h"
#include "qv_tool_cli.h"
#include "qvscene.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage: qvscene DATA_DIR\n"
    "Writes the renderable side of the sample world (the scene graph's sky, terrain,\n"
    "water and object files) into DATA_DIR/scene/sample; the same bytes on every run.\n"
    "scripts/make-data runs it with the project's data/.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    // Skips argv[0], so args[0] is DATA_DIR when exactly one argument was given.
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    // A status here ends the run with that exit code before the argument count is checked, so it
    // must stay ahead of that test.
    if (const std::optional<int> status = qvToolFrontDoor({"qvscene", USAGE}, args, out, err)) return *status;
    if (args.size() != 1) {
        err << "usage: qvscene DATA_DIR (qvscene --help)\n";
        return 2;
    }
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    std::string error;
    // Exit code 1 means the writing failed and error says why; a wrong argument count gives 2, so
    // a script can tell them apart.
    if (!qvWriteSampleScene(args[0], &error)) {
        err << "qvscene: " << error << "\n";
        return 1;
    }
    return 0;
}
