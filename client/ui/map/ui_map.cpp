/*
 * Drives the minimap panel: finds its widgets, turns clicks into frame visibility, zoom steps and
 * a world map event, and hands the picture area's render and mouse events to the installed view.
 * Init must succeed before the widgets report anything here, and Release undoes those attachments
 * before it drops the references. The zoom index is the state between them: the zoom handlers move
 * it, and the next draw or mouse move reads the span it selects.
 */
#include "ui_map.h"

#include "game_stage_game.h"
#include "game_user.h"
#include "gs_chat_system.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvg_device.h"
#include "qvui_check_button.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_log_impl.h"

QV_EVENT_MAP_NONE(CUiMap)
QV_OBJECT_IMPLEMENT(CUiMap, qv_base::QvObject, 0);

namespace {

// The step between zoom levels, as a 32-bit float.
constexpr float ZOOM_STEP = 1.304f;
// World units across the picture at level 0; the higher levels grow from it, so a higher level
// covers more ground.
constexpr float FIRST_SPAN = 1024.0f;

// A system line in the chat; without the world's chat it reaches the log only.
void SystemMessage(const char* key) {
    const char* text = GetMessageText(key);
    if (GetChatSystem() == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("system message %s\n", text);
        return;
    }
    SystemChat(text, CUiMap::SYSTEM_FLAGS, CUiMap::SYSTEM_CHANNEL, nullptr, 0);
}

}  // namespace

CUiMap::CUiMap() {
    // Each level is the one before times the step, rounded to a float.
    float span = FIRST_SPAN;
    for (float& level : m_afSpan) {
        level = span;
        // Multiplied in double and narrowed once a level, so each level starts from the rounded
        // one before: 1024 gives 1335.296, then 1741.2261. The last pass computes a span that is
        // not stored.
        span = float(double(span) * double(ZOOM_STEP));
    }
}

// Also covers a panel that was released by hand: Detach then stops at its flag.
CUiMap::~CUiMap() { (void)Release(); }

bool CUiMap::Init() {
    // The search stops at the first missing widget, before any handler is attached, so a failed
    // Init leaves nothing for Detach to undo.
    if (!m_refs.Find("layWorld.frmMap", m_pFrmMap) || !m_refs.Find("layWorld.frmMap.cbMiniMap", m_pCbMiniMap) ||
        !m_refs.Find("layWorld.frmMap.btWorldMap", m_pBtWorldMap) ||
        !m_refs.Find("layWorld.frmMiniMap", m_pFrmMiniMap) ||
        !m_refs.Find("layWorld.frmMiniMap.btZoomOut", m_pBtZoomOut) ||
        !m_refs.Find("layWorld.frmMiniMap.btZoomIn", m_pBtZoomIn) ||
        !m_refs.Find("layWorld.frmMiniMap.lbMapBg", m_pLbMapBg))
        return false;
    // The box starts ticked when the layout shows the minimap, so the first
    // click hides it.
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(m_pCbMiniMap))
        check->SetChecked((m_pFrmMiniMap->GetFlag() & ui::Flag::Show) != 0);
    m_pCbMiniMap->EventLClick.Attach(ui::UiDelegate(this, &CUiMap::OnMiniMapCheck));
    m_pLbMapBg->EventEndRender.Attach(ui::UiDelegate(this, &CUiMap::OnMapBgRender));
    m_pLbMapBg->EventMouseMove.Attach(ui::UiDelegate(this, &CUiMap::OnMapBgMouseMove));
    // The zoom methods answer a level, so the void wrappers are attached in their place; Detach
    // must name the same wrappers.
    m_pBtZoomIn->EventLClick.Attach(ui::UiDelegate(this, &CUiMap::ZoomInClicked));
    m_pBtZoomOut->EventLClick.Attach(ui::UiDelegate(this, &CUiMap::ZoomOutClicked));
    m_pBtWorldMap->EventLClick.Attach(ui::UiDelegate(this, &CUiMap::OnWorldMapClick));
    m_bAttached = true;
    return true;
}

void CUiMap::Detach() {
    // The widgets may outlive the panel (the desktop holds them): no handler
    // of a released panel stays attached.
    if (!m_bAttached) return;
    m_bAttached = false;
    m_pCbMiniMap->EventLClick.Detach(ui::UiDelegate(this, &CUiMap::OnMiniMapCheck));
    m_pLbMapBg->EventEndRender.Detach(ui::UiDelegate(this, &CUiMap::OnMapBgRender));
    m_pLbMapBg->EventMouseMove.Detach(ui::UiDelegate(this, &CUiMap::OnMapBgMouseMove));
    m_pBtZoomIn->EventLClick.Detach(ui::UiDelegate(this, &CUiMap::ZoomInClicked));
    m_pBtZoomOut->EventLClick.Detach(ui::UiDelegate(this, &CUiMap::ZoomOutClicked));
    m_pBtWorldMap->EventLClick.Detach(ui::UiDelegate(this, &CUiMap::OnWorldMapClick));
}

bool CUiMap::Release() {
    // Detach reaches the widgets through the member pointers, so it comes before the references
    // are let go.
    Detach();
    m_refs.ReleaseAll();
    return true;
}

void CUiMap::OnMiniMapCheck(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    if (!sender || !args) {
        UiProcessError(!sender ? "pWidget" : "pEvent", __LINE__, "CUiMap::OnMiniMapCheck");
        return;
    }
    if (sender != m_pCbMiniMap || !m_pFrmMiniMap) return;
    auto* check = dynamic_cast<ui::QvUiCheckButton*>(sender);
    // The box has already changed its tick when the click arrives, so the frame follows the new
    // state.
    if (check && check->IsChecked())
        m_pFrmMiniMap->Show();
    else
        m_pFrmMiniMap->Hide();
}

void CUiMap::OnMapBgRender(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CGameUser* user = GetUser();
    // Without a player there is no centre to draw around, and without a view nothing to draw with.
    if (!user || !sender || !m_pView) return;
    const ui::SUiRect& r = sender->GetRect();
    const qv_base::QvVector3& pos = user->GetPos();
    m_pView->Draw(qv_graph::QvgDevice::GetDevice(), r.left, r.top, r.right, r.bottom, GetSpan(), pos.x, pos.y);
}

void CUiMap::OnMapBgMouseMove(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CGameUser* user = GetUser();
    if (!user || !sender || !m_pView) return;
    const ui::SUiRect& r = sender->GetRect();
    const qv_base::QvVector3& pos = user->GetPos();
    // The same rectangle, span and centre as in Draw, so the view can match the pointer to the
    // picture it drew.
    m_pView->OnMouseMove(qv_graph::QvgDevice::GetDevice(), r.left, r.top, r.right, r.bottom, GetSpan(), pos.x,
                         pos.y);
}

int32_t CUiMap::OnZoomInClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // At level 4 the next index would be 5, past the table: the level stays and the player gets a
    // line.
    if (m_nZoom + 1 >= ZOOM_LEVELS) {
        SystemMessage("msg_minimap_max_size");
        return m_nZoom;
    }
    return ++m_nZoom;
}

int32_t CUiMap::OnZoomOutClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_nZoom - 1 < 0) {
        SystemMessage("msg_minimap_min_size");
        return m_nZoom;
    }
    return --m_nZoom;
}

void CUiMap::OnWorldMapClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The world map's listeners get 4 for this button; without a broadcast the click does nothing.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evToggleWorldMap, int32_t(4));
}
