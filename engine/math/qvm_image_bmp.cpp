// BMP reader (8-bit palette, 24-bit, 32-bit with or without bit-field masks)
// and the 24-bit BMP writer.
#include "qv_archive.h"
#include "qv_memory.h"
#include "qvm_image.h"
#include "qvm_image_impl.h"

#include <cstring>

namespace qv_base {

using namespace qvm_image_impl;

namespace {

// Turns BMP files into R, G, B, A pixels and writes pixels back as 24-bit BMP. The reader checks
// the header and the extents it announces before it allocates, then seeks to the pixel data and
// has qvmBmpReadPixels fill the image's own buffer in file row order. Bit-field files get their
// shifts from ChannelOf, while other 32-bit files use fixed ones. The image's size and format
// fields are set only once the pixels have arrived, because the final flip of a bottom-up file
// works on the finished image.
struct Channel {
    uint32_t mask;
    int right;
    // Shift that moves a channel narrower than 8 bits to the top of its byte; 0 for a full 8-bit
    // channel.
    int left;
};

// Derives the shifts from the run of set bits that starts at the lowest one. Mask 0xF800 gives
// right 11, five ones and left 3, so a full channel of 31 becomes 248. A zero mask returns early,
// since the search for the lowest bit would never end; its channel then reads as 0.
Channel ChannelOf(uint32_t mask) {
    if (mask == 0) return {0, 0, 0};
    int right = 0;
    while (!(mask & (1u << right))) ++right;
    int ones = 0;
    while (right + ones < 32 && (mask & (1u << (right + ones))) && ones < 8) ++ones;
    return {mask, right, 8 - ones};
}

uint8_t Extract(uint32_t v, const Channel& c) { return uint8_t(((v & c.mask) >> c.right) << c.left); }

// A negative Tell counts as an unknown position and is accepted as long as the stream reports no
// error; a known position must match the offset exactly.
bool SeekTo(QvArchive& stream, int64_t offset) {
    stream.Seek(int32_t(offset), QvArchive::ORIGIN_BEGIN);
    const int32_t at = stream.Tell();
    return !stream.IsError() && (at < 0 || at == offset);
}

// The pixels from the stream's position on, as 4-byte R, G, B, A rows in
// the file's row order: 32-bit words through the channel masks, 24-bit
// triples, or 8-bit indices into the palette. False when the data runs short.
bool qvmBmpReadPixels(QvArchive& stream, uint8_t* p, int64_t width, int64_t height, int bits, const Channel& r,
                      const Channel& g, const Channel& b, const uint8_t* palette) {
    const int64_t rowBytes = width * bits / 8;
    // Rows in the file are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as 16.
    const int64_t padded = (rowBytes + 3) & ~int64_t(3);
    bool ok = true;
    if (bits == 32) {
        uint8_t* row = p;
        for (int64_t y = 0; y < height && ok; ++y) {
            ok = ReadExact(stream, row, width * 4);
            for (int64_t x = 0; x < width && ok; ++x) {
                uint8_t* q = row + x * 4;
                // The whole word is taken before q is written, because the converted pixel
                // replaces the file's bytes in place.
                const uint32_t v = U32(q);
                q[0] = Extract(v, r);
                q[1] = Extract(v, g);
                q[2] = Extract(v, b);
                q[3] = uint8_t(v >> 24);
            }
            row += width * 4;
        }
    } else {
        uint8_t pad[4];
        for (int64_t y = 0; y < height && ok; ++y) {
            // Rows are packed without padding at the front of the buffer, which is sized for 4
            // bytes per pixel, so the expansion below needs no second buffer.
            ok = ReadExact(stream, p + y * rowBytes, rowBytes);
            // The padding of the last row may be missing from the file.
            if (ok && padded > rowBytes && y + 1 < height) ok = ReadExact(stream, pad, padded - rowBytes);
        }
        const int64_t count = width * height;
        if (ok && bits == 8) {
            // Expansion runs from the last pixel to the first: pixel i is written at 4 x i, beyond
            // the indices of all lower pixels, so none is overwritten before it is read.
            for (int64_t i = count - 1; i >= 0; --i) {
                const uint8_t* e = palette + 4 * p[i];
                uint8_t* q = p + i * 4;
                const uint8_t pb = e[0], pg = e[1], pr = e[2], pa = e[3];
                q[0] = pr;
                q[1] = pg;
                q[2] = pb;
                q[3] = pa;
            }
        } else if (ok) {
            for (int64_t i = count - 1; i >= 0; --i) {
                // All three bytes are copied out first because source and target overlap: pixel 1
                // is read from bytes 3 to 5 and written to bytes 4 to 7.
                const uint8_t vb = p[i * 3], vg = p[i * 3 + 1], vr = p[i * 3 + 2];
                p[i * 4] = vr;
                p[i * 4 + 1] = vg;
                p[i * 4 + 2] = vb;
                p[i * 4 + 3] = 255;
            }
        }
    }
    return ok;
}

}  // namespace

bool qvmReadBmp(QvArchive* stream, QvmImage* image) {
    if (!image) return Fail(QVM_IMAGE_NO_IMAGE, "BMP: no image");
    // The old buffer goes first, so every later failure leaves the image without one.
    image->FreeData();
    if (!stream) return Fail(QVM_IMAGE_NO_FILE, "BMP: no stream");
    uint8_t h[54];
    // 54 bytes are the 14-byte file header plus the 40-byte info header; files with a longer info
    // header are refused.
    if (!ReadExact(*stream, h, 54) || h[0] != 'B' || h[1] != 'M' || U32(h + 14) != 40)
        return Fail(QVM_IMAGE_BAD_BMP, "BMP: bad or short header");
    const int64_t dataOffset = U32(h + 10);
    const int64_t width = int32_t(U32(h + 18));
    const int64_t signedHeight = int32_t(U32(h + 22));
    const int planes = U16(h + 26);
    const int bits = U16(h + 28);
    const uint32_t compression = U32(h + 30);
    if (signedHeight == 0 || width < 1) return Fail(QVM_IMAGE_BMP_FORMAT, "BMP: empty picture");
    // The remainder keeps the sign of the height, so a top-down height of -6 gives -2 and is
    // refused as well.
    if (signedHeight % 4 != 0) return Fail(QVM_IMAGE_BMP_HEIGHT, "BMP: height %lld is not a multiple of 4", (long long)signedHeight);
    if (planes != 1) return Fail(QVM_IMAGE_BAD_BMP, "BMP: %d planes", planes);
    const bool plain = compression == 0 && (bits == 8 || bits == 24 || bits == 32);
    const bool fields = compression == 3 && bits == 32;
    if (!plain && !fields) return Fail(QVM_IMAGE_BMP_FORMAT, "BMP: %d bits with compression %u not supported", bits, compression);
    // Negated in 64 bits, so even the smallest 32-bit height has a positive counterpart.
    const int64_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    int64_t bytes = 0;
    if (!PixelBytes(width, height, &bytes))
        return Fail(QVM_IMAGE_BMP_FORMAT, "BMP: %lld x %lld is too large", (long long)width, (long long)height);

    const int64_t rowBytes = width * bits / 8;
    const int64_t padded = (rowBytes + 3) & ~int64_t(3);
    const int64_t size = stream->GetSize();
    // Everything the header points at must lie within the file.
    if (size >= 0) {
        // The last row counts without its padding, matching what the pixel reader tolerates. A 5 x
        // 4 picture of 24 bits at offset 54 ends at 54 + 16 x 3 + 15 = 117.
        const int64_t pixelEnd = dataOffset + padded * (height - 1) + rowBytes;
        if (dataOffset < 54 || pixelEnd > size || (bits == 8 && 54 + 1024 > size))
            return Fail(QVM_IMAGE_BAD_BMP, "BMP: pixel data (offset %lld, %lld rows of %lld bytes) past the end of %lld bytes",
                        (long long)dataOffset, (long long)height, (long long)padded, (long long)size);
    }
    if (fields && dataOffset < 54 + 12) return Fail(QVM_IMAGE_BAD_BMP, "BMP: no room for the colour masks");

    // Default layout of a 32-bit pixel: blue in the lowest byte, then green, then red.
    Channel r{0xFF0000, 16, 0}, g{0xFF00, 8, 0}, b{0xFF, 0, 0};
    uint8_t palette[1024];
    // The palette is read straight after the header, so this must come before any seek. All 256
    // entries of 4 bytes are required; for other depths the array stays unset and is not read.
    if (bits == 8 && !ReadExact(*stream, palette, 1024)) return Fail(QVM_IMAGE_BAD_BMP, "BMP: palette cut short");
    if (fields) {
        uint8_t masks[12];
        // The masks are taken from the 12 bytes just before the pixel data, which the check above
        // keeps clear of the header.
        if (!SeekTo(*stream, dataOffset - 12) || !ReadExact(*stream, masks, 12))
            return Fail(QVM_IMAGE_BAD_BMP, "BMP: colour masks cut short");
        r = ChannelOf(U32(masks));
        g = ChannelOf(U32(masks + 4));
        b = ChannelOf(U32(masks + 8));
    }
    if (!SeekTo(*stream, dataOffset)) return Fail(QVM_IMAGE_BAD_BMP, "BMP: cannot reach the pixel data at %lld", (long long)dataOffset);
    if (!AllocatePixels(*image, bytes)) return false;
    const bool ok = qvmBmpReadPixels(*stream, image->data, width, height, bits, r, g, b, palette);
    if (!ok) {
        image->FreeData();
        return Fail(QVM_IMAGE_BAD_BMP, "BMP: pixel data cut short");
    }
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->hasAlpha = bits == 32;
    image->compressed = false;
    image->format = QVM_FORMAT_PIXELS;
    image->mipCount = 1;
    image->dataSize = int32_t(bytes);
    // A positive height means the file starts with the bottom row, so the rows are turned over to
    // bring row 0 to the top. The flip is forced because loaded is not set here, and it must
    // follow the fields above.
    if (signedHeight > 0) image->FlipVertical(true);
    qvmImageLastError = QVM_IMAGE_OK;
    return true;
}

bool qvmLoadBmpFile(const char* path, QvmImage* image) { return ReadFile(path, image, qvmReadBmp); }

bool qvmWriteBmp(QvArchive* stream, const QvmImage* image) {
    if (!image) return Fail(QVM_IMAGE_NO_IMAGE, "BMP: no image to write");
    if (!stream) return Fail(QVM_IMAGE_NO_FILE, "BMP: no stream to write to");
    const int64_t width = image->width;
    const int64_t height = image->height;
    // dataSize must cover the full picture, since the copy loop below reads width x height x 4
    // bytes from the buffer.
    if (!image->data || image->compressed || width <= 0 || height <= 0 || width * height * 4 > image->dataSize)
        return Fail(QVM_IMAGE_NOT_OFFERED, "BMP: the image holds no %lld x %lld pixels to write", (long long)width,
                    (long long)height);
    const int64_t padded = (width * 3 + 3) & ~int64_t(3);
    const int64_t body = padded * height;
    // The total has to fit the signed 32-bit count handed to Serialize.
    if (54 + body > INT32_MAX) return Fail(QVM_IMAGE_NOT_OFFERED, "BMP: %lld x %lld is too large to write", (long long)width, (long long)height);
    // Fields not set below stay zero, which includes compression 0, meaning uncompressed.
    uint8_t h[54] = {'B', 'M'};
    PutU32(h + 2, uint32_t(54 + body));
    PutU32(h + 10, 54);
    PutU32(h + 14, 40);
    PutU32(h + 18, uint32_t(width));
    PutU32(h + 22, uint32_t(height));
    PutU16(h + 26, 1);
    PutU16(h + 28, 24);
    // The header goes out before the pixel buffer is allocated, so a later failure leaves a header
    // without pixels in the stream.
    if (stream->Serialize(h, 54) != 54 || stream->IsError()) return Fail(QVM_IMAGE_NO_FILE, "BMP: header write failed");
    auto* out = static_cast<uint8_t*>(QV_MALLOC(size_t(body)));
    if (!out) return Fail(QVM_IMAGE_NO_MEMORY, "BMP: out of memory for %lld bytes", (long long)body);
    // Clears the padding bytes, which the copy loop does not touch.
    memset(out, 0, size_t(body));
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* s = image->data + y * width * 4;
        uint8_t* d = out + y * padded;
        for (int64_t x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    const bool ok = stream->Serialize(out, int32_t(body)) == int32_t(body) && !stream->IsError();
    QV_FREE(out);
    return ok || Fail(QVM_IMAGE_NO_FILE, "BMP: pixel write failed");
}

bool qvmSaveBmpFile(const char* path, const QvmImage* image) { return WriteFile(path, image, qvmWriteBmp); }

}  // namespace qv_base
