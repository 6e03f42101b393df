// The misc and demo clients' side of the scripted server: a new role's first
// entry names its actor row to the client's misc system, a demo preset
// change is answered to the demo system with the preset's party, a point
// request moves the user, and requests outside the tables are refused.
#include "qvserver_app.h"
#include "qvserver_demo.h"
#include "qvserver_items.h"
#include "qvserver_test_util.h"

#include "qv_declarations.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

using namespace qvserver_test;

namespace {

struct DemoServerTest : ::testing::Test {
    void SetUp() override {
        systems = std::make_unique<CQvServerSystems>();
        ASSERT_TRUE(qvDeclareAll());
        dir = std::filesystem::temp_directory_path() / ("qvserver_demo_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.itemDataDir = QV_DATA_DIR;
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        demo.Init(QV_DATA_DIR, error);
        ASSERT_NE(demo.GetMiscSystemId(), 0) << error;
        ASSERT_NE(demo.GetDemoSystemId(), 0) << error;
    }
    void TearDown() override {
        server.reset();
        device.Update(0);
        device.Shutdown();
        systems.reset();
        std::filesystem::remove_all(dir);
    }
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            device.Update(0);
            server->Update();
            device.Wait(2);
        }
        return true;
    }
    Pump Pumping() {
        return [this](const std::function<bool()>& done) { return Until(done); };
    }
    // The next 1014 to the system carrying the event: its bytes after the event id.
    std::optional<Bytes> NextSysEvent(RoadClient& client, uint8_t system, const qv_base::QvEventDef& event) {
        const uint16_t id = event.GetRemoteID();
        std::optional<Message> m = qvserver_test::NextOf(
            client,
            [&](const Message& m) {
                return m.Id() == 1014 && m.bytes.size() >= 5 && m.bytes[2] == system && (m.bytes[3] | m.bytes[4] << 8) == id;
            },
            Pumping());
        if (!m) return std::nullopt;
        return Bytes(m->bytes.begin() + 5, m->bytes.end());
    }
    void SendDemo(RoadClient& client, const qv_base::QvEventDef& event, std::vector<int32_t> args) {
        Out out;
        out.U16(1017).U8(demo.GetDemoSystemId()).U16(event.GetRemoteID());
        for (int32_t a : args) out.U32(uint32_t(a));
        ASSERT_TRUE(client.Send(out));
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::string printed;
    CQvDemo demo;   // the same data read here: the systems' numbers and the presets
};

TEST_F(DemoServerTest, ANewRoleHearsItsActorRowAndAPresetChangeIsAnswered) {
    InWorld hero = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "hero", "secret",
                             "Newborn", 2, 1);
    ASSERT_NE(hero.userId, 0) << printed;
    std::optional<Bytes> born = NextSysEvent(*hero.client, demo.GetMiscSystemId(), g_evs2c_user_born);
    ASSERT_TRUE(born) << printed;
    EXPECT_EQ(*born, (Bytes{5, 0, 0, 0}));   // school 2, sex 1: the sixth row

    ASSERT_GE(demo.GetPresets().size(), 2u);
    SendDemo(*hero.client, g_evc2s_change_user, {9});   // no such preset: refused, nothing comes
    SendDemo(*hero.client, g_evc2s_change_user, {1});
    std::optional<Bytes> changed = NextSysEvent(*hero.client, demo.GetDemoSystemId(), g_evs2c_change_user);
    ASSERT_TRUE(changed) << printed;
    EXPECT_EQ(*changed, Bytes{uint8_t(demo.GetPresets()[1].party)});
    EXPECT_NE(printed.find("asks for demo preset 9 of 3"), std::string::npos) << printed;

    // A jump to the second point: the client hears its new place (110).
    const CQvDemo::SPoint point = demo.GetPoints()[1];
    SendDemo(*hero.client, g_evc2s_change_point, {point.x, point.y});
    ASSERT_TRUE(qvserver_test::NextOf(*hero.client, [](const Message& m) { return m.Id() == 110; }, Pumping()))
        << printed;
    // The first preset's second dress: three items worn, each heard by the item system; then its level.
    const CQvDemo::SPreset& first = demo.GetPresets()[0];
    ASSERT_GE(first.dress.size(), 2u);
    SendDemo(*hero.client, g_evc2s_change_dress, {first.dress[1], first.glove[1], first.shoes[1]});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(NextSysEvent(*hero.client, QVS_ITEM_SYSTEM_ID, g_evdaz_equipment_equiped)) << i << printed;
    SendDemo(*hero.client, g_evc2s_change_dress_level, {});
    ASSERT_TRUE(NextSysEvent(*hero.client, QVS_ITEM_SYSTEM_ID, g_evdaz_equipment_equiped)) << printed;
    SendDemo(*hero.client, g_evc2s_change_weapon, {2001});   // a potion: no preset's weapon
    SendDemo(*hero.client, g_evc2s_change_weapon_level, {});   // no weapon put on yet
    SendDemo(*hero.client, g_evc2s_change_point, {1, 2});
    ASSERT_TRUE(Until([&] { return printed.find("no demo point") != std::string::npos; })) << printed;
    EXPECT_NE(printed.find("asks for a weapon of no demo preset"), std::string::npos) << printed;
    EXPECT_NE(printed.find("asks for a level of nothing a demo request put on"), std::string::npos) << printed;
    EXPECT_TRUE(hero.client->IsConnected());
}

}  // namespace
