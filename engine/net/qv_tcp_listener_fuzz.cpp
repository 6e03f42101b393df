// A peer connects to a server's listener on the loopback and sends arbitrary
// bytes before and after the connection is accepted and greeted. The first
// byte picks drawn, fixed or no seeds and the compression switches, the
// second how much is sent before the accept, the third the chunk size; the
// rest is what the peer sends. Checked on the way: the peer's first bytes are
// the seed frame with the seed the listener was set to give, and messages the
// connection reads are readable to their end.
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_packet.h"
#include "qv_sys.h"
#include "qv_sys_socket.h"
#include "qv_tcp_listener.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

uint32_t g_dwListenerNow = 9000000;

QV_NetDeviceStd& ListenerDevice() {
    static QV_NetDeviceStd* device = [] {
        auto* d = new QV_NetDeviceStd([] { return g_dwListenerNow; });
        static_cast<void>(d->Init(nullptr));   // IsStarted tells
        return d;
    }();
    return *device;
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t(p[3]) << 24); }

// Sends everything or gives up when the socket takes no more.
void SendAll(int handle, const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const int n = qvSysSocketSend(handle, data + at, int(size - at));
        if (n <= 0) return;
        at += size_t(n);
    }
}

// Reads what the connection sent, bounded.
std::vector<uint8_t> ReceiveAll(int handle) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (int round = 0; round < 16; ++round) {
        const int n = qvSysSocketRecv(handle, buffer, int(sizeof buffer));
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

void Serve(QV_NetClientTcp& connection, qv_base::QvMemPacket& packet) {
    for (int round = 0; round < 4 && !connection.IsBroken(); ++round) {
        connection.Pump();
        for (int reads = 0; reads < 64 && !connection.IsClosing() && connection.ReadMessage(packet); ++reads) {
            const int32_t limit = packet.GetByteLimit();
            std::vector<uint8_t> bytes(size_t(limit > 0 ? limit : 0));
            if (limit > 0 && !packet.ReadData(bytes.data(), limit))
                qv_fuzz::Fail("net_listener", "message shorter than its limit");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QV_NetDeviceStd& device = ListenerDevice();
    if (!device.IsStarted() || size < 3) return 0;
    const uint8_t mode = data[0];
    size_t before = data[1];
    const size_t chunk = 1 + size_t(data[2]) * 64;
    data += 3;
    size -= 3;
    int32_t fixedSeed = 0;
    const bool fixed = (mode & 2) != 0 && size >= 4;
    if (fixed) {
        fixedSeed = int32_t(Get32(data));
        data += 4;
        size -= 4;
    }
    if (before > size) before = size;
    g_dwListenerNow += 977;

    QV_TCPListener listener(&device);
    if (!listener.Start("127.0.0.1", 0, (mode & 1) != 0)) return 0;
    if (fixed) listener.SetFixedSeed(fixedSeed);
    const int port = listener.GetPort();
    if (port == 0) qv_fuzz::Fail("net_listener", "listening without a port");
    if (listener.AcceptConnection() != nullptr) qv_fuzz::Fail("net_listener", "accepted a connection nobody made");

    const int peer = qvSysSocketCreate(false);
    if (peer < 0) return 0;
    qvSysSocketSetBlocking(peer, false);
    if (qvSysSocketConnect(peer, qvSysAddressFromText("127.0.0.1"), port, nullptr) == QvSysConnect::Failed) {
        qvSysSocketClose(peer);
        return 0;
    }
    for (int tries = 0; tries < 8 && !qvSysSocketCanWrite(peer); ++tries) {
    }
    SendAll(peer, data, before);

    std::unique_ptr<QV_NetClientTcp> connection;
    for (int tries = 0; tries < 8 && connection == nullptr; ++tries) connection = listener.AcceptConnection();
    if (connection == nullptr) {
        qvSysSocketClose(peer);
        return 0;
    }
    connection->SetCompression((mode & 4) != 0, (mode & 8) != 0);
    if (connection->GetState() != QV_NET_STATE_CONNECTED)
        qv_fuzz::Fail("net_listener", "an accepted connection is not connected");

    // The greeting comes first: one system frame with the version and the seed.
    // A loaded host may hand loopback bytes over a moment later: a bounded wait.
    std::vector<uint8_t> greeting = ReceiveAll(peer);
    for (int waits = 0; waits < 4 && greeting.size() < 17 && qvSysSocketWaitReadable(&peer, 1, 500) > 0; ++waits) {
        const std::vector<uint8_t> more = ReceiveAll(peer);
        greeting.insert(greeting.end(), more.begin(), more.end());
    }
    if (greeting.size() < 17) qv_fuzz::Fail("net_listener", "no seed frame");
    const uint8_t expectedHead[] = {QV_NET_FLAG_VERSION | QV_NET_FLAG_SYSTEM, 0, 0, 10, 0, 0, 0, QV_NET_SYS_SEED, 0};
    for (size_t i = 0; i < sizeof expectedHead; ++i) {
        if (greeting[i] != expectedHead[i]) qv_fuzz::Fail("net_listener", "the seed frame's header is wrong");
    }
    if (Get32(greeting.data() + 9) != uint32_t(QV_NET_VERSION))
        qv_fuzz::Fail("net_listener", "the seed frame's version is wrong");
    const int32_t seed = int32_t(Get32(greeting.data() + 13));
    if (fixed && seed != fixedSeed) qv_fuzz::Fail("net_listener", "the fixed seed was not given");
    if (!fixed && (mode & 1) == 0 && seed != 0) qv_fuzz::Fail("net_listener", "a seed without seeding");
    if (!fixed && seed < 0) qv_fuzz::Fail("net_listener", "a drawn seed is negative");
    if (connection->IsScrambling() != (seed != 0)) qv_fuzz::Fail("net_listener", "scrambling does not follow the seed");

    qv_base::QvMemPacket packet(QV_NET_MAX_BYTE_PART, QV_NET_MAX_BIT_PART);
    Serve(*connection, packet);
    for (size_t at = before; at < size && !connection->IsBroken() && !connection->IsClosing();) {
        const size_t n = size - at < chunk ? size - at : chunk;
        SendAll(peer, data + at, n);
        at += n;
        Serve(*connection, packet);
        ReceiveAll(peer);   // answers to pings, so the connection's ring never fills
    }
    g_dwListenerNow += 1;
    connection->ReleaseBuffers();
    connection.reset();
    qvSysSocketClose(peer);
    return 0;
}
