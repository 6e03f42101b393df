/*
 * Checks CGameCsvTable on small files written to a scratch directory: where the data starts, how
 * cells are read by title, what a failed or repeated load leaves behind, and how language tokens
 * are translated. The tests share a fixture that writes the files and drops the language tables
 * afterwards. Line numbers count from 0, so a title on line n puts the first data on n + 1.
 */
#include "game_csv_table.h"

#include "qv_test_files.h"
#include "qv_test_log.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct GameCsvTableTest : testing::Test {
    qv_test::ScopedLogCapture log;
    qv_test::ScratchDir dir{"qv_game_csv"};

    // Answers the full path so that a call can stand directly inside Load. A failed write is
    // reported but does not end the test, as EXPECT_TRUE is not fatal.
    std::string Write(const std::string& name, const std::string& text) {
        EXPECT_TRUE(qv_test::WriteFile(dir / name, text));
        return dir / name;
    }
    // Language tables live outside the fixture, so one added by a test would otherwise still
    // translate tokens in the next.
    void TearDown() override { ReleaseLanguageTables(); }
};

// The key column's cells of the data lines, as a user walks them.
std::vector<std::string> CsvTableKeys(CGameCsvTable& table) {
    std::vector<std::string> keys;
    for (int32_t line = table.GetFirstDataLine(); line < table.GetLineCount(); ++line) {
        keys.emplace_back(table.GetCell(line, table.GetKeyTitle().c_str()));
    }
    return keys;
}

TEST_F(GameCsvTableTest, DataStartsUnderTheLineHoldingTheKeyTitle) {
    struct Case {
        const char* name;
        const char* text;
        const char* key;
        int32_t titleLine;
        int32_t keyColumn;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"first line", "ID,Name,Cost\n1,a,10\n2,b,20\n", "ID", 0, 0, {"1", "2"}},
        {"title on line 3", "note,,\n,,\nName,ID,Cost\n7,a,5\n8,b,6\n", "ID", 2, 1, {"a", "b"}},
        {"key in a later column", "x,y,Key\n1,2,k1\n", "Key", 0, 2, {"k1"}},
        // The first matching cell, scanning line by line, wins even above the titles.
        {"key text in a note", "ID is the key,ID\nName,ID\n1,2\n", "ID", 0, 1, {"ID", "2"}},
        {"title line alone", "skip\nID,Name\n", "ID", 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGameCsvTable table;
        ASSERT_TRUE(table.Load(Write("t.csv", c.text), c.key, ""));
        EXPECT_EQ(table.GetFirstDataLine(), c.titleLine + 1);
        EXPECT_EQ(table.GetCsv().GetTitleLine(), c.titleLine);
        EXPECT_EQ(table.GetCsv().GetKeyColumn(), c.keyColumn);
        EXPECT_EQ(CsvTableKeys(table), c.keys);
        EXPECT_EQ(table.HasData(), !c.keys.empty());
        EXPECT_EQ(table.GetKeyTitle(), c.key);
        EXPECT_EQ(table.GetFileName(), dir / "t.csv");
    }
}

TEST_F(GameCsvTableTest, CellsAreReadByColumnTitle) {
    CGameCsvTable table;
    ASSERT_TRUE(table.Load(Write("t.csv", "comment\nID,Name,Cost\n1,sword,250\n2,,\n3,bow,-4\n4,x,99999999999\n"), "ID",
                           ""));
    const int32_t first = table.GetFirstDataLine();
    EXPECT_STREQ(table.GetCell(first, "Name"), "sword");
    EXPECT_EQ(table.GetInt(first, "Cost"), 250);
    EXPECT_STREQ(table.GetCell(first + 1, "Name"), "");   // an empty cell
    EXPECT_EQ(table.GetInt(first + 1, "Cost"), 0);
    EXPECT_EQ(table.GetInt(first + 2, "Cost"), -4);
    // The value exceeds 2147483647, so GetInt clamps it. The result is the same where long has 32
    // bits, since strtol then already stops at that bound.
    EXPECT_EQ(table.GetInt(first + 3, "Cost"), INT32_MAX);   // too large: the bound, not a wrap
    EXPECT_STREQ(table.GetCell(first, "Weight"), "");        // no such column
    // The line count is one past the last line; it and -1 are turned away before the csv is asked.
    EXPECT_STREQ(table.GetCell(table.GetLineCount(), "Name"), "");
    EXPECT_STREQ(table.GetCell(-1, "Name"), "");
    EXPECT_STREQ(table.GetCell(first, nullptr), "");
}

TEST_F(GameCsvTableTest, FailuresLeaveNoData) {
    CGameCsvTable table;
    // The good load comes first so that there are names to remember. Load clears the table and the
    // first data line before it opens the file, but sets file name, key title and category only at
    // its end, so the failures below change the former and not the latter.
    ASSERT_TRUE(table.Load(Write("good.csv", "ID,Name\n1,a\n"), "ID", "table"));
    struct Case {
        const char* name;
        std::string path;
        const char* key;
    };
    const Case cases[] = {
        {"missing file", dir / "missing.csv", "ID"},
        {"key title nowhere", Write("other.csv", "Key,Name\n1,a\n"), "ID"},
        {"key title only inside a cell", Write("part.csv", "IDs,Name\n1,a\n"), "ID"},
        {"empty file", Write("empty.csv", ""), "ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(table.Load(c.path, c.key, ""));
        EXPECT_EQ(table.GetFirstDataLine(), 0);
        EXPECT_FALSE(table.HasData());
        // What was remembered belongs to the last good load.
        EXPECT_EQ(table.GetFileName(), dir / "good.csv");
        EXPECT_EQ(table.GetCategory(), "table");
    }
}

// The first file has more lines and a column "Old" that the second lacks, so anything left over
// would show in the line count or in that column.
TEST_F(GameCsvTableTest, ASecondLoadReplacesTheFirstTable) {
    CGameCsvTable table;
    ASSERT_TRUE(table.Load(Write("a.csv", "x\nx\nID,Name,Old\n1,a,o\n2,b,o\n3,c,o\n"), "ID", "table"));
    ASSERT_TRUE(table.Load(Write("b.csv", "Key,Name\nk,z\n"), "Key", ""));
    EXPECT_EQ(table.GetFirstDataLine(), 1);
    EXPECT_EQ(table.GetLineCount(), 2);
    EXPECT_EQ(CsvTableKeys(table), std::vector<std::string>{"k"});
    EXPECT_STREQ(table.GetCell(1, "Name"), "z");
    EXPECT_STREQ(table.GetCell(1, "Old"), "");
    EXPECT_EQ(table.GetCategory(), "");
    EXPECT_EQ(table.GetFileName(), dir / "b.csv");
}

TEST_F(GameCsvTableTest, LanguageTokensAreTranslatedUnderTheCategory) {
    ASSERT_TRUE(AddLanguageTable(Write("lan.csv", "STRID,LAN\nNAME1,plain\ntable_NAME1,\xC3\xFB\xD7\xD6\n").c_str(),
                                 nullptr));
    const std::string text = "ID,Name\n1,$L:NAME1$\n";
    CGameCsvTable table;
    // With the category "table" the token's key NAME1 is looked up as "table_NAME1"; with an empty
    // one it is looked up as it stands. The prefix is handed over in Load, so the same text is
    // loaded again to change it.
    ASSERT_TRUE(table.Load(Write("t.csv", text), "ID", "table"));
    EXPECT_STREQ(table.GetCell(1, "Name"), "\xC3\xFB\xD7\xD6");
    ASSERT_TRUE(table.Load(Write("t.csv", text), "ID", ""));
    EXPECT_STREQ(table.GetCell(1, "Name"), "plain");
}

}  // namespace
