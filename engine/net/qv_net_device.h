#pragma once
// The network engine ("net"): creates, owns and ticks every TCP connection and
// server, deletes those whose close deadline has passed, and owns the frame
// buffers and packets all connections build and read messages in, so no
// message allocates. QV_NetDevice is the interface; QV_NetDeviceStd the
// implementation on the platform's sockets. Every time a connection, server
// or listener reads comes from the engine's clock, given at construction (the
// platform's millisecond tick by default). Main thread only, no blocking call;
// a server's owner may start one thread of the engine's that makes the
// servers' sends (StartSendThread), which touches nothing but the bytes and
// sockets handed to it.
#include "qv_engine.h"
#include "qv_net_packet.h"
#include "qv_sys_socket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

class QV_NetClientTcp;
class QV_NetSendThread;
class QV_NetServerTcp;

// The longest a Wait blocks, whatever its caller asks.
constexpr int32_t QV_NET_WAIT_LIMIT_MS = 50;
// Buffers of closed connections the engine keeps for new ones.
constexpr size_t QV_NET_SPARE_BUFFERS = 8;

// A millisecond clock that wraps at 2^32, as the platform tick does; only
// unsigned differences of its values are used.
using QV_NetTickFunction = std::function<uint32_t()>;

struct QV_NetDeviceStats {
    int32_t m_iVersion = 0;
    int32_t m_iFdSetSize = 0;
    int32_t m_iSendBufferSize = 0;
    int32_t m_iRecvBufferSize = 0;
};

class QV_NetDevice : public qv_base::QvEngine {
    QV_OBJECT_DECLARE(QV_NetDevice)

public:
    // Type 2 (TCP) only; other types give null. The engine owns the result:
    // callers close it and the engine deletes it after the close delay.
    virtual QV_NetClientTcp* CreateClient(int type) = 0;
    virtual QV_NetServerTcp* CreateServer(int type) = 0;
    virtual void GetStatistics(QV_NetDeviceStats& out) const = 0;
    // Dotted text of an address in network byte order. The text lives in a
    // buffer of the engine that the next conversion overwrites.
    virtual const char* AddressToString(uint32_t address) = 0;
    // Dotted text to an address in network byte order (no name look-up);
    // 0xFFFFFFFF when the text is not a dotted address.
    virtual uint32_t StringToAddress(const char* text) const = 0;
};

class QV_NetDeviceStd final : public QV_NetDevice {
    QV_OBJECT_DECLARE(QV_NetDeviceStd)

public:
    QV_NetDeviceStd();   // on the platform tick
    explicit QV_NetDeviceStd(QV_NetTickFunction tick);
    ~QV_NetDeviceStd() override;

    const char* GetName() const override { return "net"; }
    [[nodiscard]] bool Init(qv_base::QvIni* config) override;   // the ini is not read
    void Shutdown() override;
    void Update(int32_t elapsedMs) override;
    bool NeedUpdate() override { return true; }
    // Blocks until a connection or server has something for the next Update
    // (bytes or a connection arrived, a socket that had to wait became
    // writable, a frame is already buffered) or timeoutMs passed, at most
    // QV_NET_WAIT_LIMIT_MS so the engine's own timers (keep-alive, silence,
    // close delays) are never late by more. Answers at once when work is
    // pending. A loop that has nothing else to do calls Update, then Wait
    // with the time up to its own next timer. A connection waiting on a
    // server's listening socket is taken by the first Update after a Wait.
    void Wait(int32_t timeoutMs);

    QV_NetClientTcp* CreateClient(int type) override;
    QV_NetServerTcp* CreateServer(int type) override;
    void GetStatistics(QV_NetDeviceStats& out) const override;
    const char* AddressToString(uint32_t address) override;
    uint32_t StringToAddress(const char* text) const override;

    // Replaces the clock (an empty function restores the platform tick). Meant
    // for the engine that made this device by class name, before Init: the
    // deadlines already set keep the times of the old clock.
    void SetTickFunction(QV_NetTickFunction tick);
    // The engine base's clock drives the connections' timeouts.
    void SetClock(const qv_base::QvClock& clock) override;
    // The engine's clock. During an Update, the time read once at its start:
    // every deadline the update checks or sets, in every connection and
    // notify, sees the same millisecond, for one clock read per update.
    uint32_t GetTickMs() const { return m_bInUpdate ? m_dwUpdateTick : m_tick(); }

    // Shared buffers, valid between Init and Shutdown.
    qv_base::QvMemPacket& GetSystemPacket() { return *m_pSystemPacket; }
    qv_base::QvMemPacket& GetRecvPacket() { return *m_pRecvPacket; }
    QV_NetPacket& GetSendFrame() { return *m_pSendFrame; }
    QV_NetPacket& GetRecvFrame() { return *m_pRecvFrame; }
    bool IsStarted() const { return m_pSendFrame != nullptr; }

    size_t GetClientCount() const { return m_listClients.size(); }
    size_t GetServerCount() const { return m_listServers.size(); }

    // Buffers of connections that went, handed on to new ones: a receive
    // buffer and a send ring are tens of kilobytes each, and fresh memory
    // costs page faults on its first use. TakeBuffer gives a kept buffer of
    // exactly size bytes, else a new one; KeepBuffer keeps a few between Init
    // and Shutdown and frees the rest.
    std::unique_ptr<uint8_t[]> TakeBuffer(int size);
    void KeepBuffer(std::unique_ptr<uint8_t[]> buffer, int size);
    size_t GetSpareBufferCount() const { return m_vecSpareBuffers.size(); }

    // Read readiness from one call per update instead of a read per socket:
    // a watched socket raises its news when something new arrived for it
    // (bytes, a connection, a hang-up or an error); the owner lowers m_bRead
    // when a read finds the socket empty, and skips the read while it is low
    // (QvSysPollNews: after a hang-up only the read that sees the end does).
    // Every Update takes the news before it ticks anything. False when the
    // engine cannot watch (not started, no readiness set): the owner then
    // reads as it would without. Unwatch before the handle closes or the news goes.
    bool WatchReadable(int handle, QvSysPollNews* news);
    void UnwatchReadable(int handle);
    // Takes the news now (Update does): for a server updated on its own.
    void TakeReadable();
    size_t GetWatchedCount() const { return m_nWatched; }

    // Socket calls of many connections made together (one kernel entry where
    // the system allows): a server's update pumps all its connections so.
    // SocketCalls is the engine's array for them, kept from update to update;
    // RunSocketCalls makes them (see QvSysSocketBatch). Between Init and Shutdown.
    std::vector<QvSysSocketCall>& SocketCalls() { return m_vecSocketCalls; }
    void RunSocketCalls(QvSysSocketCall* calls, int count);
    const QvSysSocketBatch* GetSocketBatch() const { return m_pSocketBatch.get(); }
    bool IsInUpdate() const { return m_bInUpdate; }

    // The servers' sends on a thread of their own: each update hands the
    // send of every connection's ring to it and goes on (reading, the
    // owner's work, queueing the next frames) while the kernel takes them;
    // the sends' results are taken at the next update, or sooner, before
    // anything touches a ring's unsent bytes or a socket again (SettleSends).
    // Bytes and their order are those of sending on the update's thread, and
    // a failed send breaks its connection as it would there, one update
    // later. After Init; false when no thread could be made (the updates
    // then send as before). Shutdown ends the thread after the last sends.
    [[nodiscard]] bool StartSendThread();
    bool HasSendThread() const { return m_pSendThread != nullptr; }
    // The array a server's pump puts the sends it hands over in (see
    // SocketCalls); each connection whose send is there says so with
    // AddSendInFlight; HandOverSends starts the first count on the thread.
    // Only between settled sends and the hand-over.
    std::vector<QvSysSocketCall>& SendCalls() { return m_vecSendCalls; }
    void AddSendInFlight(QV_NetClientTcp& connection) { m_vecInFlight.push_back(&connection); }
    void HandOverSends(int count);
    // Waits for the sends handed over, then gives each connection its result.
    void SettleSends();
    bool HasSendsInFlight() const { return !m_vecInFlight.empty(); }
    // Processor time the send thread has spent (0 without one), as of the last settle.
    double GetSendThreadCpuSeconds() const;
    // Batches the send thread has made (0 without one), as of the last settle.
    uint32_t GetSendThreadBatches() const;

private:
    struct SpareBuffer {
        std::unique_ptr<uint8_t[]> bytes;
        int size = 0;
    };

    QV_NetTickFunction m_tick;
    uint32_t m_dwUpdateTick = 0;   // the clock at the start of the update under way
    bool m_bInUpdate = false;
    std::vector<SpareBuffer> m_vecSpareBuffers;   // before the lists: outlives their connections
    std::vector<std::unique_ptr<QV_NetClientTcp>> m_listClients;
    std::vector<std::unique_ptr<QV_NetServerTcp>> m_listServers;
    std::unique_ptr<qv_base::QvMemPacket> m_pSystemPacket;
    std::unique_ptr<qv_base::QvMemPacket> m_pRecvPacket;
    std::unique_ptr<QV_NetPacket> m_pSendFrame;
    std::unique_ptr<QV_NetPacket> m_pRecvFrame;
    int m_iPoller = QV_SYS_SOCKET_NONE;   // the readiness set, between Init and Shutdown
    size_t m_nWatched = 0;
    std::unique_ptr<QvSysSocketBatch> m_pSocketBatch;
    std::vector<QvSysSocketCall> m_vecSocketCalls;
    std::unique_ptr<QV_NetSendThread> m_pSendThread;
    std::vector<QvSysSocketCall> m_vecSendCalls;         // the batch on the send thread
    std::vector<QV_NetClientTcp*> m_vecInFlight;          // whose sends it holds
    std::vector<QV_NetClientTcp*> m_vecSettling;          // kept from settle to settle
    std::vector<QvSysSocketWait> m_vecWait;   // kept from wait to wait
    std::unique_ptr<bool[]> m_pWaitReady;      // which of m_vecWait the last wait saw ready
    size_t m_nWaitReadyCapacity = 0;
    std::vector<std::pair<QV_NetServerTcp*, size_t>> m_vecWaitListeners;   // a server, its listener's item
    int32_t m_iVersion = 0;
    int32_t m_iFdSetSize = 0;
    int32_t m_iSendBufferSize = 0;
    int32_t m_iRecvBufferSize = 0;
    char m_szAddressText[16] = {};
};
