#include "qv_net_client_tcp.h"

#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_net_device.h"
#include "qv_sys.h"

#include <algorithm>
#include <cstring>

using qv_base::GetLogger;
using qv_base::QvMemPacket;

namespace {

// A peer that never stops sending must not keep one tick busy for ever.
constexpr int MAX_READS_PER_TICK = 64;

}  // namespace

namespace {

std::unique_ptr<uint8_t[]> NewBuffer(QV_NetDeviceStd* device, int size) {
    return device ? device->TakeBuffer(size) : std::unique_ptr<uint8_t[]>(new uint8_t[size_t(size)]);
}

}  // namespace

QV_NetClientTcp::QV_NetClientTcp() : QV_NetClientTcp(nullptr) {}

QV_NetClientTcp::QV_NetClientTcp(QV_NetDeviceStd* device)
    : m_pDevice(device),
      m_pRecvBuffer(NewBuffer(device, QV_NET_RECV_BUFFER_SIZE)),
      m_pSendRing(NewBuffer(device, QV_NET_SEND_RING_START)),
      m_iSendCapacity(QV_NET_SEND_RING_START) {}

QV_NetClientTcp::~QV_NetClientTcp() {
    SettleSend();
    FlushBeforeRelease();
    UnwatchReads();
}

bool QV_NetClientTcp::WatchReads() {
    if (m_bReadWatched || !m_socket.IsOpen() || !m_pDevice) return m_bReadWatched;
    // Raised: whatever came before the watch is read by the next update.
    m_readNews = QvSysPollNews{true, false};
    m_bReadWatched = m_pDevice->WatchReadable(m_socket.GetHandle(), &m_readNews);
    return m_bReadWatched;
}

void QV_NetClientTcp::UnwatchReads() {
    if (!m_bReadWatched) return;
    m_bReadWatched = false;
    if (m_pDevice) m_pDevice->UnwatchReadable(m_socket.GetHandle());
}

void QV_NetClientTcp::SettleSend() {
    if (m_bSendInFlight && m_pDevice) m_pDevice->SettleSends();
}

void QV_NetClientTcp::FlushBeforeRelease() {
    // What was sent is handed to the socket before the ring goes, as far as it takes it.
    if (m_pSendRing && m_iState == QV_NET_STATE_CONNECTED && m_iSendPending > 0) Flush();
}

bool QV_NetClientTcp::Open(const char* localHost, int localPort, QV_NetClientNotify* notify) {
    m_strLocalHost = localHost ? localHost : "";
    m_iLocalPort = localPort;
    m_pNotify = notify;
    SettleSend();
    UnwatchReads();   // the old handle goes
    if (!m_socket.Create(QV_NET_KIND_TCP)) return false;
    m_socket.SetReuseAddress(true);
    m_socket.SetNoDelay(true);
    // Any port will do: the connect picks it, as it would for an unbound
    // socket, so a client opened soon after thousands of closed connections
    // does not search the port range at its bind (milliseconds per connection).
    if (localPort == 0) m_socket.SetPortAtConnect(true);
    return m_socket.Bind(localHost, localPort);
}

bool QV_NetClientTcp::Connect(const char* host, int port) {
    m_strRemoteHost = host ? host : "";
    m_iRemotePort = port;
    if (!m_socket.Connect(host, port, 0)) return false;
    m_iState = QV_NET_STATE_CONNECTING;
    m_dwConnectStart = Now();
    return true;
}

void QV_NetClientTcp::Reconnect(int delayMs) {
    m_iState = QV_NET_STATE_RECONNECT;
    m_dwReconnectTime = Now() + uint32_t(delayMs);
}

void QV_NetClientTcp::Close(int delayMs) {
    // A closing connection is no longer ticked: what was sent goes out now.
    if (!m_bClosing && m_iSendPending > 0) Flush();
    m_dwCloseTime = Now() + uint32_t(delayMs < 0 ? 0 : delayMs);
    m_bClosing = true;
}

bool QV_NetClientTcp::IsCloseDue() const {
    return m_bClosing && int32_t(Now() - m_dwCloseTime) > 0;
}

uint32_t QV_NetClientTcp::Now() const { return m_pDevice ? m_pDevice->GetTickMs() : qvSysTickMs(); }

bool QV_NetClientTcp::Usable() const { return m_pDevice && m_pDevice->IsStarted() && m_pSendRing && m_pRecvBuffer; }

QV_NetClientTcp::WaitInfo QV_NetClientTcp::GetWaitInfo() const {
    WaitInfo info;
    if (!Usable() || m_bClosing) return info;
    switch (m_iState) {
    case QV_NET_STATE_CONNECTING:
        info.handle = m_socket.GetHandle();
        info.write = true;
        break;
    case QV_NET_STATE_WAIT_SEED:
    case QV_NET_STATE_CONNECTED: {
        info.handle = m_socket.GetHandle();
        info.write = m_iSendPending > 0;
        // A whole frame (or a header the next read refuses) needs no socket event.
        if (m_iRecvAvail >= QV_NET_HEADER_SIZE) {
            const uint8_t* header = m_pRecvBuffer.get() + m_iRecvOffset;
            const int dataSize = header[QV_NET_OFFSET_DATA_SIZE] | (header[QV_NET_OFFSET_DATA_SIZE + 1] << 8);
            info.ready = dataSize == 0 || dataSize > QV_NET_MAX_DATA_SIZE || m_iRecvAvail >= QV_NET_HEADER_SIZE + dataSize;
        }
        break;
    }
    case QV_NET_STATE_BROKEN: info.ready = true; break;
    default: break;   // idle or waiting to reconnect: a matter of time
    }
    return info;
}

bool QV_NetClientTcp::Send(const QvMemPacket& packet) { return SendMessage(packet, true, false); }

void QV_NetClientTcp::SetName(int kindId, const char* text) {
    m_iKindId = kindId;
    if (!text) return;
    qvNetAppendName(m_szName, text);
    m_socket.SetName(kindId, text);
}

void QV_NetClientTcp::GetStatistics(QV_NetClientStats& out) const {
    out = m_stats;
    uint32_t seconds = (Now() - m_dwConnectedTime) / 1000;
    if (seconds == 0) seconds = 1;
    out.m_dwAverageSendRate = m_stats.m_dwWireBytesSent / seconds;
    out.m_dwAverageRecvRate = m_stats.m_dwWireBytesReceived / seconds;
    out.m_fSendSaving = m_qwBytesSentRaw == 0
                            ? 0.0f
                            : float(double(int64_t(m_qwBytesSentRaw) - int64_t(m_stats.m_dwWireBytesSent)) /
                                    double(m_qwBytesSentRaw));
    out.m_fRecvSaving = m_qwBytesRecvRaw == 0
                            ? 0.0f
                            : float(double(int64_t(m_qwBytesRecvRaw) - int64_t(m_stats.m_dwWireBytesReceived)) /
                                    double(m_qwBytesRecvRaw));
}

void QV_NetClientTcp::SetBufferSizes(int maxSendRingKB, int socketSendBufferKB) {
    if (maxSendRingKB > 0) m_iSendMax = maxSendRingKB * 1024;
    if (socketSendBufferKB > 0) m_socket.SetSendBufferSize(socketSendBufferKB * 1024);
}

bool QV_NetClientTcp::GetPeerAddress(char* text, uint32_t* address, int* port) const {
    return m_socket.GetPeerAddress(text, address, port);
}

void QV_NetClientTcp::ReleaseBuffers() {
    SettleSend();
    FlushBeforeRelease();
    UnwatchReads();
    if (m_pDevice) {
        m_pDevice->KeepBuffer(std::move(m_pSendRing), m_iSendCapacity);
        m_pDevice->KeepBuffer(std::move(m_pRecvBuffer), QV_NET_RECV_BUFFER_SIZE);
    }
    m_pSendRing.reset();
    m_pRecvBuffer.reset();
    m_iSendCapacity = m_iSendPending = m_iSendRead = m_iSendWrite = 0;
    m_iRecvOffset = m_iRecvAvail = 0;
}

void QV_NetClientTcp::EnterConnected(uint32_t now) {
    m_dwConnectedTime = now;
    m_bMessageReceived = false;
    m_bFirstMessageMissed = false;
    m_dwWindowStart = now;
    m_dwLastRecvTime = now;
    m_dwLastPingTime = now;
}

bool QV_NetClientTcp::Attach(int handle) {
    SettleSend();
    UnwatchReads();
    m_socket.Attach(handle);
    m_socket.SetNoDelay(true);
    m_bAccepted = true;
    m_iState = QV_NET_STATE_CONNECTED;
    EnterConnected(Now());
    return true;
}

bool QV_NetClientTcp::AttachClient(int handle, QV_NetClientNotify* notify) {
    SettleSend();
    UnwatchReads();
    m_socket.Attach(handle);
    m_pNotify = notify;
    m_bAccepted = false;
    m_iState = QV_NET_STATE_WAIT_SEED;
    const uint32_t now = Now();
    EnterConnected(now);
    m_dwSeedWaitStart = now;
    return true;
}

bool QV_NetClientTcp::SendSeed(int32_t seed) {
    // The greeting leaves at once, not at the end of a tick: the peer waits for it.
    const bool sent = SendSystem(QV_NET_SYS_SEED, uint32_t(QV_NET_VERSION), uint32_t(seed), 2);
    if (sent) Flush();
    qvNetMakeSessionKey(seed, m_key);
    m_iKeyLength = QV_NET_KEY_SIZE;
    m_bScramble = seed != 0;
    return sent;
}

void QV_NetClientTcp::FailConnect(int result, const char* message) {
    if (auto* log = GetLogger()) log->Info(message, m_szName);
    Close(0);
    if (m_pNotify) m_pNotify->OnConnect(*this, result);
}

void QV_NetClientTcp::Tick() {
    SettleSend();
    if (!Usable()) return;
    Pump();
    const uint32_t now = Now();
    switch (m_iState) {
    case QV_NET_STATE_CONNECTING:
        if (m_socket.HasError()) {
            FailConnect(QV_NET_CONNECT_FAILED, "%s: connecting failed\n");
        } else if (now - m_dwConnectStart > QV_NET_CONNECT_TIMEOUT_MS) {
            FailConnect(QV_NET_CONNECT_TIMEOUT, "%s: connecting timeout\n");
        } else if (m_socket.CanWrite()) {
            // A refused connect also reads as writable: its pending error tells.
            if (m_socket.TakeError() != QvSysSocketError::None) {
                FailConnect(QV_NET_CONNECT_FAILED, "%s: connecting failed\n");
            } else {
                m_iState = QV_NET_STATE_WAIT_SEED;
                EnterConnected(now);
                m_dwSeedWaitStart = now;
            }
        }
        break;
    case QV_NET_STATE_WAIT_SEED:
        if (now - m_dwSeedWaitStart > QV_NET_CONNECT_TIMEOUT_MS) {
            FailConnect(QV_NET_CONNECT_TIMEOUT, "%s: waiting seed timeout\n");
        } else if (ReceiveFrame() == FrameResult::Frame) {
            QvMemPacket& packet = m_pDevice->GetRecvPacket();
            // An ordinary frame before the seed is dropped.
            if (m_pDevice->GetRecvFrame().IsSystem()) {
                if (m_pDevice->GetRecvFrame().Unpack(packet)) {
                    HandleSystem(packet);
                } else {
                    FrameError();
                }
            }
        }
        break;
    case QV_NET_STATE_CONNECTED: {
        QvMemPacket& packet = m_pDevice->GetRecvPacket();
        for (int reads = 0; reads < MAX_READS_PER_TICK; ++reads) {
            while (!m_bClosing && m_iState == QV_NET_STATE_CONNECTED && ReadMessage(packet)) {
                if (m_pNotify) m_pNotify->OnReceive(*this, packet);
            }
            if (m_bClosing || m_iState != QV_NET_STATE_CONNECTED || !RecvFromSocket()) break;
        }
        FlushIfDue();
        UpdateRates(Now());
        break;
    }
    case QV_NET_STATE_BROKEN:
        Close(0);
        if (m_pNotify) m_pNotify->OnDisconnect(*this, 1);
        break;
    case QV_NET_STATE_RECONNECT:
        if (int32_t(now - m_dwReconnectTime) >= 0) {
            m_iState = QV_NET_STATE_IDLE;
            m_iRecvOffset = m_iRecvAvail = 0;
            m_iSendPending = m_iSendRead = m_iSendWrite = 0;
            m_bFlushDue = false;
            m_iKeyLength = 0;
            m_wSendSeq = m_wRecvSeq = 0;
            if (Open(m_strLocalHost.empty() ? nullptr : m_strLocalHost.c_str(), m_iLocalPort, m_pNotify)) {
                if (!Connect(m_strRemoteHost.c_str(), m_iRemotePort)) m_iState = QV_NET_STATE_RECONNECT;
            } else {
                m_iState = QV_NET_STATE_RECONNECT;
            }
        }
        break;
    default: break;
    }
}

void QV_NetClientTcp::UpdateRates(uint32_t now) {
    const uint32_t elapsed = now - m_dwWindowStart;
    if (elapsed <= 1000) return;
    m_stats.m_dwSendRate = uint32_t(uint64_t(m_dwWindowSent) * 1000 / elapsed);
    m_stats.m_dwRecvRate = uint32_t(uint64_t(m_dwWindowRecv) * 1000 / elapsed);
    m_dwWindowSent = m_dwWindowRecv = 0;
    m_dwWindowStart = now;
}

void QV_NetClientTcp::Pump() {
    // The same two halves a server's batch makes, with the socket calls between them made here.
    QvSysSocketCall calls[2];
    int count = 0;
    PumpPrepare(calls, count);
    for (int i = 0; i < count; ++i) {
        calls[i].result = calls[i].send ? m_socket.Send(calls[i].data, calls[i].length)
                                        : m_socket.Recv(calls[i].data, calls[i].length);
    }
    PumpFinish(calls);
}

void QV_NetClientTcp::PumpPrepare(QvSysSocketCall* calls, int& count) {
    int noSends = 0;
    PumpPrepare(calls, count, nullptr, noSends);
}

void QV_NetClientTcp::PumpPrepare(QvSysSocketCall* calls, int& count, QvSysSocketCall* sends, int& sendCount) {
    SettleSend();
    m_iPumpSend = m_iPumpRecv = PUMP_NO_CALL;
    if (!Usable() || m_bClosing) return;
    // A closed socket's calls answer 0 (would block) without being made, as QV_NetSocket's do.
    auto add = [&](bool send, uint8_t* data, int length) {
        if (!m_socket.IsOpen()) return PUMP_NO_SOCKET;
        calls[count] = QvSysSocketCall{m_socket.GetHandle(), send, data, length, 0};
        return count++;
    };
    if (m_iState == QV_NET_STATE_CONNECTED) {
        const uint32_t now = Now();
        if (now - m_dwLastPingTime > QV_NET_PING_INTERVAL_MS) {
            SendSystem(QV_NET_SYS_PING, now, 0, 1);
            m_dwLastPingTime = now;
        }
        if (now - m_dwLastRecvTime > QV_NET_SILENCE_LIMIT_MS) {
            m_iState = QV_NET_STATE_BROKEN;
            return;
        }
        if (m_dwFirstMessageLimit != 0 && !m_bMessageReceived && now - m_dwConnectedTime > m_dwFirstMessageLimit) {
            if (auto* log = GetLogger()) {
                log->Info("%s: no message %u ms after the connect, close session\n", m_szName, now - m_dwConnectedTime);
            }
            m_bFirstMessageMissed = true;
            m_iState = QV_NET_STATE_BROKEN;
            return;
        }
        // Flush's first send: what the ring holds up to its end.
        m_bFlushDue = false;
        if (m_pSendRing && m_iSendPending > 0) {
            m_iPumpSendChunk = std::min(m_iSendPending, m_iSendCapacity - m_iSendRead);
            if (sends != nullptr && m_socket.IsOpen() && m_pDevice != nullptr) {
                sends[sendCount] = QvSysSocketCall{m_socket.GetHandle(), true, m_pSendRing.get() + m_iSendRead,
                                                   m_iPumpSendChunk, 0};
                m_iInFlightSend = sendCount++;
                m_iInFlightChunk = m_iPumpSendChunk;
                m_bSendInFlight = true;
                m_pDevice->AddSendInFlight(*this);
            } else {
                m_iPumpSend = add(true, m_pSendRing.get() + m_iSendRead, m_iPumpSendChunk);
            }
        }
    }
    if (m_iState == QV_NET_STATE_WAIT_SEED || m_iState == QV_NET_STATE_CONNECTED) {
        // A new update: the socket is asked again, unless the readiness set
        // watches it and saw nothing new since a read found it empty.
        m_bRecvDrained = m_bReadWatched && !m_readNews.m_bRead;
        const int space = PrepareRecv();
        if (space > 0) {
            m_iPumpRecvSpace = space;
            m_iPumpRecv = add(false, m_pRecvBuffer.get() + m_iRecvAvail, space);
        }
    }
}

void QV_NetClientTcp::PumpFinish(const QvSysSocketCall* calls) {
    auto result = [&](int call) { return call == PUMP_NO_SOCKET ? 0 : calls[call].result; };
    // Both calls were made, but a send that broke the connection ends the
    // pump as a flush's would: what the read brought is not taken.
    if (m_iPumpSend != PUMP_NO_CALL && TakeSent(result(m_iPumpSend), m_iPumpSendChunk)) Flush();
    if (m_iPumpRecv != PUMP_NO_CALL && (m_iState == QV_NET_STATE_WAIT_SEED || m_iState == QV_NET_STATE_CONNECTED)) {
        TakeReceived(result(m_iPumpRecv), m_iPumpRecvSpace);
    }
    m_iPumpSend = m_iPumpRecv = PUMP_NO_CALL;
}

void QV_NetClientTcp::TakeSendResult(const QvSysSocketCall* sends) {
    if (!m_bSendInFlight) return;
    m_bSendInFlight = false;
    // As PumpFinish takes a send's result; a broken connection is reported by its owner's next look.
    m_bRestDue = TakeSent(sends[m_iInFlightSend].result, m_iInFlightChunk);
}

void QV_NetClientTcp::FlushRestOfSend() {
    if (!m_bRestDue) return;
    m_bRestDue = false;
    Flush();
}

void QV_NetClientTcp::FlushIfDue() {
    // The pump's send is still under way: the next pump sends this too, behind it.
    if (m_bSendInFlight) return;
    if (m_bFlushDue && !m_bClosing) Flush();
}

bool QV_NetClientTcp::ReceiveMore() {
    if (!Usable() || m_bClosing || (m_iState != QV_NET_STATE_CONNECTED && m_iState != QV_NET_STATE_WAIT_SEED)) {
        return false;
    }
    return RecvFromSocket();
}

int QV_NetClientTcp::PrepareRecv() {
    if (!m_pRecvBuffer) return 0;
    // A read that came back short emptied the socket's queue: asking again in
    // the same update would only be told it would block.
    if (m_bRecvDrained) return 0;
    if (m_iRecvAvail == 0) {
        m_iRecvOffset = 0;
    } else if (m_iRecvOffset > 0) {
        std::memmove(m_pRecvBuffer.get(), m_pRecvBuffer.get() + m_iRecvOffset, size_t(m_iRecvAvail));
        m_iRecvOffset = 0;
    }
    // Nothing when a whole frame is waiting to be read.
    return QV_NET_RECV_BUFFER_SIZE - m_iRecvAvail;
}

bool QV_NetClientTcp::RecvFromSocket() {
    const int space = PrepareRecv();
    if (space <= 0) return false;
    return TakeReceived(m_socket.Recv(m_pRecvBuffer.get() + m_iRecvAvail, space), space);
}

bool QV_NetClientTcp::TakeReceived(int got, int space) {
    ++m_dwSocketReads;
    // A short read emptied the socket, unless the peer's end came with the
    // bytes: the end is read by the next read, which breaks the connection.
    m_bRecvDrained = got < space && !(got > 0 && m_readNews.m_bHangUp);
    // Empty now: only news from the readiness set makes the next update read.
    if (m_bRecvDrained) m_readNews.m_bRead = false;
    if (got > 0) {
        m_iRecvAvail += got;
        m_stats.m_dwWireBytesReceived += uint32_t(got);
        m_dwWindowRecv += uint32_t(got);
        m_dwLastRecvTime = Now();
        return true;
    }
    if (got < 0) m_iState = QV_NET_STATE_BROKEN;
    return false;
}

void QV_NetClientTcp::FrameError() {
    if (m_pNotify) m_pNotify->OnError(*this);
    m_iErrorFlag = 1;
    m_iState = QV_NET_STATE_BROKEN;
}

QV_NetClientTcp::FrameResult QV_NetClientTcp::ReceiveFrame() {
    if (!Usable() || m_iState == QV_NET_STATE_BROKEN) return FrameResult::None;
    QV_NetPacket& frame = m_pDevice->GetRecvFrame();
    const int rc = frame.ParseHeader(m_pRecvBuffer.get() + m_iRecvOffset, m_iRecvAvail, m_key, m_iKeyLength);
    if (rc == 0) return FrameResult::None;
    if (rc < 0) {
        if (auto* log = GetLogger()) log->Error("%s: (RecvPacket) begin read packet failed (%d)\n", m_szName, rc);
        FrameError();
        return FrameResult::Broken;
    }
    m_iRecvOffset += rc;
    m_iRecvAvail -= rc;

    // With a key the frame reads unscrambled.
    if (frame.IsScrambled()) {
        if (auto* log = GetLogger()) {
            log->Error("%s: scrambled frame before a session key, close session\n", m_szName);
        }
        FrameError();
        return FrameResult::Broken;
    }
    if (frame.GetSequence() != m_wRecvSeq) {
        if (auto* log = GetLogger()) {
            log->Error("%s: seq error packet seq = %d, expect seq = %d, close session\n", m_szName,
                       int(frame.GetSequence()), int(m_wRecvSeq));
        }
        FrameError();
        return FrameResult::Broken;
    }
    ++m_stats.m_dwPacketsReceived;
    m_wRecvSeq = qvNetNextSequence(m_wRecvSeq);

    if (frame.IsCompressed()) {
        if (!m_bAcceptCompressed) {
            m_qwBytesRecvRaw += uint64_t(frame.GetLength());
            return FrameResult::Dropped;
        }
        // A frame that cannot be restored would leave a hole in the message
        // stream: the session cannot go on.
        if (!frame.Decompress()) {
            if (auto* log = GetLogger()) {
                log->Error("%s: decompress error, size = %d, close session\n", m_szName, frame.GetDataSize());
            }
            FrameError();
            return FrameResult::Broken;
        }
    }
    if (frame.GetDataSize() < frame.GetBitBytes()) {
        if (auto* log = GetLogger()) {
            log->Error("%s: datasize error total = %d, bit size = %d, close session\n", m_szName,
                       frame.GetDataSize(), frame.GetBitBytes());
        }
        FrameError();
        return FrameResult::Broken;
    }
    if (frame.GetDataSize() - frame.GetBitBytes() > QV_NET_MAX_BYTE_PART) {
        if (auto* log = GetLogger()) {
            log->Error("%s: byte part too large (%d), close session\n", m_szName,
                       frame.GetDataSize() - frame.GetBitBytes());
        }
        FrameError();
        return FrameResult::Broken;
    }
    m_qwBytesRecvRaw += uint64_t(frame.GetLength());
    return FrameResult::Frame;
}

bool QV_NetClientTcp::ReadMessage(QvMemPacket& packet) {
    if (!Usable()) return false;
    for (;;) {
        const FrameResult result = ReceiveFrame();
        if (result == FrameResult::None || result == FrameResult::Broken) return false;
        if (result == FrameResult::Dropped) continue;
        QV_NetPacket& frame = m_pDevice->GetRecvFrame();
        if (!frame.Unpack(packet)) {
            if (auto* log = GetLogger()) log->Error("%s: cannot unpack frame, close session\n", m_szName);
            FrameError();
            return false;
        }
        if (!frame.IsSystem()) {
            m_bMessageReceived = true;
            return true;
        }
        HandleSystem(packet);
        if (m_bClosing || m_iState != QV_NET_STATE_CONNECTED) return false;
    }
}

void QV_NetClientTcp::HandleSystem(QvMemPacket& packet) {
    uint16_t type = 0;
    if (!packet.ReadValue(type)) return;
    switch (type) {
    case QV_NET_SYS_SEED: {
        if (m_bAccepted) {
            // Only the accepting side draws seeds: a peer may not choose the key.
            if (auto* log = GetLogger()) log->Error("%s: seed frame from the peer, close session\n", m_szName);
            FrameError();
            return;
        }
        uint32_t version = 0;
        uint32_t seed = 0;
        packet.ReadValue(version);
        if (version != uint32_t(QV_NET_VERSION)) {
            // Closed before the owner hears of it, as every failed connect is.
            Close(0);
            if (m_pNotify) m_pNotify->OnConnect(*this, QV_NET_CONNECT_VERSION);
            return;
        }
        if (!packet.ReadValue(seed)) {
            if (auto* log = GetLogger()) log->Error("%s: seed frame too short, close session\n", m_szName);
            FrameError();
            return;
        }
        qvNetMakeSessionKey(int32_t(seed), m_key);
        m_iKeyLength = QV_NET_KEY_SIZE;
        m_bScramble = seed != 0;
        m_iState = QV_NET_STATE_CONNECTED;
        if (m_pNotify) m_pNotify->OnConnect(*this, QV_NET_CONNECT_OK);
        break;
    }
    case QV_NET_SYS_PING: {
        uint32_t time = 0;
        if (packet.ReadValue(time)) SendSystem(QV_NET_SYS_PING_ANSWER, time, 0, 1);
        break;
    }
    case QV_NET_SYS_PING_ANSWER: {
        uint32_t time = 0;
        if (packet.ReadValue(time)) m_stats.m_dwRoundTripMs = Now() - time;
        break;
    }
    case QV_NET_SYS_COMPRESS_COUNTDOWN:
        if (m_iCompressCountdown > 0 && --m_iCompressCountdown == 0) m_bAcceptCompressed = true;
        break;
    default: break;
    }
}

bool QV_NetClientTcp::SendSystem(uint16_t type, uint32_t first, uint32_t second, int fieldCount) {
    if (!Usable()) return false;
    QvMemPacket& packet = m_pDevice->GetSystemPacket();
    packet.BeginWrite();
    packet.WriteValue(type);
    if (fieldCount >= 1) packet.WriteValue(first);
    if (fieldCount >= 2) packet.WriteValue(second);
    return SendMessage(packet, true, true);
}

bool QV_NetClientTcp::SendMessage(const QvMemPacket& packet, bool flush, bool system) {
    if (!Usable() || m_iState != QV_NET_STATE_CONNECTED || m_bClosing) return false;
    // The frame goes into the ring as header plus up to two payload pieces,
    // scrambled on the way in: a plain frame straight from the packet, a
    // compressed one from the engine's frame buffer. The header is made in
    // one word and stored from it. The pieces are kept as plain values, not
    // an array: an array made of the packet's fields is filled with wide loads
    // across the packet's sizes, which the packet has just stored, and such a
    // load waits until those stores have drained.
    uint64_t header = 0;
    const uint8_t* first = nullptr;
    int firstLength = 0;
    const uint8_t* second = nullptr;
    int secondLength = 0;
    int rawLength = 0;
    if (!system && m_bCompress) {
        QV_NetPacket& frame = m_pDevice->GetSendFrame();
        if (!frame.Build(packet)) return false;
        rawLength = frame.GetLength();
        frame.Compress();
        header = qvNetLoadHeaderWord(frame.GetData());   // the frame buffer holds more than a header
        first = frame.GetData() + QV_NET_HEADER_SIZE;
        firstLength = frame.GetLength() - QV_NET_HEADER_SIZE;
    } else {
        const int bitCount = packet.GetContentBits();
        const int byteCount = packet.GetContentBytes();
        const std::optional<uint64_t> word = qvNetMakeHeaderWord(bitCount, byteCount, 0);
        if (!word) return false;
        header = *word;
        first = packet.GetBitBuffer();
        firstLength = (bitCount + 7) / 8;
        second = packet.GetBuffer();
        secondLength = byteCount;
        rawLength = QV_NET_HEADER_SIZE + firstLength + secondLength;
    }
    return QueueFrame(header, first, firstLength, second, secondLength, rawLength, flush, system);
}

bool QV_NetClientTcp::SendShared(QV_NetSharedFrames& frames, int index) {
    if (!Usable() || m_iState != QV_NET_STATE_CONNECTED || m_bClosing || index < 0 || index >= frames.GetCount()) {
        return false;
    }
    const int rawLength = QV_NET_HEADER_SIZE + frames.GetPayloadLength(index);
    uint64_t header = 0;
    const uint8_t* payload = nullptr;
    int length = 0;
    if (!m_bCompress || !frames.GetPacked(index, &header, &payload, &length)) {
        header = frames.GetHeader(index);
        payload = frames.GetPayload(index);
        length = frames.GetPayloadLength(index);
    }
    return QueueFrame(header, payload, length, nullptr, 0, rawLength, true, false);
}

bool QV_NetClientTcp::QueueFrame(uint64_t header, const uint8_t* first, int firstLength, const uint8_t* second,
                                 int secondLength, int rawLength, bool flush, bool system) {
    header = (header & QV_NET_HEADER_MASK & ~(uint64_t(0xFFFF) << QV_NET_SHIFT_SEQUENCE)) |
             uint64_t(m_wSendSeq) << QV_NET_SHIFT_SEQUENCE;
    const uint8_t* key = nullptr;
    if (system) {
        header |= QV_NET_FLAG_SYSTEM;
    } else if (m_bScramble && m_iKeyLength > 0) {
        key = m_key;
        header = (header | QV_NET_FLAG_SCRAMBLED) ^ qvNetHeaderKeyWord(key, m_iKeyLength);
    }
    const int length = QV_NET_HEADER_SIZE + firstLength + secondLength;
    if (!ReserveRing(length)) return false;
    WriteHeaderToRing(header);
    int phase = key ? qvNetKeyPhase(QV_NET_HEADER_SIZE - QV_NET_SCRAMBLE_START, m_iKeyLength) : 0;
    if (firstLength > 0) {
        WriteToRing(first, firstLength, key, phase);
        if (key) phase = qvNetKeyPhase(phase + firstLength, m_iKeyLength);
    }
    if (secondLength > 0) WriteToRing(second, secondLength, key, phase);
    m_wSendSeq = qvNetNextSequence(m_wSendSeq);
    m_qwBytesSentRaw += uint64_t(rawLength);
    ++m_stats.m_dwPacketsSent;
    // Flushed frames go out together at the end of the tick (or when the
    // owner flushes): one send call for all of them.
    if (flush) m_bFlushDue = true;
    return true;
}

bool QV_NetClientTcp::GrowRing(int needed, bool socketFull) {
    if (needed >= m_iSendMax) return false;
    SettleSend();   // the ring being sent from is not freed under the send
    const int capacity = std::min(needed * 2, m_iSendMax);
    // Growing to send a busy tick in one piece is routine; growing because
    // the socket would not take what was queued is the error worth seeing.
    if (auto* log = GetLogger()) {
        if (socketFull)
            log->Error("%s: Resize socket buf to %d\n", m_szName, capacity);
        else
            log->Info("%s: Resize socket buf to %d\n", m_szName, capacity);
    }
    std::unique_ptr<uint8_t[]> ring = NewBuffer(m_pDevice, capacity);
    const int first = std::min(m_iSendPending, m_iSendCapacity - m_iSendRead);
    std::memcpy(ring.get(), m_pSendRing.get() + m_iSendRead, size_t(first));
    std::memcpy(ring.get() + first, m_pSendRing.get(), size_t(m_iSendPending - first));
    std::swap(m_pSendRing, ring);
    if (m_pDevice) m_pDevice->KeepBuffer(std::move(ring), m_iSendCapacity);
    m_iSendCapacity = capacity;
    m_iSendRead = 0;
    m_iSendWrite = m_iSendPending;
    return true;
}

bool QV_NetClientTcp::ReserveRing(int length) {
    if (length < m_iSendCapacity - m_iSendPending) return true;
    // Below its maximum the ring grows, so the tick's frames still leave in
    // one send at its end; at the maximum the queued frames go out first, and
    // a frame is refused only when the socket will not take them either.
    if (m_iSendPending + length + 1 < m_iSendMax) return GrowRing(m_iSendPending + length + 1, false);
    Flush();
    if (length < m_iSendCapacity - m_iSendPending) return true;
    return GrowRing(m_iSendPending + length + 1, true);
}

void QV_NetClientTcp::WriteHeaderToRing(uint64_t header) {
    if (m_iSendCapacity - m_iSendWrite > QV_NET_HEADER_SIZE) {
        // The whole word in one store (seven bytes are stored as two
        // overlapping pieces of the word put on the stack and read back): its
        // eighth byte falls on the free byte ReserveRing keeps past every
        // frame, or on the payload's first byte, written next.
        static_assert(sizeof header == QV_NET_HEADER_SIZE + 1);
        std::memcpy(m_pSendRing.get() + m_iSendWrite, &header, sizeof header);
        m_iSendWrite += QV_NET_HEADER_SIZE;
        m_iSendPending += QV_NET_HEADER_SIZE;
        return;
    }
    uint8_t bytes[sizeof header];   // across the ring's end, or ending at it
    std::memcpy(bytes, &header, sizeof header);
    WriteToRing(bytes, QV_NET_HEADER_SIZE, nullptr, 0);
}

void QV_NetClientTcp::WriteToRing(const uint8_t* data, int length, const uint8_t* key, int phase) {
    while (length > 0) {
        const int room = m_iSendCapacity - m_iSendWrite;
        const int chunk = std::min(length, room);
        uint8_t* target = m_pSendRing.get() + m_iSendWrite;
        if (key) {
            qvNetXorCopy(target, data, chunk, key, m_iKeyLength, phase);
            phase = qvNetKeyPhase(phase + chunk, m_iKeyLength);
        } else {
            std::memcpy(target, data, size_t(chunk));
        }
        m_iSendWrite = chunk == room ? 0 : m_iSendWrite + chunk;
        m_iSendPending += chunk;
        data += chunk;
        length -= chunk;
    }
}

void QV_NetClientTcp::Flush() {
    SettleSend();
    m_bFlushDue = false;
    if (!m_pSendRing || m_iState != QV_NET_STATE_CONNECTED) return;
    while (m_iSendPending > 0) {
        const int chunk = std::min(m_iSendPending, m_iSendCapacity - m_iSendRead);
        if (!TakeSent(m_socket.Send(m_pSendRing.get() + m_iSendRead, chunk), chunk)) return;
    }
}

bool QV_NetClientTcp::TakeSent(int sent, int chunk) {
    if (sent < 0) {
        m_iState = QV_NET_STATE_BROKEN;
        return false;
    }
    m_stats.m_dwWireBytesSent += uint32_t(sent);
    m_dwWindowSent += uint32_t(sent);
    m_iSendPending -= sent;
    m_iSendRead = (m_iSendRead + sent) % m_iSendCapacity;
    if (m_iSendPending == 0) m_iSendRead = m_iSendWrite = 0;
    // A short send leaves the rest for the next flush.
    return sent == chunk && m_iSendPending > 0;
}
