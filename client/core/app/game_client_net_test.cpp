// The client's connection against servers on 127.0.0.1 built on the network
// engine's own server side, all served by one engine on a stepped clock (so
// no time-out or close delay passes unless a test steps it).
#include "game_client.h"

#include "client_globals.h"
#include "game_stage.h"
#include "game_system.h"
#include "game_world.h"
#include "net_notify.h"
#include "net_remote_event.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_gurl.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_server_tcp.h"
#include "qv_test_log.h"
#include "stage_test_scripts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qv_base;
using Bytes = std::vector<uint8_t>;

namespace {

// The event takes one integer and travels from client to server. SetUp gives it the remote id
// 0x0102, whose unequal bytes make the byte order visible in the expected messages.
constinit QvEventSet g_setClientNetTest("test_client_net");
QvEventDef g_evClientNetUp("test_client_net_up", "d", ED_C2S, &g_setClientNetTest);

// The engine's clock in milliseconds, moved only by the tests. It is not reset between tests, so
// they rely on steps and not on absolute values.
uint32_t g_now = 1000000;

// The least a game system needs to exist; it serves only to send an event under a system id.
class CTestSystem final : public CGameSystemImp {
public:
    bool Init(QvIni*) override { return true; }
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// One listening server; records what each connection sends.
struct LoopbackServer final : QV_NetServerNotify {
    bool Start(QV_NetDeviceStd& device) {
        m_pServer = device.CreateServer(2);
        // Port 0 lets the operating system choose a free port, which Port() then reports, so tests
        // do not collide over a fixed number.
        return m_pServer && m_pServer->Listen("127.0.0.1", 0, this);
    }
    int Port() const { return m_pServer->GetPort(); }
    void OnAccept(QV_NetServerTcp&, QV_NetClientTcp& connection) override {
        // The newest connection is always last, which SendToClient and the redirect test rely on
        // through back().
        connections.push_back(&connection);
        ++accepted;
    }
    void OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp& connection, int) override {
        // The engine owns the connection, so the pointer is dropped as soon as its end is
        // reported.
        std::erase(connections, &connection);
        ++disconnected;
    }
    void OnReceive(QV_NetServerTcp&, QV_NetClientTcp&, QvMemPacket& packet) override {
        // Copies the whole content, message id included, so that tests can compare complete
        // messages after the packet is gone.
        messages.emplace_back(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
    }
    void OnError(QV_NetServerTcp&, QV_NetClientTcp&) override {}
    // Sends the bytes as they are to the newest connection, adding no id, which also allows
    // malformed messages. The result is false when nobody is connected.
    bool SendToClient(const Bytes& bytes) {
        QvMemPacket packet;
        packet.BeginWrite();
        return !connections.empty() && packet.WriteData(bytes.data(), int32_t(bytes.size())) &&
               connections.back()->Send(packet);
    }

    QV_NetServerTcp* m_pServer = nullptr;   // owned by the engine
    std::vector<QV_NetClientTcp*> connections;
    std::vector<Bytes> messages;
    int accepted = 0;
    int disconnected = 0;
};

// What the client raised on the broadcast, in order.
struct EventLog : QvObject {
    void OnConnectServer() { events.emplace_back("ConnectServer"); }
    // The code goes into the text, so comparing the list checks the order of events and their
    // arguments at once.
    void OnConnectFailed(int32_t error) { events.push_back("ConnectFailed " + std::to_string(error)); }
    void OnDisconnectServer() { events.emplace_back("DisconnectServer"); }
    void OnReason(const char* text) { events.push_back(std::string("SystemCloseReason ") + text); }
    std::vector<std::string> events;
};

Bytes Message(uint16_t id, const Bytes& rest = {}) {
    // The id is written low byte first: 1019 is 0x03FB and becomes FB 03.
    Bytes bytes = {uint8_t(id & 0xFF), uint8_t(id >> 8)};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

Bytes StringBytes(const std::string& text) {
    // The length counts the closing zero: "ab" becomes 03 00 61 62 00.
    const size_t length = text.size() + 1;
    Bytes bytes = {uint8_t(length & 0xFF), uint8_t(length >> 8)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// A gurl whose text is exactly `length` characters (139 to 219).
SGurl GurlOfLength(size_t length) {
    SGurl gurl = MakeEmptyGurl();
    std::memset(gurl.szAddress, 'a', 19);
    std::memset(gurl.szCommand, 'c', 39);
    gurl.nParamCount = 4;
    // The address takes 19 characters, a separator 1, the command 39, and three full pairs 40 each
    // with their separators; the last 2 are the fourth pair's separators. That is 181 fixed
    // characters, so a length of 199 leaves 18 to share out.
    size_t rest = length - (19 + 1 + 39 + 3 * 40) - 2;   // the fourth pair's key and value
    for (int i = 0; i < 4; ++i) {
        const size_t key = i < 3 ? 19 : rest / 2;
        // An odd remainder gives its extra character to the value: at length 200 the remaining 19
        // split into 9 and 10. At 219 both are 19, as long as those of the other pairs.
        const size_t value = i < 3 ? 19 : rest - rest / 2;
        std::memset(gurl.aParams[i].szKey, 'k', key);
        std::memset(gurl.aParams[i].szValue, 'v', value);
    }
    return gurl;
}

class ClientConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        // The base comes first because the logger and the broadcast used below belong to it.
        ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
        // The logger takes ownership through the smart pointer; the raw pointer is kept only so
        // that Logged can search the recorded lines.
        m_pRecorder = new qv_test::LogRecorder();
        GetLogger()->AddOutput(SmartPtr<QvLogOutput>(m_pRecorder));
        ASSERT_TRUE(m_device.Init(nullptr));
        QvEventBroadcast* broadcast = qvGetEngineBroadcast();
        broadcast->AddListener(&g_evConnectServer, &m_events, &EventLog::OnConnectServer);
        broadcast->AddListener(&g_evConnectFailed, &m_events, &EventLog::OnConnectFailed);
        broadcast->AddListener(&g_evDisconnectServer, &m_events, &EventLog::OnDisconnectServer);
        broadcast->AddListener(&g_evSystemCloseReason, &m_events, &EventLog::OnReason);
        g_setClientNetTest.SetSide(0);
        // Remote events are identified on the wire by this number, so it has to be set before a
        // test sends one.
        g_evClientNetUp.SetRemoteID(0x0102);
        m_pClient = std::make_unique<CGameClient>();
        m_pClient->SetNetEngine(&m_device);
        // Publishes the shared packet, the client and the script manager that the code under test
        // looks up globally.
        SetEntryObjects(&m_packet, m_pClient.get(), &m_scripts.Mgr());
    }
    void TearDown() override {
        // The globals are cleared before the client is destroyed, so none of them points to a dead
        // object. The client in turn goes before the network device it uses.
        SetEntryObjects(nullptr, nullptr, nullptr);
        m_pClient.reset();
        // Only a test that brought a world into being has one to remove here.
        if (CGameWorld* world = GetGameWorld()) {
            world->Shutdown();
            delete world;
            SetGameWorld(nullptr);
        }
        m_device.Shutdown();
        qvBaseShutdown();
    }
    // Serves the engine until done() holds (bounded: about two seconds of waiting).
    template <class Done>
    bool Pump(Done done) {
        for (int i = 0; i < 400; ++i) {
            // Each round serves the engine, tests the condition and then waits up to 5 ms of real
            // time; 400 rounds make the two seconds. The stepped clock stands still meanwhile, so
            // waiting here brings no time-out nearer.
            m_device.Update(0);
            if (done()) return true;
            m_device.Wait(5);
        }
        return false;
    }
    bool ConnectTo(LoopbackServer& server) {
        m_pClient->SetTargetServer("127.0.0.1", uint16_t(server.Port()));
        // Remembering the count makes this wait for a new acceptance even on a server used before.
        // Both ends must be ready, since the client can report its connection before the server
        // has recorded it.
        const int before = server.accepted;
        return m_pClient->Connect() &&
               Pump([&] { return m_pClient->IsConnected() && server.accepted > before; });
    }
    bool Logged(const std::string& text) const { return m_pRecorder->Contains(text); }

    StageTestScripts m_scripts;
    // The lambda reads g_now at each call, so a step made by a test takes effect at the engine's
    // next look at the clock.
    QV_NetDeviceStd m_device{[] { return g_now; }};
    QvMemPacket m_packet{64000, 2040};
    EventLog m_events;
    std::unique_ptr<CGameClient> m_pClient;
    qv_test::LogRecorder* m_pRecorder = nullptr;   // owned by the root logger
};

}  // namespace

TEST_F(ClientConnectionTest, SendsEventsAndGurlsAsMessages1016To1019) {
    CGameClient& client = *m_pClient;
    QV_NetClientStats stats;
    EXPECT_EQ(client.GetNetStats(stats).m_dwRoundTripMs, 0xFFFFFFFFu);
    EXPECT_EQ(stats.m_dwPacketsSent, 0u);
    // Without a socket both the plain send and the remote event must report failure rather than
    // queue anything.
    EXPECT_FALSE(client.Send(&m_packet));   // no connection yet
    EXPECT_FALSE(client.SendRemoteEvent(0, &g_evClientNetUp, int32_t(5)));

    LoopbackServer server;
    ASSERT_TRUE(server.Start(m_device));
    ASSERT_TRUE(ConnectTo(server));
    EXPECT_EQ(m_events.events, std::vector<std::string>{"ConnectServer"});
    EXPECT_TRUE(Logged("OnConnect ok\n"));

    EXPECT_TRUE(client.SendRemoteEvent(0, &g_evClientNetUp, int32_t(5)));
    CTestSystem system;
    // The 7 is the system's id; it shows up as the extra byte after the message id in the second
    // expected message.
    system.SetName("test", 7);
    CNetSysEventClient sender(&system);
    system.SetRemoteSender(&sender);
    EXPECT_TRUE(system.SendRemoteEvent(0, &g_evClientNetUp, int32_t(5)));
    // A game-system event for an explicit target sends nothing.
    EXPECT_FALSE(system.SendRemoteEvent(QvArgWord(1234), &g_evClientNetUp, int32_t(5)));

    // A gurl handed to the dispatcher reaches the client as its default handler.
    client.GetGhttpClient().SetDefaultHandler(&client);
    EXPECT_TRUE(client.GetGhttpClient().Go("task:locate?x=10&y=20"));
    // 199 characters plus the closing zero just fit the buffer, and 200 are one too many, so the
    // pair tests both sides of the limit.
    SGurl longest = GurlOfLength(199);
    SGurl tooLong = GurlOfLength(200);
    char check[256];
    // Besides checking the length, this leaves the formatted text in check, from which the
    // expected message is built below.
    ASSERT_EQ(std::strlen(longest.Format(check, sizeof check)), 199u);
    EXPECT_TRUE(client.SendEvent(&g_evgurl, static_cast<void*>(nullptr), static_cast<void*>(nullptr), &longest));
    // True here means that the event found its handler, not that anything was sent. The drop shows
    // in the log line and in the missing message.
    EXPECT_TRUE(client.SendEvent(&g_evgurl, static_cast<void*>(nullptr), static_cast<void*>(nullptr), &tooLong));
    EXPECT_TRUE(Logged("gurl request longer than 199 bytes: not sent"));
    // Messages arrive in order, so finding this one directly after the 199-character text proves
    // that the longer request was left out and is not merely late.
    EXPECT_TRUE(client.SendRemoteEvent(0, &g_evClientNetUp, int32_t(6)));   // the last one

    ASSERT_TRUE(Pump([&] { return server.messages.size() >= 5; }));
    const Bytes longText = StringBytes(check);
    // F8 03 is 1016 and F9 03 is 1017, low byte first. Then come the remote id as 02 01 and the
    // integer in four bytes; 1017 carries the system id 7 before them.
    const std::vector<Bytes> expected = {
        {0xF8, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00},
        {0xF9, 0x03, 0x07, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00},
        Message(1019, StringBytes("task:locate?x=10&y=20")),
        Message(1019, longText),
        {0xF8, 0x03, 0x02, 0x01, 0x06, 0x00, 0x00, 0x00},
    };
    EXPECT_EQ(server.messages, expected);
    EXPECT_GE(client.GetNetStats(stats).m_dwPacketsSent, 5u);
}

TEST_F(ClientConnectionTest, MessagesGoToTheCurrentStage) {
    CGameClient& client = *m_pClient;
    ASSERT_TRUE(client.CreateStage("gs_start", nullptr));
    client.SetStage("gs_start");
    ASSERT_NE(client.GetCurrentStage(), nullptr);
    LoopbackServer server;
    ASSERT_TRUE(server.Start(m_device));
    ASSERT_TRUE(ConnectTo(server));

    // The two bad messages go first. When the reason from message 3 has arrived, both have been
    // handled already, and the connection has plainly survived them.
    ASSERT_TRUE(server.SendToClient(Message(1002, {0x01})));   // another stage's message
    ASSERT_TRUE(server.SendToClient({0x03}));                  // no id: dropped
    ASSERT_TRUE(server.SendToClient(Message(3, StringBytes("server closes for maintenance"))));
    // Two events are expected: the connection itself and the close reason.
    ASSERT_TRUE(Pump([&] { return m_events.events.size() >= 2; }));
    EXPECT_EQ(m_events.events,
              (std::vector<std::string>{"ConnectServer", "SystemCloseReason server closes for maintenance"}));
    EXPECT_TRUE(Logged("CCmdChannel: channel '' : Unknow cmd = '1002'\n"));
}

TEST_F(ClientConnectionTest, ARedirectIsNeverUndoneByTheOldConnection) {
    CGameClient& client = *m_pClient;
    ASSERT_TRUE(client.CreateStage("gs_start", nullptr));
    client.SetStage("gs_start");
    LoopbackServer login, game;
    ASSERT_TRUE(login.Start(m_device));
    ASSERT_TRUE(game.Start(m_device));
    ASSERT_TRUE(ConnectTo(login));
    // The pointer stays usable after the redirect because the clock is not moved: the close delay
    // cannot run out, and the engine keeps the old socket until then.
    QV_NetClientTcp* old = client.GetSocket();

    // The redirect: one Connect closes the old connection and opens the new.
    client.SetTargetServer("127.0.0.1", uint16_t(game.Port()));
    ASSERT_TRUE(client.Connect());
    // Connect clears the flag at once, so the client does not pass for connected between the two
    // servers.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(old->IsClosing());
    ASSERT_TRUE(Pump([&] { return client.IsConnected() && game.accepted == 1; }));
    QV_NetClientTcp* current = client.GetSocket();
    ASSERT_NE(current, old);

    // The old socket's late reports: its disconnect, a connect result and a message.
    CNetNotify notify(client);
    notify.OnDisconnect(*old, 1);
    notify.OnConnect(*old, QV_NET_CONNECT_FAILED);
    QvMemPacket late;
    // Message 3 would raise a SystemCloseReason event if it were accepted, so its absence from the
    // event list shows that it was ignored.
    const Bytes reason = Message(3, StringBytes("from the old server"));
    ASSERT_TRUE(late.LoadData(reason.data(), int32_t(reason.size()), nullptr, 0));
    notify.OnReceive(*old, late);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetSocket(), current);
    // Exactly one event for each server: no disconnect, no failure and no close reason from the
    // old socket.
    EXPECT_EQ(m_events.events, (std::vector<std::string>{"ConnectServer", "ConnectServer"}));
    EXPECT_TRUE(Logged("OnDisconnect of a replaced connection ignored"));
    // Checks the sender as well as the flag: the event must reach the new server, and the old one
    // must have received nothing.
    EXPECT_TRUE(client.SendRemoteEvent(0, &g_evClientNetUp, int32_t(9)));
    ASSERT_TRUE(Pump([&] { return game.messages.size() == 1; }));
    EXPECT_TRUE(login.messages.empty());

    // The old connection goes once its close delay has passed.
    g_now += 101;
    ASSERT_TRUE(Pump([&] { return login.disconnected == 1; }));
    EXPECT_EQ(m_device.GetClientCount(), 1u);

    // The current connection's own disconnect is heard.
    game.connections.back()->Close(0);
    g_now += 1;
    ASSERT_TRUE(Pump([&] { return !client.IsConnected(); }));
    EXPECT_EQ(m_events.events.back(), "DisconnectServer");
    EXPECT_EQ(client.GetSocket(), nullptr);
    EXPECT_FALSE(client.SendRemoteEvent(0, &g_evClientNetUp, int32_t(9)));
    EXPECT_TRUE(Logged("OnDisconnect\n"));
}

TEST_F(ClientConnectionTest, TwoConnectsLeaveOneSocketAndDisconnectLeavesNone) {
    CGameClient& client = *m_pClient;
    LoopbackServer server;
    ASSERT_TRUE(server.Start(m_device));
    client.SetTargetServer("127.0.0.1", uint16_t(server.Port()));
    ASSERT_TRUE(client.Connect());
    QV_NetClientTcp* first = client.GetSocket();
    // The second call comes before the engine is served again, so the first attempt is replaced
    // while its result is still unreported.
    ASSERT_TRUE(client.Connect());
    EXPECT_TRUE(first->IsClosing());
    EXPECT_NE(client.GetSocket(), first);
    ASSERT_TRUE(Pump([&] { return client.IsConnected(); }));
    g_now += 101;
    m_device.Update(0);
    EXPECT_EQ(m_device.GetClientCount(), 1u);

    EXPECT_TRUE(client.Disconnect());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetSocket(), nullptr);
    EXPECT_FALSE(client.Send(&m_packet));
    QV_NetClientStats stats;
    EXPECT_EQ(client.GetNetStats(stats).m_dwRoundTripMs, 0xFFFFFFFFu);
    EXPECT_TRUE(client.Disconnect());   // twice: nothing more
    g_now += 101;
    // Whether the server ever accepted the replaced first attempt depends on timing, so the test
    // compares the two counts instead of expecting a fixed number.
    ASSERT_TRUE(Pump([&] { return server.disconnected == server.accepted && server.accepted >= 1; }));
    EXPECT_EQ(m_device.GetClientCount(), 0u);
    EXPECT_EQ(m_events.events, std::vector<std::string>{"ConnectServer"});   // no DisconnectServer for our own close
}

TEST_F(ClientConnectionTest, AFailedConnectLeavesNoConnection) {
    CGameClient& client = *m_pClient;
    int port = 0;
    {
        LoopbackServer gone;
        ASSERT_TRUE(gone.Start(m_device));
        // The port is taken from a server that is then closed, which gives a number on which
        // nothing should be listening.
        port = gone.Port();
        gone.m_pServer->Close(0);
        g_now += 1;
        m_device.Update(0);   // the server and its listener go
    }
    client.SetTargetServer("127.0.0.1", uint16_t(port));
    // A refusal may show at once, as false from Connect, or later through OnConnect. Only the
    // later path raises the event, but both must leave the client without a socket.
    if (client.Connect()) {
        ASSERT_TRUE(Pump([&] { return !m_events.events.empty(); }));
        EXPECT_EQ(m_events.events, std::vector<std::string>{"ConnectFailed 1"});
        EXPECT_TRUE(Logged("OnConnect failed\n"));
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetSocket(), nullptr);
    EXPECT_FALSE(client.Send(&m_packet));
}

TEST_F(ClientConnectionTest, AQuietConnectionIsKeptAlive) {
    CGameClient& client = *m_pClient;
    LoopbackServer server;
    ASSERT_TRUE(server.Start(m_device));
    ASSERT_TRUE(ConnectTo(server));
    // Two minutes without a message: the keep-alives hold the connection
    // past the 90-second silence limit on both sides.
    for (int step = 0; step < 4; ++step) {
        // Four steps make 120004 ms, well past the limit, while each alone stays below 90 seconds.
        // One single jump would exceed the limit before a keep-alive could be sent.
        g_now += 30001;
        // These rounds give the keep-alives real time to cross in both directions before the clock
        // jumps again.
        for (int round = 0; round < 20; ++round) {
            m_device.Update(0);
            m_device.Wait(2);
        }
    }
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(server.disconnected, 0);
    EXPECT_EQ(m_events.events, std::vector<std::string>{"ConnectServer"});
}
