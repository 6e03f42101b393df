// qvactorgen DATA_DIR: writes the sample actors, skins, materials, textures,
// effects and the sample world's library models into DATA_DIR.
#include "actor_gen.h"
#include "creature_gen.h"
#include "model_gen.h"
#include "qv_tool_cli.h"

#include <iostream>

namespace {

constexpr std::string_view USAGE =
    "usage: qvactorgen DATA_DIR\n"
    "Writes the sample actors, skins, materials, textures and effects under\n"
    "DATA_DIR/actor and DATA_DIR/effect, the sample world's library models, and the\n"
    "creatures the presentation shows under DATA_DIR/model/actor; the\n"
    "same bytes on every run. scripts/make-data runs it with the project's data/.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    // The program's own name is dropped, so args[0] is DATA_DIR.
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    // This comes before the count check because a lone --help is also exactly one argument and
    // would otherwise be taken as DATA_DIR. A returned status ends the run with that exit code.
    if (const std::optional<int> status = qvToolFrontDoor({"qvactorgen", USAGE}, args, out, err)) return *status;
    if (args.size() != 1) {
        err << "usage: qvactorgen DATA_DIR (qvactorgen --help)\n";
        return 2;
    }
    std::vector<std::string> written;
    // The generators run in this order and the first failure skips the rest. Wrong usage exits
    // with 2, a failed write with 1, and the total is printed only when all three succeed.
    if (!qvMakeActorData(args[0], written, err) || !qvMakeModelData(args[0], written, err) ||
        !qvMakeCreatureData(args[0], written, err))
        return 1;
    out << "qvactorgen: " << written.size() << " files written under " << args[0] << "\n";
    return 0;
}
