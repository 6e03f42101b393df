#include "client_present.h"

#include "dynamic_number.h"
#include "dynamic_number_desktop.h"
#include "client_hud_facts.h"
#include "client_minimap_host.h"
#include "client_item_host.h"
#include "client_skill_host.h"
#include "client_sync_host.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_cursor.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_skill_clt.h"
#include "gs_skill_operator_clt.h"
#include "gs_sync_clt.h"
#include "hud.h"
#include "hud_desktop_ui.h"
#include "present.h"
#include "present_area_host.h"
#include "present_creature_view.h"
#include "present_scene.h"
#include "present_shadow_fill.h"
#include "present_user_operation.h"
#include "qv_base.h"
#include "qv_log.h"
#include "qv_window.h"
#include "qvui_desktop.h"
#include "ui_main.h"
#include "res_language.h"
#include "scene_mgr.h"

#include <bit>

namespace {

// The game cursor and the main window as the presentation reads them.
class CClientPresentInput final : public IPresentInput {
public:
    explicit CClientPresentInput(CGameClient& client) : m_Client(client) {}
    int32_t GetCursorShape() const override {
        const CGameCursor* cursor = m_Client.GetCursorObject();
        return cursor != nullptr ? cursor->GetCurrentType() : CURSOR_NORMAL;
    }
    void SetCursorShape(int32_t shape) override {
        if (CGameCursor* cursor = m_Client.GetCursorObject()) (void)cursor->SetCursor(shape, nullptr);
    }
    int32_t GetCursorRadius() const override {
        const CGameCursor* cursor = m_Client.GetCursorObject();
        return cursor != nullptr ? cursor->GetMarkerRadius() : 0;
    }
    // The interface's desktop answers: a window under the mouse keeps the
    // hover, the walk cursor and the clicks from the world.
    bool GetWidgetUnderMouse(uint32_t mask, ui::QvUiWidgetContainer* excluded) const override {
        ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
        return desktop != nullptr && desktop->GetWidgetUnderMouse(nullptr, nullptr, mask, nullptr, excluded);
    }
    bool IsRightButtonHeld() const override { return m_Client.m_pWindow != nullptr && m_Client.m_pWindow->m_bRButton; }
    bool IsDraggingWidget() const override {
        const ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
        return desktop != nullptr && desktop->GetDragWidget() != nullptr;
    }

private:
    CGameClient& m_Client;
};

// The client's systems as the user operation asks for them.
class CClientUserOperationHost final : public IUserOperationHost {
public:
    static constexpr uint32_t SYSTEM_CHANNEL = 7;

    explicit CClientUserOperationHost(CGameClient& client) : m_Client(client) {}
    void SendUserAction(CGameCreature* user, CAction* action) override {
        CGameWorld* world = GetGameWorld();
        auto* sync = world != nullptr ? dynamic_cast<CGameSystemSyncClt*>(world->GetGameSystem("sync")) : nullptr;
        if (sync != nullptr) sync->SendUserAction(user, action);
    }
    // The world's skill client: the replay of a queued use is an automatic use.
    void ClearAttackTarget() override {
        if (CGsSkillClt* skills = GetSkillClt()) skills->SetAutoAttackTargetId(0);
    }
    void UseSkill(int32_t skillId, CGameCreature* target) override {
        CSkillOperator_Clt* op = GetSkillClt() != nullptr ? GetSkillClt()->GetOperator() : nullptr;
        if (op != nullptr) (void)op->UseSkill(skillId, 1, target != nullptr ? target->GetId() : 0, 0, 0, false);
    }
    void UseSkill(int32_t skillId, float x, float y) override {
        CSkillOperator_Clt* op = GetSkillClt() != nullptr ? GetSkillClt()->GetOperator() : nullptr;
        if (op != nullptr)
            (void)op->UseSkill(skillId, 2, std::bit_cast<int32_t>(x), std::bit_cast<int32_t>(y), 0, false);
    }
    CGameCreature* FindCreature(int32_t objectId) override {
        CGameWorld* world = GetGameWorld();
        return world != nullptr ? world->FindCreature(objectId) : nullptr;
    }
    void SystemMessage(const char* key, int32_t flags) override {
        // Without the world's chat the message only reaches the log.
        if (GetChatSystem() == nullptr) {
            if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("system message %s\n", key);
            return;
        }
        SystemChat(GetMessageText(key), uint32_t(flags), SYSTEM_CHANNEL, nullptr, 0);
    }
    bool IsLeftButtonHeld() const override { return m_Client.m_pWindow != nullptr && m_Client.m_pWindow->m_bLButton; }

private:
    CGameClient& m_Client;
};

}  // namespace

CClientPresent::CClientPresent(CGameClient& client, CPresent& present)
    : m_Client(client),
      m_Present(present),
      m_pInput(std::make_unique<CClientPresentInput>(client)),
      m_pUserOperationHost(std::make_unique<CClientUserOperationHost>(client)),
      m_pSyncHost(std::make_unique<CClientSyncHost>(client, present)),
      m_pSkillHost(std::make_unique<CClientSkillHost>(client, present)),
      m_pItemHost(std::make_unique<CClientItemHost>(client, present)),
      m_pCreatureView(std::make_unique<CPresentCreatureView>()),
      m_pMinimapHost(std::make_unique<CClientMinimapHost>(present)) {}

CClientPresent::~CClientPresent() {
    if (m_bStarted) Shutdown();
    // Scenes made from now on take no areas of this object's.
    if (qv_base::QvBase* base = qv_base::QvBase::GetPublished(); base && m_pAreaEnv)
        if (auto* scenes = dynamic_cast<CPresentSceneMgr*>(base->FindEngine("Kestrilon"))) scenes->SetAreaEnv(nullptr);
    // The host goes with this object: the world's sync system falls back to its own.
    if (CGameSystemSyncClt* sync = GetSyncSystem(GetGameWorld())) sync->SetHost(nullptr);
    if (CGsSkillClt* skills = GetSkillClt(GetGameWorld())) skills->SetHost(nullptr);
    if (CGsItemClt* items = GetItemClt(GetGameWorld())) items->SetHost(nullptr);
}

void CClientPresent::OnWorldMade(CGameWorld& world) {
    if (CGameSystemSyncClt* sync = GetSyncSystem(&world)) sync->SetHost(m_pSyncHost.get());
    if (CGsSkillClt* skills = GetSkillClt(&world)) skills->SetHost(m_pSkillHost.get());
    if (CGsItemClt* items = GetItemClt(&world)) items->SetHost(m_pItemHost.get());
}

void CClientPresent::SetLocalUser(CGameCreature* creature) { m_Present.SetLocalUser(creature); }

void CClientPresent::ClearActionCache() {
    if (CUserOperation* operation = m_Present.GetUserOperation()) operation->ClearActionCache();
}

void CClientPresent::SetActorStat(bool on) { m_Present.SetActorStat(on); }

bool CClientPresent::Init() {
    qv_base::QvBase* base = qv_base::QvBase::GetPublished();
    if (base == nullptr) return false;
    SPresentInitEnv env;
    env.pBroadcast = &base->GetBroadcast();
    env.pUserSettings = &m_Client.GetRoleConfig();
    env.pUserConfig = &m_Client.GetUserConfig();
    env.strCommonDir = "local\\common\\";
    // Every scene the scene engine makes gets its areas, PK areas and regions.
    m_pSceneInfo = std::make_unique<CSceneMgr>();
    env.pSceneMgr = m_pSceneInfo.get();
    m_pItemHost->SetSceneInfo(m_pSceneInfo.get());
    m_pAreaEnv = std::make_unique<SPresentAreaEnv>();
    m_pAreaEnv->strCommonDir = env.strCommonDir;
    m_pAreaEnv->pSceneMgr = m_pSceneInfo.get();
    m_pAreaEnv->pHost = &PresentAreaEngineHost();
    m_pAreaEnv->pBroadcast = env.pBroadcast;
    if (auto* scenes = dynamic_cast<CPresentSceneMgr*>(base->FindEngine("Kestrilon"))) scenes->SetAreaEnv(m_pAreaEnv.get());
    env.pCommands = base->GetCommandMgr();
    env.pEngineCamera = &m_Client.GetCamera();
    env.pUserOperationHost = m_pUserOperationHost.get();
    // The widgets that let the mouse through are looked up as every window's are.
    env.pFindWidget = &UiFindWidget;
    // The floating numbers read their glyph table and atlas name in the locale folder.
    env.pFloatNumbers = &g_DynamicNumber;
    env.strLocaleDir = m_Client.GetLocaleDir();
    m_pFloatTexts = std::make_unique<CFloatTextDesktopWidgets>(&GetMessageText);
    env.pFloatTextWidgets = m_pFloatTexts.get();
    // The displays take their widgets from the desktop and their looks from the template.
    m_pHudUi = std::make_unique<CHudDesktopUi>();
    m_pHudEnv = std::make_unique<SHudEnv>();
    m_pHudEnv->pUi = m_pHudUi.get();
    m_pHudEnv->pPresent = &m_Present;
    m_pHudEnv->pMessageText = &GetMessageText;
    m_pHudEnv->nPkYellow = GetGameSpecialSettings().nPkYellow;
    m_pHudEnv->nPkRed = GetGameSpecialSettings().nPkRed;
    // What the displays show of the game comes from the game objects.
    m_pHudEnv->game = CClientHudFacts::GetGameInfo();
    m_pHudFacts = std::make_unique<CClientHudFacts>(m_Present, m_Client.GetRemoteSender());
    m_pHudFacts->Install();
    std::string error;
    if (!m_pHudEnv->layout.LoadFromFile("ui\\layout\\hud.xml", &error)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("head-up display template: %s\n", error.c_str());
    }
    SetHudEnv(m_pHudEnv.get());
    // The minimap, shown in the world layer's minimap panel.
    CClientMinimapHost::ApplySettings(&m_Client.GetSpecialConfig(), qv_graph::QvgDevice::GetDevice());
    env.pMinimapHost = m_pMinimapHost.get();
    env.pGameSpecial = &m_Client.GetSpecialConfig();
    if (!m_Present.Init(env)) {
        SetHudEnv(nullptr);
        m_pHudFacts->Uninstall();
        return false;
    }
    m_Present.SetInput(m_pInput.get());
    m_Present.SetCreatureView(m_pCreatureView.get());
    m_pMinimapHost->Attach();
    // Requests to the server leave through the client's own sender.
    if (CUserOperation* operation = m_Present.GetUserOperation())
        operation->SetRemoteSender(m_Client.GetRemoteSender());
    m_pSyncHost->SetPresentReady(true);
    m_bStarted = true;
    return true;
}

void CClientPresent::Shutdown() {
    if (!m_bStarted) return;
    m_bStarted = false;
    // The scene's data belongs to the world's scene object: the presentation
    // lets it go before it stops, and takes no scene after.
    (void)m_Present.SetScene(nullptr);
    m_pMinimapHost->Detach();
    m_pSyncHost->SetPresentReady(false);
    if (CUserOperation* operation = m_Present.GetUserOperation()) operation->SetRemoteSender(nullptr);
    (void)m_Present.Shutdown();
    // The numbers gave their widgets back as they stopped; they keep no pointer to ours.
    g_DynamicNumber.SetTextWidgets(nullptr);
    m_Present.SetCreatureView(nullptr);
    SetPresentShadowDevice(nullptr);
    m_pShadow.reset();
    m_Present.SetInput(nullptr);
    SetHudEnv(nullptr);
    if (m_pHudFacts) m_pHudFacts->Uninstall();
}

void CClientPresent::Tick(int32_t ms) { (void)m_Present.Tick(ms); }

void CClientPresent::Render(qv_graph::QvgDevice& device) {
    // Made on the first frame: the device exists by then, and a new device
    // (after its re-creation) gets its own target.
    if (m_bStarted && (!m_pShadow || m_pShadowOn != &device)) {
        SetPresentShadowDevice(nullptr);
        // The old device is gone: its textures went with it.
        if (m_pShadow) m_pShadow->Forget();
        m_pShadow = CreatePresentShadowDevice(device);
        m_pShadowOn = &device;
        SetPresentShadowDevice(m_pShadow.get());
    }
    m_Present.Render(&device);
}

void CClientPresent::OnMouse(int kind) { (void)m_Present._OnMouse(kind); }

void CClientPresent::StoreMouse(int x, int y, int dx, int dy) { (void)m_Present.SetMousePos(x, y, dx, dy); }

void CClientPresent::TurnCamera(int x, int y, int dx, int dy) { m_Present.OnRightDrag(x, y, dx, dy); }

void CClientPresent::Zoom(int delta, int x, int y) { m_Present.OnMouseWheel(delta, x, y); }

bool CClientPresent::GetMouseGroundPos(float& x, float& y, float& z, uint32_t hitMask) {
    qv_base::QvVector3 point;
    if (!m_Present.GetMouseGroundPos(&point, hitMask)) return false;
    x = point.x;
    y = point.y;
    z = point.z;
    return true;
}

bool CClientPresent::HasScene() const { return m_Present.GetScene() != nullptr; }

void CClientPresent::AddMouseEffect(const char* effect, int radius, int value) {
    if (CPresentScene* scene = m_Present.GetScene()) (void)scene->AddMouseEffect(effect, radius, value);
}

void CClientPresent::RemoveMouseEffect() {
    if (CPresentScene* scene = m_Present.GetScene()) (void)scene->RemoveMouseEffect();
}
