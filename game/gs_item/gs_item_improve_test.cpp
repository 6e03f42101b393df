// Trump practice, gems, enchantment and smithing: values, chances with the
// seeded engine generator, refusals and the tick wrap.
#include "gs_item_container.h"

#include "gs_item_fake_owner.h"
#include "qv_math.h"

#include <gtest/gtest.h>

namespace {

// The numbers only need to be distinct; an item's role comes from the type that SetUp gives its
// class.
constexpr int32_t IMPROVE_SWORD = 9601, IMPROVE_BELL = 9602, IMPROVE_ROBE = 9603, IMPROVE_RING = 9604, GEM = 9605, GEM_SCROLL = 9606;
constexpr int32_t STONE = 9607, CATALYST = 9608, ENCHANT_SCROLL = 9609, TRUMP_STONE = 9610, ARMOUR_STONE = 9611;
constexpr int32_t CHARM = 9612, SAFE_CHARM = 9613;

// Stands in for the upgrade cost table with one flat price for each level, so the practice sums
// can be done by hand. The bell's need is double this: 200 nimbus and 80 gold.
bool UpgradeCosts(int32_t, uint32_t* nimbus, uint32_t* gold) {
    *nimbus = 100;
    *gold = 40;
    return true;
}

// Gives each test a small world of equipment, stones, gems and charms with round numbers. Class
// and smithing rows stay changeable through Row and Class, so a test can force a success or a
// refusal by altering one value.
struct Improve : ItemOwnerTest {
    void SetUp() override {
        ItemOwnerTest::SetUp();
        for (auto [id, type] : {std::pair{IMPROVE_SWORD, 1}, {IMPROVE_BELL, 2}, {IMPROVE_ROBE, 3}, {IMPROVE_RING, 9}}) {
            CItemClass* row = AddClass(id, type);
            row->m_Party = 5;
            row->m_UseType = 1;
            // The highest upgrade level; at 5 practice is refused with its own message.
            row->m_ItemMaxLevel = 5;
        }
        CItemClass* gem = AddClass(GEM, 54, true, 1, 20);
        // For a gem, OtherParam names the attribute it puts into the socket and InitValue its life
        // in seconds. GemmyType lists the item types it fits, here sword and robe, and GemmyLevel
        // the lowest item level it accepts.
        gem->OtherParam = "800";
        gem->InitValue = "3600";
        gem->GemmyType = {1, 3};
        gem->GemmyLevel = 5;
        AddClass(GEM_SCROLL, 57);
        AddClass(STONE, 56);
        // The catalyst, not the stone, carries the attribute that an enchantment leaves on the
        // item.
        AddClass(CATALYST, 55)->OtherParam = "801";
        AddClass(ENCHANT_SCROLL, 106);
        AddClass(TRUMP_STONE, 51, true, 1, 20);
        AddClass(ARMOUR_STONE, 52, true, 1, 20);
        CItemClass* charm = AddClass(CHARM, 96);
        // A charm's OtherParam is its chance in percent and InitValue the range of target levels
        // it works for: 30 percent for targets 1 to 5.
        charm->OtherParam = "30";
        charm->InitValue = "1;5";
        CItemClass* safe = AddClass(SAFE_CHARM, 96);
        safe->OtherParam = "0";
        // OtherParam2 limits how many levels a failure may take; 0 means none. The other charm
        // leaves it unset and gets a limit of 9.
        safe->OtherParam2 = "0";
        for (uint16_t id : {800, 801}) {
            auto row = std::make_unique<SAttribAddtion>();
            row->ID = id;
            row->m_Exprs[ATTRIB_Str] = ReleaseCompile("1");
            system.AddAttrib(std::move(row));
        }
        // A row's ID is the level being aimed at, so an item at level 2 uses row 3. Rate 0 makes a
        // smithing without charms or earlier failures sure to fail, and tests raise it where they
        // want success.
        for (int32_t level = 1; level <= 10; ++level) {
            auto row = std::make_unique<SItemSmithing>();
            row->ID = level;
            row->Rate = 0;
            row->Gem_Trump = 51;
            row->Gem_Armor = 52;
            row->Fare_Trump = 1000;
            row->Fare_Armor = 800;
            row->Falling_Min = 1;
            row->Falling_Max = 3;
            // What an item of this smithing level adds when used as a material, in percent: level
            // 4 gives 40.
            row->MatRate = 10 * level;
            system.AddSmithingRow(std::move(row));
        }
        SItemSmithingSettings& s = GetItemSmithingSettings();
        // The settings are one shared object that outlives the fixture, so the counter list is
        // kept here for TearDown to put back.
        saved = s.ItemSmithing_FailCounter_Add;
        s.ItemMaxSmithingLevel = 9;
        s.ItemSmithing_FailCounter_Add = {1, 2, 3, 4, 5, 6, 7, 8, 9};   // levels 0..8: none for 9
        // Indexed by the level before the attempt: a success from levels 0 to 4 resets the failure
        // count, one from 5 to 8 does not.
        s.ItemSmithing_FailCounter_Clear = {1, 1, 1, 1, 1, 0, 0, 0, 0};
        s.ItemSmithing_FailCounter_MaxAdd = 20;
        SetItemUpgradeCostLookup(&UpgradeCosts);
    }
    void TearDown() override {
        // The lookup is process-wide, so it is taken out again and later tests do not meet these
        // prices.
        SetItemUpgradeCostLookup(nullptr);
        GetItemSmithingSettings().ItemSmithing_FailCounter_Add = saved;
        GetItemSmithingSettings().ItemSmithing_FailCounter_Clear.clear();
        ItemOwnerTest::TearDown();
    }
    // Casts away const so a test can change a row the system already holds. The level must be one
    // of the rows 1 to 10, as the result is dereferenced unchecked.
    SItemSmithing& Row(int32_t level) { return *const_cast<SItemSmithing*>(system.GetSmithingMgr()->Find(level)); }
    // The class row is shared, so a change here also reaches items created earlier.
    CItemClass& Class(int32_t id) { return *const_cast<CItemClass*>(system.FindItemClass(id)); }
    std::vector<uint32_t> saved;
};

TEST_F(Improve, PracticeTurnsElapsedTimeIntoNimbusAcrossTheTickWrap) {
    CItemInstance* bell = Put(IMPROVE_BELL, 0, 0, 0);
    bell->m_Level = 10;   // level formula 10: a period of 40
    ASSERT_TRUE(bags->CanPractice(bell)) << bags->GetLastError();
    // 5000 ms before the 32-bit tick returns to zero. The 10000 ms step leaves the tick at 5000,
    // and only an unsigned difference still gives 10000.
    clock.Set(0xFFFFFFFFu - 4999, 1700000000);
    bags->StartPractice(0, 0, 0);
    EXPECT_EQ(bags->GetPracticeTick(), 0xFFFFFFFFu - 4999);
    EXPECT_FALSE(bags->CanPractice(bell));   // one at a time
    clock.Step(10000);                       // past the wrap
    const uint32_t nimbus = owner.nimbus, money = owner.money;
    // Drops the calls recorded so far, so the comparison below sees only what this timer run
    // sends.
    bags->hooks.clear();
    bags->OnTimer(CItemContainer::TIMER_PRACTICE);
    // need 100 doubled for a sub trump: 200 x 10000 / 40 / 1000 = 50; gold 80 gives 20.
    EXPECT_EQ(bell->m_PracticeNimbus, 50u);
    EXPECT_EQ(nimbus - owner.nimbus, 50u);
    // Gold is charged in proportion to nimbus: 50 of 200 is a quarter, and a quarter of 80 is 20.
    EXPECT_EQ(money - owner.money, 20u);
    EXPECT_EQ(bags->hooks, (std::vector<std::string>{"update 0,0,0 0/110"}));
    // 200 is not enough: it levels only above the need.
    clock.Step(30000);
    // 30000 ms give 200 x 30000 / 40 / 1000 = 150, which brings the bell to exactly 200.
    bags->OnTimer(CItemContainer::TIMER_PRACTICE);
    EXPECT_EQ(bell->m_PracticeNimbus, 200u);
    EXPECT_EQ(bell->m_UpgradeLevel, 1);
    clock.Step(4000);
    bags->hooks.clear();
    // 4000 ms add 20 more, for 220. That exceeds the need, so the level rises and the surplus is
    // carried over.
    bags->OnTimer(CItemContainer::TIMER_PRACTICE);
    EXPECT_EQ(bell->m_UpgradeLevel, 2);
    EXPECT_EQ(bell->m_PracticeNimbus, 20u);   // 220 put in, less the 200 of the level
    EXPECT_EQ(bags->hooks, (std::vector<std::string>{"update 0,0,0 0/110", "level_up 0,0,0"}));
}

TEST_F(Improve, PracticeStopsWithItsReason) {
    CItemInstance* bell = Put(IMPROVE_BELL, 0, 0, 0);
    bell->m_Level = 10;
    owner.level = 11;   // can use the bell now (10) but not one level up (12)
    owner.nimbusLock = true;
    bags->StartPractice(0, 0, 0);
    // Long enough for 200 x 200000 / 40 / 1000 = 1000 nimbus, five times the need, so only the
    // owner's level can hold the bell back.
    clock.Step(200000);
    bags->OnTimer(CItemContainer::TIMER_PRACTICE);
    EXPECT_EQ(bell->m_PracticeNimbus, 199u);   // need - 1
    EXPECT_EQ(bell->m_Bind, 1);                 // nimbus lock binds on the first step
    EXPECT_EQ(bags->GetPracticeError(), "MSG_TRUMP_UPDATE_ERR2");
    EXPECT_EQ(bags->GetPracticeItem(), nullptr);
    EXPECT_EQ(bags->GetPracticeTick(), 0u);

    owner.level = 50;
    // The level is no longer in the way, but 10 nimbus cannot pay for the elapsed time, so
    // practice ends with a different reason.
    owner.nimbus = 10;
    bags->StartPractice(0, 0, 0);
    // Starting again clears the reason left by the last stop.
    EXPECT_EQ(bags->GetPracticeError(), "");
    clock.Step(200000);
    bags->OnTimer(CItemContainer::TIMER_PRACTICE);
    EXPECT_EQ(bags->GetPracticeError(), "MSG_TRUMP_UPDATE_ERR3");

    bags->hooks.clear();
    bags->StopPractice();   // nothing stored: nothing happens
    EXPECT_TRUE(bags->hooks.empty());

    CItemInstance* robe = Put(IMPROVE_ROBE, 0, 0, 1);
    EXPECT_FALSE(bags->CanPractice(robe));
    EXPECT_EQ(bags->GetLastError(), "MSG_ITEMUPDATE_ERROR2");
    bell->m_UpgradeLevel = 5;
    EXPECT_FALSE(bags->CanPractice(bell));
    EXPECT_EQ(bags->GetLastError(), "MSG_TRUMP_UPDATE_ERR1");
    // The bell is still at its highest upgrade level, yet the message changes: the party check
    // comes before the level check.
    Class(IMPROVE_BELL).m_Party = 3;
    EXPECT_FALSE(bags->CanPractice(bell));
    EXPECT_EQ(bags->GetLastError(), "MSG_ITEMUPDATE_ERROR1");
}

TEST_F(Improve, GemSocketsFollowColour) {
    struct Case {
        int32_t color, fits;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 2}};
    // Colours 0 and 1 allow one gem, 2 and 7 allow two. Each round fills the sockets and then
    // tries one gem more.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        bags->ClearItems(true, true);
        CItemInstance* sword = Put(IMPROVE_SWORD, 0, 0, 0);
        sword->m_Color = c.color;
        // Above the gem's minimum of 5, so only the number of sockets can cause the refusal.
        sword->m_Level = 6;
        Put(GEM, 0, 0, 1, 5);
        for (int32_t i = 0; i < c.fits; ++i) {
            ASSERT_TRUE(bags->CanGemmy(sword->m_RuntimeId, bags->GetItem(0, 0, 1)->m_RuntimeId)) << bags->GetLastError();
            ASSERT_TRUE(bags->GemmyItem({0, 0, 0}, {0, 0, 1}, true));
        }
        EXPECT_FALSE(bags->CanGemmy(sword->m_RuntimeId, bags->GetItem(0, 0, 1)->m_RuntimeId));
        EXPECT_EQ(bags->GetLastError(), "MSG_GEMMY_ERROR4");
        EXPECT_EQ(sword->m_GemAttrib1, 800);
        EXPECT_EQ(sword->m_GemExpire1, uint32_t(clock.TimeSeconds()) + 3600);
        // One gem leaves the stack for each socket filled: colour 2 takes two of the five and
        // leaves 3.
        EXPECT_EQ(bags->GetItem(0, 0, 1)->m_Count, 5 - c.fits);
    }
    // The last round's sword and its remaining 3 gems are still in the bag; the refusals below use
    // that stack. The ring's level 6 would be enough, so its type is what refuses it.
    CItemInstance* ring = Put(IMPROVE_RING, 0, 1, 0);
    ring->m_Level = 6;
    EXPECT_FALSE(bags->CanGemmy(ring->m_RuntimeId, bags->GetItem(0, 0, 1)->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_GEMMY_ERROR3");   // rings take no gems
    CItemInstance* robe = Put(IMPROVE_ROBE, 0, 1, 1);
    robe->m_Level = 1;
    EXPECT_FALSE(bags->CanGemmy(robe->m_RuntimeId, bags->GetItem(0, 0, 1)->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_GEMMY_ERROR5");   // item level below 5
    CItemInstance* bell = Put(IMPROVE_BELL, 0, 1, 2);
    // High enough for the gem, so the refusal comes from type 2, which is missing from the gem's
    // list of 1 and 3.
    bell->m_Level = 9;
    EXPECT_FALSE(bags->CanGemmy(bell->m_RuntimeId, bags->GetItem(0, 0, 1)->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_GEMMY_ERROR6");

    Put(GEM_SCROLL, 0, 2, 0);
    // The sword of the last round, colour 7, with both sockets filled; a single scroll empties
    // both.
    CItemInstance* sword = bags->GetItem(0, 0, 0);
    ASSERT_TRUE(bags->CanGemmyClear(sword->m_RuntimeId, bags->GetItem(0, 2, 0)->m_RuntimeId));
    ASSERT_TRUE(bags->GemmyClear({0, 0, 0}, {0, 2, 0}, true));
    EXPECT_EQ(sword->GetGemCount(), 0);
    EXPECT_EQ(sword->m_GemExpire1, 0u);
    EXPECT_EQ(bags->GetItem(0, 2, 0), nullptr);
}

TEST_F(Improve, EnchantBindsAndItsRemovalUnbinds) {
    CItemInstance* robe = Put(IMPROVE_ROBE, 0, 0, 0);
    CItemInstance* stone = Put(STONE, 0, 0, 1);
    CItemInstance* catalyst = Put(CATALYST, 0, 0, 2);
    // Stone and catalyst are swapped on purpose: their order in the call matters, and a wrong one
    // is refused.
    EXPECT_FALSE(bags->CanEnchant(robe->m_RuntimeId, catalyst->m_RuntimeId, stone->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_ENCHANT_ERROR5");
    ASSERT_TRUE(bags->CanEnchant(robe->m_RuntimeId, stone->m_RuntimeId, catalyst->m_RuntimeId)) << bags->GetLastError();
    bags->hooks.clear();
    ASSERT_TRUE(bags->EnchantItem(robe->m_RuntimeId, stone->m_RuntimeId, catalyst->m_RuntimeId, true));
    EXPECT_EQ(robe->m_EnchantAttrib, 801);
    EXPECT_EQ(robe->m_Bind, 1);
    EXPECT_EQ(bags->hooks.front(), "update 0,0,0 0/117");
    EXPECT_EQ(bags->GetItemCount(true, true), 1);   // stone and catalyst used up
    // The first pair was used up, so a new one is placed. It shows that a second enchantment is
    // refused while the first is there.
    Put(STONE, 0, 0, 1);
    Put(CATALYST, 0, 0, 2);
    EXPECT_FALSE(bags->CanEnchant(robe->m_RuntimeId, bags->GetItem(0, 0, 1)->m_RuntimeId,
                                  bags->GetItem(0, 0, 2)->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_ENCHANT_ERROR7");
    CItemInstance* scroll = Put(ENCHANT_SCROLL, 0, 1, 0);
    ASSERT_TRUE(bags->EnchantClear(robe->m_RuntimeId, scroll->m_RuntimeId, true));
    EXPECT_EQ(robe->m_EnchantAttrib, 0);
    EXPECT_EQ(robe->m_Bind, 0);
    // The enchantment is gone by now, so the refusal for an enchanted item cannot hide the one for
    // the owner's level, 0 against a needed 5.
    owner.level = 0;
    Class(IMPROVE_ROBE).m_EquipNeedLevel = 5;
    EXPECT_FALSE(bags->CanEnchant(robe->m_RuntimeId, bags->GetItem(0, 0, 1)->m_RuntimeId,
                                  bags->GetItem(0, 0, 2)->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_ENCHANT_ERROR9");
}

TEST_F(Improve, SmithingFeesByEquipLevel) {
    std::unique_ptr<CItemInstance> sword = system.CreateItem(IMPROVE_SWORD);
    struct Case {
        int32_t level;
        uint32_t fee;
    } cases[] = {{0, 500}, {30, 500}, {31, 1000}, {60, 1000}, {61, 2000}, {-1, 1000}};
    // Row 1 asks 1000 for a weapon. It is halved up to equip level 30, charged in full from 31 to
    // 60 and doubled from 61; -1 also pays the full price.
    for (const Case& c : cases) {
        Class(IMPROVE_SWORD).m_EquipNeedLevel = c.level;
        EXPECT_EQ(GetSmithingMoney(sword.get()), c.fee) << c.level;
    }
    // The loop left the equip level at -1, which neither halves nor doubles, so the value below is
    // the unscaled price for a missing row.
    sword->m_SmithingLevel = 10;   // no row 11
    EXPECT_EQ(GetSmithingMoney(sword.get()), 2000000000u);
    std::unique_ptr<CItemInstance> ring = system.CreateItem(IMPROVE_RING);
    EXPECT_EQ(GetSmithingMoney(ring.get()), 1000000000u);   // no fare for rings, halved at level 0
    std::unique_ptr<CItemInstance> robe = system.CreateItem(IMPROVE_ROBE);
    Class(IMPROVE_ROBE).m_EquipNeedLevel = 40;
    EXPECT_EQ(GetSmithingMoney(robe.get()), 800u);
}

TEST_F(Improve, SmithingChecksAndTheHighestLevel) {
    CItemInstance* sword = Put(IMPROVE_SWORD, 0, 0, 0);
    CItemInstance* stone = Put(TRUMP_STONE, 0, 0, 1);
    CItemInstance* wrong = Put(ARMOUR_STONE, 0, 0, 2);
    // One below the limit of 9, so a last attempt is still allowed.
    sword->m_SmithingLevel = 8;
    EXPECT_TRUE(bags->CanSmith(sword->m_RuntimeId, stone->m_RuntimeId));
    // Type 52 is what the rows ask for armour; a sword needs type 51.
    EXPECT_FALSE(bags->CanSmith(sword->m_RuntimeId, wrong->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_SMITHING_ERROR5");
    // Less than the fee of 500, with the right stone this time, so only the gold is at fault.
    owner.money = 10;
    EXPECT_FALSE(bags->CanSmith(sword->m_RuntimeId, stone->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_GOLD_NOTENOUGH");
    owner.money = 100000;
    // A rate of 100 percent makes the step from 8 to 9 certain.
    Row(9).Rate = 100;
    ASSERT_TRUE(bags->SmithingItem(sword->m_RuntimeId, stone->m_RuntimeId, 0, 0, 0, 0, true));
    EXPECT_EQ(sword->m_SmithingLevel, 9);
    EXPECT_EQ(owner.money, 100000u - 500u);
    EXPECT_EQ(bags->GetItem(0, 0, 1), nullptr);   // the stone is spent
    stone = Put(TRUMP_STONE, 0, 0, 1);
    EXPECT_FALSE(bags->CanSmith(sword->m_RuntimeId, stone->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_SMITHING_ERROR3");
    // Unchecked, an item at the highest level with failures reads no counter
    // past its list; a failure drops it as any other.
    sword->m_SmithingFails = 3;
    // Row 10 already has this rate; together with the missing counter entry for level 9 it leaves
    // no chance of success.
    Row(10).Rate = 0;
    qv_base::qvmSRand(3);
    EXPECT_FALSE(bags->SmithingItem(sword->m_RuntimeId, stone->m_RuntimeId, 0, 0, 0, 0, false));
    // A failure takes 1 to 3 levels, so the sword ends between 6 and 8.
    EXPECT_LE(sword->m_SmithingLevel, 8);
    EXPECT_EQ(sword->m_SmithingFails, 4);
    stone = Put(TRUMP_STONE, 0, 0, 1);
    CItemInstance* ring = Put(IMPROVE_RING, 0, 1, 0);
    EXPECT_FALSE(bags->CanSmith(ring->m_RuntimeId, stone->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_SMITHING_ERROR4");
}

// A stack of stones or charms gives one to a smithing: the rest stays in its cell.
TEST_F(Improve, SmithingSpendsOneStoneAndOneCharmOfAStack) {
    CItemInstance* sword = Put(IMPROVE_SWORD, 0, 0, 0);
    CItemInstance* stone = Put(TRUMP_STONE, 0, 0, 1);
    CItemInstance* charm = Put(CHARM, 0, 0, 2);
    stone->m_Count = 3;
    charm->m_Count = 2;
    owner.money = 100000;
    // Certain success from level 0, so only the spending is left to observe.
    Row(1).Rate = 100;
    ASSERT_TRUE(bags->SmithingItem(sword->m_RuntimeId, stone->m_RuntimeId, charm->m_RuntimeId, 0, 0, 0, true));
    EXPECT_EQ(sword->m_SmithingLevel, 1);
    // Comparing pointers shows that the stack is the same object, reduced in place and not
    // replaced by a new one.
    ASSERT_EQ(bags->GetItem(0, 0, 1), stone);
    EXPECT_EQ(stone->m_Count, 2);
    ASSERT_EQ(bags->GetItem(0, 0, 2), charm);
    EXPECT_EQ(charm->m_Count, 1);
}

TEST_F(Improve, SmithingFailureDropsWithinTheCharmsLimit) {
    struct Case {
        int32_t charm;
        int32_t start, lowest, highest;
    } cases[] = {{0, 6, 3, 5}, {SAFE_CHARM, 6, 6, 6}, {0, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.charm << " from " << c.start);
        // Several seeds vary the size of the drop. The failure itself is certain, with rate 0 and
        // a new sword that has no failures counted.
        for (int32_t seed = 1; seed <= 12; ++seed) {
            bags->ClearItems(true, true);
            CItemInstance* sword = Put(IMPROVE_SWORD, 0, 0, 0);
            CItemInstance* stone = Put(TRUMP_STONE, 0, 0, 1);
            CItemInstance* charm = c.charm ? Put(c.charm, 0, 0, 2) : nullptr;
            sword->m_SmithingLevel = uint8_t(c.start);
            qv_base::qvmSRand(seed);
            // A runtime id of 0 stands for an empty charm slot.
            EXPECT_FALSE(bags->SmithingItem(sword->m_RuntimeId, stone->m_RuntimeId, charm ? charm->m_RuntimeId : 0, 0,
                                            0, 0, true));
            EXPECT_GE(sword->m_SmithingLevel, c.lowest);
            EXPECT_LE(sword->m_SmithingLevel, c.highest);
            EXPECT_EQ(sword->m_SmithingFails, 1);
            EXPECT_EQ(bags->GetItemCount(true, true), 1);   // stone and charm are spent
        }
    }
}

TEST_F(Improve, SmithingChanceAddsCharmsAndTheFailCounter) {
    std::unique_ptr<CItemInstance> sword = system.CreateItem(IMPROVE_SWORD);
    std::unique_ptr<CItemInstance> charm = system.CreateItem(CHARM);
    std::unique_ptr<CItemInstance> robe = system.CreateItem(IMPROVE_ROBE);
    // Row 3 serves an item at level 2; its 40 percent comes back as the fraction 0.40.
    Row(3).Rate = 40;
    sword->m_SmithingLevel = 2;
    EXPECT_DOUBLE_EQ(GetSmithingRate(sword.get()), 0.40);
    EXPECT_DOUBLE_EQ(GetCharmRate(sword.get(), charm.get()), 0.30);
    sword->m_SmithingLevel = 5;   // target 6 is outside the charm's 1..5
    EXPECT_DOUBLE_EQ(GetCharmRate(sword.get(), charm.get()), 0.0);
    robe->m_SmithingLevel = 4;    // a material adds its own level's MatRate
    EXPECT_DOUBLE_EQ(GetCharmRate(sword.get(), robe.get()), 0.40);
    // No OtherParam2 on this charm, so its limit of 9 lies above the largest drop in the rows, 3.
    EXPECT_EQ(GetCharmMaxDrop(sword.get(), charm.get()), 9);
    std::unique_ptr<CItemInstance> safe = system.CreateItem(SAFE_CHARM);
    EXPECT_EQ(GetCharmMaxDrop(sword.get(), safe.get()), 0);

    // With a base chance of 0, five failures at level 2 add min(5 x 3, 20) = 15 percent:
    // the same seed succeeds exactly when the draw lies below 0.15.
    Row(3).Rate = 0;
    int32_t successes = 0;
    // 200 draws at 15 percent should give about 30 successes. The bounds of 15 and 50 are wide
    // enough for chance, yet would catch a counter that adds nothing or far too much.
    for (int32_t seed = 1; seed <= 200; ++seed) {
        bags->ClearItems(true, true);
        CItemInstance* item = Put(IMPROVE_SWORD, 0, 0, 0);
        CItemInstance* stone = Put(TRUMP_STONE, 0, 0, 1);
        item->m_SmithingLevel = 2;
        // Set anew for each seed, as a success clears the counter and a failure raises it, either
        // of which would change the next chance.
        item->m_SmithingFails = 5;
        qv_base::qvmSRand(seed);
        if (bags->SmithingItem(item->m_RuntimeId, stone->m_RuntimeId, 0, 0, 0, 0, true)) {
            ++successes;
            EXPECT_EQ(item->m_SmithingLevel, 3);
            EXPECT_EQ(item->m_SmithingFails, 0);   // cleared at level 2
        }
    }
    EXPECT_GT(successes, 15);
    EXPECT_LT(successes, 50);
    // Charms must be distinct items of their own.
    bags->ClearItems(true, true);
    CItemInstance* item = Put(IMPROVE_SWORD, 0, 0, 0);
    CItemInstance* stone = Put(TRUMP_STONE, 0, 0, 1);
    CItemInstance* c1 = Put(CHARM, 0, 0, 2);
    // One charm in two slots would count its bonus twice for a single item, and the next call
    // offers the sword as its own material; both are turned down before anything is used.
    EXPECT_FALSE(bags->SmithingItem(item->m_RuntimeId, stone->m_RuntimeId, c1->m_RuntimeId, c1->m_RuntimeId, 0, 0, true));
    EXPECT_FALSE(bags->SmithingItem(item->m_RuntimeId, stone->m_RuntimeId, item->m_RuntimeId, 0, 0, 0, true));
    EXPECT_EQ(bags->GetItemCount(true, true), 3);   // nothing spent
}

}  // namespace
