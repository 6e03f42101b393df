#include "qv_net_server_tcp.h"

#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_packet.h"
#include "qv_sys.h"
#include "qv_log.h"
#include "qv_tcp_listener.h"

QV_NetServerTcp::QV_NetServerTcp()
    : m_pRecvPacket(std::make_unique<qv_base::QvMemPacket>(QV_NET_MAX_BYTE_PART, QV_NET_MAX_BIT_PART)) {}

QV_NetServerTcp::~QV_NetServerTcp() { Shutdown(); }

uint32_t QV_NetServerTcp::Now() const { return m_pDevice ? m_pDevice->GetTickMs() : qvSysTickMs(); }

bool QV_NetServerTcp::Listen(const char* host, int port, QV_NetServerNotify* notify) {
    m_pNotify = notify;
    if (m_bListenWatched && m_pDevice && m_pListener) m_pDevice->UnwatchReadable(m_pListener->GetHandle());
    m_bListenWatched = false;
    m_pListener = std::make_unique<QV_TCPListener>(m_pDevice);
    if (m_fixedSeed) m_pListener->SetFixedSeed(*m_fixedSeed);
    if (!m_pListener->Start(host, port, true, m_iListenBacklog)) return false;
    // In the engine's readiness set, the listener is asked only when a
    // connection came (the set raises m_acceptNews), not every millisecond.
    m_acceptNews = QvSysPollNews{};
    m_bListenWatched = m_pDevice && m_pDevice->WatchReadable(m_pListener->GetHandle(), &m_acceptNews);
    return true;
}

void QV_NetServerTcp::Close(int delayMs) {
    m_dwCloseTime = Now() + uint32_t(delayMs < 0 ? 0 : delayMs);
    m_bClosing = true;
}

bool QV_NetServerTcp::IsCloseDue() const {
    return m_bClosing && int32_t(Now() - m_dwCloseTime) > 0;
}

int QV_NetServerTcp::GetPort() const { return m_pListener ? m_pListener->GetPort() : 0; }

void QV_NetServerTcp::Shutdown() {
    if (m_pListener) {
        if (m_bListenWatched && m_pDevice) m_pDevice->UnwatchReadable(m_pListener->GetHandle());
        m_bListenWatched = false;
        m_pListener->Stop();
        m_pListener.reset();
    }
    for (auto& connection : m_listConnections) connection->ReleaseBuffers();
    m_listConnections.clear();
}

int QV_NetServerTcp::GetListenHandle() const { return m_pListener ? m_pListener->GetHandle() : -1; }

bool QV_NetServerTcp::IsAcceptPaused() const {
    return m_bAcceptPaused && int32_t(Now() - m_dwAcceptResumeTime) < 0;
}

void QV_NetServerTcp::AcceptConnections() {
    // Asking the listening socket costs a system call: it is asked when the
    // engine's wait saw it readable (or did not look), when the clock has
    // moved since it was last asked, or every QV_NET_ACCEPT_CHECK_UPDATES
    // updates. So a connection is taken by the update after a wait, and
    // within a millisecond in a loop that never waits.
    const uint32_t now = Now();
    if (m_acceptNews.m_bRead) {
        m_acceptNews.m_bRead = false;
        m_bAcceptDue = true;
    }
    if (m_bAcceptPaused) {
        if (int32_t(now - m_dwAcceptResumeTime) < 0) return;
        m_bAcceptPaused = false;
        m_bAcceptDue = true;
    }
    if (!m_bAcceptDue && (m_bListenWatched || (now == m_dwAcceptCheckTime &&
                                               ++m_iUpdatesSinceAcceptCheck < QV_NET_ACCEPT_CHECK_UPDATES))) {
        return;
    }
    m_bAcceptDue = false;
    m_dwAcceptCheckTime = now;
    m_iUpdatesSinceAcceptCheck = 0;
    // A full queue holds one more than its backlog.
    const int limit = m_iAcceptLimit > 0 ? m_iAcceptLimit : m_pListener->GetBacklog() + 1;
    for (int i = 0; i < limit; ++i) {
        if (!m_pListener) return;   // an owner shut the server down from OnAccept
        std::unique_ptr<QV_NetClientTcp> connection = m_pListener->AcceptConnection();
        if (!connection) {
            if (m_pListener->GetAcceptError() == QvSysSocketError::NoResources) {
                if (!m_bOutOfDescriptors) {
                    if (auto* log = qv_base::GetLogger()) {
                        log->Error("Server on port %d: out of descriptors with %zu connections, accepting none "
                                   "for %u ms at a time until one closes\n",
                                   GetPort(), m_listConnections.size(), unsigned(QV_NET_ACCEPT_PAUSE_MS));
                    }
                }
                m_bOutOfDescriptors = true;
                m_bAcceptPaused = true;
                m_dwAcceptResumeTime = now + QV_NET_ACCEPT_PAUSE_MS;
            } else if (m_pListener->GetAcceptError() != QvSysSocketError::None) {
                // A failed accept (a connection reset while queued) leaves the
                // rest of the queue, which the readiness set reports no more.
                m_bAcceptDue = true;
            }
            return;
        }
        m_bOutOfDescriptors = false;
        connection->SetCompression(m_bCompress, m_bAcceptCompressed);
        connection->SetFirstMessageLimit(m_dwFirstMessageLimit);
        connection->WatchReads();
        m_listConnections.push_back(std::move(connection));
        if (m_pNotify) m_pNotify->OnAccept(*this, *m_listConnections.back());
    }
    m_bAcceptDue = true;   // more may be waiting: the next update goes on
}

void QV_NetServerTcp::Update() {
    // Updated on its own, not from the engine's: the readiness news is taken here.
    if (m_pDevice && !m_pDevice->IsInUpdate()) m_pDevice->TakeReadable();
    if (m_pListener) AcceptConnections();

    PumpConnections();
    for (size_t i = 0; i < m_listConnections.size();) {
        QV_NetClientTcp* connection = m_listConnections[i].get();
        if (connection->IsCloseDue()) {
            connection->ReleaseBuffers();
            m_listConnections.erase(m_listConnections.begin() + ptrdiff_t(i));
            continue;
        }
        if (!connection->IsClosing()) {
            if (connection->IsBroken()) {
                if (m_pNotify) {
                    const int reason = connection->IsFirstMessageMissed() ? QV_NET_SERVER_SILENT : QV_NET_SERVER_BROKEN;
                    m_pNotify->OnDisconnect(*this, *connection, reason);
                }
                connection->ReleaseBuffers();
                m_listConnections.erase(m_listConnections.begin() + ptrdiff_t(i));
                continue;
            }
            // Read until the socket would block (bounded, so one busy peer
            // cannot hold the update), then send what the notify queued.
            for (int reads = 0; reads < QV_NET_READS_PER_UPDATE; ++reads) {
                while (!connection->IsClosing() && connection->ReadMessage(*m_pRecvPacket)) {
                    if (m_pNotify) m_pNotify->OnReceive(*this, *connection, *m_pRecvPacket);
                }
                if (connection->IsClosing() || connection->HasError() || !connection->ReceiveMore()) break;
            }
            connection->FlushIfDue();
            if (connection->HasError() && m_pNotify) m_pNotify->OnError(*this, *connection);
        }
        ++i;
    }
}

void QV_NetServerTcp::PumpConnections() {
    // Without a started engine a connection pumps nothing.
    if (m_pDevice == nullptr || !m_pDevice->IsStarted() || m_listConnections.empty()) return;
    // Every connection's send and read go to the kernel together: entering it
    // costs more than a small send or read does. Each connection still sends
    // before it reads, and what a notify queues later in the update leaves at
    // the connection's end-of-update flush, as before.
    std::vector<QvSysSocketCall>& calls = m_pDevice->SocketCalls();
    if (calls.size() < 2 * m_listConnections.size()) calls.resize(2 * m_listConnections.size());
    int count = 0;
    if (!m_pDevice->HasSendThread()) {
        for (const auto& connection : m_listConnections) connection->PumpPrepare(calls.data(), count);
        m_pDevice->RunSocketCalls(calls.data(), count);
        for (const auto& connection : m_listConnections) connection->PumpFinish(calls.data());
        return;
    }
    // The sends go to the engine's send thread once the reads are made here
    // (a read and a send of one socket at once would wait on each other in
    // the kernel), and the update goes on with what was read. The last
    // update's sends are settled first: each connection has one send under
    // way at most.
    m_pDevice->SettleSends();
    std::vector<QvSysSocketCall>& sends = m_pDevice->SendCalls();
    if (sends.size() < m_listConnections.size()) sends.resize(m_listConnections.size());
    int sendCount = 0;
    for (const auto& connection : m_listConnections) connection->PumpPrepare(calls.data(), count, sends.data(), sendCount);
    m_pDevice->RunSocketCalls(calls.data(), count);
    m_pDevice->HandOverSends(sendCount);
    for (const auto& connection : m_listConnections) connection->PumpFinish(calls.data());
}
