#pragma once
// The engine's fonts: QvUiFontManagerImpl_Qv opens every face in its one
// FreeType library; QvUiFontImpl_Qv renders each character once, on first use,
// into a square cell of one of four 256 x 256 glyph pages (white texels, the
// coverage as alpha, each cell stored bottom row first) and draws texts as
// quads cut from those cells, batched per page until Flush. When all cells are
// taken, everything pending is flushed and the table starts again at cell 0.
// A text drawn with DrawKeptText may instead be drawn as one quad from a
// picture of the whole laid-out text, kept by the host between frames.
// Faces: driver "ft" reads a font file through the engine file system; driver
// "gdi" asks the system's font matcher for an installed face by name, which
// must be that face or one of the manager's fallback faces. The device and the
// file system outlive the manager; the manager owns its fonts. Main thread only.
#include "qvui_font.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvg_device.h"

namespace qv_base {
class QvFile;
}

namespace ui {

class QvUiFontManagerImpl_Qv;
struct QvUiFreeTypeLibrary;
struct QvUiFreeTypeFace;

constexpr int32_t UI_GLYPH_PAGES = 4;
constexpr int32_t UI_GLYPH_PAGE_SIZE = 256;                      // texels a side
constexpr int32_t UI_GLYPH_KEYS = 65536;
constexpr uint32_t UI_GLYPH_LOAD_FLAGS = 0x10024;                // render, auto-hinter, light target
constexpr uint32_t UI_GLYPH_SCREEN_FORMAT = qv_graph::QVGFVF_XYZRHW | qv_graph::QVGFVF_DIFFUSE | qv_graph::QVGFVF_TEX1;
constexpr uint32_t UI_GLYPH_SCENE_FORMAT = qv_graph::QVG_VERTEX_DEBUG_TEX;
constexpr int32_t UI_LINE_GAP = 2;
// Kept text pictures: the most texels a side of one, the texels all of a
// font's may take together (a quarter of what the UI atlas holds), and the
// frames one is kept after it was last drawn.
constexpr int32_t UI_KEPT_LINE_MAX = 256;
constexpr size_t UI_KEPT_LINE_TEXELS = 1024 * 1024;
constexpr uint32_t UI_KEPT_LINE_FRAMES = 120;

// One entry of the glyph table, indexed by the character key.
struct SUiGlyph {
    uint8_t byCached = 0;
    uint8_t byPage = 0;
    uint8_t byRow = 0;
    uint8_t byColumn = 0;
    uint8_t byAdvance = 0;   // pixels at the base size
};
static_assert(sizeof(SUiGlyph) == 5);

// One laid-out character: where it goes on screen and which part of its cell
// (source values at the base size, rows counted from the glyph's top).
struct SUiLayoutRecord {
    int16_t key = 0;
    int16_t destX = 0, destY = 0;
    int16_t srcX = 0, srcY = 0;
    int16_t destWidth = 0, destHeight = 0;
    int16_t srcWidth = 0, srcHeight = 0;
};
static_assert(sizeof(SUiLayoutRecord) == 18);

// The inked part of a cell: the texels whose alpha is not zero, as columns
// [left, right) and texture rows [bottom, top) (rows bottom first, as stored).
// Empty (left == right) for a cell with no ink.
struct SUiInkBox {
    uint16_t left = 0, right = 0;
    uint16_t bottom = 0, top = 0;
    bool IsEmpty() const { return left >= right || bottom >= top; }
};

struct SUiScreenQuad {
    uint16_t x = 0, y = 0;
    double depth = 0;
    uint16_t width = 0, height = 0;
    double uLeft = 0, vFirst = 0, uRight = 0, vSecond = 0;
    uint32_t color = 0;
};

struct SUiSceneGlyph {
    int32_t key = 0;
    qv_base::QvVector3 position{0, 0, 0};
    qv_base::QvVector3 right{0, 0, 0};
    qv_base::QvVector3 down{0, 0, 0};
    uint32_t color = 0;
    int32_t size = 0;   // 0: the base size
};

// Vertex layouts of the two batch kinds (formats 26 and 25).
using SUiScreenVertex = SUiGlyphVertex;
struct SUiSceneVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SUiSceneVertex) == 24);

class QvUiFontImpl_Qv final : public IUiFont {
public:
    QvUiFontImpl_Qv(const char* fontName, const char* faceName, int32_t baseSize, const char* fileName);
    ~QvUiFontImpl_Qv() override;
    QvUiFontImpl_Qv(const QvUiFontImpl_Qv&) = delete;
    QvUiFontImpl_Qv& operator=(const QvUiFontImpl_Qv&) = delete;

    // Opens the face and sets up the pages; false (logged) when it cannot.
    [[nodiscard]] bool Create(qv_graph::QvgDevice& device, QvUiFontManagerImpl_Qv& manager);

    void Shutdown() override;
    void ClearCache() override;
    void AddText3D(const char* text, const qv_base::QvVector3& position, const qv_base::QvVector3& right,
                   const qv_base::QvVector3& down, uint32_t color, int32_t reserved1, int32_t reserved2,
                   int32_t reserved3, int32_t reserved4, int32_t size) override;
    void DrawText(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap, uint32_t align,
                  bool underline, const SUiTextRect* clip, int32_t size) override;
    // With a host that keeps pictures, the laid-out text is drawn as one quad
    // from a picture made from its glyphs the first time this layout is drawn
    // (found again by the layout: the same characters at the same places and
    // cuts, whatever the colour). Where no picture can be had the glyphs are drawn.
    // A mark filled in by an earlier draw of the same text, rectangle, clip,
    // alignment, size and wrap (any colour) finds the picture without a layout;
    // an underlined text keeps no mark.
    void DrawKeptText(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap, uint32_t align,
                      bool underline, const SUiTextRect* clip, int32_t size, SUiKeptTextMark* mark = nullptr) override;
    void Flush() override;
    int32_t GetTextWidth(const char* text, int32_t count, int32_t size) override;
    int32_t GetTextHeight(const char* text, int32_t count, int32_t size) override;
    bool FindCharAtOffset(int32_t offset, SUiTextHit& hit, const char* text, int32_t size,
                          int32_t spacing) override;
    bool HitTest(SUiTextPoint point, SUiTextHit& hit, const char* text, const SUiTextRect& rect, int32_t size,
                 int32_t spacing) override;

    // The advance of a character (cached first), scaled to size unless size is 0.
    int32_t GetCharWidth(int32_t key, int32_t size);
    // Renders the character into the next cell unless it is cached.
    void CacheGlyph(int32_t key);
    // The part of a character at pen (x, y) that the clip shows.
    SUiLayoutRecord ClipGlyph(int32_t key, int32_t x, int32_t y, int32_t size, const SUiTextRect& clip);
    // Fills the layout buffer with the shown characters of a text.
    void LayoutText(const char* text, const SUiTextRect& clip, int32_t x, int32_t y, bool wrap, int32_t size,
                    int32_t lineGap = UI_LINE_GAP);
    void AddQuad(int32_t key, uint32_t color, const SUiLayoutRecord& record);
    // Draws one character in the scene at once, without batching.
    void DrawGlyph3D(int32_t key, const qv_base::QvVector3& position, const qv_base::QvVector3& right,
                     const qv_base::QvVector3& down, uint32_t color, int32_t size);

    // Null restores the graphics device's viewport, depth 0, the font's own
    // line and its own drawing of the quads.
    void SetHost(IUiFontHost* host);

    int32_t GetCellSize() const { return m_iCellSize; }
    int32_t GetCapacity() const { return m_iCapacity; }
    int32_t GetLastCell() const { return m_iLastCell; }
    const SUiGlyph& GetGlyph(int32_t key) const { return m_pGlyphs[size_t(key & 0xFFFF)]; }
    // The inked part of a cached glyph's cell.
    SUiInkBox GetInkBox(int32_t key) const;
    // A page's texels (blue, green, red, alpha bytes; row after row); empty after Shutdown.
    std::span<const uint32_t> GetPagePixels(int32_t page) const;
    bool IsPageDirty(int32_t page) const { return m_aPages[size_t(page)].bDirty; }
    int32_t GetPageTexture(int32_t page) const { return m_aPages[size_t(page)].renderState.aStages[0].iTexture; }
    size_t GetQuadCount(int32_t page) const { return m_aPages[size_t(page)].quads.size(); }
    size_t GetSceneGlyphCount(int32_t page) const { return m_aPages[size_t(page)].sceneGlyphs.size(); }
    const std::vector<SUiScreenQuad>& GetQuads(int32_t page) const { return m_aPages[size_t(page)].quads; }
    const std::vector<SUiLayoutRecord>& GetLayout() const { return m_layout; }
    // Kept text pictures: how many, the texels they hold (and a little for
    // each layout), and the most they may hold.
    size_t GetKeptLineCount() const { return m_keptLines.size(); }
    size_t GetKeptTexels() const { return m_nKeptTexels; }
    // The kept draws that found their picture by their caller's mark.
    uint64_t GetKeptMarkHits() const { return m_qwKeptMarkHits; }
    void SetKeptTexelBudget(size_t texels) { m_nKeptBudget = texels; }

private:
    struct KeptLine {
        std::vector<SUiLayoutRecord> records;   // the layout, from the top-left corner of its bounds
        std::vector<uint8_t> coverage;          // the inked part of the bounds, top row first
        int32_t inkX = 0, inkY = 0;             // where that part starts in the bounds
        int32_t width = 0, height = 0;          // 0: nothing to draw
        int32_t picture = 0;                    // the host's id, 0 while it has none
        uint32_t lastFrame = 0;
    };
    struct Page {
        bool bDirty = false;          // the pixels differ from the page's own texture
        bool bHostChanged = true;     // ... from what the host was last given
        bool bHostOverwrite = false;  // ... in cells handed out before (the cache started over)
        std::vector<uint32_t> pixels;
        qv_graph::QvgRenderState renderState;
        std::vector<SUiScreenQuad> quads;
        std::vector<SUiSceneGlyph> sceneGlyphs;
    };

    // Size 0 (or a size that is none) means the default draw size, itself the base size when unusable.
    int32_t DrawSize(int32_t size) const {
        return size > 0 ? size : (m_iDefaultDrawSize > 0 ? m_iDefaultDrawSize : m_iBaseSize);
    }
    int32_t Scaled(int32_t advance, int32_t size) const;
    bool OpenFontFile(QvUiFontManagerImpl_Qv& manager);
    bool OpenInstalledFace(QvUiFontManagerImpl_Qv& manager);
    bool SetUpPages();
    // Rasterises one character into its cell; false (logged once) when it cannot be loaded.
    bool RenderGlyph(int32_t key, SUiGlyph& glyph);
    void ClearCell(const SUiGlyph& glyph);
    // The cell's index in m_aInk, and its ink found again from its texels.
    size_t CellIndex(const SUiGlyph& glyph) const;
    void MeasureInk(const SUiGlyph& glyph);
    // Cuts from a quad the rows and columns whose texels (and those a filter
    // may blend in) hold no ink; false when nothing of it is left.
    bool TrimToInk(const SUiGlyph& glyph, const SUiLayoutRecord& record, SUiScreenQuad& quad) const;
    void FlushScreenBatch(Page& page);
    // Hands the page's quads to the host; false when it does not take them.
    bool FlushToHost(Page& page);
    void FlushSceneBatch(Page& page);
    void UploadIfDirty(Page& page);
    void DrawUnderline(int32_t x, int32_t y, int32_t width, int32_t height, const SUiTextRect& clip,
                       uint32_t color);
    SUiTextRect DefaultViewport() const;
    // The inputs a layout is made from, as a mark keeps them.
    using KeptInputs = decltype(SUiKeptTextMark::anInputs);
    void DrawLaidOut(const char* text, const SUiTextRect& rect, uint32_t color, bool wrap, uint32_t align,
                     bool underline, const SUiTextRect* clip, int32_t size, SUiKeptTextMark* mark, bool keep);
    // Once a frame: forgets the lines not drawn for UI_KEPT_LINE_FRAMES; the
    // frame, or 0 outside a UI frame.
    uint32_t SweepKeptLines();
    // Draws the layout buffer as a kept picture; false when the glyphs must be
    // drawn. On success the mark (when given) is filled in for the text and inputs.
    bool DrawKeptLine(uint32_t color, SUiKeptTextMark* mark, const char* text, const KeptInputs& inputs);
    // The mark's picture drawn again, when the mark holds one for this text and these inputs.
    bool DrawMarkedLine(SUiKeptTextMark& mark, const char* text, const KeptInputs& inputs, uint32_t color);
    // Whether `now` is `was` moved by (dx, dy) with nothing else changed, both
    // unclipped: the same layout then lies moved by as much.
    static bool MovedWhole(const KeptInputs& was, const KeptInputs& now, int32_t& dx, int32_t& dy);
    // One quad of the line's picture with the bounds' corner at (left, top).
    bool DrawKeptPicture(KeptLine& line, int32_t left, int32_t top, uint32_t color);
    // Fills the line's picture from the glyphs' texels; false when a glyph is not cached.
    bool ComposeKeptLine(KeptLine& line, int32_t width, int32_t height);
    // Makes room for `texels` more, forgetting lines not drawn this frame or the last.
    bool MakeKeptRoom(size_t texels, uint32_t frame);
    void ForgetKeptLine(std::unordered_map<uint64_t, KeptLine>::iterator line);
    void ForgetKeptLines();
    // What a line counts against the budget: its texels and a little for its layout.
    static size_t KeptCost(const KeptLine& line);

    qv_graph::QvgDevice* m_pDevice = nullptr;   // set by Create; outlives the font
    IUiFontHost* m_pHost = nullptr;
    std::unique_ptr<QvUiFreeTypeFace> m_pFace;
    int32_t m_iCellSize = 0;
    int32_t m_iCellsPerRow = 0;
    int32_t m_iCapacity = 0;
    int32_t m_iLastCell = -1;
    int32_t m_iHighCell = -1;   // the highest cell ever rendered: a cell up to it is drawn over
    std::unique_ptr<SUiGlyph[]> m_pGlyphs;
    std::vector<SUiInkBox> m_aInk;   // per cell, set when a glyph is rendered into it
    std::array<Page, UI_GLYPH_PAGES> m_aPages;
    std::vector<SUiLayoutRecord> m_layout;           // the layout buffer, reused by every DrawText
    std::vector<SUiScreenVertex> m_screenVertices;   // scratch of Flush
    std::vector<SUiSceneVertex> m_sceneVertices;
    qv_graph::QvgRenderState m_lineState;            // the own underline's state: no texture
    std::unordered_map<uint64_t, KeptLine> m_keptLines;   // by a hash of their layout
    size_t m_nKeptTexels = 0;
    size_t m_nKeptBudget = UI_KEPT_LINE_TEXELS;
    uint32_t m_dwKeptSweep = 0;                      // the frame old lines were last forgotten in
    uint32_t m_dwKeptOldest = 0;                     // no line was last drawn before this frame
    // Changes whenever a line is forgotten: marks check it. Drawn from one
    // counter of the whole process, so a font made where a gone one lay never
    // takes that font's marks for its own.
    uint64_t m_qwKeptGeneration = NextKeptGeneration();
    static uint64_t NextKeptGeneration();
    uint32_t m_dwKeptNoRoom = 0;                     // with m_bKeptNoRoom: the frame MakeKeptRoom found no idle line
    bool m_bKeptNoRoom = false;
    std::vector<std::pair<uint32_t, uint64_t>> m_keptIdle;   // scratch of MakeKeptRoom
    uint64_t m_qwKeptMarkHits = 0;
    std::vector<SUiLayoutRecord> m_keptRecords;      // scratch of DrawKeptLine
    std::vector<uint8_t> m_keptCoverage;
    std::vector<uint32_t> m_keptTexels;              // a picture's texels while the host takes them
};

class QvUiFontManagerImpl_Qv final : public IUiFontManager {
public:
    // Starts the FreeType library; IsReady tells whether it could.
    QvUiFontManagerImpl_Qv(qv_graph::QvgDevice& device, qv_base::QvFile& fileSystem);
    ~QvUiFontManagerImpl_Qv() override;

    bool IsReady() const { return m_pLibrary != nullptr; }
    std::unique_ptr<IUiFont> CreateFont(const char* fontName, const char* faceName, int32_t baseSize,
                                        const char* fileName) override;

    // Installed faces (GBK names) that may stand in for a face that is not
    // installed, tried in order; the start file names them.
    void SetFallbackFaces(std::vector<std::string> faces) { m_fallbackFaces = std::move(faces); }
    const std::vector<std::string>& GetFallbackFaces() const { return m_fallbackFaces; }
    // Installed in every font, present and future.
    void SetHost(IUiFontHost* host);
    // The same, the manager owning the host (it goes after the fonts).
    void AdoptHost(std::unique_ptr<IUiFontHost> host);

    qv_graph::QvgDevice& GetDevice() const { return m_device; }
    qv_base::QvFile& GetFileSystem() const { return m_fileSystem; }
    QvUiFreeTypeLibrary* GetLibrary() const { return m_pLibrary.get(); }

private:
    qv_graph::QvgDevice& m_device;
    qv_base::QvFile& m_fileSystem;
    std::unique_ptr<QvUiFreeTypeLibrary> m_pLibrary;
    std::vector<std::string> m_fallbackFaces;
    IUiFontHost* m_pHost = nullptr;
    std::unique_ptr<IUiFontHost> m_pOwnedHost;
};

}  // namespace ui
