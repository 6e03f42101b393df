/*
 * Tests the image readers and writers on DDS, TGA, BMP and JPEG data held in memory, then on real
 * files in a temporary directory. Small builders assemble a file byte by byte, Read runs one
 * reader over it, and Rgba picks single pixels out of the result. Each refusal table pairs a
 * damaged or unsupported file with the error code it must leave in qvmImageLastError and expects
 * no pixel data afterwards. Some tests change library-wide settings (keep compressed, JPEG
 * quality, pixel limit) and must put them back, since later tests in the process share them.
 */
#include "qv_memory_archive.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace qv_base {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    // Shifting out one byte at a time stores the low byte first whatever the byte order of the
    // host.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

bool Read(bool (*reader)(QvArchive*, QvmImage*), const Bytes& file, QvmImage& image) {
    // The stream lives only for this call, while callers often pass an image that already holds an
    // earlier picture, so a successful read has to replace the old size and pixels.
    QvMemoryArchive stream(file.data(), int32_t(file.size()));
    return reader(&stream, &image);
}

std::vector<int> Rgba(const QvmImage& image, int x, int y) {
    // Works only on decoded images with 4 bytes a pixel and checks no bounds: (3, 1) at width 4
    // starts at byte 28. The values come back as int so that gtest prints numbers and tests can
    // compare them with plain arithmetic.
    const uint8_t* p = image.data + (y * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// ---- DDS ----

struct DdsHeader {
    // The defaults describe a one-block picture that loads, so a test sets only the fields it is
    // about.
    int width = 4, height = 4;
    const char* fourCC = "DXT1";
    uint32_t flags = 0x1007;
    uint32_t linearSize = 0;
    uint32_t depth = 0;
    uint32_t caps = 0x1000, caps2 = 0;
    const char* magic = "DDS ";
    uint32_t pfFlags = 0x4;
};

Bytes Dds(const DdsHeader& h, const Bytes& data) {
    // Neither the size nor the flags are checked against the data, which lets the refusal tests
    // build headers that contradict their contents.
    Bytes b(128, 0);
    memcpy(b.data(), h.magic, 4);
    Put32(b, 4, 124);
    Put32(b, 8, h.flags);
    Put32(b, 12, uint32_t(h.height));
    Put32(b, 16, uint32_t(h.width));
    Put32(b, 20, h.linearSize);
    Put32(b, 24, h.depth);
    Put32(b, 28, 1);
    Put32(b, 76, 32);
    Put32(b, 80, h.pfFlags);
    memcpy(b.data() + 84, h.fourCC, 4);
    Put32(b, 108, h.caps);
    Put32(b, 112, h.caps2);
    Append(b, data);
    return b;
}

// c0 = pure red (0xF800), c1 = pure blue (0x001F); texel i takes index i % 4.
Bytes Dxt1Block(uint16_t c0 = 0xF800, uint16_t c1 = 0x001F, uint32_t indices = 0xE4E4E4E4) {
    Bytes b(8);
    Put16(b, 0, c0);
    Put16(b, 2, c1);
    // 0xE4 is 11 10 01 00 in binary and the lowest two bits belong to the leftmost texel, so each
    // row takes the indices 0, 1, 2, 3.
    Put32(b, 4, indices);
    return b;
}

TEST(QvmImageDds, Dxt1DecodesBothPaletteForms) {
    QvmImage image;
    ASSERT_TRUE(Read(qvmReadDds, Dds({}, Dxt1Block()), image));
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_FALSE(image.compressed);
    EXPECT_EQ(image.format, QVM_FORMAT_DXT1);
    EXPECT_EQ(image.dataSize, 64);
    // A full 5-bit channel becomes 31 * 8 = 248, not 255: the decoder shifts and leaves the low
    // bits zero.
    EXPECT_EQ(Rgba(image, 0, 0), (std::vector<int>{248, 0, 0, 255}));
    EXPECT_EQ(Rgba(image, 1, 0), (std::vector<int>{0, 0, 248, 255}));
    EXPECT_EQ(Rgba(image, 2, 0), (std::vector<int>{165, 0, 83, 255}));   // (2 c0 + c1 + 1) / 3
    // Index 3 weights the colours the other way round: red (0 + 248 + 1) / 3 = 83, blue (2 * 248 +
    // 1) / 3 = 165.
    EXPECT_EQ(Rgba(image, 3, 3), (std::vector<int>{83, 0, 165, 255}));

    // c0 <= c1: index 2 is the mean, index 3 transparent.
    ASSERT_TRUE(Read(qvmReadDds, Dds({}, Dxt1Block(0x001F, 0xF800)), image));
    EXPECT_EQ(Rgba(image, 2, 1), (std::vector<int>{124, 0, 124, 255}));
    EXPECT_EQ(Rgba(image, 3, 1)[3], 0);
    // Equal colours belong to the three-colour form too, so the comparison that selects four
    // colours has to be a strict c0 > c1.
    ASSERT_TRUE(Read(qvmReadDds, Dds({}, Dxt1Block(0x1234, 0x1234, 0xFFFFFFFF)), image));
    EXPECT_EQ(Rgba(image, 0, 0)[3], 0);
}

TEST(QvmImageDds, PartialEdgeBlocksDecodeOnlyTheVisibleTexels) {
    DdsHeader h;
    h.width = 6;
    h.height = 6;
    Bytes blocks;
    // 6 x 6 needs 2 x 2 blocks. 0x0800 is one step of the red field, so block k decodes to red 8 *
    // (k + 1) and a pixel's red tells which block it came from.
    for (uint16_t k = 0; k < 4; ++k) Append(blocks, Dxt1Block(uint16_t(0x0800 * (k + 1)), 0, 0));   // index 0 everywhere
    QvmImage image;
    ASSERT_TRUE(Read(qvmReadDds, Dds(h, blocks), image));
    // The buffer is 144 bytes, the visible size, and not the 256 of the 8 x 8 area the blocks
    // cover; writing whole blocks would run past it.
    ASSERT_EQ(image.dataSize, 6 * 6 * 4);
    EXPECT_EQ(Rgba(image, 3, 3)[0], 8);    // block 0
    EXPECT_EQ(Rgba(image, 5, 0)[0], 16);   // block 1
    EXPECT_EQ(Rgba(image, 0, 5)[0], 24);   // block 2
    EXPECT_EQ(Rgba(image, 5, 5)[0], 32);   // block 3
}

TEST(QvmImageDds, Dxt3AndDxt5AlphaAndPremultipliedForms) {
    // The first 8 bytes of the block hold alpha and the last 8 the colours, which are all white
    // here so that only alpha varies.
    Bytes dxt5(16, 0);
    dxt5[0] = 200;   // a0 > a1: eight-value ramp
    dxt5[1] = 60;
    // texel 0 index 0, texel 1 index 1, texel 2 index 2, texel 3 index 7
    const uint64_t bits = 0 | (1u << 3) | (2u << 6) | (7u << 9);
    // The 3-bit indices are packed from the lowest bit up across six bytes: the sum is 0xE88,
    // stored as 0x88, 0x0E and four zeros.
    for (int k = 0; k < 6; ++k) dxt5[size_t(2 + k)] = uint8_t(bits >> (8 * k));
    Put16(dxt5, 8, 0xFFFF);
    Put16(dxt5, 10, 0xFFFF);
    DdsHeader h;
    h.fourCC = "DXT5";
    QvmImage image;
    ASSERT_TRUE(Read(qvmReadDds, Dds(h, dxt5), image));
    EXPECT_EQ(Rgba(image, 0, 0)[3], 200);
    EXPECT_EQ(Rgba(image, 1, 0)[3], 60);
    // Rounded to nearest: (1200 + 60 + 3) / 7 = 180, and index 7 below gives (200 + 360 + 3) / 7 =
    // 80.
    EXPECT_EQ(Rgba(image, 2, 0)[3], (6 * 200 + 60 + 3) / 7);
    EXPECT_EQ(Rgba(image, 3, 0)[3], (200 + 6 * 60 + 3) / 7);
    dxt5[0] = 60;   // a0 <= a1: six values, then 0 and 255
    dxt5[1] = 200;
    ASSERT_TRUE(Read(qvmReadDds, Dds(h, dxt5), image));
    // The same index bits now mean other values: index 2 gives (240 + 200 + 2) / 5 = 88 and index
    // 7 is the fixed 255.
    EXPECT_EQ(Rgba(image, 2, 0)[3], (4 * 60 + 200 + 2) / 5);
    EXPECT_EQ(Rgba(image, 3, 0)[3], 255);

    Bytes dxt3(16, 0);
    dxt3[0] = 0xA5;   // texel 0: 5, texel 1: 10
    Put16(dxt3, 8, 0x8410);   // mid grey, four-colour form whatever the order
    Put16(dxt3, 10, 0x8410);
    h.fourCC = "DXT3";
    ASSERT_TRUE(Read(qvmReadDds, Dds(h, dxt3), image));
    // Each 4-bit alpha is multiplied by 17 so that 15 would reach 255: 5 becomes 85 and 10 becomes
    // 170. The low half of the byte is the first texel.
    EXPECT_EQ(Rgba(image, 0, 0)[3], 85);
    EXPECT_EQ(Rgba(image, 1, 0)[3], 170);
    EXPECT_EQ(Rgba(image, 0, 0)[0], 128);
    h.fourCC = "DXT2";   // premultiplied: colour divided by alpha
    ASSERT_TRUE(Read(qvmReadDds, Dds(h, dxt3), image));
    // 32640 / 170 = 192, while the next texel would get 32640 / 85 = 384 and is clamped. Alpha 0
    // cannot be divided by, so that colour stays as stored.
    EXPECT_EQ(Rgba(image, 1, 0)[0], 128 * 255 / 170);
    EXPECT_EQ(Rgba(image, 0, 0)[0], 255);   // 128 over alpha 85 saturates
    EXPECT_EQ(Rgba(image, 2, 0)[0], 128);   // alpha 0 left alone
}

TEST(QvmImageDds, KeepCompressedHoldsTheBlocks) {
    qvmImageKeepCompressed = true;
    QvmImage image;
    DdsHeader h;
    h.magic = "dds ";   // lower case magic accepted
    const bool ok = Read(qvmReadDds, Dds(h, Dxt1Block()), image);
    // The switch is restored before the first ASSERT, which would leave the function and keep
    // compressed loading on for the tests that follow.
    qvmImageKeepCompressed = false;
    ASSERT_TRUE(ok);
    EXPECT_TRUE(image.compressed);
    EXPECT_EQ(image.dataSize, 8);
    EXPECT_EQ(memcmp(image.data, Dxt1Block().data(), 8), 0);
    // Blocks mix colours and indices, so moving their bytes as if they were pixel rows would
    // garble the picture; the call must leave them unchanged.
    image.FlipVertical(true);   // never on blocks
    EXPECT_EQ(memcmp(image.data, Dxt1Block().data(), 8), 0);
}

TEST(QvmImageDds, VolumeTexturesDecodeEverySlice) {
    DdsHeader h;
    h.width = h.height = 6;
    h.depth = 2;
    h.caps2 = 0x200000;
    Bytes data;
    // Four blocks make a 6 x 6 slice and the slices follow one another, so k = 7 is the last block
    // of slice 1, with red 8 * 8 = 64.
    for (int k = 0; k < 8; ++k) Append(data, Dxt1Block(uint16_t(0x0800 * (k + 1)), 0, 0));
    QvmImage image;
    ASSERT_TRUE(Read(qvmReadDds, Dds(h, data), image));
    EXPECT_EQ(image.dataSize, 2 * 6 * 6 * 4);
    EXPECT_EQ(image.data[(36 + 35) * 4], 64);   // last texel of slice 1 from its block 3
}

TEST(QvmImageDds, RefusesBadFiles) {
    struct Case {
        const char* what;
        Bytes file;
        int32_t error;
    };
    // Each header starts valid and is spoiled for one reason only, so the expected code can come
    // from no other check. BAD_DDS stands for damaged or contradictory files, DDS_FORMAT for forms
    // the reader does not take.
    DdsHeader plain, cube, other, magic, empty, lying, huge, noFourCC;
    plain.pfFlags = 0x40;
    cube.caps = 0x1008;
    cube.caps2 = 0x200;
    other.fourCC = "ATI2";
    magic.magic = "DDX ";
    empty.width = 0;
    // The linear size appears to the reader only with this flag: the other tests leave the field
    // at 0 without it and still load.
    lying.flags |= 0x80000;
    lying.linearSize = 4;   // fewer bytes than one block
    // The pixel count is 2 to the power 60, which wraps to 0 in 32 bits, so the size check needs
    // wider arithmetic to refuse it.
    huge.width = huge.height = 0x40000000;
    noFourCC.fourCC = "DXT9";
    Bytes truncated = Dds({}, Dxt1Block());
    truncated.resize(truncated.size() - 1);
    const Case cases[] = {
        {"short header", Bytes(100, 0), QVM_IMAGE_BAD_DDS},
        {"bad magic", Dds(magic, Dxt1Block()), QVM_IMAGE_BAD_DDS},
        {"zero width", Dds(empty, Dxt1Block()), QVM_IMAGE_BAD_DDS},
        {"uncompressed", Dds(plain, Bytes(64, 0)), QVM_IMAGE_DDS_FORMAT},
        {"cube map", Dds(cube, Dxt1Block()), QVM_IMAGE_DDS_FORMAT},
        {"other fourCC", Dds(other, Bytes(16, 0)), QVM_IMAGE_DDS_FORMAT},
        {"unknown DXT", Dds(noFourCC, Bytes(16, 0)), QVM_IMAGE_DDS_FORMAT},
        {"linear size below the blocks", Dds(lying, Dxt1Block()), QVM_IMAGE_BAD_DDS},
        {"huge dimensions", Dds(huge, Dxt1Block()), QVM_IMAGE_BAD_DDS},
        {"truncated blocks", truncated, QVM_IMAGE_BAD_DDS},
    };
    for (const Case& c : cases) {
        // A new image for each case makes the null check below speak for this refusal alone.
        QvmImage image;
        EXPECT_FALSE(Read(qvmReadDds, c.file, image)) << c.what;
        EXPECT_EQ(qvmImageLastError, c.error) << c.what;
        EXPECT_EQ(image.data, nullptr) << c.what;
    }
}

// ---- TGA ----

Bytes Tga(int type, int width, int height, int depth, int descriptor, const Bytes& data, int idLength = 0) {
    Bytes b(18, 0);
    b[0] = uint8_t(idLength);
    b[2] = uint8_t(type);
    Put16(b, 12, uint32_t(width));
    Put16(b, 14, uint32_t(height));
    b[16] = uint8_t(depth);
    b[17] = uint8_t(descriptor);
    // The id bytes sit between header and pixels, and the builder adds as many as it announces.
    b.insert(b.end(), size_t(idLength), 'i');
    Append(b, data);
    return b;
}

TEST(QvmImageTga, PlainPicturesKeepOrFlipRowsByTheOrigin) {
    // 1 x 2, 24-bit B, G, R: the first stored row is (1, 2, 3) as R, G, B.
    const Bytes data = {3, 2, 1, 6, 5, 4};
    QvmImage image;
    // The three id bytes must be skipped before the pixels. With the bottom-left origin the first
    // stored row ends up as image row 1, so row 0 shows the second one, 6, 5, 4 turned into R, G,
    // B.
    ASSERT_TRUE(Read(qvmReadTga, Tga(2, 1, 2, 24, 0x00, data, 3), image));   // bottom-left origin
    EXPECT_FALSE(image.hasAlpha);
    EXPECT_EQ(image.dataSize, 8);
    EXPECT_EQ(Rgba(image, 0, 0), (std::vector<int>{4, 5, 6, 255}));
    ASSERT_TRUE(Read(qvmReadTga, Tga(2, 1, 2, 24, 0x20, data), image));   // top-left origin
    EXPECT_EQ(Rgba(image, 0, 0), (std::vector<int>{1, 2, 3, 255}));

    ASSERT_TRUE(Read(qvmReadTga, Tga(2, 2, 1, 32, 0x28, {3, 2, 1, 9, 6, 5, 4, 8}), image));
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_EQ(Rgba(image, 1, 0), (std::vector<int>{4, 5, 6, 8}));
}

TEST(QvmImageTga, RunLengthPacketsFillThePicture) {
    // 3 x 2, 32-bit, top-left: a run of 4 then 2 literal pixels.
    const Bytes data = {0x83, 10, 20, 30, 40, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};
    QvmImage image;
    // The top bit of a packet byte marks a run and the other seven hold the count less one: 0x83
    // repeats one pixel 4 times, 0x01 is followed by 2 literal pixels. The run fills the 3 pixels
    // of row 0 and goes on into row 1, so packets may not be limited to a row.
    ASSERT_TRUE(Read(qvmReadTga, Tga(10, 3, 2, 32, 0x20, data), image));
    EXPECT_EQ(Rgba(image, 0, 0), (std::vector<int>{30, 20, 10, 40}));
    EXPECT_EQ(Rgba(image, 0, 1), (std::vector<int>{30, 20, 10, 40}));
    EXPECT_EQ(Rgba(image, 1, 1), (std::vector<int>{3, 2, 1, 4}));
    EXPECT_EQ(Rgba(image, 2, 1), (std::vector<int>{7, 6, 5, 8}));
}

TEST(QvmImageTga, RefusesBadFiles) {
    struct Case {
        const char* what;
        Bytes file;
        int32_t error;
    };
    const Case cases[] = {
        {"short header", Bytes(17, 0), QVM_IMAGE_BAD_TGA},
        {"zero height", Tga(2, 1, 0, 24, 0, {}), QVM_IMAGE_BAD_TGA},
        {"16-bit", Tga(2, 1, 1, 16, 0, {0, 0}), QVM_IMAGE_TGA_FORMAT},
        {"right to left", Tga(2, 1, 1, 24, 0x10, {0, 0, 0}), QVM_IMAGE_TGA_FORMAT},
        {"colour mapped", Tga(1, 1, 1, 24, 0, {0, 0, 0}), QVM_IMAGE_TGA_FORMAT},
        {"no image", Tga(0, 1, 1, 24, 0, {0, 0, 0}), QVM_IMAGE_TGA_FORMAT},
        {"run-length colour mapped", Tga(9, 1, 1, 24, 0, {0, 0, 0, 0}), QVM_IMAGE_TGA_FORMAT},
        {"image id cut short", Tga(2, 1, 1, 24, 0, {}, 0) /* id below */, QVM_IMAGE_BAD_TGA},
        {"pixels cut short", Tga(2, 2, 2, 24, 0, Bytes(11, 0)), QVM_IMAGE_BAD_TGA},
        {"huge picture, little data", Tga(2, 65535, 65535, 32, 0, Bytes(64, 0)), QVM_IMAGE_BAD_TGA},
        {"run past the end", Tga(10, 2, 1, 24, 0, {0x82, 1, 2, 3}), QVM_IMAGE_BAD_TGA},
        {"run-length data cut short", Tga(10, 2, 2, 24, 0, {0x01, 1, 2, 3, 4, 5, 6, 0x01, 1, 2}), QVM_IMAGE_BAD_TGA},
    };
    // The cut cases miss by little: 2 x 2 at 24 bits needs 12 bytes and gets 11, and 0x82 is a run
    // of 3 in a picture of 2 pixels.
    for (const Case& c : cases) {
        QvmImage image;
        Bytes file = c.file;
        // Tga would supply the id bytes it announces, so the length is patched in afterwards: 40
        // bytes claimed, none present.
        if (std::string(c.what) == "image id cut short") file[0] = 40;
        EXPECT_FALSE(Read(qvmReadTga, file, image)) << c.what;
        EXPECT_EQ(qvmImageLastError, c.error) << c.what;
        EXPECT_EQ(image.data, nullptr) << c.what;
    }
}

// ---- BMP ----

Bytes Bmp(int width, int height, int bits, uint32_t compression, const Bytes& afterHeader, const Bytes& pixels) {
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The pixels start after the 54 header bytes and whatever palette or masks follow them: 54 +
    // 1024 = 1078 for the 8-bit picture.
    Put32(b, 10, uint32_t(54 + afterHeader.size()));
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(width));
    // A negative height is stored in two's complement, -4 as 0xFFFFFFFC, and marks rows kept from
    // top to bottom.
    Put32(b, 22, uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, uint32_t(bits));
    Put32(b, 30, compression);
    Append(b, afterHeader);
    Append(b, pixels);
    // Written last, because the total is known only once palette and pixels are appended.
    Put32(b, 2, uint32_t(b.size()));
    return b;
}

// Rows of a 2 x 4 picture, each row's pixels (x, row, 7) as R, G, B.
Bytes Rows24(bool bottomUp) {
    Bytes b;
    for (int i = 0; i < 4; ++i) {
        // Green carries the row number in the upright picture, not the place in the file, so both
        // storage orders must decode to green equal to y.
        const int row = bottomUp ? 3 - i : i;
        for (int x = 0; x < 2; ++x) Append(b, {7, uint8_t(row), uint8_t(x)});
        Append(b, {0, 0});   // padding to 8 bytes
    }
    return b;
}

TEST(QvmImageBmp, ReadsEightTwentyFourAndThirtyTwoBits) {
    QvmImage image;
    ASSERT_TRUE(Read(qvmReadBmp, Bmp(2, 4, 24, 0, {}, Rows24(true)), image));   // bottom-up, flipped
    EXPECT_FALSE(image.hasAlpha);
    EXPECT_EQ(image.dataSize, 32);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Rgba(image, 1, y), (std::vector<int>{1, y, 7, 255})) << y;
    ASSERT_TRUE(Read(qvmReadBmp, Bmp(2, -4, 24, 0, {}, Rows24(false)), image));   // top-down, as stored
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Rgba(image, 0, y), (std::vector<int>{0, y, 7, 255})) << y;

    Bytes palette(1024, 0);
    // Each channel follows its own formula, so a swapped channel or a wrong index shows up in the
    // result.
    for (int i = 0; i < 256; ++i) {
        palette[size_t(i * 4)] = uint8_t(i);            // B
        palette[size_t(i * 4 + 1)] = uint8_t(i + 1);    // G
        palette[size_t(i * 4 + 2)] = uint8_t(255 - i);  // R
        palette[size_t(i * 4 + 3)] = uint8_t(i / 2);
    }
    const Bytes indices = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};   // 3 x 4, rows padded to 4
    ASSERT_TRUE(Read(qvmReadBmp, Bmp(3, -4, 8, 0, palette, indices), image));
    // The last pixel has index 12: R = 255 - 12 = 243, G = 13, B = 12, and alpha 12 / 2 = 6 comes
    // from the palette's fourth byte. Reaching it also requires skipping the padding byte of each
    // row.
    EXPECT_EQ(Rgba(image, 2, 3), (std::vector<int>{243, 13, 12, 6}));

    Bytes pixels32;
    for (int i = 0; i < 4; ++i) Append(pixels32, {1, 2, 3, 4});   // B, G, R, A
    ASSERT_TRUE(Read(qvmReadBmp, Bmp(1, -4, 32, 0, {}, pixels32), image));
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_EQ(Rgba(image, 0, 0), (std::vector<int>{3, 2, 1, 4}));

    // Bit fields: 5-6-5 masks in the low 16 bits are widened to 8 bits.
    Bytes masks(12, 0);
    Put32(masks, 0, 0xF800);
    Put32(masks, 4, 0x07E0);
    Put32(masks, 8, 0x001F);
    Bytes pixels565;
    // Read as one little-endian value this is 0x8000F81F. The masks pick 31 for red and for blue,
    // widened to 31 * 8 = 248, and alpha is the top byte although no mask names it.
    for (int i = 0; i < 4; ++i) Append(pixels565, {0x1F, 0xF8, 0, 0x80});   // red 31, blue 31, alpha 0x80
    ASSERT_TRUE(Read(qvmReadBmp, Bmp(1, 4, 32, 3, masks, pixels565), image));
    EXPECT_EQ(Rgba(image, 0, 3), (std::vector<int>{248, 0, 248, 0x80}));
}

TEST(QvmImageBmp, RefusesBadFiles) {
    struct Case {
        const char* what;
        Bytes file;
        int32_t error;
    };
    Bytes badType = Bmp(2, 4, 24, 0, {}, Rows24(true));
    badType[1] = 'X';
    Bytes badInfo = Bmp(2, 4, 24, 0, {}, Rows24(true));
    // Only the low byte of the info size changes, from 40 to 12.
    badInfo[14] = 12;
    Bytes planes = Bmp(2, 4, 24, 0, {}, Rows24(true));
    planes[26] = 2;
    Bytes offsetPastEnd = Bmp(2, 4, 24, 0, {}, Rows24(true));
    // Still positive as a signed 32-bit number, but adding the 32 pixel bytes passes the maximum,
    // so an end position computed in 32 bits would wrap.
    Put32(offsetPastEnd, 10, 0x7FFFFFF0);
    Bytes offsetInHeader = Bmp(2, 4, 24, 0, {}, Rows24(true));
    Put32(offsetInHeader, 10, 20);
    Bytes truncated = Bmp(2, 4, 24, 0, {}, Rows24(true));
    truncated.resize(truncated.size() - 4);
    const Case cases[] = {
        {"short header", Bytes(53, 'B'), QVM_IMAGE_BAD_BMP},
        {"bad type", badType, QVM_IMAGE_BAD_BMP},
        {"bad info size", badInfo, QVM_IMAGE_BAD_BMP},
        {"two planes", planes, QVM_IMAGE_BAD_BMP},
        {"height 6", Bmp(2, 6, 24, 0, {}, Bytes(48, 0)), QVM_IMAGE_BMP_HEIGHT},
        {"zero height", Bmp(2, 0, 24, 0, {}, {}), QVM_IMAGE_BMP_FORMAT},
        {"zero width", Bmp(0, 4, 24, 0, {}, {}), QVM_IMAGE_BMP_FORMAT},
        {"16-bit", Bmp(2, 4, 16, 0, {}, Bytes(16, 0)), QVM_IMAGE_BMP_FORMAT},
        {"run-length", Bmp(2, 4, 8, 1, Bytes(1024, 0), Bytes(16, 0)), QVM_IMAGE_BMP_FORMAT},
        {"bit fields at 24 bits", Bmp(2, 4, 24, 3, {}, Rows24(true)), QVM_IMAGE_BMP_FORMAT},
        {"pixel offset past the end", offsetPastEnd, QVM_IMAGE_BAD_BMP},
        {"pixel offset inside the header", offsetInHeader, QVM_IMAGE_BAD_BMP},
        {"pixels cut short", truncated, QVM_IMAGE_BAD_BMP},
        {"palette cut short", Bmp(1, 4, 8, 0, Bytes(100, 0), {}), QVM_IMAGE_BAD_BMP},
        {"huge picture, little data", Bmp(0x10000, 0x10000, 32, 0, {}, Bytes(64, 0)), QVM_IMAGE_BMP_FORMAT},
        {"big picture, little data", Bmp(4000, 4000, 24, 0, {}, Bytes(64, 0)), QVM_IMAGE_BAD_BMP},
        {"masks inside the header", Bmp(1, 4, 32, 3, {}, Bytes(16, 0)), QVM_IMAGE_BAD_BMP},
    };
    // Height 6 comes with all of its 6 * 8 bytes and is refused for the height alone. The two
    // oversized pictures differ on purpose: 0x10000 x 0x10000 fails on its dimensions with
    // BMP_FORMAT, while 4000 x 4000 gets past that check and fails with BAD_BMP for lack of data.
    for (const Case& c : cases) {
        QvmImage image;
        EXPECT_FALSE(Read(qvmReadBmp, c.file, image)) << c.what;
        EXPECT_EQ(qvmImageLastError, c.error) << c.what;
        EXPECT_EQ(image.data, nullptr) << c.what;
    }
}

TEST(QvmImageBmp, WriterPadsRowsAndReadsBack) {
    QvmImage image;
    ASSERT_TRUE(image.Create(3, 4, false));
    for (int i = 0; i < 12; ++i) {
        image.data[i * 4] = uint8_t(i);
        image.data[i * 4 + 1] = uint8_t(i * 2);
        image.data[i * 4 + 2] = uint8_t(i * 3);
        // The 24-bit file has no room for alpha, so 99 is lost and the picture reads back with
        // 255.
        image.data[i * 4 + 3] = 99;
    }
    QvMemoryArchive out;
    // The starting size is far below the 102 bytes to be written, so the archive has to grow
    // during the save.
    ASSERT_TRUE(out.BeginWrite(16));
    ASSERT_TRUE(image.SaveBmp(&out));
    // A row is 9 bytes padded to 12, and four rows make 48.
    ASSERT_EQ(out.GetSize(), 54 + 48);
    const uint8_t* file = out.GetStart();
    EXPECT_EQ(file[2], 102);
    EXPECT_EQ(file[28], 24);
    // Row 1 of the image is the second row of the file: 9 pixel bytes, 3 zeros.
    const uint8_t row1[12] = {9, 6, 3, 12, 8, 4, 15, 10, 5, 0, 0, 0};
    EXPECT_EQ(memcmp(file + 54 + 12, row1, 12), 0);
    int w = 0, h = 0;
    EXPECT_TRUE(qvmIsBmp24(file, out.GetSize(), &w, &h));

    // Reading flips the bottom-up file, so the rows come back reversed.
    QvmImage back;
    ASSERT_TRUE(back.LoadBmpFromMemory(file, out.GetSize()));
    EXPECT_TRUE(back.loaded);
    // The writer stores image row 0 first and the reader takes a positive height as bottom-up, so
    // a round trip turns the picture over: (0, 3) is pixel 0 and (2, 0) is pixel 11, with 11, 22,
    // 33.
    EXPECT_EQ(Rgba(back, 0, 3), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(Rgba(back, 2, 0), (std::vector<int>{11, 22, 33, 255}));

    QvmImage empty;
    // An image that was never created has no pixels to write, so the save must fail.
    EXPECT_FALSE(empty.SaveBmp(&out));
}

// ---- JPEG ----

TEST(QvmImageJpeg, WrittenPictureReadsBackCloseWithAlphaZero) {
    QvmImage image;
    ASSERT_TRUE(image.Create(16, 8, false));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // Flat quadrants, probed away from their borders, keep the loss of JPEG coding inside
            // the tolerance of 12.
            uint8_t* p = image.data + (y * 16 + x) * 4;
            p[0] = uint8_t(x < 8 ? 200 : 30);
            p[1] = uint8_t(y < 4 ? 40 : 180);
            p[2] = 90;
            p[3] = 255;
        }
    qvmImageSetJpegQuality(100);
    QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(16));
    const bool written = image.SaveJpeg(&out);
    // The quality is shared by the whole process, so it goes back to 80 before the result is
    // asserted.
    qvmImageSetJpegQuality(80);
    ASSERT_TRUE(written);
    ASSERT_TRUE(qvmIsJpeg(out.GetStart()));

    QvMemoryArchive in(out.GetStart(), out.GetSize());
    QvmImage back;
    ASSERT_TRUE(back.LoadFromStream("shot.jpg", &in));
    EXPECT_EQ(back.sourceFormat, QVM_SOURCE_JPEG);
    ASSERT_EQ(back.width, 16);
    ASSERT_EQ(back.height, 8);
    EXPECT_FALSE(back.hasAlpha);
    // The writer reverses the rows (image row 0 is the bottom of the file).
    const std::vector<std::pair<int, int>> probes = {{2, 1}, {13, 1}, {2, 6}, {13, 6}};
    for (const auto& [x, y] : probes) {
        const std::vector<int> got = Rgba(back, x, y);
        // Row y of the picture read back is compared with row 7 - y of the source: the probe at y
        // = 1 looks at source row 6, where green is 180.
        const uint8_t* src = image.data + ((7 - y) * 16 + x) * 4;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[size_t(k)], src[k], 12) << x << "," << y << " channel " << k;
        // Alpha comes back as 0 although the source had 255, unlike the 24-bit BMP and TGA
        // readers, which fill in 255.
        EXPECT_EQ(got[3], 0);
    }
}

TEST(QvmImageJpeg, OnePixelAndDamagedFiles) {
    QvmImage one;
    ASSERT_TRUE(one.Create(1, 1, false));
    memcpy(one.data, "\x10\x80\xF0\xFF", 4);
    QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(16));
    ASSERT_TRUE(qvmWriteJpeg(&out, &one));
    const Bytes file(out.GetStart(), out.GetStart() + out.GetSize());

    QvmImage back;
    ASSERT_TRUE(Read(qvmReadJpeg, file, back));
    EXPECT_EQ(back.dataSize, 4);
    EXPECT_EQ(Rgba(back, 0, 0)[3], 0);
    EXPECT_NEAR(Rgba(back, 0, 0)[2], 0xF0, 12);

    // A file cut inside its data is refused, and so is garbage.
    Bytes cut(file.begin(), file.begin() + long(file.size() - 20));
    QvmImage partial;
    EXPECT_FALSE(Read(qvmReadJpeg, cut, partial));
    EXPECT_EQ(partial.data, nullptr);
    // Starts with the JPEG signature bytes, so a look at the signature is not enough to refuse it.
    const Bytes garbage = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3};
    QvmImage bad;
    EXPECT_FALSE(Read(qvmReadJpeg, garbage, bad));
    EXPECT_EQ(bad.data, nullptr);
    EXPECT_FALSE(Read(qvmReadJpeg, {}, bad));
    QvmImage headOnly;
    const bool headRead = Read(qvmReadJpeg, Bytes(file.begin(), file.begin() + 30), headOnly);
    // A file cut to 30 bytes may be accepted or refused; what must hold is that pixels exist
    // exactly when the reader answered true.
    EXPECT_EQ(headOnly.data != nullptr, headRead);

    // A header that asks for more pixels than allowed is refused before decoding.
    const int64_t saved = qvmImageMaxPixels;
    // With a limit of 0 even the single pixel is too many. EXPECT is used rather than ASSERT so
    // that the saved limit is put back even when the check fails.
    qvmImageMaxPixels = 0;
    EXPECT_FALSE(Read(qvmReadJpeg, file, bad));
    qvmImageMaxPixels = saved;
    EXPECT_EQ(bad.data, nullptr);
}

// ---- files through the engine file system ----

TEST(QvmImageFiles, SaveAndLoadByNameChooseTheFormat) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("qvm_image_files_test_" + std::to_string(std::random_device{}()));
    // The random suffix keeps parallel runs apart, and anything left under the same name is
    // cleared first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    QvmImage image;
    ASSERT_TRUE(image.Create(4, 4, false));
    for (int i = 0; i < 64; ++i) image.data[i] = uint8_t(i * 3);

    const std::string bmp = (dir / "pic.bmp").string();
    const std::string jpg = (dir / "pic.jpg").string();
    ASSERT_TRUE(image.SaveBmpFile(bmp.c_str()));
    ASSERT_TRUE(image.SaveJpegFile(jpg.c_str()));
    int w = 0, h = 0;
    EXPECT_TRUE(qvmGetBmpFileSize(bmp.c_str(), &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);

    QvmImage a, b;
    ASSERT_TRUE(a.LoadFromFile(bmp.c_str()));
    EXPECT_EQ(a.sourceFormat, QVM_SOURCE_BMP);
    EXPECT_TRUE(a.loaded);
    // Image row 0 comes back as row 3, and its alpha of 9 reads as 255 after the 24-bit file.
    EXPECT_EQ(Rgba(a, 0, 3), (std::vector<int>{0, 3, 6, 255}));
    ASSERT_TRUE(b.LoadFromFile(jpg.c_str()));
    EXPECT_EQ(b.sourceFormat, QVM_SOURCE_JPEG);

    // A save that fails leaves the previous file as it was.
    QvmImage compressedImage;
    ASSERT_TRUE(compressedImage.Create(2, 2, false));
    compressedImage.compressed = true;
    // The flag is set by hand to make the writer refuse. The path is that of the good file, and
    // finding width 4 there instead of 2 shows it was not replaced.
    EXPECT_FALSE(compressedImage.SaveBmpFile(bmp.c_str()));
    EXPECT_TRUE(qvmGetBmpFileSize(bmp.c_str(), &w, &h));
    EXPECT_EQ(w, 4);

    // A TGA save is refused without creating or emptying the file.
    EXPECT_FALSE(qvmWriteTgaFile(bmp.c_str()));
    EXPECT_TRUE(qvmGetBmpFileSize(bmp.c_str(), &w, &h));

    QvmImage missing;
    EXPECT_FALSE(missing.LoadFromFile((dir / "missing.tga").string().c_str()));
    EXPECT_EQ(qvmImageLastError, QVM_IMAGE_NO_FILE);
    // The source format follows from the name and is set even when the file cannot be opened.
    EXPECT_EQ(missing.sourceFormat, QVM_SOURCE_TGA);
    EXPECT_FALSE(missing.loaded);
    EXPECT_FALSE(qvmGetBmpFileSize((dir / "missing.bmp").string().c_str(), &w, &h));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv_base
