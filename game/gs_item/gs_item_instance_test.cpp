/*
 * Checks the item rules against results worked out by hand: creation, colour and attribute draws,
 * value, stacking, counters, guids, money texts and decomposition. Tests on the fixture first add
 * class and attribute rows to its item system and then make items by class id, since the items
 * answer from those rows. The guid test runs on a fake clock that only its fake wait moves. The
 * text lookup and the trump setting are shared by the whole process, so the tests that change them
 * put them back at their end.
 */
#include "gs_item_test_util.h"

#include "qv_clock.h"
#include "qv_math.h"
#include "qv_test_log.h"

namespace {

struct ItemInstance : ItemSystemTest {
    void SetUp() override {
        ItemSystemTest::SetUp();
        // A fixed clock lets the expiry check compare with an exact sum: a lifetime of 30 gives
        // 1200000030.
        qv_base::qvNowSeconds = 1200000000;
    }
};

uint32_t g_Seconds = 0;
int g_Waits = 0;
uint32_t FakeSeconds() { return g_Seconds; }
// The wait must move the clock itself. Otherwise the maker would still see the second whose
// serials are used up.
void FakeWait() {
    ++g_Waits;
    ++g_Seconds;
}

}  // namespace

TEST_F(ItemInstance, CreateItemTakesLevelsBindAndCount) {
    CItemClass* row = AddClass(10, 3);
    row->m_ItemLevel = 12;
    AddClass(11, 70, true, 5, 20);
    struct Case {
        int32_t bind, level;
        int32_t wantBind, wantLevel;
    };
    // Values outside the range fall back and are not clamped: bind 7 and -1 become 0, while level
    // 0 and 100 become the class's 12. Level 99 is the highest one kept.
    const Case cases[] = {{7, 0, 0, 12}, {2, 100, 2, 12}, {3, 99, 3, 99}, {-1, 1, 0, 1}};
    for (const Case& c : cases) {
        std::unique_ptr<CItemInstance> item = system.CreateItem(10, 0, c.bind, c.level, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_Bind, c.wantBind);
        EXPECT_EQ(item->m_Level, c.wantLevel);
        EXPECT_EQ(item->m_UpgradeLevel, 1);
        EXPECT_NE(item->m_Guid, 0u);
        EXPECT_NE(item->m_RuntimeId, 0u);
    }
    // The count comes from the class (5). The last argument is a lifetime in seconds, added to the
    // current time.
    std::unique_ptr<CItemInstance> potion = system.CreateItem(11, 0, 0, 0, 30);
    EXPECT_EQ(potion->m_Count, 5);
    EXPECT_EQ(potion->m_ExpireTime, qv_base::qvNowSeconds + 30);
    EXPECT_EQ(system.CreateItem(4242), nullptr);
}

TEST_F(ItemInstance, ColourDrawTakesARowOfTheClassLists) {
    CItemClass* row = AddClass(10, 3);
    row->m_Party = 2;
    const SAttribAddtion* blue = AddAttrib(50, 2);
    // Row 50 is the only one this test adds for colour 2, so the draw has one candidate whatever
    // number comes up.
    qv_base::qvmSRand(1);
    std::unique_ptr<CItemInstance> item = system.CreateItemEx(10, 2, 0, 0, 20, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_Color, 2);
    EXPECT_EQ(item->m_ColorAttrib, 50);
    EXPECT_EQ(item->GetColorAttrib(), blue);
    EXPECT_EQ(item->m_IdentifiedLines, 0);   // effective level 20 is above 15
    // No candidate: the colour is kept, the attribute is not.
    EXPECT_FALSE(system.SetItemColor(item.get(), 5));
    EXPECT_EQ(item->m_Color, 5);
    EXPECT_EQ(item->m_ColorAttrib, 50);
    // Colour 8 is past the last valid one, 7, and 4242 names no attribute row; both are refused.
    EXPECT_FALSE(system.SetItemColor(item.get(), 8));
    EXPECT_FALSE(system.SetItemColorAttrib(item.get(), 2, 4242));
}

TEST_F(ItemInstance, AttributeListsAndTheRandomDraw) {
    // The index runs party, type, subtype, colour with sizes 6, 11, 20 and 8: ((5 * 11 + 10) * 20
    // + 19) * 8 + 7 = 10559.
    EXPECT_EQ(AttribListIndex(5, 10, 19, 7), 10559);
    const SAttribAddtion* row = AddAttrib(60, 3);
    int32_t filed = 0;
    for (int32_t i = 0; i < ATTRIB_LIST_COUNT; ++i) filed += system.GetAttribMgr()->GetList(i).empty() ? 0 : 1;
    // The row names no party, type or subtype, so it is filed under every combination of them for
    // its one colour: 6 * 11 * 20 = 1320.
    EXPECT_EQ(filed, 1320);
    std::vector<const SAttribAddtion*> list;
    EXPECT_TRUE(system.GetAttribMgr()->GetAttribList(5, 10, 19, 3, list));
    EXPECT_EQ(list, std::vector<const SAttribAddtion*>{row});
    struct Case { int32_t party, type, subtype, colour; };
    // Each case breaks one limit and keeps the other three values valid, so a refusal points at a
    // single check. Colour 0 has room in the index but no list to ask for.
    const Case refused[] = {{6, 0, 0, 3}, {-1, 0, 0, 3}, {0, 11, 0, 3}, {0, -1, 0, 3},
                            {0, 0, 20, 3}, {0, 0, -1, 3}, {0, 0, 0, 0}, {0, 0, 0, 8}};
    for (const Case& c : refused) {
        EXPECT_FALSE(system.GetAttribMgr()->GetAttribList(c.party, c.type, c.subtype, c.colour, list));
        EXPECT_EQ(system.GetAttribMgr()->RandomAttrib(c.party, c.type, c.subtype, c.colour), nullptr);
    }
    EXPECT_EQ(system.GetAttribMgr()->Find(0x10000), nullptr);   // low 16 bits 0
}

TEST_F(ItemInstance, ValueColourTalentsAndPoints) {
    CItemClass* stack = AddClass(20, 70, true, 5, 50);
    stack->m_Value = 100;
    CItemInstance potion(uint16_t(20));
    potion.m_Count = 10;
    // The class value pays for the starting count of 5, not for one piece: 10 pieces are worth 100
    // * 10 / 5 = 200.
    EXPECT_EQ(GetItemValue(&potion), 200u);
    potion.m_Count = 5;
    EXPECT_EQ(GetItemValue(&potion), 100u);

    AddClass(21, 1);
    CItemInstance trump(uint16_t(21));
    // Points depend on the class type as well as the upgrade level: type 1 has only 2 at level 12,
    // while the type 2 item below has 10 at level 15.
    const struct { uint8_t upgrade; int32_t points; } type1[] = {{9, 0}, {12, 2}, {70, 25}};
    for (const auto& c : type1) {
        trump.m_UpgradeLevel = c.upgrade;
        EXPECT_EQ(trump.GetTalentPoints(), c.points) << int(c.upgrade);
    }
    AddClass(22, 2);
    CItemInstance sub(uint16_t(22));
    sub.m_UpgradeLevel = 15;
    EXPECT_EQ(sub.GetTalentPoints(), 10);
    // Three raises spend three of the 10 points, which leaves 7; talent 5 took two of them.
    sub.RaiseTalent(5);
    sub.RaiseTalent(5);
    sub.RaiseTalent(6);
    EXPECT_EQ(sub.GetTalentLevel(5), 2);
    EXPECT_EQ(sub.GetFreeTalentPoints(), 7);

    CItemInstance coloured(uint16_t(21));
    coloured.m_Color = 5;
    EXPECT_EQ(GetItemColor(&coloured), 0xff00ffffu);
    // The suit's colour wins over the item's own. The suit is a local, so the class row has to
    // drop the pointer before the test returns.
    SItemSuit suit;
    system.GetItemTable()->Find(21)->m_pSuit = &suit;
    EXPECT_EQ(GetItemColor(&coloured), 0xffa000ffu);
    system.GetItemTable()->Find(21)->m_pSuit = nullptr;

    sub.m_Level = 10;
    sub.m_UpgradeLevel = 5;
    GetItemGameSettings().TrumpValueLevel = 3;
    EXPECT_EQ(GetUseLevel(&sub), 15);
    // The setting is global; left at 3 it would change the use levels other tests see.
    GetItemGameSettings().TrumpValueLevel = 0;
}

TEST_F(ItemInstance, StackAndSameness) {
    AddClass(30, 70, true, 1, 10);
    CItemInstance in(uint16_t(30)), held(uint16_t(30));
    // 5 + 5 fills the stack of 10 exactly, so in the cases below only the binds can cause a
    // refusal.
    in.m_Count = held.m_Count = 5;
    struct Case { int32_t inBind, heldBind; bool ok; };
    // Binds 1 and 2 stack with each other in both directions, whereas an unbound item (0) joins
    // neither 1 nor 3.
    const Case cases[] = {{2, 1, true}, {1, 2, true}, {0, 1, false}, {3, 3, true}, {0, 3, false}};
    for (const Case& c : cases) {
        in.m_Bind = c.inBind;
        held.m_Bind = c.heldBind;
        EXPECT_EQ(in.CanStackWith(&held), c.ok) << c.inBind << " onto " << c.heldBind;
    }
    in.m_Bind = held.m_Bind = 0;
    in.m_Count = 6;
    EXPECT_FALSE(in.CanStackWith(&held));   // 11 over the stack of 10
    // Back to a count that fits, so that the expiry time is the only difference left.
    in.m_Count = 5;
    in.m_ExpireTime = 1;
    EXPECT_FALSE(in.CanStackWith(&held));
    EXPECT_FALSE(in.CanStackWith(nullptr));
    in.m_ExpireTime = 0;
    EXPECT_TRUE(in.IsSameAs(&held));
    in.m_Guid = 5;   // not compared
    EXPECT_TRUE(in.IsSameAs(&held));
    in.m_Param = {1};
    EXPECT_FALSE(in.IsSameAs(&held));
}

TEST_F(ItemInstance, UpgradeLevelAndCounters) {
    CItemClass* row = AddClass(40, 1);
    row->m_ItemMaxLevel = 50;
    CItemInstance item(uint16_t(40));
    item.SetUpgradeLevel(0);
    EXPECT_EQ(item.m_UpgradeLevel, 1);
    item.SetUpgradeLevel(30);
    EXPECT_EQ(item.m_UpgradeLevel, 30);
    // A level above the class's maximum of 50 is ignored and the item stays at 30, unlike the
    // smithing level below, which is cut to 9.
    item.SetUpgradeLevel(51);
    EXPECT_EQ(item.m_UpgradeLevel, 30);
    item.SetSmithingLevel(200);
    EXPECT_EQ(item.m_SmithingLevel, 9);
    item.m_Count = 3;
    // Taking more than is held stops at 0 and does not go negative. The negative amount further
    // down changes nothing, so it cannot be used to add.
    EXPECT_EQ(item.SubCount(5), 0);
    EXPECT_EQ(item.AddCount(4), 4);
    EXPECT_EQ(item.SubCount(-1), 4);
}

TEST_F(ItemInstance, AttribBonusesApplyAndTakeBack) {
    AddClass(45, 1);
    // The first text feeds the maximum level bonus and the third the needed level bonus; the
    // second column is left empty.
    AddAttrib(70, 1, "2", "", "3");
    CItemInstance item(uint16_t(45));
    item.SetEnchantAttrib(70);
    EXPECT_EQ(item.m_MaxLevelBonus, 2);
    EXPECT_EQ(item.m_NeedLevelBonus, 3);
    // Changing the enchantment takes back what the old row gave, so the bonuses return to 0 and do
    // not pile up.
    item.SetEnchantAttrib(0);
    EXPECT_EQ(item.m_MaxLevelBonus, 0);
    EXPECT_EQ(item.m_NeedLevelBonus, 0);
    item.ApplyAttribBonus(70, 1, true);   // only the first present column counts
    EXPECT_EQ(item.m_MaxLevelBonus, 2);
    EXPECT_EQ(item.m_NeedLevelBonus, 0);
}

TEST_F(ItemInstance, WeaponTypeTextsOutsideTheTableAreEmpty) {
    struct Case { int32_t type; const char* text; };
    const Case cases[] = {{0, "MSG_ITEM_TYPE_UNKNOWN"}, {1, "MSG_ITEM_TYPE_1"}, {6, "MSG_ITEM_TYPE_6"},
                          {7, "MSG_ITEM_TYPE_ERROR"},   {8, ""},                {10, ""},
                          {11, "MSG_ITEM_TYPE_UNKNOWN"}};
    // One string serves all cases, so type 8, coming right after a filled text, also proves that
    // an empty result clears the old content.
    std::string text;
    for (const Case& c : cases) {
        GetWeaponTypeText(text, c.type);
        EXPECT_EQ(text, c.text) << c.type;
    }
}

TEST(CItemGuidMaker, ComposesSecondsAndCounterAndNeverRepeats) {
    // The time counts from 1199116800 and sits above 18 low bits: 1000 seconds << 18 = 262144000,
    // plus serial 5.
    EXPECT_EQ(CItemGuidMaker::Compose(1199117800, 5, 0), 262144005u);
    // Before 2008 the time field holds the value of 0 seconds.
    EXPECT_EQ(CItemGuidMaker::Compose(1000, 5, 0), (uint64_t(SGuid::TIME_BEFORE_BASE) << 18) | 5u);
    // The third argument's bits are merged in as they are; bits 17, 61 and 62 touch neither the
    // time nor the serial used here.
    EXPECT_EQ(CItemGuidMaker::Compose(1199117800, 5, (1ull << 17) | (3ull << 61)),
              262144005u | (1ull << 17) | (3ull << 61));
    g_Seconds = 1199117800;
    g_Waits = 0;
    CItemGuidMaker maker(&FakeSeconds, &FakeWait);
    uint64_t last = 0;
    const uint32_t serials = 1u << SGuid::SERIAL_BITS;
    // One second yields every serial from 0 to serials - 1 without a wait, since the fake clock
    // stands still.
    for (uint32_t i = 0; i < serials; ++i) last = maker.MakeGuid();
    EXPECT_EQ(last, CItemGuidMaker::Compose(1199117800, serials - 1, 0));
    EXPECT_EQ(g_Waits, 0);
    const uint64_t next = maker.MakeGuid();   // the second's serials are used up: wait for the next
    EXPECT_EQ(g_Waits, 1);
    EXPECT_EQ(next, CItemGuidMaker::Compose(1199117801, 0, 0));
}

TEST(ItemMoney, SplitAndRichText) {
    // The parts are amount / 10000, the next two digits, and the last two.
    const int32_t* parts = SplitMoney(1234567);
    EXPECT_EQ(parts[0], 123);
    EXPECT_EQ(parts[1], 45);
    EXPECT_EQ(parts[2], 67);
    std::string text;
    MoneyToRichText(text, SplitMoney(10000));
    EXPECT_EQ(text, "<Item type=\"TEXT\" text=\"1\"/><Item type=\"IMAGE\"><Image File=\"ic_gold\" /></Item>");
    // Parts of 0 are left out, so 10000 shows one coin image and 0 shows nothing. The reused
    // string must be emptied, not appended to.
    MoneyToRichText(text, SplitMoney(0));
    EXPECT_EQ(text, "");
}

namespace {
const char* QuoteLookup(const char* key) {
    std::string_view k(key);
    // This text holds each character that would break the markup, so the entry must escape it
    // before placing it in an attribute.
    if (k == "MSG_SETHOME") return "Home \"<&>\"";
    if (k == "font_title") return "kai";
    if (k == "font_s_17") return "17";
    // Other keys come back unchanged, so a text without an entry here shows up as its key.
    return key;
}
}  // namespace

TEST(ItemEntries, TextsEscapeLanguageTextsAndLinkTheNpc) {
    SetItemTextLookup(&QuoteLookup);
    EXPECT_EQ(BuildItemEntryText(EItemEntry::HomeStone, 1203),
              "<Line/><Line><Items> <Item type=\"TEXT\" text=\"Home &quot;&lt;&amp;&gt;&quot;\" font=\"kai\" "
              "fontsize=\"17\" color=\"#ffff7733\" hlink=\"String:sethome:home?npc=1203\" /> </Items></Line>");
    EXPECT_NE(BuildItemEntryText(EItemEntry::Identify, 0).find("hlink=\"String:identify:NA?NA=0\""),
              std::string::npos);
    SetItemTextLookup(nullptr);
}

TEST_F(ItemInstance, DecomposeRollsEachProductOnce) {
    // The needed level 12 lies within the row's 10..20, and the item's colour below matches the
    // row's.
    AddClass(50, 3)->m_EquipNeedLevel = 12;
    auto row = std::make_unique<SItemDecompose>();
    row->ID = 1;
    row->Color = 2;
    row->MinLevel = 10;
    row->MaxLevel = 20;
    row->Items = {7, 8, 9};
    // Rates of 1 and 0 take chance out of the roll: 7 and 9 come every time, 8 never.
    row->Rates = {1.0f, 0.0f, 1.0f};
    CItemDecomposeMgr mgr;
    mgr.GetTable().Add(1, std::move(row));
    CItemInstance item(uint16_t(50));
    item.m_Color = 2;
    // The list starts filled to show that products are appended and earlier entries kept.
    std::vector<int32_t> products{1};
    const CGameCreature* someone = reinterpret_cast<const CGameCreature*>(&item);   // only tested for null
    mgr.RollProducts(someone, &item, products);
    EXPECT_EQ(products, (std::vector<int32_t>{1, 7, 9}));
    mgr.RollProducts(nullptr, &item, products);
    EXPECT_EQ(products.size(), 3u);
    // No row has colour 3, so nothing is added, just as without a creature.
    item.m_Color = 3;
    mgr.RollProducts(someone, &item, products);
    EXPECT_EQ(products.size(), 3u);
    EXPECT_TRUE(IsValidColor(7) && !IsValidColor(8) && IsValidBind(3) && !IsValidBind(4));
    EXPECT_TRUE(IsValidLevelStep(1) && IsValidLevelStep(10) && !IsValidLevelStep(0) && !IsValidLevelStep(11));
}
