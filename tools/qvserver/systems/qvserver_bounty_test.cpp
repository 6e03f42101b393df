// Two clients on loopback while the scenario posts a bounty of the first on
// the second and later ends it: both clients' bounty systems (CGsMurderClt,
// in this process) hear the contract and mark the target, the target's client
// its own player (and tells him who posted it), the poster's client its copy
// of the target in view; the end clears the mark in both.
#include "qvserver_app.h"
#include "qvserver_bounty.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_murder_clt.h"
#include "qvserver_stall.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

class CBountySender : public qv_base::QvEventRemoteSender {
public:
    CBountySender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override { return nullptr; }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket*) override { return false; }
};

// The bounty client's requests go out as 1017 with its system id.
class CBountyRequestSender : public qv_base::QvEventRemoteSender {
public:
    CBountyRequestSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket* p) override {
        return connection != nullptr &&
               connection->Send(Out().U16(1017).U8(QVS_MURDER_SYSTEM_ID).Raw(p->GetBuffer(), size_t(p->GetContentBytes())));
    }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    RoadClient* connection = nullptr;
};

// What one client heard.
struct SBountyPlayer {
    std::unique_ptr<RoadClient> connection;
    CGameUser me;
    CGameUser other;   // the other player, as this client sees him
    CGsMurderClt murder;
    std::vector<std::string> said;
    std::vector<bool> marks;        // the player's mark after each bounty event
    std::vector<bool> otherMarks;   // the other player's mark in this client
    std::vector<std::string> results;   // "daz_murder_apply_result 0|1" in order
    CBountyRequestSender requests;
};

SBountyPlayer* s_pReading = nullptr;
CGameUser* BountyUser() { return s_pReading ? &s_pReading->me : nullptr; }
void BountyUsers(std::vector<CGameUser*>& out) {
    if (s_pReading) out.push_back(&s_pReading->other);
}
void BountySaid(const std::string& text, uint32_t, uint32_t channel) {
    if (s_pReading) s_pReading->said.push_back(std::to_string(channel) + " " + text);
}

struct BountyLoopTest : game_test::GameTest {
    virtual const char* Scenario() const { return "/bounty.lua"; }
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_bounty_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + Scenario();
        ASSERT_TRUE(device.Init(nullptr));
        CGsMurderClt::SetUserLookup(&BountyUser);
        CGsMurderClt::SetUsersLookup(&BountyUsers);
        CGsMurderClt::SetAnnounce(&BountySaid);
        players[0].me.SetName("Ann");
        players[0].other.SetName("Bob");
        players[1].me.SetName("Bob");
        players[1].other.SetName("Ann");
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        for (SBountyPlayer& p : players) {
            p.murder.SetRemoteSender(nullptr);
            p.connection.reset();
        }
        CGsMurderClt::SetUserLookup(nullptr);
        CGsMurderClt::SetUsersLookup(nullptr);
        CGsMurderClt::SetAnnounce(nullptr);
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(8));
    }
    void Enter(SBountyPlayer& player, const char* account, const char* role) {
        player.connection = EnterKeepingEntry(device, *server, [this](const std::function<bool()>& done) { return Until(done); }, account, role);
        ASSERT_TRUE(player.connection) << account;
    }
    // The bounty events a player got, through its client's bounty system.
    void Read(SBountyPlayer& player) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        s_pReading = &player;
        while (!player.connection->messages.empty()) {
            Message m = std::move(player.connection->messages.front());
            player.connection->messages.pop_front();
            if (m.Id() != 1014) continue;
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            in.ReadValue(system);
            if (system != QVS_MURDER_SYSTEM_ID) continue;
            set->SetSide(0);
            {
                // The event's name and first argument, read from a copy.
                QvMemPacket peek = m.Reader();
                uint8_t again = 0;
                peek.ReadValue(again);
                if (qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&peek, set)) {
                    qv_base::QvArgWord words[qv_base::QvArg::MAX_ARG] = {};
                    const qv_base::QvEventDef* def = nullptr;
                    if (qv_base::QvEvent::GetEventArgs(event, words, &def) && def == &g_evdaz_murder_apply_result)
                        player.results.push_back(std::string(def->GetName()) + " " + std::to_string(uint32_t(words[0])));
                    qv_base::QvEvent::Free(event);
                }
            }
            EXPECT_TRUE(sender.ReceiveEvent(&in, &player.murder));
            set->SetSide(1);
            player.marks.push_back(player.me.GetMurderFlag());
            player.otherMarks.push_back(player.other.GetMurderFlag());
        }
        s_pReading = nullptr;
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    CBountySender sender;
    SBountyPlayer players[2];
};

TEST_F(BountyLoopTest, TheTargetIsMarkedUntilTheBountyEnds) {
    Enter(players[0], "ann", "Ann");
    Enter(players[1], "bob", "Bob");
    ASSERT_TRUE(Until([&] {
        Read(players[0]);
        Read(players[1]);
        return players[0].marks.size() >= 2 && players[1].marks.size() >= 2;
    })) << printed << logText;
    // Bob is marked by the bounty and cleared by its end in both clients:
    // his own and Ann's view of him; Ann is never marked.
    EXPECT_EQ(players[1].marks, (std::vector<bool>{true, false}));
    EXPECT_EQ(players[0].otherMarks, (std::vector<bool>{true, false}));
    EXPECT_EQ(players[0].marks, (std::vector<bool>{false, false}));
    EXPECT_EQ(players[1].otherMarks, (std::vector<bool>{false, false}));
    EXPECT_TRUE(players[0].murder.GetMurders().empty() && players[1].murder.GetMurders().empty());
    ASSERT_EQ(players[0].said.size(), 2u);
    EXPECT_EQ(players[0].said[0].rfind("14 ", 0), 0u) << players[0].said[0];   // the bounty channel
    ASSERT_EQ(players[1].said.size(), 3u);
    EXPECT_EQ(players[1].said[1].rfind("7 ", 0), 0u) << players[1].said[1];    // who posted it, to the target
    EXPECT_NE(logText.find("bounty(1, 999999): no such users"), std::string::npos);
}

// The bounty window's request on loopback: the first player's bounty client
// asks through its sender; the server answers it and, granted, posts the
// contract to both clients and takes the reward from the poster's purse
// (50000 copper from the scenario).
struct BountyApplyLoopTest : BountyLoopTest {
    const char* Scenario() const override { return "/bounty_apply.lua"; }
    void Apply(SBountyPlayer& player, const char* name, int32_t reward, int32_t diamonds, bool publish) {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        set->SetSide(0);
        const uint32_t item = 0;   // the bare test world asks for no bounty item
        EXPECT_TRUE(player.murder.SendRemoteEvent(0, &g_evvuv_murder_apply, name, reward, diamonds, publish, int32_t(item)));
        set->SetSide(1);
    }
};

TEST_F(BountyApplyLoopTest, ARequestIsAnsweredAndAGrantedOnePostsTheContract) {
    Enter(players[0], "ann", "Ann");
    Enter(players[1], "bob", "Bob");
    players[0].requests.connection = players[0].connection.get();
    players[0].murder.SetRemoteSender(&players[0].requests);
    struct SAsk {
        const char* name;
        int32_t reward, diamonds;
        const char* answer;
        const char* why;   // the refusal's warning, or null
    } asks[] = {
        {"Nobody", 20000, 0, "daz_murder_apply_result 0", "names nobody in the world"},
        {"Ann", 20000, 0, "daz_murder_apply_result 0", "names the poster"},
        {"Bob", 5, 0, "daz_murder_apply_result 0", "out of range"},
        {"Bob", -20000, 0, "daz_murder_apply_result 0", "out of range"},
        {"Bob", 20000, 3, "daz_murder_apply_result 0", "offers diamonds"},
        {"Bob", 20000, 0, "daz_murder_apply_result 1", nullptr},
        {"Bob", 40000, 0, "daz_murder_apply_result 0", "more money than it has"},   // 30000 left
    };
    for (const SAsk& ask : asks) {
        SCOPED_TRACE(std::string(ask.name) + " " + std::to_string(ask.reward));
        const size_t heard = players[0].results.size();
        Apply(players[0], ask.name, ask.reward, ask.diamonds, true);
        ASSERT_TRUE(Until([&] {
            Read(players[0]);
            Read(players[1]);
            return players[0].results.size() > heard;
        })) << printed << logText;
        EXPECT_EQ(players[0].results.back(), ask.answer);
        if (ask.why != nullptr) {
            EXPECT_NE(logText.find(ask.why), std::string::npos) << logText;
        }
    }
    // The granted one: both clients list it, the target is marked in both.
    ASSERT_TRUE(Until([&] {
        Read(players[0]);
        Read(players[1]);
        return players[0].murder.GetMurders().size() == 1 && players[1].murder.GetMurders().size() == 1;
    })) << printed << logText;
    EXPECT_TRUE(players[1].me.GetMurderFlag());
    EXPECT_TRUE(players[0].other.GetMurderFlag());
    const SMurder& contract = *players[1].murder.GetMurders().front();
    EXPECT_EQ(contract.applyname, "Ann");
    EXPECT_EQ(contract.targetname, "Bob");
    EXPECT_EQ(contract.rewardmoney, 20000);
    EXPECT_EQ(contract.flag, 1);
}

// The request's rules on the server alone, with the item tables in place: a
// granted request gives up the bounty item (class type 71) and the reward,
// and the client hears the emptied cell and the purse; a missing or
// wrong-typed item refuses it with nothing taken.
class CBountyFakeHost final : public IQvBountyHost, public IQvStallHost {
public:
    CGameUser* FindUser(int32_t userId) override {
        const auto it = users.find(userId);
        return it != users.end() ? it->second : nullptr;
    }
    std::vector<int32_t> UserIds() override {
        std::vector<int32_t> ids;
        for (const auto& entry : users) ids.push_back(entry.first);
        return ids;
    }
    bool SendSysEvent(int32_t userId, uint8_t, const qv_base::QvEventDef& event, int count,
                      const qv_base::QvArg* args) override {
        std::string line = std::to_string(userId) + " " + event.GetName();
        if (&event == &g_evdaz_murder_apply_result && count == 1) line += args[0].m_word != 0 ? " 1" : " 0";
        sent.push_back(line);
        return true;
    }
    void SendStallState(CGameUser&) override {}
    void SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column) override {
        cells.push_back(user.GetName() + " " + std::to_string(bag) + "," + std::to_string(row) + "," + std::to_string(column));
    }
    bool SendAttributes(CGameUser& user) override {
        purses.push_back(user.GetName() + " " + std::to_string(user.GetMoney()));
        return true;
    }
    bool GiveItem(int32_t, int32_t, int32_t) override { return false; }

    std::map<int32_t, CGameUser*> users;
    std::vector<std::string> sent, cells, purses;
};

struct BountyRequestTest : game_test::GameTest {};

TEST_F(BountyRequestTest, AGrantedRequestTakesTheBountyItemAndTheReward) {
    GetServerClientEventSet()->SetSide(1);   // the server writes its events
    CGsItem items;
    SetItemSystem(&items);
    for (const auto& [id, type] : {std::pair{2701, 71}, std::pair{2001, 70}}) {
        auto row = std::make_unique<CItemClass>();
        row->ID = uint16_t(id);
        row->Name = "item";
        row->m_Type = type;
        row->m_MaxCount = 1;
        row->m_InitCount = 1;
        ASSERT_NE(items.AddItemClass(std::move(row)), nullptr);
    }
    CGameWorld world;
    CBountyFakeHost host;
    const auto user = [&](const char* name) {
        auto* made = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        made->SetName(name);
        made->SetMoney(50000);
        made->GetItems()->InitDefaultBags();
        host.users[made->GetId()] = made;
        return made;
    };
    CGameUser* ann = user("Ann");
    CGameUser* bob = user("Bob");
    const auto give = [&](int32_t classId) {
        std::unique_ptr<CItemInstance> item = items.CreateItem(classId);
        if (item->m_RuntimeId == 0) item->m_RuntimeId = items.NextRuntimeId();
        const uint32_t id = item->m_RuntimeId;
        EXPECT_TRUE(ann->GetItems()->AddItem(item));
        return id;
    };
    const uint32_t bountyItem = give(2701), pill = give(2001);
    {
        CQvBounties bounties(host, &host);
        bounties.RequireItems(true);
        const auto ask = [&](uint32_t item) {
            std::vector<uint64_t> words(8);
            words[0] = reinterpret_cast<uint64_t>("Bob");
            words[1] = 20000;
            words[3] = 1;
            words[4] = item;
            EXPECT_TRUE(bounties.Receive(*ann, &g_evvuv_murder_apply, words.data()));
        };
        for (uint32_t wrong : {pill, 0u, 424242u}) {
            SCOPED_TRACE(wrong);
            ask(wrong);
            EXPECT_EQ(host.sent.back(), std::to_string(ann->GetId()) + " daz_murder_apply_result 0");
            EXPECT_NE(bounties.GetRefusal().find("bounty item"), std::string::npos);
        }
        EXPECT_EQ(ann->GetMoney(), 50000u);
        EXPECT_TRUE(host.cells.empty());
        EXPECT_TRUE(host.purses.empty());
        ask(bountyItem);
        EXPECT_TRUE(bounties.GetRefusal().empty());
        EXPECT_EQ(ann->GetMoney(), 30000u);
        EXPECT_EQ(ann->GetItems()->FindItem(bountyItem), nullptr);
        EXPECT_NE(ann->GetItems()->FindItem(pill), nullptr);
        EXPECT_EQ(host.cells.size(), 1u);
        EXPECT_EQ(host.purses, (std::vector<std::string>{"Ann 30000"}));
        // Answered first, then the contract to both.
        const std::vector<std::string> tail(host.sent.end() - 3, host.sent.end());
        EXPECT_EQ(tail[0], std::to_string(ann->GetId()) + " daz_murder_apply_result 1");
        EXPECT_EQ(tail[1].substr(tail[1].find(' ') + 1), "daz_murder_begin");
        EXPECT_EQ(tail[2].substr(tail[2].find(' ') + 1), "daz_murder_begin");
        // Another event is not the bounties'.
        std::vector<uint64_t> none(8);
        EXPECT_FALSE(bounties.Receive(*bob, &g_evdaz_murder_end, none.data()));
    }
    for (auto& [id, made] : host.users) world.DestroyObject(made, true);
    world.Shutdown();
    SetItemSystem(nullptr);
}

}  // namespace

