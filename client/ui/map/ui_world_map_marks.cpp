// The world map's marks: the player with its arrow, the teammates, the
// destination and the notes; their placement every frame and the auto-walk.
#include "ui_world_map.h"

#include "game_stage_game.h"
#include "game_user.h"
#include "gs_team.h"
#include "kbxb_scene.h"
#include "present_scene.h"
#include "qv_actor_instance.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_math.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_model.h"
#include "qvui_model_qvimpl.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"
#include "res_language.h"
#include "res_rules.h"
#include "res_loader.h"
#include "ui_log_impl.h"
#include "ui_text.h"

#include <cmath>
#include <cstdio>

// Places and draws the marks of the world map. Each mark is a button on the desktop, some with a
// picture and the player's with a model, and a click on it asks the map to auto-walk to the cell
// it stores. _CreateWidget makes the fixed marks, while note events add further ones to a multimap
// keyed by name. Tick hides them all and shows again those that belong on the current picture, and
// DrawPlayerArrow uses the point that Tick stored for the player. AutoWalk records the
// destination, which the next Tick shows, and broadcasts the walk itself.
QV_EVENT_MAP_NONE(CMapWidget)
QV_OBJECT_IMPLEMENT(CMapWidget, qv_base::QvObject, 0);

namespace {

// Null until a root is set and again once it is taken away, so callers test the result.
ui::QvUiDesktop* MarkDesktop() { return GetUiMain() ? GetUiMain()->GetDesktop() : nullptr; }

// The actor behind an engine model; null for a model of another kind.
qv_base::QV_ActorInstance* ActorOf(ui::IUiModel* model) {
    auto* engineModel = dynamic_cast<ui::QvUiModelImpl_Qv*>(model);
    return engineModel ? engineModel->GetActorInstance() : nullptr;
}

// "%d,%d" of a cell into the label's text (kept, so a tick allocates only
// when the text grows).
void SetCellText(ui::QvUiWidget* label, std::string& text, int32_t x, int32_t y) {
    // The longest text, "-2147483648,-2147483648", is 23 characters plus the NUL, so it fits.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d,%d", x, y);
    // An unchanged cell ends here, which spares the label a SetText on every frame.
    if (text == buffer) return;
    text = buffer;
    if (label) label->SetText(buffer);
}

}  // namespace

// ---- CMapWidget ------------------------------------------------------------

CMapWidget::~CMapWidget() { (void)Release(); }

// A failure leaves whatever was already made in the members; Release, called by the destructor at
// the latest, takes it down. Callers must therefore not use a mark whose Init returned false, only
// drop it.
bool CMapWidget::Init(CUiWorldMap* map, const char* normal, const char* highlight, const char* model) {
    static const char* const op = "CMapWidget::Init";
    if (!map) {
        UiProcessError("pUiWorldMap", __LINE__, op);
        return false;
    }
    m_pUiWorldMap = map;
    ui::QvUiDesktop* desktop = MarkDesktop();
    m_pBtn_Widget = desktop && desktop->GetFactory() ? desktop->GetFactory()->CreateWidget(ui::UI_TYPE_BUTTON, "")
                                                     : nullptr;
    if (!m_pBtn_Widget) {
        UiProcessError("m_pBtn_Widget", __LINE__, op);
        return false;
    }
    // The factory's reference is the mark's; the desktop's lists hold their own.
    desktop->AddWidget(m_pBtn_Widget, false);
    desktop->AddTopRenderWidget(m_pBtn_Widget);
    m_pBtn_Widget->Hide();
    m_pBtn_Widget->ModifyFlag(ui::Flag::Hint, 0);
    m_pBtn_Widget->SetRect({0, 0, SIZE - 1, SIZE - 1}, true, false, false);
    (void)SetImages(normal, highlight);
    // Left and right clicks do the same. Release detaches the same two delegates, so a change here
    // needs its counterpart there.
    m_pBtn_Widget->EventLClick.Attach(ui::UiDelegate(this, &CMapWidget::OnClick));
    m_pBtn_Widget->EventRClick.Attach(ui::UiDelegate(this, &CMapWidget::OnClick));
    // _CheckStaticWidgetCnt compares this time to find the oldest note. The map's own clock, when
    // set, takes the place of the engine's.
    m_nCreateTime = int32_t(map->m_fnClock ? map->m_fnClock() : qv_base::qvGetTime());
    if (model && *model) {
        ui::IUiModelFactory* models = desktop->GetModelFactory();
        // A model name from a table or file stays inside the game folder.
        m_pModel = models && IsSafeMapFileName(model) ? models->LoadModel(model) : nullptr;
        // A missing factory, a refused name and a failed load all end here: a mark that asks for a
        // model does not work without it. An empty or null model name skips the whole block.
        if (!m_pModel) {
            UiProcessError("m_pModel", __LINE__, op);
            return false;
        }
        // An engine model shows an actor, which must have been made; models
        // of other kinds draw themselves.
        if (dynamic_cast<ui::QvUiModelImpl_Qv*>(m_pModel)) {
            qv_base::QV_ActorInstance* actor = ActorOf(m_pModel);
            if (!actor) {
                UiProcessError("m_pModel->m_pActorInst", __LINE__, op);
                return false;
            }
            actor->StopPose();
        }
        m_pModel->SetRotation(qv_base::QvVector3(4.7f, 0.0f, 0.0f));
        m_pModel->SetScale(qv_base::QvVector3(1.0f, 1.0f, 1.0f));
        // The button now refers to the model, so Release has to clear the cover before it lets the
        // model go.
        m_pBtn_Widget->SetCoverModel(m_pModel);
    }
    return true;
}

// Pictures are optional: a null or empty name, or one that does not load, leaves the button's
// image as it was and the result is still true.
bool CMapWidget::SetImages(const char* normal, const char* highlight) {
    ui::QvUiDesktop* desktop = MarkDesktop();
    ui::IUiImageFactory* images = desktop ? desktop->GetImageFactory() : nullptr;
    if (!images || !m_pBtn_Widget) return true;
    if (normal && *normal)
        if (ui::IUiImage* image = images->LoadImage(normal)) {
            // The reference that LoadImage returned is given back right after the button has been
            // handed the picture.
            m_pBtn_Widget->SetBackgroundImage(image);
            image->Release();
        }
    if (highlight && *highlight)
        if (ui::IUiImage* image = images->LoadImage(highlight)) {
            m_pBtn_Widget->SetHighlightImage(image);
            image->Release();
        }
    return true;
}

bool CMapWidget::MoveTo(int32_t x, int32_t y) {
    if (!m_pBtn_Widget) return false;
    // The given point is the middle of the mark, so half the size is taken off to get the button's
    // corner.
    m_pBtn_Widget->MoveTo({x - SIZE / 2, y - SIZE / 2}, false, false);
    return true;
}

bool CMapWidget::Show() {
    if (!m_pBtn_Widget || !m_pUiWorldMap) return false;
    // Opacity is read anew at each showing, so a change made on the map reaches the marks with the
    // next Tick.
    m_pBtn_Widget->SetTransparency(m_pUiWorldMap->GetOpacity());
    m_pBtn_Widget->Show();
    return true;
}

bool CMapWidget::Hide() {
    if (m_pBtn_Widget) m_pBtn_Widget->Hide();
    return true;
}

bool CMapWidget::IsVisible() const { return m_pBtn_Widget && (m_pBtn_Widget->GetFlag() & ui::Flag::Show) != 0; }

bool CMapWidget::SetHintText(const char* text) {
    if (m_pBtn_Widget) m_pBtn_Widget->SetHintText(text ? text : "");
    return true;
}

bool CMapWidget::PlayPose(const char* pose, bool loop, float speed) {
    static const char* const op = "CMapWidget::PlayPose";
    if (!m_pModel) {
        UiProcessError("m_pModel", __LINE__, op);
        return false;
    }
    bool played = false;
    // An engine model plays through its actor, which takes the loop and the speed. Models of other
    // kinds get the pose name alone and both settings are dropped.
    if (dynamic_cast<ui::QvUiModelImpl_Qv*>(m_pModel)) {
        qv_base::QV_ActorInstance* actor = ActorOf(m_pModel);
        if (!actor) {
            UiProcessError("m_pModel->m_pActorInst", __LINE__, op);
            return false;
        }
        played = actor->PlayPose(pose, loop, speed);
    } else {
        played = m_pModel->PlayPose(pose);
    }
    if (!played) {
        UiProcessError("nRetCode", __LINE__, op);
        return false;
    }
    return true;
}

bool CMapWidget::Release() {
    if (m_pModel) {
        // The cover goes first, so that the button never points at a model already released.
        if (m_pBtn_Widget) m_pBtn_Widget->SetCoverModel(nullptr);
        m_pModel->Release();
        m_pModel = nullptr;
    }
    if (m_pBtn_Widget) {
        m_pBtn_Widget->EventLClick.Detach(ui::UiDelegate(this, &CMapWidget::OnClick));
        m_pBtn_Widget->EventRClick.Detach(ui::UiDelegate(this, &CMapWidget::OnClick));
        // The desktop's lists are left by id, which has to be read while the mark still holds its
        // own reference. Without a root this step is skipped and just that reference is given
        // back.
        if (ui::QvUiDesktop* desktop = MarkDesktop()) {
            desktop->RemoveTopRenderWidget(m_pBtn_Widget->GetId());
            (void)desktop->RemoveWidget(m_pBtn_Widget->GetId());
        }
        UiRelease(m_pBtn_Widget);
    }
    return true;
}

void CMapWidget::OnClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // A note has its cell from CreateStaticMapWidget, the destination mark from the last AutoWalk
    // that moved it.
    if (m_pUiWorldMap) (void)m_pUiWorldMap->AutoWalk(m_nCellX, m_nCellY, true);
}

// ---- The right clicks --------------------------------------------------------

void CMapZone::OnMapRightClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    int32_t x = 0, y = 0;
    // When the pointer gives no cell the click does nothing. AutoWalk looks the zone up from the
    // cell, so the zone clicked need not be passed on.
    if (m_pUiWorldMap && m_pUiWorldMap->MouseToCell(x, y)) (void)m_pUiWorldMap->AutoWalk(x, y, true);
}

void CMapContinent::OnMapRightClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    int32_t x = 0, y = 0;
    if (m_pUiWorldMap && m_pUiWorldMap->MouseToCell(x, y)) (void)m_pUiWorldMap->AutoWalk(x, y, true);
}

// ---- The fixed marks -------------------------------------------------------

bool CUiWorldMap::_CreateWidget() {
    static const char* const op = "CUiWorldMap::_CreateWidget";
    (void)_ReleaseWidget();
    m_pSelf = std::make_unique<CMapWidget>();
    if (!m_pSelf->Init(this, nullptr, nullptr, "ui_mapself")) {
        UiProcessError("nRetCode", __LINE__, op);
        return false;
    }
    // The arrow's picture belongs to the graphics device; while there is no
    // device (or its texture manager is not made) it is made by the first
    // frame that draws the arrow.
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (device != nullptr && device->GetTextureManager() != nullptr) {
        const int32_t dwResID = device->CreateTexture(ARROW_TEXTURE, 0, true, 1, 0, true);
        if (!dwResID) {
            UiProcessError("dwResID && \"Can not find the minimap_arrow.tga.\"", __LINE__, op);
            return false;
        }
        // Picture and device are stored together, because DrawPlayerArrow compares the device to
        // decide whether it must make the picture itself.
        m_ArrowState.aStages[0].iTexture = dwResID;
        m_pArrowDevice = device;
    }
    for (auto& mark : m_apTeammates) {
        mark = std::make_unique<CMapWidget>();
        if (!mark->Init(this, "map_teammate.tga", "map_teammateh.tga", nullptr)) {
            UiProcessError("nRetCode", __LINE__, op);
            return false;
        }
    }
    m_pDest = std::make_unique<CMapWidget>();
    if (!m_pDest->Init(this, "Wmap011.tga", "Wmap011h.tga", nullptr)) {
        UiProcessError("nRetCode", __LINE__, op);
        return false;
    }
    return true;
}

bool CUiWorldMap::_ReleaseWidget() {
    (void)ClearStaticMapWidgets();
    m_pDest.reset();
    for (auto& mark : m_apTeammates) mark.reset();
    // The picture is released only if the device that made it is still the current one. Otherwise
    // the stored pointer may be stale, so it is compared and not used.
    if (m_pArrowDevice && m_pArrowDevice == qv_graph::QvgDevice::GetDevice() &&
        m_ArrowState.aStages[0].iTexture != 0)
        m_pArrowDevice->ReleaseShader(&m_ArrowState);
    m_ArrowState.aStages[0].iTexture = 0;
    m_pArrowDevice = nullptr;
    m_pSelf.reset();
    return true;
}

bool CUiWorldMap::HideAllMarks() {
    for (const auto& [name, note] : m_multimapStaticMapWidget) (void)note->Hide();
    if (m_pSelf) (void)m_pSelf->Hide();
    for (const auto& mark : m_apTeammates)
        if (mark) (void)mark->Hide();
    if (m_pDest) (void)m_pDest->Hide();
    return true;
}

bool CUiWorldMap::PlaceMark(CMapWidget& mark, CPresentScene& scene, float x, float y, int32_t& cellX,
                            int32_t& cellY) {
    // The cell is written even when the mark cannot be placed, so a caller must go by the result
    // before it uses it.
    scene.WorldToCell(x, y, &cellX, &cellY);
    int32_t px = 0, py = 0;
    if (!MapCellToPoint(m_rcCurWorld, m_rcCurFrame, cellX, cellY, px, py)) return false;
    (void)mark.MoveTo(px, py);
    // Only the player's point is kept, as the arrow is drawn around it.
    if (&mark == m_pSelf.get()) {
        m_nSelfX = px;
        m_nSelfY = py;
    }
    return true;
}

bool CUiWorldMap::Tick(int32_t) {
    static const char* const op = "CUiWorldMap::Tick";
    if (!IsVisible()) return true;
    (void)HideAllMarks();
    CGameUser* user = GetUser();
    CGameScene* gameScene = user ? user->GetScene() : nullptr;
    // The marks are already hidden at this point, so this and the later early returns leave an
    // emptier map, not marks at outdated places.
    if (!gameScene) return false;
    auto* pScene = dynamic_cast<CPresentScene*>(gameScene->GetKbxScenePtr());
    if (!UI_CHECK(pScene, op)) return false;

    float x = user->GetPos().x, y = user->GetPos().y;
    // Positions inside a dungeon mean nothing on the world map, so the player is shown at the exit
    // position from the dungeon's record. An id of 0 means the open world.
    if (const int16_t dungeon = int16_t(user->GetDungeonId()); dungeon != 0) {
        const SEctypeInfo* pEctype = GetEctypeRes(dungeon);
        if (!UI_CHECK(pEctype, op)) return false;
        x = float(pEctype->exitPos[0]);
        y = float(pEctype->exitPos[1]);
    }
    int32_t cellX = 0, cellY = 0;
    // If the player's cell has no point on the current picture, the mark stays hidden and the
    // label keeps its last text.
    if (m_pSelf && PlaceMark(*m_pSelf, *pScene, x, y, cellX, cellY)) {
        (void)m_pSelf->Show();
        SetCellText(m_pLbUserPos, m_strUserPos, cellX, cellY);
    }
    if (MouseToCell(cellX, cellY)) SetCellText(m_pLbMousePos, m_strMousePos, cellX, cellY);

    CTeam* team = nullptr;
    if (GetCreatureTeam(user, team) && team) {
        const CTeam::Iterator own = team->Find(user->GetDbId());
        if (own == team->End()) return false;
        // Counts the marks handed out, not the members visited; the walk stops when the marks run
        // out.
        size_t next = 0;
        // The walk starts at index 0 whether or not that record is in use.
        for (CTeam::Iterator it = team->Begin(); it != team->End() && next < m_apTeammates.size(); it.Next()) {
            const CTeamMember member = team->GetMember(it);
            // The player's own record is skipped twice over, by its place in the team and by its
            // user pointer, since the player already has a mark.
            if (!member.IsInUse() || it == own || member.GetUser() == user) continue;
            // The mark is taken before its position is known. If the first teammate cannot be
            // placed on this picture, mark 0 stays hidden and the second teammate gets mark 1.
            CMapWidget* mark = m_apTeammates[next++].get();
            float mx = member.GetPosX(), my = member.GetPosY();
            // A nonzero scene is treated like the player's dungeon: the teammate appears at its
            // exit.
            if (member.GetSceneId() != 0) {
                const SEctypeInfo* pEctype = GetEctypeRes(member.GetSceneId());
                if (!UI_CHECK(pEctype, op)) return false;
                mx = float(pEctype->exitPos[0]);
                my = float(pEctype->exitPos[1]);
            }
            int32_t cx = 0, cy = 0;
            if (!mark || !PlaceMark(*mark, *pScene, mx, my, cx, cy)) continue;
            (void)mark->SetHintText(member.GetName().c_str());
            (void)mark->Show();
        }
    }

    // Notes are not moved here. Their point was worked out on their own zone's picture, so it is
    // right only while that zone is shown, and just the visibility changes.
    for (const auto& [name, note] : m_multimapStaticMapWidget)
        (void)(note->m_nZoneId == m_nCurZoneId ? note->Show() : note->Hide());

    if (m_pDest) {
        int32_t px = 0, py = 0;
        // Zone 0 means that no destination has been chosen yet. Unlike a note, the destination is
        // worked out afresh for the current picture, so it can appear on any picture that has a
        // point for its cell.
        if (m_pDest->m_nZoneId != 0 &&
            MapCellToPoint(m_rcCurWorld, m_rcCurFrame, m_pDest->m_nCellX, m_pDest->m_nCellY, px, py)) {
            (void)m_pDest->MoveTo(px, py);
            (void)m_pDest->Show();
        } else {
            (void)m_pDest->Hide();
        }
    }
    return true;
}

// Has to run after Tick, which sets both the player's point and the visibility tested here. A
// hidden map or mark counts as success with nothing to draw.
bool CUiWorldMap::DrawPlayerArrow() {
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    CGameUser* user = GetUser();
    if (!device || !user) return false;
    if (!IsVisible() || !m_pSelf || !m_pSelf->IsVisible()) return true;
    if (m_pArrowDevice != device) {
        // First draw on this device (or the device changed): its own picture.
        m_ArrowState.aStages[0].iTexture = device->CreateTexture(ARROW_TEXTURE, 0, true, 1, 0, true);
        m_pArrowDevice = device;
    }

    // These states are shared with whatever else draws on the device, so they are read before the
    // change and put back at the end.
    const bool fog = device->m_bFogEnable;
    const uint32_t zEnable = device->GetRenderState(qv_graph::QVGRS_ZENABLE);
    const uint32_t zWrite = device->GetRenderState(qv_graph::QVGRS_ZWRITEENABLE);
    const uint32_t lighting = device->GetRenderState(qv_graph::QVGRS_LIGHTING);
    device->EnableFog(false);
    (void)device->SetRenderState(qv_graph::QVGRS_ZENABLE, 0);
    (void)device->SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, 0);
    (void)device->SetRenderState(qv_graph::QVGRS_LIGHTING, 0);
    (void)device->SetShader(&m_ArrowState);
    (void)device->SetVertexFormat(ARROW_FORMAT);

    // Full opacity gives 196, an opacity of 0.5 gives 98; the mask keeps the value within the top
    // byte of the colour.
    const uint32_t alpha = uint32_t(int32_t(m_fOpacity * 196.0f)) & 0xFFu;
    const uint32_t color = (alpha << 24) | 0x00FFFFFFu;
    // The pair is the cosine and sine of the turn away from north: facing north gives a = 1, b =
    // 0, facing east a = 0, b = 1. A player without a direction is drawn facing north.
    float a = user->GetDir().y, b = user->GetDir().x;
    if (a == 0.0f && b == 0.0f) a = 1.0f;
    const float length = std::sqrt(a * a + b * b);
    // Tested although zero was handled above: a component of 1e-30 squares to 0 in a float, and a
    // huge one to infinity. Either would spoil the division, so north is used instead.
    if (length > 0.0f && std::isfinite(length)) {
        a /= length;
        b /= length;
    } else {
        a = 1.0f;
        b = 0.0f;
    }
    const float cx = float(m_nSelfX), cy = float(m_nSelfY), h = ARROW_HALF;
    // With a = 1, b = 0 the corners run top left, bottom left, bottom right, top right and the
    // picture stands upright. With a = 0, b = 1 the picture's top left lands at the top right, a
    // quarter turn clockwise, so its top points east.
    const SMapArrowVertex vertices[4] = {
        {cx - h * a + h * b, cy - h * a - h * b, 0.0f, 1.0f, color, 0.0f, 0.0f},
        {cx - h * a - h * b, cy + h * a - h * b, 0.0f, 1.0f, color, 0.0f, 1.0f},
        {cx + h * a - h * b, cy + h * a + h * b, 0.0f, 1.0f, color, 1.0f, 1.0f},
        {cx + h * a + h * b, cy - h * a + h * b, 0.0f, 1.0f, color, 1.0f, 0.0f},
    };
    (void)device->DrawPrimitive(qv_graph::QVGPT_TRIANGLEFAN, vertices, 4, 2);

    device->EndShader(&m_ArrowState);
    device->EnableFog(fog);
    (void)device->SetRenderState(qv_graph::QVGRS_ZENABLE, zEnable);
    (void)device->SetRenderState(qv_graph::QVGRS_ZWRITEENABLE, zWrite);
    (void)device->SetRenderState(qv_graph::QVGRS_LIGHTING, lighting);
    return true;
}

// ---- Auto-walk and notes ---------------------------------------------------

bool CUiWorldMap::AutoWalk(int32_t cellX, int32_t cellY, bool showDest) {
    if (showDest && m_pDest) {
        // A cell outside the zones leaves the earlier destination and its hint alone; the walk is
        // still sent.
        if (CMapZone* zone = GetContinentZone(cellX, cellY)) {
            m_pDest->m_nZoneId = zone->m_nId;
            m_pDest->m_nCellX = cellX;
            m_pDest->m_nCellY = cellY;
            // The language text is a format of two numbers, read as such only.
            (void)m_pDest->SetHintText(UiFormatInts(GetMessageText("msg_auto_walk1"), cellX, cellY).c_str());
        }
    }
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evUserAutoWalk, float(cellX) * 20.0f, float(cellY) * 20.0f);
    return true;
}

void CUiWorldMap::Event_AddMapNote(int32_t x, int32_t y, const char* pszName) {
    if (!UI_CHECK(pszName, "CUiWorldMap::Event_AddMapNote")) return;
    // Adding a note also starts a walk to it, without touching the destination mark. A note that
    // already exists counts as added, so sending it again walks there again.
    if (CreateStaticMapWidget(pszName, x, y, "ky_npcdian.tga", "ky_npcdianh.tga")) (void)AutoWalk(x, y, false);
}

void CUiWorldMap::Event_ClearAllMapNote() { (void)ClearStaticMapWidgets(); }

CMapWidget* CUiWorldMap::FindStaticMapWidget(const char* name, int32_t x, int32_t y) const {
    if (!name) return nullptr;
    // One name may stand at several cells, so name and cell together identify a note.
    const auto [first, last] = m_multimapStaticMapWidget.equal_range(name);
    for (auto it = first; it != last; ++it)
        if (it->second->m_nCellX == x && it->second->m_nCellY == y) return it->second.get();
    return nullptr;
}

bool CUiWorldMap::CreateStaticMapWidget(const char* name, int32_t x, int32_t y, const char* normal,
                                        const char* highlight) {
    static const char* const op = "CUiWorldMap::CreateStaticMapWidget";
    if (!name) return false;
    if (FindStaticMapWidget(name, x, y)) return true;
    // The zone is looked up before room is made, so a note that belongs nowhere does not push out
    // an old one.
    CMapZone* zone = GetContinentZone(x, y);
    if (!zone) return false;
    if (!_CheckStaticWidgetCnt()) {
        UiProcessError("nRetCode", __LINE__, op);
        return false;
    }
    auto pMapWidget = std::make_unique<CMapWidget>();
    if (!pMapWidget->Init(this, normal, highlight, nullptr)) {
        UiProcessError("nRetCode", __LINE__, op);
        return false;
    }
    (void)pMapWidget->SetHintText(name);
    pMapWidget->m_nCellX = x;
    pMapWidget->m_nCellY = y;
    pMapWidget->m_nZoneId = zone->m_nId;
    // Placed on its own zone's picture, whichever is shown now.
    const ui::SUiRect frame = zone->m_pFrame ? zone->m_pFrame->GetRect() : ui::SUiRect{};
    int32_t px = 0, py = 0;
    // Leaving here destroys the new mark, whose destructor takes its button off the desktop again.
    if (!MapCellToPoint(zone->m_rcWorld, frame, x, y, px, py)) return false;
    (void)pMapWidget->MoveTo(px, py);
    if (pMapWidget->m_pBtn_Widget) pMapWidget->m_pBtn_Widget->SetTransparency(m_fOpacity);
    // The multimap owns the mark from now on. The button is still hidden from Init and appears
    // with the next Tick that shows its zone.
    m_multimapStaticMapWidget.emplace(name, std::move(pMapWidget));
    return true;
}

// Makes room for one more note: at the limit the oldest goes, which leaves MAX_NOTES - 1.
bool CUiWorldMap::_CheckStaticWidgetCnt() {
    if (m_multimapStaticMapWidget.size() < MAX_NOTES) return true;
    auto itMin = m_multimapStaticMapWidget.end();
    // The strict comparison keeps the first of equal times: for 30, 10, 10 in the multimap's order
    // the second entry is erased.
    for (auto it = m_multimapStaticMapWidget.begin(); it != m_multimapStaticMapWidget.end(); ++it)
        if (itMin == m_multimapStaticMapWidget.end() || it->second->m_nCreateTime < itMin->second->m_nCreateTime)
            itMin = it;
    if (itMin == m_multimapStaticMapWidget.end()) {
        UiProcessError("itMin != m_multimapStaticMapWidget.end()", __LINE__, "CUiWorldMap::_CheckStaticWidgetCnt");
        return false;
    }
    m_multimapStaticMapWidget.erase(itMin);   // its destructor releases it
    return true;
}

bool CUiWorldMap::ClearStaticMapWidgets() {
    m_multimapStaticMapWidget.clear();
    return true;
}

// Needed when the zones' pictures have moved, since Tick leaves the notes where they are. Each
// note is placed again from its stored cell; one without a zone, a frame or a point stays at its
// old place.
void CUiWorldMap::ReplaceNotes() {
    for (const auto& [name, note] : m_multimapStaticMapWidget) {
        CMapZone* zone = GetContinentZone(note->m_nCellX, note->m_nCellY);
        if (!zone || !zone->m_pFrame) continue;
        int32_t px = 0, py = 0;
        if (MapCellToPoint(zone->m_rcWorld, zone->m_pFrame->GetRect(), note->m_nCellX, note->m_nCellY, px, py))
            (void)note->MoveTo(px, py);
    }
}
