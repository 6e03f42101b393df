// One client on loopback plays its bags against the scripted server's "item"
// system: the requests the item client sends (moving, splitting, equipping,
// equipping, using a potion) change the bags on both sides through the server's item
// events, which the real item client reads, and the changes survive a relog.
#include "qvserver_app.h"
#include "qvserver_items.h"
#include "qvserver_test_util.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_operator_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_event.h"
#include "qv_event_remote.h"
#include "remind_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

constexpr int32_t POTION = 2001;   // the sample bags' first cell, 5 of them (school 0)
constexpr int32_t BLADE = 1002;    // a main trump of level 5 in the sample bags; 1001 is worn in slot 0

// The item client's requests go out as 1017 with its system id, as the
// client core's sender writes them.
class CLoopSender : public qv_base::QvEventRemoteSender {
public:
    CLoopSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, QvMemPacket* p) override {
        names.push_back(event->GetName());
        return connection != nullptr &&
               connection->Send(Out().U16(1017).U8(QVS_ITEM_SYSTEM_ID).Raw(p->GetBuffer(), size_t(p->GetContentBytes())));
    }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
    RoadClient* connection = nullptr;
    std::vector<std::string> names;
};

struct SItemPlayer {
    std::unique_ptr<RoadClient> connection;
};

class CItemLoopHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    void AskConfirm(const std::string& text, std::function<void()> onOk, std::function<void()> onCancel) override {
        questions.push_back(text);
        ok = std::move(onOk);
        cancel = std::move(onCancel);
    }
    void OnWindow(EItemWindow window, EWindowCall call, int32_t value) override {
        if (window == EItemWindow::SeeEquipment && call == EWindowCall::Show) seen.push_back(value);
        calls.push_back({window, call, value});
    }
    // How often the window had that call with that value.
    int Count(EItemWindow window, EWindowCall call, int32_t value) const {
        return int(std::count_if(calls.begin(), calls.end(), [&](const SCall& c) {
            return c.window == window && c.call == call && c.value == value;
        }));
    }
    struct SCall {
        EItemWindow window;
        EWindowCall call;
        int32_t value;
    };
    std::vector<SCall> calls;
    CGameUser* user = nullptr;
    std::vector<int32_t> seen;   // the players whose equipment answer opened the window
    std::vector<std::string> questions;
    std::function<void()> ok, cancel;
};

struct ItemLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_items_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        // A role of school 0 at level 20: the blade asks level 5, the potion school 0.
        std::ofstream(dir / "roles.txt") << "ann 1 Ann 0 0 0 0 20\n";
        options.itemDataDir = QV_DATA_DIR;
        options.corpseMs = 300;
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        ResetClient();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) {
        return PumpUntil(device, *server, done, std::chrono::seconds(8));
    }
    // Logs in and enters the world as the account's role.
    void Enter(SItemPlayer& player, const char* account, const char* role) {
        player.connection = EnterKeepingEntry(device, *server, [this](const std::function<bool()>& done) { return Until(done); }, account, role);
        ASSERT_TRUE(player.connection) << account;
    }
    void MakeClient() {
        auto made = std::make_unique<CGsItemClt>();
        items = made.get();
        items->SetHost(&host);
        items->SetRemoteSender(&out);
        ASSERT_NE(world.AddGameSystem("item", std::move(made)), nullptr);
        ASSERT_TRUE(items->Init(nullptr));
        host.user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        ASSERT_NE(host.user, nullptr);
        // As the entry record gives the role's user.
        host.user->GetAttr().Level = 20;
        host.user->GetAttr().Party = 0;
    }
    void ResetClient() {
        player.connection.reset();
        out.connection = nullptr;
    }
    // The item events the client got reach its item system.
    void Read() {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (player.connection && !player.connection->messages.empty()) {
            Message m = std::move(player.connection->messages.front());
            player.connection->messages.pop_front();
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            if (m.Id() != 1014 || !in.ReadValue(system) || system != QVS_ITEM_SYSTEM_ID) continue;
            set->SetSide(0);
            EXPECT_TRUE(out.ReceiveEvent(&in, items));
            ++events;
            set->SetSide(1);
        }
    }
    template <class F>
    void Request(F send) {
        GetServerClientEventSet()->SetSide(0);
        send();
        GetServerClientEventSet()->SetSide(1);
    }
    bool ReadUntil(const std::function<bool()>& done) {
        return Until([&] {
            Read();
            return done();
        });
    }
    CItemContainer& Bags() { return *host.user->GetItems(); }
    int32_t CountAt(int32_t b, int32_t r, int32_t c) {
        const CItemInstance* item = Bags().GetItem(b, r, c);
        return item != nullptr ? item->m_Count : 0;
    }
    int32_t ClassAt(int32_t b, int32_t r, int32_t c) {
        const CItemInstance* item = Bags().GetItem(b, r, c);
        return item != nullptr ? item->GetClassId() : 0;
    }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    CGameWorld world;
    CItemLoopHost host;
    CLoopSender out;
    CGsItemClt* items = nullptr;
    SItemPlayer player;
    int events = 0;
};

TEST_F(ItemLoopTest, MovesSplitsEquipsAndUsesChangeBothSidesAndSurviveARelog) {
    MakeClient();
    Enter(player, "ann", "Ann");
    out.connection = player.connection.get();
    // The whole bags and equipment at entry.
    ASSERT_TRUE(ReadUntil([&] { return ClassAt(0, 0, 0) == POTION; })) << printed << logText;
    ASSERT_EQ(CountAt(0, 0, 0), 5);
    ASSERT_NE(host.user->GetEquipments()->GetEquipment(0), nullptr);
    // Move the potions and split two off.
    Request([&] { EXPECT_TRUE(items->RequestMoveItems(0, 0, 0, 0, 3, 3)); });
    ASSERT_TRUE(ReadUntil([&] { return ClassAt(0, 3, 3) == POTION; })) << printed;
    EXPECT_EQ(ClassAt(0, 0, 0), 0);
    Request([&] { EXPECT_TRUE(items->RequestDivideItem(0, 3, 3, 0, 4, 4, 2)); });
    ASSERT_TRUE(ReadUntil([&] { return CountAt(0, 4, 4) == 2; })) << printed;
    EXPECT_EQ(CountAt(0, 3, 3), 3);
    // Equip the blade: the server swaps the worn trump into the blade's cell.
    const CItemInstance* bladeItem = Bags().FindItemByClassId(BLADE);
    ASSERT_NE(bladeItem, nullptr);
    const uint32_t blade = bladeItem->m_RuntimeId;
    const SItemPos bladeAt = Bags().FindItemPos(blade);
    Request([&] { EXPECT_TRUE(items->GetOperator()->RequestEquip(blade, -1)); });
    ASSERT_TRUE(ReadUntil([&] {
        const CItemInstance* worn = host.user->GetEquipments()->GetEquipment(0);
        return worn != nullptr && worn->GetClassId() == BLADE;
    })) << printed;
    EXPECT_EQ(ClassAt(bladeAt.bag, bladeAt.row, bladeAt.column), 1001);
    // Use a potion: the server begins the use, ends it after its time and takes one.
    CItemInstance* potion = Bags().GetItem(0, 4, 4);
    ASSERT_NE(potion, nullptr);
    Request([&] { items->GetOperator()->RequestUseItem(potion, SReleaseTarget{}); });
    ASSERT_TRUE(ReadUntil([&] { return CountAt(0, 4, 4) == 1; })) << printed << logText;
    // Relog: the same role enters again with what it had.
    ResetClient();
    world.DestroyObject(host.user, true);
    host.user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
    host.user->GetAttr().Level = 20;
    host.user->GetAttr().Party = 0;
    int pumps = 0;
    (void)Until([&] { return ++pumps > 30; });   // the server sees the connection go
    Enter(player, "ann", "Ann");
    out.connection = player.connection.get();
    ASSERT_TRUE(ReadUntil([&] { return ClassAt(0, 3, 3) == POTION; })) << printed;
    EXPECT_EQ(CountAt(0, 3, 3), 3);
    EXPECT_EQ(CountAt(0, 4, 4), 1);
    EXPECT_EQ(ClassAt(bladeAt.bag, bladeAt.row, bladeAt.column), 1001);
    ASSERT_NE(host.user->GetEquipments()->GetEquipment(0), nullptr);
    EXPECT_EQ(host.user->GetEquipments()->GetEquipment(0)->GetClassId(), BLADE);
    items->Shutdown();
}

// In the "items" hostile mode the client takes the unreadable items, the
// positions outside the grid and the lying counts without a change to its
// bags or equipment, and says why.
TEST_F(ItemLoopTest, HostileItemEventsChangeNothingAndAreLogged) {
    server.reset();
    device.Update(0);
    options.hostile = EQvHostile::Items;
    server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
    std::string error;
    ASSERT_TRUE(server->Start(options, error)) << error;
    MakeClient();
    Enter(player, "ann", "Ann");
    out.connection = player.connection.get();
    ASSERT_TRUE(ReadUntil([&] { return ClassAt(0, 0, 0) == POTION; })) << printed << logText;
    const int32_t before = Bags().GetItemCount(true, true);
    // The hostile events follow the entry's.
    int pumps = 0;
    ASSERT_TRUE(ReadUntil([&] { return ++pumps > 40; }));
    EXPECT_GE(events, 10);
    EXPECT_EQ(Bags().GetItemCount(true, true), before);
    EXPECT_EQ(CountAt(0, 0, 0), 5);
    EXPECT_NE(host.user->GetEquipments()->GetEquipment(0), nullptr);
    EXPECT_NE(logText.find("ignored"), std::string::npos) << logText;
    items->Shutdown();
}

// The scenario's set-home and call-friend questions reach the client, whose
// answers go back and keep the connection; item requests this server does not
// play are refused with a line, not with the connection.
TEST_F(ItemLoopTest, ScenarioQuestionsAreAnsweredAndUnplayedRequestsKeepTheConnection) {
    server.reset();
    device.Update(0);
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/items.lua";
    server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
    std::string error;
    ASSERT_TRUE(server->Start(options, error)) << error;
    GetRemindQueue()->Clear();
    MakeClient();
    Enter(player, "ann", "Ann");
    out.connection = player.connection.get();
    ASSERT_TRUE(ReadUntil([&] { return !host.questions.empty() && GetRemindQueue()->GetCount() == 1; }))
        << printed << logText;
    Request([&] { host.ok(); });   // set home: OK
    ASSERT_TRUE(GetRemindQueue()->Open(0));
    ASSERT_EQ(host.questions.size(), 2u);
    EXPECT_NE(host.questions[1].find("Lord"), std::string::npos);
    Request([&] { host.cancel(); });   // the summons refused: still answered
    Request([&] { EXPECT_TRUE(items->RequestLockItem(0, 0, 0)); });
    int pumps = 0;
    ASSERT_TRUE(ReadUntil([&] { return ++pumps > 30; }));
    EXPECT_EQ(out.names, (std::vector<std::string>{"vuv_item_sethome_response", "vuv_item_callfriend_response",
                                                   "vuv_lock_a_item"}));
    EXPECT_NE(printed.find("vuv_lock_a_item, which this server does not play"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("closed"), std::string::npos) << printed;
    EXPECT_FALSE(player.connection->IsDisconnected());
    items->Shutdown();
}

// A talent raise is played by the shared rules: the worn sword lists its
// school's talent but, upgraded once, has no free point; another school's
// talent is not on it. Both are refused with a line and keep the connection.
TEST_F(ItemLoopTest, TalentRaisesFollowTheSharedRules) {
    MakeClient();
    Enter(player, "ann", "Ann");
    out.connection = player.connection.get();
    ASSERT_TRUE(ReadUntil([&] { return host.user->GetEquipments()->GetEquipment(0) != nullptr; })) << printed;
    Request([&] { EXPECT_TRUE(items->RequestTalentLevelUp(0, 210)); });
    Request([&] { EXPECT_TRUE(items->RequestTalentLevelUp(0, 211)); });
    int pumps = 0;
    ASSERT_TRUE(ReadUntil([&] { return ++pumps > 30; }));
    EXPECT_NE(printed.find("raises a talent without a free point"), std::string::npos) << printed;
    EXPECT_NE(printed.find("raises a talent its trump does not list"), std::string::npos) << printed;
    EXPECT_EQ(host.user->GetEquipments()->GetEquipment(0)->GetTalentLevel(210), 0);
    EXPECT_FALSE(player.connection->IsDisconnected());
    items->Shutdown();
}

// A compose series of 2 against the server: the scenario gives materials
// for three more pills, teaches alchemy and opens the compose list; the client's
// make is checked by the shared rules on both sides, begun, and 5000 ms later
// ended with the materials taken and the pill added, after which the client's
// series sends the second by itself. A stop ends a running one with 0, and a
// make beside the running one is refused with a line.
TEST_F(ItemLoopTest, AComposeSeriesOfTwoMakesTwoPills) {
    server.reset();
    device.Update(0);
    options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/compose.lua";
    server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
    std::string error;
    ASSERT_TRUE(server->Start(options, error)) << error;
    MakeClient();
    // The skill client is not in this loop: the user holds what the scenario teaches.
    ASSERT_TRUE(host.user->GetSkills()->AddSkillById(500, false));
    host.user->GetSkills()->GetSkill(500)->m_cLevel = 1;
    Enter(player, "ann", "Ann");
    out.connection = player.connection.get();
    SItemComposeState& compose = items->GetCompose();
    // The given stacks come before the list, on the same connection.
    ASSERT_TRUE(ReadUntil([&] { return compose.nSkillId == 500; })) << printed << logText;
    const int32_t herbs = Bags().CountItems(2501), silk = Bags().CountItems(2502);
    ASSERT_GE(herbs, 6);
    ASSERT_GE(silk, 3);
    ASSERT_EQ(compose.recipes, (std::vector<int32_t>{1}));   // the pill, the only one at level 1
    const int32_t pills = Bags().CountItems(POTION);
    EXPECT_EQ(items->GetMaxMakeable(1), std::min(herbs / 2, silk));
    compose.nSelected = 0;
    compose.nCount = 2;
    Request([&] { EXPECT_TRUE(items->StartCompose()); });
    ASSERT_TRUE(ReadUntil([&] { return compose.nComposing == 1; })) << printed;
    Request([&] { EXPECT_TRUE(items->RequestCompose(1)); });   // beside the running one
    ASSERT_TRUE(ReadUntil([&] { return Bags().CountItems(POTION) == pills + 1; })) << printed << logText;
    EXPECT_NE(printed.find("composes while a composition runs"), std::string::npos) << printed;
    ASSERT_TRUE(ReadUntil([&] { return compose.nComposing == 1 && compose.nCount == 1; })) << printed;
    ASSERT_TRUE(ReadUntil([&] { return Bags().CountItems(POTION) == pills + 2 && compose.nComposing == 0; }))
        << printed << logText;
    EXPECT_EQ(compose.nCount, 0);
    EXPECT_EQ(Bags().CountItems(2501), herbs - 4);
    EXPECT_EQ(Bags().CountItems(2502), silk - 2);
    EXPECT_EQ(out.names, (std::vector<std::string>{"vuv_item_compose", "vuv_item_compose", "vuv_item_compose"}));

    // A third, stopped while it runs: it ends with 0, nothing is taken and the count stays.
    compose.nCount = 1;
    Request([&] { EXPECT_TRUE(items->StartCompose()); });
    ASSERT_TRUE(ReadUntil([&] { return compose.nComposing == 1; })) << printed;
    Request([&] { EXPECT_TRUE(items->StopCompose()); });
    ASSERT_TRUE(ReadUntil([&] { return compose.nComposing == 0; })) << printed;
    EXPECT_EQ(compose.nCount, 1);
    EXPECT_EQ(Bags().CountItems(2501), herbs - 4);
    EXPECT_EQ(Bags().CountItems(POTION), pills + 2);
    Request([&] { EXPECT_FALSE(items->StopCompose()); });   // none runs: not sent
    EXPECT_EQ(out.names.back(), "vuv_item_stop_compose");
    EXPECT_FALSE(player.connection->IsDisconnected());
    items->Shutdown();
}

}  // namespace

namespace {

// "vuv_item_see_equipment" about another player in the world is answered
// with that player's equipment, which the client reads; about a player who
// is not there or one who left it, nothing comes.
TEST_F(ItemLoopTest, SeeEquipmentIsAnsweredForAPlayerInViewOnly) {
    MakeClient();
    Enter(player, "ann", "Ann");
    out.connection = player.connection.get();
    InWorld bob = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(),
                            [this](const std::function<bool()>& done) { return Until(done); }, "bob", "secret", "Bob", 2, 0);
    ASSERT_NE(bob.userId, 0) << printed;
    // The client knows the other player as the world's sync would show him.
    ASSERT_NE(world.CreateObject(1005, bob.userId, 0, 0), nullptr);
    ASSERT_TRUE(ReadUntil([&] { return ClassAt(0, 0, 0) == POTION; })) << printed;

    Request([&] { EXPECT_TRUE(items->RequestSeeEquipment(bob.userId)); });
    ASSERT_TRUE(ReadUntil([&] { return host.seen.size() == 1; })) << printed << logText;
    EXPECT_EQ(host.seen[0], bob.userId);

    // A player the server does not have in the world is refused, so the one
    // answer after it is the next one about Bob.
    Request([&] { EXPECT_TRUE(items->RequestSeeEquipment(987654)); });
    ASSERT_NE(world.CreateObject(1005, 987654, 0, 0), nullptr);   // known to the client, not in view
    Request([&] { EXPECT_TRUE(items->RequestSeeEquipment(bob.userId)); });
    ASSERT_TRUE(ReadUntil([&] { return host.seen.size() == 2; })) << printed;
    EXPECT_EQ(host.seen[1], bob.userId);
    bob.client.reset();
    int pumps = 0;
    (void)Until([&] { return ++pumps > 30; });   // the server sees Bob go
    Request([&] { EXPECT_TRUE(items->RequestSeeEquipment(bob.userId)); });
    pumps = 0;
    (void)Until([&] {
        Read();
        return ++pumps > 30;
    });
    EXPECT_EQ(host.seen.size(), 2u) << printed;
    items->Shutdown();
}

}  // namespace

namespace {

using Call = IItemClientHost::EWindowCall;

// The runtime ids of the bags' items of a class, in bag order.
std::vector<uint32_t> IdsOf(CItemContainer& bags, int32_t classId) {
    std::vector<uint32_t> ids;
    for (int32_t b = 0; b < bags.GetBagCount(); ++b) {
        const CItemBag* bag = bags.GetBag(b);
        for (int32_t r = 0; bag != nullptr && r < bag->GetRows(); ++r)
            for (int32_t c = 0; c < bag->GetColumns(); ++c)
                if (const CItemInstance* item = bags.GetItem(b, r, c); item != nullptr && item->GetClassId() == classId)
                    ids.push_back(item->m_RuntimeId);
    }
    return ids;
}

struct CraftLoopTest : ItemLoopTest {
    void StartCraft() {
        server.reset();
        device.Update(0);
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/craft.lua";
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        MakeClient();
        // As the entry's attributes give the purse (the loop reads only the item system's events).
        host.user->GetAttr().Money = 10000;
        Enter(player, "ann", "Ann");
        out.connection = player.connection.get();
        // The gifts come before the windows' show events, on the same connection.
        ASSERT_TRUE(ReadUntil([&] { return host.Count(EItemWindow::Smithing, Call::Show, 0) == 1; }))
            << printed << logText;
    }
    uint32_t IdOf(int32_t classId) {
        const CItemInstance* item = Bags().FindItemByClassId(classId);
        return item != nullptr ? item->m_RuntimeId : 0;
    }
    CItemInstance* Item(uint32_t id) { return Bags().FindItem(id); }
    // Pumps a while for answers that must not come.
    void Settle() {
        int pumps = 0;
        ASSERT_TRUE(ReadUntil([&] { return ++pumps > 30; }));
    }
};

// The scenario opens the enchant, identify and smithing windows (each with
// the bag window); enchant, identify, fusion and smithing are run by the
// shared rules on the server's bags: the changed item comes back in its cell,
// the used-up materials leave theirs and each window gets its result.
TEST_F(CraftLoopTest, EnchantIdentifyFuseAndSmithingRunOnTheServerAndAnswerTheirWindows) {
    StartCraft();
    for (EItemWindow window : {EItemWindow::Enchant, EItemWindow::Identify, EItemWindow::Smithing})
        EXPECT_EQ(host.Count(window, Call::Show, 0), 1) << GetItemWindowName(window);
    EXPECT_EQ(host.Count(EItemWindow::Bag, Call::Show, 0), 3);

    // Enchant: the shoes take the catalyst's attribute and are bound; stone and catalyst are used up.
    const uint32_t shoes = IdOf(1203), stone = IdOf(2406), catalyst = IdOf(2407);
    ASSERT_TRUE(shoes != 0 && stone != 0 && catalyst != 0);
    Request([&] { EXPECT_TRUE(items->RequestEnchant(shoes, stone, catalyst)); });
    ASSERT_TRUE(ReadUntil([&] { return host.Count(EItemWindow::Enchant, Call::Result, 1) == 1; })) << printed;
    EXPECT_EQ(Item(shoes)->m_EnchantAttrib, 21);
    EXPECT_EQ(Item(shoes)->m_Bind, 1);
    EXPECT_EQ(Bags().CountItems(2406), 0);
    EXPECT_EQ(Bags().CountItems(2407), 0);

    // Identify: the blue robe's first line; the blue scroll is used up.
    const uint32_t robe = IdOf(1211), scroll = IdOf(2403);
    const SItemPos robeAt = Bags().FindItemPos(robe), scrollAt = Bags().FindItemPos(scroll);
    ASSERT_EQ(Item(robe)->m_IdentifiedLines, 0);
    Request([&] {
        EXPECT_TRUE(items->RequestIdentify(robeAt.bag, robeAt.row, robeAt.column, scrollAt.bag, scrollAt.row, scrollAt.column));
    });
    ASSERT_TRUE(ReadUntil([&] { return host.Count(EItemWindow::Identify, Call::Result, 1) == 1; })) << printed;
    EXPECT_EQ(Item(robe)->m_IdentifiedLines, 1);
    EXPECT_EQ(Bags().CountItems(2403), 0);

    // Fuse: the given blade (source) goes into the sample bags' one (target), which survives.
    const std::vector<uint32_t> blades = IdsOf(Bags(), 1002);
    ASSERT_EQ(blades.size(), 2u);
    const SItemPos sourceAt = Bags().FindItemPos(blades[1]), targetAt = Bags().FindItemPos(blades[0]);
    Request([&] {
        EXPECT_TRUE(items->RequestFuse(sourceAt.bag, sourceAt.row, sourceAt.column, targetAt.bag, targetAt.row,
                                       targetAt.column));
    });
    ASSERT_TRUE(ReadUntil([&] { return host.Count(EItemWindow::Fuse, Call::Result, 1) == 1; })) << printed;
    EXPECT_EQ(IdsOf(Bags(), 1002), (std::vector<uint32_t>{blades[0]}));

    // Smithing the blade with a stone and the charm (91 + 30 percent): level 1,
    // one stone of the stack and the charm used up.
    const uint32_t blade = blades[0];
    const uint32_t smithing[6] = {blade, IdOf(2301), IdOf(2303), 0, 0, 0};
    const int32_t stones = Bags().CountItems(2301);   // the sample bags' stack and the gift
    ASSERT_TRUE(smithing[1] != 0 && smithing[2] != 0);
    ASSERT_EQ(Item(blade)->m_SmithingLevel, 0);
    Request([&] { EXPECT_TRUE(items->RequestSmithing(smithing)); });
    ASSERT_TRUE(ReadUntil([&] { return host.Count(EItemWindow::Smithing, Call::Result, 1) == 1; })) << printed;
    EXPECT_EQ(Item(blade)->m_SmithingLevel, 1);
    EXPECT_EQ(Bags().CountItems(2301), stones - 1);   // one of the stack
    EXPECT_EQ(Bags().CountItems(2303), 0);
    EXPECT_EQ(printed.find("refuse"), std::string::npos) << printed;
    EXPECT_FALSE(player.connection->IsDisconnected());
    items->Shutdown();
}

// Requests the client's own checks would not send reach the server as a
// hostile client sends them: each is refused by the shared rules with a line
// naming the rule's error, nothing changes and no result comes.
TEST_F(CraftLoopTest, RequestsTheSharedRulesRefuseChangeNothingAndGetNoResult) {
    StartCraft();
    const uint32_t shoes = IdOf(1203), stone = IdOf(2406), catalyst = IdOf(2407);
    const uint32_t blade = IdOf(1002), smithingStone = IdOf(2301), charm = IdOf(2303);
    const SItemPos shoesAt = Bags().FindItemPos(shoes), scrollAt = Bags().FindItemPos(IdOf(2403));
    const SItemPos bladeAt = Bags().FindItemPos(blade);
    ASSERT_TRUE(blade != 0 && smithingStone != 0 && charm != 0) << blade << " " << smithingStone << " " << charm;
    const size_t calls = host.calls.size();
    const int32_t stones = Bags().CountItems(2301);
    struct SCase {
        const char* line;
        std::function<void()> send;
    };
    const SCase cases[] = {
        // The catalyst given as the stone.
        {"enchants what the enchant rules refuse (MSG_ENCHANT_ERROR5)",
         [&] { (void)items->SendRemoteEvent(0, &g_evvuv_item_enchant, shoes, catalyst, catalyst); }},
        // Shoes have no colour attribute to identify.
        {"identifies what the identify rules refuse (MSG_IDENTIFY_ERROR3)",
         [&] {
             (void)items->SendRemoteEvent(0, &g_evvuv_item_identify, int8_t(shoesAt.bag), int8_t(shoesAt.row),
                                          int8_t(shoesAt.column), int8_t(scrollAt.bag), int8_t(scrollAt.row),
                                          int8_t(scrollAt.column));
         }},
        {"identifies with cells that hold no item",
         [&] { (void)items->SendRemoteEvent(0, &g_evvuv_item_identify, int8_t(9), int8_t(-1), int8_t(0), int8_t(0), int8_t(0), int8_t(0)); }},
        // Shoes are no trump.
        {"fuses what the fuse rules refuse (MSG_ITEMFUSE_ERROR4)",
         [&] {
             (void)items->SendRemoteEvent(0, &g_evvuv_item_fuse, int8_t(shoesAt.bag), int8_t(shoesAt.row),
                                          int8_t(shoesAt.column), int8_t(bladeAt.bag), int8_t(bladeAt.row),
                                          int8_t(bladeAt.column));
         }},
        // The enchant stone is no smithing stone.
        {"smiths what the smithing rules refuse (MSG_SMITHING_ERROR5)",
         [&] { (void)items->SendRemoteEvent(0, &g_evvuv_item_smithing, blade, stone, 0u, 0u, 0u, 0u); }},
        // The same charm twice would be counted twice.
        {"smiths with the same charm twice",
         [&] { (void)items->SendRemoteEvent(0, &g_evvuv_item_smithing, blade, smithingStone, charm, charm, 0u, 0u); }},
        {"smiths with a charm it does not have",
         [&] { (void)items->SendRemoteEvent(0, &g_evvuv_item_smithing, blade, smithingStone, smithingStone, 0u, 0u, 0u); }},
        // Shoes cannot be practised.
        {"practises what the practice rules refuse (MSG_ITEMUPDATE_ERROR2)",
         [&] { (void)items->SendRemoteEvent(0, &g_evvuv_update_weapon, shoes); }},
        {"stops a practice that does not run", [&] { (void)items->SendRemoteEvent(0, &g_evvuv_stop_update_weapon, blade); }},
    };
    size_t shown = 0;
    for (const SCase& c : cases) {
        // The server shows five warnings a second: the sixth waits for the next second.
        if (++shown % 5 == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
            ASSERT_TRUE(ReadUntil([&] { return std::chrono::steady_clock::now() >= until; }));
        }
        printed.clear();
        Request(c.send);
        ASSERT_TRUE(ReadUntil([&] { return printed.find(c.line) != std::string::npos; })) << c.line << "\n" << printed;
    }
    Settle();
    EXPECT_EQ(host.calls.size(), calls);   // no result, no busy flag
    EXPECT_EQ(Bags().CountItems(2406), 1);
    EXPECT_EQ(Bags().CountItems(2407), 1);
    EXPECT_EQ(Bags().CountItems(2301), stones);
    EXPECT_EQ(Bags().CountItems(2303), 1);
    EXPECT_EQ(Item(blade)->m_SmithingLevel, 0);
    EXPECT_EQ(Item(shoes)->m_EnchantAttrib, 0);
    EXPECT_FALSE(player.connection->IsDisconnected());
    items->Shutdown();
}

// A practice: "vuv_update_weapon" makes the window busy, the server's steps
// put the nimbus the scenario gave into the blade's practice nimbus, which
// reaches the client's cell, and the stop ends it (busy cleared, no step after it).
TEST_F(CraftLoopTest, APracticeFillsTheBladeUntilItIsStopped) {
    StartCraft();
    const uint32_t blade = IdOf(1002);
    ASSERT_NE(blade, 0u);
    ASSERT_EQ(Item(blade)->m_PracticeNimbus, 0u);
    Request([&] { items->GetOperator()->RequestUpdateWeapon(blade); });
    ASSERT_TRUE(ReadUntil([&] { return host.Count(EItemWindow::Update, Call::SetBusy, 1) == 1; })) << printed;
    // A second start beside the running one is refused.
    Request([&] { (void)items->SendRemoteEvent(0, &g_evvuv_update_weapon, blade); });
    ASSERT_TRUE(ReadUntil([&] { return Item(blade) != nullptr && Item(blade)->m_PracticeNimbus >= 2; }))
        << printed << logText;
    EXPECT_NE(printed.find("practises while a practice runs"), std::string::npos) << printed;
    // The practised blade stays in its cell: a move of it is refused.
    const SItemPos at = Bags().FindItemPos(blade);
    printed.clear();
    Request([&] { (void)items->SendRemoteEvent(0, &g_evvuv_move_items, int8_t(at.bag), int8_t(at.row), int8_t(at.column), int8_t(0), int8_t(4), int8_t(5)); });
    ASSERT_TRUE(ReadUntil([&] { return printed.find("moves an item while it is practised") != std::string::npos; })) << printed;
    EXPECT_EQ(Bags().FindItemPos(blade), at);
    EXPECT_EQ(host.Count(EItemWindow::Update, Call::SetBusy, 0), 0);
    Request([&] { items->GetOperator()->RequestStopUpdateWeapon(blade); });
    ASSERT_TRUE(ReadUntil([&] { return host.Count(EItemWindow::Update, Call::SetBusy, 0) == 1; })) << printed;
    const uint32_t practised = Item(blade)->m_PracticeNimbus;
    Settle();
    EXPECT_EQ(Item(blade)->m_PracticeNimbus, practised);   // no step after the stop
    EXPECT_FALSE(player.connection->IsDisconnected());
    items->Shutdown();
}

}  // namespace
