#include "client_minimap_host.h"

#include "game_client.h"
#include "game_creature.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_task_clt.h"
#include "gs_war.h"
#include "kbxb_scene.h"
#include "pk_area_mgr.h"
#include "present.h"
#include "present_scene.h"
#include "qv_base.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qvg_device.h"
#include "qvg_texture.h"
#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "res_loader.h"
#include "ui_layer_world.h"
#include "ui_main.h"
#include "ui_minimap_hint.h"

#include <algorithm>

namespace {

ui::QvUiDesktop* Desktop() { return GetUiMain() ? GetUiMain()->GetDesktop() : nullptr; }

// The scene graph of the player's scene (the controlled creature's without a player).
const KbxScene* PlayerScene() {
    CGameCreature* creature = GetUser();
    if (creature == nullptr) creature = GetControl();
    CGameScene* scene = creature != nullptr ? creature->GetScene() : nullptr;
    return scene != nullptr ? scene->GetKbxScenePtr() : nullptr;
}

}  // namespace

void CClientMinimapView::Draw(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              float span, float x, float y) {
    if (CSceneMinimap* minimap = m_Present.GetMinimap()) minimap->Draw(device, left, top, right, bottom, span, x, y);
}

void CClientMinimapView::OnMouseMove(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right,
                                     int32_t bottom, float span, float x, float y) {
    if (CSceneMinimap* minimap = m_Present.GetMinimap())
        minimap->OnMouseMove(device, left, top, right, bottom, span, x, y);
}

CClientMinimapHost::CClientMinimapHost(CPresent& present) : m_Present(present), m_View(present) {}

CClientMinimapHost::~CClientMinimapHost() { Detach(); }

void CClientMinimapHost::ApplySettings(qv_base::QvIni* gameSpecial, qv_graph::QvgDevice* device) {
    bool pkEnable = true;
    if (gameSpecial != nullptr) (void)gameSpecial->GetBool("game", "PkEnable", &pkEnable);
    CPkAreaMgr::s_bPkEnable = pkEnable;
    AddTextureFolders(device);
}

void CClientMinimapHost::AddTextureFolders(qv_graph::QvgDevice* device) {
    qv_graph::QvgTexture* textures = device != nullptr ? device->GetTextureManager() : nullptr;
    if (textures == nullptr) return;
    for (const char* folder : TEXTURE_FOLDERS) (void)textures->AddSearchPath(folder);
}

void CClientMinimapHost::Attach() {
    UiLayerWorld* layer = GetWorldLayer();
    if (layer == nullptr || m_pHint != nullptr) return;
    Attach(layer->GetMap(), layer->GetMinimapHint());
    // The world layer's panel is looked up again at the detach (the layer may be gone by then).
    m_pMap = nullptr;
}

void CClientMinimapHost::Attach(CUiMap& map, CUiMinimapHint& hint) {
    if (m_pHint != nullptr) return;
    m_pHint = &hint;
    m_pMap = &map;
    map.SetMinimapView(&m_View);
    if (UiFindWidget("layWorld.frmMap.lbUserPos", &m_pLbUserPos)) m_strLabel.clear();
    if (UiFindWidget("layWorld.frmMiniMap.btReview", &m_pBtReview))
        m_pBtReview->EventLClick.Attach(ui::UiDelegate(this, &CClientMinimapHost::OnReviewClick));
}

void CClientMinimapHost::Detach() {
    // Only what Attach took: after a detach nothing of the interface is touched.
    if (m_pHint == nullptr) return;
    if (m_pBtReview != nullptr) m_pBtReview->EventLClick.Detach(ui::UiDelegate(this, &CClientMinimapHost::OnReviewClick));
    UiRelease(m_pBtReview);
    UiRelease(m_pLbUserPos);
    if (m_bHintShown) m_pHint->Hide();
    m_bHintShown = false;
    m_pHint = nullptr;
    CUiMap* map = m_pMap;
    if (UiLayerWorld* layer = GetWorldLayer(); map == nullptr && layer != nullptr) map = &layer->GetMap();
    if (map != nullptr && map->GetMinimapView() == &m_View) map->SetMinimapView(nullptr);
    m_pMap = nullptr;
}

void CClientMinimapHost::OnReviewClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (CSceneMinimap* minimap = m_Present.GetMinimap()) minimap->OnReviewClick();
}

uint32_t CClientMinimapHost::NowMs() const { return qv_base::qvNowTick; }

CGameUser* CClientMinimapHost::GetPlayer() { return GetUser(); }

CGameCreature* CClientMinimapHost::GetControl() { return ::GetControl(); }

void CClientMinimapHost::VisitCreatures(const std::function<void(CGameCreature&)>& visit) {
    // The creatures the presentation shows; one that left its scene (its
    // presentation fading out) is not asked about.
    for (const auto& [id, cre] : m_Present.GetCreatures()) {
        CGameCreature* creature = cre != nullptr && cre->IsActive() ? cre->GetGameCreature() : nullptr;
        if (creature != nullptr) visit(*creature);
    }
}

const SEctypeInfo* CClientMinimapHost::GetEctype(int32_t id) { return GetEctypeRes(id); }

const SNpc* CClientMinimapHost::GetNpcRow(const CGameCreature& npc) { return GetNpcRes(npc.GetNpcId()); }

// The world's task client answers: accepting is asked with mode 0, finishing
// with mode 1, as the marks of the minimap want them. Without a task client
// no mark is lit.
bool CClientMinimapHost::CanAcceptTask(int32_t taskId, CGameUser& player) {
    CGameSystemTaskClt* tasks = GetTaskClt(GetGameWorld());
    return tasks != nullptr && tasks->CanAcceptTask(taskId, &player, 0);
}

bool CClientMinimapHost::CanFinishTask(int32_t taskId, CGameUser& player) {
    CGameSystemTaskClt* tasks = GetTaskClt(GetGameWorld());
    return tasks != nullptr && tasks->CanFinishTask(taskId, &player, 1);
}

bool CClientMinimapHost::CellToWorld(int32_t cellX, int32_t cellY, float& x, float& y) {
    const KbxScene* scene = PlayerScene();
    if (scene == nullptr) return false;
    scene->CellToWorld(cellX, cellY, &x, &y);
    return true;
}

bool CClientMinimapHost::WorldToCell(float x, float y, int32_t& cellX, int32_t& cellY) {
    const KbxScene* scene = PlayerScene();
    if (scene == nullptr) return false;
    scene->WorldToCell(x, y, &cellX, &cellY);
    return true;
}

const CSceneAreaMgr* CClientMinimapHost::GetAreaScene() {
    CPresentScene* scene = m_Present.GetScene();
    return scene != nullptr ? scene->GetAreaScene() : nullptr;
}

std::string CClientMinimapHost::MessageText(const char* key) { return GetMessageText(key); }

bool CClientMinimapHost::IsPlayerInWar(CGameUser& player) {
    // A battle dungeon (the user's own dungeon word, which travels with the
    // user; not the entered ectype, which the label shows as a protected
    // place), or a war area while its war runs.
    if (player.GetUserDungeon() != 0) return true;
    CGameSystemWar* war = GetWarSystem();
    return war != nullptr && war->IsInWarTimeArea(&player);
}

bool CClientMinimapHost::GetMousePos(int32_t& x, int32_t& y) {
    ui::QvUiDesktop* desktop = Desktop();
    if (desktop == nullptr) return false;
    const ui::SUiPoint mouse = desktop->GetMousePosition();
    x = mouse.x;
    y = mouse.y;
    return true;
}

void CClientMinimapHost::ShowHint(const std::vector<SMinimapHintLine>& lines) {
    if (m_pHint == nullptr) return;
    if (lines.empty()) {
        if (m_bHintShown) m_pHint->Hide();
        m_bHintShown = false;
        return;
    }
    ui::QvUiDesktop* desktop = Desktop();
    const ui::SUiPoint mouse = desktop != nullptr ? desktop->GetMousePosition() : ui::SUiPoint{};
    // The minimap asks every tick, mostly with the lines it gave the tick
    // before: their text is laid out already, and the hint only follows the
    // pointer (or comes back when something else hid it).
    if (m_bHintShown && lines == m_vecHintLines) {
        if (mouse.x != m_HintMouse.x || mouse.y != m_HintMouse.y || !m_pHint->IsVisible()) m_pHint->Show();
        m_HintMouse = mouse;
        return;
    }
    m_vecHintLines = lines;
    std::vector<ui::SRichTextLine>& text = m_HintText.Lines();
    text.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        text[i] = ui::SRichTextLine{};
        ui::SRichTextItem item;
        item.type = ui::SRichTextItem::TEXT;
        item.text = lines[i].strText;
        item.font = lines[i].strFont;
        item.fontsize = lines[i].nFontSize;
        item.color = lines[i].dwColor;
        text[i].items.push_back(std::move(item));
    }
    m_pHint->SetHintText(m_HintText);
    m_pHint->Show();
    m_bHintShown = true;
    m_HintMouse = mouse;
    ++m_nHintLayouts;
}

int32_t CClientMinimapHost::GetLabelTextWidth(const char* text) {
    ui::QvUiDesktop* desktop = Desktop();
    if (desktop == nullptr || desktop->GetFontManager() == nullptr || m_pLbUserPos == nullptr || text == nullptr)
        return 0;
    return desktop->GetFontManager()->GetTextWidth(text, -1, m_pLbUserPos->GetTextSize(),
                                                   m_pLbUserPos->GetTextFont().c_str());
}

void CClientMinimapHost::SetPositionLabel(const char* text, int32_t width, bool hasColor, uint32_t color) {
    if (m_pLbUserPos == nullptr || text == nullptr) return;
    // The label is set every frame the minimap draws; only a change reaches it.
    if (m_strLabel == text && m_nLabelWidth == width && m_bLabelColored == hasColor &&
        (!hasColor || m_dwLabelColor == color))
        return;
    m_strLabel = text;
    m_nLabelWidth = width;
    m_bLabelColored = hasColor;
    m_dwLabelColor = color;
    m_pLbUserPos->SetText(text);
    ui::SUiRect rect = m_pLbUserPos->GetRect();
    rect.left = rect.right - std::max(width, 1) + 1;
    m_pLbUserPos->SetRect(rect, true, true, true);
    if (hasColor) m_pLbUserPos->SetTextColor(color);
}
