// A user's guild client (CGsGuildClt, in this process) founding a guild on
// loopback: a name the shared checks refuse is answered with the reason, a
// good one with the founding and the guild's data, which files the guild
// with its leader in the client's registry; the data again on query; a
// bulletin published to the guild; a scripted player invited by name joins.
#include "qvserver_app.h"
#include "qvserver_guild.h"
#include "qvserver_loop_client.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_guild_clt.h"
#include "guild.h"
#include "guild_bank.h"
#include "guild_territory.h"
#include "gs_npc.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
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

struct GuildLoopTest : game_test::GameTest {
    virtual std::string Scenario() const { return std::string(QV_TESTDATA_DIR) + "/guild_loop.lua"; }
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_guild_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                             << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.itemDataDir = QV_DATA_DIR;
        options.scenarioFile = Scenario();
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        client.SetRemoteSender(&sender);
    }
    void TearDown() override {
        client.SetRemoteSender(nullptr);
        connection.reset();
        other.reset();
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
        ReadOther();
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
    size_t CountOther(const char* name) const {
        return size_t(std::count(otherEvents.begin(), otherEvents.end(), name));
    }
    // The second user's guild events, by name only.
    void ReadOther() {
        if (!other) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!other->messages.empty()) {
            Message m = std::move(other->messages.front());
            other->messages.pop_front();
            if (m.Id() != 1014) continue;
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            in.ReadValue(system);
            if (system != QVS_GUILD_SYSTEM_ID) continue;
            const size_t at = size_t(in.GetBytePos());
            set->SetSide(0);
            const uint16_t index = uint16_t(m.bytes[at] | m.bytes[at + 1] << 8);
            if (const qv_base::QvEventDef* def = set->GetEvent(index)) otherEvents.push_back(def->GetName());
            set->SetSide(1);
        }
    }
    // A request as the second user's client writes it.
    template <class... A>
    void SendFromOther(const qv_base::QvEventDef& event, const A&... args) {
        sender.connection = other.get();
        SendFrom([&] { (void)client.Send(&event, args...); });
        sender.connection = connection.get();
    }
    InWorld Enter(const char* account, const char* role) {
        return EnterRoad(device, server->GetLoginPort(), server->GetGamePort(),
                         [this](const std::function<bool()>& done) {
                             return PumpUntil(device, *server, done, std::chrono::seconds(8));
                         },
                         account, "secret", role);
    }
    std::unique_ptr<RoadClient> other;
    std::vector<std::string> otherEvents;

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::unique_ptr<RoadClient> connection;
    CGsGuildClt client;
    CLoopSender sender{QVS_GUILD_SYSTEM_ID};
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

// Two users: an invitation refused, then accepted; a rank and a household
// changed and a household renamed, each heard by both; the guild bank opened
// at an NPC, an item and money stored and taken, the history asked; a kick.
TEST_F(GuildLoopTest, TwoUsersShareAGuildItsHouseholdsAndItsBank) {
    InWorld ann = Enter("ann", "Ann");
    ASSERT_NE(ann.userId, 0) << printed;
    connection = std::move(ann.client);
    sender.connection = connection.get();
    InWorld bob = Enter("bob", "Bob");
    ASSERT_NE(bob.userId, 0) << printed;
    other = std::move(bob.client);

    CGsGuild* system = GetGuildSystem();
    ASSERT_NE(system, nullptr);
    auto* annUser = dynamic_cast<CGameUser*>(system->GetWorld()->FindObject(ann.userId));
    auto* bobUser = dynamic_cast<CGameUser*>(system->GetWorld()->FindObject(bob.userId));
    ASSERT_NE(annUser, nullptr);
    ASSERT_NE(bobUser, nullptr);
    annUser->GetAttr().Level = 40;
    GetGuildSettings().GuildCreateNeedMoney = 0;
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_create, "Lotus"); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_data") == 1; })) << printed;
    CGuild* guild = annUser->GetGuild();
    ASSERT_NE(guild, nullptr);

    // Only a manager or above invites: Bob, in no guild, may not.
    SendFromOther(g_evvuv_guild_invite_by_name, "Ann");
    // Refused first: Ann hears the answer, Bob stays out.
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_invite_by_name, "Bob"); });
    ASSERT_TRUE(Until([&] { return CountOther("daz_guild_invite") == 1; })) << printed;
    SendFromOther(g_evvuv_guild_response, "Ann", false);
    ASSERT_TRUE(Until([&] { return Count("daz_guild_response") == 1; })) << printed;
    EXPECT_EQ(bobUser->GetGuild(), nullptr);
    EXPECT_NE(printed.find("Bob invites without a guild rank that may"), std::string::npos) << printed;
    // An answer to no invitation is refused; then invited again and accepted.
    SendFromOther(g_evvuv_guild_response, "Ann", true);
    ASSERT_TRUE(Until([&] { return printed.find("answers an invitation it never had") != std::string::npos; }))
        << printed;
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_invite_by_name, "Bob"); });
    ASSERT_TRUE(Until([&] { return CountOther("daz_guild_invite") == 2; })) << printed;
    SendFromOther(g_evvuv_guild_response, "Ann", true);
    ASSERT_TRUE(Until([&] {
        return CountOther("daz_guild_data") == 1 && Count("daz_guild_user_joined") == 1 && Count("daz_guild_response") == 2;
    })) << printed;
    ASSERT_EQ(bobUser->GetGuild(), guild);
    EXPECT_EQ(guild->GetMemberCount(), 2);
    EXPECT_EQ(bobUser->GetGuildId(), guild->GetId());
    const int64_t bobId = bobUser->GetDbId();

    // Bob made a manager, then moved into household 0, which is renamed.
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_official, &bobId, int32_t(GUILD_OFFICIAL_MANAGER)); });
    ASSERT_TRUE(Until([&] {
        return Count("daz_guild_user_official_changed") == 1 && CountOther("daz_guild_user_official_changed") == 1;
    })) << printed;
    EXPECT_EQ(guild->FindMemberById(bobId)->m_nOfficial, GUILD_OFFICIAL_MANAGER);
    ASSERT_GT(guild->GetHouseholdCount(), 0);
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_set_household, &bobId, int32_t(0)); });
    const int64_t guildId = guild->GetId();
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_set_household_name, &guildId, int32_t(0), "East"); });
    ASSERT_TRUE(Until([&] { return CountOther("daz_guild_household_update") == 2; })) << printed;
    EXPECT_TRUE(guild->GetHousehold(0)->Contains(bobId));
    EXPECT_EQ(guild->GetHousehold(0)->m_strName, "East");
    // A household out of range is refused.
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_set_household, &bobId, int32_t(99)); });

    // The bank: asked before it is open, refused; opened by a talk to a guild NPC.
    SendFromOther(g_evvuv_update_guildbank_money, true, uint32_t(10));
    CGuildTerritory* territory = system->FindTerritory(guild->GetId());
    ASSERT_NE(territory, nullptr);
    int32_t npc = 0;
    for (const auto& building : territory->GetBuildings())
        if (building->m_nNpcId != 0) npc = building->m_nNpcId;
    ASSERT_NE(npc, 0) << "the founding placed the buildings' NPCs";
    SendFromOther(g_evQV_C2S_Interactive, npc);
    ASSERT_TRUE(Until([&] { return CountOther("daz_guildbank_data") >= 1; })) << printed;
    EXPECT_EQ(territory->GetMoney(), 0) << "the deposit before the bank was open was refused";
    ASSERT_EQ(territory->GetBank()->GetBagCount(), 2);

    // An item from Bob's bags into bank page 1; money in and part of it out.
    CGsItem* items = GetItemSystem();
    ASSERT_NE(items, nullptr);
    constexpr int32_t TOKEN = 60901;
    if (items->FindItemClass(TOKEN) == nullptr) {
        auto row = std::make_unique<CItemClass>();
        row->ID = TOKEN;
        row->m_Type = 20;
        row->m_MaxCount = 1;
        row->Name = "Token";
        items->AddItemClass(std::move(row));
    }
    bobUser->GetItems()->InitDefaultBags();
    std::unique_ptr<CItemInstance> token = items->CreateItem(TOKEN);
    ASSERT_NE(token, nullptr);
    ASSERT_TRUE(bobUser->GetItems()->AddItemAt(token, 0, 0, 0, 0));
    // Positions outside the bank or the bags are refused before any use.
    SendFromOther(g_evvuv_update_guildbank_item, false, int32_t(0), int32_t(0), int32_t(0), true, int32_t(2),
                  int32_t(0), int32_t(0));
    SendFromOther(g_evvuv_update_guildbank_item, true, int32_t(-1), int32_t(9), int32_t(99), false, int32_t(0),
                  int32_t(0), int32_t(1));
    SendFromOther(g_evvuv_update_guildbank_item, false, int32_t(0), int32_t(0), int32_t(0), true, int32_t(1),
                  int32_t(2), int32_t(3));
    bobUser->GetAttr().Money = 5000;
    SendFromOther(g_evvuv_update_guildbank_money, true, uint32_t(3000));
    SendFromOther(g_evvuv_update_guildbank_money, false, uint32_t(1000));
    SendFromOther(g_evvuv_update_guildbank_money, false, uint32_t(9000));   // more than the bank holds
    ASSERT_TRUE(Until([&] {
        // Every member hears the bank change, Ann too.
        return CountOther("daz_guildbank_item_added") == 1 && CountOther("daz_guildbank_money_updated") == 2 &&
               Count("daz_guildbank_item_added") == 1;
    })) << printed;
    ASSERT_NE(territory->GetBank()->GetItem(1, 2, 3), nullptr);
    EXPECT_EQ(CountOther("daz_guildbank_item_added"), 1u) << "the moves out of range added nothing";
    EXPECT_TRUE(guild->GetHousehold(0)->Contains(bobId)) << "the move to household 99 was refused";
    EXPECT_EQ(bobUser->GetItems()->GetItem(0, 0, 0), nullptr);
    EXPECT_EQ(territory->GetMoney(), 2000);
    EXPECT_EQ(bobUser->GetMoney(), 3000u);
    // Back out into the bags, then the history of all four.
    SendFromOther(g_evvuv_update_guildbank_item, true, int32_t(1), int32_t(2), int32_t(3), false, int32_t(0),
                  int32_t(1), int32_t(1));
    SendFromOther(g_evvuv_guildbank_history_query);
    ASSERT_TRUE(Until([&] {
        return CountOther("daz_guildbank_item_removed") == 1 && CountOther("daz_guildbank_history_data") == 1;
    })) << printed;
    EXPECT_NE(bobUser->GetItems()->GetItem(0, 1, 1), nullptr);
    ASSERT_EQ(territory->GetBankHistory()->GetRecords().size(), 4u);

    // (The server shows only a few warnings a second: the states are checked instead.)
    // The leader may not leave; Bob is kicked and hears it.
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_leave); });
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_kick, &bobId); });
    ASSERT_TRUE(Until([&] { return CountOther("daz_guild_user_left") == 1 && Count("daz_guild_user_left") == 1; }))
        << printed;
    EXPECT_EQ(annUser->GetGuild(), guild) << "the leader may not leave";
    EXPECT_EQ(bobUser->GetGuild(), nullptr);
    EXPECT_EQ(guild->GetMemberCount(), 1);
    EXPECT_FALSE(guild->GetHousehold(0)->Contains(bobId));
}

// The sample scenario as a player plays it: the merchant's guild page opens
// the founding window with the level and fee met, the guild is founded, Mei
// (a scripted player of the scenario) invited by name joins and is moved
// into the guild's household and out of it, and the merchant's guild bank page opens the bank.
struct SampleGuildLoopTest : GuildLoopTest {
    std::string Scenario() const override { return std::string(QV_DATA_DIR) + "/server/sample_scenario.lua"; }
    // The merchant (NPC class 1) the scenario placed for the user.
    int32_t Merchant() const {
        int32_t found = 0;
        GetGuildSystem()->GetWorld()->ForEachCreature([&](const CGameCreature& creature) {
            if (found == 0 && creature.IsNpc() && static_cast<const CGameNpc&>(creature).GetNpcId() == 1)
                found = creature.GetId();
        });
        return found;
    }
    bool Page(int32_t merchant, int page) {
        return connection->Send(
            Out().U16(1019).Str("npc:page?id=" + std::to_string(merchant) + "&n=" + std::to_string(page)));
    }
};

// Mei, the scenario's scripted recruit, by her name in the interface's language.
constexpr const char* MEI = "\xC3\xB7";

TEST_F(SampleGuildLoopTest, TheMerchantsGuildPagesFoundAGuildThatTakesMeiAndKeepsABank) {
    constexpr int GUILD_PAGE = 40, GUILD_BANK_PAGE = 41;
    InWorld in = Enter("ann", "Ann");
    ASSERT_NE(in.userId, 0) << printed;
    connection = std::move(in.client);
    sender.connection = connection.get();
    CGsGuild* system = GetGuildSystem();
    ASSERT_NE(system, nullptr);
    auto* ann = dynamic_cast<CGameUser*>(system->GetWorld()->FindObject(in.userId));
    ASSERT_NE(ann, nullptr);
    int32_t merchant = 0;
    ASSERT_TRUE(Until([&] { return (merchant = Merchant()) != 0; })) << printed;

    // The bank page without a guild opens nothing; the guild page brings a
    // new role to the founding level and fee and opens the founding window.
    ASSERT_TRUE(Page(merchant, GUILD_BANK_PAGE));
    ASSERT_TRUE(Page(merchant, GUILD_PAGE));
    ASSERT_TRUE(Until([&] { return Count("daz_guild_ui_create_show") == 1; })) << printed;
    EXPECT_EQ(Count("daz_guildbank_data"), 0u) << "no guild, no bank";
    EXPECT_GE(ann->GetAttr().Level, CGsGuild::CREATE_LEVEL);
    EXPECT_GE(int64_t(ann->GetMoney()), int64_t(GetGuildSettings().GuildCreateNeedMoney));
    const int64_t before = int64_t(ann->GetMoney());
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_create, "Lotus"); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_data") == 1; })) << printed;
    CGuild* guild = ann->GetGuild();
    ASSERT_NE(guild, nullptr);
    EXPECT_EQ(int64_t(ann->GetMoney()), before - GetGuildSettings().GuildCreateNeedMoney) << "the fee was paid";
    ASSERT_NE(client.FindGuildByName("Lotus"), nullptr);

    // Mei joins at once when invited by name; a name no one has is refused.
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_invite_by_name, MEI); });
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_invite_by_name, "Nobody"); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_user_joined") == 1 && Count("daz_guild_response") == 1; }))
        << printed;
    const SGuildMember* mei = guild->FindMemberByName(MEI);
    ASSERT_NE(mei, nullptr) << printed;
    const int64_t meiId = mei->m_llUserId;
    EXPECT_EQ(guild->GetMemberCount(), 2);
    // Invited again while a member: refused, no second join.
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_invite_by_name, MEI); });

    // A new guild has the one household of its level: Mei is moved into it,
    // out of it and back, each move heard; a household beyond it is refused.
    ASSERT_EQ(guild->GetHouseholdCount(), guild->GetHouseholdCapacity());
    ASSERT_GE(guild->GetHouseholdCount(), 1);
    const int32_t beyond = guild->GetHouseholdCount();
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_set_household, &meiId, int32_t(0)); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_household_update") == 1; })) << printed;
    EXPECT_TRUE(guild->GetHousehold(0)->Contains(meiId));
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_set_household, &meiId, beyond); });
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_set_household, &meiId, int32_t(-1)); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_household_update") == 2; })) << printed;
    EXPECT_FALSE(guild->GetHousehold(0)->Contains(meiId));
    EXPECT_EQ(guild->GetHousehold(beyond), nullptr) << "no household was appended for the refused move";
    SendFrom([&] { (void)client.Send(&g_evvuv_guild_set_household, &meiId, int32_t(0)); });
    ASSERT_TRUE(Until([&] { return Count("daz_guild_household_update") == 3; })) << printed;
    EXPECT_TRUE(guild->GetHousehold(0)->Contains(meiId));
    EXPECT_EQ(Count("daz_guild_user_joined"), 1u) << "the second invitation was refused";

    // The bank page now opens the guild's bank at the merchant; money goes in.
    ASSERT_TRUE(Page(merchant, GUILD_BANK_PAGE));
    ASSERT_TRUE(Until([&] { return Count("daz_guildbank_data") == 1; })) << printed;
    CGuildTerritory* territory = system->FindTerritory(guild->GetId());
    ASSERT_NE(territory, nullptr);
    ann->GetAttr().Money = 5000;
    SendFrom([&] { (void)client.Send(&g_evvuv_update_guildbank_money, true, uint32_t(1200)); });
    ASSERT_TRUE(Until([&] { return Count("daz_guildbank_money_updated") == 1; })) << printed;
    EXPECT_EQ(territory->GetMoney(), 1200);
    EXPECT_EQ(ann->GetMoney(), 3800u);
}

}  // namespace
