#include "qv_net_device.h"

#include "qv_clock.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_server_tcp.h"
#include "qv_net_test_peer.h"

#include <gtest/gtest.h>

using namespace qv_net_test;

TEST(QV_NetDeviceStd, StartsLogsAndStops) {
    LogCapture log;
    {
        QV_NetDeviceStd device;
        EXPECT_STREQ(device.GetName(), "net");
        EXPECT_TRUE(device.NeedUpdate());
        ASSERT_TRUE(device.Init(nullptr));
        QV_NetDeviceStats stats;
        device.GetStatistics(stats);
        EXPECT_EQ(stats.m_iVersion, 110);
        EXPECT_EQ(stats.m_iFdSetSize, 64);
        EXPECT_GT(stats.m_iSendBufferSize, 0);
        EXPECT_GT(stats.m_iRecvBufferSize, 0);
        EXPECT_TRUE(log.Contains("net device startup ok\n\tFDSetSize       = 64\n\tVersion         = 110\n"
                                 "\tSendBufferSize  = "));
        device.CreateClient(QV_NET_KIND_TCP);
        device.CreateServer(QV_NET_KIND_TCP);
        device.Shutdown();
        EXPECT_EQ(device.GetClientCount(), 0u);
        EXPECT_EQ(device.GetServerCount(), 0u);
        EXPECT_TRUE(log.Contains("net device exit ok\n"));
    }
}

TEST(QV_NetDeviceStd, CreatesOnlyTcpConnections) {
    QV_NetDeviceStd device;
    ASSERT_TRUE(device.Init(nullptr));
    EXPECT_EQ(device.CreateClient(QV_NET_KIND_UDP), nullptr);
    EXPECT_EQ(device.CreateServer(QV_NET_KIND_UDP), nullptr);
    EXPECT_EQ(device.CreateClient(0), nullptr);
    QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetState(), QV_NET_STATE_IDLE);
    EXPECT_EQ(client->GetDevice(), &device);
    device.Update(16);   // an idle client is walked over
    EXPECT_EQ(device.GetClientCount(), 1u);
    EXPECT_NE(device.CreateServer(QV_NET_KIND_TCP), nullptr);
}

TEST(QV_NetDeviceStd, OwnersHoldingOnlyTheInterfacesExchangeMessages) {
    QV_NetDeviceStd device;
    ASSERT_TRUE(device.Init(nullptr));
    ServerEvents serverEvents;
    serverEvents.echo = true;
    ClientEvents clientEvents;
    QV_NetServerTcp* serverTcp = device.CreateServer(QV_NET_KIND_TCP);
    serverTcp->SetFixedSeed(99);
    QV_NetServer& server = *serverTcp;
    QV_NetClient& client = *device.CreateClient(QV_NET_KIND_TCP);

    server.SetUserData(3, 4);
    client.SetUserData(5, 6);
    int32_t first = 0;
    int32_t second = 0;
    server.GetUserData(&first, &second);
    EXPECT_EQ(first * 10 + second, 34);
    client.GetUserData(&first, &second);
    EXPECT_EQ(first * 10 + second, 56);
    EXPECT_EQ(server.GetDevice(), &device);
    EXPECT_EQ(client.GetDevice(), &device);

    ASSERT_TRUE(server.Listen("127.0.0.1", 0, &serverEvents));
    ASSERT_TRUE(client.Open(nullptr, 0, &clientEvents));
    ASSERT_TRUE(client.Connect("127.0.0.1", serverTcp->GetPort()));
    ASSERT_TRUE(PumpUntil([&] { device.Update(0); }, [&] { return !clientEvents.connects.empty(); }));
    EXPECT_EQ(clientEvents.connects, std::vector<int>{QV_NET_CONNECT_OK});
    EXPECT_EQ(client.GetState(), QV_NET_STATE_CONNECTED);

    qv_base::QvMemPacket packet(64, 0);
    packet.BeginWrite();
    const uint8_t bytes[] = {7, 8, 9};
    packet.WriteData(bytes, 3);
    ASSERT_TRUE(client.Send(packet));
    ASSERT_TRUE(PumpUntil([&] { device.Update(0); }, [&] { return !clientEvents.messages.empty(); }));
    EXPECT_EQ(serverEvents.messages, std::vector<Bytes>(1, Bytes{7, 8, 9}));
    EXPECT_EQ(clientEvents.messages, std::vector<Bytes>(1, Bytes{7, 8, 9}));

    client.Close(0);
    server.Close(0);
    EXPECT_TRUE(client.IsClosing());
    EXPECT_TRUE(server.IsClosing());
}

TEST(QV_NetDeviceStd, ClosedClientIsDeletedOnceTheClockPassesItsDeadline) {
    FakeClock clock;
    QV_NetDeviceStd device{clock.Function()};
    ASSERT_TRUE(device.Init(nullptr));
    ClientEvents events;
    TestPeer peer;
    ASSERT_TRUE(peer.Listen());
    QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
    ASSERT_TRUE(client->Open(nullptr, 0, &events));
    ASSERT_TRUE(client->Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    client->Close(0);
    EXPECT_TRUE(client->IsClosing());
    EXPECT_FALSE(client->IsCloseDue());
    for (int i = 0; i < 20; ++i) device.Update(0);   // not ticked: it never leaves the connecting state
    EXPECT_EQ(client->GetState(), QV_NET_STATE_CONNECTING);
    EXPECT_EQ(device.GetClientCount(), 1u);
    clock.Advance(1);
    device.Update(0);
    EXPECT_EQ(device.GetClientCount(), 0u);
    EXPECT_TRUE(events.connects.empty());
    EXPECT_TRUE(events.disconnects.empty());

    QV_NetClientTcp* later = device.CreateClient(QV_NET_KIND_TCP);
    later->Close(100);
    clock.Advance(100);
    device.Update(0);
    EXPECT_EQ(device.GetClientCount(), 1u);
    clock.Advance(1);
    device.Update(0);
    EXPECT_EQ(device.GetClientCount(), 0u);
}

TEST(QV_NetDeviceStd, ClientMadeFromANotifyIsKept) {
    // The client core replaces a broken connection from inside its notify.
    LogCapture log;
    FakeClock clock;
    QV_NetDeviceStd device{clock.Function()};
    ASSERT_TRUE(device.Init(nullptr));
    int port = 0;
    {
        TestPeer closed;
        ASSERT_TRUE(closed.Listen());
        port = closed.Port();
    }
    struct Replacing final : QV_NetClientNotify {
        QV_NetDeviceStd* device = nullptr;
        QV_NetClientTcp* replacement = nullptr;
        void OnConnect(QV_NetClientTcp&, int result) override {
            if (result != 0 && !replacement) replacement = device->CreateClient(QV_NET_KIND_TCP);
        }
        void OnReceive(QV_NetClientTcp&, qv_base::QvMemPacket&) override {}
        void OnDisconnect(QV_NetClientTcp&, int) override {}
    } notify;
    notify.device = &device;
    QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
    ASSERT_TRUE(client->Open(nullptr, 0, &notify));
    ASSERT_TRUE(client->Connect("127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { device.Update(0); }, [&] { return notify.replacement != nullptr; }));
    EXPECT_EQ(device.GetClientCount(), 2u);
    clock.Advance(1);
    device.Update(0);
    EXPECT_EQ(device.GetClientCount(), 1u);
}

TEST(QV_NetDeviceStd, EachEngineKeepsToTheClockItWasGiven) {
    // Two engines in one process: stepping one clock moves only that engine's deadlines.
    FakeClock first(1000);
    FakeClock second(0xFFFFFF00u);   // wraps during the test
    QV_NetDeviceStd a{first.Function()};
    bool found = false;
    std::unique_ptr<qv_base::QvEngine> made(qv_base::qvCreateEngineByClass("QV_NetDeviceStd", found));
    auto* b = dynamic_cast<QV_NetDeviceStd*>(made.get());
    ASSERT_NE(b, nullptr);
    b->SetTickFunction(second.Function());
    ASSERT_TRUE(a.Init(nullptr));
    ASSERT_TRUE(b->Init(nullptr));
    EXPECT_EQ(a.GetTickMs(), 1000u);
    EXPECT_EQ(b->GetTickMs(), 0xFFFFFF00u);

    a.CreateClient(QV_NET_KIND_TCP)->Close(50);
    b->CreateClient(QV_NET_KIND_TCP)->Close(500);
    b->CreateServer(QV_NET_KIND_TCP)->Close(500);
    first.Advance(51);
    a.Update(0);
    b->Update(0);
    EXPECT_EQ(a.GetClientCount(), 0u);
    EXPECT_EQ(b->GetClientCount(), 1u);
    second.Advance(500);
    b->Update(0);
    EXPECT_EQ(b->GetClientCount(), 1u);   // exactly at the deadline: not yet
    EXPECT_EQ(b->GetServerCount(), 1u);
    second.Advance(1);
    b->Update(0);
    EXPECT_EQ(b->GetClientCount(), 0u);
    EXPECT_EQ(b->GetServerCount(), 0u);

    b->SetTickFunction({});   // back to the platform tick
    EXPECT_GT(b->GetTickMs(), 0u);
}

TEST(QV_NetDeviceStd, AddressConversions) {
    QV_NetDeviceStd device;
    const uint32_t address = device.StringToAddress("10.1.2.3");
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
    EXPECT_EQ((std::vector<int>{b[0], b[1], b[2], b[3]}), (std::vector<int>{10, 1, 2, 3}));   // network order
    EXPECT_STREQ(device.AddressToString(address), "10.1.2.3");
    EXPECT_EQ(device.StringToAddress("not.an.address"), 0xFFFFFFFFu);
    EXPECT_EQ(device.StringToAddress("localhost"), 0xFFFFFFFFu);   // no name look-up
}

TEST(QV_NetDeviceStd, IsCreatedByClassNameAndTheInterfaceIsNot) {
    bool found = false;
    std::unique_ptr<qv_base::QvEngine> engine(qv_base::qvCreateEngineByClass("QV_NetDeviceStd", found));
    EXPECT_TRUE(found);
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(engine->GetName(), "net");
    EXPECT_TRUE(engine->NeedUpdate());

    found = false;
    EXPECT_EQ(qv_base::qvCreateEngineByClass("QV_NetDevice", found), nullptr);   // abstract
    EXPECT_TRUE(found);
}

TEST(QV_NetDeviceStd, KeepsTimeOnTheClockTheEngineBaseHandsOver) {
    qv_base::QvSteppedClock clock(5000, 0);
    QV_NetDeviceStd device;
    qv_base::QvEngine& engine = device;
    engine.SetClock(clock);
    EXPECT_EQ(device.GetTickMs(), 5000u);
    clock.Step(250);
    EXPECT_EQ(device.GetTickMs(), 5250u);
}

// A connection that goes leaves its receive buffer and send rings to the next
// ones: a grown ring is handed on only where a ring grows to its size, so a
// new connection starts, grows and logs exactly as with fresh buffers, and
// reads nothing of what the old buffers held.
TEST(QV_NetDeviceStd, BuffersOfClosedConnectionsServeTheNextOnes) {
    LogCapture log;
    FakeClock clock;
    QV_NetDeviceStd device{clock.Function()};
    ASSERT_TRUE(device.Init(nullptr));
    ServerEvents serverEvents;
    serverEvents.echo = true;
    QV_NetServerTcp* server = device.CreateServer(QV_NET_KIND_TCP);
    server->SetFixedSeed(77);
    ASSERT_TRUE(server->Listen("127.0.0.1", 0, &serverEvents));
    const auto step = [&] {
        device.Update(0);
        device.Wait(5);
    };
    // Three messages in one tick outgrow the first ring on both ends.
    const auto exchange = [&](uint8_t start) {
        ClientEvents events;
        QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
        EXPECT_EQ(client->GetSendCapacity(), QV_NET_SEND_RING_START);
        client->SetCompression(false, true);
        EXPECT_TRUE(client->Open(nullptr, 0, &events));
        EXPECT_TRUE(client->Connect("127.0.0.1", server->GetPort()));
        EXPECT_TRUE(PumpUntil(step, [&] { return !events.connects.empty(); }));
        std::vector<Bytes> sent;
        for (int i = 0; i < 3; ++i) {
            sent.push_back(Pattern(30000, uint8_t(start + i)));
            qv_base::QvMemPacket packet(30000, 0);
            packet.BeginWrite();
            packet.WriteData(sent.back().data(), int32_t(sent.back().size()));
            EXPECT_TRUE(client->Send(packet));
        }
        EXPECT_EQ(client->GetSendCapacity(), QV_NET_SEND_RING_MAX);
        EXPECT_TRUE(PumpUntil(step, [&] { return events.messages.size() == sent.size(); }));
        EXPECT_EQ(events.messages, sent);
        client->Close(0);
        clock.Advance(1);
        EXPECT_TRUE(PumpUntil(step, [&] { return device.GetClientCount() == 0 && server->GetConnectionCount() == 0; }));
    };
    exchange(1);
    // Each end kept its receive buffer and rings (the echoing end grows its
    // ring only when the three messages came in one read).
    const size_t kept = device.GetSpareBufferCount();
    EXPECT_GE(kept, 5u);
    const int grown = log.Count("QvNet: Resize socket buf to 96256\n");
    EXPECT_GE(grown, 1);
    exchange(101);
    // Fresh buffers for the second pair would have filled the engine's keep.
    EXPECT_LE(device.GetSpareBufferCount(), 6u);
    EXPECT_LT(device.GetSpareBufferCount(), QV_NET_SPARE_BUFFERS);
    EXPECT_GE(log.Count("QvNet: Resize socket buf to 96256\n"), grown + 1);
    EXPECT_EQ(serverEvents.accepts, 2);

    // A full keep lets its oldest go for the newest, so sizes no connection
    // asks for again cannot hold every place.
    const uint8_t* newest = nullptr;
    for (int i = 0; i <= int(QV_NET_SPARE_BUFFERS); ++i) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(1000 + i)]);
        newest = buffer.get();
        device.KeepBuffer(std::move(buffer), 1000 + i);
    }
    EXPECT_EQ(device.GetSpareBufferCount(), QV_NET_SPARE_BUFFERS);
    EXPECT_EQ(device.TakeBuffer(1000 + int(QV_NET_SPARE_BUFFERS)).get(), newest);
    EXPECT_EQ(device.GetSpareBufferCount(), QV_NET_SPARE_BUFFERS - 1);
    device.TakeBuffer(1000);   // let go when the newest came: a fresh one
    EXPECT_EQ(device.GetSpareBufferCount(), QV_NET_SPARE_BUFFERS - 1);

    device.Shutdown();
    EXPECT_EQ(device.GetSpareBufferCount(), 0u);
    device.KeepBuffer(device.TakeBuffer(16), 16);   // a stopped engine keeps nothing
    EXPECT_EQ(device.GetSpareBufferCount(), 0u);
}

// An update reads the clock once, however many connections it ticks, and
// whatever a notify sets during the update counts from that reading: here the
// clock moves while the echoes are being handled, and the close delay set
// then still runs from the update's start.
TEST(QV_NetDeviceStd, AnUpdateReadsTheClockOnceForAllItsDeadlines) {
    uint32_t now = 7000;
    int reads = 0;
    QV_NetDeviceStd device{[&] {
        ++reads;
        return now;
    }};
    ASSERT_TRUE(device.Init(nullptr));
    ServerEvents serverEvents;
    serverEvents.echo = true;
    QV_NetServerTcp* server = device.CreateServer(QV_NET_KIND_TCP);
    ASSERT_TRUE(server->Listen("127.0.0.1", 0, &serverEvents));
    ClientEvents events;
    QV_NetClientTcp* client = device.CreateClient(QV_NET_KIND_TCP);
    ASSERT_TRUE(client->Open(nullptr, 0, &events));
    ASSERT_TRUE(client->Connect("127.0.0.1", server->GetPort()));
    const auto step = [&] {
        device.Update(0);
        device.Wait(5);
    };
    ASSERT_TRUE(PumpUntil(step, [&] { return !events.connects.empty(); }));
    ASSERT_EQ(server->GetConnectionCount(), 1u);

    uint32_t closedAt = 0;
    events.onReceive = [&](QV_NetClientTcp& connection, qv_base::QvMemPacket&) {
        closedAt = now;
        now += 5;   // time passes while the update goes on
        connection.Close(10);
    };
    qv_base::QvMemPacket packet(16, 0);
    packet.BeginWrite();
    packet.WriteValue(uint32_t(42));
    ASSERT_TRUE(client->Send(packet));
    ASSERT_TRUE(PumpUntil(
        [&] {
            const int before = reads;
            device.Update(0);
            EXPECT_EQ(reads - before, 1);   // the client, the server and its connection
            device.Wait(5);
        },
        [&] { return closedAt != 0; }));
    ASSERT_EQ(now, closedAt + 5);
    now = closedAt + 10;   // the delay ran from the update's reading: due only past +10
    device.Update(0);
    EXPECT_EQ(device.GetClientCount(), 1u);
    now = closedAt + 11;
    device.Update(0);
    EXPECT_EQ(device.GetClientCount(), 0u);
    // Outside an update the clock is read as it is.
    now = 123456;
    EXPECT_EQ(device.GetTickMs(), 123456u);
}
