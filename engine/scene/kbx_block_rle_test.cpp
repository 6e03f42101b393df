/*
 * Pins down the byte format of two run-length coders, KbxBlockRle and KbxBlockDoc, and checks that
 * they undo their own output. A head byte with the top bit set means a run of its low seven bits
 * plus one, followed by one element; a head without it announces that many plus one literal
 * elements. Small hand-written codes come first, then whole arrays and random data, then damaged
 * codes and short buffers, where -1 is expected. The last test repeats the main cases on
 * KbxBlockDoc.
 */
#include "kbx_block_rle.h"
#include "kbxb_block_doc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> Encode8(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(size_t(KbxBlockRle::MaxCodeSize(int64_t(in.size()), 1)));
    const int32_t n = KbxBlockRle::EncodeRle8(in.data(), int32_t(in.size()), out.data(), int64_t(out.size()));
    // EXPECT_GE lets the helper run on after a failure, so a negative count becomes an empty
    // result here instead of a huge size_t.
    EXPECT_GE(n, 0);
    out.resize(size_t(n < 0 ? 0 : n));
    return out;
}

TEST(KbxBlockRle, ByteCodesMatchTheTable) {
    struct Case {
        std::vector<uint8_t> in;
        std::vector<uint8_t> code;
    };
    // In the first case three 0x05 give the head 0x80 + 3 - 1 = 0x82 and the element; the two
    // bytes left over give the literal head 2 - 1 = 0x01 and follow it unchanged.
    const Case cases[] = {
        {{0x05, 0x05, 0x05, 0x01, 0x02}, {0x82, 0x05, 0x01, 0x01, 0x02}},
        {{0x01, 0x02, 0x02, 0x02}, {0x00, 0x01, 0x82, 0x02}},
        // Two equal at the end stay in the literal; three at the end are a run.
        {{0x07, 0x09, 0x09}, {0x02, 0x07, 0x09, 0x09}},
        {{0x07, 0x09, 0x09, 0x09}, {0x00, 0x07, 0x82, 0x09}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode8(c.in), c.code);
        std::vector<uint8_t> back(c.in.size() + 4);
        EXPECT_EQ(KbxBlockRle::DecodeRle8(c.code.data(), int64_t(c.code.size()), back.data(), int32_t(back.size())),
                  int32_t(c.in.size()));
        back.resize(c.in.size());
        EXPECT_EQ(back, c.in);
    }
}

TEST(KbxBlockRle, SizesOfWholeArrays) {
    const std::vector<uint8_t> equal(65536, 0x11);
    const std::vector<uint8_t> code = Encode8(equal);
    ASSERT_EQ(code.size(), 1024u);
    // 0xFF is the longest run, 128 elements, so 65536 / 128 = 512 records of 2 bytes make the
    // 1024.
    for (size_t i = 0; i < code.size(); i += 2) ASSERT_EQ(code[i], 0xFF);

    std::vector<uint8_t> noTriples(65536);
    // Values come in pairs and neighbouring pairs differ by 7, so no three in a row are equal and
    // all goes into literals: 512 records of 1 + 128 bytes are 66048.
    for (size_t i = 0; i < noTriples.size(); ++i) noTriples[i] = uint8_t((i / 2) * 7);
    EXPECT_EQ(Encode8(noTriples).size(), 66048u);

    const std::vector<uint16_t> pairs(16641, 0x3412);
    std::vector<uint8_t> out(size_t(KbxBlockRle::MaxCodeSize(16641, 2)));
    const int32_t n = KbxBlockRle::EncodeRle16(pairs.data(), 16641, out.data(), int64_t(out.size()));
    // 16641 is 130 * 128 + 1, so 130 runs of 3 bytes and a last literal of 1 + 2 bytes make 393.
    EXPECT_EQ(n, 393);
    std::vector<uint16_t> back(16641);
    EXPECT_EQ(KbxBlockRle::DecodeRle16(out.data(), n, back.data(), 16641), 16641);
    EXPECT_EQ(back, pairs);

    // The worst case of a 512 x 512 map fills the scratch exactly.
    EXPECT_EQ(KbxBlockRle::MaxCodeSize(512 * 512, 1), KbxBlockRle::SCRATCH_SIZE);
}

TEST(KbxBlockRle, RoundTripsRandomDataOfEveryWidth) {
    std::mt19937 random(20261213);
    for (int32_t width : {1, 2, 8}) {
        // 127, 128 and 129 lie around the longest record of 128 elements, and 257 leaves one
        // element after two full records.
        for (int32_t count : {1, 2, 3, 127, 128, 129, 257, 5000}) {
            // Few distinct values so runs of every length appear.
            std::vector<uint8_t> in(size_t(count) * size_t(width));
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t v = uint8_t(random() % 3);
                for (int32_t b = 0; b < width; ++b) in[size_t(i * width + b)] = uint8_t(v + b);
            }
            std::vector<uint8_t> code(size_t(KbxBlockRle::MaxCodeSize(count, width)));
            const int32_t n = KbxBlockRle::Encode(in.data(), count, width, code.data(), int64_t(code.size()));
            ASSERT_GT(n, 0);
            std::vector<uint8_t> back(in.size());
            ASSERT_EQ(KbxBlockRle::Decode(code.data(), n, width, back.data(), count), count) << width << " " << count;
            EXPECT_EQ(back, in);
        }
    }
}

TEST(KbxBlockRle, DamagedCodeIsRefusedWithoutOverrun) {
    uint8_t dest[4] = {};
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        int32_t width;
    };
    const Case cases[] = {
        {"run longer than the destination", {0x84, 0x01}, 1},
        {"literal longer than the destination", {0x04, 1, 2, 3, 4, 5}, 1},
        {"run without its element", {0x81}, 1},
        {"run element cut short", {0x81, 0x01}, 2},
        {"literal cut short", {0x02, 1, 2}, 1},
        {"second record overflows", {0x81, 0x01, 0x82, 0x02}, 1},
    };
    // dest holds 4 bytes, which is four elements of width 1 or two of width 2. In the last case
    // the run of 2 fits, but the run of 3 after it would reach 5.
    for (const Case& c : cases)
        EXPECT_EQ(KbxBlockRle::Decode(c.code.data(), int64_t(c.code.size()), c.width, dest, 4 / c.width), -1)
            << c.what;
    // An encoder short of room says so.
    const uint8_t in[6] = {1, 2, 3, 4, 5, 6};
    uint8_t small[6];
    EXPECT_EQ(KbxBlockRle::EncodeRle8(in, 6, small, 6), -1);
    EXPECT_EQ(KbxBlockRle::Encode(in, 6, 3, small, 6), -1);
}

// The block document's coders by element width: the table's byte cases, the
// whole-array sizes, and a destination one element short refused.
TEST(KbxBlockRle, BlockDocumentCodersOfEveryWidth) {
    std::vector<uint8_t> code(2048);
    const uint8_t bytes[5] = {0x05, 0x05, 0x05, 0x01, 0x02};
    ASSERT_EQ(KbxBlockDoc::EncodeRle8(bytes, 5, code.data(), int64_t(code.size())), 5);
    EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.begin() + 5),
              (std::vector<uint8_t>{0x82, 0x05, 0x01, 0x01, 0x02}));
    uint8_t back8[5] = {};
    EXPECT_EQ(KbxBlockDoc::DecodeRle8(code.data(), 5, back8, 5), 5);
    EXPECT_EQ(std::vector<uint8_t>(back8, back8 + 5), std::vector<uint8_t>(bytes, bytes + 5));
    EXPECT_EQ(KbxBlockDoc::DecodeRle8(code.data(), 5, back8, 4), -1);

    const std::vector<uint8_t> equal(65536, 0x40);
    // 2048 bytes are far below the 66048 that 65536 elements can need, so the coder has to measure
    // the room against the code it really writes.
    EXPECT_EQ(KbxBlockDoc::EncodeRle8(equal.data(), 65536, code.data(), int64_t(code.size())), 1024);

    const std::vector<uint16_t> pairs(16641, 0x0810);
    ASSERT_EQ(KbxBlockDoc::EncodeRle16(pairs.data(), 16641, code.data(), int64_t(code.size())), 393);
    std::vector<uint16_t> back16(16641);
    EXPECT_EQ(KbxBlockDoc::DecodeRle16(code.data(), 393, back16.data(), 16641), 16641);
    EXPECT_EQ(back16, pairs);
    EXPECT_EQ(KbxBlockDoc::DecodeRle16(code.data(), 393, back16.data(), 16640), -1);

    // Three equal colour pairs and one other: a run of 3, then a literal of 1.
    const uint64_t a = 0x1122334455667788ull, b = 0x0102030405060708ull;
    const uint64_t words[4] = {a, a, a, b};
    // A record here is a head and 8 bytes, so the second head stands at offset 9 and the total is
    // 18.
    ASSERT_EQ(KbxBlockDoc::EncodeRle64(words, 4, code.data(), int64_t(code.size())), 18);
    EXPECT_EQ(code[0], 0x82);
    EXPECT_EQ(code[1], 0x88);   // little-endian element
    EXPECT_EQ(code[9], 0x00);
    EXPECT_EQ(code[10], 0x08);
    uint64_t back64[4] = {};
    EXPECT_EQ(KbxBlockDoc::DecodeRle64(code.data(), 18, back64, 4), 4);
    EXPECT_EQ(std::vector<uint64_t>(back64, back64 + 4), std::vector<uint64_t>(words, words + 4));
    EXPECT_EQ(KbxBlockDoc::DecodeRle64(code.data(), 17, back64, 4), -1);   // element cut short
    EXPECT_EQ(KbxBlockDoc::EncodeRle64(words, 4, code.data(), 17), -1);
}

}  // namespace
