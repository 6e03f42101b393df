// Two hundred scripted clients on loopback, on a network engine of their
// own: each logs in, makes its role, enters the world and walks; the server
// lets every one in, hears their moves and keeps them all. (How fast it does
// so is measured by bench/bench_server.cpp, not here.)
#include "qvserver_app.h"
#include "qvserver_walker.h"

#include "gs_npc.h"
#include "qv_declarations.h"
#include "qv_md5.h"
#include "qv_net_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

constexpr int WALKERS = 200;
constexpr uint32_t MOVES_EACH = 5;

TEST(QvServerLoad, TwoHundredWalkersEnterTheWorldAndWalk) {
    CQvServerSystems systems;
    ASSERT_TRUE(qvDeclareAll());
    static_cast<void>(&CGameNpc::s_classType);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("qvserver_load_test_" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream accounts(dir / "accounts.txt");
        for (int i = 0; i < WALKERS; ++i) {
            QvDigest digest{};
            const std::string password = "pw" + std::to_string(i);
            qv_base::qvMD5Buffer(password.data(), password.size(), digest.data());
            accounts << "walker" << i << " " << qvDigestHex(digest) << " -\n";
        }
    }
    QvServerOptions options;
    options.accountsFile = (dir / "accounts.txt").string();
    options.rolesFile = (dir / "roles.txt").string();
    options.scenarioFile = std::string(QV_DATA_DIR) + "/server/sample_scenario.lua";
    QV_NetDeviceStd serverDevice;
    QV_NetDeviceStd clientDevice;
    ASSERT_TRUE(serverDevice.Init(nullptr));
    ASSERT_TRUE(clientDevice.Init(nullptr));
    {
        CQvServer server(serverDevice, [](const std::string&) {});
        std::string error;
        ASSERT_TRUE(server.Start(options, error)) << error;
        std::vector<std::unique_ptr<CQvRoadWalker>> walkers;
        // Clients arrive a few per loop, as real ones do (a crowd arriving
        // at once is qvserver_crowd_test.cpp's).
        auto arrive = [&] {
            for (int k = 0; k < 2 && walkers.size() < size_t(WALKERS); ++k) {
                const std::string n = std::to_string(walkers.size());
                walkers.push_back(std::make_unique<CQvRoadWalker>(clientDevice, "walker" + n, "pw" + n, "Walker" + n));
                EXPECT_TRUE(walkers.back()->Start("127.0.0.1", server.GetLoginPort()));
            }
        };
        auto done = [&] {
            if (walkers.size() < size_t(WALKERS)) return false;
            for (const auto& walker : walkers) {
                if (walker->GetState() == EQvWalkerState::Failed) return true;
                if (walker->GetMovesSent() < MOVES_EACH) return false;
            }
            return true;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < end) {
            arrive();
            serverDevice.Update(0);
            server.Update();
            clientDevice.Update(0);
            const uint32_t now = clientDevice.GetTickMs();
            for (const auto& walker : walkers) walker->Step(now, 20);
            serverDevice.Wait(1);
        }
        ASSERT_EQ(walkers.size(), size_t(WALKERS));
        for (int i = 0; i < WALKERS; ++i) {
            ASSERT_NE(walkers[i]->GetState(), EQvWalkerState::Failed) << i << ": " << walkers[i]->GetFailure();
            EXPECT_GE(walkers[i]->GetMovesSent(), MOVES_EACH) << i;
        }
        EXPECT_EQ(server.GetStats().m_dwEntered, uint32_t(WALKERS));
        EXPECT_EQ(server.GetStats().m_dwBadMessages, 0u);
        // Their moves reached the server: a few more rounds, and nobody was dropped.
        for (int round = 0; round < 20; ++round) {
            serverDevice.Update(0);
            server.Update();
            clientDevice.Update(0);
        }
        EXPECT_EQ(server.GetConnectionCount(), size_t(WALKERS));
        for (const auto& walker : walkers) walker->Close();
        clientDevice.Update(0);
    }
    serverDevice.Update(0);
    clientDevice.Shutdown();
    serverDevice.Shutdown();
    std::filesystem::remove_all(dir);
}

}  // namespace
