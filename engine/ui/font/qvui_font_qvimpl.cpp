/*
 * Opens font faces through FreeType, prepares the glyph pages they are rendered into, and measures
 * and hit-tests text. The manager holds the one library and the current host; CreateFont builds a
 * font, lets Create open its face and set up the pages, and only then gives it the host. Measuring
 * goes through GetCharWidth, which caches a glyph before reading its advance, so asking for a
 * width can render. Teardown runs the other way round: hosts and faces must outlive what the fonts
 * still hold from them, and the library goes last.
 */
#include "qvui_font_qvimpl.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_file_path.h"
#include "qv_log.h"
#include "qvui_font_impl.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace ui {

using qv_base::QV_LOG_ERRO;
using qv_base::QV_LOG_WARN;

namespace {

// A GDI face name holds at most 31 bytes; cut at a character boundary.
std::string CutFaceName(const std::string& face) {
    // `end` is always a character boundary. With 30 single bytes followed by a two-byte character,
    // `next` would be 32, so the cut stays at 30 and does not split the pair.
    size_t end = 0;
    while (end < face.size()) {
        const size_t next = end + (qvuiCharLength(face.data() + end, face.data() + face.size()));
        if (next > 31) break;
        end = next;
    }
    return face.substr(0, end);
}

}  // namespace

// ---- Manager ------------------------------------------------------------------

QvUiFontManagerImpl_Qv::QvUiFontManagerImpl_Qv(qv_graph::QvgDevice& device, qv_base::QvFile& fileSystem)
    : m_device(device), m_fileSystem(fileSystem) {
    // The member is set only on success. A null m_pLibrary is what IsReady and Create test, and it
    // keeps the destructor from closing a library that never started.
    auto library = std::make_unique<QvUiFreeTypeLibrary>();
    if (FT_Init_FreeType(&library->library) != 0) {
        qvuiFontLogf(QV_LOG_ERRO, "font manager: FreeType could not be started; no font can be made\n");
        return;
    }
    m_pLibrary = std::move(library);
}

QvUiFontManagerImpl_Qv::~QvUiFontManagerImpl_Qv() {
    RemoveAllFonts();   // every face goes before the library that opened it
    if (m_pLibrary) FT_Done_FreeType(m_pLibrary->library);
}

std::unique_ptr<IUiFont> QvUiFontManagerImpl_Qv::CreateFont(const char* fontName, const char* faceName,
                                                            int32_t baseSize, const char* fileName) {
    auto font = std::make_unique<QvUiFontImpl_Qv>(fontName, faceName, baseSize, fileName);
    // A font that could not be created is destroyed here; Shutdown copes with a null device, host
    // and face.
    if (!font->Create(m_device, *this)) return nullptr;
    font->SetHost(m_pHost);
    return font;
}

void QvUiFontManagerImpl_Qv::SetHost(IUiFontHost* host) {
    m_pHost = host;
    for (const auto& font : m_fonts) static_cast<QvUiFontImpl_Qv&>(*font).SetHost(host);
    // An owned host may go only after the loop, because each font still flushes to its old host
    // and releases its pages there while switching.
    if (m_pOwnedHost && m_pOwnedHost.get() != host) m_pOwnedHost.reset();
}

void QvUiFontManagerImpl_Qv::AdoptHost(std::unique_ptr<IUiFontHost> host) {
    IUiFontHost* raw = host.get();
    // SetHost must run while m_pOwnedHost still holds the earlier host. Storing the new one first
    // would destroy the old host with the fonts still pointing at it.
    SetHost(raw);
    m_pOwnedHost = std::move(host);
}

void QvUiFontImpl_Qv::SetHost(IUiFontHost* host) {
    if (host == m_pHost) return;
    Flush();   // what is batched goes out the way it was batched for
    ForgetKeptLines();   // their pictures are the old host's
    if (m_pHost) {
        for (Page& page : m_aPages) m_pHost->ReleaseGlyphPage(&page);
    }
    m_pHost = host;
    for (Page& page : m_aPages) {
        // The new host has been given nothing yet, so the page counts as changed for it, but no
        // cell it already knows is being overwritten.
        page.bHostChanged = true;
        page.bHostOverwrite = false;
    }
}

// ---- Creation -----------------------------------------------------------------

QvUiFontImpl_Qv::QvUiFontImpl_Qv(const char* fontName, const char* faceName, int32_t baseSize,
                                 const char* fileName)
    : m_pGlyphs(std::make_unique<SUiGlyph[]>(UI_GLYPH_KEYS)) {
    m_strFontName = fontName ? fontName : "";
    m_strFaceName = faceName ? faceName : "";
    m_strFileName = fileName ? fileName : "";
    m_iBaseSize = baseSize;
    m_iDefaultDrawSize = baseSize;
    m_iCellSize = baseSize;
    // A file name selects the file driver, even when a face name is given too; without one
    // m_strDriver keeps its initial value.
    if (!m_strFileName.empty()) m_strDriver = "ft";
    m_layout.reserve(400);
    m_lineState.bAlphaBlend = true;
    m_lineState.iStageCount = 1;
    m_lineState.aStages[0].iColorOp = qv_graph::QVGTOP_SELECTARG2;
    m_lineState.aStages[0].iAlphaOp = qv_graph::QVGTOP_SELECTARG2;
}

QvUiFontImpl_Qv::~QvUiFontImpl_Qv() { Shutdown(); }

bool QvUiFontImpl_Qv::Create(qv_graph::QvgDevice& device, QvUiFontManagerImpl_Qv& manager) {
    ClearCache();
    m_pDevice = &device;
    if (m_iBaseSize <= 0) {
        qvuiFontLogf(QV_LOG_ERRO, "font '%s': size %d is not a pixel size\n", m_strFontName.c_str(), m_iBaseSize);
        return false;
    }
    if (!manager.GetLibrary()) return false;   // the manager logged why
    bool opened = false;
    // A driver that is neither of the two leaves `opened` false, and the font is not created.
    if (m_strDriver == "gdi")
        opened = OpenInstalledFace(manager);
    else if (m_strDriver == "ft")
        opened = OpenFontFile(manager);
    if (!opened) return false;
    // A cell larger than a page could never be placed (and would leave no capacity).
    if (m_iCellSize < 1 || m_iCellSize > UI_GLYPH_PAGE_SIZE) {
        qvuiFontLogf(QV_LOG_ERRO, "font '%s': cell of %d pixels does not fit the %d-pixel glyph pages\n",
                     m_strFontName.c_str(), m_iCellSize, UI_GLYPH_PAGE_SIZE);
        m_pFace.reset();
        return false;
    }
    return SetUpPages();
}

bool QvUiFontImpl_Qv::OpenFontFile(QvUiFontManagerImpl_Qv& manager) {
    const char* file = m_strFileName.c_str();
    // The name comes from a layout: it may not reach outside the game's files.
    if (!qv_base::qvIsSafeRelativePath(file)) {
        qvuiFontLogf(QV_LOG_ERRO, "font '%s': file name '%s' leaves the game directory\n", m_strFontName.c_str(),
                     file);
        return false;
    }
    qv_base::QvFile& files = manager.GetFileSystem();
    qv_base::QvArchive* archive = files.OpenRead(file, 0);
    if (!archive) {
        qvuiFontLogf(QV_LOG_ERRO, "Read File %s Error!\n", file);
        return false;
    }
    // FreeType reads from these bytes without copying them, so they live in the same object as the
    // face. Moving the unique_ptr later leaves the buffer where it is. On an early return the
    // destructor closes the face if it was opened.
    auto face = std::make_unique<QvUiFreeTypeFace>();
    const int32_t size = archive->GetSize();
    bool read = size > 0;
    if (read) {
        face->bytes.resize(size_t(size));
        read = archive->Serialize(face->bytes.data(), size) == size && !archive->IsError();
    }
    // Closed before the result is looked at, so a failed read does not leave the archive open.
    files.Close(archive);
    if (!read) {
        qvuiFontLogf(QV_LOG_ERRO, "Serialize File %s Error!\n", file);
        return false;
    }
    if (FT_New_Memory_Face(manager.GetLibrary()->library, face->bytes.data(), FT_Long(face->bytes.size()), 0,
                           &face->face) != 0) {
        face->face = nullptr;
        qvuiFontLogf(QV_LOG_ERRO, "[QvUiFontImpl_Qv::Create] Create Font Error!(fontname = %s, fontfile = %s)\n",
                     m_strFontName.c_str(), file);
        return false;
    }
    // A missing Unicode map is only a warning for a font file, while OpenInstalledFace treats it
    // as a failure.
    if (FT_Select_Charmap(face->face, FT_ENCODING_UNICODE) != 0)
        qvuiFontLogf(QV_LOG_WARN, "font '%s': '%s' has no Unicode character map\n", m_strFontName.c_str(), file);
    if (FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(m_iBaseSize)) != 0) {
        qvuiFontLogf(QV_LOG_ERRO, "font '%s': '%s' has no size of %d pixels\n", m_strFontName.c_str(), file,
                     m_iBaseSize);
        return false;
    }
    // The cell of a font file is the base size itself, not the line height, so GetTextHeight needs
    // no scaling for it.
    m_iCellSize = m_iBaseSize;
    m_pFace = std::move(face);
    return true;
}

bool QvUiFontImpl_Qv::OpenInstalledFace(QvUiFontManagerImpl_Qv& manager) {
    // The asked face itself, else the first fallback face that is installed:
    // a face the matcher can only substitute is never taken silently.
    std::vector<std::string> candidates{CutFaceName(m_strFaceName)};
    for (const std::string& fallback : manager.GetFallbackFaces()) candidates.push_back(CutFaceName(fallback));
    std::optional<SUiInstalledFace> installed;
    size_t used = 0;
    // The increment also runs after the face is found, so `used` ends one past it: the asked face
    // gives 1, the second fallback gives 3 and is candidates[2]. A name that does not convert is
    // skipped.
    for (; used < candidates.size() && !installed; ++used) {
        const std::optional<std::string> family = qvuiCodePageToUtf8(candidates[used]);
        if (family) installed = qvuiFindInstalledFace(*family);
    }
    if (!installed) {
        qvuiFontLogf(QV_LOG_ERRO, "font '%s': face '%s' is not installed and no fallback face is\n",
                     m_strFontName.c_str(), m_strFaceName.c_str());
        return false;
    }
    if (used > 1)
        qvuiFontLogf(QV_LOG_WARN, "font '%s': face '%s' is not installed; using the fallback face '%s'\n",
                     m_strFontName.c_str(), m_strFaceName.c_str(), candidates[used - 1].c_str());

    auto face = std::make_unique<QvUiFreeTypeFace>();
    if (FT_New_Face(manager.GetLibrary()->library, installed->path.c_str(), installed->index, &face->face) != 0) {
        face->face = nullptr;
        qvuiFontLogf(QV_LOG_ERRO, "[QvUiFontImpl_Qv::Create] Create Font Error!(fontname = %s, fontfile = %s)\n",
                     m_strFontName.c_str(), installed->path.c_str());
        return false;
    }
    if (FT_Select_Charmap(face->face, FT_ENCODING_UNICODE) != 0 || FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(m_iBaseSize)) != 0) {
        qvuiFontLogf(QV_LOG_ERRO, "font '%s': '%s' has no Unicode map or no size of %d pixels\n",
                     m_strFontName.c_str(), installed->path.c_str(), m_iBaseSize);
        return false;
    }
    // The cell is the face's line height at this size: ascent plus descent,
    // whole pixels as the size metrics give them.
    const FT_Size_Metrics& metrics = face->face->size->metrics;
    // The metrics are in 1/64 pixel and the descender is normally negative, so subtracting it
    // adds. Adding 63 rounds up: 896 and -256 give 1152, or 18 pixels, and 1153 would give 19.
    m_iCellSize = int32_t((metrics.ascender - metrics.descender + 63) >> 6);
    m_pFace = std::move(face);
    return true;
}

// Needs the device and a cell size between 1 and the page size, both settled by Create. A page
// that gets no texture does not make it fail.
bool QvUiFontImpl_Qv::SetUpPages() {
    for (Page& page : m_aPages) {
        page.bDirty = false;
        page.pixels.assign(size_t(UI_GLYPH_PAGE_SIZE) * UI_GLYPH_PAGE_SIZE, 0xFFFFFFFFu);
        page.quads.clear();
        page.sceneGlyphs.clear();
        page.renderState = qv_graph::QvgRenderState{};
        page.renderState.bAlphaTest = false;
        page.renderState.bTwoSided = false;
        page.renderState.bAlphaBlend = true;
        page.renderState.iSrcBlend = qv_graph::QVGBLEND_SRCALPHA;
        page.renderState.iDestBlend = qv_graph::QVGBLEND_INVSRCALPHA;
        page.renderState.dwTextureFactor = 0xFFFFFFFF;
        page.renderState.iStageCount = 1;
        qv_graph::QvgTextureStage& stage = page.renderState.aStages[0];
        // Colour and alpha are both texture times vertex colour, so white texels take on the
        // text's colour and their alpha scales its opacity.
        stage.iColorOp = qv_graph::QVGTOP_MODULATE;
        stage.iColorArg1 = qv_graph::QVGTA_TEXTURE;
        stage.iColorArg2 = qv_graph::QVGTA_DIFFUSE;
        stage.iAlphaOp = qv_graph::QVGTOP_MODULATE;
        stage.iAlphaArg1 = qv_graph::QVGTA_TEXTURE;
        stage.iAlphaArg2 = qv_graph::QVGTA_DIFFUSE;
        stage.iTexture = m_pDevice->CreateDynamicTexture(UI_GLYPH_PAGE_SIZE, UI_GLYPH_PAGE_SIZE, false);
        if (stage.iTexture == 0)
            qvuiFontLogf(QV_LOG_WARN, "font '%s': no texture for a glyph page; its text is not drawn\n",
                         m_strFontName.c_str());
    }
    // Whole cells only: 16-pixel cells give 16 a row and 1024 over the four pages; 18-pixel cells
    // give 14 a row and 784, leaving 4 texels of each row unused.
    m_iCellsPerRow = UI_GLYPH_PAGE_SIZE / m_iCellSize;
    m_iCapacity = m_iCellsPerRow * m_iCellsPerRow * UI_GLYPH_PAGES;
    m_aInk.assign(size_t(m_iCapacity), SUiInkBox{});
    return true;
}

// Also run by the destructor, so it must bear a second call and a font whose Create failed.
void QvUiFontImpl_Qv::Shutdown() {
    ForgetKeptLines();
    for (Page& page : m_aPages) {
        if (m_pHost) m_pHost->ReleaseGlyphPage(&page);
        // The state is handed over before it is reset, because it holds the page's texture id.
        if (m_pDevice) m_pDevice->ReleaseShader(&page.renderState);
        page.renderState = qv_graph::QvgRenderState{};
        // Swapping with an empty vector gives the memory back, which clear() would not.
        std::vector<uint32_t>().swap(page.pixels);
        page.quads.clear();
        page.sceneGlyphs.clear();
        page.bDirty = false;
    }
    m_iCapacity = 0;
    // The face must be closed while the manager's library is still open.
    m_pFace.reset();
}

// ---- Measuring ----------------------------------------------------------------

int32_t QvUiFontImpl_Qv::Scaled(int32_t advance, int32_t size) const {
    // The product is taken in 64 bits and the division drops the fraction: an advance of 9 at base
    // size 16 drawn at 24 is 13. Size 0 means the unscaled advance.
    return size != 0 && m_iBaseSize > 0 ? int32_t(int64_t(advance) * size / m_iBaseSize) : advance;
}

int32_t QvUiFontImpl_Qv::GetCharWidth(int32_t key, int32_t size) {
    CacheGlyph(key);
    return Scaled(GetGlyph(key).byAdvance, size);
}

// `count` is in bytes; a negative or too large one means the whole text. The result is the widest
// line, not the sum of the lines.
int32_t QvUiFontImpl_Qv::GetTextWidth(const char* text, int32_t count, int32_t size) {
    if (!text) return 0;
    const int32_t length = int32_t(std::strlen(text));
    const int32_t n = count < 0 || count >= length ? length : count;
    const int32_t s = DrawSize(size);
    int32_t widest = 0, line = 0;
    for (int32_t i = 0; i < n;) {
        int32_t bytes = 1;
        // The end passed is the counted one, so a lead byte whose second byte lies beyond `count`
        // is measured alone.
        const int32_t key = qvuiCharKey(text + i, text + n, bytes);
        i += bytes;
        if (key == '\n') {
            line = 0;
            continue;
        }
        line += GetCharWidth(key, s);
        widest = std::max(widest, line);
    }
    return widest;
}

int32_t QvUiFontImpl_Qv::GetTextHeight(const char* text, int32_t, int32_t size) {
    const int32_t s = DrawSize(size);
    // An installed face's cell differs from its base size, so the height scales with the cell:
    // cell 18, base 16 and size 32 give 36. Two such lines take 36 + 38 = 74 with the gap.
    const int32_t h = m_iCellSize != m_iBaseSize && m_iBaseSize > 0 ? int32_t(int64_t(m_iCellSize) * s / m_iBaseSize) : s;
    int32_t lines = 0;
    // Looking at single bytes is enough in GBK, whose second bytes start at 0x40 and so cannot be
    // a line feed.
    for (const char* p = text; p && *p; ++p) lines += *p == '\n';
    return h + (h + UI_LINE_GAP) * lines;
}

// Walks the characters as one line from the rectangle's left edge; y is only checked against the
// rectangle. A point outside leaves `hit` untouched, while a point past the last character returns
// false with the index moved on by the text's length.
bool QvUiFontImpl_Qv::HitTest(SUiTextPoint point, SUiTextHit& hit, const char* text, const SUiTextRect& rect,
                              int32_t size, int32_t spacing) {
    if (point.x < rect.left || point.x > rect.right || point.y < rect.top || point.y > rect.bottom) return false;
    hit = SUiTextHit{};
    if (!text || !*text) return false;
    const int32_t s = DrawSize(size);
    const char* end = text + std::strlen(text);
    int32_t x = rect.left;
    for (const char* p = text; p < end;) {
        int32_t bytes = 1;
        const int32_t key = qvuiCharKey(p, end, bytes);
        const int32_t w = GetCharWidth(key, s);
        x += spacing + w;
        if (point.x < x) {
            // x is now the character's right edge, spacing included. For a width of 10 and no
            // spacing, a point 5 pixels in still counts as leading and one 6 pixels in does not.
            hit.bLeading = x - point.x >= w / 2;
            hit.bDoubleByte = bytes == 2;
            return true;
        }
        hit.index += bytes;
        p += bytes;
    }
    return false;
}

bool QvUiFontImpl_Qv::FindCharAtOffset(int32_t offset, SUiTextHit& hit, const char* text, int32_t size,
                                       int32_t spacing) {
    // Refused here, `hit` keeps its old contents; past this point it is reset even if the walk
    // finds nothing.
    if (!text || offset > GetTextWidth(text, -1, size)) return false;
    hit = SUiTextHit{};
    const int32_t s = DrawSize(size);
    const char* end = text + std::strlen(text);
    int32_t edge = 0;
    for (const char* p = text; p < end;) {
        int32_t bytes = 1;
        const int32_t key = qvuiCharKey(p, end, bytes);
        const int32_t w = GetCharWidth(key, s);
        edge += spacing + w;
        if (offset < edge) {
            // Stricter than HitTest: with no spacing and a width of 10, offset 0 into the
            // character is leading and offset 1 is not.
            hit.bLeading = edge - offset >= w;
            hit.bDoubleByte = bytes == 2;
            return true;
        }
        hit.index += bytes;
        p += bytes;
    }
    return false;
}

}  // namespace ui
