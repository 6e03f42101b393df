/*
 * Checks the preload thread through the file system calls that use it: queueing, handing over,
 * eviction, failed reads and shutdown. Each test writes small files into its own directory, queues
 * them with Preload, waits with Idle and then compares contents, counters and log lines. Waiting
 * first matters, because the counters and loaded copies are settled only once the worker is idle.
 * The worker is process-wide, so TearDown destroys it and the next test starts with an empty one.
 */
#include "qv_preload_thread.h"

#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_memory_archive.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace qv_base;

namespace {


size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character on, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Runs in a scratch directory with its own plain file system as the engine's,
// and a root logger whose lines the test reads.
class PreloadTest : public testing::Test {
protected:
    class Plain final : public QvFileAnsi {};

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::path(testing::TempDir()) / ("qvpreload_" + std::string(info->name()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        m_oldDir = m_fs.GetCurrentDir();
        ASSERT_TRUE(m_fs.ChangeDir(m_root.string().c_str()));
        m_pOldEngineFs = qvGetEngineFileSystem();
        qvSetEngineFileSystem(&m_fs);
    }
    void TearDown() override {
        // The worker reads through the engine's file system and raises the counters of m_fs, so it
        // has to end before the old file system is put back and the directory goes.
        CPreloadThread::Destroy();
        qvSetEngineFileSystem(m_pOldEngineFs);
        m_fs.ChangeDir(m_oldDir.c_str());
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    static void Write(const std::string& name, const std::string& text) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
    }
    std::string Read(const char* name, uint32_t flags = 0) {
        QvArchive* in = m_fs.OpenRead(name, flags | QvFile::READ_SILENT);
        if (!in) return "<missing>";
        std::string text(size_t(in->GetSize()), '\0');
        // Cut to the count Serialize returned, so a short read shows up as a shorter text and not
        // as trailing zero bytes.
        if (!text.empty()) text.resize(size_t(in->Serialize(text.data(), int32_t(text.size()))));
        m_fs.Close(in);
        return text;
    }
    void Idle() {
        ASSERT_NE(CPreloadThread::Find(), nullptr);
        CPreloadThread::Find()->WaitUntilIdle();
    }

    Plain m_fs;
    std::filesystem::path m_root;
    std::string m_oldDir;
    QvFile* m_pOldEngineFs = nullptr;
    qv_test::ScopedLogCapture m_capture;
};

TEST_F(PreloadTest, CopyIsHandedOverOnceThenTheDiskIsRead) {
    Write("a.blb", "first");
    m_fs.Preload("a.blb");
    // Refused whether the first request is still queued, being read or already loaded, so the
    // single log line below does not depend on timing.
    m_fs.Preload("a.blb");
    Idle();
    EXPECT_EQ(Count(m_capture.Text(), "Preload: a.blb\n"), 1u);
    EXPECT_EQ(m_fs.GetPreloadFileCount(), 1);
    EXPECT_EQ(m_fs.GetPreloadBytes(), 5);

    Write("a.blb", "second");   // the copy was made before this change
    EXPECT_EQ(Read("a.blb", QvFile::READ_DIRECT), "second");   // direct reads leave the copy alone
    EXPECT_EQ(Read("a.blb"), "first");
    EXPECT_EQ(Count(m_capture.Text(), "Preload succeed: a.blb\n"), 1u);
    EXPECT_EQ(Read("a.blb"), "second");
    EXPECT_EQ(CPreloadThread::Find()->GetLoadedCount(), 0u);
}

TEST_F(PreloadTest, NameJustReadIsNotQueuedAgainUntilAnotherIsRead) {
    Write("a.blb", "a");
    Write("b.blb", "b");
    m_fs.Preload("a.blb");
    Idle();
    EXPECT_EQ(Read("a.blb"), "a");
    // The copy is gone, but the thread still remembers this name as the last file it opened, so
    // nothing is queued and Idle has nothing to wait for.
    m_fs.Preload("a.blb");
    Idle();
    EXPECT_EQ(Count(m_capture.Text(), "Preload: a.blb\n"), 1u);
    EXPECT_EQ(CPreloadThread::Find()->GetLoadedCount(), 0u);
    // Opening b.blb replaces the remembered name, which lets a.blb be queued a second time; both
    // copies are then loaded.
    m_fs.Preload("b.blb");
    Idle();
    m_fs.Preload("a.blb");
    Idle();
    EXPECT_EQ(Count(m_capture.Text(), "Preload: a.blb\n"), 2u);
    EXPECT_EQ(CPreloadThread::Find()->GetLoadedCount(), 2u);
}

TEST_F(PreloadTest, SizeQueryTakesAndDropsTheCopy) {
    Write("c.blc", "12345");
    m_fs.Preload("c.blc");
    Idle();
    // The size is answered from the copy, which uses it up: a later read would go to the disk.
    EXPECT_EQ(m_fs.GetFileSize("c.blc"), 5);
    EXPECT_EQ(Count(m_capture.Text(), "Preload succeed: c.blc\n"), 1u);
    EXPECT_EQ(CPreloadThread::Find()->GetLoadedCount(), 0u);
}

TEST_F(PreloadTest, MissingFilesAreDroppedQuietly) {
    Write("here.blb", "x");
    // The open fails and leaves no copy, and the worker goes on to the next name.
    m_fs.Preload("missing.blb");
    m_fs.Preload("here.blb");
    Idle();
    EXPECT_EQ(CPreloadThread::Find()->GetLoadedCount(), 1u);
    EXPECT_EQ(Read("missing.blb"), "<missing>");
    EXPECT_EQ(Read("here.blb"), "x");
}

TEST_F(PreloadTest, CopiesNeverTakenAreReleasedOldestFirst) {
    // 276 files of 10 bytes stay far below the byte limit, so the count limit decides: f0 to f19
    // are released, f20 to f275 remain, and 2560 bytes are held.
    const size_t files = CPreloadThread::MAX_LOADED_FILES + 20;
    for (size_t i = 0; i < files; ++i) Write("f" + std::to_string(i), std::string(10, 'x'));
    for (size_t i = 0; i < files; ++i) m_fs.Preload(("f" + std::to_string(i)).c_str());
    Idle();
    CPreloadThread& thread = *CPreloadThread::Find();
    EXPECT_EQ(thread.GetLoadedCount(), CPreloadThread::MAX_LOADED_FILES);
    EXPECT_EQ(thread.GetLoadedBytes(), int64_t(CPreloadThread::MAX_LOADED_FILES * 10));
    EXPECT_EQ(thread.Take("f0"), nullptr);
    EXPECT_NE(thread.Take(("f" + std::to_string(files - 1)).c_str()), nullptr);
    // Counts the files read, so releasing a copy does not lower it.
    EXPECT_EQ(m_fs.GetPreloadFileCount(), int32_t(files));
}

// A file system whose files claim more bytes than they give.
class ShortReads final : public QvFile {
public:
    QvArchive* OpenForRead(const char*, uint32_t) override { return new ShortReader; }
    QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }

private:
    class ShortReader final : public QvMemoryArchive {
    public:
        // Holds 4 bytes while GetSize claims 8, so ReadOne ends with either too few bytes or an
        // archive error, and both make the copy incomplete.
        ShortReader() : QvMemoryArchive("half", 4) {}
        int32_t GetSize() override { return 8; }
    };
};

TEST_F(PreloadTest, ShortReadIsNeverHandedOver) {
    ShortReads shortFs;
    qvSetEngineFileSystem(&shortFs);
    m_fs.Preload("any");
    Idle();
    EXPECT_EQ(CPreloadThread::Find()->GetLoadedCount(), 0u);
    EXPECT_EQ(m_fs.GetPreloadFileCount(), 0);
    // shortFs dies with this test body, so the engine must not keep pointing at it during
    // TearDown.
    qvSetEngineFileSystem(&m_fs);
}

TEST_F(PreloadTest, ShutdownStopsTheThreadWithWorkQueued) {
    for (int i = 0; i < 50; ++i) {
        Write("q" + std::to_string(i), std::string(50000, 'q'));
        m_fs.Preload(("q" + std::to_string(i)).c_str());
    }
    m_fs.Shutdown();   // joins; whatever was read or half read is released
    EXPECT_EQ(CPreloadThread::Find(), nullptr);
    // The new thread has an empty queue, no copies and no remembered name, so q0 is accepted
    // whatever the old one had read, and it is the only copy.
    m_fs.Preload("q0");   // a later request starts a new thread
    Idle();
    EXPECT_EQ(CPreloadThread::Find()->GetLoadedCount(), 1u);
}

TEST_F(PreloadTest, ThreadEndsWithTheFileSystemThatMadeIt) {
    Write("a.blb", "a");
    {
        Plain other;
        other.Preload("a.blb");
        CPreloadThread::Find()->WaitUntilIdle();
        // The owner is the file system whose Preload made the thread. The file itself is read
        // through the engine's m_fs, yet the count goes to other.
        EXPECT_EQ(&CPreloadThread::Find()->GetOwner(), &other);
        EXPECT_EQ(other.GetPreloadFileCount(), 1);
    }
    EXPECT_EQ(CPreloadThread::Find(), nullptr);
}

}  // namespace
