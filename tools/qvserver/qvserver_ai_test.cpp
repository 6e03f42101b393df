// The NPC AI in the scripted server's world, seen by a client of the tests'
// own kind: a wolf of the sample's rebirth rows that the scenario puts beside
// an entering user attacks it (the damage lists of the skill system reach the
// client), and goes home once the user has led it beyond its control range.
#include "qvserver_ai.h"
#include "qvserver_app.h"
#include "qvserver_test_util.h"
#include "qvserver_world.h"

#include "gs_npc.h"
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_sys.h"
#include "res_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

constexpr int32_t WOLF_ROW = 44;   // the sample's monster: view 300, control 600, attack range 40

struct NpcAiWorldTest : ::testing::Test {
    void SetUp() override {
        systems = std::make_unique<CQvServerSystems>();
        ASSERT_TRUE(qvDeclareAll());
        static_cast<void>(&CGameNpc::s_classType);
        dir = std::filesystem::temp_directory_path() / ("qvserver_ai_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.itemDataDir = QV_DATA_DIR;
        ASSERT_TRUE(device.Init(nullptr));
        device.SetTickFunction([this] { return qvSysTickMs() + skew; });
    }
    void TearDown() override {
        server.reset();
        device.Update(0);
        device.Shutdown();
        systems.reset();
        std::filesystem::remove_all(dir);
    }
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            device.Update(0);
            server->Update();
            device.Wait(1);
        }
        return true;
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::string printed;
    uint32_t skew = 0;
};

TEST_F(NpcAiWorldTest, AWolfAttacksAUserNearbyAndGoesHomeWhenLedAway) {
    options.scenarioFile = (dir / "wolf.lua").string();
    std::ofstream(options.scenarioFile) << "function OnEnter(user, x, y)\n"
                                           "    npc_ai(true)\n"
                                           "    spawn_rebirth(" << WOLF_ROW << ", x + 100, y, 0)\n"
                                           "end\n";
    server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
    std::string error;
    ASSERT_TRUE(server->Start(options, error)) << error;
    InWorld hero = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(),
                             [this](const std::function<bool()>& done) { return Until(done); }, "hero", "secret",
                             "Blade");
    ASSERT_NE(hero.userId, 0) << printed;
    std::vector<int32_t> driven;
    ASSERT_TRUE(Until([&] {
        driven = CQvNpcAi::DrivenIds();
        return !driven.empty();
    }));
    const int32_t wolf = driven[0];
    std::string state;
    float homeX = 0, homeY = 0;
    ASSERT_TRUE(CQvNpcAi::Peek(wolf, state, homeX, homeY));

    // The first blow: a damage list of the skill system whose attacker is the wolf.
    auto blowOf = [wolf](const Message& m) {
        if (m.Id() != 1 || m.bytes.size() < 9 || m.bytes[2] != QVS_SKILL_SYSTEM_ID) return false;
        const uint16_t command = uint16_t(m.bytes[3] | m.bytes[4] << 8);
        const uint32_t attacker = uint32_t(m.bytes[5]) | uint32_t(m.bytes[6]) << 8 | uint32_t(m.bytes[7]) << 16 |
                                  uint32_t(m.bytes[8]) << 24;
        return command == QVS_SKILL_DAMAGE_LIST && attacker == uint32_t(wolf);
    };
    std::optional<uint32_t> idleAt, combatAt;
    ASSERT_TRUE(Until([&] {
        skew += 50;
        float px = 0, py = 0;
        if (CQvNpcAi::Peek(wolf, state, px, py)) {
            if (!idleAt && state == "Idle") idleAt = skew;
            if (!combatAt && state == "Combat") combatAt = skew;
        }
        while (!hero.client->messages.empty()) {
            const bool blow = blowOf(hero.client->messages.front());
            hero.client->messages.pop_front();
            if (blow) return true;
        }
        return false;
    })) << printed;
    // From Idle: the tick that finds the user asks for Combat, and the next
    // one (500 ms of the server's clock later) fights: it closes in on the
    // user (100 units away, beyond the attack range of 40) and strikes once
    // the walk has brought it within reach, a tick or two later.
    ASSERT_TRUE(idleAt);
    ASSERT_TRUE(combatAt);
    EXPECT_LE(*combatAt - *idleAt, 600u);
    EXPECT_LE(skew - *idleAt, 2100u);

    // The user walks 1,500 units west: the wolf follows to its leash, then goes home.
    float x = 0, y = 0;
    ASSERT_TRUE(CQvNpcAi::Peek(wolf, state, x, y));
    hero.client->Send(Out().U16(1016).U16(uint16_t(g_evuser_move_to.GetRemoteID())).F32(x - 1600).F32(y).U8(1));
    bool returned = false;
    ASSERT_TRUE(Until([&] {
        skew += 100;
        hero.client->messages.clear();
        if (!CQvNpcAi::Peek(wolf, state, x, y)) return false;
        if (state == "Return") returned = true;
        return returned && state == "Idle";
    })) << state << " at " << x << ", " << y;
    EXPECT_LT(std::hypot(x - homeX, y - homeY), 30.0f);
}

}  // namespace
