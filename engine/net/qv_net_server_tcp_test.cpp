#include "qv_net_server_tcp.h"

#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_test_peer.h"
#include "qv_sys_stdin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace qv_net_test;

namespace {

// A listening server of a started engine, with scripted peers as its clients.
struct ServerHarness {
    LogCapture log;
    FakeClock clock;
    QV_NetDeviceStd device{clock.Function()};
    ServerEvents events;
    QV_NetServerTcp* server = nullptr;

    explicit ServerHarness(std::optional<int32_t> seed = std::nullopt, int backlog = QV_NET_LISTEN_BACKLOG,
                           bool sendThread = false) {
        EXPECT_TRUE(device.Init(nullptr));
        if (sendThread) {
            EXPECT_TRUE(device.StartSendThread());
        }
        server = device.CreateServer(QV_NET_KIND_TCP);
        server->SetFixedSeed(seed);
        server->SetListenBacklog(backlog);
        EXPECT_TRUE(server->Listen("127.0.0.1", 0, &events));
        EXPECT_GT(server->GetPort(), 0);
    }
    std::unique_ptr<TestPeer> Connect() {
        auto peer = std::make_unique<TestPeer>();
        EXPECT_TRUE(peer->ConnectTo(server->GetPort()));
        const int accepted = events.accepts;
        EXPECT_TRUE(PumpUntil([&] { device.Update(0); }, [&] { return events.accepts > accepted; }));
        return peer;
    }
    // The seed frame the peer got first.
    WireFrame Greeting(TestPeer& peer) {
        EXPECT_TRUE(PumpUntil([&] { peer.Receive(0); }, [&] { return peer.Received().size() >= 17; },
                              {peer.Handle()}));
        auto frames = TakeFrames(peer.Received());
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? WireFrame{} : frames[0];
    }
    bool Until(TestPeer& peer, const std::function<bool()>& done) {
        return PumpUntil(
            [&] {
                device.Update(0);
                peer.Receive(0);
            },
            done, {peer.Handle()});
    }
};

}  // namespace

TEST(QV_NetServerTcp, GreetsWithTheSeedFrameThenNumbersFromOne) {
    ServerHarness h(0x1357);
    auto peer = h.Connect();
    const WireFrame seed = h.Greeting(*peer);
    EXPECT_EQ(seed.flags, 0x44);
    EXPECT_EQ(seed.sequence, 0);
    EXPECT_EQ(seed.payload, (Bytes{11, 0, 110, 0, 0, 0, 0x57, 0x13, 0, 0}));

    // A ping is answered by the second frame, number 1, unscrambled.
    peer->Send(MakeSystemFrame(12, {777}, 0));
    ASSERT_TRUE(h.Until(*peer, [&] { return peer->Received().size() >= 13; }));
    EXPECT_EQ(peer->Received(), MakeSystemFrame(13, {777}, 1));
}

TEST(QV_NetServerTcp, DrawnSeedsAreNeverNegativeAndZeroMeansPlain) {
    {
        ServerHarness h;
        auto a = h.Connect();
        auto b = h.Connect();
        const uint32_t seedA = ReadU32(h.Greeting(*a).payload, 6);
        const uint32_t seedB = ReadU32(h.Greeting(*b).payload, 6);
        EXPECT_LT(seedA, 0x80000000u);
        EXPECT_LT(seedB, 0x80000000u);
        EXPECT_NE(seedA, seedB);
    }
    {
        ServerHarness h(0);
        h.events.echo = true;
        auto peer = h.Connect();
        EXPECT_EQ(ReadU32(h.Greeting(*peer).payload, 6), 0u);
        peer->Send(MakeMessage(0, {1, 2, 3}));
        ASSERT_TRUE(h.Until(*peer, [&] { return peer->Received().size() >= 10; }));
        EXPECT_EQ(peer->Received(), MakeMessage(1, {1, 2, 3}));
    }
}

TEST(QV_NetServerTcp, EchoesScrambledAndCompressedMessages) {
    constexpr int32_t SEED = 424242;
    ServerHarness h(SEED);
    h.events.echo = true;
    auto peer = h.Connect();
    h.Greeting(*peer);
    Bytes frame = MakeMessage(0, Pattern(100));
    ScrambleFrame(frame, SEED);
    peer->Send(frame);
    ASSERT_TRUE(h.Until(*peer, [&] { return peer->Received().size() >= 107; }));
    ASSERT_EQ(h.events.messages, std::vector<Bytes>{Pattern(100)});
    Bytes expected = MakeMessage(1, Pattern(100));
    ScrambleFrame(expected, SEED);
    EXPECT_EQ(peer->Received(), expected);
    EXPECT_EQ(h.events.errors, 0);
}

// A loop that waits between updates: an idle engine's wait ends (at most
// its limit), and messages that arrive while it waits are all served.
TEST(QV_NetServerTcp, WaitingBetweenUpdatesServesWhatArrives) {
    ServerHarness h(0);
    h.events.echo = true;
    auto peer = h.Connect();
    h.Greeting(*peer);
    h.device.Wait(QV_NET_WAIT_LIMIT_MS);   // nothing to do: returns after the limit at most
    Bytes both = MakeMessage(0, Pattern(300));
    const Bytes second = MakeMessage(1, Pattern(40, 7));
    both.insert(both.end(), second.begin(), second.end());
    peer->Send(both);
    for (int round = 0; round < 400 && h.events.messages.size() < 2; ++round) {
        h.device.Wait(QV_NET_WAIT_LIMIT_MS);
        h.device.Update(0);
    }
    ASSERT_EQ(h.events.messages, (std::vector<Bytes>{Pattern(300), Pattern(40, 7)}));
    // Both echoes come back (as whole frames, whatever their compression).
    size_t echoes = 0;
    EXPECT_TRUE(h.Until(*peer, [&] {
        echoes += TakeFrames(peer->Received()).size();
        return echoes >= 2;
    }));
    EXPECT_EQ(h.events.errors, 0);
}

// The listening socket is not asked on every update, yet a connection that
// arrives while the server is busy echoing is taken by the first update after
// one wait, on a clock that stands still: whether the wait slept until the
// sockets were readable, or returned at once for work already pending (here
// a connection broken by a bad frame, to be reported by the next update).
TEST(QV_NetServerTcp, AcceptsANewcomerWithinOneWaitWhileBusy) {
    ServerHarness h(0);
    h.events.echo = true;
    auto busy = h.Connect();
    h.Greeting(*busy);
    std::vector<std::unique_ptr<TestPeer>> newcomers;
    for (uint16_t round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const int accepts = h.events.accepts;
        ASSERT_TRUE(busy->Send(MakeMessage(round, Pattern(3000, uint8_t(round)))));
        newcomers.push_back(std::make_unique<TestPeer>());
        ASSERT_TRUE(newcomers.back()->ConnectTo(h.server->GetPort()));
        h.device.Wait(QV_NET_WAIT_LIMIT_MS);
        h.device.Update(0);
        EXPECT_EQ(h.events.accepts, accepts + 1);
        EXPECT_TRUE(h.Until(*busy, [&] { return h.events.messages.size() == size_t(round) + 1; }));
    }

    busy->Send(MakeMessage(0, {1}));   // out of sequence: broken, reported by the next update
    ASSERT_TRUE(h.Until(*busy, [&] { return h.events.errors > 0; }));
    const int accepts = h.events.accepts;
    TestPeer late;
    ASSERT_TRUE(late.ConnectTo(h.server->GetPort()));
    h.device.Wait(QV_NET_WAIT_LIMIT_MS);
    h.device.Update(0);
    EXPECT_EQ(h.events.accepts, accepts + 1);
    EXPECT_EQ(h.events.disconnects, std::vector<int>{0});
}

// Out of descriptors, a failing accept leaves the newcomer queued and the
// listener readable: the server must rest instead of spinning on it, say so
// once, and take the newcomer when descriptors are free again.
TEST(QV_NetServerTcp, OutOfDescriptorsRestsAcceptingThenTakesTheNewcomer) {
    ServerHarness h(0);
    auto first = h.Connect();
    TestPeer waiting;
    ASSERT_TRUE(waiting.ConnectTo(h.server->GetPort()));

    // The lowest free descriptor becomes the limit: every one below it is open.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest = open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int accepts = h.events.accepts;
    for (int i = 0; i < 10; ++i) {
        h.clock.Advance(5);
        h.device.Update(0);
        if (i == 0) {
            EXPECT_TRUE(h.server->IsAcceptPaused());
        }
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(h.events.accepts, accepts);
    EXPECT_EQ(h.log.Count("out of descriptors"), 1) << h.log.Text();
    EXPECT_EQ(h.log.Count("accept new socket error"), 0) << h.log.Text();
    EXPECT_TRUE(h.server->IsAcceptPaused());   // 50 of the 100 ms

    h.clock.Advance(QV_NET_ACCEPT_PAUSE_MS);
    EXPECT_FALSE(h.server->IsAcceptPaused());
    EXPECT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return h.events.accepts == accepts + 1; }));
    h.Greeting(waiting);
}

TEST(QV_NetServerTcp, FrameErrorIsReportedThenTheConnectionIsDropped) {
    struct Case {
        const char* name;
        Bytes frame;
        const char* log;
    };
    const Case cases[] = {
        {"seed from the peer", MakeSeedFrame(110, 99, 0), "QvNet: seed frame from the peer, close session\n"},
        {"wrong sequence number", MakeMessage(5, {1}), "seq error packet seq = 5, expect seq = 0"},
        {"bad flags", MakeFrame(0x80, 0, 0, {1}), "QvNet: net packet flag error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerHarness h(7);
        auto peer = h.Connect();
        h.Greeting(*peer);
        peer->Send(c.frame);
        ASSERT_TRUE(h.Until(*peer, [&] { return h.events.errors > 0; }));
        EXPECT_EQ(h.events.errors, 1);
        EXPECT_TRUE(h.events.disconnects.empty());   // reported in the next update
        EXPECT_EQ(h.server->GetConnectionCount(), 1u);
        h.device.Update(0);
        EXPECT_EQ(h.events.disconnects, std::vector<int>{0});
        EXPECT_EQ(h.server->GetConnectionCount(), 0u);
        EXPECT_TRUE(h.log.Contains(c.log)) << h.log.Text();
        EXPECT_TRUE(h.events.messages.empty());
    }
}

TEST(QV_NetServerTcp, SilentConnectionIsDroppedAfterNinetySeconds) {
    ServerHarness h(7);
    auto peer = h.Connect();
    h.Greeting(*peer);
    h.clock.Advance(90000);
    h.device.Update(0);
    EXPECT_TRUE(h.events.disconnects.empty());
    h.clock.Advance(1);
    h.device.Update(0);
    EXPECT_EQ(h.events.disconnects, std::vector<int>{0});
    EXPECT_EQ(h.server->GetConnectionCount(), 0u);
    EXPECT_TRUE(PumpUntil([&] { peer->Receive(0); }, [&] { return peer->PeerClosed(); }, {peer->Handle()}));
}

// Peers that connect at once all wait in the listen queue, and an update
// takes as many of them as the accept limit allows: twenty by default, the
// rest in the next update; with no limit, a crowd larger than the system's
// old listen queue (128) in one update. Every one is greeted.
TEST(QV_NetServerTcp, TakesTheWaitingCrowdUpToTheAcceptLimitPerUpdate) {
    struct Case {
        const char* name;
        int backlog;
        std::optional<int> acceptLimit;
        int peers;
        std::vector<int> acceptsPerUpdate;
    };
    const Case cases[] = {
        {"default limit", 32, std::nullopt, 25, {20, 5}},
        {"a limit of 7", 32, 7, 10, {7, 3}},
        {"every one waiting", QV_NET_LISTEN_BACKLOG_MAX, QV_NET_ACCEPT_ALL, 300, {300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerHarness h(0, c.backlog);
        if (c.acceptLimit) h.server->SetAcceptLimit(*c.acceptLimit);
        std::vector<std::unique_ptr<TestPeer>> peers;
        for (int i = 0; i < c.peers; ++i) {
            peers.push_back(std::make_unique<TestPeer>());
            ASSERT_TRUE(peers.back()->StartConnectTo(h.server->GetPort()));
        }
        // A connect the queue has no room for is never made, so this fails
        // rather than waits when the backlog asked for is not granted.
        ASSERT_TRUE(PumpUntil([] {}, [&] {
            return std::all_of(peers.begin(), peers.end(), [](const auto& p) { return p->IsConnected(); });
        }));
        std::vector<int> accepted;
        for (size_t update = 0; update <= c.acceptsPerUpdate.size(); ++update) {
            const int before = h.events.accepts;
            h.device.Wait(QV_NET_WAIT_LIMIT_MS);
            h.device.Update(0);
            if (h.events.accepts > before) accepted.push_back(h.events.accepts - before);
        }
        ASSERT_EQ(accepted, c.acceptsPerUpdate);
        for (auto& peer : peers) EXPECT_EQ(h.Greeting(*peer).sequence, 0);
    }
}

// A peer that says nothing within the first-message limit is dropped, as is
// one that only pings, while a peer that spoke goes on being served long
// after the limit.
TEST(QV_NetServerTcp, FirstMessageLimitDropsSilentPeersAndServesTheRest) {
    ServerHarness h(0);
    h.events.echo = true;
    h.server->SetFirstMessageLimit(500);
    auto honest = h.Connect();
    auto silent = h.Connect();
    auto pinger = h.Connect();
    for (TestPeer* peer : {honest.get(), silent.get(), pinger.get()}) h.Greeting(*peer);
    honest->Send(MakeMessage(0, {1}));
    pinger->Send(MakeSystemFrame(12, {5}, 0));
    ASSERT_TRUE(h.Until(*honest, [&] { return honest->Received().size() >= 8; }));
    ASSERT_TRUE(h.Until(*pinger, [&] { return pinger->Received().size() >= 13; }));

    h.clock.Advance(500);
    h.device.Update(0);
    EXPECT_TRUE(h.events.disconnects.empty());
    h.clock.Advance(1);
    h.device.Update(0);
    EXPECT_EQ(h.events.disconnects, (std::vector<int>{QV_NET_SERVER_SILENT, QV_NET_SERVER_SILENT}));
    EXPECT_EQ(h.server->GetConnectionCount(), 1u);
    EXPECT_TRUE(h.log.Contains("QvNet: no message 501 ms after the connect, close session\n")) << h.log.Text();
    for (TestPeer* peer : {silent.get(), pinger.get()}) {
        EXPECT_TRUE(PumpUntil([&] { peer->Receive(0); }, [&] { return peer->PeerClosed(); }, {peer->Handle()}));
    }

    h.clock.Advance(20000);
    honest->Send(MakeMessage(1, {2}));
    ASSERT_TRUE(h.Until(*honest, [&] { return honest->Received().size() >= 16; }));
    EXPECT_EQ(h.events.messages, (std::vector<Bytes>{{1}, {2}}));
    EXPECT_EQ(h.events.disconnects.size(), 2u);
}

TEST(QV_NetServerTcp, PeerCloseAndServerCloseDeleteConnections) {
    ServerHarness h(7);
    auto first = h.Connect();
    auto second = h.Connect();
    EXPECT_EQ(h.server->GetConnectionCount(), 2u);
    first->CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return !h.events.disconnects.empty(); }));
    EXPECT_EQ(h.server->GetConnectionCount(), 1u);

    h.server->Close(0);
    h.device.Update(0);
    EXPECT_EQ(h.device.GetServerCount(), 1u);   // the deadline has not passed yet
    h.clock.Advance(1);
    h.device.Update(0);
    EXPECT_EQ(h.device.GetServerCount(), 0u);
    EXPECT_EQ(h.events.disconnects.size(), 1u);   // shutting down notifies nobody
    EXPECT_TRUE(PumpUntil([&] { second->Receive(0); }, [&] { return second->PeerClosed(); }, {second->Handle()}));
}

TEST(QV_NetServerTcp, ServesAConnectionAcceptedOnDescriptorZero) {
    ServerHarness h(0);
    h.events.echo = true;
    TestPeer peer;
    ASSERT_TRUE(peer.ConnectTo(h.server->GetPort()));   // waiting in the listen queue

    // With standard input aside, the accept is handed descriptor 0. Every
    // connection is gone before standard input comes back.
    struct StdinAside {
        QV_NetDeviceStd& device;
        int saved = qvSysStdinSetAside();
        ~StdinAside() {
            device.Shutdown();
            qvSysStdinRestore(saved);
        }
    } aside{h.device};

    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return h.events.accepts > 0; }));
    ASSERT_EQ(h.server->GetConnectionCount(), 1u);
    EXPECT_EQ(h.server->GetConnection(0)->GetHandle(), 0);
    EXPECT_EQ(ReadU32(h.Greeting(peer).payload, 6), 0u);
    peer.Send(MakeMessage(0, {4, 5, 6}));
    ASSERT_TRUE(h.Until(peer, [&] { return peer.Received().size() >= 10; }));
    EXPECT_EQ(h.events.messages, std::vector<Bytes>(1, Bytes{4, 5, 6}));
    EXPECT_EQ(peer.Received(), MakeMessage(1, {4, 5, 6}));
}

TEST(QV_NetServerTcp, ListenFailsOnABadHost) {
    LogCapture log;
    QV_NetDeviceStd device;
    ASSERT_TRUE(device.Init(nullptr));
    ServerEvents events;
    QV_NetServerTcp* server = device.CreateServer(QV_NET_KIND_TCP);
    EXPECT_FALSE(server->Listen("no.such.host", 0, &events));
    EXPECT_TRUE(log.Contains("QvNet: bind socket error, IP=no.such.host, Port=0\n"));
    device.Update(0);   // a server that is not listening is harmless
}

// A served connection is read only when the engine's readiness set saw news
// for its socket: idle updates make no reads, a message arriving in pieces
// is read piece by piece and served whole, an idle neighbour is never read,
// and a peer's close is still seen.
TEST(QV_NetServerTcp, ReadsOnlyConnectionsWithNews) {
    ServerHarness h(0);
    h.events.echo = true;
    auto busy = h.Connect();
    auto idle = h.Connect();
    h.Greeting(*busy);
    h.Greeting(*idle);
    ASSERT_EQ(h.server->GetConnectionCount(), 2u);
    QV_NetClientTcp* busyConnection = h.server->GetConnection(0);
    QV_NetClientTcp* idleConnection = h.server->GetConnection(1);
    ASSERT_TRUE(busyConnection->IsReadWatched());
    ASSERT_TRUE(idleConnection->IsReadWatched());
    EXPECT_EQ(h.device.GetWatchedCount(), 3u);   // the listener too

    h.device.Update(0);   // a read that finds each socket empty, if none did yet
    const uint32_t idleReads = idleConnection->GetSocketReads();
    uint32_t busyReads = busyConnection->GetSocketReads();
    for (int i = 0; i < 5; ++i) h.device.Update(0);
    EXPECT_EQ(busyConnection->GetSocketReads(), busyReads);
    EXPECT_EQ(idleConnection->GetSocketReads(), idleReads);

    const Bytes message = MakeMessage(0, Pattern(40));
    busy->Send(Bytes(message.begin(), message.begin() + 5));
    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return busyConnection->GetSocketReads() > busyReads; },
                          {busy->Handle()}));
    EXPECT_TRUE(h.events.messages.empty());
    busyReads = busyConnection->GetSocketReads();
    for (int i = 0; i < 3; ++i) h.device.Update(0);
    EXPECT_EQ(busyConnection->GetSocketReads(), busyReads);
    busy->Send(Bytes(message.begin() + 5, message.end()));
    ASSERT_TRUE(h.Until(*busy, [&] { return busy->Received().size() >= message.size(); }));
    EXPECT_EQ(h.events.messages, std::vector<Bytes>{Pattern(40)});
    EXPECT_EQ(busy->Received(), MakeMessage(1, Pattern(40)));
    EXPECT_EQ(idleConnection->GetSocketReads(), idleReads);

    // The idle one still answers, and a close is reported.
    idle->Send(MakeMessage(0, {9}));
    ASSERT_TRUE(h.Until(*idle, [&] { return idle->Received().size() >= 8; }));
    EXPECT_EQ(idle->Received(), MakeMessage(1, {9}));
    busy->CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return !h.events.disconnects.empty(); }));
    EXPECT_EQ(h.events.disconnects, std::vector<int>{QV_NET_SERVER_BROKEN});
    EXPECT_EQ(h.server->GetConnectionCount(), 1u);
    EXPECT_EQ(h.device.GetWatchedCount(), 2u);

    // A server updated on its own takes the news itself.
    const size_t served = h.events.messages.size();
    idle->Send(MakeMessage(1, {7}));
    ASSERT_TRUE(PumpUntil([&] { h.server->Update(); }, [&] { return h.events.messages.size() > served; },
                          {idle->Handle()}));
    h.server->Close(0);
    h.clock.Advance(1);
    h.device.Update(0);
    EXPECT_EQ(h.device.GetWatchedCount(), 0u);
}

// A server makes all its connections' sends and reads in one batch per
// update. Sockets that take part of their queue keep the rest, in order, for
// later updates while the others are still read; a peer that goes while
// bytes wait for it is reported and dropped, and the rest go on.
class QV_NetServerTcpSends : public testing::TestWithParam<bool> {};   // on the engine's send thread or not
INSTANTIATE_TEST_SUITE_P(Threads, QV_NetServerTcpSends, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "SendThread" : "InUpdate"; });

TEST_P(QV_NetServerTcpSends, BatchedPumpKeepsPartialSendsInOrderAndReportsGonePeers) {
    ServerHarness h(0, QV_NET_LISTEN_BACKLOG, GetParam());
    std::vector<std::unique_ptr<TestPeer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(h.Connect());
        h.Greeting(*peers.back());
    }
    ASSERT_EQ(h.server->GetConnectionCount(), 3u);
    qv_base::QvMemPacket packet(64000, 2040);
    std::vector<Bytes> expected(2);
    for (int c = 0; c < 2; ++c) {
        QV_NetClientTcp* connection = h.server->GetConnection(size_t(c));
        connection->SetCompression(false, true);
        connection->SetBufferSizes(1024, 4);   // more than the socket and the peer hold at once
        for (int i = 0; i < 20; ++i) {
            const Bytes message = Pattern(30000, uint8_t(i * 31 + c));
            packet.BeginWrite();
            packet.WriteData(message.data(), int32_t(message.size()));
            ASSERT_TRUE(connection->Send(packet));
            const Bytes frame = MakeMessage(uint16_t(i + 1), message);
            expected[size_t(c)].insert(expected[size_t(c)].end(), frame.begin(), frame.end());
        }
    }
    const QvSysSocketBatch* batch = h.device.GetSocketBatch();
    ASSERT_NE(batch, nullptr);
    const uint32_t entries = batch->GetEntries();
    peers[2]->Send(MakeMessage(0, {5}));
    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return !h.events.messages.empty(); },
                          {peers[2]->Handle()}));
    EXPECT_EQ(h.events.messages, std::vector<Bytes>{{5}});
    h.device.SettleSends();   // the counts of sends under way are taken when they end
    for (int c = 0; c < 2; ++c) {
        const QV_NetClientTcp* connection = h.server->GetConnection(size_t(c));
        EXPECT_GT(connection->GetSendPending(), 0);
        EXPECT_EQ(connection->GetWireBytesSent(),
                  uint32_t(17 + int(expected[size_t(c)].size()) - connection->GetSendPending()));
    }
    // One kernel entry an update for every connection's calls (the sends' on the send thread).
    if (GetParam()) {
        EXPECT_GE(h.device.GetSendThreadBatches(), 1u);
    } else if (batch->IsShared()) {
        EXPECT_GE(batch->GetEntries(), entries + 1);
    }
    for (int c = 0; c < 2; ++c) {
        TestPeer& peer = *peers[size_t(c)];
        ASSERT_TRUE(h.Until(peer, [&] { return peer.Received().size() >= expected[size_t(c)].size(); }));
        EXPECT_EQ(peer.Received(), expected[size_t(c)]);
        h.device.SettleSends();
        EXPECT_EQ(h.server->GetConnection(size_t(c))->GetSendPending(), 0);
    }

    // The first peer goes with bytes waiting for it.
    for (int i = 0; i < 20; ++i) {
        packet.BeginWrite();
        packet.WriteData(Pattern(30000).data(), 30000);
        ASSERT_TRUE(h.server->GetConnection(0)->Send(packet));
    }
    h.device.Update(0);
    ASSERT_GT(h.server->GetConnection(0)->GetSendPending(), 0);
    peers[0]->CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return !h.events.disconnects.empty(); }));
    EXPECT_EQ(h.events.disconnects, std::vector<int>{QV_NET_SERVER_BROKEN});
    EXPECT_EQ(h.server->GetConnectionCount(), 2u);
    peers[1]->Send(MakeMessage(0, {6}));
    ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return h.events.messages.size() == 2; },
                          {peers[1]->Handle()}));
    EXPECT_EQ(h.events.messages.back(), Bytes{6});
}

// Many connections, each update queueing frames of every size (a ring that
// wraps, one that grows, echoes flushed at the update's end) for several
// updates in a row: each peer gets exactly the stream the plain way makes,
// and the counts of what went match it.
TEST_P(QV_NetServerTcpSends, EveryConnectionGetsItsFramesWholeAndInOrder) {
    constexpr int32_t SEED = 98765;
    constexpr int PEERS = 6;
    ServerHarness h(SEED, QV_NET_LISTEN_BACKLOG, GetParam());
    h.events.echo = true;
    std::vector<std::unique_ptr<TestPeer>> peers;
    for (int i = 0; i < PEERS; ++i) {
        peers.push_back(h.Connect());
        h.Greeting(*peers.back());
    }
    ASSERT_EQ(h.server->GetConnectionCount(), size_t(PEERS));
    qv_base::QvMemPacket packet(64000, 2040);
    std::vector<Bytes> expected(PEERS);
    std::vector<uint16_t> sequence(PEERS, 1);   // the server's frames to each peer
    std::vector<uint16_t> spoken(PEERS, 0);     // each peer's own
    auto queue = [&](int c, const Bytes& message) {
        QV_NetClientTcp* connection = h.server->GetConnection(size_t(c));
        packet.BeginWrite();
        packet.WriteData(message.data(), int32_t(message.size()));
        ASSERT_TRUE(connection->Send(packet));
        Bytes frame = MakeMessage(sequence[size_t(c)]++, message);
        ScrambleFrame(frame, SEED);
        expected[size_t(c)].insert(expected[size_t(c)].end(), frame.begin(), frame.end());
    };
    for (int c = 0; c < PEERS; ++c) h.server->GetConnection(size_t(c))->SetCompression(false, true);
    const size_t sizes[] = {1, 37, 900, 7000, 20000, 63000};
    for (int update = 0; update < 12; ++update) {
        // A message from a peer is echoed at the update's end, behind what was queued before it.
        const int speaker = update % PEERS;
        if (update % 2 == 0) {
            const Bytes said = Pattern(50 + size_t(update), uint8_t(update));
            Bytes frame = MakeMessage(spoken[size_t(speaker)]++, said);
            ScrambleFrame(frame, SEED);
            peers[size_t(speaker)]->Send(frame);
            const size_t heard = h.events.messages.size();
            ASSERT_TRUE(PumpUntil([&] { h.device.Update(0); }, [&] { return h.events.messages.size() > heard; },
                                  {peers[size_t(speaker)]->Handle()}));
            Bytes echo = MakeMessage(sequence[size_t(speaker)]++, said);
            ScrambleFrame(echo, SEED);
            expected[size_t(speaker)].insert(expected[size_t(speaker)].end(), echo.begin(), echo.end());
        }
        for (int c = 0; c < PEERS; ++c) queue(c, Pattern(sizes[size_t(update + c) % std::size(sizes)], uint8_t(update * 7 + c)));
        h.device.Update(0);
        for (auto& peer : peers) peer->Receive(0);
    }
    for (int c = 0; c < PEERS; ++c) {
        TestPeer& peer = *peers[size_t(c)];
        ASSERT_TRUE(h.Until(peer, [&] { return peer.Received().size() >= expected[size_t(c)].size(); })) << c;
        EXPECT_EQ(peer.Received(), expected[size_t(c)]) << c;
    }
    h.device.SettleSends();
    for (int c = 0; c < PEERS; ++c) {
        const QV_NetClientTcp* connection = h.server->GetConnection(size_t(c));
        EXPECT_EQ(connection->GetSendPending(), 0);
        EXPECT_EQ(connection->GetWireBytesSent(), uint32_t(17 + expected[size_t(c)].size()));
    }
    EXPECT_EQ(h.events.errors, 0);
    EXPECT_TRUE(h.events.disconnects.empty());
}

// What was queued reaches the peers when the engine stops right after an
// update handed the sends over, and when a connection is closed or a
// server shut down with its send under way: nothing is lost or sent twice.
TEST_P(QV_NetServerTcpSends, StoppingWithSendsUnderWayLosesNothing) {
    enum class Stop { Shutdown, CloseConnection, ServerShutdown };
    for (Stop stop : {Stop::Shutdown, Stop::CloseConnection, Stop::ServerShutdown}) {
        SCOPED_TRACE(int(stop));
        auto h = std::make_unique<ServerHarness>(0, QV_NET_LISTEN_BACKLOG, GetParam());
        std::vector<std::unique_ptr<TestPeer>> peers;
        for (int i = 0; i < 3; ++i) {
            peers.push_back(h->Connect());
            h->Greeting(*peers.back());
        }
        qv_base::QvMemPacket packet(64000, 2040);
        std::vector<Bytes> expected(3);
        for (int c = 0; c < 3; ++c) {
            QV_NetClientTcp* connection = h->server->GetConnection(size_t(c));
            connection->SetCompression(false, true);
            for (int i = 0; i < 4; ++i) {
                const Bytes message = Pattern(6000, uint8_t(i * 13 + c));
                packet.BeginWrite();
                packet.WriteData(message.data(), int32_t(message.size()));
                ASSERT_TRUE(connection->Send(packet));
                const Bytes frame = MakeMessage(uint16_t(i + 1), message);
                expected[size_t(c)].insert(expected[size_t(c)].end(), frame.begin(), frame.end());
            }
        }
        h->device.Update(0);   // the sends are handed over (or made)
        // More behind them, left for a flush that the stop makes.
        for (int c = 0; c < 3; ++c) {
            const Bytes message = Pattern(500, uint8_t(200 + c));
            packet.BeginWrite();
            packet.WriteData(message.data(), int32_t(message.size()));
            ASSERT_TRUE(h->server->GetConnection(size_t(c))->Send(packet));
            const Bytes frame = MakeMessage(5, message);
            expected[size_t(c)].insert(expected[size_t(c)].end(), frame.begin(), frame.end());
        }
        switch (stop) {
        case Stop::Shutdown: h->device.Shutdown(); break;
        case Stop::CloseConnection:
            for (int c = 0; c < 3; ++c) h->server->GetConnection(size_t(c))->Close(0);
            h->clock.Advance(1);
            h->device.Update(0);   // deletes them
            EXPECT_EQ(h->server->GetConnectionCount(), 0u);
            break;
        case Stop::ServerShutdown: h->server->Shutdown(); break;
        }
        h.reset();   // every socket of the server side closed
        for (int c = 0; c < 3; ++c) {
            TestPeer& peer = *peers[size_t(c)];
            ASSERT_TRUE(PumpUntil([&] { peer.Receive(0); }, [&] { return peer.PeerClosed(); }, {peer.Handle()}, 2000))
                << c;
            EXPECT_EQ(peer.Received(), expected[size_t(c)]) << c;
        }
    }
}

// The send thread belongs to a started engine and ends with it; a loop's
// wait takes the results of the sends under way before it looks at the
// sockets, so what a connection reports sent is what went.
TEST(QV_NetServerTcp, SendThreadIsTheStartedEnginesAndTheWaitSettlesItsSends) {
    {
        QV_NetDeviceStd idle;
        EXPECT_FALSE(idle.StartSendThread());
        EXPECT_FALSE(idle.HasSendThread());
    }
    ServerHarness h(0, QV_NET_LISTEN_BACKLOG, true);
    ASSERT_TRUE(h.device.HasSendThread());
    auto peer = h.Connect();
    h.Greeting(*peer);
    QV_NetClientTcp* connection = h.server->GetConnection(0);
    connection->SetCompression(false, true);
    qv_base::QvMemPacket packet(64000, 2040);
    packet.BeginWrite();
    packet.WriteData(Pattern(900).data(), 900);
    ASSERT_TRUE(connection->Send(packet));
    h.device.Update(0);
    EXPECT_TRUE(connection->IsSendInFlight());
    EXPECT_TRUE(h.device.HasSendsInFlight());
    h.device.Wait(0);
    EXPECT_FALSE(h.device.HasSendsInFlight());
    EXPECT_FALSE(connection->IsSendInFlight());
    EXPECT_EQ(connection->GetSendPending(), 0);
    EXPECT_EQ(connection->GetWireBytesSent(), uint32_t(17 + 907));
    ASSERT_TRUE(PumpUntil([&] { peer->Receive(0); }, [&] { return peer->Received().size() >= 907; }, {peer->Handle()}));
    EXPECT_EQ(peer->Received(), MakeMessage(1, Pattern(900)));
    h.device.Shutdown();
    EXPECT_FALSE(h.device.HasSendThread());
    EXPECT_TRUE(h.device.Init(nullptr));
    EXPECT_TRUE(h.device.StartSendThread());
}
