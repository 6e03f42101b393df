#include "float_number_page.h"

#include "qv_d3d8_types.h"
#include "qvg_texture.h"

#include <algorithm>

// Layout of a page of size S: the strips from the top left, `m_nColumns` to
// a row of S, each a row of cells; under them a blank row, then the atlas
// copy with its one-texel border of wrapped texels from column 1, then a
// blank row and column. The texture repeats, so the samples beyond any edge
// of a strip read blank texels: the page's last row and column, the gutters,
// or another strip's blank edge.
bool CFloatNumberPage::Build(const uint32_t* atlas, int32_t width, int32_t height, int32_t cellWidth,
                             int32_t cellHeight, int32_t slots) {
    Release(nullptr);
    if (atlas == nullptr || width <= 0 || height <= 0 || cellWidth <= 0 || cellHeight <= 0 || slots <= 0 ||
        width > MAX_SIZE || height > MAX_SIZE || cellWidth > MAX_SIZE || cellHeight > MAX_SIZE)
        return false;
    for (int32_t size = 256; size <= MAX_SIZE && m_nSize == 0; size *= 2)
        for (int32_t capacity = MAX_STRIP_GLYPHS; capacity >= MIN_STRIP_GLYPHS; --capacity) {
            const int64_t stripWidth = int64_t(capacity) * cellWidth;
            if (stripWidth > size) continue;
            const int64_t columns = size / stripWidth;
            const int64_t stripsHeight = (slots + columns - 1) / columns * cellHeight;
            if (int64_t(width) + 4 > size || stripsHeight + height + 4 > size) continue;
            m_nSize = size;
            m_nCapacity = capacity;
            m_nColumns = int32_t(columns);
            m_nAtlasLeft = 2;
            m_nAtlasTop = int32_t(stripsHeight) + 2;
            break;
        }
    if (m_nSize == 0) return false;
    m_nAtlasWidth = width, m_nAtlasHeight = height;
    m_nCellWidth = cellWidth, m_nCellHeight = cellHeight;
    m_nSlots = slots;
    m_vecTexels.assign(size_t(m_nSize) * size_t(m_nSize), 0u);
    for (int32_t y = -1; y <= height; ++y)
        for (int32_t x = -1; x <= width; ++x) {
            const int32_t ax = (x + width) % width, ay = (y + height) % height;
            m_vecTexels[size_t(m_nAtlasTop + y) * size_t(m_nSize) + size_t(m_nAtlasLeft + x)] =
                atlas[size_t(ay) * size_t(width) + size_t(ax)];
        }
    m_vecDirty.reserve(size_t(slots));
    m_bWhole = true;
    return true;
}

bool CFloatNumberPage::CreateTexture(qv_graph::QvgTexture& textures) {
    if (!IsBuilt()) return false;
    m_nTexture = textures.CreateDynamicTexture(m_nSize, m_nSize, true);
    // Fewer bits a channel would not give the atlas's pixels.
    if (m_nTexture == 0 || textures.GetTextureFormat(m_nTexture) != QVD3DFMT_A8R8G8B8 || !Upload(textures)) {
        Release(&textures);
        return false;
    }
    return true;
}

void CFloatNumberPage::Release(qv_graph::QvgTexture* textures) {
    if (textures != nullptr && m_nTexture != 0) (void)textures->ReleaseTexture(m_nTexture);
    *this = CFloatNumberPage{};
}

bool CFloatNumberPage::WriteStrip(int32_t slot, const SCell* cells, int32_t count) {
    if (!IsBuilt() || slot < 0 || slot >= m_nSlots || count < 0 || count > m_nCapacity) return false;
    for (int32_t j = 0; j < count; ++j)
        if (cells[j].nLeft >= 0 && (cells[j].nTop < 0 || cells[j].nLeft + m_nCellWidth > m_nAtlasWidth ||
                                    cells[j].nTop + m_nCellHeight > m_nAtlasHeight))
            return false;
    const size_t pitch = size_t(m_nSize);
    for (int32_t y = 0; y < m_nCellHeight; ++y) {
        uint32_t* row = &m_vecTexels[size_t(StripY(slot, y)) * pitch + size_t(StripX(slot, 0))];
        std::fill_n(row, size_t(m_nCapacity) * size_t(m_nCellWidth), 0u);
        for (int32_t j = 0; j < count; ++j) {
            if (cells[j].nLeft < 0) continue;
            // From the page's own copy of the atlas, below the strips.
            const uint32_t* from = &m_vecTexels[size_t(m_nAtlasTop + cells[j].nTop + y) * pitch +
                                                size_t(m_nAtlasLeft + cells[j].nLeft)];
            std::copy_n(from, size_t(m_nCellWidth), row + size_t(j) * size_t(m_nCellWidth));
        }
    }
    if (std::find(m_vecDirty.begin(), m_vecDirty.end(), slot) == m_vecDirty.end()) m_vecDirty.push_back(slot);
    return true;
}

bool CFloatNumberPage::Upload(qv_graph::QvgTexture& textures) {
    if (m_nTexture == 0) return false;
    bool whole = m_bWhole;
    const int32_t stripWidth = m_nCapacity * m_nCellWidth;
    for (size_t i = 0; i < m_vecDirty.size() && !whole; ++i) {
        const int32_t slot = m_vecDirty[i];
        const int32_t x = StripX(slot, 0), y = StripY(slot, 0);
        whole = !textures.UpdateDynamicTextureRect(m_nTexture, x, y, stripWidth, m_nCellHeight,
                                                   &m_vecTexels[size_t(y) * size_t(m_nSize) + size_t(x)], m_nSize);
    }
    if (whole && !textures.UpdateDynamicTexture(m_nTexture, m_vecTexels.data())) return false;
    m_bWhole = false;
    m_vecDirty.clear();
    return true;
}

float CFloatNumberPage::AtlasU(float u) const {
    return (u * float(m_nAtlasWidth) + float(m_nAtlasLeft)) / float(m_nSize);
}

float CFloatNumberPage::AtlasV(float v) const {
    return (v * float(m_nAtlasHeight) + float(m_nAtlasTop)) / float(m_nSize);
}
