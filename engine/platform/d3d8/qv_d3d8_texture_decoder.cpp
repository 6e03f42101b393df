// The in-memory texture decoder: DDS, BMP, TGA and JPEG readers over a bounds-
// checked byte cursor, a resampler to power-of-two sides and the mip builder.
// Every reader first checks what the header asks for (counts, sizes, offsets)
// against the bytes that are left and the pixel cap, then decodes.
#include "qv_d3d8_texture_decoder.h"

#include "qv_d3d8_impl.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles the value byte by byte, low byte first, so it works at any alignment and on any host
// byte order. It checks no bounds; the caller must have proved that the bytes are there.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// A picture being decoded: B, G, R, A bytes, row 0 at the top.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    // Holds width * height * 4 bytes once Allocate has run, with no row padding. Put and the
    // readers index it without a bounds check, so the three fields have to change together.
    Bytes pixels;
};

// Returns false so that a reader can log the reason and fail in a single return statement.
bool DecoderRefuse(const char* kind, const char* reason) {
    qvD3DLog("d3d8: texture decoder: %s refused: %s", kind, reason);
    return false;
}

// Takes signed 64-bit sides so that a negative or oversized header value arrives here unwrapped.
// Sides are held to 65536 before the product is tested, so width * height is at most 2^32 and
// cannot overflow.
bool SizeAllowed(const char* kind, int64_t width, int64_t height, int64_t maxPixels) {
    if (width <= 0 || height <= 0) return DecoderRefuse(kind, "empty or negative size");
    if (width > 65536 || height > 65536 || width * height > maxPixels) return DecoderRefuse(kind, "picture larger than the pixel cap");
    return true;
}

// Sets the size and fills every byte with zero, dropping earlier contents. It applies no limit of
// its own, so sizes read from a header have to be checked before the call.
bool Allocate(Picture& p, uint32_t width, uint32_t height) {
    p.width = width;
    p.height = height;
    p.pixels.assign(size_t(width) * height * 4, 0);
    return true;
}

// Takes the colour as R, G, B, A but stores B, G, R, A, the order of the finished picture. x and y
// must lie inside the picture.
void Put(Picture& p, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* d = &p.pixels[(size_t(y) * p.width + x) * 4];
    d[0] = b;
    d[1] = g;
    d[2] = r;
    d[3] = a;
}

// A channel of a packed pixel given by its mask, widened to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// Finds the lowest set bit and the length of the run of ones above it: mask 0x03E0 gives shift 5
// and bits 5. The test against 32 stops a run that reaches the top bit, as in 0xFF000000, before
// an undefined shift by 32.
Channel ChannelOf(uint32_t mask) {
    Channel c;
    c.mask = mask;
    // A zero mask has no set bit, so the search loop below would not end. The channel stays all
    // zero, and Extract recognises it by its mask.
    if (!mask) return c;
    while (!((mask >> c.shift) & 1)) ++c.shift;
    while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1)) ++c.bits;
    return c;
}

// Returns the channel of v scaled to 8 bits, or absent when the format has no such channel;
// callers pass 0 for colour and 255 for alpha, so a picture without alpha comes out opaque.
uint8_t Extract(uint32_t v, const Channel& c, uint8_t absent) {
    if (!c.mask) return absent;
    uint32_t x = (v & c.mask) >> c.shift;
    // Wide channels keep their top 8 bits: a 10-bit 1023 is shifted right by 2 and gives 255.
    if (c.bits >= 8) return uint8_t(x >> (c.bits - 8));
    // Replicate the high bits so full intensity stays 255.
    uint32_t out = 0;
    // Appends copies of x until at least 8 bits are filled. For the 5-bit value 16 two copies give
    // 528 in 10 bits, total is 10, and the shift by 2 leaves 132; the value 31 gives 1023 and then
    // 255.
    for (int filled = 0; filled < 8; filled += c.bits) out = (out << c.bits) | x;
    int total = ((8 + c.bits - 1) / c.bits) * c.bits;
    return uint8_t(out >> (total - 8));
}

// ---------------------------------------------------------------- DXT blocks

void Expand565(uint16_t v, uint8_t rgb[3]) {
    rgb[0] = uint8_t((v >> 11) << 3);
    rgb[1] = uint8_t(((v >> 5) & 63) << 2);
    rgb[2] = uint8_t((v & 31) << 3);
}

// 16 texels of R, G, B, A from a colour block.
void DecodeColourBlock(const uint8_t* block, bool fourColour, uint8_t texels[64]) {
    // The two end colours are kept as raw 16-bit words because their numeric order, not their
    // brightness, selects the palette mode below.
    const uint16_t c0 = U16(block);
    const uint16_t c1 = U16(block + 2);
    uint8_t pal[4][4];
    Expand565(c0, pal[0]);
    Expand565(c1, pal[1]);
    pal[0][3] = pal[1][3] = 255;
    for (int k = 0; k < 3; ++k) {
        // The DXT2 to DXT5 forms pass fourColour and get two blends at thirds whatever the order
        // of the end colours; a DXT1 block gets them only when c0 > c1. With channel values 240
        // and 0 the blends are 481 / 3 = 160 and 241 / 3 = 80.
        if (fourColour || c0 > c1) {
            pal[2][k] = uint8_t((2 * pal[0][k] + pal[1][k] + 1) / 3);
            pal[3][k] = uint8_t((pal[0][k] + 2 * pal[1][k] + 1) / 3);
        } else {
            pal[2][k] = uint8_t((pal[0][k] + pal[1][k]) / 2);
            pal[3][k] = uint8_t((pal[0][k] + 2 * pal[1][k] + 1) / 3);
        }
    }
    pal[2][3] = 255;
    // In the other DXT1 mode entry 3 is the transparent one, which is how DXT1 carries its one-bit
    // alpha.
    pal[3][3] = (fourColour || c0 > c1) ? 255 : 0;
    const uint32_t indices = U32(block + 4);
    // Two index bits per texel, lowest bits first and row by row: texel 5, the second of the
    // second row, uses bits 10 and 11. The copy writes alpha too, so any separate alpha block must
    // be decoded after this.
    for (int i = 0; i < 16; ++i) std::memcpy(texels + i * 4, pal[(indices >> (2 * i)) & 3], 4);
}

void DecodeExplicitAlpha(const uint8_t* block, uint8_t texels[64]) {
    for (int i = 0; i < 16; ++i) {
        // Two texels share a byte, the earlier one in the low half: texel 5 is the high half of
        // byte 2. Multiplying by 17 maps 0..15 exactly onto 0..255.
        const int nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
        texels[i * 4 + 3] = uint8_t(nibble * 17);
    }
}

void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t texels[64]) {
    const int a0 = block[0];
    const int a1 = block[1];
    int pal[8] = {a0, a1};
    // The order of the two end values selects the mode. With a0 = 255 and a1 = 0 there are six
    // blends, from 1533 / 7 = 219 down to 258 / 7 = 36.
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        // Here only four blends are made, which leaves the last two entries for exact 0 and 255.
        // With a0 = 0 and a1 = 255 the blends are 51, 102, 153 and 204.
        for (int i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    uint64_t bits = 0;
    // The 3-bit indices cross byte borders (texel 5 uses bits 15 to 17), so the six bytes are
    // first joined into one 48-bit value, low byte first.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) texels[i * 4 + 3] = uint8_t(pal[(bits >> (3 * i)) & 7]);
}

// Decodes DXT blocks (blockBytes 8: DXT1, 16 with explicit or interpolated
// alpha) into p; premultiplied forms are divided back by alpha.
void DecodeDxt(const uint8_t* blocks, QvD3DFormat format, Picture& p) {
    const bool dxt1 = format == QVD3DFMT_DXT1;
    const bool explicitAlpha = format == QVD3DFMT_DXT2 || format == QVD3DFMT_DXT3;
    const bool premultiplied = format == QVD3DFMT_DXT2 || format == QVD3DFMT_DXT4;
    const size_t blockBytes = dxt1 ? 8 : 16;
    // Rounded up, since a side that is not a multiple of 4 still stores whole blocks: a width of 5
    // takes two blocks per row.
    const uint32_t bw = (p.width + 3) / 4;
    const uint32_t bh = (p.height + 3) / 4;
    uint8_t texels[64];
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx, blocks += blockBytes) {
            // In the 16-byte forms the alpha half comes first and the colour half starts at byte
            // 8. Colour is decoded first because it sets every alpha to 255, which the alpha
            // decoders then overwrite.
            DecodeColourBlock(blocks + (dxt1 ? 0 : 8), !dxt1, texels);
            if (explicitAlpha) DecodeExplicitAlpha(blocks, texels);
            else if (!dxt1) DecodeInterpolatedAlpha(blocks, texels);
            // The bounds cut off the texels of an edge block that lie outside the picture, as in
            // levels of 2 x 2 or 1 x 1.
            for (uint32_t y = 0; y < 4 && by * 4 + y < p.height; ++y) {
                for (uint32_t x = 0; x < 4 && bx * 4 + x < p.width; ++x) {
                    uint8_t* t = texels + (y * 4 + x) * 4;
                    // Texels with alpha 0 are left as they are, which avoids a division by zero.
                    // Colour 64 at alpha 128 becomes 64 * 255 / 128 = 127; a colour greater than
                    // its alpha would pass 255 and is clamped.
                    if (premultiplied && t[3]) {
                        for (int k = 0; k < 3; ++k) {
                            const unsigned c = t[k] * 255u / t[3];
                            t[k] = uint8_t(c > 255 ? 255 : c);
                        }
                    }
                    Put(p, bx * 4 + x, by * 4 + y, t[0], t[1], t[2], t[3]);
                }
            }
        }
    }
}

// Storage of one level in whole blocks: 5 x 3 texels need 2 x 1 blocks, 16 bytes in DXT1 and 32 in
// the other formats. The product is 64-bit so that large sides do not wrap.
uint64_t DxtLevelBytes(uint32_t width, uint32_t height, QvD3DFormat format) {
    const uint64_t blocks = uint64_t((width + 3) / 4) * ((height + 3) / 4);
    return blocks * (format == QVD3DFMT_DXT1 ? 8 : 16);
}

// ---------------------------------------------------------------- DDS

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

// What ParseDds learns from the header. The bit count, channels and luminance flag have meaning
// only when format is A8R8G8B8.
struct DdsFile {
    QvD3DFormat format = QVD3DFMT_UNKNOWN;  // DXT code, or A8R8G8B8 for packed pixels
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;
    // Packed pixel layout.
    uint32_t bitCount = 0;
    Channel r, g, b, a;
    bool luminance = false;
    // Points into the caller's file bytes just past the header and owns nothing, so it is valid
    // only as long as that buffer.
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
};

// Reads the fixed 128-byte header into f; the caller has already matched the signature. It does
// not test whether the levels fit in dataSize, which DecodeDds does next. On a refusal f may be
// partly filled.
bool ParseDds(const uint8_t* bytes, size_t size, int64_t maxPixels, DdsFile& f) {
    const char* kind = "DDS";
    if (size < 128) return DecoderRefuse(kind, "file shorter than its header");
    if (U32(bytes + 4) != 124 || U32(bytes + 76) != 32) return DecoderRefuse(kind, "bad header size");
    f.height = U32(bytes + 12);
    f.width = U32(bytes + 16);
    if (!SizeAllowed(kind, f.width, f.height, maxPixels)) return false;
    const uint32_t flags = U32(bytes + 8);
    // The count is used only when its flag is set, and a zero count is taken as a single level.
    f.levels = (flags & DDSD_MIPMAPCOUNT) && U32(bytes + 28) > 0 ? U32(bytes + 28) : 1;
    if (U32(bytes + 112) & (DDSCAPS2_CUBEMAP | DDSCAPS2_VOLUME)) return DecoderRefuse(kind, "cube and volume textures are not 2-D textures");
    const uint32_t pfFlags = U32(bytes + 80);
    if (pfFlags & DDPF_FOURCC) {
        const uint32_t cc = U32(bytes + 84);
        if (cc < QVD3DFMT_DXT1 || cc > QVD3DFMT_DXT5) return DecoderRefuse(kind, "unsupported four-character code");
        f.format = QvD3DFormat(cc);
    } else if (pfFlags & (DDPF_RGB | DDPF_LUMINANCE)) {
        f.format = QVD3DFMT_A8R8G8B8;
        f.bitCount = U32(bytes + 88);
        if (f.bitCount != 8 && f.bitCount != 16 && f.bitCount != 24 && f.bitCount != 32) return DecoderRefuse(kind, "unsupported bit count");
        f.luminance = (pfFlags & DDPF_LUMINANCE) != 0;
        f.r = ChannelOf(U32(bytes + 92));
        f.g = ChannelOf(U32(bytes + 96));
        f.b = ChannelOf(U32(bytes + 100));
        // Without the flag the alpha mask is forced to 0 even if the header field holds something,
        // so Extract yields 255.
        f.a = ChannelOf((pfFlags & DDPF_ALPHAPIXELS) ? U32(bytes + 104) : 0);
        // Only the red mask is required: luminance pictures keep their grey value in it, and a
        // missing green or blue channel decodes as 0.
        if (!f.r.mask) return DecoderRefuse(kind, "no colour mask");
    } else {
        return DecoderRefuse(kind, "unsupported pixel format");
    }
    // Levels past 1 x 1 do not exist.
    uint32_t fullChain = 1;
    for (uint32_t s = f.width > f.height ? f.width : f.height; s > 1; s /= 2) ++fullChain;
    // A 256 x 64 picture has 9 levels at most. The clamp also bounds the loops in DecodeDds,
    // however large the count in the header.
    if (f.levels > fullChain) f.levels = fullChain;
    f.data = bytes + 128;
    f.dataSize = size - 128;
    return true;
}

// Packed rows are taken as tightly stored; the pitch field of the header is not consulted.
// DecodePacked walks the data under the same assumption, so the two have to change together.
uint64_t DdsLevelBytes(const DdsFile& f, uint32_t width, uint32_t height) {
    if (f.format != QVD3DFMT_A8R8G8B8) return DxtLevelBytes(width, height, f.format);
    return uint64_t(width) * height * (f.bitCount / 8);
}

void DecodePacked(const DdsFile& f, const uint8_t* src, Picture& p) {
    const uint32_t bpp = f.bitCount / 8;
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x, src += bpp) {
            uint32_t v = 0;
            // Gathers 1 to 4 bytes, low byte first, into the value the masks apply to; bytes a
            // smaller pixel lacks stay zero.
            for (uint32_t k = 0; k < bpp; ++k) v |= uint32_t(src[k]) << (8 * k);
            const uint8_t r = Extract(v, f.r, 0);
            // Luminance has one channel, read through the red mask and repeated in all three
            // colours.
            if (f.luminance) Put(p, x, y, r, r, r, Extract(v, f.a, 255));
            else Put(p, x, y, r, Extract(v, f.g, 0), Extract(v, f.b, 0), Extract(v, f.a, 255));
        }
    }
}

// ---------------------------------------------------------------- BMP

bool DecodeBmp(const uint8_t* bytes, size_t size, int64_t maxPixels, Picture& p) {
    // Handles the 12-byte header and those of 40 to 124 bytes, uncompressed, run-length coded or
    // with bit masks. Checks run in the order the offsets depend on each other: info header, size,
    // masks, palette, pixel data. The picture is allocated only after these, so a false return
    // later can leave p partly decoded.
    const char* kind = "BMP";
    // 26 bytes are the 14-byte file header plus the smallest info header. This check also keeps
    // size - 14 below from wrapping.
    if (size < 26) return DecoderRefuse(kind, "file shorter than its header");
    const uint32_t dataOffset = U32(bytes + 10);
    const uint32_t infoSize = U32(bytes + 14);
    if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) return DecoderRefuse(kind, "unknown info header");
    if (size - 14 < infoSize) return DecoderRefuse(kind, "file shorter than its info header");
    const uint8_t* info = bytes + 14;
    int64_t width, height;
    uint32_t bits, compression = 0, colours = 0;
    if (infoSize == 12) {
        width = U16(info + 4);
        height = int16_t(U16(info + 6));
        bits = U16(info + 10);
    } else {
        width = int32_t(U32(info + 4));
        height = int32_t(U32(info + 8));
        bits = U16(info + 14);
        compression = U32(info + 16);
        colours = U32(info + 32);
    }
    // A negative height marks rows stored from the top down. The sign is kept here because the
    // size check and the row arithmetic need a positive height.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (!SizeAllowed(kind, width, height, maxPixels)) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return DecoderRefuse(kind, "unsupported bit count");
    const bool rle = compression == 1 || compression == 2;
    if (compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
        (compression == 3 && bits != 16 && bits != 32))
        return DecoderRefuse(kind, "unsupported compression");
    if (rle && topDown) return DecoderRefuse(kind, "run-length pictures cannot be top-down");
    // Masks: after a 40-byte header with BITFIELDS, or inside a longer one.
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t paletteAt = 14 + infoSize;
    if (compression == 3) {
        if (infoSize == 40) {
            if (size - paletteAt < 12) return DecoderRefuse(kind, "file shorter than its colour masks");
            // With the 40-byte header the three masks lie between header and palette, so the
            // palette start moves by 12. There is no fourth mask, which leaves the picture opaque.
            for (int k = 0; k < 3; ++k) masks[k] = U32(bytes + paletteAt + 4 * k);
            paletteAt += 12;
        } else {
            // A longer header holds the masks itself. The bound reads only those that fit: a
            // 52-byte header gives three, a 56-byte one also the alpha mask.
            for (uint32_t k = 0; k < 4 && 40 + 4 * k + 4 <= infoSize; ++k) masks[k] = U32(info + 40 + 4 * k);
        }
    } else if (bits == 16) {
        // The fixed layout of 16-bit pixels without masks: five bits per colour, top bit unused.
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    const Channel ch[4] = {ChannelOf(masks[0]), ChannelOf(masks[1]), ChannelOf(masks[2]), ChannelOf(masks[3])};
    // Palette.
    uint8_t palette[256][4] = {};
    uint32_t paletteCount = 0;
    if (bits <= 8) {
        // A colour count of 0 stands for the full palette, 256 entries at 8 bits. A larger count
        // than that is refused, since it would overrun the palette array.
        paletteCount = colours ? colours : (1u << bits);
        if (paletteCount > (1u << bits)) return DecoderRefuse(kind, "palette larger than the bit count allows");
        // The 12-byte header goes with 3-byte palette entries, the others with 4-byte ones. Only
        // the B, G, R bytes are copied, so a fourth byte has no effect on alpha.
        const size_t entry = infoSize == 12 ? 3 : 4;
        if ((size - paletteAt) / entry < paletteCount) return DecoderRefuse(kind, "file shorter than its palette");
        for (uint32_t i = 0; i < paletteCount; ++i) std::memcpy(palette[i], bytes + paletteAt + i * entry, 3);
    }
    if (dataOffset >= size) return DecoderRefuse(kind, "pixel data offset past the end");
    const uint8_t* data = bytes + dataOffset;
    const size_t left = size - dataOffset;
    Allocate(p, uint32_t(width), uint32_t(height));
    // Turns a row in file order into a picture row counted from the top: with 10 rows stored
    // bottom-up, file row 0 is picture row 9.
    auto rowOf = [&](int64_t fileRow) { return uint32_t(topDown ? fileRow : height - 1 - fileRow); };
    auto putIndex = [&](uint32_t x, uint32_t y, uint32_t index) {
        // An index past the palette is black, as a short palette leaves it.
        const uint8_t* c = index < paletteCount ? palette[index] : palette[0];
        if (index >= paletteCount) Put(p, x, y, 0, 0, 0, 255);
        else Put(p, x, y, c[2], c[1], c[0], 255);
    };
    if (rle) {
        // Pixels the runs never reach stay index 0.
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) putIndex(x, y, 0);
        size_t at = 0;
        int64_t x = 0, row = 0;
        while (true) {
            // at stays at or below left throughout the loop, so left - at cannot wrap. Each read
            // below first checks its own length in this way.
            if (left - at < 2) return DecoderRefuse(kind, "run-length data ends without an end marker");
            const uint32_t count = data[at], value = data[at + 1];
            at += 2;
            if (count) {
                for (uint32_t i = 0; i < count; ++i, ++x) {
                    // At 4 bits a run alternates between the two halves of the byte, high half
                    // first: count 3 with value 0x12 paints 1, 2, 1.
                    const uint32_t index = bits == 8 ? value : ((i & 1) ? value & 15 : value >> 4);
                    // A run past the right edge is clipped, not wrapped to the next row; x still
                    // advances until an end-of-line code resets it.
                    if (x < width && row < height) putIndex(uint32_t(x), rowOf(row), index);
                }
            } else if (value == 0) {
                x = 0;
                ++row;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (left - at < 2) return DecoderRefuse(kind, "run-length delta cut short");
                // A delta moves the position right and on by whole rows without painting, so the
                // skipped pixels keep the index 0 laid down before the loop.
                x += data[at];
                row += data[at + 1];
                at += 2;
            } else {
                const size_t bytesOfRun = bits == 8 ? value : (value + 1) / 2;
                // Literal runs are padded to an even length: five 4-bit pixels take 3 bytes and a
                // fourth as padding. The length check includes that padding.
                const size_t padded = (bytesOfRun + 1) & ~size_t(1);
                if (left - at < padded) return DecoderRefuse(kind, "run-length literal past the end");
                for (uint32_t i = 0; i < value; ++i, ++x) {
                    const uint32_t index = bits == 8 ? data[at + i] : ((i & 1) ? data[at + i / 2] & 15 : data[at + i / 2] >> 4);
                    if (x < width && row < height) putIndex(uint32_t(x), rowOf(row), index);
                }
                at += padded;
            }
            // row may equal height, because an end-of-line code after the last row is normal
            // before the end marker. The test at each write keeps such a position from painting.
            if (row > height) return DecoderRefuse(kind, "run-length data runs past the last row");
        }
        return true;
    }
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, which makes 16
    // bytes. With two such rows, need is 16 + 15 = 31.
    const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
    // The last row need not carry its padding.
    const uint64_t need = stride * uint64_t(height - 1) + (uint64_t(width) * bits + 7) / 8;
    if (need > left) return DecoderRefuse(kind, "file shorter than its pixel data");
    for (int64_t r = 0; r < height; ++r) {
        const uint8_t* s = data + stride * uint64_t(r);
        const uint32_t y = rowOf(r);
        for (uint32_t x = 0; x < uint32_t(width); ++x) {
            switch (bits) {
                // The leftmost pixel sits in the highest bit; likewise, at 4 bits the left pixel
                // is the high half of the byte.
                case 1: putIndex(x, y, (s[x / 8] >> (7 - x % 8)) & 1); break;
                case 4: putIndex(x, y, (s[x / 2] >> ((x & 1) ? 0 : 4)) & 15); break;
                case 8: putIndex(x, y, s[x]); break;
                case 24: Put(p, x, y, s[x * 3 + 2], s[x * 3 + 1], s[x * 3], 255); break;
                default: {
                    const uint32_t v = bits == 16 ? U16(s + x * 2) : U32(s + x * 4);
                    // ch[3] has a zero mask unless a longer header supplied one, so ordinary 16-
                    // and 32-bit pictures become opaque.
                    Put(p, x, y, Extract(v, ch[0], 0), Extract(v, ch[1], 0), Extract(v, ch[2], 0), Extract(v, ch[3], 255));
                }
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- TGA

bool DecodeTga(const uint8_t* bytes, size_t size, int64_t maxPixels, Picture& p) {
    // Reads mapped, true-colour and grey pictures, plain (types 1 to 3) or run-length coded (9 to
    // 11). With no signature to rely on, the type, depth and map checks are also what turns away
    // files of other kinds. Both forms go through decodePixel and then store; a refusal midway
    // leaves p partly filled.
    const char* kind = "TGA";
    if (size < 18) return DecoderRefuse(kind, "file shorter than its header");
    const uint32_t idLength = bytes[0];
    const uint32_t mapType = bytes[1];
    const uint32_t type = bytes[2];
    const uint32_t mapFirst = U16(bytes + 3);
    const uint32_t mapLength = U16(bytes + 5);
    const uint32_t mapBits = bytes[7];
    const int64_t width = U16(bytes + 12);
    const int64_t height = U16(bytes + 14);
    const uint32_t bits = bytes[16];
    const uint32_t descriptor = bytes[17];
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return DecoderRefuse(kind, "unsupported image type");
    if (!SizeAllowed(kind, width, height, maxPixels)) return false;
    const bool mapped = type == 1 || type == 9;
    const bool grey = type == 3 || type == 11;
    if (mapped && (mapType != 1 || (bits != 8 && bits != 16))) return DecoderRefuse(kind, "colour-mapped picture without a usable map");
    if (grey && bits != 8 && bits != 16) return DecoderRefuse(kind, "unsupported grey depth");
    if (!mapped && !grey && bits != 15 && bits != 16 && bits != 24 && bits != 32) return DecoderRefuse(kind, "unsupported depth");
    size_t at = 18 + idLength;
    // Colour map (also skipped when present on a true-colour picture).
    std::vector<uint8_t> map;
    if (mapType == 1) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return DecoderRefuse(kind, "unsupported colour map depth");
        const size_t mapBytes = size_t(mapLength) * ((mapBits + 7) / 8);
        if (at > size || size - at < mapBytes) return DecoderRefuse(kind, "file shorter than its colour map");
        // The map is copied whole, and decodePixel checks every index against it. On an unmapped
        // picture the copy goes unused, but at still has to move past it to reach the pixels.
        map.assign(bytes + at, bytes + at + mapBytes);
        at += mapBytes;
    } else if (mapType != 0) {
        return DecoderRefuse(kind, "unknown colour map type");
    }
    if (at > size) return DecoderRefuse(kind, "file shorter than its identifier");
    const uint32_t pixelBytes = (bits + 7) / 8;
    const bool alphaBits = (descriptor & 15) != 0;
    // Passes the current pixel from colourOf to store. A run-length packet relies on this: one
    // decoded pixel is stored count times.
    uint8_t rgba[4];
    auto colourOf = [&](const uint8_t* s, uint32_t depth, bool fromMap) {
        switch (depth) {
            case 8: rgba[0] = rgba[1] = rgba[2] = s[0]; rgba[3] = 255; break;
            case 15:
            case 16: {
                const uint16_t v = U16(s);
                // A 16-bit grey pixel is a grey byte followed by an alpha byte, not a packed 5-5-5
                // colour.
                if (grey) {
                    rgba[0] = rgba[1] = rgba[2] = s[0];
                    rgba[3] = s[1];
                    break;
                }
                rgba[0] = uint8_t(((v >> 10) & 31) * 255 / 31);
                rgba[1] = uint8_t(((v >> 5) & 31) * 255 / 31);
                rgba[2] = uint8_t((v & 31) * 255 / 31);
                // The top bit counts as alpha only for 16-bit map entries or when the descriptor
                // declares alpha bits; otherwise it is ignored and the pixel is opaque.
                rgba[3] = depth == 16 && (alphaBits || fromMap) ? ((v & 0x8000) ? 255 : 0) : 255;
                break;
            }
            case 24: rgba[0] = s[2], rgba[1] = s[1], rgba[2] = s[0], rgba[3] = 255; break;
            default: rgba[0] = s[2], rgba[1] = s[1], rgba[2] = s[0], rgba[3] = s[3]; break;
        }
    };
    auto decodePixel = [&](const uint8_t* s) -> bool {
        if (!mapped) {
            colourOf(s, bits, false);
            return true;
        }
        const uint32_t index = bits == 8 ? s[0] : U16(s);
        // Indices count from mapFirst: with a first index of 16 and length 4, 16 to 19 are valid.
        // The first comparison keeps the unsigned subtraction from wrapping.
        if (index < mapFirst || index - mapFirst >= mapLength) return DecoderRefuse(kind, "colour index outside the map");
        colourOf(map.data() + size_t(index - mapFirst) * ((mapBits + 7) / 8), mapBits, true);
        return true;
    };
    Allocate(p, uint32_t(width), uint32_t(height));
    const bool topOrigin = (descriptor & 0x20) != 0;
    const bool rightOrigin = (descriptor & 0x10) != 0;
    const uint64_t total = uint64_t(width) * uint64_t(height);
    // Turns a running pixel number in file order into a position: at width 4, pixel 6 is column 2
    // of row 1. The two origin bits then mirror it, so in a bottom-up picture of 4 rows it lands
    // in row 2.
    auto store = [&](uint64_t n) {
        const uint32_t x = uint32_t(n % uint64_t(width));
        const uint32_t y = uint32_t(n / uint64_t(width));
        Put(p, rightOrigin ? uint32_t(width) - 1 - x : x, topOrigin ? y : uint32_t(height) - 1 - y, rgba[0], rgba[1], rgba[2], rgba[3]);
    };
    if (type < 9) {
        // Dividing the bytes left, instead of multiplying the total, cannot overflow. at has
        // already been checked against size, so the subtraction does not wrap.
        if ((size - at) / pixelBytes < total) return DecoderRefuse(kind, "file shorter than its pixel data");
        for (uint64_t n = 0; n < total; ++n, at += pixelBytes) {
            if (!decodePixel(bytes + at)) return false;
            store(n);
        }
        return true;
    }
    uint64_t n = 0;
    while (n < total) {
        if (at >= size) return DecoderRefuse(kind, "run-length data cut short");
        const uint32_t header = bytes[at++];
        // The low seven bits hold the count less one: 0x83 repeats one pixel 4 times, 0x03 is
        // followed by 4 separate pixels.
        const uint64_t count = (header & 127) + 1;
        // Packets may run over the end of a row, since n counts through the whole picture; only
        // the last pixel is a limit.
        if (count > total - n) return DecoderRefuse(kind, "run-length packet past the last pixel");
        if (header & 128) {
            if (size - at < pixelBytes) return DecoderRefuse(kind, "run-length data cut short");
            if (!decodePixel(bytes + at)) return false;
            at += pixelBytes;
            for (uint64_t i = 0; i < count; ++i) store(n++);
        } else {
            if ((size - at) / pixelBytes < count) return DecoderRefuse(kind, "run-length data cut short");
            for (uint64_t i = 0; i < count; ++i, at += pixelBytes) {
                if (!decodePixel(bytes + at)) return false;
                store(n++);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- JPEG

struct JpegError {
    // Must stay the first member: the library hands back a pointer to it, which JpegErrorExit
    // casts to the whole JpegError.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// The library's own handler ends the process. A replacement must not return to the library, so
// this one jumps back into DecodeJpeg.
void JpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Keeps the library from printing its warnings to stderr; they are still counted, and DecodeJpeg
// checks the count at the end.
void JpegSilence(j_common_ptr) {}

// Outside the function that sets the jump point, whose locals the compiler
// must keep in memory.
void ConvertJpegRow(const uint8_t* s, bool grey, uint32_t width, uint8_t* d) {
    if (grey) {
        for (uint32_t x = 0; x < width; ++x, ++s, d += 4) d[0] = d[1] = d[2] = s[0], d[3] = 255;
    } else {
        for (uint32_t x = 0; x < width; ++x, s += 3, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
    }
}

// Holds no C++ object with a destructor across the long jump: the picture's
// buffer is sized before the first row is decoded and only written after.
bool DecodeJpeg(const uint8_t* bytes, size_t size, int64_t maxPixels, Picture& p) {
    const char* kind = "JPEG";
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegSilence;
    std::vector<uint8_t> row;
    // Returns 0 when set and 1 after a jump, so this block runs on any fatal library error in the
    // calls below. The message is formatted before the destroy call, while the error state is
    // still in place.
    if (setjmp(err.jump)) {
        char message[JMSG_LENGTH_MAX];
        (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), message);
        jpeg_destroy_decompress(&cinfo);
        qvD3DLog("d3d8: texture decoder: JPEG refused: %s", message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    const bool greyIn = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // Turns away four-component files such as CMYK, which the row conversion does not handle.
    if (!greyIn && cinfo.num_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return DecoderRefuse(kind, "only grey and colour pictures are supported");
    }
#ifdef JCS_EXTENSIONS
    // The library writes B, G, R, A rows with alpha 255 straight into the picture.
    const bool direct = true;
    cinfo.out_color_space = JCS_EXT_BGRA;
#else
    const bool direct = false;
    cinfo.out_color_space = greyIn ? JCS_GRAYSCALE : JCS_RGB;
#endif
    // Checked between reading the header and starting the decoder, so that an oversized picture is
    // refused before the library sets up its buffers for it.
    if (!SizeAllowed(kind, cinfo.image_width, cinfo.image_height, maxPixels)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    Allocate(p, cinfo.output_width, cinfo.output_height);
    if (!direct) row.resize(size_t(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // The library advances output_scanline with the rows it delivers, so the row number is
        // taken before the read.
        const uint32_t y = cinfo.output_scanline;
        uint8_t* target = p.pixels.data() + size_t(y) * p.width * 4;
        JSAMPROW rows[1] = {direct ? target : row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (!direct) ConvertJpegRow(row.data(), greyIn, p.width, target);
    }
    // A file cut before its end is reported by the library as a warning and
    // padded; such a picture is refused.
    const long warnings = err.pub.num_warnings;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (warnings) return DecoderRefuse(kind, "corrupt or truncated data");
    return true;
}

// ---------------------------------------------------------------- levels

uint32_t CeilPowerOfTwo(uint32_t v) {
    // 64 stays 64 and 65 becomes 128. Sides have passed SizeAllowed, so the result is at most
    // 65536 and the shift cannot overflow.
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Counts the levels down to 1 x 1, the shorter side waiting at 1: 256 x 64 gives 9.
uint32_t FullChain(uint32_t width, uint32_t height) {
    uint32_t n = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++n;
    }
    return n;
}

// Moves the pixels out without a copy. The width and height of p remain, but its pixel buffer must
// not be used afterwards.
QvD3DDecodedLevel LevelOf(Picture&& p) {
    QvD3DDecodedLevel level;
    level.width = p.width;
    level.height = p.height;
    level.pitch = p.width * 4;
    level.bytes = std::move(p.pixels);
    return level;
}

// Nearest texel, sampled at the centre of each destination texel.
Picture Resample(const Picture& src, uint32_t width, uint32_t height) {
    Picture out;
    Allocate(out, width, height);
    for (uint32_t y = 0; y < height; ++y) {
        // The centre y + 1/2 is scaled in whole numbers by doubling both sides of the fraction.
        // From 3 rows to 4 the source rows are 0, 1, 1, 2; the result is below src.height for
        // every y.
        const uint32_t sy = uint32_t((uint64_t(y) * 2 + 1) * src.height / (uint64_t(height) * 2));
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t sx = uint32_t((uint64_t(x) * 2 + 1) * src.width / (uint64_t(width) * 2));
            std::memcpy(&out.pixels[(size_t(y) * width + x) * 4], &src.pixels[(size_t(sy) * src.width + sx) * 4], 4);
        }
    }
    return out;
}

// Each texel the rounded mean of the 2 x 2 (or 2 x 1) texels above it.
QvD3DDecodedLevel BoxDown(const QvD3DDecodedLevel& up) {
    QvD3DDecodedLevel d;
    d.width = up.width > 1 ? up.width / 2 : 1;
    d.height = up.height > 1 ? up.height / 2 : 1;
    d.pitch = d.width * 4;
    d.bytes.resize(size_t(d.pitch) * d.height);
    // A side already at 1 is not halved, so only one texel is read along it. FinishPixels passes
    // sides that are powers of two, so halving leaves no odd column or row out.
    const uint32_t sx = up.width > 1 ? 2 : 1;
    const uint32_t sy = up.height > 1 ? 2 : 1;
    for (uint32_t y = 0; y < d.height; ++y) {
        for (uint32_t x = 0; x < d.width; ++x) {
            for (int k = 0; k < 4; ++k) {
                uint32_t sum = 0;
                for (uint32_t j = 0; j < sy; ++j)
                    for (uint32_t i = 0; i < sx; ++i) sum += up.bytes[size_t(y * sy + j) * up.pitch + (x * sx + i) * 4 + k];
                const uint32_t n = sx * sy;
                // Adding half the divisor rounds to nearest: a sum of 7 over 4 texels gives 9 / 4
                // = 2.
                d.bytes[size_t(y) * d.pitch + x * 4 + k] = uint8_t((sum + n / 2) / n);
            }
        }
    }
    return d;
}

// A request of 0 means the full chain, and a larger request than the chain has is cut to it; the
// result is at least 1.
uint32_t LevelsWanted(const QvD3DDecodeOptions& options, uint32_t width, uint32_t height) {
    const uint32_t full = FullChain(width, height);
    return options.mipLevels == 0 || options.mipLevels > full ? full : options.mipLevels;
}

// A decoded picture (plus, from DDS, the file's further levels already
// decoded) becomes the texture: rounded up, then the chain completed.
bool FinishPixels(std::vector<Picture>&& given, const QvD3DDecodeOptions& options, QvD3DDecodedTexture* out) {
    const Picture& top = given[0];
    const uint32_t width = CeilPowerOfTwo(top.width);
    const uint32_t height = CeilPowerOfTwo(top.height);
    // The cap is tested again because rounding up can nearly quadruple the area: 1025 x 1025
    // becomes 2048 x 2048.
    if (int64_t(width) * height > options.maxPixels) return DecoderRefuse("texture", "rounded-up size larger than the pixel cap");
    out->format = QVD3DFMT_A8R8G8B8;
    out->width = width;
    out->height = height;
    const uint32_t wanted = LevelsWanted(options, width, height);
    // The file's smaller levels fit the chain only if the top level keeps its size. After a
    // resample they are ignored and the levels below are built from the new top.
    const bool keepFileLevels = width == top.width && height == top.height;
    for (uint32_t i = 0; i < wanted; ++i) {
        if (i == 0) {
            out->levels.push_back(keepFileLevels ? LevelOf(std::move(given[0])) : LevelOf(Resample(given[0], width, height)));
        } else if (keepFileLevels && i < given.size()) {
            out->levels.push_back(LevelOf(std::move(given[i])));
        } else {
            // Works from the level just added, whether it came from the file or from BoxDown, so a
            // chain that stops early in the file is continued from its last level.
            out->levels.push_back(BoxDown(out->levels.back()));
        }
    }
    return true;
}

// Goes one of two ways: DXT1, DXT3 and DXT5 with power-of-two sides are copied as blocks, and the
// rest is decoded to pixels and passed to FinishPixels. Both use the offsets worked out first.
bool DecodeDds(const uint8_t* bytes, size_t size, const QvD3DDecodeOptions& options, QvD3DDecodedTexture* out) {
    DdsFile f;
    if (!ParseDds(bytes, size, options.maxPixels, f)) return false;
    // Every level the file claims must be there.
    uint64_t offset = 0;
    std::vector<uint64_t> offsets;
    uint32_t w = f.width, h = f.height;
    for (uint32_t i = 0; i < f.levels; ++i) {
        // Levels lie one after another without gaps, so each starts where the sum of the earlier
        // sizes ends. With the level count clamped in ParseDds, the 64-bit sum cannot overflow.
        offsets.push_back(offset);
        offset += DdsLevelBytes(f, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (offset > f.dataSize) return DecoderRefuse("DDS", "file shorter than the levels its header lists");
    // DXT2 and DXT4 are left out because their colours are premultiplied; DecodeDxt has to divide
    // the alpha back out.
    const bool keepBlocks = (f.format == QVD3DFMT_DXT1 || f.format == QVD3DFMT_DXT3 || f.format == QVD3DFMT_DXT5) &&
                            CeilPowerOfTwo(f.width) == f.width && CeilPowerOfTwo(f.height) == f.height;
    if (keepBlocks) {
        out->format = f.format;
        out->width = f.width;
        out->height = f.height;
        // The file's levels, as many as asked for (a chain it lacks is not built).
        const uint32_t wanted = LevelsWanted(options, f.width, f.height);
        w = f.width, h = f.height;
        for (uint32_t i = 0; i < wanted && i < f.levels; ++i) {
            QvD3DDecodedLevel level;
            level.width = w;
            level.height = h;
            // For blocks the pitch is the bytes of one row of blocks, not of texels: a DXT1 level
            // 16 wide has a pitch of 32.
            level.pitch = ((w + 3) / 4) * (f.format == QVD3DFMT_DXT1 ? 8 : 16);
            const uint8_t* from = f.data + offsets[i];
            level.bytes.assign(from, from + DdsLevelBytes(f, w, h));
            out->levels.push_back(std::move(level));
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        return true;
    }
    std::vector<Picture> given;
    w = f.width, h = f.height;
    for (uint32_t i = 0; i < f.levels; ++i) {
        Picture p;
        Allocate(p, w, h);
        if (f.format == QVD3DFMT_A8R8G8B8) DecodePacked(f, f.data + offsets[i], p);
        else DecodeDxt(f.data + offsets[i], f.format, p);
        given.push_back(std::move(p));
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return FinishPixels(std::move(given), options, out);
}

}  // namespace

// Picks the reader from the first bytes and fills out with the levels and the size the file had.
// On failure out is reset to its default state, so the caller sees no partial result; the reason
// goes to the log.
bool qvD3DDecodeTexture(const void* data, size_t size, const QvD3DDecodeOptions& options, QvD3DDecodedTexture* out) {
    *out = QvD3DDecodedTexture{};
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < 4) return DecoderRefuse("texture", "no data");
    bool ok = false;
    std::vector<Picture> pictures(1);
    if (std::memcmp(bytes, "DDS ", 4) == 0) {
        out->sourceFormat = QvD3DImageFileFormat::Dds;
        ok = DecodeDds(bytes, size, options, out);
        if (ok) {
            out->sourceWidth = U32(bytes + 16);
            out->sourceHeight = U32(bytes + 12);
        }
    } else {
        if (bytes[0] == 'B' && bytes[1] == 'M') {
            out->sourceFormat = QvD3DImageFileFormat::Bmp;
            ok = DecodeBmp(bytes, size, options.maxPixels, pictures[0]);
        } else if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
            out->sourceFormat = QvD3DImageFileFormat::Jpg;
            ok = DecodeJpeg(bytes, size, options.maxPixels, pictures[0]);
        } else {
            // TGA has no signature: its header is checked field by field.
            out->sourceFormat = QvD3DImageFileFormat::Tga;
            ok = DecodeTga(bytes, size, options.maxPixels, pictures[0]);
        }
        if (ok) {
            // The source size is what the file had before rounding up. It must be read here, since
            // FinishPixels takes over the pictures.
            out->sourceWidth = pictures[0].width;
            out->sourceHeight = pictures[0].height;
            ok = FinishPixels(std::move(pictures), options, out);
        }
    }
    if (!ok) *out = QvD3DDecodedTexture{};
    return ok;
}

// Decodes a single DXT level to tightly packed B, G, R, A rows, with no rounding of the size. It
// accepts all five DXT formats, and bgra is empty whenever it returns false.
bool qvD3DDecodeDxtLevel(const uint8_t* blocks, size_t size, QvD3DFormat format, uint32_t width, uint32_t height,
                         std::vector<uint8_t>& bgra) {
    bgra.clear();
    const bool known = format == QVD3DFMT_DXT1 || format == QVD3DFMT_DXT2 || format == QVD3DFMT_DXT3 ||
                       format == QVD3DFMT_DXT4 || format == QVD3DFMT_DXT5;
    if (!known || width == 0 || height == 0 || width > 65536 || height > 65536) return false;
    // DecodeDxt walks the blocks without any bounds check, so this test has to come first. Extra
    // bytes after the level are allowed.
    if (!blocks || size < DxtLevelBytes(width, height, format)) {
        qvD3DLog("d3d8: %ux%u DXT level needs %llu bytes, has %zu", width, height,
                 static_cast<unsigned long long>(DxtLevelBytes(width, height, format)), size);
        return false;
    }
    Picture p;
    Allocate(p, width, height);
    DecodeDxt(blocks, format, p);
    bgra = std::move(p.pixels);
    return true;
}
