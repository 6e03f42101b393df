/*
 * Checks that the game logic answers from the rows of a loaded resource set and falls back to its
 * defaults after a release. The fixture writes six small files and passes their one folder as all
 * three directories, so each file is found whichever directory the loader uses for it. The tests
 * then ask the game logic's own functions, which reach the data through the installed lookups.
 */
#include "res_loader.h"

#include "game_creature.h"
#include "game_formula.h"
#include "object_ai.h"
#include "qv_event_test_util.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

namespace {

// Always allowed to level up, so only the experience table limits the level.
class CLeveller : public CGameCreature {
public:
    bool CanLevelUp(int32_t) const override { return true; }
};

// Loads a partial resource set (keep-going: the tables not written here fail
// and are reported) and checks that the game logic reads the loaded rows.
class ResLoaderLookupTest : public qv_test::EventSystemTest {
protected:
    void SetUp() override {
        EventSystemTest::SetUp();
        files.Write("message.csv", "STRID,LAN\r\nparty_qc,\xC7\xE0\xB3\xC7\r\n");
        // Level 3 has a negative exp to show that it reads as 0.
        files.Write("exp.csv", "ID,lev,exp,next_nimbus,next_gold\r\n1,1,50,7,0\r\n2,2,80,9,0\r\n3,3,-1,0,0\r\n");
        files.Write("god_exp.csv", "ID,lev,exp\r\n1,1,30\r\n");
        files.Write("table/data_itemsmith.csv",
                    "ID,DmgRate,DmgAbs,ArmorRate,ArmorAbs\r\n1,1.5,4,1.25,6\r\n");
        files.Write("table/model.csv", "ID,modelRadius\r\n12,2.5\r\n");
        files.Write("table/ai_cmd_info.csv", "ID,ExePri,QuePri,OnlyExec\r\n1,4,8,0\r\n2,9,4,0\r\n3,8,5,0\r\n4,1,10,1\r\n");
        SResLoadOptions options;
        options.bKeepGoing = true;
        // The load answers false because of the files not written. Without keep-going it would
        // stop at the missing message_script.csv, before any table.
        EXPECT_FALSE(LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options));
    }
    void TearDown() override {
        // Some tests have released already, so a second release must do no harm.
        ReleaseAllResTables();
        EventSystemTest::TearDown();
    }
    ResFiles files;
};

TEST_F(ResLoaderLookupTest, CreatureLevelsByTheLoadedExperienceTable) {
    ASSERT_NE(FindLevelExp(1), nullptr);
    EXPECT_EQ(FindLevelExp(1)->m_dwNextExp, 50u);
    EXPECT_EQ(FindLevelExp(2)->m_dwNextNimbus, 9u);
    EXPECT_EQ(FindLevelExp(3)->m_dwNextExp, 0u);   // a negative cell is no threshold
    EXPECT_EQ(FindLevelExp(4), nullptr);

    CLeveller creature;
    creature.GetAttr().Party = 1;
    creature.GetAttr().Level = 1;
    // 140 - 50 = 90 at level 2, then 90 - 80 = 10 at level 3, where the threshold 0 stops the
    // climb.
    creature.AddExp(140, true);   // 50 to level 2, 80 to level 3, then no threshold
    EXPECT_EQ(creature.GetAttr().Level, 3);
    EXPECT_EQ(creature.GetAttr().Exp, 10u);

    int32_t amount = 0;
    EXPECT_TRUE(FindGodLevelExp(1, &amount));
    EXPECT_EQ(amount, 30);
    EXPECT_FALSE(FindGodLevelExp(2, &amount));
}

TEST_F(ResLoaderLookupTest, TextsModelsAndSmithLevelsComeFromTheLoadedTables) {
    std::string name;
    GetPartyName(2, name);
    EXPECT_EQ(name, "\xC7\xE0\xB3\xC7");

    CLeveller creature;
    ASSERT_TRUE(creature.SetModel(12));
    EXPECT_EQ(creature.GetModelId(), 12);
    EXPECT_FLOAT_EQ(creature.GetModelRadius(), 2.5f);
    // Model 13 has no row, so it is refused.
    EXPECT_FALSE(creature.SetModel(13));

    EXPECT_FLOAT_EQ(GetSmithLevel(1).m_fDamageRate, 1.5f);
    EXPECT_EQ(GetSmithLevel(1).m_nArmorBonus, 6);
    EXPECT_FLOAT_EQ(GetSmithLevel(0).m_fArmorRate, 1.0f);
}

TEST_F(ResLoaderLookupTest, AiCommandPrioritiesComeFromTheLoadedTable) {
    // Runs before the priorities are read and needs the loaded table: the same call fails after
    // the release below.
    ASSERT_TRUE(CObjectAi::StaticInit(nullptr));
    EXPECT_EQ(CObjectAi::GetPriority(2).exePri, 9);
    EXPECT_EQ(CObjectAi::GetPriority(4).quePri, 10);
    EXPECT_TRUE(CObjectAi::GetPriority(4).onlyExec);
    ReleaseAllResTables();
    EXPECT_FALSE(CObjectAi::StaticInit(nullptr));
}

TEST_F(ResLoaderLookupTest, ReleaseUninstallsTheLookups) {
    ReleaseAllResTables();
    EXPECT_EQ(FindLevelExp(1), nullptr);
    int32_t amount = 0;
    EXPECT_FALSE(FindGodLevelExp(1, &amount));
    std::string name;
    GetPartyName(2, name);
    // With no text lookup the key itself comes back.
    EXPECT_EQ(name, "party_qc");
    // The loaded row had 1.5; 1.0 is the default.
    EXPECT_FLOAT_EQ(GetSmithLevel(1).m_fDamageRate, 1.0f);
    CLeveller creature;
    EXPECT_FALSE(creature.SetModel(12));
}

}  // namespace
