/*
 * Exercises the image type and its free helpers on small pictures whose right answers can be
 * worked out by hand. The picture tests follow one path: Create allocates the buffer, FillPattern
 * or memset gives it known contents, loaded is set by hand because Create leaves it false, and the
 * result is read back after the operation. Steps inside a test build on each other, so their order
 * matters. The last error code and the square-only switch are globals shared by the tests.
 */
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qv_base {
namespace {

// Fills a created image with pixel (x, y) = (x, y, x + y, 255 - x).
void FillPattern(QvmImage& image) {
    // Red and alpha tell the column and green tells the row, so a pixel that was moved can be
    // traced to its origin. The casts wrap, so this holds for sides up to 256.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t* p = image.data + (y * image.width + x) * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x + y);
            p[3] = uint8_t(255 - x);
        }
}

// Counts four bytes per pixel and rows without padding. Nothing is bounds-checked: x and y must
// lie inside the current size, which a resize changes.
const uint8_t* Pixel(const QvmImage& image, int x, int y) { return image.data + (y * image.width + x) * 4; }

TEST(QvmImage, FormatFromNameUsesTheExtensionOfTheFilePart) {
    // Format 2 is also the answer when no known extension is found. A dot in a directory does not
    // count, so "dir.x/file" has no extension, and the last dot of the file part decides, so
    // "d/e.tga.dds" gives 1. Case is ignored.
    const struct {
        const char* name;
        int format;
    } cases[] = {
        {"a.Dds", 1}, {"a.jpeg", 2}, {"noext", 2}, {"dir.x/file", 2}, {"dir.x\\file", 2}, {"x.TGA", 3},
        {"pic.jpg", 4}, {"pic.JPG", 4}, {"a.bmp", 2}, {"a.", 2}, {"", 2}, {"d/e.tga.dds", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(qvmImageFormatFromName(c.name), c.format) << c.name;
    EXPECT_EQ(qvmImageFormatFromName(nullptr), 2);
}

TEST(QvmImage, MipLevelCountHalvesTheLongerSide) {
    // The count includes both the full size and the 1-pixel level: 256 halves eight times to reach
    // 1, which makes 9 levels. Odd sizes round down, so 3 goes straight to 1, and an empty image
    // has none.
    const struct {
        int w, h, levels;
    } cases[] = {{256, 64, 9}, {1, 1, 1}, {0, 0, 0}, {3, 1, 2}, {1, 512, 10}, {600, 300, 10}};
    for (const auto& c : cases) {
        QvmImage image;
        image.width = c.w;
        image.height = c.h;
        EXPECT_EQ(image.GetMipLevelCount(), c.levels) << c.w << "x" << c.h;
    }
}

TEST(QvmImage, CreateAllocatesAndRefusesBadSizesOrAHeldBuffer) {
    QvmImage image;
    ASSERT_TRUE(image.Create(3, 2, true));
    EXPECT_EQ(image.dataSize, 24);
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_FALSE(image.loaded);
    EXPECT_FALSE(image.Create(4, 4, false));   // the held buffer would leak
    EXPECT_EQ(qvmImageLastError, QVM_IMAGE_NO_MEMORY);

    // The last two sizes are positive but too large: 65536 x 65536 is 2^32 pixels, a product that
    // would wrap to 0 in 32 bits and pass for a tiny buffer.
    for (const auto& size : std::vector<std::pair<int, int>>{{0, 4}, {4, -1}, {65536, 65536}, {1 << 30, 2}}) {
        QvmImage other;
        EXPECT_FALSE(other.Create(size.first, size.second, false)) << size.first << "x" << size.second;
        EXPECT_EQ(other.data, nullptr);
    }
}

TEST(QvmImage, FlipVerticalRunsOnlyWhenLoadedOrForcedAndNeverCompressed) {
    QvmImage image;
    ASSERT_TRUE(image.Create(2, 3, false));
    // Green holds the row number, so reading byte 1 after each flip shows which source row now
    // lies there.
    FillPattern(image);
    image.FlipVertical(false);   // created, not loaded
    EXPECT_EQ(Pixel(image, 0, 0)[1], 0);
    image.FlipVertical(true);
    EXPECT_EQ(Pixel(image, 0, 0)[1], 2);
    EXPECT_EQ(Pixel(image, 1, 1)[1], 1);   // the middle row of an odd height stays
    EXPECT_EQ(Pixel(image, 1, 2)[1], 0);

    image.loaded = true;
    image.FlipVertical(false);
    EXPECT_EQ(Pixel(image, 0, 0)[1], 0);
    image.compressed = true;
    image.FlipVertical(true);
    EXPECT_EQ(Pixel(image, 0, 0)[1], 0);

    // A wider image grows the shared row; releasing it is safe and repeatable,
    // and the next flip takes a fresh row instead of the freed one.
    QvmImage wide;
    ASSERT_TRUE(wide.Create(64, 2, false));
    FillPattern(wide);
    wide.FlipVertical(true);
    EXPECT_EQ(Pixel(wide, 63, 0)[1], 1);
    qvmImageReleaseScratch();
    qvmImageReleaseScratch();
    wide.FlipVertical(true);
    EXPECT_EQ(Pixel(wide, 63, 0)[1], 0);
    qvmImageReleaseScratch();
}

TEST(QvmImage, ResizeSamplesThePixelsUnderTheNewGrid) {
    QvmImage image;
    ASSERT_TRUE(image.Create(4, 4, true));
    FillPattern(image);
    image.Resize(2, 2);   // not loaded: nothing
    EXPECT_EQ(image.width, 4);
    image.loaded = true;
    image.Resize(2, 2);
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.dataSize, 16);
    // Halving 4 x 4 steps two source pixels at a time, so new pixel (1, 0) comes from old (2, 0).
    // Red and green name that source directly, and alpha must follow as 255 - 2 = 253.
    const int expected[4][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = Pixel(image, i % 2, i / 2);
        EXPECT_EQ(p[0], expected[i][0]) << i;
        EXPECT_EQ(p[1], expected[i][1]) << i;
        EXPECT_EQ(p[3], 255 - expected[i][0]) << i;
    }
    // Enlarging repeats pixels and never reads past the row.
    image.Resize(5, 3);
    EXPECT_EQ(image.dataSize, 60);
    // New column 4 of 5 falls on column 1 of the 2-pixel row (4 * 2 / 5 = 1.6), and that pixel was
    // column 2 of the first picture, hence red 2.
    EXPECT_EQ(Pixel(image, 4, 2)[0], 2);
}

TEST(QvmImage, ResizeCanvasKeepsTheTopLeftAndPadsWithZeros) {
    QvmImage image;
    ASSERT_TRUE(image.Create(3, 2, true));
    FillPattern(image);
    image.loaded = true;
    image.ResizeCanvas(4, 3);
    ASSERT_EQ(image.dataSize, 48);
    // Pixel (2, 1) is the last one of the old 3 x 2 picture, with blue 2 + 1 = 3. Finding it at
    // the same coordinates shows that rows were copied with the new, longer row length.
    EXPECT_EQ(Pixel(image, 2, 1)[2], 3);
    const uint8_t zero[4] = {};
    EXPECT_EQ(memcmp(Pixel(image, 3, 0), zero, 4), 0);
    EXPECT_EQ(memcmp(Pixel(image, 0, 2), zero, 4), 0);
    image.ResizeCanvas(1, 1);
    EXPECT_EQ(image.dataSize, 4);
    EXPECT_EQ(Pixel(image, 0, 0)[3], 255);
}

TEST(QvmImage, FitToTextureLimitsLowersToPowersOfTwoWithinTheLimits) {
    // Each side drops to the power of two at or below it, and 1024 also shows the limit of 512.
    // With square set, both sides take the smaller result: 600 x 300 becomes 512 x 256 and then
    // 256 x 256.
    const struct {
        int w, h;
        bool square;
        int fw, fh;
    } cases[] = {{600, 300, false, 512, 256}, {600, 300, true, 256, 256}, {64, 32, false, 64, 32},
                 {1024, 1024, false, 512, 512}, {3, 5, false, 2, 4}};
    for (const auto& c : cases) {
        QvmImage image;
        ASSERT_TRUE(image.Create(c.w, c.h, false));
        memset(image.data, 7, size_t(image.dataSize));
        image.loaded = true;
        // The switch is global, so it is put back before the checks and cannot affect the next
        // case.
        qvmImageSquareOnly = c.square;
        image.FitToTextureLimits(true);
        qvmImageSquareOnly = false;
        EXPECT_EQ(image.width, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(image.height, c.fh) << c.w << "x" << c.h;
        EXPECT_EQ(image.dataSize, c.fw * c.fh * 4);
    }
}

TEST(QvmImage, ColorKeyFromCornerTakesTheFirstPixelOfTheLastRow) {
    QvmImage image;
    ASSERT_TRUE(image.Create(2, 2, false));
    FillPattern(image);
    image.SetColorKeyFromCorner();   // not loaded
    EXPECT_FALSE(image.colorKeyEnabled);
    image.loaded = true;
    image.SetColorKeyFromCorner();
    EXPECT_TRUE(image.colorKeyEnabled);
    // With two rows the last one is y = 1, and its first pixel in the pattern is (0, 1, 0 + 1).
    EXPECT_EQ(image.colorKeyR, 0);
    EXPECT_EQ(image.colorKeyG, 1);
    EXPECT_EQ(image.colorKeyB, 1);
}

TEST(QvmImage, PowersOfTwo) {
    // The floor looks at bits 0 to 28 only. So 1 << 29 is a power of two but has floor 0, while
    // 0xFFFFFFFF gives 1 << 28.
    const struct {
        uint32_t v;
        bool is;
        uint32_t floor;
    } cases[] = {{0, false, 0}, {1, true, 1}, {3, false, 2}, {600, false, 512}, {1u << 28, true, 1u << 28},
                 {1u << 29, true, 0}, {0xFFFFFFFF, false, 1u << 28}};
    for (const auto& c : cases) {
        EXPECT_EQ(qvmIsPowerOfTwo(c.v), c.is) << c.v;
        EXPECT_EQ(qvmFloorPowerOfTwo(c.v), c.floor) << c.v;
    }
}

TEST(QvmImage, ConvertersPackOnePixel) {
    struct Case {
        QvmPixelConverter convert;
        uint8_t src[4];
        std::vector<uint8_t> out;
    };
    // Packed 16-bit results are listed low byte first. For {8, 4, 8} in R5G6B5 each channel
    // shrinks to 1, giving 1 << 11 | 1 << 5 | 1 = 0x0821, stored as 0x21, 0x08.
    const Case cases[] = {
        {qvmConvertToR5G6B5, {255, 255, 255, 255}, {0xFF, 0xFF}},
        {qvmConvertToR5G6B5, {8, 4, 8, 0}, {0x21, 0x08}},
        {qvmConvertToA8R8G8B8, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {qvmConvertToX8R8G8B8, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {qvmConvertToR8G8B8, {1, 2, 3, 4}, {3, 2, 1}},
        {qvmConvertToA4R4G4B4, {0x10, 0x20, 0x30, 0xF0}, {0x23, 0xF1}},
        {qvmConvertToA8R3G3B2, {0xE0, 0xE0, 0xC0, 0x7F}, {0xFF, 0x7F}},
        {qvmConvertToA1R5G5B5, {0xFF, 0, 0, 0x80}, {0x00, 0xFC}},
        {qvmConvertToA1R5G5B5, {0, 0, 0xFF, 0x7F}, {0x1F, 0x00}},
        {qvmConvertToX1R5G5B5, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0x7F}},
        {qvmConvertToX4R4G4B4, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0x0F}},
        {qvmConvertToV8U8, {9, 8, 7, 6}, {9, 8}},
        {qvmConvertToL6V5U5, {0xFF, 0, 0, 0}, {0x00, 0xFC}},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The 0xAA fill is a guard: the byte just after a shorter result must still hold it, which
        // catches a converter that writes too much.
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        c.convert(1, 1, out, 4, c.src, 4);
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.out.size()), c.out) << "case " << i;
        if (c.out.size() < 4) {
            EXPECT_EQ(out[c.out.size()], 0xAA) << "case " << i;
        }
        ++i;
    }
}

TEST(QvmImage, ConvertersFollowBothPitches) {
    // 2 x 2 source with a 12-byte pitch into 16-bit rows with a 6-byte pitch.
    const uint8_t src[24] = {255, 255, 255, 255, 0, 0, 0, 0, 1, 1, 1, 1,
                             8,   4,   8,   0,   0, 0, 0, 0, 1, 1, 1, 1};
    // Source bytes 8 to 11 and target bytes 4 and 5 of each row are padding. The padding pixel
    // must not be converted, and the 0xAA in the target must survive.
    uint8_t dst[12];
    memset(dst, 0xAA, sizeof dst);
    qvmConvertToR5G6B5(2, 2, dst, 6, src, 12);
    const uint8_t expected[12] = {0xFF, 0xFF, 0, 0, 0xAA, 0xAA, 0x21, 0x08, 0, 0, 0xAA, 0xAA};
    EXPECT_EQ(memcmp(dst, expected, sizeof dst), 0);
}

TEST(QvmImage, IsBmp24ChecksEveryHeaderField) {
    std::vector<uint8_t> bmp(54 + 8, 0);
    // Copies in the byte order of the machine, which matches the little-endian BMP header only on
    // a little-endian one.
    auto put32 = [&](int at, uint32_t v) { memcpy(&bmp[size_t(at)], &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, uint32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 4);
    bmp[26] = 1;
    bmp[28] = 24;
    int w = 0, h = 0;
    ASSERT_TRUE(qvmIsBmp24(bmp.data(), int(bmp.size()), &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 4);
    EXPECT_FALSE(qvmIsBmp24(bmp.data(), int(bmp.size()) - 1, &w, &h));   // size field off by one
    EXPECT_FALSE(qvmIsBmp24(bmp.data(), 20, &w, &h));                     // shorter than a header
    bmp[28] = 32;
    w = h = -1;
    EXPECT_FALSE(qvmIsBmp24(bmp.data(), int(bmp.size()), &w, &h));
    EXPECT_EQ(w, -1);   // nothing written on failure
}

TEST(QvmImage, LoadingOtherFormatsFromMemoryIsNotOffered) {
    QvmImage image;
    // Null arguments will do because these calls refuse. The error code is checked only for the
    // load; qvmWriteTga returns false without setting one.
    EXPECT_FALSE(qvmImageLoadUnsupported(nullptr, 0, &image));
    EXPECT_EQ(qvmImageLastError, QVM_IMAGE_NOT_OFFERED);
    EXPECT_FALSE(image.SaveTga(nullptr));
    EXPECT_FALSE(qvmWriteTga(nullptr));
}

}  // namespace
}  // namespace qv_base
