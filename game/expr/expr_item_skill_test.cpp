// Items and skills of a real creature through both sides: worn equipment
// changes the creature's attributes and skills and takes them back, and an
// item use runs its release through the creature's skill container with the
// public, item and class cooldowns, while the skill checks see the item in
// use and the worn trump.
#include "expr_test_fixture.h"

#include "creature_item_owner.h"
#include "gs_item_containers.h"
#include "gs_release_item_side.h"
#include "gs_release_skill_side.h"
#include "gs_skill_container.h"
#include "game_system_skill.h"
#include "gs_skill_system.h"
#include "object_ai.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"
#include "qv_clock.h"
#include "res_language.h"

#include <string>

namespace expr_test {
namespace {

constexpr int32_t TRUMP = 7001;     // worn: armour, damage, a talent skill, lists skill 40
constexpr int32_t RING = 7002;      // worn from level 10, runs an action
constexpr int32_t SCROLL = 7101;    // used: pre-act 300 ms, launch, cooldown 5000 ms, public 1500 ms
// This skill reaches a creature only through the talent arrays a test puts on one trump instance.
// Skill 40 is listed by the trump's class row, so every trump made from that class lists it.
constexpr int32_t TALENT_SKILL = 11;
constexpr int32_t TRUMP_SKILL = 40;

// Adds three item classes and adjusts one skill row on top of the base fixture. The tests act on
// its user creature with a clock they move themselves, so cooldown ends can be compared exactly.
class ItemSkillTest : public ExprTest {
protected:
    void SetUp() override {
        ExprTest::SetUp();
        // The item side is a global hook. It is set before any test runs a skill or item check and
        // taken away again in TearDown, so it does not leak into tests of other fixtures.
        SetReleaseItemSide(GetCreatureItemSide());
        // The skill system and the user's bag get the same clock, because an item use writes
        // cooldowns on both sides and the test compares them with one TickMs.
        GetSkillSystem()->SetClock(&clock);
        user->GetItems()->SetClock(&clock);

        CItemClass* trump = AddClass(TRUMP, 1);
        trump->m_UseType = 1;
        // Constant formulas make the effect of wearing exact: 25 on the first armour entry and 40
        // on Dps, the numbers the tests add to their snapshots.
        trump->m_pEquipPhyArmor = ReleaseCompile("25");
        trump->m_pEquipDps = ReleaseCompile("40");
        trump->arrTrumpSkills = {TRUMP_SKILL};
        CItemClass* ring = AddClass(RING, 9);
        ring->m_UseType = 1;
        // The "too low" case below sets the user's level to 5, under this limit. The "free" case
        // needs the fixture's user to be at level 10 or above.
        ring->m_EquipNeedLevel = 10;
        ring->m_pEquipAction = ReleaseCompileList("1");
        CItemClass* scroll = AddClass(SCROLL, 30);
        scroll->m_UseType = 2;
        SReleaseParam& param = scroll->m_ReleaseParam;
        param.m_bHasPreAct = true;
        param.PreTime = ReleaseCompile("300");
        param.m_bHasLaunch = true;
        param.CDTime = ReleaseCompile("5000");
        param.PublicCDTime = 1500;
        param.Benefit = 1;
        param.bNotCheckAttState = true;

        // Skill row 40 has to exist already. It is changed in place here, and the ASSERT stops the
        // setup before a null row is written to.
        CSkillClass* row = GetSkillSystem()->FindSkillClass(TRUMP_SKILL);
        ASSERT_NE(row, nullptr);
        row->IsPassive = false;
        // A worn trump at upgrade level 2 must be refused for this skill and one at level 3
        // accepted, which the item use test checks on both sides of the limit.
        row->ActiveLevel = 3;
        row->m_ReleaseParam.m_bHasLaunch = true;
        row->m_ReleaseParam.bNotCheckAttState = true;
    }
    void TearDown() override {
        // Worn items come off first, while the clocks and the item side are still set. The clock
        // pointers are then cleared because the clock is a member of this fixture and dies with
        // it, and the base teardown runs last.
        user->GetEquipments()->UnequipAll(true, false, 0);
        user->GetItems()->SetClock(nullptr);
        GetSkillSystem()->SetClock(nullptr);
        SetReleaseItemSide(nullptr);
        ExprTest::TearDown();
    }

    // Fills the cells that all three classes share and hands the row to the item system. The
    // returned pointer lets SetUp fill in the cells that differ.
    CItemClass* AddClass(int32_t id, int32_t type) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_Party = 5;
        row->m_ItemLevel = 1;
        row->m_ItemMaxLevel = 99;
        row->m_MaxCount = 1;
        return GetItemSystem()->AddItemClass(std::move(row));
    }
    // Uses EXPECT because a fatal ASSERT can only stand in a function returning void. The caller
    // still receives the null pointer after a failure.
    std::unique_ptr<CItemInstance> Make(int32_t classId) {
        std::unique_ptr<CItemInstance> item = GetItemSystem()->CreateItem(classId);
        EXPECT_NE(item, nullptr) << classId;
        return item;
    }
    // Keeps the raw pointer before AddItemAt is given the owning one, so the test can go on using
    // the item while the bag holds it. When the bag refuses the item, the local owner frees it on
    // return, and the caller gets null instead of a dangling pointer.
    CItemInstance* PutInBag(int32_t classId, int32_t row, int32_t column) {
        std::unique_ptr<CItemInstance> item = Make(classId);
        CItemInstance* raw = item.get();
        const bool added = user->GetItems()->AddItemAt(item, 0, row, column, 0);
        EXPECT_TRUE(added) << row << "," << column;
        return added ? raw : nullptr;
    }
    // Asks through the release side and not the container, so the tests see what a running release
    // would see. A skill the creature lacks reads as -1, not 0.
    int32_t SkillLevel(int32_t id) const { return GetReleaseSkillSide().GetSkillLevel(user, id); }

    // Time moves only when a test calls Step, so a 5000 ms cooldown is passed in one call without
    // waiting.
    qv_base::QvSteppedClock clock{500000, 1700000000};
};

TEST_F(ItemSkillTest, WornItemsChangeTheCreatureAndComeOffExactly) {
    CCreatureEquipments* equipments = user->GetEquipments();
    // The trump has no formula for this field. A value other than zero makes the final comparison
    // notice if putting on or taking off overwrites it.
    user->GetAttr().DodgeRate = 0.25f;
    const SCreatureAttr before = user->GetAttr();

    std::unique_ptr<CItemInstance> trump = Make(TRUMP);
    // The two arrays run in parallel: the id at one index has its level at the same index, here
    // skill 11 at level 3.
    trump->m_TalentIds = {TALENT_SKILL};
    trump->m_TalentLevels = {3};
    ASSERT_TRUE(equipments->EquipNew(trump, true, -1, 0)) << equipments->GetErrorText();
    // Goes from slot to runtime id and back, so the lookup must find the item in the slot where
    // EquipNew placed it.
    EXPECT_EQ(equipments->FindSlot(equipments->GetEquipment(0)->m_RuntimeId), 0);
    EXPECT_EQ(user->GetAttr().Armor[0].m_nAdd, before.Armor[0].m_nAdd + 25);
    EXPECT_EQ(user->GetAttr().Dps.m_nAdd, before.Dps.m_nAdd + 40);
    EXPECT_EQ(SkillLevel(TALENT_SKILL), 3);
    // The owner keeps its own record of what the worn items added. It must hold the same 25 as the
    // attribute, and be back to its default once the item is off.
    EXPECT_EQ(user->GetItemOwner()->GetApplied().Armor[0], 25);

    // A skill also learned keeps that source when the trump comes off.
    ASSERT_TRUE(user->GetSkills()->AddSkillById(TRUMP_SKILL, true));
    ASSERT_TRUE(equipments->Unequip(0, true, true, 0));
    EXPECT_FALSE(user->GetAttr().DiffersFrom(before));
    // Skill 11 came only from the worn talent, so it disappears and reads -1. Skill 40 was also
    // added by AddSkillById, so it remains at level 1.
    EXPECT_EQ(SkillLevel(TALENT_SKILL), -1);
    EXPECT_EQ(SkillLevel(TRUMP_SKILL), 1);
    EXPECT_EQ(user->GetItemOwner()->GetApplied(), SItemOwnerAttribs{});
}

// Each row changes the user in one way and then asks whether the same kind of ring may be worn, so
// a refusal can only come from that one change.
TEST_F(ItemSkillTest, OwnerChecksAnswerFromTheCreature) {
    CCreatureEquipments* equipments = user->GetEquipments();
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(CGameUser*);
        bool allowed;
    };
    const Case cases[] = {
        {"free", [](CGameUser*) {}, true},
        {"dead", [](CGameUser* u) { u->RestoreDeathState(true, 0, 0, false, false, false); }, false},
        {"items locked", [](CGameUser* u) { u->AddItemUsable(false); }, false},
        {"too low", [](CGameUser* u) { u->GetAttr().Level = 5; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SCreatureAttr attr = user->GetAttr();
        c.change(user);
        std::unique_ptr<CItemInstance> ring = Make(RING);
        EXPECT_EQ(equipments->CanEquip(ring.get()), c.allowed) << equipments->GetErrorText();
        // CanEquip only asks, so the ring was never worn and is still owned here. It goes back
        // through the item system before the next case makes its own.
        GetItemSystem()->DeleteItem(ring);
        // Undoes what the case did, so the order of the table rows does not matter. The level
        // returns with the record, death is cleared separately, and the item lock is released by
        // repeated calls until CanOperateItem holds again.
        user->GetAttr() = attr;
        user->RestoreDeathState(false, 0, 0, false, false, false);
        while (!user->CanOperateItem()) user->AddItemUsable(true);
    }
}

// Follows one use from the check, through ItemUseBegin and the release, to the cooldowns left
// behind. The order matters: ItemUseBegin marks the item as in use before the release for it is
// created and started.
TEST_F(ItemSkillTest, ItemUseRunsItsReleaseWithCooldownsThroughBothSides) {
    CItemContainer* items = user->GetItems();
    CSkillContainer* skills = user->GetSkills();
    ASSERT_TRUE(skills->AddSkillById(TRUMP_SKILL, true));
    // Two items of one class lie in neighbouring cells. The first is used, and the second shows
    // that the cooldown belongs to the class and not only to the used item.
    CItemInstance* scroll = PutInBag(SCROLL, 0, 0);
    CItemInstance* spare = PutInBag(SCROLL, 0, 1);
    ASSERT_TRUE(scroll && spare);

    // The worn trump that lists the skill decides its ActiveLevel check.
    std::unique_ptr<CItemInstance> trump = Make(TRUMP);
    // Level 2 is one below the ActiveLevel of 3 set in SetUp, so the skill is refused with its own
    // message. Raising the worn item to 3 lets the same call pass.
    trump->m_UpgradeLevel = 2;
    ASSERT_TRUE(user->GetEquipments()->EquipNew(trump, true, -1, 0));
    EXPECT_FALSE(skills->CanUseSkillById(TRUMP_SKILL, nullptr, 0, 0));
    EXPECT_EQ(skills->m_strLastError, GetMessageText("MSG_USESKILL_ERROR3"));
    user->GetEquipments()->GetEquipment(0)->m_UpgradeLevel = 3;
    EXPECT_TRUE(skills->CanUseSkillById(TRUMP_SKILL, nullptr, 0, 0)) << skills->m_strLastError;

    SReleaseTarget self;
    self.m_nKind = 1;
    self.m_pCreature = user;
    ASSERT_TRUE(items->CanUseItem(scroll, &self, 0, 0)) << items->GetLastError();
    // ItemUseBegin takes a bag position and not a pointer, so the item's place is looked up by its
    // runtime id first.
    const SItemPos pos = items->FindItemPos(scroll->m_RuntimeId);
    items->ItemUseBegin(pos.bag, pos.row, pos.column, &self);
    // The public cooldown starts with the use, not with the end of the release, and it is kept by
    // the skill container although the item container began the use.
    EXPECT_EQ(skills->GetPublicCDEnd(), clock.TickMs() + 1500);
    // While the item is in use no skill may be used, and nothing may be worn.
    EXPECT_FALSE(skills->CanUseSkillById(TRUMP_SKILL, nullptr, 0, 0));
    EXPECT_EQ(skills->m_strLastError, GetMessageText("MSG_USESKILL_ERROR1"));

    CReleaseAction* release = skills->CreateReleaseAction(nullptr);
    ASSERT_NE(release, nullptr);
    // The release is given the runtime id only. The check of m_pItem below shows that it found the
    // scroll itself.
    ASSERT_TRUE(release->Init(CReleaseAction::KIND_ITEM, int32_t(scroll->m_RuntimeId),
                              &scroll->GetItemClass()->m_ReleaseParam, user, self, true));
    EXPECT_EQ(release->m_pItem, scroll);
    release->Start();
    EXPECT_TRUE(GetReleaseSkillSide().IsReleasing(user));
    std::unique_ptr<CItemInstance> ring = Make(RING);
    // The user passes the ring's level check when free, as the "free" case shows, so this refusal
    // comes from the item in use.
    EXPECT_FALSE(user->GetEquipments()->CanEquip(ring.get()));
    GetItemSystem()->DeleteItem(ring);

    // The release waits after its pre-act until it is told to go on (the
    // server's go-ahead); the creature's tick carries it to its end.
    int32_t goAheads = 0;
    // Ten steps of 100 ms give the release 1000 ms, well over its 300 ms pre-act. The bound keeps
    // a release that never ends from hanging the test, and the ASSERT after the loop reports it.
    for (int32_t step = 0; step < 10; ++step) {
        // Fetched again on every pass, because a tick may end the release and a pointer kept from
        // the pass before must not be used.
        CReleaseAction* running = skills->GetRunningRelease();
        if (!running) break;
        if (running->IsRunning() && !running->IsStarted()) {
            ++goAheads;
            running->Start();
        }
        // The clock moves before the tick by the same 100 ms, so code that reads the clock and
        // code that counts tick time agree.
        clock.Step(100);
        user->Tick(100);
    }
    ASSERT_EQ(skills->GetRunningRelease(), nullptr);
    EXPECT_EQ(goAheads, 1);
    EXPECT_EQ(items->GetUsingItem(), nullptr);
    EXPECT_FALSE(GetReleaseSkillSide().IsReleasing(user));

    // The item, its class in the container and the other item of the class wait 5000 ms.
    const uint32_t end = scroll->m_CooldownEnd;
    // Zero is ruled out first. Without this check the comparisons below would also hold if no
    // cooldown had been set anywhere.
    EXPECT_NE(end, 0u);
    EXPECT_EQ(items->GetCooldownEnd(SCROLL), end);
    EXPECT_EQ(spare->m_CooldownEnd, end);
    EXPECT_FALSE(items->CanUseItem(spare, &self, 0, 0));
    EXPECT_EQ(items->GetLastError(), GetItemText("MSG_ITEM_BUSY"));
    // The cooldown began at or before this moment, so a full 5000 ms more is enough to pass its
    // end, whichever step of the release started it.
    clock.Step(5000);
    EXPECT_TRUE(items->CanUseItem(spare, &self, 0, 0)) << items->GetLastError();
}

TEST_F(ItemSkillTest, SkillSideRefusesWhatIsNotThere) {
    // No such skill row: nothing joins, and the neutral sides answer without a creature.
    EXPECT_FALSE(GetReleaseSkillSide().AddSkill(user, 9999, 1));
    EXPECT_EQ(SkillLevel(9999), -1);
    EXPECT_EQ(GetReleaseItemSide().FindItemByRuntimeId(user, 0), nullptr);
    // The trump's class lists skill 40, but nobody wears a trump in this test, so there is no
    // level to report.
    EXPECT_EQ(GetReleaseItemSide().GetTrumpLevelForSkill(user, TRUMP_SKILL), -1);
    EXPECT_FALSE(GetReleaseItemSide().IsItemInUse(nullptr));
    // A condition that fails gives its own text; one that cannot run the engine's.
    std::string error;
    EXPECT_EQ(GetReleaseSkillSide().CheckCondition(Compile("1 == 2"), user, nullptr, &error), 0);
    EXPECT_FALSE(error.empty());
}

TEST_F(ItemSkillTest, SkillSystemStartsAsTheWorldsSkillGameSystem) {
    // The side set by SetUp is removed, so finding it again after Init proves that the world's
    // start put it there.
    SetReleaseItemSide(nullptr);
    // Skill and effect each need a table and a description file. The rows share an id across the
    // pair, and the test looks up 41 and 500 after the start.
    files.Write("table/skill.csv", "ID,Name\r\n41,Slash\r\n");
    files.Write("skill_desc.csv", "ID,Name\r\n41,Slash\r\n");
    files.Write("table/effect.csv", "ID,Name\r\n500,Haste\r\n");
    files.Write("effect_desc.csv", "ID,Name\r\n500,Haste\r\n");
    // Every AI command has its row (the world's start asks for them).
    SetAiPriorityLookup([](int32_t id, SAiCmdPriority* out) {
        out->iCmdID = id;
        return true;
    });
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[game system]\nskill = CGameSystemSkill\n"));
    {
        // The block ends the first world before the second one is initialised from the broken
        // table.
        CGameWorld started;
        qv_test::ScopedLogCapture log;
        ASSERT_TRUE(started.Init(&ini)) << log.Text();
        CGameSystemImp* system = started.GetGameSystem(CGameSystemSkill::SYSTEM_NAME);
        ASSERT_NE(system, nullptr);
        EXPECT_TRUE(system->IsKindOf(&CGameSystemSkill::s_classType));
        EXPECT_NE(GetSkillSystem()->FindSkillClass(41), nullptr);
        EXPECT_NE(GetSkillSystem()->FindEffectClass(500), nullptr);
        // The world's start registers the item side; creatures made now bind to the system.
        EXPECT_EQ(&GetReleaseItemSide(), GetCreatureItemSide());
        auto* fighter = static_cast<CGameCreature*>(started.CreateObject(1004, 0, 0, 0));
        ASSERT_NE(fighter, nullptr);
        // The creature's skill container must point at the system this world created, not at one
        // left from the fixture.
        EXPECT_EQ(fighter->GetSkills()->GetSystem(), system);
        EXPECT_EQ(fighter->GetItems()->GetSystem(), nullptr);   // no "item" system in this world
        EXPECT_TRUE(fighter->GetSkills()->AddSkillById(41, true));
        started.Shutdown();
    }
    // A table that cannot be read stops the start.
    files.Write("table/effect.csv", "no id column\r\n");
    CGameWorld failed;
    EXPECT_FALSE(failed.Init(&ini));
    failed.Shutdown();
}

TEST_F(ItemSkillTest, TheCreatureKeepsTheContainersPracticeTimer) {
    CItemContainer* items = user->GetItems();
    CItemInstance* trump = PutInBag(TRUMP, 0, 2);
    ASSERT_NE(trump, nullptr);
    trump->m_UpgradeLevel = 250;   // past its highest level: the first step stops the practice
    const SItemPos pos = items->FindItemPos(trump->m_RuntimeId);
    items->StartPractice(pos.bag, pos.row, pos.column);
    ASSERT_EQ(items->GetPracticeItem(), trump);
    // The timer is set on the container but driven by the static object tick, so it can only fire
    // if the creature passes it on. After 999 ms nothing has happened, and the one millisecond
    // more completes the 1000.
    items->SetTimer(CItemContainer::TIMER_PRACTICE, 1000);
    CGameObject::TickAllTimers(999);
    EXPECT_EQ(items->GetPracticeItem(), trump);
    CGameObject::TickAllTimers(1);
    EXPECT_EQ(items->GetPracticeItem(), nullptr);
    EXPECT_EQ(items->GetPracticeError(), GetItemText("MSG_TRUMP_UPDATE_ERR1"));
    items->KillTimer(CItemContainer::TIMER_PRACTICE);
}

// The monster writes its full state with a worn trump, and a new creature reads it twice. The
// armour must rise by 25 once, not once for each read.
TEST_F(ItemSkillTest, EquipmentReadWithTheFullFormActsOnTheReaderOnce) {
    std::unique_ptr<CItemInstance> trump = Make(TRUMP);
    ASSERT_TRUE(monster->GetEquipments()->EquipNew(trump, true, -1, 0)) << monster->GetEquipments()->GetErrorText();
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    monster->SerializeFull(&out, CGameCreature::FULL_ALL);
    ASSERT_FALSE(out.IsError());

    auto* reader = static_cast<CGameCreature*>(world.CreateObject(1004, 0, 0, 0));
    ASSERT_NE(reader, nullptr);
    // Read before the first pass, so both passes are measured against the bare creature. Adding
    // the item again would give 50 over this value instead of 25.
    const int32_t armour = reader->GetAttr().Armor[0].m_nAdd;
    for (int32_t pass = 0; pass < 2; ++pass) {   // a second read replaces, never adds
        // Each pass loads a new packet from the same written bytes and bits, so the second read
        // starts from the beginning.
        qv_base::QvMemPacket in;
        ASSERT_TRUE(in.LoadData(out.GetBuffer(), out.GetContentBytes(), out.GetBitBuffer(), out.GetContentBits()));
        reader->SerializeFull(&in, CGameCreature::FULL_ALL);
        ASSERT_FALSE(in.IsError());
        EXPECT_EQ(reader->GetAttr().Armor[0].m_nAdd, armour + 25) << pass;
    }
    // Reading must leave the containers bound to the reader's own item owner. Otherwise taking the
    // items off could not give the armour back to this creature.
    EXPECT_EQ(reader->GetEquipments()->GetOwnerRules(), reader->GetItemOwner());
    EXPECT_EQ(reader->GetItems()->GetOwnerRules(), reader->GetItemOwner());
    ASSERT_TRUE(reader->GetEquipments()->UnequipAll(true, false, 0));
    EXPECT_EQ(reader->GetAttr().Armor[0].m_nAdd, armour);
    world.DeleteObject(reader);
    monster->GetEquipments()->UnequipAll(true, false, 0);
}

}  // namespace
}  // namespace expr_test
