#pragma once
// The user interface's fonts: IUiFontManager keeps the fonts by name, knows a
// default font and forwards every measuring, hit-testing and drawing request
// to the named font, or to the default font when the name is empty or names no
// font. Texts are GBK bytes; a lead byte and the byte after it are one
// character whose key is the two bytes with the first in the low eight bits.
// The manager owns its fonts. Main thread only.
#include "qvm_vertex.h"
#include "qvui_text_drawer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// An inclusive screen rectangle (width = right - left + 1) and a point, laid
// out like the widgets' rectangles so a caller converts member by member.
struct SUiTextRect {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    // Left and top the larger, right and bottom the smaller of the two.
    SUiTextRect Intersect(const SUiTextRect& other) const;
};
struct SUiTextPoint {
    int32_t x = 0, y = 0;
};

// The alignment word: low 16 bits the column, high 16 bits the line.
enum : uint32_t { UI_ALIGN_LEFT = 0, UI_ALIGN_CENTER = 1, UI_ALIGN_RIGHT = 2 };
enum : uint32_t { UI_ALIGN_TOP = 0, UI_ALIGN_VCENTER = 1, UI_ALIGN_BOTTOM = 2 };
constexpr uint32_t UiMakeAlign(uint32_t column, uint32_t line) { return (line << 16) | (column & 0xFFFF); }

// One corner of a glyph quad on the screen: pre-transformed position,
// colour and texture coordinate (the layout of vertex format 26).
struct SUiGlyphVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SUiGlyphVertex) == 28);

// The quads of one glyph page offered to the host at a flush. The page is
// known by `page`, the same pointer for as long as the page lives.
struct SUiGlyphQuads {
    const void* page = nullptr;
    // The page's texels, blue, green, red and alpha bytes row after row,
    // `size` a side (white, the coverage in alpha).
    const uint32_t* texels = nullptr;
    int32_t size = 0;
    bool bChanged = false;      // texels changed since the page's last hand-over
    bool bOverwrites = false;   // ... in cells that quads handed over before may show
    // Four corners a quad (left-top, left-bottom, right-bottom, right-top),
    // texture coordinates over the page (0 to 1).
    const SUiGlyphVertex* vertices = nullptr;
    int32_t quadCount = 0;
};

// What text drawing needs of the UI's render device and desktop: the viewport
// that clips a text drawn without a clip rectangle, the depth of the quads and
// the line of an underline, and optionally the drawing of the glyph quads
// among the host's own (so that text and pictures share draws). The UI
// installs one; without it a font uses the graphics device's size, depth 0, a
// line of its own and draws its quads itself.
class IUiFontHost {
public:
    virtual ~IUiFontHost() = default;
    virtual SUiTextRect GetViewport() = 0;
    virtual double GetDepth() = 0;
    virtual void DrawLine(SUiTextPoint from, SUiTextPoint to, uint32_t color) = 0;
    // Takes the quads to draw in order with the host's other drawing; false
    // when it cannot (the font then draws them itself).
    virtual bool DrawGlyphQuads(const SUiGlyphQuads&) { return false; }
    // The page is gone: whatever the host keeps for it can go.
    virtual void ReleaseGlyphPage(const void*) {}

    // Text pictures: whole lines of text the font composed once (white
    // texels, the coverage in alpha, top row first, blue, green, red and
    // alpha bytes), kept by the host and drawn one texel a pixel, sampled at
    // texel centres. The frames the host has begun; a font forgets pictures
    // not drawn for a while by it. 0: the host keeps no pictures.
    virtual uint32_t GetFrame() { return 0; }
    // A picture of width x height texels: its id (not 0), or 0 when the host
    // has no room for it.
    virtual int32_t AddTextPicture(const uint32_t* /*texels*/, int32_t /*width*/, int32_t /*height*/) { return 0; }
    // Draws the picture over the four corners (left-top, left-bottom,
    // right-bottom, right-top; texture coordinates 0 to 1 over the picture)
    // among the host's other drawing; false when the picture is gone or
    // cannot be drawn now (the font then draws the glyphs).
    virtual bool DrawTextPicture(int32_t /*picture*/, const SUiGlyphVertex* /*corners*/) { return false; }
    virtual void ReleaseTextPicture(int32_t /*picture*/) {}
};

// What a hit test finds: the byte index of the character, whether it has two
// bytes, and the side flag (HitTest: the point lies before the character's
// middle; FindCharAtOffset: the offset lies at or before its left edge).
struct SUiTextHit {
    int32_t index = 0;
    bool bDoubleByte = false;
    bool bLeading = true;
};

class IUiFont {
public:
    virtual ~IUiFont() = default;
    // Releases the device resources and the face.
    virtual void Shutdown() = 0;
    // Every glyph becomes uncached; the pages keep their pixels and the batches their quads.
    virtual void ClearCache() = 0;
    // Batches a text placed in the scene: along `right` from `position`, glyphs `down` tall.
    // The four reserved values are not used by the engine font.
    virtual void AddText3D(const char* text, const qv_base::QvVector3& position, const qv_base::QvVector3& right,
                           const qv_base::QvVector3& down, uint32_t color, int32_t reserved1, int32_t reserved2,
                           int32_t reserved3, int32_t reserved4, int32_t size);
    // Lays the text out in the rectangle and batches its quads; clip may be null.
    virtual void DrawText(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap, uint32_t align,
                          bool underline, const SUiTextRect* clip, int32_t size) = 0;
    // The same, for a text its caller draws again frame after frame: a font
    // may keep a picture of the laid-out text and draw that instead of its
    // glyphs, the same pixels with far fewer quads. A mark the caller keeps
    // for the text (IUiTextDrawer) lets the font find that picture again
    // without laying the text out. The base draws the glyphs.
    virtual void DrawKeptText(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap, uint32_t align,
                              bool underline, const SUiTextRect* clip, int32_t size, SUiKeptTextMark* mark = nullptr) {
        (void)mark;
        DrawText(text, rect, color, wrap, align, underline, clip, size);
    }
    // Draws and empties every batch.
    virtual void Flush() = 0;
    // The widest line of the first `count` bytes (all when count < 0); size 0 the default draw size.
    virtual int32_t GetTextWidth(const char* text, int32_t count, int32_t size) = 0;
    // One line's height plus (height + 2) per "\n" of the whole text.
    virtual int32_t GetTextHeight(const char* text, int32_t count, int32_t size);
    // The character whose right edge (spacing added before each) first exceeds `offset`.
    virtual bool FindCharAtOffset(int32_t offset, SUiTextHit& hit, const char* text, int32_t size,
                                  int32_t spacing) = 0;
    // The character under a point of a one-line text drawn from the rectangle's left edge.
    virtual bool HitTest(SUiTextPoint point, SUiTextHit& hit, const char* text, const SUiTextRect& rect,
                         int32_t size, int32_t spacing) = 0;

    const std::string& GetDriver() const { return m_strDriver; }
    const std::string& GetFaceName() const { return m_strFaceName; }
    const std::string& GetFontName() const { return m_strFontName; }
    const std::string& GetFileName() const { return m_strFileName; }
    int32_t GetBaseSize() const { return m_iBaseSize; }
    int32_t GetDefaultDrawSize() const { return m_iDefaultDrawSize; }
    void SetDefaultDrawSize(int32_t size) { m_iDefaultDrawSize = size; }

protected:
    std::string m_strDriver = "gdi";   // "gdi": an installed face by name; "ft": a font file
    std::string m_strFaceName;
    std::string m_strFontName;
    std::string m_strFileName;
    int32_t m_iBaseSize = 0;           // pixels the glyphs are rendered at
    int32_t m_iDefaultDrawSize = 0;    // pixels of a request with size 0
};

class IUiFontManager {
public:
    IUiFontManager() = default;
    IUiFontManager(const IUiFontManager&) = delete;
    IUiFontManager& operator=(const IUiFontManager&) = delete;
    virtual ~IUiFontManager();

    virtual void FlushAll();
    // After a device reset: every glyph is rendered and uploaded again.
    virtual void ClearAllCaches();
    // A new font, not yet in the list; null on failure (logged).
    virtual std::unique_ptr<IUiFont> CreateFont(const char* fontName, const char* faceName, int32_t baseSize,
                                                const char* fileName) = 0;

    // The first font of exactly that name, or null.
    IUiFont* FindFont(const char* name) const;
    // The font of that name unchanged when it exists; otherwise a new one (null on failure).
    IUiFont* AddFont(const char* fontName, const char* faceName, int32_t baseSize, int32_t drawSize,
                     const char* fileName);
    [[nodiscard]] bool SetDefaultFont(const char* name);
    IUiFont* GetDefaultFont() const { return m_pDefaultFont; }
    size_t GetFontCount() const { return m_fonts.size(); }

    // The forwarding operations: an empty or unknown name means the default font;
    // with no font they answer 0 or false and do nothing.
    int32_t GetFontSize(const char* name) const;
    int32_t GetFontRenderSize(const char* name) const;
    // keep: the font may draw a kept picture of the text (IUiFont::DrawKeptText), found again by the mark.
    void DrawText(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap, uint32_t align,
                  bool underline, const SUiTextRect* clip, int32_t size, const char* name, bool keep = false,
                  SUiKeptTextMark* mark = nullptr);
    int32_t GetTextWidth(const char* text, int32_t count, int32_t size, const char* name);
    int32_t GetTextHeight(const char* text, int32_t count, int32_t size, const char* name);
    bool HitTest(SUiTextPoint point, SUiTextHit& hit, const char* text, const SUiTextRect& rect, int32_t size,
                 int32_t spacing, const char* name);
    bool FindCharAtOffset(int32_t offset, SUiTextHit& hit, const char* text, int32_t size, int32_t spacing,
                          const char* name);
    // Shuts every font down and deletes it; no default font afterwards.
    void RemoveAllFonts();

protected:
    IUiFont* Resolve(const char* name) const;

    std::vector<std::unique_ptr<IUiFont>> m_fonts;   // in the order they were added
    IUiFont* m_pDefaultFont = nullptr;               // one of m_fonts, or null
};

}  // namespace ui
