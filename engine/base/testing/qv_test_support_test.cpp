/*
 * Tests the test helpers themselves: the tick override, scratch files, log capture, bounded
 * waiting and, in sanitizer builds, allocation counting. The scoped helpers are used inside inner
 * blocks, so that each test can also look at the state after their destructors have run.
 */
#include "qv_test_allocations.h"
#include "qv_test_clock.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include "qv_clock.h"
#include "qv_sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace qv_test;

TEST(QvTestSupport, ClockSourceInstallsTheTickForTheScopeOnly) {
    qv_base::QvSteppedClock clock(12345, 777);
    {
        ScopedClockSource source(clock);
        EXPECT_EQ(qvSysTickMs(), 12345u);
        clock.Step(1000);
        EXPECT_EQ(qvSysTickMs(), 13345u);
        clock.Set(0xFFFFFFFFu, 777);
        EXPECT_EQ(qvSysTickMs(), 0xFFFFFFFFu);
        EXPECT_GT(qv_base::qvGetTime(), 1600000000);   // the time in seconds stays the platform's
    }
    // The platform tick shows this value for one millisecond in about 49.7 days, so a difference
    // means the override is gone.
    EXPECT_NE(qvSysTickMs(), 0xFFFFFFFFu);
    {
        ScopedClockSource again(clock);   // a scope that ended leaves room for the next
        EXPECT_EQ(qvSysTickMs(), 0xFFFFFFFFu);
    }
}

TEST(QvTestSupport, ScratchDirHoldsWrittenFilesAndGoesAway) {
    std::filesystem::path kept;
    {
        ScratchDir dir("qv_support");
        // A copy of the path, needed because the directory object is gone when its removal is
        // checked.
        kept = dir.Path();
        ASSERT_TRUE(std::filesystem::is_directory(kept));
        // The zero byte in the middle and the explicit length 3 show that content is not cut at a
        // terminator.
        ASSERT_TRUE(WriteFile(dir / "a/b/text.bin", std::string_view("x\0y", 3)));
        EXPECT_EQ(ReadFileText(dir / "a/b/text.bin"), std::string("x\0y", 3));
        EXPECT_EQ(ReadFileBytes(dir / "a/b/text.bin"), (Bytes{'x', 0, 'y'}));
        EXPECT_TRUE(WriteFile(dir / "a/b/text.bin", Bytes{}));
        EXPECT_EQ(ReadFileText(dir / "a/b/text.bin"), "");
        EXPECT_EQ(ReadFileText(dir / "missing"), "");
        // A directory cannot be opened as an output file, which makes this a write that must fail.
        EXPECT_FALSE(WriteFile(dir.Path(), "a directory"));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(QvTestSupport, LogCaptureRecordsWhereAsked) {
    struct Case {
        ScopedLogCapture::Where where;
        bool hasBase;
        std::string text;   // after an error on the root, then one on "Base"
    };
    const Case cases[] = {
        {ScopedLogCapture::Where::RootOnly, false, "root;"},
        {ScopedLogCapture::Where::Root, true, "root;base;"},
        {ScopedLogCapture::Where::BaseOnly, true, "base;"},
    };
    // "Base" passes its records to the root unless told not to, so Root sees both messages.
    // RootOnly has no "Base" logger, and the second message is not sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.where));
        {
            ScopedLogCapture log(c.where);
            qv_base::GetLogger()->Error("root");
            EXPECT_EQ(qv_base::GetBaseLogger() != nullptr, c.hasBase);
            if (qv_base::GetBaseLogger()) qv_base::GetBaseLogger()->Error("base");
            EXPECT_EQ(log.Recorder().Text(";"), c.text);
        }
        EXPECT_EQ(qv_base::GetLogger(), nullptr);
    }
}

TEST(QvTestSupport, RecorderKeepsMessagesAsWritten) {
    qv_base::QvLog log("t");
    ScopedLogRecorder recorder(log);
    log.Error("one\n");
    log.Error("two");
    log.Error("three\n");
    EXPECT_EQ(recorder.Text(), "one\ntwothree\n");   // no newline of its own between records
    EXPECT_EQ(recorder.Text("|"), "one\n|two|three\n|");
}

TEST(QvTestSupport, RecorderIsReadableWhileAnotherThreadLogs) {
    qv_base::QvLog log("t");
    ScopedLogRecorder recorder(log);
    std::thread writer([&log] {
        for (int i = 0; i < 500; ++i) log.Error("line %d", i);
    });
    // The answer is ignored because it depends on timing; the loop only makes reads overlap with
    // the writer's appends.
    for (int i = 0; i < 100; ++i) (void)recorder.Contains("line 499");
    writer.join();
    EXPECT_EQ(recorder.Recorder().Size(), 500u);
    EXPECT_EQ(recorder.Recorder().Count("line 49"), 11);
    recorder.Clear();
    EXPECT_EQ(recorder.Text(), "");
}

TEST(QvTestSupport, WaitUntilAnswersOnceDoneOrWhenTheLimitPasses) {
    std::atomic<bool> flag{false};
    std::thread setter([&flag] { flag = true; });
    EXPECT_TRUE(WaitUntil([&] { return flag.load(); }));
    setter.join();
    int polls = 0;
    // The condition is never true, so the wait runs into its limit. WaitUntil asks once in the
    // loop and once more at the deadline, which gives at least two polls.
    EXPECT_FALSE(WaitUntil([&] { return ++polls < 0; }, std::chrono::milliseconds(20)));
    EXPECT_GT(polls, 1);
}

#if QV_TEST_COUNTS_ALLOCATIONS
// The count takes the allocations made while the work runs, none before or after.
TEST(QvTestSupport, AllocationCountTakesTheWorksAllocations) {
    EXPECT_EQ(qv_test::CountAllocations([] {}), 0);
    std::unique_ptr<std::string> kept[3];
    // 100 characters do not fit in the string's internal buffer, so each of the three strings
    // costs one allocation for the object and one for its text, 6 in all.
    EXPECT_EQ(qv_test::CountAllocations([&kept] {
                  for (auto& one : kept) one = std::make_unique<std::string>(100, 'x');   // the string and its text
              }),
              6);
    // Frees are not counted, and each new count starts from zero, so the earlier 6 do not show up
    // again.
    kept[0].reset();
    EXPECT_EQ(qv_test::CountAllocations([] {}), 0);
}
#endif
