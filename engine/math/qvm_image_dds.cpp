// DDS reader: the top mip level of DXT1 to DXT5 files (plain and volume),
// decoded to pixels or kept as blocks when the device uploads DXT itself.
#include "qv_archive.h"
#include "qv_memory.h"
#include "qvm_image.h"
#include "qvm_image_impl.h"

#include <cstring>

namespace qv_base {

using namespace qvm_image_impl;

namespace {

// Reads the top level of a DXT-compressed DDS file, either keeping its blocks as they are or
// decoding them to R, G, B, A pixels. The reader validates the header, works out how many bytes
// the blocks need, and compares that with the stream before allocating. When
// qvmImageKeepCompressed is set, the block buffer passes to the image unchanged. Otherwise each
// depth slice goes through a DXT decoder built on ForEachBlock, with premultiplied formats divided
// by their alpha afterwards, and the block buffer is freed.
constexpr uint32_t DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

// Classifies the pixel format from its flags and four-character code. The code counts only when
// the DDPF_FOURCC flag is set, and its letters must be upper case. Results outside DXT1 to DXT5
// make the reader refuse the file.
int qvmDdsFormatOf(const uint8_t* header) {
    const uint32_t pfFlags = U32(header + 80);
    if (!(pfFlags & DDPF_FOURCC)) return (pfFlags & DDPF_ALPHAPIXELS) ? QVM_FORMAT_PIXELS : QVM_FORMAT_DDS_PLAIN;
    const uint8_t* cc = header + 84;
    if (cc[0] != 'D' || cc[1] != 'X' || cc[2] != 'T') return QVM_FORMAT_FOURCC;
    switch (cc[3]) {
        case '1': return QVM_FORMAT_DXT1;
        case '2': return QVM_FORMAT_DXT2;
        case '3': return QVM_FORMAT_DXT3;
        case '4': return QVM_FORMAT_DXT4;
        case '5': return QVM_FORMAT_DXT5;
        default: return QVM_FORMAT_FOURCC;
    }
}

struct Rgba {
    uint8_t c[4];
};

// Widens 5- and 6-bit channels by shifting, leaving the low bits zero: 0xFFFF becomes 248, 252,
// 248 with alpha 255.
Rgba Expand565(uint16_t v) { return {{uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3), 255}}; }

// Palette of a colour block; fourColour forces the four-colour form (DXT3, DXT5).
void ColourPalette(const uint8_t* block, bool fourColour, Rgba palette[4]) {
    const uint16_t c0 = U16(block);
    const uint16_t c1 = U16(block + 2);
    palette[0] = Expand565(c0);
    palette[1] = Expand565(c1);
    const Rgba& a = palette[0];
    const Rgba& b = palette[1];
    // The order of the two stored colours selects the form: with c0 above c1 the block has two
    // blends at one and two thirds, otherwise one midpoint and a transparent entry. The comparison
    // uses the raw 16-bit words, not the expanded colours.
    if (fourColour || c0 > c1) {
        for (int k = 0; k < 3; ++k) {
            // The added 1 rounds the third to the nearest value: channels 248 and 0 give 497 / 3 =
            // 165 here and 249 / 3 = 83 below.
            palette[2].c[k] = uint8_t((2 * a.c[k] + b.c[k] + 1) / 3);
            palette[3].c[k] = uint8_t((a.c[k] + 2 * b.c[k] + 1) / 3);
        }
        palette[2].c[3] = palette[3].c[3] = 255;
    } else {
        for (int k = 0; k < 3; ++k) {
            palette[2].c[k] = uint8_t((a.c[k] + b.c[k]) / 2);
            palette[3].c[k] = uint8_t((a.c[k] + 2 * b.c[k] + 1) / 3);
        }
        palette[2].c[3] = 255;
        // Only the alpha marks this entry as transparent; its colour bytes still hold a blend.
        palette[3].c[3] = 0;
    }
}

// Decodes every 4 x 4 block into 16 texels (block(in, texels)) and copies
// the visible ones; texels past the right or bottom edge are skipped.
template <class Block>
void ForEachBlock(const uint8_t* blocks, int width, int height, int blockBytes, uint8_t* out, Block block) {
    // Partial blocks at the edges count as whole ones: a 6 x 5 picture has 2 x 2 blocks, of which
    // the last shows 2 columns and 1 row.
    const int bw = (width + 3) / 4;
    const int bh = (height + 3) / 4;
    uint8_t texels[16 * 4];
    for (int by = 0; by < bh; ++by) {
        const int rows = height - by * 4 < 4 ? height - by * 4 : 4;
        for (int bx = 0; bx < bw; ++bx, blocks += blockBytes) {
            block(blocks, texels);
            const int cols = width - bx * 4 < 4 ? width - bx * 4 : 4;
            for (int y = 0; y < rows; ++y)
                memcpy(out + (int64_t(by * 4 + y) * width + bx * 4) * 4, texels + y * 16, size_t(cols) * 4);
        }
    }
}

// Writes all four bytes of each texel, alpha included, so decoders with their own alpha must store
// it after this call.
void DecodeColours(const uint8_t* colourBlock, bool fourColour, uint8_t* texels) {
    Rgba palette[4];
    ColourPalette(colourBlock, fourColour, palette);
    uint32_t indices = U32(colourBlock + 4);
    // Each texel takes two index bits, lowest first, beginning with the top-left texel and going
    // row by row.
    for (int i = 0; i < 16; ++i, indices >>= 2) memcpy(texels + i * 4, palette[indices & 3].c, 4);
}

}  // namespace

void qvmDecodeDxt1(const uint8_t* blocks, int width, int height, uint8_t* out) {
    ForEachBlock(blocks, width, height, 8, out, [](const uint8_t* b, uint8_t* t) { DecodeColours(b, false, t); });
}

void qvmDecodeDxt3(const uint8_t* blocks, int width, int height, uint8_t* out) {
    ForEachBlock(blocks, width, height, 16, out, [](const uint8_t* b, uint8_t* t) {
        DecodeColours(b + 8, true, t);
        // The first 8 bytes hold one 4-bit alpha per texel, low half of each byte first.
        // Multiplying by 17 spreads 0..15 over 0..255, so 8 becomes 136 and 15 becomes 255.
        for (int n = 0; n < 16; ++n) t[n * 4 + 3] = uint8_t(((b[n / 2] >> ((n & 1) * 4)) & 15) * 17);
    });
}

void qvmDecodeDxt5(const uint8_t* blocks, int width, int height, uint8_t* out) {
    ForEachBlock(blocks, width, height, 16, out, [](const uint8_t* b, uint8_t* t) {
        DecodeColours(b + 8, true, t);
        const int a0 = b[0];
        const int a1 = b[1];
        int alpha[8] = {a0, a1};
        // The order of the two end alphas selects six blends between them, or four blends plus
        // fixed 0 and 255.
        if (a0 > a1) {
            // Adding 3 rounds the division by 7: ends 255 and 0 give 1533 / 7 = 219 for k = 1 and
            // 258 / 7 = 36 for k = 6.
            for (int k = 1; k <= 6; ++k) alpha[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;
        } else {
            for (int k = 1; k <= 4; ++k) alpha[k + 1] = ((5 - k) * a0 + k * a1 + 2) / 5;
            alpha[6] = 0;
            alpha[7] = 255;
        }
        uint64_t bits = 0;
        // Gathers the six index bytes from last to first into one little-endian 48-bit number,
        // which holds 16 indices of 3 bits, since an index may straddle two bytes.
        for (int k = 5; k >= 0; --k) bits = (bits << 8) | b[2 + k];
        for (int n = 0; n < 16; ++n, bits >>= 3) t[n * 4 + 3] = uint8_t(alpha[bits & 7]);
    });
}

void qvmUnpremultiply(uint8_t* pixels, int64_t count) {
    for (int64_t i = 0; i < count; ++i, pixels += 4) {
        const int a = pixels[3];
        // Fully transparent pixels keep their colour bytes, as there is no alpha to divide by.
        if (a == 0) continue;
        // A colour above its alpha (not a premultiplied pixel) saturates instead of wrapping.
        for (int k = 0; k < 3; ++k) {
            // With alpha 128 a colour of 64 becomes 127; with alpha 100 a colour of 200 would give
            // 510 and is held at 255.
            const int c = pixels[k] * 255 / a;
            pixels[k] = uint8_t(c > 255 ? 255 : c);
        }
    }
}

namespace {

// Bytes of the blocks of depth slices: whole blocks cover the partial ones at
// the right and bottom edges.
int64_t qvmDdsVolumeSize(int format, int64_t width, int64_t height, int64_t depth) {
    // DXT1 blocks take 8 bytes, the other DXT formats 16, so a 6 x 5 slice needs 32 or 64 bytes.
    const int64_t blockBytes = format == QVM_FORMAT_DXT1 ? 8 : 16;
    return ((width + 3) / 4) * ((height + 3) / 4) * blockBytes * depth;
}

// The top level's blocks, size bytes, in a new buffer; null (the failure
// recorded) when memory or the stream runs short.
uint8_t* qvmDdsReadData(QvArchive& stream, int64_t size) {
    auto* blocks = static_cast<uint8_t*>(QV_MALLOC(size_t(size)));
    if (!blocks) {
        Fail(QVM_IMAGE_NO_MEMORY, "DDS: out of memory for %lld bytes", (long long)size);
        return nullptr;
    }
    if (!ReadExact(stream, blocks, size)) {
        QV_FREE(blocks);
        Fail(QVM_IMAGE_BAD_DDS, "DDS: data shorter than %lld bytes", (long long)size);
        return nullptr;
    }
    return blocks;
}

}  // namespace

bool qvmReadDds(QvArchive* stream, QvmImage* image) {
    if (!image) return Fail(QVM_IMAGE_NO_IMAGE, "DDS: no image");
    image->FreeData();
    if (!stream) return Fail(QVM_IMAGE_NO_FILE, "DDS: no stream");
    uint8_t h[128];
    // 128 bytes are the 4-byte magic and the 124-byte header, so the offsets below count from the
    // magic.
    if (!ReadExact(*stream, h, 128)) return Fail(QVM_IMAGE_BAD_DDS, "DDS: header shorter than 128 bytes");
    const bool magic = (h[0] == 'D' || h[0] == 'd') && (h[1] == 'D' || h[1] == 'd') && (h[2] == 'S' || h[2] == 's') &&
                       h[3] == ' ';
    const uint32_t flags = U32(h + 8);
    const int64_t height = U32(h + 12);
    const int64_t width = U32(h + 16);
    const uint32_t linearSize = U32(h + 20);
    int64_t depth = U32(h + 24);
    const uint32_t mips = U32(h + 28);
    if (depth == 0) depth = 1;
    if (!magic || U32(h + 4) != 124 || U32(h + 76) != 32 || width == 0 || height == 0)
        return Fail(QVM_IMAGE_BAD_DDS, "DDS: bad header (magic, sizes or an empty picture)");
    const int format = qvmDdsFormatOf(h);
    if (format < QVM_FORMAT_DXT1 || format > QVM_FORMAT_DXT5)
        return Fail(QVM_IMAGE_DDS_FORMAT, "DDS: only DXT1 to DXT5 are read (format %d)", format);
    const uint32_t caps = U32(h + 108);
    const uint32_t caps2 = U32(h + 112);
    if ((caps & DDSCAPS_COMPLEX) && (caps2 & DDSCAPS2_CUBEMAP)) return Fail(QVM_IMAGE_DDS_FORMAT, "DDS: cube maps are not read");
    // A depth without the volume flag is ignored, and the file is read as a flat picture.
    if (depth > 1 && !(caps2 & DDSCAPS2_VOLUME)) depth = 1;

    int64_t sliceBytes = 0;
    // The pixel limit applies to all slices together. The division keeps the depth test from
    // overflowing, and it relies on PixelBytes having accepted the slice first.
    if (!PixelBytes(width, height, &sliceBytes) || depth > qvmImageMaxPixels / (width * height) ||
        depth * sliceBytes > INT32_MAX)
        return Fail(QVM_IMAGE_BAD_DDS, "DDS: %lld x %lld x %lld is too large", (long long)width, (long long)height,
                    (long long)depth);
    const int64_t sliceBlocks = qvmDdsVolumeSize(format, width, height, 1);
    const int64_t needed = qvmDdsVolumeSize(format, width, height, depth);
    int64_t size = needed;
    // Volume files skip the linear size and use the computed total of all slices.
    if ((flags & DDSD_LINEARSIZE) && depth == 1) {
        // The file's own figure is read as given, but it must cover every block.
        size = linearSize;
        if (size < needed)
            return Fail(QVM_IMAGE_BAD_DDS, "DDS: linear size %lld below the %lld bytes of its blocks", (long long)size,
                        (long long)needed);
    }
    const int64_t left = Remaining(*stream);
    // Compared before the allocation, so a header announcing too much data costs no memory; a
    // negative remainder skips the test.
    if (left >= 0 && size > left)
        return Fail(QVM_IMAGE_BAD_DDS, "DDS: %lld bytes of data announced, %lld present", (long long)size, (long long)left);
    if (size > INT32_MAX) return Fail(QVM_IMAGE_BAD_DDS, "DDS: data size %lld too large", (long long)size);

    uint8_t* blocks = qvmDdsReadData(*stream, size);
    if (!blocks) return false;
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->hasAlpha = true;
    image->format = format;
    // Records the count stated by the file, although only the top level is read. Zero becomes 1,
    // and larger figures are held at 65535 to fit the 16-bit field.
    image->mipCount = uint16_t(mips == 0 ? 1 : (mips > 0xFFFF ? 0xFFFF : mips));
    if (qvmImageKeepCompressed) {
        // Ownership of the blocks moves to the image, so they are not freed on this path. DXT2 and
        // DXT4 colours stay premultiplied here.
        image->data = blocks;
        image->dataSize = int32_t(size);
        image->compressed = true;
        qvmImageLastError = QVM_IMAGE_OK;
        return true;
    }
    const int64_t pixelBytes = depth * sliceBytes;
    auto* pixels = static_cast<uint8_t*>(QV_MALLOC(size_t(pixelBytes)));
    if (!pixels) {
        QV_FREE(blocks);
        return Fail(QVM_IMAGE_NO_MEMORY, "DDS: out of memory for %lld bytes", (long long)pixelBytes);
    }
    // Slices lie one behind the other in both buffers, while the image's height stays that of a
    // single slice; dataSize is what covers them all.
    for (int64_t slice = 0; slice < depth; ++slice) {
        const uint8_t* in = blocks + slice * sliceBlocks;
        uint8_t* out = pixels + slice * sliceBytes;
        const int w = int(width);
        const int hh = int(height);
        switch (format) {
            case QVM_FORMAT_DXT1: qvmDecodeDxt1(in, w, hh, out); break;
            // DXT2 shares its block layout with DXT3, and DXT4 with DXT5; they differ in having
            // colours premultiplied by alpha, which is undone after decoding.
            case QVM_FORMAT_DXT2:
                qvmDecodeDxt3(in, w, hh, out);
                qvmUnpremultiply(out, width * height);
                break;
            case QVM_FORMAT_DXT3: qvmDecodeDxt3(in, w, hh, out); break;
            case QVM_FORMAT_DXT4:
                qvmDecodeDxt5(in, w, hh, out);
                qvmUnpremultiply(out, width * height);
                break;
            // Only DXT5 arrives here, because the format range was checked above.
            default: qvmDecodeDxt5(in, w, hh, out); break;
        }
    }
    QV_FREE(blocks);
    image->data = pixels;
    image->dataSize = int32_t(pixelBytes);
    image->compressed = false;
    qvmImageLastError = QVM_IMAGE_OK;
    return true;
}

bool qvmLoadDdsFile(const char* path, QvmImage* image) { return ReadFile(path, image, qvmReadDds); }

}  // namespace qv_base
