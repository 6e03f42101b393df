#pragma once
// CDynamicNumber (g_DynamicNumber): the floating numbers over creatures. The
// damage show and the presentation events hand it SFloatNumber records
// through the root's sink; it keeps at most 128 of them in a ring reused in
// place, moves and fades them every tick, and draws the glyph numbers of a
// frame as camera-facing quads cut from one atlas in one draw call. When the
// atlas's texels can be read, a number whose glyph cells fit a strip of the
// number page is drawn over its strip with a quad for each run of glyphs cut
// alike (most often its sign and its digits), or with one quad over them all
// while it is small on the screen, and the frame draws from the page alone,
// with the pixels the glyph quads give. Numbers of another display are a
// line of text in a widget that follows the creature on the screen. Which kinds are shown, and how the player's own
// numbers move, come from "interface.advanced.floatinfo". Main thread only.
#include "float_number.h"
#include "float_number_page.h"
#include "qv_object.h"
#include "qvg_device.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv_base {
class QvCamera;
class QvEventBroadcast;
class QvIni;
class QvTable;
}  // namespace qv_base

// Float-info kind bits (the options' bits are the same values).
constexpr uint32_t FLOAT_INFO_OPEN_USER = 0x1;
constexpr uint32_t FLOAT_INFO_HPMP_LOW = 0x2;
constexpr uint32_t FLOAT_INFO_NO_KEY = 0x4;   // no key sets it: never shown
constexpr uint32_t FLOAT_INFO_EFFECT = 0x8;
constexpr uint32_t FLOAT_INFO_EFFECT_REMOVE = 0x10;
constexpr uint32_t FLOAT_INFO_COMBAT = 0x20;
constexpr uint32_t FLOAT_INFO_DODGE_PARRY_MISS = 0x40;
constexpr uint32_t FLOAT_INFO_DAMAGE_DERATE = 0x80;
constexpr uint32_t FLOAT_INFO_HEAL_USER_NAME = 0x100;
constexpr uint32_t FLOAT_INFO_HIT_POINT = 0x200;
constexpr uint32_t FLOAT_INFO_TARGET_DAMAGE = 0x400;   // first target kind
constexpr uint32_t FLOAT_INFO_TARGET_PERIOD_DAMAGE = 0x800;
constexpr uint32_t FLOAT_INFO_TARGET_PET_DAMAGE = 0x1000;

// The option word, written only by CDynamicNumber::LoadOptions.
extern uint32_t g_dwFloatInfoFlags;

// The widgets of numbers that are not glyphs: a line of text in the user
// interface. The client installs one over its desktop; without one such
// numbers take a slot and move and fade but show nothing.
class IFloatTextWidgets {
public:
    virtual ~IFloatTextWidgets() = default;
    // A shown, disabled text widget of 400 x 20 holding the text centred in
    // the colour; null when it cannot be made.
    virtual ui::QvUiWidget* Create(const std::string& text, uint32_t color) = 0;
    // Width and height of the widget's rectangle (right - left + 1, ...).
    virtual void GetSize(ui::QvUiWidget* widget, int32_t* width, int32_t* height) = 0;
    virtual void MoveTo(ui::QvUiWidget* widget, int32_t x, int32_t y) = 0;
    virtual void SetTransparency(ui::QvUiWidget* widget, float alpha) = 0;
    // Off the desktop and released.
    virtual void Release(ui::QvUiWidget* widget) = 0;
};

// One corner of a glyph quad as the device draws it (format 25, 24 bytes).
struct SNumberVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SNumberVertex) == 24);

// What Init is given. The settings and the locale directory are read at
// Init and on "ConfigChange".
struct SDynamicNumberEnv {
    qv_base::QvEventBroadcast* pBroadcast = nullptr;
    qv_base::QvIni* pUserSettings = nullptr;   // "interface.advanced.floatinfo"
    std::string strLocaleDir;                   // holds "number.csv" and "game_special.ini"
    qv_base::QvCamera* pCamera = nullptr;       // the view camera (required)
    qv_graph::QvgDevice* pDevice = nullptr;     // makes the atlas; null: the current device
    IFloatTextWidgets* pTextWidgets = nullptr;
};

class CDynamicNumber : public qv_base::QvObject, public IFloatNumberSink {
    QV_OBJECT_DECLARE(CDynamicNumber)

public:
    static constexpr int32_t MAX_NODE = 128;
    // On llvmpipe a quad (set up and binned) costs about what blending this
    // many pixels does: a number draws its strip as one quad when the blank
    // pixels that quad adds are fewer than this for each quad it saves.
    static constexpr float QUAD_PIXELS = 64.0f;
    // The atlas readings all the scans of a table over an atlas may take
    // together (the cuts and the blank rings): a table's cells normally tile
    // the atlas and take about two; a hostile one of many large cells leaves
    // the rest whole and out of strips, which only costs larger quads.
    static constexpr int32_t SCAN_ATLASES = 8;
    // And at most as many texels as eight atlases of 2048 x 2048 hold, so
    // that a huge atlas does not make its scans long too.
    static constexpr int64_t SCAN_TEXELS_MOST = int64_t(SCAN_ATLASES) * 2048 * 2048;
    using Glyph = std::array<float, 12>;
    using CharacterMap = std::map<std::string, Glyph, std::less<>>;

    CDynamicNumber();
    ~CDynamicNumber() override;
    CDynamicNumber(const CDynamicNumber&) = delete;
    CDynamicNumber& operator=(const CDynamicNumber&) = delete;

    // The glyph table, the render state with the atlas texture, the
    // "ConfigChange" subscription; the option bits stay as they are until the
    // first "ConfigChange". On failure the glyph table is empty.
    bool Init(const SDynamicNumberEnv& env);
    bool Shutdown();
    bool Tick(uint32_t elapsedMs);
    // False only when the vertices cannot be written.
    bool Render(qv_graph::QvgDevice* device);
    bool AddNumber(SFloatNumber& number) override;
    bool _CheckShowFlag(SFloatNumber& number);
    bool _LoadCharacter();
    bool LoadOptions();
    bool OnConfigChange(const char* section);

    // Parses a glyph table held in memory (the reader of "number.csv").
    bool LoadCharacterText(const char* text, size_t length);
    // Draws from this atlas texture (one of the device's, now the object's
    // to release through that device at Shutdown): its texels, when they can be read, cut the glyphs to their
    // ink and lay out the number page. Init gives it the named atlas.
    void SetAtlas(qv_graph::QvgDevice& device, int32_t texture);
    void SetCamera(qv_base::QvCamera* camera) { m_pCamera = camera; }
    void SetUserSettings(qv_base::QvIni* settings) { m_Env.pUserSettings = settings; }
    void SetTextWidgets(IFloatTextWidgets* widgets) { m_Env.pTextWidgets = widgets; }
    // Drawing from the number page on (the default) or off: off, every
    // number is drawn glyph by glyph from the atlas, with the same pixels.
    void SetPageEnabled(bool enabled);

    // -- Inspection -------------------------------------------------------------
    int32_t GetNodeCount() const { return m_nNodeCnt; }
    int32_t GetCharacterCount() const { return m_nCharCnt; }
    // The i-th live number from the oldest (0 <= i < count).
    const SFloatNumber& GetNode(int32_t i) const { return m_aNode[(m_nHead + i) % MAX_NODE]; }
    int32_t GetUserMovement() const { return m_nUserMovement; }
    const CharacterMap& GetCharacters() const { return m_mapCharacter; }
    // The vertices the last Render drew.
    const SNumberVertex* GetVertices() const { return m_vecVertex.data(); }
    int32_t GetVertexCount() const { return m_nVertexCnt; }
    int32_t GetTexture() const { return m_RenderState.aStages[0].iTexture; }
    const CFloatNumberPage& GetPage() const { return m_Page; }
    // Whether the last Render drew from the number page.
    bool DrewFromPage() const { return m_bDrewFromPage; }
    // The atlas texels read since the atlas or the table last changed.
    int64_t GetScannedTexels() const { return m_nScannedTexels; }

private:
    bool ParseCharacters(qv_base::QvTable& table);
    // Keeps the atlas texture's texels when they can be read (32 bits with
    // alpha) and hold no more texels than the largest page, else none.
    void ReadAtlas(qv_graph::QvgDevice& device, int32_t texture);
    // The atlas, the page, the glyph tables and the render state's texture
    // go: what a failed Init and Shutdown leave.
    void ReleaseGlyphs();
    // Cuts each glyph's quad to the part of its cell whose samples can show
    // ink of the atlas texture (alpha above 0), with a texel of reach for the
    // filter; a glyph without ink draws nothing. The pixels drawn stay those of
    // the whole cell. Nothing is cut without the atlas's texels.
    void CutGlyphsToInk();
    // A new table or atlas: the scans may read SCAN_ATLASES atlases again.
    void RefillScanBudget();
    // Takes `texels` from the budget; false, taking nothing, when it has not
    // that many left.
    bool TakeScan(int64_t texels);
    // Finds for each glyph (once a table or an atlas) whether the texels on
    // and around its cell's edge are blank, within the scan budget.
    void ScanBlankRings();
    // The number page for the atlas's texels and the cell size most glyphs
    // share; none when no glyph can be in a strip or the page cannot be made.
    void BuildPage(qv_graph::QvgDevice& device);
    // Marks which glyphs the page can draw, and which a strip can hold (from
    // the rings already scanned: no texel is read).
    void ClassifyGlyphs();
    // The node's quads on the page, its strip written when it is one.
    void ResolvePageGlyphs(SFloatNumber& node);
    void ReleaseNode(SFloatNumber& node);
    void SplitText(SFloatNumber& node) const;
    // The node's drawn glyphs from its characters and the current table.
    void ResolveGlyphs(SFloatNumber& node);
    void ResolveLiveGlyphs();
    // Whether the node, drawn at `scale`, draws the quad spanning its strip's
    // runs instead of the runs: it has one, and the blank pixels it adds on
    // the screen cost less than the quads it saves.
    bool DrawsStripWhole(const SFloatNumber& node, float scale, const qv_graph::QvgDevice& device) const;
    // Writes the glyphs of one number at `scale`, from the number page or the atlas;
    // the count of quads written.
    int32_t WriteGlyphs(SFloatNumber& node, float scale, bool fromPage, qv_graph::QvgDevice& device,
                        SNumberVertex* out);
    // A popping number's size at its age (1 when it does not pop); a target's
    // pop also sets its speed from it, as drawing it always has.
    static float PopScale(SFloatNumber& node);
    // Whether the atlas's texel is blank (the texture repeats); counted.
    bool IsBlankTexel(int32_t x, int32_t y) const;

    // A listed character's glyph: its quad as drawn from the atlas, its whole
    // cell, and what the page can do with it.
    struct SGlyphEntry {
        SFloatGlyph quad;
        float afCell[4] = {0, 0, 0, 0};   // texture coordinates: left, top, right, bottom
        bool bOnPage = false;              // the page's atlas copy holds every texel it samples
        bool bStrip = false;               // a strip can hold its cell
        bool bBlankRing = false;           // the cell's outer ring and the texels around it are blank
    };
    // Whether the page's atlas copy can draw the glyph, and whether a strip
    // of cells of that size (0: any) can hold it: whole texels inside the
    // atlas, its outer ring and the texels around it blank, so that the
    // samples at its edges read blank texels whatever lies beside it.
    void ClassifyGlyph(SGlyphEntry& entry, int32_t cellWidth, int32_t cellHeight) const;
    // The glyph's cell in whole atlas texels (left, top, right, bottom);
    // false when it is not whole texels inside the atlas.
    bool CellTexels(const SGlyphEntry& entry, int32_t* edges) const;

    SDynamicNumberEnv m_Env;
    qv_graph::QvgRenderState m_RenderState;
    int32_t m_nHead = 0;
    int32_t m_nTail = 0;
    int32_t m_nNodeCnt = 0;
    int32_t m_nCharCnt = 0;
    std::array<SFloatNumber, MAX_NODE> m_aNode;
    CharacterMap m_mapCharacter;
    // Each listed character a text can hold (a byte that is not a lead byte,
    // or a lead byte and the next) with its glyph, its quad the whole cell
    // until cut to its ink; a character whose cell has no ink is not in it.
    std::map<std::string, SGlyphEntry, std::less<>> m_mapGlyph;
    std::vector<uint32_t> m_vecAtlas;   // the atlas's texels (0xAARRGGBB), when read
    int32_t m_nAtlasWidth = 0, m_nAtlasHeight = 0;
    int64_t m_nScanBudget = 0;      // texels the scans may still read
    mutable int64_t m_nScannedTexels = 0;   // read since the last refill
    CFloatNumberPage m_Page;
    qv_graph::QvgRenderState m_PageState;   // m_RenderState with the page's texture
    bool m_bPageEnabled = true;
    bool m_bDrewFromPage = false;
    qv_base::QvCamera* m_pCamera = nullptr;
    int32_t m_nUserMovement = 5;
    int32_t m_nArcDirection = 1;   // the sense the next arc number takes
    std::vector<SNumberVertex> m_vecVertex;   // grows with the character total, kept
    int32_t m_nVertexCnt = 0;
    bool m_bSubscribed = false;
};

extern CDynamicNumber g_DynamicNumber;
