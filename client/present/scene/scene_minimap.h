#pragma once
// CSceneMinimap: the north-up picture of the current scene in the corner of
// the world layer. LoadInfo reads a scene's minimap information (an XML file:
// block grid, world origin, tile folder, one "block" element per block with
// four bitmap tiles); Draw shows the tiles around the player through the mask
// texture, keeps only recently drawn tiles loaded, updates the position label
// and draws the marks that UpdateMarks builds every presentation tick (the
// player, nearby creatures, team members, noted places). The player's team
// comes from the installed team system (gs_team.h); what lies above the
// presentation (widgets, fonts, the task checks) is reached through
// IMinimapHost. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qvg_device.h"

class CCamera;
class CGameCreature;
class CGameUser;
class CSceneAreaMgr;
class CTeam;
struct SEctypeInfo;
struct SNpc;
namespace qv_base {
class QvIni;
class QvXmlNode;
}

constexpr int32_t MINIMAP_COLOR_COUNT = 13;
constexpr size_t MINIMAP_MAX_NOTES = 2;
constexpr size_t MINIMAP_TILE_NAME = 30;      // bytes of a tile's file name, terminator included
constexpr size_t MINIMAP_FOLDER_PATH = 256;   // bytes of "minimap/<set>/" plus a tile name
// The largest block grid side a minimap file may give (a scene is far smaller).
constexpr int32_t MINIMAP_MAX_BLOCKS = 256;
constexpr uint32_t MINIMAP_TILE_FORMAT = qv_graph::QVGFVF_XYZRHW | qv_graph::QVGFVF_DIFFUSE | qv_graph::QVGFVF_TEX2;
constexpr uint32_t MINIMAP_MARK_FORMAT = qv_graph::QVGFVF_XYZRHW | qv_graph::QVGFVF_DIFFUSE | qv_graph::QVGFVF_TEX1;
static_assert(MINIMAP_TILE_FORMAT == 42 && MINIMAP_MARK_FORMAT == 26);

struct SMinimapTileVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;     // the tile
    float mu, mv;   // the mask
};
static_assert(sizeof(SMinimapTileVertex) == 36);

struct SMinimapMarkVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SMinimapMarkVertex) == 28);

struct SMinimapTile {
    char szFile[MINIMAP_TILE_NAME] = {};   // empty: no block covers the tile
    int32_t nTexture = 0;                  // 0 until first drawn
    uint32_t dwLastUse = 0;                // engine ms of the last draw
};

struct SMinimapNote {
    int32_t nCellX = 0;
    int32_t nCellY = 0;
    std::string strText;
};

struct SMinimapMark {
    enum Icon : int32_t { ICON_ARROW = 0, ICON_POINT = 1, ICON_DIR = 2, ICON_ARROW_TOP = 3 };

    float x = 0.0f, y = 0.0f;
    std::string strName;
    std::string strHint;
    uint32_t dwTextColor = 0;
    uint32_t dwColor = 0;
    int32_t nIcon = ICON_POINT;
    float fWidth = 9.0f, fHeight = 9.0f;
    float afHeading[2] = {1.0f, 0.0f};   // north, east
    bool bShown = true;
    bool bKeepAtEdge = false;
    int32_t anHit[4] = {};               // centre x, y, half width, half height of the last draw

    void Init(float px, float py, const std::string& name, uint32_t color, float size);
};

struct SMinimapHintLine {
    std::string strText;
    std::string strFont;
    int32_t nFontSize = 0;
    uint32_t dwColor = 0;

    bool operator==(const SMinimapHintLine&) const = default;
};

class IMinimapHost {
public:
    virtual ~IMinimapHost() = default;
    virtual uint32_t NowMs() const = 0;
    // The player's user and the creature under the player's control (null when none).
    virtual CGameUser* GetPlayer() = 0;
    virtual CGameCreature* GetControl() = 0;
    virtual void VisitCreatures(const std::function<void(CGameCreature&)>& visit) = 0;
    virtual const SEctypeInfo* GetEctype(int32_t id) = 0;
    virtual const SNpc* GetNpcRow(const CGameCreature& npc) = 0;
    virtual bool CanAcceptTask(int32_t taskId, CGameUser& player) = 0;
    virtual bool CanFinishTask(int32_t taskId, CGameUser& player) = 0;
    // Walk cells of the player's scene; false without one.
    virtual bool CellToWorld(int32_t cellX, int32_t cellY, float& x, float& y) = 0;
    virtual bool WorldToCell(float x, float y, int32_t& cellX, int32_t& cellY) = 0;
    // The scene-area manager of the presentation's scene, null when none.
    virtual const CSceneAreaMgr* GetAreaScene() = 0;
    virtual std::string MessageText(const char* key) = 0;
    // The player is in a battle dungeon or a war area at war time.
    virtual bool IsPlayerInWar(CGameUser& player) = 0;
    // Desktop mouse position; false when unknown.
    virtual bool GetMousePos(int32_t& x, int32_t& y) = 0;
    // Shows the hover hint with these lines; hides it when there are none.
    // Called every tick, mostly with the lines of the tick before: a host
    // that lays the text out keeps what it showed and returns early.
    virtual void ShowHint(const std::vector<SMinimapHintLine>& lines) = 0;
    virtual int32_t GetLabelTextWidth(const char* text) = 0;
    // The position label: its text, width (right edge kept) and, when set, colour.
    virtual void SetPositionLabel(const char* text, int32_t width, bool hasColor, uint32_t color) = 0;
};

// A host of nothing: for tools that only read minimap information and for
// benchmarks of the drawing.
class CMinimapNoHost final : public IMinimapHost {
public:
    uint32_t NowMs() const override { return m_dwNow; }
    CGameUser* GetPlayer() override { return nullptr; }
    CGameCreature* GetControl() override { return nullptr; }
    void VisitCreatures(const std::function<void(CGameCreature&)>&) override {}
    const SEctypeInfo* GetEctype(int32_t) override { return nullptr; }
    const SNpc* GetNpcRow(const CGameCreature&) override { return nullptr; }
    bool CanAcceptTask(int32_t, CGameUser&) override { return false; }
    bool CanFinishTask(int32_t, CGameUser&) override { return false; }
    bool CellToWorld(int32_t, int32_t, float&, float&) override { return false; }
    bool WorldToCell(float, float, int32_t&, int32_t&) override { return false; }
    const CSceneAreaMgr* GetAreaScene() override { return nullptr; }
    std::string MessageText(const char* key) override { return key; }
    bool IsPlayerInWar(CGameUser&) override { return false; }
    bool GetMousePos(int32_t&, int32_t&) override { return false; }
    void ShowHint(const std::vector<SMinimapHintLine>&) override {}
    int32_t GetLabelTextWidth(const char*) override { return 0; }
    void SetPositionLabel(const char*, int32_t, bool, uint32_t) override {}

    uint32_t m_dwNow = 1;
};

class CSceneMinimap {
public:
    static uint32_t s_adwColors[MINIMAP_COLOR_COUNT];
    static const uint32_t DEFAULT_COLORS[MINIMAP_COLOR_COUNT];

    // The host and the camera (may be null) outlive the minimap.
    explicit CSceneMinimap(IMinimapHost& host, CCamera* camera = nullptr);
    IMinimapHost& GetHost() const { return m_Host; }
    virtual ~CSceneMinimap();
    CSceneMinimap(const CSceneMinimap&) = delete;
    CSceneMinimap& operator=(const CSceneMinimap&) = delete;

    // Reads the colour table from "MiniMapColors" of the settings (may be null).
    bool Init(void* unused, qv_base::QvIni* settings);
    void SetMask(const char* fileName, float uMin, float vMin, float uMax, float vMax);
    // The scene's information file; false (logged) leaves the loaded minimap as it was.
    [[nodiscard]] bool LoadInfo(const char* fileName);
    // The same from text (file name "arc").
    [[nodiscard]] bool LoadInfoFromText(const char* text);
    void ReleaseTiles();
    void AddNote(int32_t cellX, int32_t cellY, const char* text);
    void ClearNotes();

    void Draw(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right, int32_t bottom, float zoom,
              float x, float y);
    void OnMouseMove(qv_graph::QvgDevice*, int32_t, int32_t, int32_t, int32_t, float, float, float) {}
    void UpdateMarks();
    void DrawMarks(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right, int32_t bottom, float viewW,
                   float viewH, float mapX, float mapY);
    void OnReviewClick();

    // A mark of a creature as UpdateMarks makes it (team: the player's, null when none).
    SMinimapMark InitFromCreature(CGameCreature& creature, const CTeam* team, bool upper, bool keep);

    bool IsLoaded() const { return !m_vecTiles.empty(); }
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    int32_t GetTileColumns() const { return m_nTileColumns; }
    int32_t GetTileRows() const { return m_nTileRows; }
    float GetTileSize() const { return m_fTileSize; }
    float GetOffsetX() const { return m_fOffsetX; }
    float GetOffsetY() const { return m_fOffsetY; }
    float GetMapWidth() const { return m_fMapWidth; }
    float GetMapHeight() const { return m_fMapHeight; }
    const SMinimapTile* GetTile(int32_t tx, int32_t ty) const;
    const char* GetFolder() const { return m_szPath; }
    const std::vector<SMinimapNote>& GetNotes() const { return m_vecNotes; }
    const std::vector<SMinimapMark>& GetMarks() const { return m_vecMarks; }
    std::vector<SMinimapMark>& Marks() { return m_vecMarks; }
    int32_t GetIcon(int32_t icon) const { return m_anIcons[size_t(icon)]; }
    int32_t GetMaskTexture() const { return m_nMaskTexture; }
    // The tiles' render-state block (the mask in its second stage).
    const qv_graph::QvgRenderState& GetTileState() const { return m_TileState; }

private:
    bool ReadInfo(const qv_base::QvXmlNode& root);
    void UpdatePositionLabel();
    // Everything of a creature's mark but its texts, over whatever the mark
    // held before; whether it is shown.
    bool FillFromCreature(SMinimapMark& mark, CGameCreature& creature, const CTeam* team, bool upper, bool keep);
    // The creature's marks (the player has two) at the end of the list being built.
    void AddCreatureMarks(CGameCreature& creature, CGameUser& player, const CTeam* team);
    // The element after the marks built so far this tick: one kept from the
    // tick before (its texts keep their storage) or a new one at the end.
    // KeepMark counts it in.
    SMinimapMark& NextMark();
    void KeepMark() { ++m_uMarkCount; }
    // The hover hint's lines: the marks under the mouse as last drawn.
    void UpdateHint();
    // The marks of the player's team members (step after the creatures).
    void AddTeamMarks(const CTeam& team, CGameUser& player);
    void LoadMinimapIcons(qv_graph::QvgDevice& device);
    // Places one mark and appends its two triangles to the batch of its icon,
    // drawing the batch before when the icon changes.
    void DrawMark(qv_graph::QvgDevice& device, SMinimapMark& mark, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, float viewW, float viewH, float mapX, float mapY, int32_t& applied);
    void FlushMarks(qv_graph::QvgDevice& device);

    // One tile's quad of a draw, kept until the draw's quads are all known.
    struct STileQuad {
        int32_t nTexture;
        SMinimapTileVertex aVertices[4];
    };

    IMinimapHost& m_Host;
    CCamera* m_pCamera;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    int32_t m_nWidth = 0, m_nHeight = 0, m_nCenterX = 0, m_nCenterY = 0;
    int32_t m_nTileColumns = 0, m_nTileRows = 0;
    int32_t m_nBlTile = 0, m_nBlRate = 0;
    float m_fBlWidth = 0.0f;
    float m_fTileSize = 0.0f;
    float m_fOffsetX = 0.0f, m_fOffsetY = 0.0f;
    float m_fMapWidth = 0.0f, m_fMapHeight = 0.0f;
    std::vector<SMinimapTile> m_vecTiles;
    int32_t m_nMaskTexture = 0;
    std::string m_strMask;
    float m_fMaskUMin = 0.0f, m_fMaskVMin = 0.0f, m_fMaskUMax = 1.0f, m_fMaskVMax = 1.0f;
    uint32_t m_dwDrawCount = 0;
    qv_graph::QvgRenderState m_TileState;
    qv_graph::QvgRenderState m_MarkState;
    char m_szPath[MINIMAP_FOLDER_PATH] = {};
    size_t m_uFolderLength = 0;
    // Rebuilt every tick in place: each element is assigned anew, so its
    // strings keep their storage and a tick like the one before allocates
    // nothing. m_uMarkCount counts the marks of the tick being built.
    std::vector<SMinimapMark> m_vecMarks;
    size_t m_uMarkCount = 0;
    std::vector<SMinimapNote> m_vecNotes;
    std::vector<SMinimapHintLine> m_vecHint;   // likewise
    // The hint's font, asked for when a hint starts and kept while it shows.
    std::string m_strHintFont;
    int32_t m_nHintFontSize = 0;
    bool m_bHintFont = false;
    std::string m_strLabel;
    // The label's text as last measured and its width: the text is the same
    // frame after frame while the player stands in one cell, so it is
    // measured again only when it changes (or while the host could not
    // measure it).
    std::string m_strLabelMeasured;
    int32_t m_nLabelTextWidth = 0;
    std::array<int32_t, 4> m_anIcons{};
    // Reused by every draw: the tile quads and the batched mark triangles
    // (their capacity grows to the largest frame and stays).
    std::vector<STileQuad> m_vecTileQuads;
    std::vector<SMinimapMarkVertex> m_vecMarkBatch;
    qv_graph::QvgDevice* m_pIconDevice = nullptr;
};
