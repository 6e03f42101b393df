// The shop client in the client-system harness: opening a shop and a limited
// stock, the cart's checks in their order, the sale list, the requests on
// the wire, the restocking, and the two windows on the sample interface
// (grid places, pages, drags) with one picture drawn on llvmpipe.
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "gs_business_clt.h"

#include "client_drag.h"
#include "game_user.h"
#include "gs_business_wire.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "qv_decl_shared_events.h"
#include "qvui_widget.h"
#include "res_language.h"

#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemBusinessClt::s_classType};

using qv_base::QvArg;
using qv_base::QvMemPacket;

constexpr int32_t HERB = 101;     // countable, value 10: sells at 20, bought at 3
constexpr int32_t BLADE = 102;    // a weapon (type 1), value 100
constexpr int32_t GEM = 103;      // value 10000: bought back at 3000
constexpr uint32_t NPC = 9001;

// Shop 1 (NPC 7): herb, blade, a herb needing force 4 at level 1, a herb
// needing 500 contribution, a row with no class, and one limited gem.
// Shop 2 (NPC 8): the grid's places: index 0 at row 3 column 2, index 1 at
// row 5 column 1, 2..29 without a class, index 30 placed by order.
std::string ShopTable() {
    std::string grid = "102,0,0,0,0,0,0,3,2,0;102,0,0,0,0,0,0,5,1,0";
    for (int i = 2; i < 30; ++i) grid += ";999";
    grid += ";101";
    return "ID,OwnerID,Name,SaleAgio,SaleItems,LimitItems\n"
           "1,7,One,2,\"101;102;101,0,0,0,0,4,1,0,0,0;101,0,0,0,0,0,0,0,0,500;999\",\"103:60:5\"\n"
           "2,8,Two,2,\"" + grid + "\",\n";
}

struct ShopClientTest : gs_harness::GsHarnessTest {
    CGameSystemBusinessClt* shop = nullptr;
    CGsItemClt* items = nullptr;
    CGsItem lender;
    int32_t nextRuntime = 5000;

    virtual bool WithDesktop() const { return false; }
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (WithDesktop()) {
            ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
            OnDesktopStarted();
            if (HasFatalFailure() || IsSkipped()) return;
        } else {
            m_pDir = std::make_unique<qv_test::ScratchDir>("shop_client");
            m_cwd.emplace(m_pDir->Path());
        }
        std::filesystem::create_directories("table");
        std::ofstream("table/npc_shop.csv") << ShopTable();
        // The world's item client shares the tables of the running item system.
        SetItemSystem(&lender);
        AddClass(HERB, 10, 20, true);
        AddClass(BLADE, 100, 1, false);
        AddClass(GEM, 10000, 20, false);
        std::ofstream("point_shop.csv") << "ID,TypeName,SaleItems\n";
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nitem = CGsItemClt\nbusiness = CGameSystemBusinessClt")) << logText;
        shop = GetBusinessClient(&world);
        items = GetItemClt(&world);
        ASSERT_NE(shop, nullptr);
        ASSERT_NE(items, nullptr);
        CItemContainer* bags = user->GetItems();
        bags->RemoveAllBags();
        bags->AddBag(0, 36);
        user->GetAttr().Money = 1000;
        if (desktop != nullptr) {
            ASSERT_TRUE(ShowWorldLayer());
        }
        chatsRead = chats.size();
        sentRead = sent.size();
    }
    void TearDown() override {
        GsHarnessTest::TearDown();
        SetItemSystem(nullptr);
    }
    void AddClass(int32_t id, int32_t value, int32_t type, bool countable) {
        auto row = std::make_unique<CItemClass>();
        row->ID = uint16_t(id);
        row->Name = "item" + std::to_string(id);
        row->Icon = "icon/head_" + std::to_string(id - 100) + ".tga";
        row->m_Value = value;
        row->m_Type = type;
        row->m_bCountable = countable;
        row->m_InitCount = 1;
        row->m_MaxCount = countable ? 20 : 1;
        row->m_bCanShop = true;
        ASSERT_NE(lender.AddItemClass(std::move(row)), nullptr);
    }
    // An item put into the first bag at the cell; answers its runtime id.
    uint32_t Give(int32_t classId, int32_t row, int32_t column) {
        std::unique_ptr<CItemInstance> item = items->CreateItem(classId);
        EXPECT_NE(item, nullptr);
        if (!item) return 0;
        item->m_RuntimeId = uint32_t(++nextRuntime);
        const uint32_t id = item->m_RuntimeId;
        EXPECT_TRUE(user->GetItems()->GetBag(0)->AddItemAt(item, row, column));
        return id;
    }
    void Open(uint32_t owner = 7) {
        const QvArg args[] = {QvArg(owner), QvArg(NPC)};
        ASSERT_TRUE(ServerEvent("business", "s2c_open_npc_shop", 2, args));
    }
    void OpenLimited(const SShopStock& stock, uint32_t owner = 7) {
        QvMemPacket out(QvMemPacket::MAX_BYTES, 8);
        out.BeginWrite();
        ASSERT_TRUE(WriteShopStock(out, stock));
        OpenLimitedBytes(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes()), owner);
    }
    void OpenLimitedBytes(const std::vector<uint8_t>& bytes, uint32_t owner = 7) {
        QvMemPacket packet(QvMemPacket::MAX_BYTES, 8);
        packet.BeginWrite();
        ASSERT_TRUE(packet.WriteData(bytes.data(), int32_t(bytes.size())));
        const QvArg args[] = {QvArg(owner), QvArg(NPC), QvArg(&packet)};
        ASSERT_TRUE(ServerEvent("business", "s2c_open_npc_limit_shop", 3, args));
    }
    void OpenSale() {
        const QvArg args[] = {QvArg(uint32_t(7)), QvArg(NPC)};
        ASSERT_TRUE(ServerEvent("business", "s2c_open_sale_ui", 2, args));
    }
    static SShopStock Stock(int32_t stock, int32_t max, int32_t period, uint32_t elapsed) {
        SShopStock s;
        s.name = "gems";
        SLimitItem item;
        item.spec.classId = GEM;
        item.stock = stock;
        item.maxStock = max;
        item.interval = period;
        item.elapsed = elapsed;
        s.items = {item};
        return s;
    }
    std::vector<int32_t> CartIndexes() const {
        std::vector<int32_t> out;
        for (const SBuyEntry& e : shop->GetCart()) out.push_back(e.index);
        return out;
    }
    // The unread chat lines' texts (the channel and flags checked).
    std::vector<std::string> Chats() {
        std::vector<std::string> out;
        for (; chatsRead < chats.size(); ++chatsRead) {
            const std::string& line = chats[chatsRead];
            EXPECT_EQ(line.rfind("7 18 ", 0), 0u) << line;
            out.push_back(line.substr(line.find(' ', 2) + 1));
        }
        return out;
    }
    static std::string T(const char* key) {
        const char* text = GetMessageText(key);
        return text != nullptr ? text : key;
    }
    // The last sent message's bytes after the event's header.
    std::string LastSentTail(size_t bytes) {
        EXPECT_FALSE(sent.empty());
        if (sent.empty()) return "";
        const std::string hex = sent.back().Hex();
        return hex.size() >= bytes * 3 - 1 ? hex.substr(hex.size() - (bytes * 3 - 1)) : hex;
    }
};

TEST_F(ShopClientTest, AnOrdinaryShopOpensWithAnEmptyCartAndAnUnknownOwnerIsIgnored) {
    Open(42);
    EXPECT_EQ(shop->GetOpenShop(), nullptr);
    EXPECT_EQ(shop->GetBuyNpc(), 0u);
    Open();
    ASSERT_NE(shop->GetOpenShop(), nullptr);
    EXPECT_EQ(shop->GetBuyNpc(), NPC);
    EXPECT_EQ(shop->GetShopItemCount(), 5) << "an ordinary opening shows no limited stock";
    shop->AddToCart(0);
    EXPECT_EQ(CartIndexes(), std::vector<int32_t>{0});
    EXPECT_EQ(shop->GetCart()[0].price, 20u);
    Open();
    EXPECT_TRUE(shop->GetCart().empty()) << "each opening empties the cart";
}

TEST_F(ShopClientTest, TheCartChecksRunInTheirOrderAndARefusalLeavesTheCart) {
    Open();
    struct Case {
        const char* name;
        int32_t index;
        uint32_t money;
        const char* message;   // null: accepted
    };
    const Case cases[] = {
        // The force test comes before the money test: no credit, not no money.
        {"force level refused", 2, 0, "msg_business_no_credit"},
        {"no guild: contribution refused", 3, 0, "msg_business_no_contribute"},
        {"money short", 1, 199, "msg_business_no_money"},
        {"no class row: nothing to choose", 4, 1000, nullptr},
        {"past the list", 99, 1000, nullptr},
        {"enough money", 1, 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user->GetAttr().Money = int32_t(c.money);
        const std::vector<int32_t> before = CartIndexes();
        shop->AddToCart(c.index);
        const std::vector<std::string> said = Chats();
        if (c.message != nullptr) {
            EXPECT_EQ(said, std::vector<std::string>{T(c.message)});
            EXPECT_EQ(CartIndexes(), before);
        } else {
            EXPECT_TRUE(said.empty());
        }
    }
    EXPECT_EQ(CartIndexes(), std::vector<int32_t>{1});
    EXPECT_EQ(shop->GetCart()[0].price, 200u);
}

TEST_F(ShopClientTest, TheTwentyFifthEntryIsRefusedAndPricesStayAsAdded) {
    Open();
    user->GetAttr().Money = 480;
    for (int i = 0; i < 24; ++i) shop->AddToCart(0);
    EXPECT_EQ(shop->GetCart().size(), 24u);
    EXPECT_TRUE(Chats().empty());
    shop->AddToCart(0);
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_business_max_buy_one_time")});
    EXPECT_EQ(shop->GetCart().size(), 24u);
    // The money fell after the entries went in: only the next addition sees it.
    user->GetAttr().Money = 10;
    for (const SBuyEntry& e : shop->GetCart()) EXPECT_EQ(e.price, 20u);
    shop->RemoveFromCart(0);
    EXPECT_EQ(shop->GetCart().size(), 23u);
    shop->AddToCart(0);
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_business_no_money")});
}

TEST_F(ShopClientTest, EveryCartEntryNeedsItsOwnFreeSlotEvenWhenItWouldStack) {
    CItemBag* bag = user->GetItems()->GetBag(0);
    // 34 of 36 cells taken: two free.
    for (int32_t cell = 0; cell < 34; ++cell) Give(BLADE, cell / 6, cell % 6);
    ASSERT_EQ(user->GetItems()->GetFreeSlotCount(true, false), 2);
    (void)bag;
    Open();
    shop->AddToCart(0);
    shop->AddToCart(0);
    EXPECT_TRUE(Chats().empty());
    shop->AddToCart(0);
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_business_bag_full")});
    EXPECT_EQ(shop->GetCart().size(), 2u);
}

TEST_F(ShopClientTest, LimitedEntriesTakeAndGiveBackTheirStock) {
    OpenLimited(Stock(1, 3, 60000, 1500));
    ASSERT_EQ(shop->GetShopItemCount(), 6);
    SLimitItem* gem = shop->GetLimitItem(5);
    ASSERT_NE(gem, nullptr);
    user->GetAttr().Money = 100000;
    shop->AddToCart(5);
    EXPECT_EQ(gem->stock, 0) << "adding takes one at once";
    shop->AddToCart(5);
    EXPECT_TRUE(Chats().empty()) << "an entry out of stock says nothing";
    EXPECT_EQ(shop->GetCart().size(), 1u);
    shop->RemoveFromCart(0);
    EXPECT_EQ(gem->stock, 1);
    EXPECT_EQ(gem->elapsed, 1500u) << "below the maximum the restock keeps going";
    // Given back up to the maximum, the restock starts again.
    gem->stock = 2;
    shop->AddToCart(5);
    shop->RemoveFromCart(0);
    EXPECT_EQ(gem->stock, 2);
    gem->stock = 3;
    shop->AddToCart(5);
    EXPECT_EQ(gem->stock, 2);
    shop->RemoveFromCart(0);
    EXPECT_EQ(gem->stock, 3);
    EXPECT_EQ(gem->elapsed, 0u);
}

TEST_F(ShopClientTest, AStockRefillsInTheTickAndAPeriodOfZeroNeverDivides) {
    SShopStock stock = Stock(0, 3, 1000, 0);
    SLimitItem never = stock.items[0];
    never.interval = 0;   // the server's word, below its maximum
    stock.items.push_back(never);
    OpenLimited(stock);
    SLimitItem* refilling = shop->GetLimitItem(5);
    SLimitItem* stuck = shop->GetLimitItem(6);
    ASSERT_TRUE(refilling != nullptr && stuck != nullptr);
    Tick(2500);
    EXPECT_EQ(refilling->stock, 2);
    EXPECT_EQ(refilling->elapsed, 500u);
    EXPECT_EQ(stuck->stock, 0);
    Tick(5000);
    EXPECT_EQ(refilling->stock, 3);
    EXPECT_EQ(refilling->elapsed, 0u);
    // The next opening from the server replaces what the tick made.
    OpenLimited(Stock(1, 3, 1000, 0));
    EXPECT_EQ(shop->GetShopItemCount(), 6);
    EXPECT_EQ(shop->GetLimitItem(5)->stock, 1);
}

TEST_F(ShopClientTest, ABrokenLimitedStockOpensNothingAndKeepsTheOldStock) {
    user->GetAttr().Money = 100000;
    OpenLimited(Stock(2, 3, 1000, 0));
    QvMemPacket out(QvMemPacket::MAX_BYTES, 8);
    out.BeginWrite();
    ASSERT_TRUE(WriteShopStock(out, Stock(1, 1, 1000, 0)));
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    bytes[7] = 0x40;   // a count of 64 with one entry's bytes (after the name "gems")
    shop->AddToCart(5);
    ASSERT_EQ(shop->GetCart().size(), 1u);
    OpenLimitedBytes(bytes);
    EXPECT_EQ(shop->GetCart().size(), 1u) << "nothing was opened";
    ASSERT_NE(shop->GetLimitItem(5), nullptr);
    EXPECT_EQ(shop->GetLimitItem(5)->stock, 1);
    bytes.resize(bytes.size() - 1);
    bytes[7] = 1;   // the true count, one byte short
    OpenLimitedBytes(bytes);
    EXPECT_EQ(shop->GetLimitItem(5)->stock, 1);
}

TEST_F(ShopClientTest, BuyingSendsTheCartsIndexesEvenWhenEmpty) {
    Open();
    shop->Buy();
    // The NPC, then the list as a block: its flat form (byte count, bytes, bit count).
    EXPECT_EQ(LastSentTail(14), "29 23 00 00 08 00 04 00 00 00 00 00 00 00") << sent.back().Describe();
    sentRead = sent.size();
    shop->AddToCart(1);
    shop->AddToCart(0);
    shop->Buy();
    ASSERT_EQ(sent.size(), sentRead + 1);
    // The NPC, then count 2 and the indexes in cart order.
    EXPECT_EQ(LastSentTail(14), "02 00 00 00 01 00 00 00 00 00 00 00 00 00");
    const std::string hex = sent.back().Hex();
    EXPECT_NE(hex.find("29 23 00 00"), std::string::npos) << hex;
    EXPECT_EQ(shop->GetCart().size(), 2u) << "the cart stays until the next opening";
}

TEST_F(ShopClientTest, TheSaleListMovesItemsAndGuardsTheMoneyCeiling) {
    const uint32_t herb = Give(HERB, 0, 0);
    const uint32_t gem = Give(GEM, 0, 1);
    const uint32_t blade = Give(BLADE, 0, 2);
    OpenSale();
    ASSERT_EQ(shop->GetSellable().size(), 3u);
    EXPECT_EQ(shop->GetSellable()[1].price, 3000u);
    shop->SellItem(herb);
    ASSERT_EQ(shop->GetSaleList().size(), 1u);
    EXPECT_EQ(shop->GetSellable().size(), 2u);
    // Taken back, the herb goes to the end of the sellable list.
    shop->TakeBackFromSaleList(herb);
    ASSERT_EQ(shop->GetSellable().size(), 3u);
    EXPECT_EQ(shop->GetSellable()[2].item, herb);
    EXPECT_TRUE(shop->GetSaleList().empty());

    // A gem's 3000 would lift the money past 4294967295.
    user->SetMoney(4294967000u);
    shop->SellItem(gem);
    EXPECT_EQ(Chats(), std::vector<std::string>{T("msg_business_money_overflow")});
    EXPECT_TRUE(shop->GetSaleList().empty());
    EXPECT_EQ(shop->GetSellable().size(), 3u);
    user->SetMoney(1000);

    // A weapon asks first; the box keeps the item it asked about.
    shop->SellItem(blade);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, T("msg_sale_item_conform"));
    EXPECT_TRUE(shop->GetSaleList().empty());
    boxes.back().onOk();
    ASSERT_EQ(shop->GetSaleList().size(), 1u);
    EXPECT_EQ(shop->GetSaleList()[0].item, blade);

    shop->Sell();
    const std::string tail = LastSentTail(10);
    EXPECT_EQ(tail.substr(0, 11), "01 00 00 00") << tail;
}

TEST_F(ShopClientTest, SellingNothingSendsNothingAndTheSellableListStopsAtSeventyTwo) {
    CItemContainer* bags = user->GetItems();
    bags->AddBag(0, 36);
    bags->AddBag(0, 36);
    for (int32_t b = 0; b < 3; ++b)
        for (int32_t cell = 0; cell < 30; ++cell) {
            std::unique_ptr<CItemInstance> item = items->CreateItem(HERB);
            item->m_RuntimeId = uint32_t(++nextRuntime);
            ASSERT_TRUE(bags->GetBag(b)->AddItemAt(item, cell / 6, cell % 6));
        }
    OpenSale();
    EXPECT_EQ(shop->GetSellable().size(), 72u);
    const size_t before = sent.size();
    shop->Sell();
    EXPECT_EQ(sent.size(), before);
}

TEST_F(ShopClientTest, ThePointBalanceIsKept) {
    const QvArg args[] = {QvArg(int32_t(1234)), QvArg(int32_t(7))};
    ASSERT_TRUE(ServerEvent("business", "s2c_point_shop_get_point", 2, args));
    EXPECT_EQ(shop->GetPoint(), 1234);
    EXPECT_EQ(shop->GetPoint2(), 7);
}

// The windows on the sample interface.
struct ShopWindowTest : ShopClientTest {
    bool WithDesktop() const override { return true; }
    bool Shown(const char* path) {
        ui::QvUiWidget* widget = Widget(path);
        return widget != nullptr && widget->IsVisible();
    }
    std::string Text(const char* path) {
        ui::QvUiWidget* widget = Widget(path);
        return widget != nullptr ? widget->GetText() : "<missing>";
    }
};

class CDragSlot final : public IUiDragSlot {
public:
    void SetDragData(const SShortcut& r, ui::QvUiWidget* source) override {
        record = r;
        from = source;
    }
    const SShortcut* GetDragData(const ui::QvUiWidget* widget) override { return widget == from ? &record : nullptr; }
    SShortcut record;
    const ui::QvUiWidget* from = nullptr;
};

TEST_F(ShopWindowTest, EntriesTakeTheirPlacesOnTheGrid) {
    EXPECT_FALSE(Shown("layWorld.frmNpcShop"));
    Open(8);
    EXPECT_TRUE(Shown("layWorld.frmNpcShop"));
    EXPECT_EQ(Widget("layWorld.frmNpcShop")->GetRect().left, 95);
    struct Case {
        int32_t index, page, row, column;
    };
    const Case cases[] = {{0, 0, 2, 1}, {1, 1, 0, 0}, {30, 1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(shop->GetShopCellIndex(c.page * 24 + c.row * 6 + c.column), c.index);
    }
    int32_t shown = 0;
    for (int32_t k = 0; k < 48; ++k) shown += shop->GetShopCellIndex(k) >= 0 ? 1 : 0;
    EXPECT_EQ(shown, 3) << "rows without a class occupy no cell";
    // The buy request keeps the indexes of the entries after the missing rows.
    shop->AddToCart(30);
    EXPECT_EQ(CartIndexes(), std::vector<int32_t>{30});
    // (The test desktop loads no pictures: a cell showing an item has its hint.)
    EXPECT_NE(shop->GetCartCell(0)->GetFlag() & ui::Flag::Hint, 0u);
}

TEST_F(ShopWindowTest, PageButtonsClampAndLabelThePage) {
    Open();
    EXPECT_EQ(Text("layWorld.frmNpcShop.labPage"), "1/2");
    ASSERT_TRUE(Click("layWorld.frmNpcShop.btnPageUp"));
    EXPECT_EQ(Text("layWorld.frmNpcShop.labPage"), "1/2");
    ASSERT_TRUE(Click("layWorld.frmNpcShop.btnPageDown"));
    ASSERT_TRUE(Click("layWorld.frmNpcShop.btnPageDown"));
    EXPECT_EQ(Text("layWorld.frmNpcShop.labPage"), "2/2");
    EXPECT_EQ(shop->GetShopPage(), 1);
    OpenSale();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Click("layWorld.frmSaleShop.btnPageDown"));
    EXPECT_EQ(Text("layWorld.frmSaleShop.labPage"), "3/3");
}

TEST_F(ShopWindowTest, ClicksAndDragsMoveEntriesAndTheMoneyFollows) {
    CDragSlot drag;
    SetUiDragSlot(&drag);
    user->GetAttr().Money = 12345;
    Open();
    // A click on the first cell (the herb, 20 copper), found by its path, puts it in the cart.
    ASSERT_EQ(Widget("layWorld.frmNpcShop.pnlShop1.cell00"), shop->GetShopCell(0));
    ASSERT_TRUE(Click("layWorld.frmNpcShop.pnlShop1.cell00"));
    EXPECT_EQ(CartIndexes(), std::vector<int32_t>{0});
    EXPECT_EQ(Text("layWorld.frmNpcShop.lbNpccoppernum"), "20");
    EXPECT_EQ(Text("layWorld.frmNpcShop.goldnum"), "1");
    EXPECT_EQ(Text("layWorld.frmNpcShop.silvernum"), "23");
    EXPECT_EQ(Text("layWorld.frmNpcShop.coppernum"), "25");
    // A shop cell dropped on the cart adds it; a cart cell dropped on the shop removes it.
    shop->GetShopCell(1)->EventDragBegin.Fire(shop->GetShopCell(1), nullptr);
    EXPECT_EQ(drag.record.wSource, CGameSystemBusinessClt::DRAG_SHOP);
    ui::SUiEventArgs fromShop(0, reinterpret_cast<intptr_t>(shop->GetShopCell(1)));
    shop->GetCartCell(5)->EventDragIn.Fire(shop->GetCartCell(5), &fromShop);
    EXPECT_EQ(CartIndexes(), (std::vector<int32_t>{0, 1}));
    shop->GetCartCell(0)->EventDragBegin.Fire(shop->GetCartCell(0), nullptr);
    ui::SUiEventArgs fromCart(0, reinterpret_cast<intptr_t>(shop->GetCartCell(0)));
    shop->GetShopCell(7)->EventDragIn.Fire(shop->GetShopCell(7), &fromCart);
    EXPECT_EQ(CartIndexes(), std::vector<int32_t>{1});
    // Buy hides the window.
    ASSERT_TRUE(Click("layWorld.frmNpcShop.btBuy"));
    EXPECT_FALSE(Shown("layWorld.frmNpcShop"));
    SetUiDragSlot(nullptr);
}

TEST_F(ShopWindowTest, ALimitedEntryShowsItsStockAndItsRestockCover) {
    SShopStock stock = Stock(2, 3, 1000, 250);
    stock.items.push_back(Stock(3, 3, 1000, 0).items[0]);
    OpenLimited(stock);
    ui::QvUiWidget* restocking = shop->GetShopCell(5);
    ui::QvUiWidget* full = shop->GetShopCell(6);
    ASSERT_EQ(shop->GetShopCellIndex(5), 5);
    EXPECT_EQ(restocking->GetOverlayText(1).text, "2");
    EXPECT_DOUBLE_EQ(restocking->GetCoolDown(), 0.75);
    EXPECT_EQ(full->GetOverlayText(1).text, "3");
    EXPECT_DOUBLE_EQ(full->GetCoolDown(), 0.0);
}

TEST_F(ShopWindowTest, AnItemGoneFromTheBagsLeavesAGapInTheSaleGrid) {
    const uint32_t first = Give(HERB, 0, 0);
    const uint32_t second = Give(HERB, 0, 1);
    OpenSale();
    (void)user->GetItems()->GetBag(0)->RemoveItemAt(0, 0);
    shop->SellItem(second);
    // (The test desktop loads no pictures: a cell showing an item has its hint.)
    EXPECT_EQ(shop->GetSellableCell(0)->GetFlag() & ui::Flag::Hint, 0u) << "item " << first << " left";
    EXPECT_NE(shop->GetSaleListCell(0)->GetFlag() & ui::Flag::Hint, 0u);
    ASSERT_TRUE(Click("layWorld.frmSaleShop.btSell"));
    EXPECT_FALSE(Shown("layWorld.frmSaleShop"));
}

// The buy window with a limited gem under its restock cover and a cart of
// two, drawn by the real UI render device on llvmpipe and compared with the
// reviewed reference testdata/shop_window.ppm (every second pixel, each
// channel within 3). The test fonts draw no glyphs. Made again after a
// reviewed change with
//   QV_SHOP_WINDOW_REFERENCE=$PWD/client/gs_business/testdata/shop_window.ppm
//   qv_client_gs_business_tests --gtest_filter='ShopWindowLlvmpipe.*'
using ShopWindowLlvmpipe = gs_harness::LlvmpipeDesktopTest<ShopWindowTest>;

TEST_F(ShopWindowLlvmpipe, TheBuyWindowLooksAsTheReferenceShows) {
    user->GetAttr().Money = 100000;
    OpenLimited(Stock(2, 5, 1000, 500));
    shop->AddToCart(0);
    shop->AddToCart(1);
    ASSERT_EQ(shop->GetCart().size(), 2u);
    ui::QvUiWidget* frame = Widget("layWorld.frmNpcShop");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->IsVisible());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    // Under the cover (half restocked) the gem's cell is darker than the herb's.
    const auto brightness = [&](ui::QvUiWidget* cell) {
        const ui::SUiRect c = cell->GetRect();
        uint64_t sum = 0;
        for (int32_t y = c.top; y < c.bottom; ++y)
            for (int32_t x = c.left; x < c.right; ++x) {
                const uint32_t p = pixels[size_t(y) * WIDTH + size_t(x)];
                sum += (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff);
            }
        return sum;
    };
    EXPECT_LT(brightness(shop->GetShopCell(5)), brightness(shop->GetShopCell(0)));

    const ui::SUiRect r = frame->GetRect();
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_GS_BUSINESS_TESTDATA "/shop_window.ppm",
                                                        "QV_SHOP_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace
