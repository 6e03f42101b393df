// Composition, decomposition, identification and fusion: values, chances
// with the seeded engine generator, refusals and hook order.
#include "gs_item_container.h"

#include "gs_item_fake_owner.h"
#include "qv_math.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

constexpr int32_t ORE = 9501, SILK = 9502, ROBE = 9503, AMULET = 9504, CRAFT_SWORD = 9505, BLADE = 9506, BELL = 9507;
constexpr int32_t SCROLL33 = 9533, SCROLL36 = 9536;

// Adds the item classes and skills shared by the tests below. Recipes and decompose rows are added
// by each test, since they differ from case to case.
struct Craft : ItemOwnerTest {
    void SetUp() override {
        ItemOwnerTest::SetUp();
        AddClass(ORE, 90, true, 1, 50);
        AddClass(SILK, 90, true, 1, 50);
        // Chosen around the limit of skill level x 10: decompose skill 5 handles 50 and accepts
        // this robe, skill 4 handles 40 and refuses it.
        AddClass(ROBE, 3)->m_EquipNeedLevel = 45;
        AddClass(AMULET, 10)->m_bSingle = true;
        // Sword and blade share type and weapon type, so they can be fused. The bell differs in
        // both and serves as the mismatch.
        for (auto [id, type, weapon] : {std::tuple{CRAFT_SWORD, 1, 1}, {BLADE, 1, 1}, {BELL, 2, 4}}) {
            CItemClass* row = AddClass(id, type);
            row->m_WeaponType = weapon;
            row->m_EquipNeedLevel = 20;
        }
        AddClass(SCROLL33, 33);
        AddClass(SCROLL36, 36);
        AddClass(901, 33);
        // Skill 500 at 3 lies above the level 2 that Recipe asks for, so a test has to lower or
        // erase it to be refused.
        owner.skills[500] = 3;
        owner.skills[18] = 5;
    }
    // Puts the row straight into the item system without going through LoadLine, so its checks do
    // not apply; one test passes empty material lists this way.
    void Recipe(int32_t id, int32_t product, std::array<double, 8> colors, std::vector<int32_t> materials,
                std::vector<int32_t> counts) {
        auto row = std::make_unique<SItemCompose>();
        row->ID = id;
        row->NeedSkill = 500;
        row->NeedSkillLev = 2;
        row->Product = product;
        row->Materials = std::move(materials);
        row->MaterialNums = std::move(counts);
        row->ColorRate = colors;
        system.AddComposeRow(std::move(row));
    }
    void Decompose(int32_t id, int32_t color, std::vector<int32_t> items) {
        auto row = std::make_unique<SItemDecompose>();
        row->ID = id;
        row->Color = color;
        row->MinLevel = 1;
        row->MaxLevel = 99;
        row->Items = items;
        // Each product has chance 1, so the results do not hang on the random draws. With levels 1
        // to 99 above, only the colour selects the row.
        row->Rates.assign(items.size(), 1.0f);
        system.AddDecomposeRow(std::move(row));
    }
    // Fills every normal cell but `free` of bag 0 with ore stacks that cannot merge.
    void FillNormalBag(int32_t free) {
        CItemBag& bag = *bags->GetBag(0);
        // A cell number maps to six columns per row: cell 28 is row 4, column 4. Cells already
        // taken are skipped, so items a test placed earlier stay where they are.
        for (int32_t cell = 0; cell < bag.GetCapacity() - free; ++cell)
            if (!bag.GetItem(cell / 6, cell % 6)) Put(ORE, 0, cell / 6, cell % 6, 50);
    }
};

TEST_F(Craft, ComposeColourChancesAreWholePercentages) {
    struct Case {
        std::array<double, 8> colors;
        // The colour expected in every round, or -1 where the draw decides and only the number of
        // hits is checked.
        int32_t color;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{0, 100, 0, 0, 0, 0, 0, 0}, 1},
        {{0, 0, 100, 0, 0, 0, 0, 0}, 2},
        {{0, 1, 0, 0, 0, 0, 0, 0}, -1},   // 1 percent: rarely, never always
        {{0, 0, 0, 0, 0, 0, 0, 100}, 7},
    };
    int32_t id = 10;
    // Each case adds its recipe under a new id, from 10 upwards, because earlier rows stay in the
    // item system.
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        Recipe(id, ROBE, c.colors, {ORE}, {1});
        Put(ORE, 0, 0, 0, 50);
        int32_t colour1 = 0;
        // Seeded anew for each case, so adding or removing a case does not shift the draws of the
        // others.
        qv_base::qvmSRand(7);
        for (int32_t i = 0; i < 20; ++i) {
            ASSERT_TRUE(bags->ComposeItemEnd(id)) << bags->GetLastError();
            CItemInstance* robe = bags->FindItemByClassId(ROBE);
            ASSERT_NE(robe, nullptr);
            if (c.color >= 0) {
                EXPECT_EQ(robe->m_Color, c.color);
            }
            colour1 += robe->m_Color == 1;
            // The robe must go before the next round, or FindItemByClassId could return the old
            // one instead of the new product.
            bags->RemoveItemsByClass(ROBE, 1, 0);
        }
        // At 1 percent, 20 rounds give 0.2 hits on average. Five or more would mean that the 1 is
        // being read as something far larger than a percentage.
        if (c.color < 0) {
            EXPECT_LT(colour1, 5);
        }
        // Twenty rounds at one ore each leave 30 of the 50, so each composition took its material
        // exactly once.
        EXPECT_EQ(bags->CountItems(ORE), 30);
        bags->RemoveItemsByClass(ORE, 50, 0);
        ++id;
    }
    // 50 percent with the seeded generator: about half.
    Recipe(20, ROBE, {0, 50, 0, 0, 0, 0, 0, 0}, {}, {});
    qv_base::qvmSRand(12345);
    int32_t hits = 0;
    for (int32_t i = 0; i < 200; ++i) {
        ASSERT_TRUE(bags->ComposeItemEnd(20));
        hits += bags->FindItemByClassId(ROBE)->m_Color == 1;
        bags->RemoveItemsByClass(ROBE, 1, 0);
    }
    // The expected count is 100 with a standard deviation of about 7, so the bounds lie some four
    // deviations away on either side.
    EXPECT_GT(hits, 70);
    EXPECT_LT(hits, 130);
}

TEST_F(Craft, ComposeChecksRefuseInOrder) {
    Recipe(1, ROBE, {}, {ORE, SILK}, {3, 2});
    Put(ORE, 0, 0, 0, 3);
    Put(SILK, 0, 0, 1, 2);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they reach the
        // fixture through the argument.
        void (*arrange)(Craft&);
        int32_t recipe;
        const char* error;
    } cases[] = {
        {"busy", [](Craft& t) { t.owner.opCounter = 0; }, 1, "MSG_USE_ERROR_OTHER"},
        {"riding", [](Craft& t) { t.owner.riding = true; }, 1, "MSG_RIDE_OPERROR"},
        {"no recipe", [](Craft&) {}, 99, ""},
        {"no skill", [](Craft& t) { t.owner.skills.erase(500); }, 1, "MSG_LIFESKILL_ERROR1"},
        {"low skill", [](Craft& t) { t.owner.skills[500] = 1; }, 1, "MSG_LIFESKILL_ERROR2"},
        {"materials", [](Craft& t) { t.bags->RemoveItemsByClass(SILK, 1, 0); }, 1, "MSG_LIFESKILL_ERROR3"},
        {"no room", [](Craft& t) { t.FillNormalBag(0); }, 1, "MSG_LIFESKILL_ERROR4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes whatever the previous case arranged: the operation counter, riding, the skill and
        // the bags. Without it a case could be refused for the reason of an earlier one.
        owner.opCounter = 1;
        owner.riding = false;
        owner.skills[500] = 3;
        bags->ClearItems(true, true);
        Put(ORE, 0, 0, 0, 3);
        Put(SILK, 0, 0, 1, 2);
        // Shows that the recipe is allowed before the case changes anything, so the refusal below
        // comes from arrange alone.
        EXPECT_TRUE(bags->CanCompose(1, true));
        // In the "no room" case the recipe would use up both material stacks, yet it is still
        // refused: cells that the materials would free do not count as room.
        c.arrange(*this);
        EXPECT_FALSE(bags->CanCompose(c.recipe, true));
        // An unknown recipe is refused with an empty message; the other cases each name their
        // reason.
        EXPECT_EQ(bags->GetLastError(), c.error);
        EXPECT_FALSE(bags->ComposeBegin(c.recipe, true));
    }
}

TEST_F(Craft, ComposeTakesNothingWhenTheProductCannotBePlaced) {
    Recipe(2, AMULET, {}, {ORE}, {4});
    Put(ORE, 0, 0, 0, 4);
    Put(AMULET, 0, 0, 1);   // a second single item is refused
    bags->hooks.clear();
    EXPECT_FALSE(bags->ComposeItemEnd(2));
    EXPECT_EQ(bags->CountItems(ORE), 4);
    // No hook at all means that the refusal comes before any removal, not that materials were
    // taken and given back.
    EXPECT_TRUE(bags->hooks.empty());
    // With room, the materials go (reason 108), then the product comes.
    bags->RemoveItemsByClass(AMULET, 1, 0);
    bags->hooks.clear();
    ASSERT_TRUE(bags->ComposeItemEnd(2));
    // The order matters: the ore leaves cell 0,0,0 first, so the amulet can land in that same
    // cell.
    EXPECT_EQ(bags->hooks, (std::vector<std::string>{"before_remove 0,0,0 108", "removed 0,0,0 9501/108",
                                                     "before_add 0,0,0 108", "added 0,0,0 108"}));
}

TEST_F(Craft, ComposeBeginTimerAndStop) {
    Recipe(3, ROBE, {}, {ORE}, {1});
    Put(ORE, 0, 0, 0, 2);
    ASSERT_TRUE(bags->ComposeBegin(3, true));
    EXPECT_EQ(bags->GetComposeId(), 3);
    // ComposeBegin only records the recipe; the timer makes the product, takes the ore and sets
    // the pending id back to 0.
    bags->OnTimer(CItemContainer::TIMER_COMPOSE);
    EXPECT_EQ(bags->GetComposeId(), 0);
    EXPECT_EQ(bags->CountItems(ROBE), 1);
    ASSERT_TRUE(bags->ComposeBegin(3, false));
    bags->StopCompose();
    EXPECT_EQ(bags->GetComposeId(), 0);
    bags->OnTimer(CItemContainer::TIMER_COMPOSE);   // nothing pending
    // Of the two ores the finished composition took one. The stopped one took none, even though
    // the timer fired afterwards.
    EXPECT_EQ(bags->CountItems(ORE), 1);
}

TEST_F(Craft, DecomposeNeedsSkillAndRoom) {
    Decompose(1, 0, {ORE, SILK});
    Decompose(2, 1, {ORE, SILK, ORE});
    CItemInstance* robe = Put(ROBE, 0, 4, 5);   // equip level 45: skill 18 at 5 handles 50
    FillNormalBag(1);                            // only the robe's cell is left... and it is taken
    // Skill 4 gives a limit of 40, below the robe's equip level of 45.
    owner.skills[18] = 4;
    EXPECT_FALSE(bags->DecomposeItem(0, 4, 5));
    EXPECT_EQ(bags->GetLastError(), "MSG_DECOMP_ERROR4");
    owner.skills[18] = 5;
    // The robe's own cell counts as room because the robe goes away, but one cell cannot hold
    // three products.
    robe->m_Color = 1;   // three products, one cell
    EXPECT_FALSE(bags->DecomposeItem(0, 4, 5));
    EXPECT_EQ(bags->GetLastError(), "MSG_DECOMP_ERROR2");
    robe->m_Color = 3;   // no row
    EXPECT_FALSE(bags->DecomposeItem(0, 4, 5));
    EXPECT_EQ(bags->GetLastError(), "MSG_DECOMP_ERROR1");
    // Back to the colour with a matching row, so that only the binding is left to refuse the robe.
    robe->m_Color = 0;
    robe->m_Bind = 1;
    EXPECT_FALSE(bags->DecomposeItem(0, 4, 5));
    EXPECT_EQ(bags->GetLastError(), "MSG_DECOMP_ERROR3");
    robe->m_Bind = 0;
    // Cell 4,4 is the last one FillNormalBag filled. Freed, it makes two cells together with the
    // robe's own, enough for the ore and the silk.
    bags->RemoveItemAt(0, 4, 4, 0);   // one free cell beside the robe's own: two products fit
    bags->hooks.clear();
    ASSERT_TRUE(bags->DecomposeItem(0, 4, 5));
    EXPECT_EQ(bags->GetItem(0, 4, 4)->m_ClassId, ORE);   // products in order, first free cell first
    EXPECT_EQ(bags->GetItem(0, 4, 5)->m_ClassId, SILK);
    // The robe is removed before the products are added, which is what lets the silk take cell
    // 4,5.
    EXPECT_EQ(bags->hooks.front(), "before_remove 0,4,5 109");
    owner.skills.erase(18);
    EXPECT_FALSE(bags->DecomposeItem(0, 0, 0));
    // Lacking the skill altogether is refused silently, unlike a skill that is too low, which
    // gives MSG_DECOMP_ERROR4.
    EXPECT_EQ(bags->GetLastError(), "");
}

TEST_F(Craft, IdentifyMatchesScrollTypeToColour) {
    auto row = std::make_unique<SAttribAddtion>();
    row->ID = 700;
    // Two expressions give the robe two lines to identify; the checks below rely on that number.
    row->m_Exprs[ATTRIB_Str] = ReleaseCompile("1");
    row->m_Exprs[ATTRIB_Dex] = ReleaseCompile("1");
    system.AddAttrib(std::move(row));
    CItemInstance* robe = Put(ROBE, 0, 0, 0);
    // Colour 3 goes with scroll type 36, so the scroll of type 33 is refused.
    robe->m_Color = 3;
    robe->m_ColorAttrib = 700;
    CItemInstance* wrong = Put(SCROLL33, 0, 0, 1);
    CItemInstance* right = Put(SCROLL36, 0, 0, 2);
    EXPECT_FALSE(bags->CanIdentify(robe->m_RuntimeId, wrong->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_IDENTIFY_ERROR5");
    ASSERT_TRUE(bags->CanIdentify(robe->m_RuntimeId, right->m_RuntimeId));
    bags->hooks.clear();
    ASSERT_TRUE(bags->IdentifyItem({0, 0, 0}, {0, 0, 2}, true));
    EXPECT_EQ(robe->m_IdentifiedLines, 1);
    EXPECT_EQ(bags->hooks.back(), "update 0,0,0 0/107");
    // The single scroll is used up and its cell becomes empty, which leaves room for the stack
    // that follows.
    EXPECT_EQ(bags->GetItem(0, 0, 2), nullptr);
    // One scroll of a stack identifies one line; the rest stays.
    CItemInstance* stack = Put(SCROLL36, 0, 0, 2);
    stack->m_Count = 2;
    ASSERT_TRUE(bags->IdentifyItem({0, 0, 0}, {0, 0, 2}, true));
    EXPECT_EQ(robe->m_IdentifiedLines, 2);
    ASSERT_EQ(bags->GetItem(0, 0, 2), stack);
    EXPECT_EQ(stack->m_Count, 1);
    bags->RemoveItemAt(0, 0, 2, 0);
    robe->m_IdentifiedLines = 2;
    Put(SCROLL36, 0, 0, 2);
    // Both lines are identified already, so even a scroll of the right type is refused.
    EXPECT_FALSE(bags->CanIdentify(robe->m_RuntimeId, bags->GetItem(0, 0, 2)->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_IDENTIFY_ERROR4");
    robe->m_IdentifiedLines = 0;
    // Class 901 has type 33 like SCROLL33, but for the robe at colour 2 its refusal carries a
    // message of its own.
    CItemInstance* newbie = Put(901, 0, 1, 0);
    robe->m_Color = 2;
    EXPECT_FALSE(bags->CanIdentify(robe->m_RuntimeId, newbie->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "msg_newbie_identify_1");
    // Without a colour attribute there is nothing to identify, and this is reported whatever
    // scroll is offered.
    robe->m_ColorAttrib = 0;
    EXPECT_FALSE(bags->CanIdentify(robe->m_RuntimeId, bags->GetItem(0, 0, 2)->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_IDENTIFY_ERROR3");
    EXPECT_FALSE(bags->CanIdentify(0, 0));
    EXPECT_EQ(bags->GetLastError(), "MSG_IDENTIFY_ERROR1");
}

TEST_F(Craft, FuseCarriesLevelsTalentsAndDrawsTheSmithingDrop) {
    std::set<int32_t> seen;
    for (int32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        // Both items are made anew for each seed, since fusing uses up the source and changes the
        // target.
        bags->ClearItems(true, true);
        CItemInstance* source = Put(CRAFT_SWORD, 0, 0, 0);
        CItemInstance* target = Put(BLADE, 0, 0, 1);
        source->m_SmithingLevel = 5;
        target->m_SmithingLevel = 7;
        source->m_Level = 12;
        source->m_UpgradeLevel = 3;
        source->m_TalentIds = {11, 12};
        source->m_TalentLevels = {2, 3};
        ASSERT_TRUE(bags->CanFuse(source->m_RuntimeId, target->m_RuntimeId)) << bags->GetLastError();
        qv_base::qvmSRand(seed);
        ASSERT_TRUE(bags->FuseItems({0, 0, 0}, {0, 0, 1}, true));
        EXPECT_EQ(bags->GetItem(0, 0, 0), nullptr);
        // From levels 5 and 7 the result may be 4, 5 or 6, so the fused item always ends below the
        // target's former 7.
        EXPECT_GE(target->m_SmithingLevel, 4);
        EXPECT_LE(target->m_SmithingLevel, 6);
        seen.insert(target->m_SmithingLevel);
        // Level, upgrade level and talents come from the source; the target had none of them set
        // here.
        EXPECT_EQ(target->m_Level, 12);
        EXPECT_EQ(target->m_UpgradeLevel, 3);
        EXPECT_EQ(target->m_TalentIds, (std::vector<uint16_t>{11, 12}));
    }
    // All three possible levels must turn up within the 30 seeds, which shows that the drop is
    // drawn and not fixed.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(Craft, FuseRefusals) {
    CItemInstance* sword = Put(CRAFT_SWORD, 0, 0, 0);
    CItemInstance* blade = Put(BLADE, 0, 0, 1);
    CItemInstance* bell = Put(BELL, 0, 0, 2);
    CItemInstance* robe = Put(ROBE, 0, 0, 3);
    // Id 0 stands for a missing item, tried on each side in turn. Then come an item fused with
    // itself and two partners of another kind.
    struct Case {
        uint32_t a, b;
        const char* error;
    } cases[] = {
        {0, blade->m_RuntimeId, "MSG_ITEMFUSE_ERROR1"},
        {sword->m_RuntimeId, 0, "MSG_ITEMFUSE_ERROR2"},
        {sword->m_RuntimeId, sword->m_RuntimeId, "MSG_ITEMFUSE_ERROR3"},
        {sword->m_RuntimeId, robe->m_RuntimeId, "MSG_ITEMFUSE_ERROR4"},
        {sword->m_RuntimeId, bell->m_RuntimeId, "MSG_ITEMFUSE_ERROR4"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(bags->CanFuse(c.a, c.b));
        EXPECT_EQ(bags->GetLastError(), c.error);
    }
    // One below the equip level of 20 that both weapons carry.
    owner.level = 19;
    EXPECT_FALSE(bags->CanFuse(sword->m_RuntimeId, blade->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_ITEMFUSE_ERROR5");
    owner.level = 50;
    blade->m_UpgradeLevel = 2;
    EXPECT_FALSE(bags->CanFuse(sword->m_RuntimeId, blade->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_ITEMFUSE_ERROR6");
    // With the upgrade level lowered to 1 the refusal is no longer MSG_ITEMFUSE_ERROR6, so the
    // next check can be reached.
    blade->m_UpgradeLevel = 1;
    // Changes the class row itself, so the blade needs level 10 against the sword's 20.
    // FindItemClass returns it as const, hence the cast.
    const_cast<CItemClass*>(system.FindItemClass(BLADE))->m_EquipNeedLevel = 10;
    EXPECT_FALSE(bags->CanFuse(sword->m_RuntimeId, blade->m_RuntimeId));
    EXPECT_EQ(bags->GetLastError(), "MSG_ITEMFUSE_ERROR7");
}

}  // namespace
