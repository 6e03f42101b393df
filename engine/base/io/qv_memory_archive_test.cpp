/*
 * Checks growth, bounds and buffer reuse in QvMemoryArchive, then qvReadWhole on top of it. The
 * memory tests store or borrow a block, move the position and compare the sizes, counts and error
 * flag that result. LyingArchive stands in for a faulty source, whose claimed size and delivered
 * bytes disagree, to reach the refusals a sound memory archive would not cause.
 */
#include "qv_memory_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

TEST(QvMemoryArchive, StoringGrowsByDoubling) {
    QvMemoryArchive ar;
    ASSERT_TRUE(ar.BeginWrite(4000));
    std::vector<uint8_t> data(10000);
    std::iota(data.begin(), data.end(), 0);
    EXPECT_EQ(ar.Serialize(data.data(), 10000), 10000);
    // Capacity doubles until the data fits: 4000, 8000, 16000.
    EXPECT_EQ(ar.GetCapacity(), 16000);
    EXPECT_EQ(ar.GetSize(), 10000);
    EXPECT_EQ(memcmp(ar.GetStart(), data.data(), 10000), 0);
    ar.Seek(10, QvArchive::ORIGIN_BEGIN);
    uint8_t x = 0xEE;
    ar.Serialize(&x, 1);
    EXPECT_EQ(ar.GetSize(), 10000);   // overwriting does not grow the size
    EXPECT_EQ(ar.GetStart()[10], 0xEE);
    EXPECT_TRUE(ar.Close());
    EXPECT_EQ(ar.GetSize(), 0);
}

TEST(QvMemoryArchive, ZeroCapacityStillGrows) {
    QvMemoryArchive ar;
    // Capacity 0 is raised to 1, since doubling zero would never reach 11; from 1 it goes 2, 4, 8,
    // 16.
    ASSERT_TRUE(ar.BeginWrite(0));
    char text[] = "hello world";
    EXPECT_EQ(ar.Serialize(text, 11), 11);
    EXPECT_EQ(ar.GetSize(), 11);
}

TEST(QvMemoryArchive, ReadingIsBoundedBySize) {
    std::vector<uint8_t> block(100);
    std::iota(block.begin(), block.end(), 0);
    QvMemoryArchive ar(block.data(), 100);
    ar.Seek(10, QvArchive::ORIGIN_END);
    EXPECT_EQ(ar.Tell(), 90);
    uint8_t buf[50] = {};
    // Only ten bytes remain after position 90. A short read, and then an empty one, is normal at
    // the end and sets no error.
    EXPECT_EQ(ar.Serialize(buf, 50), 10);
    EXPECT_EQ(buf[0], 90);
    EXPECT_EQ(ar.Serialize(buf, 50), 0);
    EXPECT_FALSE(ar.IsError());
    ar.Seek(-4, QvArchive::ORIGIN_CURRENT);   // back from the end works
    EXPECT_EQ(ar.Tell(), 96);
    EXPECT_FALSE(ar.IsError());
}

TEST(QvMemoryArchive, SeeksOutsideFailAndKeepThePosition) {
    std::vector<uint8_t> block(100);
    struct Case {
        int32_t offset;
        int32_t origin;
    };
    // From position 50 in 100 bytes, each target is one step outside: -1 or 101. Origin 2
    // subtracts its offset, so -1 gives 101 and 101 gives -1.
    const Case cases[] = {{-1, 0}, {101, 0}, {-51, 1}, {51, 1}, {-1, 2}, {101, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        QvMemoryArchive ar(block.data(), 100);
        ar.Seek(50, QvArchive::ORIGIN_BEGIN);
        ar.Seek(c.offset, c.origin);
        EXPECT_TRUE(ar.IsError());
        EXPECT_EQ(ar.Tell(), 50);
        EXPECT_FALSE(ar.Close());
    }
}

TEST(QvMemoryArchive, CopiesAnotherArchiveAndReusesItsBuffer) {
    const char text[] = "copy me";
    QvMemoryArchive source(text, 7);
    // The position must not matter: the copy rewinds the source and still gets all seven bytes.
    source.Seek(3, QvArchive::ORIGIN_BEGIN);
    QvMemoryArchive copy(static_cast<QvArchive&>(source));
    EXPECT_EQ(copy.GetSize(), 7);
    EXPECT_EQ(memcmp(copy.GetStart(), text, 7), 0);
    EXPECT_TRUE(copy.IsLoading());
    uint8_t* before = copy.GetStart();
    // Requests for 5 and then 3 bytes both fit the seven already allocated, so the start pointer
    // stays the same even when the mode changes.
    ASSERT_TRUE(copy.PrepareRead(5));
    EXPECT_EQ(copy.GetStart(), before);
    ASSERT_TRUE(copy.BeginWrite(3));
    EXPECT_EQ(copy.GetStart(), before);
    EXPECT_TRUE(copy.IsStoring());
}

}  // namespace

namespace {

// Claims a size and delivers fewer bytes, or none; no size at all when asked.
class LyingArchive final : public QvArchive {
public:
    LyingArchive(int32_t size, int32_t deliver) : m_iSize(size), m_iDeliver(deliver) { SetLoading(true); }
    int32_t Serialize(void* buffer, int32_t length) override {
        // The count returned is the smaller of the request and m_iDeliver, so a claimed 10 with 4
        // to deliver gives a short read.
        const int32_t n = std::min(length, m_iDeliver);
        std::memset(buffer, 'x', size_t(n));
        return n;
    }
    int32_t GetSize() override { return m_iSize; }

private:
    int32_t m_iSize;
    int32_t m_iDeliver;
};

}  // namespace

TEST(QvReadWhole, ReadsEverythingFromTheStartWhereverTheArchiveStands) {
    const char text[] = "hello, archive";
    QvMemoryArchive ar(text, 14);
    ar.Seek(5, QvArchive::ORIGIN_BEGIN);
    std::string asText = "old";
    ASSERT_TRUE(qvReadWhole(ar, asText));
    EXPECT_EQ(asText, "hello, archive");
    std::vector<uint8_t> asBytes;
    ASSERT_TRUE(qvReadWhole(ar, asBytes));
    EXPECT_EQ(asBytes, std::vector<uint8_t>(text, text + 14));
    std::vector<char> terminated;
    // The last argument asks for one extra zero byte after the content, 14 + 1 = 15, so the result
    // can be used as a C string. An empty archive gives just that zero.
    ASSERT_TRUE(qvReadWhole(ar, terminated, 1));
    ASSERT_EQ(terminated.size(), 15u);
    EXPECT_STREQ(terminated.data(), "hello, archive");

    QvMemoryArchive empty(nullptr, 0);
    ASSERT_TRUE(qvReadWhole(empty, terminated, 1));
    EXPECT_EQ(terminated, std::vector<char>(1, '\0'));
}

TEST(QvReadWhole, RefusesUnknownSizeShortReadsAndStoringArchives) {
    struct Case {
        const char* name;
        int32_t size;
        int32_t deliver;
    };
    // The first entry could deliver 100 bytes, so it is refused for its size of -1 alone. Every
    // refusal must also empty the output, leaving no old or partial content.
    const Case cases[] = {{"unknown size", -1, 100}, {"short read", 10, 4}, {"nothing delivered", 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LyingArchive ar(c.size, c.deliver);
        std::vector<char> out(3, 'a');
        EXPECT_FALSE(qvReadWhole(ar, out, 1));
        EXPECT_TRUE(out.empty());
        std::string text = "kept?";
        EXPECT_FALSE(qvReadWhole(ar, text));
        EXPECT_EQ(text, "");
    }
    QvMemoryArchive storing;
    ASSERT_TRUE(storing.BeginWrite(16));
    storing.Serialize(const_cast<char*>("abcd"), 4);
    std::string text;
    // Serialize on a storing archive would write into it, so the refusal must come before any
    // transfer.
    EXPECT_FALSE(qvReadWhole(storing, text));
    EXPECT_EQ(storing.GetSize(), 4);   // nothing written over or appended
}
