// TGA reader: 24- and 32-bit true-colour pictures, plain or run-length
// encoded. TGA output is not offered.
#include "qv_archive.h"
#include "qvm_image.h"
#include "qvm_image_impl.h"

#include <cstring>

namespace qv_base {

using namespace qvm_image_impl;

namespace {

// Fills exactly `bytes` bytes of out from run-length packets. A packet that
// would run past the picture is refused rather than clipped: the file is bad.
bool qvmTgaReadRle(QvArchive& stream, uint8_t* out, int64_t bytes, int pixelBytes) {
    uint8_t pixel[4];
    int64_t done = 0;
    while (done < bytes) {
        uint8_t header = 0;
        if (!ReadExact(stream, &header, 1)) return Fail(QVM_IMAGE_BAD_TGA, "TGA: run-length data ends early");
        const int64_t count = (header & 0x7F) + 1;
        if (done + count * pixelBytes > bytes)
            return Fail(QVM_IMAGE_BAD_TGA, "TGA: run-length packet of %lld pixels passes the end of the picture",
                        (long long)count);
        if (header & 0x80) {
            if (!ReadExact(stream, pixel, pixelBytes)) return Fail(QVM_IMAGE_BAD_TGA, "TGA: run-length data ends early");
            for (int64_t i = 0; i < count; ++i, done += pixelBytes) memcpy(out + done, pixel, size_t(pixelBytes));
        } else {
            if (!ReadExact(stream, out + done, count * pixelBytes))
                return Fail(QVM_IMAGE_BAD_TGA, "TGA: run-length data ends early");
            done += count * pixelBytes;
        }
    }
    return true;
}

}  // namespace

bool qvmReadTga(QvArchive* stream, QvmImage* image) {
    if (!image) return Fail(QVM_IMAGE_NO_IMAGE, "TGA: no image");
    image->FreeData();
    if (!stream) return Fail(QVM_IMAGE_NO_FILE, "TGA: no stream");
    uint8_t h[18];
    if (!ReadExact(*stream, h, 18)) return Fail(QVM_IMAGE_BAD_TGA, "TGA: header shorter than 18 bytes");
    const int idLength = h[0];
    const int type = h[2];
    const int width = U16(h + 12);
    const int height = U16(h + 14);
    const int depth = h[16];
    const int descriptor = h[17];
    if (width == 0 || height == 0) return Fail(QVM_IMAGE_BAD_TGA, "TGA: empty picture %d x %d", width, height);
    if ((depth != 24 && depth != 32) || (descriptor & 0x10))
        return Fail(QVM_IMAGE_TGA_FORMAT, "TGA: depth %d or right-to-left order not supported", depth);
    if (type != 2 && type != 3 && type != 10)
        return Fail(QVM_IMAGE_TGA_FORMAT, "TGA: image type %d not supported", type);
    uint8_t id[255];
    if (idLength > 0 && !ReadExact(*stream, id, idLength)) return Fail(QVM_IMAGE_BAD_TGA, "TGA: image id cut short");

    int64_t bytes = 0;
    if (!PixelBytes(width, height, &bytes)) return Fail(QVM_IMAGE_BAD_TGA, "TGA: %d x %d is too large", width, height);
    const int pixelBytes = depth / 8;
    const int64_t fileBytes = int64_t(width) * height * pixelBytes;
    // The data must be able to hold the picture: plain pixels in full, and
    // run-length packets of at most 128 pixels each.
    const int64_t left = Remaining(*stream);
    const int64_t least = type == 10 ? (int64_t(width) * height + 127) / 128 * (1 + pixelBytes) : fileBytes;
    if (left >= 0 && left < least)
        return Fail(QVM_IMAGE_BAD_TGA, "TGA: %lld bytes of data cannot hold %d x %d pixels", (long long)left, width,
                    height);
    if (!AllocatePixels(*image, bytes)) return false;
    const bool ok = type == 10 ? qvmTgaReadRle(*stream, image->data, fileBytes, pixelBytes)
                               : (ReadExact(*stream, image->data, fileBytes) ||
                                  Fail(QVM_IMAGE_BAD_TGA, "TGA: pixel data cut short"));
    if (!ok) {
        image->FreeData();
        return false;
    }
    image->width = width;
    image->height = height;
    image->hasAlpha = depth == 32;
    image->compressed = false;
    image->format = QVM_FORMAT_PIXELS;
    image->mipCount = 1;
    uint8_t* p = image->data;
    if (depth == 24) {
        // Widened in place from the end, so no second buffer is needed.
        for (int64_t i = int64_t(width) * height - 1; i >= 0; --i) {
            const uint8_t b = p[i * 3], g = p[i * 3 + 1], r = p[i * 3 + 2];
            p[i * 4] = r;
            p[i * 4 + 1] = g;
            p[i * 4 + 2] = b;
            p[i * 4 + 3] = 255;
        }
    } else {
        for (int64_t i = 0; i < int64_t(width) * height; ++i) {
            const uint8_t b = p[i * 4];
            p[i * 4] = p[i * 4 + 2];
            p[i * 4 + 2] = b;
        }
    }
    image->dataSize = int32_t(bytes);
    if ((descriptor & 0x30) == 0) image->FlipVertical(true);
    qvmImageLastError = QVM_IMAGE_OK;
    return true;
}

bool qvmLoadTgaFile(const char* path, QvmImage* image) { return ReadFile(path, image, qvmReadTga); }

bool qvmWriteTga(QvArchive*) { return false; }

// Refused without touching the file: opening it for writing would empty an
// existing picture for nothing.
bool qvmWriteTgaFile(const char*) {
    qvmImageLastError = QVM_IMAGE_NOT_OFFERED;
    return false;
}

}  // namespace qv_base
