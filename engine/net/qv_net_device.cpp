#include "qv_net_device.h"

#include "qv_clock.h"

#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_send_thread.h"
#include "qv_net_server_tcp.h"
#include "qv_net_socket.h"
#include "qv_sys.h"
#include "qv_sys_socket.h"

using qv_base::GetLogger;
using qv_base::QvMemPacket;

QV_EVENT_MAP_NONE(QV_NetDevice);
QV_OBJECT_IMPLEMENT_ABSTRACT(QV_NetDevice, qv_base::QvEngine, 0);
QV_EVENT_MAP_NONE(QV_NetDeviceStd);
QV_OBJECT_IMPLEMENT(QV_NetDeviceStd, QV_NetDevice, 0);

QV_NetDeviceStd::QV_NetDeviceStd() : QV_NetDeviceStd(QV_NetTickFunction()) {}

QV_NetDeviceStd::QV_NetDeviceStd(QV_NetTickFunction tick) {
    SetName("net");
    SetTickFunction(std::move(tick));
}

void QV_NetDeviceStd::SetTickFunction(QV_NetTickFunction tick) {
    m_tick = tick ? std::move(tick) : QV_NetTickFunction(&qvSysTickMs);
}

void QV_NetDeviceStd::SetClock(const qv_base::QvClock& clock) {
    SetTickFunction([&clock] { return clock.TickMs(); });
}

QV_NetDeviceStd::~QV_NetDeviceStd() { Shutdown(); }

bool QV_NetDeviceStd::Init(qv_base::QvIni* /*config*/) {
    m_pSystemPacket = std::make_unique<QvMemPacket>(QV_NET_MAX_BYTE_PART, QV_NET_MAX_BIT_PART);
    m_pRecvPacket = std::make_unique<QvMemPacket>(QV_NET_MAX_BYTE_PART, QV_NET_MAX_BIT_PART);
    m_pSendFrame = std::make_unique<QV_NetPacket>();
    m_pRecvFrame = std::make_unique<QV_NetPacket>();

    QV_NetSocket probe;
    if (!probe.Create(QV_NET_KIND_TCP)) {
        m_pSystemPacket.reset();
        m_pRecvPacket.reset();
        m_pSendFrame.reset();
        m_pRecvFrame.reset();
        return false;
    }
    // Without a readiness set the connections read every socket every update, as before.
    m_iPoller = qvSysPollerCreate();
    m_nWatched = 0;
    m_pSocketBatch = std::make_unique<QvSysSocketBatch>();
    m_iVersion = QV_NET_VERSION;
    m_iFdSetSize = 64;
    m_iSendBufferSize = probe.GetSendBufferSize();
    m_iRecvBufferSize = probe.GetRecvBufferSize();
    if (auto* log = GetLogger()) {
        log->Info("net device startup ok\n");
        log->Info("\tFDSetSize       = %d\n", m_iFdSetSize);
        log->Info("\tVersion         = %d\n", m_iVersion);
        log->Info("\tSendBufferSize  = %d\n", m_iSendBufferSize);
        log->Info("\tRecvBufferSize  = %d\n", m_iRecvBufferSize);
    }
    return true;
}

void QV_NetDeviceStd::Shutdown() {
    if (!m_pSendFrame && m_listClients.empty() && m_listServers.empty()) return;
    // The last sends end and count before their connections go (which flush what is left).
    SettleSends();
    for (auto& server : m_listServers) server->Shutdown();
    m_listClients.clear();
    m_listServers.clear();
    if (m_pSendThread) m_pSendThread->Stop();
    m_pSendThread.reset();
    m_vecSendCalls.clear();
    m_pSystemPacket.reset();
    m_pRecvPacket.reset();
    m_pSendFrame.reset();
    m_pRecvFrame.reset();
    m_vecSpareBuffers.clear();
    // Closed last: the connections and listeners unwatch their sockets as they go.
    qvSysPollerClose(m_iPoller);
    m_iPoller = QV_SYS_SOCKET_NONE;
    m_nWatched = 0;
    m_pSocketBatch.reset();
    m_vecSocketCalls.clear();
    if (auto* log = GetLogger()) log->Info("net device exit ok\n");
}

std::unique_ptr<uint8_t[]> QV_NetDeviceStd::TakeBuffer(int size) {
    for (size_t i = 0; i < m_vecSpareBuffers.size(); ++i) {
        if (m_vecSpareBuffers[i].size != size) continue;
        std::unique_ptr<uint8_t[]> buffer = std::move(m_vecSpareBuffers[i].bytes);
        m_vecSpareBuffers[i] = std::move(m_vecSpareBuffers.back());
        m_vecSpareBuffers.pop_back();
        return buffer;
    }
    return std::unique_ptr<uint8_t[]>(new uint8_t[size_t(size)]);
}

void QV_NetDeviceStd::KeepBuffer(std::unique_ptr<uint8_t[]> buffer, int size) {
    // Only a started engine keeps them: Shutdown frees what it kept.
    if (!buffer || !IsStarted()) return;
    // Full: the oldest goes, so sizes no connection asks for again cannot
    // hold every place for good.
    if (m_vecSpareBuffers.size() >= QV_NET_SPARE_BUFFERS) m_vecSpareBuffers.erase(m_vecSpareBuffers.begin());
    m_vecSpareBuffers.push_back(SpareBuffer{std::move(buffer), size});
}

bool QV_NetDeviceStd::WatchReadable(int handle, QvSysPollNews* news) {
    if (!IsStarted() || !qvSysPollerWatch(m_iPoller, handle, news)) return false;
    ++m_nWatched;
    return true;
}

void QV_NetDeviceStd::UnwatchReadable(int handle) {
    if (m_nWatched == 0) return;   // shut down since: the set and its watches are gone
    qvSysPollerUnwatch(m_iPoller, handle);
    --m_nWatched;
}

void QV_NetDeviceStd::RunSocketCalls(QvSysSocketCall* calls, int count) {
    if (count <= 0) return;
    // One call is made as it is: the batch would enter the kernel for it all the same.
    if (m_pSocketBatch && count > 1) {
        m_pSocketBatch->Run(calls, count);
    } else {
        for (int i = 0; i < count; ++i) {
            QvSysSocketCall& call = calls[i];
            call.result = call.send ? qvSysSocketSend(call.handle, call.data, call.length)
                                    : qvSysSocketRecv(call.handle, call.data, call.length);
        }
    }
}

bool QV_NetDeviceStd::StartSendThread() {
    if (!IsStarted()) return false;
    if (m_pSendThread) return true;
    auto thread = std::make_unique<QV_NetSendThread>();
    if (!thread->Start()) return false;
    m_pSendThread = std::move(thread);
    return true;
}

void QV_NetDeviceStd::HandOverSends(int count) {
    if (count <= 0) return;
    if (m_pSendThread) {
        m_pSendThread->Submit(m_vecSendCalls.data(), count);
    } else {
        RunSocketCalls(m_vecSendCalls.data(), count);   // the results are taken at the settle all the same
    }
}

void QV_NetDeviceStd::SettleSends() {
    if (m_vecInFlight.empty()) return;
    if (m_pSendThread) m_pSendThread->Wait();
    // Every result is taken before any ring's rest is flushed, so no
    // connection is still marked under way when another one sends.
    m_vecSettling.swap(m_vecInFlight);
    for (QV_NetClientTcp* connection : m_vecSettling) connection->TakeSendResult(m_vecSendCalls.data());
    for (QV_NetClientTcp* connection : m_vecSettling) connection->FlushRestOfSend();
    m_vecSettling.clear();
}

double QV_NetDeviceStd::GetSendThreadCpuSeconds() const {
    return m_pSendThread ? m_pSendThread->GetCpuSeconds() : 0.0;
}

uint32_t QV_NetDeviceStd::GetSendThreadBatches() const { return m_pSendThread ? m_pSendThread->GetBatches() : 0; }

void QV_NetDeviceStd::TakeReadable() {
    if (m_nWatched > 0) qvSysPollerTake(m_iPoller);
}

void QV_NetDeviceStd::Update(int32_t /*elapsedMs*/) {
    // The clock is read once; an update started from a notify keeps the outer one's time.
    struct UpdateTime {
        QV_NetDeviceStd& device;
        const bool outer = !device.m_bInUpdate;
        explicit UpdateTime(QV_NetDeviceStd& owner) : device(owner) {
            if (!outer) return;
            device.m_dwUpdateTick = device.m_tick();
            device.m_bInUpdate = true;
        }
        ~UpdateTime() {
            if (outer) device.m_bInUpdate = false;
        }
        UpdateTime(const UpdateTime&) = delete;
        UpdateTime& operator=(const UpdateTime&) = delete;
    } time(*this);
    // One call tells which watched sockets have news; the others are not read.
    TakeReadable();
    // By index: a notify called from a tick may create another connection.
    for (size_t i = 0; i < m_listClients.size();) {
        QV_NetClientTcp* client = m_listClients[i].get();
        if (client->IsCloseDue()) {
            client->ReleaseBuffers();
            m_listClients.erase(m_listClients.begin() + ptrdiff_t(i));
            continue;
        }
        if (!client->IsClosing()) client->Tick();
        ++i;
    }
    for (size_t i = 0; i < m_listServers.size();) {
        QV_NetServerTcp* server = m_listServers[i].get();
        if (server->IsCloseDue()) {
            server->Shutdown();
            m_listServers.erase(m_listServers.begin() + ptrdiff_t(i));
            continue;
        }
        if (!server->IsClosing()) server->Update();
        ++i;
    }
}

void QV_NetDeviceStd::Wait(int32_t timeoutMs) {
    // The loop is idle until the next update: what the sends left in a ring is known before the wait.
    SettleSends();
    m_vecWait.clear();
    m_vecWaitListeners.clear();
    bool ready = false;
    auto add = [&](const QV_NetClientTcp& connection) {
        const QV_NetClientTcp::WaitInfo info = connection.GetWaitInfo();
        ready = ready || info.ready;
        if (info.handle >= 0) m_vecWait.push_back(QvSysSocketWait{info.handle, info.write});
    };
    for (const auto& client : m_listClients) {
        if (!client->IsClosing()) add(*client);
    }
    for (const auto& server : m_listServers) {
        if (server->IsClosing()) continue;
        if (server->GetListenHandle() >= 0 && !server->IsAcceptPaused()) {
            m_vecWaitListeners.emplace_back(server.get(), m_vecWait.size());
            m_vecWait.push_back(QvSysSocketWait{server->GetListenHandle(), false});
        }
        for (size_t i = 0; i < server->GetConnectionCount(); ++i) {
            const QV_NetClientTcp* connection = server->GetConnection(i);
            if (!connection->IsClosing()) add(*connection);
        }
    }
    if (ready) {
        // No wait, so nothing is known of the listeners: the next update asks them.
        for (const auto& [server, item] : m_vecWaitListeners) server->SetAcceptDue();
        return;
    }
    if (m_nWaitReadyCapacity < m_vecWait.size()) {
        m_nWaitReadyCapacity = m_vecWait.size() * 2;
        m_pWaitReady = std::make_unique<bool[]>(m_nWaitReadyCapacity);
    }
    const int32_t wait = timeoutMs < 0 ? 0 : (timeoutMs > QV_NET_WAIT_LIMIT_MS ? QV_NET_WAIT_LIMIT_MS : timeoutMs);
    if (qvSysSocketWait(m_vecWait.data(), int(m_vecWait.size()), wait, m_pWaitReady.get()) <= 0) return;
    for (const auto& [server, item] : m_vecWaitListeners) {
        if (m_pWaitReady[item]) server->SetAcceptDue();
    }
}

QV_NetClientTcp* QV_NetDeviceStd::CreateClient(int type) {
    if (type != QV_NET_KIND_TCP) return nullptr;
    auto client = std::make_unique<QV_NetClientTcp>(this);
    m_listClients.push_back(std::move(client));
    return m_listClients.back().get();
}

QV_NetServerTcp* QV_NetDeviceStd::CreateServer(int type) {
    if (type != QV_NET_KIND_TCP) return nullptr;
    auto server = std::make_unique<QV_NetServerTcp>();
    server->SetDevice(this);
    m_listServers.push_back(std::move(server));
    return m_listServers.back().get();
}

void QV_NetDeviceStd::GetStatistics(QV_NetDeviceStats& out) const {
    out.m_iVersion = m_iVersion;
    out.m_iFdSetSize = m_iFdSetSize;
    out.m_iSendBufferSize = m_iSendBufferSize;
    out.m_iRecvBufferSize = m_iRecvBufferSize;
}

const char* QV_NetDeviceStd::AddressToString(uint32_t address) {
    qvSysAddressToText(address, m_szAddressText, sizeof m_szAddressText);
    return m_szAddressText;
}

uint32_t QV_NetDeviceStd::StringToAddress(const char* text) const { return qvSysAddressFromText(text); }
