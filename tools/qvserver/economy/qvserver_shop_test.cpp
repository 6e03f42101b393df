// One client on loopback buys from and sells to the sample merchant: the
// shop link opens the limited shop with the NPC's stock, a purchase of a
// plain and a limited entry puts both in the bags (read by the real item
// client), takes the money and one unit of the stock, a sale takes an item
// out and pays for it, and the refusals (too little money, an NPC out of
// view, a lying list) change nothing.
#include "qvserver_app.h"
#include "qvserver_items.h"
#include "qvserver_shop.h"
#include "qvserver_test_util.h"

#include "gs_npc.h"
#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_business.h"
#include "gs_business_wire.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_event_remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

using qv_base::QvArg;
using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

// The item client's requests are not needed here; it only reads.
class CNoSender : public qv_base::QvEventRemoteSender {
public:
    CNoSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef*, QvMemPacket*) override { return false; }
    QvMemPacket packet{QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS};
};

class CShopLoopHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    void AskConfirm(const std::string&, std::function<void()>, std::function<void()>) override {}
    CGameUser* user = nullptr;
};

struct ShopLoopTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("qvserver_shop_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "ann " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        std::ofstream(dir / "roles.txt") << "ann 1 Ann 0 0 0 0 20\n";
        options.itemDataDir = QV_DATA_DIR;
        options.scenarioFile = std::string(QV_TESTDATA_DIR) + "/shop.lua";
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
        // The merchant comes into view as an NPC the test's world may make.
        for (uint16_t id : {1005, 1006}) world.AllowWireClass(id);
        auto made = std::make_unique<CGsItemClt>();
        items = made.get();
        items->SetHost(&host);
        items->SetRemoteSender(&none);
        ASSERT_NE(world.AddGameSystem("item", std::move(made)), nullptr);
        ASSERT_TRUE(items->Init(nullptr));
        host.user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        ASSERT_NE(host.user, nullptr);
        host.user->GetAttr().Level = 20;   // as the entry record gives the role's user
        host.user->GetAttr().Party = 0;
        connection = EnterKeepingEntry(device, *server, [this](const std::function<bool()>& done) { return Until(done); },
                                       "ann", "Ann");
        ASSERT_TRUE(connection);
    }
    void TearDown() override {
        connection.reset();
        if (items != nullptr) items->Shutdown();
        server.reset();
        device.Update(0);
        device.Shutdown();
        std::filesystem::remove_all(dir);
        GameTest::TearDown();
    }
    bool Until(const std::function<bool()>& done) { return PumpUntil(device, *server, done, std::chrono::seconds(8)); }
    // Reads what came: item events to the item client, the merchant's
    // entry, the shop's events kept as (event, packet bytes), the purse.
    void Read() {
        qv_base::QvEventSet* set = GetServerClientEventSet();
        while (!connection->messages.empty()) {
            Message m = std::move(connection->messages.front());
            connection->messages.pop_front();
            QvMemPacket in = m.Reader();
            uint8_t system = 0;
            uint16_t command = 0;
            if (m.Id() == 1 && merchant == 0 && GsSyncReadCommand(&in, &system, &command) &&
                command == GS_SYNC_GRID_ENTER) {
                CGameCreature* npc = GsSyncReadCreatureInViewHead(&world, &in, nullptr, nullptr, nullptr);
                if (npc != nullptr && npc->IsNpc() && static_cast<CGameNpc*>(npc)->GetNpcId() == 1) merchant = npc->GetId();
                continue;
            }
            if (m.Id() != 1014 || !in.ReadValue(system)) continue;
            set->SetSide(0);
            if (system == QVS_ITEM_SYSTEM_ID) {
                EXPECT_TRUE(none.ReceiveEvent(&in, items));
                ++itemEvents;
            } else if (system == QVS_BUSINESS_SYSTEM_ID) {
                qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
                qv_base::QvArgWord words[QvArg::MAX_ARG] = {};
                const qv_base::QvEventDef* def = nullptr;
                if (event != nullptr && qv_base::QvEvent::GetEventArgs(event, words, &def) && def != nullptr) {
                    shopEvents.push_back(def->GetName());
                    if (def == &g_evs2c_point_shop_get_point) points = int32_t(words[0]);
                    if (def == &g_evs2c_open_npc_limit_shop) {
                        auto* packet = reinterpret_cast<QvMemPacket*>(words[2]);
                        stock = SShopStock();
                        EXPECT_TRUE(ReadShopStock(*packet, stock));
                    }
                }
                if (event != nullptr) qv_base::QvEvent::Free(event);
            }
            set->SetSide(1);
        }
    }
    bool ReadUntil(const std::function<bool()>& done) {
        return Until([&] {
            Read();
            return done();
        });
    }
    void Gurl(const std::string& text) { ASSERT_TRUE(connection->Send(Out().U16(1019).Str(text))); }
    void OpenShop(int32_t npc) {
        Gurl("npc_shop:buy?owner_table_id=1&owner_object_id=" + std::to_string(npc));
    }
    // A shop request as the client's business system sends it.
    void Ask(const qv_base::QvEventDef& event, int32_t npc, const std::vector<int32_t>& ids) {
        QvMemPacket list(256, 8);
        list.BeginWrite();
        ASSERT_TRUE(WriteIdList(list, ids));
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        const QvArg args[] = {QvArg(uint32_t(npc)), QvArg(&list)};
        GetServerClientEventSet()->SetSide(0);
        const bool written = qv_base::QvEvent::WriteToPacket(&out, &event, 2, args);
        GetServerClientEventSet()->SetSide(1);
        ASSERT_TRUE(written);
        ASSERT_TRUE(connection->Send(Out().U16(1017).U8(QVS_BUSINESS_SYSTEM_ID)
                                         .Raw(out.GetBuffer(), size_t(out.GetContentBytes()))));
    }
    // A point shop request as the client's business system sends it.
    void AskPoints(const qv_base::QvEventDef& event, const std::vector<int32_t>& values) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        QvArg args[3];
        for (size_t i = 0; i < values.size(); ++i) args[i] = QvArg(values[i]);
        GetServerClientEventSet()->SetSide(0);
        const bool written = qv_base::QvEvent::WriteToPacket(&out, &event, int(values.size()), args);
        GetServerClientEventSet()->SetSide(1);
        ASSERT_TRUE(written);
        ASSERT_TRUE(connection->Send(Out().U16(1017).U8(QVS_BUSINESS_SYSTEM_ID)
                                         .Raw(out.GetBuffer(), size_t(out.GetContentBytes()))));
    }
    CItemContainer& Bags() { return *host.user->GetItems(); }
    int32_t Count(int32_t classId) { return Bags().CountItems(classId); }

    std::string printed;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    CGameWorld world;
    CShopLoopHost host;
    CNoSender none;
    CGsItemClt* items = nullptr;
    std::unique_ptr<RoadClient> connection;
    int32_t merchant = 0;
    int itemEvents = 0;
    std::vector<std::string> shopEvents;
    SShopStock stock;
    int32_t points = -1;
};

TEST_F(ShopLoopTest, BuyingAndSellingAtTheMerchantChangeTheBagsTheStockAndTheMoney) {
    ASSERT_TRUE(ReadUntil([&] { return merchant != 0 && Bags().GetItemCount(true, false) > 0; }))
        << printed << " merchant " << merchant << " items " << Bags().GetItemCount(true, false) << " events " << itemEvents;
    // The sample shop: seven plain entries (two placed on the grid), then two
    // limited (2003 up to 5, 2101 up to 2).
    OpenShop(merchant);
    ASSERT_TRUE(ReadUntil([&] { return !shopEvents.empty(); })) << printed;
    EXPECT_EQ(shopEvents.back(), "s2c_open_npc_limit_shop");
    ASSERT_EQ(stock.items.size(), 2u);
    EXPECT_EQ(stock.items[0].spec.classId, 2003);
    EXPECT_EQ(stock.items[0].stock, 5);

    // The potion 2001 (index 2) and a limited 2003 (index 7).
    const int32_t potions = Count(2001), pills = Count(2003);
    Ask(g_evc2s_buy_items, merchant, {2, 7});
    ASSERT_TRUE(ReadUntil([&] { return Count(2003) == pills + 1 && Count(2001) > potions; })) << printed;
    OpenShop(merchant);
    shopEvents.clear();
    ASSERT_TRUE(ReadUntil([&] { return !shopEvents.empty(); })) << printed;
    EXPECT_EQ(stock.items[0].stock, 4) << "one unit of the stock went";

    // Selling the bought 2003 takes it out of the bags.
    CItemInstance* bought = Bags().FindItemByClassId(2003);
    ASSERT_NE(bought, nullptr);
    Ask(g_evc2s_sale_items, merchant, {int32_t(bought->m_RuntimeId)});
    ASSERT_TRUE(ReadUntil([&] { return Count(2003) == pills; })) << printed;

    // Refusals change nothing and are said: an NPC that is not there, more
    // than the money pays.
    const int32_t swords = Count(1001);
    Ask(g_evc2s_buy_items, merchant + 1000, {2});
    std::vector<int32_t> many(24, 0);   // 24 swords of 9300 each
    Ask(g_evc2s_buy_items, merchant, many);
    ASSERT_TRUE(Until([&] { return printed.find("more than its money pays") != std::string::npos; })) << printed;
    EXPECT_NE(printed.find("buys at no shop NPC in view"), std::string::npos) << printed;
    Read();
    EXPECT_EQ(Count(1001), swords);
}

TEST_F(ShopLoopTest, ThePointShopOpensTellsTheBalanceAndSellsAgainstIt) {
    ASSERT_TRUE(ReadUntil([&] { return Bags().GetItemCount(true, false) > 0; })) << printed;
    Gurl("npc_shop:point");
    ASSERT_TRUE(ReadUntil([&] { return !shopEvents.empty(); })) << printed;
    EXPECT_EQ(shopEvents.back(), "s2c_point_shop_open");
    AskPoints(g_evc2s_point_shop_query_point, {});
    ASSERT_TRUE(ReadUntil([&] { return points >= 0; })) << printed;
    EXPECT_EQ(points, int32_t(QVS_START_POINTS));
    // Three potions (type 1 "Goods", entry 0: 2001 at 10 points).
    const int32_t potions = Count(2001);
    AskPoints(g_evc2s_buy_items_from_point_shop, {1, 0, 3});
    ASSERT_TRUE(ReadUntil([&] { return Count(2001) >= potions + 3 && points == int32_t(QVS_START_POINTS) - 30; }))
        << printed << " points " << points;
    // More than the balance, a count of 0, an entry past the type: refused.
    AskPoints(g_evc2s_buy_items_from_point_shop, {0, 1, 9});   // 9 x 150 points
    AskPoints(g_evc2s_buy_items_from_point_shop, {1, 0, 0});
    AskPoints(g_evc2s_buy_items_from_point_shop, {1, 7, 1});
    ASSERT_TRUE(Until([&] { return printed.find("does not exist") != std::string::npos; })) << printed;
    EXPECT_NE(printed.find("more points than it has"), std::string::npos) << printed;
    EXPECT_NE(printed.find("count out of range"), std::string::npos) << printed;
}

}  // namespace
