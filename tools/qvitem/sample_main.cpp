// qvitem_sample: the data generator of the sample item tables, run as
// `qvitem_sample <data dir>` by the data build.
#include "qv_tool_cli.h"
#include "qvitem_app.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage: qvitem_sample DATA_DIR\n"
    "Writes the sample item tables and \"config/item.lua\" under DATA_DIR (what\n"
    "qvres check loads). scripts/make-data runs it with the project's data/.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    if (const std::optional<int> status = qvToolFrontDoor({"qvitem_sample", USAGE}, args, out, err)) return *status;
    if (args.size() != 1) {
        err << "usage: qvitem_sample DATA_DIR (qvitem_sample --help)\n";
        return 2;
    }
    return qvItemMain({"sample", args[0]}, out, err);
}
