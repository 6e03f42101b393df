/*
 * Checks the shop rules from plain money arithmetic up to the text an NPC shows. The money and
 * rate tests call static functions of CBusinessRule and need at most a CGameNpc. The shop tests
 * share a fixture that registers item classes, writes both shop tables into a scratch directory
 * and loads them through Init, so a table must be written before the load that reads it. From
 * there they follow a limited item through restocking, collecting a purchase and taking the stock,
 * and check which tables the loader refuses.
 */
#include "gs_business.h"

#include "gs_item_test_util.h"
#include "gs_npc.h"
#include "gs_npc_entry_registry.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Supplies the item system that CreateShopItem needs. It only borrows the pointer, so the system
// must outlive the rule.
class CTestRule final : public CBusinessRule {
public:
    explicit CTestRule(CGsItem* system) : m_pSystem(system) {}
    CGsItem* GetItemSystem() override { return m_pSystem; }

private:
    CGsItem* m_pSystem;
};

// The least side system: the tables and restocking of the shared one.
class CTestBusiness final : public CGameSystemBusiness {
public:
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// Paying the exact balance works and leaves 0. Every refused call must leave the balance, or the
// out value, as it was.
TEST(BusinessRuleTest, MoneyChecksKeepTheCeilingAndNeverWrap) {
    CGameNpc c;
    c.SetMoney(500);
    EXPECT_TRUE(CBusinessRule::Pay(&c, 500));
    EXPECT_EQ(c.GetMoney(), 0u);
    EXPECT_FALSE(CBusinessRule::Pay(&c, 1));
    EXPECT_FALSE(CBusinessRule::CanPay(nullptr, 0));
    c.SetMoney(MONEY_MAX - 10);
    EXPECT_TRUE(CBusinessRule::CanReceive(&c, 10));
    EXPECT_FALSE(CBusinessRule::CanReceive(&c, 11));
    // A 32-bit sum would wrap here to MONEY_MAX - 11 and look acceptable, so the check must not
    // rely on adding first.
    EXPECT_FALSE(CBusinessRule::CanReceive(&c, UINT32_MAX));
    // The second argument comes in and the third goes out. Only the net result counts: 100 in and
    // 90 out adds 10 and lands exactly on MONEY_MAX, though adding the 100 first would pass the
    // ceiling.
    EXPECT_TRUE(CBusinessRule::Exchange(&c, 100, 90));
    EXPECT_EQ(c.GetMoney(), MONEY_MAX);
    EXPECT_FALSE(CBusinessRule::Exchange(&c, 1, 0));
    EXPECT_FALSE(CBusinessRule::Exchange(&c, 0, MONEY_MAX + 1));
    EXPECT_EQ(c.GetMoney(), MONEY_MAX);
    uint32_t out = 7;
    EXPECT_TRUE(CBusinessRule::SumPrices(1, out, {2, 3}));
    EXPECT_EQ(out, 6u);
    // 1 + UINT32_MAX would wrap to 0. The sum is refused and out keeps the 6 of the call before.
    EXPECT_FALSE(CBusinessRule::SumPrices(1, out, {UINT32_MAX, 0}));
    EXPECT_EQ(out, 6u);
    EXPECT_TRUE(CBusinessRule::SubtractPrices(10, out, {3, 7}));
    EXPECT_EQ(out, 0u);
    EXPECT_FALSE(CBusinessRule::SubtractPrices(10, out, {3, 8}));
    c.SetMoney(100);
    // The prices are judged together: 60 alone is affordable, but 60 + 50 = 110 exceeds 100, so
    // not even the first is taken.
    EXPECT_FALSE(CBusinessRule::PayPrices(&c, {60, 50}));
    EXPECT_EQ(c.GetMoney(), 100u);
    EXPECT_TRUE(CBusinessRule::CanPayPrices(&c, {60, 40}));
    EXPECT_TRUE(CBusinessRule::PayPrices(&c, {60, 30}));
    EXPECT_EQ(c.GetMoney(), 10u);
    // The balance is 10 by now, so MONEY_MAX - 10 fills it to the ceiling and one more unit is too
    // much.
    EXPECT_TRUE(CBusinessRule::CanReceivePrices(&c, {MONEY_MAX - 10}));
    EXPECT_FALSE(CBusinessRule::CanReceivePrices(&c, {MONEY_MAX - 10, 1}));
    CGameNpc far;
    // Offsets of 120 and 160 give a distance of 200 from the origin, which still counts as in
    // range; half a unit more on one axis does not.
    far.SetPos({120, 160, 0});
    EXPECT_TRUE(CBusinessRule::IsInTradeRange(&c, &far));
    far.SetPos({120, 160.5f, 0});
    EXPECT_FALSE(CBusinessRule::IsInTradeRange(&c, &far));
}

// 2147483648 x 2 is 2^32, one past the largest result. UINT32_MAX x 1 must come back exact, which
// a float product could not do, as it would round up to 2^32. Fractions are cut off: 3.5 gives 3
// and 4.5 gives 4.
TEST(BusinessRuleTest, RatesTruncateAndRefuseOverflow) {
    const struct {
        uint32_t value;
        float rate;
        bool ok;
        uint32_t out;
    } cases[] = {
        {2000000000u, 2.0f, true, 4000000000u}, {2147483649u, 2.0f, false, 0},
        {2147483648u, 2.0f, false, 0},         {UINT32_MAX, 1.0f, true, UINT32_MAX},
        {7, 0.5f, true, 3},                    {7, 0.0f, true, 0},
        {7, -0.5f, false, 0},                  {7, std::numeric_limits<float>::quiet_NaN(), false, 0},
        {3, 1.5f, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " x " + std::to_string(c.rate));
        // 99 is a marker that shows a refused rate leaves out untouched.
        uint32_t out = 99;
        EXPECT_EQ(CBusinessRule::MulRate(c.value, out, c.rate), c.ok);
        EXPECT_EQ(out, c.ok ? c.out : 99u);
    }
}

TEST(BusinessRuleTest, MoneyTexts) {
    std::string g = "500000", s = "150", c = "7";
    // The parts are clamped to 429496, 99 and 7 and written back to the strings. They still make
    // 4294969907, above UINT32_MAX, so the total is clamped as well.
    EXPECT_EQ(CBusinessRule::ParseMoney(g, s, c), UINT32_MAX);
    EXPECT_EQ(g, "429496");
    EXPECT_EQ(s, "99");
    EXPECT_EQ(c, "7");
    g = "1", s = "", c = "5";
    EXPECT_EQ(CBusinessRule::ParseMoney(g, s, c), 10005u);
    // Parsing skips the leading space and stops at the first non-digit, so the parts are 2, 0 for
    // text without digits, and 99 after clamping: 20000 + 0 + 99.
    g = " 2x", s = "abc", c = "99999999999";
    EXPECT_EQ(CBusinessRule::ParseMoney(g, s, c), 20099u);
    EXPECT_EQ(c, "99");
    CBusinessRule::FormatMoney(1234567, g, s, c);
    EXPECT_EQ(g + "/" + s + "/" + c, "123/45/67");
    EXPECT_EQ(CBusinessRule::ParseMoney(g, s, c), 1234567u);
}

// Each class id is 100 plus the item's value, so 1100 is worth 1000. Class 123 is the only one
// given a name here, which the sold-out list relies on.
struct ShopTest : ItemSystemTest {
    void SetUp() override {
        ItemSystemTest::SetUp();
        for (int32_t value : {0, 1, 10, 1000}) AddClass(100 + value)->m_Value = value;
        AddClass(123)->Name = "Bun";
        business.SetTableDirs(dir / "locale/", dir / "common/");
    }
    // Writes both tables before loading and returns the loader's verdict, so a test can also
    // expect a refusal. The default point table holds one group of two items, in the short and the
    // long form.
    bool Init(const std::string& shops, const std::string& points = "ID,TypeName,SaleItems\n1,Pills,\"100,5;101,0,2,0,1,0,0,7\"\n") {
        EXPECT_TRUE(qv_test::WriteFile(dir / "common/table/npc_shop.csv", shops));
        EXPECT_TRUE(qv_test::WriteFile(dir / "locale/point_shop.csv", points));
        return business.Init(nullptr);
    }
    // n pieces of "spec" joined by ";".
    static std::string Repeat(const std::string& spec, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += (i ? ";" : "") + spec;
        return text;
    }
    qv_test::ScratchDir dir{"qv_business"};
    qv_test::ScopedLogCapture log;
    CTestRule rule{&system};
    CTestBusiness business;
};

// The purchase price is three tenths of the value but at least 1: 10 gives 3 and 1000 gives 300.
// The sale price is value times rate but never below the purchase price, so 1000 x 0.1 = 100 is
// raised to 300 and logged.
TEST_F(ShopTest, PricesFollowTheItemValue) {
    const struct {
        int32_t classId;
        float rate;
        uint32_t purchase, sale;
    } cases[] = {{100, 1, 1, 1}, {101, 1, 1, 1}, {110, 1, 3, 10}, {1100, 2, 300, 2000}, {1100, 0.1f, 300, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classId);
        std::unique_ptr<CItemInstance> item = system.CreateItem(c.classId);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(CBusinessRule::GetShopPurchasePrice(item.get()), c.purchase);
        EXPECT_EQ(CBusinessRule::GetShopSalePrice(item.get(), c.rate), c.sale);
    }
    EXPECT_EQ(log.Count("item=1100 \n"), 1);   // the sale below the purchase price
    SPointShopItem point;
    ASSERT_TRUE(point.Parse("100,3000000000"));
    // Doubling 3000000000 does not fit 32 bits, so the price stays unmultiplied.
    EXPECT_EQ(CBusinessRule::GetPointPrice(point, 2), 3000000000u);
    ASSERT_TRUE(point.Parse("100, 40"));
    EXPECT_EQ(CBusinessRule::GetPointPrice(point, 1.5f), 60u);
    SShopItem spec;
    ASSERT_TRUE(spec.Parse("123,0,2,0,1,0,0,0,0,0"));
    std::unique_ptr<CItemInstance> made = rule.CreateShopItem(spec);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), 123);
    // DeleteItem takes the caller's pointer by reference and leaves it null.
    rule.DeleteItem(made);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(rule.CreateShopItem(SShopItem{}), nullptr);
    EXPECT_FALSE(spec.Parse("1,2"));
    EXPECT_FALSE(spec.Parse("1,x,3,4,5,6,7,8,9,10"));
    EXPECT_FALSE(spec.Parse(""));
}

// Owners 7 and 8 share one shop row. A limit entry reads class:seconds:maximum, so 123:60:5 gains
// a unit every 60000 ms up to 5.
TEST_F(ShopTest, ALimitedItemRefillsOneUnitPerInterval) {
    ASSERT_TRUE(Init("ID,OwnerID,Name,SaleAgio,SaleItems,LimitItems\n1,7;8,Inn,2,110,123:60:5;110:0:3\n"));
    CGameNpc npc;
    npc.SetNpcId(8);
    npc.SetId(500);
    EXPECT_TRUE(business.IsShopOwner(&npc));
    SShopStock* stock = business.OpenStock(&npc);
    ASSERT_NE(stock, nullptr);
    ASSERT_EQ(stock->items.size(), 2u);
    EXPECT_EQ(stock->items[0].stock, 0);
    EXPECT_EQ(stock->items[0].interval, 60000);
    const int expected[] = {0, 1, 1, 2, 5, 5};
    // Time carries over between ticks: 59999 + 1 completes an interval. 1000000 ms spans 16
    // intervals, but the stock stops at its maximum of 5.
    const int32_t ticks[] = {59999, 1, 59999, 1, 1000000, 60000};
    for (int i = 0; i < 6; ++i) {
        business.Tick(ticks[i]);
        EXPECT_EQ(stock->items[0].stock, expected[i]) << i;
        EXPECT_EQ(stock->items[1].stock, 0);   // an interval of 0 never restocks
    }
    // Buying: sale item 0, then the limited bun three times with 2 in stock.
    stock->items[0].stock = 2;
    std::vector<SShopItem> specs;
    std::vector<int32_t> limited;
    std::vector<std::string> soldOut;
    const SNpcShop* shop = nullptr;
    SShopStock* found = nullptr;
    ASSERT_TRUE(business.FindShop(&npc, &shop, &found));
    EXPECT_EQ(found, stock);
    // Picks number the sale items first and the limited ones after them, so 0 is the sale item, 1
    // the bun and 2 the empty entry. Two buns are granted and the third is reported sold out; 9
    // and -1 match nothing and are skipped. The limited list holds indexes into the stock, one per
    // unit, which TakeStock then subtracts.
    EXPECT_TRUE(business.CollectPurchase(*shop, found, {0, 1, 1, 1, 2, 9, -1}, specs, limited, soldOut));
    EXPECT_EQ(specs.size(), 3u);
    EXPECT_EQ(limited, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(soldOut, (std::vector<std::string>{"Bun", ""}));
    CGameSystemBusiness::TakeStock(found, limited);
    EXPECT_EQ(stock->items[0].stock, 0);
    npc.SetNpcId(9);
    EXPECT_FALSE(business.FindShop(&npc, &shop, &found));
}

TEST_F(ShopTest, TheShopTableLimitsAndRefusals) {
    const std::string title = "ID,OwnerID,Name,SaleAgio,SaleItems,LimitItems\n";
    // Twenty sale items are cut to 8 without failing the load, while all 40 limited ones are kept.
    // Too many limited items refuse the table instead, as the 48 below show.
    ASSERT_TRUE(Init(title + "1,7,Big,1,\"" + Repeat("110", 20) + "\",\"" + Repeat("123:1:1", 40) + "\"\n"));
    const SNpcShop& big = business.GetShops().at(7);
    EXPECT_EQ(big.saleItems.size(), 8u);
    EXPECT_EQ(big.limitItems.size(), 40u);
    ASSERT_EQ(business.GetPointShop().size(), 1u);
    EXPECT_EQ(business.GetPointShop()[0].items.size(), 2u);
    EXPECT_EQ(business.GetPointShop()[0].items[1].pointPrice, 7);
    // The last literal of the third case is split because a hex escape would otherwise take the
    // digit 4 into itself.
    const struct {
        const char* name;
        std::string shops;
        const char* logged;
    } cases[] = {
        {"48 limited", title + "1,7,A,1,,\"" + Repeat("123:1:1", 48) + "\"\n", "[48]"},
        {"a limited piece of two parts", title + "1,7,A,1,,110:1\n", "npc_shop.csv3"},
        {"a bad sale spec on the second line", title + "1,7,A,1,110,\n2,8,B,1,1;2;x,\n", "npc_shop.csv\xB5\xDA" "4"},
        {"no key", "Name\nA\n", "cannot load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per case keeps earlier tables out of the result. The point table on disk is
        // still the valid one, so only the shop table can cause the refusal.
        CTestBusiness other;
        other.SetTableDirs(dir / "locale/", dir / "common/");
        ASSERT_TRUE(qv_test::WriteFile(dir / "common/table/npc_shop.csv", c.shops));
        EXPECT_FALSE(other.Init(nullptr));
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
    // A point item of three numbers is refused, while the two-number and eight-number forms load.
    EXPECT_FALSE(Init(title, "ID,TypeName,SaleItems\n1,P,\"1,2,3\"\n"));
}

TEST_F(ShopTest, TheEntryOffersBuyAndSell) {
    RegisterShopEntry();
    std::unique_ptr<CInteractive::CEntry> entry = CreateNpcEntry("shop");
    ASSERT_NE(entry, nullptr);
    CGameNpc npc;
    npc.SetNpcId(42);
    npc.SetId(9001);
    // The filler has no terminator, so the text read back only compares equal if the entry ends it
    // itself.
    std::string buffer(2048, '#');
    ASSERT_TRUE(entry->GetEntryText(&npc, 0, buffer.data(), int32_t(buffer.size())));
    const std::string text = buffer.c_str();
    EXPECT_EQ(text, CNpcShopEntry::BuildText(42, 9001));
    EXPECT_NE(text.find("\" hlink=\"String:npc_shop:buy?owner_table_id=42&owner_object_id=9001\" /> </Items></Line>"
                        "<Line/><Line><Items> <Item type=\"TEXT\" text=\""),
              std::string::npos);
    EXPECT_NE(text.find("String:npc_shop:sale?owner_table_id=42&owner_object_id=9001"), std::string::npos);
    EXPECT_FALSE(entry->GetEntryText(nullptr, 0, buffer.data(), int32_t(buffer.size())));
    EXPECT_FALSE(entry->GetEntryText(&npc, 0, buffer.data(), 10));
    EXPECT_TRUE(UnregisterNpcEntry("shop"));
}

}  // namespace
