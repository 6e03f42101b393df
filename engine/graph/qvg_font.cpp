/*
 * Bakes the printable ASCII glyphs into one texture atlas and draws text from it as batches of
 * textured quads. BuildTexture comes first: it stores the device, renders the glyphs with FreeType
 * and fills m_fTexCoords, the table that both measuring and drawing read for glyph sizes.
 * CreateBuffers then needs that device for the vertex buffer and two state blocks, and DrawText
 * refuses to run until both steps have succeeded. Teardown goes the other way, ReleaseBuffers
 * before ReleaseTexture, because deleting the state blocks needs the device pointer that
 * ReleaseTexture clears.
 */
#include "qvg_font.h"

#include "qvg_device_d3d8_app.h"
#include "qvg_device_d3d8_log.h"
#include "qv_log.h"
#include "qvg_stat.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qv_graph_dx8 {
namespace {

constexpr int32_t LOGPIXELSY = 96;

// The monospace face installed with the system stands in for every face name.
const char* FaceFile(uint32_t flags) {
    const bool bold = (flags & CD3DFont::BOLD) != 0, italic = (flags & CD3DFont::ITALIC) != 0;
    // The combined case is tested first, since either single-flag test below would also match it.
    if (bold && italic) return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf";
    if (bold) return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
    if (italic) return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf";
    return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
}

void LogError(const char* text, const char* arg) {
    // With no log available the message is dropped, so callers need no check of their own.
    if (qv_base::QvLog* log = qvgD3D8Log()) log->Error(text, arg);
}

// The member order must match CD3DFont::FVF: transformed position, then diffuse colour, then one
// texture coordinate pair.
struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
// 16 bytes of position, 4 of colour and 8 of texture coordinates make 28. The buffer size and
// stream stride use VERTEX_SIZE while DrawText writes through Vertex pointers, so a mismatch would
// shift or overrun the vertices.
static_assert(sizeof(Vertex) == CD3DFont::VERTEX_SIZE);

}  // namespace

CD3DFont::CD3DFont(const char* faceName, int32_t height, uint32_t flags)
    : m_dwFontHeight(height), m_dwFontFlags(flags) {
    if (faceName) {
        // At most 79 characters are copied. The array starts zeroed and its last byte is never
        // written here, so a longer name is cut but still terminated.
        std::strncpy(m_strFontName, faceName, sizeof(m_strFontName) - 1);
    }
}

CD3DFont::~CD3DFont() {
    ReleaseBuffers();
    ReleaseTexture();
}

uint32_t CD3DFont::WantedTextureSize(int32_t height) {
    // The limits are exclusive: a height of 40 still gets 512, and 20 still gets 256.
    if (height > 40) return 1024;
    if (height > 20) return 512;
    return 256;
}

uint32_t CD3DFont::GlyphIndex(unsigned char c) const {
    if (c < FIRST_CHAR || c > LAST_CHAR) c = static_cast<unsigned char>(REPLACEMENT);
    return uint32_t(c) - FIRST_CHAR;
}

const std::array<float, 4>& CD3DFont::GetGlyph(char c) const {
    return m_fTexCoords[GlyphIndex(static_cast<unsigned char>(c))];
}

QvD3DResult CD3DFont::BuildTexture(QvD3DDevice* device) {
    if (!device) return QVE_FAIL;
    // This has to precede the assignment below, because ReleaseTexture also clears m_pd3dDevice.
    if (m_pTexture) ReleaseTexture();
    m_pd3dDevice = device;
    m_fTextScale = 1.0f;
    const uint32_t wanted = WantedTextureSize(m_dwFontHeight);
    uint32_t size = wanted;
    const uint32_t maxWidth = device->GetDeviceCaps().MaxTextureWidth;
    // A reported maximum of 0 is taken as no limit. Otherwise the atlas shrinks and the scale
    // records by how much: a height of 50 wants 1024, so a 512 limit gives a scale of 0.5.
    if (maxWidth != 0 && maxWidth < size) {
        size = maxWidth;
        m_fTextScale = float(size) / float(wanted);
    }
    m_dwTexWidth = m_dwTexHeight = size;

    QvD3DResult hr = device->CreateTexture(size, size, 1, 0, QVD3DFMT_A4R4G4B4, QVD3DPOOL_MANAGED, &m_pTexture);
    if (!QvD3DSucceeded(hr)) {
        m_pTexture = nullptr;
        return hr;
    }

    // Render the glyphs white on black into a 32-bit top-down bitmap.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const char* file = FaceFile(m_dwFontFlags);
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file, 0, &face) != 0) {
        LogError("D3DFont: the face '%s' cannot be opened.\n", file);
        // FT_Init_FreeType may itself have failed, in which case library is still null and there
        // is nothing to close.
        if (library) FT_Done_FreeType(library);
        ReleaseTexture();
        // ReleaseTexture has just cleared the device. Putting it back lets ReleaseBuffers still
        // delete existing state blocks, and matches the state left when CreateTexture fails.
        m_pd3dDevice = device;
        return QVE_FAIL;
    }
    // Converts points to pixels at 72 points per inch, shrunk by the atlas scale. A height of 12
    // at full scale gives 12 * 96 / 72 = 16 pixels; 50 at scale 0.5 gives 33.3, rounded to 33.
    const double points = double(m_dwFontHeight) * double(LOGPIXELSY) * double(m_fTextScale) / 72.0;
    const uint32_t pixels = std::max<uint32_t>(1, uint32_t(std::lround(points)));
    std::vector<uint32_t> bitmap(size_t(size) * size, 0);
    if (FT_Set_Pixel_Sizes(face, 0, pixels) != 0) {
        LogError("D3DFont: the face '%s' has no such size.\n", file);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        ReleaseTexture();
        m_pd3dDevice = device;
        return QVE_FAIL;
    }
    // FreeType metrics are in 1/64 pixel, so adding 63 before the shift rounds up: 950 becomes 15.
    // The descender is negative below the baseline, hence the sign change. Rounding both up keeps
    // the cell from cutting the face's extent.
    const int32_t ascender = int32_t((face->size->metrics.ascender + 63) >> 6);
    const int32_t descender = int32_t((-face->size->metrics.descender + 63) >> 6);
    const int32_t cellHeight = ascender + descender;

    int32_t x = 0, y = 0;
    for (uint32_t c = FIRST_CHAR; c <= LAST_CHAR; ++c) {
        int32_t advance = 0;
        const bool loaded = FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0;
        // The advance is rounded to the nearest whole pixel. A glyph that fails to load keeps
        // advance 0 and so gets a zero-width cell.
        if (loaded) advance = int32_t((face->glyph->advance.x + 32) >> 6);
        // Cells sit one texel apart so that linear filtering does not pick up a neighbour. With
        // size 256 and advance 10 they start at 0, 11, 22 and so on up to 242; the next would
        // start at 253, and 253 + 11 exceeds 256, so it wraps.
        if (x + advance + 1 > int32_t(size)) {
            x = 0;
            y += cellHeight + 1;
        }
        if (loaded && y < int32_t(size)) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            // bitmap_left and bitmap_top are offsets from the pen position and the baseline, which
            // lies ascender rows below the cell's top.
            const int32_t left = x + face->glyph->bitmap_left, top = y + ascender - face->glyph->bitmap_top;
            for (uint32_t row = 0; row < bm.rows; ++row) {
                const int32_t py = top + int32_t(row);
                // Glyphs can reach outside their cell, slanted ones above all. Clipping rows here
                // and columns below keeps them out of neighbouring cells and keeps every write
                // inside the bitmap.
                if (py < y || py >= y + cellHeight || py >= int32_t(size)) continue;
                for (uint32_t col = 0; col < bm.width; ++col) {
                    const int32_t px = left + int32_t(col);
                    if (px < x || px >= x + advance || px >= int32_t(size)) continue;
                    const uint32_t gray = bm.buffer[size_t(row) * size_t(std::abs(bm.pitch)) + col];
                    bitmap[size_t(py) * size + size_t(px)] = gray * 0x010101u;
                }
            }
        }
        // Stores the cell, not the ink box, as fractions of the atlas. Multiplying back by the
        // texture size gives the advance and row height, so no separate metrics are kept.
        m_fTexCoords[c - FIRST_CHAR] = {float(x) / float(size), float(y) / float(size),
                                        float(x + advance) / float(size), float(y + cellHeight) / float(size)};
        x += advance + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // White with a 4-bit alpha from the low byte of each pixel.
    QvD3DLockedRect locked;
    hr = m_pTexture->LockRect(0, locked, nullptr, 0);
    if (!QvD3DSucceeded(hr) || !locked.pBits) {
        ReleaseTexture();
        m_pd3dDevice = device;
        return QvD3DSucceeded(hr) ? QVE_FAIL : hr;
    }
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    for (uint32_t row = 0; row < size; ++row) {
        // Rows are stepped by the locked pitch, which may be larger than size * 2 bytes.
        auto* dst = reinterpret_cast<uint16_t*>(bits + size_t(row) * size_t(locked.Pitch));
        for (uint32_t col = 0; col < size; ++col) {
            // The top four bits of the coverage become the alpha: 200 (0xC8) gives 0xC and the
            // texel 0xCFFF. Coverage below 16 gives a fully zero texel.
            const uint32_t a = (bitmap[size_t(row) * size + col] >> 4) & 0x0F;
            dst[col] = uint16_t(a == 0 ? 0 : ((a << 12) | 0x0FFF));
        }
    }
    return m_pTexture->UnlockRect(0);
}

// Calling this again is fine, as it first releases what an earlier call made. If it fails partway,
// whatever was created stays until ReleaseBuffers, and the block handle still at 0 makes DrawText
// refuse.
QvD3DResult CD3DFont::CreateBuffers() {
    if (!m_pd3dDevice) return QVE_FAIL;
    ReleaseBuffers();
    // Six vertices for each of 50 characters at 28 bytes is 8400 bytes. Default-pool resources
    // must be released before a device reset, unlike the managed atlas texture.
    QvD3DResult hr = m_pd3dDevice->CreateVertexBuffer(MAX_CHARS * 6 * VERTEX_SIZE,
                                                      QVD3DUSAGE_WRITEONLY | QVD3DUSAGE_DYNAMIC, 0,
                                                      QVD3DPOOL_DEFAULT, &m_pVB);
    if (!QvD3DSucceeded(hr)) {
        m_pVB = nullptr;
        return hr;
    }
    const bool zenable = (m_dwFontFlags & ZENABLE) != 0;
    // Both blocks record the same list of states. The first only fixes which states are captured,
    // as DrawText overwrites its values with the caller's; the second holds the values for drawing
    // text. A state added for one must be in both, or it would not be restored.
    for (uint32_t which = 0; which < 2; ++which) {
        QvD3DDevice& d = *m_pd3dDevice;
        if (!QvD3DSucceeded(hr = d.BeginStateBlock())) return hr;
        // The layer's blocks keep no textures: DrawText binds the atlas itself.
        (void)d.SetRenderState(QVD3DRS_ZENABLE, zenable ? 1 : 0);
        (void)d.SetRenderState(QVD3DRS_ALPHABLENDENABLE, 1);
        (void)d.SetRenderState(QVD3DRS_SRCBLEND, QVD3DBLEND_SRCALPHA);
        (void)d.SetRenderState(QVD3DRS_DESTBLEND, QVD3DBLEND_INVSRCALPHA);
        (void)d.SetRenderState(QVD3DRS_ALPHATESTENABLE, 1);
        (void)d.SetRenderState(QVD3DRS_ALPHAREF, ALPHA_REF);
        (void)d.SetRenderState(QVD3DRS_ALPHAFUNC, QVD3DCMP_GREATEREQUAL);
        (void)d.SetRenderState(QVD3DRS_FILLMODE, QVD3DFILL_SOLID);
        (void)d.SetRenderState(QVD3DRS_CULLMODE, QVD3DCULL_CCW);
        (void)d.SetRenderState(QVD3DRS_STENCILENABLE, 0);
        (void)d.SetRenderState(QVD3DRS_CLIPPING, 1);
        (void)d.SetRenderState(QVD3DRS_EDGEANTIALIAS, 0);
        (void)d.SetRenderState(QVD3DRS_CLIPPLANEENABLE, 0);
        (void)d.SetRenderState(QVD3DRS_VERTEXBLEND, 0);
        (void)d.SetRenderState(QVD3DRS_INDEXEDVERTEXBLENDENABLE, 0);
        (void)d.SetRenderState(QVD3DRS_FOGENABLE, 0);
        (void)d.SetTextureStageState(0, QVD3DTSS_COLOROP, QVD3DTOP_MODULATE);
        (void)d.SetTextureStageState(0, QVD3DTSS_COLORARG1, QVD3DTA_TEXTURE);
        (void)d.SetTextureStageState(0, QVD3DTSS_COLORARG2, QVD3DTA_DIFFUSE);
        (void)d.SetTextureStageState(0, QVD3DTSS_ALPHAOP, QVD3DTOP_MODULATE);
        (void)d.SetTextureStageState(0, QVD3DTSS_ALPHAARG1, QVD3DTA_TEXTURE);
        (void)d.SetTextureStageState(0, QVD3DTSS_ALPHAARG2, QVD3DTA_DIFFUSE);
        (void)d.SetTextureStageState(0, QVD3DTSS_COLORARG0, QVD3DTA_DIFFUSE);
        (void)d.SetTextureStageState(0, QVD3DTSS_ALPHAARG0, QVD3DTA_DIFFUSE);
        (void)d.SetTextureStageState(0, QVD3DTSS_RESULTARG, QVD3DTA_CURRENT);
        (void)d.SetTextureStageState(0, QVD3DTSS_MINFILTER, QVD3DTEXF_POINT);
        (void)d.SetTextureStageState(0, QVD3DTSS_MAGFILTER, QVD3DTEXF_POINT);
        (void)d.SetTextureStageState(0, QVD3DTSS_MIPFILTER, QVD3DTEXF_NONE);
        (void)d.SetTextureStageState(0, QVD3DTSS_TEXCOORDINDEX, 0);
        (void)d.SetTextureStageState(0, QVD3DTSS_TEXTURETRANSFORMFLAGS, QVD3DTTFF_DISABLE);
        (void)d.SetTextureStageState(1, QVD3DTSS_COLOROP, QVD3DTOP_DISABLE);
        (void)d.SetTextureStageState(1, QVD3DTSS_ALPHAOP, QVD3DTOP_DISABLE);
        uint32_t& handle = which == 0 ? m_dwSavedStateBlock : m_dwDrawTextStateBlock;
        if (!QvD3DSucceeded(hr = d.EndStateBlock(handle))) {
            handle = 0;
            return hr;
        }
    }
    return QVD3D_OK;
}

// Works on a partly created set and can be repeated, because the pointer and both handles are
// cleared, 0 meaning no block.
void CD3DFont::ReleaseBuffers() {
    if (m_pVB) {
        m_pVB->Release();
        m_pVB = nullptr;
    }
    if (m_pd3dDevice) {
        if (m_dwSavedStateBlock) (void)m_pd3dDevice->DeleteStateBlock(m_dwSavedStateBlock);
        if (m_dwDrawTextStateBlock) (void)m_pd3dDevice->DeleteStateBlock(m_dwDrawTextStateBlock);
    }
    m_dwSavedStateBlock = 0;
    m_dwDrawTextStateBlock = 0;
}

void CD3DFont::ReleaseTexture() {
    if (m_pTexture) {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    m_pd3dDevice = nullptr;
}

// Sums cell widths from the glyph table and keeps the widest line. The height starts at one row,
// so an empty string measures 0 wide and one row high, and a trailing newline adds a row.
// Fractions are dropped at the end.
QvD3DResult CD3DFont::MeasureText(const char* text, int32_t size[2]) const {
    if (!text || !size) return QVE_FAIL;
    const float rowHeight = (m_fTexCoords[0][3] - m_fTexCoords[0][1]) * float(m_dwTexHeight);
    float width = 0.0f, lineWidth = 0.0f, height = rowHeight;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            lineWidth = 0.0f;
            height += rowHeight;
        }
        // This also ends the handling of a newline; other control characters, tabs included, add
        // no width.
        if (c < FIRST_CHAR) continue;
        const auto& r = m_fTexCoords[GlyphIndex(c)];
        lineWidth += (r[2] - r[0]) * float(m_dwTexWidth);
        width = std::max(width, lineWidth);
    }
    size[0] = int32_t(width);
    size[1] = int32_t(height);
    return QVD3D_OK;
}

QvD3DResult CD3DFont::DrawText(float x, float y, uint32_t color, const char* text, uint32_t flags) {
    qv_graph::QvgStatTimer timer(qv_graph::QVGSTAT_FONT);
    if (!m_pd3dDevice || !m_pVB || !m_pTexture || !m_dwSavedStateBlock || !m_dwDrawTextStateBlock) return QVE_FAIL;
    if (!text) return QVE_FAIL;
    // A glyph's alpha is its texel's times the colour's, so text whose
    // colour is less opaque than the alpha test's reference has no fragment
    // that passes: drawing it would change no pixel, only cost a draw.
    if ((color >> 24) < ALPHA_REF) return QVD3D_OK;
    QvD3DDevice& d = *m_pd3dDevice;

    // What the blocks do not hold is saved and put back by hand.
    QvD3DTexture* savedTexture = nullptr;
    (void)d.GetTexture(0, &savedTexture);
    const uint32_t savedFvf = d.GetVertexShader();
    const uint32_t savedPixelShader = d.GetPixelShader();

    (void)d.CaptureStateBlock(m_dwSavedStateBlock);
    (void)d.ApplyStateBlock(m_dwDrawTextStateBlock);
    (void)d.SetTexture(0, m_pTexture);
    (void)d.SetVertexShader(FVF);
    (void)d.SetPixelShader(0);
    (void)d.SetStreamSource(0, m_pVB, VERTEX_SIZE);
    // Must follow ApplyStateBlock, which sets point filtering. Both filters are among the captured
    // states, so the caller's values return at the end. FILTERED shares its value 4 with ZENABLE,
    // but that one belongs to the constructor's flags.
    if (flags & FILTERED) {
        (void)d.SetTextureStageState(0, QVD3DTSS_MINFILTER, QVD3DTEXF_LINEAR);
        (void)d.SetTextureStageState(0, QVD3DTSS_MAGFILTER, QVD3DTEXF_LINEAR);
    }

    const float startX = x;
    const float rowHeight = (m_fTexCoords[0][3] - m_fTexCoords[0][1]) * float(m_dwTexHeight);
    QvD3DResult result = QVD3D_OK;
    uint8_t* data = nullptr;
    Vertex* v = nullptr;
    uint32_t batched = 0;
    // Starts an empty batch. Discarding the old contents lets the buffer be refilled while the
    // previous batch may still be in use. On failure v is null and result holds the error, which
    // the loop and the final flush rely on.
    auto lock = [&]() {
        data = nullptr;
        const QvD3DResult hr = m_pVB->Lock(0, 0, &data, QVD3DLOCK_DISCARD);
        v = QvD3DSucceeded(hr) ? reinterpret_cast<Vertex*>(data) : nullptr;
        if (!v) result = QvD3DSucceeded(hr) ? QVE_FAIL : hr;
        return v != nullptr;
    };
    // Ends a batch: the buffer is unlocked before it is drawn, two triangles a character. With
    // nothing batched, as for text of spaces only, it just unlocks. A failed draw is kept in
    // result but does not stop the text.
    auto flush = [&]() {
        (void)m_pVB->Unlock();
        if (batched > 0) {
            const QvD3DResult hr = d.DrawPrimitive(QVD3DPT_TRIANGLELIST, 0, batched * 2);
            if (!QvD3DSucceeded(hr)) result = hr;
        }
        batched = 0;
    };

    // A failed lock skips the drawing but not the restoring of state below.
    if (lock()) {
        for (const char* p = text; *p; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '\n') {
                x = startX;
                y += rowHeight;
            }
            if (c < FIRST_CHAR) continue;
            const auto& r = m_fTexCoords[GlyphIndex(c)];
            // Dividing by the scale undoes the atlas shrinking: at 0.5, a cell 10 texels wide is
            // drawn 20 pixels wide.
            const float w = (r[2] - r[0]) * float(m_dwTexWidth) / m_fTextScale;
            const float h = (r[3] - r[1]) * float(m_dwTexHeight) / m_fTextScale;
            // A space needs no quad and takes no place in the batch; it only moves x.
            if (c != ' ') {
                // Direct3D 8 puts pixel centres on whole coordinates, so the half-pixel shift
                // lines texels up with pixels. Both triangles below run clockwise on screen, as
                // QVD3DCULL_CCW would drop the other winding.
                const float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x + w - 0.5f, y1 = y + h - 0.5f;
                *v++ = {x0, y1, 0.9f, 1.0f, color, r[0], r[3]};
                *v++ = {x0, y0, 0.9f, 1.0f, color, r[0], r[1]};
                *v++ = {x1, y1, 0.9f, 1.0f, color, r[2], r[3]};
                *v++ = {x1, y0, 0.9f, 1.0f, color, r[2], r[1]};
                *v++ = {x1, y1, 0.9f, 1.0f, color, r[2], r[3]};
                *v++ = {x0, y0, 0.9f, 1.0f, color, r[0], r[1]};
                // The buffer is full at 50 characters. The new lock also resets v to its start;
                // without it the next quad would be written past the end.
                if (++batched == MAX_CHARS) {
                    flush();
                    if (!lock()) break;
                }
            }
            x += w;
        }
        // Draws the remainder. After exactly 50 characters the batch is empty and this only
        // unlocks; v is null only when the last lock failed, and then there is nothing to unlock.
        if (v) flush();
    }

    (void)d.ApplyStateBlock(m_dwSavedStateBlock);
    (void)d.SetStreamSource(0, nullptr, 0);
    (void)d.SetPixelShader(savedPixelShader);
    if (savedFvf != 0) (void)d.SetVertexShader(savedFvf);   // 0: none was set
    (void)d.SetTexture(0, savedTexture);
    // GetTexture added a reference, which is given back only after the texture is bound again.
    if (savedTexture) savedTexture->Release();
    return result;
}

}  // namespace qv_graph_dx8
