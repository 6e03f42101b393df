// The auction client on the client-system harness (without a desktop: the
// windows keep their state): commands 301 to 303 and their bounds, the
// requests' bytes, the charge and suggested-bid tables, the sale checks, the
// boxes that keep what they asked about, the category filter, the NPC's
// range and right click, the collection window.
#include "gs_auction_clt.h"

#include "auc_common.h"
#include "gs_harness.h"
#include "ui_auc_get_item.h"
#include "ui_auction.h"

#include "game_cursor.h"
#include "game_user.h"
#include "game_world.h"
#include "game_scene_test_util.h"
#include "object_ai.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_test_files.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemAuction_Clt::s_classType};

constexpr int32_t SWORD = 3001, HERB = 3002;
const char* const CATEGORIES =
    "treeitem,param\n"
    "weapon,1\n"
    "weapon/sword,11\n"
    "weapon/blade,12\n"
    "medicine,2\n";

std::string Hex(const QvMemPacket& packet) {
    return gs_harness::ToHex(packet.GetBuffer(), size_t(packet.GetContentBytes()));
}

struct AuctionHarnessTest : gs_harness::GsHarnessTest {
    CGameSystemAuction_Clt* auction = nullptr;
    CGsItem items;
    std::unique_ptr<qv_test::ScratchDir> dir;
    std::unique_ptr<ui::ScopedWorkingDir> cwd;

    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        for (const auto& [id, countable] : {std::pair{SWORD, false}, std::pair{HERB, true}}) {
            auto row = std::make_unique<CItemClass>();
            row->ID = uint16_t(id);
            row->Name = id == SWORD ? "sword" : "herb";
            row->m_bCountable = countable;
            row->m_bCanTrade = true;
            row->m_ItemLevel = 5;
            row->m_Value = id == SWORD ? 3334 : 10;
            items.AddItemClass(std::move(row));
        }
        SetItemSystem(&items);
        // The category table where the browse form looks for it.
        dir = std::make_unique<qv_test::ScratchDir>("gs_auction");
        std::filesystem::create_directories(dir->Path() / "table");
        std::ofstream(dir->Path() / "table" / "auction.csv") << CATEGORIES;
        cwd = std::make_unique<ui::ScopedWorkingDir>(dir->Path());
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nauction = CGameSystemAuction_Clt"));
        auction = GetAuctionClt(&world);
        ASSERT_NE(auction, nullptr);
        ASSERT_NE(auction->GetFrame(), nullptr);
        ASSERT_NE(auction->GetLocalData(), nullptr);
    }
    void TearDown() override {
        GsHarnessTest::TearDown();
        SetItemSystem(nullptr);
        cwd.reset();
    }

    SAuctionItem Listing(uint64_t id, uint32_t bid, uint32_t unique = 0, uint64_t buyer = 0) {
        SAuctionItem a;
        a.auctionItemId = id;
        a.item = items.CreateItem(SWORD);
        a.ownerId = 9;
        a.ownerName = "seller";
        a.buyerId = buyer;
        a.buyerName = buyer != 0 ? "buyer" : "";
        a.basePrice = bid;
        a.bidPrice = bid;
        a.uniquePrice = unique;
        a.duration = 8;
        return a;
    }
    // Command 302 with these listings (count as given unless overridden).
    void Browse(std::vector<SAuctionItem> list, int32_t total, int64_t count = -1) {
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        packet.WriteValue(int32_t(7));
        packet.WriteValue(total);
        packet.WriteValue(uint32_t(count < 0 ? int64_t(list.size()) : count));
        for (SAuctionItem& a : list) ASSERT_TRUE(a.Serialize(&packet));
        packet.BeginRead();
        EXPECT_TRUE(auction->GetChannel().Dispatch(CGameSystemAuction_Clt::CMD_UPDATE_BROWSE, &packet));
        for (SAuctionItem& a : list) a.ReleaseItem();
    }
    void BrowseOne(uint8_t operation, SAuctionItem a) {
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        packet.WriteValue(operation);
        ASSERT_TRUE(a.Serialize(&packet));
        packet.BeginRead();
        EXPECT_TRUE(auction->GetChannel().Dispatch(CGameSystemAuction_Clt::CMD_UPDATE_BROWSE_ONE, &packet));
        a.ReleaseItem();
    }
    void Own(std::vector<SAuctionItem> list, uint8_t kind = SUserAuction::LIST_OWN) {
        SUserAuction data;
        for (SAuctionItem& a : list) (kind == SUserAuction::LIST_BID ? data.m_BidItems : data.m_OwnItems).push_back(std::move(a));
        QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        packet.BeginWrite();
        ASSERT_TRUE(data.Serialize(&packet, kind));
        packet.BeginRead();
        EXPECT_TRUE(auction->GetChannel().Dispatch(CGameSystemAuction_Clt::CMD_UPDATE_AUC, &packet));
        for (SAuctionItem& a : data.m_OwnItems) a.ReleaseItem();
        for (SAuctionItem& a : data.m_BidItems) a.ReleaseItem();
    }
    std::vector<uint64_t> BrowseIds() const {
        std::vector<uint64_t> ids;
        for (const SAuctionItem& a : auction->GetBrowseResults()) ids.push_back(a.auctionItemId);
        return ids;
    }
    // The auction requests sent since the last call, "NAME | payload hex".
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        const std::pair<const qv_base::QvEventDef*, const char*> names[] = {
            {&g_evQV_C2S_UserBrowseItem, "browse"},   {&g_evQV_C2S_UserBidItem, "bid"},
            {&g_evQV_C2S_UserAuctionItem, "sell"},    {&g_evQV_C2S_UserCancelAuction, "cancel"},
            {&g_evQV_C2S_UserGetAucItem, "collect"}, {&g_evQV_C2S_Interactive, "interact"}};
        for (; sentRead < sent.size(); ++sentRead) {
            const gs_harness::SSentMessage& m = sent[sentRead];
            const size_t at = m.id == 1017 ? 5 : m.id == 1016 ? 4 : m.bytes.size();
            if (at > m.bytes.size()) continue;
            const uint16_t event = uint16_t(m.bytes[at - 2] | m.bytes[at - 1] << 8);
            std::string line = "?" + std::to_string(event);
            for (const auto& [def, name] : names)
                if (def->GetRemoteID() == event) line = name;
            line += " | " + gs_harness::ToHex(m.bytes.data() + at, m.bytes.size() - at);
            out.push_back(line);
        }
        return out;
    }
    // The one request sent: its name and that it carries the payload.
    void ExpectSent(const char* name, const std::string& payload) {
        const std::vector<std::string> got = Requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].rfind(std::string(name) + " | ", 0), 0u) << got[0];
        EXPECT_NE(got[0].find(payload), std::string::npos) << got[0];
    }
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "inline")) ADD_FAILURE() << failure;
    }
    // A command's payload as raw bytes.
    void Raw(int32_t command, const std::vector<uint8_t>& bytes, const QvMemPacket* bitsOf = nullptr) {
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), bitsOf ? bitsOf->GetBitBuffer() : nullptr,
                                bitsOf ? bitsOf->GetContentBits() : 0));
        EXPECT_TRUE(auction->GetChannel().Dispatch(command, &in));
    }
    // Fills every free slot of the bags.
    void FillBags() {
        CItemContainer* bags = user->GetItems();
        if (bags->GetBagCount() == 0) bags->AddBag(0, 1);
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t c = 0; c < 16; ++c) {
                std::unique_ptr<CItemInstance> item = items.CreateItem(SWORD);
                if (!bags->GetBag(0)->AddItemAt(item, r, c)) item.reset();
            }
    }
    CUiAuction& Frame() { return *auction->GetFrame(); }
    CAucViewForm& View() { return *Frame().GetViewForm(); }
    CAucSaleForm& Sale() { return *Frame().GetSaleForm(); }
    CItemInstance* PutInBag(int32_t cls, uint32_t runtimeId, int32_t column) {
        CItemContainer* bags = user->GetItems();
        if (bags->GetBagCount() == 0) bags->AddBag(0, 36);
        std::unique_ptr<CItemInstance> item = items.CreateItem(cls);
        item->m_RuntimeId = runtimeId;
        CItemInstance* raw = item.get();
        return bags->GetBag(0)->AddItemAt(item, 0, column) ? raw : nullptr;
    }
};

// ---- the wire ----

// The requests' bytes: the default browse with empty boxes and default
// combos, an item sale, a points sale, a bid; cancel and collect carry the id.
TEST(AuctionWire, RequestsHaveTheirBytes) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    SAuctionBrowseFilter filter;
    filter.maxLevel = 0;   // an empty box
    filter.color = -1;     // the first quality entry: every colour
    ASSERT_TRUE(auction_wire::WriteBrowse(packet, filter));
    EXPECT_EQ(Hex(packet), "01 00 00 00 00 00 00 00 00 00 00 ff ff ff ff 06 00 00 00 00 02 04 00 00 02 04 00 00 00 00 00 00");
    EXPECT_EQ(packet.GetContentBytes(), 32);
    ASSERT_TRUE(auction_wire::WriteItemSale(packet, 0x01020304, 8, 1000, 0));
    EXPECT_EQ(Hex(packet), "00 04 03 02 01 08 e8 03 00 00 00 00 00 00");
    ASSERT_TRUE(auction_wire::WritePointSale(packet, 1, 24, 500, 800));
    EXPECT_EQ(Hex(packet), "02 01 18 f4 01 00 00 20 03 00 00");
    ASSERT_TRUE(auction_wire::WriteBid(packet, 0x1122334455667788ull, 300));
    EXPECT_EQ(Hex(packet), "88 77 66 55 44 33 22 11 2c 01 00 00");
    ASSERT_TRUE(auction_wire::WriteId(packet, 5));
    EXPECT_EQ(Hex(packet), "05 00 00 00 00 00 00 00");
}

// The handling charge of a purchase price for 2, 8 and 24 hours.
TEST(AuctionRules, HandlingChargeTable) {
    const struct {
        uint32_t price;
        uint32_t charges[3];
    } cases[] = {{1000, {40, 160, 480}}, {10, {30, 120, 360}}, {25, {1, 4, 12}}, {0, {30, 120, 360}}};
    for (const auto& c : cases) {
        const int32_t hours[3] = {2, 8, 24};
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(CGameSystemAuction::GetSaleFee(c.price, hours[i]), c.charges[i]) << c.price << " " << hours[i];
    }
}

// The suggested bid: 10% more (at least one copper) with a buyer, the
// starting price without, never above the buy-out price.
TEST(AuctionRules, SuggestedBidTable) {
    const struct {
        uint32_t bid, unique;
        uint64_t buyer;
        uint32_t suggested;
    } cases[] = {{5, 0, 1, 6},       {100, 0, 1, 110},   {100, 0, 0, 100}, {100, 105, 1, 105},
                 {100, 200, 1, 110}, {0, 0, 1, 1},       {4000000000u, 0, 1, 4294967295u}};
    for (const auto& c : cases) {
        SAuctionItem a;
        a.bidPrice = c.bid;
        a.uniquePrice = c.unique;
        a.buyerId = c.buyer;
        EXPECT_EQ(SuggestBid(a), c.suggested) << c.bid << " " << c.unique << " " << c.buyer;
    }
}

TEST(AuctionRules, TimeLeftTexts) {
    const struct {
        uint32_t hours, passed;
        const char* key;
    } cases[] = {{1, 0, "msg_auc_short"},      {2, 0, "msg_auc_middle"},   {8, 0, "msg_auc_middle"},
                 {9, 0, "msg_auc_long"},       {12, 0, "msg_auc_long"},    {24, 0, "msg_auc_very_long"},
                 {24, 12 * 3600, "msg_auc_long"}, {2, 3 * 3600, "msg_auc_short"}};
    for (const auto& c : cases) {
        SAuctionItem a;
        a.duration = c.hours;
        a.passTime = c.passed;
        EXPECT_STREQ(TimeLeftKey(a), c.key) << c.hours << " " << c.passed;
    }
}

// The category table: two levels, codes; a child before its parent, a path
// twice and a file without the title are refused.
TEST(AuctionRules, CategoryTable) {
    std::vector<SAucCategory> nodes;
    std::string error;
    ASSERT_TRUE(ParseAuctionCategories(CATEGORIES, nodes, error)) << error;
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[1].path, "weapon/sword");
    EXPECT_EQ(nodes[1].parent, 0);
    EXPECT_EQ(nodes[1].code, 11);
    EXPECT_EQ(nodes[3].parent, -1);
    EXPECT_TRUE(ParseAuctionCategories("treeitem,param\n", nodes, error));
    EXPECT_TRUE(nodes.empty());
    for (const char* bad : {"weapon,1\n", "treeitem,param\nweapon/sword,11\nweapon,1\n",
                            "treeitem,param\nweapon,1\nweapon,2\n", "treeitem,param\nweapon,x\n"})
        EXPECT_FALSE(ParseAuctionCategories(bad, nodes, error)) << bad;
}

// ---- commands ----

// 302 replaces the results and keeps the total; a count of 0 empties the
// list; 303 replaces or removes by listing id and ignores an unknown one.
TEST_F(AuctionHarnessTest, BrowseCommandsKeepTheResults) {
    Browse({Listing(1, 100), Listing(2, 200), Listing(3, 300)}, 100);
    EXPECT_EQ(BrowseIds(), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(auction->GetBrowseTotal(), 100);
    EXPECT_EQ(auction->GetBrowseExtra(), 7);
    BrowseOne(CGameSystemAuction_Clt::BROWSE_REPLACE, Listing(2, 250));
    EXPECT_EQ(auction->GetBrowseResults()[1].bidPrice, 250u);
    BrowseOne(CGameSystemAuction_Clt::BROWSE_REMOVE, Listing(9, 1));   // not among the results
    BrowseOne(CGameSystemAuction_Clt::BROWSE_REPLACE, Listing(9, 1));
    EXPECT_EQ(BrowseIds(), (std::vector<uint64_t>{1, 2, 3}));
    BrowseOne(CGameSystemAuction_Clt::BROWSE_REMOVE, Listing(1, 0));
    EXPECT_EQ(BrowseIds(), (std::vector<uint64_t>{2, 3}));
    Browse({}, 55);
    EXPECT_TRUE(auction->GetBrowseResults().empty());
    EXPECT_EQ(auction->GetBrowseTotal(), 55);
}

// A count past the bytes left is bounded by them; a record that does not
// read stops the list there and is dropped with its item: no row is left
// without an item.
TEST_F(AuctionHarnessTest, BrowseCountsAreBoundedAndBrokenRecordsDropped) {
    Browse({Listing(1, 100), Listing(2, 200)}, 2, 0x7FFFFFFF);
    EXPECT_EQ(BrowseIds(), (std::vector<uint64_t>{1, 2}));
    // The second record cut in its middle.
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    packet.WriteValue(int32_t(0));
    packet.WriteValue(int32_t(2));
    packet.WriteValue(uint32_t(2));
    SAuctionItem a = Listing(5, 10), b = Listing(6, 20);
    ASSERT_TRUE(a.Serialize(&packet));
    const int32_t cut = packet.GetBytePos() + 30;
    ASSERT_TRUE(b.Serialize(&packet));
    a.ReleaseItem();
    b.ReleaseItem();
    std::vector<uint8_t> bytes(packet.GetBuffer(), packet.GetBuffer() + cut);
    Raw(CGameSystemAuction_Clt::CMD_UPDATE_BROWSE, bytes, &packet);
    EXPECT_EQ(BrowseIds(), (std::vector<uint64_t>{5}));
    for (const SAuctionItem& r : auction->GetBrowseResults()) EXPECT_NE(r.item, nullptr);
    // 301 with a huge count reads nothing past the message.
    Raw(CGameSystemAuction_Clt::CMD_UPDATE_AUC, {1, 0xff, 0xff, 0xff, 0x7f});
    EXPECT_TRUE(auction->GetLocalData()->m_OwnItems.empty());
}

// ---- the browse form ----

// The default search's request; a new search after paging asks for page 0;
// clicking the selected category again clears it (1026 and 1026); a
// second-level node sends its parent's code and its own.
TEST_F(AuctionHarnessTest, SearchRequestsCarryTheFilter) {
    Run("system auction\nsysevent auction QV_S2C_UserViewAuction 0\n");
    ASSERT_TRUE(Frame().IsShown());
    Requests();
    View().OnSearch();
    ExpectSent("browse", "01 00 00 00 00 00 00 00 00 00 00 ff ff ff ff 06 00 00 00 00 02 04 00 00 02 04 00 00 00 00 00 00");
    EXPECT_FALSE(View().IsSearchEnabled());
    std::vector<SAuctionItem> page;
    for (uint64_t i = 1; i <= 48; ++i) page.push_back(Listing(i, 10));
    Browse(std::move(page), 100);
    EXPECT_TRUE(View().IsSearchEnabled());
    EXPECT_EQ(View().List().maxPage, 2);
    EXPECT_TRUE(View().IsCountShown());
    View().OnNextPage();
    ExpectSent("browse", "02 04 00 00 02 04 00 00 01 00 00 00");
    Browse({Listing(49, 10)}, 100);
    EXPECT_EQ(View().List().curPage, 1);
    View().OnSearch();
    ExpectSent("browse", "02 04 00 00 02 04 00 00 00 00 00 00");
    // Categories: a top node, then a second-level node, then it again.
    View().OnSelectCategory(0);
    View().OnSearch();
    ExpectSent("browse", "01 00 00 00 02 04 00 00 00 00 00 00");
    View().OnSelectCategory(2);
    View().OnSearch();
    ExpectSent("browse", "01 00 00 00 0c 00 00 00 00 00 00 00");
    View().OnSelectCategory(2);
    View().OnSearch();
    ExpectSent("browse", "02 04 00 00 02 04 00 00 00 00 00 00");
    // The filter boxes.
    View().SetFilterTexts("ab", "3", "40");
    View().SetQuality(2);
    View().SetSchool(1);
    View().SetUsableOnly(true);
    View().OnSearch();
    ExpectSent("browse", "03 00 61 62 00 03 00 00 00 28 00 00 00 01 00 00 00 00 00 00 00 01 02 04 00 00");
}

// Selecting a row suggests the bid; the holder of the highest bid cannot
// bid again; a bid below the price is refused; an equal one goes.
TEST_F(AuctionHarnessTest, BidsFromTheBrowseForm) {
    Frame().SetNpcId(0);
    Frame().Show();
    const uint64_t me = uint64_t(user->GetDbId());
    Browse({Listing(1, 100, 0, 44), Listing(2, 5, 0, me), Listing(3, 100, 105, 44)}, 3);
    View().SelectRow(0);
    EXPECT_EQ(View().BidBoxes().silver, "1");
    EXPECT_EQ(View().BidBoxes().copper, "10");
    EXPECT_TRUE(View().IsBidEnabled());
    EXPECT_FALSE(View().IsBuyOutEnabled());
    View().SelectRow(2);
    EXPECT_EQ(View().BidBoxes().copper, "5");   // 105: the buy-out price
    EXPECT_TRUE(View().IsBuyOutEnabled());
    if (me != 0) {
        View().SelectRow(1);
        EXPECT_FALSE(View().IsBidEnabled());
    }
    View().SelectRow(0);
    View().SetBidTexts("0", "0", "99");
    Requests();
    View().OnBid();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(View().List().selection, 0);
    View().SetBidTexts("0", "1", "0");
    View().OnBid();
    ExpectSent("bid", "01 00 00 00 00 00 00 00 64 00 00 00");
    EXPECT_EQ(View().List().selection, -1);
    View().OnBid();   // no selection: nothing
    EXPECT_TRUE(Requests().empty());
}

// The buy-out box acts on the listing it asked about, even when 302 changed
// the results while it was open.
TEST_F(AuctionHarnessTest, TheBuyOutBoxKeepsItsListing) {
    Frame().Show();
    Browse({Listing(1, 100, 500), Listing(2, 100, 900)}, 2);
    View().SelectRow(1);
    boxes.clear();
    View().OnBuyOut();
    ASSERT_EQ(boxes.size(), 1u);
    Browse({Listing(7, 1, 2), Listing(8, 1, 3)}, 2);
    View().SelectRow(0);
    Requests();
    boxes.back().onOk();
    ExpectSent("bid", "02 00 00 00 00 00 00 00 84 03 00 00");
}

// ---- the sale form ----

// The local checks in their order: no base price, base over the buy-out
// price, the price limits (a buy-out price of 0 is not checked), the level;
// an item sale and a points sale go with their bytes.
TEST_F(AuctionHarnessTest, SaleChecksAndRequests) {
    Frame().Show();
    Frame().OnClickTab(CUiAuction::TAB_SALE);
    ASSERT_TRUE(Sale().IsShown());
    user->SetMoney(100000);
    const struct {
        const char *bg, *bs, *bc, *ug, *us, *uc;
        const char* refusal;
    } cases[] = {{"", "", "", "1", "", "", "msg_auc_no_base_price"},
                 {"", "1", "", "", "", "50", "msg_auc_base_over_unique"},
                 {"", "", "5", "", "", "", "msg_auc_item_money_too_low"},
                 {"", "1", "", "", "", "", ""},            // passes the checks, no item: nothing
                 {"", "1", "", "", "1", "", ""},
                 {"", "1", "", "", "", "60", "msg_auc_base_over_unique"}};
    auction->m_nItemMinPrice = 50;
    for (const auto& c : cases) {
        Sale().SetPriceTexts(c.bg, c.bs, c.bc, c.ug, c.us, c.uc);
        EXPECT_EQ(Sale().OnSell(), c.refusal) << c.bs << c.bc << " " << c.us << c.uc;
    }
    EXPECT_TRUE(Requests().empty());
    auction->m_nItemSaleLevel = 99;
    Sale().SetPriceTexts("", "1", "", "", "", "");
    EXPECT_EQ(Sale().OnSell(), "msg_auc_item_level_low");
    auction->m_nItemSaleLevel = 0;
    // An item: its purchase price (3334 x 0.3 = 1000) becomes the base price; charge 160 for 8 hours.
    ASSERT_NE(PutInBag(SWORD, 0x01020304, 0), nullptr);
    Sale().PlaceItem(0x01020304);
    EXPECT_EQ(Sale().BaseBoxes().silver, "10");
    EXPECT_EQ(Sale().GetCharge(), 160u);
    Sale().SelectDuration(2);
    EXPECT_EQ(Sale().GetCharge(), 480u);
    Sale().SelectDuration(1);
    EXPECT_TRUE(Sale().IsSellEnabled());
    Sale().SetPriceTexts("", "10", "", "", "", "");
    EXPECT_EQ(Sale().OnSell(), "");
    ExpectSent("sell", "00 04 03 02 01 08 e8 03 00 00 00 00 00 00");
    EXPECT_FALSE(Sale().IsSellEnabled());
    // The answer: the item leaves the slot on success, the button comes back.
    Run("system auction\nsysevent auction QV_S2C_UserAuctionRep 16909060 1\n");
    EXPECT_EQ(Sale().GetPlacedItem(), nullptr);
    EXPECT_TRUE(Sale().IsSellEnabled());
    // Points: choice 1, 24 hours, 500 and 800.
    Sale().SetPointsMode(true);
    Sale().SetDiamond(1);
    Sale().SelectDuration(2);
    Sale().SetPriceTexts("", "5", "", "", "8", "");
    EXPECT_EQ(Sale().OnSell(), "");
    ExpectSent("sell", "02 01 18 f4 01 00 00 20 03 00 00");
    // Money too short for the charge.
    Sale().SetPointsMode(false);
    Sale().PlaceItem(0);
    ASSERT_NE(PutInBag(SWORD, 77, 1), nullptr);
    Sale().PlaceItem(77);
    user->SetMoney(10);
    Sale().SetPriceTexts("", "10", "", "", "", "");
    EXPECT_EQ(Sale().OnSell(), "msg_auc_notenough_handlingcharge");
}

// The cancel box acts on the listing it asked about, even when 301 changed
// the own list while it was open; a listing gone from it is not cancelled.
TEST_F(AuctionHarnessTest, TheCancelBoxKeepsItsListing) {
    Frame().Show();
    Frame().OnClickTab(CUiAuction::TAB_SALE);
    Own({Listing(10, 1), Listing(11, 1)});
    Sale().SelectRow(1);
    EXPECT_TRUE(Sale().IsCancelEnabled());
    boxes.clear();
    Sale().OnCancelAuction();
    ASSERT_EQ(boxes.size(), 1u);
    Own({Listing(12, 1), Listing(11, 1), Listing(10, 1)});
    Requests();
    boxes.back().onOk();
    ExpectSent("cancel", "0b 00 00 00 00 00 00 00");
    EXPECT_EQ(Sale().List().selection, -1);
    Sale().SelectRow(0);
    Sale().OnCancelAuction();
    Own({Listing(11, 1)});
    boxes.back().onOk();
    EXPECT_TRUE(Requests().empty());
}

// ---- the frame, the NPC, the collection window ----

// The frame opens for its first NPC, stays within 200 and closes beyond or
// when the NPC is gone; a right click asks only an auction NPC.
TEST_F(AuctionHarnessTest, TheNpcOpensAndItsRangeCloses) {
    CGameCreature* npc = AddNpc(900, 1, 1200.0f, 1000.0f);
    ASSERT_NE(npc, nullptr);
    Run("system auction\nsysevent auction QV_S2C_UserViewAuction 900\nsysevent auction QV_S2C_UserViewAuction 901\n");
    EXPECT_TRUE(Frame().IsShown());
    EXPECT_EQ(Frame().GetNpcId(), 900);
    Tick(10);
    EXPECT_TRUE(Frame().IsShown());   // exactly 200 away
    Run("user pos 999 1000\n");
    Tick(10);
    EXPECT_FALSE(Frame().IsShown());
    Run("user pos 1000 1000\n");
    Frame().SetNpcId(902);   // no such NPC
    Frame().Show();
    Tick(10);
    EXPECT_FALSE(Frame().IsShown());
    // The collection window: opened whatever its state, forgets its NPC when it closes for range.
    Run("sysevent auction QV_S2C_UserViewStorageItem 900\n");
    EXPECT_TRUE(auction->GetCollectWindow()->IsShown());
    Run("user pos 1401 1000\n");
    Tick(10);
    EXPECT_FALSE(auction->GetCollectWindow()->IsShown());
    EXPECT_EQ(auction->GetCollectWindow()->GetNpcId(), 0);
    // A right click on an NPC without the auction bits sends nothing.
    int32_t cursor = game_cursor_normal;
    auction->SetCursorHooks([&] { return cursor; }, [&](int32_t k) { cursor = k; });
    Requests();
    (void)auction->OnMouse(CGameSystemAuction_Clt::MOUSE_RIGHT_UP, CGameSystemAuction_Clt::MOUSE_TARGET_CREATURE, npc);
    (void)auction->OnMouseMoveOnCre(npc);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(cursor, game_cursor_normal);
}

// An auctioneer: he offers the auction to every player.
class CAuctioneer final : public CTestCre {
public:
    int32_t GetInteractiveFlags(int32_t) const override { return CGameSystemAuction_Clt::INTERACT_AUCTION; }
};

// A right click on an auctioneer farther than the windows stay open walks
// the player up to him (his window is asked for on the arrival's "Cre
// Interactive"); one within reach is asked at once, without a walk.
TEST_F(AuctionHarnessTest, AFarAuctioneerIsWalkedToBeforeHisWindowIsAsked) {
    Run("system auction\n");
    auto auctioneer = std::make_unique<CAuctioneer>();
    ASSERT_TRUE(auctioneer->OnCreate(CTestCre::NPC, 69));
    auctioneer->SetId(905);
    auctioneer->SetWorld(&world);
    auctioneer->EnterScene(scene, 1300.0f, 1000.0f, 0.0f);   // 300 from the user
    int32_t cursor = game_cursor_normal;
    auction->SetCursorHooks([&] { return cursor; }, [&](int32_t k) { cursor = k; });
    Requests();
    const auto click = [&] {
        (void)auction->OnMouse(CGameSystemAuction_Clt::MOUSE_RIGHT_UP, CGameSystemAuction_Clt::MOUSE_TARGET_CREATURE,
                               auctioneer.get());
    };
    click();
    EXPECT_TRUE(Requests().empty());
    ASSERT_NE(user->GetAi(), nullptr);
    ASSERT_FALSE(user->GetAi()->GetQueue().empty());
    const SAiCommand* command = user->GetAi()->GetQueue().back();
    ASSERT_EQ(command->m_cType, AI_MoveTo_XX);
    const auto* walk = static_cast<const SACMoveTo_XX*>(command);
    EXPECT_EQ(walk->m_nTargetId, 905);
    EXPECT_EQ(walk->m_nArrivalAction, int32_t(SACMoveTo_XX::ARRIVE_INTERACT));
    EXPECT_LT(float(walk->m_dwRange), CGameSystemAuction_Clt::NPC_RANGE);

    // Within reach a click asks at once (through the game client, which the
    // loopback test of the sample auctioneer watches): no walk.
    user->GetAi()->Clear();
    Run("user pos 1150 1000\n");
    click();
    EXPECT_TRUE(user->GetAi()->GetQueue().empty());
    auctioneer->LeaveScene();
}

// The forms refresh at the frame's NPC: an id naming no NPC of the world
// refreshes nothing (a new page is not drawn); an NPC of the world, or
// none at all (a window the scenario opened), refreshes. The tabs by name.
TEST_F(AuctionHarnessTest, FormsRefreshOnlyAtTheirNpcAndTheTabsSwitch) {
    world.AllowWireClass(1006);
    CGameObject* made = world.CreateObject(1006, 0, 0, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsKindOf(&CGameNpc::s_classType));
    Frame().SetNpcId(made->GetId());
    Frame().Show();
    Browse({Listing(1, 100), Listing(2, 200)}, 2);
    EXPECT_EQ(View().List().onPage, 2);
    EXPECT_TRUE(View().RefreshWithNpc());
    EXPECT_TRUE(Frame().GetBidForm()->RefreshWithNpc());
    EXPECT_TRUE(Sale().RefreshWithNpc());

    Frame().SetNpcId(902);   // no object of the world
    Browse({Listing(3, 300)}, 1);
    EXPECT_EQ(View().List().onPage, 0) << "the new page is not drawn without the NPC";
    EXPECT_FALSE(View().RefreshWithNpc());
    EXPECT_FALSE(Frame().GetBidForm()->RefreshWithNpc());
    EXPECT_FALSE(Sale().RefreshWithNpc());
    Frame().SetNpcId(int32_t(user->GetId()));   // an object, but no NPC
    EXPECT_FALSE(View().RefreshWithNpc());
    Frame().SetNpcId(0);
    EXPECT_TRUE(View().RefreshWithNpc());
    EXPECT_EQ(View().List().onPage, 1);

    Frame().OnClickSaleTab();
    EXPECT_EQ(Frame().GetTab(), CUiAuction::TAB_SALE);
    EXPECT_TRUE(Sale().IsShown());
    Frame().OnClickBidTab();
    EXPECT_EQ(Frame().GetTab(), CUiAuction::TAB_BID);
    EXPECT_TRUE(Frame().GetBidForm()->IsShown());
    EXPECT_FALSE(Sale().IsShown());
    Frame().OnClickBrowseTab();
    EXPECT_EQ(Frame().GetTab(), CUiAuction::TAB_BROWSE);
    EXPECT_TRUE(View().IsShown());
}

TEST_F(AuctionHarnessTest, LimitsAreReadAndCapped) {
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[auction]\nItemMaxPrice = 2100000000\nItemMinPrice = 7\nPointMaxAucLevel = 30\n"));
    auction->ReadLimits(&ini);
    EXPECT_EQ(auction->m_nItemMaxPrice, 2000000000);
    EXPECT_EQ(auction->m_nItemMinPrice, 7);
    EXPECT_EQ(auction->m_nPointSaleLevel, 30);
    EXPECT_EQ(auction->m_nPointMaxPrice, 2000000000);
}

// Storage entries of items and money, eight a page, the days left, collect
// (refused for an item without a free bag slot).
TEST_F(AuctionHarnessTest, TheCollectionWindowFillsAndCollects) {
    SUserAuction data;
    const uint32_t now = qv_base::qvNowSeconds;
    for (uint64_t i = 1; i <= 9; ++i) {
        SAuctionStorageItem entry =
            i == 2 ? SAuctionStorageItem::Create(2, 0, 0, 3 * 86400 + 5, 12345, nullptr, "sold")
                   : SAuctionStorageItem::Create(1, 0, 0, 100, 0, items.CreateItem(HERB), "won");
        entry.storageItemId = i;
        data.m_Storage.push_back(std::move(entry));
    }
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    ASSERT_TRUE(data.Serialize(&packet, SUserAuction::LIST_STORAGE));
    packet.BeginRead();
    EXPECT_TRUE(auction->GetChannel().Dispatch(CGameSystemAuction_Clt::CMD_UPDATE_AUC, &packet));
    for (SAuctionStorageItem& s : data.m_Storage) s.ReleaseItem();
    ASSERT_EQ(auction->GetLocalData()->m_Storage.size(), 9u);
    CUiAucGetItem& window = *auction->GetCollectWindow();
    Run("system auction\nsysevent auction QV_S2C_UserViewStorageItem 0\n");
    EXPECT_TRUE(window.IsNextShown());
    EXPECT_FALSE(window.IsPrevShown());
    EXPECT_EQ(window.GetSlot(1).m_dwMoney, 12345u);
    EXPECT_EQ(window.GetSlot(1).strIcon, "ui/textures/ic_gold_1.bmp");
    EXPECT_EQ(window.GetSlot(1).strDesc, "sold");
    EXPECT_EQ(window.GetSlot(1).strTime, CUiAucGetItem::DaysLeftText(now + 3 * 86400 + 5, now));
    EXPECT_NE(window.GetSlot(0).m_pIns, nullptr);
    window.OnNext();
    EXPECT_NE(window.GetSlot(0).m_pIns, nullptr);
    EXPECT_EQ(window.GetSlot(1).m_pIns, nullptr);
    window.SelectSlot(1);   // empty: nothing
    EXPECT_FALSE(window.IsGetEnabled());
    window.OnPrev();
    window.SelectSlot(1);
    EXPECT_TRUE(window.IsGetEnabled());
    Requests();
    window.OnGet();
    ExpectSent("collect", "02 00 00 00 00 00 00 00");
    // An item with no free bag slot: refused with its message.
    FillBags();
    ASSERT_EQ(user->GetItems()->GetFreeSlotCount(true, false), 0);
    window.SelectSlot(0);
    window.OnGet();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(window.GetSelection(), 0);
}

}  // namespace

namespace {

// The money line: nothing for 0, from the highest unit that is not 0.
TEST(AuctionRules, MoneyLines) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UiRichText>";
    EXPECT_EQ(auc::MoneyLine(0), head + "</UiRichText>");
    const auto part = [](const char* v, const char* image) {
        return std::string("<Item type=\"TEXT\" text=\" ") + v + " \"/><Item type=\"IMAGE\"><Image File=\"" + image +
               "\" /></Item>";
    };
    EXPECT_EQ(auc::MoneyLine(10000),
              head + "<Line><Items>" + part("1", "ic_gold") + part("0", "ic_ag") + part("0", "ic_cu") +
                  "</Items></Line></UiRichText>");
    EXPECT_EQ(auc::MoneyLine(100), head + "<Line><Items>" + part("1", "ic_ag") + part("0", "ic_cu") +
                                       "</Items></Line></UiRichText>");
    EXPECT_EQ(auc::MoneyLine(7), head + "<Line><Items>" + part("7", "ic_cu") + "</Items></Line></UiRichText>");
}

// The own lists page by 48: 48 records make one page, 49 two with one
// record on the second; 8 rows hide the scroll bar, 9 show it up to 1.
TEST_F(AuctionHarnessTest, OwnListsPageByFortyEight) {
    Frame().Show();
    Frame().OnClickTab(CUiAuction::TAB_BID);
    CAucBidForm& bids = *Frame().GetBidForm();
    const auto many = [this](int32_t n) {
        std::vector<SAuctionItem> list;
        for (int32_t i = 1; i <= n; ++i) list.push_back(Listing(uint64_t(i), uint32_t(i)));
        return list;
    };
    Own(many(8), SUserAuction::LIST_BID);
    EXPECT_FALSE(bids.List().bScroll);
    EXPECT_FALSE(bids.List().bNext);
    Own(many(9), SUserAuction::LIST_BID);
    EXPECT_TRUE(bids.List().bScroll);
    EXPECT_EQ(bids.List().scrollMax, 1);
    Own(many(48), SUserAuction::LIST_BID);
    EXPECT_EQ(bids.List().maxPage, 0);
    Own(many(49), SUserAuction::LIST_BID);
    EXPECT_EQ(bids.List().maxPage, 1);
    EXPECT_TRUE(bids.List().bNext);
    bids.OnNextPage();
    EXPECT_EQ(bids.List().onPage, 1);
    EXPECT_NE(bids.List().rows[0].m_pIns, nullptr);
    EXPECT_EQ(bids.List().rows[1].m_pIns, nullptr);
    EXPECT_TRUE(bids.List().bPrev);
    // Selecting shows the listing's price in the price boxes: 123456 is 12 gold 34 silver 56 copper.
    bids.OnPrevPage();
    Own({Listing(1, 123456)}, SUserAuction::LIST_BID);
    bids.SelectRow(0);
    EXPECT_EQ(bids.PriceBoxes().gold, "12");
    EXPECT_EQ(bids.PriceBoxes().silver, "34");
    EXPECT_EQ(bids.PriceBoxes().copper, "56");
    EXPECT_EQ(bids.List().rows[0].strPlayer, auc::Text("msg_auc_max_price"));
    // No bids: eight empty rows, no page buttons, no scroll bar.
    Own({}, SUserAuction::LIST_BID);
    for (const auc::SAucRow& row : bids.List().rows) EXPECT_EQ(row.m_pIns, nullptr);
    EXPECT_FALSE(bids.List().bNext || bids.List().bPrev || bids.List().bScroll);
}

// An item on the sale slot keeps its bag slot locked: a second item unlocks
// the first, hiding the form empties the slot.
TEST_F(AuctionHarnessTest, ThePlacedItemLocksItsBagSlot) {
    Frame().Show();
    Frame().OnClickTab(CUiAuction::TAB_SALE);
    ASSERT_NE(PutInBag(SWORD, 41, 0), nullptr);
    ASSERT_NE(PutInBag(HERB, 42, 1), nullptr);
    Sale().PlaceItem(41);
    EXPECT_NE(Sale().GetPlacedItem(), nullptr);
    Sale().PlaceItem(42);
    EXPECT_EQ(Sale().GetPlacedItem()->m_RuntimeId, 42u);
    Sale().PlaceItem(999);   // not in the bags: none
    EXPECT_EQ(Sale().GetPlacedItem(), nullptr);
    EXPECT_FALSE(Sale().IsSellEnabled());
    Sale().PlaceItem(41);
    Frame().OnClickTab(CUiAuction::TAB_BROWSE);
    EXPECT_EQ(Sale().GetPlacedItem(), nullptr);
    // A refused sale answer keeps the item but gives the button back.
    Frame().OnClickTab(CUiAuction::TAB_SALE);
    Sale().PlaceItem(41);
    Sale().EnableSell(false);
    Run("system auction\nsysevent auction QV_S2C_UserAuctionRep 41 0\n");
    EXPECT_NE(Sale().GetPlacedItem(), nullptr);
    EXPECT_TRUE(Sale().IsSellEnabled());
}

}  // namespace
