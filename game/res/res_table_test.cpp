/*
 * Checks how CGameResTable loads rows by number and by text key, and how the cell helpers split
 * and scale. Most cases write small csv files through ResFiles, load them into CTestTable and
 * compare the rows, the returned flag and the captured log. CTestTable overwrites its scalars and
 * appends to its list, which makes it visible when two lines have been read into one row.
 */
#include "res_table.h"

#include "qv_test_log.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

namespace {

struct STestRow {
    int32_t id = 0;
    int32_t value = 0;
    std::vector<std::string> list;
    int32_t reads = 0;
};

// Reads "Value" and appends "List"; refuses a "Value" of 99.
class CTestTable : public CGameResTable<STestRow> {
public:
    // The id and the read count change before the refusal, the value and the list after it. A
    // refused line therefore leaves value and list as they were.
    bool LoadLine(CResLine& line, STestRow* row, bool overlay) override {
        lastOverlay = overlay;
        row->id = line.Int("ID");
        ++row->reads;
        if (line.Int("Value") == 99) return line.Refuse("Value", "test value refused\n");
        row->value = line.Int("Value");
        // Appending without clearing is what lets the duplicate test see the pieces of both lines.
        for (std::string& piece : ResSplit(line.Text("List"), true)) row->list.push_back(piece);
        return true;
    }
    bool lastOverlay = false;
};

// Keys come from atoi: the empty cell, "0" and "abc" are skipped, and "12abc" becomes 12. With -7
// and 8 that leaves three rows out of six lines.
TEST(CGameResTable, KeysRowsByTheLeadingNumberOfTheIdCell) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    const std::string path = files.Write("ids.csv",
                                         "ID,Value\r\n"
                                         ",1\r\n"
                                         "0,2\r\n"
                                         "abc,3\r\n"
                                         "12abc,4\r\n"
                                         "-7,5\r\n"
                                         " 8,6\r\n");
    CTestTable table;
    ASSERT_TRUE(table.LoadResTable(path.c_str()));
    EXPECT_EQ(table.GetRowCount(), 3u);
    ASSERT_NE(table.Find(12), nullptr);
    EXPECT_EQ(table.Find(12)->value, 4);
    ASSERT_NE(table.Find(-7), nullptr);
    EXPECT_EQ(table.Find(-7)->value, 5);
    ASSERT_NE(table.Find(8), nullptr);
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.GetFileName(), path);
    EXPECT_EQ(log.Text(), "");   // skipped lines are silent
}

// One file without a title line serves both key modes, since the message names the column that was
// looked for, ID or STRID.
TEST(CGameResTable, RefusesMissingFileAndMissingTitle) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    const std::string noTitle = files.Write("no_title.csv", "Key,Value\r\n1,2\r\n");
    CTestTable table;
    EXPECT_FALSE(table.LoadResTable(noTitle.c_str()));
    EXPECT_TRUE(log.Contains("Res Table '" + noTitle + "': No 'ID' title line.\n"));
    const std::string missing = files.Path("missing.csv");
    EXPECT_FALSE(table.LoadResTable(missing.c_str()));
    EXPECT_TRUE(log.Contains("Res Table '" + missing + "': Cannot open.\n"));
    EXPECT_FALSE(table.LoadResTableByKey(noTitle.c_str()));
    EXPECT_TRUE(log.Contains("Res Table '" + noTitle + "': No 'STRID' title line.\n"));

    // The capture already holds "Cannot open" for this path from the earlier load. Without
    // clearing it, the check for a silent append would fail.
    log.Clear();
    EXPECT_FALSE(table.AppendResTable(missing.c_str()));   // silent
    EXPECT_EQ(log.Text(), "");
}

// The second line with ID 5 is read into the row made by the first: value goes from 1 to 2 and "c"
// joins "a" and "b". The duplicate is logged, yet the load still answers true.
TEST(CGameResTable, DuplicateIdKeepsLaterScalarsAndBothLists) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    const std::string path = files.Write("dup.csv",
                                         "ID,Value,List\r\n"
                                         "5,1,a;b\r\n"
                                         "5,2,c\r\n");
    CTestTable table;
    ASSERT_TRUE(table.LoadResTable(path.c_str()));
    const STestRow* row = table.Find(5);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->value, 2);
    EXPECT_EQ(row->list, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(log.Contains("Res Table '" + path + "': ID '5' dup.\n"));

    // A second load adds new ids and reads known ones into their rows.
    const std::string more = files.Write("more.csv", "ID,Value,List\r\n5,3,d\r\n6,4,\r\n");
    ASSERT_TRUE(table.LoadResTable(more.c_str()));
    EXPECT_EQ(table.Find(5)->value, 3);
    // Three pieces from the first file and "d" from the second make four.
    EXPECT_EQ(table.Find(5)->list.size(), 4u);
    EXPECT_NE(table.Find(6), nullptr);
}

// An overlay creates no rows. ID 1 is read into its existing row, while ID 2 is logged and
// skipped; only a refused line turns the result false, so this load still succeeds.
TEST(CGameResTable, OverlayReadsOnlyKnownRows) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    const std::string base = files.Write("base.csv", "ID,Value\r\n1,10\r\n");
    const std::string overlay = files.Write("overlay.csv", "ID,Value\r\n1,11\r\n2,20\r\n");
    CTestTable table;
    ASSERT_TRUE(table.LoadResTable(base.c_str()));
    ASSERT_TRUE(table.LoadResTable(overlay.c_str(), true));
    EXPECT_TRUE(table.lastOverlay);
    EXPECT_EQ(table.Find(1)->value, 11);
    EXPECT_EQ(table.Find(2), nullptr);
    EXPECT_TRUE(log.Contains("Res Table '" + overlay + "': ID lan text '2' not found.\n"));
    EXPECT_FALSE(log.Contains("dup"));
}

TEST(CGameResTable, RefusedLineIsReportedAndTheLoadGoesOn) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    const std::string path = files.Write("refuse.csv",
                                         "ID,Value\r\n"
                                         "1,1\r\n"
                                         "2,2\r\n"
                                         "3,3\r\n"
                                         "4,99\r\n"
                                         "5,5\r\n");
    CTestTable table;
    EXPECT_FALSE(table.LoadResTable(path.c_str()));
    for (int id : {1, 2, 3, 5}) EXPECT_NE(table.Find(id), nullptr) << id;
    EXPECT_EQ(table.Find(4), nullptr);
    // Three messages belong to one refusal: the reason and the place come from Refuse, and the
    // line with the id comes from Load.
    EXPECT_TRUE(log.Contains("test value refused\n"));
    EXPECT_TRUE(log.Contains("Res Table '" + path + "': line 4, column 'Value' refused: '99'\n"));
    EXPECT_TRUE(log.Contains("Res Table '" + path + "': Error, line = 4, id = '4'\n"));
}

// The title line is found at index 2, but no ID cell can be read by name, so "1,5" is skipped like
// a line with an empty ID. The load answers true with no rows.
TEST(CGameResTable, TitleBelowTheFirstLineFindsNoColumns) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    const std::string path = files.Write("late_title.csv",
                                         "note,here\r\n"
                                         "x,y\r\n"
                                         "ID,Value\r\n"
                                         "1,5\r\n");
    CTestTable table;
    ASSERT_TRUE(table.LoadResTable(path.c_str()));
    EXPECT_EQ(table.GetRowCount(), 0u);
}

// Overlay is passed as true on purpose: a normal overlay load would skip ID 2 as unknown, while
// append creates it. ID 1 is read into its old row without a message, and the table keeps the
// first file's name.
TEST(CGameResTable, AppendAddsRowsWithoutDuplicateChecks) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    const std::string first = files.Write("first.csv", "ID,Value\r\n1,1\r\n");
    const std::string second = files.Write("second.csv", "ID,Value\r\n1,2\r\n2,3\r\n");
    CTestTable table;
    ASSERT_TRUE(table.LoadResTable(first.c_str()));
    ASSERT_TRUE(table.AppendResTable(second.c_str(), true));
    EXPECT_EQ(table.Find(1)->value, 2);
    EXPECT_EQ(table.Find(2)->value, 3);
    EXPECT_EQ(table.GetFileName(), first);
    EXPECT_FALSE(log.Contains("dup"));
    EXPECT_FALSE(log.Contains("not found"));
}

// Text keys are case-sensitive, so "alpha" and "Alpha" are two rows. The line with an empty key is
// skipped, and the last line is read into the first "alpha" row, changing its value from 1 to 4.
TEST(CGameResTable, KeyLoadStoresTextKeysAsRead) {
    qv_test::ScopedLogCapture log;
    ResFiles files;
    const std::string path = files.Write("keys.csv",
                                         "STRID,Value\r\n"
                                         "alpha,1\r\n"
                                         ",2\r\n"
                                         "Alpha,3\r\n"
                                         "alpha,4\r\n");
    CTestTable table;
    ASSERT_TRUE(table.LoadResTableByKey(path.c_str()));
    EXPECT_EQ(table.GetRowCount(), 2u);
    EXPECT_EQ(table.FindByKey("alpha")->value, 4);
    EXPECT_EQ(table.FindByKey("Alpha")->value, 3);
    EXPECT_EQ(table.FindByKey("ALPHA"), nullptr);
    EXPECT_TRUE(log.Contains("Res Table '" + path + "': ID 'alpha' dup.\n"));
}

// With empty pieces kept, "5;;6" has a 0 in the middle, but a closing separator adds no piece.
// Empty text gives one 0 when empties are kept and no values when they are skipped.
TEST(ResCells, SplitAndScaleFollowTheTableRules) {
    EXPECT_EQ(ResSplitInt("5;;6", false), (std::vector<int32_t>{5, 0, 6}));
    EXPECT_EQ(ResSplitInt("5;6;", false), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(ResSplitInt("", false), (std::vector<int32_t>{0}));
    EXPECT_EQ(ResSplitInt("", true), (std::vector<int32_t>{}));
    EXPECT_EQ(ResSplitInt("10;x;3abc", true), (std::vector<int32_t>{10, 0, 3}));
    EXPECT_EQ(ResScalePosition(10), 200);
    // The product is -21.4; rounding down would give -22, so this pins truncation toward zero.
    EXPECT_EQ(ResScalePosition(-1.07), -21);
    // 2e9 times 20 is 4e10, beyond int32, and has to stop at the upper limit.
    EXPECT_EQ(ResScalePosition(2e9), INT32_MAX);
    EXPECT_EQ(ResTruncate(2.9), 2);
    EXPECT_EQ(ResTruncate(-1.5), -1);
}

}  // namespace
