#include "qv_net_client_tcp.h"

#include "qv_mem_packet.h"
#include "qv_net_device.h"
#include "qv_net_test_peer.h"
#include "qv_sys.h"
#include "qv_sys_socket.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>

using namespace qv_net_test;
using qv_base::QvMemPacket;

namespace {

constexpr int32_t SEED = 0x2468ACE;

Bytes Compressed(const Bytes& payload) {
    Bytes out(payload.size() + payload.size() / 16 + 67);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint length = 0;
    lzo_init();
    lzo1x_1_compress(payload.data(), payload.size(), out.data(), &length, work.data());
    out.resize(length);
    return out;
}

// A client connection of a started engine, connected to a scripted peer.
struct Harness {
    LogCapture log;
    FakeClock clock;
    QV_NetDeviceStd device{clock.Function()};
    ClientEvents events;
    TestPeer peer;
    QV_NetClientTcp* client = nullptr;

    Harness() {
        EXPECT_TRUE(device.Init(nullptr));
        EXPECT_TRUE(peer.Listen());
        client = device.CreateClient(QV_NET_KIND_TCP);
        EXPECT_TRUE(client->Open(nullptr, 0, &events));
        EXPECT_TRUE(client->Connect("127.0.0.1", peer.Port()));
        EXPECT_EQ(client->GetState(), QV_NET_STATE_CONNECTING);
        EXPECT_TRUE(peer.Accept());
    }

    bool Until(const std::function<bool()>& done) {
        return PumpUntil([&] { Step(); }, done, {peer.Handle()});
    }
    void Step() {
        device.Update(0);
        peer.Receive(0);
    }
    bool Connected(int32_t seed) {
        if (!Until([&] { return client->GetState() == QV_NET_STATE_WAIT_SEED; })) return false;
        peer.Send(MakeSeedFrame(110, uint32_t(seed)));
        return Until([&] { return !events.connects.empty(); }) && events.connects == std::vector<int>{0};
    }
    // Frames the peer received so far.
    std::vector<WireFrame> Frames() { return TakeFrames(peer.Received()); }
    bool Closed() { return device.GetClientCount() == 0 || client->IsClosing(); }
};

Bytes Message(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

QvMemPacket PacketOf(const Bytes& bytes) {
    QvMemPacket packet(64000, 2040);
    packet.BeginWrite();
    packet.WriteData(bytes.data(), int32_t(bytes.size()));
    return packet;
}

// A loopback port nobody listens on any more (0 if none could be had).
int ReleasedPort() {
    TestPeer released;
    return released.Listen() ? released.Port() : 0;
}

}  // namespace

TEST(QV_NetClientTcp, SeedHandshakeKeysTheSessionAndNumbersFrames) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    EXPECT_EQ(h.client->GetState(), QV_NET_STATE_CONNECTED);
    EXPECT_TRUE(h.client->IsScrambling());

    const Bytes first = Message({'h', 'i', 0});
    const Bytes second = Message({1, 2, 3, 4, 5});
    ASSERT_TRUE(h.client->Send(PacketOf(first)));
    ASSERT_TRUE(h.client->Send(PacketOf(second)));
    ASSERT_TRUE(h.Until([&] { return h.peer.Received().size() >= 2 * 7 + 8; }));

    Bytes expected = MakeMessage(0, first);
    ScrambleFrame(expected, SEED);
    Bytes expected2 = MakeMessage(1, second);
    ScrambleFrame(expected2, SEED);
    expected.insert(expected.end(), expected2.begin(), expected2.end());
    EXPECT_EQ(h.peer.Received(), expected);

    // The peer's frames are unscrambled with the same key and delivered in order.
    Bytes in1 = MakeMessage(1, {9, 8, 7});
    ScrambleFrame(in1, SEED);
    h.peer.Send(in1);
    h.peer.Send(MakeMessage(2, {6}));   // unscrambled frames are accepted as they are
    ASSERT_TRUE(h.Until([&] { return h.events.messages.size() == 2; }));
    EXPECT_EQ(h.events.messages[0], (Bytes{9, 8, 7}));
    EXPECT_EQ(h.events.messages[1], (Bytes{6}));
    EXPECT_EQ(h.events.errors, 0);
}

TEST(QV_NetClientTcp, SeedZeroMeansNoScrambling) {
    Harness h;
    ASSERT_TRUE(h.Connected(0));
    EXPECT_FALSE(h.client->IsScrambling());
    ASSERT_TRUE(h.client->Send(PacketOf({5, 6, 7})));
    ASSERT_TRUE(h.Until([&] { return h.peer.Received().size() >= 10; }));
    EXPECT_EQ(h.peer.Received(), MakeMessage(0, {5, 6, 7}));
}

TEST(QV_NetClientTcp, NothingIsSentOrDeliveredBeforeTheSeed) {
    Harness h;
    ASSERT_TRUE(h.Until([&] { return h.client->GetState() == QV_NET_STATE_WAIT_SEED; }));
    EXPECT_FALSE(h.client->Send(PacketOf({1})));
    // An ordinary frame ahead of the seed is dropped, but it used its number.
    h.peer.Send(MakeMessage(0, {42}));
    h.peer.Send(MakeSeedFrame(110, 77, 1));
    h.peer.Send(MakeMessage(2, {43}));
    ASSERT_TRUE(h.Until([&] { return !h.events.messages.empty(); }));
    EXPECT_EQ(h.events.connects, std::vector<int>{0});
    EXPECT_EQ(h.events.messages, std::vector<Bytes>{{43}});
    EXPECT_TRUE(h.peer.Received().empty());
}

TEST(QV_NetClientTcp, WrongVersionFailsTheConnect) {
    Harness h;
    ASSERT_TRUE(h.Until([&] { return h.client->GetState() == QV_NET_STATE_WAIT_SEED; }));
    h.peer.Send(MakeSeedFrame(109, 5));
    ASSERT_TRUE(h.Until([&] { return !h.events.connects.empty(); }));
    EXPECT_EQ(h.events.connects, std::vector<int>{2});
    EXPECT_TRUE(h.client->IsClosing());
    EXPECT_FALSE(h.client->Send(PacketOf({1})));
}

// The owner hears of every failed connect with the connection already closed,
// so nothing it does from the notify finds a half-open connection.
TEST(QV_NetClientTcp, FailedConnectIsClosedBeforeTheOwnerHears) {
    struct Probe final : QV_NetClientNotify {
        std::vector<std::pair<int, bool>> connects;   // result, closing at the call
        void OnConnect(QV_NetClientTcp& client, int result) override {
            connects.emplace_back(result, client.IsClosing());
        }
        void OnReceive(QV_NetClientTcp&, QvMemPacket&) override {}
        void OnDisconnect(QV_NetClientTcp&, int) override {}
    };
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t advanceMs;
        int result;
    };
    const Case cases[] = {
        {"wrong version", MakeSeedFrame(109, 5), 0, QV_NET_CONNECT_VERSION},
        {"seed wait timeout", {}, 30001, QV_NET_CONNECT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FakeClock clock;
        QV_NetDeviceStd device{clock.Function()};
        ASSERT_TRUE(device.Init(nullptr));
        int handles[2];
        ASSERT_TRUE(qvSysSocketPair(handles));
        Probe probe;
        QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
        ASSERT_TRUE(client->AttachClient(handles[0], &probe));
        if (!c.bytes.empty()) {
            ASSERT_EQ(qvSysSocketSend(handles[1], c.bytes.data(), int(c.bytes.size())), int(c.bytes.size()));
        }
        clock.Advance(c.advanceMs);
        device.Update(0);
        EXPECT_EQ(probe.connects, (std::vector<std::pair<int, bool>>{{c.result, true}}));
        qvSysSocketClose(handles[1]);
    }
}

TEST(QV_NetClientTcp, RefusedPortIsAFailedConnectNotADisconnect) {
    LogCapture log;
    QV_NetDeviceStd device;
    ASSERT_TRUE(device.Init(nullptr));
    const int port = ReleasedPort();
    ASSERT_NE(port, 0);
    ClientEvents events;
    QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
    ASSERT_TRUE(client->Open(nullptr, 0, &events));
    // A non-blocking connect to a closed port starts, then fails in a later tick.
    ASSERT_TRUE(client->Connect("127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { device.Update(0); }, [&] { return !events.connects.empty(); }));
    EXPECT_EQ(events.connects, std::vector<int>{1});
    EXPECT_TRUE(events.disconnects.empty());
    EXPECT_TRUE(log.Contains("QvNet: connecting failed\n"));
    EXPECT_TRUE(client->IsClosing());
}

TEST(QV_NetClientTcp, ConnectAndSeedTimeOutAfterThirtySeconds) {
    {
        // Exactly 30000 ms in the connecting state is not a time-out.
        Harness h;
        h.clock.Advance(30000);
        ASSERT_TRUE(h.Until([&] { return h.client->GetState() == QV_NET_STATE_WAIT_SEED; }));
        h.clock.Advance(30000);
        h.device.Update(0);
        EXPECT_TRUE(h.events.connects.empty());
        h.clock.Advance(1);
        h.device.Update(0);
        EXPECT_EQ(h.events.connects, std::vector<int>{3});
        EXPECT_TRUE(h.log.Contains("QvNet: waiting seed timeout\n"));
        // A seed that comes after the time-out changes nothing.
        h.peer.Send(MakeSeedFrame(110, 1));
        h.clock.Advance(1);
        h.device.Update(0);
        EXPECT_EQ(h.events.connects, std::vector<int>{3});
        EXPECT_EQ(h.device.GetClientCount(), 0u);
    }
    {
        Harness h;
        h.clock.Advance(30001);
        h.device.Update(0);
        EXPECT_EQ(h.events.connects, std::vector<int>{3});
        EXPECT_TRUE(h.log.Contains("QvNet: connecting timeout\n"));
    }
}

TEST(QV_NetClientTcp, PingIsAnsweredAtOnceWithTheSameTime) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    h.peer.Send(MakeSystemFrame(12, {0xCAFEBABE}, 1));
    ASSERT_TRUE(h.Until([&] { return h.peer.Received().size() >= 13; }));
    // System frames are never scrambled or compressed.
    EXPECT_EQ(h.peer.Received(), MakeSystemFrame(13, {0xCAFEBABE}, 0));
    EXPECT_TRUE(h.events.messages.empty());

    h.peer.Received().clear();
    h.peer.Send(MakeSystemFrame(13, {h.clock.Now() - 250}, 2));
    ASSERT_TRUE(h.Until([&] { return h.client->GetRoundTripMs() == 250; }));
    // Unknown system types change nothing; the stream goes on.
    h.peer.Send(MakeSystemFrame(99, {1, 2}, 3));
    h.peer.Send(MakeMessage(4, {1}));
    ASSERT_TRUE(h.Until([&] { return h.events.messages.size() == 1; }));
}

TEST(QV_NetClientTcp, PingsEveryThirtySecondsAndBreaksAfterNinetySilent) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    const uint32_t start = h.clock.Now();
    h.clock.Advance(30000);
    h.Step();
    h.clock.Advance(1);
    h.Step();
    ASSERT_TRUE(h.Until([&] { return h.peer.Received().size() >= 13; }));
    auto frames = h.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].flags, 0x44);
    EXPECT_EQ(ReadU16(frames[0].payload, 0), 12);
    EXPECT_EQ(ReadU32(frames[0].payload, 2), start + 30001);

    h.clock.Advance(30001);
    h.Step();
    EXPECT_TRUE(h.events.disconnects.empty());
    h.clock.Advance(29998);   // 90000 ms since the seed: not yet
    h.Step();
    EXPECT_TRUE(h.events.disconnects.empty());
    h.clock.Advance(1);
    h.Step();
    EXPECT_EQ(h.events.disconnects, std::vector<int>{1});
    EXPECT_TRUE(h.client->IsClosing());
    ASSERT_TRUE(h.Until([&] { return h.peer.Received().size() >= 13; }));
    frames = h.Frames();   // the second ping went out before the end
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ReadU32(frames[0].payload, 2), start + 60002);
}

TEST(QV_NetClientTcp, IncomingBytesKeepTheConnectionAlive) {
    Harness h;
    ASSERT_TRUE(h.Connected(0));
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        h.clock.Advance(60000);
        h.peer.Send(MakeMessage(seq, {uint8_t(seq)}));
        ASSERT_TRUE(h.Until([&] { return h.events.messages.size() == seq; }));
    }
    EXPECT_TRUE(h.events.disconnects.empty());
}

TEST(QV_NetClientTcp, RejectedFramesBreakTheSession) {
    struct Case {
        const char* name;
        bool beforeSeed;
        Bytes frames;
        size_t delivered;
        const char* log;
    };
    Bytes repeated = MakeMessage(1, {1});
    const Bytes again = MakeMessage(1, {1});
    repeated.insert(repeated.end(), again.begin(), again.end());
    Bytes scrambledEarly = MakeMessage(0, {1, 2});
    ScrambleFrame(scrambledEarly, 5);
    const Case cases[] = {
        {"bad flags", false, MakeFrame(0x20, 0, 1, {1}), 0, "QvNet: (RecvPacket) begin read packet failed (-1)\n"},
        {"zero data size", false, MakeFrame(0x40, 0, 1, {}), 0, "QvNet: net packet size error (0)\n"},
        {"repeated sequence number", false, repeated, 1,
         "QvNet: seq error packet seq = 1, expect seq = 2, close session\n"},
        {"wrong first number", false, MakeMessage(0, {1}), 0,
         "QvNet: seq error packet seq = 0, expect seq = 1, close session\n"},
        {"corrupt compressed payload", false, MakeFrame(0x42, 0, 1, Pattern(40)), 0, "decompress error"},
        {"bit part longer than payload", false, MakeFrame(0x40, 24, 1, {1, 2}), 0,
         "QvNet: datasize error total = 2, bit size = 3, close session\n"},
        {"byte part over 64000", false, MakeMessage(1, Bytes(64001, 3)), 0, "byte part too large (64001)"},
        {"compressed byte part over 64000", false, MakeFrame(0x42, 0, 1, Compressed(Bytes(64100, 3))), 0,
         "byte part too large (64100)"},
        {"scrambled before any key", true, scrambledEarly, 0, "scrambled frame before a session key"},
        {"short seed frame", true, MakeSystemFrame(11, {110}, 0), 0, "seed frame too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.beforeSeed) {
            ASSERT_TRUE(h.Until([&] { return h.client->GetState() == QV_NET_STATE_WAIT_SEED; }));
        } else {
            ASSERT_TRUE(h.Connected(0));
        }
        h.peer.Send(c.frames);
        ASSERT_TRUE(h.Until([&] { return !h.events.disconnects.empty(); }));
        EXPECT_EQ(h.events.errors, 1);
        EXPECT_EQ(h.events.disconnects, std::vector<int>{1});
        EXPECT_EQ(h.events.messages.size(), c.delivered);
        EXPECT_TRUE(h.log.Contains(c.log)) << h.log.Text();
        EXPECT_TRUE(h.client->IsClosing());
    }
}

TEST(QV_NetClientTcp, SplitAndCoalescedFrames) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    Bytes big = MakeMessage(1, Pattern(3000));
    ScrambleFrame(big, SEED);
    // Split inside the header, then inside the payload.
    h.peer.Send(Bytes(big.begin(), big.begin() + 4));
    for (int i = 0; i < 5; ++i) h.Step();
    h.peer.Send(Bytes(big.begin() + 4, big.begin() + 1500));
    for (int i = 0; i < 5; ++i) h.Step();
    EXPECT_TRUE(h.events.messages.empty());
    h.peer.Send(Bytes(big.begin() + 1500, big.end()));
    ASSERT_TRUE(h.Until([&] { return !h.events.messages.empty(); }));
    EXPECT_EQ(h.events.messages, std::vector<Bytes>{Pattern(3000)});

    Bytes three = MakeMessage(2, {1});
    for (uint16_t seq : {3, 4}) {
        const Bytes more = MakeMessage(seq, {uint8_t(seq)});
        three.insert(three.end(), more.begin(), more.end());
    }
    h.peer.Send(three);
    h.events.messages.clear();
    ASSERT_TRUE(h.Until([&] { return !h.events.messages.empty(); }));
    EXPECT_EQ(h.events.messages, (std::vector<Bytes>{{1}, {3}, {4}}));   // all in one tick, in order
}

// An update reads on while its reads fill the buffer, so more than a
// buffer's worth queued at once comes out of one update; a read that comes
// back short ends the update's reading, and the next update reads again.
TEST(QV_NetClientTcp, AnUpdateReadsUntilAShortReadAndTheNextReadsAgain) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    const std::vector<Bytes> payloads = {Pattern(40000, 1), Pattern(30000, 2), Pattern(10, 3)};
    Bytes burst;
    for (uint16_t seq = 1; seq <= 2; ++seq) {
        Bytes frame = MakeMessage(seq, payloads[seq - 1]);
        ScrambleFrame(frame, SEED);
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    ASSERT_GT(burst.size(), size_t(QV_NET_MAX_FRAME));
    ASSERT_TRUE(h.peer.Send(burst));
    qvSysSleep(50);   // the loopback has moved every byte to the client's side
    h.Step();
    EXPECT_EQ(h.events.messages, (std::vector<Bytes>{payloads[0], payloads[1]}));
    Bytes last = MakeMessage(3, payloads[2]);
    ScrambleFrame(last, SEED);
    ASSERT_TRUE(h.peer.Send(last));
    ASSERT_TRUE(h.Until([&] { return h.events.messages.size() == 3; }));
    EXPECT_EQ(h.events.messages.back(), payloads[2]);
}

// The same past the whole receive buffer: a burst of more than two largest
// frames comes out of one update, in order, read by read.
TEST(QV_NetClientTcp, AnUpdateReadsABurstLargerThanItsBuffer) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    std::vector<Bytes> payloads;
    Bytes burst;
    for (uint16_t seq = 1; seq <= 5; ++seq) {
        payloads.push_back(Pattern(seq == 5 ? 7 : 40000, uint8_t(seq * 17)));
        Bytes frame = MakeMessage(seq, payloads.back());
        ScrambleFrame(frame, SEED);
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    ASSERT_GT(burst.size(), size_t(QV_NET_RECV_BUFFER_SIZE));
    ASSERT_TRUE(h.peer.Send(burst));
    ASSERT_TRUE(h.Until([&] { return h.events.messages.size() == payloads.size(); }));
    EXPECT_EQ(h.events.messages, payloads);
}

TEST(QV_NetClientTcp, CompressedFramesAndTheAcceptSwitch) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    const Bytes text(2000, 'k');
    Bytes frame = MakeFrame(0x42, 0, 1, Compressed(text));
    ScrambleFrame(frame, SEED);
    h.peer.Send(frame);
    ASSERT_TRUE(h.Until([&] { return h.events.messages.size() == 1; }));
    EXPECT_EQ(h.events.messages[0], text);

    // Refused compressed frames are dropped quietly but keep the numbering.
    h.client->SetCompression(true, false);
    h.peer.Send(MakeFrame(0x42, 0, 2, Compressed(text)));
    h.peer.Send(MakeMessage(3, {7}));
    ASSERT_TRUE(h.Until([&] { return h.events.messages.size() == 2; }));
    EXPECT_EQ(h.events.messages[1], Bytes{7});
    // Three countdown frames switch accepting back on.
    for (uint16_t seq : {4, 5, 6}) h.peer.Send(MakeSystemFrame(114, {}, seq));
    h.peer.Send(MakeFrame(0x42, 0, 7, Compressed(text)));
    ASSERT_TRUE(h.Until([&] { return h.events.messages.size() == 3; }));
    EXPECT_EQ(h.events.messages[2], text);
    EXPECT_EQ(h.events.errors, 0);

}

TEST(QV_NetClientTcp, OutgoingCompressionIsAppliedBeforeScrambling) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    const Bytes text(2000, 'k');
    ASSERT_TRUE(h.client->Send(PacketOf(text)));
    std::vector<WireFrame> frames;
    ASSERT_TRUE(h.Until([&] {
        auto more = h.Frames();
        frames.insert(frames.end(), more.begin(), more.end());
        return !frames.empty();
    }));
    Bytes wire = MakeFrame(frames[0].flags, frames[0].bitSize, frames[0].sequence, frames[0].payload);
    EXPECT_EQ(wire[0], 0x43);
    ScrambleFrame(wire, SEED);   // the same operation takes it back
    EXPECT_EQ(ReadU16(wire, 5), 0);
    Bytes plain(text.size());
    lzo_uint length = plain.size();
    ASSERT_EQ(lzo1x_decompress_safe(wire.data() + 7, wire.size() - 7, plain.data(), &length, nullptr), LZO_E_OK);
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(plain, text);
}

// A message framed once and queued with SendShared goes on the wire as Send
// puts it there: compressed when the connection compresses and that is
// smaller, scrambled with the connection's key, numbered in turn with the
// connection's other frames; one frame serves several sends.
TEST(QV_NetClientTcp, SharedFramesGoOutAsSendPutsTheirMessages) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t bitCount;
        bool compress;
    };
    Bytes noise(300);
    uint32_t state = 99;
    for (uint8_t& b : noise) b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    const Case cases[] = {
        {"compressible, compressing", Bytes(2000, 'k'), 13, true},
        {"compressible, not compressing", Bytes(2000, 'k'), 13, false},
        {"not smaller compressed", noise, 0, true},
        {"bits only", {}, 100, true},
    };
    QV_NetSharedFrames frames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.client->SetCompression(c.compress, true);
        QvMemPacket packet(64000, 2040);
        packet.BeginWrite();
        if (!c.bytes.empty()) packet.WriteData(c.bytes.data(), int32_t(c.bytes.size()));
        for (int32_t i = 0; i < c.bitCount; ++i) {
            uint32_t bit = uint32_t(i % 3 == 0);
            packet.SerializeBits(&bit, 1);
        }
        frames.Clear();
        frames.Add(Bytes(7, 0xEE).data(), 50, Bytes(9, 0xDD).data(), 9);   // another frame before it
        const Bytes bits(packet.GetBitBuffer(), packet.GetBitBuffer() + (c.bitCount + 7) / 8);
        const int index = frames.Add(bits.data(), c.bitCount, packet.GetBuffer(), packet.GetContentBytes());
        ASSERT_EQ(index, 1);
        const uint16_t first = h.client->GetSendSequence();
        ASSERT_TRUE(h.client->Send(packet));
        ASSERT_TRUE(h.client->SendShared(frames, index));
        ASSERT_TRUE(h.client->SendShared(frames, index));
        std::vector<WireFrame> wire;
        ASSERT_TRUE(h.Until([&] {
            auto more = h.Frames();
            wire.insert(wire.end(), more.begin(), more.end());
            return wire.size() >= 3;
        }));
        ASSERT_EQ(wire.size(), 3u);
        EXPECT_EQ((wire[0].flags & QV_NET_FLAG_COMPRESSED) != 0, c.compress && c.bytes.size() == 2000);
        for (size_t i = 0; i < wire.size(); ++i) {
            SCOPED_TRACE(i);
            Bytes frame = MakeFrame(wire[i].flags, wire[i].bitSize, wire[i].sequence, wire[i].payload);
            ScrambleFrame(frame, SEED);
            EXPECT_EQ(ReadU16(frame, 5), uint16_t(first + i));
            EXPECT_EQ(wire[i].flags, wire[0].flags);
            EXPECT_EQ(wire[i].bitSize, c.bitCount);
            EXPECT_EQ(wire[i].payload, wire[0].payload);
        }
    }
    EXPECT_EQ(frames.Add(nullptr, 0, Bytes(64001).data(), 64001), -1) << "over the byte part";
    EXPECT_FALSE(h.client->SendShared(frames, 7)) << "no such frame";
}

TEST(QV_NetClientTcp, SequenceNumbersWrapToOneOnBothSides) {
    Harness h;
    ASSERT_TRUE(h.Connected(0));
    // Incoming: 1 .. 65000, then 1 again.
    Bytes batch;
    size_t total = 0;
    auto flushBatch = [&] {
        h.peer.Send(batch);
        batch.clear();
        ASSERT_TRUE(h.Until([&] { return h.events.messages.size() == total; }));
        h.events.messages.clear();
        total = 0;
    };
    for (uint32_t seq = 1; seq <= 65001; ++seq) {
        const Bytes frame = MakeMessage(uint16_t(seq > 65000 ? 1 : seq), {uint8_t(seq)});
        batch.insert(batch.end(), frame.begin(), frame.end());
        ++total;
        if (total == 4000) flushBatch();
    }
    flushBatch();
    EXPECT_EQ(h.events.errors, 0);
    EXPECT_EQ(h.client->GetExpectedSequence(), 2);

    // Outgoing: the seed was 0, so the 65002nd frame carries 1.
    uint32_t sent = 0;
    std::vector<uint16_t> lastNumbers;
    const QvMemPacket one = PacketOf({1});
    while (sent < 65002) {
        for (int i = 0; i < 2000 && sent < 65002; ++i, ++sent) ASSERT_TRUE(h.client->Send(one));
        ASSERT_TRUE(h.Until([&] { return h.client->GetSendPending() == 0; }));
        h.peer.Receive(50);
        for (const WireFrame& f : h.Frames()) {
            lastNumbers.push_back(f.sequence);
            if (lastNumbers.size() > 3) lastNumbers.erase(lastNumbers.begin());
        }
    }
    ASSERT_TRUE(h.Until([&] {
        for (const WireFrame& f : h.Frames()) {
            lastNumbers.push_back(f.sequence);
            if (lastNumbers.size() > 3) lastNumbers.erase(lastNumbers.begin());
        }
        return !lastNumbers.empty() && lastNumbers.back() == 1;
    }));
    EXPECT_EQ(lastNumbers, (std::vector<uint16_t>{64999, 65000, 1}));
}

// Frames sent within one tick wait in the ring and leave together at the
// tick's end, byte for byte as they would one by one, in order.
TEST(QV_NetClientTcp, FramesOfOneTickGoOutTogetherInOrder) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    h.client->SetCompression(false, true);
    const std::vector<Bytes> messages = {{1}, Pattern(300, 7), {3}, Pattern(5000, 9), {4, 5}};
    Bytes expected;
    for (size_t i = 0; i < messages.size(); ++i) {
        ASSERT_TRUE(h.client->Send(PacketOf(messages[i])));
        Bytes frame = MakeMessage(uint16_t(i), messages[i]);
        ScrambleFrame(frame, SEED);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(h.client->GetSendPending(), int(expected.size()));
    h.peer.Receive(20);
    EXPECT_TRUE(h.peer.Received().empty());   // nothing left before the tick
    h.device.Update(0);
    EXPECT_EQ(h.client->GetSendPending(), 0);
    ASSERT_TRUE(h.Until([&] { return h.peer.Received().size() >= expected.size(); }));
    EXPECT_EQ(h.peer.Received(), expected);
    EXPECT_EQ(h.client->GetWireBytesSent(), uint32_t(expected.size()));

    // Closing sends what is still queued.
    h.peer.Received().clear();
    ASSERT_TRUE(h.client->Send(PacketOf({42})));
    h.client->Close(100);
    Bytes last = MakeMessage(uint16_t(messages.size()), {42});
    ScrambleFrame(last, SEED);
    ASSERT_TRUE(PumpUntil([&] { h.peer.Receive(0); }, [&] { return h.peer.Received().size() >= last.size(); },
                          {h.peer.Handle()}));
    EXPECT_EQ(h.peer.Received(), last);
}

// Frames queued just before the engine shuts down still reach the peer.
TEST(QV_NetClientTcp, QueuedFramesLeaveWhenTheEngineShutsDown) {
    Harness h;
    ASSERT_TRUE(h.Connected(0));
    h.client->SetCompression(false, true);
    ASSERT_TRUE(h.client->Send(PacketOf({7, 7})));
    h.device.Shutdown();
    const Bytes expected = MakeMessage(0, {7, 7});
    ASSERT_TRUE(PumpUntil([&] { h.peer.Receive(0); }, [&] { return h.peer.Received().size() >= expected.size(); },
                          {h.peer.Handle()}));
    EXPECT_EQ(h.peer.Received(), expected);
}

// When the socket takes only part of the queue, the rest stays in the ring,
// in order, and follows on later ticks.
TEST(QV_NetClientTcp, PartialSendKeepsTheRestForLaterTicks) {
    Harness h;
    ASSERT_TRUE(h.Connected(0));
    h.client->SetCompression(false, true);
    // More than the socket and the peer's receive buffer hold at once.
    h.client->SetBufferSizes(1024, 4);
    Bytes expected;
    for (int i = 0; i < 20; ++i) {
        const Bytes message = Pattern(30000, uint8_t(i * 31));
        ASSERT_TRUE(h.client->Send(PacketOf(message)));
        const Bytes frame = MakeMessage(uint16_t(i), message);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    h.device.Update(0);   // the peer is not reading: the socket fills
    const int pending = h.client->GetSendPending();
    EXPECT_GT(pending, 0);
    EXPECT_LT(pending, int(expected.size()));
    EXPECT_EQ(h.client->GetWireBytesSent(), uint32_t(int(expected.size()) - pending));
    ASSERT_TRUE(h.Until([&] { return h.peer.Received().size() >= expected.size(); }));
    EXPECT_EQ(h.peer.Received(), expected);
    EXPECT_EQ(h.client->GetSendPending(), 0);
}

TEST(QV_NetClientTcp, SendRingGrowsToItsMaximumThenRefuses) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    h.client->SetCompression(false, true);
    h.client->SetBufferSizes(0, 4);
    int accepted = 0;
    bool refused = false;
    for (int i = 0; i < 400 && !refused; ++i) {
        if (h.client->Send(PacketOf(Pattern(30000, uint8_t(i))))) {
            ++accepted;
        } else {
            refused = true;
        }
    }
    ASSERT_TRUE(refused);
    EXPECT_LE(h.client->GetSendCapacity(), QV_NET_SEND_RING_MAX);
    EXPECT_TRUE(h.log.Contains("QvNet: Resize socket buf to 96256\n")) << h.log.Text();
    // Everything accepted arrives intact and in order once the peer reads.
    std::vector<WireFrame> frames;
    ASSERT_TRUE(h.Until([&] {
        auto more = h.Frames();
        frames.insert(frames.end(), more.begin(), more.end());
        return int(frames.size()) == accepted;
    }));
    for (int i = 0; i < accepted; ++i) {
        Bytes wire = MakeFrame(frames[size_t(i)].flags, 0, frames[size_t(i)].sequence, frames[size_t(i)].payload);
        ScrambleFrame(wire, SEED);
        ASSERT_EQ(ReadU16(wire, 5), i);
        ASSERT_EQ(Bytes(wire.begin() + 7, wire.end()), Pattern(30000, uint8_t(i)));
    }
}

// A frame's header is made in one word and stored whole unless it meets the
// send ring's end: across the end, ending at it or just before it, every
// frame still reaches the peer whole, scrambled as it should be, in order.
TEST(QV_NetClientTcp, HeadersMeetingTheSendRingsEndGoOutWhole) {
    // Bytes left between the header's start and the ring's end.
    for (int room : {1, 2, 6, 7, 8, 9}) {
        SCOPED_TRACE(room);
        Harness h;
        ASSERT_TRUE(h.Connected(SEED));
        h.client->SetCompression(false, true);
        h.client->SetBufferSizes(0, 4);
        const int capacity = h.client->GetSendCapacity();
        std::vector<Bytes> sent;
        int queued = 0;   // bytes queued since the ring last emptied, when its offsets start again at 0
        auto send = [&](int size) {
            sent.push_back(Pattern(size_t(size), uint8_t(sent.size() * 13 + room)));
            EXPECT_TRUE(h.client->Send(PacketOf(sent.back())));
            queued += QV_NET_HEADER_SIZE + size;
        };
        // The peer does not read, so the socket soon holds bytes back: the
        // ring keeps them from its read offset on while more are queued.
        for (int i = 0; i < 16 && h.client->GetSendPending() == 0; ++i) {
            queued = 0;
            for (int k = 0; k < 30; ++k) send(1993);
            h.device.Update(0);
        }
        const int pending = h.client->GetSendPending();
        const int read = queued - pending;
        ASSERT_GT(pending, 0);
        ASSERT_EQ(h.client->GetSendCapacity(), capacity);
        // A frame up to room bytes before the end, then one whose header
        // starts there and whose rest goes on at the ring's start, before read.
        const int filler = capacity - room - queued;
        ASSERT_GT(filler, QV_NET_HEADER_SIZE);
        const int wrapped = std::min(300, read + room - QV_NET_HEADER_SIZE - 1);
        ASSERT_GT(wrapped, room > QV_NET_HEADER_SIZE ? room - QV_NET_HEADER_SIZE : 0) << "the socket took too little";
        send(filler - QV_NET_HEADER_SIZE);
        send(wrapped);
        ASSERT_EQ(h.client->GetSendCapacity(), capacity);   // wrapped, not grown
        std::vector<WireFrame> frames;
        ASSERT_TRUE(h.Until([&] {
            auto more = h.Frames();
            frames.insert(frames.end(), more.begin(), more.end());
            return frames.size() >= sent.size();
        }));
        ASSERT_EQ(frames.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            Bytes wire = MakeFrame(frames[i].flags, frames[i].bitSize, frames[i].sequence, frames[i].payload);
            ScrambleFrame(wire, SEED);
            ASSERT_EQ(wire, MakeFrame(0x41, 0, uint16_t(i), sent[i])) << "frame " << i;
        }
    }
}

TEST(QV_NetClientTcp, PeerCloseIsADisconnect) {
    Harness h;
    ASSERT_TRUE(h.Connected(SEED));
    h.peer.CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return !h.events.disconnects.empty(); }));
    EXPECT_EQ(h.events.disconnects, std::vector<int>{1});
    EXPECT_EQ(h.events.errors, 0);
    h.clock.Advance(1);
    h.device.Update(0);
    EXPECT_EQ(h.device.GetClientCount(), 0u);
}

TEST(QV_NetClientTcp, WorksWithoutANotify) {
    Harness h;
    h.client->Close(0);
    h.clock.Advance(1);
    h.device.Update(0);
    QV_NetClientTcp* bare = h.device.CreateClient(QV_NET_KIND_TCP);
    TestPeer peer;
    ASSERT_TRUE(peer.Listen());
    ASSERT_TRUE(bare->Open(nullptr, 0, nullptr));
    ASSERT_TRUE(bare->Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return bare->GetState() == QV_NET_STATE_WAIT_SEED; }));
    peer.Send(MakeSeedFrame(110, 3));
    peer.Send(MakeMessage(1, {1}));
    peer.Send(MakeFrame(0x20, 0, 2, {1}));
    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return bare->IsClosing(); }));
}

TEST(QV_NetClientTcp, LocalPortIsTheOneAskedForOrChosenAtTheConnect) {
    // A port asked for is the client's from the bind on; port 0 leaves the
    // choice to the connect, which must still give the connection a port. The
    // address is taken at the bind either way: the client binds a loopback
    // address other than the one the system would pick (127.0.0.1).
    LogCapture log;
    QV_NetDeviceStd device;
    ASSERT_TRUE(device.Init(nullptr));
    const int freePort = ReleasedPort();
    ASSERT_NE(freePort, 0);
    for (const int localPort : {freePort, 0}) {
        SCOPED_TRACE(localPort);
        TestPeer peer;
        ASSERT_TRUE(peer.Listen());
        QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
        ASSERT_TRUE(client->Open("127.0.0.2", localPort, nullptr));
        int bound = -1;
        ASSERT_TRUE(qvSysSocketLocalAddress(client->GetHandle(), nullptr, &bound));
        EXPECT_EQ(bound, localPort);
        ASSERT_TRUE(client->Connect("127.0.0.1", peer.Port()));
        ASSERT_TRUE(peer.Accept());
        uint32_t address = 0;
        int from = 0;
        ASSERT_TRUE(qvSysSocketPeerAddress(peer.Handle(), &address, &from));
        EXPECT_EQ(address, qvSysAddressFromText("127.0.0.2"));
        if (localPort != 0) {
            EXPECT_EQ(from, localPort);
        } else {
            EXPECT_GT(from, 0);
        }
        client->Close(0);
    }
}
