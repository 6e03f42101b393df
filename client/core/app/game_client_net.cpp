// CGameClient's connection to the server: connect, disconnect, the reports of
// the socket, sending, the gurl requests (message 1019) and the statistics.
#include "game_client.h"

#include "client_globals.h"
#include "net_notify.h"
#include "qv_base.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_gurl.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"

using namespace qv_base;

namespace {

constexpr int NET_CLIENT_TCP = 2;
// Grace period for replacing or dropping a live connection; sockets that failed to open or connect
// are closed with 0 instead.
constexpr int CLOSE_DELAY_MS = 100;

QvLog* NetLog() { return GetLogger(); }

void Raise(const QvEventDef& event) {
    if (QvEventBroadcast* broadcast = qvGetEngineBroadcast()) broadcast->SendEvent(&event);
}

}  // namespace

// The result is null when the engine is missing or of another type, so callers check it.
QV_NetDevice* CGameClient::GetNetDevice() const { return dynamic_cast<QV_NetDevice*>(m_pNetEngine); }

// The socket pointer and the remote sender's copy are cleared together, or events would still go
// to the old socket. Nothing is closed here: callers that end a connection call Close first.
void CGameClient::ForgetSocket() {
    m_pSocket = nullptr;
    m_RemoteSender.SetSocket(nullptr);
}

// True means only that the attempt has started. Success or failure arrives later in OnConnect,
// which is where m_bConnected becomes true.
bool CGameClient::Connect() {
    // One connection at a time: the old one goes first (a redirect reconnects in one step).
    if (m_pSocket) {
        // Once forgotten, the old socket no longer passes IsCurrentSocket, so its late reports
        // cannot disturb the new connection.
        m_pSocket->Close(CLOSE_DELAY_MS);
        ForgetSocket();
    }
    m_bConnected = false;
    QV_NetDevice* net = GetNetDevice();
    QV_NetClientTcp* socket = net ? net->CreateClient(NET_CLIENT_TCP) : nullptr;
    if (!socket) {
        if (QvLog* log = NetLog()) log->Error("CGameClient::Connect: the network engine cannot make a connection\n");
        return false;
    }
    if (!m_pNotify) m_pNotify = std::make_unique<CNetNotify>(*this);
    // Stored before Open, so that reports from this socket are recognised as current from the
    // start.
    m_pSocket = socket;
    if (!socket->Open(m_strLocalAddress.c_str(), m_nLocalPort, m_pNotify.get())) {
        if (QvLog* log = NetLog())
            log->Error("CGameClient::Connect: cannot open a socket on %s:%d\n", m_strLocalAddress.c_str(), m_nLocalPort);
        // A socket that never opened is of no use: the engine may delete it now.
        socket->Close(0);
        ForgetSocket();
        return false;
    }
    // The sender is wired only after the socket has opened, so the failure path above never leaves
    // it on a useless one.
    m_RemoteSender.SetSocket(socket);
    m_RemoteSender.SetPacket(GetMemPacket());
    m_RemoteSender.SetMessageId(MSG_C2S_EVENT);
    if (socket->Connect(m_strTargetHost.c_str(), m_wTargetPort)) return true;
    if (QvLog* log = NetLog())
        log->Error("CGameClient::Connect: cannot connect to %s:%u\n", m_strTargetHost.c_str(), unsigned(m_wTargetPort));
    socket->Close(0);
    ForgetSocket();
    return false;
}

// Having no connection also counts as success, so a second call is harmless. No DisconnectServer
// event follows, as the socket is forgotten before its report comes.
bool CGameClient::Disconnect() {
    if (m_pSocket) {
        m_pSocket->Close(CLOSE_DELAY_MS);
        ForgetSocket();
    }
    m_bConnected = false;
    return true;
}

void CGameClient::CloseConnection() {
    // At shut-down the network engine may be gone already, and its sockets with it.
    if (!m_pSocket) return;
    QvBase* base = QvBase::GetPublished();
    QV_NetDevice* net = GetNetDevice();
    if (net && (m_bNetEngineGiven || (base && base->FindEngine("net") == m_pNetEngine))) m_pSocket->Close(0);
    // Done whether or not Close was called, so no pointer to the socket outlives this call.
    ForgetSocket();
    m_bConnected = false;
}

bool CGameClient::Send(QvMemPacket* packet) {
    // A capture function replaces the network completely, even while a socket is connected.
    if (m_fnSendCapture) return packet && m_fnSendCapture(*packet);
    return m_pSocket && packet && m_pSocket->Send(*packet);
}

// The null test matters: without a connection m_pSocket is null too, and a null report would
// otherwise match.
bool CGameClient::IsCurrentSocket(const QV_NetClient* socket) const { return socket && socket == m_pSocket; }

void CGameClient::OnConnect(QV_NetClient* socket, int error) {
    if (!IsCurrentSocket(socket)) {
        if (QvLog* log = NetLog()) log->Info("OnConnect of a replaced connection ignored\n");
        return;
    }
    if (error == 0) {
        Raise(g_evConnectServer);
        m_bConnected = true;
        if (QvLog* log = NetLog()) log->Info("OnConnect ok\n");
        return;
    }
    // This event carries the error code, which Raise cannot pass on, so it is sent directly.
    if (QvEventBroadcast* broadcast = qvGetEngineBroadcast()) broadcast->SendEvent(&g_evConnectFailed, QvArg::Int(error));
    if (QvLog* log = NetLog()) log->Info("OnConnect failed\n");
    ForgetSocket();
    m_bConnected = false;
}

void CGameClient::OnDisconnect(QV_NetClient* socket) {
    if (!IsCurrentSocket(socket)) {
        if (QvLog* log = NetLog()) log->Info("OnDisconnect of a replaced connection ignored\n");
        return;
    }
    Raise(g_evDisconnectServer);
    ForgetSocket();
    m_bConnected = false;
    if (QvLog* log = NetLog()) log->Info("OnDisconnect\n");
}

void CGameClient::OnGurl(void* /*ghttp*/, void* /*unused*/, void* request) {
    const auto* gurl = static_cast<const SGurl*>(request);
    if (!gurl) return;
    char text[GURL_TEXT_CAPACITY];
    // The capacity includes the closing zero. A request that does not fit is dropped whole, never
    // sent cut short.
    if (!gurl->Format(text, sizeof text)) {
        if (QvLog* log = NetLog()) log->Warn("gurl request longer than %d bytes: not sent\n", GURL_TEXT_CAPACITY - 1);
        return;
    }
    QvMemPacket* packet = GetMemPacket();
    if (!packet) return;
    // The packet is shared with the remote sender, so writing has to start afresh before the id
    // and the text go in.
    packet->BeginWrite();
    if (!packet->WriteValue(MSG_C2S_GURL) || !packet->WriteString(text)) return;
    (void)Send(packet);
}

QV_NetClientStats& CGameClient::GetNetStats(QV_NetClientStats& out) const {
    // Cleared first, so without a socket the caller gets zeros and an unmeasured round trip rather
    // than old figures.
    out = QV_NetClientStats{};
    out.m_dwRoundTripMs = 0xFFFFFFFFu;   // -1: not measured
    if (m_pSocket) m_pSocket->GetStatistics(out);
    return out;
}
