// qvres_sample: the data generator of the sample resource tables, run as
// `qvres_sample <data dir>` by the data build.
#include "qv_tool_cli.h"
#include "qvres_chat.h"
#include "res_sample_data.h"
#include "skill_sample_data.h"
#include "world_map_sample_data.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage: qvres_sample DATA_DIR\n"
    "Writes the sample resource, skill and effect tables and the chat settings\n"
    "(config/chat.lua) under DATA_DIR/local/ (what qvres check loads), and the\n"
    "world map's tables, pictures, marks, model, sounds and layout. scripts/make-data runs it with the project's data/.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    // Drops the program's own name, so args[0] below is the data folder.
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    if (const std::optional<int> status = qvToolFrontDoor({"qvres_sample", USAGE}, args, out, err)) return *status;
    // Comes after the front door has had its chance to answer. A wrong count gives status 2, so a
    // caller can tell misuse from a failed write, which gives 1.
    if (args.size() != 1) {
        err << "usage: qvres_sample DATA_DIR (qvres_sample --help)\n";
        return 2;
    }
    std::string error;
    // The chain stops at the first writer that fails, so error holds that writer's reason.
    // Whatever the earlier writers put on disk stays there.
    if (!WriteSampleResTables(args[0], &error) || !WriteSampleSkillTables(args[0], SAMPLE_RES_REGION, &error) ||
        !WriteSampleChatConfig(args[0], &error) || !WriteSampleWorldMapData(args[0], &error)) {
        err << "qvres_sample: " << error << "\n";
        return 1;
    }
    return 0;
}
