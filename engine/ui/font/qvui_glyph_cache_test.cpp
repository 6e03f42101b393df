// The engine font's glyph cache: cell pixels against FreeType's own bitmaps,
// the table's wrap at capacity, glyphs that cannot be loaded, clipping, layout,
// alignment, underline and the batches' flush on a recording device.
#include "qvui_font_qvimpl.h"
#include "qvui_font_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ui_test {
namespace {

using ui::SUiLayoutRecord;
using ui::SUiTextRect;

// The texel alpha of cell row `row` counted from the cell's top.
uint8_t CellAlpha(const ui::QvUiFontImpl_Qv& font, int32_t key, int32_t row, int32_t column) {
    // GetGlyph only looks up where the key's cell lies, so callers cache the glyph before reading
    // its alpha here.
    const ui::SUiGlyph& glyph = font.GetGlyph(key);
    const int32_t cell = font.GetCellSize();
    const auto pixels = font.GetPagePixels(glyph.byPage);
    // With 16-pixel cells and byRow 1, row 0 maps to texel row 16 + 15 = 31 and row 15 to texel
    // row 16.
    const size_t texelRow = size_t(glyph.byRow) * cell + size_t(cell - 1 - row);   // stored bottom row first
    // Each texel is 32 bits with alpha in the top byte, so the shift by 24 drops the colour and
    // leaves the coverage.
    return uint8_t(pixels[texelRow * ui::UI_GLYPH_PAGE_SIZE + size_t(glyph.byColumn) * cell + column] >> 24);
}

// Renders each character twice, once through the font's cache and once through a separate FreeType
// face, and compares the two cells pixel by pixel.
TEST_F(FontTest, CellsHoldFreeTypesBitmaps) {
    ui::QvUiFontImpl_Qv* latin = AddFile("latin", "font/latin.ttf", 16);
    ui::QvUiFontImpl_Qv* cjk = AddFile("cjk", "font/cjk.ttc", 14);
    ASSERT_TRUE(latin && cjk);
    // The sizes must match those given to AddFile, 16 and 14, or the two bitmaps would differ for
    // reasons unrelated to the cache.
    DirectFace latinFace(LATIN_FILE, 16), cjkFace(CJK_FILE, 14);
    struct Case {
        ui::QvUiFontImpl_Qv* font;
        const DirectFace* face;
        // The key selects the glyph in the font, the code selects it in the FreeType face. They
        // are equal for ASCII; for a double-byte character the key is built from its GBK bytes and
        // the code is its Unicode value.
        int32_t key;
        uint32_t code;
    };
    const Case cases[] = {
        {latin, &latinFace, 'A', 'A'},   {latin, &latinFace, 'g', 'g'},   {latin, &latinFace, 'j', 'j'},
        {latin, &latinFace, 'W', 'W'},   {latin, &latinFace, '@', '@'},   {cjk, &cjkFace, 'Q', 'Q'},
        {cjk, &cjkFace, KeyOf(GBK_ZHONG), 0x4E2D}, {cjk, &cjkFace, KeyOf(GBK_WEN), 0x6587},
        {cjk, &cjkFace, KeyOf(GBK_WU), UnicodeOf(GBK_WU)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        // Must come before the reads below, which look at the cell this call fills.
        c.font->CacheGlyph(c.key);
        const DirectGlyph g = c.face->Load(c.code);
        // An empty reference bitmap would make the comparison meaningless, so the case stops here.
        ASSERT_GT(g.rows, 0);
        EXPECT_EQ(c.font->GetGlyph(c.key).byAdvance, g.advance);
        const int32_t cell = c.font->GetCellSize();
        const std::vector<uint8_t> expected = ExpectedCell(g, cell);
        // Counting the differences gives one failure per glyph instead of up to 256 for a 16-pixel
        // cell. The lit count rules out a match between two blank cells.
        int wrong = 0, lit = 0;
        for (int32_t row = 0; row < cell; ++row)
            for (int32_t x = 0; x < cell; ++x) {
                lit += CellAlpha(*c.font, c.key, row, x) > 0;
                wrong += CellAlpha(*c.font, c.key, row, x) != expected[size_t(row) * cell + x];
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(lit, 0);
        // Texels are white: the colour comes from the vertices.
        const auto pixels = c.font->GetPagePixels(c.font->GetGlyph(c.key).byPage);
        EXPECT_EQ(pixels[0] & 0x00FFFFFFu, 0x00FFFFFFu);
    }
    // The space has half the size as advance and an empty cell.
    latin->CacheGlyph(' ');
    // Half of the font size 16.
    EXPECT_EQ(latin->GetGlyph(' ').byAdvance, 8);
    for (int32_t row = 0; row < 16; ++row)
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(CellAlpha(*latin, ' ', row, x), 0);
}

// A page is 256 texels wide, so 16-pixel cells give 16 x 16 = 256 cells a page and 1024 over four
// pages. The 1025th glyph is the first that finds no free cell.
TEST_F(FontTest, FullTableFlushesAndRestartsAtTheFirstCell) {
    ui::QvUiFontImpl_Qv* font = AddFile("cjk", "font/cjk.ttc", 16);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetCellSize(), 16);
    ASSERT_EQ(font->GetCapacity(), 1024);
    // 1024 distinct GB2312 characters fill the four pages in order.
    std::vector<int32_t> keys;
    // A key holds the lead byte in its low byte and the trail byte above it. Each lead byte gives
    // 94 trail bytes, 0xA1 to 0xFE, so 1025 keys need ten full lead bytes (940 keys) and 85 keys
    // of an eleventh.
    for (int lead = 0xB0; keys.size() < 1025; ++lead)
        for (int trail = 0xA1; trail <= 0xFE && keys.size() < 1025; ++trail) keys.push_back(lead | (trail << 8));
    for (size_t i = 0; i < 1024; ++i) font->CacheGlyph(keys[i]);
    // Cells are numbered from 0, so the 1024th glyph sits in cell 1023: page 3, row 15, column 15.
    EXPECT_EQ(font->GetLastCell(), 1023);
    const ui::SUiGlyph& last = font->GetGlyph(keys[1023]);
    EXPECT_EQ(last.byPage, 3);
    EXPECT_EQ(last.byRow, 15);
    EXPECT_EQ(last.byColumn, 15);
    // Cell 257 = 1 * 256 + 0 * 16 + 1, hence page 1, row 0, column 1. Cells advance along a row
    // first, then down the page, then to the next page.
    const ui::SUiGlyph& second = font->GetGlyph(keys[257]);
    EXPECT_EQ(second.byPage, 1);
    EXPECT_EQ(second.byRow, 0);
    EXPECT_EQ(second.byColumn, 1);

    // Text pending in a batch is drawn before the table starts again.
    const std::string pending = std::string(1, char(keys[5] & 0xFF)) + char(keys[5] >> 8);
    // keys[5] is still in the table, so this takes no new cell and only queues a quad. That quad
    // points at texels of page 0, the page the restart writes to first.
    font->DrawText(pending.c_str(), {0, 0, 100, 30}, 0xFFFFFFFF, false, 0, false, nullptr, 0);
    ASSERT_EQ(font->GetQuadCount(0), 1u);
    // Forgets earlier device calls, so the draw counted below can only come from CacheGlyph.
    device.ClearCalls();
    // No cell is left for this key. The queued quad has to be drawn first, because afterwards its
    // texture coordinates may show another character.
    font->CacheGlyph(keys[1024]);
    EXPECT_EQ(device.CallsNamed("DrawPrimitive").size(), 1u);
    EXPECT_EQ(font->GetQuadCount(0), 0u);
    EXPECT_EQ(font->GetLastCell(), 0);
    const ui::SUiGlyph& wrapped = font->GetGlyph(keys[1024]);
    // The new glyph is the first of the restarted table and takes page 0, row 0, column 0.
    EXPECT_TRUE(wrapped.byCached);
    EXPECT_EQ(wrapped.byPage, 0);
    EXPECT_EQ(wrapped.byRow, 0);
    EXPECT_EQ(wrapped.byColumn, 0);
    // keys[0] used to own cell 0. Were it still marked as cached, text using it would show the
    // picture of keys[1024].
    EXPECT_FALSE(font->GetGlyph(keys[0]).byCached);
}

TEST_F(FontTest, UnloadableGlyphIsSkippedOnceWithoutAStaleCell) {
    ui::QvUiFontImpl_Qv* font = AddFile("cjk", "font/cjk.ttc", 16);
    ASSERT_NE(font, nullptr);
    // Leaves ink in cell 0, and ClearCache then restarts the numbering, so the bad key below lands
    // on the cell that held the M.
    font->CacheGlyph('M');   // cell 0 now holds a glyph
    font->ClearCache();
    log.Recorder().Clear();
    // The lead byte is the low byte again, which makes the key 0x7F81.
    const int32_t bad = 0x81 | (0x7F << 8);   // a lead byte with a trail byte the code page lacks
    // Measuring a character caches it first. The failed load yields width 0 but still takes cell
    // 0, as the next check shows.
    EXPECT_EQ(font->GetCharWidth(bad, 0), 0);
    EXPECT_EQ(font->GetLastCell(), 0);
    for (int32_t row = 0; row < 16; ++row)
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(CellAlpha(*font, bad, row, x), 0) << row << "," << x;
    // One message for the first attempt. The count must stay at 1 after the text below, which
    // holds the same character twice: the failure is remembered and the load is not tried again.
    EXPECT_EQ(log.Recorder().Count("not in the code page"), 1) << log.Text();
    EXPECT_EQ(font->GetTextWidth("\x81\x7F\x81\x7F", -1, 0), 0);
    EXPECT_EQ(log.Recorder().Count("not in the code page"), 1);
}

// ClipGlyph cuts one glyph to a clip rectangle and returns two areas: where it goes on the screen,
// in drawn pixels, and which part of the cell it shows, in pixels of the font's own size.
TEST_F(FontTest, ClipGlyphCutsInBaseSizeUnits) {
    ui::QvUiFontImpl_Qv* font = AddFile("F", "font/latin.ttf", 16);
    ASSERT_NE(font, nullptr);
    // Size 0 means the font's own size, 16 here, so the second width is that of a W drawn at half
    // size.
    const int32_t a = font->GetCharWidth('W', 0), half = font->GetCharWidth('W', 8);
    struct Case {
        const char* what;
        int32_t x, y, size;
        SUiTextRect clip;
        SUiLayoutRecord expected;   // key, dest x, y, src x, y, dest w, h, src w, h
    };
    // Clip edges are inclusive: at x 95 with right edge 99, 99 - 95 + 1 = 5 columns remain. srcY
    // counts from the bottom of the cell, so a cut at the top keeps srcY 0 and height 16 - 5 = 11,
    // while a cut at the bottom keeps 10 rows from srcY 6. At half size, 2 screen pixels cut are 4
    // source pixels. A glyph wholly outside gets a width that is not positive: 99 - 200 + 1 =
    // -100.
    const Case cases[] = {
        {"whole", 10, 5, 0, {0, 0, 99, 99}, {'W', 10, 5, 0, 0, int16_t(a), 16, int16_t(a), 16}},
        {"cut at the top: the lower rows", 10, 5, 0, {0, 10, 99, 99}, {'W', 10, 10, 0, 0, int16_t(a), 11, int16_t(a), 11}},
        {"cut at the bottom: the upper rows", 10, 90, 0, {0, 0, 99, 99}, {'W', 10, 90, 0, 6, int16_t(a), 10, int16_t(a), 10}},
        {"cut at the left", -3, 0, 0, {0, 0, 99, 99}, {'W', 0, 0, 3, 0, int16_t(a - 3), 16, int16_t(a - 3), 16}},
        {"cut at the right", 95, 0, 0, {0, 0, 99, 99}, {'W', 95, 0, 0, 0, 5, 16, 5, 16}},
        {"half size cut at the left", -2, 0, 8, {0, 0, 99, 99},
         {'W', 0, 0, 4, 0, int16_t(half - 2), 8, int16_t((half - 2) * 2), 16}},
        {"outside", 200, 0, 0, {0, 0, 99, 99}, {'W', 200, 0, 0, 0, -100, 16, -100, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SUiLayoutRecord r = font->ClipGlyph('W', c.x, c.y, c.size, c.clip);
        // Fields are compared one at a time so that a failure names the one that is off.
        const SUiLayoutRecord& e = c.expected;
        EXPECT_EQ(r.key, e.key);
        EXPECT_EQ(r.destX, e.destX);
        EXPECT_EQ(r.destY, e.destY);
        EXPECT_EQ(r.srcX, e.srcX);
        EXPECT_EQ(r.srcY, e.srcY);
        EXPECT_EQ(r.destWidth, e.destWidth);
        EXPECT_EQ(r.destHeight, e.destHeight);
        EXPECT_EQ(r.srcWidth, e.srcWidth);
        EXPECT_EQ(r.srcHeight, e.srcHeight);
    }
}

// A glyph's quad is cut to the pixels that can show ink: every screen pixel
// of the laid-out cell either stays in the quad, sampling the same texels as
// before, or covers (with the filter's reach of a texel) only blank texels.
// A glyph without ink makes no quad. At the base size, scaled and clipped.
TEST_F(FontTest, TrimmedQuadsShowEveryInkedTexel) {
    // The layout holds the untrimmed rectangle of each glyph and the batch holds the trimmed quad.
    // The test walks both side by side and inspects the pixels that lie in the first but not in
    // the second.
    ui::QvUiFontImpl_Qv* latin = AddFile("latin", "font/latin.ttf", 16);
    ui::QvUiFontImpl_Qv* cjk = AddFile("cjk", "font/cjk.ttc", 14);
    ASSERT_TRUE(latin && cjk);
    const std::string zhongWen = std::string(GBK_ZHONG) + GBK_WEN;
    struct Case {
        const char* what;
        ui::QvUiFontImpl_Qv* font;
        std::string text;
        int32_t size;
        SUiTextRect rect, clip;
        bool cutsSome;   // Latin glyphs have blank rows; these ideographs fill their cells
    };
    const Case cases[] = {
        {"base size", latin, "Ag.j-W", 16, {10, 10, 300, 60}, {0, 0, 799, 599}, true},
        {"drawn smaller", latin, "Ag.j-W", 12, {10, 10, 300, 60}, {0, 0, 799, 599}, true},
        {"drawn larger", latin, "Ag.j", 20, {10, 10, 300, 60}, {0, 0, 799, 599}, true},
        {"cut at the top and left", latin, "Agj", 16, {-3, 4, 300, 60}, {0, 9, 799, 599}, true},
        {"double-byte", cjk, zhongWen, 14, {10, 10, 300, 60}, {0, 0, 799, 599}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::QvUiFontImpl_Qv& font = *c.font;
        // The size differs from the base size in two cases, so source and destination rectangles
        // differ there and the scale factors below are not 1.
        font.DrawText(c.text.c_str(), c.rect, 0xFFFFFFFF, false, 0, false, &c.clip, c.size);
        const std::vector<SUiLayoutRecord> layout = font.GetLayout();
        const std::vector<ui::SUiScreenQuad> quads = font.GetQuads(0);
        // Quads and records are paired by index below. A glyph without ink would have a record but
        // no quad and shift every later pair, so these texts contain none.
        ASSERT_EQ(quads.size(), layout.size());   // every glyph here has ink
        const int32_t cell = font.GetCellSize();
        int32_t cut = 0;
        for (size_t i = 0; i < layout.size(); ++i) {
            const SUiLayoutRecord& r = layout[i];
            const ui::SUiScreenQuad& q = quads[i];
            // The low 16 bits of the record's key identify the glyph.
            const ui::SUiGlyph& g = font.GetGlyph(r.key & 0xFFFF);
            // Texels per screen pixel. An uncut glyph of the 16-pixel font has kv = 16 / 12 = 1.33
            // when drawn at size 12 and 16 / 20 = 0.8 at size 20.
            const double ku = double(r.srcWidth) / r.destWidth, kv = double(r.srcHeight) / r.destHeight;
            // Inside the laid-out rectangle, the same texels per pixel.
            ASSERT_GE(q.x, r.destX);
            ASSERT_GE(q.y, r.destY);
            ASSERT_LE(q.x + q.width, r.destX + r.destWidth);
            ASSERT_LE(q.y + q.height, r.destY + r.destHeight);
            // Multiplying by 256 turns a texture coordinate into texels of the page. Moving the
            // quad's left edge by some pixels must move uLeft by the same number times ku, or the
            // glyph would shift or stretch.
            EXPECT_NEAR(q.uLeft * 256, g.byColumn * cell + r.srcX + (q.x - r.destX) * ku, 1e-9);
            EXPECT_NEAR((q.uRight - q.uLeft) * 256, q.width * ku, 1e-9);
            // Pages are stored bottom row first, so v falls as y grows: vSecond belongs to the
            // quad's top edge and vFirst to its bottom edge. The top of the source area is
            // therefore srcY + srcHeight.
            EXPECT_NEAR(q.vSecond * 256, g.byRow * cell + r.srcY + r.srcHeight - (q.y - r.destY) * kv, 1e-9);
            EXPECT_NEAR((q.vSecond - q.vFirst) * 256, q.height * kv, 1e-9);
            // Every pixel cut away covers blank texels only.
            for (int32_t y = r.destY; y < r.destY + r.destHeight; ++y)
                for (int32_t x = r.destX; x < r.destX + r.destWidth; ++x) {
                    // Pixels still covered by the quad are settled by the coordinate checks above;
                    // only the trimmed ones go on.
                    if (x >= q.x && x < q.x + q.width && y >= q.y && y < q.y + q.height) continue;
                    ++cut;
                    // The texel span under this pixel, widened by one texel on each side because
                    // filtering also reads neighbours.
                    const double u0 = r.srcX + (x - r.destX) * ku - 1, u1 = r.srcX + (x - r.destX + 1) * ku + 1;
                    const double top = r.srcY + r.srcHeight;   // texture row at the quad's top edge
                    // For an uncut glyph drawn at size 12, the top pixel row spans 16 - 1.33 - 1 =
                    // 13.67 to 17, so texel rows 13 to 15 are checked.
                    const double v1 = top - (y - r.destY) * kv + 1, v0 = top - (y - r.destY + 1) * kv - 1;
                    // The span is held inside the cell, as texels next to it belong to other
                    // glyphs. tv counts up from the cell's bottom while CellAlpha counts rows down
                    // from its top, hence cell - 1 - tv.
                    for (int32_t tv = std::max(0, int32_t(std::floor(v0))); tv < std::min(cell, int32_t(std::ceil(v1))); ++tv)
                        for (int32_t tu = std::max(0, int32_t(std::floor(u0))); tu < std::min(cell, int32_t(std::ceil(u1))); ++tu)
                            ASSERT_EQ(CellAlpha(font, r.key & 0xFFFF, cell - 1 - tv, tu), 0)
                                << "pixel " << x << "," << y << " texel " << tu << "," << tv;
                }
        }
        // Without this, a font that trims nothing would pass, since the loop above would have no
        // pixel to check.
        if (c.cutsSome) {
            EXPECT_GT(cut, 0);   // the blank rows over and under the glyphs at least
        }
        // Empties the batch. The next case may use the same font, and its quads must start at
        // index 0 to match the new layout.
        font.Flush();
    }
    // A space has no ink and no quad; the glyphs around it keep theirs.
    latin->DrawText("a b", {0, 0, 200, 20}, 0xFFFFFFFF, false, 0, false, nullptr, 16);
    // The space keeps its record, so the layout has three entries, but it adds no quad.
    EXPECT_EQ(latin->GetLayout().size(), 3u);
    EXPECT_EQ(latin->GetQuadCount(0), 2u);
    EXPECT_TRUE(latin->GetInkBox(' ').IsEmpty());
    EXPECT_FALSE(latin->GetInkBox('a').IsEmpty());
    latin->Flush();
}

TEST_F(FontTest, LayoutWrapsToTheNextLineOrStops) {
    ui::QvUiFontImpl_Qv* font = AddFile("F", "font/latin.ttf", 16);
    ASSERT_NE(font, nullptr);
    const int32_t x0 = 20, y0 = 30;
    // The width of the first four characters decides the clip below. Its right edge is inclusive,
    // so x0 + fits - 1 is the last column of the c and leaves no room for the d.
    const int32_t fits = font->GetTextWidth("ab c", -1, 0);
    const SUiTextRect clip{0, 0, x0 + fits - 1, 200};

    // Without wrapping the layout stops at the first character that does not fit; the d is
    // dropped.
    font->LayoutText("ab cd", clip, x0, y0, false, 16);
    ASSERT_EQ(font->GetLayout().size(), 4u);
    EXPECT_EQ(font->GetLayout()[3].key, 'c');

    // With wrapping the d moves to the next line, back at x0. Lines are the size plus 2 pixels
    // apart: 30 + 16 + 2 = 48.
    font->LayoutText("ab cd", clip, x0, y0, true, 16);
    ASSERT_EQ(font->GetLayout().size(), 5u);
    const SUiLayoutRecord& d = font->GetLayout()[4];
    EXPECT_EQ(d.key, 'd');
    EXPECT_EQ(d.destX, x0);
    EXPECT_EQ(d.destY, y0 + 16 + 2);

    // A new line starts at x0 one line further down and is not a glyph.
    font->LayoutText("a\nb", {0, 0, 799, 599}, x0, y0, false, 16);
    // Two records for three characters: the line feed only moves the position.
    ASSERT_EQ(font->GetLayout().size(), 2u);
    EXPECT_EQ(font->GetLayout()[1].destX, x0);
    EXPECT_EQ(font->GetLayout()[1].destY, y0 + 18);

    // Wrapping into a clip narrower than one character ends below the clip.
    font->LayoutText("WW", {0, 0, 3, 100}, 0, 0, true, 16);
    // No line can ever hold a W here, so each wrap moves down until the position passes the clip's
    // bottom at 100, and that is what ends the layout.
    EXPECT_TRUE(font->GetLayout().empty());
}

TEST_F(FontTest, AlignmentPlacesTheTextInItsRectangle) {
    ui::QvUiFontImpl_Qv* font = AddFile("F", "font/latin.ttf", 16);
    ASSERT_NE(font, nullptr);
    const int32_t w = font->GetTextWidth("Hi", -1, 0);
    // Both edges belong to the rectangle: x 10 to 209 is 200 pixels wide and y 20 to 69 is 50
    // high. That is where the + 1 in the expected positions comes from.
    const SUiTextRect rect{10, 20, 209, 69};
    struct Case {
        uint32_t align;
        int32_t x, y;
    };
    // For the bottom, 69 - 16 + 1 = 54 puts the last of the 16 rows on row 69. For the vertical
    // centre, (69 + 20 + 1) / 2 = 45, less half the text height, gives 37.
    const Case cases[] = {
        {ui::UiMakeAlign(ui::UI_ALIGN_LEFT, ui::UI_ALIGN_TOP), 10, 20},
        {ui::UiMakeAlign(ui::UI_ALIGN_RIGHT, ui::UI_ALIGN_TOP), 209 - w + 1, 20},
        {ui::UiMakeAlign(ui::UI_ALIGN_CENTER, ui::UI_ALIGN_VCENTER), (209 + 10 + 1) / 2 - w / 2, (69 + 20 + 1) / 2 - 8},
        {ui::UiMakeAlign(ui::UI_ALIGN_LEFT, ui::UI_ALIGN_BOTTOM), 10, 69 - 16 + 1},
        {ui::UiMakeAlign(7, 9), 10, 20},   // codes without a meaning keep left and top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        font->DrawText("Hi", rect, 0xFF00FF00, false, c.align, false, nullptr, 0);
        ASSERT_EQ(font->GetLayout().size(), 2u);
        EXPECT_EQ(font->GetLayout()[0].destX, c.x);
        EXPECT_EQ(font->GetLayout()[0].destY, c.y);
        font->Flush();
    }
    // RIGHT: the text's last pixel column is the rectangle's right edge.
    font->DrawText("Hi", rect, 0, false, ui::UI_ALIGN_RIGHT, false, nullptr, 0);
    // Record 1 is the i, the last glyph of the text.
    const SUiLayoutRecord& i = font->GetLayout()[1];
    EXPECT_EQ(i.destX + i.destWidth - 1, 209);
}

// A host with a fixed viewport and depth that writes each line it is asked to draw as "x,y-x,y",
// so a test can compare lines as text. The colour is ignored.
class LineRecorder final : public ui::IUiFontHost {
public:
    // Inclusive edges, so 400 by 300 pixels.
    ui::SUiTextRect GetViewport() override { return {0, 0, 399, 299}; }
    double GetDepth() override { return 0.25; }
    void DrawLine(ui::SUiTextPoint from, ui::SUiTextPoint to, uint32_t) override {
        lines.push_back(std::to_string(from.x) + "," + std::to_string(from.y) + "-" + std::to_string(to.x) + "," +
                        std::to_string(to.y));
    }
    std::vector<std::string> lines;
};

TEST_F(FontTest, UnderlineIsLimitedToTheClip) {
    ui::QvUiFontImpl_Qv* font = AddFile("F", "font/latin.ttf", 16);
    ASSERT_NE(font, nullptr);
    LineRecorder host;
    manager->SetHost(&host);
    // The line's expected end depends on the font's metrics, so it is computed from the measured
    // width and not written as a number.
    const int32_t w = font->GetTextWidth("Under", -1, 0);
    struct Case {
        SUiTextRect rect;
        SUiTextRect clip;
        std::string line;   // empty: none
        bool glyphs;
    };
    // The text starts at y 10 and is 16 high, so glyphs fill rows 10 to 25 and the line lies on
    // row 26. A clip starting at row 27 removes both; one ending at row 20 keeps the upper part of
    // the glyphs and no line. Horizontally the line is shortened to the clip: 10 to 20 in the
    // second case.
    const Case cases[] = {
        {{10, 10, 300, 100}, {0, 0, 799, 599}, "10,26-" + std::to_string(10 + w - 1) + ",26", true},
        {{10, 10, 300, 100}, {0, 0, 20, 599}, "10,26-20,26", true},
        {{10, 10, 300, 100}, {0, 27, 799, 599}, "", false},   // the line's row is above the clip
        {{10, 10, 300, 100}, {0, 0, 799, 20}, "", true},      // and below it
        {{10, 10, 300, 100}, {400, 0, 799, 599}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host.lines.clear();
        font->DrawText("Under", c.rect, 0xFFFFFFFF, false, 0, true, &c.clip, 0);
        // Comparing the whole list also catches a line drawn twice.
        EXPECT_EQ(host.lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_EQ(font->GetQuadCount(0) > 0, c.glyphs);
        font->Flush();
    }
    // The quads take the host's depth; without a clip the host's viewport clips.
    font->DrawText("Under", {390, 0, 500, 20}, 0xFFFFFFFF, false, 0, false, nullptr, 0);
    // The text starts at 390 and is wider than the ten columns left up to 399, so its last glyph
    // is cut exactly at the viewport's right edge.
    ASSERT_FALSE(font->GetQuads(0).empty());
    EXPECT_DOUBLE_EQ(font->GetQuads(0)[0].depth, 0.25);
    EXPECT_EQ(font->GetLayout().back().destX + font->GetLayout().back().destWidth - 1, 399);
    font->Flush();

    // Without a host the font draws its own line on the device.
    manager->SetHost(nullptr);
    device.ClearCalls();
    font->DrawText("Under", {10, 10, 300, 100}, 0xFFFFFFFF, false, 0, true, nullptr, 0);
    // The line is drawn at once, while the glyphs wait in their batch until Flush. That is why
    // there is a single call: two vertices, one line.
    ASSERT_EQ(device.CallsNamed("DrawPrimitive").size(), 1u);
    EXPECT_EQ(device.CallsNamed("DrawPrimitive")[0].args, "3 2 1");
}

// Several texts share one batch per page: DrawText only queues quads, and Flush uploads the page
// if it changed and draws the quads together.
TEST_F(FontTest, FlushDrawsEachPageOnceAndUploadsOnlyNewGlyphs) {
    ui::QvUiFontImpl_Qv* font = AddFile("F", "font/latin.ttf", 16);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->GetPageTexture(0), 0);
    font->DrawText("abc", {0, 0, 200, 20}, 0x80FF0000, false, 0, false, nullptr, 0);
    font->DrawText("ab", {0, 40, 200, 60}, 0x80FF0000, false, 0, false, nullptr, 0);
    // Three quads from the first text and two from the second, all on page 0.
    EXPECT_EQ(font->GetQuadCount(0), 5u);
    // New glyphs have changed the page's pixels in memory; the mark goes away with the Flush
    // below.
    EXPECT_TRUE(font->IsPageDirty(0));
    // Within the glyph's cell (trimmed to its ink: TrimmedQuadsShowEveryInkedTexel).
    const ui::SUiScreenQuad& q = font->GetQuads(0)[0];
    const ui::SUiGlyph& g = font->GetGlyph('a');
    // The coordinates are compared with the cell's borders: 16 texels of a page 256 texels wide.
    EXPECT_GE(q.uLeft, g.byColumn * 16 / 256.0);
    EXPECT_LE(q.uRight, (g.byColumn + 1) * 16 / 256.0);
    EXPECT_GT(q.vSecond - q.vFirst, 0.0);
    EXPECT_LE(q.vSecond - q.vFirst, 16 / 256.0);
    EXPECT_EQ(q.color, 0x80FF0000u);
    device.ClearCalls();
    font->Flush();
    ASSERT_EQ(device.CallsNamed("DrawPrimitive").size(), 1u);
    // Five quads of two triangles each, with six vertices a quad: 30 vertices and 10 triangles.
    EXPECT_EQ(device.CallsNamed("DrawPrimitive")[0].args, "0 30 10");
    EXPECT_EQ(device.CallsNamed("SetShader").size(), 1u);
    EXPECT_EQ(device.GetVertexFormat(), ui::UI_GLYPH_SCREEN_FORMAT);
    EXPECT_EQ(font->GetQuadCount(0), 0u);
    EXPECT_FALSE(font->IsPageDirty(0));
    device.ClearCalls();
    // With nothing queued, a second Flush must not reach the device with a draw.
    font->Flush();
    EXPECT_TRUE(device.CallsNamed("DrawPrimitive").empty());

    // After ClearCache every character is rendered again.
    font->ClearCache();
    // The b comes first this time and takes cell 0, the a cell 1. Before ClearCache the b sat in
    // cell 1, so column 0 shows that it was placed anew.
    font->DrawText("ba", {0, 0, 200, 20}, 0xFFFFFFFF, false, 0, false, nullptr, 0);
    EXPECT_EQ(font->GetLastCell(), 1);
    EXPECT_EQ(font->GetGlyph('b').byColumn, 0);
    EXPECT_TRUE(font->IsPageDirty(0));
}

TEST_F(FontTest, SceneTextKeepsTheDeviceStates) {
    ui::QvUiFontImpl_Qv* font = AddFile("F", "font/latin.ttf", 16);
    ASSERT_NE(font, nullptr);
    // Gives each state a known value, so the checks after Flush can tell whether drawing in the
    // scene put them back.
    device.SetRenderState(qv_graph::QVGRS_ZENABLE, 0);
    device.SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 1);
    device.SetRenderState(qv_graph::QVGRS_CULLMODE, 3);
    device.SetRenderState(qv_graph::QVGRS_LIGHTING, 1);
    device.SetVertexFormat(qv_graph::QVG_VERTEX_DEBUG);
    // Only queues the two glyphs; nothing reaches the device before Flush.
    font->AddText3D("ab", {0, 0, 0}, {2, 0, 0}, {0, -1, 0}, 0xFFFFFFFF, 0, 0, 0, 0, 0);
    EXPECT_EQ(font->GetSceneGlyphCount(0), 2u);
    device.ClearCalls();
    font->Flush();
    ASSERT_EQ(device.CallsNamed("DrawPrimitive").size(), 1u);
    // Two glyphs at six vertices and two triangles each.
    EXPECT_EQ(device.CallsNamed("DrawPrimitive")[0].args, "0 12 4");
    EXPECT_EQ(font->GetSceneGlyphCount(0), 0u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZENABLE), 0u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_ZWRITEENABLE), 1u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_CULLMODE), 3u);
    EXPECT_EQ(device.GetRenderState(qv_graph::QVGRS_LIGHTING), 1u);
    EXPECT_EQ(device.GetVertexFormat(), qv_graph::QVG_VERTEX_DEBUG);

    device.ClearCalls();
    // Unlike AddText3D this draws at once, without Flush: one glyph as four vertices and two
    // triangles. The vertex format must be restored here too.
    font->DrawGlyph3D('c', {0, 0, 0}, {1, 0, 0}, {0, -1, 0}, 0xFFFFFFFF, 0);
    ASSERT_EQ(device.CallsNamed("DrawPrimitive").size(), 1u);
    EXPECT_EQ(device.CallsNamed("DrawPrimitive")[0].args, "1 4 2");
    EXPECT_EQ(device.GetVertexFormat(), qv_graph::QVG_VERTEX_DEBUG);
}

TEST_F(FontTest, ShutdownReleasesThePagesAndDrawsNothingAfter) {
    ui::QvUiFontImpl_Qv* font = AddFile("F", "font/latin.ttf", 16);
    ASSERT_NE(font, nullptr);
    font->DrawText("ab", {0, 0, 200, 20}, 0xFFFFFFFF, false, 0, false, nullptr, 0);
    // Text is still queued at this point, so Shutdown has to cope with a batch that is not empty.
    font->Shutdown();
    EXPECT_EQ(font->GetPageTexture(0), 0);
    EXPECT_TRUE(font->GetPagePixels(0).empty());
    device.ClearCalls();
    // The pages are gone, so neither this text nor the two glyphs queued before Shutdown may lead
    // to a draw in the Flush that follows.
    font->DrawText("cd", {0, 0, 200, 20}, 0xFFFFFFFF, false, 0, false, nullptr, 0);
    font->Flush();
    EXPECT_TRUE(device.CallsNamed("DrawPrimitive").empty());
}

}  // namespace
}  // namespace ui_test
