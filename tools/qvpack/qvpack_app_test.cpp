/*
 * Drives qvPackMain from end to end on real files in a scratch directory and judges it by exit
 * status, by the text on its two streams and by what then lies on disk. The fixture enters the
 * directory before a test and leaves it afterwards, so the relative paths in the commands, the
 * file helpers and the checks all mean the same place. Packs mostly come from the tool's own
 * create command; names it would refuse are put in through the library, and damage is made by
 * patching the bytes of a finished pack. Run empties both streams first, so a check sees the last
 * command's messages.
 */
#include "qvpack_app.h"

#include "qv_file_ansi.h"
#include "qv_md5.h"
#include "qv_pack_manager.h"
#include "qv_pack_registry.h"
#include "qv_pack_test_util.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using qv_test::Bytes;
using qv_test::ReadFileBytes;
using qv_test::WriteFile;

// Gives the digest column that list should print. It is taken over the plain content, and the
// tests expect the same value in all three modes, so the digest does not depend on how an entry is
// stored.
std::string Md5Hex(const std::string& text) {
    qv_base::QvMD5 md5;
    md5.HashBuffer(text.data(), text.size());
    return md5.GetHexString();
}

// Each test runs in a scratch directory of its own, as the tool runs in the
// directory whose files it packs.
class QvPackTool : public testing::Test {
protected:
    // The old directory is saved before the change, so TearDown, which gtest also runs after a
    // fatal failure here, has somewhere to go back to. The ASSERT keeps the test body from running
    // in the wrong directory.
    void SetUp() override {
        m_old = fs::current_path();
        ASSERT_TRUE(qv_base::QvFileAnsi::GetInstance().ChangeDir(m_dir.string().c_str()));
    }
    // Runs before the members are destroyed, so the process has left the scratch directory by the
    // time m_scratch goes, and the next test's SetUp finds a current directory that still exists.
    void TearDown() override {
        (void)qv_base::QvFileAnsi::GetInstance().ChangeDir(m_old.string().c_str());
    }
    // Text wanted from one command has to be checked or copied before the next call, because both
    // streams start empty again each time.
    int Run(const std::vector<std::string>& args) {
        m_out.str({});
        m_err.str({});
        return qvPackMain(args, m_out, m_err);
    }
    // Entries made with the library directly, for names the tool never makes.
    static void MakeRawPack(const std::string& path, const std::vector<std::pair<std::string, std::string>>& items) {
        // A failed ASSERT returns from this helper alone; the calling test carries on and meets a
        // pack that is incomplete or absent.
        CPackRegistry registry;
        ASSERT_TRUE(registry.RegisterDefaults());
        ASSERT_TRUE(registry.CreatePack({path, false, 0}));
        CPack* pack = registry.FindPack(path);
        for (const auto& [name, text] : items) {
            ASSERT_TRUE(pack->AddBuffer(name, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()),
                                        *registry.FindCompressor(PACK_MODE_STORED, 0), 0, true));
        }
        ASSERT_TRUE(registry.ClosePack(path));
    }

    fs::path m_old;
    // Must stay declared before m_dir, whose initialiser calls Path() on it: members are
    // initialised in the order of declaration.
    qv_test::ScratchDir m_scratch{"qvpack"};
    fs::path m_dir = m_scratch.Path();
    std::ostringstream m_out;
    std::ostringstream m_err;
};

// The paths given have mixed case and a "./" prefix, while list and extract must show the
// normalised names, so a.txt is looked for under out/dir and not out/Dir.
TEST_F(QvPackTool, CreateListExtractVerifyInEveryMode) {
    const std::string big(20000, 'q');
    WriteFile("Dir/A.txt", "alpha");
    WriteFile("Dir/Sub/b.BIN", big);
    WriteFile("top.txt", "");
    for (const char* mode : {"1", "2", "3"}) {
        SCOPED_TRACE(mode);
        // The second and third rounds write over the pack of the round before, so this also covers
        // create on a pack that already exists.
        ASSERT_EQ(Run({"create", "out.qvp", "--mode", mode, "Dir", "./top.txt"}), 0) << m_err.str();
        ASSERT_EQ(Run({"list", "out.qvp"}), 0) << m_err.str();
        std::istringstream lines(m_out.str());
        std::vector<std::string> got;
        for (std::string line; std::getline(lines, line);) got.push_back(line);
        ASSERT_EQ(got.size(), 3u);
        // The start and the end of the line are checked apart because the size in the pack, which
        // stands between them, depends on the mode.
        EXPECT_TRUE(got[0].starts_with("dir\\a.txt\t5\t")) << got[0];
        EXPECT_TRUE(got[0].ends_with(std::string("\t") + mode + "\t" + Md5Hex("alpha"))) << got[0];
        EXPECT_TRUE(got[1].starts_with("dir\\sub\\b.bin\t20000\t")) << got[1];
        EXPECT_TRUE(got[1].ends_with(std::string("\t") + mode + "\t" + Md5Hex(big))) << got[1];
        EXPECT_TRUE(got[2].starts_with("top.txt\t0\t")) << got[2];
        EXPECT_TRUE(got[2].ends_with(std::string("\t") + mode + "\t" + Md5Hex(""))) << got[2];

        // Without this, files left by the previous mode could satisfy the checks below even if
        // extract wrote nothing.
        fs::remove_all("out");
        ASSERT_EQ(Run({"extract", "out.qvp", "out"}), 0) << m_err.str();
        EXPECT_EQ(ReadFileBytes("out/dir/a.txt"), Bytes({'a', 'l', 'p', 'h', 'a'}));
        EXPECT_EQ(ReadFileBytes("out/dir/sub/b.bin").size(), big.size());
        // An entry of no bytes must still produce a file.
        EXPECT_TRUE(fs::is_regular_file("out/top.txt"));
        EXPECT_EQ(Run({"verify", "out.qvp"}), 0) << m_err.str();
        EXPECT_EQ(m_out.str(), "3 entries, 0 bad\n");
    }
}

// Packing "." while the pack is being written into that same directory means the walk can meet the
// tool's own output, under its final or its temporary name. Neither may become an entry.
TEST_F(QvPackTool, PackServesTheClientFileSystem) {
    WriteFile("Data/UI/Main.xml", "<ui/>");
    ASSERT_EQ(Run({"create", "data.qvp", "--mode", "2", "."}), 0) << m_err.str();
    qv_base::CQvPackManager packs;
    ASSERT_TRUE(packs.Open("data.qvp", false, false));
    // The file was packed as Data/UI/Main.xml; a lookup with other case, forward slashes and "./"
    // must still reach it. 5 is the length of "<ui/>".
    EXPECT_EQ(packs.GetFileSize("./data/ui/main.XML"), 5);
    EXPECT_FALSE(packs.FileExists("data.qvp"));   // the pack never holds itself
    EXPECT_FALSE(packs.FileExists("data.qvp.tmp"));
}

// Every failing command is run against the same pack, and its bytes are compared with one
// snapshot, so a case that changed the pack would also show in the cases after it.
TEST_F(QvPackTool, FailedCreateKeepsThePreviousPack) {
    WriteFile("a.txt", "a");
    ASSERT_EQ(Run({"create", "p.qvp", "a.txt"}), 0);
    const Bytes before = ReadFileBytes("p.qvp");
    // Lies in the parent of the scratch directory, outside what TearDown and the fixture look
    // after, hence the explicit removal at the end of the test.
    WriteFile("../qvpack_outside.txt", "x");
    // Exit status 1 for a failed command, 2 for a switch qvpack does not know.
    const std::vector<std::pair<std::vector<std::string>, int>> failures = {
        {{"create", "p.qvp", "a.txt", "missing.txt"}, 1},
        {{"create", "p.qvp", "../qvpack_outside.txt"}, 1},
        {{"create", "p.qvp", fs::absolute("..").string()}, 1},
        {{"create", "p.qvp", "--mode", "4", "a.txt"}, 1},
        {{"create", "p.qvp", "--mode"}, 1},
        {{"create", "p.qvp", "--level", "1"}, 2},
    };
    for (const auto& [args, status] : failures) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(Run(args), status);
        EXPECT_FALSE(m_err.str().empty());
        EXPECT_EQ(ReadFileBytes("p.qvp"), before);
        // A command that gives up must also take its temporary file with it.
        EXPECT_FALSE(fs::exists("p.qvp.tmp"));
    }
    fs::remove("../qvpack_outside.txt");
}

// Needs a file system that tells case apart: elsewhere the second write would land in the first
// file and there would be no clash. Both names normalise to read.me, which is the name the message
// must carry.
TEST_F(QvPackTool, TwoFilesForOneEntryNameAreRefused) {
    WriteFile("Read.me", "1");
    WriteFile("read.ME", "2");
    EXPECT_EQ(Run({"create", "p.qvp", "."}), 1);
    EXPECT_NE(m_err.str().find("read.me"), std::string::npos) << m_err.str();
    EXPECT_FALSE(fs::exists("p.qvp"));
}

TEST_F(QvPackTool, AddReplacesAndDeleteRemoves) {
    WriteFile("a.txt", "old");
    WriteFile("b.txt", "bee");
    ASSERT_EQ(Run({"create", "p.qvp", "a.txt"}), 0);
    WriteFile("a.txt", "new content");
    // One command covers both cases: a.txt is already in the pack and is replaced, b.txt is new.
    // Mode 1 gives equal sizes in the second and third columns, so the whole listing can be
    // compared exactly: "new content" is 11 bytes, "bee" is 3.
    ASSERT_EQ(Run({"add", "p.qvp", "--mode", "1", "a.txt", "b.txt"}), 0) << m_err.str();
    ASSERT_EQ(Run({"list", "p.qvp"}), 0);
    EXPECT_EQ(m_out.str(), "a.txt\t11\t11\t1\t" + Md5Hex("new content") + "\nb.txt\t3\t3\t1\t" + Md5Hex("bee") + "\n");

    const Bytes before = ReadFileBytes("p.qvp");
    // The name that exists comes first on purpose. A delete that removed entries as it went would
    // have lost a.txt before it reached "nothere"; the listing below shows that it is still there.
    EXPECT_EQ(Run({"delete", "p.qvp", "A.TXT", "nothere"}), 1);
    EXPECT_NE(m_err.str().find("nothere"), std::string::npos);
    ASSERT_EQ(Run({"list", "p.qvp"}), 0);
    EXPECT_NE(m_out.str().find("a.txt"), std::string::npos);

    ASSERT_EQ(Run({"delete", "p.qvp", "A.TXT"}), 0) << m_err.str();
    ASSERT_EQ(Run({"list", "p.qvp"}), 0);
    EXPECT_EQ(m_out.str(), "b.txt\t3\t3\t1\t" + Md5Hex("bee") + "\n");
    EXPECT_EQ(Run({"verify", "p.qvp"}), 0);
    EXPECT_NE(ReadFileBytes("p.qvp"), before);

    // add works on an existing pack and does not create one, and it needs at least one path.
    EXPECT_EQ(Run({"add", "missing.qvp", "b.txt"}), 1);
    EXPECT_EQ(Run({"add", "p.qvp"}), 1);
}

// Five of the names would leave the target directory in different ways: by "..", by ".." after a
// harmless start, by an absolute path, by a drive letter and through a link. The sixth is ordinary
// and must still be extracted.
TEST_F(QvPackTool, ExtractNeverWritesOutsideTheDirectory) {
    MakeRawPack("evil.qvp", {{"..\\escape.txt", "x"},
                             {"ok\\..\\..\\escape2.txt", "x"},
                             {"/abs.txt", "x"},
                             {"c:\\drive.txt", "x"},
                             {"link\\through.txt", "x"},
                             {"good\\file.txt", "fine"}});
    fs::create_directories("out");
    fs::create_directories("elsewhere");
    // Nothing in the name link\through.txt looks wrong; it is the link on disk that leads out of
    // the directory. The target is made absolute because a relative one would be resolved from
    // out, where the link lies.
    fs::create_directory_symlink(fs::absolute("elsewhere"), "out/link");
    // Refused entries make the status 1 although good\file.txt is written, so a failing status
    // does not mean that nothing was extracted.
    EXPECT_EQ(Run({"extract", "evil.qvp", "out"}), 1);
    for (const char* name : {"..\\escape.txt", "escape2.txt", "/abs.txt", "drive.txt", "link\\through.txt"})
        EXPECT_NE(m_err.str().find(name), std::string::npos) << name << "\n" << m_err.str();
    EXPECT_FALSE(fs::exists("escape.txt"));
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escape2.txt"));
    EXPECT_FALSE(fs::exists("elsewhere/through.txt"));
    EXPECT_EQ(ReadFileBytes("out/good/file.txt"), Bytes({'f', 'i', 'n', 'e'}));

    // With names given, the refused entries are not asked for and no longer count, so the same
    // pack now yields 0. The name is normalised before the lookup, and out2 does not have to exist
    // beforehand.
    EXPECT_EQ(Run({"extract", "evil.qvp", "out2", "Good/File.txt"}), 0) << m_err.str();
    EXPECT_TRUE(fs::exists("out2/good/file.txt"));
    EXPECT_EQ(Run({"extract", "evil.qvp", "out2", "no/such"}), 1);
}

TEST_F(QvPackTool, VerifyFindsADamagedEntry) {
    WriteFile("a.txt", "aaaaaaaa");
    WriteFile("b.txt", "bbbbbbbb");
    // Mode 1 keeps the content byte for byte, which lets the search below find it in the pack
    // file.
    ASSERT_EQ(Run({"create", "p.qvp", "--mode", "1", "a.txt", "b.txt"}), 0);
    Bytes bytes = ReadFileBytes("p.qvp");
    const std::string marker = "bbbbbbbb";
    auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    *at = 'X';
    ASSERT_TRUE(WriteFile("p.qvp", bytes));
    EXPECT_EQ(Run({"verify", "p.qvp"}), 1);
    EXPECT_NE(m_err.str().find("b.txt"), std::string::npos);
    EXPECT_EQ(m_err.str().find("a.txt"), std::string::npos);
    EXPECT_EQ(m_out.str(), "2 entries, 1 bad\n");
    // An entry whose digest does not match must not leave a file behind, not even a partial one.
    EXPECT_EQ(Run({"extract", "p.qvp", "out", "b.txt"}), 1);
    EXPECT_FALSE(fs::exists("out/b.txt"));
}

// The pack's single entry claims more stored bytes than the file holds. Such a claim must be
// turned down by comparing it with the pack's size, before a buffer is made or a read is tried on
// its word.
TEST_F(QvPackTool, EntryPastTheEndIsReportedWithoutHugeBuffers) {
    const Bytes overlong = pack_test::OverlongEntryPack();
    WriteFile("overlong.qvp", std::string(overlong.begin(), overlong.end()));
    const std::string refused = "qvpack: a: cannot be read, its stored bytes run past the end of the pack\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"verify", "overlong.qvp"}, "1 entries, 1 bad\n"},
        {{"extract", "overlong.qvp", "out"}, ""},
        {{"extract", "overlong.qvp", "out", "a"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Made afresh for each case, inside the loop, so each command runs under its own error
        // capture and its own read limit of 1 MiB.
        pack_test::ScopedPackErrors errors;
        pack_test::ScopedReadCap cap(1u << 20);
        EXPECT_EQ(Run(c.args), 1);
        EXPECT_EQ(m_out.str(), c.out);
        EXPECT_EQ(m_err.str(), refused);
        EXPECT_FALSE(fs::exists("out/a"));
        // No refusals means that an oversized read was never asked for, as opposed to being asked
        // for and stopped by the cap.
        EXPECT_EQ(qvPackGetReadStats().m_nRefused, 0u);
        EXPECT_LE(qvPackGetReadStats().m_nLargestRequest, 1u << 20);
    }

    // One damaged entry among good ones: the good ones still extract.
    WriteFile("good.txt", "fine");
    WriteFile("other.txt", "other");
    ASSERT_EQ(Run({"create", "mixed.qvp", "--mode", "1", "good.txt", "other.txt"}), 0) << m_err.str();
    Bytes mixed = ReadFileBytes("mixed.qvp");
    const std::string name = "good.txt";
    const auto at = std::search(mixed.begin(), mixed.end(), name.begin(), name.end());
    ASSERT_NE(at, mixed.end());
    // The three 32-bit fields follow the name directly. If good.txt, 8 bytes long, were found at
    // 100, its offset would be at 108, the stored size at 112 and the content size at 116.
    const size_t record = size_t(at - mixed.begin()) + name.size();   // offset, stored size, content size
    // Both sizes get the same value, as they have in a mode 1 entry, so it is the reach past the
    // end of the pack that gives the entry away and not a disagreement between the two.
    pack_test::SetU32(mixed, record + 4, 0x7FFFFFFF);
    pack_test::SetU32(mixed, record + 8, 0x7FFFFFFF);
    WriteFile("mixed.qvp", std::string(mixed.begin(), mixed.end()));
    EXPECT_EQ(Run({"extract", "mixed.qvp", "out"}), 1);
    EXPECT_EQ(m_err.str(), "qvpack: good.txt: cannot be read, its stored bytes run past the end of the pack\n");
    EXPECT_EQ(ReadFileBytes("out/other.txt"), Bytes({'o', 't', 'h', 'e', 'r'}));
}

// A pack that is not there is reported once, in this program's own words:
// the library's own line does not appear beside it.
TEST_F(QvPackTool, AMissingPackIsReportedOnceByTheTool) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "missing.qvp"}, {"verify", "missing.qvp"}, {"extract", "missing.qvp", "out"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The library's line would go to the process's own stdout, which m_out and m_err do not
        // see. The capture has to be ended in each round, since gtest allows one at a time.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Run(args), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(m_err.str(), "qvpack: cannot open pack missing.qvp\n");
    }
}

TEST_F(QvPackTool, UsageAndUnreadablePacksFail) {
    WriteFile("junk.qvp", "not a pack at all, not a pack at all, not a pack at all, not a pack");
    const std::vector<std::vector<std::string>> failures = {
        {}, {"frobnicate"}, {"list"}, {"list", "junk.qvp"}, {"verify", "missing.qvp"},
        {"extract", "junk.qvp", "out"}, {"delete", "junk.qvp", "a"}, {"create"},
    };
    // The wording is left open here; what counts is that no failure is silent.
    for (const auto& args : failures) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(Run(args), 1);
        EXPECT_FALSE(m_err.str().empty());
    }
}

}  // namespace
