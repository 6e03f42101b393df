// The world-map window: binding, opening and closing, the pictures shown, the
// combo boxes, the zoom button, the information box and the opacity.
#include "ui_world_map.h"

#include "client_globals.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_sound.h"
#include "qvui_combobox.h"
#include "qvui_desktop.h"
#include "qvui_form.h"
#include "qvui_button.h"
#include "qvui_widget.h"
#include "present_scene.h"
#include "scene_area_mgr.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"

#include <algorithm>
#include <cstring>

QV_EVENT_MAP_NONE(CUiWorldMap)
QV_OBJECT_IMPLEMENT(CUiWorldMap, qv_base::QvObject, 0);

namespace {

// Set by the constructor and read through GetUiWorldMap; null while no window object exists.
CUiWorldMap* g_pUiWorldMap = nullptr;

// Settings section whose MapVisible value gives the opacity of the map, read in
// Event_ConfigChange.
constexpr const char* MISC_SECTION = "interface.basic.misc";

// The layer that keeps the widgets closed by Escape. The full world layer is preferred and the
// plain interface is the fallback, so the window also works where only the interface is
// registered. Init and Release both look it up anew, so neither holds a pointer that could go
// stale.
IUiWorldLayer* EscapeSet() {
    if (UiLayerWorld* layer = GetWorldLayer()) return layer;
    return GetUiWorldLayer();
}

}  // namespace

CUiWorldMap* GetUiWorldMap() { return g_pUiWorldMap; }

// The newest window takes over the global pointer, even if an older one still exists.
CUiWorldMap::CUiWorldMap() {
    g_pUiWorldMap = this;
    // The arrow: blended by its alpha, one stage of the arrow picture
    // modulated by the vertex colour in colour and alpha.
    m_ArrowState.bAlphaBlend = true;
    // Source colour times alpha plus target colour times one minus alpha: at alpha 0.25 the result
    // is a quarter arrow and three quarters map.
    m_ArrowState.iSrcBlend = qv_graph::QVGBLEND_SRCALPHA;
    m_ArrowState.iDestBlend = qv_graph::QVGBLEND_INVSRCALPHA;
    m_ArrowState.iStageCount = 1;
    qv_graph::QvgTextureStage& stage = m_ArrowState.aStages[0];
    stage.iColorOp = qv_graph::QVGTOP_MODULATE;
    stage.iColorArg1 = qv_graph::QVGTA_TEXTURE;
    stage.iColorArg2 = qv_graph::QVGTA_DIFFUSE;
    stage.iAlphaOp = qv_graph::QVGTOP_MODULATE;
    stage.iAlphaArg1 = qv_graph::QVGTA_DIFFUSE;
    stage.iAlphaArg2 = qv_graph::QVGTA_TEXTURE;
}

CUiWorldMap::~CUiWorldMap() {
    (void)Release();
    // Only the registered window clears the pointer; otherwise destroying an old window would
    // unregister a newer one.
    if (g_pUiWorldMap == this) g_pUiWorldMap = nullptr;
}

// A set m_fnPlaySound replaces the sound system altogether. Without it and without a QvSound
// instance the call stays silent.
void CUiWorldMap::PlaySound(const char* file) const {
    if (m_fnPlaySound) {
        m_fnPlaySound(file);
        return;
    }
    if (qv_audio::QvSound* sound = qv_audio::QvSound::GetInstance())
        sound->PlaySound(file, false, 1.0f, qv_base::QvVector3(0.0f, 0.0f, 0.0f));
}

// Finds the widgets, builds the three maps and the marks, and attaches the handlers last. Every
// false return comes before the first handler is attached, so a failed Init leaves m_bAttached
// false and DetachWindow has nothing to undo. Widgets already found stay in m_refs until Release,
// which the destructor also calls.
bool CUiWorldMap::Init() {
    static const char* const op = "CUiWorldMap::Init";
    if (!m_refs.Find(FRAME, m_pFrame)) return false;
    m_pFrame->Hide();
    // Registered as soon as the frame is found. Release takes it out whenever m_pFrame is set, so
    // this also holds after an Init that fails further down.
    if (IUiWorldLayer* layer = EscapeSet()) layer->AddEscWidget(m_pFrame);
    if (!m_refs.Find("layWorld.frmWorldMap.cbContinent", m_pCbContinentWidget) ||
        !m_refs.Find("layWorld.frmWorldMap.cbZone", m_pCbZoneWidget))
        return false;
    // The lookup yields plain widgets. A null cast means the layout has another kind of widget
    // under that name, and Init gives up.
    m_pCbContinent = dynamic_cast<ui::QvUiComboBox*>(m_pCbContinentWidget);
    m_pCbZone = dynamic_cast<ui::QvUiComboBox*>(m_pCbZoneWidget);
    if (!m_pCbContinent || !m_pCbZone) {
        UiProcessError("pComboBox", __LINE__, op);
        return false;
    }
    // The texts are meant to come from the lists: the select handlers find a zone or continent by
    // comparing this text with its name.
    m_pCbContinent->SetEnableInput(false);
    m_pCbZone->SetEnableInput(false);
    if (!m_refs.Find("layWorld.frmWorldMap.edtInfo", m_pEdtInfo)) return false;
    m_pEdtInfo->ModifyFlag(0, ui::Flag::MouseEvent);
    if (!m_refs.Find("layWorld.frmWorldMap.lbMousePos", m_pLbMousePos) ||
        !m_refs.Find("layWorld.frmWorldMap.lbUserPos", m_pLbUserPos) || !m_refs.Find("layWorld.btClose", m_pBtClose) ||
        !m_refs.Find("layWorld.frmWorldMap.btZoomIn", m_pBtZoomIn))
        return false;

    // From here on a failing step clears what the earlier ones built, newest first, before
    // returning false.
    if (!_BuildRegionMap()) {
        UiProcessError("nBuildRegionMapFlag", __LINE__, op);
        return false;
    }
    if (!_BuildZoneMap()) {
        ClearRegionMap();
        return false;
    }
    if (!_BuildContinentMap()) {
        UiProcessError("nBuildContinentMapFlag", __LINE__, op);
        ClearZoneMap();
        ClearRegionMap();
        return false;
    }
    if (!_CreateWidget()) {
        UiProcessError("nRetCode", __LINE__, op);
        ClearContinentMap();
        ClearZoneMap();
        ClearRegionMap();
        return false;
    }

    // The form's own close button is optional. It does not come through m_refs, so it gets its own
    // reference here, which Release gives back. It stays hidden, as m_pBtClose serves as the
    // visible close button.
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pFrame); form && form->GetCloseButton()) {
        m_pFrameClose = form->GetCloseButton();
        m_pFrameClose->AddRef();
        m_pFrameClose->EventLClick.Attach(ui::UiDelegate(this, &CUiWorldMap::OnCloseClick));
        m_pFrameClose->Hide();
    }
    m_pFrame->EventShow.Attach(ui::UiDelegate(this, &CUiWorldMap::OnFrameShow));
    m_pFrame->EventHide.Attach(ui::UiDelegate(this, &CUiWorldMap::OnFrameHide));
    m_pBtClose->EventLClick.Attach(ui::UiDelegate(this, &CUiWorldMap::OnCloseClick));
    m_pCbZone->EventSelect.Attach(ui::UiDelegate(this, &CUiWorldMap::OnZoneChange));
    m_pCbContinent->EventSelect.Attach(ui::UiDelegate(this, &CUiWorldMap::OnContinentChange));
    m_pBtZoomIn->EventLClick.Attach(ui::UiDelegate(this, &CUiWorldMap::OnZoomInClick));
    // Set only after all handlers are attached; DetachWindow relies on it to know that the widget
    // pointers it uses are valid.
    m_bAttached = true;

    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        broadcast->AddListener(&g_evToggleWorldMap, this, &CUiWorldMap::Event_ToggleWorldMap);
        broadcast->AddListener(&g_evSetUser, this, &CUiWorldMap::Event_SetUser);
        broadcast->AddListener(&g_evUserEnterArea, this, &CUiWorldMap::Event_UserEnterArea);
        broadcast->AddListener(&g_evAddMapNote, this, &CUiWorldMap::Event_AddMapNote);
        broadcast->AddListener(&g_evClearAllMapNote, this, &CUiWorldMap::Event_ClearAllMapNote);
        broadcast->AddListener(&g_evConfigChange, this, &CUiWorldMap::Event_ConfigChange);
    }
    return true;
}

// Runs at most once per successful Init, because the flag is cleared first. It must run while the
// widgets are still held, so Release calls it before m_refs.ReleaseAll.
void CUiWorldMap::DetachWindow() {
    if (!m_bAttached) return;
    m_bAttached = false;
    if (m_pFrameClose) m_pFrameClose->EventLClick.Detach(ui::UiDelegate(this, &CUiWorldMap::OnCloseClick));
    // The handlers of one receiver on one event share their identity: each
    // event holds one of this window's.
    m_pFrame->EventShow.Detach(ui::UiDelegate(this, &CUiWorldMap::OnFrameShow));
    m_pFrame->EventHide.Detach(ui::UiDelegate(this, &CUiWorldMap::OnFrameHide));
    m_pBtClose->EventLClick.Detach(ui::UiDelegate(this, &CUiWorldMap::OnCloseClick));
    m_pCbZone->EventSelect.Detach(ui::UiDelegate(this, &CUiWorldMap::OnZoneChange));
    m_pCbContinent->EventSelect.Detach(ui::UiDelegate(this, &CUiWorldMap::OnContinentChange));
    m_pBtZoomIn->EventLClick.Detach(ui::UiDelegate(this, &CUiWorldMap::OnZoomInClick));
}

// Undoes Init in reverse: handlers, marks, maps, then the widget references. The frame has to
// leave the Escape set before ReleaseAll, while m_pFrame can still be used. The destructor calls
// this again after an explicit Release.
bool CUiWorldMap::Release() {
    DetachWindow();
    (void)_ReleaseWidget();
    ClearContinentMap();
    ClearZoneMap();
    ClearRegionMap();
    if (m_pFrame)
        if (IUiWorldLayer* layer = EscapeSet()) layer->RemoveEscWidget(m_pFrame);
    UiRelease(m_pFrameClose);
    // These two are casts of widgets held by m_refs and own no reference, so they are just
    // dropped.
    m_pCbContinent = nullptr;
    m_pCbZone = nullptr;
    m_refs.ReleaseAll();
    return true;
}

bool CUiWorldMap::IsVisible() const { return m_pFrame && m_pFrame->IsVisible(); }

// Chooses the picture before showing the frame: the zone of the player's current area, or
// continent 1 when the player stands in no area. Returns true without opening anything if the map
// is already visible or the player is in a dungeon; false means that something needed was absent.
bool CUiWorldMap::Show() {
    static const char* const op = "CUiWorldMap::Show";
    if (!m_pFrame) return false;
    if (IsVisible()) return true;
    CGameUser* user = GetUser();
    if (!UI_CHECK(user, op)) return false;
    if (user->IsInEctype()) return true;   // a dungeon has no map
    CPresentScene* scene = PlayerPresentScene(user, op);
    if (!scene) return false;
    const CSceneAreaMgr* areas = scene->GetAreaScene();
    if (!UI_CHECK(areas, op)) return false;
    if (const SSceneArea* area = areas->GetCurArea()) {
        // An area may belong to a zone without a map. The window then stays closed and the call
        // fails.
        CMapZone* pMapZone = GetMapZone(area->ZoneId);
        if (!UI_CHECK(pMapZone, op)) return false;
        (void)ShowZoneById(pMapZone->m_nContinentId, pMapZone->m_nId);
    } else {
        (void)ShowContinentById(1);
    }
    m_pFrame->ShowAndFocus();
    // The marks and the cells are placed now, not at the next tick: the
    // first frame of the map shows the player, however long it takes to draw.
    (void)Tick(0);
    return true;
}

void CUiWorldMap::Hide() {
    if (m_pFrame) m_pFrame->Hide();
}

void CUiWorldMap::Event_ToggleWorldMap(int32_t state) {
    if (state == 2) return;   // the release of a bound key
    if (!IsVisible())
        (void)Show();
    else
        Hide();
}

// Serves both m_pBtClose and the form's own close button.
void CUiWorldMap::OnCloseClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (IsVisible()) Hide();
}

void CUiWorldMap::OnFrameShow(ui::QvUiWidget*, ui::SUiEventArgs*) {
    PlaySound("world_map_open.wav");
    // This button is a child of the world layer and not of the frame, so it does not follow the
    // frame's visibility and is shown and hidden by hand.
    if (m_pBtClose) m_pBtClose->ShowAndFocus();
}

// The clean-up hangs on the hide event and not on Hide(), so it also runs when something else
// hides the frame. The current zone and continent ids are kept.
void CUiWorldMap::OnFrameHide(ui::QvUiWidget*, ui::SUiEventArgs*) {
    PlaySound("world_map_close.wav");
    (void)HideAllMarks();
    (void)HideAllZones();
    (void)HideAllContinents();
    if (m_pBtClose) m_pBtClose->Hide();
}

// Remembers the picture widget and a copy of its rectangle. The copy goes stale when the widget
// moves, and RefreshFrameRect then renews it. A null frame gives an empty rectangle.
void CUiWorldMap::TakeFrameRect(ui::QvUiWidget* frame) {
    m_pCurFrame = frame;
    m_rcCurFrame = frame ? frame->GetRect() : ui::SUiRect{};
}

void CUiWorldMap::RefreshFrameRect() {
    if (m_pCurFrame) m_rcCurFrame = m_pCurFrame->GetRect();
}

// Makes one zone the shown picture and records it as current. It does not fill the zone list;
// ShowZoneById does that, while OnZoneChange can call this directly because the zone was picked
// from the list already there.
void CUiWorldMap::ShowZone(CMapZone* zone) {
    if (!UI_CHECK(zone, "CUiWorldMap::ShowZone")) return;
    if (m_pBtZoomIn) m_pBtZoomIn->Enable();
    if (CMapContinent* continent = GetMapContinent(zone->m_nContinentId); continent && m_pCbContinent)
        m_pCbContinent->SetText(continent->m_strName.c_str());
    if (m_pCbZone) m_pCbZone->SetText(zone->m_strName.c_str());
    (void)HideAllZones();
    (void)HideAllContinents();
    // The world rectangle and the picture rectangle are replaced together, so that both describe
    // the same map. The zone is shown only after HideAllZones, which would otherwise hide it
    // again.
    m_rcCurWorld = zone->m_rcWorld;
    TakeFrameRect(zone->m_pFrame);
    (void)zone->Show();
    m_nCurContinentId = zone->m_nContinentId;
    m_nCurZoneId = zone->m_nId;
    if (m_pSelf) (void)m_pSelf->PlayPose("show", false, 1.0f);
}

// Shows a whole continent and refills the zone list with its zones. The zoom button is disabled
// because it leads from a zone to its continent, and the continent is already on display.
void CUiWorldMap::ShowContinent(CMapContinent* continent) {
    if (!UI_CHECK(continent, "CUiWorldMap::ShowContinent")) return;
    if (m_pBtZoomIn) m_pBtZoomIn->Disable();
    if (m_pCbContinent) m_pCbContinent->SetText(continent->m_strName.c_str());
    if (m_pCbZone) {
        m_pCbZone->ClearItems();
        for (const auto& [id, zone] : m_mapZone)
            if (zone->m_nContinentId == continent->m_nId) (void)m_pCbZone->AddItem(zone->m_strName.c_str(), 0);
    }
    (void)HideAllZones();
    (void)HideAllContinents();
    m_rcCurWorld = continent->m_rcWorld;
    TakeFrameRect(continent->m_pFrame);
    (void)continent->Show();
    m_nCurContinentId = continent->m_nId;
    // Zone 0 stands for the continent view; SetVisible then goes by the continent id.
    m_nCurZoneId = 0;
    if (m_pSelf) (void)m_pSelf->PlayPose("show", false, 1.0f);
}

// Rebuilds the zone list for the continent and shows the wanted zone on the way. If the zone is
// unknown or lies on another continent, the list is still refilled, the picture stays as it was
// and the result is true.
bool CUiWorldMap::ShowZoneById(int32_t continentId, int32_t zoneId) {
    if (m_pCbZone) m_pCbZone->ClearItems();
    for (const auto& [id, zone] : m_mapZone) {
        if (zone->m_nContinentId != continentId) continue;
        if (m_pCbZone) (void)m_pCbZone->AddItem(zone->m_strName.c_str(), 0);
        if (zone->m_nId == zoneId) ShowZone(zone.get());
    }
    return true;
}

// An unknown id changes nothing and still returns true.
bool CUiWorldMap::ShowContinentById(int32_t continentId) {
    if (CMapContinent* continent = GetMapContinent(continentId)) ShowContinent(continent);
    return true;
}

// Takes the background picture off as well as hiding, so a zone needs its picture set again before
// it can be shown. Zones without a frame are skipped.
bool CUiWorldMap::HideAllZones() {
    for (const auto& [id, zone] : m_mapZone) {
        if (!zone->m_pFrame) continue;
        zone->m_pFrame->SetBackgroundImage(nullptr);
        zone->m_pFrame->Hide();
    }
    return true;
}

bool CUiWorldMap::HideAllContinents() {
    for (const auto& [id, continent] : m_mapContinent) {
        if (!continent->m_pFrame) continue;
        continent->m_pFrame->SetBackgroundImage(nullptr);
        continent->m_pFrame->Hide();
    }
    return true;
}

void CUiWorldMap::OnZoneChange(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (!m_pCbZone) return;
    const std::string text = m_pCbZone->GetText();
    // Every zone of that name in id order: with a shared name the last stays.
    for (const auto& [id, zone] : m_mapZone)
        if (zone->m_strName == text) ShowZone(zone.get());
}

// Works by name like OnZoneChange, but ShowContinent also replaces the zone list, so the earlier
// zone choice is lost.
void CUiWorldMap::OnContinentChange(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (!m_pCbContinent) return;
    const std::string text = m_pCbContinent->GetText();
    for (const auto& [id, continent] : m_mapContinent)
        if (continent->m_strName == text) ShowContinent(continent.get());
}

// Goes from the shown zone to its whole continent, whatever the button is called.
void CUiWorldMap::OnZoomInClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CMapZone* zone = GetMapZone(m_nCurZoneId)) (void)ShowContinentById(zone->m_nContinentId);
}

void CUiWorldMap::SetInfoText(const char* text) {
    if (m_pEdtInfo) m_pEdtInfo->SetText(text ? text : "");
}

// The hint on the player's own mark is the player's name.
void CUiWorldMap::Event_SetUser(void* user) {
    if (user && m_pSelf) (void)m_pSelf->SetHintText(static_cast<CGameUser*>(user)->GetName().c_str());
}

// Follows the player into another zone while the map is open, even if the player was looking at a
// continent or some other zone. A closed map needs nothing, since Show picks the zone itself.
// Zones without a map leave the picture alone.
void CUiWorldMap::Event_UserEnterArea(void* area) {
    if (!UI_CHECK(area, "CUiWorldMap::Event_UserEnterArea")) return;
    if (!IsVisible()) return;
    const auto* entered = static_cast<const SSceneArea*>(area);
    if (entered->ZoneId == m_nCurZoneId) return;
    if (CMapZone* zone = GetMapZone(entered->ZoneId)) (void)ShowZoneById(zone->m_nContinentId, zone->m_nId);
}

void CUiWorldMap::Event_ConfigChange(const char* section) {
    if (!section) return;
    if (section[0] == '\0' || std::strcmp(section, MISC_SECTION) == 0) {
        // The setting is a percentage: 80 becomes an opacity of 0.8. Without a client or without
        // the key it counts as 0.
        int32_t value = 0;
        if (CGameClient* client = GetGameClient())
            if (!client->GetRoleConfig().GetInt(MISC_SECTION, "MapVisible", &value)) value = 0;
        (void)SetVisible(float(double(value) / 100.0));
    }
    if (std::strcmp(section, "Graph") == 0) {
        // The display changed: the shown picture may have moved with it.
        RefreshFrameRect();
        ReplaceNotes();
    }
}

// Applies one opacity to the frame, the current picture and all marks. Only the current zone or
// continent picture is touched. False means that the current id has no map, and the marks then
// keep their old opacity.
bool CUiWorldMap::SetVisible(float opacity) {
    static const char* const op = "CUiWorldMap::SetVisible";
    m_fOpacity = std::clamp(opacity, 0.0f, 1.0f);
    // The clamp lets NaN through, as all its comparisons are false, so it is caught afterwards by
    // not being equal to itself.
    if (!(m_fOpacity == m_fOpacity)) m_fOpacity = 0.0f;   // NaN
    if (m_pFrame) m_pFrame->SetTransparency(m_fOpacity);
    if (m_nCurZoneId != 0) {
        CMapZone* pMapZone = GetMapZone(m_nCurZoneId);
        if (!UI_CHECK(pMapZone, op)) return false;
        if (pMapZone->m_pFrame) pMapZone->m_pFrame->SetTransparency(m_fOpacity);
    } else if (m_nCurContinentId != 0) {
        CMapContinent* pMapContinent = GetMapContinent(m_nCurContinentId);
        if (!UI_CHECK(pMapContinent, op)) return false;
        if (pMapContinent->m_pFrame) pMapContinent->m_pFrame->SetTransparency(m_fOpacity);
    }
    // Marks that do not exist or have no button yet are passed over.
    const auto give = [this](CMapWidget* mark) {
        if (mark && mark->m_pBtn_Widget) mark->m_pBtn_Widget->SetTransparency(m_fOpacity);
    };
    give(m_pSelf.get());
    for (const auto& mark : m_apTeammates) give(mark.get());
    for (const auto& [name, note] : m_multimapStaticMapWidget) give(note.get());
    give(m_pDest.get());
    return true;
}
