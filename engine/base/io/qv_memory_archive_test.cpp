#include "qv_memory_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

using namespace qv_base;

namespace {

TEST(QvMemoryArchive, StoringGrowsByDoubling) {
    QvMemoryArchive ar;
    ASSERT_TRUE(ar.BeginWrite(4000));
    std::vector<uint8_t> data(10000);
    std::iota(data.begin(), data.end(), 0);
    EXPECT_EQ(ar.Serialize(data.data(), 10000), 10000);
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
    source.Seek(3, QvArchive::ORIGIN_BEGIN);
    QvMemoryArchive copy(static_cast<QvArchive&>(source));
    EXPECT_EQ(copy.GetSize(), 7);
    EXPECT_EQ(memcmp(copy.GetStart(), text, 7), 0);
    EXPECT_TRUE(copy.IsLoading());
    uint8_t* before = copy.GetStart();
    ASSERT_TRUE(copy.PrepareRead(5));
    EXPECT_EQ(copy.GetStart(), before);
    ASSERT_TRUE(copy.BeginWrite(3));
    EXPECT_EQ(copy.GetStart(), before);
    EXPECT_TRUE(copy.IsStoring());
}

}  // namespace
