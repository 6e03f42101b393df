// qvsound DATA_DIR: writes the sample sounds and music of the data set.
#include "qv_tool_cli.h"
#include "qvsound_app.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage: qvsound DATA_DIR\n"
    "Writes the sample sound effects under DATA_DIR/audio/ and the music under\n"
    "DATA_DIR/music/ (WAV and Ogg Vorbis from tones and noise with fixed seeds),\n"
    "printing each file. scripts/make-data runs it with the project's data/.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    // The program name in argv[0] is skipped, so args[0] is the first real argument.
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    // A returned status means the call is already settled, so main ends with it; an empty optional
    // lets the run go on.
    if (const std::optional<int> status = qvToolFrontDoor({"qvsound", USAGE}, args, out, err)) return *status;
    if (args.size() != 1) {
        err << "usage: qvsound DATA_DIR (qvsound --help)\n";
        // Bad usage gives 2, which keeps it apart from the 1 WriteSampleSounds returns when a file
        // fails.
        return 2;
    }
    return qvsound::WriteSampleSounds(args[0], out);
}
