// The list-server query against a list server on 127.0.0.1 built on the
// network engine's server side, on a stepped wall clock.
#include "gate_list.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage.h"
#include "game_world.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_net_client_tcp.h"
#include "qv_net_device.h"
#include "qv_net_server_tcp.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace qv_base;
using Bytes = std::vector<uint8_t>;

namespace {

// Moved by hand in the tests. Starting at 1000 puts it far beyond the first 20 second wait after
// stamp 0, so a new query connects on its first tick.
int64_t g_seconds = 1000;
// A plain function, since the query's clock type is a function pointer and cannot hold captures.
int64_t TestClock() { return g_seconds; }

// Answers each query with the reply it is given (none: stays silent).
struct ListServer final : QV_NetServerNotify {
    // Port 0 lets the system pick a free port; Port() gives the one chosen, and needs a successful
    // Start first.
    bool Start(QV_NetDeviceStd& device) {
        m_pServer = device.CreateServer(2);
        return m_pServer && m_pServer->Listen("127.0.0.1", 0, this);
    }
    int Port() const { return m_pServer->GetPort(); }
    void OnAccept(QV_NetServerTcp&, QV_NetClientTcp&) override { ++accepted; }
    void OnDisconnect(QV_NetServerTcp&, QV_NetClientTcp&, int) override { ++disconnected; }
    void OnReceive(QV_NetServerTcp&, QV_NetClientTcp& connection, QvMemPacket& packet) override {
        // Recorded before the reply is considered, so a silent server also shows what it was
        // asked.
        queries.emplace_back(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
        if (reply.empty()) return;
        QvMemPacket out;
        out.BeginWrite();
        out.WriteData(reply.data(), int32_t(reply.size()));
        connection.Send(out);
    }
    void OnError(QV_NetServerTcp&, QV_NetClientTcp&) override {}

    QV_NetServerTcp* m_pServer = nullptr;   // owned by the engine
    Bytes reply;
    std::vector<Bytes> queries;
    int accepted = 0;
    int disconnected = 0;
};

const Bytes GOOD_REPLY = {0x0C, 0x0A, 0x00, '1', '2', '7', '.', '0', '.', '0', '.', '1', 0x00, 0xB8, 0x22, 0x00};

class GateListTest : public testing::Test {
protected:
    // The engine must be up before the server can listen on it and before the client is given it.
    // The clock is set back because earlier tests in the same process may have moved it.
    void SetUp() override {
        ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
        m_pRecorder = new qv_test::LogRecorder();
        GetLogger()->AddOutput(SmartPtr<QvLogOutput>(m_pRecorder));
        ASSERT_TRUE(m_device.Init(nullptr));
        ASSERT_TRUE(m_server.Start(m_device));
        m_pClient = std::make_unique<CGameClient>();
        m_pClient->SetNetEngine(&m_device);
        m_pStage = std::make_unique<CGameStageStart>(m_pClient.get());
        m_pStage->SetGateClock(&TestClock);
        g_seconds = 1000;
    }
    // Takes things down against the order of their making: the stage before the client it points
    // at, both before the engine, and the base library last.
    void TearDown() override {
        m_pStage.reset();
        m_pClient.reset();
        m_device.Shutdown();
        qvBaseShutdown();
    }
    template <class Done>
    bool Pump(Done done) {
        for (int i = 0; i < 400; ++i) {
            m_device.Update(0);
            if (done()) return true;
            m_device.Wait(5);
        }
        return false;
    }

    // The engine gets a fixed time of its own, so moving g_seconds affects the query and not the
    // engine.
    QV_NetDeviceStd m_device{[] { return uint32_t(5000); }};
    ListServer m_server;
    std::unique_ptr<CGameClient> m_pClient;
    std::unique_ptr<CGameStageStart> m_pStage;
    qv_test::LogRecorder* m_pRecorder = nullptr;   // owned by the root logger
};

}  // namespace

TEST_F(GateListTest, AGoodReplyTakesTheClientToTheGateAndEndsTheQuery) {
    m_server.reply = GOOD_REPLY;
    CGetGateList query(&m_device, "127.0.0.1", m_server.Port(), m_pStage.get(), &TestClock);
    query.Tick();   // a new query arms on its first tick and connects
    ASSERT_TRUE(query.HasSocket());
    ASSERT_TRUE(Pump([&] { return query.IsDone(); }));
    // The braces make a list of one byte with the value 12, the query code 0C, and not twelve
    // bytes.
    EXPECT_EQ(m_server.queries, std::vector<Bytes>{Bytes{12}});
    EXPECT_EQ(m_pClient->GetTargetHost(), "127.0.0.1");
    EXPECT_EQ(m_pClient->GetTargetPort(), 8888);
    EXPECT_EQ(m_pStage->GetGateHost(), "127.0.0.1");
    EXPECT_FALSE(query.HasSocket());
    EXPECT_TRUE(m_pRecorder->Contains("Connect list server succeeded\n"));

    // Done: no further query, whatever the clock does.
    g_seconds += 1000;
    query.Tick();
    EXPECT_FALSE(query.HasSocket());
    // The condition never holds, so all rounds run and a stray second connection would have time
    // to be counted.
    Pump([] { return false; });
    EXPECT_EQ(m_server.accepted, 1);
}

TEST_F(GateListTest, AnUnreadableReplyIsStoredAndTheNextTryWaitsMoreThanTwentySeconds) {
    m_server.reply = GOOD_REPLY;
    // Only the leading code is changed from 0C to 0B, so the reader refuses the reply at its first
    // byte.
    m_server.reply[0] = 0x0B;
    CGetGateList query(&m_device, "127.0.0.1", m_server.Port(), m_pStage.get(), &TestClock);
    query.Tick();
    ASSERT_TRUE(Pump([&] { return !query.GetErrorText().empty(); }));
    EXPECT_EQ(query.GetErrorText(), "\xCA\xFD\xBE\xDD\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3");
    EXPECT_FALSE(query.IsArmed());
    EXPECT_FALSE(query.HasSocket());
    EXPECT_FALSE(query.IsDone());
    EXPECT_TRUE(m_pClient->GetTargetHost().empty());

    // The failure is stamped at 1000, so 1020 is still within the wait and 1021 is the first
    // second that tries again.
    g_seconds += CGetGateList::RETRY_WAIT_S;   // exactly 20 s: still waiting
    query.Tick();
    EXPECT_FALSE(query.HasSocket());
    g_seconds += 1;
    query.Tick();
    EXPECT_TRUE(query.HasSocket());
    // Having a socket only shows that a try began; the second accept shows that it reached the
    // server.
    ASSERT_TRUE(Pump([&] { return m_server.accepted == 2; }));
}

// The reply stays empty, so the server takes the query and never answers. The connection is kept
// at 1060 and closed at 1061.
TEST_F(GateListTest, ASilentListServerIsLeftAfterSixtySecondsAndTriedAgainAtOnce) {
    CGetGateList query(&m_device, "127.0.0.1", m_server.Port(), m_pStage.get(), &TestClock);
    query.Tick();
    ASSERT_TRUE(Pump([&] { return query.IsConnected() && !m_server.queries.empty(); }));
    g_seconds += CGetGateList::ANSWER_WAIT_S;
    query.Tick();
    EXPECT_TRUE(query.HasSocket());
    g_seconds += 1;
    query.Tick();   // closes
    EXPECT_FALSE(query.HasSocket());
    // Running out of time is not treated as a failure: the query stays armed, and the next tick
    // connects within the same second.
    EXPECT_TRUE(query.IsArmed());
    query.Tick();   // and connects again
    EXPECT_TRUE(query.HasSocket());
    ASSERT_TRUE(Pump([&] { return m_server.accepted == 2; }));
}

// A list server that is down refuses every connection: the query tries
// again after 1, 2, 4, 8, 16 and then 20 seconds, each try one log line.
TEST_F(GateListTest, ARefusingListServerIsTriedAgainAfterGrowingPauses) {
    // A port a list server listened on, released again (its engine stopped).
    int port = 0;
    {
        // Listening once and then stopping the engine yields a port number on which nobody
        // listens, so connections to it are refused.
        QV_NetDeviceStd other;
        ASSERT_TRUE(other.Init(nullptr));
        ListServer gone;
        ASSERT_TRUE(gone.Start(other));
        port = gone.Port();
        other.Shutdown();
    }
    // Drops the lines logged while that server ran, so the counts below cover the tries alone.
    m_pRecorder->Clear();
    CGetGateList query(&m_device, "127.0.0.1", port, m_pStage.get(), &TestClock);
    int tries = 0;
    // Makes one try: the tick must open a socket, and pumping goes on until the refusal makes the
    // query forget it. It returns false if the tick opened nothing.
    auto refused = [&] {
        query.Tick();
        if (!query.HasSocket()) return false;
        ++tries;
        return Pump([&] { return !query.HasSocket(); });
    };
    // The second 20 shows that the pause stays at its limit and does not go on doubling.
    const uint32_t waits[] = {1, 2, 4, 8, 16, 20, 20};
    for (const uint32_t wait : waits) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(refused());
        EXPECT_FALSE(query.IsArmed());
        EXPECT_EQ(query.GetRetryWait(), wait);
        // Frames go by: nothing is tried until the wait is over.
        for (int frame = 0; frame < 50; ++frame) query.Tick();
        // At exactly the wait nothing happens. The extra second added afterwards lets the tick at
        // the start of the next round connect.
        g_seconds += wait;
        query.Tick();
        EXPECT_FALSE(query.HasSocket());
        g_seconds += 1;
    }
    EXPECT_EQ(tries, int(std::size(waits)));
    // One line of the query a try (the network engine adds its own), and
    // nothing from the frames in between.
    const std::vector<std::string> lines = m_pRecorder->Messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Connect list server failed\n"), std::ssize(waits));
    // Seven tries must give a multiple of seven lines, at most three each; a line logged by a
    // waiting frame would upset this.
    EXPECT_EQ(lines.size() % std::size(waits), 0u) << m_pRecorder->Text("\n");
    EXPECT_LE(lines.size(), 3 * std::size(waits)) << m_pRecorder->Text("\n");
    // A refused connection does not go through Fail, so no error text is stored.
    EXPECT_TRUE(query.GetErrorText().empty());
}

// Enter makes a query while no gate is known, and Leave drops it. Once SetGate has given an
// address, Enter makes none and the client's target is that gate.
TEST_F(GateListTest, TheStageAsksOnlyWhileTheGateIsUnknown) {
    m_pStage->Enter();
    ASSERT_NE(m_pStage->GetGateQuery(), nullptr);
    m_pStage->Leave();
    EXPECT_EQ(m_pStage->GetGateQuery(), nullptr);
    m_pStage->SetGate("10.0.0.1", 7000);
    m_pStage->Enter();
    EXPECT_EQ(m_pStage->GetGateQuery(), nullptr);
    EXPECT_EQ(m_pClient->GetTargetHost(), "10.0.0.1");
    EXPECT_EQ(m_pClient->GetTargetPort(), 7000);
}
