// The item tooltip over fixture items: golden dumps of the layouts and
// sections (testdata/tips; with QV_WRITE_TIP_DUMPS=<folder> set the test
// writes what it built there, for a reviewed copy over the goldens), the time
// rule, the worn item's level cap, the level preview putting everything back,
// and the refusals of bad item data.
#include "gs_item_clt.h"

#include "game_expression.h"
#include "game_formula.h"
#include "game_scene_test_util.h"
#include "game_user.h"
#include "gs_item_attrib.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_operator_clt.h"
#include "gs_item_suit.h"
#include "gs_release_expr.h"
#include "gs_skill_class.h"
#include "gs_skill_system.h"
#include "qv_command.h"
#include "qv_log.h"
#include "qv_smart_ptr.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvui_image.h"
#include "qvui_recording_image.h"
#include "qvui_richtext.h"
#include "qvui_richtext_dump.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t WEAPON = 3001;     // main trump, fully decorated
constexpr int32_t SUB_TRUMP = 3002;  // type 2
// The suit takes four ids in a row, ROBE to ROBE + 3, so 3102 to 3104 must stay free as well.
constexpr int32_t ROBE = 3101;       // suit pieces: types 3, 4, 5
constexpr int32_t ELEMENT_ARMOUR = 3201;
constexpr int32_t MIXED_ARMOUR = 3202;
constexpr int32_t PILL = 3301;       // used item with a cooldown
constexpr int32_t SMALL_PET = 3401;
constexpr int32_t DIAMOND = 3501;
constexpr int32_t RING = 3601;       // plain ring for the attribute rows
// A fixed server time, so that the gem expiries set relative to it give the same day count on
// every run.
constexpr uint32_t SERVER_NOW = 1700000000;

// The language the fixtures read: short ASCII texts, a few GBK ones.
const std::map<std::string, std::string>& Texts() {
    // Static, because Lookup hands out pointers into these strings and they must stay valid after
    // it returns. The placeholders of a format must match the arguments the tooltip code passes:
    // MSG_ARMOR_PHY_1, for one, takes a number and then a string.
    static const std::map<std::string, std::string> texts = {
        {"font_title", "title_face"}, {"font_s_18", "18"}, {"font_s_12", "12"},
        {"MSG_ITEM_LEVEL_IS", " L%d"}, {"MSG_ITEM_BINDED", "Bound"}, {"MSG_ITEM_BIND_PICK", "Binds on pick-up"},
        {"MSG_ITEM_PRICE", "Price"}, {"MSG_ITEM_PRICE_ALL", "Price of all"},
        {"MSG_ITEM_NIMBUS_IS", "Nimbus %u/%u"}, {"MSG_ITEM_MAX_UPDATE_LEV", "Max upgrade %d"},
        {"MSG_TRUMP_VALID_LEV", "Counts as upgrade %d"}, {"MSG_ITEM_HIT_IS", "Hit %d"},
        {"MSG_ARMOR_PHY_", "Armour %d"}, {"MSG_ARMOR_PHY_1", "+ %d armour %s"}, {"MSG_DMG_", "Damage %d-%d"},
        {"MSG_DMG_MAX_", " (max %d-%d)"}, {"MSG_PARRY_", "Parry %d"}, {"MSG_DMGABSORB_", "Absorb %d"},
        {"msg_str", "strength"}, {"msg_dex", "agility"}, {"msg_wit", "wits"}, {"msg_con", "body"},
        {"msg_dodge", "dodge"}, {"msg_chit", "critical"}, {"msg_parry", "parry"}, {"msg_hp_reg", "hp regen"},
        {"msg_hp", "hp"}, {"msg_armor", " armour"}, {"MSG_NV_", "(unidentified)"},
        {"msg_item_hint_max_begin", " [max "}, {"msg_item_hint_max_end", "]"},
        {"msg_phy", "physical"}, {"msg_fire", "\xBB\xF0"}, {"msg_wator", "water"}, {"msg_poison", "poison"},
        {"msg_light", "light"}, {"msg_fo", "spirit"}, {"party_fm", "Blade school"}, {"party_em", "Sword school"},
        {"MSG_SMITHING_BONUS", "Smithing +%d: "}, {"MSG_ITEM_GEMMY", "Gem: "},
        {"MSG_ITEM_GEMMY_VALID", " (%d days)"}, {"MSG_ITEM_GEMMY_VALID_1", " (expiring)"},
        {"MSG_NEED_USER_LEV", "Needs level %d"}, {"MSG_NEXT_UPLEV", "Next upgrade:"}, {"ITEM_SUIT", "Suit"},
        {"MSG_CD_6", "Cooldown %.1f s"}, {"MSG_CD_5", "Cooldown %d s"}, {"MSG_CDLEFT_2", "Ready in %d h %d min"},
        {"MSG_LOADTIME_5", "Loading %d s"}, {"MSG_RELEASE", "Instant"},
        {"msg_small_pet_lev", "Pet level "}, {"msg_small_pet_effect", "Effects: "},
        {"msg_small_pet_effect_none", "none"}, {"msg_small_pet_attr", "Attributes %u %u %u %u %u"},
        {"msg_diamond_hint_head", "Diamonds: "}, {"itemtype_maintrump", "Main trump"},
        {"itemtype_subtrump", "Sub trump"}, {"itemtype_clothing", "Robe"}, {"itemtype_glove", "Gloves"},
        {"itemtype_ring", "Ring"}, {"msg_bussiness_need_credit", "Shop requirement:"},
        {"msg_bussiness_need_guildcontribute", "Guild contribution %d"}, {"msg_movspeed", "speed"},
        {"msg_item_autotel_to", "Goes to %s"}, {"msg_item_telpos_to", "Goes to %s (%d, %d)"},
        {"msg_item_telpos_clicktomark", "Right-click to mark"},
    };
    return texts;
}
const char* Lookup(const char* key) {
    const auto it = Texts().find(key);
    // A key the map lacks gives null, so a test can also see how the tooltip does without a text.
    return it != Texts().end() ? it->second.c_str() : nullptr;
}

// The nimbus and gold of the next upgrade by effective level.
bool UpgradeCost(int32_t level, uint32_t* nimbus, uint32_t* gold) {
    *nimbus = uint32_t(level) * 100;
    *gold = uint32_t(level) * 1000;
    return true;
}

// Pictures by name, for the price line.
class NamedImages final : public ui::IUiImageFactory {
public:
    ui::IUiImage* CreateImage() override { return nullptr; }
    ui::IUiImage* LoadImage(const char* name) override {
        auto* image = new ui::QvUiRecordingImage(name);
        // The factory returns a raw pointer, so a reference is taken here on the caller's behalf.
        image->AddRef();
        return image;
    }
};

// Supplies what the tooltip asks of its surroundings with fixed answers, so the dumps do not
// depend on a clock or a map. Tests change the public fields to steer it: teleport and home set
// the destination names, and cooldown ends are set relative to now.
class CTipHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return now; }
    uint32_t GetServerTime() override { return SERVER_NOW; }
    ui::IUiImageFactory* GetImageFactory() override { return &images; }
    std::string GetTeleportDestName() override { return teleport; }
    std::string GetSceneReturnName(CGameCreature*) override { return home; }
    std::string GetAreaName(CGameCreature*, float, float) override { return "Willow Ford"; }
    CGameUser* user = nullptr;
    std::string teleport, home;
    uint32_t now = 500000;
    NamedImages images;
};

// Each test gets its own item classes in lender, a client item system registered in the world, and
// a level 50 user. Several hooks set here are process-wide, so whatever SetUp installs TearDown
// has to take out again, or the next test would call into a destroyed fixture.
struct ItemTipTest : game_test::SceneTest {
    void SetUp() override {
        SceneTest::SetUp();
        (void)GetGameExpression();   // item expressions run on the game's engine
        SetItemTextLookup(&Lookup);
        SetMessageTextLookup(&Lookup);
        SetItemSystem(&lender);
        SetItemUpgradeCostLookup(&UpgradeCost);
        // The smithing settings are shared by the whole process; this copy is what TearDown puts
        // back.
        smithing = GetItemSmithingSettings();
        // Smithing level 1 gives row 60 and level 2 row 61, both made in MakeTables.
        GetItemSmithingSettings().ItemSmithing_PlusAttrib_Trump = {60, 61};
        MakeTables();
        auto made = std::make_unique<CGsItemClt>();
        system = made.get();
        system->SetHost(&host);
        // The world takes ownership here, so the raw pointer was fetched before the move. The host
        // is set first because Init runs after it.
        ASSERT_NE(world.AddGameSystem("item", std::move(made)), nullptr);
        ASSERT_TRUE(system->Init(nullptr));
        user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        ASSERT_NE(user, nullptr);
        // Expressions that read Level get this value outside a preview, and the restore tests
        // compare against the same 50.
        user->GetAttr().Level = 50;
        user->GetAttr().Party = 1;
        user->EnterScene(scene, 2000.0f, 2000.0f, 0.0f);
        user->GetItems()->InitDefaultBags();
        host.user = user;
    }
    void TearDown() override {
        // Shut down while the host, the lender and the world it uses still exist; the base class,
        // first in SetUp, comes last here.
        system->Shutdown();
        SetItemSystem(nullptr);
        SetItemUpgradeCostLookup(nullptr);
        GetItemSmithingSettings() = smithing;
        SetItemTextLookup(nullptr);
        SetMessageTextLookup(nullptr);
        SceneTest::TearDown();
    }

    CItemClass* AddClass(int32_t id, int32_t type, const char* name) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_Party = 5;
        row->Name = name;
        // The lender owns the class; the returned pointer lets the caller fill in the fields that
        // differ from the defaults, such as the party, which is 5 unless changed.
        return lender.AddItemClass(std::move(row));
    }
    // An attribute row with the given column expressions (empty: absent).
    void AddAttrib(uint16_t id, std::initializer_list<std::pair<int32_t, const char*>> exprs) {
        auto row = std::make_unique<SAttribAddtion>();
        row->ID = id;
        // Slots that are not listed keep a null expression, which the tooltip skips without
        // counting it as a line.
        for (const auto& [slot, text] : exprs) row->m_Exprs[size_t(slot)] = ReleaseCompile(text);
        (void)lender.AddAttrib(std::move(row));
    }
    // Fills the lender with the classes and attribute rows that the tests refer to by id. Many
    // goldens and expected strings rest on these numbers, so a changed expression here means
    // checking them again.
    void MakeTables() {
        CItemClass* weapon = AddClass(WEAPON, 1, "Azure Blade");
        weapon->m_Party = 1;
        weapon->m_UseType = 1;
        weapon->m_ItemMaxLevel = 5;
        weapon->m_EquipNeedLevel = 10;
        // Level here is what the preview changes, so this armour and the damage below show a
        // different number at the maximum upgrade.
        weapon->m_pEquipPhyArmor = ReleaseCompile("Level");
        weapon->m_pEquipDps = ReleaseCompile("Level * 10");
        weapon->Desc = "A blade for tests";
        CItemClass* sub = AddClass(SUB_TRUMP, 2, "Spirit Bell");
        sub->m_UseType = 1;
        sub->m_ItemMaxLevel = 3;
        sub->m_pEquipParry = ReleaseCompile("Level");
        // Colour attribute: four present slots (strength, body, dodge, parry).
        AddAttrib(50, {{ATTRIB_Str, "3"}, {ATTRIB_Con, "Level"}, {ATTRIB_Dodge, "4"}, {ATTRIB_Parry, "5"}});
        // A slot giving 0 and one giving -1 between two plain ones.
        AddAttrib(51, {{ATTRIB_Str, "2"}, {ATTRIB_Dex, "0"}, {ATTRIB_Wit, "0 - 1"}, {ATTRIB_DodgeRate, "7"}});
        AddAttrib(60, {{ATTRIB_HpRecover, "3"}});
        AddAttrib(61, {{ATTRIB_HpRecover, "6"}, {ATTRIB_MaxHpRate, "2"}});
        // Rows 70 and 71 are the weapon's two gems. The second reads the viewer's level: 50 / 10
        // gives the 5 agility expected later.
        AddAttrib(70, {{ATTRIB_Str, "2"}});
        AddAttrib(71, {{ATTRIB_Dex, "Level / 10"}});
        for (int32_t i = 0; i < 3; ++i) {
            CItemClass* piece = AddClass(ROBE + i, 3 + i, i == 0 ? "Cloud Robe" : i == 1 ? "Cloud Gloves" : "Cloud Shoes");
            piece->m_UseType = 1;
        }
        AddClass(ROBE + 3, 6, "Cloud Cuffs")->m_UseType = 1;   // a fourth piece nobody wears
        suit.ID = 9;
        suit.Name = "Cloud Suit";
        suit.Items = {ROBE, ROBE + 1, ROBE + 2, ROBE + 3};
        // Actions are indexed by the number of pieces worn, hints from 0. For k = 3 the action
        // "AddStr(3)" is at 3 and the hint "strength +3" at 2.
        for (int32_t k = 1; k <= SUIT_MAX_ITEMS; ++k) {
            suit.m_Actions[size_t(k)] = ReleaseCompileList("AddStr(" + std::to_string(k) + ")");
            suit.m_Hints[size_t(k - 1)] = "strength +" + std::to_string(k);
        }
        // The lender returns const classes, but it is the fixture's own, so the cast only reaches
        // objects made here. The suit is a fixture member and stays at the same address for the
        // whole test.
        for (int32_t i = 0; i < 4; ++i) const_cast<CItemClass*>(lender.FindItemClass(ROBE + i))->m_pSuit = &suit;
        CItemClass* element = AddClass(ELEMENT_ARMOUR, 4, "Five Winds Gloves");
        element->m_UseType = 1;
        // Index 0 is left empty: the tooltip reads the five named elements from 1 to 5. Equal
        // values in all of them lead to the single shared line.
        for (size_t i = 1; i <= 5; ++i) element->m_pEquipElementArmor[i] = ReleaseCompile("10");
        CItemClass* mixed = AddClass(MIXED_ARMOUR, 4, "Fire Gloves");
        mixed->m_UseType = 1;
        // Only types 1 and 5 have a value; the three between count as 0 and must give no line.
        mixed->m_pEquipElementArmor[1] = ReleaseCompile("10");
        mixed->m_pEquipElementArmor[5] = ReleaseCompile("5");
        CItemClass* pill = AddClass(PILL, 70, "Healing Pill");
        pill->m_UseType = 2;
        pill->m_ReleaseParam.m_bHasLaunch = true;
        pill->m_ReleaseParam.m_bHasLoading = true;
        // Both times are in milliseconds: 3000 shows as "Loading 3 s" and 1500 as "Cooldown 1.5
        // s".
        pill->m_ReleaseParam.LoadingTime = ReleaseCompile("3000");
        pill->m_ReleaseParam.CDTime = ReleaseCompile("1500");
        AddClass(SMALL_PET, 50, "Fox Cub")->Desc = "A small fox";
        AddClass(DIAMOND, 61, "Diamond Pouch");
        AddClass(RING, 9, "Copper Ring")->m_UseType = 1;
        // The skill system is not part of the fixture, so it is emptied before effects 801 and 802
        // are added. The pet test relies on 999 not being among them.
        GetSkillSystem()->ClearClasses();
        GetSkillSystem()->CreateTables();
        for (int32_t id : {801, 802}) {
            auto effect = std::make_unique<CEffectClass>();
            effect->ID = id;
            effect->Name = id == 801 ? "Swift" : "Sturdy";
            ASSERT_NE(GetSkillSystem()->AddEffectClass(std::move(effect)), nullptr);
        }
    }

    std::unique_ptr<CItemInstance> Make(int32_t classId) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // After a failure the caller goes on with a null item.
        EXPECT_NE(item, nullptr) << classId;
        return item;
    }
    // The fully decorated weapon: level 20 at upgrade 2, a colour attribute
    // with two lines identified, smithing level 2, two gems.
    std::unique_ptr<CItemInstance> MakeWeapon() {
        std::unique_ptr<CItemInstance> item = Make(WEAPON);
        // The item level comes out as 20 + 2 - 1 = 21.
        item->m_Level = 20;
        item->m_UpgradeLevel = 2;
        item->m_Color = 2;
        item->m_ColorAttrib = 50;
        // Row 50 has four present slots and is read in display order: body, strength, dodge,
        // parry. With two identified, dodge and parry carry the "(unidentified)" marker.
        item->m_IdentifiedLines = 2;
        item->m_SmithingLevel = 2;
        item->m_Bind = 1;
        item->m_PracticeNimbus = 40;
        item->m_GemAttrib1 = 70;
        // The two expiries fall on either side of the 200 second limit: 150 seconds left gives "
        // (expiring)", and 262800 seconds left gives " (4 days)".
        item->m_GemExpire1 = SERVER_NOW + 150;
        item->m_GemAttrib2 = 71;
        item->m_GemExpire2 = SERVER_NOW + 3 * 86400 + 3600;
        return item;
    }
    // Each call builds into a new rich text, so two dumps can be compared without leftovers from
    // the first.
    std::string Tip(CItemInstance* item, const uint32_t* price = nullptr, bool hideSmithing = false) {
        ui::QvUiRichText text;
        system->BuildItemTip(text, user, item, price, nullptr, hideSmithing);
        return ui::DumpRichText(text);
    }
    // Compares with testdata/tips/<name>.txt.
    void ExpectGolden(const std::string& name, const std::string& dump) {
        // The dump is written before the comparison, so the new text is there even when the golden
        // differs or does not exist yet. The comparison still runs, so the test can fail while it
        // writes.
        if (const char* dir = std::getenv("QV_WRITE_TIP_DUMPS")) {
            // Binary, so that line ends and the double-byte texts reach the file unchanged.
            std::ofstream(std::filesystem::path(dir) / (name + ".txt"), std::ios::binary) << dump;
        }
        const std::filesystem::path golden = std::filesystem::path(QV_CLIENT_GS_ITEM_TESTDATA) / "tips" / (name + ".txt");
        EXPECT_EQ(dump, qv_test::ReadFileText(golden)) << "golden " << golden;
    }
    CItemInstance* Wear(std::unique_ptr<CItemInstance> item, int32_t slot) {
        // Taken before Equip, which receives the unique_ptr itself and may empty it. The returned
        // pointer is usable for as long as the item stays worn.
        CItemInstance* raw = item.get();
        EXPECT_TRUE(user->GetEquipments()->Equip(item, slot, false, 0)) << slot;
        return raw;
    }

    // Holds the classes and rows and creates the items, while system builds the tooltips. It is
    // also what GetItemSystem() hands to the tooltip code when that looks up a smithing row.
    CGsItem lender;
    CTipHost host;
    CGsItemClt* system = nullptr;
    CGameUser* user = nullptr;
    SItemSuit suit;
    SItemSmithingSettings smithing;
};

bool Contains(const std::string& dump, const std::string& part) { return dump.find(part) != std::string::npos; }

TEST_F(ItemTipTest, WeaponWithItsNextUpgradePreview) {
    std::unique_ptr<CItemInstance> weapon = MakeWeapon();
    // Passing a price adds the price line, so this golden covers it together with the gems, the
    // smithing bonus and the colour attribute.
    const uint32_t price = 1234567;
    ExpectGolden("weapon_preview", Tip(weapon.get(), &price));
}

TEST_F(ItemTipTest, SuitOfTenEntriesWithThreeWorn) {
    // Piece i has type 3 + i and goes to slot 3 + i. The suit's fourth piece is left off, so the
    // golden holds both worn and missing pieces.
    for (int32_t i = 0; i < 3; ++i) Wear(Make(ROBE + i), 3 + i);
    CItemInstance* robe = user->GetEquipments()->FindByClassId(ROBE);
    ASSERT_NE(robe, nullptr);
    ExpectGolden("suit_three_worn", Tip(robe));
}

TEST_F(ItemTipTest, AttributeRows) {
    std::unique_ptr<CItemInstance> ring = Make(RING);
    ring->m_Color = 3;
    ring->m_ColorAttrib = 50;
    ring->m_IdentifiedLines = 2;
    ExpectGolden("colour_attrib_two_identified", Tip(ring.get()));
    // Row 51 gives strength 2, agility 0, wits -1 and a dodge rate of 7. Agility shows as 1, wits
    // has no line but uses up index 3, and so with three identified the dodge rate is still
    // marked.
    ring->m_ColorAttrib = 51;
    ring->m_IdentifiedLines = 3;
    ExpectGolden("attrib_zero_and_negative", Tip(ring.get()));
}

TEST_F(ItemTipTest, ElementArmours) {
    std::unique_ptr<CItemInstance> equal = Make(ELEMENT_ARMOUR);
    // Five values of 10 make one line that names all five elements; the mixed gloves below get
    // separate lines of 10 and 5.
    ExpectGolden("element_armour_equal", Tip(equal.get()));
    std::unique_ptr<CItemInstance> mixed = Make(MIXED_ARMOUR);
    ExpectGolden("element_armour_mixed", Tip(mixed.get()));
}

TEST_F(ItemTipTest, HideSmithingShowsQuestionMarkAtLevelZero) {
    std::unique_ptr<CItemInstance> sub = Make(SUB_TRUMP);
    // The case depends on an item that has never been smithed, so a changed default should stop
    // the test here and not show up as a puzzling golden difference.
    ASSERT_EQ(sub->m_SmithingLevel, 0);
    ExpectGolden("hide_smithing", Tip(sub.get(), nullptr, true));
}

TEST_F(ItemTipTest, SmallPetsAndDiamondsReadOnlyWhatTheyCarry) {
    std::unique_ptr<CItemInstance> pet = Make(SMALL_PET);
    pet->m_Param.assign(19, 0);
    pet->m_Param[0] = 5;
    // The 7 sits in the second byte, with the lowest byte 0, so the dump shows which part of the
    // number is read as the level.
    pet->m_Param[1] = 7 << 8;
    for (int32_t i = 4; i <= 8; ++i) pet->m_Param[size_t(i)] = i * 10;
    pet->m_Param[9] = 801;
    pet->m_Param[12] = 802;
    pet->m_Param[13] = 999;   // no such effect
    std::string dumps = Tip(pet.get());
    // The same pet is shortened step by step. The sizes must keep falling, since growing the
    // vector again would fill it with zeros and not with the old values. The dumps are joined with
    // "--" lines into one golden.
    pet->m_Param.resize(18);   // kind 5 without its effects: the level line still shows
    dumps += "--\n" + Tip(pet.get());
    pet->m_Param.resize(2);    // not even a level
    dumps += "--\n" + Tip(pet.get());
    std::unique_ptr<CItemInstance> diamond = Make(DIAMOND);
    SBinParam bin;
    bin.m_Length = 4;
    bin.m_pData = std::make_unique<uint8_t[]>(4);
    // Little-endian: 0x39 + 0x30 * 256 = 57 + 12288 = 12345.
    const uint8_t value[4] = {0x39, 0x30, 0, 0};   // 12345
    std::copy(value, value + 4, bin.m_pData.get());
    diamond->m_BinParam.push_back(std::move(bin));
    dumps += "--\n" + Tip(diamond.get());
    // Only the stated length changes and the buffer still has four bytes, so the case tests that
    // the reader goes by m_Length.
    diamond->m_BinParam[0].m_Length = 3;   // too short: the title alone
    dumps += "--\n" + Tip(diamond.get());
    diamond->m_BinParam.clear();
    dumps += "--\n" + Tip(diamond.get());
    ExpectGolden("small_pet_and_diamond", dumps);
}

// The time rule in a used item's lines, and a gem's validity.
TEST_F(ItemTipTest, TimesOfAUsedItemAndGemValidity) {
    std::unique_ptr<CItemInstance> pill = Make(PILL);
    // 7200000 milliseconds after the host's tick are exactly 2 hours, hence "2 h 0 min".
    pill->m_CooldownEnd = host.now + 7200000;
    const std::string dump = Tip(pill.get());
    EXPECT_TRUE(Contains(dump, "L2: text \"Loading 3 s\"")) << dump;
    EXPECT_TRUE(Contains(dump, "L3: text \"Cooldown 1.5 s\"")) << dump;
    EXPECT_TRUE(Contains(dump, "L4: text \"Ready in 2 h 0 min\" font - size - color ffddcc11")) << dump;
    pill->m_CooldownEnd = host.now - 1;   // over: no line
    EXPECT_FALSE(Contains(Tip(pill.get()), "Ready in")) << dump;

    std::unique_ptr<CItemInstance> weapon = MakeWeapon();
    const std::string gems = Tip(weapon.get());
    // The two spaces before the bracket are expected: one ends the attribute line, where the empty
    // marker would stand, and the other starts the validity text.
    EXPECT_TRUE(Contains(gems, "\"Gem: + 2 strength  (expiring)\" font - size - color ff22dd22")) << gems;
    EXPECT_TRUE(Contains(gems, "\"Gem: + 5 agility  (4 days)\"")) << gems;
}

// Worn in a slot whose cap is below the item level, the item counts at the
// cap: the valid-level line shows and the hit comes from the cap.
TEST_F(ItemTipTest, WornItemCountsAtItsSlotCap) {
    std::unique_ptr<CItemInstance> made = MakeWeapon();
    made->m_UpgradeLevel = 4;   // item level 23
    CItemInstance* weapon = Wear(std::move(made), 0);
    // 21 lies below the item level of 23, and upgrade 2 is the one that gives 20 + 2 - 1 = 21. The
    // expected hits are five per level: 21 * 5 = 105 here, and 23 * 5 = 115 once the cap of 30 no
    // longer binds.
    user->GetEquipments()->SetSlotLevelCap(0, 21);
    const std::string dump = Tip(weapon);
    EXPECT_TRUE(Contains(dump, "\"Counts as upgrade 2\"")) << dump;
    EXPECT_TRUE(Contains(dump, "\"Hit 105\"")) << dump;
    user->GetEquipments()->SetSlotLevelCap(0, 30);
    const std::string uncapped = Tip(weapon);
    EXPECT_FALSE(Contains(uncapped, "Counts as upgrade")) << uncapped;
    EXPECT_TRUE(Contains(uncapped, "\"Hit 115\"")) << uncapped;
}

// Whatever the item, the previews put back the item's upgrade level, the
// viewer's level and every slot cap.
TEST_F(ItemTipTest, PreviewsLeaveItemViewerAndCapsAsTheyWere) {
    // A worn weapon is needed beside the loose ones: a loose item has no slot, so its preview
    // never touches a cap.
    CItemInstance* worn = Wear(MakeWeapon(), 0);
    user->GetEquipments()->SetSlotLevelCap(0, 21);
    for (int32_t i = 0; i < 3; ++i) Wear(Make(ROBE + i), 3 + i);
    std::vector<std::unique_ptr<CItemInstance>> loose;
    // One item of each main kind, so that a section which forgets to end its preview is found
    // whichever item brings it out.
    for (int32_t id : {WEAPON, SUB_TRUMP, ELEMENT_ARMOUR, MIXED_ARMOUR, PILL, SMALL_PET, DIAMOND, RING})
        loose.push_back(id == WEAPON ? MakeWeapon() : Make(id));
    std::vector<CItemInstance*> items = {worn, user->GetEquipments()->FindByClassId(ROBE)};
    for (const auto& item : loose) items.push_back(item.get());
    for (CItemInstance* item : items) {
        SCOPED_TRACE(item->m_ClassId);
        // Read anew for each item just before its tooltip is built, so a failure points at the
        // item named in the trace.
        const uint8_t upgrade = item->m_UpgradeLevel;
        std::array<uint8_t, CCreatureEquipments::SLOT_COUNT> caps{};
        for (int32_t s = 0; s < CCreatureEquipments::SLOT_COUNT; ++s) caps[size_t(s)] = user->GetEquipments()->GetSlotLevelCap(s);
        // An empty dump would make the checks below pass without a preview having run.
        EXPECT_FALSE(Tip(item).empty());
        EXPECT_EQ(item->m_UpgradeLevel, upgrade);
        EXPECT_EQ(user->GetAttr().Level, 50);
        for (int32_t s = 0; s < CCreatureEquipments::SLOT_COUNT; ++s)
            EXPECT_EQ(user->GetEquipments()->GetSlotLevelCap(s), caps[size_t(s)]) << "slot " << s;
    }
}

// The preview's record: a missing one is a logged refusal; a begun preview
// ends with everything as before, the slot cap included.
TEST_F(ItemTipTest, LevelPreviewRecord) {
    CItemInstance* weapon = Wear(MakeWeapon(), 0);
    user->GetEquipments()->SetSlotLevelCap(0, 21);
    // Refused before anything is changed: without a record there would be no way back to the old
    // levels.
    EXPECT_FALSE(CGsItemClt::BeginLevelPreview(nullptr, user, weapon, 0, 5));
    EXPECT_NE(logText.find("without a record"), std::string::npos) << logText;
    std::unique_ptr<SLevelPreview> none;
    // Both a holder without a record and a null holder are refused, even though the creature and
    // item are valid.
    EXPECT_FALSE(CGsItemClt::EndLevelPreview(&none, user, weapon, 0));
    EXPECT_FALSE(CGsItemClt::EndLevelPreview(nullptr, user, weapon, 0));
    std::unique_ptr<SLevelPreview> record;
    ASSERT_TRUE(CGsItemClt::BeginLevelPreview(&record, user, weapon, 0, 5));
    // Upgrade 5 on a level 20 item gives 20 + 5 - 1 = 24. The viewer's level and the slot cap both
    // move to it, the cap up from 21.
    EXPECT_EQ(weapon->m_UpgradeLevel, 5);
    EXPECT_EQ(user->GetAttr().Level, 24);
    EXPECT_EQ(user->GetEquipments()->GetSlotLevelCap(0), 24);
    ASSERT_TRUE(CGsItemClt::EndLevelPreview(&record, user, weapon, 0));
    // The emptied record marks the preview as over, so it could not be ended a second time.
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(weapon->m_UpgradeLevel, 2);
    EXPECT_EQ(user->GetAttr().Level, 50);
    EXPECT_EQ(user->GetEquipments()->GetSlotLevelCap(0), 21);
}

TEST_F(ItemTipTest, NullItemLeavesTheTextEmptyAndLongTextsAreCutAtAWholeCharacter) {
    ui::QvUiRichText text;
    // Two stale lines, so the test shows that a null item clears the text and does not merely add
    // nothing.
    text.Lines().resize(2);
    system->BuildItemTip(text, user, nullptr, nullptr, nullptr, false);
    EXPECT_TRUE(text.Lines().empty());
    // 4094 ASCII bytes then a double-byte character: 4095 bytes fit, so the
    // character is dropped whole.
    CItemClass* ring = const_cast<CItemClass*>(lender.FindItemClass(RING));
    ring->Desc = std::string(4094, 'a') + "\xBB\xF0";
    std::unique_ptr<CItemInstance> item = Make(RING);
    system->BuildItemTip(text, user, item.get(), nullptr, nullptr, false);
    ASSERT_FALSE(text.Lines().empty());
    // The description is the last line of this ring's tooltip, so the cut is read there.
    EXPECT_EQ(text.Lines().back().items.at(0).text, std::string(4094, 'a'));
    // The double-byte character needs bytes 3 and 4: a limit of 3 drops it whole and 4 keeps it.
    EXPECT_EQ(CutTipText("ab\xBB\xF0", 3), "ab");
    EXPECT_EQ(CutTipText("ab\xBB\xF0", 4), "ab\xBB\xF0");
}

}  // namespace

namespace {

// "item tip B R C" prints the dump of a bag cell's tooltip, line by line.
TEST_F(ItemTipTest, ConsoleCommandPrintsTheCellsTooltip) {
    std::unique_ptr<CItemInstance> weapon = MakeWeapon();
    // Built before the item goes into the bag, because AddItemAt is given the unique_ptr and the
    // test no longer relies on it afterwards.
    const std::string expected = Tip(weapon.get());
    ASSERT_TRUE(user->GetItems()->AddItemAt(weapon, 0, 1, 2, 0));
    qv_base::SmartPtr<qv_base::QvLog> out{new qv_base::QvLog("console")};
    // Declared after the log it listens to, so it is destroyed first.
    qv_test::ScopedLogRecorder printed{*out};
    auto run = [&](std::vector<std::string> words) {
        qv_base::QvCommandParams params;
        params.count = int32_t(words.size());
        // The parameters point into the words, which the lambda holds by value, so they stay valid
        // until the command returns.
        for (size_t i = 0; i < words.size(); ++i) params.params[i] = words[i].data();
        // Cleared before each command, so the returned text holds the output of that run alone.
        printed.Clear();
        EXPECT_TRUE(RunItemCommand(system, &params, out));
        return printed.Text();
    };
    EXPECT_EQ(run({"tip", "0", "1", "2"}), expected);
    EXPECT_EQ(run({"tip", "0", "5", "5"}), "item tip: no item at 0 5 5\n");
    // With the last coordinate missing, the command answers with its usage and does not look at a
    // cell.
    EXPECT_NE(run({"tip", "0", "1"}).find("| tip B R C"), std::string::npos);
}

}  // namespace

namespace {

// The lines of the other item kinds and of the shop row's requirement.
TEST_F(ItemTipTest, MountsTeleportsRequirementsAndActions) {
    CItemClass* horse = AddClass(3701, 52, "Swift Horse");
    // The class gives 60, and the expected line says 80 because the item also has smithing level
    // 2.
    horse->OtherParam = "60";
    AddClass(3702, 97, "Return Talisman");
    AddClass(3703, 95, "Home Scroll");
    AddClass(3704, 108, "Marking Stone");
    CItemClass* ring = const_cast<CItemClass*>(lender.FindItemClass(RING));
    // Set on the shared ring class, so any ring made later in this test has the two actions. The
    // class belongs to the fixture's lender, so other tests do not see the change.
    ring->m_pEquipAction = ReleaseCompileList("AddStr(5);AddCon(3)");
    std::unique_ptr<CItemInstance> item = Make(3701);
    item->m_SmithingLevel = 2;
    EXPECT_TRUE(Contains(Tip(item.get()), "L2: text \"+ 80% speed\"")) << Tip(item.get());
    item = Make(3702);
    // Checked before the host is given a destination: with no name to show, the line is left out.
    EXPECT_FALSE(Contains(Tip(item.get()), "Goes to"));
    host.teleport = "Stone Town";
    EXPECT_TRUE(Contains(Tip(item.get()), "\"Goes to Stone Town\"")) << Tip(item.get());
    item = Make(3703);
    host.home = "Willow Village";
    EXPECT_TRUE(Contains(Tip(item.get()), "\"Goes to Willow Village\"")) << Tip(item.get());
    item = Make(3704);
    EXPECT_TRUE(Contains(Tip(item.get()), "\"Right-click to mark\" font - size - color ffee9900")) << Tip(item.get());
    // The two numbers are the marked position. With them set, the line names the area from the
    // host's GetAreaName and the hint to mark goes away.
    item->m_Param = {10, 20};
    const std::string marked = Tip(item.get());
    EXPECT_TRUE(Contains(marked, "\"Goes to Willow Ford (")) << marked;
    EXPECT_FALSE(Contains(marked, "Right-click")) << marked;

    // A guild requirement the user does not meet, and an unknown force (no lines).
    item = Make(RING);
    SBusinessNeed need;
    // No such force is set up, so the credit level of 12 must add nothing, and the guild line
    // follows directly after the heading.
    need.m_ForceId = 999;
    need.m_CreditLevel = 12;
    need.m_GuildContribute = 100;
    ui::QvUiRichText text;
    system->BuildItemTip(text, user, item.get(), nullptr, &need, false);
    const std::string shop = ui::DumpRichText(text);
    EXPECT_TRUE(Contains(shop, "L2: text \"Shop requirement:\" font - size - color ffe01111\n"
                               "L3: text \"Guild contribution 100\" font - size - color ffe01111")) << shop;
    // The equip actions' text, one line per action (the words are the
    // language store's, absent here).
    EXPECT_TRUE(Contains(shop, "L5: text \"+ 5 ")) << shop;
    // The actions keep their order from the class: AddStr(5) on the line before, AddCon(3) here.
    EXPECT_TRUE(Contains(shop, "L6: text \"+ 3 ")) << shop;
}

}  // namespace

namespace {

// A use condition that does not hold refuses the use; the expression side
// writes its reason, which once went through a null pointer.
TEST_F(ItemTipTest, UnmetUseConditionRefusesTheUse) {
    CItemClass* pill = const_cast<CItemClass*>(lender.FindItemClass(PILL));
    // The user is level 50, so the condition is false. The item is put into a bag first, so that
    // its place is not the reason for the refusal.
    pill->m_pUseCondition.push_back(ReleaseCompile("Level > 60"));
    std::unique_ptr<CItemInstance> made = Make(PILL);
    CItemInstance* item = made.get();
    ASSERT_TRUE(user->GetItems()->AddItemAt(made, 0, 0, 0, 0));
    EXPECT_FALSE(system->GetOperator()->CanUseItem(item));
    // At 61 the first half of the new condition holds and the second, Level < 61, does not, so the
    // refusal now has to come from the right side of the &&.
    user->GetAttr().Level = 61;
    pill->m_pUseCondition.back() = ReleaseCompile("Level > 60 && Level < 61");
    EXPECT_FALSE(system->GetOperator()->CanUseItem(item));
}

}  // namespace
