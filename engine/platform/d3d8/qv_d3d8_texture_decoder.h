#pragma once
// The in-memory texture decoder of the device ("create texture from file in
// memory"): DDS, BMP, TGA and JPEG bytes become a texture description and its
// levels in the device's formats, ready to be uploaded level by level.
//  - Sides are rounded up to powers of two (the picture is resampled, nearest
//    texel); the original size is reported.
//  - A mip count of 0 asks for the full chain down to 1 x 1; missing levels are
//    box-filtered from the one above.
//  - DXT1, DXT3 and DXT5 with power-of-two sides keep their blocks (and the
//    file's mips); DXT2 and DXT4 are decoded (no premultiplied GL format) and
//    un-premultiplied to A8R8G8B8, as is every other input. Pictures without
//    alpha (JPEG, 24-bit BMP, ...) get alpha 255 so the alpha test keeps them.
// A broken file is refused with a logged reason; every size is computed in 64
// bits against a pixel cap and no byte past the input is read.
#include "qv_d3d8_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>


// The block-compressed formats (their four-character codes, as the device uses).
constexpr QvD3DFormat QVD3DFMT_DXT1 = QvD3DFormat(0x31545844u);
constexpr QvD3DFormat QVD3DFMT_DXT2 = QvD3DFormat(0x32545844u);
constexpr QvD3DFormat QVD3DFMT_DXT3 = QvD3DFormat(0x33545844u);
constexpr QvD3DFormat QVD3DFMT_DXT4 = QvD3DFormat(0x34545844u);
constexpr QvD3DFormat QVD3DFMT_DXT5 = QvD3DFormat(0x35545844u);

enum class QvD3DImageFileFormat : uint32_t { Bmp = 0, Jpg = 1, Tga = 2, Dds = 4 };

// One level: A8R8G8B8 rows (bytes B, G, R, A; pitch = width x 4, row 0 at the
// top) or the DXT blocks of ceil(w/4) x ceil(h/4) blocks (pitch = one block row).
struct QvD3DDecodedLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    std::vector<uint8_t> bytes;
};

struct QvD3DDecodedTexture {
    QvD3DFormat format = QVD3DFMT_UNKNOWN;
    uint32_t width = 0;   // level 0, a power of two
    uint32_t height = 0;
    uint32_t sourceWidth = 0;  // the file's own size
    uint32_t sourceHeight = 0;
    QvD3DImageFileFormat sourceFormat = QvD3DImageFileFormat::Bmp;
    std::vector<QvD3DDecodedLevel> levels;
};

struct QvD3DDecodeOptions {
    uint32_t mipLevels = 0;  // 0: the full chain
    // Largest picture accepted, in pixels, both as read and after rounding up.
    int64_t maxPixels = int64_t(4096) * 4096;
};

// Decodes bytes[0, size) into out (cleared first). False, with a logged
// reason, for a broken or unsupported file; out is then empty.
[[nodiscard]] bool qvD3DDecodeTexture(const void* bytes, size_t size, const QvD3DDecodeOptions& options,
                                      QvD3DDecodedTexture* out);


// Decodes one level of DXT1-5 blocks (size bytes, at least ceil(w/4) x ceil(h/4)
// blocks) into B, G, R, A bytes, row 0 at the top; premultiplied DXT2/4 are
// divided back by alpha. False (logged) when the blocks are short.
[[nodiscard]] bool qvD3DDecodeDxtLevel(const uint8_t* blocks, size_t size, QvD3DFormat format, uint32_t width,
                                       uint32_t height, std::vector<uint8_t>& bgra);
