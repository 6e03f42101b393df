// Two clients on loopback with the friend client (CGameSystemFriendClt, in
// this process) reading what the server sends its "friend" system: the whole
// list at entry from the kept store, the answers to the client's own add and
// remove requests, a friend leaving the world, and the scenario's scripted
// friend coming and going; the store keeps the relations for the next run.
#include "qvserver_app.h"
#include "qvserver_friend.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "gs_friend_clt.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The friend client's requests go out as 1017 with its system id, as the
// client core's sender writes them; the events it hears come in through it.
class CFriendLoopSender : public qv_base::QvEventRemoteSender {
public:
    CFriendLoopSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket* p) override {
        return connection != nullptr &&
               connection->Send(Out().U16(1017).U8(QVS_FRIEND_SYSTEM_ID).Raw(p->GetBuffer(), size_t(p->GetContentBytes())));
    }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    RoadClient* connection = nullptr;
};

struct SFriendPlayer {
    std::unique_ptr<RoadClient> connection;
    CGameSystemFriendClt friends;
    CFriendLoopSender sender;
    std::vector<std::string> events;     // the names of the friend events heard
    std::vector<int> wandererOnline;     // the scripted friend's online flag after each change
    bool inWorld = false;                // its messages are read by Until
};

struct FriendLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_friend_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/friends.lua";
        // Kept from an earlier run: role 2 (Ann, who enters second) lists role
        // 1 (Bob) as an enemy, and a role that no longer exists as a friend.
        std::ofstream(options.rolesFile + ".friends") << "# kept\n2 1 4\n2 77 1\n";
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        for (SFriendPlayer& player : players) player.friends.SetRemoteSender(&player.sender);
    }
    void TearDown() override {
        for (SFriendPlayer& player : players) {
            player.friends.SetRemoteSender(nullptr);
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
            for (SFriendPlayer& player : players) Read(player);
            return done();
        }, std::chrono::seconds(8));
    }
    void Enter(SFriendPlayer& player, const char* account, const char* role) {
        player.connection = EnterKeepingEntry(device, *server, [this](const std::function<bool()>& done) {
            return PumpUntil(device, *server, done, std::chrono::seconds(8));
        }, account, role);
        ASSERT_NE(player.connection, nullptr) << printed;
        player.sender.connection = player.connection.get();
        player.inWorld = true;
    }
    // The friend events a player got, through its friend client.
    void Read(SFriendPlayer& player) {
        if (!player.connection || !player.inWorld) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!player.connection->messages.empty()) {
            Message m = std::move(player.connection->messages.front());
            player.connection->messages.pop_front();
            if (m.Id() != 1014) continue;
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            in.ReadValue(system);
            if (system != QVS_FRIEND_SYSTEM_ID) continue;
            set->SetSide(0);
            qv_base::QvEventSet* const events = GetServerClientEventSet();
            const size_t at = size_t(in.GetBytePos());
            const uint16_t index = uint16_t(m.bytes[at] | m.bytes[at + 1] << 8);
            if (const qv_base::QvEventDef* def = events->GetEvent(index)) player.events.push_back(def->GetName());
            EXPECT_TRUE(player.sender.ReceiveEvent(&in, &player.friends));
            set->SetSide(1);
            const SFriendUser* wanderer = player.friends.FindUserByName(SFriendUser::RELATION_FRIEND, "Wanderer");
            const int online = wanderer ? wanderer->vavudi : -1;
            if (player.wandererOnline.empty() || player.wandererOnline.back() != online)
                player.wandererOnline.push_back(online);
        }
    }
    const SFriendUser* Find(SFriendPlayer& player, const char* name) {
        return player.friends.FindUserByName(SFriendUser::RELATION_FRIEND | SFriendUser::RELATION_BLOCK |
                                                 SFriendUser::RELATION_ENEMY,
                                             name);
    }
    bool SendFrom(const std::function<bool()>& request) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);   // written as the client writes it
        const bool sent = request();
        set->SetSide(1);
        return sent;
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    SFriendPlayer players[2];
};

TEST_F(FriendLoopTest, ListsAreKeptSentAndChangedOnRequest) {
    SFriendPlayer& bob = players[0];
    SFriendPlayer& ann = players[1];
    Enter(bob, "bob", "Bob");
    Enter(ann, "ann", "Ann");
    // Ann's kept list at entry: Bob, an enemy who is here; the role that is
    // gone is left out. Then the scenario's friend.
    ASSERT_TRUE(Until([&] { return Find(ann, "Bob") != nullptr && Find(ann, "Wanderer") != nullptr; }))
        << printed << logText;
    ASSERT_FALSE(ann.events.empty());
    EXPECT_EQ(ann.events.front(), "s2c_friend_update_all_user");
    EXPECT_EQ(Find(ann, "Bob")->relation, SFriendUser::RELATION_ENEMY);
    EXPECT_EQ(Find(ann, "Bob")->vavudi, 1);
    EXPECT_EQ(ann.friends.GetData().FindById(77), nullptr);

    // The scripted friend comes and goes; both clients see it.
    ASSERT_TRUE(Until([&] { return ann.wandererOnline.size() >= 4 && bob.wandererOnline.size() >= 4; }))
        << printed;
    // Unknown at the entry list (-1), befriended offline, online, offline.
    EXPECT_EQ(ann.wandererOnline, (std::vector<int>{-1, 0, 1, 0}));
    EXPECT_EQ(bob.wandererOnline, (std::vector<int>{-1, 0, 1, 0}));
    const SFriendUser* wanderer = Find(ann, "Wanderer");
    ASSERT_NE(wanderer, nullptr);
    EXPECT_EQ(wanderer->party, 2);
    EXPECT_EQ(wanderer->infoValue, 30);
    EXPECT_EQ(wanderer->id, uint64_t(QVS_SCRIPTED_PLAYER_ID_BASE) + 1);

    // Ann's own requests: Bob becomes a friend as well; a name no role has
    // and her own change nothing.
    ASSERT_TRUE(SendFrom([&] { return ann.friends.RequestAdd(SFriendUser::RELATION_FRIEND, "Bob"); }));
    ASSERT_TRUE(SendFrom([&] { return ann.friends.RequestAdd(SFriendUser::RELATION_FRIEND, "Nobody"); }));
    ASSERT_TRUE(SendFrom([&] { return ann.friends.RequestAdd(SFriendUser::RELATION_BLOCK, "Ann"); }));
    ASSERT_TRUE(Until([&] { return Find(ann, "Bob")->relation == 5; })) << printed;
    ASSERT_TRUE(Until([&] { return printed.find("adds itself") != std::string::npos; })) << printed;
    EXPECT_NE(printed.find("whom no role is named"), std::string::npos) << printed;
    EXPECT_EQ(Find(ann, "Ann"), nullptr);

    // Bob leaves: Ann hears he is offline.
    bob.inWorld = false;
    bob.connection.reset();
    bob.sender.connection = nullptr;
    ASSERT_TRUE(Until([&] { return Find(ann, "Bob")->vavudi == 0; })) << printed;

    // Removing one bit keeps the record; removing the last one deletes it.
    ASSERT_TRUE(SendFrom([&] { return ann.friends.RequestRemove(SFriendUser::RELATION_ENEMY, "Bob"); }));
    ASSERT_TRUE(Until([&] { return Find(ann, "Bob")->relation == SFriendUser::RELATION_FRIEND; })) << printed;
    ASSERT_TRUE(SendFrom([&] { return ann.friends.RequestRemove(SFriendUser::RELATION_FRIEND, "Bob"); }));
    ASSERT_TRUE(Until([&] { return ann.friends.GetData().FindById(1) == nullptr; })) << printed;
    EXPECT_EQ(ann.events.back(), "s2c_friend_del_user");

    // The store keeps what is left for the next run.
    std::ifstream in(options.rolesFile + ".friends");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("2 " + std::to_string(QVS_SCRIPTED_PLAYER_ID_BASE + 1) + " 1\n"), std::string::npos)
        << text.str();
    EXPECT_EQ(text.str().find("2 1 "), std::string::npos) << text.str();
    CQvFriendStore reread;
    std::string error;
    EXPECT_TRUE(reread.LoadText(text.str(), "friends", error)) << error;
}

TEST(CQvFriendStore, RefusesMalformedLinesAndKeepsWhatItHad) {
    CQvFriendStore store;
    std::string error;
    ASSERT_TRUE(store.LoadText("# c\n3 4 5\r\n3 9 1\n", "f", error)) << error;
    const struct {
        const char* text;
        const char* line;
    } bad[] = {{"3 4\n", "f:1:"},      {"3 4 8\n", "f:1:"},   {"3 4 0\n", "f:1:"}, {"x 4 1\n", "f:1:"},
               {"3 4 1 9\n", "f:1:"}, {"1 2 1\n1 2 2\n", "f:2:"}, {"0 2 1\n", "f:1:"}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        error.clear();
        EXPECT_FALSE(store.LoadText(c.text, "f", error));
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << error;
    }
    EXPECT_EQ(store.Get(3, 4), 5);
    EXPECT_EQ(store.Listing(9), std::vector<int64_t>{3});
    ASSERT_TRUE(store.Set(3, 4, 0, error));
    EXPECT_EQ(store.Get(3, 4), 0);
    EXPECT_EQ(store.ToText().find("3 4"), std::string::npos);
}

}  // namespace
