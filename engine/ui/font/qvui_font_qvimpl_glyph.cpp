// The engine font's glyph cache and text drawing: cells, rasterising, layout,
// clipping, the per-page batches and their flush.
#include "qvui_font_qvimpl.h"

#include "qv_log.h"
#include "qvm_matrix.h"
#include "qvui_font_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui {

using qv_base::QV_LOG_ERRO;
using qv_base::QvVector3;

namespace {

// The colour stays white even where nothing is drawn, so filtering between an inked and a blank
// texel changes only the alpha and glyph edges pick up no dark fringe.
constexpr uint32_t CLEAR_TEXEL = 0x00FFFFFFu;   // white, alpha 0
constexpr double PAGE = double(UI_GLYPH_PAGE_SIZE);

uint32_t Texel(uint8_t alpha) { return (uint32_t(alpha) << 24) | 0x00FFFFFFu; }

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// coordinate.
int16_t Narrow(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// The rows of a bitmap top to bottom, whichever way FreeType stored them.
const uint8_t* BitmapRow(const FT_Bitmap& bitmap, int32_t row) {
    // A positive pitch means the top row comes first in memory.
    if (bitmap.pitch >= 0) return bitmap.buffer + size_t(row) * size_t(bitmap.pitch);
    // A negative pitch means the bottom row comes first: with 10 rows and a pitch of -4, row 0 is
    // at byte 36 and row 9 at byte 0.
    return bitmap.buffer + size_t(int32_t(bitmap.rows) - 1 - row) * size_t(-bitmap.pitch);
}

}  // namespace

// The span is a view of the page's own storage, not a copy, so its texels change as further glyphs
// are cached. An index out of range gives an empty span.
std::span<const uint32_t> QvUiFontImpl_Qv::GetPagePixels(int32_t page) const {
    if (page < 0 || page >= UI_GLYPH_PAGES) return {};
    return m_aPages[size_t(page)].pixels;
}

// Forgets which key lives in which cell but leaves the texels and m_iHighCell alone, so CacheGlyph
// can still tell that a cell is being reused. Batches must be flushed first: queued scene glyphs
// look their cell up by key, and queued quads point at cells that will be redrawn.
void QvUiFontImpl_Qv::ClearCache() {
    std::fill_n(m_pGlyphs.get(), UI_GLYPH_KEYS, SUiGlyph{});
    m_iLastCell = -1;
}

// ---- Cells --------------------------------------------------------------------

void QvUiFontImpl_Qv::CacheGlyph(int32_t key) {
    // Keys index a table of 16-bit values, so a key that was sign-extended from an int16_t is
    // brought back into range here.
    key &= 0xFFFF;
    if (m_pGlyphs[size_t(key)].byCached || m_iCapacity <= 0) return;
    int32_t cell = m_iLastCell + 1;
    if (cell >= m_iCapacity) {
        // Every cell is taken: draw what is pending, then start the table again.
        Flush();
        // Must follow the flush, and must precede the assignment of m_iLastCell below, because it
        // resets that to -1.
        ClearCache();
        cell = 0;
    }
    m_iLastCell = cell;
    const int32_t perPage = m_iCellsPerRow * m_iCellsPerRow;
    // Cells fill a page row by row, then move to the next page. With 8 cells per row a page holds
    // 64, so cell 75 is page 1, remainder 11, row 1, column 3.
    Page& target = m_aPages[size_t(cell / perPage)];
    // A cell drawn from before: quads the host holds may still show it.
    if (cell <= m_iHighCell) target.bHostOverwrite = true;
    // The highest cell ever used survives ClearCache; after a restart each cell up to it counts as
    // an overwrite.
    m_iHighCell = std::max(m_iHighCell, cell);
    SUiGlyph& glyph = m_pGlyphs[size_t(key)];
    // Set before rendering, so a character that fails is also remembered. It is tried and logged
    // once, not on each draw, until the table restarts.
    glyph.byCached = 1;
    glyph.byPage = uint8_t(cell / perPage);
    glyph.byRow = uint8_t((cell % perPage) / m_iCellsPerRow);
    glyph.byColumn = uint8_t((cell % perPage) % m_iCellsPerRow);
    glyph.byAdvance = 0;
    if (!RenderGlyph(key, glyph)) {
        // Shown as nothing, never as whatever the cell or FreeType's slot held before.
        ClearCell(glyph);
        glyph.byAdvance = 0;
    }
    // Has to run after the cell has its final texels, whether drawn or cleared, because AddQuad
    // trims by this box. A cleared cell gets an empty box and so produces no quad.
    MeasureInk(glyph);
    // Two flags because there are two consumers: UploadIfDirty clears bDirty for the device
    // texture, while FlushToHost clears bHostChanged. A page drawn by the host therefore still
    // uploads if the device later draws it.
    target.bDirty = true;
    target.bHostChanged = true;
}

void QvUiFontImpl_Qv::ClearCell(const SUiGlyph& glyph) {
    // A cell is not contiguous in memory: its rows are a whole page width apart, so it has to be
    // filled one row at a time.
    uint32_t* origin = m_aPages[glyph.byPage].pixels.data() +
                       size_t(glyph.byRow) * size_t(m_iCellSize) * UI_GLYPH_PAGE_SIZE +
                       size_t(glyph.byColumn) * size_t(m_iCellSize);
    for (int32_t row = 0; row < m_iCellSize; ++row)
        std::fill_n(origin + size_t(row) * UI_GLYPH_PAGE_SIZE, m_iCellSize, CLEAR_TEXEL);
}

// The inverse of the split in CacheGlyph: page 1, row 1, column 3 with 8 cells per row gives (1 *
// 8 + 1) * 8 + 3 = 75.
size_t QvUiFontImpl_Qv::CellIndex(const SUiGlyph& glyph) const {
    return (size_t(glyph.byPage) * size_t(m_iCellsPerRow) + glyph.byRow) * size_t(m_iCellsPerRow) + glyph.byColumn;
}

// Scans the cell for texels with any alpha and stores their bounds as half-open ranges: ink in
// columns 5 to 11 gives left 5, right 12. Rows are texture rows, and since the glyph is stored
// bottom row first, bottom is the smaller number.
void QvUiFontImpl_Qv::MeasureInk(const SUiGlyph& glyph) {
    const size_t index = CellIndex(glyph);
    if (index >= m_aInk.size()) return;
    const uint32_t* origin = m_aPages[glyph.byPage].pixels.data() +
                             size_t(glyph.byRow) * size_t(m_iCellSize) * UI_GLYPH_PAGE_SIZE +
                             size_t(glyph.byColumn) * size_t(m_iCellSize);
    // The bounds start inverted, so a cell without ink ends with right below left and keeps the
    // empty box.
    int32_t left = m_iCellSize, right = 0, bottom = m_iCellSize, top = 0;
    for (int32_t row = 0; row < m_iCellSize; ++row) {
        const uint32_t* texel = origin + size_t(row) * UI_GLYPH_PAGE_SIZE;
        for (int32_t x = 0; x < m_iCellSize; ++x) {
            if ((texel[x] >> 24) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            bottom = std::min(bottom, row);
            top = std::max(top, row + 1);
        }
    }
    SUiInkBox& ink = m_aInk[index];
    // Reset first, because the cell may still carry the box of the glyph that had it before.
    ink = SUiInkBox{};
    if (right > left) ink = SUiInkBox{uint16_t(left), uint16_t(right), uint16_t(bottom), uint16_t(top)};
}

SUiInkBox QvUiFontImpl_Qv::GetInkBox(int32_t key) const {
    const SUiGlyph& glyph = GetGlyph(key);
    const size_t index = CellIndex(glyph);
    // The cached flag is tested because the record of an uncached key still yields a cell index,
    // which may belong to another glyph.
    return glyph.byCached && index < m_aInk.size() ? m_aInk[index] : SUiInkBox{};
}

// Shrinks the quad to the screen pixels that can show ink and moves its texture coordinates by the
// same amount, so the picture does not shift. Returns false when there is nothing to draw, and
// true with the quad untouched when it cannot work out a trim.
bool QvUiFontImpl_Qv::TrimToInk(const SUiGlyph& glyph, const SUiLayoutRecord& record, SUiScreenQuad& quad) const {
    const size_t index = CellIndex(glyph);
    if (index >= m_aInk.size()) return true;
    const SUiInkBox& ink = m_aInk[index];
    if (ink.IsEmpty()) return false;
    const int32_t w = record.destWidth, h = record.destHeight;
    if (w <= 0 || h <= 0 || record.srcWidth <= 0 || record.srcHeight <= 0) return true;
    // Texels per screen pixel; a pixel is cut only when the texels it covers,
    // widened by one on each side for the filter's reach, hold no ink.
    constexpr double REACH = 1.0;
    // Above 1 when the glyph is shrunk on screen, below 1 when it is enlarged. The size check
    // before this keeps both divisors from being zero.
    const double ku = double(record.srcWidth) / w, kv = double(record.srcHeight) / h;
    const double srcX = record.srcX;
    // Column j covers texels srcX + [j, j + 1) * ku.
    const int32_t cutLeft = std::clamp(int32_t(std::floor((ink.left - REACH - srcX) / ku)), 0, w);
    // At scale 1 with srcX 0, ink in [5, 12) gives cutLeft 4 and keepTo 13, so 9 columns stay.
    // Rounding down on the left and up on the right errs towards keeping a pixel.
    const int32_t keepTo = std::clamp(int32_t(std::ceil((ink.right + REACH - srcX) / ku)), 0, w);
    // Row r (from the quad's top) covers texture rows top - [r + 1, r) * kv:
    // the quad's top edge shows the texture row srcY + srcHeight.
    const double top = double(record.srcY) + record.srcHeight;
    // At scale 1 with srcY 0 and srcHeight 32, ink rows [8, 26) give cutTop 32 - 1 - 26 = 5 and
    // keepDown 32 + 1 - 8 = 25, leaving 20 rows.
    const int32_t cutTop = std::clamp(int32_t(std::floor((top - REACH - ink.top) / kv)), 0, h);
    const int32_t keepDown = std::clamp(int32_t(std::ceil((top + REACH - ink.bottom) / kv)), 0, h);
    // The glyph has ink, but all of it lies in the part that clipping removed.
    if (keepTo <= cutLeft || keepDown <= cutTop) return false;
    // Both old coordinates are copied first, because each new edge is measured from the original
    // one and the fields are overwritten below.
    const double uLeft = quad.uLeft, vSecond = quad.vSecond;
    quad.x = uint16_t(quad.x + cutLeft);
    quad.width = uint16_t(keepTo - cutLeft);
    quad.uLeft = uLeft + cutLeft * ku / PAGE;
    quad.uRight = uLeft + keepTo * ku / PAGE;
    quad.y = uint16_t(quad.y + cutTop);
    quad.height = uint16_t(keepDown - cutTop);
    // Texture v falls as screen y grows, so cutting rows from the top lowers vSecond, the
    // coordinate of the quad's top edge.
    quad.vSecond = vSecond - cutTop * kv / PAGE;
    quad.vFirst = vSecond - keepDown * kv / PAGE;
    return true;
}

// Draws one character into the cell named by glyph and sets its advance. Each failure returns
// before any texel is written, so the cell still holds its old contents and the caller must clear
// it.
bool QvUiFontImpl_Qv::RenderGlyph(int32_t key, SUiGlyph& glyph) {
    FT_Face face = m_pFace ? m_pFace->face : nullptr;
    if (!face) return false;
    // Single-byte keys are used as the character code directly; only larger keys go through the
    // converter.
    uint32_t code = uint32_t(key);
    if (key > 0xFF) {
        // A double-byte character of the engine's code page, converted by the
        // engine's own converter (whatever the system's locale is).
        const char bytes[2] = {char(key & 0xFF), char(key >> 8)};
        uint8_t ucs2[4] = {};
        // A converted value of zero counts as a failure just like an error code.
        if (qv_base::qvAnsiToUcs2(bytes, 2, ucs2, sizeof ucs2) < 0 || (ucs2[0] | ucs2[1]) == 0) {
            qvuiFontLogf(QV_LOG_ERRO, "font '%s': character %02X %02X is not in the code page; not drawn\n",
                         m_strFontName.c_str(), key & 0xFF, key >> 8);
            return false;
        }
        // The converter's output is read low byte first.
        code = uint32_t(ucs2[0]) | (uint32_t(ucs2[1]) << 8);
    }
    // A space is never loaded from the font: it gets half the base size as its advance, 12 for a
    // base size of 24, capped to fit the byte.
    if (code == ' ') {
        glyph.byAdvance = uint8_t(std::min(m_iBaseSize / 2, 255));
        ClearCell(glyph);
        return true;
    }
    // A face keeps its transform between loads, so one set elsewhere would otherwise distort this
    // glyph.
    FT_Set_Transform(face, nullptr, nullptr);
    if (FT_Load_Char(face, code, FT_Int32(UI_GLYPH_LOAD_FLAGS)) != 0) {
        qvuiFontLogf(QV_LOG_ERRO, "font '%s': FreeType cannot load character U+%04X; not drawn\n",
                     m_strFontName.c_str(), code);
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    // A glyph without pixels passes in any mode, since there is nothing to convert. One with
    // pixels must be 1-bit or 8-bit, the two layouts the copy loop can read.
    if (bitmap.rows > 0 && bitmap.width > 0 && !mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        qvuiFontLogf(QV_LOG_ERRO, "font '%s': character U+%04X came in pixel mode %d; not drawn\n",
                     m_strFontName.c_str(), code, int(bitmap.pixel_mode));
        return false;
    }
    // FreeType gives the advance in 1/64 pixel, so 832 is 13 pixels. It is then raised to at least
    // the bitmap's width, because the advance is also the width of the drawn quad and a smaller
    // one would cut off the right side.
    int64_t advance = slot->advance.x >> 6;
    advance = std::max<int64_t>(advance, int64_t(bitmap.width));
    glyph.byAdvance = uint8_t(std::clamp<int64_t>(advance, 0, 255));

    // Rows: the baseline sits at cell x ascender / height from the cell's top.
    const int32_t cell = m_iCellSize;
    const FT_Size_Metrics& metrics = face->size->metrics;
    int64_t top = 0;
    // Worked in 1/64 pixel and rounded by the + 32. With a cell of 32, ascender 1600 and height
    // 2048, the baseline is at 1600, or 25 pixels; a bearing of 1152 leaves (1600 - 1152 + 32) >>
    // 6 = 7 blank rows above the glyph.
    if (metrics.height != 0)
        top = (int64_t(cell) * metrics.ascender * 64 / metrics.height - slot->metrics.horiBearingY + 32) >> 6;
    top = std::max<int64_t>(top, 0);
    const int32_t rows = int32_t(bitmap.rows);
    // Whatever the blank rows above and the bitmap leave over: 32 - 18 - 7 = 7 for an 18-row
    // glyph. It is zero when the bitmap already reaches the cell's end.
    const int64_t bottom = std::max<int64_t>(int64_t(cell) - rows - top, 0);

    const int32_t width = std::min(cell, int32_t(bitmap.width));
    int32_t leftPad = slot->bitmap_left;
    // A bearing that would start left of the cell or push the bitmap past its right side is
    // dropped, so the row written below is always exactly one cell wide.
    if (leftPad < 0 || leftPad + width > cell) leftPad = 0;
    const int32_t rightPad = std::max(cell - leftPad - width, 0);

    // The cell's first texture row holds the glyph's bottom row. A bitmap
    // taller than the cell loses its top rows rather than reaching into the
    // next cell.
    uint32_t* origin = m_aPages[glyph.byPage].pixels.data() +
                       size_t(glyph.byRow) * size_t(cell) * UI_GLYPH_PAGE_SIZE + size_t(glyph.byColumn) * size_t(cell);
    // One row counter runs through all three loops, so together they write each row of the cell
    // and leave no texel of an earlier glyph.
    int32_t textureRow = 0;
    for (int64_t i = 0; i < bottom && textureRow < cell; ++i, ++textureRow)
        std::fill_n(origin + size_t(textureRow) * UI_GLYPH_PAGE_SIZE, cell, CLEAR_TEXEL);
    for (int32_t row = rows - 1; row >= 0 && textureRow < cell; --row, ++textureRow) {
        uint32_t* out = origin + size_t(textureRow) * UI_GLYPH_PAGE_SIZE;
        const uint8_t* in = BitmapRow(bitmap, row);
        out = std::fill_n(out, leftPad, CLEAR_TEXEL);
        for (int32_t x = 0; x < width; ++x) {
            // One-bit rows hold the leftmost pixel in the highest bit: x = 10 is byte 1, mask
            // 0x20.
            const uint8_t alpha = mono ? ((in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : in[x];
            *out++ = Texel(alpha);
        }
        std::fill_n(out, rightPad, CLEAR_TEXEL);
    }
    for (; textureRow < cell; ++textureRow)
        std::fill_n(origin + size_t(textureRow) * UI_GLYPH_PAGE_SIZE, cell, CLEAR_TEXEL);
    return true;
}

// ---- Layout -------------------------------------------------------------------

SUiLayoutRecord QvUiFontImpl_Qv::ClipGlyph(int32_t key, int32_t x, int32_t y, int32_t size,
                                           const SUiTextRect& clip) {
    // Works out which part of a glyph placed at (x, y) falls inside clip, both as screen pixels
    // and as base-size texels. Clip edges are inclusive. A glyph wholly outside comes back with a
    // destination size of zero or less, which callers must test.
    const int32_t s = DrawSize(size);
    const int32_t a = GetCharWidth(key, s);
    // The drawn height is the cell's height, scaled by the ratio to the default size: a cell of 20
    // drawn at 32 with a default of 16 is 40 high.
    const int32_t e = s != m_iDefaultDrawSize && m_iDefaultDrawSize > 0
                          ? int32_t(double(s) / m_iDefaultDrawSize * m_iCellSize)
                          : m_iCellSize;
    const double toBase = double(m_iBaseSize) / s;
    int64_t srcX = 0, destX = x, srcY = 0, destY = y;
    if (x < clip.left) {
        // Pixels cut off on screen are converted to texels: at half the base size, 4 pixels skip 8
        // texels.
        srcX = int64_t(toBase * (clip.left - x));
        destX = clip.left;
    }
    // With x 10 and advance 12 the last column is 21. A right edge of 18 leaves 18 - 10 + 1 = 9
    // columns.
    const int64_t destWidth = int64_t(x) + a - 1 > clip.right ? clip.right - destX + 1 : int64_t(x) + a - destX;
    if (y < clip.top) {
        srcY = int64_t(toBase * (clip.top - y));
        destY = clip.top;
    }
    const int64_t destHeight = int64_t(y) + e - 1 > clip.bottom ? clip.bottom - destY + 1 : int64_t(y) + e - destY;
    const int64_t srcWidth = int64_t(m_iBaseSize) * destWidth / s;
    // Capped so that a glyph never samples beyond its own cell. For the flip below, take a cell of
    // 20 at scale 1: cutting 5 rows at the top gives 20 - 5 - 15 = 0, the lower 15 texture rows,
    // while cutting 5 at the bottom gives 20 - 0 - 15 = 5, the upper 15.
    const int64_t srcHeight = std::min<int64_t>(destHeight * m_iBaseSize / s, m_iCellSize);
    // Cells are stored bottom row first: a glyph cut at the top shows its lower rows.
    if (destWidth > 0 && destHeight > 0 && destHeight != e) srcY = m_iCellSize - srcY - srcHeight;

    SUiLayoutRecord record;
    // Keys above 0x7FFF turn negative here, so a reader of the record has to mask with 0xFFFF.
    record.key = int16_t(key);
    record.destX = Narrow(destX);
    record.destY = Narrow(destY);
    record.srcX = Narrow(srcX);
    record.srcY = Narrow(srcY);
    record.destWidth = Narrow(destWidth);
    record.destHeight = Narrow(destHeight);
    record.srcWidth = Narrow(srcWidth);
    record.srcHeight = Narrow(srcHeight);
    return record;
}

// Walks the text with a pen position and records each visible glyph in m_layout. Records hold
// keys, not cells, so they stay usable if caching a later character restarts the glyph table.
void QvUiFontImpl_Qv::LayoutText(const char* text, const SUiTextRect& clip, int32_t x0, int32_t y0, bool wrap,
                                 int32_t size, int32_t lineGap) {
    m_layout.clear();
    if (!text) return;
    const int32_t s = DrawSize(size);
    const int32_t length = int32_t(std::strlen(text));
    const char* end = text + length;
    const int32_t lineAdvance = s + lineGap;
    int32_t x = x0, y = y0, consumed = 0;
    for (const char* p = text; p < end;) {
        int32_t bytes = 1;
        const int32_t key = qvuiCharKey(p, end, bytes);
        if (key == '\n') {
            x = x0;
            y += lineAdvance;
            ++p;
            continue;
        }
        // The advance read next is only valid once the glyph is cached. This call may flush
        // pending batches.
        CacheGlyph(key);
        const int32_t a = Scaled(GetGlyph(key).byAdvance, s);
        const SUiLayoutRecord record = ClipGlyph(key, x, y, s, clip);
        // While wrapping, a glyph cut at the left or right is not shown.
        if (record.destWidth > 0 && record.destHeight > 0 && (!wrap || record.destWidth == a))
            m_layout.push_back(record);
        // The pen moves on when the glyph fits whole, or when it is cut or hidden but ends before
        // the right edge, as with text that starts left of the clip. Anything else has met the
        // right edge.
        if (record.destWidth == a || x + a < clip.right) {
            x += a;
            consumed += bytes;
            p += bytes;
            if (y >= clip.bottom || consumed >= length) break;
            continue;
        }
        // Without wrapping, the glyph cut at the right edge was already recorded and ends the
        // whole text, including lines after a later newline.
        if (!wrap) break;
        // The same character again at the start of the next line.
        x = x0;
        y += lineAdvance;
        // This also ends the loop for a glyph wider than the clip, which never fits and so never
        // moves p. It depends on the line advance being positive.
        if (y > clip.bottom) break;
    }
}

void QvUiFontImpl_Qv::AddQuad(int32_t key, uint32_t color, const SUiLayoutRecord& record) {
    // Cached again even after LayoutText, since a restart of the table during layout may have
    // dropped this glyph.
    CacheGlyph(key);
    if (m_iCapacity <= 0) return;
    const SUiGlyph& glyph = GetGlyph(key);
    SUiScreenQuad quad;
    quad.x = uint16_t(record.destX);
    quad.y = uint16_t(record.destY);
    // The depth is taken when the text is drawn, not at the flush, so texts batched together can
    // keep different depths.
    quad.depth = m_pHost ? m_pHost->GetDepth() : 0.0;
    quad.width = uint16_t(record.destWidth);
    quad.height = uint16_t(record.destHeight);
    quad.uLeft = (double(glyph.byColumn) * m_iCellSize + record.srcX) / PAGE;
    quad.vFirst = (double(glyph.byRow) * m_iCellSize + record.srcY) / PAGE;
    quad.uRight = quad.uLeft + record.srcWidth / PAGE;
    quad.vSecond = quad.vFirst + record.srcHeight / PAGE;
    quad.color = color;
    // Only the pixels that can show ink: the blank rows above and below a
    // glyph are most of its cell, and each would be blended for nothing.
    if (!TrimToInk(glyph, record, quad)) return;
    m_aPages[glyph.byPage].quads.push_back(quad);
}

SUiTextRect QvUiFontImpl_Qv::DefaultViewport() const {
    if (m_pHost) return m_pHost->GetViewport();
    // The edges are inclusive, so a width of 640 gives a right edge of 639.
    return {0, 0, m_pDevice->GetWidth() - 1, m_pDevice->GetHeight() - 1};
}

void QvUiFontImpl_Qv::DrawText(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap,
                               uint32_t align, bool underline, const SUiTextRect* clip, int32_t size) {
    DrawLaidOut(text, rect, color, wrap, align, underline, clip, size, nullptr, false);
}

void QvUiFontImpl_Qv::DrawKeptText(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap,
                                   uint32_t align, bool underline, const SUiTextRect* clip, int32_t size,
                                   SUiKeptTextMark* mark) {
    // Underlined text gets no mark: a line drawn from its mark returns early in DrawLaidOut,
    // before the underline would be drawn.
    DrawLaidOut(text, rect, color, wrap, align, underline, clip, size, underline ? nullptr : mark, true);
}

void QvUiFontImpl_Qv::DrawLaidOut(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap,
                                  uint32_t align, bool underline, const SUiTextRect* clip, int32_t size,
                                  SUiKeptTextMark* mark, bool keep) {
    m_layout.clear();   // what GetLayout shows is always this text's layout (empty when a mark drew it)
    if (!text || !*text || !m_pDevice || m_iCapacity <= 0) return;
    const int32_t s = DrawSize(size);
    // Negative edges are raised to 0 because quads store their position as unsigned 16-bit values.
    SUiTextRect limit = clip ? SUiTextRect{std::max(clip->left, 0), std::max(clip->top, 0), clip->right, clip->bottom}
                             : DefaultViewport();
    const SUiTextRect k = rect.Intersect(limit);
    // Everything the layout depends on besides the text and the font's glyphs.
    const KeptInputs inputs{rect.left, rect.top, rect.right, rect.bottom, k.left, k.top, k.right, k.bottom,
                            int32_t(align), s, wrap ? 1 : 0};
    // Tried before the text is measured or laid out, as skipping that work is the gain of a mark.
    if (mark && DrawMarkedLine(*mark, text, inputs, color)) return;
    const int32_t w = GetTextWidth(text, -1, s);
    const int32_t h = GetTextHeight(text, -1, s);
    int32_t x = rect.left, y = rect.top;
    // The low 16 bits align horizontally and the high 16 vertically. In a rectangle from 0 to 99,
    // a text 40 wide starts at 50 - 20 = 30 when centred and at 99 - 40 + 1 = 60 when
    // right-aligned.
    switch (align & 0xFFFF) {
    case UI_ALIGN_CENTER: x = (rect.right + rect.left + 1) / 2 - w / 2; break;
    case UI_ALIGN_RIGHT: x = rect.right - w + 1; break;
    default: break;   // LEFT, and codes without a meaning
    }
    switch (align >> 16) {
    case UI_ALIGN_VCENTER: y = (rect.bottom + rect.top + 1) / 2 - h / 2; break;
    case UI_ALIGN_BOTTOM: y = rect.bottom - s + 1; break;
    default: break;
    }
    if (k.right < k.left || k.bottom < k.top) return;   // nothing of it can show
    LayoutText(text, k, x, y, wrap, s);
    // If the kept path is not asked for or declines, the same layout goes into the ordinary
    // batches.
    if (!keep || !DrawKeptLine(color, mark, text, inputs)) {
        for (const SUiLayoutRecord& record : m_layout) AddQuad(record.key & 0xFFFF, color, record);
    }
    if (underline) DrawUnderline(x, y, w, h, k, color);
}

void QvUiFontImpl_Qv::DrawUnderline(int32_t x, int32_t y, int32_t width, int32_t height, const SUiTextRect& clip,
                                    uint32_t color) {
    const int32_t lineY = y + height;
    // The line lies in the row just under the text, so one row past the clip's bottom is allowed.
    // Text that exactly fills its clip, rows 0 to 15, still gets its line at row 16.
    if (lineY < clip.top || lineY - 1 > clip.bottom) return;
    int32_t from = x, to = x + width - 1;
    if (to < clip.left || from > clip.right) return;
    from = std::max(from, clip.left);
    to = std::min(to, clip.right);
    if (m_pHost) {
        m_pHost->DrawLine({from, lineY}, {to, lineY}, color);
        return;
    }
    struct LineVertex {
        float x, y, z, rhw;
        uint32_t color;
    };
    const LineVertex line[2] = {{float(from), float(lineY), 0, 1, color}, {float(to), float(lineY), 0, 1, color}};
    m_pDevice->SetShader(&m_lineState);
    m_pDevice->SetVertexFormat(qv_graph::QVG_VERTEX_SCREEN);
    m_pDevice->DrawPrimitive(qv_graph::QVGPT_LINELIST, line, 2, 1);
}

// ---- Scene text ---------------------------------------------------------------

void QvUiFontImpl_Qv::AddText3D(const char* text, const QvVector3& position, const QvVector3& right,
                                const QvVector3& down, uint32_t color, int32_t, int32_t, int32_t, int32_t,
                                int32_t size) {
    if (!text || m_iCapacity <= 0) return;
    // Normalised copies, so that the pen steps and glyph sizes are in world units whatever the
    // length of the caller's vectors.
    QvVector3 r = right, d = down, p = position;
    r.Normalize();
    d.Normalize();
    const char* end = text + std::strlen(text);
    for (const char* c = text; c < end;) {
        int32_t bytes = 1;
        const int32_t key = qvuiCharKey(c, end, bytes);
        c += bytes;
        CacheGlyph(key);
        const SUiGlyph& glyph = GetGlyph(key);
        if (glyph.byPage >= UI_GLYPH_PAGES) break;
        // Queued under the page by key; FlushSceneBatch looks the cell up again, which works
        // because the glyph stays cached until the batch is flushed.
        m_aPages[glyph.byPage].sceneGlyphs.push_back({key, p, r, d, color, size});
        p += r * float(Scaled(glyph.byAdvance, size));
    }
}

// Draws one glyph at once, without batching. Unlike AddText3D it does not normalise the
// directions, so their lengths scale the quad.
void QvUiFontImpl_Qv::DrawGlyph3D(int32_t key, const QvVector3& position, const QvVector3& right,
                                  const QvVector3& down, uint32_t color, int32_t size) {
    if (!m_pDevice || m_iCapacity <= 0) return;
    CacheGlyph(key);
    const SUiGlyph& glyph = GetGlyph(key);
    Page& page = m_aPages[glyph.byPage];
    const float s = float(size != 0 ? size : m_iBaseSize);
    const float w = float(GetCharWidth(key, size));
    // The small offsets keep the sampled area off neighbouring cells. The 0.002 cancels in tu1,
    // which lands on the column's start plus the advance, while tv1 ends 0.001 short of the cell's
    // edge.
    const float tu0 = float(m_iCellSize * glyph.byColumn / PAGE + 0.002);
    const float tv0 = float(m_iCellSize * glyph.byRow / PAGE + 0.001);
    const float tu1 = float(glyph.byAdvance / PAGE + tu0 - 0.002);
    const float tv1 = float(m_iCellSize / PAGE + tv0 - 0.002);
    const QvVector3 bottom = position + down * s;
    const QvVector3 corners[4] = {position, bottom, bottom + right * w, position + right * w};
    // The top corners take the larger v, since the cell's first texture row is the glyph's bottom.
    const float uv[4][2] = {{tu0, tv1}, {tu0, tv0}, {tu1, tv0}, {tu1, tv1}};
    SUiSceneVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {corners[i].x, corners[i].y, corners[i].z, color, uv[i][0], uv[i][1]};
    UploadIfDirty(page);
    if (page.renderState.aStages[0].iTexture == 0) return;
    const uint32_t format = m_pDevice->GetVertexFormat();
    m_pDevice->SetVertexFormat(UI_GLYPH_SCENE_FORMAT);
    m_pDevice->SetShader(&page.renderState);
    m_pDevice->DrawPrimitive(qv_graph::QVGPT_TRIANGLEFAN, vertices, 4, 2);
    m_pDevice->SetVertexFormat(format);
}

// ---- Flush --------------------------------------------------------------------

void QvUiFontImpl_Qv::UploadIfDirty(Page& page) {
    // Must be called before drawing with the page's texture; glyphs cached since the last upload
    // exist only in the page's pixels until then.
    if (!page.bDirty) return;
    if (page.renderState.aStages[0].iTexture != 0)
        (void)m_pDevice->UpdateDynamicTexture(page.renderState.aStages[0].iTexture, page.pixels.data());
    page.bDirty = false;
}

// Goes page by page, screen quads before scene glyphs, so the order across pages is not the order
// in which texts were drawn.
void QvUiFontImpl_Qv::Flush() {
    if (!m_pDevice) return;
    for (Page& page : m_aPages) {
        if (!page.quads.empty()) FlushScreenBatch(page);
        if (!page.sceneGlyphs.empty()) FlushSceneBatch(page);
    }
}

bool QvUiFontImpl_Qv::FlushToHost(Page& page) {
    // The same quads as below, as four corners each: the host draws them as
    // two triangles split along the same diagonal.
    m_screenVertices.clear();
    for (const SUiScreenQuad& q : page.quads) {
        // Edges are shifted by half a pixel: x 10 with width 8 spans 9.5 to 17.5, which puts the
        // whole coordinates 10 to 17 in the middle of their pixels.
        const float x0 = float(q.x) - 0.5f, y0 = float(q.y) - 0.5f;
        const float x1 = x0 + q.width, y1 = y0 + q.height, z = float(q.depth);
        const float uL = float(q.uLeft), uR = float(q.uRight), vF = float(q.vFirst), vS = float(q.vSecond);
        m_screenVertices.push_back({x0, y0, z, 1, q.color, uL, vS});
        m_screenVertices.push_back({x0, y1, z, 1, q.color, uL, vF});
        m_screenVertices.push_back({x1, y1, z, 1, q.color, uR, vF});
        m_screenVertices.push_back({x1, y0, z, 1, q.color, uR, vS});
    }
    SUiGlyphQuads quads;
    // The page's address tells the host which page the quads belong to. The vertices sit in a
    // scratch buffer that the next batch refills, so the pointer holds only for this call.
    quads.page = &page;
    quads.texels = page.pixels.data();
    quads.size = UI_GLYPH_PAGE_SIZE;
    quads.bChanged = page.bHostChanged;
    quads.bOverwrites = page.bHostOverwrite;
    quads.vertices = m_screenVertices.data();
    quads.quadCount = int32_t(page.quads.size());
    // On a refusal the quads and both flags stay as they were, so FlushScreenBatch can draw the
    // same batch through the device and the host is told of the changes next time.
    if (!m_pHost->DrawGlyphQuads(quads)) return false;
    page.quads.clear();
    page.bHostChanged = false;
    page.bHostOverwrite = false;
    return true;
}

void QvUiFontImpl_Qv::FlushScreenBatch(Page& page) {
    if (m_pHost && !page.pixels.empty() && FlushToHost(page)) return;
    m_screenVertices.clear();
    for (const SUiScreenQuad& q : page.quads) {
        const float x0 = float(q.x) - 0.5f, y0 = float(q.y) - 0.5f;
        const float x1 = x0 + q.width, y1 = y0 + q.height, z = float(q.depth);
        const float uL = float(q.uLeft), uR = float(q.uRight), vF = float(q.vFirst), vS = float(q.vSecond);
        // Six vertices per quad, as two triangles that share the diagonal from (x0, y0) to (x1,
        // y1).
        m_screenVertices.push_back({x0, y1, z, 1, q.color, uL, vF});
        m_screenVertices.push_back({x1, y1, z, 1, q.color, uR, vF});
        m_screenVertices.push_back({x0, y0, z, 1, q.color, uL, vS});
        m_screenVertices.push_back({x1, y0, z, 1, q.color, uR, vS});
        m_screenVertices.push_back({x0, y0, z, 1, q.color, uL, vS});
        m_screenVertices.push_back({x1, y1, z, 1, q.color, uR, vF});
    }
    // Emptied before the texture check, so a page without a texture drops its quads instead of
    // piling them up.
    page.quads.clear();
    UploadIfDirty(page);
    if (page.renderState.aStages[0].iTexture == 0) return;
    m_pDevice->SetVertexFormat(UI_GLYPH_SCREEN_FORMAT);
    m_pDevice->SetShader(&page.renderState);
    const int32_t count = int32_t(m_screenVertices.size());
    m_pDevice->DrawPrimitive(qv_graph::QVGPT_TRIANGLELIST, m_screenVertices.data(), count, count / 3);
}

void QvUiFontImpl_Qv::FlushSceneBatch(Page& page) {
    // The batched glyphs are still cached: a wrap of the table flushes every
    // batch before it clears the table.
    m_sceneVertices.clear();
    for (const SUiSceneGlyph& g : page.sceneGlyphs) {
        const SUiGlyph& glyph = GetGlyph(g.key);
        const int32_t size = g.size != 0 ? g.size : m_iBaseSize;
        const float w = float(Scaled(glyph.byAdvance, size));
        // p and q are the top left and right corners, d and e the bottom ones. The triangles p-d-e
        // and q-p-e share the diagonal p-e.
        const QvVector3 p = g.position, d = p + g.down * float(size);
        const QvVector3 q = p + g.right * w, e = d + g.right * w;
        const float tu0 = float(m_iCellSize * glyph.byColumn / PAGE + 0.002);
        const float tv0 = float(m_iCellSize * glyph.byRow / PAGE + 0.001);
        const float tu1 = float(glyph.byAdvance / PAGE + tu0 - 0.002);
        const float tv1 = float(m_iCellSize / PAGE + tv0 - 0.002);
        m_sceneVertices.push_back({p.x, p.y, p.z, g.color, tu0, tv1});
        m_sceneVertices.push_back({d.x, d.y, d.z, g.color, tu0, tv0});
        m_sceneVertices.push_back({e.x, e.y, e.z, g.color, tu1, tv0});
        m_sceneVertices.push_back({q.x, q.y, q.z, g.color, tu1, tv1});
        m_sceneVertices.push_back({p.x, p.y, p.z, g.color, tu0, tv1});
        m_sceneVertices.push_back({e.x, e.y, e.z, g.color, tu1, tv0});
    }
    page.sceneGlyphs.clear();
    UploadIfDirty(page);
    if (page.renderState.aStages[0].iTexture == 0) return;

    constexpr int32_t SAVED[4] = {qv_graph::QVGRS_ZENABLE, qv_graph::QVGRS_ZWRITEENABLE, qv_graph::QVGRS_CULLMODE,
                                  qv_graph::QVGRS_LIGHTING};
    uint32_t saved[4];
    // The states changed below are read first and put back after the draw, because this runs in
    // the middle of the caller's scene.
    for (int i = 0; i < 4; ++i) saved[i] = m_pDevice->GetRenderState(SAVED[i]);
    const uint32_t format = m_pDevice->GetVertexFormat();
    m_pDevice->SetRenderState(qv_graph::QVGRS_ZENABLE, 1);
    // Depth is tested but not written: nearer scenery hides the text, while the transparent parts
    // of a glyph's quad do not block what is drawn behind it later.
    m_pDevice->SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 0);
    m_pDevice->SetRenderState(qv_graph::QVGRS_LIGHTING, 0);
    m_pDevice->SetRenderState(qv_graph::QVGRS_CULLMODE, 1);
    m_pDevice->SetVertexFormat(UI_GLYPH_SCENE_FORMAT);
    qv_base::QvMatrix16 identity;
    identity.SetIdentity();
    // The vertices are already in world space. The world transform and the shader are not restored
    // afterwards, so later drawing has to set its own.
    m_pDevice->SetTransform(qv_graph::QVGTS_WORLD, &identity);
    m_pDevice->SetShader(&page.renderState);
    const int32_t count = int32_t(m_sceneVertices.size());
    m_pDevice->DrawPrimitive(qv_graph::QVGPT_TRIANGLELIST, m_sceneVertices.data(), count, count / 3);
    m_pDevice->SetVertexFormat(format);
    for (int i = 0; i < 4; ++i) m_pDevice->SetRenderState(SAVED[i], saved[i]);
}

}  // namespace ui
