/*
 * Checks the packet's stored bytes, limits and error rules by comparing its buffers with literal
 * byte lists. A typical test fills a packet after BeginWrite, or through LoadData, then reads the
 * same bytes back after a mode change. Written and Flat turn a packet into a plain vector, so a
 * mismatch shows the whole content. Tables of bad input cover refused strings and flat forms, and
 * the last tests cover LoadData's copying, growth and refusals. The archive test runs the same
 * packet through QvMemPacketArchive to show which of the two objects decides direction and holds
 * the error.
 */
#include "qv_mem_packet.h"

#include "qv_mem_block.h"
#include "qv_mem_packet_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace qv_base;

namespace {
using Bytes = std::vector<uint8_t>;

// Takes the bytes before the cursor, so it shows content only after writing or copying; straight
// after BeginRead the cursor is 0 and the result is empty.
Bytes Written(const QvMemPacket& p) { return Bytes(p.GetBuffer(), p.GetBuffer() + p.GetBytePos()); }

// Sizes the buffer with GetBufferSize, then cuts it to the length SaveToBuffer reports, so a
// disagreement between the two would show up in the comparison.
Bytes Flat(const QvMemPacket& p) {
    Bytes out(size_t(p.GetBufferSize()));
    int32_t size = int32_t(out.size());
    EXPECT_TRUE(p.SaveToBuffer(out.data(), size));
    out.resize(size_t(size));
    return out;
}
}  // namespace

TEST(QvMemPacket, ConstructionSizesAndLimits) {
    QvMemPacket def;
    EXPECT_EQ(def.GetMode(), QvMemPacket::MODE_NONE);
    EXPECT_EQ(def.GetByteCapacity(), 1024);
    EXPECT_EQ(def.GetByteLimit(), 1024);
    EXPECT_EQ(def.GetBitCapacity(), 256);

    QvMemPacket big(64000, 2040);
    EXPECT_EQ(big.GetByteLimit(), 64000);
    EXPECT_EQ(big.GetBitLimit(), 2040);

    QvMemPacket p(16, 8);
    EXPECT_FALSE(p.Reserve(64001, 8));
    EXPECT_EQ(p.GetByteCapacity(), 16);
    EXPECT_FALSE(p.Reserve(64000, 2041));   // the byte part grows first
    EXPECT_EQ(p.GetByteCapacity(), 64000);
    EXPECT_EQ(p.GetBitCapacity(), 8);
    EXPECT_TRUE(p.Reserve(10, 4));          // within capacity: nothing changes
    EXPECT_EQ(p.GetByteLimit(), 64000);

    // Both requests are over the maximum, so the limit stays 0 and even a single byte is refused.
    QvMemPacket refused(70000, 9999);       // stays usable, with nothing to hold
    refused.BeginWrite();
    EXPECT_FALSE(refused.WriteValue(uint8_t(1)));
    EXPECT_TRUE(refused.IsError());
}

TEST(QvMemPacket, StringsAndBlocksBytes) {
    QvMemPacket p;
    p.BeginWrite();
    ASSERT_TRUE(p.WriteString("abc"));
    EXPECT_EQ(Written(p), (Bytes{0x04, 0x00, 'a', 'b', 'c', 0x00}));
    ASSERT_TRUE(p.WriteString(nullptr));
    ASSERT_TRUE(p.WriteBlock("xy", 2));
    ASSERT_TRUE(p.WriteBlock(nullptr, 0));
    // After the first six bytes come a null string, stored like an empty one as length 1 and a
    // zero (1, 0, 0), a block of two (2, 0, 'x', 'y') and an empty block (0, 0).
    EXPECT_EQ(Written(p), (Bytes{4, 0, 'a', 'b', 'c', 0, 1, 0, 0, 2, 0, 'x', 'y', 0, 0}));

    p.BeginRead();
    const char* text = nullptr;
    ASSERT_TRUE(p.ReadString(text));
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(text, reinterpret_cast<const char*>(p.GetBuffer() + 2));   // no copy
    ASSERT_TRUE(p.ReadString(text));
    EXPECT_STREQ(text, "");
    const void* data = nullptr;
    int32_t length = -1;
    ASSERT_TRUE(p.ReadBlock(data, length));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::memcmp(data, "xy", 2), 0);
    ASSERT_TRUE(p.ReadBlock(data, length));
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(p.IsError());
}

TEST(QvMemPacket, BadStoredStringsAreRefusedOrTerminated) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        const char* text;
        int32_t posAfter;
    };
    // posAfter tells how far a failed read got: 2 when the length was read and then refused, 0
    // when not even the two length bytes were there. In the good case, length 3 counts the
    // terminator, so 'X' is overwritten and the cursor ends at 2 + 3 = 5.
    const Case cases[] = {
        {"zero length", {0, 0, 'a'}, false, nullptr, 2},
        {"last byte forced to zero", {3, 0, 'a', 'b', 'X'}, true, "ab", 5},
        {"length past the end", {9, 0, 'a', 'b'}, false, nullptr, 2},
        {"one byte only", {4}, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvMemPacket p;
        ASSERT_TRUE(p.LoadData(c.bytes.data(), int32_t(c.bytes.size()), nullptr, 0));
        const char* text = nullptr;
        EXPECT_EQ(p.ReadString(text), c.ok);
        EXPECT_EQ(p.IsError(), !c.ok);
        EXPECT_EQ(p.GetBytePos(), c.posAfter);
        if (c.ok) {
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST(QvMemPacket, LimitsStopTransfersAndKeepContent) {
    QvMemPacket p(10, 8);
    p.BeginWrite();
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(p.WriteData(eight, 8));
    // Two of the ten bytes are left and the value needs four. None of it is written, so the cursor
    // stays at 8.
    EXPECT_FALSE(p.WriteValue(uint32_t(0xAABBCCDD)));
    EXPECT_TRUE(p.IsError());
    EXPECT_EQ(p.GetBytePos(), 8);
    EXPECT_EQ(Written(p), Bytes(eight, eight + 8));
    EXPECT_FALSE(p.WriteData(eight, -1));

    // A string whose text does not fit keeps its length written.
    p.BeginWrite();
    ASSERT_TRUE(p.WriteData(eight, 4));
    // Six bytes are left. The length takes two, and the remaining four cannot hold the six bytes
    // of "hello" with its zero, so the cursor stops at 4 + 2 = 6 and the length 6 stands at offset
    // 4.
    EXPECT_FALSE(p.WriteString("hello"));
    EXPECT_EQ(p.GetBytePos(), 6);
    EXPECT_EQ(p.GetBuffer()[4], 6);

    // Reading past the limit.
    uint16_t v = 7;
    p.BeginRead();
    // A null target is accepted when there is nothing to transfer.
    ASSERT_TRUE(p.ReadData(nullptr, 0));
    p.SerializeBytes(&v, 2);
    EXPECT_FALSE(p.IsError());
    QvMemPacket small;
    ASSERT_TRUE(small.LoadData("\x01", 1, nullptr, 0));
    // One byte is loaded and two are needed. The old 7 must not survive, because ReadValue zeroes
    // the value before it tries to read.
    EXPECT_FALSE(small.ReadValue(v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(small.IsError());
    small.BeginRead();
    EXPECT_FALSE(small.IsError());   // cleared only by a new start
}

TEST(QvMemPacket, TooLongStringIsRefusedWithoutWriting) {
    QvMemPacket p(64000, 0);
    p.BeginWrite();
    const std::string huge(70000, 'x');
    // With its zero the text takes 70001 bytes, more than a u16 can count; cut to 16 bits the
    // length would read 4465. The refusal therefore comes before the length is written, unlike a
    // text that merely does not fit.
    EXPECT_FALSE(p.WriteString(huge.c_str()));
    EXPECT_EQ(p.GetBytePos(), 0);
    EXPECT_TRUE(p.IsError());
}

TEST(QvMemPacket, BitsLeastSignificantFirst) {
    QvMemPacket p(4, 16);
    p.BeginWrite();
    uint32_t five = 5, two = 2;
    p.SerializeBits(&five, 3);
    p.SerializeBits(&two, 2);
    // The 5 fills bits 0 to 2 and the 2 starts at bit 3: 5 + (2 << 3) = 21, which is 0x15.
    EXPECT_EQ(p.GetBitBuffer()[0], 0x15);
    EXPECT_EQ(p.GetBitPos(), 5);

    p.BeginRead();   // bits were zeroed only by BeginWrite; reading keeps them
    // Starting from all ones shows that a read replaces the whole value and not just its low three
    // bits.
    uint32_t a = 0xFFFFFFFF, b = 0;
    p.SerializeBits(&a, 3);
    p.SerializeBits(&b, 2);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 2u);
    EXPECT_FALSE(p.IsError());
}

TEST(QvMemPacket, BitLimit) {
    QvMemPacket p(4, 8);
    p.BeginWrite();
    uint32_t v = 0x3FF;
    p.SerializeBits(&v, 10);   // 8 bits transferred, then the limit
    EXPECT_TRUE(p.IsError());
    EXPECT_EQ(p.GetBitPos(), 8);
    EXPECT_EQ(p.GetBitBuffer()[0], 0xFF);
    uint32_t w = 1;
    p.SerializeBits(&w, 1);   // already at the limit
    EXPECT_EQ(p.GetBitPos(), 8);

    // A new start clears the error and the old 0xFF together. Without the zeroing, old set bits
    // could mix with the new ones.
    p.BeginWrite();
    EXPECT_EQ(p.GetBitBuffer()[0], 0);
    uint32_t wide = 0;
    p.SerializeBits(&wide, 33);   // more than the value holds
    EXPECT_TRUE(p.IsError());
    EXPECT_EQ(p.GetBitPos(), 0);
}

TEST(QvMemPacket, FlatFormRoundTrip) {
    QvMemPacket p(32, 16);
    p.BeginWrite();
    ASSERT_TRUE(p.WriteValue(uint16_t(0x0201)));
    uint32_t bits = 0x1AB;
    p.SerializeBits(&bits, 9);
    // Two u16 counts take 4 bytes, the value takes 2, and 9 bits round up to (9 + 7) / 8 = 2
    // bytes.
    EXPECT_EQ(p.GetBufferSize(), 4 + 2 + 2);
    const Bytes flat = Flat(p);
    // The low eight bits of 0x1AB give 0xAB, and the ninth bit lands alone in the next byte as
    // 0x01.
    EXPECT_EQ(flat, (Bytes{0x02, 0x00, 0x01, 0x02, 0x09, 0x00, 0xAB, 0x01}));

    int32_t tiny = 3;
    uint8_t buf[3];
    EXPECT_FALSE(p.SaveToBuffer(buf, tiny));
    EXPECT_EQ(tiny, 3);

    QvMemPacket q;
    ASSERT_TRUE(q.LoadFromBuffer(flat.data(), int32_t(flat.size())));
    EXPECT_EQ(q.GetMode(), QvMemPacket::MODE_READ);
    EXPECT_EQ(q.GetByteLimit(), 2);
    EXPECT_EQ(q.GetBitLimit(), 9);
    // The cursors of q are still at 0, so this holds only because content in read mode is measured
    // by the limits.
    EXPECT_EQ(Flat(q), flat);   // a reading packet's content is what it loaded

    QvMemBlock block(flat.data(), int32_t(flat.size()));
    QvMemPacket r;
    EXPECT_TRUE(r.LoadFromBlock(block));

    // A block keeps a packet's flat form; a packet in error is not kept.
    QvMemBlock stored;
    ASSERT_TRUE(stored.StorePacket(q));
    EXPECT_EQ(Bytes(stored.GetData(), stored.GetData() + stored.GetSize()), flat);
    q.SetError();
    // The refusal leaves the block with the form it stored before.
    EXPECT_FALSE(stored.StorePacket(q));
    EXPECT_EQ(stored.GetSize(), int32_t(flat.size()));
}

TEST(QvMemPacket, FlatFormRefusesWrongSizes) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Each entry breaks the size rule in one place. For example, {1, 0, 7, 8, 0, 0xFF, 0} declares
    // one byte and eight bits, which makes 2 + 1 + 2 + 1 = 6 bytes, yet seven are given; in the
    // last entry 16 bits need two bytes and one is there.
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0}},
        {"byte count past the end", {5, 0, 1, 2}},
        {"missing bit count", {1, 0, 7}},
        {"one byte more than the form", {1, 0, 7, 8, 0, 0xFF, 0}},
        {"bit bytes short", {0, 0, 16, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvMemPacket p;
        EXPECT_FALSE(p.LoadFromBuffer(c.bytes.data(), int32_t(c.bytes.size())));
    }
    // The size agrees exactly with the declared 64001 bytes and zero bits, so only the 64000 byte
    // limit can refuse it.
    const Bytes huge = [] {
        Bytes b(64001 + 4, 0);
        b[0] = uint8_t(64001 & 0xFF);
        b[1] = uint8_t(64001 >> 8);
        return b;
    }();
    QvMemPacket p;
    EXPECT_FALSE(p.LoadFromBuffer(huge.data(), int32_t(huge.size())));
    Bytes manyBits(4 + 256, 0);   // 2041 bits, sized exactly
    // 0x07F9 is 2041, one bit over the limit, and (2041 + 7) / 8 gives the 256 bytes allotted
    // above.
    manyBits[2] = 0xF9;
    manyBits[3] = 0x07;
    EXPECT_FALSE(p.LoadFromBuffer(manyBits.data(), int32_t(manyBits.size())));
}

TEST(QvMemPacket, CopyDataAndCopyFrom) {
    QvMemPacket src(64, 32);
    src.BeginWrite();
    ASSERT_TRUE(src.WriteValue(uint32_t(0xDEADBEEF)));
    ASSERT_TRUE(src.WriteString("hi"));
    uint32_t b = 3;
    src.SerializeBits(&b, 2);

    QvMemPacket copy(src);
    // The value takes 4 bytes and "hi" takes 2 + 3, so the copy's limit is 9 and not the source's
    // 64.
    EXPECT_EQ(copy.GetByteLimit(), 9);
    EXPECT_EQ(copy.GetBytePos(), 9);
    EXPECT_EQ(copy.GetBitLimit(), 2);
    EXPECT_EQ(copy.GetMode(), QvMemPacket::MODE_NONE);
    EXPECT_EQ(Written(copy), Written(src));

    // A reading source gives its whole loaded part; CopyFrom resumes where it stopped.
    src.BeginRead();
    uint32_t word = 0;
    ASSERT_TRUE(src.ReadValue(word));
    QvMemPacket again;
    ASSERT_TRUE(again.CopyFrom(src));
    EXPECT_EQ(again.GetMode(), QvMemPacket::MODE_READ);
    EXPECT_EQ(again.GetBytePos(), 4);
    // BeginRead kept the limit of 64, so a reading source counts all 64 bytes as content, though
    // only 9 were written.
    EXPECT_EQ(again.GetByteLimit(), 64);
    const char* text = nullptr;
    ASSERT_TRUE(again.ReadString(text));
    EXPECT_STREQ(text, "hi");

    again = again;   // self-assignment keeps the content
    EXPECT_EQ(again.GetByteLimit(), 64);
}

TEST(QvMemPacket, SerializeFollowsMode) {
    QvMemPacket p;
    int32_t i = -5;
    float f = 1.5f;
    std::string s = "text";
    // These four bytes do not show below, because BeginWrite moves the cursor back to 0.
    p.Serialize(i);   // mode 0 writes
    p.BeginWrite();
    p.Serialize(i);
    p.Serialize(f);
    p.SerializeString(s);
    // -5 is FB FF FF FF in two's complement, 1.5f is 0x3FC00000 with its low byte first, and the
    // string's length 5 includes its zero.
    EXPECT_EQ(Written(p), (Bytes{0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0xC0, 0x3F, 5, 0, 't', 'e', 'x', 't', 0}));
    p.BeginRead();
    int32_t i2 = 0;
    float f2 = 0;
    std::string s2 = "old";
    p.Serialize(i2);
    p.Serialize(f2);
    p.SerializeString(s2);
    EXPECT_EQ(i2, -5);
    EXPECT_EQ(f2, 1.5f);
    EXPECT_EQ(s2, "text");
    // A failed string read keeps the old text, whereas ReadValue leaves zero.
    p.SerializeString(s2);   // past the end: unchanged
    EXPECT_EQ(s2, "text");
    EXPECT_TRUE(p.IsError());
}

TEST(QvMemPacketArchive, DirectionIsThePacketsMode) {
    QvMemPacket p;
    p.BeginWrite();
    QvMemPacketArchive loading(p, true);   // but the packet writes
    EXPECT_TRUE(loading.IsLoading());
    int16_t v = 0x1234;
    loading.Serialize(v);
    EXPECT_EQ(Written(p), (Bytes{0x34, 0x12}));
    EXPECT_EQ(loading.Tell(), -1);
    EXPECT_EQ(loading.GetSize(), -1);

    // The source is the packet's own buffer. Loading turns the packet to read mode and sets the
    // limit to the two bytes written.
    ASSERT_TRUE(p.LoadData(p.GetBuffer(), 2, nullptr, 0));
    QvMemPacketArchive in(p, true);
    uint8_t bits[2] = {0, 0};
    // Twelve bits use up two whole bytes, 0x34 and 0x12, and the second is masked to its low four
    // bits. Nothing is left for the four byte read that follows.
    in.SerializeBits(bits, 12);
    EXPECT_EQ(bits[0], 0x34);
    EXPECT_EQ(bits[1], 0x02);   // upper four bits cleared
    EXPECT_FALSE(in.IsEof());   // exhausted, yet no end of file
    int32_t more = 0;
    in.Serialize(more);
    EXPECT_TRUE(p.IsError());
    EXPECT_FALSE(in.IsError());   // the packet carries the error
}

namespace {
// Neighbouring bytes differ by 7 modulo 256, so a copy shifted by a few bytes cannot compare
// equal.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}
}  // namespace

TEST(QvMemPacket, LoadDataCopiesEveryLengthAndGrowsOnlyWhenNeeded) {
    // Lengths around the inline copy's steps, from apart buffers, into a
    // packet that fits them and one that must grow.
    for (const size_t n : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1500}) {
        SCOPED_TRACE(n);
        const Bytes src = Pattern(n, uint8_t(n));
        const uint8_t bits[2] = {0xA5, 0x01};
        // The first capacity holds every length in the list; the second must grow for all but n =
        // 1. The bit part starts at 8 bits and has to grow for the ninth in both cases.
        for (const int32_t capacity : {4096, 8}) {
            QvMemPacket p(capacity, 8);
            ASSERT_TRUE(p.LoadData(src.data(), int32_t(n), bits, 9));
            EXPECT_EQ(p.GetMode(), QvMemPacket::MODE_READ);
            EXPECT_EQ(p.GetByteLimit(), int32_t(n));
            EXPECT_EQ(p.GetBitLimit(), 9);
            EXPECT_GE(p.GetByteCapacity(), std::max(capacity, int32_t(n)));
            EXPECT_EQ(Bytes(p.GetBuffer(), p.GetBuffer() + n), src);
            EXPECT_EQ(p.GetBitBuffer()[0], 0xA5);
            // Only bit 0 of the second byte belongs to the nine loaded bits, so the others are not
            // compared.
            EXPECT_EQ(p.GetBitBuffer()[1] & 1, 1);
        }
    }
}

TEST(QvMemPacket, LoadDataFromItsOwnBufferMovesOverlappingBytes) {
    // A source inside the packet's buffer, overlapping the target.
    for (const int32_t n : {20, 48, 100, 300}) {
        SCOPED_TRACE(n);
        QvMemPacket p(1024, 0);
        const Bytes all = Pattern(size_t(n) + 5, 3);
        ASSERT_TRUE(p.LoadData(all.data(), int32_t(all.size()), nullptr, 0));
        // Source and target lie five bytes apart. For n = 20, bytes 5 to 24 move to 0 to 19, so
        // bytes 5 to 19 are both read and written, and the copy must allow for overlap.
        ASSERT_TRUE(p.LoadData(p.GetBuffer() + 5, n, nullptr, 0));
        EXPECT_EQ(Bytes(p.GetBuffer(), p.GetBuffer() + n), Bytes(all.begin() + 5, all.end()));
    }
}

TEST(QvMemPacket, LoadDataRefusalsLeaveThePacketAlone) {
    QvMemPacket p(16, 8);
    p.BeginWrite();
    ASSERT_TRUE(p.WriteValue(uint32_t(0x01020304)));
    const Bytes big(size_t(QvMemPacket::MAX_BYTES) + 1, 1);
    // The four refusals are a count over the maximum, a null source with a count, a negative
    // count, and bits without a source. Mode, cursor and capacity must all survive, so nothing may
    // change before the arguments are checked.
    EXPECT_FALSE(p.LoadData(big.data(), int32_t(big.size()), nullptr, 0));
    EXPECT_FALSE(p.LoadData(nullptr, 4, nullptr, 0));
    EXPECT_FALSE(p.LoadData("ab", -1, nullptr, 0));
    EXPECT_FALSE(p.LoadData("ab", 2, nullptr, 3));
    EXPECT_EQ(p.GetMode(), QvMemPacket::MODE_WRITE);
    EXPECT_EQ(p.GetBytePos(), 4);
    EXPECT_EQ(p.GetByteCapacity(), 16);
}
