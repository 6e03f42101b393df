/*
 * Loads small dungeon tables and checks the rows that come out, the refusals and the log texts.
 * Most tests go through the fixture's Load, which writes a CSV below the fixed header, empties the
 * captured log and runs the dungeon system's own loader; the test then fetches a row by ID or
 * searches the log. Row pointers belong to the table, so a test looks its row up again after each
 * load. The last test calls the cell splitter and the position parser directly, without a table.
 */
#include "gs_dungeon_test_util.h"

#include "res_expr.h"

#include <gtest/gtest.h>

namespace {

using dungeon_test::DungeonTest;

// Cells are matched by position in these tests: nine commas after the name reach ActorEnterPos1,
// the eleventh column, and ten reach ActorEnterPos2. A column added in the middle shifts the rows
// below.
const char* const HEADER =
    "ID,Name,bOpen,bShow,Type,PvType,MaxCount,JoinLimit,ScriptFile,SceneId,ActorEnterPos1,ActorEnterPos2,"
    "ActorReturnPos,ActorRevivePos1,ActorRevivePos2,CreatureCountLimit,CreatureEnterContidion,EnterError1,EnterError2\r\n";

struct ClassTableTest : DungeonTest {
    // Loads a table of the header and the given rows; true when every row was valid.
    bool Load(const std::string& rows) {
        Write("common/table/dungeon.csv", std::string(HEADER) + rows);
        // Emptied just before loading, so that a message of an earlier load in the same test
        // cannot satisfy a Logged check.
        logText.clear();
        return dungeons.LoadDungeonTable();
    }
};

TEST_F(ClassTableTest, EveryColumnIsRead) {
    // An entry cell holds x, y and a direction: "150 250 4" becomes the point (150, 250, 0) with
    // direction 4. The position cells after it hold plain x, y and z.
    ASSERT_TRUE(Load("7,Arena,1,0,2,1,40,3,,12,100 200 3;150 250 4,5 6 1,7 8 9,30 40 0,50 60 0,5;8,a;b,no a,no b\r\n"))
        << logText;
    const CDungeonClass* row = dungeons.GetDungeonClass(7);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_strName, "Arena");
    EXPECT_TRUE(row->m_bOpen);
    EXPECT_FALSE(row->m_bShow);
    EXPECT_EQ(row->m_nType, 2);
    EXPECT_EQ(row->m_nPvType, 1);
    EXPECT_EQ(row->m_nMaxCount, 40);
    EXPECT_EQ(row->m_nJoinLimit, 3);
    EXPECT_EQ(row->m_nSceneId, 12);
    ASSERT_EQ(row->m_listEnterPos1.size(), 2u);
    EXPECT_EQ(row->m_listEnterPos1[1].x, 150.0f);
    EXPECT_EQ(row->m_listEnterPos1[1].y, 250.0f);
    EXPECT_EQ(row->m_listEnterPos1[1].z, 0.0f);
    EXPECT_EQ(row->m_listEnterDir1, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(row->m_listEnterDir2, (std::vector<int32_t>{1}));
    EXPECT_EQ(row->m_vActorReturnPos.z, 9.0f);
    EXPECT_EQ(row->m_vActorRevivePos1.x, 30.0f);
    EXPECT_EQ(row->m_vActorRevivePos2.y, 60.0f);
    EXPECT_EQ(row->m_nCreatureCountLimit[0], 5);
    EXPECT_EQ(row->m_nCreatureCountLimit[1], 8);
    EXPECT_EQ(row->m_listEnterConditions.size(), 2u);
    // The header names two error columns, yet the list has ten places; those without a column stay
    // empty, which is why index 2 gives an empty text and 10 is the first index outside.
    ASSERT_EQ(row->m_listEnterErrors.size(), 10u);
    EXPECT_EQ(row->GetEnterError(1), "no b");
    EXPECT_EQ(row->GetEnterError(2), "");
    EXPECT_EQ(row->GetEnterError(-1), "");
    EXPECT_EQ(row->GetEnterError(10), "");
}

TEST_F(ClassTableTest, CellFormsThatPassAndFail) {
    // A null log means that no message is looked for. The expected text tells which check refused
    // the row: a column name comes from reading that cell, while "Error, line" for the empty
    // faction 1 names no column, since an empty cell reads well and the row has no entry position.
    struct Case {
        const char* name;
        const char* row;
        bool ok;
        const char* log;
    } cases[] = {
        {"trailing separator", "1,a,,,,,,,,,100 200 3;,,,,,,,,\r\n", true, nullptr},
        {"doubled separator", "1,a,,,,,,,,,100 200 3;;150 250 4,,,,,,,,\r\n", false, "ActorEnterPos"},
        {"double blank", "1,a,,,,,,,,,100  200 3,,,,,,,,\r\n", false, "ActorEnterPos"},
        {"empty faction 1", "1,a,,,,,,,,,,1 2 3,,,,,,,\r\n", false, "Error, line"},
        {"empty faction 2", "1,a,,,,,,,,,1 2 3,,,,,,,,\r\n", true, nullptr},
        {"bad faction 2", "1,a,,,,,,,,,1 2 3,1 2,,,,,,,\r\n", false, "ActorEnterPos"},
        {"return of two", "1,a,,,,,,,,,1 2 3,,1 2,,,,,,\r\n", false, "ActorReturnPos"},
        {"revive 1 of four", "1,a,,,,,,,,,1 2 3,,,1 2 3 4,,,,,\r\n", false, "ActorRevivePos1"},
        {"revive 2 of one", "1,a,,,,,,,,,1 2 3,,,,1,,,,\r\n", false, "ActorRevivePos2"},
        {"one count limit", "1,a,,,,,,,,,1 2 3,,,,,5,,,\r\n", false, "CreatureCountLimit"},
        {"three count limits", "1,a,,,,,,,,,1 2 3,,,,,5;6;7,,,\r\n", false, "CreatureCountLimit"},
        {"script outside the data", "1,a,,,,,,,../x.lua,,1 2 3,,,,,,,,\r\n", false, "leaves the data folder"},
        {"absolute script", "1,a,,,,,,,/etc/x.lua,,1 2 3,,,,,,,,\r\n", false, "leaves the data folder"},
        {"missing script", "1,a,,,,,,,nothing/here.lua,,1 2 3,,,,,,,,\r\n", false,
         "[CDungeon::InitScript] Load script file [nothing/here.lua] FAILED"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure, as the cases share the same expectation lines.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.row), c.ok) << logText;
        if (c.log) {
            EXPECT_TRUE(Logged(c.log)) << logText;
        }
    }
}

// 70000 - 65536 = 4464 is what the row stores, but the lookup works with the uncut 70000, so 4464
// finds nothing.
TEST_F(ClassTableTest, TheIdIsCutTo16BitsButKeysTheRowWhole) {
    ASSERT_TRUE(Load("70000,Big,,,,,,,,,1 2 3,,,,,,,,\r\n"));
    const CDungeonClass* row = dungeons.GetDungeonClass(70000);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_nId, 4464);
    EXPECT_EQ(dungeons.GetDungeonClass(4464), nullptr);
}

TEST_F(ClassTableTest, AConditionThatDoesNotCompileFailsItsRow) {
    // Kept, a broken rule would vanish and the later ones would answer with
    // the wrong texts; the row fails instead, naming its ID and column.
    EXPECT_FALSE(Load("9,a,,,,,,,,,1 2 3,,,,,,(;;b,e1,e2\r\n"));
    EXPECT_TRUE(Logged("dungeon class 9: entry condition '(' does not compile")) << logText;
    EXPECT_TRUE(Logged("CreatureEnterContidion"));
}

TEST_F(ClassTableTest, ARepeatedIdIsReadIntoACleanRow) {
    // The first row fills the second faction's entry, a revive position and two conditions, which
    // the second row leaves blank or shortens, so a leftover of the first reading would show.
    ASSERT_TRUE(Load("5,first,,,,,,,,,1 2 3;4 5 6,7 8 9,,1 1 0,,,x;y,ex,ey\r\n"
                     "5,second,,,,,,,,,1 2 3,,,,,,z,ez,\r\n"));
    const CDungeonClass* row = dungeons.GetDungeonClass(5);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_strName, "second");
    EXPECT_EQ(row->m_listEnterPos1.size(), 1u);
    EXPECT_TRUE(row->m_listEnterPos2.empty());
    ASSERT_EQ(row->m_listEnterConditions.size(), 1u);   // no empty places of the first reading
    EXPECT_NE(row->m_listEnterConditions[0], nullptr);
    EXPECT_EQ(row->m_listEnterErrors.size(), 10u);
    EXPECT_EQ(row->GetEnterError(0), "ez");
    // The first row set this to 1. Reset keeps revive positions, so the zero shows that the
    // repeated reading clears more than Reset does.
    EXPECT_EQ(row->m_vActorRevivePos1.x, 0.0f);
    EXPECT_TRUE(Logged("dup"));
}

TEST_F(ClassTableTest, ResetKeepsTextsAndPositionsAndReleasesWhenAsked) {
    ASSERT_TRUE(Load("6,a,1,1,1,1,1,1,,1,1 2 3,,4 5 6,,,1;2,x,e,\r\n"));
    CDungeonClass* row = dungeons.GetDungeonClass(6);
    // The row stays in the table's hands; its contents are reset, not the entry that holds it.
    row->Reset(true);
    EXPECT_EQ(row->m_nId, 0);
    EXPECT_TRUE(row->m_strName.empty());
    EXPECT_TRUE(row->m_listEnterPos1.empty());
    EXPECT_TRUE(row->m_listEnterConditions.empty());
    EXPECT_EQ(row->m_listEnterErrors.size(), 10u);
    EXPECT_EQ(row->m_vActorReturnPos.z, 6.0f);
    EXPECT_EQ(row->m_pScript, nullptr);
    // With the entry positions gone the row no longer passes the final check, although its texts
    // and return position are still there.
    EXPECT_FALSE(CGameResTableDungeon::IsValidRow(*row));
}

TEST(DungeonCells, SplitKeepsInnerEmptyPiecesAndDropsATrailingOne) {
    EXPECT_EQ(SplitDungeonCell("a;b;", ';'), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitDungeonCell("a;;b", ';'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitDungeonCell(";a", ';'), (std::vector<std::string>{"", "a"}));
    EXPECT_TRUE(SplitDungeonCell("", ';').empty());
    std::vector<qv_base::QvVector3> points;
    std::vector<int32_t> directions;
    // The second entry has two numbers instead of three, so parsing stops there with one point
    // already stored.
    EXPECT_FALSE(ParseDungeonEnterPositions("1 2 3;1 2", points, directions));
    EXPECT_EQ(points.size(), 1u);   // the entries before the bad one stay
}

}  // namespace
