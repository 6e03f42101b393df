// Two clients on loopback with the team client (CGameSystemTeamClt, in this
// process) reading what the server sends its "team" system and message 1022:
// a scripted player's invitation accepted, the captain's rules, a scripted
// player accepting at once, a user inviting a user, the loot attribute, the
// captaincy handed over, the state once a second, and a member who leaves
// the world going offline.
#include "qvserver_app.h"
#include "qvserver_friend.h"
#include "qvserver_team.h"
#include "qvserver_loop_client.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "gs_team_clt.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

struct STeamPlayer {
    std::unique_ptr<RoadClient> connection;
    CGameSystemTeamClt team;
    CLoopSender sender{QVS_TEAM_SYSTEM_ID};
    std::vector<std::string> events;   // the team events heard, by name
    int updates = 0;                   // messages 1022
    bool inWorld = false;
};

const int64_t ALLY = QVS_SCRIPTED_PLAYER_ID_BASE + 1, SCOUT = QVS_SCRIPTED_PLAYER_ID_BASE + 2;

struct TeamLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_team_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/teams.lua";
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        for (STeamPlayer& player : players) player.team.SetRemoteSender(&player.sender);
    }
    void TearDown() override {
        for (STeamPlayer& player : players) {
            player.team.SetRemoteSender(nullptr);
            player.connection.reset();
        }
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, [&] {
            for (STeamPlayer& player : players) Read(player);
            return done();
        }, std::chrono::seconds(8));
    }
    void Enter(STeamPlayer& player, const char* account, const char* role) {
        player.connection = EnterKeepingEntry(device, *server, [this](const std::function<bool()>& done) {
            return PumpUntil(device, *server, done, std::chrono::seconds(8));
        }, account, role);
        ASSERT_NE(player.connection, nullptr) << printed;
        player.sender.connection = player.connection.get();
        player.inWorld = true;
    }
    void Read(STeamPlayer& player) {
        if (!player.connection || !player.inWorld) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!player.connection->messages.empty()) {
            Message m = std::move(player.connection->messages.front());
            player.connection->messages.pop_front();
            QvMemPacket in = m.Reader();
            if (m.Id() == QVS_MSG_UPDATE_TEAM) {
                ++player.updates;
                EXPECT_TRUE(player.team.UpdateTeam(&in));
                continue;
            }
            if (m.Id() != 1014) continue;
            uint8_t system = 0;
            in.ReadValue(system);
            if (system != QVS_TEAM_SYSTEM_ID) continue;
            set->SetSide(0);
            const size_t at = size_t(in.GetBytePos());
            const uint16_t index = uint16_t(m.bytes[at] | m.bytes[at + 1] << 8);
            if (const qv_base::QvEventDef* def = set->GetEvent(index)) player.events.push_back(def->GetName());
            EXPECT_TRUE(player.sender.ReceiveEvent(&in, &player.team));
            set->SetSide(1);
        }
    }
    bool SendFrom(const std::function<void()>& request) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);   // written as the client writes it
        request();
        set->SetSide(1);
        return true;
    }
    static const CTeam& TeamOf(STeamPlayer& player) { return player.team.GetManager().GetTeam(); }
    static std::string Names(STeamPlayer& player) {
        std::string names;
        const CTeam& team = TeamOf(player);
        for (int32_t i = 0; i < team.GetMemberCount(); ++i) names += (i ? "," : "") + team.GetMember(i).GetName();
        return names;
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    STeamPlayer players[2];
};

TEST_F(TeamLoopTest, InvitationsCaptainsAttributesAndUpdates) {
    STeamPlayer& ann = players[0];
    STeamPlayer& bob = players[1];
    Enter(ann, "ann", "Ann");
    // Scout invites the first user; Ann agrees and joins Scout's team.
    ASSERT_TRUE(Until([&] { return !ann.events.empty(); })) << printed;
    EXPECT_EQ(ann.events.front(), "s2c_team_by_invite");
    SendFrom([&] { ann.team.GetManager().AgreeInvite(SCOUT); });
    ASSERT_TRUE(Until([&] { return Names(ann) == "Scout,Ann"; })) << printed << Names(ann);
    EXPECT_EQ(TeamOf(ann).GetCaptainId(), SCOUT);
    EXPECT_EQ(TeamOf(ann).GetMember(0).GetLevel(), 12);
    EXPECT_EQ(TeamOf(ann).GetMember(0).GetMaxHp(), 1000);

    // Only the captain invites or sets the loot.
    SendFrom([&] { ann.team.GetManager().InviteByName("Ally"); });
    SendFrom([&] { ann.team.GetManager().SetAttrib(1, 2); });
    ASSERT_TRUE(Until([&] { return printed.find("only the captain") != std::string::npos; })) << printed;
    EXPECT_NE(printed.find("not the captain of a team with room"), std::string::npos) << printed;

    // Leaving a team of one scripted player ends it.
    SendFrom([&] { ann.team.GetManager().Leave(); });
    ASSERT_TRUE(Until([&] { return TeamOf(ann).IsEmpty(); })) << printed;
    EXPECT_EQ(ann.events.back(), "s2c_team_clear_all");

    // Ally accepts at once; Bob is asked and agrees.
    Enter(bob, "bob", "Bob");
    SendFrom([&] { ann.team.GetManager().InviteByName("Ally"); });
    ASSERT_TRUE(Until([&] { return Names(ann) == "Ann,Ally"; })) << printed << Names(ann);
    SendFrom([&] { ann.team.GetManager().InviteByName("Bob"); });
    ASSERT_TRUE(Until([&] {
        return std::find(bob.events.begin(), bob.events.end(), "s2c_team_by_invite") != bob.events.end();
    })) << printed;
    const int64_t annId = TeamOf(ann).GetMember(0).GetDbId();
    SendFrom([&] { bob.team.GetManager().AgreeInvite(annId); });
    ASSERT_TRUE(Until([&] { return Names(ann) == "Ann,Ally,Bob" && Names(bob) == "Ann,Ally,Bob"; }))
        << printed << Names(ann) << " / " << Names(bob);

    // The loot attribute reaches both; the state comes once a second.
    SendFrom([&] { ann.team.GetManager().SetAttrib(1, 2); });
    ASSERT_TRUE(Until([&] {
        const int32_t* a = TeamOf(ann).GetProperty(1);
        const int32_t* b = TeamOf(bob).GetProperty(1);
        return a != nullptr && b != nullptr && *a == 2 && *b == 2;
    })) << printed;
    const int before = bob.updates;
    ASSERT_TRUE(Until([&] { return bob.updates >= before + 2; })) << printed;

    // The captaincy goes to Bob; when he leaves the world Ann hears it and
    // the captaincy passes on.
    const int64_t bobId = TeamOf(ann).GetMember(2).GetDbId();
    SendFrom([&] { ann.team.GetManager().ElevateCaptain(bobId); });
    ASSERT_TRUE(Until([&] { return TeamOf(ann).GetCaptainId() == bobId && TeamOf(bob).GetCaptainId() == bobId; }))
        << printed;
    bob.inWorld = false;
    bob.connection.reset();
    bob.sender.connection = nullptr;
    ASSERT_TRUE(Until([&] { return !TeamOf(ann).IsMemberValidByDbId(bobId); })) << printed;
    EXPECT_EQ(ann.events.back(), "s2c_offline_member");
    // Bob held slot 0 after the swap; it passes to the first online member.
    EXPECT_EQ(TeamOf(ann).GetCaptainId(), ALLY);
    EXPECT_EQ(TeamOf(ann).GetMemberCount(), 3);
}

}  // namespace
