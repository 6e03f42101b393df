// Two clients on loopback in a dungeon of the scripted server: the dungeon's
// data and end reach the client's dungeon system (read by CGsDungeonClt in
// this process), the fallen user stands up at its faction's revive cell, and
// the end names the winner.
#include "qvserver_app.h"
#include "qvserver_dungeon.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_dungeon_clt.h"
#include "gs_skill_release_action.h"
#include "gs_user_rules.h"
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"
#include "kbxb_scene_types.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_dict.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

uint32_t ServerClock() { return 1000; }

// Received events reach the given system, as the client core's sender delivers them.
class CDungeonSender : public qv_base::QvEventRemoteSender {
public:
    CDungeonSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override { return nullptr; }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket*) override { return false; }
};

// What one client heard.
struct SPlayer {
    std::unique_ptr<RoadClient> connection;
    CGsDungeonClt dungeons;
    int32_t ectypeDungeon = 0;
    uint16_t ectypeValue = 0;
    std::vector<std::tuple<int32_t, float, float>> revives;   // id, x, y
    int begins = 0;
};

struct DungeonLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_dungeon_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/dungeon.lua";
        options.itemDataDir = QV_DATA_DIR;
        options.corpseMs = 300;
        ASSERT_TRUE(device.Init(nullptr));
        CGsDungeonClt::SetServerClock(&ServerClock);
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        for (SPlayer& p : players) p.connection.reset();
        CGsDungeonClt::SetServerClock(nullptr);
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(8));
    }
    // Logs in, makes a role of the name and enters the world.
    void Enter(SPlayer& player, const char* account, const char* role) {
        player.connection = EnterKeepingEntry(device, *server, [this](const std::function<bool()>& done) { return Until(done); }, account, role);
        ASSERT_TRUE(player.connection) << account;
    }
    // The client's side of the messages a player got.
    void Read(SPlayer& player) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!player.connection->messages.empty()) {
            Message m = std::move(player.connection->messages.front());
            player.connection->messages.pop_front();
            set->SetSide(0);
            QvMemPacket in = m.Reader();
            if (m.Id() == 1014) {
                uint8_t system = 0;
                in.ReadValue(system);
                // The item system's bags at entry are another system's.
                if (system == QVS_DUNGEON_SYSTEM_ID) {
                    const size_t before = player.dungeons.GetDungeons().size();
                    EXPECT_TRUE(sender.ReceiveEvent(&in, &player.dungeons));
                    if (player.dungeons.GetDungeons().size() > before) ++player.begins;
                }
            } else if (m.Id() == 1013) {
                qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
                qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
                const qv_base::QvEventDef* def = nullptr;
                if (event && qv_base::QvEvent::GetEventArgs(event, words, &def) && def == &g_evrevive) {
                    float x = 0, y = 0;
                    const uint32_t bx = uint32_t(words[2]), by = uint32_t(words[3]);
                    std::memcpy(&x, &bx, 4);
                    std::memcpy(&y, &by, 4);
                    player.revives.emplace_back(int32_t(words[0]), x, y);
                }
                if (event) qv_base::QvEvent::Free(event);
            } else if (m.Id() == 1) {
                uint8_t system = 0;
                uint16_t command = 0;
                if (GsSyncReadCommand(&in, &system, &command) && command == GS_SYNC_USER_ENTER_ECTYPE) {
                    EXPECT_TRUE(GsSyncReadEnterEctype(&in, &player.ectypeValue, &player.ectypeDungeon));
                }
            }
            set->SetSide(1);
        }
    }
    // The one dungeon a player's client knows.
    static CDungeon* Only(SPlayer& player) {
        return player.dungeons.GetDungeons().size() == 1 ? player.dungeons.GetDungeons().begin()->second : nullptr;
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    CDungeonSender sender;
    SPlayer players[2];
};

TEST_F(DungeonLoopTest, TheFallenRevivesAtItsCellAndTheEndNamesTheWinner) {
    Enter(players[0], "ann", "Ann");
    Enter(players[1], "bob", "Bob");
    ASSERT_TRUE(Until([&] {
        Read(players[0]);
        Read(players[1]);
        const CDungeon* seen = Only(players[1]);
        return seen && seen->GetEndTime() != 0;
    })) << printed << logText << " dungeons " << players[0].dungeons.GetDungeons().size() << "/"
        << players[1].dungeons.GetDungeons().size() << " revives " << players[1].revives.size();
    Read(players[0]);
    for (SPlayer& player : players) {
        CDungeon* dungeon = Only(player);
        ASSERT_NE(dungeon, nullptr);
        EXPECT_EQ(dungeon->GetClassId(), 1);
        EXPECT_EQ(player.ectypeDungeon, int32_t(dungeon->GetObjectId()));   // its dungeon id, as the ectype sets it
        EXPECT_EQ(player.ectypeValue, 1);
        ASSERT_EQ(dungeon->GetFaction(1)->GetActorCount(), 1);
        ASSERT_EQ(dungeon->GetFaction(2)->GetActorCount(), 1);
        EXPECT_EQ(dungeon->GetFaction(1)->GetActor(0)->m_strName, "Ann");
        EXPECT_EQ(dungeon->GetFaction(2)->GetActor(0)->m_strName, "Bob");
        EXPECT_EQ(dungeon->GetWinner(), 1);   // the end names faction 1
        EXPECT_EQ(dungeon->GetEndTime(), 1000);
    }
    // Bob fell and stood up at faction 2's revive cell (62, 62) of sample class 1.
    const int32_t bob = int32_t(Only(players[1])->GetFaction(2)->GetActor(0)->m_dwObjectId);
    ASSERT_FALSE(players[1].revives.empty());
    const auto& [id, x, y] = players[1].revives.back();
    EXPECT_EQ(id, bob);
    EXPECT_FLOAT_EQ(x, 62.5f * float(KBX_CELL_SIZE));
    EXPECT_FLOAT_EQ(y, 62.5f * float(KBX_CELL_SIZE));
}

// A dungeon the scenario opens with dungeon(...) and leaves running: in a
// client's world holding the two users as its dungeon system tells them, the
// client's shared rules make the other side an enemy of a hostile skill and
// the own side a friend; the base rules know no dungeon and see nobody.
TEST_F(DungeonLoopTest, TheOtherSideOfAnOpenDungeonIsTheClientsEnemy) {
    server.reset();
    std::ofstream(dir / "open.lua") << "local entered = {}\nlocal opened = false\n"
                                       "function OnEnter(user, x, y) entered[#entered + 1] = user end\n"
                                       "function OnTick(ms)\n"
                                       "  if opened or #entered < 2 then return end\n"
                                       "  opened = true\n"
                                       "  if dungeon(1, entered[1], entered[2]) == 0 then error('no dungeon') end\n"
                                       "end\n";
    options.scenarioFile = (dir / "open.lua").string();
    server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
    std::string error;
    ASSERT_TRUE(server->Start(options, error)) << error;
    Enter(players[0], "ann", "Ann");
    Enter(players[1], "bob", "Bob");
    ASSERT_TRUE(Until([&] {
        Read(players[0]);
        return Only(players[0]) != nullptr;
    })) << printed << logText;
    CDungeon* dungeon = Only(players[0]);
    ASSERT_EQ(dungeon->GetEndTime(), 0);
    ASSERT_EQ(dungeon->GetFaction(1)->GetActorCount(), 1);
    ASSERT_EQ(dungeon->GetFaction(2)->GetActorCount(), 1);

    // Ann's client world: her and Bob in the dungeon, each on the side the
    // dungeon's data names. The server's world stays still from here.
    CGameWorld world;
    CGsDungeon* serverDungeons = GetDungeonSystem();
    players[0].dungeons.SetWorld(&world);
    SetDungeonSystem(&players[0].dungeons);
    auto made = [&](uint8_t faction) {
        const int32_t id = int32_t(dungeon->GetFaction(faction)->GetActor(0)->m_dwObjectId);
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, id, 0, 0));
        if (user) user->SetDungeon(int32_t(dungeon->GetObjectId()), faction);
        return user;
    };
    CGameUser* ann = made(1);
    CGameUser* bob = made(2);
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(ann->GetRelation(bob->GetId()), 0) << "the base rules";
    CGameUserRules rules;
    SetUserRules(&rules);
    EXPECT_EQ(ann->GetRelation(bob->GetId()), 1);
    EXPECT_EQ(bob->GetRelation(ann->GetId()), 1);
    EXPECT_TRUE(CheckReleaseBenefit(ann, bob, 0)) << "a hostile skill";
    EXPECT_FALSE(CheckReleaseBenefit(ann, bob, 1)) << "a heal";
    bob->SetDungeon(int32_t(dungeon->GetObjectId()), 1);
    EXPECT_EQ(ann->GetRelation(bob->GetId()), 2) << "the same side";
    SetUserRules(nullptr);
    SetDungeonSystem(serverDungeons);
    players[0].dungeons.SetWorld(nullptr);
    world.Shutdown();
}

}  // namespace
