/*
 * Checks how tables are cut, searched, read as numbers, translated and turned into records, going
 * through the public interface alone. Tables come from fixture files, in-memory texts and
 * archives, and most grid checks compare the whole table with the row strings that Lines() builds.
 * The title line and key column are set by hand after a load, before the lookups that depend on
 * them. The loader test drives QvTableLoader through a small subclass whose hooks build, fill and
 * count records.
 */
#include "qv_table.h"

#include "qv_memory_archive.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

// Initialized before a test body runs, so FixturePath has to work without any setup done by a
// test.
const std::string CSV_DIR = qv_test::FixturePath("csv/");

// Every line as its cells joined by "|", a missing cell shown as "<>".
std::vector<std::string> Lines(const QvTable& table) {
    std::vector<std::string> out;
    for (int32_t line = 0; line < table.GetLineCount(); ++line) {
        std::string text;
        for (int32_t column = 0; column < table.GetColumnCount(); ++column) {
            if (column > 0) text += "|";
            int32_t probe = 0;
            // GetCell answers "" both for an empty cell and for a missing one, so the result of
            // GetInt is what tells them apart. The number it reads is ignored, and a cell that
            // holds words still counts as present.
            const bool present = table.GetInt(line, column, &probe);
            text += present ? table.GetCell(line, column) : "<>";
        }
        out.push_back(text);
    }
    return out;
}

TEST(QvTable, LoadsTheFixtureTable) {
    QvCsv csv;
    ASSERT_TRUE(csv.Load((CSV_DIR + "npc.csv").c_str()));
    EXPECT_EQ(csv.GetFileName(), CSV_DIR + "npc.csv");
    EXPECT_EQ(Lines(csv), (std::vector<std::string>{
                              "ID|Name|Level|Note",
                              "1001|Wang, the \"smith\"|12|plain",
                              "1002|Li|7|two\r\nlines",
                              "|<>|<>|<>",
                              "1003|\xD5\xC5|-3|<>",
                          }));
    EXPECT_EQ(csv.GetCell(3, 0), std::string(""));   // a blank line is one empty cell
    EXPECT_EQ(csv.GetCell(5, 0), nullptr);
    EXPECT_EQ(csv.GetCell(0, -1), nullptr);

    csv.m_iTitleLine = csv.FindLine("ID");
    EXPECT_STREQ(csv.GetCellByName(2, "Name"), "Li");
    EXPECT_STREQ(csv.GetCellByName(4, "Note"), "");
    EXPECT_STREQ(csv.GetCellByName(1, "Unknown"), "");
    EXPECT_STREQ(csv.GetCellByName(9, "Name"), "");
    EXPECT_STREQ(csv.GetCellByKey("1003", "Level"), "-3");
    EXPECT_STREQ(csv.GetCellByKey("9999", "Level"), "");
    EXPECT_EQ(csv.FindRow("1002").m_iLine, 2);
    EXPECT_FALSE(csv.FindRow("nope").IsValid());
    EXPECT_EQ(csv.FindLine("nowhere"), -1);
    EXPECT_EQ(csv.FindColumn("plain"), 3);

    int8_t i8 = 0;
    uint16_t u16 = 0;
    float f = 0;
    // Narrow reads keep the low bits instead of failing or clamping: 1001 is 0x3E9, its low byte
    // 0xE9 reads as -23, and -3 read as 16 unsigned bits gives 65533.
    EXPECT_TRUE(csv.GetInt8(1, 0, &i8));
    EXPECT_EQ(i8, int8_t(1001 & 0xFF));
    EXPECT_TRUE(csv.GetUInt16(4, 2, &u16));
    EXPECT_EQ(u16, uint16_t(-3));
    EXPECT_TRUE(csv.GetFloat(1, 2, &f));
    EXPECT_FLOAT_EQ(f, 12.0f);
    EXPECT_FALSE(csv.GetFloat(4, 3, &f));
}

// The key index: many rows (so the open-addressed slots collide and wrap),
// a repeated key answering its first line, empty and missing key cells, a
// key column moved after the first lookup, one out of the grid, and a reload.
TEST(QvTable, KeyLookupsOverManyRowsAndChangedKeyColumns) {
    std::string text = "key,value\n";
    for (int i = 0; i < 3000; ++i) text += "k" + std::to_string(i * 37) + "," + std::to_string(i) + "\n";
    text += "k37,repeated\n,blank key\nlonely\n";
    QvCsv csv;
    ASSERT_TRUE(csv.LoadFromText(text.c_str(), text.size()));
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(csv.FindRow(("k" + std::to_string(i * 37)).c_str()).m_iLine, i + 1) << i;
        // i * 37 + 1 is never a multiple of 37, so this key is absent for every i and the probe
        // has to end without a match.
        ASSERT_FALSE(csv.FindRow(("k" + std::to_string(i * 37 + 1)).c_str()).IsValid()) << i;
    }
    EXPECT_STREQ(csv.GetCellByKey("k37", "value"), "1");   // the first line with the key
    EXPECT_EQ(csv.FindRow("").m_iLine, 3002);             // an empty key cell is a key like any
    EXPECT_EQ(csv.FindRow("lonely").m_iLine, 3003);
    EXPECT_FALSE(csv.FindRow(nullptr).IsValid());
    // The index was built for column 0 by the lookups above. Moving the key column must make the
    // next lookup build a new one, or "k37" would still be found.
    csv.m_iKeyColumn = 1;
    EXPECT_EQ(csv.FindRow("repeated").m_iLine, 3001);
    EXPECT_FALSE(csv.FindRow("k37").IsValid());
    csv.m_iKeyColumn = 7;   // no such column: nothing is found
    EXPECT_FALSE(csv.FindRow("1").IsValid());
    // -1 is also the value the table holds while no key index exists, so it must not pass for a
    // column that is already indexed.
    csv.m_iKeyColumn = -1;
    EXPECT_FALSE(csv.FindRow("1").IsValid());
    const std::string other = "id,n\nx,1\n";
    // A load puts the key column back to 0, which is why "x" is found without setting it again,
    // and no key of the former text may answer.
    ASSERT_TRUE(csv.LoadFromText(other.c_str(), other.size()));
    EXPECT_EQ(csv.FindRow("x").m_iLine, 1);
    EXPECT_FALSE(csv.FindRow("k37").IsValid());
}

TEST(QvTable, CutsCellsByQuotesSeparatorsAndLineEnds) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // Two line-end characters in a row, in any mix of CR and LF, close a single line. So
    // "a\n\n\nb" has one blank line: the first pair ends "a" and the third newline ends an empty
    // line. A separator at the very end of the text widens the grid but leaves its cell missing,
    // while the same separator before a line end gives an empty cell. Quotes may open in the
    // middle of a cell and are dropped there.
    const Case cases[] = {
        {"", {}},
        {"a,b\nc\nd,e,f", {"a|b|<>", "c|<>|<>", "d|e|f"}},
        {"a,b\n", {"a|b"}},
        {"a,b,", {"a|b|<>"}},
        {"a,b,\n", {"a|b|"}},
        {"\"x,y\"\"z\"", {"x,y\"z"}},
        {"ab\"c,d\"ef,g", {"abc,def|g"}},
        {"\"multi\nline\",2\n3,4", {"multi\nline|2", "3|4"}},
        {"a\r\nb\n\rc\r\rd\n\ne", {"a", "b", "c", "d", "e"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\n\nb", {"a", "", "b"}},
        {"\"\"", {""}},
        {"\"open", {"open"}},
        {"\"\xD6\"\"", {"\xD6\""}},   // the quote after a lead byte is its second byte
        {"\"\xD6", {"\xD6"}},
        // Lines of other widths than the first, early and late.
        {"a\nb,c,d\ne,f", {"a|<>|<>", "b|c|d", "e|f|<>"}},
        {"a,b\nc,d\ne,f,g,h\ni", {"a|b|<>|<>", "c|d|<>|<>", "e|f|g|h", "i|<>|<>|<>"}},
        {"a,b,c\nd\ne,f,g\n", {"a|b|c", "d|<>|<>", "e|f|g"}},
        {"a,b\nc,d\ne,f,", {"a|b|<>", "c|d|<>", "e|f|<>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        QvCsv csv;
        ASSERT_TRUE(csv.LoadFromText(c.text, strlen(c.text)));
        EXPECT_EQ(Lines(csv), c.lines);
    }
}

// A grid of lines by the widest line's columns that could not be held is
// refused with an error instead of being allocated.
TEST(QvTable, RefusesAGridTooLargeToHold) {
    // The first line has 400001 cells and 400000 short lines follow, so about 1.2 MB of text asks
    // for a grid of some 160 billion cells.
    std::string text(400000, ',');
    for (int i = 0; i < 400000; ++i) text += "\na";
    QvCsv csv;
    EXPECT_FALSE(csv.LoadFromText(text.c_str(), text.size()));
    EXPECT_EQ(csv.GetLineCount(), 0);
    EXPECT_EQ(csv.GetColumnCount(), 0);
    EXPECT_EQ(csv.GetCell(0, 0), nullptr);
    // The refused load must leave the object fit for use, so the same table is loaded again.
    const std::string fine = "id,n\nx,1\n";
    ASSERT_TRUE(csv.LoadFromText(fine.c_str(), fine.size()));
    EXPECT_STREQ(csv.GetCellByKey("x", "n"), "1");
}

TEST(QvTable, MissingCellsOnShortLines) {
    QvCsv csv;
    ASSERT_TRUE(csv.Load((CSV_DIR + "short.csv").c_str()));
    EXPECT_EQ(csv.GetLineCount(), 3);
    EXPECT_EQ(csv.GetColumnCount(), 3);
    EXPECT_STREQ(csv.GetCell(1, 1), "");
    // A failed read leaves the caller's variable alone, so 7 has to survive.
    int32_t v = 7;
    EXPECT_FALSE(csv.GetInt(1, 1, &v));
    EXPECT_EQ(v, 7);
    // A load that fails drops the grid loaded before it instead of keeping the old lines.
    EXPECT_FALSE(csv.Load((CSV_DIR + "missing.csv").c_str()));
    EXPECT_EQ(csv.GetLineCount(), 0);
}

TEST(QvTable, TranslatedLoadsKeepTheirSeparator) {
    auto lookup = [](const char* key) -> const char* {
        // The answer holds a comma, quotes, a tab and a line break. All must end up inside one
        // cell, so translated text may not be cut again as table source.
        return std::string(key) == "GREET" ? "hello, \"world\"\tand\nmore" : nullptr;
    };
    QvTable table('\t');
    ASSERT_TRUE(table.Load((CSV_DIR + "tabbed.txt").c_str(), lookup, nullptr));
    EXPECT_EQ(Lines(table), (std::vector<std::string>{"ID|Name", "1|hello, \"world\"\tand\nmore", "2|x,y"}));
    // Without a lookup the token stays as written, and nothing of the translated load before it
    // remains.
    ASSERT_TRUE(table.Load((CSV_DIR + "tabbed.txt").c_str()));
    EXPECT_STREQ(table.GetCell(1, 1), "$L:GREET$");
}

// Cells that end in a stray lead byte, or hold one before a quote, must read
// the same with a lookup as without, translated or not.
TEST(QvTable, TranslatedLoadsKeepStrayLeadBytes) {
    auto lookup = [](const char* key) -> const char* { return std::string(key) == "K" ? "v\xEB" : nullptr; };
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // In the third case the translation itself ends in a lead byte, which must not swallow the
    // separator after it. In the fourth one key has no text, so the whole table stays plain,
    // including the key that could be translated. The literal "a\xEB" "b" is split because b is a
    // hex digit and would otherwise join the escape.
    const Case cases[] = {
        {"\xEB,x\n2,y\n", {"\xEB|x", "2|y"}},
        {"a\xEB\"\"b,x\n", {"a\xEB" "b|x"}},
        {"$L:K$,x\n\xEB\n3,z\n", {"v\xEB|x", "\xEB|<>", "3|z"}},
        {"$L:K$,$L:MISSING$\n\xEB,w\n", {"$L:K$|$L:MISSING$", "\xEB|w"}},
    };
    for (const Case& c : cases) {
        QvMemoryArchive archive(c.text, int32_t(strlen(c.text)));
        QvCsv csv;
        ASSERT_TRUE(csv.LoadFromArchive(&archive, lookup)) << c.text;
        EXPECT_EQ(Lines(csv), c.lines) << c.text;
    }
}

TEST(QvTable, LoadsFromAnArchive) {
    const char text[] = "k,v\n1,one\n";
    // The size leaves out the terminating NUL, which would otherwise be read as part of the text.
    QvMemoryArchive archive(text, int32_t(sizeof text - 1));
    QvCsv csv;
    ASSERT_TRUE(csv.LoadFromArchive(&archive));
    EXPECT_EQ(csv.GetFileName(), "arc");
    EXPECT_EQ(Lines(csv), (std::vector<std::string>{"k|v", "1|one"}));
}

TEST(QvTable, FormatsNumbers) {
    EXPECT_STREQ(qvIntToString(-42), "-42");
    struct Case {
        uint32_t value;
        size_t size;
        const char* text;
    };
    // The size counts the terminator: 1000 needs 6 bytes for "1,000", and with 4 only the
    // rightmost three characters, "000", remain. A size of 1 has room for the terminator alone.
    const Case cases[] = {
        {1000, 6, "1,000"}, {1000, 4, "000"}, {1234567, 20, "1,234,567"}, {0, 5, "0"},
        {999, 4, "999"},    {4294967295u, 32, "4,294,967,295"},            {12345, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char buffer[32];
        EXPECT_STREQ(qvFormatThousands(buffer, c.size, c.value), c.text);
    }
    EXPECT_STREQ(qvFormatThousands(nullptr, 10, 5), "");
}

struct Npc {
    int32_t id = 0;
    std::string name;
};

class NpcLoader final : public QvTableLoader {
public:
    // Once the base destructor runs, virtual calls no longer reach this class's DestroyRecord, so
    // the records have to be released here.
    ~NpcLoader() override { Clear(); }
    int32_t destroyed = 0;

protected:
    bool OnTableLoaded(QvTable& table) override {
        // The title need not be the first line. FindLine answers -1 when no cell reads "ID", and
        // the load is then refused.
        table.m_iTitleLine = table.FindLine("ID");
        return table.m_iTitleLine >= 0;
    }
    bool OnBegin() override { return true; }
    bool OnEnd() override { return true; }
    int32_t VaVudi(int32_t, QvTableRow row) override {
        const char* id = row.m_pTable->GetCell(row.m_iLine, 0);
        return id && *id ? 1 : -1;   // blank lines are skipped
    }
    int32_t VaVudiEnd(int32_t, void*) override { return 1; }
    void* CreateRecord() override { return new Npc; }
    void DestroyRecord(void* record) override {
        ++destroyed;
        delete static_cast<Npc*>(record);
    }
    int32_t OnCell(int32_t, const char* column, const char* cell, void* record) override {
        auto* npc = static_cast<Npc*>(record);
        if (std::string(column) == "ID") npc->id = atoi(cell);
        if (std::string(column) == "Name") npc->name = cell;
        return 1;
    }
};

TEST(QvTableLoader, LoadsRecordsByLineAndKey) {
    const std::string path = testing::TempDir() + "qvtable_loader.csv";
    // Binary mode keeps the newlines as single bytes. Written as CR LF pairs, the doubled newline
    // below would become two line ends and add a blank line.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("note\nID,Name\n7,first\n\n8,second\n7,again\n", f);
    fclose(f);
    NpcLoader loader;
    ASSERT_TRUE(loader.Load(path.c_str()));
    // Three records are created but the repeated key is not kept: the first record of key 7 stays,
    // and index 1 is the one of key 8.
    EXPECT_EQ(loader.GetRecordCount(), 2);
    EXPECT_EQ(static_cast<Npc*>(loader.FindRecord(7))->name, "first");
    EXPECT_EQ(static_cast<Npc*>(loader.GetRecord(1))->name, "second");
    EXPECT_EQ(loader.GetRecord(2), nullptr);
    EXPECT_EQ(loader.FindRecord(9), nullptr);
    EXPECT_EQ(loader.destroyed, 1);   // the second record of key 7
    EXPECT_FALSE(loader.Load((path + ".missing").c_str()));
    remove(path.c_str());
}

}  // namespace
