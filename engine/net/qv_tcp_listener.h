#pragma once
// QV_TCPListener: the listening socket of a server. Each accepted connection
// is attached to a new QV_NetClientTcp of the same engine and greeted at once
// with the seed frame (a drawn seed, a fixed one, or 0 for no scrambling).
// Owned by its server; main thread only.
#include "qv_net_socket.h"

#include <cstdint>
#include <memory>

class QV_NetDeviceStd;
class QV_NetClientTcp;

class QV_TCPListener {
public:
    explicit QV_TCPListener(QV_NetDeviceStd* device);
    virtual ~QV_TCPListener();
    QV_TCPListener(const QV_TCPListener&) = delete;
    QV_TCPListener& operator=(const QV_TCPListener&) = delete;

    // Non-blocking socket with address reuse, bound and listening with the
    // backlog (QV_NET_LISTEN_BACKLOG_MAX: the system's longest queue). With
    // seeding on, the seed generator is seeded from the clock.
    [[nodiscard]] bool Start(const char* host, int port, bool seeding, int backlog = QV_NET_LISTEN_BACKLOG);
    void Stop();
    // Every accepted connection is greeted with this seed instead of a drawn one.
    void SetFixedSeed(int32_t seed);
    // A greeted connection (owned by the caller), or null when nothing is
    // pending or the accept failed (GetAcceptError says which).
    std::unique_ptr<QV_NetClientTcp> AcceptConnection();
    // Why the last AcceptConnection gave null: None when nothing was pending.
    QvSysSocketError GetAcceptError() const { return m_eAcceptError; }
    // The port the socket is bound to (useful after binding port 0); 0 when none.
    int GetPort() const;
    int GetHandle() const { return m_socket.GetHandle(); }   // -1 when not listening
    // The queue length asked of the system at the last Start (the maximum resolved).
    int GetBacklog() const { return m_iBacklog; }

private:
    int32_t NextSeed();
    int32_t Rand();   // 0..32767

    QV_NetDeviceStd* m_pDevice;
    int32_t m_iSeeding = 0;
    bool m_bFixedSeed = false;
    int32_t m_iFixedSeed = 0;
    uint32_t m_dwRandState = 0;
    int m_iBacklog = 0;
    QvSysSocketError m_eAcceptError = QvSysSocketError::None;
    QV_NetSocket m_socket;
};
