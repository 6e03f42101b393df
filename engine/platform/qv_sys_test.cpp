#include "qv_sys.h"
#include "qv_spin_lock.h"
#include "qv_sys_file.h"
#include "qv_test_clock.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {
std::string TempPath(const char* name) {
    return testing::TempDir() + "/" + name + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
}
}  // namespace

TEST(QvSysClock, TickStartsAboveZeroAndNeverGoesBack) {
    const uint32_t a = qvSysTickMs();
    const uint32_t b = qvSysTickMs();
    EXPECT_GT(a, 1000u);
    EXPECT_GE(b, a);
}

TEST(QvSysClock, TickSourceCanBeReplacedAndRestored) {
    qv_test::SteppedClock clock(12345);
    {
        qv_test::ScopedClockSource source(clock, qv_test::ScopedClockSource::Sources::TickOnly);
        EXPECT_EQ(qvSysTickMs(), 12345u);
        clock.SetTick(0xFFFFFFFFu);
        EXPECT_EQ(qvSysTickMs(), 0xFFFFFFFFu);
    }
    EXPECT_GT(qvSysTickMs(), 1000u);
}

TEST(QvSysClock, LocalTimeOfRejectsNegativeTimes) {
    QvSysLocalTime t;
    EXPECT_FALSE(qvSysLocalTimeOf(-1, t));
    EXPECT_EQ(t.year, 1900);
    ASSERT_TRUE(qvSysLocalTimeOf(86400 * 365, t));
    EXPECT_TRUE(t.year == 1970 || t.year == 1971);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
}

namespace {
[[gnu::noinline]] int CaptureHere(void** frames, int max) { return qvSysCaptureStack(frames, max, 0); }
[[gnu::noinline]] int CaptureDeeper(void** frames, int max) {
    const int n = CaptureHere(frames, max);
    asm volatile("" ::: "memory");
    return n;
}
}  // namespace

TEST(QvSysStack, CapturesUpToTheRequestedFrames) {
    qvSysStackInit();
    void* frames[6] = {};
    const int n = CaptureDeeper(frames, 6);
    EXPECT_GE(n, 2);
    EXPECT_LE(n, 6);
    for (int i = 0; i < n; ++i) EXPECT_NE(frames[i], nullptr);
    void* one[1] = {};
    EXPECT_EQ(CaptureDeeper(one, 1), 1);
    EXPECT_EQ(CaptureDeeper(one, 0), 0);
    char text[256];
    qvSysDescribeAddress(frames[0], text, sizeof text);
    EXPECT_GT(strlen(text), 0u);
}

TEST(QvSysStack, CapturesOnOtherThreads) {
    int n = 0;
    std::thread t([&] {
        void* frames[6] = {};
        n = CaptureDeeper(frames, 6);
    });
    t.join();
    EXPECT_GE(n, 1);
}

TEST(QvSysFile, SecondWriterFailsWithoutTruncatingTheFirst) {
    const std::string path = TempPath("qv_lock_");
    QvSysWriteMode mode;
    FILE* first = qvSysOpenWrite(path.c_str(), mode);
    ASSERT_NE(first, nullptr);
    fputs("first writer", first);
    fflush(first);
    EXPECT_EQ(qvSysOpenWrite(path.c_str(), mode), nullptr);
    QvSysWriteMode append;
    append.append = true;
    EXPECT_EQ(qvSysOpenWrite(path.c_str(), append), nullptr);
    EXPECT_EQ(qv_test::ReadFileText(path), "first writer");
    fclose(first);

    FILE* again = qvSysOpenWrite(path.c_str(), append);
    ASSERT_NE(again, nullptr);
    fputs("+more", again);
    fclose(again);
    EXPECT_EQ(qv_test::ReadFileText(path), "first writer+more");
    remove(path.c_str());
}

TEST(QvSysFile, MakeDirSucceedsWhenTheDirectoryExists) {
    const std::string path = TempPath("qv_dir_");
    EXPECT_TRUE(qvSysMakeDir(path.c_str()));
    EXPECT_TRUE(qvSysMakeDir(path.c_str()));
    EXPECT_FALSE(qvSysMakeDir((path + "/missing/child").c_str()));
    remove(path.c_str());
}

TEST(QvSpinLock, GuardsACounterAcrossThreads) {
    QvSpinLock lock;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                QvSpinLockGuard guard(lock);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_TRUE(lock.TryLock());
    EXPECT_FALSE(lock.TryLock());
    lock.Unlock();
}

TEST(QvSysHost, FactsAreAvailable) {
    EXPECT_FALSE(qvSysModulePath().empty());
    const char* argv[] = {"game", "ur", "a b"};
    qvSysSetArgs(3, argv);
    EXPECT_EQ(qvSysCommandLine(), "game ur \"a b\"");
}
