/*
 * Runs qvPathMain on a sample world and checks the exit status together with the printed text. The
 * world is written once into a scratch folder that the tests share and only read, while each Run
 * starts with empty output streams. Short answers are compared whole; longer paths and routes are
 * tested by their first characters and by one line they must contain.
 */
#include "qvpath_app.h"

#include "qvworld.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class QvPathTool : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new qv_test::ScratchDir("qvpath");
        std::string error;
        ASSERT_TRUE(qvWriteSampleWorld(s_dir->Path().string(), &error)) << error;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // Puts the scene folder in front as the DIR argument, so the cases list just what follows it.
    // The streams are emptied first and afterwards hold the text of the latest call alone.
    int Run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        args.insert(args.begin(), (s_dir->Path() / "scene" / "sample").string());
        return qvPathMain(args, out, err);
    }

    static qv_test::ScratchDir* s_dir;
    std::ostringstream out;
    std::ostringstream err;
};

qv_test::ScratchDir* QvPathTool::s_dir = nullptr;

TEST_F(QvPathTool, AnswersCoordinateAndCellQueries) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    // Cells are 20 units wide: cell -2 2 has its centre at -2 * 20 + 10 = -30 and 2 * 20 + 10 =
    // 50, and that point leads back to the cell. Flags 0x03 share bit 0x02 with mask 0x22, so the
    // last line passes because its end cell is exempt.
    const Case cases[] = {
        {{"cell", "-30", "50"}, 0, "cell -2 2 block 0 1\n"},
        {{"cell", "-5150.5", "0"}, 0, "cell -257 0 block 0 1\n"},
        {{"world", "0", "0"}, 0, "world 10 10\n"},
        {{"world", "-2", "2"}, 0, "world -30 50\n"},
        {{"walk", "0", "-64"}, 0, "cell 0 -64 flags 0x03 blocked\n"},
        {{"walk", "-170", "190"}, 0, "cell -170 190 flags 0x41 walkable\n"},
        {{"walk", "900", "0"}, 0, "cell 900 0 not loaded, flags 0x00 walkable\n"},
        {{"line", "-98", "-80", "-98", "-50"}, 0, "passable\n"},
        {{"line", "0", "-80", "0", "-50"}, 1, "blocked\n"},
        {{"line", "0", "-80", "0", "-64", "--exempt-end", "--mask", "0x22"}, 0, "passable\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(Run(c.args), c.status) << err.str();
        EXPECT_EQ(out.str(), c.output);
    }
}

TEST_F(QvPathTool, PrintsPathsAndRoutes) {
    EXPECT_EQ(Run({"path", "10", "10", "40", "10"}), 0);
    EXPECT_EQ(out.str(), "path 2 reached\n10 10\n40 10\n");
    EXPECT_EQ(Run({"path", "-90", "-80", "-90", "-45"}), 0);
    EXPECT_EQ(out.str().rfind("path ", 0), 0u);
    EXPECT_NE(out.str().find("-90 -45\n"), std::string::npos);
    EXPECT_EQ(Run({"path", "0", "-100", "0", "-20"}), 1);   // the wall is far from its gates
    EXPECT_EQ(out.str(), "no path\n");
    EXPECT_EQ(Run({"route", "-200", "-200", "300", "300"}), 0);
    EXPECT_EQ(out.str().rfind("route\n1 ", 0), 0u);
    EXPECT_NE(out.str().find("\n9 "), std::string::npos);
}

TEST_F(QvPathTool, RefusesBadInput) {
    EXPECT_EQ(Run({"jump", "1", "2"}), 2);
    EXPECT_EQ(Run({"walk", "1"}), 2);
    EXPECT_EQ(Run({"walk", "1", "2x"}), 2);
    EXPECT_EQ(Run({"line", "1", "2", "3", "4", "--mask", "300"}), 2);
    EXPECT_EQ(Run({"path", "1", "2", "3", "4", "--steps"}), 2);
    // Each end fits a 32-bit int, but the x span of 4000000000 does not.
    EXPECT_EQ(Run({"line", "-2000000000", "0", "2000000000", "5"}), 2);
    EXPECT_EQ(Run({"cell", "1e30", "0"}), 2);
    EXPECT_EQ(Run({"world", "2147483647", "0"}), 2);
    // The last Run emptied err, so the usage text found here comes from the world query.
    EXPECT_NE(err.str().find("usage:"), std::string::npos);
    // Run would add a folder that exists, so these calls go to qvPathMain directly: an unreadable
    // world gives 1, no arguments at all give 2.
    std::ostringstream o, e;
    EXPECT_EQ(qvPathMain({(s_dir->Path() / "missing").string(), "walk", "0", "0"}, o, e), 1);
    EXPECT_NE(e.str().find("cannot read"), std::string::npos);
    EXPECT_EQ(qvPathMain({}, o, e), 2);
}

}  // namespace
