#include "net_notify.h"

#include "game_client.h"
#include "game_stage.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"

#include <exception>

void CNetNotify::OnConnect(QV_NetClientTcp& socket, int error) { m_Client.OnConnect(&socket, error); }

void CNetNotify::OnDisconnect(QV_NetClientTcp& socket, int /*reason*/) { m_Client.OnDisconnect(&socket); }

void CNetNotify::OnReceive(QV_NetClientTcp& socket, qv_base::QvMemPacket& packet) {
    if (!m_Client.IsCurrentSocket(&socket)) return;   // a closed connection's leftovers
    uint16_t id = 0;
    if (!packet.ReadValue(id)) return;
    CGameStage* stage = m_Client.GetCurrentStage();
    if (!stage) return;
    // A handler that throws ends this message, never the process.
    const char* failure = nullptr;
    try {
        // An id without a handler is logged by the stage's channel; a handler
        // that refuses its message (one that cannot be read) is logged here,
        // so a broken server is always named.
        if (!stage->Dispatch(id, &packet) && stage->GetChannel().FindCmd(id)) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("stage '%s': message %u refused (%d of %d bytes read)\n", stage->GetName(), unsigned(id),
                           packet.GetBytePos(), packet.GetByteLimit());
        }
    } catch (const char* text) {
        failure = text;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("stage '%s': message %u failed (%d of %d bytes read): %s\n", stage->GetName(), unsigned(id),
                       packet.GetBytePos(), packet.GetByteLimit(), failure);
    }
}
