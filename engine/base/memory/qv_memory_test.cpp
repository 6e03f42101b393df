#include "qv_memory.h"

#include "qv_heap.h"
#include "qv_log.h"
#include "qv_memory_dump.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qv_base {
namespace {

TEST(DebugHeap, SizeClassesAndTiers) {
    constexpr size_t H = QV_DEBUG_HEADER_SIZE;
    struct Case {
        size_t size;
        int tier;
        int sizeClass;
        size_t usable;   // bytes of the QvHeap block
    };
    const Case cases[] = {
        {1, 1, int((((1 + H + 9) & ~size_t(7)) - 2) / 8), (((1 + H + 9) & ~size_t(7)) - 2)},
        {QvHeap::SMALL_LIMIT - 1 - H, 1, 32, 32 * 8 + 6},
        {QvHeap::SMALL_LIMIT - H, 2, -1, QvHeap::SMALL_LIMIT},
        {300, 2, -1, (300 + H + 7) & ~size_t(7)},
        {QvHeap::MEDIUM_LIMIT - H, 2, -1, (QvHeap::MEDIUM_LIMIT + 7) & ~size_t(7)},
        {QvHeap::MEDIUM_LIMIT - H + 1, 3, -1, QvHeap::MEDIUM_LIMIT + 1},
        {200000, 3, -1, 200000 + H},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = qvMalloc(c.size, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 7, 0u);
        std::memset(p, 0x5A, c.size);
        QvHeapBlockInfo info;
        ASSERT_TRUE(qvDescribeBlock(p, &info));
        EXPECT_EQ(info.tier, c.tier);
        EXPECT_EQ(info.sizeClass, c.sizeClass);
        EXPECT_EQ(info.usable, c.usable);
        qvFree(p, __FILE__, __LINE__);
        EXPECT_FALSE(qvDescribeBlock(p, &info));
    }
    EXPECT_EQ(qvMalloc(0, __FILE__, __LINE__), nullptr);
    qvFree(nullptr, __FILE__, __LINE__);
}

TEST(DebugHeap, AlignedBlocksAndHelpers) {
    for (size_t size : {size_t(1), size_t(17), size_t(5000)}) {
        void* p = qvMallocAligned16(size, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 15, 0u);
        std::memset(p, 1, size);
        qvFreeAligned16(p, __FILE__, __LINE__);
    }
    auto* zeroed = static_cast<uint8_t*>(qvAllocZeroed(100, __FILE__, __LINE__));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(zeroed[i], 0);
    qvFree(zeroed, __FILE__, __LINE__);
    char* copy = qvStrDup("vireo", __FILE__, __LINE__);
    EXPECT_STREQ(copy, "vireo");
    qvFree(copy, __FILE__, __LINE__);
}

TEST(DebugHeap, SecondFreeIsReportedOnceWithBothStacksAndLeavesTheHeapIntact) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    QvMemoryStats liveBefore;
    qvGetLiveMemoryStats(&liveBefore);
    // Each tier, since each gives its memory back differently (a large page
    // goes back to the C heap at once).
    for (size_t size : {size_t(16), size_t(2000), size_t(100000)}) {
        SCOPED_TRACE(size);
        capture.Clear();
        void* p = qvMalloc(size, "first.cpp", 10);
        void* other = qvMalloc(size, "other.cpp", 11);
        qvFree(p, "free1.cpp", 20);
        qvFree(p, "free2.cpp", 30);
        ASSERT_EQ(capture.Messages().size(), 1u);
        const std::string text = capture.Messages()[0];
        EXPECT_NE(text.find("memory freed twice, first from"), std::string::npos) << text;
        EXPECT_NE(text.find("free1.cpp:20"), std::string::npos) << text;
        EXPECT_NE(text.find("free2.cpp:30"), std::string::npos) << text;
        // Both call stacks are there: at least one frame line each.
        const size_t first = text.find("first from "), now = text.find(", now from ");
        ASSERT_NE(now, std::string::npos);
        EXPECT_NE(text.substr(first, now - first).find("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.substr(now).find("\r\n"), std::string::npos) << text;
        // The other block is untouched and still frees cleanly.
        QvHeapBlockInfo info;
        EXPECT_TRUE(qvDescribeBlock(other, &info));
        qvFree(other, __FILE__, __LINE__);
        EXPECT_EQ(capture.Messages().size(), 1u);
    }
    QvMemoryStats liveAfter;
    qvGetLiveMemoryStats(&liveAfter);
    EXPECT_EQ(liveAfter.num, liveBefore.num);
    EXPECT_EQ(liveAfter.totalSize, liveBefore.totalSize);

    capture.Clear();
    int onStack = 0;
    qvFree(&onStack, "stack.cpp", 1);   // never allocated here: refused without touching it
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_NE(capture.Messages()[0].find("not a live block"), std::string::npos);
}

// A free must tell a live block from any other address by the page map and
// the block's live-table slot, reading nothing outside the heap's own pages
// (the sanitizer catches a stray read): interior pointers, page-region edges
// and the bytes of aligned blocks are refused, and every live block survives.
TEST(DebugHeap, AddressesThatAreNotLiveBlocksAreRefusedWithoutHarm) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    struct Live {
        uint8_t* p;
        size_t size;
        bool aligned;
    };
    std::vector<Live> live;
    for (size_t size : {size_t(8), size_t(120), size_t(3000), size_t(20000), size_t(90000)})
        live.push_back({static_cast<uint8_t*>(qvMalloc(size, __FILE__, __LINE__)), size, false});
    for (size_t size : {size_t(24), size_t(5000)})
        live.push_back({static_cast<uint8_t*>(qvMallocAligned16(size, __FILE__, __LINE__)), size, true});
    for (size_t i = 0; i < live.size(); ++i) {
        ASSERT_NE(live[i].p, nullptr);
        std::memset(live[i].p, int(0x30 + i), live[i].size);
    }
    QvMemoryStats before;
    qvGetLiveMemoryStats(&before);

    std::vector<uint8_t*> bad;
    for (const Live& b : live) {
        for (size_t offset : {size_t(1), size_t(8), size_t(16), QV_DEBUG_HEADER_SIZE, b.size - 8})
            bad.push_back(b.p + offset);
        bad.push_back(b.p - 8);
        // The start of the block's 64 KB region and the bytes just after it:
        // their headers would lie before the region.
        auto* region = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(b.p) & ~uintptr_t(0xFFFF));
        for (size_t offset : {size_t(0), size_t(8), size_t(16)}) bad.push_back(region + offset);
    }
    for (uint8_t* p : bad) {
        SCOPED_TRACE(static_cast<const void*>(p));
        if (std::any_of(live.begin(), live.end(), [p](const Live& b) { return b.p == p; })) continue;
        capture.Clear();
        QvHeapBlockInfo info;
        EXPECT_FALSE(qvDescribeBlock(p, &info));
        qvFree(p, "bad.cpp", 5);
        ASSERT_EQ(capture.Messages().size(), 1u);
        EXPECT_NE(capture.Messages()[0].find("is not a live block (bad.cpp:5)"), std::string::npos)
            << capture.Messages()[0];
    }

    QvMemoryStats after;
    qvGetLiveMemoryStats(&after);
    EXPECT_EQ(after.num, before.num);
    EXPECT_EQ(after.totalSize, before.totalSize);
    capture.Clear();
    for (size_t i = 0; i < live.size(); ++i) {
        const Live& b = live[i];
        QvHeapBlockInfo info;
        EXPECT_TRUE(qvDescribeBlock(b.p, &info));
        for (size_t j = 0; j < b.size; ++j) ASSERT_EQ(b.p[j], uint8_t(0x30 + i)) << i << " byte " << j;
        if (b.aligned) qvFreeAligned16(b.p, "aligned.cpp", 7);
        else qvFree(b.p, __FILE__, __LINE__);
    }
    EXPECT_TRUE(capture.Messages().empty());
    // An aligned block freed twice names its first free like any other.
    qvFreeAligned16(live.back().p, "aligned.cpp", 8);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_NE(capture.Messages()[0].find("aligned.cpp:7, then aligned.cpp:8"), std::string::npos)
        << capture.Messages()[0];
}

// The figures since a reset start over; the live blocks' smallest and largest
// sizes are over all time.
TEST(DebugHeap, LiveExtremesOutliveAResetOfTheFigures) {
    void* tiny = qvMalloc(1, __FILE__, __LINE__);
    void* huge = qvMalloc(300000, __FILE__, __LINE__);
    qvFree(tiny, __FILE__, __LINE__);
    qvFree(huge, __FILE__, __LINE__);
    qvResetMemoryStats();
    void* p = qvMalloc(1000, __FILE__, __LINE__);
    QvMemoryStats allocs, frees, live;
    qvGetMemoryStats(&allocs, &frees);
    qvGetLiveMemoryStats(&live);
    EXPECT_GE(allocs.num, 1);
    EXPECT_LT(allocs.maxSize, 300000);
    EXPECT_EQ(live.minSize, 1);
    EXPECT_GE(live.maxSize, 300000);
    qvFree(p, __FILE__, __LINE__);
}

TEST(DebugHeap, CallStackCaptureSwitch) {
    qvSetCallStackCapture(false);
    EXPECT_FALSE(qvGetCallStackCapture());
    void* p = qvMalloc(10, __FILE__, __LINE__);
    const auto* block = reinterpret_cast<const QvDebugBlock*>(static_cast<uint8_t*>(p) - QV_DEBUG_HEADER_SIZE);
    for (void* frame : block->callStack) EXPECT_EQ(frame, nullptr);
    qvFree(p, __FILE__, __LINE__);
    qvSetCallStackCapture(true);
    p = qvMalloc(10, __FILE__, __LINE__);
    block = reinterpret_cast<const QvDebugBlock*>(static_cast<uint8_t*>(p) - QV_DEBUG_HEADER_SIZE);
    EXPECT_NE(block->callStack[0], nullptr);
    EXPECT_STREQ(block->file, __FILE__);
    EXPECT_EQ(block->size, 10);
    qvFree(p, __FILE__, __LINE__);
}

TEST(DebugHeap, FourThreadsAllocateAndFreeConcurrently) {
    QvMemoryStats before;
    qvGetLiveMemoryStats(&before);
    auto worker = [](int seed) {
        uint32_t x = uint32_t(seed) * 2654435761u + 1;
        std::vector<std::pair<uint8_t*, size_t>> held;
        for (int i = 0; i < 4000; ++i) {
            x = x * 214013 + 2531011;
            if (held.size() < 64 && (x >> 16) % 3 != 0) {
                const size_t sizes[] = {8, 100, 160, 1000, 9000, 40000};
                const size_t size = sizes[(x >> 8) % 6] + (x >> 24);
                auto* p = static_cast<uint8_t*>(qvMalloc(size, __FILE__, __LINE__));
                if (!p) return false;
                std::memset(p, seed, size);
                held.emplace_back(p, size);
            } else if (!held.empty()) {
                const size_t k = (x >> 16) % held.size();
                for (size_t j = 0; j < held[k].second; ++j)
                    if (held[k].first[j] != uint8_t(seed)) return false;
                qvFree(held[k].first, __FILE__, __LINE__);
                held.erase(held.begin() + long(k));
            }
        }
        for (auto& [p, size] : held) qvFree(p, __FILE__, __LINE__);
        return true;
    };
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { ok[t] = worker(t + 1); });
    for (auto& t : threads) t.join();
    for (bool b : ok) EXPECT_TRUE(b);
    QvMemoryStats after;
    qvGetLiveMemoryStats(&after);
    EXPECT_EQ(after.num, before.num);
    EXPECT_EQ(after.totalSize, before.totalSize);
}

// Each thread allocates from a part of the heap of its own. A block must
// still be found wherever it is freed from, outlive the thread that made it,
// and a second free must still name the first, whichever threads did them.
TEST(DebugHeap, BlocksCrossThreadsAndOutliveTheirThread) {
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    QvMemoryStats before;
    qvGetLiveMemoryStats(&before);
    std::vector<void*> made;
    std::thread maker([&] {
        for (size_t size : {size_t(24), size_t(3000), size_t(70000)}) made.push_back(qvMalloc(size, "maker.cpp", 1));
    });
    maker.join();   // its thread is gone; its blocks are not
    ASSERT_EQ(made.size(), 3u);
    QvHeapBlockInfo info;
    for (void* p : made) EXPECT_TRUE(qvDescribeBlock(p, &info));
    QvMemoryStats during;
    qvGetLiveMemoryStats(&during);
    EXPECT_EQ(during.num, before.num + 3);

    std::thread freer([&] { qvFree(made[0], "freer.cpp", 2); });
    freer.join();
    qvFree(made[1], __FILE__, __LINE__);
    EXPECT_TRUE(capture.Messages().empty());
    qvFree(made[0], "again.cpp", 3);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_NE(capture.Messages()[0].find("memory freed twice"), std::string::npos) << capture.Messages()[0];
    EXPECT_NE(capture.Messages()[0].find("freer.cpp:2, then again.cpp:3"), std::string::npos) << capture.Messages()[0];

    // A new thread takes the ended one's part over and frees into it; one
    // that reads the figures while another allocates sees consistent totals.
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        qvFree(made[2], __FILE__, __LINE__);
        while (!stop.load()) {
            void* p = qvMalloc(40, __FILE__, __LINE__);
            qvFree(p, __FILE__, __LINE__);
        }
    });
    for (int i = 0; i < 200; ++i) {
        QvMemoryStats now;
        qvGetLiveMemoryStats(&now);
        EXPECT_GE(now.num, before.num);
        EXPECT_LE(now.num, before.num + 2);
    }
    stop = true;
    busy.join();
    QvMemoryStats after;
    qvGetLiveMemoryStats(&after);
    EXPECT_EQ(after.num, before.num);
    EXPECT_EQ(after.totalSize, before.totalSize);
    EXPECT_EQ(capture.Messages().size(), 1u);
}

TEST(DebugHeap, BlocksFreedAfterTheExitProcessingStillWork) {
    // A static destroyed after the exit processing frees into the heap; the
    // pages holding it must still be there.
    EXPECT_EXIT(
        {
            void* survivor = qvMalloc(3000, __FILE__, __LINE__);
            void* small = qvMalloc(20, __FILE__, __LINE__);
            std::memset(survivor, 1, 3000);
            qvWriteLeakReports();
            std::memset(survivor, 2, 3000);
            void* late = qvMalloc(50, __FILE__, __LINE__);   // from the C heap now
            std::memset(late, 3, 50);
            qvFree(late, __FILE__, __LINE__);
            qvFree(small, __FILE__, __LINE__);
            qvFree(survivor, __FILE__, __LINE__);   // the last one ends the heap
            void* after = qvMalloc(70, __FILE__, __LINE__);
            qvFree(after, __FILE__, __LINE__);
            qvFree(after, __FILE__, __LINE__);   // a second free is still refused, not passed on
            int local = 0;
            qvFree(&local, __FILE__, __LINE__);
            std::fprintf(stderr, "exit processing survived\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "exit processing survived");
}

TEST(QvHeapPages, MediumPagesReturnToTheSearchListAndReuseMemory) {
    QvHeap heap;
    std::vector<void*> blocks;
    // Fill more than one page with medium blocks.
    for (int i = 0; i < 40; ++i) blocks.push_back(heap.Allocate(3000));
    const int32_t pages = heap.GetPagesAllocated();
    const int32_t systemAllocs = heap.GetSystemAllocs();
    EXPECT_GE(pages, 3);   // the small page and at least two medium pages
    for (void* p : blocks) heap.Free(p);
    EXPECT_EQ(heap.GetLiveAllocs(), 0);
    blocks.clear();
    for (int i = 0; i < 40; ++i) blocks.push_back(heap.Allocate(3000));
    EXPECT_EQ(heap.GetSystemAllocs(), systemAllocs);   // the freed entries merged and served again
    for (size_t i = 0; i < blocks.size(); i += 2) heap.Free(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2) heap.Free(blocks[i]);
    EXPECT_EQ(heap.Msize(nullptr), 0u);
    void* big = heap.Allocate(QvHeap::PAGE_SIZE - QvHeap::MEDIUM_HEADER - 8);   // large tier
    EXPECT_EQ(QvHeap::TierOf(big), 3);
    heap.Free(big);
}

TEST(QvHeapPages, AFreedLargePageServesTheNextRequestOfItsSize) {
    QvHeap heap;
    constexpr size_t KB = 1024;
    // Freed and taken again at the same size: the same memory, no new system allocation.
    void* first = heap.Allocate(256 * KB);
    const int32_t systemAllocs = heap.GetSystemAllocs();
    heap.Free(first);
    void* again = heap.Allocate(256 * KB);
    EXPECT_EQ(again, first);
    EXPECT_EQ(heap.GetSystemAllocs(), systemAllocs);
    EXPECT_EQ(heap.Msize(again), 256 * KB);
    // A kept page serves only its own region size.
    heap.Free(again);
    void* other = heap.Allocate(512 * KB);
    EXPECT_EQ(heap.GetSystemAllocs(), systemAllocs + 1);
    heap.Free(other);
    // Four pages are kept at most, the oldest going first: of five sizes
    // (five region sizes) freed in turn, the first is allocated anew and the
    // last is not.
    QvHeap fresh;
    std::vector<void*> blocks;
    for (size_t k = 1; k <= 5; ++k) blocks.push_back(fresh.Allocate(k * 100 * KB));
    for (void* p : blocks) fresh.Free(p);
    const int32_t beforeReuse = fresh.GetSystemAllocs();
    void* last = fresh.Allocate(500 * KB);
    EXPECT_EQ(fresh.GetSystemAllocs(), beforeReuse);
    void* oldest = fresh.Allocate(100 * KB);
    EXPECT_EQ(fresh.GetSystemAllocs(), beforeReuse + 1);
    fresh.Free(last);
    fresh.Free(oldest);
    // A page over the bound is never kept.
    void* huge = heap.Allocate(20 * KB * KB);
    ASSERT_NE(huge, nullptr);
    heap.Free(huge);
    const int32_t beforeHuge = heap.GetSystemAllocs();
    huge = heap.Allocate(20 * KB * KB);
    EXPECT_EQ(heap.GetSystemAllocs(), beforeHuge + 1);
    heap.Free(huge);
    EXPECT_EQ(heap.GetLiveAllocs(), 0);
}

TEST(QvHeapPages, AFullMediumPageComesBackWhenItsEntriesMerge) {
    QvHeap heap;
    // Seven entries of 8192 bytes and one that takes the rest whole fill the page.
    std::vector<void*> blocks;
    for (int i = 0; i < 7; ++i) blocks.push_back(heap.Allocate(8192 - QvHeap::MEDIUM_HEADER));
    const size_t rest = (QvHeap::PAGE_SIZE & ~size_t(7)) - 7 * 8192;
    blocks.push_back(heap.Allocate(rest - QvHeap::MEDIUM_HEADER));
    EXPECT_EQ(heap.Msize(blocks.back()), rest - QvHeap::MEDIUM_HEADER);
    const int32_t systemAllocs = heap.GetSystemAllocs();
    // Freed in an order that merges with both neighbours.
    for (int i : {1, 3, 0, 2, 5, 7, 4, 6}) heap.Free(blocks[size_t(i)]);
    void* big = heap.Allocate(30000);   // served by the merged page
    EXPECT_EQ(heap.GetSystemAllocs(), systemAllocs);
    heap.Free(big);

    uint8_t stray[16] = {};
    heap.Free(stray + 8);   // no marker: refused and reported
    const char* error = heap.TakeError();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("QvHeap::Free: invalid memory block"), std::string::npos);
    EXPECT_EQ(heap.GetLiveAllocs(), 0);
    EXPECT_EQ(heap.Msize(stray + 8), 0u);
}

// Reads a dump and keeps the lines that mention the marker.
std::vector<std::string> LinesWith(const std::string& path, const std::string& marker) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (line.find(marker) != std::string::npos) lines.push_back(line);
    return lines;
}

TEST(MemoryDump, GroupsBySiteAndFiltersBySize) {
    const std::string dir = testing::TempDir();
    std::vector<void*> blocks;
    for (int i = 0; i < 2; ++i) blocks.push_back(qvMalloc(1500, "dump_site_a.cpp", 7));   // one site, one stack
    blocks.push_back(qvMalloc(2048, "dump_site_b.cpp", 9));
    blocks.push_back(qvMalloc(100, "dump_site_c.cpp", 11));

    const std::string csv = dir + "dump.csv";
    ASSERT_TRUE(qvMemoryDumpCompressed(csv.c_str(), QV_DUMP_SORT_SIZE, 0, 0, true, 0, 0));
    std::ifstream in(csv, std::ios::binary);
    std::string title;
    std::getline(in, title);
    EXPECT_EQ(title, "size,allocs,file,call stack\r");
    auto a = LinesWith(csv, "dump_site_a.cpp");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].rfind("3000,2,\"dump_site_a.cpp, line: 7\"", 0), 0u) << a[0];
    EXPECT_TRUE(LinesWith(csv, "total memory").empty());

    const std::string bounded = dir + "bounded.csv";
    ASSERT_TRUE(qvMemoryDumpCompressedCommand({"-CSV", "-min1000", "-max2500", bounded}));
    EXPECT_TRUE(LinesWith(bounded, "dump_site_a.cpp").empty());   // 3000 bytes
    EXPECT_EQ(LinesWith(bounded, "dump_site_b.cpp").size(), 1u);
    EXPECT_TRUE(LinesWith(bounded, "dump_site_c.cpp").empty());   // 100 bytes

    const std::string text = dir + "dump.txt";
    ASSERT_TRUE(qvMemoryDumpCommand({text}));
    auto b = LinesWith(text, "dump_site_b.cpp");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].rfind("size:      2 KB: dump_site_b.cpp, line: 9 [", 0), 0u) << b[0];
    EXPECT_EQ(LinesWith(text, "total memory blocks allocated").size(), 1u);

    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    const std::string unwritten = dir + "unwritten.txt";
    EXPECT_FALSE(qvMemoryDumpCompressedCommand({"-bogus", unwritten}));
    EXPECT_FALSE(std::ifstream(unwritten).good());
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].rfind("memoryDumpCompressed [options] [filename]\n", 0), 0u);
    EXPECT_FALSE(qvMemoryDump((dir + "no/such/dir/x.txt").c_str()));
    for (void* p : blocks) qvFree(p, __FILE__, __LINE__);
}

TEST(MemoryDump, NormalizedSourcePaths) {
    EXPECT_STREQ(qvNormalizeSourcePath("a\\b\\..\\c.cpp"), "a/c.cpp");
    EXPECT_STREQ(qvNormalizeSourcePath("x/y/../../z.cpp"), "z.cpp");
    EXPECT_STREQ(qvNormalizeSourcePath(__FILE__), "engine/base/memory/qv_memory_test.cpp");
    // As a unity batch in the build tree names a file, with or without the
    // compiler cache making the path relative.
    const std::string self = __FILE__;
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    EXPECT_STREQ(qvNormalizeSourcePath((folder + "unity_batch/../qv_memory_test.cpp").c_str()),
                 "engine/base/memory/qv_memory_test.cpp");
}

}  // namespace
}  // namespace qv_base
