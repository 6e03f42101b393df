/*
 * Checks the row store through a small table type whose rows hold a number and a name. The tests
 * load csv text from memory and look at the rows kept, the returned result and the logged
 * messages, for both data and language modes.
 */
#include "gs_release_res_table.h"

#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SRow {
    int32_t value = 0;
    std::string name;
};

// Reads "V" in mode 0 and "NAME" in the others; refuses a negative V.
class CTestTable final : public CReleaseResTable<SRow> {
public:
    using CReleaseResTable::CReleaseResTable;
    bool LoadLine(CReleaseResLine& line, SRow* row, int32_t mode) override {
        if (mode != 0) {
            row->name = line.Text("NAME");
            return true;
        }
        // A negative V gives the tests a simple way to produce a refused line.
        row->value = line.Int("V");
        return row->value >= 0;
    }
};

// The csv lives only for this call; the rows keep their own copies of what they read.
bool Read(CTestTable& table, const std::string& text, const char* name, int32_t mode, bool overlay) {
    qv_base::QvCsv csv;
    EXPECT_TRUE(csv.LoadFromText(text.c_str(), text.size()));
    return table.LoadCsv(csv, name, mode, overlay);
}

}  // namespace

TEST(CReleaseResTable, RefusedLineSkipsOrStopsByTheTable) {
    // Only id 2 is refused. The lines with id 0 and with an empty id are passed over silently and
    // do not affect the result.
    const std::string text = "ID,V\n1,5\n2,-1\n3,7\n0,9\n,4\n";
    struct Case {
        CTestTable::EBadLine badLine;
        std::vector<int32_t> ids;
    };
    // With Stop, id 3 is never reached, while id 1, read before the bad line, stays.
    const Case cases[] = {{CTestTable::EBadLine::Skip, {1, 3}}, {CTestTable::EBadLine::Stop, {1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badLine == CTestTable::EBadLine::Skip ? "skip" : "stop");
        qv_test::ScopedLogCapture log;
        CTestTable table(c.badLine);
        EXPECT_FALSE(Read(table, text, "t.csv", 0, false));
        std::vector<int32_t> ids;
        for (const auto& [id, row] : table.GetRows()) ids.push_back(id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(table.Find(2), nullptr);   // a refused new row is not kept
        EXPECT_TRUE(log.Contains("Res Table 't.csv': Error, line = 2, id = '2'\n"));
    }
}

TEST(CReleaseResTable, LanguageModeFillsOnlyKnownRowsAndOverlayKeepsTheName) {
    qv_test::ScopedLogCapture log;
    CTestTable table;
    // A duplicate id is logged but not refused: the second line fills the same row, so 6 replaces
    // 5.
    ASSERT_TRUE(Read(table, "ID,V\n1,5\n1,6\n", "data.csv", 0, false));
    EXPECT_TRUE(log.Contains("Res Table 'data.csv': ID '1' dup.\n"));
    EXPECT_EQ(table.Find(1)->value, 6);
    log.Clear();
    // The unknown id 4 is reported and skipped, yet the load still answers true.
    ASSERT_TRUE(Read(table, "ID,NAME\n1,one\n4,four\n", "lan.csv", 1, true));
    EXPECT_EQ(table.Find(1)->name, "one");
    EXPECT_EQ(table.Find(4), nullptr);
    EXPECT_TRUE(log.Contains("Res Table 'lan.csv': ID lan text '4' not found.\n"));
    EXPECT_FALSE(log.Contains("dup"));
    EXPECT_EQ(table.GetFileName(), "data.csv");
    // Without an "ID" title line nothing is read.
    EXPECT_FALSE(Read(table, "X,V\n1,5\n", "bad.csv", 0, false));
    EXPECT_TRUE(log.Contains("Res Table 'bad.csv': No 'ID' title line.\n"));
}
