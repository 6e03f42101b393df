/*
 * Checks the command-line screening with a table of argument lists, and the console stream by
 * comparing the bytes that reach a string stream. The stream objects live in inner scopes or as
 * temporaries, because their destruction passes on an unfinished last line.
 */
#include "qv_tool_cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr std::string_view kSwitches[] = {"--mode", "--from"};
const QvToolCommandLine kLine{"qvdemo", "usage: qvdemo [--mode N] DIR\n", kSwitches};

struct FrontDoorCase {
    std::vector<std::string> args;
    // nullopt means the program goes on; both texts are empty in those rows.
    std::optional<int> status;
    std::string out;
    std::string err;
};

TEST(QvToolFrontDoor, AnswersHelpAndUnknownSwitchesAndLetsTheRestThrough) {
    const FrontDoorCase cases[] = {
        {{"--help"}, 0, "usage: qvdemo [--mode N] DIR\n", ""},
        {{"data", "-h"}, 0, "usage: qvdemo [--mode N] DIR\n", ""},
        {{"--bogus", "--help"}, 0, "usage: qvdemo [--mode N] DIR\n", ""},  // help wins wherever it stands
        {{"--bogus"}, 2, "", "qvdemo: unknown switch '--bogus' (qvdemo --help lists them)\n"},
        {{"data", "-x"}, 2, "", "qvdemo: unknown switch '-x' (qvdemo --help lists them)\n"},
        {{"--modes=3"}, 2, "", "qvdemo: unknown switch '--modes=3' (qvdemo --help lists them)\n"},
        {{"--mode", "3", "data"}, std::nullopt, "", ""},
        {{"--mode=3", "data"}, std::nullopt, "", ""},
        {{"data", "-5", "-.5", "-"}, std::nullopt, "", ""},  // numbers and "-" are operands
        {{}, std::nullopt, "", ""},
    };
    for (const FrontDoorCase& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(qvToolFrontDoor(kLine, c.args, out, err), c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(out.str(), c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(err.str(), c.err) << testing::PrintToString(c.args);
    }
}

TEST(QvConsoleStream, ConvertsEngineTextForAUtf8TerminalOnly) {
    const std::string gbk = "\xd6\xd0\xce\xc4";  // two Chinese characters in GBK
    // The same two characters, three bytes each here against two in GBK.
    const std::string utf8 = "\xe4\xb8\xad\xe6\x96\x87";
    {
        std::ostringstream target;
        {
            QvConsoleStream stream(target, "UTF-8");
            stream << "a " << gbk << "\n" << "tail " << gbk;  // the last line has no newline
            // Only the finished line has arrived; the tail waits for a newline, a flush or the
            // stream's end.
            EXPECT_EQ(target.str(), "a " + utf8 + "\n");
        }
        EXPECT_EQ(target.str(), "a " + utf8 + "\ntail " + utf8);
    }
    {
        std::ostringstream target;
        { QvConsoleStream(target, "GB18030") << gbk << "\n"; }
        // GB18030 contains GBK, so such a terminal can take the bytes unchanged.
        EXPECT_EQ(target.str(), gbk + "\n");
    }
    {
        // A cut sequence stays as it is and the text goes on.
        std::ostringstream target;
        { QvConsoleStream(target, "UTF-8") << "x\xd6" << "\n"; }
        // 0xD6 opens a two-byte GBK character, and a newline is no valid second byte.
        EXPECT_EQ(target.str(), "x\xd6\n");
    }
}

}  // namespace
