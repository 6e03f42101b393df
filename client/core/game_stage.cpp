#include "game_stage.h"

#include "game_client.h"
#include "game_client_tables.h"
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
    if (FindStageMessage(GetName(), id)) return true;
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("stage '%s' does not take message %d ('%s')\n", GetName(), id, name ? name : "");
    return false;
}

int CGameStage::OnSysCloseReason(qv_base::QvMemPacket* packet) {
    const char* reason = nullptr;
    if (!packet || !packet->ReadString(reason) || !reason) return 1;
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evSystemCloseReason, reason);
    return 0;
}

CGameStageStart::CGameStageStart(CGameClient* client) : CGameStage(client) {}

bool CGameStageStart::Init(qv_base::QvIni* /*gameConfig*/) { return true; }

void CGameStageStart::Enter() {
    if (!m_pClient) return;
    m_pClient->ClearRoles();
    m_pClient->SetWindowTitle(MakeWindowTitle(m_pClient->GetGameName(), m_pClient->GetVersionLine(),
                                              m_pClient->GetResVersion()));
}
