// A user's guild client (CGsGuildClt, in this process) founding a guild on
// loopback: a name the shared checks refuse is answered with the reason, a
// good one with the founding and the guild's data, which files the guild
// with its leader in the client's registry; the data again on query; a
// bulletin published to the guild; a scripted player invited by name joins.
#include "qvserver_app.h"
#include "qvserver_guild.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_guild_clt.h"
#include "guild.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The guild client's requests go out as 1017 with its system id.
class CGuildLoopSender : public qv_base::QvEventRemoteSender {
public:
    CGuildLoopSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket* p) override {
        return connection != nullptr &&
               connection->Send(Out().U16(1017).U8(QVS_GUILD_SYSTEM_ID).Raw(p->GetBuffer(), size_t(p->GetContentBytes())));
    }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    RoadClient* connection = nullptr;
};

struct GuildLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_guild_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.itemDataDir = QV_DATA_DIR;
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/guild_loop.lua";
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        client.SetRemoteSender(&sender);
    }
    void TearDown() override {
        client.SetRemoteSender(nullptr);
        connection.reset();
        server.reset();
        GetGuildSettings().GuildCreateNeedMoney = 500000;
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, [&] {
            Read();
            return done();
        }, std::chrono::seconds(8));
    }
    void Read() {
        if (!connection) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!connection->messages.empty()) {
            Message m = std::move(connection->messages.front());
            connection->messages.pop_front();
            if (m.Id() != 1014) continue;
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            in.ReadValue(system);
            if (system != QVS_GUILD_SYSTEM_ID) continue;
            set->SetSide(0);
            const size_t at = size_t(in.GetBytePos());
            const uint16_t index = uint16_t(m.bytes[at] | m.bytes[at + 1] << 8);
            if (const qv_base::QvEventDef* def = set->GetEvent(index)) events.push_back(def->GetName());
            EXPECT_TRUE(sender.ReceiveEvent(&in, &client));
            set->SetSide(1);
        }
    }
    void SendFrom(const std::function<void()>& request) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);   // written as the client writes it
        request();
        set->SetSide(1);
    }
    size_t Count(const char* name) const { return size_t(std::count(events.begin(), events.end(), name)); }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> connection;
    CGsGuildClt client;
    CGuildLoopSender sender;
    std::vector<std::string> events;
};

TEST_F(GuildLoopTest, AFoundedGuildReachesTheClientWithItsLeader) {
    InWorld in = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(),
                           [this](const std::function<bool()>& done) {
                               return PumpUntil(device, *server, done, std::chrono::seconds(8));
                           },
                           "ann", "secret", "Ann");
    ASSERT_NE(in.userId, 0) << printed;
    connection = std::move(in.client);
    sender.connection = connection.get();

    // A new role is below the founding level: refused with the shared check's reason.
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_create, "Lotus"); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_create") == 1; })) << printed;
    EXPECT_EQ(client.FindGuildByName("Lotus"), nullptr);

    // At level 40 with the price waived: founded, and the guild's data follows.
    CGsGuild* system = GetGuildSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->GetWorld(), nullptr);
    auto* ann = dynamic_cast<CGameUser*>(system->GetWorld()->FindObject(in.userId));
    ASSERT_NE(ann, nullptr);
    ann->GetAttr().Level = 40;
    GetGuildSettings().GuildCreateNeedMoney = 0;
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_create, "two words"); });
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_create, "Lotus"); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_data") == 1; })) << printed;
    EXPECT_EQ(Count("daz_guild_create"), 3u);
    const CGuild* guild = client.FindGuildByName("Lotus");
    ASSERT_NE(guild, nullptr);
    ASSERT_EQ(guild->GetMemberCount(), 1);
    const SGuildMember* leader = guild->FindMemberById(guild->GetLeaderId());
    ASSERT_NE(leader, nullptr);
    EXPECT_EQ(leader->m_strName, "Ann");
    EXPECT_EQ(leader->m_nOfficial, GUILD_OFFICIAL_LEADER);
    EXPECT_EQ(ann->GetGuildId(), guild->GetId());

    // The data again on query; a bulletin reaches the guild's members.
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_data_query); });
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_bulletin, "drill at dawn"); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_data") == 2 && Count("daz_guild_bulletin") == 1; })) << printed;
    EXPECT_EQ(system->FindGuild(guild->GetId())->GetBulletin(), "drill at dawn");

    // A scripted player invited by name joins at once; the client files him.
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_invite_by_name, "Ally"); });
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_invite_by_name, "Nobody"); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_user_joined") == 1 && Count("daz_guild_response") == 1; }))
        << printed;
    EXPECT_NE(printed.find("invitation of \"Nobody\" refused"), std::string::npos) << printed;
    EXPECT_EQ(system->FindGuild(guild->GetId())->GetMemberCount(), 2);
}

}  // namespace
