/*
 * Tests the nano allocator, the memory tracker built on it, and the reference-counted buffers.
 * Most allocator and tracker tests build their own local objects, so counts and ids start from
 * known values; the exit test needs the process-wide tracker and runs it in child processes.
 * Failed assertions arrive as char* exceptions, which AssertionOf turns into text to search.
 * HeaderOf steps back from a caller's pointer to read the tracker's bookkeeping. The buffer tests
 * compare live memory statistics before and after, or look at captured log messages.
 */
#include "qv_memory_tracker.h"

#include "qv_buffer.h"
#include "qv_log.h"
#include "qv_memory.h"
#include "qv_nano_allocator.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace qv_base {
namespace {

// The C library's asctime form: "Sun Dec 13 14:16:05 2026\n".
bool IsAscTime(const std::string& text) {
    // In the shape, A is a capital, a is a small letter, 0 is a digit, and _ is a digit or a space
    // for days below 10; other characters must match exactly. The length check comes first, so
    // shape[i] stays inside the string.
    const char* shape = "Aaa Aaa _0 00:00:00 0000\n";
    if (text.size() != std::strlen(shape)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The character tests of the C library need a value in the unsigned char range; a negative
        // char would be undefined behaviour.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (shape[i]) {
        case 'A': if (!std::isupper(c)) return false; break;
        case 'a': if (!std::islower(c)) return false; break;
        case '0': if (!std::isdigit(c)) return false; break;
        case '_': if (c != ' ' && !std::isdigit(c)) return false; break;
        default: if (char(c) != shape[i]) return false; break;
        }
    }
    return true;
}

// The assertion text raised as a char* exception, or "" when nothing was raised.
template <typename F>
std::string AssertionOf(F&& f) {
    // The text is copied into the returned string. Exceptions of other types pass through and fail
    // the test.
    try {
        f();
    } catch (char* text) {
        return text;
    }
    return "";
}

// ---- nano allocator -----------------------------------------------------------

TEST(QvNanoMemAllocator, SizeClassesAndChunkShapes) {
    struct Case {
        size_t size;
        int sizeClass;
        size_t element;
        size_t perChunk;
    };
    // The expected values follow steps of 8 bytes: size 396 gives class 395 / 8 = 49 and element
    // size 50 * 8 = 400. The elements per chunk fit 16384 / element with a ceiling of 64: 16384 /
    // 400 gives 40, 16384 / 264 gives 62, and 8200 leaves room for one.
    const Case cases[] = {
        {1, 0, 8, 64},          {8, 0, 8, 64},         {9, 1, 16, 64},
        {256, 31, 256, 64},     {257, 32, 264, 62},    {396, 49, 400, 40},
        {8192, 1023, 8192, 2},  {8193, 1024, 8200, 1}, {16384, 2047, 16384, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QvNanoMemAllocator nano;
        const int k = QvNanoMemAllocator::ClassOf(c.size);
        EXPECT_EQ(k, c.sizeClass);
        EXPECT_EQ(QvNanoMemAllocator::ElementSize(k), c.element);
        EXPECT_EQ(QvNanoMemAllocator::ChunkElements(k), c.perChunk);
        // A fresh chunk hands its elements out in address order.
        auto* a = static_cast<uint8_t*>(nano.Alloc(c.size));
        ASSERT_NE(a, nullptr);
        std::memset(a, 0x11, c.size);
        // A neighbour can be expected only when the chunk holds a second element. Class 1 is left
        // out; it is the class whose elements also hold chunk records.
        if (c.perChunk > 1 && k != 1) {
            auto* b = static_cast<uint8_t*>(nano.Alloc(c.size));
            EXPECT_EQ(b, a + c.element);
            nano.Free(b, c.size);
        }
        nano.Free(a, c.size);
        EXPECT_EQ(nano.GetLiveCount(), 0);
    }
}

TEST(QvNanoMemAllocator, CountsReuseAndChunkRecords) {
    QvNanoMemAllocator nano;
    // The record class keeps each chunk's record in the chunk's first element.
    std::vector<void*> sixteen;
    // A chunk of this class has 64 elements and its own record takes one, so 63 allocations fill
    // it and the next one opens a second chunk.
    for (int i = 0; i < 63; ++i) sixteen.push_back(nano.Alloc(16));
    EXPECT_EQ(nano.GetChunkCount(), 1);
    sixteen.push_back(nano.Alloc(16));
    EXPECT_EQ(nano.GetChunkCount(), 2);
    // Another class takes its record from the record class's free elements.
    void* big = nano.Alloc(1000);
    EXPECT_EQ(nano.GetChunkCount(), 3);
    // 64 small blocks and one big one: the elements used for chunk records are not counted as
    // allocations.
    EXPECT_EQ(nano.GetAllocCount(), 65);
    EXPECT_EQ(nano.GetLiveCount(), 65);
    nano.Free(big, 1000);
    EXPECT_EQ(nano.Alloc(1000), big);   // the last freed element comes back first
    nano.Free(big, 1000);
    for (void* p : sixteen) nano.Free(p, 16);
    // The 64 small blocks plus two frees of the big one, which was handed out twice.
    EXPECT_EQ(nano.GetFreeCount(), 66);
    EXPECT_EQ(nano.GetLiveCount(), 0);
    nano.Free(nullptr, 16);

    for (size_t bad : {size_t(0), QvNanoMemAllocator::MAX_SIZE + 1}) {
        EXPECT_NE(AssertionOf([&] { (void)nano.Alloc(bad); }).find("iIdx>=0 && iIdx<eChunkNumber"), std::string::npos);
    }
    // Nothing is live at this point, so no pointer still in use loses its chunk.
    nano.ReleaseChunks();
    EXPECT_EQ(nano.GetChunkCount(), 0);
    void* again = nano.Alloc(24);   // usable after its chunks were released
    ASSERT_NE(again, nullptr);
    nano.Free(again, 24);
}

TEST(QvNanoMemAllocator, FourThreadsShareClasses) {
    QvNanoMemAllocator nano;
    auto worker = [&nano](int seed) {
        std::vector<std::pair<uint8_t*, size_t>> held;
        uint32_t x = uint32_t(seed);
        for (int i = 0; i < 5000; ++i) {
            // A fixed pseudo-random sequence per seed; the unsigned arithmetic wraps by
            // definition, so the choices of a worker repeat from run to run.
            x = x * 214013 + 2531011;
            // About two of three steps allocate, until 200 blocks are held; sizes run from 1 to
            // 600, so the threads meet in the same size classes.
            if (held.size() < 200 && (x >> 16) % 3 != 0) {
                const size_t size = 1 + (x >> 20) % 600;
                auto* p = static_cast<uint8_t*>(nano.Alloc(size));
                if (!p) return false;
                std::memset(p, seed, size);
                held.emplace_back(p, size);
            } else if (!held.empty()) {
                // Copies the pair, because pop_back destroys the element it came from.
                auto [p, size] = held.back();
                held.pop_back();
                // Each worker fills its blocks with its own seed, so an element handed to two
                // threads at once shows up as a foreign byte.
                for (size_t j = 0; j < size; ++j)
                    if (p[j] != uint8_t(seed)) return false;
                nano.Free(p, size);
            }
        }
        for (auto& [p, size] : held) nano.Free(p, size);
        return true;
    };
    bool ok[4] = {};
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop goes on changing t while the thread starts.
    // Each thread writes its own element of ok, and the expectations run after the joins.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { ok[t] = worker(t + 1); });
    for (auto& t : threads) t.join();
    for (bool b : ok) EXPECT_TRUE(b);
    EXPECT_EQ(nano.GetLiveCount(), 0);
    EXPECT_EQ(nano.GetAllocCount(), nano.GetFreeCount());
}

// ---- tracker --------------------------------------------------------------------

const QvTrackedBlock* HeaderOf(const void* p) {
    return reinterpret_cast<const QvTrackedBlock*>(static_cast<const uint8_t*>(p) - QvMemoryTracker::HEADER_SIZE);
}

TEST(QvMemoryTracker, BlocksComeFromNanoUpToItsLargestClass) {
    QvNanoMemAllocator nano;
    QvMemoryTracker tracker(nano);
    constexpr size_t OVERHEAD = QvMemoryTracker::OVERHEAD;
    struct Case {
        size_t size;
        bool fromNano;
    };
    // The third case makes header, bytes and guard add up to exactly MAX_SIZE, the largest block
    // the nano allocator serves. One byte more goes to the C heap, where the nano live count must
    // not move.
    const Case cases[] = {
        {1, true},
        {100, true},
        {QvNanoMemAllocator::MAX_SIZE - OVERHEAD, true},
        {QvNanoMemAllocator::MAX_SIZE - OVERHEAD + 1, false},
        {100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const int32_t liveBefore = nano.GetLiveCount();
        void* p = tracker.Alloc(c.size, "site.cpp", 3);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x42, c.size);   // every caller byte is usable and the guard stays intact
        EXPECT_EQ(HeaderOf(p)->size, int32_t(c.size + OVERHEAD));
        EXPECT_EQ(nano.GetLiveCount() - liveBefore, c.fromNano ? 1 : 0);
        tracker.Free(p);
        EXPECT_EQ(nano.GetLiveCount(), liveBefore);
    }
    EXPECT_EQ(tracker.GetBlockCount(), 0);
    EXPECT_EQ(tracker.Alloc(0, nullptr, 0), nullptr);
    tracker.Free(nullptr);
}

TEST(QvMemoryTracker, BreakIdStopsThatAllocationOnly) {
    QvNanoMemAllocator nano;
    QvMemoryTracker tracker(nano);
    // Ids start at 1, so the four allocations below get 1 to 4 and the next one hits the break id.
    tracker.SetBreakMUID(5);
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(tracker.Alloc(10, __FILE__, __LINE__));
    EXPECT_EQ(HeaderOf(blocks[3])->iMUID, 4);
    const std::string text = AssertionOf([&] { (void)tracker.Alloc(10, __FILE__, __LINE__); });
    EXPECT_NE(text.find("pBlock->iMUID!=m_iBreakMUID"), std::string::npos) << text;
    EXPECT_EQ(tracker.GetBlockCount(), 4);   // the stopped block was not kept
    EXPECT_EQ(nano.GetLiveCount(), 4);
    void* sixth = tracker.Alloc(10, __FILE__, __LINE__);
    // The stopped allocation used up id 5, so the sequence goes on with 6. The gap is no error for
    // CheckBlocks, which looks at the range and not at continuity.
    EXPECT_EQ(HeaderOf(sixth)->iMUID, 6);
    tracker.CheckBlocks();
    blocks.push_back(sixth);
    for (void* p : blocks) tracker.Free(p);
}

TEST(QvMemoryTracker, OverrunAndSecondFreeAreCaughtWithoutTouchingFreedMemory) {
    QvNanoMemAllocator nano;
    QvMemoryTracker tracker(nano);
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    // One byte past the caller's bytes: the free fails its check, yet the block goes back.
    for (size_t size : {size_t(40), size_t(20000)}) {
        // With the overhead added, 40 stays in the nano allocator and 20000 goes to the C heap, so
        // both ways of giving back are covered.
        SCOPED_TRACE(size);
        auto* p = static_cast<uint8_t*>(tracker.Alloc(size, "overrun.cpp", 12));
        // Changes the first guard byte from 0xEE to 0, the smallest overrun the check can notice.
        p[size] = 0;
        const std::string text = AssertionOf([&] { tracker.Free(p); });
        EXPECT_NE(text.find("bChecked==false"), std::string::npos) << text;
        EXPECT_EQ(tracker.GetBlockCount(), 0);
        ASSERT_FALSE(capture.Messages().empty());
        EXPECT_NE(capture.Messages().back().find("overrun.cpp:12"), std::string::npos);
    }
    EXPECT_EQ(nano.GetLiveCount(), 0);

    // A second free, from the nano allocator and from the C heap (whose memory
    // is gone by then): reported once each, nothing else changes.
    capture.Clear();
    for (size_t size : {size_t(40), size_t(20000)}) {
        // Stays live during both frees, so the count of 1 shows that the second free took nothing
        // else out of the list.
        void* keep = tracker.Alloc(8, "keep.cpp", 1);
        void* p = tracker.Alloc(size, "twice.cpp", 2);
        tracker.Free(p);
        // No allocation may come between the two frees: a new block could get the same address,
        // and this call would then free a live block.
        tracker.Free(p);
        EXPECT_EQ(tracker.GetBlockCount(), 1);
        tracker.CheckBlocks();
        tracker.Free(keep);
    }
    ASSERT_EQ(capture.Messages().size(), 2u);
    EXPECT_NE(capture.Messages()[0].find("not a live tracked block"), std::string::npos);
    EXPECT_EQ(tracker.GetBlockCount(), 0);
}

TEST(QvMemoryTracker, LeakReportListsNewestFirstOrSaysNone) {
    QvNanoMemAllocator nano;
    QvMemoryTracker tracker(nano);
    const std::string path = testing::TempDir() + "tracker_leak.txt";
    const std::string noLeak = "No memory leak. ";

    ASSERT_TRUE(tracker.WriteLeakReport(path.c_str()));
    const std::string none = qv_test::ReadFileText(path);
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    EXPECT_EQ(none.rfind(noLeak, 0), 0u) << none;
    // The limit keeps substr from throwing when the report is shorter than expected; the shape
    // check then fails normally.
    EXPECT_TRUE(IsAscTime(none.substr(std::min(none.size(), noLeak.size())))) << none;

    void* a = tracker.Alloc(100, "first.cpp", 7);
    void* b = tracker.Alloc(20000, nullptr, 0);
    void* c = tracker.Alloc(1, "third.cpp", 9);
    // Id 3 is freed before the report, so it must be absent from the list below.
    tracker.Free(c);
    ASSERT_TRUE(tracker.WriteLeakReport(path.c_str()));
    const std::string text = qv_test::ReadFileText(path);
    const size_t firstLine = text.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(text.rfind("Memory leak: ", 0), 0u) << text;
    // The text starts with the empty line behind the heading. Id 2 stands before id 1 because the
    // walk begins at the newest end, and the null file name prints as an empty one.
    EXPECT_EQ(text.substr(firstLine + 1),
              "\nMUID=2, size=" + std::to_string(20000 + QvMemoryTracker::OVERHEAD) + ", File='':0\n" +
                  "MUID=1, size=" + std::to_string(100 + QvMemoryTracker::OVERHEAD) + ", File='first.cpp':7\n");
    tracker.Free(a);
    tracker.Free(b);
    // The directory does not exist, so the file cannot be opened; the report returns false.
    EXPECT_FALSE(tracker.WriteLeakReport((testing::TempDir() + "no/such/dir/leak.txt").c_str()));
}

// A block still live at exit, freed by an exit handler that runs after the
// tracker's and the nano allocator's exit processing (as a static destroyed
// late would): the report names it and its chunk is still there.
void* g_lateBlock = nullptr;
// The write touches the chunk before the free does. The message is printed last, so the parent
// finds it only if both steps came through.
void FreeLateBlock() {
    std::memset(g_lateBlock, 0x33, 64);
    qvTrackedFree(g_lateBlock);
    std::fputs("late free done\n", stderr);
}

TEST(QvMemoryTracker, ExitProcessingWritesTheReportAndKeepsLiveChunks) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "tracker_exit";
    // Starts with an empty directory, so a report left by an earlier run cannot satisfy the
    // checks.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The child process keeps the changed directory and the exit handlers away from the other
    // tests. Handlers run in reverse order, so the tracker must first be created after
    // FreeLateBlock is registered; a tracker already present in a forked child would write its
    // report after the late free. The leak break is switched off because a block is still live at
    // exit.
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            std::atexit(FreeLateBlock);   // registered first, so it runs last
            qvEnsureMemoryTracker().SetLeakBreak(false);
            void* gone = qvTrackedAllocAt(30, "gone.cpp", 4);
            qvTrackedFreeAt(gone, "gone.cpp", 5);
            g_lateBlock = qvTrackedAllocAt(64, "late.cpp", 21);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "late free done");
    const std::string text = qv_test::ReadFileText((dir / QV_MEMORY_LEAK_FILE).string());
    EXPECT_EQ(text.rfind("Memory leak: ", 0), 0u) << text;
    EXPECT_NE(text.find("File='late.cpp':21\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("gone.cpp"), std::string::npos) << text;

    // Removes the first report, so the last check reads what the second child wrote.
    std::filesystem::remove(dir / QV_MEMORY_LEAK_FILE);
    // The leak break keeps its default here: with no block left, ExitProcessing must not stop and
    // the child ends with code 0.
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            qvTrackedFree(qvTrackedAlloc(10));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(qv_test::ReadFileText((dir / QV_MEMORY_LEAK_FILE).string()).rfind("No memory leak. ", 0), 0u);
}

// ---- buffers --------------------------------------------------------------------

TEST(CBuffer, CreatedBufferFreesItsBlockOnTheLastRelease) {
    QvMemoryStats before;
    // Other code may hold tracked blocks, so the test compares differences and not absolute
    // counts.
    qvGetLiveMemoryStats(&before);
    IBuffer* buffer = qvCreateBuffer(100);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSize(), 100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->GetData()) & 7, 0u);
    std::memset(buffer->GetData(), 0x7F, 100);
    buffer->AddRef();
    buffer->Release();
    QvMemoryStats held;
    qvGetLiveMemoryStats(&held);
    // AddRef and Release cancelled out, so the first reference still keeps the buffer's one block
    // alive.
    EXPECT_EQ(held.num, before.num + 1);
    buffer->Release();
    QvMemoryStats after;
    qvGetLiveMemoryStats(&after);
    EXPECT_EQ(after.num, before.num);
    // A negative size gives null, while size 0 gives a real buffer that has to be released like
    // the others.
    EXPECT_EQ(qvCreateBuffer(-1), nullptr);
    IBuffer* empty = qvCreateBuffer(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSize(), 0);
    empty->Release();
}

TEST(CBuffer, ExtraReleaseOfACallerBufferIsReportedAndFreesNothing) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    uint8_t bytes[4] = {1, 2, 3, 4};
    CBuffer buffer(4, bytes);
    EXPECT_EQ(buffer.GetData(), bytes);
    // A new buffer starts with a count of 1, so this first release is a proper one and must stay
    // silent; the next one goes too far.
    buffer.Release();   // count 0: the caller owns both, nothing is freed
    EXPECT_TRUE(capture.Messages().empty());
    buffer.Release();
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0], "Bad use of memory block : Unexpected memory release!");
    EXPECT_EQ(bytes[3], 4);
}

TEST(CBuffer, CountsAcrossThreads) {
    IBuffer* buffer = qvCreateBuffer(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([buffer] {
            // The creating reference is held throughout, so the count cannot reach 0 while the
            // threads run. If one of the 40000 pairs lost an update, the final count would differ
            // from 1.
            for (int i = 0; i < 10000; ++i) {
                buffer->AddRef();
                buffer->Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(static_cast<CBuffer*>(buffer)->GetRefCount(), 1);
    buffer->Release();
}

}  // namespace
}  // namespace qv_base
