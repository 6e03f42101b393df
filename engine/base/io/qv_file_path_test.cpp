/*
 * Checks the path functions against tables of inputs and expected parts, with no file access. The
 * tables concentrate on borderline spellings: a dot in a directory, a leading or trailing dot, a
 * bare drive and mixed separators. Separate tests cover what tables cannot show, such as cut
 * output, the reuse of the extension buffer within a thread and its separation between threads.
 */
#include "qv_file_path.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace qv_base;

namespace {

TEST(QvFilePath, SplitPath) {
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // "a.b/c" shows that a dot in a directory starts no extension, and "name." that a trailing dot
    // is dropped from the name while the extension stays empty.
    const Case cases[] = {
        {"C:", "C:", "", "", ""},
        {"a/b/", "", "a/b/", "", ""},
        {"a.b/c", "", "a.b/", "c", ""},
        {"C:file.txt", "C:", "", "file", "txt"},
        {"dir/sub/file.tar.gz", "", "dir/sub/", "file.tar", "gz"},
        {"x\\.hidden", "", "x\\", ".hidden", ""},
        {"", "", "", "", ""},
        {"name.", "", "", "name", ""},
        {"c:\\Game\\Data\\A.QVP", "c:", "\\Game\\Data\\", "A", "QVP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // drive has exactly the 3 bytes the splitter may write: two characters and the terminator.
        char drive[3], dir[256], name[256], ext[256];
        qvSplitPath(c.path, drive, 3, dir, sizeof dir, name, sizeof name, ext, sizeof ext);
        EXPECT_STREQ(drive, c.drive);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(ext, c.ext);
    }
}

TEST(QvFilePath, FileExtensionIsTheTextAfterTheLastDotOfTheFilePart) {
    struct Case {
        const char* path;
        const char* ext;
    };
    // The same spellings as in SplitPath, but "x\\.hidden" differs: there the whole file part is
    // the name, here it yields an extension.
    const Case cases[] = {
        {"C:", ""},
        {"a/b/", ""},
        {"a.b/c", ""},
        {"a.b\\c", ""},
        {"C:file.txt", "txt"},
        {"C:.ext", "ext"},
        {"dir/sub/file.tar.gz", "gz"},
        {"x\\.hidden", "hidden"},   // a leading dot starts the extension too
        {"", ""},
        {"name.", ""},
        {"c:\\Game\\Data\\A.QVP", "QVP"},
        {"dir.d\\sub/file.Lua", "Lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(qvGetFileExt(c.path), c.ext);
    }
    const std::string longName = "dir/" + std::string(400, 'n') + "." + std::string(40, 'e');
    // Of the 40 characters, 19 fit beside the terminator in the 20-byte buffer.
    EXPECT_EQ(std::string(qvGetFileExt(longName.c_str())), std::string(19, 'e'));

    // One buffer per thread: the next call overwrites it, another thread's does not.
    const char* first = qvGetFileExt("a.ini");
    // EXPECT_EQ compares the pointers here, which proves that both calls use the same buffer.
    EXPECT_EQ(qvGetFileExt("b.csv"), first);
    EXPECT_STREQ(first, "csv");
    std::string other;
    // The text is copied into a std::string inside the thread, because that thread's buffer ends
    // with it.
    std::thread([&other] { other = qvGetFileExt("c.xml"); }).join();
    EXPECT_EQ(other, "xml");
    EXPECT_STREQ(first, "csv");
}

TEST(QvFilePath, PartsThatDoNotFitAreCutAndTerminated) {
    const std::string longName = "dir/" + std::string(400, 'n') + "." + std::string(40, 'e');
    char name[16], ext[8];
    // Null outputs with size 0 are skipped, so a caller can ask for just the parts it wants.
    qvSplitPath(longName.c_str(), nullptr, 0, nullptr, 0, name, sizeof name, ext, sizeof ext);
    EXPECT_EQ(std::string(name), std::string(15, 'n'));
    EXPECT_EQ(std::string(ext), std::string(7, 'e'));
    char out[10];
    qvMakePath(out, sizeof out, "C:", "data", "longname", "txt");
    // "C:", "data" and "/" take 7 of the 9 usable characters, which leaves 2 for the name and none
    // for ".txt".
    EXPECT_STREQ(out, "C:data/lo");
}

TEST(QvFilePath, MakePath) {
    char out[260];
    qvMakePath(out, sizeof out, nullptr, "data", "x", nullptr);
    EXPECT_STREQ(out, "data/x");
    // The directory already ends in a separator, so no "/" is added and its backslash is kept.
    qvMakePath(out, sizeof out, nullptr, "data\\", "x", "ini");
    EXPECT_STREQ(out, "data\\x.ini");
    // Empty parts behave like null ones: no separator after the drive and no trailing dot.
    qvMakePath(out, sizeof out, "C:", "", "x", "");
    EXPECT_STREQ(out, "C:x");
    qvMakePath(out, sizeof out, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(out, "");
}

TEST(QvFilePath, RootPaths) {
    struct Case {
        const char* path;
        bool root;
    };
    // The false rows mark the edges: "C:\\" has a character after the colon, "1:" has no letter,
    // and a third level below a server is an ordinary directory.
    const Case cases[] = {
        {"", true},           {"C:", true},           {"z:", true},        {"\\", true},
        {"\\\\", true},       {"\\\\srv", true},      {"\\\\srv\\share", true},
        {"C:\\", false},      {"/", false},           {"1:", false},       {"\\\\srv\\share\\dir", false},
        {"data", false},      {"\\data", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(qvIsRootPath(c.path), c.root);
    }
}

TEST(QvFilePath, SafeRelativePaths) {
    struct Case {
        const char* path;
        bool safe;
    };
    // "a\\b..c\\d" and "..." guard against a plain search for two dots; "C:x" is refused although
    // it has no separator after the drive.
    const Case cases[] = {
        {"table/npc.csv", true}, {"a\\b..c\\d", true},  {"..\\x", false},     {"a/../../x", false},
        {"/etc/passwd", false},  {"\\x", false},        {"C:x", false},       {"a/..", false},
        {"", false},             {"...", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(qvIsSafeRelativePath(c.path), c.safe);
    }
}

TEST(QvFilePath, HoldsLowerCasedParts) {
    QvFilePath path("C:\\Game\\UI\\Main.XML");
    EXPECT_STREQ(path.GetDrive(), "c:");
    EXPECT_STREQ(path.GetDir(), "\\game\\ui\\");
    EXPECT_STREQ(path.GetName(), "main");
    EXPECT_STREQ(path.GetExt(), "xml");
    // The directory's own trailing backslash is kept, with no "/" added behind it.
    EXPECT_EQ(path.GetDirectory(), "c:\\game\\ui\\");
}

}  // namespace
