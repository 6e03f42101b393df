// Textures of the device layer kept in system memory, level by level, in
// their own format.
#include "qv_d3d8_texture_decoder.h"
#include "qvg_texture_dev.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qv_graph_dx8 {
namespace {

// One mip level. pitch is the bytes of a row of texels, or of a row of 4 x 4 blocks for DXT, and
// bytes holds pitch times the number of such rows. locked covers the whole level, even when only a
// rectangle was asked for.
struct MemoryLevel {
    uint32_t width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;
};

// What the opaque void* handles point at. The layer's methods cast them back without a check, so a
// handle must come from CreateTexture and not yet be released.
struct MemoryTexture {
    QvD3DFormat format = QVD3DFMT_UNKNOWN;
    uint32_t usage = 0;
    QvD3DPool pool = QVD3DPOOL_MANAGED;
    std::vector<MemoryLevel> levels;
};

bool IsDxt(QvD3DFormat f) {
    return f == QVD3DFMT_DXT1 || f == QVD3DFMT_DXT2 || f == QVD3DFMT_DXT3 || f == QVD3DFMT_DXT4 ||
           f == QVD3DFMT_DXT5;
}

// 0 means the format has no whole-texel size here. That includes DXT, so callers that accept DXT
// test IsDxt first.
uint32_t TexelBytes(QvD3DFormat f) {
    switch (uint32_t(f)) {
    case QVD3DFMT_A8R8G8B8:
    case QVD3DFMT_X8R8G8B8:
    case uint32_t(QVG_D3DFMT_X8L8V8U8): return 4;
    case QVD3DFMT_R8G8B8: return 3;
    case QVD3DFMT_R5G6B5:
    case QVD3DFMT_X1R5G5B5:
    case QVD3DFMT_A1R5G5B5:
    case QVD3DFMT_A4R4G4B4:
    case uint32_t(QVG_D3DFMT_X4R4G4B4):
    case uint32_t(QVG_D3DFMT_V8U8):
    case uint32_t(QVG_D3DFMT_L6V5U5): return 2;
    default: return 0;
    }
}

}  // namespace

uint32_t qvgFormatRowBytes(QvD3DFormat format, uint32_t width) {
    // Partial blocks count as whole ones: a DXT1 row 5 texels wide takes (5 + 3) / 4 = 2 blocks,
    // 16 bytes.
    if (IsDxt(format)) return ((width + 3) / 4) * (format == QVD3DFMT_DXT1 ? 8u : 16u);
    return width * TexelBytes(format);
}

uint32_t qvgFormatRows(QvD3DFormat format, uint32_t height) {
    if (IsDxt(format)) return (height + 3) / 4;
    return TexelBytes(format) ? height : 0;
}

bool QvgTextureLayerMemory::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, QvD3DFormat format,
                                          uint32_t usage, QvD3DPool pool, void** texture) {
    *texture = nullptr;
    // The row size of a single texel is 0 just for formats the table above does not know, as even
    // one DXT texel takes a full block.
    if (m_bRefuse || width == 0 || height == 0 || width > 4096 || height > 4096 || qvgFormatRowBytes(format, 1) == 0)
        return false;
    uint32_t full = 1;
    // Counts the halvings of the longer side down to 1: 256 x 64 gives 8 halvings, so 9 levels.
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1) ++full;
    // 0 asks for the full chain, and a larger request is cut to it.
    if (levels == 0 || levels > full) levels = full;
    auto* t = new MemoryTexture;
    t->format = format;
    t->usage = usage;
    t->pool = pool;
    t->levels.resize(levels);
    for (uint32_t l = 0; l < levels; ++l) {
        MemoryLevel& level = t->levels[l];
        // The shorter side reaches 0 before the longer one does, so it is held at 1: level 7 of
        // 256 x 64 is 2 x 1.
        level.width = std::max(1u, width >> l);
        level.height = std::max(1u, height >> l);
        level.pitch = qvgFormatRowBytes(format, level.width);
        level.bytes.assign(size_t(level.pitch) * qvgFormatRows(format, level.height), 0);
        m_qwBytes += level.bytes.size();
    }
    ++m_dwLive;
    *texture = t;
    return true;
}

uint32_t QvgTextureLayerMemory::GetLevelCount(void* texture) {
    return texture ? uint32_t(static_cast<MemoryTexture*>(texture)->levels.size()) : 0;
}

bool QvgTextureLayerMemory::LockLevel(void* texture, uint32_t level, uint32_t flags, uint8_t** bits, int32_t* pitch,
                                      uint32_t* width, uint32_t* height) {
    (void)flags;
    auto* t = static_cast<MemoryTexture*>(texture);
    // A level takes one lock at a time; a second request fails until UnlockLevel.
    if (!t || level >= t->levels.size() || t->levels[level].locked) return false;
    MemoryLevel& l = t->levels[level];
    l.locked = true;
    *bits = l.bytes.data();
    *pitch = int32_t(l.pitch);
    if (width) *width = l.width;
    if (height) *height = l.height;
    return true;
}

bool QvgTextureLayerMemory::UnlockLevel(void* texture, uint32_t level) {
    auto* t = static_cast<MemoryTexture*>(texture);
    if (!t || level >= t->levels.size() || !t->levels[level].locked) return false;
    t->levels[level].locked = false;
    return true;
}

bool QvgTextureLayerMemory::LockLevelRect(void* texture, uint32_t level, int32_t x, int32_t y, int32_t width,
                                          int32_t height, uint32_t flags, uint8_t** bits, int32_t* pitch) {
    auto* t = static_cast<MemoryTexture*>(texture);
    // DXT is refused because the offset below counts single texels, which blocks do not have.
    if (!t || level >= t->levels.size() || IsDxt(t->format)) return false;
    const MemoryLevel& l = t->levels[level];
    // The sums are made in 64 bits so that a large x plus width cannot overflow and pass the test.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > l.width || int64_t(y) + height > l.height)
        return false;
    uint8_t* whole = nullptr;
    // The pitch stays that of the full level. With 4-byte texels and a pitch of 64, x 3 and y 2
    // start at byte 2 * 64 + 3 * 4 = 140.
    if (!LockLevel(texture, level, flags, &whole, pitch, nullptr, nullptr)) return false;
    *bits = whole + size_t(y) * l.pitch + size_t(x) * TexelBytes(t->format);
    return true;
}

bool QvgTextureLayerMemory::CopyLevel(void* from, void* to) {
    auto* a = static_cast<MemoryTexture*>(from);
    auto* b = static_cast<MemoryTexture*>(to);
    if (!a || !b || a->levels.empty() || b->levels.empty() || a->format != b->format ||
        a->levels[0].bytes.size() != b->levels[0].bytes.size())
        return false;
    b->levels[0].bytes = a->levels[0].bytes;
    return true;
}

void QvgTextureLayerMemory::Release(void* texture) {
    auto* t = static_cast<MemoryTexture*>(texture);
    if (!t) return;
    // Unbinds the texture from every stage that holds it, so GetBound cannot return a freed
    // pointer.
    for (void*& bound : m_apBound)
        if (bound == t) bound = nullptr;
    for (const MemoryLevel& level : t->levels) m_qwBytes -= level.bytes.size();
    --m_dwLive;
    delete t;
}

bool QvgTextureLayerMemory::SetTexture(uint32_t stage, void* texture) {
    if (stage >= 8) return false;
    // Stores the pointer without taking ownership; null empties the stage.
    m_apBound[stage] = texture;
    return true;
}

QvD3DFormat QvgTextureLayerMemory::GetFormat(void* texture) {
    return texture ? static_cast<MemoryTexture*>(texture)->format : QVD3DFMT_UNKNOWN;
}

const uint8_t* QvgTextureLayerMemory::GetLevelBytes(void* texture, uint32_t level, uint32_t* size) {
    auto* t = static_cast<MemoryTexture*>(texture);
    // On failure size is left unwritten. The returned bytes stay owned by the texture and end with
    // its Release.
    if (!t || level >= t->levels.size()) return nullptr;
    if (size) *size = uint32_t(t->levels[level].bytes.size());
    return t->levels[level].bytes.data();
}

}  // namespace qv_graph_dx8
