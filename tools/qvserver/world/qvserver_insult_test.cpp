// A client on loopback while the scenario drags a wolf's corpse behind the
// user and lets it go: the client hears the binder command (122) for the
// corpse, first naming the user, then 0, and applies it to its copy of the
// corpse as its sync system does (the binder event the insult client shows).
#include "qvserver_app.h"
#include "qvserver_test_util.h"

#include "game_creature.h"
#include "game_test_fixture.h"
#include "gs_sync_commands.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <utility>
#include <vector>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

struct InsultLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_insult_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/insult.lua";
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        connection.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    // The server shares this process and its broadcast: only the client's copy counts.
    void OnBinder(CGameCreature* cre) {
        if (cre != nullptr && cre == watched) raised.push_back(cre->GetBinderId());
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> connection;
    std::vector<int32_t> raised;   // the binder of each "cre_set_binder" the client raised
    CGameCreature* watched = nullptr;
};

TEST_F(InsultLoopTest, TheCorpseIsDraggedByTheUserThenLetGo) {
    InWorld in = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), [this](const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(8));
    }, "ann", "secret", "Ann");
    ASSERT_NE(in.userId, 0) << printed;
    connection = std::move(in.client);
    CGameCreature corpse;   // the client's copy of the wolf, once it is known
    watched = &corpse;
    struct SListener : qv_base::QvObject {
        InsultLoopTest* test = nullptr;
        void On(CGameCreature* cre) { test->OnBinder(cre); }
    } listener;
    listener.test = this;
    ASSERT_NE(qv_base::qvGetEngineBroadcast(), nullptr);
    (void)qv_base::qvGetEngineBroadcast()->AddListener(&g_evcre_set_binder, &listener, &SListener::On);
    std::vector<std::pair<int32_t, int32_t>> binders;
    ASSERT_TRUE(PumpUntil(device, *server, [&] {
        while (!connection->messages.empty()) {
            Message m = std::move(connection->messages.front());
            connection->messages.pop_front();
            QvMemPacket packet = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            if (m.Id() != 1 || !GsSyncReadCommand(&packet, &system, &command) || command != GS_SYNC_CRE_SET_BINDER) continue;
            int32_t id = 0, binder = 0;
            EXPECT_TRUE(GsSyncReadIdInt(&packet, &id, &binder));
            binders.emplace_back(id, binder);
            corpse.SetId(id);
            corpse.SetBinder(binder);
        }
        return binders.size() >= 2;
    }, std::chrono::seconds(8))) << printed << logText;
    ASSERT_EQ(binders.size(), 2u) << printed;
    EXPECT_EQ(binders[0].second, in.userId);
    EXPECT_EQ(binders[1], std::make_pair(binders[0].first, 0));
    EXPECT_EQ(raised, (std::vector<int32_t>{in.userId, 0}));
    EXPECT_EQ(printed.find("error"), std::string::npos) << printed;
    EXPECT_EQ(logText.find("insult.lua"), std::string::npos) << logText;
}

}  // namespace
