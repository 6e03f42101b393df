// A client on loopback hears a scenario's city war: command 1501 with the
// city, read by the war information record, command 1504 with one known and
// active area, and the window's event, each for the client's "war" system.
#include "qvserver_app.h"
#include "qvserver_test_util.h"
#include "qvserver_war.h"

#include "game_test_fixture.h"
#include "gs_sync_formats.h"
#include "gs_war.h"
#include "qv_decl_shared_events.h"
#include "qv_event_queue.h"

#include <gtest/gtest.h>

#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// Runs a server with the city war scenario and one client on the same device, in a temporary
// folder of its own. The tests read what the client received, message by message.
struct WarLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        // The random suffix keeps test runs at the same time out of each other's folder.
        dir = std::filesystem::temp_directory_path() / ("qvserver_war_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/city_war.lua";
        ASSERT_TRUE(device.Init(nullptr));
        // The server's lines are gathered from its construction on, so that failures can show them
        // and the test can search them at its end.
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        // The client and the server go before the device they use is shut down, and the folder
        // goes once the server is gone.
        ann.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return PumpUntil(device, *server, done, std::chrono::seconds(8)); };
    }
    // The next message of the war system (a command or an event).
    std::optional<Message> NextWar(uint16_t id) {
        // Byte 2, behind the two-byte message id, holds the system's id; the size check keeps the
        // read inside a shorter message.
        return NextOf(*ann, [id](const Message& m) {
            return m.Id() == id && m.bytes.size() > 2 && m.bytes[2] == QVS_WAR_SYSTEM_ID;
        }, Pumping());
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> ann;
};

TEST_F(WarLoopTest, AScenarioCityWarSendsTheCityOneActiveAreaAndOpensTheWindow) {
    ann = EnterKeepingEntry(device, *server, Pumping(), "ann", "Ann");
    ASSERT_NE(ann, nullptr) << printed;
    std::optional<Message> info = NextWar(1);
    ASSERT_TRUE(info) << printed;
    QvMemPacket in = info->Reader();
    uint8_t system = 0;
    uint16_t command = 0;
    // Takes the system and the command off the front, which leaves the reader at the payload for
    // the record's own Read.
    ASSERT_TRUE(GsSyncReadCommand(&in, &system, &command));
    EXPECT_EQ(command, QVS_WAR_AREA_INFO);
    CGameSystemWar::SWarAreaInfo read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.strCityName, "Lake city");
    EXPECT_EQ(read.strMasterGuildName, "Reeds");
    ASSERT_EQ(read.vecDefenders.size(), 1u);
    // The city's holder is also its one defender, so both carry the same guild id.
    EXPECT_EQ(read.vecDefenders[0].llId, read.llMasterGuildId);
    EXPECT_EQ(read.anTime[0], 0);   // a full hour
    EXPECT_EQ(read.anTime[1], 0);

    // Both commands travel under message id 1, so this second read relies on CityWar sending the
    // record before the list.
    std::optional<Message> list = NextWar(1);
    ASSERT_TRUE(list) << printed;
    QvMemPacket areas = list->Reader();
    uint32_t known = 0, active = 0;
    int32_t knownId = 0, activeId = 0;
    ASSERT_TRUE(GsSyncReadCommand(&areas, &system, &command));
    EXPECT_EQ(command, QVS_WAR_AREA_LIST);
    // The order mirrors CityWar's writes: a count and its ids for the known areas, then the same
    // for the active ones.
    ASSERT_TRUE(areas.ReadValue(known) && areas.ReadValue(knownId) && areas.ReadValue(active) &&
                areas.ReadValue(activeId));
    EXPECT_EQ(known, 1u);
    EXPECT_EQ(knownId, 7);
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(activeId, 7);

    std::optional<Message> show = NextWar(1014);
    ASSERT_TRUE(show) << printed;
    // The event's index follows the system byte, low byte first: bytes 02 01 make 0x0102.
    const uint16_t index = uint16_t(show->bytes[3] | show->bytes[4] << 8);
    qv_base::QvEventSet* set = GetServerClientEventSet();
    // The lookup needs side 0 of the shared event set. Side 1 is put back before the next
    // assertion, which could otherwise leave the test with the side changed.
    set->SetSide(0);
    const qv_base::QvEventDef* def = set->GetEvent(index);
    set->SetSide(1);
    ASSERT_NE(def, nullptr);
    // Comparing addresses proves that the index names this very event definition.
    EXPECT_EQ(def, &g_evQV_S2C_WarAreaInfoShow);
    EXPECT_EQ(printed.find("scenario"), std::string::npos) << printed;
}

}  // namespace
