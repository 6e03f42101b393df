/*
 * Starts the item system on a small data folder written to disk and checks what Init loads, which
 * script it picks and what it logs on failure. The fixture writes one valid file for each table
 * but no script, so each test adds the script or breaks the file it is about. The smithing
 * settings and the installed system are process-wide, so the fixture resets them before and after.
 */
#include "gs_item_test_util.h"

#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

namespace {

// Nine entries satisfy the size checks for any maximum level up to 9, which covers the 8 and 7
// used below.
const char* const LUA_LISTS =
    "ItemSmithing_FailCounter_Add = {1,1,1,1,1,1,1,1,1}\n"
    "ItemSmithing_FailCounter_Clear = {1,1,1,1,1,1,1,1,1}\n"
    "ItemSmithing_PlusAttrib_Trump = {1,2,3,4,5,6,7,8,9}\n"
    "ItemSmithing_PlusAttrib_Armor = {1,2,3,4,5,6,7,8,9}\n";

// A minimal data folder the item system starts on.
struct ItemInit : testing::Test {
    void SetUp() override {
        GetItemSmithingSettings() = SItemSmithingSettings{};
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n"));
        ASSERT_TRUE(scripts.Init(&ini));
        Write("common/table/item.csv", "ID,m_Type\r\n100,1\r\n101,3\r\n102,3\r\n");
        Write("cn/language/item_desc.csv", "ID,Name\r\n100,Sword\r\n");
        Write("common/table/attrib.csv", "ID,FactorColor,pStr\r\n1,1,5\r\n");
        Write("common/table/compose.csv", "ID,Materials,MaterialNums\r\n1,101,2\r\n");
        std::string smithing = "ID,Rate\r\n";
        // One row for each level up to the default maximum of 9, which is the value Init hands to
        // the smithing check before the script is read.
        for (int level = 1; level <= 9; ++level) smithing += std::to_string(level) + ",50\r\n";
        Write("cn/table/item_smithing.csv", smithing);
        Write("common/table/itemegg.csv", "ID,GroupId,RewardType,Items,Rates\r\n1,1,2,5,100\r\n");
        Write("common/table/itemsuit.csv", "ID,Items\r\n1,101;102\r\n");
        Write("cn/language/itemsuit_desc.csv", "ID,Name\r\n1,Pair\r\n");
        Write("common/table/decompose.csv", "ID,Color,MinLevel,MaxLevel,Items,Rates\r\n1,1,1,10,101,0.5\r\n");
        // The order is that of SItemResDirs: language, local, common. The paths are joined by
        // plain concatenation, hence the trailing separators.
        system.SetResDirs({Dir() + "cn/language/", Dir() + "cn/", Dir() + "common/"});
        system.SetScriptMgr(&scripts);
        SetItemSystem(&system);
    }
    void TearDown() override {
        // Shut down while the script manager is still alive, since unloading the script goes
        // through it.
        system.Shutdown();
        SetItemSystem(nullptr);
        GetItemSmithingSettings() = SItemSmithingSettings{};
    }
    void Write(const std::string& name, const std::string& text) { qv_test::WriteFile(dir / name, text); }
    std::string Dir() const { return dir.Path().string() + "/"; }

    // Members are destroyed in reverse order: the system goes before the script manager, and the
    // folder goes last.
    qv_test::ScratchDir dir{"qv_game_gs_item_init"};
    qv_base::QvScriptMgr scripts;
    CGsItem system;
};

}  // namespace

TEST_F(ItemInit, StartsWithTheScriptOfTheCommonOrLocaleFolder) {
    Write("common/config/item.lua", std::string("ItemMaxSmithingLevel = 8\n") + LUA_LISTS);
    ASSERT_TRUE(system.Init());
    EXPECT_EQ(GetItemSmithingSettings().ItemMaxSmithingLevel, 8);
    EXPECT_EQ(system.FindItemClass(100)->Name, "Sword");
    EXPECT_NE(system.FindItemClass(101)->m_pSuit, nullptr);
    EXPECT_NE(system.GetItemScript(), nullptr);
    system.Shutdown();
    EXPECT_EQ(system.FindItemClass(100), nullptr);

    // Shutdown leaves the settings alone, so without this reset the second Init would start from
    // level 8 and lists already filled.
    GetItemSmithingSettings() = SItemSmithingSettings{};
    // Both scripts exist now, so reading 7 and not 8 proves that the locale's file is preferred.
    Write("cn/config/item.lua", std::string("ItemMaxSmithingLevel = 7\nItemSmithing_TrumpMaxLink = 'hand'\n") + LUA_LISTS);
    ASSERT_TRUE(system.Init());
    EXPECT_EQ(GetItemSmithingSettings().ItemMaxSmithingLevel, 7);
    EXPECT_EQ(GetItemSmithingSettings().ItemSmithing_TrumpMaxLink, "hand");
    // Element 0 of the attribute lists is level 1.
    EXPECT_EQ(GetItemSmithingSettings().GetPlusAttrib(true, 1), 1);
    EXPECT_EQ(GetItemSmithingSettings().GetPlusAttrib(false, 9), 9);
    EXPECT_EQ(GetItemSmithingSettings().GetPlusAttrib(false, 0), 0);
    EXPECT_EQ(GetItemSmithingSettings().GetPlusAttrib(false, 10), 0);
}

TEST_F(ItemInit, ShortListsFailWithTheFailCounterCheckFirst) {
    qv_test::ScopedLogCapture log;
    // The first list has 11 entries for 12 levels and the attribute lists have one each, so both
    // checks would fail; only the first may report. The smithing table with nine levels still
    // passes, because its check runs before the script raises the maximum to 12.
    Write("common/config/item.lua",
          "ItemMaxSmithingLevel = 12\n"
          "ItemSmithing_FailCounter_Add = {1,1,1,1,1,1,1,1,1,1,1}\n"
          "ItemSmithing_FailCounter_Clear = {1,1,1,1,1,1,1,1,1,1,1,1}\n"
          "ItemSmithing_PlusAttrib_Trump = {1}\nItemSmithing_PlusAttrib_Armor = {1}\n");
    EXPECT_FALSE(system.Init());
    EXPECT_TRUE(log.Contains("sizeof(ItemSmithing_FailCounter_Add"));
    EXPECT_FALSE(log.Contains("sizeof(ItemSmithing_PlusAttrib_Trump"));
}

TEST_F(ItemInit, EachStepReportsItsFailureAndShutdownIsSafe) {
    struct Case {
        const char* file;
        const char* text;
        const char* message;
    };
    // Each row spoils one step and leaves the earlier ones valid, so Init gets exactly that far:
    // for example two materials with one number, or a suit naming class 4242, which the item table
    // lacks. The last row writes an unrelated file, and Init fails there because the fixture has
    // no item.lua.
    const Case cases[] = {
        {"common/table/item.csv", "ID,Model\r\n5,a;b;c\r\n", "\xB3\xF5\xCA\xBC\xBB\xAF [Item] \xB1\xED\xB8\xF1\xB3\xF6\xB4\xED\n"},
        {"common/table/attrib.csv", "ID,FactorColor\r\n1,9\r\n", "[CGsItem::Init] Attrib Init Error!\n"},
        {"common/table/compose.csv", "ID,Materials,MaterialNums\r\n1,5;6,1\r\n", "[CGsItem::Init] ItemCompose Init Error!\n"},
        {"cn/table/item_smithing.csv", "ID,Rate\r\n1,50\r\n", "[CGsItem::Init] ItemSmithing Init Error!\n"},
        {"common/table/itemegg.csv", "ID,GroupId,RewardType,Items,Rates\r\n1,1,2,5,50\r\n",
         "[CGsItem::Init] ItemEggReward Init Error!\n"},
        {"common/table/itemsuit.csv", "ID,Items\r\n1,101;4242\r\n", "[CGsItem::Init] ItemSuit Init Error!\n"},
        {"common/table/decompose.csv", "ID,Items,Rates\r\n1,1;2,0.5\r\n", "[CGsItem::Init] ItemDecompose Init Error!\n"},
        {"common/config/missing.lua", "", "[CGsItem::Init] Load item.lua ERROR!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The framework prepares the fixture once per test, not per case. Calling it here rewrites
        // all the tables, so the file broken by the previous case is valid again.
        SetUp();
        Write(c.file, c.text);
        qv_test::ScopedLogCapture log;
        EXPECT_FALSE(system.Init());
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // Init stopped part way, so some managers exist and others were never made; Shutdown has
        // to cope with both.
        system.Shutdown();
        EXPECT_EQ(system.GetItemTable(), nullptr);
        EXPECT_EQ(system.GetDecomposeMgr(), nullptr);
        TearDown();
    }
}
