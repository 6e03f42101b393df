#pragma once
// The world map of the world layer: the window "layWorld.frmWorldMap" showing
// one continent or one zone picture at a time, the three geography tables
// behind it (continents, their zones, the zones' regions), the transforms
// between walk cells and the 800 x 540 picture, and the marks on it (the
// player with a direction arrow, four teammates, the destination of an
// auto-walk and at most two map notes). A right click on a picture, or a
// click on a mark, raises "UserAutoWalk" with the cell's world position; the
// presentation's user operation walks there. Widgets outlive the window (the
// desktop holds them): every handler attached is detached when the window or
// a node goes. One window exists at a time (GetUiWorldMap). Main thread only.
#include "qv_object.h"
#include "qvg_device.h"
#include "qvui_event.h"
#include "qvui_rect.h"
#include "ui_widget_refs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv_base {
class QvTable;
}
namespace ui {
class IUiModel;
class QvUiComboBox;
class QvUiWidget;
}  // namespace ui
class CGameUser;
class CPresentScene;
class CUiWorldMap;

// The rectangle of walk cells a picture shows; y grows upward, so maxY is the
// picture's top edge.
struct SMapCellRect {
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool operator==(const SMapCellRect&) const = default;
};

// The calibration of a zone or continent row: two picture points (x1 y1 x2 y2),
// the same points in walk cells and the picture size (W H). False when the
// counts are not 4, 4 and 2, when the points share an x or a y (the
// transform would divide by zero), or when a value or a result lies outside
// what the map's 32-bit arithmetic holds.
bool MapCalcWorldRect(const std::vector<int>& picture, const std::vector<int>& cells,
                      const std::vector<int>& scale, SMapCellRect& out);
// The map point of a cell in a picture showing `world` in the screen
// rectangle `frame` (800 x 540 from its top-left corner); false when the cell
// lies outside 0.001..0.999 of the picture on either axis, or the rectangle
// is empty (such a picture places no mark).
bool MapCellToPoint(const SMapCellRect& world, const ui::SUiRect& frame, int32_t cellX, int32_t cellY,
                    int32_t& x, int32_t& y);
// Whether a picture or model name from a table stays inside the game folder
// and is short enough for the loaders.
bool IsSafeMapFileName(const std::string& name);

class CMapRegion final : public qv_base::QvObject {
    QV_OBJECT_DECLARE(CMapRegion)
public:
    // Fills the region from one row ("id", "zoneid", "name").
    [[nodiscard]] bool Init(CUiWorldMap* map, qv_base::QvTable& table, int32_t line);

    CUiWorldMap* m_pUiWorldMap = nullptr;
    int32_t m_nId = 0;
    int32_t m_nZoneId = 0;
    std::string m_strName;
};

// A region of a zone with its label "<frame>.lbRegion%04d"; the label's user
// value points at the entry.
struct SZoneRegion {
    CMapRegion* pRegion = nullptr;
    ui::QvUiWidget* pLabel = nullptr;
};

class CMapZone final : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CMapZone)
public:
    static constexpr int32_t MAX_REGIONS = 32;

    ~CMapZone() override;
    // Fills the zone from one row: its calibration, its frame
    // "layWorld.frmWorldMap.frmZone%03d" (hidden) and its regions' labels.
    [[nodiscard]] bool Init(CUiWorldMap* map, qv_base::QvTable& table, int32_t line);
    // The frame with the window's opacity and the background picture, shown.
    bool Show();
    // Detaches every handler and lets the widgets go.
    void Release();

    void OnRegionEnter(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRegionLeave(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMapLeftClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMapRightClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    CUiWorldMap* m_pUiWorldMap = nullptr;
    int32_t m_nId = 0;
    int32_t m_nContinentId = 0;
    std::string m_strName;
    SMapCellRect m_rcWorld;
    std::string m_strBackground;
    ui::QvUiWidget* m_pFrame = nullptr;
    int32_t m_nRegionCount = 0;
    std::array<SZoneRegion, MAX_REGIONS> m_aRegions{};
};

// A zone of a continent: its check box "<frame>.ckbZone%03d" (showing state
// only) and up to 16 buttons "<frame>.btZone%03d_%02d" covering it.
struct SContinentZone {
    static constexpr int32_t MAX_BUTTONS = 16;
    CMapZone* pMapZone = nullptr;
    ui::QvUiWidget* pCheck = nullptr;
    int32_t nButtons = 0;
    std::array<ui::QvUiWidget*, MAX_BUTTONS> apButtons{};
};

class CMapContinent final : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CMapContinent)
public:
    static constexpr int32_t MAX_ZONES = 32;

    ~CMapContinent() override;
    // Fills the continent from one row: its calibration, its frame
    // "layWorld.frmWorldMap.frmContinent%02d" (hidden), its zones' buttons and
    // check boxes.
    [[nodiscard]] bool Init(CUiWorldMap* map, qv_base::QvTable& table, int32_t line);
    bool Show();
    void Release();

    void OnZoneEnter(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnZoneLeave(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnZoneClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMapRightClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    CUiWorldMap* m_pUiWorldMap = nullptr;
    int32_t m_nId = 0;
    std::string m_strName;
    SMapCellRect m_rcWorld;
    std::string m_strBackground;
    ui::QvUiWidget* m_pFrame = nullptr;
    int32_t m_nZoneCount = 0;
    std::array<SContinentZone, MAX_ZONES> m_aZones{};
};

// One mark: a 32 x 32 button drawn above the other widgets, centred on its
// point, with its hint on; the player's mark carries a model over it.
class CMapWidget final : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CMapWidget)
public:
    static constexpr int32_t SIZE = 32;

    ~CMapWidget() override;
    // Makes the button (and loads the images and the model, each optional).
    [[nodiscard]] bool Init(CUiWorldMap* map, const char* normal, const char* highlight, const char* model);
    bool SetImages(const char* normal, const char* highlight);
    // Centres the mark on the point.
    bool MoveTo(int32_t x, int32_t y);
    // With the window's opacity.
    bool Show();
    bool Hide();
    bool IsVisible() const;
    bool SetHintText(const char* text);
    bool PlayPose(const char* pose, bool loop, float speed);
    // Drops the model, takes the button out of the desktop and releases it.
    bool Release();
    void OnClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    ui::QvUiWidget* GetButton() const { return m_pBtn_Widget; }
    ui::IUiModel* GetModel() const { return m_pModel; }

    CUiWorldMap* m_pUiWorldMap = nullptr;
    ui::QvUiWidget* m_pBtn_Widget = nullptr;
    int32_t m_nZoneId = 0;
    int32_t m_nCellX = 0;
    int32_t m_nCellY = 0;
    int32_t m_nCreateTime = 0;   // seconds since 1970
    ui::IUiModel* m_pModel = nullptr;
};

// The arrow's four vertices: screen position, reciprocal w, colour, one
// texture coordinate pair (the engine's vertex format 26).
struct SMapArrowVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SMapArrowVertex) == 28);

class CUiWorldMap final : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CUiWorldMap)
public:
    static constexpr int32_t MAP_WIDTH = 800;
    static constexpr int32_t MAP_HEIGHT = 540;
    static constexpr int32_t TEAMMATE_MARKS = 4;
    static constexpr size_t MAX_NOTES = 2;
    static constexpr uint32_t ARROW_FORMAT = 26;   // XYZRHW | DIFFUSE | TEX1
    static constexpr float ARROW_HALF = 8.0f;
    static constexpr const char* ARROW_TEXTURE = "minimap_arrow.tga";
    static constexpr const char* FRAME = "layWorld.frmWorldMap";
    using Notes = std::multimap<std::string, std::unique_ptr<CMapWidget>>;

    // Becomes the process's world map (GetUiWorldMap) until it goes.
    CUiWorldMap();
    ~CUiWorldMap() override;
    CUiWorldMap(const CUiWorldMap&) = delete;
    CUiWorldMap& operator=(const CUiWorldMap&) = delete;

    // Binds the widgets, builds the three maps, creates the marks, attaches
    // the handlers and subscribes the events; false (logged) when a step fails.
    [[nodiscard]] bool Init();
    bool Release();

    // Seams set before Init: the folder the tables are read from (default
    // the shared tables' folder), the sound player (default the engine's one
    // shot sounds) and the seconds clock of the notes (default qvGetTime).
    void SetTableDir(std::string dir) {
        m_strTableDir = std::move(dir);
        m_bTableDirSet = true;
    }
    void SetSoundPlayer(std::function<void(const char*)> play) { m_fnPlaySound = std::move(play); }
    void SetClock(std::function<int64_t()> clock) { m_fnClock = std::move(clock); }

    // ---- The window --------------------------------------------------------
    // Opens on the player's zone (continent 1 outside every area); nothing
    // in a dungeon. False (logged) without a player, scene or zone.
    bool Show();
    void Hide();
    bool IsVisible() const;
    void ShowZone(CMapZone* zone);
    void ShowContinent(CMapContinent* continent);
    bool ShowZoneById(int32_t continentId, int32_t zoneId);
    bool ShowContinentById(int32_t continentId);
    bool HideAllZones();
    bool HideAllContinents();
    void SetInfoText(const char* text);
    // The opacity (clamped to 0..1) of the frame, the shown picture and every mark.
    bool SetVisible(float opacity);
    // The shown picture's frame rectangle, taken again (the display changed).
    void RefreshFrameRect();

    void OnCloseClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameShow(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFrameHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnContinentChange(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnZoneChange(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnZoomInClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    void Event_ToggleWorldMap(int32_t state);
    void Event_SetUser(void* user);
    void Event_UserEnterArea(void* area);
    void Event_AddMapNote(int32_t x, int32_t y, const char* name);
    void Event_ClearAllMapNote();
    void Event_ConfigChange(const char* section);

    // ---- Geography ---------------------------------------------------------
    [[nodiscard]] bool _BuildRegionMap();
    [[nodiscard]] bool _BuildZoneMap();
    [[nodiscard]] bool _BuildContinentMap();
    void ClearRegionMap();
    void ClearZoneMap();
    void ClearContinentMap();
    CMapContinent* GetMapContinent(int32_t id) const;
    CMapZone* GetMapZone(int32_t id) const;
    CMapRegion* GetMapRegion(int32_t id) const;
    // Append in id order; always true.
    bool CollectZones(int32_t continentId, std::vector<CMapZone*>& zones) const;
    bool CollectRegions(int32_t zoneId, std::vector<CMapRegion*>& regions) const;
    // The zone holding a cell of the player's scene (by its area's "ZoneId");
    // null in a dungeon, outside every area or without such a zone.
    CMapZone* GetContinentZone(int32_t cellX, int32_t cellY);
    // The cell under the pointer in the shown picture; false outside the frame.
    bool MouseToCell(int32_t& cellX, int32_t& cellY) const;

    // ---- Marks -------------------------------------------------------------
    // Places the marks for this frame (while the window is open).
    bool Tick(int32_t ms);
    bool HideAllMarks();
    // The arrow over the player's mark, on the current graphics device.
    bool DrawPlayerArrow();
    // Raises "UserAutoWalk" to the cell's world corner; with showDest the
    // destination mark moves there when the cell lies in a zone.
    bool AutoWalk(int32_t cellX, int32_t cellY, bool showDest);
    bool CreateStaticMapWidget(const char* name, int32_t x, int32_t y, const char* normal, const char* highlight);
    CMapWidget* FindStaticMapWidget(const char* name, int32_t x, int32_t y) const;
    bool _CheckStaticWidgetCnt();
    bool ClearStaticMapWidgets();
    bool _CreateWidget();
    bool _ReleaseWidget();
    // The notes re-placed on their zones' present frames.
    void ReplaceNotes();

    // ---- State -------------------------------------------------------------
    const std::map<int32_t, std::unique_ptr<CMapContinent>>& GetContinents() const { return m_mapContinent; }
    const std::map<int32_t, std::unique_ptr<CMapZone>>& GetZones() const { return m_mapZone; }
    const std::map<int32_t, std::unique_ptr<CMapRegion>>& GetRegions() const { return m_mapRegion; }
    int32_t GetCurContinentId() const { return m_nCurContinentId; }
    int32_t GetCurZoneId() const { return m_nCurZoneId; }
    const SMapCellRect& GetCurWorldRect() const { return m_rcCurWorld; }
    const ui::SUiRect& GetCurFrameRect() const { return m_rcCurFrame; }
    float GetOpacity() const { return m_fOpacity; }
    CMapWidget* GetSelfMark() const { return m_pSelf.get(); }
    CMapWidget* GetTeammateMark(int32_t i) const { return m_apTeammates[size_t(i)].get(); }
    CMapWidget* GetDestMark() const { return m_pDest.get(); }
    const Notes& GetNotes() const { return m_multimapStaticMapWidget; }
    int32_t GetSelfX() const { return m_nSelfX; }
    int32_t GetSelfY() const { return m_nSelfY; }
    const qv_graph::QvgRenderState& GetArrowState() const { return m_ArrowState; }
    ui::QvUiWidget* GetFrame() const { return m_pFrame; }

private:
    friend class CMapWidget;
    friend class CMapZone;
    friend class CMapContinent;
    void PlaySound(const char* file) const;
    void DetachWindow();
    void TakeFrameRect(ui::QvUiWidget* frame);
    // The player's scene's presentation scene; null (logged with the
    // operation's texts) without one.
    CPresentScene* PlayerPresentScene(CGameUser* user, const char* operation);
    // Places one teammate or the player at a world position; false when
    // it lies outside the shown picture.
    bool PlaceMark(CMapWidget& mark, CPresentScene& scene, float x, float y, int32_t& cellX, int32_t& cellY);
    std::string TablePath(const char* file) const;

    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pFrame = nullptr;
    ui::QvUiComboBox* m_pCbContinent = nullptr;
    ui::QvUiComboBox* m_pCbZone = nullptr;
    ui::QvUiWidget* m_pCbContinentWidget = nullptr;
    ui::QvUiWidget* m_pCbZoneWidget = nullptr;
    ui::QvUiWidget* m_pEdtInfo = nullptr;
    ui::QvUiWidget* m_pLbMousePos = nullptr;
    ui::QvUiWidget* m_pLbUserPos = nullptr;
    ui::QvUiWidget* m_pBtZoomIn = nullptr;
    ui::QvUiWidget* m_pBtClose = nullptr;
    ui::QvUiWidget* m_pFrameClose = nullptr;   // the form's own close button, hidden

    std::map<int32_t, std::unique_ptr<CMapContinent>> m_mapContinent;
    std::map<int32_t, std::unique_ptr<CMapZone>> m_mapZone;
    std::map<int32_t, std::unique_ptr<CMapRegion>> m_mapRegion;

    SMapCellRect m_rcCurWorld;
    ui::SUiRect m_rcCurFrame;
    ui::QvUiWidget* m_pCurFrame = nullptr;   // the shown node's frame (the node holds it)

    std::unique_ptr<CMapWidget> m_pSelf;
    int32_t m_nSelfX = 0;
    int32_t m_nSelfY = 0;
    qv_graph::QvgRenderState m_ArrowState;
    qv_graph::QvgDevice* m_pArrowDevice = nullptr;   // the device the arrow's texture belongs to
    std::array<std::unique_ptr<CMapWidget>, TEAMMATE_MARKS> m_apTeammates;
    Notes m_multimapStaticMapWidget;
    int32_t m_nCurContinentId = 0;
    int32_t m_nCurZoneId = 0;
    float m_fOpacity = 1.0f;
    std::unique_ptr<CMapWidget> m_pDest;

    std::string m_strTableDir;
    bool m_bTableDirSet = false;
    std::function<void(const char*)> m_fnPlaySound;
    std::function<int64_t()> m_fnClock;
    bool m_bAttached = false;
    std::string m_strUserPos;    // the labels' texts, reused every tick
    std::string m_strMousePos;
};

// The process's world map (borrowed; null when none).
CUiWorldMap* GetUiWorldMap();
