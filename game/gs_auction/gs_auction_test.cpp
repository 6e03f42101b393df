/*
 * Checks the auction's fees and limits, its list messages, the dictionary forms of its records and
 * the two dialogue entries. The fixture registers two item classes and sets up an auction system,
 * and its Listing and Stored helpers make records that hold freshly created items. Messages are
 * written into one packet and loaded by Reread into a second, so what the writing side produces is
 * what the reading side has to accept.
 */
#include "gs_auction.h"

#include "game_world.h"
#include "gs_item_test_util.h"
#include "gs_npc.h"
#include "gs_npc_entry_registry.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using qv_base::QvMemPacket;

namespace {

constexpr int32_t SWORD = 2001, PEBBLE = 2002;

// Gives Shutdown and OnSystemCommand trivial bodies so the tests can create an auction system
// directly.
class CTestAuction final : public CGameSystemAuction {
public:
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// Loads both the byte part and the bit part of a written packet, since a record may use either.
// The caller owns the result; passing Reread(x).get() straight to a reader works because the
// temporary lives until the end of that full expression.
std::unique_ptr<QvMemPacket> Reread(const QvMemPacket& written) {
    auto in = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // EXPECT rather than ASSERT: a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(in->LoadData(written.GetBuffer(), written.GetContentBytes(), written.GetBitBuffer(),
                             written.GetContentBits()));
    return in;
}

struct AuctionTest : ItemSystemTest {
    void SetUp() override {
        ItemSystemTest::SetUp();
        AddClass(SWORD, 1)->m_Value = 1000;
        // A value of 0 exercises the lowest purchase price, 1, and with it the flat charge.
        AddClass(PEBBLE, 1)->m_Value = 0;
        ASSERT_TRUE(auction.Init(nullptr));
    }
    SAuctionItem Listing(uint64_t id) {
        SAuctionItem a;
        a.auctionItemId = id;
        a.item = system.CreateItem(SWORD);
        a.ownerId = 5;
        a.ownerName = "seller";
        a.basePrice = 100;
        a.duration = 7200;
        return a;
    }
    // Makes an item entry or a money entry of 500, both with a duration of 60. Create takes no
    // entry id, so it is set afterwards.
    SAuctionStorageItem Stored(uint64_t id, bool item) {
        SAuctionStorageItem s = SAuctionStorageItem::Create(item ? 1 : 2, 77, 3, 60, 500,
                                                            item ? system.CreateItem(SWORD) : nullptr, "won");
        s.storageItemId = id;
        return s;
    }
    // Declared before the auction system, so it is constructed first and destroyed last.
    qv_test::ScopedLogCapture log;
    CTestAuction auction;
};

TEST_F(AuctionTest, FeesAndPriceChecks) {
    EXPECT_EQ(CGameSystemAuction::GetSaleFee(0, 2), 30u);
    // 4% of 24 is 0.96, which truncates to 0 and so costs the flat 30; 25 is the first base to
    // give 1. The charge therefore drops from 30 to 1 between these two bases.
    EXPECT_EQ(CGameSystemAuction::GetSaleFee(24, 2), 30u);
    EXPECT_EQ(CGameSystemAuction::GetSaleFee(25, 2), 1u);
    EXPECT_EQ(CGameSystemAuction::GetSaleFee(25, 24), 12u);
    EXPECT_EQ(CGameSystemAuction::GetSaleFee(1000, 8), 160u);
    std::unique_ptr<CItemInstance> pebble = system.CreateItem(PEBBLE);
    std::unique_ptr<CItemInstance> sword = system.CreateItem(SWORD);
    // Value 0 gives a purchase price of 1, whose 4% truncates to 0, hence 30.
    EXPECT_EQ(CGameSystemAuction::GetItemSaleFee(pebble.get(), 2), 30u);
    EXPECT_EQ(CGameSystemAuction::GetItemSaleFee(sword.get(), 2), 12u);   // base 300 (30% of 1000)
    CGameNpc c;
    // One short of the pebble's charge, then exactly the charge: equality is enough to pay.
    c.SetMoney(29);
    EXPECT_FALSE(CGameSystemAuction::CanPayItemSaleFee(&c, pebble.get(), 2));
    c.SetMoney(30);
    EXPECT_TRUE(CGameSystemAuction::CanPayItemSaleFee(&c, pebble.get(), 2));
    EXPECT_FALSE(CGameSystemAuction::CanPayItemSaleFee(&c, nullptr, 2));
    EXPECT_FALSE(CGameSystemAuction::CanPaySaleFee(nullptr, 0, 2));
    auction.m_nItemMinPrice = 10;
    auction.m_nItemMaxPrice = 1000;
    // A buy-out of 0 means none and is not compared, while a buy-out of 5 is below the minimum of
    // 10 and fails even though the base price passes.
    EXPECT_TRUE(auction.CheckItemMinPrice(10, 0));
    EXPECT_FALSE(auction.CheckItemMinPrice(10, 5));
    EXPECT_TRUE(auction.CheckItemMaxPrice(1000, 0));
    // The buy-out alone breaks the limit here: 500 is within 1000, 1001 is not.
    EXPECT_FALSE(auction.CheckItemMaxPrice(500, 1001));
    c.GetAttr().Level = 9;
    auction.m_nItemSaleLevel = 10;
    EXPECT_FALSE(auction.CheckItemSaleLevel(&c));
    c.GetAttr().Level = 10;
    EXPECT_TRUE(auction.CheckItemSaleLevel(&c));
    // The required level is still 0 here, so it is the missing creature that makes this false.
    EXPECT_FALSE(auction.CheckPointLevel2(nullptr));
    EXPECT_EQ(CGameSystemAuction::CheckSaleItem(nullptr, sword.get()), -1);
    CGameWorld world;
    CGameSystemImp* own = world.AddGameSystem("auction", std::make_unique<CTestAuction>());
    EXPECT_EQ(GetAuctionSystem(&world), own);
    EXPECT_EQ(GetAuctionSystem(nullptr), nullptr);
}

TEST_F(AuctionTest, ListingsAndStorageTravelAndTheStorageListIsCut) {
    SUserAuction user;
    ASSERT_TRUE(user.SetOwnItem(Listing(1)));
    ASSERT_TRUE(user.SetBidItem(Listing(2)));
    // Every third id is an item entry, the rest are money entries, so both forms travel in one
    // list.
    for (uint64_t id = 1; id <= 150; ++id) ASSERT_TRUE(user.SetStorageItem(Stored(id, id % 3 == 0)));
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(user.Serialize(&out, SUserAuction::LIST_STORAGE));
    uint32_t count = 0;
    // The message begins with one byte for the kind, and the four-byte count follows it.
    std::memcpy(&count, out.GetBuffer() + 1, 4);
    EXPECT_EQ(count, 100u);
    SUserAuction read;
    ASSERT_TRUE(read.Unserialize(Reread(out).get()));
    ASSERT_EQ(read.m_Storage.size(), 100u);
    // Index 2 is id 3, the first one divisible by 3, so it must come back as an item entry; index
    // 0 is id 1, a money entry.
    EXPECT_EQ(read.m_Storage[2].type, SAuctionStorageItem::TYPE_ITEM);
    EXPECT_NE(read.m_Storage[2].item, nullptr);
    EXPECT_EQ(read.m_Storage[0].money, 500u);
    EXPECT_EQ(read.m_Storage[0].description, "won");

    QvMemPacket all(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    all.BeginWrite();
    ASSERT_TRUE(user.Serialize(&all, SUserAuction::LIST_ALL));
    SUserAuction both;
    ASSERT_TRUE(both.Unserialize(Reread(all).get()));
    ASSERT_EQ(both.m_OwnItems.size(), 1u);
    EXPECT_EQ(both.m_OwnItems[0].ownerName, "seller");
    ASSERT_NE(both.m_OwnItems[0].item, nullptr);
    EXPECT_EQ(both.m_BidItems[0].auctionItemId, 2u);
    EXPECT_EQ(both.m_Storage.size(), 100u);

    // An unknown kind is refused with a line, both ways.
    QvMemPacket bad(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    bad.BeginWrite();
    EXPECT_FALSE(user.Serialize(&bad, 2));
    const uint8_t kind2[] = {2, 0, 0, 0, 0};
    QvMemPacket in2;
    ASSERT_TRUE(in2.LoadData(kind2, 5, nullptr, 0));
    EXPECT_FALSE(both.Unserialize(&in2));
    // One line from Serialize and one from Unserialize.
    EXPECT_EQ(log.Count("unknown list kind refused"), 2);
    // A lying count is refused before anything is read.
    const uint8_t lying[] = {1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    QvMemPacket liar;
    ASSERT_TRUE(liar.LoadData(lying, int32_t(sizeof lying), nullptr, 0));
    EXPECT_FALSE(both.Unserialize(&liar));
    // This object held one own listing from the LIST_ALL message, so a refused count still leaves
    // the named list emptied rather than keeping the old records.
    EXPECT_TRUE(both.m_OwnItems.empty());
}

TEST_F(AuctionTest, ACutListKeepsTheRecordsBeforeTheFault) {
    SUserAuction user;
    for (uint64_t id = 1; id <= 3; ++id) ASSERT_TRUE(user.SetOwnItem(Listing(id)));
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(user.Serialize(&out, SUserAuction::LIST_OWN));
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // Two bytes fewer cut into the third listing, while the count still says 3; the two complete
    // listings before it must survive.
    ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes() - 2, out.GetBitBuffer(), out.GetContentBits()));
    SUserAuction read;
    EXPECT_FALSE(read.Unserialize(&in));
    EXPECT_EQ(read.m_OwnItems.size(), 2u);
    EXPECT_EQ(log.Count("a record failed to read"), 1);
}

TEST_F(AuctionTest, SettingOverwritesInPlaceAndEachRecordOwnsItsItem) {
    SUserAuction user;
    for (uint64_t id = 1; id <= 3; ++id) ASSERT_TRUE(user.SetOwnItem(Listing(id)));
    // Same id as the second listing, so setting it must replace index 1 and not append a fourth
    // record.
    SAuctionItem changed = Listing(2);
    changed.bidPrice = 999;
    ASSERT_TRUE(user.SetOwnItem(changed));
    ASSERT_EQ(user.m_OwnItems.size(), 3u);
    EXPECT_EQ(user.m_OwnItems[1].auctionItemId, 2u);
    EXPECT_EQ(user.m_OwnItems[1].bidPrice, 999u);
    // The stored record holds a clone, so the caller's listing keeps its own item.
    EXPECT_NE(user.m_OwnItems[1].item.get(), changed.item.get());
    EXPECT_FALSE(user.UpdateOwnItem(9, changed));
    EXPECT_TRUE(user.UpdateOwnItem(2, changed));
    EXPECT_TRUE(user.RemoveOwnItem(2));
    EXPECT_FALSE(user.RemoveOwnItem(2));
    // Id 1 exists among the own listings only; the bid list is searched separately.
    EXPECT_FALSE(user.RemoveBidItem(1));
    // Removal keeps the order: id 3 moves from index 2 to index 1.
    EXPECT_EQ(user.m_OwnItems[1].auctionItemId, 3u);
    SAuctionItem copy = user.m_OwnItems[0];
    EXPECT_NE(copy.item.get(), user.m_OwnItems[0].item.get());
}

TEST_F(AuctionTest, DictionaryFormsAndEmptyStorageEntries) {
    SAuctionItem listing = Listing(4);
    listing.operationId = 12;
    qv_base::QvDict dict;
    ASSERT_TRUE(listing.Save(&dict));
    // Save leaves the listing's id out, yet Load reads it, so the test adds the key by hand before
    // loading.
    EXPECT_EQ(dict.Find("auctionitemid"), nullptr);
    dict.GetOrAdd("auctionitemid")->SetInt(4);
    SAuctionItem back;
    ASSERT_TRUE(back.Load(&dict));
    EXPECT_EQ(back.auctionItemId, 4u);
    EXPECT_EQ(back.operationId, 12);
    EXPECT_EQ(back.ownerName, "seller");
    ASSERT_NE(back.item, nullptr);
    EXPECT_EQ(back.item->GetClassId(), SWORD);
    qv_base::QvDict net;
    ASSERT_TRUE(listing.SaveNetItem(&net));
    // The network form omits the operation id, although it is 12 here and the full form carries
    // it.
    EXPECT_EQ(net.Find("opid"), nullptr);
    // A listing without its item data does not load.
    dict.Remove("instance");
    EXPECT_FALSE(back.Load(&dict));

    SAuctionStorageItem stored = Stored(9, true);
    // The limit is the current time plus the 60 given to Stored.
    EXPECT_GE(stored.limitTime, 60u);
    qv_base::QvDict sd;
    ASSERT_TRUE(stored.Save(&sd));
    SAuctionStorageItem sback;
    ASSERT_TRUE(sback.Load(&sd));
    EXPECT_EQ(sback.dbId, 77u);
    EXPECT_EQ(sback.reason, 3);
    ASSERT_NE(sback.item, nullptr);
    // Kind 5 is neither item nor money: the sword passed in is freed with the argument, and the
    // empty entry that results can be neither saved nor serialized.
    SAuctionStorageItem empty = SAuctionStorageItem::Create(5, 1, 0, 0, 0, system.CreateItem(SWORD), "x");
    EXPECT_EQ(empty.type, 0);
    EXPECT_EQ(empty.item, nullptr);
    qv_base::QvDict ed;
    EXPECT_FALSE(empty.Save(&ed));
    sd.GetOrAdd("bytetype")->SetInt(0);
    EXPECT_FALSE(sback.Load(&sd));
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    EXPECT_FALSE(empty.Serialize(&out));

    SAuctionQuery query;
    query.name = "blade";
    query.color = -1;
    QvMemPacket q(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    q.BeginWrite();
    ASSERT_TRUE(query.Serialize(&q));
    SAuctionQuery qback;
    // The same Serialize reads or writes according to the packet's state: q was opened with
    // BeginWrite, the reread one was loaded.
    ASSERT_TRUE(qback.Serialize(Reread(q).get()));
    EXPECT_EQ(qback.name, "blade");
    EXPECT_EQ(qback.color, -1);
    EXPECT_EQ(qback.maxLevel, 999);
    EXPECT_EQ(qback.itemSubClass, 1026);
}

TEST_F(AuctionTest, TheTwoEntries) {
    RegisterAuctionEntries();
    for (const char* keyword : {"auction", "auction_get"}) {
        std::unique_ptr<CInteractive::CEntry> entry = CreateNpcEntry(keyword);
        ASSERT_NE(entry, nullptr) << keyword;
        // Filled with '#' so that the search below depends on the entry writing its own
        // terminator.
        std::string buffer(1024, '#');
        ASSERT_TRUE(entry->GetEntryText(nullptr, 0, buffer.data(), int32_t(buffer.size())));
        EXPECT_NE(std::string(buffer.c_str()).find(std::string("\" hlink=\"String:") + keyword + ":NA?NA=0\" /> "),
                  std::string::npos);
        // Eight bytes cannot hold the text, so the call must fail.
        EXPECT_FALSE(entry->GetEntryText(nullptr, 0, buffer.data(), 8));
        // Takes the keyword out of the registry again, which outlives this test's objects.
        EXPECT_TRUE(UnregisterNpcEntry(keyword));
    }
}

}  // namespace
