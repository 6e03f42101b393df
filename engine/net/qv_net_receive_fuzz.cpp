// Feeds arbitrary bytes to the receive side of a connection, as a client that
// waits for its seed or as a connection accepted by a server. The first byte
// picks the side and whether compressed frames are accepted; the rest arrives
// in chunks whose sizes come from the input too.
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_sys_socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Silent final : QV_NetClientNotify {
    void OnConnect(QV_NetClientTcp&, int) override {}
    void OnReceive(QV_NetClientTcp&, qv_base::QvMemPacket& packet) override {
        uint32_t word = 0;
        packet.ReadValue(word);
    }
    void OnDisconnect(QV_NetClientTcp&, int) override {}
};

QV_NetDeviceStd& Device() {
    static QV_NetDeviceStd* device = [] {
        auto* d = new QV_NetDeviceStd();
        if (!d->Init(nullptr)) return d;
        return d;
    }();
    return *device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    QV_NetDeviceStd& device = Device();
    if (!device.IsStarted()) return 0;
    const uint8_t mode = data[0];
    const size_t chunkUnit = 1 + (data[1] & 0x3F) * 97;
    data += 2;
    size -= 2;

    int handles[2];
    if (!qvSysSocketPair(handles)) return 0;
    Silent notify;
    auto connection = std::make_unique<QV_NetClientTcp>();
    connection->SetDevice(&device);
    const bool accepted = (mode & 1) != 0;
    if (accepted) {
        connection->Attach(handles[0]);
    } else {
        connection->AttachClient(handles[0], &notify);
    }
    connection->SetCompression((mode & 2) != 0, (mode & 4) == 0);
    qv_base::QvMemPacket packet(64000, 2040);

    size_t at = 0;
    while (at < size && !connection->IsClosing() && !connection->IsBroken()) {
        const size_t chunk = size - at < chunkUnit ? size - at : chunkUnit;
        const int written = qvSysSocketSend(handles[1], data + at, int(chunk));
        if (written <= 0) break;
        at += size_t(written);
        for (int round = 0; round < 4; ++round) {
            if (accepted) {
                connection->Pump();
                while (!connection->IsClosing() && connection->ReadMessage(packet)) {
                    uint16_t word = 0;
                    packet.ReadValue(word);
                }
            } else {
                connection->Tick();
            }
        }
    }
    connection->ReleaseBuffers();
    connection.reset();
    qvSysSocketClose(handles[1]);
    return 0;
}
