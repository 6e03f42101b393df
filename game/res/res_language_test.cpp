/*
 * Exercises the language store through its public functions, using small CSV files written for
 * each test and a captured log. The cases cover key prefixes and duplicates, the fallback for
 * missing keys, files that do not load, and marker translation in another table.
 */
#include "res_language.h"

#include "qv_test_log.h"
#include "res_test_util.h"

#include <gtest/gtest.h>

namespace {

class LanguageTest : public testing::Test {
protected:
    // The store and the switch are process-wide, so without this one test's texts would leak into
    // the next.
    void TearDown() override {
        ReleaseLanguageTables();
        ResShowMissingKeys() = false;
    }
    qv_test::ScopedLogCapture log;
    ResFiles files;
};

TEST_F(LanguageTest, CategoriesPrefixKeysAndTheFirstTextWins) {
    const std::string message = files.Write("message.csv", "STRID,LAN\r\nHELLO,\xC4\xE3\xBA\xC3\r\nTWICE,1\r\nTWICE,2\r\n");
    const std::string script = files.Write("message_script.csv", "STRID,LAN\r\nHELLO,other\r\n");
    // The EMPTY row stops before its LAN column, so an empty text is stored; looking it up gives
    // "" and not the fallback.
    const std::string ui = files.Write("message_ui.csv", "STRID,Note,LAN\r\nHELLO,x,ui text\r\nEMPTY,x\r\n");
    ASSERT_TRUE(AddLanguageTable(message.c_str(), nullptr));
    ASSERT_TRUE(AddLanguageTable(script.c_str(), nullptr));
    ASSERT_TRUE(AddLanguageTable(ui.c_str(), "ui"));
    EXPECT_STREQ(GetMessageText("HELLO"), "\xC4\xE3\xBA\xC3");
    EXPECT_STREQ(GetMessageText("ui_HELLO"), "ui text");
    EXPECT_STREQ(GetMessageText("TWICE"), "1");
    EXPECT_STREQ(GetMessageText("ui_EMPTY"), "");
    // A key repeated within one file is reported twice, once by the table under its plain key and
    // once by the store.
    EXPECT_TRUE(log.Contains("Res Table '" + message + "': ID 'TWICE' dup.\n"));
    EXPECT_TRUE(log.Contains("Lan '" + message + "' id TWICE dup.\n"));
    // HELLO repeats across two files, each read by its own agent, so it is the shared store that
    // notices.
    EXPECT_TRUE(log.Contains("Lan '" + script + "' id HELLO dup.\n"));
    EXPECT_FALSE(log.Contains("ui_HELLO dup"));
}

TEST_F(LanguageTest, MissingKeysYieldTheFallbackFixedAtTheFirstMiss) {
    ASSERT_TRUE(AddLanguageTable(files.Write("a.csv", "STRID,LAN\r\nsys_find_str_error,lost\r\nKey,v\r\n").c_str(),
                                 nullptr));
    EXPECT_STREQ(GetMessageText("key"), "lost");   // case matters
    EXPECT_STREQ(GetMessageText("nothing"), "lost");
    // Dropping the store also drops its remembered fallback, so the next part starts afresh.
    ReleaseLanguageTables();

    ASSERT_TRUE(AddLanguageTable(files.Write("b.csv", "STRID,LAN\r\nKey,v\r\n").c_str(), nullptr));
    EXPECT_STREQ(GetMessageText("nothing"), "ERROR");
    // Added after the first miss: the fallback stays.
    ASSERT_TRUE(AddLanguageTable(files.Write("c.csv", "STRID,LAN\r\nsys_find_str_error,late\r\n").c_str(), nullptr));
    EXPECT_STREQ(GetMessageText("nothing"), "ERROR");

    ResShowMissingKeys() = true;
    const char* key = "absent";
    // Compares pointers, not text: the switch returns the very key that was passed in.
    EXPECT_EQ(GetMessageText(key), key);
    EXPECT_STREQ(GetMessageText("Key"), "v");
    // Neither the misses nor the late fallback key wrote to the log.
    EXPECT_EQ(log.Text(), "");
}

TEST_F(LanguageTest, FailuresAndTheLateTitle) {
    EXPECT_FALSE(AddLanguageTable(files.Path("missing.csv").c_str(), nullptr));
    EXPECT_TRUE(log.Contains("Cannot open.\n"));
    EXPECT_FALSE(AddLanguageTable(files.Write("no_title.csv", "ID,LAN\r\n1,x\r\n").c_str(), nullptr));
    EXPECT_TRUE(log.Contains("No 'STRID' title line.\n"));
    // The title on the third line names no column: every line is skipped.
    ASSERT_TRUE(AddLanguageTable(files.Write("late.csv", "a,b\r\nc,d\r\nSTRID,LAN\r\nK,v\r\n").c_str(), nullptr));
    // The store exists but holds no K, so "ERROR" comes from its fallback; after the release
    // below, the same text comes from GetMessageText having no store.
    EXPECT_STREQ(GetMessageText("K"), "ERROR");
    ReleaseLanguageTables();
    EXPECT_STREQ(GetMessageText("K"), "ERROR");
}

TEST_F(LanguageTest, TranslatesTableMarkersThroughTheStore) {
    // The category makes the stored key "table_name_1", which the marker name_1 reaches because
    // Load is given "table" too. The comma in the text shows that a translated cell is not split
    // again.
    ASSERT_TRUE(AddLanguageTable(files.Write("message_table.csv", "STRID,LAN\r\nname_1,\"A, B\"\r\n").c_str(),
                                 "table"));
    qv_base::QvCsv csv;
    ASSERT_TRUE(csv.Load(files.Write("t.csv", "ID,Name\r\n1,$L:name_1$\r\n").c_str(), &GetMessageText, "table"));
    EXPECT_STREQ(csv.GetCellByName(1, "Name"), "A, B");
}

}  // namespace
