/*
 * Checks table loading from real files: each test writes three small CSV files to a scratch
 * directory, loads them through a minimal concrete subclass, and inspects the lists, the index or
 * the captured log. The base tables load without error, so the refusal cases can add a single bad
 * row and expect the message for that row. The last test covers creation of the abstract class by
 * name.
 */
#include "gs_inherence.h"

#include "qv_object.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Supplies the functions the abstract class leaves open, so that a test can create one on the
// stack.
class TestInherence : public CGameSystemInherence {
public:
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// Id 10 appears in schools 0 and 3 on purpose, to show that an inherence is attached twice and
// indexed once.
const char* const SERIES =
    "ID,Name,DisplayLine,Icon,Readme,BelowParty\n"
    "10,Sword,1,i1,r1,0\n"
    "20,Palm,2,i2,r2,1\n"
    "10,Sword2,3,i3,r3,3\n";
// Row 300 names a series that does not exist and must be dropped; row 400 has no levels, so any
// level asked of it is outside.
const char* const INHERENCES =
    "ID,Name,DisplayColumn,MaxLevel,BelowSeriesID\n"
    "100,Edge,1,3,10\n"
    "200,Strike,2,2,20\n"
    "300,Lost,1,2,99\n"
    "400,None,1,0,20\n";
// Level 2 of inherence 100 has no row, and row 4 names the unknown inherence 999; neither may make
// the load fail.
const char* const LEVELS =
    "ID,InherenceID,Level,SkillID,NeedSeriesPoint,NeedInherence\n"
    "1,100,1,5001,0,\n"
    "2,100,3,5003,5,12;3\n"
    "3,200,2,6002,0,\n"
    "4,999,1,7,0,\n";

struct InherenceTest : testing::Test {
    qv_test::ScopedLogCapture log;
    qv_test::ScratchDir dir{"qv_inherence"};

    // A failed ASSERT leaves only this helper, not the test that called it.
    void Write(const char* series, const char* inherences, const char* levels) {
        std::filesystem::create_directories(dir.Path() / "table");
        ASSERT_TRUE(qv_test::WriteFile(dir / "table/inherence_series.csv", series));
        ASSERT_TRUE(qv_test::WriteFile(dir / "table/inherence.csv", inherences));
        ASSERT_TRUE(qv_test::WriteFile(dir / "table/inherence_level.csv", levels));
    }
};

TEST_F(InherenceTest, TablesGiveSkillsAndTheIndexPointsAtTheHigherSchool) {
    Write(SERIES, INHERENCES, LEVELS);
    TestInherence system;
    ASSERT_TRUE(system.LoadTables(dir.Path().string()));
    // Must be a reference: the index is compared below with the address of an element, which a
    // copy would not share.
    auto& lists = system.GetSeriesLists();
    ASSERT_EQ(lists.size(), 6u);
    ASSERT_EQ(lists[0].size(), 1u);
    ASSERT_EQ(lists[3].size(), 1u);
    EXPECT_EQ(lists[3][0].m_strName, "Sword2");
    EXPECT_EQ(lists[0][0].m_Inherences.size(), 1u);   // attached to both series of id 10
    EXPECT_EQ(lists[3][0].m_Inherences.size(), 1u);
    EXPECT_EQ(system.GetIndex().count(300), 0u);       // its series does not exist

    SInherenceIndex index;
    EXPECT_EQ(system.GetLevelSkill(100, 1, index), 5001);
    // School 3 is indexed after school 0 and replaces its entry.
    EXPECT_EQ(index.m_nSchool, 3);
    EXPECT_EQ(index.m_pSeries, &lists[3][0]);
    const SInherenceLevel& third = index.m_pInherence->m_Levels[2];
    EXPECT_EQ(third.m_nNeedInherenceId, 12);
    EXPECT_EQ(third.m_nNeedInherenceLevel, 3);
    EXPECT_EQ(third.m_nNeedSeriesPoint, 5);

    // Shared by the next calls, so their order matters: the four that are out of range or unknown
    // must leave it empty before level 2 fills it.
    SInherenceIndex untouched;
    EXPECT_EQ(system.GetLevelSkill(100, 0, untouched), 0);
    EXPECT_EQ(system.GetLevelSkill(100, 4, untouched), 0);
    EXPECT_EQ(system.GetLevelSkill(400, 1, untouched), 0);   // MaxLevel 0
    EXPECT_EQ(system.GetLevelSkill(555, 1, untouched), 0);
    EXPECT_EQ(untouched.m_pInherence, nullptr);
    EXPECT_EQ(system.GetLevelSkill(100, 2, untouched), 0);   // a level without a line: 0, output filled
    EXPECT_NE(untouched.m_pInherence, nullptr);
    EXPECT_EQ(GetInherenceSystem(), &system);
}

TEST_F(InherenceTest, InitRefusesBadRows) {
    struct Case {
        const char* what;
        std::string series, inherences, levels;
        const char* logged;
    };
    // Held as strings so that each case can append a row with +.
    const std::string s = SERIES, i = INHERENCES, l = LEVELS;
    // Each case spoils one table and names a word its log message must contain; the last replaces
    // the whole series table with one lacking the ID column.
    const Case cases[] = {
        {"BelowParty 6", s + "30,X,1,i,r,6\n", i, l, "BelowParty"},
        {"BelowParty -1", s + "30,X,1,i,r,-1\n", i, l, "BelowParty"},
        {"one number", s, i, l + "5,100,2,1,0,12\n", "NeedInherence"},
        {"not a number", s, i, l + "5,100,2,1,0,a;b\n", "NeedInherence"},
        {"negative MaxLevel", s, i + "500,N,1,-1,10\n", l, "MaxLevel"},
        {"level 0", s, i, l + "5,100,0,1,0,\n", "Level"},
        {"level above MaxLevel", s, i, l + "5,100,4,1,0,\n", "Level"},
        {"level for MaxLevel 0", s, i, l + "5,400,1,1,0,\n", "Level"},
        {"no ID title", "Name\nx\n", i, l, "cannot be loaded"},
    };
    for (const Case& c : cases) {
        Write(c.series.c_str(), c.inherences.c_str(), c.levels.c_str());
        // Drops the previous case's messages, which could otherwise satisfy this one's check.
        log.Clear();
        TestInherence system;
        EXPECT_FALSE(system.LoadTables(dir.Path().string())) << c.what;
        EXPECT_TRUE(log.Contains(c.logged)) << c.what << ": " << log.Text();
    }
}

TEST_F(InherenceTest, TheAbstractClassIsRefusedByName) {
    log.Clear();
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGameSystemInherence"), nullptr);
    EXPECT_TRUE(log.Contains("Cannot instanciate abstract class CGameSystemInherence."));
}

}  // namespace
