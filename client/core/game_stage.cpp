/*
 * Gives the stages their common message handling and implements the start stage. The base
 * constructor registers the close-reason message, so derived stages take it without doing
 * anything. The start stage makes a gate query on entering, drives it from Tick and drops it on
 * leaving. SetGate keeps the gate's address and makes it the client's target server.
 */
#include "game_stage.h"

#include "game_client.h"
#include "game_client_tables.h"
#include "gate_list.h"
#include "qv_net_device.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

QV_EVENT_MAP_NONE(CGameStage)
QV_OBJECT_IMPLEMENT_ABSTRACT(CGameStage, qv_base::QvObject, 0);
QV_EVENT_MAP_NONE(CGameStageStart)
QV_OBJECT_IMPLEMENT(CGameStageStart, CGameStage, 0);

CGameStage::CGameStage(CGameClient* client) : m_pClient(client) {
    m_Channel.RegisterCmd(MSG_SYS_CLOSE_REASON, this, &CGameStage::OnSysCloseReason, "sys_close_reason", "");
}

bool CGameStage::AcceptsMessage(int32_t id, const char* name) const {
    // The stage's name and the id decide; the message name serves the log alone.
    if (FindStageMessage(GetName(), id)) return true;
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("stage '%s' does not take message %d ('%s')\n", GetName(), id, name ? name : "");
    return false;
}

int CGameStage::OnSysCloseReason(qv_base::QvMemPacket* packet) {
    const char* reason = nullptr;
    // An unreadable reason returns 1 and raises no event.
    if (!packet || !packet->ReadString(reason) || !reason) return 1;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evSystemCloseReason, reason);
    return 0;
}

CGameStageStart::CGameStageStart(CGameClient* client) : CGameStage(client) {}

CGameStageStart::~CGameStageStart() = default;

bool CGameStageStart::Init(qv_base::QvIni* /*gameConfig*/) { return true; }

QV_NetDevice* CGameStageStart::GetNetDevice() const {
    // Null when there is no client or engine, or when the engine is not a QV_NetDevice.
    return m_pClient ? dynamic_cast<QV_NetDevice*>(m_pClient->GetNetEngine()) : nullptr;
}

void CGameStageStart::Tick(int32_t /*ms*/) {
    if (m_pGateQuery) m_pGateQuery->Tick();
}

void CGameStageStart::Enter() {
    if (!m_pClient) return;
    // Once SetGate has stored a host, entering again makes no new query; neither does a client set
    // to skip the login.
    if (!m_pGateQuery && m_strGateHost.empty() && m_pClient->GetSkipLogin() == 0) {
        m_pGateQuery = std::make_unique<CGetGateList>(GetNetDevice(), m_pClient->GetConfiguredHost(),
                                                      m_pClient->GetConfiguredPort(), this, m_pfnGateClock);
    }
    m_pClient->ClearRoles();
    m_pClient->SetWindowTitle(MakeWindowTitle(m_pClient->GetGameName(), m_pClient->GetVersionLine(),
                                              m_pClient->GetResVersion()));
}

// Destroying the query ends its ticking; the gate address stays for the next Enter.
void CGameStageStart::Leave() { m_pGateQuery.reset(); }

void CGameStageStart::SetGate(const std::string& host, uint16_t port) {
    m_strGateHost = host;
    m_wGatePort = port;
    if (!m_pClient) return;
    m_pClient->SetTargetServer(host, port);
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Info("\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xD8\xD6\xB7 '%s.%d\n", m_pClient->GetTargetHost().c_str(),
                  int(m_pClient->GetTargetPort()));
}
