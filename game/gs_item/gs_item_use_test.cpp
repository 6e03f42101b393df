/*
 * Checks when the container lets an item be used and which error text it leaves when it refuses.
 * The fixture adds one class for each item type under test and puts a scroll into the first cell;
 * the tests then change the fake owner, the class row or the item and ask CanUseItem again. Class
 * rows are shared by their items, so a change to a row must be undone before the next check. The
 * last test covers the operator, which turns a runtime id into a bag position.
 */
#include "gs_item_container.h"

#include "gs_item_fake_owner.h"

#include <gtest/gtest.h>

namespace {

// The last two digits repeat the item type given in SetUp, so 9052 is of type 52.
constexpr int32_t USE_POTION = 9020, USE_ELIXIR = 9021, HORSE = 9052, TALISMAN = 9099, SCROLL = 9070;

struct ItemUse : ItemOwnerTest {
    void SetUp() override {
        ItemOwnerTest::SetUp();
        for (auto [id, type] : {std::pair{USE_POTION, 20}, {USE_ELIXIR, 21}, {HORSE, 52}, {TALISMAN, 99}, {SCROLL, 70}}) {
            CItemClass* row = AddClass(id, type);
            // Use type 2 and party 5 are the values that pass; the table of refusals below uses 1
            // and 2 to make them fail.
            row->m_UseType = 2;
            row->m_Party = 5;
        }
        scroll = Put(SCROLL, 0, 0, 0);
    }
    // The system hands out const rows. The cast lets a test edit the class in place, and items
    // already made from it see the change.
    CItemClass* Row(int32_t id) { return const_cast<CItemClass*>(system.FindItemClass(id)); }
    // The third argument of CanUseItem is the range tolerance, left at 0 here, and the last one is
    // the cooldown tolerance in milliseconds.
    bool Use(CItemInstance* item, uint32_t tolerance = 0) { return bags->CanUseItem(item, nullptr, 0, tolerance); }
    CItemInstance* scroll = nullptr;
};

// Each case adds one obstacle to a state that passes. An empty expected text means the use is
// refused without a message.
TEST_F(ItemUse, RefusalsInOrderWithTheirTexts) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer and get the
        // fixture as their argument.
        void (*arrange)(ItemUse&);
        const char* error;
    } cases[] = {
        {"releasing", [](ItemUse& t) { t.owner.releasing = true; }, ""},
        {"locked", [](ItemUse& t) { t.owner.useLocked = true; }, ""},
        {"pk", [](ItemUse& t) { t.owner.pk = 100; }, "MSG_PK_DISABLE_USE"},
        {"not released", [](ItemUse& t) { t.Row(SCROLL)->m_UseType = 1; }, "MSG_ITEM_CANNOT_RELEASE"},
        {"own cooldown", [](ItemUse& t) { t.scroll->m_CooldownEnd = t.clock.TickMs() + 1000; }, "MSG_ITEM_BUSY"},
        {"class cooldown", [](ItemUse& t) { t.bags->SetCooldownEnd(SCROLL, t.clock.TickMs() + 1000); }, "MSG_ITEM_BUSY"},
        {"public cooldown", [](ItemUse& t) { t.owner.publicCdEnd = t.clock.TickMs() + 1000; }, ""},
        {"cannot attack", [](ItemUse& t) { t.owner.canAttack = false; }, "MSG_ITEM_USE_ERROR_STATE"},
        {"ranged", [](ItemUse& t) { t.Row(SCROLL)->m_ReleaseParam.TargetRange = 200, t.owner.canRangeAttack = false; },
         "MSG_RANGEATT_INVALID"},
        {"expired", [](ItemUse& t) { t.scroll->m_ExpireTime = 5; }, "MSG_ITEM_TIMELIMIT"},
        {"busy", [](ItemUse& t) { t.owner.opCounter = 0; }, "MSG_USE_ERROR_OTHER"},
        {"level", [](ItemUse& t) { t.Row(SCROLL)->m_EquipNeedLevel = 35, t.owner.level = 34; }, "MSG_NEED_LEV35"},
        {"god level", [](ItemUse& t) { t.Row(SCROLL)->m_EquipNeedGodLevel = 2; }, "MSG_NEED_GODLEV"},
        {"dungeon only", [](ItemUse& t) { t.Row(SCROLL)->m_ReleaseParam.bDungeonOnly = true; }, "msg_dungeon_only"},
        {"party", [](ItemUse& t) { t.Row(SCROLL)->m_Party = 2; }, "MSG_USEITEM_PARTY_ERROR"},
        {"condition", [](ItemUse& t) { t.Row(SCROLL)->m_pUseCondition.push_back(ReleaseCompile("0")); },
         "condition not met"},
        {"target", [](ItemUse& t) { t.owner.targetOk = false; }, "MSG_TARGET"},
    };
    // Puts the expiry time 5 of the "expired" case in the past. An expiry of 0 still passes at
    // this time, so 0 means no limit.
    qv_base::qvNowSeconds = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner = FakeOwner{};
        // The fresh owner above has lost its link to the bags, so it is set again.
        owner.container = bags.get();
        CItemClass& row = *Row(SCROLL);
        // The row, the item and the class cooldown live outside the owner and keep the last case's
        // changes. A new case that touches another field needs its reset here too.
        row.m_UseType = 2;
        row.m_Party = 5;
        row.m_EquipNeedLevel = row.m_EquipNeedGodLevel = 0;
        row.m_ReleaseParam.TargetRange = 0;
        row.m_ReleaseParam.bDungeonOnly = false;
        row.m_pUseCondition.clear();
        scroll->m_CooldownEnd = 0;
        scroll->m_ExpireTime = 0;
        bags->SetCooldownEnd(SCROLL, 0);
        // The use must succeed before the obstacle is added, otherwise the refusal below would
        // prove nothing about it.
        EXPECT_TRUE(Use(scroll)) << bags->GetLastError();
        c.arrange(*this);
        EXPECT_FALSE(Use(scroll));
        EXPECT_EQ(bags->GetLastError(), c.error);
    }
    Row(SCROLL)->m_pUseCondition.clear();
    // The clock value is a global and would carry over into later tests.
    qv_base::qvNowSeconds = 0;
}

TEST_F(ItemUse, TypeRulesOfPotionsMountsAndTalismans) {
    CItemInstance* potion = Put(USE_POTION, 0, 0, 1);
    CItemInstance* elixir = Put(USE_ELIXIR, 0, 0, 2);
    CItemInstance* horse = Put(HORSE, 0, 0, 3);
    CItemInstance* talisman = Put(TALISMAN, 0, 0, 4);
    owner.publicCdEnd = clock.TickMs() + 5000;   // does not apply to 20, 21, 52
    owner.hp = owner.maxHp;
    EXPECT_FALSE(Use(potion));
    EXPECT_EQ(bags->GetLastError(), "MSG_HP_REACH_MAX");
    owner.hp = 1;
    EXPECT_TRUE(Use(potion));
    owner.mp = owner.maxMp;
    EXPECT_FALSE(Use(elixir));
    EXPECT_EQ(bags->GetLastError(), "MSG_MP_REACH_MAX");
    owner.rideCounter = 0;
    EXPECT_FALSE(Use(horse));
    EXPECT_EQ(bags->GetLastError(), "MSG_RIDE_ERROR1");
    owner.rideCounter = 1;
    owner.dungeonId = 4;
    // Inside a dungeon the mount needs a smithing level of at least 3, so 2 is refused and 3
    // passes.
    horse->m_SmithingLevel = 2;   // below the minimum of 3
    EXPECT_FALSE(Use(horse));
    EXPECT_EQ(bags->GetLastError(), "MSG_ECTYPE_RIDE_ERR_1");
    horse->m_SmithingLevel = 3;
    EXPECT_TRUE(Use(horse));
    // Cleared because the talisman and the scroll are not among the types exempt from the public
    // cooldown.
    owner.publicCdEnd = 0;
    owner.pk = 500;
    // With the same pk value of 500 type 99 may be used and the scroll may not.
    EXPECT_TRUE(Use(talisman));
    EXPECT_FALSE(Use(scroll));
}

TEST_F(ItemUse, CooldownToleranceAndTheTickWrap) {
    // The tick a little before 2^32; cooldowns that end after the wrap still block.
    clock.Set(0xFFFFFF00u, 1700000000);
    scroll->m_CooldownEnd = 0xFFFFFF00u + 400;   // 0x90 after the wrap
    // Compared as plain numbers, 0x90 would look long past; the remaining time has to come from
    // the wrapped difference, which is 400.
    EXPECT_FALSE(Use(scroll));
    EXPECT_EQ(bags->GetLastError(), "MSG_ITEM_BUSY");
    // 400 ms remain, which a tolerance of 500 covers.
    EXPECT_TRUE(Use(scroll, 500));
    scroll->m_CooldownEnd = 0xFFFFFF00u - 10;   // just past
    EXPECT_TRUE(Use(scroll));
    owner.checkCooldowns = false;
    scroll->m_CooldownEnd = 0xFFFFFF00u + 4000;
    EXPECT_TRUE(Use(scroll));
}

TEST_F(ItemUse, AnItemInUseSilencesEveryCheckAndRentIsForUsers) {
    bags->ItemUseBegin(0, 0, 0, nullptr);
    EXPECT_FALSE(Use(scroll));
    EXPECT_EQ(bags->GetLastError(), "");
    // The use has to be ended first, or the checks below would be refused without a text as well.
    bags->ItemUseEnd(0);
    bags->AddBag(0, 6);
    CItemInstance* rented = Put(SCROLL, 2, 0, 0);
    owner.bagRent = 10;
    EXPECT_FALSE(Use(rented));
    EXPECT_EQ(bags->GetLastError(), "msg_leasing_over");
    // The same expired rent no longer matters once the owner is not a user.
    owner.user = false;
    EXPECT_TRUE(Use(rented));
    EXPECT_TRUE(bags->CanUseItemById(rented->m_RuntimeId, nullptr, 10000, 0));
    // The third argument reaches the owner unchanged as the range tolerance.
    EXPECT_EQ(owner.lastRangeTolerance, 10000);
    EXPECT_FALSE(bags->CanUseItemById(0, nullptr, 0, 0));
}

// Stands in for the real use and records the position that UseItem found.
struct RecordingOperator : ItemOperator {
    bool UseItemAt(IItemOwner*, int32_t b, int32_t r, int32_t c, const SReleaseTarget*, int32_t) override {
        pos = {b, r, c};
        return true;
    }
    SItemPos pos;
};

TEST_F(ItemUse, OperatorFindsTheItemsPosition) {
    CItemInstance* potion = Put(USE_POTION, 1, 2, 3);
    (void)potion;
    RecordingOperator op;
    std::unique_ptr<CItemInstance> task = system.CreateItem(USE_POTION);
    // An id that no item in the bags has is refused before UseItemAt is called, and so is a null
    // owner below.
    EXPECT_FALSE(op.UseItem(&owner, 424242, nullptr, 0));
    EXPECT_TRUE(op.UseItem(&owner, bags->GetItem(1, 2, 3)->m_RuntimeId, nullptr, 0));
    EXPECT_EQ(op.pos, (SItemPos{1, 2, 3}));
    EXPECT_FALSE(op.UseItem(nullptr, 1, nullptr, 0));
}

}  // namespace
