/*
 * Runs the list server query as a small state machine, driven by Tick and by the socket's
 * callbacks. Disarmed, it waits; armed without a socket, it connects; armed with one, it waits for
 * the connection or the answer. OnConnect sends the query and OnReceive passes the address to the
 * owner. One time stamp serves both the pause between tries and the answer limit, so each change
 * of state has to set or deliberately keep it.
 */
#include "gate_list.h"

#include "game_stage.h"
#include "login_messages.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"

#include <algorithm>

using qv_base::QvLog;

namespace {

constexpr int NET_CLIENT_TCP = 2;

// The logger may be absent, in which case the line is dropped.
void LogInfo(const char* text) {
    if (QvLog* log = qv_base::GetLogger()) log->Info("%s", text);
}

}  // namespace

CGetGateList::CGetGateList(QV_NetDevice* net, std::string host, int port, CGameStageStart* owner, Clock clock)
    : m_strHost(std::move(host)), m_nPort(port), m_pOwner(owner), m_pNet(net), m_pfnClock(clock) {}

CGetGateList::~CGetGateList() {
    Close();
    m_bDone = true;
}

// Cut to 32 bits; the unsigned subtractions in Tick still give the right elapsed time across a
// wrap.
uint32_t CGetGateList::Now() const { return uint32_t(m_pfnClock ? m_pfnClock() : qv_base::qvGetTime()); }

void CGetGateList::Tick() {
    if (m_bDone) return;
    const uint32_t now = Now();
    if (!m_bArmed) {
        // The wait must be exceeded: stamped at 1000 with a wait of 20, a tick at 1020 returns and
        // one at 1021 arms.
        if (now - m_dwTimeStamp <= m_dwRetryWait) return;
        m_bArmed = true;
    }
    if (!m_pSocket) {
        QV_NetClientTcp* socket = m_pNet ? m_pNet->CreateClient(NET_CLIENT_TCP) : nullptr;
        if (!socket) return Fail("\xCD\xF8\xC2\xE7\xB3\xF5\xCA\xBC\xBB\xAF\xCA\xA7\xB0\xDC");
        // Stored before Open, so that Fail can close it if Open or Connect does not succeed.
        m_pSocket = socket;
        if (!socket->Open("localhost", 0, this)) return Fail("\xCD\xF8\xC2\xE7\xB3\xF5\xCA\xBC\xBB\xAF\xCA\xA7\xB0\xDC");
        if (!socket->Connect(m_strHost.c_str(), m_nPort))
            return Fail("\xC1\xAC\xBD\xD3\xC1\xD0\xB1\xED\xB7\xFE\xCE\xF1\xC6\xF7\xCA\xA7\xB0\xDC");
        // Starts the 60 seconds for connecting; OnConnect stamps again, so the answer gets 60 of
        // its own.
        m_dwTimeStamp = now;
        return;
    }
    // Close leaves the query armed, which is why the next tick connects without a pause.
    if (now - m_dwTimeStamp > ANSWER_WAIT_S) Close();
}

void CGetGateList::OnConnect(QV_NetClientTcp& socket, int error) {
    if (&socket != m_pSocket || m_bDone) return;
    if (error != 0) {
        LogInfo("Connect list server failed\n");
        m_bConnected = false;
        // The engine ends a socket whose connection failed; it is not ours to close.
        m_pSocket = nullptr;
        // A list server that is down stays down for a while: trying again on
        // the next frame would try (and log) every frame. Each refusal waits
        // twice as long as the last, up to the wait after a failure.
        m_bArmed = false;
        m_dwTimeStamp = Now();
        m_dwRetryWait = m_dwRefusedWait;
        m_dwRefusedWait = std::min(m_dwRefusedWait * 2, RETRY_WAIT_S);
        return;
    }
    // A success resets the growing pause. The 20 seconds set next apply if the server then hangs
    // up.
    m_dwRefusedWait = FIRST_REFUSED_WAIT_S;
    m_dwRetryWait = RETRY_WAIT_S;
    LogInfo("Connect list server succeeded\n");
    m_bConnected = true;
    m_dwTimeStamp = Now();
    if (WriteListQuery(&m_Packet)) (void)socket.Send(m_Packet);
}

void CGetGateList::OnReceive(QV_NetClientTcp& socket, qv_base::QvMemPacket& packet) {
    if (&socket != m_pSocket || m_bDone) return;
    std::string host;
    uint16_t port = 0;
    if (!ReadListReply(&packet, &host, &port)) return Fail("\xCA\xFD\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3");
    if (m_pOwner) m_pOwner->SetGate(host, port);
    Close();
    m_bDone = true;
}

void CGetGateList::OnDisconnect(QV_NetClientTcp& socket, int /*reason*/) {
    if (&socket != m_pSocket) return;
    LogInfo("List server disconnected\n");
    m_pSocket = nullptr;
    m_bConnected = false;
    // The time stamp is kept, so the pause counts from the connect: connected at 1000 and dropped
    // at 1015, the query tries again at 1021.
    m_bArmed = false;
}

void CGetGateList::Close() {
    if (m_pSocket) m_pSocket->Close(0);
    m_pSocket = nullptr;
    m_bConnected = false;
}

void CGetGateList::Fail(const char* text) {
    Close();
    m_strError = text;
    m_bArmed = false;
    m_dwTimeStamp = Now();
    m_dwRetryWait = RETRY_WAIT_S;
}
