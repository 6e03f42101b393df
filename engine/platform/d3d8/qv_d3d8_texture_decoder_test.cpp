/*
 * Checks qvD3DDecodeTexture by building small picture files in memory and comparing what comes out
 * with colours the tests work out themselves or with the engine's own readers. Byte-level writers
 * (BmpFile, TgaFile, DdsFile, GreyJpeg) turn a seeded picture or index function into a file,
 * Decode runs the decoder on it, and TexelOf reads the result back as R, G, B, A. Seeds are fixed,
 * so a failure repeats exactly. Refusal tests also read g_lastLog, which is filled only while a
 * DecoderLogCapture is alive. SmallFiles feeds both the truncation sweep and the hand-run seed
 * writer.
 */
#include "qv_d3d8_device.h"
#include "qv_d3d8_texture_decoder.h"
#include "qv_memory_archive.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Holds just the latest message, since each call of Capture overwrites it; clear it before a
// decode whose reason is to be checked, or an older message could satisfy the search.
std::string g_lastLog;
void Capture(const char* text) { g_lastLog = text; }

// Scope guard for the log sink: declare it at the top of a test that reads g_lastLog and keep it
// alive until the last such read. The sink and the string are process-wide, so two guards must not
// overlap: the inner one would take the sink away from the outer.
struct DecoderLogCapture {
    DecoderLogCapture() { qvD3DSetLogSink(Capture), g_lastLog.clear(); }
    ~DecoderLogCapture() { qvD3DSetLogSink(nullptr); }
};

// Stores the low 16 bits of v, low byte first, over bytes that already exist; b must reach at
// least at + 2, as nothing is grown or checked here.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Little-endian like Put16, and in place as well, which lets the refusal tests patch one header
// field of a finished file. A negative number passed through uint32_t keeps its two's complement
// bytes: -3 is stored as FD FF FF FF.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A reference picture: R, G, B, A per texel, row 0 at the top.
struct Rgba {
    int width = 0, height = 0;
    Bytes texels;
    // No range check: x and y must lie inside the picture. The pointer goes stale once texels is
    // resized.
    const uint8_t* At(int x, int y) const { return &texels[size_t(y * width + x) * 4]; }
};

// The same size and seed give the same picture, and ReadsGreyJpegAsOpaqueGrey relies on that to
// rebuild the source of a JPEG it never saw as texels.
Rgba Noise(int width, int height, uint32_t seed, bool alpha) {
    std::mt19937 rng(seed);
    Rgba p{width, height, Bytes(size_t(width) * height * 4)};
    for (size_t i = 0; i < p.texels.size(); ++i) p.texels[i] = uint8_t(rng());
    // Alpha is overwritten after the draw rather than skipped, so the colours for one seed are the
    // same with and without alpha.
    if (!alpha)
        for (size_t i = 3; i < p.texels.size(); i += 4) p.texels[i] = 255;
    return p;
}

// The defaults ask for the full mip chain under a cap of 4096 x 4096 pixels. Tests that look only
// at level 0 mostly pass mips = 1.
bool Decode(const Bytes& file, QvD3DDecodedTexture& out, uint32_t mips = 0, int64_t maxPixels = int64_t(4096) * 4096) {
    QvD3DDecodeOptions options;
    options.mipLevels = mips;
    options.maxPixels = maxPixels;
    return qvD3DDecodeTexture(file.data(), file.size(), options, &out);
}

// Texel (x, y) of level 0 as R, G, B, A.
std::vector<int> TexelOf(const QvD3DDecodedTexture& t, int x, int y, int level = 0) {
    // Valid only for A8R8G8B8 levels, as it steps four bytes per texel; kept DXT blocks have to be
    // compared as bytes instead. The return line swaps the stored B, G, R, A into R, G, B, A.
    const QvD3DDecodedLevel& l = t.levels[size_t(level)];
    const uint8_t* p = &l.bytes[size_t(y) * l.pitch + size_t(x) * 4];
    return {p[2], p[1], p[0], p[3]};
}

// ---- a small writer of BMP and TGA files

// Palette of 2^bits grey-ish distinct colours; the picture holds indices.
Bytes BmpPalette(int bits) {
    // Entries are stored B, G, R, 0, and PaletteColour must mirror them. Index 5 is written as 35,
    // 250, 16, 0 and expected back as R 16, G 250, B 35, alpha 255. The green byte 255 - i differs
    // for each index, so a wrong index always shows as a wrong colour.
    Bytes pal;
    for (int i = 0; i < (1 << bits); ++i) Append(pal, {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3 + 1), 0});
    return pal;
}

// Expected colour of palette index i.
std::vector<int> PaletteColour(int i) { return {(i * 3 + 1) & 255, (255 - i) & 255, (i * 7) & 255, 255}; }

// Lays out a 14-byte file header, a 40-byte info header, then masks, palette and pixel data in
// that order. A negative height marks top-down rows; the data must already be in file order with
// padded rows. The colour count at offset 46 stays 0, which in BMP means the full palette for the
// depth.
Bytes BmpFile(int width, int height, int bits, int compression, const Bytes& palette, const Bytes& data,
              const Bytes& masks = {}) {
    Bytes b(54);
    b[0] = 'B', b[1] = 'M';
    // The data offset has to count the masks and the palette, as both sit between the headers and
    // the pixels: 54 + 12 + 0 = 66 for a 16-bit file with three masks.
    const uint32_t offset = uint32_t(54 + masks.size() + palette.size());
    Put32(b, 2, uint32_t(offset + data.size()));
    Put32(b, 10, offset);
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(width));
    Put32(b, 22, uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, uint32_t(bits));
    Put32(b, 30, uint32_t(compression));
    Put32(b, 34, uint32_t(data.size()));
    Append(b, masks);
    Append(b, palette);
    Append(b, data);
    return b;
}

// Uncompressed rows of indices (bits 1, 4, 8) from index(x, y), in file order.
template <class Index>
Bytes IndexRows(int width, int height, int bits, bool topDown, Index index) {
    // BMP rows are padded to a multiple of four bytes. Width 9 takes 4 bytes at 1 bit, 8 bytes at
    // 4 bits (36 bits, two words) and 12 bytes at 8 bits.
    const size_t stride = size_t((width * bits + 31) / 32) * 4;
    Bytes data(stride * size_t(height));
    for (int r = 0; r < height; ++r) {
        // r counts rows as stored and y as seen from the top, so index is always asked in picture
        // coordinates whichever order the file uses.
        const int y = topDown ? r : height - 1 - r;
        for (int x = 0; x < width; ++x) {
            const int v = index(x, y);
            const size_t at = stride * size_t(r) + size_t(x * bits / 8);
            // The leftmost pixel goes into the high bits of its byte: at 4 bits, x = 0 is shifted
            // by 4 and x = 1 by 0. Values are OR-ed in unmasked, so index must return less than
            // 2^bits or it spills into the neighbouring pixel.
            data[at] |= uint8_t(v << (8 - bits - (x * bits) % 8));
        }
    }
    return data;
}

// Writes the 18-byte header, the colour map if there is one, then data exactly as given. The low
// four bits of descriptor are the alpha bit count, 0x10 mirrors the rows and 0x20 puts the first
// row at the top. With an empty map, mapBits has no effect.
Bytes TgaFile(int type, int bits, int width, int height, uint8_t descriptor, const Bytes& map, int mapBits,
              const Bytes& data) {
    Bytes b(18);
    b[1] = map.empty() ? 0 : 1;
    b[2] = uint8_t(type);
    // The header counts map entries, not bytes: 48 bytes of 24-bit entries give 48 / 3 = 16.
    Put16(b, 5, uint32_t(map.empty() ? 0 : map.size() / size_t((mapBits + 7) / 8)));
    b[7] = uint8_t(map.empty() ? 0 : mapBits);
    Put16(b, 12, uint32_t(width));
    Put16(b, 14, uint32_t(height));
    b[16] = uint8_t(bits);
    b[17] = descriptor;
    Append(b, map);
    Append(b, data);
    return b;
}

// Packs `pixels` (already in file order, pixelBytes each) as TGA run-length
// packets: runs of equal pixels as run packets, the rest as raw packets.
Bytes TgaRle(const Bytes& pixels, size_t pixelBytes) {
    // With one byte per pixel, 0 0 0 1 2 3 becomes 82 00 (a run of three) and 02 01 02 03 (three
    // raw pixels). Packets take no notice of row ends, so they may cross from one row into the
    // next.
    Bytes out;
    const size_t n = pixels.size() / pixelBytes;
    size_t i = 0;
    // Compares whole pixels, alpha included, by pixel index rather than byte offset.
    auto same = [&](size_t a, size_t c) { return std::memcmp(&pixels[a * pixelBytes], &pixels[c * pixelBytes], pixelBytes) == 0; };
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run)) ++run;
        if (run > 1) {
            // The high bit marks a run and the low seven bits hold the length minus one, hence the
            // limit of 128 pixels per packet.
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + long(i * pixelBytes), pixels.begin() + long((i + 1) * pixelBytes));
        } else {
            // Pixel i is known to start no run, so the raw packet begins with one pixel. It grows
            // until the next two pixels are equal, leaving those for a run packet. Both branches
            // consume at least one pixel, which is what ends the outer loop.
            size_t raw = 1;
            while (i + raw < n && raw < 128 && !(i + raw + 1 < n && same(i + raw, i + raw + 1))) ++raw;
            out.push_back(uint8_t(raw - 1));
            out.insert(out.end(), pixels.begin() + long(i * pixelBytes), pixels.begin() + long((i + raw) * pixelBytes));
            run = raw;
        }
        i += run;
    }
    return out;
}

// The defaults describe a 4 x 4 picture in A8R8G8B8 with one level. masks are in R, G, B, A order;
// a zero alpha mask means the pixels carry no alpha. With a non-zero fourCC, bitCount and masks
// are not written at all.
struct DdsSpec {
    uint32_t width = 4, height = 4, levels = 1;
    uint32_t fourCC = 0;  // 0: packed pixels
    uint32_t bitCount = 32;
    uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
};

// Writes the 4-byte magic and the 124-byte header, with data following at offset 128. Nothing
// compares data with the size or level count in s, and the refusal tests use this to make headers
// that promise more than the file holds.
Bytes DdsFile(const DdsSpec& s, const Bytes& data) {
    Bytes b(128);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, 0x1007 | (s.levels > 1 ? 0x20000 : 0));
    Put32(b, 12, s.height);
    Put32(b, 16, s.width);
    Put32(b, 28, s.levels);
    Put32(b, 76, 32);
    if (s.fourCC) {
        Put32(b, 80, 0x4);
        Put32(b, 84, s.fourCC);
    } else {
        Put32(b, 80, 0x40 | (s.masks[3] ? 0x1 : 0));
        Put32(b, 88, s.bitCount);
        for (int k = 0; k < 4; ++k) Put32(b, 92 + 4 * size_t(k), s.masks[k]);
    }
    Put32(b, 108, 0x1000);
    Append(b, data);
    return b;
}

// Random bytes suit block formats as well as packed pixels, because any bit pattern is a decodable
// DXT block. Fixed seeds keep each file the same from run to run.
Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = uint8_t(rng());
    return b;
}

// ---- the engine's own writers and readers

qv_base::QvmImage* EngineImage(const Rgba& p) {
    // The caller owns the result; EngineWrite puts it straight into a unique_ptr. If Create fails,
    // the image is handed back without the texels.
    auto* image = new qv_base::QvmImage;
    if (!image->Create(p.width, p.height, true)) return image;
    std::memcpy(image->data, p.texels.data(), p.texels.size());
    return image;
}

// Gives an empty vector when the archive or the writer fails, so callers need to check for that
// before they decode. The bytes are copied out because the archive is gone on return.
Bytes EngineWrite(bool (*writer)(qv_base::QvArchive*, const qv_base::QvmImage*), const Rgba& p) {
    std::unique_ptr<qv_base::QvmImage> image(EngineImage(p));
    qv_base::QvMemoryArchive out;
    if (!out.BeginWrite(64) || !writer(&out, image.get())) return {};
    return Bytes(out.GetStart(), out.GetStart() + out.GetSize());
}

// The archive is local to the call and is built over file's bytes, so anything needed afterwards
// has to be in image. The size is passed as a 32-bit signed number.
bool EngineRead(bool (*reader)(qv_base::QvArchive*, qv_base::QvmImage*), const Bytes& file, qv_base::QvmImage& image) {
    qv_base::QvMemoryArchive in(file.data(), int32_t(file.size()));
    return reader(&in, &image);
}

// Both decoders agree texel by texel (alpha too unless ignoreAlpha).
void ExpectSameAsEngine(const QvD3DDecodedTexture& t, const qv_base::QvmImage& e, bool ignoreAlpha, const std::string& what) {
    // Texels are compared at the same x and y, so this works only for pictures whose sides are
    // already powers of two; otherwise level 0 has been resampled. A failed ASSERT here leaves
    // only this helper, and the calling test goes on.
    ASSERT_EQ(int(t.sourceWidth), e.width) << what;
    ASSERT_EQ(int(t.sourceHeight), e.height) << what;
    // Differences are counted and reported once, so a wrong channel order gives one failure
    // instead of one per texel.
    int differences = 0;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) {
            const uint8_t* p = e.data + (y * e.width + x) * 4;
            std::vector<int> want = {p[0], p[1], p[2], ignoreAlpha ? 255 : p[3]};
            if (TexelOf(t, x, y) != want) ++differences;
        }
    EXPECT_EQ(differences, 0) << what;
}

TEST(QvD3DTextureDecoder, AgreesWithTheEngineReaders) {
    using namespace qv_base;
    // Both sides are powers of two (16 x 8), so no resampling comes between the two decoders.
    const Rgba picture = Noise(16, 8, 7, false);
    {
        const Bytes bmp = EngineWrite(qvmWriteBmp, picture);
        ASSERT_FALSE(bmp.empty());
        QvmImage e;
        ASSERT_TRUE(EngineRead(qvmReadBmp, bmp, e));
        QvD3DDecodedTexture t;
        ASSERT_TRUE(Decode(bmp, t));
        ExpectSameAsEngine(t, e, false, "bmp");
    }
    {
        // JPEG is lossy, so the result is compared with the engine's reading of the same bytes and
        // not with the picture.
        const Bytes jpg = EngineWrite(qvmWriteJpeg, picture);
        ASSERT_FALSE(jpg.empty());
        QvmImage e;
        ASSERT_TRUE(EngineRead(qvmReadJpeg, jpg, e));
        QvD3DDecodedTexture t;
        ASSERT_TRUE(Decode(jpg, t));
        EXPECT_EQ(t.sourceFormat, QvD3DImageFileFormat::Jpg);
        // JPEG pictures are opaque here, whatever the engine reader gives.
        ExpectSameAsEngine(t, e, true, "jpeg");
    }
    // TGA true colour, plain and run-length, 24 and 32 bits, both origins.
    for (int type : {2, 10})
        for (int bits : {24, 32})
            for (uint8_t descriptor : {uint8_t(0x00), uint8_t(0x20)}) {
                const Rgba p = Noise(8, 4, uint32_t(type * bits + descriptor), bits == 32);
                Bytes pixels;
                // Pixels go in as B, G, R and, for 32 bits, A. The order is the same for both
                // origins: the picture is then upside down for one of them, but both readers see
                // the same descriptor, so they should still agree.
                for (int i = 0; i < 32; ++i) {
                    const uint8_t* s = &p.texels[size_t(i) * 4];
                    Append(pixels, {s[2], s[1], s[0]});
                    if (bits == 32) pixels.push_back(s[3]);
                }
                // The 8 OR-ed in for 32-bit files declares eight alpha bits; without it the header
                // would not say that the fourth byte is alpha.
                const Bytes tga = TgaFile(type, bits, 8, 4, uint8_t(descriptor | (bits == 32 ? 8 : 0)), {}, 0,
                                          type == 10 ? TgaRle(pixels, size_t(bits / 8)) : pixels);
                QvmImage e;
                const std::string what = "tga type " + std::to_string(type) + " bits " + std::to_string(bits);
                ASSERT_TRUE(EngineRead(qvmReadTga, tga, e)) << what;
                QvD3DDecodedTexture t;
                ASSERT_TRUE(Decode(tga, t)) << what;
                ExpectSameAsEngine(t, e, false, what);
            }
    // DDS blocks that are decoded: DXT2 and DXT4 always, the others at sizes
    // that are not powers of two.
    struct DxtCase { uint32_t fourCC; uint32_t width, height; size_t blockBytes; };
    // The codes are those of DXT2, DXT4, DXT1, DXT3 and DXT5. DXT1 uses 8 bytes per 4 x 4 block
    // and the others 16. Sides must be multiples of 4 here, as the data size below divides without
    // rounding up: 8 x 8 DXT2 needs 2 x 2 x 16 = 64 bytes.
    const DxtCase dxts[] = {{0x32545844u, 8, 8, 16}, {0x34545844u, 8, 4, 16}, {0x31545844u, 8, 8, 8},
                            {0x33545844u, 8, 8, 16}, {0x35545844u, 8, 8, 16}};
    for (const DxtCase& c : dxts) {
        DdsSpec s;
        s.fourCC = c.fourCC, s.width = c.width, s.height = c.height;
        const Bytes dds = DdsFile(s, RandomBytes((c.width / 4) * (c.height / 4) * c.blockBytes, c.fourCC));
        // A global switch of the engine reader, set before the read and left false afterwards. The
        // comparisons below treat e.data as four bytes per texel.
        qvmImageKeepCompressed = false;
        QvmImage e;
        ASSERT_TRUE(EngineRead(qvmReadDds, dds, e));
        QvD3DDecodedTexture t;
        ASSERT_TRUE(Decode(dds, t));
        const bool premultiplied = c.fourCC == 0x32545844u || c.fourCC == 0x34545844u;
        if (!premultiplied) {
            // Kept as blocks: decode them with the engine's block decoder.
            ASSERT_EQ(uint32_t(t.format), c.fourCC);
            // The file has one level, so level 0 must equal everything after the 128-byte header,
            // byte for byte.
            ASSERT_EQ(t.levels[0].bytes, Bytes(dds.begin() + 128, dds.end()));
            Bytes decoded(size_t(c.width) * c.height * 4);
            if (c.blockBytes == 8) qvmDecodeDxt1(t.levels[0].bytes.data(), int(c.width), int(c.height), decoded.data());
            else if (c.fourCC == 0x33545844u) qvmDecodeDxt3(t.levels[0].bytes.data(), int(c.width), int(c.height), decoded.data());
            else qvmDecodeDxt5(t.levels[0].bytes.data(), int(c.width), int(c.height), decoded.data());
            // Closes the loop for the kept formats: the unchanged blocks, run through the engine's
            // block decoder, must give what the engine's file reader gave.
            EXPECT_EQ(0, std::memcmp(decoded.data(), e.data, decoded.size())) << c.fourCC;
            continue;
        }
        // DXT2 and DXT4 come back as texels, so alpha is compared too, including the division of
        // the colours by it.
        EXPECT_EQ(t.format, QVD3DFMT_A8R8G8B8);
        ExpectSameAsEngine(t, e, false, "dds " + std::to_string(c.fourCC));
    }
}

// Blocks can't be kept when a side has to be rounded up, as the picture must be resampled texel by
// texel; DXT1, DXT3 and DXT5 are therefore expected as A8R8G8B8 here.
TEST(QvD3DTextureDecoder, DecodesDxtAtSizesThatAreNotPowersOfTwo) {
    using namespace qv_base;
    for (uint32_t fourCC : {0x31545844u, 0x33545844u, 0x35545844u}) {
        DdsSpec s;
        s.fourCC = fourCC, s.width = 6, s.height = 5;
        const size_t blockBytes = fourCC == 0x31545844u ? 8 : 16;
        // 6 x 5 texels need ceil(6/4) x ceil(5/4) = 2 x 2 = 4 blocks, the right and lower ones
        // only partly used.
        const Bytes dds = DdsFile(s, RandomBytes(4 * blockBytes, fourCC + 1));
        QvmImage e;
        qvmImageKeepCompressed = false;
        ASSERT_TRUE(EngineRead(qvmReadDds, dds, e));
        QvD3DDecodedTexture t;
        ASSERT_TRUE(Decode(dds, t, 1));
        EXPECT_EQ(t.format, QVD3DFMT_A8R8G8B8);
        EXPECT_EQ(t.width, 8u);
        EXPECT_EQ(t.height, 8u);
        EXPECT_EQ(t.sourceWidth, 6u);
        EXPECT_EQ(t.sourceHeight, 5u);
        // Nearest resampling: texel (0,0) and the far corner come from the source corners.
        const uint8_t* first = e.data;
        // The last source texel is row 4, column 5, index 29. Target texel 7 reaches it on both
        // axes: 15 * 6 / 16 = 5 and 15 * 5 / 16 = 4.
        const uint8_t* last = e.data + (5 * 6 - 1) * 4;
        EXPECT_EQ(TexelOf(t, 0, 0), (std::vector<int>{first[0], first[1], first[2], first[3]}));
        EXPECT_EQ(TexelOf(t, 7, 7), (std::vector<int>{last[0], last[1], last[2], last[3]}));
    }
}

// Every BMP form: depths, both row orders, palettes, bit fields, run lengths, odd heights.
TEST(QvD3DTextureDecoder, ReadsEveryBmpForm) {
    // Returns a picture function for one depth; bits is captured by value, so the inner function
    // stays valid after this one returns. The pattern changes along both axes, so swapped or
    // mirrored rows are caught. At 8 bits the largest index is 8 * 5 + 6 * 3 = 58.
    auto index = [](int bits) { return [bits](int x, int y) { return (x * 5 + y * 3) % (1 << bits); }; };
    for (int bits : {1, 4, 8})
        for (bool topDown : {false, true})
            for (int height : {1, 3, 5, 7}) {
                const int width = 9;
                // Only the sign of the height and the order of the stored rows differ between the
                // two forms; the decoded picture must be identical.
                const Bytes bmp = BmpFile(width, topDown ? -height : height, bits, 0, BmpPalette(bits),
                                          IndexRows(width, height, bits, topDown, index(bits)));
                QvD3DDecodedTexture t;
                ASSERT_TRUE(Decode(bmp, t, 1)) << bits << " " << height;
                ASSERT_EQ(t.sourceHeight, uint32_t(height));
                // Width 9 is rounded to 16: source x of texel X is (2X + 1) * 9 / 32.
                for (uint32_t Y = 0; Y < t.height; ++Y)
                    for (uint32_t X = 0; X < t.width; ++X) {
                        // Samples at the centre of each target texel. For width 9 on 16 texels, X
                        // = 0 gives 9 / 32 = 0, X = 8 gives 153 / 32 = 4 and X = 15 gives 279 / 32
                        // = 8, the last source column.
                        const int sx = int((2 * X + 1) * uint32_t(width) / (2 * t.width));
                        const int sy = int((2 * Y + 1) * uint32_t(height) / (2 * t.height));
                        ASSERT_EQ(TexelOf(t, int(X), int(Y)), PaletteColour(index(bits)(sx, sy)))
                            << "bits " << bits << " topDown " << topDown << " height " << height << " at " << X << "," << Y;
                    }
            }
    // 16, 24 and 32 bits, with default and explicit masks.
    struct Packed { int bits; int compression; Bytes masks; bool alpha; };
    // Three 4-byte masks in the order red, green, blue, placed directly after the info header.
    // There is no alpha mask, so alpha 255 is expected from each of these files.
    Bytes masks565(12), masks888(12);
    Put32(masks565, 0, 0xF800), Put32(masks565, 4, 0x07E0), Put32(masks565, 8, 0x001F);
    Put32(masks888, 0, 0x00FF0000), Put32(masks888, 4, 0x0000FF00), Put32(masks888, 8, 0x000000FF);
    const Packed packed[] = {{16, 0, {}, false}, {16, 3, masks565, false}, {24, 0, {}, false}, {32, 0, {}, false}, {32, 3, masks888, false}};
    for (const Packed& c : packed) {
        const int width = 4, height = 4;
        const Rgba p = Noise(width, height, uint32_t(c.bits + c.compression), false);
        const size_t stride = size_t((width * c.bits + 31) / 32) * 4;
        Bytes data(stride * height);
        // Starts as the exact picture; only the 16-bit cases overwrite it, with the colours that
        // survive the cut to 5 or 6 bits.
        Rgba want = p;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* s = p.At(x, y);
                uint8_t* w = &want.texels[size_t(y * width + x) * 4];
                // Rows are stored bottom up, as the positive height passed to BmpFile says.
                uint8_t* d = &data[stride * size_t(height - 1 - y) + size_t(x * c.bits / 8)];
                if (c.bits == 16) {
                    const bool is565 = c.compression == 3;
                    // Without masks a 16-bit pixel has five bits per colour with red at bit 10;
                    // with masks565 green gets six bits and red moves to bit 11.
                    const uint32_t v = is565 ? ((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3)
                                             : ((s[0] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[2] >> 3);
                    d[0] = uint8_t(v), d[1] = uint8_t(v >> 8);
                    // Widening repeats the top bits in the freed low bits, so that 31 maps to 255.
                    // Red 200 keeps 200 and gains 200 >> 5 = 6, giving 206; as six-bit green, 200
                    // gives 200 | 3 = 203.
                    w[0] = uint8_t((s[0] & 0xF8) | (s[0] >> 5));
                    w[1] = is565 ? uint8_t((s[1] & 0xFC) | (s[1] >> 6)) : uint8_t((s[1] & 0xF8) | (s[1] >> 5));
                    w[2] = uint8_t((s[2] & 0xF8) | (s[2] >> 5));
                } else {
                    d[0] = s[2], d[1] = s[1], d[2] = s[0];
                    if (c.bits == 32) d[3] = 0x55;  // not alpha without an alpha mask
                }
            }
        QvD3DDecodedTexture t;
        ASSERT_TRUE(Decode(BmpFile(width, height, c.bits, c.compression, {}, data, c.masks), t, 1)) << c.bits;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* w = want.At(x, y);
                ASSERT_EQ(TexelOf(t, x, y), (std::vector<int>{w[0], w[1], w[2], 255})) << c.bits << " " << x << "," << y;
            }
    }
}

TEST(QvD3DTextureDecoder, ReadsRunLengthBmp) {
    // RLE8, 4 x 3: an absolute run, a run, an end of line, a delta, end of picture.
    const Bytes rle8 = {0, 3, 1, 2, 3, 0,             // row 0 (bottom): absolute 1 2 3 (padded)
                        1, 9, 0, 0,                   // 9 at x 3, end of line
                        0, 2, 1, 1,                   // delta: right 1, up 1 -> row 2, x 1
                        2, 7, 0, 1};                  // 7 7 at x 1..2, end of picture
    QvD3DDecodedTexture t;
    // Pixels that the codes skip are expected as palette index 0. The absolute run of three
    // carries a fourth, padding byte, since such runs fill an even number of bytes.
    ASSERT_TRUE(Decode(BmpFile(4, 3, 8, 1, BmpPalette(8), rle8), t, 1));
    // Target row Y reads source row (2Y + 1) * 3 / 8, that is 3/8, 9/8, 15/8 and 21/8 cut down to
    // 0, 1, 1, 2.
    ASSERT_EQ(t.height, 4u);  // 3 rounded up; resampled rows 0..3 take source rows 0, 1, 1, 2
    const int rows[3][4] = {{0, 7, 7, 0}, {0, 0, 0, 0}, {1, 2, 3, 9}};  // top to bottom
    const int sourceRowOf[4] = {0, 1, 1, 2};
    for (int Y = 0; Y < 4; ++Y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(TexelOf(t, x, Y), PaletteColour(rows[sourceRowOf[Y]][x])) << x << "," << Y;
    // RLE4, 4 x 2: run of alternating 1 and 2, then absolute 3 4 5.
    const Bytes rle4 = {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
    // Each byte holds two pixels, high half first. The count 4 is in pixels, so 0x12 gives 1 2 1
    // 2. The three absolute pixels take two bytes, and the low half of 0x50 is filler.
    ASSERT_TRUE(Decode(BmpFile(4, 2, 4, 2, BmpPalette(4), rle4), t, 1));
    // Top row first, though the file stores the lower row first. The fourth pixel of the top row
    // is not coded and stays index 0.
    const int rle4Rows[2][4] = {{3, 4, 5, 0}, {1, 2, 1, 2}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(TexelOf(t, x, y), PaletteColour(rle4Rows[y][x])) << x << "," << y;
}

TEST(QvD3DTextureDecoder, ReadsEveryTgaForm) {
    // Colour-mapped (types 1, 9) with a 24-bit map; grey (3, 11) 8 and 16 bits;
    // true colour 16 bits with its alpha bit; all with each origin.
    const int width = 4, height = 4;
    Bytes map;
    for (int i = 0; i < 16; ++i) Append(map, {uint8_t(i * 15), uint8_t(i), uint8_t(255 - i)});  // B, G, R
    for (uint8_t origin : {uint8_t(0x00), uint8_t(0x20), uint8_t(0x10), uint8_t(0x30)}) {
        // File order pixel n sits at x = n % 4 (mirrored by 0x10), row n / 4 (from the bottom unless 0x20).
        auto placed = [&](int n, int& x, int& y) {
            // For n = 5, origin 0x00 gives x = 1, y = 2, while 0x30 gives x = 2, y = 1.
            x = (origin & 0x10) ? width - 1 - n % width : n % width;
            y = (origin & 0x20) ? n / width : height - 1 - n / width;
        };
        Bytes indices, grey8, grey16, rgb16;
        for (int n = 0; n < 16; ++n) {
            // Pixels 5 and 6 form the only run. The raw packet before it holds five pixels, so it
            // crosses the end of the first row of four.
            indices.push_back(uint8_t(n % 3 == 0 ? 5 : n));  // runs for the RLE form
            // The first eight pixels are equal, which makes a run that covers two whole rows.
            grey8.push_back(uint8_t(n < 8 ? 40 : n * 9));
            Append(grey16, {uint8_t(n * 9), uint8_t(255 - n)});
            // Alpha is set for odd n, red is n, green 31 - n and blue 7. For n = 5 this gives
            // 0x9747.
            const uint32_t v = (n & 1 ? 0x8000 : 0) | uint32_t(n << 10) | uint32_t((31 - n) << 5) | 7;
            Append(rgb16, {uint8_t(v), uint8_t(v >> 8)});
        }
        struct Case { int type, bits; const Bytes* map; const Bytes* pixels; uint8_t alphaBits; };
        // A run-length type is its plain type plus 8, and both share one pixel vector. The
        // pointers refer to vectors of this pass of the loop, so the table must not outlive it.
        const Case cases[] = {{1, 8, &map, &indices, 0}, {9, 8, &map, &indices, 0}, {3, 8, nullptr, &grey8, 0},
                              {11, 8, nullptr, &grey8, 0}, {3, 16, nullptr, &grey16, 8}, {2, 16, nullptr, &rgb16, 1},
                              {10, 16, nullptr, &rgb16, 1}};
        for (const Case& c : cases) {
            const size_t pixelBytes = size_t(c.bits / 8);
            const Bytes data = c.type >= 9 ? TgaRle(*c.pixels, pixelBytes) : *c.pixels;
            const Bytes tga = TgaFile(c.type, c.bits, width, height, uint8_t(origin | c.alphaBits), c.map ? *c.map : Bytes{}, 24, data);
            QvD3DDecodedTexture t;
            ASSERT_TRUE(Decode(tga, t, 1)) << c.type << "/" << c.bits;
            for (int n = 0; n < 16; ++n) {
                int x, y;
                placed(n, x, y);
                std::vector<int> want;
                // The expected colour is read from the unpacked pixels, also for the run-length
                // types, so a packing or unpacking error shows as a mismatch.
                const uint8_t* s = c.pixels->data() + size_t(n) * pixelBytes;
                if (c.map) {
                    const uint8_t* m = &map[size_t(s[0]) * 3];
                    want = {m[2], m[1], m[0], 255};
                } else if (c.type == 3 || c.type == 11) {
                    want = {s[0], s[0], s[0], c.bits == 16 ? s[1] : 255};
                } else {
                    const uint32_t v = uint32_t(s[0] | (s[1] << 8));
                    // Here five bits are widened by * 255 / 31, cut down, and not by repeating
                    // bits as in the BMP test: 25 gives 205 here and 206 there. For n = 5 the
                    // result is 41, 213, 57, alpha 255. The two expectations can't share one
                    // helper.
                    want = {int(((v >> 10) & 31) * 255 / 31), int(((v >> 5) & 31) * 255 / 31), int((v & 31) * 255 / 31),
                            (v & 0x8000) ? 255 : 0};
                }
                ASSERT_EQ(TexelOf(t, x, y), want) << "type " << c.type << " bits " << c.bits << " origin " << int(origin) << " n " << n;
            }
        }
    }
}

// A one-component JPEG, which the engine writer does not make.
Bytes GreyJpeg(int width, int height, uint32_t seed) {
    // Only the first channel of the noise is used, so a caller can rebuild the source with the
    // same size and seed.
    const Rgba p = Noise(width, height, seed, false);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard libjpeg error handler ends the process on a fatal error, so a failure in this
    // helper stops the whole test run.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer and size 0 make libjpeg allocate the output and enlarge it as needed. buffer
    // and size are final only after jpeg_finish_compress, and the memory stays with the caller.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    // Must follow the component count and colour space, from which the defaults are derived, and
    // come before jpeg_set_quality, which would otherwise be overwritten.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(static_cast<size_t>(width));
    // libjpeg advances next_scanline itself as each row is written; the loop only supplies the row
    // it asks for.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) row[size_t(x)] = p.At(x, int(cinfo.next_scanline))[0];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied before the free below; jpeg_destroy_compress does not release this buffer.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(QvD3DTextureDecoder, ReadsGreyJpegAsOpaqueGrey) {
    // Must use the same size and seed as the GreyJpeg call below, or the comparison would be with
    // another picture.
    const Rgba p = Noise(16, 8, 9, false);
    QvD3DDecodedTexture t;
    ASSERT_TRUE(Decode(GreyJpeg(16, 8, 9), t));
    EXPECT_EQ(t.format, QVD3DFMT_A8R8G8B8);
    int worst = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::vector<int> texel = TexelOf(t, x, y);
            // The three channels must be exactly equal, whatever the compression did to the value;
            // only the distance from the source has a tolerance.
            ASSERT_EQ(texel[0], texel[1]);
            ASSERT_EQ(texel[0], texel[2]);
            ASSERT_EQ(texel[3], 255);
            worst = std::max(worst, std::abs(texel[0] - p.At(x, y)[0]));
        }
    // Quality 100 keeps noise within a few steps.
    EXPECT_LE(worst, 8);
}

TEST(QvD3DTextureDecoder, RoundsUpAndBuildsTheMipChain) {
    // 5 x 3 -> 8 x 4; mip count 0 gives 8x4, 4x2, 2x1, 1x1; a count caps the chain.
    const Bytes bmp = BmpFile(5, 3, 8, 0, BmpPalette(8), IndexRows(5, 3, 8, false, [](int x, int y) { return x + y; }));
    QvD3DDecodedTexture t;
    ASSERT_TRUE(Decode(bmp, t, 0));
    EXPECT_EQ(t.width, 8u);
    EXPECT_EQ(t.height, 4u);
    EXPECT_EQ(t.sourceWidth, 5u);
    EXPECT_EQ(t.sourceHeight, 3u);
    ASSERT_EQ(t.levels.size(), 4u);
    const uint32_t sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.levels[i].width, sizes[i][0]);
        EXPECT_EQ(t.levels[i].height, sizes[i][1]);
        EXPECT_EQ(t.levels[i].bytes.size(), size_t(sizes[i][0]) * sizes[i][1] * 4);
    }
    // Each texel of a level is the rounded mean of the 2 x 2 above it.
    for (size_t i = 1; i < 4; ++i) {
        const QvD3DDecodedLevel& up = t.levels[i - 1];
        const QvD3DDecodedLevel& l = t.levels[i];
        // Once a side has reached 1 it is no longer halved, so only one texel is taken along it:
        // the step from 2 x 1 to 1 x 1 averages two texels, not four.
        const uint32_t sx = up.width > 1 ? 2 : 1, sy = up.height > 1 ? 2 : 1;
        for (uint32_t y = 0; y < l.height; ++y)
            for (uint32_t x = 0; x < l.width; ++x)
                for (int k = 0; k < 4; ++k) {
                    int sum = 0;
                    for (uint32_t j = 0; j < sy; ++j)
                        for (uint32_t q = 0; q < sx; ++q) sum += up.bytes[(y * sy + j) * up.pitch + (x * sx + q) * 4 + uint32_t(k)];
                    const int n = int(sx * sy);
                    // Adding n / 2 before dividing rounds halves up: a sum of 10 over four texels
                    // gives 12 / 4 = 3, and 7 over two gives 8 / 2 = 4.
                    ASSERT_EQ(l.bytes[y * l.pitch + x * 4 + uint32_t(k)], (sum + n / 2) / n) << i;
                }
    }
    // The same t is used again, which also shows that levels of the previous result do not remain.
    ASSERT_TRUE(Decode(bmp, t, 2));
    EXPECT_EQ(t.levels.size(), 2u);
    // A count beyond the chain is no error; it stops at 1 x 1 with four levels.
    ASSERT_TRUE(Decode(bmp, t, 30));
    EXPECT_EQ(t.levels.size(), 4u);
}

TEST(QvD3DTextureDecoder, KeepsDdsLevels) {
    // DXT1 8 x 8 with its three levels: kept as blocks, level by level.
    DdsSpec s;
    // The four levels are 8, 4, 2 and 1 texels wide. The first has 2 x 2 blocks of 8 bytes, 32 in
    // all; each smaller one still fills a whole block, hence 32 + 8 + 8 + 8.
    s.fourCC = 0x31545844u, s.width = 8, s.height = 8, s.levels = 4;
    const Bytes blocks = RandomBytes(32 + 8 + 8 + 8, 11);
    QvD3DDecodedTexture t;
    ASSERT_TRUE(Decode(DdsFile(s, blocks), t, 0));
    ASSERT_EQ(t.levels.size(), 4u);
    EXPECT_EQ(t.levels[0].bytes, Bytes(blocks.begin(), blocks.begin() + 32));
    // The pitch of kept blocks is one row of blocks: two blocks of 8 bytes, not a row of texels.
    EXPECT_EQ(t.levels[0].pitch, 16u);
    EXPECT_EQ(t.levels[1].bytes, Bytes(blocks.begin() + 32, blocks.begin() + 40));
    EXPECT_EQ(t.levels[3].width, 1u);
    // The requested count also limits levels that the file does contain.
    ASSERT_TRUE(Decode(DdsFile(s, blocks), t, 2));
    EXPECT_EQ(t.levels.size(), 2u);

    // Packed A8R8G8B8 with two of its levels in the file: both taken, the rest
    // built. Another layout (X1R5G5B5 masks) comes out as A8R8G8B8 too.
    DdsSpec p;
    p.width = 4, p.height = 4, p.levels = 2;
    const Bytes texels = RandomBytes(16 * 4 + 4 * 4, 12);
    ASSERT_TRUE(Decode(DdsFile(p, texels), t, 0));
    ASSERT_EQ(t.format, QVD3DFMT_A8R8G8B8);
    ASSERT_EQ(t.levels.size(), 3u);
    // These masks already describe the B, G, R, A byte order of the output, so both stored levels
    // must come through unchanged; only the 1 x 1 level is computed.
    EXPECT_EQ(t.levels[0].bytes, Bytes(texels.begin(), texels.begin() + 64));
    EXPECT_EQ(t.levels[1].bytes, Bytes(texels.begin() + 64, texels.end()));
    DdsSpec x;
    x.bitCount = 16, x.width = 2, x.height = 1;
    x.masks[0] = 0x7C00, x.masks[1] = 0x03E0, x.masks[2] = 0x001F, x.masks[3] = 0;
    // The two pixels are 0x7FFF and 0x7C00, low byte first: white and pure red. The alpha mask is
    // 0, so alpha must be 255.
    ASSERT_TRUE(Decode(DdsFile(x, {0xFF, 0x7F, 0x00, 0x7C}), t, 1));
    EXPECT_EQ(TexelOf(t, 0, 0), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(TexelOf(t, 1, 0), (std::vector<int>{255, 0, 0, 255}));
}

// Small valid files of each format, for the truncation sweep and the fuzz seeds.
std::vector<std::pair<std::string, Bytes>> SmallFiles() {
    // RefusesEveryTruncation cuts each of these at every length and expects a refusal, so a file
    // added here must need its last byte: trailing data that the decoder can do without would make
    // that test fail. The names become the file names of the seeds.
    std::vector<std::pair<std::string, Bytes>> files;
    DdsSpec dxt;
    dxt.fourCC = 0x35545844u, dxt.width = 8, dxt.height = 4, dxt.levels = 4;
    files.push_back({"dxt5.dds", DdsFile(dxt, RandomBytes(32 + 16 + 16 + 16, 1))});
    DdsSpec packed;
    // Three bytes per pixel with unpadded rows: 3 x 2 x 3 = 18 bytes.
    packed.width = 3, packed.height = 2, packed.bitCount = 24, packed.masks[3] = 0;
    files.push_back({"rgb.dds", DdsFile(packed, RandomBytes(18, 2))});
    files.push_back({"pal4.bmp", BmpFile(8, 3, 4, 0, BmpPalette(4), IndexRows(8, 3, 4, false, [](int x, int y) { return x ^ y; }))});
    files.push_back({"rle8.bmp", BmpFile(4, 2, 8, 1, BmpPalette(8), {3, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1})});
    files.push_back({"rle4.bmp", BmpFile(4, 2, 4, 2, BmpPalette(4), {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1})});
    Bytes map;
    for (int i = 0; i < 4; ++i) Append(map, {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
    files.push_back({"mapped.tga", TgaFile(9, 8, 3, 2, 0, map, 24, TgaRle({0, 0, 0, 1, 2, 3}, 1))});
    files.push_back({"rgba.tga", TgaFile(10, 32, 2, 2, 0x28, {}, 0, TgaRle(RandomBytes(16, 3), 4))});
    files.push_back({"colour.jpg", EngineWrite(qv_base::qvmWriteJpeg, Noise(8, 8, 4, false))});
    files.push_back({"grey.jpg", GreyJpeg(8, 8, 5)});
    return files;
}

TEST(QvD3DTextureDecoder, RefusesEveryTruncation) {
    DecoderLogCapture log;
    for (const auto& [name, file] : SmallFiles()) {
        QvD3DDecodedTexture t;
        // The uncut file has to decode first; otherwise the refusals below could come from a bad
        // sample and not from the cut. It also leaves t filled, so the first cut shows that a
        // refusal empties it.
        ASSERT_TRUE(Decode(file, t)) << name;
        // Starts at an empty input, for which data() may be null, and ends one byte short of the
        // whole file.
        for (size_t cut = 0; cut < file.size(); ++cut) {
            // Copied so the sanitizer sees any read past the shorter buffer.
            const Bytes shorter(file.begin(), file.begin() + long(cut));
            g_lastLog.clear();
            EXPECT_FALSE(Decode(shorter, t)) << name << " cut at " << cut;
            EXPECT_TRUE(t.levels.empty());
            EXPECT_NE(g_lastLog.find("refused"), std::string::npos) << name << " cut at " << cut;
        }
    }
}

TEST(QvD3DTextureDecoder, RefusesLyingHeaders) {
    DecoderLogCapture log;
    // reason is a part of the expected log text. It ties each file to the check meant to catch it,
    // so rewording a message in the decoder means changing it here too.
    struct Case { std::string name; Bytes file; const char* reason; };
    std::vector<Case> cases;
    DdsSpec huge;
    // 0x10000 x 0x10000 is 2^32 pixels, which becomes 0 in 32-bit arithmetic and would slip under
    // a cap computed that way.
    huge.fourCC = 0x31545844u, huge.width = 0x10000, huge.height = 0x10000;
    cases.push_back({"dds past the pixel cap", DdsFile(huge, RandomBytes(64, 1)), "pixel cap"});
    DdsSpec wrapping;
    // In 32 bits this product wraps to 1, and it is also too large for a signed 64-bit number, the
    // type of maxPixels.
    wrapping.width = 0xFFFFFFFFu, wrapping.height = 0xFFFFFFFFu;
    cases.push_back({"dds size that wraps", DdsFile(wrapping, RandomBytes(64, 1)), "pixel cap"});
    DdsSpec moreLevels;
    moreLevels.fourCC = 0x31545844u, moreLevels.width = 8, moreLevels.height = 8, moreLevels.levels = 4;
    // Carries only the 32 bytes of the first level, while four levels need 56.
    cases.push_back({"dds listing levels it lacks", DdsFile(moreLevels, RandomBytes(32, 1)), "levels its header lists"});
    DdsSpec cube;
    Bytes cubeFile = DdsFile(cube, RandomBytes(64, 1));
    Put32(cubeFile, 112, 0x200);
    cases.push_back({"dds cube map", cubeFile, "cube"});
    cases.push_back({"bmp width wraps", BmpFile(0x7FFFFFFF, 2, 24, 0, {}, RandomBytes(64, 2)), "pixel cap"});
    // Rows of 64 * 3 = 192 bytes times 64 make 12288 bytes, against the 64 supplied.
    cases.push_back({"bmp rows larger than the data", BmpFile(64, 64, 24, 0, {}, RandomBytes(64, 2)), "shorter than its pixel data"});
    Bytes palette = BmpFile(2, 2, 8, 0, BmpPalette(8), Bytes(8));
    // Offset 46 is the palette's colour count; an 8-bit picture can address only 256.
    Put32(palette, 46, 100000);
    cases.push_back({"bmp palette count", palette, "palette"});
    Bytes offset = BmpFile(2, 2, 24, 0, {}, Bytes(16));
    // So close to 2^32 that adding even a small size to it wraps in 32 bits.
    Put32(offset, 10, 0xFFFFFFF0u);
    cases.push_back({"bmp data offset", offset, "offset"});
    // Announces 200 literal pixels, but only two bytes follow.
    cases.push_back({"bmp rle past the end", BmpFile(4, 2, 8, 1, BmpPalette(8), {0, 200, 1, 2}), "literal past the end"});
    cases.push_back({"bmp rle without end", BmpFile(4, 2, 8, 1, BmpPalette(8), {2, 1, 0, 0}), "end marker"});
    cases.push_back({"bmp top-down rle", BmpFile(4, -2, 8, 1, BmpPalette(8), {0, 1}), "top-down"});
    cases.push_back({"tga past the cap", TgaFile(2, 24, 0xFFFF, 0xFFFF, 0, {}, 0, RandomBytes(64, 3)), "pixel cap"});
    // 0xFF is a run of 128 pixels, while the picture has four.
    cases.push_back({"tga rle past the last pixel", TgaFile(10, 24, 2, 2, 0, {}, 0, {0xFF, 1, 2, 3}), "past the last pixel"});
    // Six bytes make two map entries of 24 bits, so index 7 in the next line has no entry.
    Bytes map(6);
    cases.push_back({"tga index outside its map", TgaFile(1, 8, 2, 1, 0, map, 24, {0, 7}), "outside the map"});
    cases.push_back({"tga unknown type", TgaFile(4, 24, 2, 1, 0, {}, 0, RandomBytes(6, 4)), "image type"});
    // A JPEG whose frame header claims 60000 x 60000.
    Bytes jpg = EngineWrite(qv_base::qvmWriteJpeg, Noise(8, 8, 5, false));
    // Looks for the frame header marker (0xC0 baseline, 0xC2 progressive). After the two marker
    // bytes come two of length and one of precision, so height is at i + 5 and width at i + 7,
    // high byte first; 0xEA60 is 60000. The loop bound keeps i + 8 inside the file.
    for (size_t i = 0; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
            jpg[i + 5] = 0xEA, jpg[i + 6] = 0x60, jpg[i + 7] = 0xEA, jpg[i + 8] = 0x60;
            break;
        }
    cases.push_back({"jpeg past the cap", jpg, "pixel cap"});
    for (const Case& c : cases) {
        QvD3DDecodedTexture t;
        // Cleared for each case so that the reason found must come from this decode.
        g_lastLog.clear();
        EXPECT_FALSE(Decode(c.file, t)) << c.name;
        EXPECT_TRUE(t.levels.empty()) << c.name;
        EXPECT_NE(g_lastLog.find(c.reason), std::string::npos) << c.name << ": " << g_lastLog;
    }
    // The cap also holds after rounding up: 3 x 3 under a cap of 10 pixels is 4 x 4.
    QvD3DDecodedTexture t;
    // 9 pixels pass the cap of 10 as read, but the 4 x 4 texture has 16. The data is complete
    // (three rows of 12 bytes), so only the cap can refuse it.
    EXPECT_FALSE(Decode(BmpFile(3, 3, 24, 0, {}, Bytes(36)), t, 0, 10));
    EXPECT_NE(g_lastLog.find("rounded-up"), std::string::npos);
}

// Writes the small files as fuzz seeds into $QV_TEXTURE_SEEDS (run by hand:
// --gtest_also_run_disabled_tests --gtest_filter=*WriteFuzzSeeds).
TEST(QvD3DTextureDecoder, DISABLED_WriteFuzzSeeds) {
    // The directory must already exist, as fopen does not create it; files of the same name are
    // replaced. The DISABLED_ prefix makes GoogleTest skip this in normal runs, where the variable
    // need not be set.
    const char* dir = std::getenv("QV_TEXTURE_SEEDS");
    ASSERT_NE(dir, nullptr);
    for (const auto& [name, file] : SmallFiles()) {
        FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
}

}  // namespace
