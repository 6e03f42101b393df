// Fuzz target of the image module as the engine uses it: a picture is loaded
// by name (the extension picks the reader) under the default limits, then goes
// through the operations that follow a decode: colour key, flips, texture
// format conversion, the BMP and JPEG writers, resizing and fitting to the
// texture limits. Any bytes are refused or give an image that stays
// consistent through all of them.
//
// Input: byte 0 picks the name, byte 1 the switches and converter, bytes 2
// and 3 the sizes to resize to; the rest is the file.
#include "qv_memory_archive.h"
#include "qvm_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace qv_base;

const char* const NAMES[] = {"a.dds", "a.bmp", "a.tga", "a.jpg", "A.JPG", "a.png", "a", "dir.tga/a"};

const QvmPixelConverter CONVERTERS[] = {
    qvmConvertToA8R8G8B8, qvmConvertToX8R8G8B8, qvmConvertToR8G8B8,   qvmConvertToA4R4G4B4,
    qvmConvertToA8R3G3B2, qvmConvertToA1R5G5B5, qvmConvertToR5G6B5,   qvmConvertToX1R5G5B5,
    qvmConvertToX4R4G4B4, qvmConvertToV8U8,     qvmConvertToL6V5U5,
};
constexpr int CONVERTER_COUNT = int(sizeof CONVERTERS / sizeof CONVERTERS[0]);
// Bytes per pixel written by each converter.
constexpr int CONVERTER_BYTES[CONVERTER_COUNT] = {4, 4, 3, 2, 2, 2, 2, 2, 2, 2, 2};

void Check(bool condition) {
    if (!condition) abort();
}

void CheckPixels(const QvmImage& image) {
    Check(image.data != nullptr);
    Check(image.width > 0 && image.height > 0);
    // A volume texture holds its slices one after the other.
    Check(int64_t(image.width) * image.height * 4 <= image.dataSize);
}

// The BMP writer takes row 0 as the bottom row and the reader leaves row 0 at
// the top, so a picture comes back upside down, with its colours and an
// opaque alpha.
void CheckBmpRoundTrip(const QvmImage& image) {
    QvMemoryArchive out;
    Check(out.BeginWrite(1024));
    Check(qvmWriteBmp(&out, &image));
    QvMemoryArchive in(out.GetStart(), out.GetSize());
    QvmImage back;
    if (image.height % 4 != 0) {
        Check(!qvmReadBmp(&in, &back));   // the reader takes heights in fours only
        return;
    }
    Check(qvmReadBmp(&in, &back));
    Check(back.width == image.width && back.height == image.height);
    const int64_t row = int64_t(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* a = image.data + row * y;
        const uint8_t* b = back.data + row * (image.height - 1 - y);
        for (int x = 0; x < image.width; ++x, a += 4, b += 4) Check(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && b[3] == 255);
    }
}

void AfterDecode(QvmImage& image, uint8_t switches, uint8_t sizes0, uint8_t sizes1) {
    (void)image.GetMipLevelCount();
    image.SetColorKeyFromCorner();
    if (image.compressed) {
        // Pixel operations leave DXT blocks alone.
        const int32_t size = image.dataSize;
        image.FlipVertical(true);
        image.Resize(image.width + 1, image.height);
        image.FitToTextureLimits(false);
        Check(image.dataSize == size && image.data != nullptr);
        return;
    }
    CheckPixels(image);

    // Two flips give the picture back.
    const std::vector<uint8_t> before(image.data, image.data + image.dataSize);
    image.FlipVertical(false);
    image.FlipHorizontal(false);
    image.FlipVertical(false);
    Check(memcmp(before.data(), image.data, before.size()) == 0);

    const int converter = (switches >> 1) % CONVERTER_COUNT;
    const int pitch = image.width * CONVERTER_BYTES[converter] + (switches >> 7) * 8;
    std::vector<uint8_t> texture(size_t(pitch) * size_t(image.height) + 1, 0xA5);
    CONVERTERS[converter](image.width, image.height, texture.data(), pitch, image.data, image.width * 4);
    Check(texture.back() == 0xA5);

    CheckBmpRoundTrip(image);
    if (int64_t(image.width) * image.height <= 64 * 64) {
        QvMemoryArchive out;
        Check(out.BeginWrite(1024));
        Check(qvmWriteJpeg(&out, &image));
    }

    const int w = 1 + (sizes0 & 63);
    const int h = 1 + (sizes1 & 63);
    if (switches & 0x40) image.ResizeCanvas(w, h);
    else image.Resize(w, h);
    CheckPixels(image);
    Check(image.width == w && image.height == h);
    image.FitToTextureLimits(false);
    CheckPixels(image);
    Check(image.width <= qvmImageMaxTextureWidth && image.height <= qvmImageMaxTextureHeight);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const char* name = NAMES[data[0] % (sizeof NAMES / sizeof NAMES[0])];
    const uint8_t switches = data[1];
    qvmImageKeepCompressed = (switches & 1) != 0;
    QvMemoryArchive stream(data + 4, int32_t(size - 4));
    QvmImage image;
    if (image.LoadFromStream(name, &stream)) {
        Check(image.loaded && image.sourceFormat == qvmImageFormatFromName(name));
        AfterDecode(image, switches, data[2], data[3]);
    } else {
        Check(!image.loaded && image.data == nullptr);
    }
    image.FreeData();
    qvmImageKeepCompressed = false;
    return 0;
}
