#pragma once
// CGameClient: the client application object, the framework of the main
// window (made by the "Graph" engine from the configuration's class name).
// It loads the client's configuration, starts the game world, the stages and
// the cursor (Init, each failed step undone), runs the frame (the timed
// four-part tick, the render, the input routed interface -> stage ->
// presentation), holds the one connection to the server and sends through
// it (game_client_net.cpp), keeps the server clock, takes screenshots and
// saves the settings at exit (Exit). The user interface and the presentation are
// installed from above (client_hooks.h). Main thread only.
#include "client_hooks.h"
#include "game_cursor.h"
#include "login_messages.h"
#include "net_remote_event.h"
#include "qv_framework.h"
#include "qv_ghttp_client.h"
#include "qv_ini.h"
#include "qvm_camera.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvEngine;
class QvParamString;
struct QvCommandParams;
}  // namespace qv_base

class CGameStage;
class CGameUser;
class CNetNotify;
class QV_NetClient;
class QV_NetClientTcp;
class QV_NetDevice;
struct QV_NetClientStats;
class CGameNpcRules;
class CGameUserRules;
class CGameWorld;
class CGsItem;
struct QvSysLocalTime;

// The game settings of [game] in "game_special.ini", read at start-up for the
// systems that use them; a missing key leaves its default (PK on, names
// yellow from a PK value of 1 and red from 121, as the game rules assume).
struct SGameSpecialSettings {
    bool bPkEnable = true;
    bool bPointShopSwitch = false;
    bool bTradePoint = false;
    bool bDeleteCharacter = true;
    int32_t nPkAddPerPerson = 0;
    int32_t nPkYellow = 1;
    int32_t nPkRed = 121;
    int32_t nPkDisableAction = 360;
    int32_t nPkProtectLevel = 0;
    int32_t nPkProtectBuff = 0;
    int32_t nChatImageNum = 0;
    bool bUserChatColor = false;   // players' lines may use the colour and underline markup
    bool bUserChatFlash = false;   // players' lines may use the flashing markup
    bool bHealthyPlay = false;
    float fNimbusMaxRate = 0.0f;
    bool bTrumpDmgLevelSwitch = false;
    int32_t nTrumpMaxUpdateLevelDelta = 0;
    int32_t nTrumpValueLevel = 0;
    bool bTrumpNimbusLock = false;
};
const SGameSpecialSettings& GetGameSpecialSettings();

class CGameClient : public qv_graph::QvFramework {
    QV_OBJECT_DECLARE(CGameClient)
public:
    // The stage names, in creation order.
    static constexpr const char* STAGE_NAMES[4] = {"gs_start", "gs_select_char", "gs_create_char", "gs_game"};
    static constexpr uint32_t SLOW_TICK_MS = 100;
    static constexpr int DEFAULT_SERVER_PORT = 8888;

    CGameClient();
    // Releases what a failed or missing Exit left; saves nothing.
    ~CGameClient() override;

    // Start-up: configuration, world, stages, cursor; true with "gs_start"
    // current and the client running. On failure everything made so far is
    // undone (the client is as constructed). Called by the framework's set-up
    // before the device exists, it does nothing and answers true: the
    // program entry calls it again once the engine is up.
    [[nodiscard]] bool Init() override;
    // After a failed Init: one line for the terminal naming the damaged file
    // and where it is damaged; empty when the failure was of another kind.
    const std::string& GetStartError() const { return m_strStartError; }
    // Shut-down: the parts in reverse order, then the settings saved; the
    // answer is that of saving "config.ini". Does nothing when not started.
    bool Exit();
    [[nodiscard]] bool LoadConfig();
    // The shared item system (GetItemSystem) on the locale's item tables and
    // "config/item.lua", through the script manager the entry published;
    // after LoadConfig, before the world, whose creatures, equipment and
    // expressions read it. Once: a second call while it runs answers true.
    // False, with the reason logged, when the tables or the script are bad.
    [[nodiscard]] bool StartItemSystem();
    // Withdraws and releases the item system; after the world is gone.
    void StopItemSystem();
    bool IsItemSystemStarted() const { return m_pItemSystem != nullptr; }
    // The shared rules the client's world asks: the user's rules (war,
    // dungeon, bounty, team and guild aware), the NPCs' rules, the pick-up
    // NPCs' task check, and the common game script functions for the item
    // and dungeon scripts (the AI manager, their other user, runs in the
    // server's world). Installed by Init before the item system and the world
    // start; withdrawn by TearDown. Installing again changes nothing.
    void InstallGameRules();
    void WithdrawGameRules();
    [[nodiscard]] bool CreateStage(const char* name, qv_base::QvIni* gameConfig);
    [[nodiscard]] bool CreateStages();
    void RemoveStage(const char* name);
    CGameStage* FindStage(const char* name) const;
    // Switches to the named stage; a name without a stage is refused (logged)
    // and the current stage stays.
    void SetStage(const char* name);
    CGameStage* GetCurrentStage() const { return m_pCurStage; }

    // The connection (game_client_net.cpp). Connect closes the connection
    // held (after 100 ms) and starts one to the target server; the outcome
    // comes through OnConnect. Only the connection held now is heard: a
    // report of one closed before is logged and ignored.
    [[nodiscard]] bool Connect();
    // Closes the connection after 100 ms and forgets it; the client is then
    // not connected. Always true.
    bool Disconnect();
    // One message on the current connection; false without one. With a
    // capture installed (tests), every message goes to it instead.
    bool Send(qv_base::QvMemPacket* packet);
    using SendCapture = std::function<bool(const qv_base::QvMemPacket& packet)>;
    void SetSendCapture(SendCapture capture) { m_fnSendCapture = std::move(capture); }
    void OnConnect(QV_NetClient* socket, int error);
    void OnDisconnect(QV_NetClient* socket);
    bool IsCurrentSocket(const QV_NetClient* socket) const;
    bool IsConnected() const { return m_bConnected; }
    QV_NetClientTcp* GetSocket() const { return m_pSocket; }
    // Handler of "gurl"(ppp): the request (third argument, an SGurl) as
    // message 1019; a text of 200 bytes or more sends nothing.
    void OnGurl(void* ghttp, void* unused, void* request);
    // Eleven values: the first -1 and the rest 0 until a connection fills them.
    QV_NetClientStats& GetNetStats(QV_NetClientStats& out) const;
    CNetRemoteEvent_Clt& GetClientSender() { return m_RemoteSender; }
    // The gurl dispatcher; Init makes the client its default handler.
    CGhttpClient& GetGhttpClient() { return m_GhttpClient; }
    void SetTargetServer(std::string host, uint16_t port) {
        m_strTargetHost = std::move(host);
        m_wTargetPort = port;
    }
    // The network engine (Init finds "net"; tests and embedding programs may give one).
    // A given engine must outlive the client.
    qv_base::QvEngine* GetNetEngine() const { return m_pNetEngine; }
    void SetNetEngine(qv_base::QvEngine* engine) {
        m_pNetEngine = engine;
        m_bNetEngineGiven = engine != nullptr;
    }

    void SaveSettings(const char* ignored);
    bool SaveAll();
    void RequestQuit();
    void ScreenShot(int32_t flag);
    // The screenshot of a given local time (the event's handler passes now);
    // the file name taken, or empty when none was written.
    std::string ScreenShotAt(int32_t flag, const QvSysLocalTime& time);
    static bool RaiseSnapShot(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output);
    static bool ShowDisplayMode(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output);

    uint32_t GetServerTime() const;
    uint32_t GetServerCalendarTime() const;
    // The sync of the three clock values (role list, the player's full data).
    void SyncServerTime(uint32_t serverTime, uint32_t calendarTime);

    bool SetupCamera();
    // The view's width over its height: the main window's drawing surface,
    // else the device's back buffer; false while there is no area (minimised).
    bool ViewAspect(float& aspect) const;
    void OnRenderLoading(qv_graph::QvgDevice& device);

    // Framework operations.
    bool OnDeviceReady() override;
    void OnKeyDown(char key) override;
    void OnKeyUp(char key) override;
    void OnChar(char ch) override;
    void OnPaste(const char* text) override;
    void OnMouseMove(int x, int y, int dx, int dy) override;
    void OnMouseWheel(int delta, int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnLDrag(int x, int y, int dx, int dy) override;
    void OnMButtonDown(int x, int y) override;
    void OnMButtonUp(int x, int y) override;
    void OnMDrag(int x, int y, int dx, int dy) override;
    void OnRButtonDown(int x, int y) override;
    void OnRButtonUp(int x, int y) override;
    void OnRDrag(int x, int y, int dx, int dy) override;
    void OnSetCursor() override;
    void OnMouseEnter() override;
    void OnDeviceReset() override;
    void OnRenderScene() override;
    void OnFrameMove(float seconds) override;

    // Installed from above before Init (both optional).
    void InstallUi(std::unique_ptr<IClientUi> ui) { m_pUi = std::move(ui); }
    void InstallPresent(std::unique_ptr<IClientPresent> present) { m_pPresent = std::move(present); }
    IClientUi* GetUi() const { return m_pUi.get(); }
    IClientPresent* GetPresent() const { return m_pPresent.get(); }
    // The command line (borrowed; null: none) and the cursor (borrowed, a
    // process-wide object) the client uses.
    void SetCommandLine(const qv_base::QvParamString* params) { m_pParams = params; }
    void SetCursorObject(CGameCursor* cursor) { m_pCursor = cursor; }
    CGameCursor* GetCursorObject() const { return m_pCursor; }
    // The local player (set by the world stage; null outside the world).
    void SetLocalUser(CGameUser* user) { m_pLocalUser = user; }
    CGameUser* GetLocalUser() const { return m_pLocalUser; }
    // Makes a stage by name, null for a name this program has no stage for.
    using StageFactory = CGameStage* (*)(const char* name, CGameClient* client);
    // The stages this program holds so far.
    static CGameStage* MakeStage(const char* name, CGameClient* client);
    // Replaces the stage maker (tests, embedding programs); null: MakeStage.
    void SetStageFactory(StageFactory factory) { m_pfnStageFactory = factory ? factory : &MakeStage; }
    // The millisecond tick the frame and the clock read (null: the platform's).
    void SetTickSource(uint32_t (*tick)()) { m_pfnTick = tick; }

    void SetWindowTitle(const std::string& gbkTitle);
    const std::string& GetWindowTitleText() const { return m_strWindowTitle; }
    void ClearRoles() { m_vecRoles.clear(); }
    // The account of the last login sent.
    void SetAccount(std::string account) { m_strAccount = std::move(account); }
    const std::string& GetAccount() const { return m_strAccount; }
    const std::vector<SRoleInfo>& GetRoles() const { return m_vecRoles; }
    void SetRoles(std::vector<SRoleInfo> roles) { m_vecRoles = std::move(roles); }
    // The world chosen and the role that entered it.
    void SetWorldName(std::string name) { m_strWorldName = std::move(name); }
    const std::string& GetWorldName() const { return m_strWorldName; }
    void SetRoleName(std::string name) { m_strRoleName = std::move(name); }
    const std::string& GetRoleName() const { return m_strRoleName; }

    bool IsRunning() const { return m_bRunning; }
    const std::string& GetGameName() const { return m_strGameName; }
    const std::string& GetVersionLine() const { return m_strVersionLine; }
    const std::string& GetResVersion() const { return m_strResVersion; }
    // The server the list-server query asks ([network] ServerIp and
    // ServerPort, or the switches "ip" and "port"); embedding programs and
    // tests may set it after the configuration is read.
    void SetConfiguredServer(std::string host, uint16_t port) {
        m_strServerHost = std::move(host);
        m_wServerPort = port;
    }
    const std::string& GetConfiguredHost() const { return m_strServerHost; }
    uint16_t GetConfiguredPort() const { return m_wServerPort; }
    const std::string& GetTargetHost() const { return m_strTargetHost; }
    uint16_t GetTargetPort() const { return m_wTargetPort; }
    int32_t GetSkipLogin() const { return m_nSkipLogin; }
    const std::string& GetLocaleDir() const { return m_strLocaleDir; }
    qv_base::QvIni& GetUserConfig() { return m_UserConfig; }
    qv_base::QvIni& GetGameConfig() { return m_GameConfig; }
    qv_base::QvIni& GetSpecialConfig() { return m_SpecialConfig; }
    qv_base::QvIni& GetRoleConfig() { return m_RoleConfig; }
    // Where the per-role settings are saved; empty until a role entered the world.
    void SetRoleConfigPath(std::string path) { m_strRoleConfigPath = std::move(path); }
    const std::string& GetRoleConfigPath() const { return m_strRoleConfigPath; }
    const std::vector<CGameStage*>& GetStages() const { return m_vecStages; }
    qv_base::QvCameraGame& GetCamera() { return m_Camera; }
    uint32_t GetMaxTickLogged() const { return m_dwMaxTickLogged; }
    int32_t GetLoadingTexture() const { return m_iLoadingTexture; }

private:
    // Undoes whatever Init made, last first (no saving).
    void TearDown();
    bool ReadSpecialConfig();
    void LoadVersions();
    void ShowLoadingPicture();
    uint32_t Now() const;
    // Posts the quit to the main window's loop.
    void PostQuit();
    QV_NetDevice* GetNetDevice() const;
    void ForgetSocket();
    // Closes the connection at once when the network engine still runs.
    void CloseConnection();

    // Server clock.
    uint32_t m_dwServerTime = 0;
    uint32_t m_dwServerCalendarTime = 0;
    uint32_t m_dwSyncTick = 0;
    qv_base::QvEngine* m_pNetEngine = nullptr;
    QV_NetClientTcp* m_pSocket = nullptr;   // owned by the network engine; we close it
    bool m_bConnected = false;
    bool m_bNetEngineGiven = false;
    CNetRemoteEvent_Clt m_RemoteSender{*this};
    std::string m_strLocalAddress = "localhost";
    int32_t m_nLocalPort = 0;
    CGameStage* m_pCurStage = nullptr;
    std::vector<CGameStage*> m_vecStages;   // owned, creation order
    qv_base::QvIni m_RoleConfig;
    qv_base::QvIni m_GameConfig;
    qv_base::QvIni m_UserConfig;
    qv_base::QvIni m_LocaleIndex;
    qv_base::QvIni m_SpecialConfig;
    bool m_bRunning = false;
    std::string m_strServerHost;
    uint16_t m_wServerPort = 0;
    std::string m_strTargetHost;
    uint16_t m_wTargetPort = 0;
    qv_base::QvCameraGame m_Camera;
    CGhttpClient m_GhttpClient;
    std::vector<SRoleInfo> m_vecRoles;
    std::string m_strGameName;
    std::string m_strStartError;
    std::string m_strVersionLine;
    std::string m_strVersionMajor;
    std::string m_strVersionMinor;
    std::string m_strResVersion = "0";
    std::string m_strWorldName;
    std::string m_strAccount;
    std::string m_strRoleName;
    std::string m_strRoleConfigPath;
    std::string m_strLocaleDir;
    int32_t m_nSkipLogin = 0;

    // What Init made, so a failure (or Exit) undoes exactly that.
    bool m_bStarted = false;
    bool m_bTablesLoaded = false;
    bool m_bUiStarted = false;
    bool m_bPresentStarted = false;
    bool m_bCursorStarted = false;
    bool m_bCommandsRegistered = false;
    std::unique_ptr<IClientUi> m_pUi;
    SendCapture m_fnSendCapture;
    std::unique_ptr<IClientPresent> m_pPresent;
    std::unique_ptr<CGsItem> m_pItemSystem;   // installed as the running item system while held
    std::unique_ptr<CGameUserRules> m_pUserRules;   // installed while held
    std::unique_ptr<CGameNpcRules> m_pNpcRules;     // installed while held
    const qv_base::QvParamString* m_pParams = nullptr;
    CGameCursor* m_pCursor = nullptr;
    CGameUser* m_pLocalUser = nullptr;
    uint32_t (*m_pfnTick)() = nullptr;
    StageFactory m_pfnStageFactory = &MakeStage;
    uint32_t m_dwMaxTickLogged = 0;
    int32_t m_iLoadingTexture = 0;
    std::string m_strLoadingTexture;
    std::string m_strWindowTitle;
    // The sink of every connection of this client; outlives them (each is
    // closed before the client goes).
    std::unique_ptr<CNetNotify> m_pNotify;
};

// The client's game world (made by CGameClient::Init and the stage switch,
// deleted by Exit and by the world stage); null when none.
CGameWorld* GetGameWorld();
void SetGameWorld(CGameWorld* world);
