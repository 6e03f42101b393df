/*
 * Checks worn equipment through CCreatureEquipments: which slot an item takes, when it may be
 * worn, what it gives the owner and takes back, and how the worn set is written and read. A test
 * makes items from class rows prepared in SetUp, equips them, then looks at the slots and at the
 * fields of the fake owner. Equipping takes the item out of the caller's unique_ptr when it
 * succeeds, so tests that need the item afterwards keep a raw pointer taken before. Settings and
 * rows are shared by the steps of a test, so the changes a later step must not see are undone by
 * hand.
 */
#include "gs_item_equipment.h"

#include "gs_item_fake_owner.h"
#include "gs_item_suit.h"
#include "qv_dict.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

namespace {

// Class ids 8001..8011 are of types 1..11.
constexpr int32_t CLASS_OF_TYPE = 8000;

// One usable row per item type. Row party 5 is accepted for the fake owner, whose party is 1,
// while the refusal test below uses 3 to be turned down.
struct Equipments : ItemOwnerTest {
    void SetUp() override {
        // The base fixture goes first because it builds the owner, the bags and the equipment set
        // that the tests here work on.
        ItemOwnerTest::SetUp();
        // Type 11 gets a row like the others so that a test can hold an item that is valid but
        // fits no slot.
        for (int32_t type = 1; type <= 11; ++type) {
            CItemClass* row = AddClass(CLASS_OF_TYPE + type, type);
            row->m_UseType = 1;
            row->m_Party = 5;
        }
    }
    std::unique_ptr<CItemInstance> Make(int32_t type) { return system.CreateItem(CLASS_OF_TYPE + type); }
    // Rows are edited in place, and an item made earlier sees the edit: CanEquipRefusesInOrder
    // creates its item first and changes the row afterwards. The result is not checked for null,
    // so the type must be one of 1..11.
    CItemClass* Row(int32_t type) { return const_cast<CItemClass*>(system.FindItemClass(CLASS_OF_TYPE + type)); }
};

// GetEquipSlot depends on what is already worn. With slot 9 free a ring is offered 9, with 9 taken
// it is offered 10, and with both taken it is offered 9 again, where EquipNew then refuses.
// Passing -1 as the slot lets EquipNew choose by the same rule.
TEST_F(Equipments, RingsTakeNineThenTenThenNineAndTypeElevenHasNoSlot) {
    std::unique_ptr<CItemInstance> ring1 = Make(9), ring2 = Make(9), ring3 = Make(9);
    EXPECT_EQ(equipment->GetEquipSlot(ring1.get()), 9);
    ASSERT_TRUE(equipment->EquipNew(ring1, false, -1, 0));
    EXPECT_EQ(equipment->GetEquipSlot(ring2.get()), 10);
    ASSERT_TRUE(equipment->EquipNew(ring2, false, -1, 0));
    EXPECT_EQ(equipment->GetEquipSlot(ring3.get()), 9);
    EXPECT_FALSE(equipment->EquipNew(ring3, false, -1, 0));   // slot 9 is taken
    // A refused equip leaves the item with the caller, so nothing is lost and another slot could
    // be tried.
    EXPECT_NE(ring3, nullptr);
    std::unique_ptr<CItemInstance> other = Make(11);
    EXPECT_EQ(equipment->GetEquipSlot(other.get()), CCreatureEquipments::NO_SLOT);
    EXPECT_FALSE(equipment->EquipNew(other, false, -1, 0));
    // Slots run from 0 to 12, so 13 and -1 are the nearest values outside each end. Slot 10 is the
    // second ring slot and has a ring's name.
    EXPECT_EQ(CCreatureEquipments::GetEquipPartName(13), "UnknownEquipPart");
    EXPECT_EQ(CCreatureEquipments::GetEquipPartName(-1), "UnknownEquipPart");
    EXPECT_EQ(CCreatureEquipments::GetEquipPartName(10), "itemtype_ring");
}

// The sword of type 1 lands in slot 0 and the bell of type 2 in slot 1. Talent 77 is found through
// the sword's talent list and skill 88 through the bell's final skill list, so both lists and both
// slots are searched.
TEST_F(Equipments, FindTrumpLooksAtTheTrumpSlotsLists) {
    Row(1)->arrTrumpTalents = {77};
    Row(2)->arrTrumpFinalSkills = {88};
    Row(1)->m_WeaponType = 3;
    Row(1)->m_TrumpAttackSkill = 12;
    // With no weapon worn the normal attack is skill 1; once the sword is on, its row's value 12
    // takes over.
    EXPECT_EQ(equipment->GetNormalAttackSkill(), 1);
    std::unique_ptr<CItemInstance> sword = Make(1), bell = Make(2);
    CItemInstance* swordRaw = sword.get();
    CItemInstance* bellRaw = bell.get();
    ASSERT_TRUE(equipment->EquipNew(sword, false, -1, 0));
    ASSERT_TRUE(equipment->EquipNew(bell, false, -1, 0));
    EXPECT_EQ(equipment->FindTrump(77), swordRaw);
    EXPECT_EQ(equipment->FindTrump(88), bellRaw);
    // Id 0 matches nothing, just like the unlisted 99.
    EXPECT_EQ(equipment->FindTrump(0), nullptr);
    EXPECT_EQ(equipment->FindTrump(99), nullptr);
    EXPECT_EQ(equipment->GetWeaponType(), 3);
    EXPECT_EQ(equipment->GetNormalAttackSkill(), 12);
    EXPECT_EQ(equipment->FindSlot(bellRaw->m_RuntimeId), 1);
    EXPECT_EQ(equipment->FindSlotByGuid(swordRaw->m_Guid), 0);
    Row(1)->arrTrumpTalents.clear();
    Row(2)->arrTrumpFinalSkills.clear();
}

// Equipping turns m_Bind from 3 into 1, and taking the item off does not bring the 3 back.
TEST_F(Equipments, BindOnEquipStaysBoundAndCapsFollowTheOwner) {
    GetItemGameSettings().TrumpValueLevel = 5;
    std::unique_ptr<CItemInstance> sword = Make(1);
    sword->m_Bind = 3;
    CItemInstance* raw = sword.get();
    // An item that is not worn has the limit 1000; the owner's level matters only once it sits in
    // a slot.
    EXPECT_EQ(equipment->GetSlotLevelLimit(raw), 1000);
    ASSERT_TRUE(equipment->EquipNew(sword, false, -1, 0));
    EXPECT_EQ(raw->m_Bind, 1);
    // The fake owner is level 50 and the setting adds 5, which gives 55.
    EXPECT_EQ(equipment->GetSlotLevelLimit(raw), 55);
    std::unique_ptr<CItemInstance> back;
    // With an out pointer the item is handed back instead of freed, and it is the same object, so
    // raw stays valid.
    ASSERT_TRUE(equipment->Unequip(0, false, false, 0, &back));
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(raw->m_Bind, 1);
    // The slot is empty again, and an empty slot has the cap 0.
    EXPECT_EQ(equipment->GetSlotLevelCap(0), 0);
    GetItemGameSettings().TrumpValueLevel = 0;
}

// Each case spoils one condition of an item that could be worn a moment before, then compares the
// error text. The god level case keeps the owner's level 50 above the needed 35, so it is the
// missing god level that refuses, though the message still names 35. A dead owner is refused with
// an empty text, which also shows that the text of the preceding case does not linger.
TEST_F(Equipments, CanEquipRefusesInOrder) {
    struct Case {
        const char* name;
        void (*arrange)(FakeOwner&, CItemClass&, CItemInstance&);
        const char* error;
    } cases[] = {
        {"not equipment", [](FakeOwner&, CItemClass& c, CItemInstance&) { c.m_UseType = 2; }, "MSG_EQUIP_ERROR1"},
        {"party", [](FakeOwner&, CItemClass& c, CItemInstance&) { c.m_Party = 3; }, "MSG_EQUIP_ERROR2"},
        {"releasing", [](FakeOwner& o, CItemClass&, CItemInstance&) { o.releasing = true; }, "MSG_EQUIP_ERROR4"},
        {"busy", [](FakeOwner& o, CItemClass&, CItemInstance&) { o.opCounter = 0; }, "MSG_EQUIP_ERROR5"},
        {"level", [](FakeOwner& o, CItemClass& c, CItemInstance&) { o.level = 34, c.m_EquipNeedLevel = 35; },
         "MSG_NEED_LEV35"},
        {"god level", [](FakeOwner&, CItemClass& c, CItemInstance&) { c.m_EquipNeedLevel = 35, c.m_EquipNeedGodLevel = 1; },
         "MSG_NEED_LEV35"},
        {"expired", [](FakeOwner&, CItemClass&, CItemInstance& i) { i.m_ExpireTime = 1; }, "MSG_ITEM_TIMELIMIT"},
        {"condition", [](FakeOwner&, CItemClass& c, CItemInstance&) { c.m_pEquipCondition = ReleaseCompile("0"); },
         "condition not met"},
        {"dead", [](FakeOwner& o, CItemClass&, CItemInstance&) { o.dead = true; }, ""},
    };
    // At second 1000 an m_ExpireTime of 1 has passed, while the default 0 means the item does not
    // expire, as the first check of each round needs.
    qv_base::qvNowSeconds = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a new FakeOwner resets every field but keeps the address, so the equipment and
        // the registered skill side still point at it. The container link is lost in the reset and
        // has to be set again.
        owner = FakeOwner{};
        owner.container = bags.get();
        // The row is shared by the cases, so whatever an earlier arrange may have changed in it is
        // put back before the next item is made.
        CItemClass& row = *Row(3);
        row.m_UseType = 1;
        row.m_Party = 5;
        row.m_EquipNeedLevel = 0;
        row.m_EquipNeedGodLevel = 0;
        row.m_pEquipCondition.reset();
        std::unique_ptr<CItemInstance> item = Make(3);
        // Without this check a case could pass because of a condition left over from elsewhere,
        // not the one it arranges.
        EXPECT_TRUE(equipment->CanEquip(item.get()));
        c.arrange(owner, row, *item);
        EXPECT_FALSE(equipment->CanEquip(item.get()));
        EXPECT_EQ(equipment->GetErrorText(), c.error);
    }
    Row(3)->m_pEquipCondition.reset();
    qv_base::qvNowSeconds = 0;
}

// The glove of type 4 goes to slot 4. The form is then the count 13, four zero bytes for slots
// 0..3, a 1 followed by the glove, and eight zero bytes for slots 5..12.
TEST_F(Equipments, NetworkFormIsACountThenAPresenceBytePerSlot) {
    std::unique_ptr<CItemInstance> glove = Make(4);
    ASSERT_TRUE(equipment->EquipNew(glove, false, -1, 0));
    const Bytes bytes = WriteForm([&](qv_base::QvMemPacket* p) { return equipment->Serialize(p); });
    // An empty set takes 1 + 13 = 14 bytes, so anything beyond that belongs to the glove.
    ASSERT_GT(bytes.size(), 14u);
    EXPECT_EQ(bytes[0], 13);
    EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 5), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(bytes[5], 1);   // slot 4, then its item
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), Bytes(8, 0));   // slots 5..12 empty

    // Reading a form whose slot 4 is empty empties slot 4.
    std::unique_ptr<CItemInstance> shoes = Make(5);
    ASSERT_TRUE(equipment->EquipNew(shoes, false, -1, 0));
    // The form of a set with nothing worn: the count and thirteen zero presence bytes. Reading it
    // must clear the glove in slot 4 and the shoes in slot 5 alike.
    Bytes empty(14, 0);
    empty[0] = 13;
    auto in = ReadPacket(empty);
    // The same method reads or writes, depending on the mode of the packet.
    ASSERT_TRUE(equipment->Serialize(in.get()));
    EXPECT_EQ(equipment->GetEquipment(4), nullptr);
    EXPECT_EQ(equipment->GetEquipment(5), nullptr);
}

// 14 is the first count too many, 127 the largest signed byte, and -1 is stored as 255, which must
// not slip through as a negative number. For 14 the twenty zero bytes would be enough for every
// slot to read as empty, so it is the count itself that is refused.
TEST_F(Equipments, FormsRefuseMoreThanThirteenSlots) {
    for (int32_t count : {14, 127, -1}) {
        SCOPED_TRACE(count);
        Bytes bytes(1 + 20, 0);
        bytes[0] = uint8_t(count);
        auto in = ReadPacket(bytes);
        EXPECT_FALSE(equipment->SerializeDatabase(in.get()));
    }
}

// Every form written with items reads back the same items; the database form
// travels in the record under "equipment".
TEST_F(Equipments, RecordRoundTripsAndAnEqualItemIsFreed) {
    // The amulet is put into slot 12 by number, so the trip also covers the last slot and not just
    // the first.
    std::unique_ptr<CItemInstance> sword = Make(1), amulet = Make(10);
    sword->m_Level = 17;
    ASSERT_TRUE(equipment->EquipNew(sword, false, -1, 0));
    ASSERT_TRUE(equipment->EquipNew(amulet, false, 12, 0));
    qv_base::QvDict record;
    ASSERT_TRUE(equipment->Save(&record));
    CCreatureEquipments back(&owner);
    ASSERT_TRUE(back.Load(&record));
    ASSERT_NE(back.GetEquipment(0), nullptr);
    EXPECT_EQ(back.GetEquipment(0)->m_Level, 17);
    EXPECT_NE(back.GetEquipment(12), nullptr);
    qv_base::QvDict none;
    EXPECT_TRUE(back.Load(&none));   // no value: nothing changes
    EXPECT_NE(back.GetEquipment(0), nullptr);
    // An equal copy of a worn item is not needed and is freed (ASan checks).
    std::unique_ptr<CItemInstance> copy = system.CreateItem(CLASS_OF_TYPE + 1);
    // Reading the database form gives an item a new runtime id, so the copy must take its id from
    // the loaded item and not from the sword that was saved.
    copy->m_RuntimeId = back.GetEquipment(0)->m_RuntimeId;
    copy->m_Level = back.GetEquipment(0)->m_Level;
    copy->m_UpgradeLevel = back.GetEquipment(0)->m_UpgradeLevel;
    copy->m_Color = back.GetEquipment(0)->m_Color;
    // Equip reports success and takes the copy from the caller even though the worn item already
    // is its equal.
    EXPECT_TRUE(back.Equip(copy, 0, false, 0));
    EXPECT_EQ(copy, nullptr);
    EXPECT_TRUE(back.UnequipAll(true, false, 0));   // empty slots are no failure
    EXPECT_TRUE(back.UnequipAll(true, false, 0));
}

// The receiver starts with an item in slot 7, which the sender has empty. After reading, slots 3
// and 8 are filled and slot 7 is cleared, so the form replaces the old set and does not add to it.
TEST_F(Equipments, BriefFormReplacesSlotBySlot) {
    std::unique_ptr<CItemInstance> robe = Make(3), sash = Make(8);
    ASSERT_TRUE(equipment->EquipNew(robe, false, -1, 0));
    ASSERT_TRUE(equipment->EquipNew(sash, false, -1, 0));
    // This set has no owner at all, so equipping and reading the brief form must work without one.
    CCreatureEquipments shown(nullptr, nullptr);
    std::unique_ptr<CItemInstance> old = Make(7);
    ASSERT_TRUE(shown.EquipNew(old, false, -1, 0));
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(equipment->SerializeBrief(&out));
    const Bytes bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    // A packet has a byte part and a bit part, and the reader needs both. Eight bytes of the bit
    // buffer are carried over, enough for 64 bits.
    auto in = ReadPacket(bytes, Bytes(out.GetBitBuffer(), out.GetBitBuffer() + 8), out.GetContentBits());
    ASSERT_TRUE(shown.SerializeBrief(in.get()));
    EXPECT_NE(shown.GetEquipment(3), nullptr);
    EXPECT_NE(shown.GetEquipment(8), nullptr);
    EXPECT_EQ(shown.GetEquipment(7), nullptr);
    shown.UnequipAll(true, false, 0);
}

// What equipping gives and unequipping takes back, over one item per slot
// carrying every kind of effect.
struct EquipmentEffects : Equipments {
    void SetUp() override {
        Equipments::SetUp();
        // Five lines in one row, counted in table order: PhyArmor, MAttr, Con, DodgeRate,
        // MaxHpRate. An item with two identified lines reaches only the first two, and the first
        // gives nothing because it is negative.
        auto colour = std::make_unique<SAttribAddtion>();
        colour->ID = 300;
        colour->m_Exprs[ATTRIB_PhyArmor] = ReleaseCompile("-3");   // ignored, uses line 1
        colour->m_Exprs[ATTRIB_MAttr] = ReleaseCompile("4");
        colour->m_Exprs[ATTRIB_Con] = ReleaseCompile("0");         // counts 1
        // This one is given in hundredths: 50 ends up as a DodgeRate of 0.5, whereas the 7 for
        // MaxHpRate stays 7.
        colour->m_Exprs[ATTRIB_DodgeRate] = ReleaseCompile("50");
        colour->m_Exprs[ATTRIB_MaxHpRate] = ReleaseCompile("7");
        system.AddAttrib(std::move(colour));
        auto gem = std::make_unique<SAttribAddtion>();
        gem->ID = 301;
        gem->m_Exprs[ATTRIB_Str] = ReleaseCompile("2");
        gem->m_Exprs[ATTRIB_MagicArmor3] = ReleaseCompile("6");
        system.AddAttrib(std::move(gem));
        auto smith = std::make_unique<SAttribAddtion>();
        smith->ID = 302;
        smith->m_Exprs[ATTRIB_HpRecover] = ReleaseCompile("9");
        system.AddAttrib(std::move(smith));
        GetItemSmithingSettings().ItemSmithing_PlusAttrib_Trump = {302, 302};
        GetItemSmithingSettings().ItemSmithing_PlusAttrib_Armor = {302, 302, 302};
        // The key of an action is the number of pieces worn, so there is one for two pieces and
        // one for three.
        suit.ID = 1;
        suit.m_Actions[2] = ReleaseCompileList("1");
        suit.m_Actions[3] = ReleaseCompileList("2");
        for (int32_t type = 1; type <= 10; ++type) {
            CItemClass& row = *Row(type);
            // The remainders 1, 2 and 0 send the MAttr line to Str, Dex and Wit in turn, so the
            // ten rows cover all three.
            row.m_Party = type % 3;
            row.m_pEquipPhyArmor = ReleaseCompile("10");
            row.m_pEquipElementArmor[2] = ReleaseCompile("3");
            row.m_pEquipDps = ReleaseCompile("0");   // nothing: only results above 0 count
            row.m_pEquipParry = ReleaseCompile("5");
            row.m_pEquipDamageAbsorb = ReleaseCompile("2");
            row.m_pEquipAction = ReleaseCompileList("1");
            if (type >= 3 && type <= 5) row.m_pSuit = &suit;
        }
    }
    void TearDown() override {
        // The base TearDown takes off whatever is still worn, so the suit links and smithing lists
        // are kept until it has finished.
        Equipments::TearDown();
        // The suit is a member of this fixture and dies with it; no row may keep pointing at it.
        for (int32_t type = 1; type <= 10; ++type) Row(type)->m_pSuit = nullptr;
        GetItemSmithingSettings().ItemSmithing_PlusAttrib_Trump.clear();
        GetItemSmithingSettings().ItemSmithing_PlusAttrib_Armor.clear();
    }
    // The remainders vary the mix from item to item. Type 4 gets four identified lines, smithing
    // level 0, one gem and talents 41 and 60; type 9 gets three lines, smithing level 1, two gems
    // and talents 40 and 60. Talent 60 comes with every item, so several worn items give the same
    // skill.
    std::unique_ptr<CItemInstance> Full(int32_t type) {
        std::unique_ptr<CItemInstance> item = Make(type);
        item->m_ColorAttrib = 300;
        item->m_IdentifiedLines = uint8_t(type % 6);
        item->m_SmithingLevel = uint8_t(type % 4);
        item->SetGemAttrib1(301);
        if (type % 2) item->SetGemAttrib2(301);
        item->m_TalentIds = {uint16_t(40 + type % 3), 60};
        item->m_TalentLevels = {2, 1};
        return item;
    }
    SItemSuit suit;
};

TEST_F(EquipmentEffects, EquipThenUnequipLeavesTheOwnerAsItWas) {
    owner.skills[60] = 3;   // a skill the owner has of its own
    const SItemOwnerAttribs before = owner.attribs;
    const std::map<int32_t, int32_t> skillsBefore = owner.skills;
    for (int32_t slot = 0; slot < CCreatureEquipments::SLOT_COUNT; ++slot) {
        SCOPED_TRACE(slot);
        // The type that fits each slot: slots 1 and 2 both take type 2, slots 3 to 8 take their
        // own number, slots 9 and 10 take rings of type 9, and slots 11 and 12 take type 10.
        const int32_t type = slot == 0 ? 1 : slot <= 2 ? 2 : slot <= 8 ? slot : slot <= 10 ? 9 : 10;
        std::unique_ptr<CItemInstance> item = Full(type);
        ASSERT_TRUE(equipment->EquipNew(item, false, slot, 0));
        EXPECT_NE(owner.attribs, before);
        // Types 1, 4 and 7 all bring skill 41, so later items may add a source to a skill that is
        // already there.
        EXPECT_EQ(owner.skills.count(40 + type % 3), 1u);
    }
    for (int32_t slot = CCreatureEquipments::SLOT_COUNT - 1; slot >= 0; --slot) ASSERT_TRUE(equipment->Unequip(slot, true, true, 0));
    EXPECT_EQ(owner.attribs, before);
    // A source count left here would mean a skill that was given more often than it was taken
    // back.
    EXPECT_EQ(owner.itemSkillSources.size(), 0u);
    // Equipping and unequipping one at a time, in any order, gives the same.
    for (int32_t slot : {5, 0, 12, 3, 9}) {
        // The shorter mapping is enough because slots 1 and 2 are not in this list.
        const int32_t type = slot == 0 ? 1 : slot <= 8 ? slot : slot <= 10 ? 9 : 10;
        std::unique_ptr<CItemInstance> item = Full(type);
        ASSERT_TRUE(equipment->EquipNew(item, false, slot, 0));
    }
    // The order differs from the one used for equipping, and slots 3 and 5 are two pieces of the
    // suit, so its action is also taken back between other items.
    for (int32_t slot : {3, 12, 5, 9, 0}) ASSERT_TRUE(equipment->Unequip(slot, true, false, 0));
    EXPECT_EQ(owner.attribs, before);
}

TEST_F(EquipmentEffects, AttributeRowAddsOnlyIdentifiedLinesInTableOrder) {
    std::unique_ptr<CItemInstance> item = Make(4);   // party 1: the main attribute is strength
    item->m_ColorAttrib = 300;
    item->m_IdentifiedLines = 2;
    // The row's other sources of attributes are removed so that the colour row alone decides the
    // result. The dps expression may stay, as its 0 adds nothing.
    Row(4)->m_pEquipPhyArmor.reset();
    Row(4)->m_pEquipElementArmor[2].reset();
    Row(4)->m_pEquipParry.reset();
    Row(4)->m_pEquipDamageAbsorb.reset();
    Row(4)->m_pSuit = nullptr;
    ASSERT_TRUE(equipment->EquipNew(item, false, -1, 0));
    SItemOwnerAttribs expected;
    expected.Str = 4;   // line 2; line 1 was negative and is skipped
    EXPECT_EQ(owner.attribs, expected);
    // The slot is emptied first because each case below expects attributes counted from zero.
    ASSERT_TRUE(equipment->Unequip(4, true, false, 0));
    struct Case {
        int32_t type, lines;
        SItemOwnerAttribs expected;
    };
    // Type 5 has party 2, so MAttr goes to Dex; type 3 has party 0, so it goes to Wit. Three lines
    // add Con, where the 0 counts as 1.
    SItemOwnerAttribs dex, wit, all;
    dex.Dex = 4;
    wit.Wit = 4;
    wit.Con = 1;
    all.Dex = 4;
    all.Con = 1;
    all.DodgeRate = 0.5f;
    all.MaxHpRate = 7;
    // 99 is far more than the five lines there are and simply applies them all.
    for (const Case& c : {Case{5, 2, dex}, Case{3, 3, wit}, Case{5, 99, all}}) {
        SCOPED_TRACE(c.type);
        CItemClass& row = *Row(c.type);
        row.m_pEquipPhyArmor.reset();
        row.m_pEquipElementArmor[2].reset();
        row.m_pEquipParry.reset();
        row.m_pEquipDamageAbsorb.reset();
        row.m_pSuit = nullptr;
        std::unique_ptr<CItemInstance> other = Make(c.type);
        other->m_ColorAttrib = 300;
        other->m_IdentifiedLines = uint8_t(c.lines);
        ASSERT_TRUE(equipment->EquipNew(other, false, -1, 0));
        EXPECT_EQ(owner.attribs, c.expected);
        ASSERT_TRUE(equipment->UnequipAll(true, false, 0));
    }
}

TEST_F(EquipmentEffects, SuitRunsOnlyTheActionForThePiecesWorn) {
    for (int32_t type : {3, 4, 5}) {
        std::unique_ptr<CItemInstance> item = Make(type);
        ASSERT_TRUE(equipment->EquipNew(item, false, -1, 0));
    }
    std::vector<std::pair<qv_base::QvExprList*, uint32_t>> suitRuns;
    // The equip action of each item is recorded in the same list, so only runs of the suit's two
    // lists are picked out, still in order.
    for (const auto& run : owner.actions)
        if (run.first == suit.m_Actions[2].get() || run.first == suit.m_Actions[3].get()) suitRuns.push_back(run);
    ASSERT_EQ(suitRuns.size(), 2u);   // one piece: no action; two: the two-piece one; three: the three-piece one
    EXPECT_EQ(suitRuns[0], std::make_pair(suit.m_Actions[2].get(), 0u));
    EXPECT_EQ(suitRuns[1], std::make_pair(suit.m_Actions[3].get(), 0u));
    // Emptied so that the last entry can only come from the unequip below.
    owner.actions.clear();
    ASSERT_TRUE(equipment->Unequip(4, true, false, 0));
    // Parameter 0 marks an action being given and 1 one being taken back. Going from three pieces
    // to two takes back the three-piece action.
    EXPECT_EQ(owner.actions.back(), std::make_pair(suit.m_Actions[3].get(), 1u));
    EXPECT_EQ(equipment->CountSuitItems(1), 2);
}

}  // namespace
