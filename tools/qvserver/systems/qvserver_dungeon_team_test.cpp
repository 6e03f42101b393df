// A client on loopback with the dungeon client (CGsDungeonClt, in this
// process) reading what the server sends its "dungeon" system: a team
// founded, a scripted player invited, the top ten, a training run entered
// with its pairing updates, the run's messages, kills and end with the
// team's side the winner, the quit, and the team's kick and end.
#include "qvserver_app.h"
#include "qvserver_dungeon.h"
#include "qvserver_dungeon_team.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_dungeon_clt.h"
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

CGameUser* s_pMe = nullptr;
CGameUser* Me() { return s_pMe; }
uint32_t TeamLoopClock() { return 2000; }

// The dungeon client's requests go out as 1017 with its system id.
class CDungeonLoopSender : public qv_base::QvEventRemoteSender {
public:
    CDungeonLoopSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket* p) override {
        return connection != nullptr &&
               connection->Send(Out().U16(1017).U8(QVS_DUNGEON_SYSTEM_ID).Raw(p->GetBuffer(), size_t(p->GetContentBytes())));
    }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    RoadClient* connection = nullptr;
};

struct DungeonTeamLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_dteam_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/dungeon_team.lua";
        options.itemDataDir = QV_DATA_DIR;
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        me = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        me->SetName("Ann");
        s_pMe = me;
        CGsDungeonClt::SetUserLookup(&Me);
        CGsDungeonClt::SetServerClock(&TeamLoopClock);
        client.SetRemoteSender(&sender);
    }
    void TearDown() override {
        client.SetRemoteSender(nullptr);
        CGsDungeonClt::SetUserLookup(nullptr);
        CGsDungeonClt::SetServerClock(nullptr);
        s_pMe = nullptr;
        connection.reset();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        world.Shutdown();
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, [&] {
            Read();
            return done();
        }, std::chrono::seconds(10));
    }
    // What the client heard: the dungeon system's events (the client is the
    // installed dungeon system while it reads them; the server's is the rest
    // of the time) and the ectype message that sets the player's dungeon.
    void Read() {
        if (!connection) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        CGsDungeon* serverSide = GetDungeonSystem();
        SetDungeonSystem(&client);
        while (!connection->messages.empty()) {
            Message m = std::move(connection->messages.front());
            connection->messages.pop_front();
            QvMemPacket in = m.Reader();
            set->SetSide(0);
            if (m.Id() == 1014) {
                uint8_t system = 0;
                in.ReadValue(system);
                if (system == QVS_DUNGEON_SYSTEM_ID) {
                    const size_t at = size_t(in.GetBytePos());
                    const uint16_t index = uint16_t(m.bytes[at] | m.bytes[at + 1] << 8);
                    if (const qv_base::QvEventDef* def = set->GetEvent(index)) heard.push_back(def->GetName());
                    EXPECT_TRUE(sender.ReceiveEvent(&in, &client));
                    // The sync client learns the role's id at entry; here the
                    // first team the player founds tells it.
                    if (me->GetDbId() == 0 && !client.GetDungeonTeams().empty()) {
                        me->SetDbId(int64_t(client.GetDungeonTeams().begin()->second->m_qwBoss));
                        me->SetDungeonTeam(int64_t(client.GetDungeonTeams().begin()->first));
                    }
                }
            } else if (m.Id() == 1) {
                uint8_t system = 0;
                uint16_t command = 0;
                uint16_t value = 0;
                int32_t dungeonId = 0;
                if (GsSyncReadCommand(&in, &system, &command) && command == GS_SYNC_USER_ENTER_ECTYPE &&
                    GsSyncReadEnterEctype(&in, &value, &dungeonId))
                    me->SetDungeon(dungeonId, dungeonId != 0 ? 1 : 255);
            }
            set->SetSide(1);
        }
        client.Tick(16);
        SetDungeonSystem(serverSide);
    }
    template <class... A>
    void Request(const qv_base::QvEventDef* event, const A&... args) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);   // written as the client writes it
        EXPECT_TRUE(client.Send(event, args...));
        set->SetSide(1);
    }
    bool Heard(const char* name) const { return std::find(heard.begin(), heard.end(), name) != heard.end(); }
    CDungeonTeam* Team() {
        return client.GetDungeonTeams().size() == 1 ? client.GetDungeonTeams().begin()->second : nullptr;
    }
    CDungeon* Dungeon() {
        return client.GetDungeons().size() == 1 ? client.GetDungeons().begin()->second : nullptr;
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> connection;
    CDungeonLoopSender sender;
    CGameWorld world;   // the client's, holding its local user
    CGsDungeonClt client;
    CGameUser* me = nullptr;
    std::vector<std::string> heard;
};

TEST_F(DungeonTeamLoopTest, ATeamIsFoundedTrainsWinsAndIsDissolved) {
    connection = EnterKeepingEntry(device, *server, [this](const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(8));
    }, "ann", "Ann");
    ASSERT_NE(connection, nullptr) << printed;
    sender.connection = connection.get();

    // Founded: the answer, the record and the pairing state.
    Request(&g_evvuv_dungeon_team_create, "Wolves");
    ASSERT_TRUE(Until([&] { return Team() != nullptr && Heard("daz_dungeon_pair_update"); })) << printed;
    EXPECT_EQ(heard.front(), "daz_dungeon_team_create");
    EXPECT_EQ(Team()->m_strName, "Wolves");
    EXPECT_EQ(me->GetDungeonTeam(), int64_t(Team()->m_qwId));
    // A second team with the same leader is refused.
    Request(&g_evvuv_dungeon_team_create, "Bears");
    ASSERT_TRUE(Until([&] { return printed.find("already in a dungeon team") != std::string::npos; })) << printed;

    // The scripted player accepts at once.
    Request(&g_evvuv_dungeon_team_invite_by_name, "Xiaolong");
    ASSERT_TRUE(Until([&] { return Team()->GetMemberCount() == 2; })) << printed;
    EXPECT_TRUE(Heard("daz_dungeon_team_response"));
    ASSERT_NE(Team()->FindMemberByName("Xiaolong"), nullptr);
    EXPECT_EQ(Team()->FindMemberByName("Xiaolong")->m_byLevel, 25);

    // The top ten (PvE) lists the team.
    Request(&g_evvuv_dungeon_team_rank_query, int32_t(1));
    ASSERT_TRUE(Until([&] { return !client.GetRankList(1).empty(); })) << printed;
    EXPECT_EQ(client.GetRankList(1).front().m_strTeamName, "Wolves");
    EXPECT_EQ(client.GetRankList(1).front().m_strLeaderName, "Ann");

    // Training in the team battle: paired, in, with Xiaolong beside the player
    // and the sparring side against them.
    heard.clear();
    Request(&g_evvuv_dungeon_enter, int32_t(3), true);
    ASSERT_TRUE(Until([&] { return Dungeon() != nullptr && me->GetDungeonId() != 0; })) << printed;
    // Queued, paired, and idle again once inside.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "daz_dungeon_pair_update"), 3);
    CDungeon* run = Dungeon();
    EXPECT_TRUE(run->IsTrainMode());
    EXPECT_EQ(run->GetClassId(), 3);
    EXPECT_EQ(me->GetDungeonId(), int32_t(run->GetObjectId()));
    ASSERT_EQ(run->GetFaction(1)->GetActorCount(), 2);
    EXPECT_EQ(run->GetFaction(1)->GetActor(0)->m_strName, "Ann");
    EXPECT_EQ(run->GetFaction(1)->GetActor(1)->m_strName, "Xiaolong");
    EXPECT_EQ(run->GetFaction(2)->GetActorCount(), 2);

    // The run plays: a greeting, the kills, the end with the team's side the
    // winner and the result with its quit button.
    ASSERT_TRUE(Until([&] { return Dungeon() && Dungeon()->GetEndTime() != 0 && Heard("daz_dungeon_msg_show"); }))
        << printed;
    run = Dungeon();
    EXPECT_EQ(run->GetWinner(), 1);
    EXPECT_EQ(run->GetFaction(1)->GetActor(0)->GetDataInt("k"), 2);
    EXPECT_EQ(run->GetFaction(1)->GetActor(0)->GetDataInt("bk"), 1);
    EXPECT_EQ(run->GetFaction(2)->GetActor(0)->GetDataInt("bk"), 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "daz_dungeon_msg_show"), 2);
    EXPECT_EQ(Team()->m_dwPveScore, 500u);

    // Quit: the player's dungeon is 0 and the client lets the ended run go.
    Request(&g_evvuv_dungeon_quit);
    ASSERT_TRUE(Until([&] { return me->GetDungeonId() == 0 && client.GetDungeons().empty(); })) << printed;
    EXPECT_EQ(client.GetOwnedCount(), 0);

    // The leader may not leave; Xiaolong is kicked; the team is dissolved.
    Request(&g_evvuv_dungeon_team_leave);
    ASSERT_TRUE(Until([&] { return printed.find("does not leave it") != std::string::npos; })) << printed;
    const int64_t xiaolong = int64_t(Team()->FindMemberByName("Xiaolong")->m_qwId);
    Request(&g_evvuv_dungeon_team_kick, &xiaolong);
    ASSERT_TRUE(Until([&] { return Team() && Team()->GetMemberCount() == 1; })) << printed;
    Request(&g_evvuv_dungeon_team_destroy);
    ASSERT_TRUE(Until([&] { return client.GetDungeonTeams().empty(); })) << printed;
    EXPECT_EQ(me->GetDungeonTeam(), 0);
}

}  // namespace
