/*
 * Loads small csv texts into the item tables and their managers and checks the rows kept, the rows
 * refused and the lookups built from them. A test first writes its file below the scratch
 * directory, then gives a table the file's path or a manager the directory. Refusals are checked
 * twice, by the false result and by the text in a log capture opened before the load. The suit
 * test also needs item classes in the fixture's system, because suits are resolved against the
 * item table.
 */
#include "gs_item_test_util.h"

#include "qv_test_files.h"
#include "qv_test_log.h"

namespace {

struct ItemTables : ItemSystemTest {
    // The name may carry a folder, as in table/attrib.csv. Writing the same name again replaces
    // the text, which the egg and suit tests use to load a second version with a new manager.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir / name;
        qv_test::WriteFile(path, text);
        return path;
    }
    // Ends in a slash so that a relative file name can be appended to it directly.
    std::string Dir() const { return dir.Path().string() + "/"; }
    qv_test::ScratchDir dir{"qv_game_gs_item"};
};

}  // namespace

TEST_F(ItemTables, ItemRowsModelsListsAndDescriptions) {
    qv_test::ScopedLogCapture log;
    const std::string items = Write("item.csv",
                                    "ID,m_Type,m_bCountable,m_InitCount,m_MaxCount,Model,Model_Blue,arrTrumpSkills,"
                                    "GemmyType,m_pUseCondition,ReleaseType,Name\r\n"
                                    "100,1,0,0,0,a;b,c,3;;5,3;;5,x>1&&y<2,1,ignored\r\n"
                                    "32767,70,1,5,20,,,,,,,\r\n");
    CGameResTableItem table;
    ASSERT_TRUE(table.LoadResTable(items.c_str()));
    const CItemClass* sword = table.Find(100);
    ASSERT_NE(sword, nullptr);
    // The cell "a;b" holds two names and the second argument picks between them. Model_Blue holds
    // the single name c, so asking it for a second one gives an empty text instead of falling back
    // to Model.
    EXPECT_EQ(sword->GetModel(0, false), "a");
    EXPECT_EQ(sword->GetModel(0, true), "b");
    EXPECT_EQ(sword->GetModel(1, true), "");
    // The same cell "3;;5" is read in two ways: this column skips the empty piece, while GemmyType
    // keeps it as 0, so positions there keep their meaning.
    EXPECT_EQ(sword->arrTrumpSkills, (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(sword->GemmyType, (std::vector<int32_t>{3, 0, 5}));
    EXPECT_EQ(sword->m_pUseCondition.size(), 2u);   // the empty piece is left out
    EXPECT_TRUE(sword->m_ReleaseParam.m_bHasLaunch);
    EXPECT_EQ(sword->Name, "");                      // names come from the description file only
    // 32767 is still a valid id; the next test has 40000 refused.
    ASSERT_NE(table.Find(32767), nullptr);

    const std::string desc = Write("item_desc.csv", "ID,Name,Desc\r\n100,Sword,Sharp\r\n555,Ghost,None\r\n");
    // With true the file is laid over the rows already loaded. Id 100 gets its texts, while 555
    // has no row, so it is logged and not added, and the load still succeeds.
    EXPECT_TRUE(table.LoadResTable(desc.c_str(), true));
    // The pointer was taken before the second load, so this also checks that the overlay changes
    // the row in place.
    EXPECT_EQ(sword->Name, "Sword");
    EXPECT_EQ(sword->Desc, "Sharp");
    EXPECT_EQ(table.Find(555), nullptr);
    EXPECT_TRUE(log.Contains("ID lan text '555' not found"));
}

// One broken rule per case: the load must return false and name the reason in the log.
TEST_F(ItemTables, BadRowsAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        const char* file;   // which table
        std::string text;
        const char* message;
    };
    // Bounds are tried from both sides where a column has two, such as colour -1 and 8. In "3;11"
    // the first piece is valid, so one bad piece is enough to refuse the row.
    const Case cases[] = {
        {"three model names", "item", "ID,Model\r\n5,a;b;c\r\n", "Too many names in column Model"},
        {"id 40000", "item", "ID\r\n40000\r\n", "Invalid item id"},
        {"init count 0", "item", "ID,m_bCountable,m_InitCount,m_MaxCount\r\n5,1,0,5\r\n", "Invalid stack counts"},
        {"max count 256", "item", "ID,m_bCountable,m_InitCount,m_MaxCount\r\n5,1,1,256\r\n", "Invalid stack counts"},
        {"max below init", "item", "ID,m_bCountable,m_InitCount,m_MaxCount\r\n5,1,5,4\r\n", "Invalid stack counts"},
        {"special 16", "item", "ID,Special\r\n5,16\r\n", "ReleaseParam Special Error!"},
        {"party 6", "attrib", "ID,FactorParty\r\n5,6\r\n", "Factor out of range"},
        {"party -1", "attrib", "ID,FactorParty\r\n5,-1\r\n", "Factor out of range"},
        {"type 11", "attrib", "ID,FactorType\r\n5,3;11\r\n", "Factor out of range"},
        {"subtype 20", "attrib", "ID,FactorSubType\r\n5,20\r\n", "Factor out of range"},
        {"colour 8", "attrib", "ID,FactorColor\r\n5,8\r\n", "Factor out of range"},
        {"colour -1", "attrib", "ID,FactorColor\r\n5,-1\r\n", "Factor out of range"},
        {"attrib id 65535", "attrib", "ID\r\n65535\r\n", "Invalid attribute id"},
        {"three materials two counts", "compose", "ID,Materials,MaterialNums\r\n5,1;2;3,1;1\r\n", "differ in count"},
        {"material count 0", "compose", "ID,Materials,MaterialNums\r\n5,1;2,1;0\r\n", "Material count 0 below 1"},
        {"smithing falling 2..1", "smithing", "ID,Falling_Min,Falling_Max\r\n1,2,1\r\n", "Invalid falling range"},
        {"smithing falling -1", "smithing", "ID,Falling_Min,Falling_Max\r\n1,-1,0\r\n", "Invalid falling range"},
        {"smithing falling to 256", "smithing", "ID,Falling_Min,Falling_Max\r\n1,0,256\r\n", "Invalid falling range"},
        {"smithing falling to the int limit", "smithing", "ID,Falling_Min,Falling_Max\r\n1,1,2147483647\r\n",
         "Invalid falling range"},
        {"decompose 2 items 1 rate", "decompose", "ID,Items,Rates\r\n1,1;2,0.5\r\n", "differ in count"},
        {"suit of one", "suit", "ID,Items\r\n1,100\r\n", "the suit items count is invalid"},
        {"suit of eleven", "suit", "ID,Items\r\n1,1;2;3;4;5;6;7;8;9;10;11\r\n", "the suit items count is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew in each round, so a message logged by an earlier case cannot satisfy this
        // one.
        qv_test::ScopedLogCapture log;
        const std::string path = Write("bad.csv", c.text);
        const std::string file = c.file;
        // Starts as true so that a case with an unknown table name fails the check below instead
        // of passing without a load.
        bool ok = true;
        if (file == "item") ok = CGameResTableItem().LoadResTable(path.c_str());
        else if (file == "attrib") ok = CGameResTableAttribAddtion().LoadResTable(path.c_str());
        else if (file == "compose") ok = CGameResTableItemCompose().LoadResTable(path.c_str());
        else if (file == "smithing") ok = CGameResTableItemSmithing().LoadResTable(path.c_str());
        else if (file == "decompose") ok = CGameResTableItemDecompose().LoadResTable(path.c_str());
        else if (file == "suit") ok = CGameResTableItemSuit().LoadResTable(path.c_str());
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_TRUE(log.Contains("Res Table '")) << log.Text();
    }
}

TEST_F(ItemTables, AttribFactorsFileTheRows) {
    Write("table/attrib.csv",
          "ID,ValueRate,FactorParty,FactorType,FactorSubType,FactorColor,pStr,pMaxHpRate\r\n"
          "1,1.5,5,,0,3,1,2\r\n"
          "2,1,1,0;3,2,4,,\r\n"
          "3,1,1,3;0,2,4,,\r\n");
    CItemAttribMgr mgr;
    ASSERT_TRUE(mgr.LoadResource(Dir()));
    // Row 1 is filed in many lists by pointer; this counts the lists that hold it.
    int32_t filed = 0;
    for (int32_t i = 0; i < ATTRIB_LIST_COUNT; ++i)
        for (const SAttribAddtion* row : mgr.GetList(i)) filed += row->ID == 1 ? 1 : 0;
    // Party 5, an empty type and subtype 0 each stand for every value, while colour 3 is a single
    // one: 6 parties * 11 types * 20 subtypes * 1 colour = 1320.
    EXPECT_EQ(filed, 1320);
    // Two of the row's expression columns are filled, pStr and pMaxHpRate.
    EXPECT_EQ(mgr.Find(1)->GetLineCount(), 2);
    // Leading 0: every type; 3 then 0: types 3 and 0 only.
    std::vector<const SAttribAddtion*> list;
    // The arguments are party, type, subtype and colour. Type 7 is matched by row 2, whose list
    // "0;3" starts with 0, but not by row 3 with "3;0".
    EXPECT_TRUE(mgr.GetAttribList(1, 7, 2, 4, list));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->ID, 2);
    // Type 3 fits both rows. The size is 2 and not 3 because the call replaces what the list held
    // before.
    EXPECT_TRUE(mgr.GetAttribList(1, 3, 2, 4, list));
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(ItemTables, ComposeSmithingDecompose) {
    Write("table/compose.csv",
          "ID,Materials,MaterialNums,ColorRate\r\n"
          "1,5;6,2;3,1;2;3;4;5;6;7;8;9\r\n"
          "2,0;6,0;3,0;2\r\n");
    CItemComposeMgr compose;
    ASSERT_TRUE(compose.LoadResource(Dir()));
    // The pieces are stored from index 1, so the seventh piece is at [7] and [0] stays 0.
    EXPECT_EQ(compose.Find(1)->ColorRate[7], 7.0);
    EXPECT_EQ(compose.Find(1)->ColorRate[0], 0.0);
    // A leading 0 empties the whole column: the 6 after it is dropped, and so is the 2 in
    // ColorRate. The count 0 in front is accepted here, unlike the "1;0" refused above.
    EXPECT_TRUE(compose.Find(2)->Materials.empty());
    EXPECT_EQ(compose.Find(2)->ColorRate[2], 0.0);

    std::string rows = "ID,Falling_Min,Falling_Max\r\n";
    // Level 5 is left out on purpose of the checks below: loading up to level 9 must fail on the
    // gap, while levels 1 to 4 are complete.
    for (int level : {1, 2, 3, 4, 6, 7, 8, 9}) rows += std::to_string(level) + ",0,0\r\n";
    Write("table/item_smithing.csv", rows);
    qv_test::ScopedLogCapture log;
    CItemSmithingMgr smithing;
    EXPECT_FALSE(smithing.LoadResource(Dir(), 9));
    EXPECT_TRUE(log.Contains("Init [ItemSmithing] Table Error!\n"));
    // The rows read stay available after the failed load.
    EXPECT_TRUE(smithing.CheckLevels(4));

    Write("table/decompose.csv", "ID,Color,MinLevel,MaxLevel,Items,Rates\r\n1,2,10,20,,\r\n2,2,21,30,7;8,0.5;1\r\n");
    CItemDecomposeMgr decompose;
    ASSERT_TRUE(decompose.LoadResource(Dir()));
    // The level comes first and the colour second, whatever order the name suggests. Level 15 lies
    // in row 1's range of 10 to 20.
    const SItemDecompose* row = decompose.FindByColorLevel(15, 2);
    ASSERT_NE(row, nullptr);
    // An empty cell gives one empty piece, which reads as 0, so Items and Rates still agree in
    // count.
    EXPECT_EQ(row->Items, std::vector<int32_t>{0});
    EXPECT_EQ(decompose.FindByColorLevel(25, 2)->ID, 2);
    EXPECT_EQ(decompose.FindByColorLevel(25, 3), nullptr);
}

TEST_F(ItemTables, EggGroupsAndSuits) {
    Write("table/itemegg.csv",
          "ID,GroupId,RewardType,Items,Rates,GreenRate\r\n"
          "1,7,1,100,60,50\r\n"
          "2,7,2,200,50,50\r\n"
          "3,8,2,1;2,49.5;50\r\n");
    CItemEggRewardMgr eggs;
    ASSERT_TRUE(eggs.LoadResource(Dir()));
    const SItemEggGroup* seven = eggs.Find(7);
    ASSERT_NE(seven, nullptr);
    // The rates 60 and 50 add up to 110 and are cut at 100, which leaves the second entry the span
    // from 60 to 100. Group 8 with 99.5 loads as well, whereas the 98 of group 9 below is refused.
    EXPECT_EQ(seven->m_RateSum, 100.0);
    EXPECT_EQ(seven->m_CumulativeRates, (std::vector<double>{60.0, 100.0}));
    // GreenRate 50 is a percentage and is stored as 0.5.
    EXPECT_EQ(seven->m_ColorRates[0], (std::vector<double>{0.5, 0.0}));   // kind 2 has no colour chances
    EXPECT_EQ(eggs.Find(0), nullptr);

    qv_test::ScopedLogCapture log;
    Write("table/itemegg.csv", "ID,GroupId,RewardType,Items,Rates\r\n1,9,1,1;2,40;58\r\n");
    CItemEggRewardMgr low;
    EXPECT_FALSE(low.LoadResource(Dir()));
    EXPECT_TRUE(log.Contains("(GroupID=9,Rate=98)"));
    // Both rows are bad in different ways. Finding both messages shows that reading goes on after
    // a refused row, and with no row left there is no group.
    Write("table/itemegg.csv", "ID,GroupId,RewardType,Items,Rates\r\n1,9,2,1;2;3,40;60\r\n1,9,5,1,100\r\n");
    CItemEggRewardMgr bad;
    EXPECT_FALSE(bad.LoadResource(Dir()));
    EXPECT_TRUE(log.Contains("[CGameResTableItemEgg::LoadLine] Param count != rate count\n"));
    EXPECT_TRUE(log.Contains("[CGameResTableItemEgg::LoadLine] Invalid magicEgg type\n"));
    EXPECT_EQ(bad.GetGroupCount(), 0u);

    // The classes must exist before the suits load, since an item id that is not found fails the
    // load, as 4242 does below.
    AddClass(100);
    AddClass(101);
    Write("table/itemsuit.csv",
          "ID,Items,AppearenceEffect,EffectLink,Action_2\r\n1,100;101,glow,root,a+1\r\n2,101;100,shine,,\r\n");
    Write("itemsuit_desc.csv", "ID,Name,Action2_hint\r\n1,Set,two pieces\r\n");
    CItemSuitMgr suits;
    ASSERT_TRUE(suits.LoadResource(Dir(), Dir(), *system.GetItemTable()));
    const SItemSuit* one = suits.Find(1);
    EXPECT_EQ(one->Name, "Set");
    // The hint columns count from 1 and the array from 0, so Action2_hint is at [1]. Action_2
    // keeps its number and is at [2].
    EXPECT_EQ(one->m_Hints[1], "two pieces");
    // The file has no column for women, so the value of AppearenceEffect is taken over.
    EXPECT_EQ(one->AppearenceEffect_Women, "glow");
    EXPECT_NE(one->m_Actions[2], nullptr);
    EXPECT_EQ(one->m_Actions[0], nullptr);
    EXPECT_EQ(system.FindItemClass(100)->m_pSuit, suits.Find(2));   // the suit visited last

    Write("table/itemsuit.csv", "ID,Items\r\n1,100;4242\r\n");
    CItemSuitMgr missing;
    EXPECT_FALSE(missing.LoadResource(Dir(), Dir(), *system.GetItemTable()));
    EXPECT_TRUE(log.Contains("[CItemSuitMgr::LoadResource] the suit item index [4242] NOT FOUND\n"));
}
