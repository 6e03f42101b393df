// The auction house on loopback with the scenario's buyer: a user puts a
// blade from his bags up for sale, the scenario's auction_buy buys it on a
// tick, and the seller collects the price from his storage into his purse.
#include "qvserver_app.h"
#include "qvserver_auction.h"
#include "qvserver_items.h"
#include "qvserver_test_util.h"

#include "game_world.h"
#include "gs_auction.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using qv_base::QvArg;
using qv_base::QvMemPacket;
using namespace qvserver_test;

namespace {

constexpr int32_t BLADE = 1002;   // a tradable item of the sample tables

struct AuctionLoopTest : ::testing::Test {
    void SetUp() override {
        systems = std::make_unique<CQvServerSystems>();
        ASSERT_TRUE(qvDeclareAll());
        static_cast<void>(&CGameNpc::s_classType);
        dir = std::filesystem::temp_directory_path() / ("qvserver_auction_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "accounts.txt") << "hero " << qvDigestHex(Md5Of("secret")) << " -\n";
        options.accountsFile = (dir / "accounts.txt").string();
        options.rolesFile = (dir / "roles.txt").string();
        options.scenarioFile = (dir / "auction.lua").string();
        options.itemDataDir = QV_DATA_DIR;
        // The user gets a blade; on every tick the collector buys what he
        // has had up for sale at least a second.
        std::ofstream(options.scenarioFile) << "users = {}\n"
                                               "function OnEnter(id, x, y) give_item(id, 1002, 1) users[id] = true end\n"
                                               "function OnTick(ms)\n"
                                               "  for id in pairs(users) do auction_buy(id, \"Collector\", 1) end\n"
                                               "end\n";
        ASSERT_TRUE(device.Init(nullptr));
        server = std::make_unique<CQvServer>(device, [this](const std::string& line) { printed += line + "\n"; });
        std::string error;
        ASSERT_TRUE(server->Start(options, error)) << error;
    }
    void TearDown() override {
        server.reset();
        device.Update(0);
        device.Shutdown();
        systems.reset();
        std::filesystem::remove_all(dir);
    }
    Pump Pumping() {
        return [this](const std::function<bool()>& done) {
            return PumpUntil(device, *server, done, std::chrono::seconds(8));
        };
    }
    // A bag update of the item system: the cell's item by runtime id and class.
    void NoteItem(const Message& m) {
        if (m.Id() != 1014 || m.bytes.size() < 5 || m.bytes[2] != QVS_ITEM_SYSTEM_ID) return;
        QvMemPacket in = m.Reader();
        uint8_t system = 0;
        in.ReadValue(system);
        qv_base::QvEventSet* set = GetServerClientEventSet();
        const uint8_t side = uint8_t(set->GetSide());
        set->SetSide(0);
        qv_base::QvEvent* event = qv_base::QvEvent::ReadFromPacket(&in, set);
        set->SetSide(side);
        qv_base::QvArgWord words[QvArg::MAX_ARG] = {};
        const qv_base::QvEventDef* def = nullptr;
        if (event != nullptr && qv_base::QvEvent::GetEventArgs(event, words, &def) && def == &g_evdaz_bag_item_update) {
            auto* packet = reinterpret_cast<QvMemPacket*>(words[3]);
            std::unique_ptr<CItemInstance> item =
                packet != nullptr ? GetItemSystem()->CreateItemFromPacket(packet, false) : nullptr;
            if (item && item->GetClassId() == BLADE) blade = item->m_RuntimeId;
        }
        if (event != nullptr) qv_base::QvEvent::Free(event);
    }
    // An auction request as the client's auction system sends it (1017).
    bool Request(RoadClient& client, const qv_base::QvEventDef& event, const std::function<void(QvMemPacket&)>& write) {
        QvMemPacket payload(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        payload.BeginWrite();
        write(payload);
        QvMemPacket body(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        body.BeginWrite();
        qv_base::QvEventSet* set = GetServerClientEventSet();
        const uint8_t side = uint8_t(set->GetSide());
        set->SetSide(0);
        const QvArg args[] = {QvArg(&payload)};
        const bool written = qv_base::QvEvent::WriteToPacket(&body, &event, 1, args);
        set->SetSide(side);
        return written &&
               client.Send(Out().U16(1017).U8(QVS_AUCTION_SYSTEM_ID).Raw(body.GetBuffer(), size_t(body.GetContentBytes())));
    }
    // The first 301 (the user's lists whole) whose lists pass the check, read into lists.
    bool NextLists(RoadClient& client, SUserAuction& lists, const std::function<bool(const SUserAuction&)>& wanted) {
        for (int i = 0; i < 8; ++i) {
            std::optional<Message> m = NextOf(client, [this](const Message& m) {
                NoteItem(m);
                if (m.Id() != 1 || m.bytes.size() < 5 || m.bytes[2] != QVS_AUCTION_SYSTEM_ID) return false;
                return uint16_t(m.bytes[3] | m.bytes[4] << 8) == 301;
            }, Pumping());
            if (!m) return false;
            QvMemPacket in = m->Reader();
            in.BeginRead();
            uint8_t system = 0;
            uint16_t command = 0, id = 0;
            if (!in.ReadValue(id) || !GsSyncReadCommand(&in, &system, &command) || !lists.Unserialize(&in)) return false;
            if (wanted(lists)) return true;
        }
        return false;
    }

    std::unique_ptr<CQvServerSystems> systems;
    std::filesystem::path dir;
    QvServerOptions options;
    QV_NetDeviceStd device;
    std::unique_ptr<CQvServer> server;
    std::string printed;
    uint32_t blade = 0;
};

TEST_F(AuctionLoopTest, TheScenariosBuyerBuysAListingAndTheSellerCollectsThePrice) {
    InWorld hero = EnterRoad(device, server->GetLoginPort(), server->GetGamePort(), Pumping(), "hero", "secret", "Blade");
    ASSERT_NE(hero.userId, 0) << printed;
    ASSERT_TRUE(NextOf(*hero.client, [this](const Message& m) {
        NoteItem(m);
        return blade != 0;
    }, Pumping())) << printed;

    // The blade up for sale for 2 hours at 1000, no buy-out.
    ASSERT_TRUE(Request(*hero.client, g_evQV_C2S_UserAuctionItem, [&](QvMemPacket& p) {
        p.WriteValue(uint8_t(0));
        p.WriteValue(blade);
        p.WriteValue(uint8_t(2));
        p.WriteValue(uint32_t(1000));
        p.WriteValue(uint32_t(0));
    }));
    // The lists at entry hold nothing; then the listing.
    SUserAuction listed;
    ASSERT_TRUE(NextLists(*hero.client, listed, [](const SUserAuction& l) { return !l.m_OwnItems.empty(); }))
        << printed;
    ASSERT_EQ(listed.m_OwnItems.size(), 1u) << printed;

    // A second later the collector has bought it: the price waits in storage.
    SUserAuction sold;
    ASSERT_TRUE(NextLists(*hero.client, sold, [](const SUserAuction&) { return true; })) << printed;
    EXPECT_TRUE(sold.m_OwnItems.empty());
    ASSERT_EQ(sold.m_Storage.size(), 1u);
    EXPECT_EQ(sold.m_Storage[0].type, SAuctionStorageItem::TYPE_MONEY);
    EXPECT_EQ(sold.m_Storage[0].money, 1000u);

    // Collected: the storage empties, nothing refused.
    const uint64_t entry = sold.m_Storage[0].storageItemId;
    ASSERT_TRUE(Request(*hero.client, g_evQV_C2S_UserGetAucItem, [&](QvMemPacket& p) { p.WriteValue(entry); }));
    SUserAuction collected;
    ASSERT_TRUE(NextLists(*hero.client, collected, [](const SUserAuction&) { return true; })) << printed;
    EXPECT_TRUE(collected.m_Storage.empty());
    EXPECT_EQ(printed.find("collects"), std::string::npos) << printed;
    EXPECT_FALSE(hero.client->IsDisconnected());
}

}  // namespace
