// The scripted server's auction house on a world of two users (its host
// fakes the connections and the bags' messages): the scripted listings
// browsed by pages, bids with the outbid money back in storage, a buy-out,
// a sale from the bags with its charge, a cancel, the expiry of bid and
// unbid listings, and the collection into bags and purse.
#include "qvserver_auction.h"

#include "game_user.h"
#include "gs_item_bag.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_test_util.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

constexpr int32_t SWORD = 4001, HERB = 4002;

struct SCommand {
    int32_t userId;
    uint16_t command;
    std::vector<uint8_t> bytes, bits;
    int32_t bitCount;
};

class CFakeHost final : public IQvAuctionHost {
public:
    CGameUser* FindUser(int32_t id) override {
        const auto found = users.find(id);
        return found != users.end() ? found->second : nullptr;
    }
    std::vector<int32_t> UserIds() override {
        std::vector<int32_t> ids;
        for (const auto& [id, user] : users) ids.push_back(id);
        return ids;
    }
    bool SendSysEvent(int32_t userId, uint8_t, const qv_base::QvEventDef& event, int count,
                      const qv_base::QvArg* args) override {
        std::string line = std::to_string(userId) + " " + event.GetName();
        for (int i = 0; i < count; ++i) line += " " + std::to_string(int64_t(args[i].m_word));
        events.push_back(line);
        return true;
    }
    bool SendCommand(int32_t userId, uint8_t, uint16_t command,
                     const std::function<bool(QvMemPacket*)>& write) override {
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        if (!write(&out)) return false;
        SCommand c{userId, command, {out.GetBuffer(), out.GetBuffer() + out.GetContentBytes()}, {}, out.GetContentBits()};
        c.bits.assign(out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
        commands.push_back(std::move(c));
        return true;
    }
    std::unique_ptr<CItemInstance> TakeItem(int32_t userId, uint32_t runtimeId) override {
        CGameUser* user = FindUser(userId);
        int32_t bag = -1, row = -1, column = -1;
        if (user == nullptr || !user->GetItems()->FindItemSlot(runtimeId, &bag, &row, &column)) return nullptr;
        return user->GetItems()->GetBag(bag)->TakeItemAt(row, column);
    }
    bool PutItem(int32_t userId, std::unique_ptr<CItemInstance>& item) override {
        CGameUser* user = FindUser(userId);
        return user != nullptr && user->GetItems()->AddItem(item, nullptr, nullptr, nullptr, true);
    }
    // The last command of that id to the user, read from its start.
    std::unique_ptr<QvMemPacket> Last(int32_t userId, uint16_t command) {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
            if (it->userId != userId || it->command != command) continue;
            auto in = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
            if (!in->LoadData(it->bytes.data(), int32_t(it->bytes.size()), it->bits.data(), it->bitCount)) return nullptr;
            return in;
        }
        return nullptr;
    }
    std::map<int32_t, CGameUser*> users;
    std::vector<std::string> events;
    std::vector<SCommand> commands;
};

struct AuctionHouseTest : ItemSystemTest {
    void SetUp() override {
        ItemSystemTest::SetUp();
        for (const auto& [id, type, value] : {std::tuple{SWORD, 1, 3334u}, std::tuple{HERB, 3, 10u}}) {
            CItemClass* row = AddClass(id, type);
            row->m_Value = value;
            row->m_bCanTrade = true;
        }
        for (auto& [user, id, db, name] : {std::tuple{&ann, 11, int64_t(501), "ann"}, std::tuple{&bob, 12, int64_t(502), "bob"}}) {
            user->SetId(id);
            user->SetDbId(db);
            user->SetName(name);
            user->CreateContainers();
            user->GetItems()->AddBag(0, 36);
            user->SetMoney(100000);
            host.users[id] = user;
        }
        house.SetNow(1000);
    }
    void TearDown() override {
        host.users.clear();
        ItemSystemTest::TearDown();
    }
    // A request's payload as the client writes it.
    bool Ask(CGameUser& user, const qv_base::QvEventDef& def, const std::function<void(QvMemPacket&)>& write) {
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        write(packet);
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        EXPECT_TRUE(in.LoadData(packet.GetBuffer(), packet.GetContentBytes(), packet.GetBitBuffer(), packet.GetContentBits()));
        const uint64_t words[1] = {uint64_t(reinterpret_cast<uintptr_t>(&in))};
        return house.Receive(user, &def, words);
    }
    void Bid(CGameUser& user, uint64_t id, uint32_t amount) {
        EXPECT_TRUE(Ask(user, g_evQV_C2S_UserBidItem, [&](QvMemPacket& p) {
            p.WriteValue(id);
            p.WriteValue(amount);
        }));
    }
    // The browse page's header and listing ids.
    std::vector<uint64_t> Browse(CGameUser& user, int32_t page, int32_t* total, const std::string& name = "") {
        EXPECT_TRUE(Ask(user, g_evQV_C2S_UserBrowseItem, [&](QvMemPacket& p) {
            SAuctionQuery q;
            q.name = name;
            q.maxLevel = 0;
            q.page = page;
            q.Serialize(&p);
        }));
        std::vector<uint64_t> ids;
        std::unique_ptr<QvMemPacket> in = host.Last(user.GetId(), 302);
        if (in == nullptr) return ids;
        int32_t extra = 0;
        uint32_t count = 0;
        EXPECT_TRUE(in->ReadValue(extra) && in->ReadValue(*total) && in->ReadValue(count));
        for (uint32_t i = 0; i < count; ++i) {
            SAuctionItem a;
            EXPECT_TRUE(a.Serialize(in.get()));
            ids.push_back(a.auctionItemId);
            a.ReleaseItem();
        }
        return ids;
    }
    uint64_t Storage(int64_t db, uint8_t kind, uint32_t* money = nullptr) {
        const auto* entries = house.Storage(db);
        for (size_t i = 0; entries != nullptr && i < entries->size(); ++i) {
            if ((*entries)[i].type != kind) continue;
            if (money != nullptr) *money = (*entries)[i].money;
            return (*entries)[i].storageItemId;
        }
        return 0;
    }
    CFakeHost host;
    CQvAuctions house{host};
    CGameUser ann, bob;
};

// Fifty scripted listings: a page of 48, then 2; the name filter.
TEST_F(AuctionHouseTest, ListingsBrowseByPages) {
    for (int32_t i = 0; i < 50; ++i) ASSERT_NE(house.List("merchant", i % 2 ? SWORD : HERB, 100, 0, 8), 0u);
    EXPECT_EQ(house.List("merchant", 9999, 100, 0, 8), 0u);   // no such class
    EXPECT_EQ(house.List("merchant", SWORD, 100, 50, 8), 0u);  // buy-out below the base
    int32_t total = 0;
    EXPECT_EQ(Browse(ann, 0, &total).size(), 48u);
    EXPECT_EQ(total, 50);
    EXPECT_EQ(Browse(ann, 1, &total).size(), 2u);
    EXPECT_TRUE(Browse(ann, 5, &total).empty());
}

// A bid, an outbid (the first bidder's money back in his storage), a
// bid below the price refused, then a buy-out: the item in the buyer's
// storage, collected into his bags; the money collected into the purse.
TEST_F(AuctionHouseTest, BidsOutbidsAndBuyOut) {
    const uint64_t id = house.List("merchant", SWORD, 100, 1000, 8);
    Bid(ann, id, 100);
    EXPECT_EQ(ann.GetMoney(), 99900u);
    EXPECT_EQ(house.Listings()[0].record.buyerId, 501u);
    Bid(bob, id, 100);   // equal to a held bid: refused
    EXPECT_FALSE(house.GetRefusal().empty());
    Bid(bob, id, 150);
    EXPECT_EQ(house.Listings()[0].record.buyerId, 502u);
    uint32_t back = 0;
    const uint64_t refund = Storage(501, SAuctionStorageItem::TYPE_MONEY, &back);
    EXPECT_NE(refund, 0u);
    EXPECT_EQ(back, 100u);
    EXPECT_NE(host.Last(11, 301), nullptr);   // the outbid player's lists went out
    Bid(ann, id, 5000);   // at least the buy-out price: bought at it
    EXPECT_TRUE(house.Listings().empty());
    EXPECT_EQ(ann.GetMoney(), 99900u - 1000u);
    const uint64_t won = Storage(501, SAuctionStorageItem::TYPE_ITEM);
    ASSERT_NE(won, 0u);
    EXPECT_TRUE(Ask(ann, g_evQV_C2S_UserGetAucItem, [&](QvMemPacket& p) { p.WriteValue(won); }));
    EXPECT_TRUE(house.GetRefusal().empty()) << house.GetRefusal();
    EXPECT_EQ(ann.GetItems()->GetFreeSlotCount(true, false), 35);
    EXPECT_TRUE(Ask(ann, g_evQV_C2S_UserGetAucItem, [&](QvMemPacket& p) { p.WriteValue(refund); }));
    EXPECT_EQ(ann.GetMoney(), 99900u - 1000u + 100u);
    EXPECT_EQ(Storage(501, SAuctionStorageItem::TYPE_MONEY), 0u);
    EXPECT_TRUE(Ask(ann, g_evQV_C2S_UserGetAucItem, [&](QvMemPacket& p) { p.WriteValue(refund); }));
    EXPECT_FALSE(house.GetRefusal().empty());   // collected already
}

// A sale from the bags: the item leaves them, the charge is paid, the
// answer is 1; a cancel puts it into storage; a sale of an item not held
// and a points sale are answered 0.
TEST_F(AuctionHouseTest, SalesFromTheBagsAndCancel) {
    std::unique_ptr<CItemInstance> sword = system.CreateItem(SWORD);
    sword->m_RuntimeId = 77;
    ASSERT_TRUE(bob.GetItems()->AddItem(sword, nullptr, nullptr, nullptr, true));
    const auto sell = [&](uint8_t kind, uint32_t runtimeId, uint8_t hours, uint32_t base, uint32_t unique) {
        EXPECT_TRUE(Ask(bob, g_evQV_C2S_UserAuctionItem, [&](QvMemPacket& p) {
            p.WriteValue(kind);
            p.WriteValue(runtimeId);
            p.WriteValue(hours);
            p.WriteValue(base);
            p.WriteValue(unique);
        }));
        return host.events.empty() ? std::string() : host.events.back();
    };
    EXPECT_EQ(sell(0, 77, 5, 1000, 0), "12 QV_S2C_UserAuctionRep 77 0");   // no such duration
    EXPECT_EQ(sell(0, 78, 8, 1000, 0), "12 QV_S2C_UserAuctionRep 78 0");   // not held
    EXPECT_EQ(sell(0, 77, 8, 1000, 0), "12 QV_S2C_UserAuctionRep 77 1") << house.GetRefusal();
    EXPECT_EQ(bob.GetMoney(), 100000u - 160u);   // 1000 x 0.04 x 4
    EXPECT_EQ(bob.GetItems()->FindItem(77), nullptr);
    ASSERT_EQ(house.Listings().size(), 1u);
    EXPECT_EQ(house.Listings()[0].sellerDb, 502);
    EXPECT_EQ(sell(2, 1, 24, 500, 800).rfind("12 QV_S2C_UserAuctionRep", 0), 0u);
    EXPECT_EQ(host.events.back().back(), '0');
    // ann cannot cancel it; bob can.
    const uint64_t id = house.Listings()[0].record.auctionItemId;
    EXPECT_TRUE(Ask(ann, g_evQV_C2S_UserCancelAuction, [&](QvMemPacket& p) { p.WriteValue(id); }));
    EXPECT_EQ(host.events.back(), "11 QV_S2C_UserCancelAuctionRep 0");
    EXPECT_TRUE(Ask(bob, g_evQV_C2S_UserCancelAuction, [&](QvMemPacket& p) { p.WriteValue(id); }));
    EXPECT_EQ(host.events.back(), "12 QV_S2C_UserCancelAuctionRep 1");
    EXPECT_TRUE(house.Listings().empty());
    EXPECT_NE(Storage(502, SAuctionStorageItem::TYPE_ITEM), 0u);
}

// Expiry: a listing with a bidder goes to him and its price to the seller;
// one without goes back to its seller.
TEST_F(AuctionHouseTest, ExpiryGoesToStorage) {
    std::unique_ptr<CItemInstance> herb = system.CreateItem(HERB);
    herb->m_RuntimeId = 90;
    ASSERT_TRUE(bob.GetItems()->AddItem(herb, nullptr, nullptr, nullptr, true));
    EXPECT_TRUE(Ask(bob, g_evQV_C2S_UserAuctionItem, [&](QvMemPacket& p) {
        p.WriteValue(uint8_t(0));
        p.WriteValue(uint32_t(90));
        p.WriteValue(uint8_t(2));
        p.WriteValue(uint32_t(300));
        p.WriteValue(uint32_t(0));
    }));
    ASSERT_EQ(house.Listings().size(), 1u);
    const uint64_t sold = house.Listings()[0].record.auctionItemId;
    const uint64_t unsold = house.List("merchant", SWORD, 100, 0, 8);
    Bid(ann, sold, 300);
    house.Tick(1000 + 2 * 3600 - 1);
    EXPECT_EQ(house.Listings().size(), 2u);
    house.Tick(1000 + 2 * 3600);
    ASSERT_EQ(house.Listings().size(), 1u);
    EXPECT_EQ(house.Listings()[0].record.auctionItemId, unsold);
    EXPECT_NE(Storage(501, SAuctionStorageItem::TYPE_ITEM), 0u);
    uint32_t price = 0;
    EXPECT_NE(Storage(502, SAuctionStorageItem::TYPE_MONEY, &price), 0u);
    EXPECT_EQ(price, 300u);
    house.Tick(1000 + 8 * 3600);
    EXPECT_TRUE(house.Listings().empty());   // the scripted seller's: gone
}

}  // namespace
