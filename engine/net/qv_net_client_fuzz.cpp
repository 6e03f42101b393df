// Drives a client connection of the network engine through a sequence of
// operations taken from the input: connecting to a loopback listener or
// attaching one end of a socket pair, the peer sending seeds, messages, system
// frames or raw bytes, the client sending messages of any size into its ring,
// the peer draining and checking what arrives, the engine's clock jumping,
// ticks, closes, reconnects and buffer and compression switches. The clock is
// a plain counter, nothing sleeps, and each input runs a bounded number of
// operations. Checked on the way: every frame the client sends carries the
// next sequence number and a sane length, messages the peer sent arrive intact
// and in order, and no socket handle outlives its input.
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_packet.h"
#include "qv_net_socket.h"
#include "qv_sys_socket.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t g_dwNow = 7000000;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Empty() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | (Byte() << 8)); }
    uint32_t Long() { return uint32_t(Word()) | (uint32_t(Word()) << 16); }
};

void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

Bytes Frame(uint8_t flags, uint16_t sequence, const Bytes& payload) {
    Bytes b;
    b.push_back(flags);
    Put16(b, 0);
    Put16(b, uint32_t(payload.size()));
    Put16(b, sequence);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The wire's scrambling: from the sequence on, each byte xor the session key.
void Xor(uint8_t* bytes, size_t length, const uint8_t* key) {
    for (size_t i = 0; i < length; ++i) bytes[i] ^= key[i % QV_NET_KEY_SIZE];
}

// The far end of the connection under test.
struct Peer {
    int handle = -1;
    uint16_t sendSeq = 0;        // of frames the peer writes
    uint16_t expectSeq = 0;      // of frames the client writes
    bool keyed = false;                  // the last seed scrambles
    uint8_t key[QV_NET_KEY_SIZE] = {};
    std::vector<std::array<uint8_t, QV_NET_KEY_SIZE>> keys;   // of every scrambling seed sent
    Bytes inbox;                 // client bytes not yet split into frames
    std::deque<Bytes> sent;      // messages sent that the client may still deliver
    bool exact = true;           // false once raw bytes may have made frames of their own

    void Reset(int newHandle) {
        Close();
        handle = newHandle;
        if (handle >= 0) qvSysSocketSetBlocking(handle, false);
        sendSeq = expectSeq = 0;
        keyed = false;
        keys.clear();
        inbox.clear();
        sent.clear();
        exact = true;
    }
    void Close() {
        if (handle >= 0) qvSysSocketClose(handle);
        handle = -1;
    }
    void Write(const Bytes& bytes) {
        size_t at = 0;
        // A full socket buffer takes nothing more; the rest is lost as by a stalled link.
        while (handle >= 0 && at < bytes.size()) {
            const int n = qvSysSocketSend(handle, bytes.data() + at, int(bytes.size() - at));
            if (n <= 0) {
                exact = false;
                return;
            }
            at += size_t(n);
        }
    }
    void WriteFrame(uint8_t flags, const Bytes& payload, bool scramble) {
        Bytes frame = Frame(flags, sendSeq, payload);
        if (scramble && keyed) {
            frame[0] |= QV_NET_FLAG_SCRAMBLED;
            Xor(frame.data() + QV_NET_SCRAMBLE_START, frame.size() - QV_NET_SCRAMBLE_START, key);
        }
        sendSeq = qvNetNextSequence(sendSeq);
        Write(frame);
    }
    // The sequence of a frame of the client: plain, or scrambled with the key
    // of one of the seeds sent so far (a new seed counts from when the client
    // reads it, which the peer does not see).
    int SequenceOf(const uint8_t* frame, size_t dataSize) const {
        if ((frame[0] & QV_NET_FLAG_SCRAMBLED) == 0) return Get16(frame + QV_NET_OFFSET_SEQUENCE);
        if (keys.empty()) qv_fuzz::Fail("net_client", "client scrambled without a seed");
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
            Bytes copy(frame + QV_NET_SCRAMBLE_START, frame + QV_NET_HEADER_SIZE + dataSize);
            Xor(copy.data(), copy.size(), key->data());
            if (Get16(copy.data()) == expectSeq) return expectSeq;
        }
        return -1;
    }
    // Reads what the client sent and checks every complete frame's header.
    void Drain() {
        uint8_t buffer[16384];
        for (int round = 0; handle >= 0 && round < 64; ++round) {
            const int n = qvSysSocketRecv(handle, buffer, int(sizeof buffer));
            if (n <= 0) break;
            inbox.insert(inbox.end(), buffer, buffer + n);
        }
        size_t at = 0;
        while (inbox.size() - at >= size_t(QV_NET_HEADER_SIZE)) {
            uint8_t* frame = inbox.data() + at;
            if ((frame[0] & QV_NET_FLAG_VERSION_MASK) != QV_NET_FLAG_VERSION)
                qv_fuzz::Fail("net_client", "client frame of another version");
            const size_t dataSize = Get16(frame + QV_NET_OFFSET_DATA_SIZE);
            if (dataSize > size_t(QV_NET_MAX_DATA_SIZE)) qv_fuzz::Fail("net_client", "client frame too large");
            if (inbox.size() - at < QV_NET_HEADER_SIZE + dataSize) break;
            if (Get16(frame + QV_NET_OFFSET_BIT_SIZE) > QV_NET_MAX_BIT_PART)
                qv_fuzz::Fail("net_client", "client frame bit part too large");
            // Raw bytes may have carried a seed the peer does not know of.
            if (exact && SequenceOf(frame, dataSize) != expectSeq)
                qv_fuzz::Fail("net_client", "client frame out of sequence");
            expectSeq = qvNetNextSequence(expectSeq);
            at += QV_NET_HEADER_SIZE + dataSize;
        }
        inbox.erase(inbox.begin(), inbox.begin() + long(at));
    }
};

Peer g_peer;

struct Notify final : QV_NetClientNotify {
    void OnConnect(QV_NetClientTcp& client, int result) override {
        if (result != QV_NET_CONNECT_OK && !client.IsClosing())
            qv_fuzz::Fail("net_client", "failed connect left the connection open");
    }
    void OnReceive(QV_NetClientTcp& client, qv_base::QvMemPacket& packet) override {
        if (client.GetState() != QV_NET_STATE_CONNECTED)
            qv_fuzz::Fail("net_client", "message outside the connected state");
        Bytes got(size_t(packet.GetByteLimit()));
        if (!got.empty() && !packet.ReadData(got.data(), int32_t(got.size())))
            qv_fuzz::Fail("net_client", "message shorter than its limit");
        if (!g_peer.exact) return;
        // Messages before the seed are dropped; the others arrive as sent.
        while (!g_peer.sent.empty() && g_peer.sent.front() != got) g_peer.sent.pop_front();
        if (g_peer.sent.empty()) qv_fuzz::Fail("net_client", "message the peer never sent");
        g_peer.sent.pop_front();
    }
    void OnDisconnect(QV_NetClientTcp& client, int) override {
        if (!client.IsClosing()) qv_fuzz::Fail("net_client", "disconnect left the connection open");
    }
};

struct World {
    QV_NetDeviceStd device{[] { return g_dwNow; }};
    QV_NetSocket listener;
    int port = 0;
    bool ready = false;

    World() {
        ready = device.Init(nullptr) && listener.Create(QV_NET_KIND_TCP) && listener.SetReuseAddress(true) &&
                listener.Bind("127.0.0.1", 0) && listener.Listen() &&
                listener.GetLocalAddress(nullptr, &port, nullptr);
    }
    // A pending connection of the listener, or -1.
    int AcceptOne() {
        for (int tries = 0; tries < 4; ++tries) {
            if (listener.CanRead()) return listener.Accept();
        }
        return -1;
    }
    void DropPending() {
        for (int handle = AcceptOne(); handle >= 0; handle = AcceptOne()) qvSysSocketClose(handle);
    }
};

World& TheWorld() {
    static World* world = new World();
    return *world;
}

int LowestFreeHandle() {
    const int probe = qvSysSocketCreate(false);
    if (probe >= 0) qvSysSocketClose(probe);
    return probe;
}

Bytes Pattern(size_t size, uint8_t start) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(start + i * 7);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = TheWorld();
    if (!world.ready) return 0;
    // A handle the input leaves open raises the lowest free one.
    const int freeHandle = LowestFreeHandle();
    Notify notify;
    QV_NetClientTcp* client = nullptr;
    qv_base::QvMemPacket message(QV_NET_MAX_BYTE_PART, QV_NET_MAX_BIT_PART);
    auto alive = [&] {
        if (client != nullptr && world.device.GetClientCount() == 0) client = nullptr;
        return client != nullptr;
    };

    Input in{data, size};
    for (int op = 0; op < 96 && !in.Empty(); ++op) {
        switch (in.Byte() % 16) {
        case 0:   // connect to the listener
            if (alive()) break;
            client = world.device.CreateClient(QV_NET_KIND_TCP);
            if (client->Open(nullptr, 0, &notify) && client->Connect("127.0.0.1", world.port)) {
                g_peer.Reset(world.AcceptOne());
            } else {
                client->Close(0);
            }
            break;
        case 1: {   // attach one end of a socket pair
            if (alive()) break;
            int handles[2];
            if (!qvSysSocketPair(handles)) break;
            client = world.device.CreateClient(QV_NET_KIND_TCP);
            client->AttachClient(handles[0], &notify);
            g_peer.Reset(handles[1]);
            break;
        }
        case 2: {   // the seed: right or wrong version, a seed of the input
            const uint8_t how = in.Byte();
            const uint32_t seed = (how & 1) ? in.Long() : 0;
            Bytes payload;
            Put16(payload, QV_NET_SYS_SEED);
            Put32(payload, (how & 2) ? uint32_t(QV_NET_VERSION) + 1 : uint32_t(QV_NET_VERSION));
            if ((how & 4) == 0) Put32(payload, seed);
            g_peer.WriteFrame(QV_NET_FLAG_VERSION | QV_NET_FLAG_SYSTEM, payload, false);
            if ((how & 6) == 0) {
                qvNetMakeSessionKey(int32_t(seed), g_peer.key);
                g_peer.keyed = seed != 0;
                if (g_peer.keyed) {
                    g_peer.keys.emplace_back();
                    std::memcpy(g_peer.keys.back().data(), g_peer.key, QV_NET_KEY_SIZE);
                }
            }
            break;
        }
        case 3: {   // a message, scrambled when a key is known
            const uint8_t how = in.Byte();
            const size_t length = (size_t(in.Word()) % 4000) + ((how & 1) ? 0 : 1);
            Bytes bytes = Pattern(length, how);
            g_peer.WriteFrame(QV_NET_FLAG_VERSION, bytes, (how & 2) != 0);
            g_peer.sent.push_back(std::move(bytes));
            if (g_peer.sent.size() > 256) g_peer.sent.pop_front();
            break;
        }
        case 4: {   // raw bytes from the input
            const size_t wanted = in.Byte();
            const size_t length = std::min(wanted, in.size - in.at);
            g_peer.Write(Bytes(in.data + in.at, in.data + in.at + length));
            in.at += length;
            g_peer.exact = false;
            break;
        }
        case 5: {   // ping or compression countdown
            Bytes payload;
            if (in.Byte() & 1) {
                Put16(payload, QV_NET_SYS_PING);
                Put32(payload, in.Long());
            } else {
                Put16(payload, QV_NET_SYS_COMPRESS_COUNTDOWN);
            }
            g_peer.WriteFrame(QV_NET_FLAG_VERSION | QV_NET_FLAG_SYSTEM, payload, false);
            break;
        }
        case 6: {   // the client sends a message of any size
            const int length = int(in.Word()) % (QV_NET_MAX_BYTE_PART + 1);
            message.BeginWrite();
            const Bytes bytes = Pattern(size_t(length), uint8_t(op));
            message.WriteData(bytes.data(), length);
            if (alive()) {
                const bool connected = client->GetState() == QV_NET_STATE_CONNECTED && !client->IsClosing();
                if (client->Send(message) && !connected) qv_fuzz::Fail("net_client", "sent while not connected");
                if (client->GetSendPending() > client->GetSendCapacity())
                    qv_fuzz::Fail("net_client", "send ring overfilled");
            }
            break;
        }
        case 7: g_peer.Drain(); break;
        case 8: {   // the clock jumps
            static const uint32_t steps[] = {1, 999, 1001, 29999, 30001, 60000, 89999, 90001, 0x80000000u};
            const uint8_t pick = in.Byte();
            g_dwNow += pick < 9 * 16 ? steps[pick % 9] : uint32_t(pick) * 250;
            break;
        }
        case 9: {   // engine ticks
            const int ticks = 1 + in.Byte() % 4;
            for (int t = 0; t < ticks; ++t) world.device.Update(0);
            break;
        }
        case 10:
            if (alive()) client->Close(int(in.Byte()) * 100 - 100);
            break;
        case 11:
            if (alive()) client->Reconnect(int(in.Byte()) * 100);
            break;
        case 12: g_peer.Close(); break;
        case 13:
            if (alive()) client->SetBufferSizes(int(in.Byte() % 100) - 1, int(in.Byte() % 64) - 1);
            break;
        case 14:
            if (alive()) {
                const uint8_t how = in.Byte();
                client->SetCompression((how & 1) != 0, (how & 2) != 0);
            }
            break;
        default: {   // a reconnected client reaches the listener again
            const int handle = world.AcceptOne();
            if (handle >= 0) g_peer.Reset(handle);
            break;
        }
        }
    }

    // The peer closes first, so the loopback ports it leaves waiting are not the client's.
    g_peer.Reset(-1);
    if (alive()) client->Close(0);
    g_dwNow += 1;
    world.device.Update(0);
    if (world.device.GetClientCount() != 0) qv_fuzz::Fail("net_client", "a closed connection was not deleted");
    world.DropPending();
    if (LowestFreeHandle() > freeHandle) qv_fuzz::Fail("net_client", "a socket handle outlived its input");
    return 0;
}
