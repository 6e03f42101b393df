/*
 * Starts, switches and stops the client around one world pointer, one list of stages and a set of
 * "started" flags. Init runs in dependency order: configuration and tables, rules and item system,
 * network engine, interface, world, stages, presentation, cursor, then the first stage. A step
 * that fails goes to TearDown, which reads the flags and undoes only what was reached; Exit and
 * the destructor use the same path. SetStage moves control between stages and makes a world again
 * when there is none. Console commands and engine events lead back into the object for quitting,
 * saving and screenshots.
 */
#include "game_client.h"

#include "client_config.h"
#include "game_client_tables.h"
#include "game_expression_clt.h"
#include "game_expression.h"
#include "game_stage.h"
#include "game_stage_create_char.h"
#include "game_stage_game.h"
#include "game_stage_select_char.h"
#include "game_user.h"
#include "net_notify.h"
#include "game_world.h"
#include "gs_item_system.h"
#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_command.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_log.h"
#include "qv_sys.h"
#include "qv_sys_window.h"
#include "qv_text_parse.h"
#include "qv_window.h"
#include "qvg_device.h"
#include "res_language.h"
#include "res_loader.h"
#include "npc_entries_clt.h"
#include "traffic_manager_clt.h"
#include "world_commands.h"

#include <cstdlib>
#include <cstring>

using namespace qv_base;

QV_EVENT_MAP_BEGIN(CGameClient)
QV_EVENT_HANDLER(g_evgurl, &CGameClient::OnGurl)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameClient, qv_graph::QvFramework, 0);

namespace {

// Owned by the client once it has started: TearDown shuts this world down and deletes it, even one
// that was set before Init ran.
CGameWorld* g_pGameWorld = nullptr;
// Holds the struct's defaults until ReadSpecialConfig fills it, so a reader that comes earlier in
// Init sees those defaults.
SGameSpecialSettings g_GameSpecial;

constexpr char LOCALE_INDEX[] = "local\\local_and_language.ini";
constexpr char USER_CONFIG[] = "config.ini";

constexpr uint16_t WIRE_CLASSES[] = {1005, 1006};

QvLog* RootLog() { return GetLogger(); }

// The classes the game server creates in the client's world through the sync
// messages: users, the local one included (CGameUser, 1005), NPCs
// (CGameNpc, 1006), doors (CGameDoor, 1008), pick-up NPCs (CGamePickNpc,
// 1009), planted flags (CGameFlagNpc, 1010) and the city war's attacker and
// control flags (CGameWarAttackerFlagNpc 1011, CGameWarControlFlagNpc 1012).
// A world allows none by default.
void AllowServerClasses(CGameWorld& world) {
    world.AllowWireClass(1005);
    world.AllowWireClass(1006);
    world.AllowWireClass(1008);
    world.AllowWireClass(1009);
    world.AllowWireClass(1010);
    world.AllowWireClass(1011);
    world.AllowWireClass(1012);
}

// A world the client made joins the client: the classes the server's sync
// messages may create (users 1005 and NPCs 1006; nothing else comes from the
// wire), then the presentation's part.
void JoinWorld(CGameWorld& world, IClientPresent* present) {
    // Both callers run AllowServerClasses first, so 1005 and 1006 are asked for a second time
    // here; 1008 to 1012 come only from that earlier call.
    for (const uint16_t classId : WIRE_CLASSES) world.AllowWireClass(classId);
    if (present) present->OnWorldMade(world);
}

}  // namespace

// The names must match STAGE_NAMES, since CreateStages passes those strings. The caller owns the
// new stage and still has to call its Init; null means the name is unknown.
CGameStage* CGameClient::MakeStage(const char* name, CGameClient* client) {
    if (std::strcmp(name, "gs_start") == 0) return new CGameStageStart(client);
    if (std::strcmp(name, "gs_select_char") == 0) return new CGameStageSelectChar(client);
    if (std::strcmp(name, "gs_create_char") == 0) return new CGameStageCreateChar(client);
    if (std::strcmp(name, "gs_game") == 0) return new CGameStageGame(client);
    return nullptr;
}

CGameWorld* GetGameWorld() { return g_pGameWorld; }
// Sets this file's pointer and the shared one together, so code using either sees the same world.
// It does not delete the world it replaces; that stays with the caller.
void SetGameWorld(CGameWorld* world) {
    g_pGameWorld = world;
    SetMainGameWorld(world);
}
const SGameSpecialSettings& GetGameSpecialSettings() { return g_GameSpecial; }
void SetGameSpecialSettings(const SGameSpecialSettings& settings) { g_GameSpecial = settings; }

CGameClient::CGameClient() {
    m_RemoteSender.SetEventSet(GetServerClientEventSet());
    SetRemoteSender(&m_RemoteSender);
}

CGameClient::~CGameClient() { TearDown(); }

uint32_t CGameClient::Now() const { return m_pfnTick ? m_pfnTick() : qvSysTickMs(); }

// Reads in order of need: the locale directory comes first because the table paths and the user
// configuration are built on it. A false return cleans up nothing here; Init does that through
// TearDown.
bool CGameClient::LoadConfig() {
    QvLog* log = RootLog();
    const std::optional<std::string> localeDir = ReadLocaleDir(m_LocaleIndex, LOCALE_INDEX);
    if (!localeDir) return false;
    m_strLocaleDir = *localeDir;
    const char* locale = m_LocaleIndex.GetString("path", "path");
    const std::string languageDir = m_strLocaleDir + "language\\";
    const std::string commonDir = "local\\common\\";
    if (qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice()) {
        if (qv_graph::QvgTexture* textures = device->GetTextureManager())
            (void)textures->AddSearchPath((std::string("local/") + locale + "/texture").c_str());
    }
    if (!LoadAllResTables(languageDir.c_str(), m_strLocaleDir.c_str(), commonDir.c_str())) return false;
    // Set only after a full load, because TearDown releases the tables only when this flag is on.
    m_bTablesLoaded = true;

    if (!ReadUserConfig(m_UserConfig, m_strLocaleDir, USER_CONFIG)) return false;

    if (!m_GameConfig.LoadFromFile("client_game.ini")) {
        if (log) log->Error("load client_game.ini FAILED\n");
        if (log && *m_GameConfig.GetErrorText()) log->Error("%s\n", m_GameConfig.GetErrorText());
        return false;
    }

    const SClientServerSettings server = ReadServerSettings(m_UserConfig);
    const char* ip = nullptr;
    const char* port = nullptr;
    // A switch on the command line wins over the user configuration, for host and port separately:
    // with only "ip" given, the port still comes from the configuration.
    m_strServerHost = m_pParams && m_pParams->Find("ip", &ip) && ip ? ip : server.strHost;
    m_wServerPort = m_pParams && m_pParams->Find("port", &port) && port ? uint16_t(std::atoi(port)) : server.wPort;
    // The target starts out equal to the configured server. SetTargetServer can later point it
    // elsewhere without losing the configured address that the list-server query uses.
    m_strTargetHost = m_strServerHost;
    m_wTargetPort = m_wServerPort;
    m_nSkipLogin = server.nSkipLogin;

    if (QvFile* files = QvBase::Get().GetFileSystem()) {
        (void)files->MakeDir("misc", false);
        (void)files->MakeDir("misc/account", false);
        (void)files->MakeDir("screenshots", false);
    }

    // The read results are ignored on purpose: a missing key leaves the value at zero or windowed,
    // and the size test below copes with that.
    bool fullScreen = false;
    uint32_t width = 0, height = 0, bits = 0, refresh = 0;
    (void)m_UserConfig.GetBool("Graph", "FullScreen", &fullScreen);
    (void)m_UserConfig.GetDWord("Graph", "W", &width);
    (void)m_UserConfig.GetDWord("Graph", "H", &height);
    (void)m_UserConfig.GetDWord("Graph", "ColorBits", &bits);
    (void)m_UserConfig.GetDWord("Graph", "Refresh", &refresh);
    if (qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice()) {
        // Without both a width and a height the display mode stays as it is. For example, W=1024
        // with no H changes nothing.
        if (width && height)
            (void)device->ChangeDisplayMode(fullScreen ? 1 : 0, int32_t(width), int32_t(height), int32_t(bits),
                                            int32_t(refresh));
    }
    return true;
}

void CGameClient::LoadVersions() {
    m_strResVersion = ReadResVersion("local/common/config/res_version.txt");
    m_strVersionMajor = CLIENT_VERSION_MAJOR;
    m_strVersionMinor = CLIENT_VERSION_MINOR;
    m_strVersionLine = ReadVersionLine("game.ver");
}

// Needs m_strLocaleDir from LoadConfig. A failed read puts its reason into m_strStartError, which
// GetStartError hands to the program entry after Init has returned false.
bool CGameClient::ReadSpecialConfig() {
    const std::string path = m_strLocaleDir + "game_special.ini";
    g_GameSpecial = SGameSpecialSettings{};   // what a file leaves out is the default, not the last start's value
    if (!ReadGameSpecial(m_SpecialConfig, path.c_str(), g_GameSpecial, m_strGameName, &m_strStartError)) return false;
    // The users' name colours follow the same thresholds as the heads' names.
    CGameUser::SetPkThresholds(g_GameSpecial.nPkRed, g_GameSpecial.nPkYellow);
    return true;
}

// The picture name is chosen in three steps: "loading" when loading.bmp exists, else a non-empty
// LoadingImg from [game], else "login_loading". It must run after ReadSpecialConfig, which loads
// the configuration asked here.
void CGameClient::ShowLoadingPicture() {
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (!device) return;
    QvFile* files = QvBase::Get().GetFileSystem();
    std::string name = "login_loading";
    if (files && files->FileExists("loading.bmp")) {
        name = "loading";
    } else if (const char* configured = m_SpecialConfig.GetString("game", "LoadingImg"); configured && *configured) {
        name = configured;
    }
    m_strLoadingTexture = name;
    m_iLoadingTexture = device->CreateTexture(name.c_str(), 0, true, 1, 0, false);
    if (!m_iLoadingTexture) {
        if (QvLog* log = RootLog()) log->Warn("loading picture '%s' not found\n", name.c_str());
    }
    if (QvLog* log = RootLog()) log->Info("loading picture '%s' shown\n", name.c_str());
    // The texture id is held in m_iLoadingTexture just for the length of this call, so drawing
    // code can get it from GetLoadingTexture; afterwards it is released and set back to 0.
    if (m_pWindow) (void)m_pWindow->Run(100);
    if (m_iLoadingTexture) device->ReleaseTexture(m_iLoadingTexture);
    m_iLoadingTexture = 0;
}

bool CGameClient::Init() {
    // The framework's own set-up calls Init while the engine is still
    // starting: the client starts when the program entry calls it with the
    // device up.
    if (m_bStarted) return false;
    // Returns with m_bStarted still false, so the later call with a device runs the whole
    // start-up.
    if (!qv_graph::QvgDevice::GetDevice()) return true;
    QvLog* log = RootLog();
    // Set before the first step, because TearDown deletes the world only while this flag is on; a
    // failure halfway would otherwise leave the world behind.
    m_bStarted = true;
    m_strStartError.clear();
    auto fail = [this]() {
        TearDown();
        return false;
    };

    if (!LoadConfig()) return fail();
    InstallGameRules();
    if (!StartItemSystem()) return fail();
    GetGameExpression()->SetLogCompileErrors(false);
    (void)RegisterClientExpressions();
    LoadVersions();
    if (!ReadSpecialConfig()) return fail();

    // An engine given through SetNetEngine is kept; otherwise it is looked up by name, and without
    // one the start fails.
    if (!m_bNetEngineGiven) m_pNetEngine = QvBase::Get().FindEngine("net");
    if (!m_pNetEngine) return fail();
    if (m_pUi) {
        if (!m_pUi->Init()) {
            if (log) log->Error("\xB3\xF5\xCA\xBC\xBB\xAF" "Ui" "\xCA\xA7\xB0\xDC\n");
            return fail();
        }
        // Raised only after a successful Init, as with the presentation and the cursor below:
        // TearDown calls Shutdown only on parts whose flag is up.
        m_bUiStarted = true;
        // The console writes GBK lines in the interface's font, as the chat does.
        SetConsoleText(m_pUi->GetConsoleText());
    }
    ShowLoadingPicture();
    m_GhttpClient.SetDefaultHandler(this);

    // The shared systems' NPC entries are known before any NPC is made.
    RegisterSharedNpcEntries();
    if (!g_pGameWorld) {
        auto* world = new CGameWorld();
        AllowServerClasses(*world);
        // The world is not yet published at this point, so TearDown could not find it; a failed
        // one has to be shut down and deleted here.
        if (!world->Init(&m_GameConfig)) {
            world->Shutdown();
            delete world;
            return fail();
        }
        // Published before JoinWorld, so that the presentation's OnWorldMade already finds this
        // world through GetGameWorld.
        SetGameWorld(world);
        JoinWorld(*world, m_pPresent.get());
    }
    if (!CreateStages()) return fail();
    if (!GetTrafficManager()->Init(&m_GameConfig)) {
        if (log) log->Error("\xB3\xF5\xCA\xBC\xBB\xAF\xBD\xBB\xCD\xA8\xC2\xB7\xCF\xDF\xCA\xA7\xB0\xDC");
        return fail();
    }
    if (m_pUi) m_pUi->LateSetup();
    if (m_pPresent) {
        if (!m_pPresent->Init()) {
            if (log) log->Error("\xB3\xF5\xCA\xBC\xBB\xAF\xCF\xD4\xCA\xBE\xCF\xB5\xCD\xB3\xCA\xA7\xB0\xDC\n");
            return fail();
        }
        m_bPresentStarted = true;
    }
    if (m_pCursor) {
        if (!m_pCursor->Init(m_pPresent.get())) {
            if (log) log->Error("\xB3\xF5\xCA\xBC\xBB\xAF\xCA\xF3\xB1\xEA\xCA\xA7\xB0\xDC\n");
            return fail();
        }
        m_bCursorStarted = true;
    }
    if (qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice()) device->m_bPostEffect = false;
    SetStage("gs_start");
    // SetStage returns nothing, so an empty current stage is how a refused switch shows here.
    if (!m_pCurStage) return fail();
    m_bRunning = true;

    if (QvCommandMgr* commands = QvBase::Get().GetCommandMgr()) {
        commands->AddCommand("display", &CGameClient::ShowDisplayMode,
                             "\xB2\xE9\xBF\xB4\xB5\xB1\xC7\xB0\xB5\xC4\xCF\xD4\xCA\xBE\xD7\xB4\xCC\xAC", 0);
        // "SnapShot" is a command event: the console line "SnapShot 0" raises it.
        commands->AddCommand("SnapShot", &CGameClient::RaiseSnapShot, "SnapShot 0: save a screenshot", 0);
        RegisterClientWorldCommands(*commands);
        m_bCommandsRegistered = true;
    }
    if (QvEventSet* set = GetServerClientEventSet()) {
        set->SetSide(0);
        set->SortAndNumber();
    }
    if (QvEventBroadcast* broadcast = qvGetEngineBroadcast()) {
        broadcast->AddListener(&g_evRequestQuitGame, this, &CGameClient::RequestQuit);
        broadcast->AddListener(&g_evConfigChange, this, &CGameClient::SaveSettings);
        broadcast->AddListener(&g_evSnapShot, this, &CGameClient::ScreenShot);
        // Closing the window takes the same route as the game's own quit request, so the battle
        // check and the confirmation apply to both.
        broadcast->AddListener(&g_evwnd_close, this, &CGameClient::RequestQuit);
    }
    return true;
}

// Can run after a partial Init and more than once: each flag is cleared once its part is down and
// the pointers are emptied, so the destructor finds nothing left to do after Exit.
void CGameClient::TearDown() {
    m_bRunning = false;
    m_vecRoles.clear();
    if (m_bCommandsRegistered) {
        // Uses GetPublished and tests for null, since the client can be torn down when the engine
        // base is no longer there.
        if (QvBase* base = QvBase::GetPublished(); base && base->GetCommandMgr()) {
            base->GetCommandMgr()->RemoveCommand("display");
            base->GetCommandMgr()->RemoveCommand("SnapShot");
            UnregisterClientWorldCommands(*base->GetCommandMgr());
        }
        m_bCommandsRegistered = false;
    }
    if (m_bCursorStarted && m_pCursor) m_pCursor->Shutdown();
    m_bCursorStarted = false;
    if (m_bPresentStarted && m_pPresent) m_pPresent->Shutdown();
    m_bPresentStarted = false;
    if (m_bUiStarted && m_pUi) {
        SetConsoleText(nullptr);
        m_pUi->Shutdown();
    }
    m_bUiStarted = false;
    // After the interface: its windows may still send (the shortcut bars
    // send their last changes as they shut down).
    CloseConnection();
    // A client that never started leaves a world set by other code alone.
    if (m_bStarted && g_pGameWorld) {
        g_pGameWorld->Shutdown();
        delete g_pGameWorld;
        g_pGameWorld = nullptr;
    }
    // Goes backwards through STAGE_NAMES, from "gs_game" to "gs_start"; names without a stage are
    // passed over. After a started run the world is already gone, so a stage's Exit must cope with
    // GetGameWorld returning null.
    for (int i = 3; i >= 0; --i) RemoveStage(STAGE_NAMES[i]);
    m_pCurStage = nullptr;
    StopItemSystem();
    WithdrawGameRules();
    if (m_bTablesLoaded) ReleaseAllResTables();
    m_bTablesLoaded = false;
    // Cleared last because the world's removal above depends on it; from here Init may run again.
    m_bStarted = false;
}

bool CGameClient::Exit() {
    if (!m_bStarted) return false;
    // Saving after the tear-down works because TearDown leaves the ini objects and the role's path
    // untouched.
    TearDown();
    return SaveAll();
}

bool CGameClient::SaveAll() {
    // The per-role settings exist only once a role entered the world.
    if (!m_strRoleConfigPath.empty()) (void)m_RoleConfig.SaveToFile(m_strRoleConfigPath.c_str(), true);
    return m_UserConfig.SaveToFile(USER_CONFIG, true);
}

void CGameClient::SaveSettings(const char* /*ignored*/) { (void)SaveAll(); }

// Unlike CreateStages, an unknown or null name is a failure here. A stage enters the list only
// after its Init succeeds; until then it is deleted on the spot.
bool CGameClient::CreateStage(const char* name, QvIni* gameConfig) {
    CGameStage* stage = name ? m_pfnStageFactory(name, this) : nullptr;
    if (!stage) return false;
    if (!stage->Init(gameConfig)) {
        delete stage;
        return false;
    }
    m_vecStages.push_back(stage);
    return true;
}

// A stage the factory does not know is skipped, but one whose Init fails stops the start. Stages
// already in the list stay there for TearDown. Only "gs_start" is required.
bool CGameClient::CreateStages() {
    QvLog* log = RootLog();
    for (const char* name : STAGE_NAMES) {
        CGameStage* stage = m_pfnStageFactory(name, this);
        if (!stage) {
            // A stage this program does not hold: the switch refuses it.
            if (log) log->Warn("stage '%s' is not part of this program\n", name);
            continue;
        }
        if (!stage->Init(&m_GameConfig)) {
            delete stage;
            if (log) log->Error("stage '%s' failed to start\n", name);
            return false;
        }
        m_vecStages.push_back(stage);
    }
    if (FindStage("gs_start")) return true;
    if (log) log->Error("stage 'gs_start' is missing: the client cannot start\n");
    return false;
}

void CGameClient::RemoveStage(const char* name) {
    for (auto it = m_vecStages.begin(); it != m_vecStages.end(); ++it) {
        if (std::strcmp((*it)->GetName(), name) != 0) continue;
        CGameStage* stage = *it;
        // Cleared before Exit so that nobody gets a stage that is about to be deleted as the
        // current one. The stage's Leave is not called on this path.
        if (stage == m_pCurStage) m_pCurStage = nullptr;
        stage->Exit();
        m_vecStages.erase(it);
        delete stage;
        return;
    }
}

CGameStage* CGameClient::FindStage(const char* name) const {
    for (CGameStage* stage : m_vecStages)
        if (std::strcmp(stage->GetName(), name) == 0) return stage;
    return nullptr;
}

// Asking for the current stage does nothing: it is neither left nor entered again. The new stage
// is looked up before the old one is left, so a wrong name cannot leave the client without a
// stage.
void CGameClient::SetStage(const char* name) {
    if (m_pCurStage && std::strcmp(m_pCurStage->GetName(), name) == 0) return;
    CGameStage* next = FindStage(name);
    if (!next) {
        if (QvLog* log = RootLog()) log->Error("no stage '%s': the stage stays\n", name);
        return;
    }
    if (m_pCurStage) {
        m_pCurStage->SetActive(false);
        m_pCurStage->Leave();
    }
    // Tested after Leave because the world stage may have deleted the world, and the next stage is
    // to find one when it enters.
    if (!g_pGameWorld) {
        auto* world = new CGameWorld();
        AllowServerClasses(*world);
        (void)world->Init(&m_GameConfig);
        SetGameWorld(world);
        JoinWorld(*world, m_pPresent.get());
    }
    // Set before Enter, so code called from there already sees the new stage as current; during
    // Leave above it was still the old one.
    m_pCurStage = next;
    m_pCurStage->Enter();
    m_pCurStage->SetActive(true);
    if (QvLog* log = RootLog()) log->Info("stage '%s' entered\n", name);
}

void CGameClient::PostQuit() {
    if (m_pWindow) m_pWindow->PostQuit(0);
}

// Without a local player it quits at once. In battle it refuses and only logs the message.
// Otherwise the interface is asked: if ConfirmQuit returns true, the quit waits for its callback;
// if it returns false, or there is no interface, the quit is posted directly.
void CGameClient::RequestQuit() {
    if (!m_pLocalUser) {
        PostQuit();
        return;
    }
    if (m_pLocalUser->IsInBattle()) {
        if (QvLog* log = RootLog()) log->Info("%s\n", GetMessageText("msg_exit_game_err1"));
        return;
    }
    if (!m_pUi || !m_pUi->ConfirmQuit([this]() { PostQuit(); })) PostQuit();
}

bool CGameClient::ShowDisplayMode(QvCommandParams* /*params*/, SmartPtr<QvLog> output) {
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (!output.Get()) return true;
    if (!device || !device->m_bCreated) {
        output->Info("   Get Display Settings Failed.");
        return true;
    }
    output->Info("   Resolution %dx%d, Depth %dbit, Refresh Rate %d Hz", device->GetWidth(), device->GetHeight(),
                 device->m_iBits, device->m_iRefresh);
    return true;
}

// Being static, it has no client at hand and sends the event, which reaches ScreenShot through the
// listener added in Init. "SnapShot 2" sends flag 2; a missing or non-numeric argument sends 0.
bool CGameClient::RaiseSnapShot(QvCommandParams* params, SmartPtr<QvLog> /*output*/) {
    const int32_t flag = params && params->count > 0 && params->params[0] ? std::atoi(params->params[0]) : 0;
    if (QvEventBroadcast* broadcast = qvGetEngineBroadcast()) broadcast->SendEvent(&g_evSnapShot, flag);
    return true;
}

void CGameClient::SetWindowTitle(const std::string& gbkTitle) {
    // Stored before the window test, so GetWindowTitleText returns the GBK text even while there
    // is no window; the window itself gets a UTF-8 conversion.
    m_strWindowTitle = gbkTitle;
    if (!m_pWindow || !m_pWindow->GetHandle()) return;
    qvSysWindowSetTitle(m_pWindow->GetHandle(), qvSysConsoleText(gbkTitle, "UTF-8").c_str());
}
