/*
 * Checks the platform layer against the real system: clocks, stack capture, file opening, the spin
 * lock, console text, program constants and running on a chosen stack. Tests that change something
 * shared, such as the tick source, the locale variables or files on disk, put it back or remove it
 * before they end. Worker threads are joined before their results are read, so plain locals can
 * carry those results out.
 */
#include "qv_sys.h"
#include "qv_spin_lock.h"
#include "qv_sys_file.h"
#include "qv_sys_lib.h"
#include "qv_sys_thread_time.h"
#include "qv_test_clock.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
// The suffix is gtest's seed, which is 0 unless tests are shuffled, so it is the name passed in
// that keeps two tests apart.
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
    qv_base::QvSteppedClock clock(12345, 1000000000);
    {
        // The source reads clock on each call, as the Set below shows, so clock is declared
        // outside this scope and outlives it.
        qv_test::ScopedClockSource source(clock);
        EXPECT_EQ(qvSysTickMs(), 12345u);
        // The largest 32-bit tick must come through whole, neither clamped nor wrapped to 0.
        clock.Set(0xFFFFFFFFu, 1000000000);
        EXPECT_EQ(qvSysTickMs(), 0xFFFFFFFFu);
    }
    EXPECT_GT(qvSysTickMs(), 1000u);
}

// A thread's processor time counts its own work only: another thread's spin
// while this one waits for it adds nothing, its own spin adds what it spent.
TEST(QvSysClock, ThreadCpuCountsTheCallingThreadsWorkOnly) {
    const auto spin = [](double seconds) {
        const double start = qvSysThreadCpuSeconds();
        // A limit of 20 seconds on the wall counter, so the loop ends even if the thread's
        // processor time fails to advance.
        const int64_t giveUp = qvSysPerfCounter() + 20 * qvSysPerfFrequency();
        volatile uint64_t sink = 0;
        while (qvSysThreadCpuSeconds() - start < seconds && qvSysPerfCounter() < giveUp) sink = sink + 1;
        return qvSysThreadCpuSeconds() - start;
    };
    const double before = qvSysThreadCpuSeconds();
    double other = 0;
    std::thread([&] { other = spin(0.2); }).join();
    // Taken after the join, so it spans the other thread's whole spin. A clock that counted the
    // process would show at least 0.2 here and fail the 0.1 limit.
    const double waited = qvSysThreadCpuSeconds() - before;
    EXPECT_GE(other, 0.2);
    EXPECT_LT(waited, 0.1) << "the other thread's spin was counted here";
    EXPECT_GE(spin(0.05), 0.05);
}

TEST(QvSysClock, LocalTimeOfRejectsNegativeTimes) {
    QvSysLocalTime t;
    EXPECT_FALSE(qvSysLocalTimeOf(-1, t));
    EXPECT_EQ(t.year, 1900);
    // 86400 * 365 seconds is midnight UTC on 1 January 1971; in zones west of Greenwich it is
    // still 31 December 1970, hence the two years accepted.
    ASSERT_TRUE(qvSysLocalTimeOf(86400 * 365, t));
    EXPECT_TRUE(t.year == 1970 || t.year == 1971);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
}

namespace {
[[gnu::noinline]] int CaptureHere(void** frames, int max) { return qvSysCaptureStack(frames, max, 0); }
[[gnu::noinline]] int CaptureDeeper(void** frames, int max) {
    const int n = CaptureHere(frames, max);
    // Work after the call keeps it from becoming a tail jump, which would drop this function's
    // frame from the capture.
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
    // The limit is exact: a one-entry array gets one frame, and a limit of 0 writes nothing.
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
    // Flushed so the text is in the file; otherwise a refused open that truncated first would go
    // unnoticed.
    fflush(first);
    EXPECT_EQ(qvSysOpenWrite(path.c_str(), mode), nullptr);
    QvSysWriteMode append;
    append.append = true;
    EXPECT_EQ(qvSysOpenWrite(path.c_str(), append), nullptr);
    EXPECT_EQ(qv_test::ReadFileText(path), "first writer");
    fclose(first);

    // Once the first writer has closed, the path opens again, and append mode keeps the old text.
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
    // Parents are not created: with "missing" absent, the child fails.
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
                // A plain int, so the lock alone prevents lost increments; 4 threads of 20000 must
                // give exactly 80000.
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    // The first TryLock proves that every guard released the lock, the second that it is not
    // recursive, even for its holder.
    EXPECT_TRUE(lock.TryLock());
    EXPECT_FALSE(lock.TryLock());
    lock.Unlock();
}

TEST(QvSysHost, FactsAreAvailable) {
    EXPECT_FALSE(qvSysModulePath().empty());
    const char* argv[] = {"game", "ur", "a b"};
    qvSysSetArgs(3, argv);
    // Only the argument containing a space is quoted.
    EXPECT_EQ(qvSysCommandLine(), "game ur \"a b\"");
}

TEST(QvSysConsole, ShowsEngineTextInTheTerminalCharset) {
    // "\xC4\xE3\xBA\xC3" is GBK for U+4F60 U+597D (UTF-8 E4 BD A0, E5 A5 BD).
    const std::string nihao = "\xE4\xBD\xA0\xE5\xA5\xBD";
    std::string manyGbk, manyUtf8;
    // 3000 characters make 6000 bytes of GBK and 9000 of UTF-8.
    for (int i = 0; i < 3000; ++i) {   // more than one pass of the converter's buffer
        manyGbk += "\xC4\xE3";
        manyUtf8 += "\xE4\xBD\xA0";
    }
    struct Case {
        std::string text;
        const char* charset;
        std::string shown;
    };
    // Cases with an embedded zero give explicit lengths, 5 bytes in and 7 out, because a string
    // built from a bare literal would end at the zero.
    const Case cases[] = {
        {"[12:00:00 ERRO] console line \xC4\xE3\xBA\xC3\n", "UTF-8", "[12:00:00 ERRO] console line " + nihao + "\n"},
        {"\xC4\xE3\xBA\xC3", "utf8", nihao},
        {"plain ascii\n", "UTF-8", "plain ascii\n"},
        {"\xCA\xC2\xBC\xFE 'ev'", "UTF-8", "\xE4\xBA\x8B\xE4\xBB\xB6 'ev'"},
        // A terminal in another charset gets the bytes as they are.
        {"\xC4\xE3\xBA\xC3", "ANSI_X3.4-1968", "\xC4\xE3\xBA\xC3"},
        {"\xC4\xE3\xBA\xC3", "GBK", "\xC4\xE3\xBA\xC3"},
        {"\xC4\xE3\xBA\xC3", "", "\xC4\xE3\xBA\xC3"},
        // Bytes that do not convert stay, and the text after them still converts.
        {std::string("\xFF\xC4\xE3", 3), "UTF-8", "\xFF\xE4\xBD\xA0"},
        {"ab\xC4\xE3\xBA", "UTF-8", "ab" + std::string("\xE4\xBD\xA0") + "\xBA"},
        {std::string("\xC4\xE3\0\xC4\xE3", 5), "UTF-8", std::string("\xE4\xBD\xA0\0\xE4\xBD\xA0", 7)},
        {manyGbk, "UTF-8", manyUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " to " + c.charset);
        EXPECT_EQ(qvSysConsoleText(c.text, c.charset), c.shown);
    }
    EXPECT_EQ(qvSysConsoleText("\xC4\xE3", nullptr), "\xC4\xE3");
}

TEST(QvSysConsole, CharsetComesFromTheEnvironmentLocale) {
    // Saved and restored: the variables that choose the locale.
    struct Saved {
        const char* name;
        // Kept apart from value, since an unset variable and an empty one must be restored
        // differently.
        bool set;
        std::string value;
    };
    std::vector<Saved> saved;
    // LC_CTYPE is cleared too, though no case sets it: it ranks above LANG and would override the
    // cases that rely on LANG.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(name);
        saved.push_back({name, value != nullptr, value ? value : ""});
        unsetenv(name);
    }
    struct Case {
        const char* lcAll;
        const char* lang;
        bool utf8;
    };
    const Case cases[] = {
        {"C.UTF-8", nullptr, true},
        {nullptr, "C.UTF-8", true},
        {"zh_CN.GBK", "C.UTF-8", false},          // LC_ALL wins over LANG
        {"C", "zz_ZZ.GBK", true},                 // the C locale: taken for UTF-8
        {"zz_ZZ.UTF-8@none", nullptr, true},      // named but not installed: its codeset part
        {"zz_ZZ.GBK", nullptr, false},
        {nullptr, nullptr, true},                 // nothing set: the C locale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " / " + (c.lang ? c.lang : "-"));
        for (const auto& [name, value] : {std::pair{"LC_ALL", c.lcAll}, std::pair{"LANG", c.lang}}) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        const std::string charset = qvSysConsoleCharset();
        // Judged by whether GBK bytes get converted, so the spelling of the charset name does not
        // matter.
        EXPECT_EQ(qvSysConsoleText("\xC4\xE3", charset.c_str()) == "\xE4\xBD\xA0", c.utf8) << charset;
    }
    // The checks above are non-fatal, so a failed case still reaches this restore.
    for (const Saved& s : saved) {
        if (s.set)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
}

// Literals are the program's constants; anything that can change is not.
namespace {
char g_writableText[] = "iid:db";
}  // namespace

TEST(QvSysLib, TellsTheProgramsConstantsFromChangeableBytes) {
    static const char literal[] = "damage";
    // Seven bytes: six characters and the terminator.
    EXPECT_TRUE(qvSysIsProgramConstant("iid:db", 7));
    EXPECT_TRUE(qvSysIsProgramConstant(literal, sizeof literal));
    g_writableText[0] = 'i';   // written, so it cannot be taken for a constant
    char onStack[] = "iid:db";
    // Forty characters are too long for the string's internal buffer, which would sit on the
    // stack, so the bytes are on the heap.
    const std::string onHeap(40, 'x');
    EXPECT_FALSE(qvSysIsProgramConstant(onStack, sizeof onStack));
    EXPECT_FALSE(qvSysIsProgramConstant(onHeap.c_str(), onHeap.size() + 1));
    EXPECT_FALSE(qvSysIsProgramConstant(g_writableText, sizeof g_writableText));
    EXPECT_FALSE(qvSysIsProgramConstant(nullptr, 1));
    // The start is a constant, but start plus SIZE_MAX wraps round to one byte before it; such a
    // range must be refused.
    EXPECT_FALSE(qvSysIsProgramConstant(literal, SIZE_MAX));
}

TEST(QvSysThread, RunsAFunctionOnAStackOfTheGivenSize) {
    int ran = 0;
    // The call returns after the function has finished, so ran can be read at once without further
    // locking.
    EXPECT_TRUE(qvSysRunOnStack(256 * 1024, [](void* arg) { ++*static_cast<int*>(arg); }, &ran));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(qvSysRunOnStack(256 * 1024, nullptr, &ran));
    EXPECT_FALSE(qvSysRunOnStack(1, [](void* arg) { ++*static_cast<int*>(arg); }, &ran));   // below the least stack
    // Still 1: neither refused call ran anything.
    EXPECT_EQ(ran, 1);
}
