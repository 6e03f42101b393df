// The NPC AI in the scripted server's world, seen by a client of the tests'
// own kind: a monster of the sample's rebirth rows that the scenario puts 100
// units from an entering user attacks it (the damage lists of the skill
// system reach the client), and goes home once the user has led it beyond its
// control range.
#include "qvserver_ai.h"
#include "qvserver_app.h"
#include "qvserver_chat.h"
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

#include <algorithm>
#include <chrono>
#include <deque>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The sample's spearman: a monster of view 300, control 600 and attack range 120.
constexpr int32_t SPEARMAN_ROW = 53;
// The sample's guard, who calls out at each point of his round, and the wolf,
// which howls at half and at a fifth of its health (1,500 hit points).
constexpr int32_t GUARD_ROW = 41;
constexpr int32_t WOLF_ROW = 44;

// The system chat lines of the messages, as "channel text".
std::vector<std::string> SystemLines(std::deque<Message>& messages) {
    std::vector<std::string> lines;
    while (!messages.empty()) {
        const Message m = messages.front();
        messages.pop_front();
        if (m.Id() != 1014) continue;
        QvMemPacket in = m.Reader();
        uint8_t system = 0, channel = 0;
        uint16_t index = 0;
        const char* text = nullptr;
        in.ReadValue(system);
        in.ReadValue(index);
        if (system != QVS_CHAT_SYSTEM_ID || index != uint16_t(g_evs2c_system_chat.GetRemoteID())) continue;
        in.ReadValue(channel);
        in.ReadString(text);
        lines.push_back(std::to_string(channel) + " " + (text ? text : ""));
    }
    return lines;
}

std::string SampleText(const char* name) {
    std::ifstream in(std::string(QV_DATA_DIR) + "/local/common/talk/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
constexpr uint32_t AI_TICK_MS = 500;   // the sample ini's tick interval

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
        // The server's clock moves only when a test moves it, so the AI ticks
        // exactly when a test says.
        const uint32_t base = qvSysTickMs();
        device.SetTickFunction([this, base] { return base + skew; });
    }
    void TearDown() override {
        server.reset();
        device.Update(0);
        device.Shutdown();
        systems.reset();
        std::filesystem::remove_all(dir);
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(10), 1);
    }
    // The server's clock one AI tick on, then the traffic of that tick
    // delivered (the loopback needs a few rounds; the clock stands meanwhile).
    // True when `seen` found what it looks for.
    bool NextTick(const std::function<bool()>& seen) {
        skew += AI_TICK_MS;
        for (int round = 0; round < 50; ++round) {
            device.Update(0);
            server->Update();
            if (seen()) return true;
            device.Wait(1);
        }
        return false;
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::string printed;
    uint32_t skew = 0;
};

TEST_F(NpcAiWorldTest, AMonsterAttacksAUserInViewWithinTwoTicksAndGoesHomeWhenLedAway) {
    options.scenarioFile = (dir / "spearman.lua").string();
    std::ofstream(options.scenarioFile) << "function OnEnter(user, x, y)\n"
                                           "    npc_ai(true)\n"
                                           "    spawn_rebirth(" << SPEARMAN_ROW << ", x + 100, y, 0)\n"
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
    const int32_t monster = driven[0];
    std::string state;
    float homeX = 0, homeY = 0;
    ASSERT_TRUE(CQvNpcAi::Peek(monster, state, homeX, homeY));
    ASSERT_EQ(state, "init") << "the AI looked around before the test counts its ticks";

    // The first blow: a damage list of the skill system whose attacker is the monster.
    auto blowOf = [monster](const Message& m) {
        if (m.Id() != 1 || m.bytes.size() < 9 || m.bytes[2] != QVS_SKILL_SYSTEM_ID) return false;
        const uint16_t command = uint16_t(m.bytes[3] | m.bytes[4] << 8);
        const uint32_t attacker = uint32_t(m.bytes[5]) | uint32_t(m.bytes[6]) << 8 | uint32_t(m.bytes[7]) << 16 |
                                  uint32_t(m.bytes[8]) << 24;
        return command == QVS_SKILL_DAMAGE_LIST && attacker == uint32_t(monster);
    };
    auto blowArrived = [&] {
        bool blow = false;
        while (!hero.client->messages.empty()) {
            blow = blow || blowOf(hero.client->messages.front());
            hero.client->messages.pop_front();
        }
        return blow;
    };
    // Tick by tick from its first look around (the tick that enters Idle, the
    // one after the AI's init tick): that tick sees the user 100 away and asks
    // for Combat; the next one fights, and the user is within its reach.
    int lookTick = 0, blowTick = 0;
    for (int tick = 1; tick <= 6 && blowTick == 0; ++tick) {
        const bool blow = NextTick(blowArrived);
        float x = 0, y = 0;
        ASSERT_TRUE(CQvNpcAi::Peek(monster, state, x, y));
        if (lookTick == 0 && state == "Idle") lookTick = tick;
        if (blow) blowTick = tick;
    }
    ASSERT_NE(lookTick, 0) << printed;
    ASSERT_NE(blowTick, 0) << "no blow within six ticks; " << printed;
    EXPECT_LE(blowTick - lookTick + 1, 2) << "the user was hit on the AI's tick " << blowTick - lookTick + 1
                                          << " after it came into view";

    // The user walks 1,600 units west: the monster follows to its leash, then goes home.
    float x = 0, y = 0;
    ASSERT_TRUE(CQvNpcAi::Peek(monster, state, x, y));
    EXPECT_LT(std::hypot(x - homeX, y - homeY), 1.0f) << "it struck from where it stood";
    hero.client->Send(Out().U16(1016).U16(uint16_t(g_evuser_move_to.GetRemoteID())).F32(x - 1600).F32(y).U8(1));
    bool returned = false;
    ASSERT_TRUE(Until([&] {
        skew += 100;
        hero.client->messages.clear();
        if (!CQvNpcAi::Peek(monster, state, x, y)) return false;
        if (state == "Return") returned = true;
        return returned && state == "Idle";
    })) << state << " at " << x << ", " << y;
    EXPECT_LT(std::hypot(x - homeX, y - homeY), 30.0f);
}

// The sample AI script through the game's script functions: the wolf's
// howls reach the user standing by while a hunter hits it, once at half
// health and once at a fifth, and the guard's call on his round reaches the
// user too.
TEST_F(NpcAiWorldTest, TheSampleScriptsLinesReachTheClientsChat) {
    options.scenarioFile = (dir / "script.lua").string();
    std::ofstream(options.scenarioFile) << "function OnEnter(user, x, y)\n"
                                           "    npc_ai(true)\n"
                                           "    local wolf = spawn_rebirth(" << WOLF_ROW << ", x + 60, y, 0)\n"
                                           "    local hunter = spawn('hunter', x + 60, y + 40, 10, 0)\n"
                                           "    hit(hunter, wolf, 0, 700)\n"
                                           "    hit(hunter, wolf, 0, 100)\n"
                                           "    hit(hunter, wolf, 0, 450)\n"
                                           "    hit(hunter, wolf, 0, 50)\n"
                                           "    kill(wolf, hunter)\n"
                                           "    spawn_rebirth(" << GUARD_ROW << ", x - 60, y - 60, 0)\n"
                                           "end\n";
    server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
    std::string error;
    ASSERT_TRUE(server->Start(options, error)) << error;
    InWorld hero = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(),
                             [this](const std::function<bool()>& done) { return Until(done); }, "hero", "secret",
                             "Blade");
    ASSERT_NE(hero.userId, 0) << printed;
    const std::string half = "11 " + SampleText("wolf_half.txt");
    const std::string fifth = "11 " + SampleText("wolf_fifth.txt");
    const std::string guard = "11 " + SampleText("guard_round.txt");
    ASSERT_GT(half.size(), 3u);
    std::vector<std::string> lines;
    ASSERT_TRUE(Until([&] {
        for (std::string& line : SystemLines(hero.client->messages)) lines.push_back(std::move(line));
        return std::count(lines.begin(), lines.end(), fifth) > 0;
    })) << printed;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), half), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), fifth), 1);
    EXPECT_LT(std::find(lines.begin(), lines.end(), half), std::find(lines.begin(), lines.end(), fifth));
    // The guard walks his round; at a point within 300 units of the user he calls out.
    bool called = false;
    for (int tick = 0; tick < 120 && !called; ++tick) {
        NextTick([&] {
            for (const std::string& line : SystemLines(hero.client->messages)) called = called || line == guard;
            return called;
        });
    }
    EXPECT_TRUE(called) << printed;
}

}  // namespace
