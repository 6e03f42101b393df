#pragma once
// CFloatNumberPage: the one texture the floating numbers draw from when the
// atlas's texels can be read. It holds a strip for each ring slot, in which
// the slot's number has its glyph cells side by side as its glyph quads lie
// side by side, so that a run of its glyphs is one quad; and a copy of the whole atlas in a
// border of its wrapped texels, from which a number that cannot be a strip
// draws glyph by glyph with the samples the atlas itself would give. Every
// texel a strip's samples can reach outside its cells is blank (alpha 0).
// Strips are written here and reach the texture, as rectangles, when the
// frame uploads them. Main thread only.
#include <cstdint>
#include <vector>

namespace qv_graph {
class QvgTexture;
}

class CFloatNumberPage {
public:
    // The cells of a strip at most, and the least worth a page.
    static constexpr int32_t MAX_STRIP_GLYPHS = 8;
    static constexpr int32_t MIN_STRIP_GLYPHS = 4;
    static constexpr int32_t MAX_SIZE = 2048;

    // The atlas cell a strip place shows: its left and top texels, or a
    // negative left for a blank place.
    struct SCell {
        int32_t nLeft = -1, nTop = -1;
    };

    // Lays the page out for an atlas of width x height texels (0xAARRGGBB,
    // top row first) and `slots` strips of cells of cellWidth x cellHeight,
    // in the smallest square that holds them; false, with no page, when none
    // up to MAX_SIZE does. Makes no texture.
    bool Build(const uint32_t* atlas, int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight,
               int32_t slots);
    // Makes the texture and fills it whole; false, with no page left, when
    // the manager cannot keep 8 bits a channel.
    bool CreateTexture(qv_graph::QvgTexture& textures);
    // Drops the texture (through the manager when given) and the layout.
    void Release(qv_graph::QvgTexture* textures);

    // Writes a slot's strip: place j shows cells[j]; the rest of the strip is
    // blank. False, with nothing written, for a count over the capacity, a
    // slot out of range or a cell whose texels lie outside the atlas.
    bool WriteStrip(int32_t slot, const SCell* cells, int32_t count);
    // Sends the strips written since the last upload (the whole page when
    // the manager cannot take rectangles); false when the texture refuses.
    bool Upload(qv_graph::QvgTexture& textures);

    bool IsBuilt() const { return m_nSize > 0; }
    int32_t GetTexture() const { return m_nTexture; }
    int32_t GetSize() const { return m_nSize; }
    int32_t GetCellWidth() const { return m_nCellWidth; }
    int32_t GetCellHeight() const { return m_nCellHeight; }
    int32_t GetStripCapacity() const { return m_nCapacity; }
    // The page texel of a strip's texel (x from the strip's left, y from its top).
    int32_t StripX(int32_t slot, int32_t x) const { return (slot % m_nColumns) * m_nCapacity * m_nCellWidth + x; }
    int32_t StripY(int32_t slot, int32_t y) const { return (slot / m_nColumns) * m_nCellHeight + y; }
    // Page texture coordinates of atlas texture coordinates.
    float AtlasU(float u) const;
    float AtlasV(float v) const;
    // A texel as kept for the texture (0xAARRGGBB).
    uint32_t GetTexel(int32_t x, int32_t y) const { return m_vecTexels[size_t(y) * size_t(m_nSize) + size_t(x)]; }

private:
    std::vector<uint32_t> m_vecTexels;   // the strips and the atlas's copy
    std::vector<int32_t> m_vecDirty;   // slots written since the last upload
    int32_t m_nAtlasWidth = 0, m_nAtlasHeight = 0;
    int32_t m_nAtlasLeft = 0, m_nAtlasTop = 0;   // the copy's first texel (inside its border)
    int32_t m_nCellWidth = 0, m_nCellHeight = 0;
    int32_t m_nCapacity = 0, m_nColumns = 0, m_nSlots = 0;
    int32_t m_nSize = 0;
    int32_t m_nTexture = 0;
    bool m_bWhole = false;   // the texture has not been filled whole yet
};
