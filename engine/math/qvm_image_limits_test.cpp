// Readers against files that lie about their size or end early: refused with
// a logged reason, fast, and without allocating for a picture that is not there.
#include "qv_memory.h"
#include "qv_memory_archive.h"
#include "qv_test_log.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qv_base {
namespace {

using Bytes = std::vector<uint8_t>;

using LogCapture = qv_test::ScopedLogCapture;

// A small baseline JPEG from the engine's own writer (libjpeg), with a
// picture that does not compress to nothing.
Bytes TinyJpeg(int width, int height) {
    QvmImage image;
    EXPECT_TRUE(image.Create(width, height, false));
    for (int i = 0; i < width * height * 4; ++i) image.data[i] = uint8_t((i * 37) ^ (i >> 3));
    QvMemoryArchive out;
    EXPECT_TRUE(out.BeginWrite(16));
    EXPECT_TRUE(qvmWriteJpeg(&out, &image));
    return Bytes(out.GetStart(), out.GetStart() + out.GetSize());
}

// Offset of the start-of-frame marker (FF C0); its height and width follow
// at +5 and +7, big-endian.
size_t FrameMarker(const Bytes& file) {
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) return i;
    ADD_FAILURE() << "no start-of-frame marker";
    return 0;
}

// The picture claims width x height and the file is cut to `keep` bytes.
Bytes LyingJpeg(int width, int height, size_t keep) {
    Bytes file = TinyJpeg(16, 16);
    const size_t sof = FrameMarker(file);
    file[sof + 5] = uint8_t(height >> 8);
    file[sof + 6] = uint8_t(height);
    file[sof + 7] = uint8_t(width >> 8);
    file[sof + 8] = uint8_t(width);
    if (keep < file.size()) file.resize(keep);
    return file;
}

// Size of the largest engine allocation made while reading `file`.
int32_t LargestAllocation(bool (*reader)(QvArchive*, QvmImage*), const Bytes& file, bool* accepted) {
    QvMemoryArchive stream(file.data(), int32_t(file.size()));
    QvmImage image;
    qvResetMemoryStats();
    *accepted = reader(&stream, &image);
    QvMemoryStats allocs, frees;
    qvGetMemoryStats(&allocs, &frees);
    if (!*accepted) {
        EXPECT_EQ(image.data, nullptr);
    }
    return allocs.maxSize;
}

TEST(QvmImageLimits, DefaultPixelCapIsTheDevicesLargestTexture) {
    EXPECT_EQ(qvmImageMaxPixels, int64_t(QVM_IMAGE_DEVICE_TEXTURE_SIDE) * QVM_IMAGE_DEVICE_TEXTURE_SIDE);
    QvmImage image;
    EXPECT_TRUE(image.Create(QVM_IMAGE_DEVICE_TEXTURE_SIDE, 1, false));
    image.FreeData();
    EXPECT_FALSE(image.Create(QVM_IMAGE_DEVICE_TEXTURE_SIDE, QVM_IMAGE_DEVICE_TEXTURE_SIDE + 1, false));

    // The cap is the caller's to change.
    const int64_t saved = qvmImageMaxPixels;
    qvmImageMaxPixels = 64;
    EXPECT_FALSE(image.Create(9, 8, false));
    EXPECT_TRUE(image.Create(8, 8, false));
    qvmImageMaxPixels = saved;
}

// The reported fault: 623 bytes whose header claims 16384 x 16384 used to
// take a 1 GiB buffer, decode for seconds and come back as a good picture.
TEST(QvmImageLimits, JpegClaimingAHugePictureIsRefusedBeforeAllocating) {
    const Bytes file = LyingJpeg(16384, 16384, 623);
    ASSERT_EQ(file.size(), 623u);
    LogCapture log;
    bool accepted = true;
    const int32_t largest = LargestAllocation(qvmReadJpeg, file, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_LT(largest, 64 * 1024);
    EXPECT_NE(log.Text().find("16384 x 16384 is over the limit"), std::string::npos) << log.Text();

    // Raising the cap lets the header through; the missing data then refuses
    // the file instead of a picture padded with grey, and the pixel buffer,
    // which grows with the rows decoded, never got near the 1 GiB promised.
    const int64_t saved = qvmImageMaxPixels;
    qvmImageMaxPixels = int64_t(16384) * 16384;
    accepted = true;
    const int32_t largestPastCap = LargestAllocation(qvmReadJpeg, file, &accepted);
    qvmImageMaxPixels = saved;
    EXPECT_FALSE(accepted);
    EXPECT_LE(largestPastCap, 1 << 20);
    EXPECT_NE(log.Text().find("ends before its picture is complete"), std::string::npos) << log.Text();
}

TEST(QvmImageLimits, JpegThatEndsBeforeItsPictureIsRefused) {
    const Bytes whole = TinyJpeg(16, 16);
    const size_t sof = FrameMarker(whole);
    Bytes earlyEnd(whole.begin(), whole.end() - 40);   // data cut and an end marker put after it
    earlyEnd.push_back(0xFF);
    earlyEnd.push_back(0xD9);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"inside the header", Bytes(whole.begin(), whole.begin() + long(sof) + 6)},
        {"early in the data", Bytes(whole.begin(), whole.end() - 60)},
        {"in the last bytes of data", Bytes(whole.begin(), whole.end() - 3)},
        {"without its end marker", Bytes(whole.begin(), whole.end() - 2)},
        {"end marker inside the data", earlyEnd},
        {"at 4096 x 4096 within the cap", LyingJpeg(4096, 4096, 623)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        bool accepted = true;
        const int32_t largest = LargestAllocation(qvmReadJpeg, c.file, &accepted);
        EXPECT_FALSE(accepted);
        EXPECT_LE(largest, 1 << 20);
        EXPECT_FALSE(log.Messages().empty());
    }
    QvmImage image;
    QvMemoryArchive stream(whole.data(), int32_t(whole.size()));
    EXPECT_TRUE(qvmReadJpeg(&stream, &image));
}

// The pixel buffer grows as rows are decoded; a picture past the first
// buffer must come out whole, every row where it belongs.
TEST(QvmImageLimits, JpegLargerThanTheFirstBufferDecodesWhole) {
    const int width = 600, height = 1000;   // the first buffer holds 436 rows
    QvmImage image;
    ASSERT_TRUE(image.Create(width, height, false));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.data + (int64_t(y) * width + x) * 4;
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = 128;
        }
    qvmImageSetJpegQuality(100);
    QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(1 << 16));
    const bool written = qvmWriteJpeg(&out, &image);
    qvmImageSetJpegQuality(80);
    ASSERT_TRUE(written);

    QvMemoryArchive in(out.GetStart(), out.GetSize());
    QvmImage back;
    ASSERT_TRUE(qvmReadJpeg(&in, &back));
    ASSERT_EQ(back.width, width);
    ASSERT_EQ(back.height, height);
    ASSERT_EQ(back.dataSize, width * height * 4);
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The writer stores image row y as file row height - 1 - y.
            const uint8_t* a = image.data + (int64_t(height - 1 - y) * width + x) * 4;
            const uint8_t* b = back.data + (int64_t(y) * width + x) * 4;
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(a[k]) - int(b[k])));
        }
    EXPECT_LE(worst, 6);
}

// Readers whose data size follows from the header check it against the file
// before allocating, so a short file costs nothing however large it claims to be.
TEST(QvmImageLimits, ShortFilesAreRefusedWithoutAllocatingForTheirHeader) {
    Bytes bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[10] = 54;
    bmp[14] = 40;
    bmp[18] = 0x00, bmp[19] = 0x10;   // 4096 wide
    bmp[22] = 0x00, bmp[23] = 0x10;   // 4096 high
    bmp[26] = 1;
    bmp[28] = 32;
    bmp.resize(54 + 4096 * 4);        // one row of the 4096

    Bytes tga(18, 0);
    tga[2] = 2;
    tga[12] = 0x00, tga[13] = 0x10;
    tga[14] = 0x00, tga[15] = 0x10;
    tga[16] = 24;
    tga.resize(18 + 1000);

    Bytes rle = tga;
    rle[2] = 10;

    Bytes dds(128 + 64, 0);
    memcpy(dds.data(), "DDS ", 4);
    dds[4] = 124;
    dds[8] = 0x07, dds[9] = 0x10;
    dds[13] = 0x10;                   // height 4096
    dds[17] = 0x10;                   // width 4096
    dds[28] = 1;
    dds[76] = 32;
    dds[80] = 4;
    memcpy(dds.data() + 84, "DXT5", 4);

    struct Case {
        const char* name;
        bool (*reader)(QvArchive*, QvmImage*);
        Bytes file;
    };
    const Case cases[] = {
        {"BMP", qvmReadBmp, bmp}, {"TGA", qvmReadTga, tga}, {"TGA RLE", qvmReadTga, rle}, {"DDS", qvmReadDds, dds}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        bool accepted = true;
        const int32_t largest = LargestAllocation(c.reader, c.file, &accepted);
        EXPECT_FALSE(accepted);
        EXPECT_LT(largest, 64 * 1024);
        EXPECT_FALSE(log.Messages().empty());
    }
}

}  // namespace
}  // namespace qv_base
