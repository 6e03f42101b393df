/*
 * Runs QvFileAnsi against real files, together with the parts of QvFile and QvFileCache reached
 * through it. The fixture gives each test a directory of its own and makes it the working
 * directory, so tests use short relative names. Most tests write files through the engine and read
 * them back under another spelling, flag or cache state; some use the C library to change files
 * without the engine knowing. Because the working directory belongs to the process, these tests
 * must not run at the same time in one process.
 */
#include "qv_file.h"

#include "qv_file_ansi.h"
#include "qv_file_cache.h"
#include "qv_sys_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

// A fresh directory under the test temp dir, made the working directory for
// the test so relative names stay inside it.
class TempTree : public testing::Test {
protected:
    // The old working directory has to be read before changing into the new one, since TearDown
    // returns to it. ASSERT stops the set-up on failure, so no test body runs in the wrong
    // directory.
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Built from suite and test name, so two tests do not share a tree.
        m_root = testing::TempDir() + "qvfile_" + info->test_suite_name() + "_" + info->name();
        // Clears what an interrupted earlier run may have left; a missing directory is accepted.
        m_fs.RemoveDir(m_root.c_str(), false, true);
        ASSERT_TRUE(m_fs.MakeDir(m_root.c_str(), true));
        m_oldDir = m_fs.GetCurrentDir();
        ASSERT_TRUE(m_fs.ChangeDir(m_root.c_str()));
    }
    void TearDown() override {
        // Leaves the tree first, because some systems refuse to remove a process's working
        // directory.
        m_fs.ChangeDir(m_oldDir.c_str());
        m_fs.RemoveDir(m_root.c_str(), false, true);
    }

    // Flags 0 replace the content of an existing file. A failed ASSERT returns only from this
    // helper, so the calling test goes on.
    void Write(const std::string& name, const std::string& text) {
        QvArchive* out = m_fs.OpenWrite(0, name.c_str(), 0);
        ASSERT_NE(out, nullptr) << name;
        // Serialize serves reading and writing through one non-const pointer, hence the cast; a
        // writer only takes bytes from it.
        out->Serialize(const_cast<char*>(text.data()), int32_t(text.size()));
        // Closing the archive itself gives a result to check; closing it through the file system
        // then disposes of the object.
        EXPECT_TRUE(out->Close());
        m_fs.Close(out);
    }

    // A null archive becomes "<missing>", which keeps a missing file apart from an empty one.
    // READ_SILENT is added for all callers because several tests expect the file to be absent.
    std::string Read(QvFile& fs, const std::string& name, uint32_t flags = 0) {
        QvArchive* in = fs.OpenRead(name.c_str(), flags | QvFile::READ_SILENT);
        if (!in) return "<missing>";
        std::string text(size_t(in->GetSize()), '\0');
        if (!text.empty()) in->Serialize(text.data(), int32_t(text.size()));
        fs.Close(in);
        return text;
    }
    std::string Read(const std::string& name, uint32_t flags = 0) { return Read(m_fs, name, flags); }

    // Its own instance, so counters and cache start empty in every test.
    class Plain final : public QvFileAnsi {};
    Plain m_fs;
    std::string m_root;
    std::string m_oldDir;
};

using QvFileAnsiTest = TempTree;

TEST_F(QvFileAnsiTest, ResolvesBackslashesAndCaseComponentByComponent) {
    ASSERT_TRUE(m_fs.MakeDir("Data/Table", true));
    Write("Data/Table/Npc.CSV", "id,name\n");
    // Drops what the writes above left in the path cache, so the first lookup has to search the
    // disk.
    qvSysFlushPathCache();
    const char* names[] = {"Data/Table/Npc.CSV", "data\\table\\npc.csv", "DATA/TABLE/NPC.csv", ".\\data/Table\\npc.Csv"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Read(name), "id,name\n");
        EXPECT_TRUE(m_fs.FileExists(name));
        // "id,name\n" is 8 bytes long.
        EXPECT_EQ(m_fs.GetFileSize(name), 8);
    }
    // Near misses: a longer file name and a wrong directory must not match by prefix.
    EXPECT_FALSE(m_fs.FileExists("data/table/npc.csv.bak"));
    EXPECT_FALSE(m_fs.FileExists("data/tables/npc.csv"));
}

TEST_F(QvFileAnsiTest, ResolverSeesFilesAddedAndRemovedAfterItsIndexWasBuilt) {
    ASSERT_TRUE(m_fs.MakeDir("cfg", false));
    Write("cfg/a.ini", "a");
    EXPECT_EQ(Read("CFG/A.INI"), "a");   // builds the index of cfg
    Write("cfg/B.ini", "b");             // through the engine: the index is dropped
    EXPECT_EQ(Read("cfg/b.INI"), "b");
    // Deletes through a different case than the file was written with, and the next lookup must
    // not be answered from a stale index.
    ASSERT_TRUE(m_fs.DeleteFile("CFG/a.ini", true, false));
    EXPECT_FALSE(m_fs.FileExists("cfg/A.ini"));
    // Made behind the engine's back.
    FILE* f = fopen("cfg/Outside.txt", "wb");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(Read("CFG/OUTSIDE.TXT"), "x");
}

TEST_F(QvFileAnsiTest, ResolvedNamesAreReusedOnlyWhileTheirFileStays) {
    ASSERT_TRUE(m_fs.MakeDir("Data", false));
    Write("Data/Npc.csv", "one");
    EXPECT_EQ(Read("DATA\\NPC.CSV"), "one");   // resolved and remembered
    // The second read takes the remembered form and must give the same content as the first.
    EXPECT_EQ(Read("DATA\\NPC.CSV"), "one");
    // Replaced behind the engine's back under another case: the remembered
    // form is gone, so the name is resolved anew.
    ASSERT_EQ(std::remove("Data/Npc.csv"), 0);
    // Same letters in another case, so only a new search of the directory can find it.
    FILE* f = fopen("Data/NPC.Csv", "wb");
    ASSERT_NE(f, nullptr);
    fputs("two", f);
    fclose(f);
    EXPECT_EQ(Read("DATA\\NPC.CSV"), "two");
    // A file that now exists exactly as written wins over the remembered form.
    f = fopen("Data/npc.csv", "wb");
    ASSERT_NE(f, nullptr);
    fputs("exact", f);
    fclose(f);
    EXPECT_EQ(Read("Data/npc.csv"), "exact");
    // Two files now differ only in case, which needs a case-sensitive file system. The other
    // spelling still leads to the file it was resolved to before.
    EXPECT_EQ(Read("DATA\\NPC.CSV"), "two");
}

TEST_F(QvFileAnsiTest, WritingThroughAnotherCaseReplacesTheExistingFile) {
    Write("Config.ini", "old");
    Write("CONFIG.INI", "new");
    // One entry under the first spelling shows that the second write went into the existing file
    // instead of making a sibling.
    EXPECT_EQ(m_fs.ListDir("*", true, false), std::vector<std::string>{"Config.ini"});
    EXPECT_EQ(Read("config.ini"), "new");
}

TEST_F(QvFileAnsiTest, SecondWriterFailsWhetherSharedOrNot) {
    // Each round deletes the file at its end, so the next flag combination starts without one.
    for (uint32_t flags : {0u, uint32_t(QvFile::WRITE_SHARED), uint32_t(QvFile::WRITE_SHARED | QvFile::WRITE_APPEND)}) {
        SCOPED_TRACE(flags);
        QvArchive* first = m_fs.OpenWrite(0, "log.txt", flags);
        ASSERT_NE(first, nullptr);
        char text[] = "first";
        first->Serialize(text, 5);
        // Without the flush the text could still sit in the writer's buffer, and the read below
        // would miss it while the writer is open.
        first->Flush();
        EXPECT_EQ(m_fs.OpenWrite(0, "log.txt", QvFile::WRITE_SILENT), nullptr);
        // A different case and append mode still reach the same file, so they must not get round
        // the refusal.
        EXPECT_EQ(m_fs.OpenWrite(0, "LOG.TXT", QvFile::WRITE_SILENT | QvFile::WRITE_APPEND), nullptr);
        // Also shows that the refused open for replacement did not empty the file before failing.
        EXPECT_EQ(Read("log.txt"), "first");   // readers may share
        m_fs.Close(first);
        EXPECT_TRUE(m_fs.DeleteFile("log.txt", true, false));
    }
}

TEST_F(QvFileAnsiTest, OpenWriteFlags) {
    Write("a.txt", "12345");
    // No WRITE_SILENT is needed, because refusing an existing file is not logged. The upper-case
    // spelling proves that existence is tested on the resolved name.
    EXPECT_EQ(m_fs.OpenWrite(0, "A.TXT", QvFile::WRITE_FAIL_IF_EXISTS), nullptr);
    EXPECT_EQ(Read("a.txt"), "12345");

    QvArchive* app = m_fs.OpenWrite(0, "a.txt", QvFile::WRITE_APPEND | QvFile::WRITE_TEXT);
    ASSERT_NE(app, nullptr);
    char more[] = "67";
    app->Serialize(more, 2);
    m_fs.Close(app);
    // The 5 characters from before are kept and 2 are added behind them.
    EXPECT_EQ(Read("a.txt"), "1234567");

    QvArchive* tmp = m_fs.OpenWrite(0, "tmp.txt", QvFile::WRITE_TEMPORARY);
    ASSERT_NE(tmp, nullptr);
    m_fs.Close(tmp);
    // A temporary file is gone once its writer is closed.
    EXPECT_FALSE(m_fs.FileExists("tmp.txt"));

    ASSERT_TRUE(m_fs.SetAttributes("a.txt", QvFile::ATTR_READ));
    EXPECT_EQ(m_fs.GetAttributes("a.txt"), uint32_t(QvFile::ATTR_READ));
    // The file was made read-only just above, so this open depends on the flag lifting that first.
    QvArchive* rw = m_fs.OpenWrite(0, "a.txt", QvFile::WRITE_MAKE_WRITABLE);
    ASSERT_NE(rw, nullptr);
    m_fs.Close(rw);
    // The file keeps its write permission after the writer is closed.
    EXPECT_EQ(m_fs.GetAttributes("a.txt"), uint32_t(QvFile::ATTR_READ | QvFile::ATTR_WRITE));
    EXPECT_EQ(m_fs.GetAttributes("missing"), 0u);
}

TEST_F(QvFileAnsiTest, AttributesNeverTakeAwayReading) {
    Write("a.txt", "x");
    // 0 asks for neither right, yet only writing is withdrawn.
    ASSERT_TRUE(m_fs.SetAttributes("a.txt", 0));
    EXPECT_EQ(m_fs.GetAttributes("a.txt"), uint32_t(QvFile::ATTR_READ));
    EXPECT_EQ(Read("a.txt"), "x");
}

TEST_F(QvFileAnsiTest, DeleteFileAndMissingFiles) {
    // The same missing file gives success or failure depending on failIfMissing alone.
    EXPECT_TRUE(m_fs.DeleteFile("missing", false, false));
    EXPECT_FALSE(m_fs.DeleteFile("missing", true, false));
    EXPECT_EQ(m_fs.GetFileSize("missing"), -1);
    EXPECT_EQ(m_fs.OpenRead("missing", QvFile::READ_SILENT), nullptr);
    EXPECT_EQ(m_fs.GetModifyTime("missing"), -1);
    Write("ro.txt", "x");
    ASSERT_TRUE(m_fs.SetAttributes("ro.txt", QvFile::ATTR_READ));
    // force lifts the read-only state before removal, and does so through a different spelling of
    // the name.
    EXPECT_TRUE(m_fs.DeleteFile("RO.txt", true, true));
    EXPECT_FALSE(m_fs.FileExists("ro.txt"));
    EXPECT_FALSE(m_fs.SetModifyTime("ro.txt", 0));
}

TEST_F(QvFileAnsiTest, OpenReadFailsOnDirectories) {
    ASSERT_TRUE(m_fs.MakeDir("dir", false));
    EXPECT_EQ(m_fs.OpenRead("dir", QvFile::READ_SILENT), nullptr);
    // Existence is true for directories too, so it does not promise that a name can be opened for
    // reading.
    EXPECT_TRUE(m_fs.FileExists("DIR"));
}

TEST_F(QvFileAnsiTest, MakeDirAndRemoveDirRecursively) {
    EXPECT_TRUE(m_fs.MakeDir("a/b/c", true));
    EXPECT_TRUE(m_fs.FileExists("a/b/c"));
    // An existing directory counts as success, so callers need not test for it first.
    EXPECT_TRUE(m_fs.MakeDir("a", false));   // existing
    EXPECT_FALSE(m_fs.MakeDir("", true));
    // Without recursion the parent must already exist, and "x" does not.
    EXPECT_FALSE(m_fs.MakeDir("x/y", false));
    Write("a/f1", "1");
    Write("a/b/f2", "2");
    Write("a/b/c/f3", "3");
    EXPECT_EQ(m_fs.ListDir("a/*", true, false), std::vector<std::string>{"f1"});
    // "*.*" matches "b" although it has no dot, as it does on Windows.
    EXPECT_EQ(m_fs.ListDir("a\\*.*", false, true), std::vector<std::string>{"b"});
    // Patterns ignore case as names do: "F*" finds "f2". Directory "c" is left out because it does
    // not match.
    EXPECT_EQ(m_fs.ListDir("a/b/F*", true, true), std::vector<std::string>{"f2"});
    // At this point "a" holds "f1" and "b", and a plain removal takes only an empty directory.
    EXPECT_FALSE(m_fs.RemoveDir("a", true, false));   // not empty
    EXPECT_TRUE(m_fs.RemoveDir("A", true, true));
    EXPECT_FALSE(m_fs.FileExists("a"));
    // "a" is already gone, so the two calls differ only in whether a missing directory is
    // acceptable.
    EXPECT_TRUE(m_fs.RemoveDir("a", false, false));
    EXPECT_FALSE(m_fs.RemoveDir("a", true, false));
    EXPECT_FALSE(m_fs.RemoveDir("", true, true));
}

// A removal that walked through the link would delete "precious", which lies outside the removed
// tree. The link itself must go, or "gone" could not be removed.
TEST_F(QvFileAnsiTest, RemoveDirDoesNotFollowLinks) {
    ASSERT_TRUE(m_fs.MakeDir("keep", false));
    Write("keep/precious", "p");
    ASSERT_TRUE(m_fs.MakeDir("gone", false));
    const std::string target = m_root + "/keep";
    std::filesystem::create_directory_symlink(target, "gone/link");
    EXPECT_TRUE(m_fs.RemoveDir("gone", true, true));
    EXPECT_EQ(Read("keep/precious"), "p");
}

// The progress callback takes only a float and carries no user pointer, so the calls are collected
// in a static list. Each user has to clear it first.
struct ProgressLog {
    static std::vector<float>& Calls() {
        static std::vector<float> calls;
        return calls;
    }
    static void Record(float f) { Calls().push_back(f); }
};

TEST_F(QvFileAnsiTest, CopyFileReportsProgressAndKeepsExistingDestination) {
    std::string big(10000, 'x');
    // A repeating alphabet makes misplaced blocks visible: since 4096 leaves 14 when divided by
    // 26, each 4096-byte block starts at a different letter.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    Write("src.bin", big);
    ProgressLog::Calls().clear();
    // The destination is named before the source. The first false forbids replacing an existing
    // destination.
    EXPECT_TRUE(m_fs.CopyFile(0, "dst.bin", "SRC.BIN", false, false, 0, &ProgressLog::Record));
    EXPECT_EQ(Read("dst.bin"), big);
    // 10000 bytes are reported in steps of 4096: two zeros at the start, then 0.4096 and 0.8192,
    // and 1 at the end. The exact comparison works because both sides do the same float division.
    EXPECT_EQ(ProgressLog::Calls(), (std::vector<float>{0.0f, 0.0f, 4096.0f / 10000, 8192.0f / 10000, 1.0f}));

    Write("other", "keep me");
    ProgressLog::Calls().clear();
    EXPECT_FALSE(m_fs.CopyFile(0, "other", "src.bin", false, false, 0, &ProgressLog::Record));
    EXPECT_EQ(Read("other"), "keep me");
    // Even a refused copy reports a start and an end, so a progress display does not stay open.
    EXPECT_EQ(ProgressLog::Calls(), (std::vector<float>{0.0f, 1.0f}));

    Write("empty", "");
    // An empty source must still produce a destination file, and a null callback is accepted.
    EXPECT_TRUE(m_fs.CopyFile(0, "empty2", "empty", true, false, 0, nullptr));
    EXPECT_EQ(Read("empty2"), "");
    EXPECT_FALSE(m_fs.CopyFile(0, "x", "missing", true, false, 0, nullptr));
}

TEST_F(QvFileAnsiTest, CopyOntoItselfLeavesTheSourceWhole) {
    Write("self.txt", "content");
    // Overwriting is allowed here, so only recognising both spellings as one file prevents the
    // open for writing from emptying the source.
    EXPECT_FALSE(m_fs.CopyFile(0, "./SELF.txt", "self.txt", true, false, 0, nullptr));
    EXPECT_EQ(Read("self.txt"), "content");
    // A move that failed to notice this would delete its own result along with the source.
    EXPECT_FALSE(m_fs.MoveFile(0, "self.txt", "Self.TXT", true, false, 0));
    EXPECT_EQ(Read("self.txt"), "content");
}

TEST_F(QvFileAnsiTest, MoveFile) {
    Write("m.txt", "moved");
    EXPECT_TRUE(m_fs.MoveFile(0, "n.txt", "m.txt", false, false, 0));
    EXPECT_FALSE(m_fs.FileExists("m.txt"));
    EXPECT_EQ(Read("n.txt"), "moved");
    // The source went away with the first move, so a second one has nothing to take.
    EXPECT_FALSE(m_fs.MoveFile(0, "o.txt", "m.txt", false, false, 0));
}

TEST_F(QvFileAnsiTest, CountersFollowTheEngineFileSystem) {
    // Archives report their traffic to the engine's file system, so this instance has to be
    // installed before any counter moves.
    qvSetEngineFileSystem(&m_fs);
    Write("c.txt", "12345");
    EXPECT_EQ(m_fs.GetWriteBytes(), 5);
    EXPECT_EQ(Read("c.txt"), "12345");
    EXPECT_EQ(m_fs.GetReadBytes(), 5);
    EXPECT_EQ(m_fs.GetReadFileCount(), 1);
    EXPECT_EQ(m_fs.GetSpareCount(), 0);
    // Cleared before the fixture destroys m_fs, or the global pointer would refer to a dead
    // object.
    qvSetEngineFileSystem(nullptr);
}

TEST_F(QvFileAnsiTest, OpeningFilesCountsLiveReadersOfOpenRead) {
    Write("a.txt", "aaa");
    Write("b.txt", "bb");
    // The count is shared by the whole process, so the test measures changes against this start
    // value.
    const int32_t before = qvGetOpeningFiles();
    QvArchive* plain = m_fs.OpenRead("a.txt", 0);
    // The cache loads through OpenReadDirect, which does not take part in the count kept by
    // OpenRead.
    ASSERT_TRUE(m_fs.CacheFile("b.txt"));
    EXPECT_EQ(qvGetOpeningFiles(), before + 1);   // caching reads without counting
    QvArchive* cached = m_fs.OpenRead("b.txt", 0);
    // The file is cached, but READ_DIRECT gets a reader on the disk file; both kinds are counted.
    QvArchive* direct = m_fs.OpenRead("b.txt", QvFile::READ_DIRECT);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(cached, nullptr);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(qvGetOpeningFiles(), before + 3);
    EXPECT_EQ(*qvGetOpeningFilesShown(), before + 3);
    // A failed open has no reader to count.
    EXPECT_EQ(m_fs.OpenRead("missing", QvFile::READ_SILENT), nullptr);
    // Openings that destroy their reader themselves leave the count as it was.
    EXPECT_EQ(m_fs.GetFileSize("a.txt"), 3);
    EXPECT_TRUE(m_fs.CopyFile(0, "c.txt", "a.txt", false, false, 0, nullptr));
    EXPECT_EQ(Read("c.txt"), "aaa");
    EXPECT_EQ(qvGetOpeningFiles(), before + 3);

    m_fs.Close(plain);
    delete cached;   // destroyed without Close: still leaves the count
    EXPECT_EQ(qvGetOpeningFiles(), before + 1);
    *qvGetOpeningFilesShown() = 99;   // a value set from outside lasts until the next change
    // Closing recomputes the shown value from the real count, so it becomes the start value and
    // not 98.
    m_fs.Close(direct);
    EXPECT_EQ(qvGetOpeningFiles(), before);
    EXPECT_EQ(*qvGetOpeningFilesShown(), before);
    m_fs.UncacheFile("b.txt");
}

TEST_F(QvFileAnsiTest, CacheServesHeldFilesUntilTheLastHoldAndReaderGo) {
    Write("c.txt", "cached");
    EXPECT_TRUE(m_fs.CacheFile("c.txt"));
    // The second hold only raises the reference count: one file and the 6 bytes of "cached" are
    // counted once.
    EXPECT_TRUE(m_fs.CacheFile("c.txt"));
    EXPECT_EQ(m_fs.GetFiles(), 1);
    EXPECT_EQ(m_fs.GetBytes(), 6);
    Write("c.txt", "changed on disk");
    EXPECT_EQ(Read("c.txt"), "cached");
    // READ_DIRECT goes past the cache and shows what is on the disk now.
    EXPECT_EQ(Read("c.txt", QvFile::READ_DIRECT), "changed on disk");
    EXPECT_EQ(Read("C.txt"), "changed on disk");   // the cache keys names exactly

    // One of the two holds is left, so the cached copy is still served.
    m_fs.UncacheFile("c.txt");
    EXPECT_EQ(Read("c.txt"), "cached");
    QvArchive* reader = m_fs.OpenRead("c.txt", 0);
    ASSERT_NE(reader, nullptr);
    m_fs.UncacheFile("c.txt");
    // The totals drop with the last hold, although the open reader keeps the entry in the table.
    EXPECT_EQ(m_fs.GetFiles(), 0);
    EXPECT_EQ(m_fs.GetBytes(), 0);
    // This read opens and closes a second reader. The count of live readers falls from 2 to 1, not
    // to 0, so the entry survives.
    EXPECT_EQ(Read("c.txt"), "cached");   // still there while a reader lives
    char buf[6];
    // The reader opened before the last hold went still delivers all its bytes.
    EXPECT_EQ(reader->Serialize(buf, 6), 6);
    m_fs.Close(reader);
    // Closing the last reader removed the entry, so the name leads to the disk again.
    EXPECT_EQ(Read("c.txt"), "changed on disk");
    m_fs.UncacheFile("c.txt");   // not cached: nothing happens
}

TEST_F(QvFileAnsiTest, CacheHoldTakenAgainWhileReleasePendingIsKept) {
    Write("c.txt", "v1");
    ASSERT_TRUE(m_fs.CacheFile("c.txt"));
    QvArchive* reader = m_fs.OpenRead("c.txt", 0);
    // Holds fall from 1 to 0 while a reader is open, which leaves the entry marked for release.
    m_fs.UncacheFile("c.txt");
    // Takes the marked entry back: the mark is cleared and the hold count is 1 again.
    ASSERT_TRUE(m_fs.CacheFile("c.txt"));
    EXPECT_EQ(m_fs.GetFiles(), 1);
    m_fs.Close(reader);
    Write("c.txt", "v2");
    // Reading "v1" proves that closing the reader did not release the entry; without the cleared
    // mark this would give "v2".
    EXPECT_EQ(Read("c.txt"), "v1");
}

TEST_F(QvFileAnsiTest, MissingFileIsNotCachedAsEmpty) {
    // Had the failure left an empty entry behind, the read at the end would return nothing instead
    // of the file.
    EXPECT_FALSE(m_fs.CacheFile("late.txt"));
    EXPECT_EQ(m_fs.GetFiles(), 0);
    Write("late.txt", "here now");
    EXPECT_EQ(Read("late.txt"), "here now");
}

TEST_F(QvFileAnsiTest, CacheReaderOutlivesShutdown) {
    Write("c.txt", "abc");
    ASSERT_TRUE(m_fs.CacheFile("c.txt"));
    QvArchive* reader = m_fs.OpenRead("c.txt", 0);
    ASSERT_NE(reader, nullptr);
    // The reader shares ownership of the bytes, so they stay valid although the file system has
    // let go of its cache.
    m_fs.Shutdown();
    char buf[3];
    EXPECT_EQ(reader->Serialize(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    m_fs.Close(reader);
    // After Shutdown new files are refused, even one that exists and was cached before.
    EXPECT_FALSE(m_fs.CacheFile("c.txt"));
}

TEST_F(QvFileAnsiTest, ReadAsyncRefusesNetworkNames) {
    struct Seen {
        int reads = 0;
        int state = -1;
        bool gotArchive = false;
    } seen;
    // Lambdas without captures, so they convert to plain function pointers; the test's state
    // travels through the first user pointer instead.
    auto onRead = [](QvArchive* ar, const char*, void* u1, void*) {
        auto* s = static_cast<Seen*>(u1);
        ++s->reads;
        s->gotArchive = ar != nullptr;
        // The callback owns the archive. A failed read passes null, which delete accepts.
        delete ar;
    };
    auto onState = [](const char*, int32_t state, void* u1, void*) { static_cast<Seen*>(u1)->state = state; };
    // Refused before any callback, whatever the case of the scheme.
    EXPECT_FALSE(m_fs.ReadAsync("HTTP://host/x", onRead, onState, &seen, nullptr, 0));
    EXPECT_EQ(seen.reads, 0);
    Write("r.txt", "r");
    EXPECT_TRUE(m_fs.ReadAsync("r.txt", onRead, onState, &seen, nullptr, 0));
    // Checked right after the call, so the callback has already run when ReadAsync returns.
    EXPECT_EQ(seen.reads, 1);
    EXPECT_EQ(seen.state, 3);
    EXPECT_TRUE(seen.gotArchive);
    // A missing file still returns true, because the request was carried out; the failure shows in
    // state 0 and the null archive.
    EXPECT_TRUE(m_fs.ReadAsync("none.txt", onRead, onState, &seen, nullptr, QvFile::READ_SILENT));
    EXPECT_EQ(seen.state, 0);
    EXPECT_FALSE(seen.gotArchive);
}

TEST_F(QvFileAnsiTest, FileReaderShortReadAtEndIsNoError) {
    Write("s.txt", "abc");
    QvArchive* in = m_fs.OpenRead("s.txt", 0);
    ASSERT_NE(in, nullptr);
    char buf[10];
    // A request for nothing returns 0 and must not count as reaching the end.
    EXPECT_EQ(in->Serialize(buf, 0), 0);
    // 10 bytes are asked for and the file has 3; the return value tells the caller how many are
    // valid.
    EXPECT_EQ(in->Serialize(buf, 10), 3);
    EXPECT_FALSE(in->IsError());
    // Seeking back from the end must work after a short read, and Tell reports the new position.
    in->Seek(1, QvArchive::ORIGIN_BEGIN);
    EXPECT_EQ(in->Tell(), 1);
    EXPECT_TRUE(in->Close());
    m_fs.Close(in);
}

}  // namespace
