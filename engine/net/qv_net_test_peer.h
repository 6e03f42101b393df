#pragma once
// Test support for the network engine: a scripted peer on 127.0.0.1 that
// writes frames built byte by byte from the wire format (including broken
// ones) and records what it receives, a stepped millisecond clock to give to
// an engine, a recording log and notify sinks. Every wait is bounded. Test
// binaries only.
#include "qv_net_client.h"
#include "qv_net_device.h"
#include "qv_net_server.h"
#include "qv_test_log.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv_net_test {

using Bytes = std::vector<uint8_t>;

// One frame as the wire carries it.
struct WireFrame {
    uint8_t flags = 0;
    uint16_t bitSize = 0;
    uint16_t sequence = 0;
    Bytes payload;   // data size bytes
};

// Frame bytes: flags, bit size, data size (= payload size), sequence, payload.
Bytes MakeFrame(uint8_t flags, uint16_t bitSize, uint16_t sequence, const Bytes& payload);
// An ordinary message: flags 0x40, no bit part.
Bytes MakeMessage(uint16_t sequence, const Bytes& bytes);
// System frames (flags 0x44): the 16-bit type, then 32-bit fields.
Bytes MakeSeedFrame(uint32_t version, uint32_t seed, uint16_t sequence = 0);
Bytes MakeSystemFrame(uint16_t type, const std::vector<uint32_t>& fields, uint16_t sequence);
// The session key of a seed and the scrambling of a frame (from offset 5), written
// independently of the engine's own code.
Bytes KeyOfSeed(int32_t seed);
void ScrambleFrame(Bytes& frame, int32_t seed);
// Splits complete frames off the front of bytes (incomplete rest stays).
std::vector<WireFrame> TakeFrames(Bytes& bytes);
Bytes Pattern(size_t size, uint8_t start = 0);
uint16_t ReadU16(const Bytes& b, size_t offset);
uint32_t ReadU32(const Bytes& b, size_t offset);

class TestPeer {
public:
    TestPeer() = default;
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // Listens on 127.0.0.1 with a port chosen by the system.
    bool Listen();
    int Port() const { return m_port; }
    // Waits (bounded) for a connection on the listening socket.
    bool Accept(int timeoutMs = 2000);
    // Connects (blocking, loopback) to a port as a client peer.
    bool ConnectTo(int port);
    // Starts a non-blocking connect, so many can wait in a listen queue at
    // once; IsConnected tells (without waiting) when the system has made it.
    bool StartConnectTo(int port);
    bool IsConnected() const;
    bool Send(const Bytes& bytes);
    // Reads what arrives within the wait into Received(); false when the peer closed.
    bool Receive(int timeoutMs);
    Bytes& Received() { return m_received; }
    bool PeerClosed() const { return m_bClosed; }
    void CloseConnection();
    int Handle() const { return m_conn; }

private:
    int m_listen = -1;
    int m_conn = -1;
    int m_port = 0;
    bool m_bClosed = false;
    Bytes m_received;
};

// A clock stepped by hand. Give Function() to the engine; the clock must
// outlive it.
class FakeClock {
public:
    explicit FakeClock(uint32_t start = 5000000) : m_dwNow(start) {}
    void Advance(uint32_t ms) { m_dwNow += ms; }
    uint32_t Now() const { return m_dwNow; }
    QV_NetTickFunction Function() const;

private:
    uint32_t m_dwNow;
};

// Installs root and "Base" loggers whose records are kept in memory.
using LogCapture = qv_test::ScopedLogCapture;

struct ClientEvents final : QV_NetClientNotify {
    std::vector<int> connects;
    std::vector<Bytes> messages;
    std::vector<int> disconnects;
    int errors = 0;
    std::function<void(QV_NetClientTcp&, qv_base::QvMemPacket&)> onReceive;

    void OnConnect(QV_NetClientTcp& client, int result) override;
    void OnReceive(QV_NetClientTcp& client, qv_base::QvMemPacket& packet) override;
    void OnDisconnect(QV_NetClientTcp& client, int reason) override;
    void OnError(QV_NetClientTcp& client) override;
};

struct ServerEvents final : QV_NetServerNotify {
    int accepts = 0;
    std::vector<Bytes> messages;
    std::vector<int> disconnects;
    int errors = 0;
    bool echo = false;

    void OnAccept(QV_NetServerTcp& server, QV_NetClientTcp& connection) override;
    void OnDisconnect(QV_NetServerTcp& server, QV_NetClientTcp& connection, int reason) override;
    void OnReceive(QV_NetServerTcp& server, QV_NetClientTcp& connection, qv_base::QvMemPacket& packet) override;
    void OnError(QV_NetServerTcp& server, QV_NetClientTcp& connection) override;
};

// The byte part of a packet in read mode.
Bytes BytePart(const qv_base::QvMemPacket& packet);

// Calls step until done() holds, at most `rounds` times, waiting briefly on
// the handles between rounds. Answers done().
bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
               const std::vector<int>& handles = {}, int rounds = 400);

}  // namespace qv_net_test
