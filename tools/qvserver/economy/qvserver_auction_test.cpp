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

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

constexpr int32_t SWORD = 4001, HERB = 4002;
constexpr int32_t DIAMOND = 2702;   // the diamond a points listing carries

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
// and a points sale without points are answered 0.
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

// A points sale draws on the role's account: the amount of the choice
// leaves it and is listed as a diamond carrying it; more than the account
// holds, an amount not offered, or a duration not offered is refused. A
// cancelled points listing comes back to storage as the diamond.
TEST_F(AuctionHouseTest, PointsSalesDrawOnTheAccount) {
    AddClass(DIAMOND, 61)->m_bCanTrade = true;
    EXPECT_EQ(house.AddPoints(12, 600), 600);
    EXPECT_EQ(house.AddPoints(99, 600), -1);   // no such user
    const auto sell = [&](uint8_t choice, uint8_t hours, uint32_t base, uint32_t unique) {
        EXPECT_TRUE(Ask(bob, g_evQV_C2S_UserAuctionItem, [&](QvMemPacket& p) {
            p.WriteValue(uint8_t(2));
            p.WriteValue(choice);
            p.WriteValue(hours);
            p.WriteValue(base);
            p.WriteValue(unique);
        }));
        return host.events.empty() ? std::string() : host.events.back();
    };
    EXPECT_EQ(sell(1, 24, 500, 800), "12 QV_S2C_UserAuctionRep 0 1") << house.GetRefusal();
    EXPECT_EQ(house.Points(502), 100u);
    ASSERT_EQ(house.Listings().size(), 1u);
    const SAuctionItem& listed = house.Listings()[0].record;
    ASSERT_NE(listed.item, nullptr);
    EXPECT_EQ(listed.item->GetClassId(), DIAMOND);
    ASSERT_EQ(listed.item->m_BinParam.size(), 1u);
    ASSERT_EQ(listed.item->m_BinParam[0].m_Length, 4);
    uint32_t amount = 0;
    std::memcpy(&amount, listed.item->m_BinParam[0].m_pData.get(), 4);
    EXPECT_EQ(amount, 500u);
    EXPECT_EQ(listed.ownerName, "bob");
    EXPECT_EQ(listed.uniquePrice, 800u);
    EXPECT_EQ(bob.GetMoney(), 100000u) << "a points sale has no handling charge";
    struct SRefused {
        uint8_t choice, hours;
        uint32_t base, unique;
        const char* why;
    };
    for (const SRefused& c : {SRefused{1, 24, 500, 800, "more points than it holds"},
                              SRefused{3, 24, 500, 800, "an amount"},
                              SRefused{0, 5, 500, 800, "a duration"},
                              SRefused{0, 8, 500, 100, "at prices"},
                              SRefused{0, 8, 0, 0, "at prices"}}) {
        EXPECT_EQ(sell(c.choice, c.hours, c.base, c.unique), "12 QV_S2C_UserAuctionRep 0 0") << c.why;
        EXPECT_NE(house.GetRefusal().find(c.why), std::string::npos) << house.GetRefusal();
    }
    EXPECT_EQ(house.Points(502), 100u) << "a refused sale keeps the points";
    const uint64_t id = listed.auctionItemId;
    EXPECT_TRUE(Ask(bob, g_evQV_C2S_UserCancelAuction, [&](QvMemPacket& p) { p.WriteValue(id); }));
    EXPECT_EQ(host.events.back(), "12 QV_S2C_UserCancelAuctionRep 1");
    EXPECT_NE(Storage(502, SAuctionStorageItem::TYPE_ITEM), 0u);
    // A truncated request is refused, not read past its end.
    EXPECT_TRUE(Ask(bob, g_evQV_C2S_UserAuctionItem, [&](QvMemPacket& p) {
        p.WriteValue(uint8_t(2));
        p.WriteValue(uint8_t(0));
    }));
    EXPECT_EQ(host.events.back(), "12 QV_S2C_UserAuctionRep 0 0");
}

// The browse filter's colour, school, usable and category fields: two
// swords (a school 1 weapon of weapon type 1), a herb (type 3, every school)
// and a potion (type 70, level 50 needed); ann is of school 0 at level 20.
TEST_F(AuctionHouseTest, BrowseFiltersByColourSchoolUsableAndCategory) {
    constexpr int32_t SCHOOL_SWORD = 4011, ANY_HERB = 4012, POTION = 4013;
    CItemClass* sword = AddClass(SCHOOL_SWORD, 1);
    sword->m_WeaponType = 1;
    sword->m_Party = 1;
    AddClass(ANY_HERB, 3)->m_Party = 5;
    CItemClass* potion = AddClass(POTION, 70);
    potion->m_Party = 5;
    potion->m_EquipNeedLevel = 50;
    ann.GetAttr().Party = 0;
    ann.GetAttr().Level = 20;
    for (int32_t id : {SCHOOL_SWORD, SCHOOL_SWORD, ANY_HERB, POTION}) ASSERT_NE(house.List("merchant", id, 100, 0, 8), 0u);
    struct SCase {
        const char* what;
        int32_t color, school;
        uint8_t usable;
        int32_t itemClass, subClass;
        int32_t expected;
    };
    const SCase cases[] = {
        {"everything", -1, 6, 0, 1026, 1026, 4},
        {"colour white", 0, 6, 0, 1026, 1026, 4},
        {"colour blue", 2, 6, 0, 1026, 1026, 0},
        {"school 1", -1, 1, 0, 1026, 1026, 4},
        {"school 2", -1, 2, 0, 1026, 1026, 2},
        {"usable by ann", -1, 6, 1, 1026, 1026, 1},
        {"weapons", -1, 6, 0, 1, 1026, 2},
        {"swords", -1, 6, 0, 1, 11, 2},
        {"blades", -1, 6, 0, 1, 12, 0},
        {"armour", -1, 6, 0, 2, 1026, 1},
        {"body armour", -1, 6, 0, 2, 21, 1},
        {"medicine", -1, 6, 0, 3, 1026, 1},
        {"other", -1, 6, 0, 4, 1026, 0},
        {"unknown category", -1, 6, 0, 77, 1026, 0},
    };
    for (const SCase& c : cases) {
        EXPECT_TRUE(Ask(ann, g_evQV_C2S_UserBrowseItem, [&](QvMemPacket& p) {
            SAuctionQuery q;
            q.maxLevel = 0;
            q.color = c.color;
            q.school = c.school;
            q.flag = c.usable;
            q.itemClass = c.itemClass;
            q.itemSubClass = c.subClass;
            q.Serialize(&p);
        }));
        std::unique_ptr<QvMemPacket> in = host.Last(11, 302);
        ASSERT_NE(in, nullptr);
        int32_t extra = 0, total = -1;
        EXPECT_TRUE(in->ReadValue(extra) && in->ReadValue(total));
        EXPECT_EQ(total, c.expected) << c.what;
    }
}

// The scenario's buyer buys the user's listings that have stood long
// enough and no player bids on, at the buy-out price when there is one:
// the seller collects the price from storage, the item goes with the buyer.
TEST_F(AuctionHouseTest, AScriptedBuyerBuysUnbidListingsAndPaysTheSeller) {
    for (uint32_t runtime : {77u, 78u}) {
        std::unique_ptr<CItemInstance> sword = system.CreateItem(SWORD);
        sword->m_RuntimeId = runtime;
        ASSERT_TRUE(bob.GetItems()->AddItem(sword, nullptr, nullptr, nullptr, true));
        EXPECT_TRUE(Ask(bob, g_evQV_C2S_UserAuctionItem, [&](QvMemPacket& p) {
            p.WriteValue(uint8_t(0));
            p.WriteValue(runtime);
            p.WriteValue(uint8_t(8));
            p.WriteValue(uint32_t(1000));
            p.WriteValue(uint32_t(runtime == 77 ? 2500 : 0));
        }));
        ASSERT_TRUE(house.GetRefusal().empty()) << house.GetRefusal();
    }
    const uint64_t merchants = house.List("merchant", HERB, 100, 0, 8);
    ASSERT_EQ(house.Listings().size(), 3u);
    const uint64_t bidOn = house.Listings()[1].record.auctionItemId;
    Bid(ann, bidOn, 1000);
    EXPECT_EQ(house.BuyFor(12, "Collector", 60), 0) << "too fresh";
    house.SetNow(1060);
    EXPECT_EQ(house.BuyFor(99, "Collector", 60), 0) << "no such seller";
    EXPECT_EQ(house.BuyFor(12, "", 60), 0) << "a buyer has a name";
    EXPECT_EQ(house.BuyFor(12, "Collector", 60), 1);
    ASSERT_EQ(house.Listings().size(), 2u);
    EXPECT_EQ(house.Listings()[0].record.auctionItemId, bidOn) << "the bid-on listing stays for its bidder";
    EXPECT_EQ(house.Listings()[1].record.auctionItemId, merchants);
    uint32_t price = 0;
    const uint64_t entry = Storage(502, SAuctionStorageItem::TYPE_MONEY, &price);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(price, 2500u) << "bought at the buy-out price";
    EXPECT_EQ(Storage(502, SAuctionStorageItem::TYPE_ITEM), 0u) << "the item went with the buyer";
    const uint32_t before = bob.GetMoney();
    EXPECT_TRUE(Ask(bob, g_evQV_C2S_UserGetAucItem, [&](QvMemPacket& p) { p.WriteValue(entry); }));
    EXPECT_EQ(bob.GetMoney(), before + 2500u);
    // Once the bid-on listing runs out it goes to its bidder as before.
    house.Tick(1000 + 8 * 3600);
    EXPECT_NE(Storage(501, SAuctionStorageItem::TYPE_ITEM), 0u);
}

}  // namespace
