// A crowd at the scripted server: three hundred clients that connect at once
// are all served by the list server, and clients that connect and say nothing
// are closed after the silent limit while another logs in beside them. The
// server runs on a clock the test steps; the clients on one engine of their own.
#include "qvserver_app.h"
#include "qvserver_test_util.h"

#include "qv_declarations.h"
#include "qv_net_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

using namespace qvserver_test;

namespace {

struct CrowdTest : ::testing::Test {
    void SetUp() override {
        systems = std::make_unique<CQvServerSystems>();
        ASSERT_TRUE(qvDeclareAll());
        dir = std::filesystem::temp_directory_path() / ("qvserver_crowd_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        ASSERT_TRUE(serverDevice.Init(nullptr));
        ASSERT_TRUE(clientDevice.Init(nullptr));
    }
    void TearDown() override {
        server.reset();
        serverDevice.Update(0);
        clientDevice.Update(0);
        clientDevice.Shutdown();
        serverDevice.Shutdown();
        systems.reset();
        std::filesystem::remove_all(dir);
    }
    void Start() {
        server = std::make_unique<CQvServer>(serverDevice, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    // Turns server and clients until done() holds; false after ten seconds.
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Turn();
        }
        return true;
    }
    void Turn() {
        serverDevice.Update(0);
        server->Update();
        clientDevice.Update(0);
        serverDevice.Wait(1);
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    uint32_t now = 1000000;   // the server's clock, stepped by the test
    QV_NetDeviceStd serverDevice{[this] { return now; }};
    QV_NetDeviceStd clientDevice;
    std::unique_ptr<CQvServer> server;
    std::string printed;
};

TEST_F(CrowdTest, ThreeHundredClientsConnectingAtOnceAllGetTheListAnswer) {
    constexpr size_t CLIENTS = 300;
    Start();
    // Every connect is under way before the server turns once: with a short
    // listen queue most of them would be left to retry for seconds.
    std::vector<std::unique_ptr<RoadClient>> clients;
    for (size_t i = 0; i < CLIENTS; ++i) {
        clients.push_back(std::make_unique<RoadClient>(clientDevice));
        ASSERT_TRUE(clients.back()->Open(server->GetListPort())) << i;
    }
    std::vector<bool> asked(CLIENTS, false);
    const bool allDone = Until([&] {
        bool done = true;
        for (size_t i = 0; i < CLIENTS; ++i) {
            RoadClient& client = *clients[i];
            if (!asked[i] && client.IsConnected()) asked[i] = client.Send(Out().U8(12));
            done = done && (!client.messages.empty() || client.IsDisconnected());
        }
        return done;
    });
    const Bytes answer = Out().U8(12).Str("127.0.0.1").U16(uint16_t(server->GetLoginPort())).U8(0).bytes;
    const auto served = std::count_if(clients.begin(), clients.end(), [&](const auto& client) {
        return !client->messages.empty() && client->messages.front().bytes == answer;
    });
    EXPECT_TRUE(allDone);
    EXPECT_EQ(size_t(served), CLIENTS);
    EXPECT_EQ(server->GetStats().m_dwBadMessages, 0u);
}

TEST_F(CrowdTest, SilentClientsAreClosedAfterTheirLimitWhileAnotherLogsIn) {
    options.silentMs = 3000;
    Start();
    RoadClient honest(clientDevice);
    std::vector<std::unique_ptr<RoadClient>> silent;
    for (int port : {server->GetListPort(), server->GetLoginPort(), server->GetGamePort()}) {
        silent.push_back(std::make_unique<RoadClient>(clientDevice));
        ASSERT_TRUE(silent.back()->Open(port));
    }
    ASSERT_TRUE(honest.Open(server->GetLoginPort()));
    ASSERT_TRUE(Until([&] {
        return std::all_of(silent.begin(), silent.end(), [](const auto& c) { return c->IsConnected(); });
    }));
    auto until = [this](const std::function<bool()>& done) { return Until(done); };
    const std::optional<Message> start = NextOf(honest, [](const Message& m) { return m.Id() == 5005; }, until);
    ASSERT_TRUE(start && start->bytes.size() == 20);
    ASSERT_TRUE(honest.Send(LoginMessage(start->bytes.data() + 4, "hero", "secret")));
    const std::optional<Message> reply = NextOf(honest, [](const Message& m) { return m.Id() == 5001; }, until);
    ASSERT_TRUE(reply && reply->bytes.size() >= 3);
    EXPECT_EQ(reply->bytes[2], 0);

    // At the limit they are still there; a millisecond later they are gone.
    now += 3000;
    for (int turn = 0; turn < 10; ++turn) Turn();
    EXPECT_TRUE(std::none_of(silent.begin(), silent.end(), [](const auto& c) { return c->IsDisconnected(); }));
    now += 1;
    EXPECT_TRUE(Until([&] {
        return std::all_of(silent.begin(), silent.end(), [](const auto& c) { return c->IsDisconnected(); });
    }));

    // The one that spoke goes on to the redirect, well past the limit.
    now += 30000;
    ASSERT_TRUE(honest.Send(Out().U16(5004).U32(1).U32(1)));
    EXPECT_TRUE(NextOf(honest, [](const Message& m) { return m.Id() == 5004; }, until));
    EXPECT_FALSE(honest.IsDisconnected());
    EXPECT_EQ(server->GetStats().m_dwLogins, 1u);
    EXPECT_EQ(server->GetStats().m_dwSilentClosed, 3u);
    for (const char* role : {"list", "login", "game"}) {
        EXPECT_NE(printed.find(std::string("warning: ") + role +
                               " server: a connection sent no message within 3000 ms of connecting; closed\n"),
                  std::string::npos)
            << printed;
    }
    EXPECT_EQ(server->GetStats().m_dwIdleClosed, 0u);
}

}  // namespace
