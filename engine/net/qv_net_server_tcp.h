#pragma once
// QV_NetServerTcp: the server side of the framing protocol. It listens through
// a QV_TCPListener, greets each accepted connection with a seed, and serves
// all of them from the engine's update, reporting to its owner through a
// QV_NetServerNotify. Owned by the network engine (owners close it, never
// delete it); owns its listener and its connections. Main thread only.
#include "qv_net_server.h"
#include "qv_net_socket.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

class QV_NetDeviceStd;
class QV_NetClientTcp;
class QV_TCPListener;

constexpr int QV_NET_ACCEPTS_PER_UPDATE = 20;
// An accept limit: every connection waiting, up to one full listen queue.
constexpr int QV_NET_ACCEPT_ALL = 0;
// Updates between two looks at the listening socket in a loop that never
// waits and whose clock stands still.
constexpr int QV_NET_ACCEPT_CHECK_UPDATES = 32;
// Out of descriptors, the pending connection stays queued and the listening
// socket stays readable: the server stops asking it (and the engine's wait
// stops watching it) for this long, instead of spinning on a failing accept.
constexpr uint32_t QV_NET_ACCEPT_PAUSE_MS = 100;
constexpr int QV_NET_READS_PER_UPDATE = 64;   // socket reads per connection and update

class QV_NetServerTcp final : public QV_NetServerStd {
public:
    QV_NetServerTcp();
    ~QV_NetServerTcp() override;
    QV_NetServerTcp(const QV_NetServerTcp&) = delete;
    QV_NetServerTcp& operator=(const QV_NetServerTcp&) = delete;

    [[nodiscard]] bool Listen(const char* host, int port, QV_NetServerNotify* notify) override;
    // Greet connections with this seed instead of drawn ones (0: no scrambling).
    // Takes effect at the next Listen.
    void SetFixedSeed(std::optional<int32_t> seed) { m_fixedSeed = seed; }
    // The listen queue asked of the system at the next Listen: QV_NET_LISTEN_BACKLOG
    // until set; QV_NET_LISTEN_BACKLOG_MAX for the system's longest, so that a
    // crowd connecting at once waits in the queue instead of retrying.
    void SetListenBacklog(int backlog) { m_iListenBacklog = backlog; }
    // Connections taken per update, at most: QV_NET_ACCEPTS_PER_UPDATE until
    // set; QV_NET_ACCEPT_ALL takes every one waiting (bounded by one full
    // queue, so an update ends while connections keep coming).
    void SetAcceptLimit(int perUpdate) { m_iAcceptLimit = perUpdate; }
    // Connections accepted from now on that send no message within ms of their
    // accept are dropped, reported with QV_NET_SERVER_SILENT (0, the default:
    // only the connection's own silence limit). See QV_NetClientTcp::SetFirstMessageLimit.
    void SetFirstMessageLimit(uint32_t ms) { m_dwFirstMessageLimit = ms; }
    void Close(int delayMs) override;
    void Update() override;
    void Shutdown() override;
    bool IsCloseDue() const override;
    bool IsClosing() const override { return m_bClosing; }
    QV_NetDeviceStd* GetDevice() const override { return m_pDevice; }
    void SetDevice(QV_NetDeviceStd* device) override { m_pDevice = device; }

    // The bound port (after Listen with port 0); 0 when not listening.
    int GetPort() const;
    size_t GetConnectionCount() const { return m_listConnections.size(); }
    // The listening socket's handle; -1 when not listening.
    int GetListenHandle() const;
    QV_NetClientTcp* GetConnection(size_t index) const { return m_listConnections[index].get(); }
    // The engine's wait saw the listening socket readable, or did not look:
    // the next update asks it for connections.
    void SetAcceptDue() { m_bAcceptDue = true; }
    // Accepting rests after the system ran out of descriptors
    // (QV_NET_ACCEPT_PAUSE_MS): the engine's wait leaves the listener out.
    bool IsAcceptPaused() const;

private:
    // The engine's clock; the platform tick for a server without an engine.
    uint32_t Now() const;
    void AcceptConnections();
    // Every connection's Pump, their socket calls made in one batch.
    void PumpConnections();

    QV_NetDeviceStd* m_pDevice = nullptr;
    uint32_t m_dwCloseTime = 0;
    bool m_bClosing = false;
    QV_NetServerNotify* m_pNotify = nullptr;
    std::unique_ptr<QV_TCPListener> m_pListener;
    std::vector<std::unique_ptr<QV_NetClientTcp>> m_listConnections;
    std::unique_ptr<qv_base::QvMemPacket> m_pRecvPacket;
    std::optional<int32_t> m_fixedSeed;
    int m_iListenBacklog = QV_NET_LISTEN_BACKLOG;
    int m_iAcceptLimit = QV_NET_ACCEPTS_PER_UPDATE;
    uint32_t m_dwFirstMessageLimit = 0;
    bool m_bAcceptDue = true;
    bool m_bListenWatched = false;   // the engine's readiness set raises m_acceptNews
    QvSysPollNews m_acceptNews;      // a connection came: makes m_bAcceptDue
    bool m_bAcceptPaused = false;   // until m_dwAcceptResumeTime
    bool m_bOutOfDescriptors = false;   // since the last accept that worked: logged once
    uint32_t m_dwAcceptResumeTime = 0;
    uint32_t m_dwAcceptCheckTime = 0;
    int m_iUpdatesSinceAcceptCheck = 0;
};
