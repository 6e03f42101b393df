// Two clients on loopback trade: Ann asks Bob, Bob refuses and then agrees;
// Ann offers one of her bag items (read by the real item client), Bob offers
// money; a change after Ann's lock opens both offers again; both lock and
// confirm, and the item moves to Bob's bags. The refusals (money not held,
// confirming before both locks, an answer to a request nobody made) change
// nothing, and a user leaving the world cancels the partner's trade.
// Points move between the point shop's balances, checked with the rest. A
// scripted trader of the scenario trades its pills and money for a user's.
#include "qvserver_app.h"
#include "qvserver_bounty.h"
#include "qvserver_items.h"
#include "qvserver_rules.h"
#include "qvserver_shop.h"
#include "qvserver_test_util.h"
#include "qvserver_trade.h"

#include "gs_npc.h"
#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_event_remote.h"
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <random>

using qv_base::QvArg;
using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

class CTradeNoSender : public qv_base::QvEventRemoteSender {
public:
    CTradeNoSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket*) override { return false; }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
};

class CTradeLoopHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    void AskConfirm(const std::string&, std::function<void()>, std::function<void()>) override {}
    CGameUser* user = nullptr;
};

struct STrader {
    std::unique_ptr<RoadClient> connection;
    int32_t id = 0;
    std::vector<std::string> events;   // the trade and bounty events heard, a "d" or "b" argument after a blank
    int bagUpdates = 0;
    std::vector<int32_t> balances;     // the point balances heard from the business system
};

struct TradeLoopTest : game_test::GameTest {
    virtual std::string Scenario() const { return std::string(QV_TESTDATA_DIR) + "/shop.lua"; }
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_trade_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n"
                                            << "bob " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        std::ofstream(dir / "roles.txt") << "ann 1 Ann 0 0 0 0 20\nbob 2 Bob 0 0 0 0 20\n";
        options.itemDataDir = QV_DATA_DIR;
        options.scenarioFile = Scenario();
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        for (uint16_t id : {1005, 1006, 1008, 1009, 1010, 1011, 1012}) world.AllowWireClass(id);
        auto made = std::make_unique<CGsItemClt>();
        items = made.get();
        items->SetHost(&host);
        items->SetRemoteSender(&none);
        ASSERT_NE(world.AddGameSystem("item", std::move(made)), nullptr);
        ASSERT_TRUE(items->Init(nullptr));
        host.user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        ASSERT_NE(host.user, nullptr);
        host.user->GetAttr().Level = 20;
        for (auto [trader, account, role] : {std::tuple{&ann, "ann", "Ann"}, std::tuple{&bob, "bob", "Bob"}}) {
            InWorld in = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(),
                                   [this](const std::function<bool()>& done) { return Until(done); }, account,
                                   "secret", role);
            ASSERT_NE(in.userId, 0) << printed;
            trader->connection = std::move(in.client);
            trader->id = in.userId;
        }
    }
    void TearDown() override {
        ann.connection.reset();
        bob.connection.reset();
        if (items != nullptr) items->Shutdown();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) { return PumpUntil(device, *server, done, std::chrono::seconds(8)); }
    // Ann's item events go to the item client (her bags); every trade event
    // is kept by name, a "d" one with its argument.
    void Read(STrader& trader) {
        if (!trader.connection) return;
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!trader.connection->messages.empty()) {
            Message m = std::move(trader.connection->messages.front());
            trader.connection->messages.pop_front();
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            if (m.Id() != 1014 && other) other(trader, m);
            if (m.Id() != 1014 || !in.ReadValue(system)) continue;
            set->SetSide(0);
            if (system == QVS_ITEM_SYSTEM_ID) {
                if (&trader == &ann) {
                    EXPECT_TRUE(none.ReceiveEvent(&in, items));
                }
                ++trader.bagUpdates;
            } else if (system == QVS_BUSINESS_SYSTEM_ID) {
                qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
                qv_base::QvArgWord words[QvArg::MAX_ARG] = {};
                const qv_base::QvEventDef* def = nullptr;
                if (event != nullptr && qv_base::QvEvent::GetEventArgs(event, words, &def) &&
                    def == &g_evs2c_point_shop_get_point)
                    trader.balances.push_back(int32_t(words[0]));
                if (event != nullptr) qv_base::QvEvent::Free(event);
            } else if (system == QVS_TRADE_SYSTEM_ID || system == QVS_MURDER_SYSTEM_ID) {
                qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
                qv_base::QvArgWord words[QvArg::MAX_ARG] = {};
                const qv_base::QvEventDef* def = nullptr;
                if (event != nullptr && qv_base::QvEvent::GetEventArgs(event, words, &def) && def != nullptr) {
                    std::string line = def->GetName();
                    const std::string format = def->GetFormat();
                    if (format == "d" || format == "b") line += " " + std::to_string(uint32_t(words[0]));
                    trader.events.push_back(line);
                }
                if (event != nullptr) qv_base::QvEvent::Free(event);
            }
            set->SetSide(1);
        }
    }
    bool ReadUntil(const std::function<bool()>& done) {
        return Until([&] {
            Read(ann);
            Read(bob);
            return done();
        });
    }
    static bool Heard(const STrader& trader, const std::string& line) {
        return std::find(trader.events.begin(), trader.events.end(), line) != trader.events.end();
    }
    // A trade request as the client's trade system sends it.
    void Ask(STrader& trader, const qv_base::QvEventDef& event, std::vector<uint32_t> values = {}) {
        std::vector<QvArg> args;
        for (uint32_t v : values) args.emplace_back(v);
        AskSystem(trader, QVS_TRADE_SYSTEM_ID, event, args);
    }
    void AskSystem(STrader& trader, uint8_t system, const qv_base::QvEventDef& event, const std::vector<QvArg>& args) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        GetServerClientEventSet()->SetSide(0);
        const bool written = qv_base::QvEvent::WriteToPacket(&out, &event, int(args.size()), args.data());
        GetServerClientEventSet()->SetSide(1);
        ASSERT_TRUE(written);
        ASSERT_TRUE(
            trader.connection->Send(Out().U16(1017).U8(system).Raw(out.GetBuffer(), size_t(out.GetContentBytes()))));
    }
    // Ann asks, Bob agrees; both hear the begin (the n-th one for each).
    void BeginTrade(long n) {
        const uint32_t a = uint32_t(ann.id), b = uint32_t(bob.id);
        Ask(ann, g_evc2s_request_trade, {b});
        ASSERT_TRUE(ReadUntil([&] {
            return std::count(bob.events.begin(), bob.events.end(), "s2c_request_trade " + std::to_string(a)) == n;
        })) << printed;
        Ask(bob, g_evc2s_agree_request_trade, {a});
        ASSERT_TRUE(ReadUntil([&] {
            return std::count(ann.events.begin(), ann.events.end(), "s2c_begin_trade " + std::to_string(b)) == n &&
                   std::count(bob.events.begin(), bob.events.end(), "s2c_begin_trade " + std::to_string(a)) == n;
        })) << printed;
    }
    // The next point balance the trader hears after the first `seen`.
    bool Balance(STrader& trader, size_t seen, int32_t expected) {
        return ReadUntil([&] { return trader.balances.size() > seen; }) && trader.balances[seen] == expected;
    }
    bool Printed(const char* text) {
        return Until([&] { return printed.find(text) != std::string::npos; });
    }

    std::function<void(STrader&, const Message&)> other;   // what Read sees besides system events
    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    CGameWorld world;
    CTradeLoopHost host;
    CTradeNoSender none;
    CGsItemClt* items = nullptr;
    STrader ann, bob;
};

TEST_F(TradeLoopTest, AnItemAndMoneyChangeHandsOnceBothLockAndConfirm) {
    ASSERT_TRUE(ReadUntil([&] { return host.user->GetItems()->GetItemCount(true, false) > 0; })) << printed;
    const uint32_t a = uint32_t(ann.id), b = uint32_t(bob.id);

    // An answer nobody asked for; then a refusal, then an agreement.
    Ask(bob, g_evc2s_agree_request_trade, {a});
    ASSERT_TRUE(Printed("answers a trade request nobody made")) << printed;
    Ask(ann, g_evc2s_request_trade, {b});
    ASSERT_TRUE(ReadUntil([&] { return Heard(bob, "s2c_request_trade " + std::to_string(a)); })) << printed;
    Ask(bob, g_evc2s_refuse_request_trade, {a});
    // The refusal dropped the request: agreeing to it now is refused too.
    Ask(bob, g_evc2s_agree_request_trade, {a});
    ASSERT_TRUE(Until([&] {
        size_t n = 0;
        for (size_t at = printed.find("nobody made"); at != std::string::npos; at = printed.find("nobody made", at + 1)) ++n;
        return n == 2;
    })) << printed;
    Ask(ann, g_evc2s_request_trade, {b});
    ASSERT_TRUE(ReadUntil([&] { return bob.events.size() >= 2; })) << printed;
    Ask(bob, g_evc2s_agree_request_trade, {a});
    ASSERT_TRUE(ReadUntil([&] {
        return Heard(ann, "s2c_begin_trade " + std::to_string(b)) && Heard(bob, "s2c_begin_trade " + std::to_string(a));
    })) << printed;

    // Ann offers her first item; Bob sees it come. Bob offers money he does
    // not hold (refused), then 3 copper.
    CItemContainer& bags = *host.user->GetItems();
    CItemInstance* offered = nullptr;
    for (int32_t row = 0; row < 6 && offered == nullptr; ++row)
        for (int32_t column = 0; column < 6 && offered == nullptr; ++column) {
            CItemInstance* item = bags.GetItem(0, row, column);
            if (item != nullptr && bags.CanTradeItem(item)) offered = item;
        }
    ASSERT_NE(offered, nullptr);
    const uint32_t runtime = offered->m_RuntimeId;
    const int32_t classId = offered->m_ClassId;
    const int32_t held = bags.CountItems(classId);
    Ask(ann, g_evc2s_add_trade_item, {runtime});
    ASSERT_TRUE(ReadUntil([&] { return Heard(bob, "s2c_add_trade_item"); })) << printed;
    Ask(bob, g_evc2s_change_trade_money, {4000000000u});
    ASSERT_TRUE(Printed("offers money it does not have")) << printed;
    Ask(bob, g_evc2s_change_trade_money, {3u});
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_change_trade_money 3"); })) << printed;

    // Ann locks; Bob's points change opens her offer again.
    Ask(ann, g_evc2s_lock_trade_items);
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_lock_trade") && Heard(bob, "s2c_other_lock_trade"); })) << printed;
    Ask(bob, g_evc2s_confirm_trade);
    ASSERT_TRUE(Printed("confirms an offer it has not locked")) << printed;
    Ask(bob, g_evc2s_change_trade_point, {0u});   // no change: nothing opens
    Ask(bob, g_evc2s_change_trade_point, {5u});
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_unlock_trade") && Heard(ann, "s2c_change_trade_point 5"); }))
        << printed;
    EXPECT_TRUE(Heard(bob, "s2c_other_unlock_trade"));

    // Both lock and confirm: the item goes to Bob.
    const int bobBags = bob.bagUpdates;
    for (STrader* trader : {&ann, &bob}) Ask(*trader, g_evc2s_lock_trade_items);
    for (STrader* trader : {&ann, &bob}) Ask(*trader, g_evc2s_confirm_trade);
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_finish_trade") && Heard(bob, "s2c_finish_trade"); })) << printed;
    ASSERT_TRUE(ReadUntil([&] { return bags.CountItems(classId) < held && bob.bagUpdates > bobBags; }))
        << printed << " count " << bags.CountItems(classId) << " of " << held << ", Bob's bag events " << bob.bagUpdates
        << " after " << bobBags;
    EXPECT_EQ(bags.FindItem(runtime), nullptr);

    // A new trade ends when Bob leaves the world.
    Ask(ann, g_evc2s_request_trade, {b});
    ASSERT_TRUE(ReadUntil([&] {
        return std::count(bob.events.begin(), bob.events.end(), "s2c_request_trade " + std::to_string(a)) == 3;
    })) << printed;
    Ask(bob, g_evc2s_agree_request_trade, {a});
    ASSERT_TRUE(ReadUntil([&] {
        return std::count(ann.events.begin(), ann.events.end(), "s2c_begin_trade " + std::to_string(b)) == 2;
    })) << printed;
    bob.connection.reset();
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_cancel_trade"); })) << printed;
}


TEST_F(TradeLoopTest, OfferedPointsMoveBetweenTheShopBalancesAndASpentBalanceCancelsTheWholeTrade) {
    ASSERT_TRUE(ReadUntil([&] { return host.user->GetItems()->GetItemCount(true, false) > 0; })) << printed;
    // The balance request answers the starting balance.
    AskSystem(ann, QVS_BUSINESS_SYSTEM_ID, g_evc2s_point_shop_query_point, {});
    ASSERT_TRUE(Balance(ann, 0, int32_t(QVS_START_POINTS))) << printed;
    BeginTrade(1);
    if (HasFatalFailure()) return;

    // More than the balance (but within a trade's 999) is refused and not passed on.
    Ask(ann, g_evc2s_change_trade_point, {QVS_START_POINTS + 100});
    ASSERT_TRUE(Printed("offers points it does not have")) << printed;
    Ask(ann, g_evc2s_change_trade_point, {120u});
    Ask(bob, g_evc2s_change_trade_point, {30u});
    ASSERT_TRUE(ReadUntil([&] { return Heard(bob, "s2c_change_trade_point 120") && Heard(ann, "s2c_change_trade_point 30"); }))
        << printed;
    EXPECT_FALSE(Heard(bob, "s2c_change_trade_point " + std::to_string(QVS_START_POINTS + 100)));
    for (STrader* trader : {&ann, &bob}) Ask(*trader, g_evc2s_lock_trade_items);
    for (STrader* trader : {&ann, &bob}) Ask(*trader, g_evc2s_confirm_trade);
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_finish_trade") && Heard(bob, "s2c_finish_trade"); })) << printed;
    ASSERT_TRUE(Balance(ann, 1, int32_t(QVS_START_POINTS) - 120 + 30)) << printed;
    ASSERT_TRUE(Balance(bob, 0, int32_t(QVS_START_POINTS) - 30 + 120)) << printed;

    // Ann locks 400 of her 410 and then spends 100 at the point shop: the
    // confirmed trade is cancelled whole and Bob's balance stays.
    BeginTrade(2);
    if (HasFatalFailure()) return;
    Ask(ann, g_evc2s_change_trade_point, {400u});
    for (STrader* trader : {&ann, &bob}) Ask(*trader, g_evc2s_lock_trade_items);
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_other_lock_trade") && Heard(bob, "s2c_other_lock_trade"); }))
        << printed;
    AskSystem(ann, QVS_BUSINESS_SYSTEM_ID, g_evc2s_buy_items_from_point_shop,
              {QvArg::Int(0), QvArg::Int(0), QvArg::Int(1)});
    ASSERT_TRUE(Balance(ann, 2, int32_t(QVS_START_POINTS) - 90 - 100)) << printed;
    const size_t bobHeard = bob.balances.size();
    for (STrader* trader : {&ann, &bob}) Ask(*trader, g_evc2s_confirm_trade);
    ASSERT_TRUE(Printed("a side cannot pay its points")) << printed;
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_cancel_trade") && Heard(bob, "s2c_cancel_trade"); })) << printed;
    EXPECT_EQ(bob.balances.size(), bobHeard) << "nothing moved";
    AskSystem(bob, QVS_BUSINESS_SYSTEM_ID, g_evc2s_point_shop_query_point, {});
    EXPECT_TRUE(Balance(bob, bobHeard, int32_t(QVS_START_POINTS) + 90)) << printed;
    AskSystem(ann, QVS_BUSINESS_SYSTEM_ID, g_evc2s_point_shop_query_point, {});
    EXPECT_TRUE(Balance(ann, 3, int32_t(QVS_START_POINTS) - 190)) << printed;
}


// The trade window's scenario: a scripted trader beside each user asks it to
// trade, offers its three pills and 2 silver, locks after the user and
// confirms after the user.
struct ScriptedTradeLoopTest : TradeLoopTest {
    std::string Scenario() const override { return std::string(QV_TESTDATA_DIR) + "/trade_window.lua"; }
};

TEST_F(ScriptedTradeLoopTest, TheTradersPillsAndMoneyGoForTheUsersMoneyWhenTheUserLocksAndConfirms) {
    const std::string asked = "s2c_request_trade ";
    const auto request = [&] {
        return std::find_if(ann.events.begin(), ann.events.end(),
                            [&](const std::string& line) { return line.rfind(asked, 0) == 0; });
    };
    ASSERT_TRUE(ReadUntil([&] { return host.user->GetItems()->GetItemCount(true, false) > 0 && request() != ann.events.end(); }))
        << printed;
    const uint32_t trader = uint32_t(std::stoul(request()->substr(asked.size())));
    ASSERT_NE(trader, uint32_t(bob.id));
    CItemContainer& bags = *host.user->GetItems();
    const int32_t pills = bags.CountItems(2001);
    Ask(ann, g_evc2s_agree_request_trade, {trader});
    ASSERT_TRUE(ReadUntil([&] {
        return Heard(ann, "s2c_begin_trade " + std::to_string(trader)) && Heard(ann, "s2c_add_trade_item") &&
               Heard(ann, "s2c_change_trade_money 200");
    })) << printed;
    EXPECT_FALSE(Heard(ann, "s2c_other_lock_trade")) << "the trader waits for the user's lock";
    Ask(ann, g_evc2s_change_trade_money, {500u});
    Ask(ann, g_evc2s_lock_trade_items);
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_lock_trade") && Heard(ann, "s2c_other_lock_trade"); })) << printed;
    EXPECT_FALSE(Heard(ann, "s2c_finish_trade")) << "the trader confirms only after the user";
    Ask(ann, g_evc2s_confirm_trade);
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "s2c_finish_trade") && bags.CountItems(2001) == pills + 3; }))
        << printed << " pills " << bags.CountItems(2001) << " of " << pills;
    EXPECT_EQ(printed.find("cannot be done"), std::string::npos) << printed;
    // A request to the trader is agreed at once (and there is nothing left to offer but its money).
    Ask(ann, g_evc2s_request_trade, {trader});
    ASSERT_TRUE(ReadUntil([&] {
        return std::count(ann.events.begin(), ann.events.end(), "s2c_begin_trade " + std::to_string(trader)) == 2;
    })) << printed;
}


// The sample scenario: the merchant's trade page has the travelling trader
// ask the user to trade; agreed, it offers its pills and 3 silver.
struct SampleTradeLoopTest : TradeLoopTest {
    std::string Scenario() const override { return std::string(QV_DATA_DIR) + "/server/sample_scenario.lua"; }
};

TEST_F(SampleTradeLoopTest, TheMerchantsTradePageHasTheTravellingTraderAskAndOffer) {
    int32_t merchant = 0;
    other = [&](STrader& trader, const Message& m) {
        if (&trader != &ann || merchant != 0 || m.Id() != 1) return;
        QvMemPacket in = m.Reader();
        uint8_t system = 0;
        uint16_t command = 0;
        if (!GsSyncReadCommand(&in, &system, &command) || command != GS_SYNC_GRID_ENTER) return;
        CGameCreature* npc = GsSyncReadCreatureInViewHead(&world, &in, nullptr, nullptr, nullptr);
        if (npc != nullptr && npc->IsNpc() && static_cast<CGameNpc*>(npc)->GetNpcId() == 1) merchant = npc->GetId();
    };
    ASSERT_TRUE(ReadUntil([&] { return merchant != 0; })) << printed;
    ASSERT_TRUE(ann.connection->Send(Out().U16(1019).Str("npc:page?id=" + std::to_string(merchant) + "&n=21")));
    const std::string asked = "s2c_request_trade ";
    const auto request = [&] {
        return std::find_if(ann.events.begin(), ann.events.end(),
                            [&](const std::string& line) { return line.rfind(asked, 0) == 0; });
    };
    ASSERT_TRUE(ReadUntil([&] { return request() != ann.events.end(); })) << printed;
    const uint32_t trader = uint32_t(std::stoul(request()->substr(asked.size())));
    Ask(ann, g_evc2s_agree_request_trade, {trader});
    ASSERT_TRUE(ReadUntil([&] {
        return Heard(ann, "s2c_begin_trade " + std::to_string(trader)) && Heard(ann, "s2c_add_trade_item") &&
               Heard(ann, "s2c_change_trade_money 300");
    })) << printed;
}

// The sample scenario's bounty and corpse pages: the bounty page puts a
// bounty notice in Ann's bags (once a visit) with a purse, and the notice
// pays for a bounty on Bob; the corpse page binds a wolf's corpse to a
// bearer standing well away from where the users entered.
struct SampleBountyLoopTest : SampleTradeLoopTest {
    struct SSeen {
        int32_t npcClass = 0;
        float x = 0, y = 0;
    };
    // Ann's view: each creature entering it (its class and place) and each binder command.
    void Watch() {
        other = [this](STrader& trader, const Message& m) {
            if (&trader == &ann && m.Id() == QVS_MSG_GHTTP) ++pages;
            if (&trader != &ann || m.Id() != GS_SYNC_MSG_GAME_SYSTEM) return;
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            if (!GsSyncReadCommand(&in, &system, &command)) return;
            if (command == GS_SYNC_USER_ENTER_SCENE) {
                SGsEnterScene entered;
                if (GsSyncReadEnterScene(&in, &entered)) start = {entered.m_fX, entered.m_fY}, startKnown = true;
                return;
            }
            if (command == GS_SYNC_CRE_SET_BINDER) {
                int32_t id = 0, binder = 0;
                if (GsSyncReadIdInt(&in, &id, &binder)) binders.emplace_back(id, binder);
                return;
            }
            if (command != GS_SYNC_GRID_ENTER) return;
            bool hasDialogue = false;
            CGameCreature* cre = GsSyncReadCreatureInViewHead(&world, &in, nullptr, nullptr, &hasDialogue);
            if (cre == nullptr) return;
            SSeen& seen = creatures[cre->GetId()];
            if (cre->IsNpc()) seen.npcClass = static_cast<CGameNpc*>(cre)->GetNpcId();
            if (!hasDialogue && GsSyncReadCreatureAction(&in, cre)) seen.x = cre->GetPos().x, seen.y = cre->GetPos().y;
        };
    }
    int32_t Merchant() const {
        for (const auto& [id, seen] : creatures)
            if (seen.npcClass == 1) return id;
        return 0;
    }
    void Page(int32_t merchant, int page) {
        ASSERT_TRUE(ann.connection->Send(
            Out().U16(1019).Str("npc:page?id=" + std::to_string(merchant) + "&n=" + std::to_string(page))));
    }
    std::map<int32_t, SSeen> creatures;
    int pages = 0;   // the merchant's pages Ann got, answered in the order asked
    std::pair<float, float> start;   // where Ann entered the scene
    bool startKnown = false;
    std::vector<std::pair<int32_t, int32_t>> binders;   // (corpse, binder) as heard
};

TEST_F(SampleBountyLoopTest, TheBountyPageGivesANoticeThatPaysForABountyOnAnotherPlayer) {
    Watch();
    ASSERT_TRUE(ReadUntil([&] { return Merchant() != 0; })) << printed;
    const int32_t merchant = Merchant();
    CItemContainer& bags = *host.user->GetItems();
    Page(merchant, 22);
    ASSERT_TRUE(ReadUntil([&] { return bags.CountItems(2604) == 1; })) << printed;
    // A second visit to the page gives no second notice.
    Page(merchant, 22);
    Page(merchant, 2);
    ASSERT_TRUE(ReadUntil([&] { return pages == 3; })) << printed;
    EXPECT_EQ(bags.CountItems(2604), 1);
    const CItemInstance* notice = bags.FindItemByClassId(2604);
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(notice->GetItemClass(), nullptr);
    EXPECT_EQ(notice->GetItemClass()->m_Type, 71);
    const uint32_t noticeId = notice->m_RuntimeId;
    const auto apply = [&](const char* name, int32_t reward, uint32_t item) {
        AskSystem(ann, QVS_MURDER_SYSTEM_ID, g_evvuv_murder_apply,
                  {QvArg(name), QvArg(reward), QvArg(int32_t(0)), QvArg(true), QvArg(int32_t(item))});
    };
    // Without the notice, and beyond the purse, the request is refused; with both it is granted and the notice goes.
    apply("Bob", 20000, 0);
    ASSERT_TRUE(ReadUntil([&] { return Heard(ann, "daz_murder_apply_result 0"); })) << printed;
    apply("Bob", 70000, noticeId);
    const auto refusals = [&] { return std::count(ann.events.begin(), ann.events.end(), "daz_murder_apply_result 0"); };
    ASSERT_TRUE(ReadUntil([&] { return refusals() == 2; })) << printed;
    EXPECT_NE(logText.find("more money than it has"), std::string::npos) << logText;
    EXPECT_EQ(bags.CountItems(2604), 1);
    apply("Bob", 20000, noticeId);
    ASSERT_TRUE(ReadUntil([&] {
        return Heard(ann, "daz_murder_apply_result 1") && Heard(bob, "daz_murder_begin") && bags.CountItems(2604) == 0;
    })) << printed;
    EXPECT_EQ(refusals(), 2);
    EXPECT_NE(logText.find("has no such bounty item"), std::string::npos) << logText;
}

TEST_F(SampleBountyLoopTest, TheCorpsePageBindsAWolfsCorpseToABearerAwayFromTheStart) {
    Watch();
    ASSERT_TRUE(ReadUntil([&] { return Merchant() != 0; })) << printed;
    const int32_t merchant = Merchant();
    EXPECT_TRUE(binders.empty());
    Page(merchant, 23);
    ASSERT_TRUE(ReadUntil([&] { return !binders.empty(); })) << printed;
    ASSERT_EQ(binders.size(), 1u);
    const auto [corpse, bearer] = binders[0];
    ASSERT_TRUE(creatures.count(corpse) && creatures.count(bearer)) << "both came into Ann's view first";
    EXPECT_NE(bearer, ann.id);
    // Both stand well away from where Ann entered (the start's pictures stay as they were).
    ASSERT_TRUE(startKnown);
    for (int32_t id : {corpse, bearer}) {
        const SSeen& at = creatures[id];
        EXPECT_GT(std::hypot(at.x - start.first, at.y - start.second), 150.0f)
            << id << " at " << at.x << "," << at.y << "; the start " << start.first << "," << start.second;
    }
    // The page again makes no second bearer.
    Page(merchant, 23);
    Page(merchant, 2);
    ASSERT_TRUE(ReadUntil([&] { return pages == 3; })) << printed;
    EXPECT_EQ(binders.size(), 1u);
    EXPECT_EQ(logText.find("sample_scenario.lua:"), std::string::npos) << logText;
}

}  // namespace
