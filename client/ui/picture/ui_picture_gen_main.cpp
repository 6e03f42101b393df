// vireo_uigen DATA_DIR: writes the pictures of the client's screens into DATA_DIR/ui.
#include "qv_tool_cli.h"
#include "ui_picture_gen.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage: vireo_uigen DATA_DIR\n"
    "Writes the pictures of the client's screens (ky_004, frm_PinBg, frm_Pin, the\n"
    "login boards login_logo1 and login_logo2 as BMP files, the control parts\n"
    "ui_parts as a TGA) into DATA_DIR/ui, and the help's table, pages, scripts\n"
    "and default setting. scripts/make-data runs it with the\n"
    "project's data/.\n"
    "  -h, --help     this text\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    QvConsoleStream out(std::cout);
    QvConsoleStream err(std::cerr);
    // Runs before the argument count is checked, because a lone --help would otherwise pass as
    // DATA_DIR. A returned status ends the program with that value; an empty one lets it go on.
    if (const std::optional<int> status = qvToolFrontDoor({"vireo_uigen", USAGE}, args, out, err)) return *status;
    if (args.size() != 1) {
        err << "usage: vireo_uigen DATA_DIR (vireo_uigen --help)\n";
        // Exit status 2 marks a wrong call, 1 a failed write.
        return 2;
    }
    std::string error;
    // The help data is attempted only once the pictures have succeeded, so error holds the reason
    // of the one step that failed. Files already written are not removed here.
    if (!UiWritePictures(args[0], error) || !UiWriteHelpData(args[0], error)) {
        err << "vireo_uigen: " << error << "\n";
        return 1;
    }
    out << "vireo_uigen: the screens' pictures written into " << args[0] << "/ui\n";
    return 0;
}
