/*
 * Carries the client from finding a gate to choosing a character. The base class checks message
 * ids against the stage's table before they enter its channel. In the start stage, Enter begins
 * the scene and the gate query, ConnectLogin stores key and account and connects, OnRecvLoginStart
 * lets the login script make the values and sends them, and OnRecvLoginRet either raises the
 * failure event or moves to the selection stage. These steps share the gate, the account, the
 * secret slot and the script, so each relies on the ones before it.
 */
#include "game_stage.h"

#include "game_client.h"
#include "game_client_tables.h"
#include "game_stage_select_char.h"
#include "gate_list.h"
#include "client_globals.h"
#include "qv_base.h"
#include "qv_file.h"

#include <algorithm>
#include <cstring>

#include "qv_net_device.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

QV_EVENT_MAP_NONE(CGameStage)
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameStage, qv_base::QvObject, 0);
QV_EVENT_MAP_NONE(CGameStageStart)
QV_OBJECT_IMPLEMENT(CGameStageStart, CGameStage, 0);

namespace {
// "载入[登录]脚本失败"
constexpr char LOGIN_SCRIPT_FAILED[] = "\xD4\xD8\xC8\xEB[\xB5\xC7\xC2\xBC]\xBD\xC5\xB1\xBE\xCA\xA7\xB0\xDC\n";
// The crash report names at most this many characters of the account.
constexpr size_t REPORT_ACCOUNT_CHARS = 30;
}  // namespace

CGameStage::CGameStage(CGameClient* client) : m_pClient(client) {
    // Goes to the channel directly, not through RegisterCmd: that would call GetName, which is
    // pure virtual and has no override yet while this base constructor runs.
    m_Channel.RegisterCmd(MSG_SYS_CLOSE_REASON, this, &CGameStage::OnSysCloseReason, "sys_close_reason", "");
}

bool CGameStage::AcceptsMessage(int32_t id, const char* name) const {
    if (FindStageMessage(GetName(), id)) return true;
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("stage '%s' does not take message %d ('%s')\n", GetName(), id, name ? name : "");
    return false;
}

void CGameStage::FillSchoolScripts() {
    // The bound is the size of both SCHOOL_SCENE_SCRIPTS and m_aSchoolScripts; the three must
    // change together.
    for (uint8_t school = 0; school < 5; ++school) {
        m_aSchoolScripts[school].strScript = SCHOOL_SCENE_SCRIPTS[school];
        m_aSchoolScripts[school].bySchool = school;
    }
}

int CGameStage::OnSysCloseReason(qv_base::QvMemPacket* packet) {
    const char* reason = nullptr;
    // Answering 1 makes Dispatch report false. A readable text counts as handled even when there
    // is no broadcast to send it.
    if (!packet || !packet->ReadString(reason) || !reason) return 1;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evSystemCloseReason, reason);
    return 0;
}

CGameStageStart::CGameStageStart(CGameClient* client, IStageSceneEngines* engines, qv_base::QvScriptMgr* scripts)
    : CGameStage(client), m_Scene(scripts, engines) {}

CGameStageStart::~CGameStageStart() = default;

bool CGameStageStart::Init(qv_base::QvIni* /*gameConfig*/) {
    // Two message ids lead to OnRecvLoginRet, so both replies must have the layout it reads. The
    // first refused registration ends Init.
    if (!RegisterCmd(MSG_S2C_LOGIN_RET, this, &CGameStageStart::OnRecvLoginRet, "s2c_login_ret") ||
        !RegisterCmd(MSG_LOGIN, this, &CGameStageStart::OnRecvLoginRet, "a2c_login_ret") ||
        !RegisterCmd(MSG_LOGIN_START, this, &CGameStageStart::OnRecvLoginStart, "a2c_login_start"))
        return false;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->AddListener(&g_evEnterBtnConnectServer, this, &CGameStageStart::OnEnterBtnConnectServer);
    if (!m_Scene.LoadScript(SCENE_SCRIPT)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", LOGIN_SCRIPT_FAILED);
        return false;
    }
    return SetLoginScript(m_Scene.GetScript());
}

void CGameStageStart::Render(qv_graph::QvgDevice* device) { m_Scene.Render(device); }

void CGameStageStart::SetActive(bool active) {
    // Kept even without an interface, so IsActive stays right when there is no layer to show.
    m_bActive = active;
    IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr;
    if (!ui) return;
    if (active) {
        ui->ShowLayer(1);
    } else {
        ui->HideLayer(1);
    }
}

void CGameStageStart::OnKeyDown(uint8_t key) { m_Scene.OnKeyDown(key); }
void CGameStageStart::OnMouseWheel(int delta, int /*x*/, int /*y*/) { m_Scene.OnMouseWheel(delta); }
void CGameStageStart::OnLButtonDown(int x, int y) { m_Scene.OnMouseLDown(x, y); }
void CGameStageStart::OnLButtonUp(int x, int y) { m_Scene.OnMouseLUp(x, y); }
void CGameStageStart::OnLDrag(int x, int y, int dx, int dy) { m_Scene.OnMouseLDrag(x, y, dx, dy); }
void CGameStageStart::OnRDrag(int x, int y, int dx, int dy) { m_Scene.OnMouseRDrag(x, y, dx, dy); }

void CGameStageStart::ShowMessageBox(const char* textKey, bool showOk, bool showCancel) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s\n", textKey);
    IClientUi* ui = m_pClient ? m_pClient->GetUi() : nullptr;
    if (!ui) return;
    ui->CloseMessageBoxes();
    (void)ui->ShowMessageBox(textKey, showOk, showCancel);
}

// A null script is accepted and just clears the pointer. Otherwise the script's functions work on
// this stage's m_Secret.
bool CGameStageStart::SetLoginScript(qv_base::QvLuaScript* script) {
    m_pLoginScript = script;
    return !script || RegisterLoginFunctions(script, &m_Secret);
}

// Key and account are stored before the gate is checked, so they stay set when connecting fails.
// The account is sent only later, when the server's start message leads to SendLogin.
bool CGameStageStart::ConnectLogin(int32_t secretKey, const char* account) {
    m_nSecretKey = secretKey;
    (void)SetLoginKey(m_pLoginScript, secretKey);
    m_strAccount = account ? account : "";
    return ConnectLoginServer();
}

bool CGameStageStart::ConnectLoginServer() {
    if (!m_pClient) return false;
    // With the login skipped, an empty host is no error here and is handed to the client as it is.
    if (m_strGateHost.empty() && m_pClient->GetSkipLogin() == 0) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            broadcast->SendEvent(&g_evGetServerListFail);
        return false;
    }
    m_pClient->SetTargetServer(m_strGateHost, m_wGatePort);
    return m_pClient->Connect();
}

bool CGameStageStart::SendLogin() {
    uint32_t values[LOGIN_VALUE_COUNT];
    // No values, no login: a partial answer would put made-up numbers on the wire.
    if (!m_pClient || !CallLoginValues(m_pLoginScript, values)) return false;
    qv_base::QvMemPacket* packet = GetMemPacket();
    if (!WriteLogin(packet, values, m_strAccount.c_str())) return false;
    // The client must know the account before the reply arrives: OnRecvLoginRet takes the folder
    // name and the report's account from there.
    m_pClient->SetAccount(m_strAccount);
    return m_pClient->Send(packet);
}

int CGameStageStart::OnRecvLoginStart(qv_base::QvMemPacket* packet) {
    const CGameStage* current = m_pClient ? m_pClient->GetCurrentStage() : nullptr;
    // Outside "gs_start" the message is turned away before the script runs, so a late one cannot
    // send another login from a later stage.
    if (!current || std::strcmp(current->GetName(), "gs_start") != 0) return 1;
    if (!CallLoginStart(m_pLoginScript, packet)) return 1;
    // The message itself was handled, so the answer is still 0; the player learns of the failure
    // from the box, and the secret does not outlast the attempt.
    if (!SendLogin()) {
        m_Secret.Wipe();
        ShowMessageBox("login_connect_failed", false, true);
    }
    return 0;
}

int CGameStageStart::OnRecvLoginRet(qv_base::QvMemPacket* packet) {
    uint8_t result = 0;
    if (!packet || !packet->ReadValue(result)) return 1;
    // Zero means accepted. Any other code wipes the secret and closes the connection before the
    // listeners hear of it.
    if (result != 0) {
        m_Secret.Wipe();
        if (m_pClient) m_pClient->Disconnect();
        // The listeners get their own copy of the reply: the packet goes with the connection.
        m_LastReply = std::make_unique<qv_base::QvMemPacket>(*packet);
        // Listeners get a borrowed pointer, good until the next refusal replaces m_LastReply. The
        // code travels as a signed byte, so 200 arrives as -56.
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            broadcast->SendEvent(&g_evLoginFail, int8_t(result), static_cast<void*>(m_LastReply.get()));
        return 0;
    }
    const void* block = nullptr;
    int32_t length = 0;
    // The block is not used here; reading it brings the packet to the part OnLoginOk goes on with.
    if (!packet->ReadBlock(block, length)) return 1;
    if (!m_pClient) return 0;
    // The result is dropped on purpose: a folder that cannot be made does not stop the login.
    if (qv_base::QvFile* files = qv_base::QvBase::Get().GetFileSystem())
        (void)files->MakeDir(("misc/account/" + SafeFolderName(m_pClient->GetAccount())).c_str(), false);
    if (CClientGlobals* globals = GetClientGlobals()) {
        const std::string& account = m_pClient->GetAccount();
        // A 40-character account is cut to 30 and the terminator goes to index 30, so
        // m_szReportAccount needs at least 31 bytes.
        const size_t length = std::min(account.size(), REPORT_ACCOUNT_CHARS);
        std::memcpy(globals->m_szReportAccount, account.data(), length);
        globals->m_szReportAccount[length] = '\0';
    }
    // Must come before the lookup below, which expects the selection stage to be the current one.
    // With the login skipped, the rest of the reply is left unread.
    m_pClient->SetStage("gs_select_char");
    if (m_pClient->GetSkipLogin() != 0) return 0;
    auto* selection = dynamic_cast<CGameStageSelectChar*>(m_pClient->GetCurrentStage());
    if (!selection) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("login accepted, but no selection stage is current\n");
        return 1;
    }
    if (selection->OnLoginOk(packet)) return 0;
    // A reply the client cannot read leaves the player no world to choose:
    // back to the login with the reason, the connection closed.
    m_pClient->Disconnect();
    m_pClient->SetStage("gs_start");
    ShowMessageBox("msg_login4", true, false);
    return 1;
}

// Null without a client, or when its net engine is not a QV_NetDevice; Enter passes the result on
// unchecked.
QV_NetDevice* CGameStageStart::GetNetDevice() const {
    return m_pClient ? dynamic_cast<QV_NetDevice*>(m_pClient->GetNetEngine()) : nullptr;
}

void CGameStageStart::Tick(int32_t ms) {
    m_Scene.Tick(ms);
    if (m_pGateQuery) m_pGateQuery->Tick();
}

// The scene starts first, so it runs even when the stage has no client.
void CGameStageStart::Enter() {
    m_Scene.Start();
    if (!m_pClient) return;
    // Leave deletes the query, so each entry may make a new one, but not once SetGate has stored a
    // host: returning to the login then reuses that gate.
    if (!m_pGateQuery && m_strGateHost.empty() && m_pClient->GetSkipLogin() == 0) {
        m_pGateQuery = std::make_unique<CGetGateList>(GetNetDevice(), m_pClient->GetConfiguredHost(),
                                                      m_pClient->GetConfiguredPort(), this, m_pfnGateClock);
    }
    m_pClient->ClearRoles();
    m_pClient->SetWindowTitle(MakeWindowTitle(m_pClient->GetGameName(), m_pClient->GetVersionLine(),
                                              m_pClient->GetResVersion()));
}

void CGameStageStart::Leave() {
    // The query holds a pointer to this stage, so it goes before another stage takes over and
    // cannot report back afterwards.
    m_pGateQuery.reset();
    m_Scene.Stop();
}

// The gate is stored even without a client. ConnectLoginServer hands the stored pair to the client
// again before each connect, so these members decide where a login goes.
void CGameStageStart::SetGate(const std::string& host, uint16_t port) {
    m_strGateHost = host;
    m_wGatePort = port;
    if (!m_pClient) return;
    m_pClient->SetTargetServer(host, port);
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Info("\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xD8\xD6\xB7 '%s.%d\n", m_pClient->GetTargetHost().c_str(),
                  int(m_pClient->GetTargetPort()));
}
