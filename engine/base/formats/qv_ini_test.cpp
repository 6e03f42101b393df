/*
 * Drives QvIni from outside: texts go in through a string, a file or an archive, and the results
 * are checked through getters, iteration, error texts and the text written back. Round-trip tests
 * write one document out and load that text into a second QvIni, so writer and reader are checked
 * against one another. The message constants must stay byte for byte the same as those in the
 * lexer, because refusals are matched against them. Tests that write to disk build paths from the
 * running test's name and clean up at the end of their body, which a failed ASSERT skips. One test
 * changes the current directory of the whole process, so the tests must not run as threads of one
 * process.
 */
#include "qv_ini.h"

#include "qv_file_ansi.h"
#include "qv_memory_archive.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

// Built during static initialisation, so FixturePath runs before main. File names are appended
// directly, which relies on the trailing slash.
const std::string DIR = qv_test::FixturePath("ini/");

// GBK texts of the reader's messages.
constexpr char SECTION_OPEN[] = "\xC7\xF8\xCE\xB4\xB9\xD8\xB1\xD5\xA1\xA3";
// Reported when anything but blanks or a comment follows the closing bracket on its line.
constexpr char SECTION_TRAIL[] =
    "\xC7\xF8\xB6\xA8\xD2\xE5\xB5\xC4\xBA\xF3\xB7\xBD\xB2\xBB\xC4\xDC\xB3\xF6\xCF\xD6\xC6\xE4\xCB\xFB\xD7\xD6\xB7\xFB"
    "\xA1\xA3";
// Reported when an item starts with a byte that is no name character. A single slash lands here,
// since it takes two to start a comment.
constexpr char BAD_NAME[] = "\xCF\xEE\xB0\xFC\xBA\xAC\xC1\xCB\xB4\xED\xCE\xF3\xB5\xC4\xD7\xD6\xB7\xFB\xA1\xA3";
// Reported when the text ends right after the key; any other byte in place of the equals sign
// gives EQUALS instead.
constexpr char NEED_EQUALS[] = "\xCF\xEE\xC3\xFB\xBA\xF3\xC3\xE6\xD3\xA6\xB8\xC3\xD3\xD0\xB5\xC8\xBA\xC5\xA1\xA3";
constexpr char EQUALS[] =
    "\xCF\xEE\xC3\xFB\xBA\xCD\xCF\xEE\xD6\xB5\xD6\xAE\xBC\xE4\xB1\xD8\xD0\xEB\xD3\xC3\xB5\xC8\xBA\xC5\xCF\xE0\xC1\xAC"
    "\xA1\xA3";
// Reported when the text ends after the equals sign. A line end alone does not trigger it:
// whitespace skipping crosses lines, so a value may stand on the next one.
constexpr char NEED_VALUE[] = "\xCF\xEE\xB1\xD8\xD0\xEB\xD3\xD0\xD6\xB5\xA1\xA3";
// Reported when the text ends inside a quoted value, and also when an unquoted word ends in a
// backslash with nothing after it.
constexpr char STRING_OPEN[] = "\xD7\xD6\xB7\xFB\xB4\xAE\xCE\xB4\xBD\xE1\xCA\xF8\xA1\xA3";
// Reported when the text ends after a minus sign. A minus followed by some other non-digit reads
// as 0 and does not come here.
constexpr char BAD_NUMBER[] = "\xCA\xFD\xD7\xD6\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3\xA1\xA3";
// Reported when the first byte of a value fits none of the value forms.
constexpr char BAD_VALUE[] = "\xD6\xB5\xB0\xFC\xBA\xAC\xC1\xCB\xB4\xED\xCE\xF3\xB5\xC4\xD7\xD6\xB7\xFB\xA1\xA3";
// Reported when the document refuses a parsed item because its section already holds that key.
constexpr char DUPLICATE[] = "\xCD\xAC\xD2\xBB\xC7\xF8\xC4\xDA\xB5\xC4\xCF\xEE\xC3\xFB\xD6\xD8\xB8\xB4\xA1\xA3";
// Reported when a value was read but more text follows on its line. Half-matching numbers end up
// here, because the number scan simply stops at the first byte it cannot use.
constexpr char ITEM_TRAIL[] =
    "\xCF\xEE\xB6\xA8\xD2\xE5\xB5\xC4\xBA\xF3\xB7\xBD\xB2\xBB\xC4\xDC\xB3\xF6\xCF\xD6\xC6\xE4\xCB\xFB\xD7\xD6\xB7\xFB"
    "\xA1\xA3";
// Not a parser message: it is the whole error text of a load whose file cannot be opened, with no
// position or excerpt.
constexpr char NOT_FOUND[] = "\xCE\xC4\xBC\xFE\xD5\xD2\xB2\xBB\xB5\xBD\xBB\xF2\xD5\xDF\xB4\xF2\xB2\xBB\xBF\xAA\xA1\xA3";

using qv_test::ReadFileText;
using qv_test::WriteFile;

// Must be called from a running test, as current_test_info() is null outside one. The test name in
// the path keeps two tests that pass the same short name apart.
std::string TempName(const char* name) {
    return testing::TempDir() + "qvini_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// "[section]" lines, then "key|type|value" per item.
std::string Dump(QvIni& ini) {
    std::string out;
    for (int32_t s = 0; s < ini.GetSectionCount(); ++s) {
        QvIniSection* section = ini.SectionAt(s);
        out += "[" + section->GetName() + "]\n";
        // NextItem takes no position, so the section itself holds the cursor; a second walk over
        // the same section inside this loop would disturb it.
        for (QvIniItem* item = section->FirstItem(); item; item = section->NextItem()) {
            out += item->GetName() + "|" + std::to_string(item->GetType()) + "|" + item->GetValue() + "\n";
        }
    }
    return out;
}

// The size test has to come first: with a text shorter than the tail the subtraction would wrap to
// a huge offset and compare would throw.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The expected dump holds item types as plain numbers, so renumbering the QV_INI constants breaks
// good.expect even when parsing is unchanged.
TEST(QvIni, LoadsTheFixtureDocument) {
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromFile((DIR + "good.ini").c_str())) << ini.GetErrorText();
    EXPECT_TRUE(ini.IsLoaded());
    EXPECT_EQ(Dump(ini), ReadFileText(DIR + "good.expect"));
    EXPECT_EQ(std::string(ini.GetName()), DIR + "good.ini");
}

// Compares whole error texts, position and excerpt included, whereas RefusesMalformedText looks at
// the closing message alone.
TEST(QvIni, ErrorTextsGiveLineColumnExcerptAndCaret) {
    for (const char* name : {"section_trail", "long_line", "no_section"}) {
        SCOPED_TRACE(name);
        const std::string path = DIR + name + ".ini";
        QvIni ini;
        EXPECT_FALSE(ini.LoadFromFile(path.c_str()));
        EXPECT_FALSE(ini.IsLoaded());
        std::string expected = ReadFileText(DIR + name + ".err");
        const std::string plain = std::string(name) + ".ini";
        // The .err fixtures hold the bare file name, but the error text carries the path given to
        // the load, so the name is swapped in first. A fixture without the name makes find return
        // npos, and replace then throws.
        expected.replace(expected.find(plain), plain.size(), path);
        EXPECT_EQ(std::string(ini.GetErrorText()), expected);
    }
}

TEST(QvIni, RefusesMalformedText) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Several cases show where scanning stops. "1e5" reads the integer 1 and fails at "e"; "0X1F"
    // reads 0 and fails at "X", because the hex prefix is matched in lower case. ".5" fails
    // earlier, as a dot starts no value. Reopening "[S]" continues section "s", so its second
    // "key" is a duplicate.
    const Case cases[] = {
        {"[abc", SECTION_OPEN},
        {"[   ", SECTION_OPEN},
        {"[net]x", SECTION_TRAIL},
        {"[s]\n\xD6\xD0 = 1", BAD_NAME},
        {"[s]\n/x = 1", BAD_NAME},
        {"[s]\nkey", NEED_EQUALS},
        {"[s]\nkey value", EQUALS},
        {"[s]\nkey =", NEED_VALUE},
        {"[s]\nkey = \"abc", STRING_OPEN},
        {"[s]\nkey = \"abc\\", STRING_OPEN},
        {"[s]\nkey = abc\\", STRING_OPEN},
        {"[s]\nkey = -", BAD_NUMBER},
        {"[s]\nkey = @x", BAD_VALUE},
        {"[s]\nkey = .5", BAD_VALUE},
        {"[s]\nkey = \xD6\xD0", BAD_VALUE},
        {"[s]\nkey = 1\nKEY = 2", DUPLICATE},
        {"[s]\nkey = 1\n[S]\nkey = 2", DUPLICATE},
        {"[s]\nkey = 0X1F", ITEM_TRAIL},
        {"[s]\nkey = 1e5", ITEM_TRAIL},
        {"[s]\nkey = 1.5f", ITEM_TRAIL},
        {"[s]\nkey = a b", ITEM_TRAIL},
        {"[s]\nkey = \"a\" b", ITEM_TRAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvIni ini;
        EXPECT_FALSE(ini.LoadFromString(c.text));
        // The message comes last in the error text, so matching the tail leaves name, position and
        // excerpt out of the comparison.
        EXPECT_TRUE(EndsWith(ini.GetErrorText(), c.message)) << ini.GetErrorText();
    }
}

TEST(QvIni, ReadsValueForms) {
    QvIni ini;
    // Numbers are built in 32 bits and wrap silently. "e" has nine hex digits, so the leading 1 is
    // shifted out and 0x23456789 remains; "m" is 2 to the power 32 and becomes 0. "d" and "f" have
    // no digits at all and keep the starting value 0. In "k" the backslash stops the semicolon
    // from starting a comment, and both bytes stay in the value.
    ASSERT_TRUE(ini.LoadFromString("[s]\n"
                                   "a = 12;c\n"
                                   "b = - 12\n"
                                   "c = 007\n"
                                   "d = 0x\n"
                                   "e = 0x123456789\n"
                                   "f = - ;c\n"
                                   "g = trueish\n"
                                   "h = false//c\n"
                                   "i = \"\"\n"
                                   "j = \"line\nbreak\"\n"
                                   "k = x\\;y\n"
                                   "l = \"a\\\"b\"\n"
                                   "m = 4294967296\n"))
        << ini.GetErrorText();
    struct Case {
        const char* key;
        int32_t type;
        const char* text;
    };
    // The texts are the normalised forms the parser stores, not the source spelling: "007" becomes
    // "7" and "- 12" becomes "-12". "trueish" is a string because the bool words must end at a
    // separator.
    const Case cases[] = {
        {"a", QV_INI_INT, "12"},         {"b", QV_INI_INT, "-12"},        {"c", QV_INI_INT, "7"},
        {"d", QV_INI_HEX, "0x0"},        {"e", QV_INI_HEX, "0x23456789"}, {"f", QV_INI_INT, "0"},
        {"g", QV_INI_STRING, "trueish"}, {"h", QV_INI_BOOL, "false"},     {"i", QV_INI_STRING, ""},
        {"j", QV_INI_STRING, "line\nbreak"}, {"k", QV_INI_STRING, "x\\;y"}, {"l", QV_INI_STRING, "a\"b"},
        {"m", QV_INI_INT, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.GetType("s", c.key), c.type);
        EXPECT_STREQ(ini.GetString("s", c.key), c.text);
    }
}

TEST(QvIni, SectionNamesKeepInnerSpaceAndDoubleByteCharacters) {
    QvIni ini;
    // The second byte of the double-byte character is "]" and does not end the name.
    ASSERT_TRUE(ini.LoadFromString("[ net work \t]\nx=1\n[\x81]]\ny=2\n[]\nz=3")) << ini.GetErrorText();
    ASSERT_EQ(ini.GetSectionCount(), 3);
    // Leading blanks are skipped before the name starts, and the parser remembers where the last
    // run of blanks began. A non-blank byte clears that mark, so the space inside "net work" stays
    // while the space and tab before the bracket are cut.
    EXPECT_EQ(ini.SectionAt(0)->GetName(), "net work");
    EXPECT_EQ(ini.SectionAt(1)->GetName(), "\x81]");
    EXPECT_EQ(ini.SectionAt(2)->GetName(), "");
    // Section and key lookups ignore case.
    EXPECT_EQ(ini.GetType("NET WORK", "X"), QV_INI_INT);
}

TEST(QvIni, TypedGettersConvertByType) {
    QvIni ini;
    // "True" is stored as a string, since the parser matches the bool words in lower case; the
    // bool getter still accepts it below.
    ASSERT_TRUE(ini.LoadFromString("[s]\nb = true\ni = -7\nh = 0x1f\nf = -2.75\nt = True\ny = yes\nq = \"1\"\n"
                                   "n = \"12abc\"\nsp = \" +12\"\nbig = 2147483647.5\nhuge = 0xFFFFFFFF"));
    struct Case {
        const char* key;
        bool b;
        int32_t i;
        uint32_t dw;
        float f;
    };
    // Floats are cut towards zero for the integer getters, so -2.75 gives -2. "big" is already
    // rounded to 2147483648 when parsed into a float: the int getter yields the int32 maximum,
    // while the DWord getter can hold the value. " +12" converts as a number yet reads as false.
    const Case cases[] = {
        {"b", true, 1, 1, 1.0f},        {"i", true, -7, uint32_t(-7), -7.0f}, {"h", true, 31, 31, 31.0f},
        {"f", true, -2, uint32_t(-2), -2.75f}, {"q", true, 1, 1, 1.0f},     {"sp", false, 12, 12, 12.0f},
        {"big", true, 2147483647, 2147483648u, 2147483648.0f},
        {"huge", true, -1, 0xFFFFFFFFu, 4294967295.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts as the opposite of the expected value, so a getter that returns true without
        // writing its output is caught. The 99s below serve the same purpose.
        bool b = !c.b;
        int32_t i = 99;
        uint32_t dw = 99;
        float f = 99;
        EXPECT_TRUE(ini.GetBool("s", c.key, &b));
        EXPECT_TRUE(ini.GetInt("s", c.key, &i));
        EXPECT_TRUE(ini.GetDWord("s", c.key, &dw));
        EXPECT_TRUE(ini.GetFloat("s", c.key, &f));
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(dw, c.dw);
        EXPECT_FLOAT_EQ(f, c.f);
    }
    // Words are read by the bool getter only (numbers from them are refused, below).
    bool b = false;
    EXPECT_TRUE(ini.GetBool("s", "t", &b));
    EXPECT_TRUE(b);
    // The return value tells that the item could be read, not what it holds: "yes" succeeds and
    // yields false. b is still true from the check above, so the getter must have written it.
    EXPECT_TRUE(ini.GetBool("s", "y", &b));
    EXPECT_FALSE(b);
    // A failed lookup leaves the output alone, so a caller can preset a default.
    int32_t untouched = 5;
    EXPECT_FALSE(ini.GetInt("s", "missing", &untouched));
    EXPECT_FALSE(ini.GetInt("missing", "i", &untouched));
    EXPECT_EQ(untouched, 5);
    int8_t i8 = 0;
    int16_t i16 = 0;
    // The narrow getters keep the low bits without a range check: 0x12345 gives 0x45 in 8 bits and
    // 0x2345 in 16.
    ASSERT_TRUE(ini.SetInt("s", "i", 0x12345, false));
    EXPECT_TRUE(ini.GetInt8("s", "i", &i8));
    EXPECT_TRUE(ini.GetInt16("s", "i", &i16));
    EXPECT_EQ(i8, 0x45);
    EXPECT_EQ(i16, 0x2345);
    // Exactly fits "yes" with its terminator. The longer "12abc" is cut to "12a", still
    // terminated, and the call still returns true, so a caller cannot tell from the result that
    // text was lost.
    char buf[4];
    EXPECT_TRUE(ini.GetStringBuf("s", "y", buf, sizeof buf));
    EXPECT_STREQ(buf, "yes");
    EXPECT_TRUE(ini.GetStringBuf("s", "n", buf, sizeof buf));
    EXPECT_STREQ(buf, "12a");
}

TEST(QvIni, TypedGettersRefuseBadNumbersWithALoggedError) {
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[s]\njunk = \"12abc\"\nover = \"2147483648\"\nempty = \"\"\nfar = \"1e39\"\n"
                                   "word = yes\n"));
    struct Case {
        const char* key;
        bool refusesBool;   // the digit rule reads it as a number
        bool refusesInt;
        bool refusesFloat;
    };
    // "over" is one above the int32 maximum; the DWord getter refuses it too, although 32 unsigned
    // bits could hold it, and the float getter accepts it. "far" exceeds the range of a float.
    // "empty" and "word" do not look like numbers to the bool getter, which reads them without
    // refusing.
    const Case cases[] = {
        {"junk", true, true, true},
        {"over", true, true, false},
        {"empty", false, true, true},
        {"far", true, true, true},
        {"word", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new capture for each case keeps messages of an earlier key from satisfying the search
        // below. Every case has at least the integer refusals, so there is something to find.
        qv_test::ScopedLogCapture log(qv_test::ScopedLogCapture::Where::BaseOnly);
        bool b = true;
        int32_t i = 77;
        uint32_t dw = 77;
        float f = 7.5f;
        EXPECT_EQ(ini.GetBool("s", c.key, &b), !c.refusesBool);
        EXPECT_EQ(ini.GetInt("s", c.key, &i), !c.refusesInt);
        EXPECT_EQ(ini.GetDWord("s", c.key, &dw), !c.refusesInt);
        EXPECT_EQ(ini.GetFloat("s", c.key, &f), !c.refusesFloat);
        // A refused conversion must leave the caller's variable as it was.
        if (c.refusesInt) {
            EXPECT_EQ(i, 77);
        }
        if (c.refusesInt) {
            EXPECT_EQ(dw, 77u);
        }
        if (c.refusesFloat) {
            EXPECT_EQ(f, 7.5f);
        }
        const std::string where = std::string("[s / ") + c.key + "]";
        const std::string text = "'" + std::string(ini.GetString("s", c.key)) + "'";
        EXPECT_NE(log.Text().find(where), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find(text), std::string::npos) << log.Text();
    }
}

TEST(QvIni, WritesTheDocumentAsText) {
    QvIni ini;
    ASSERT_TRUE(ini.AddSection("Graph"));
    EXPECT_TRUE(ini.AddBool("Graph", "FullScreen", true));
    // A null section name still finds a target: the item lands in "Graph", as the text below
    // shows.
    EXPECT_TRUE(ini.AddInt(nullptr, "Width", 1024));
    EXPECT_TRUE(ini.AddHex("graph", "Mask", 0xff));
    EXPECT_TRUE(ini.AddFloat("graph", "Scale", 1.5f));
    EXPECT_TRUE(ini.AddString("graph", "Title", "Vireo"));
    // Adding never overwrites, and keys differing in case count as the same. The next line shows
    // that a missing section is not created either.
    EXPECT_FALSE(ini.AddInt("graph", "WIDTH", 1));
    EXPECT_FALSE(ini.AddInt("Sound", "Volume", 1));
    // The section keeps the spelling it was added with, though later calls used "graph". Items
    // appear in the order they were added, and a blank line precedes the section header.
    EXPECT_EQ(ini.ToString(),
              "\n[Graph]\nFullScreen = true\nWidth = 1024\nMask = 0xFF\nScale = 1.500000\nTitle = \"Vireo\"\n");
    // The required length, terminator included, is reported even when the buffer is too small, so
    // a caller can ask once, allocate and call again.
    int32_t length = 0;
    char small[8];
    EXPECT_FALSE(ini.WriteToBuffer(small, sizeof small, &length));
    EXPECT_EQ(length, int32_t(ini.ToString().size() + 1));
    // The string owns length characters plus its own terminator, which is why length + 1 may be
    // passed as the capacity. The comparison uses c_str() because the written text ends before the
    // string does.
    std::string big(size_t(length), 'x');
    EXPECT_TRUE(ini.WriteToBuffer(big.data(), length + 1, &length));
    EXPECT_STREQ(big.c_str(), ini.ToString().c_str());
}

TEST(QvIni, HostileValuesReadBackUnchanged) {
    // These values contain bytes that mean something to the parser outside quotes or inside them.
    // In the one starting with 0x95 the backslash is the second byte of a character, so reading it
    // as an escape would damage the value.
    const char* values[] = {
        "plain",
        "with \"quotes\" inside",
        "\"",
        "trailing backslash\\",
        "\\",
        "\\\\server\\share\\",
        "back\\slash \\\" mixed",
        "line\nbreak\r\nand\ttab",
        "  leading and trailing  ",
        "# not ; a // comment",
        "[not a section]",
        "\xD6\xD0\xCE\xC4",
        "\x95\\ double-byte with backslash trail",
        "ends in a lead byte \x81",
        "",
        "@just text",
    };
    QvIni ini;
    ASSERT_TRUE(ini.AddSection("s"));
    int n = 0;
    for (const char* v : values) ASSERT_TRUE(ini.AddString("s", ("k" + std::to_string(n++)).c_str(), v));
    const std::string text = ini.ToString();
    QvIni back;
    ASSERT_TRUE(back.LoadFromString(text.c_str())) << back.GetErrorText() << "\n" << text;
    n = 0;
    for (const char* v : values) {
        SCOPED_TRACE(v);
        EXPECT_STREQ(back.GetString("s", ("k" + std::to_string(n++)).c_str()), v);
    }
}

// Writes every value into one section, reads the text back and compares each.
void ExpectValuesReadBack(const std::vector<std::string>& values) {
    QvIni ini;
    ASSERT_TRUE(ini.AddSection("s"));
    for (size_t i = 0; i < values.size(); ++i) {
        // Values pass through c_str(), so one with an embedded NUL would be cut there and fail the
        // comparison below.
        ASSERT_TRUE(ini.AddString("s", ("k" + std::to_string(i)).c_str(), values[i].c_str()));
    }
    const std::string text = ini.ToString();
    QvIni back;
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(back.LoadFromString(text.c_str())) << back.GetErrorText();
    for (size_t i = 0; i < values.size(); ++i) {
        const char* got = back.GetString("s", ("k" + std::to_string(i)).c_str());
        // Stops before a null pointer reaches the std::string constructor on the next line.
        ASSERT_NE(got, nullptr) << testing::PrintToString(values[i]);
        EXPECT_EQ(std::string(got), values[i]) << "written as " << testing::PrintToString(text);
    }
}

TEST(QvIni, LoneLeadBytesAndBackslashTrailBytesReadBackExactly) {
    // A quote is 0x22, below the trail range that starts at 0x40, so a lead byte before it stands
    // alone. A backslash is 0x5C and inside the range, so it normally joins the lead byte; the
    // reader must then look past a following quote to decide whether that backslash is half of a
    // character or an escape.
    ExpectValuesReadBack({
        "\xD6\"",                       // a lone lead byte before a quote
        "\xD6\"\"",                     // ... before two quotes
        "a\xD6\" b",                    // ... with text after it
        "\xD6\" ;not a comment",        // ... with what looks like an item's end after it
        "\xD6\"  # nor this",
        "\xD6\" // nor this",
        "\xD6\"\\",                     // ... then a backslash
        "\xD6\xD6\"",                   // a pair, then a quote
        "\xD6",                         // a lead byte at the end
        "\xD6\xD6\xD6",                 // a pair and a lone lead byte at the end
        "\xD6\\",                       // a pair whose trail byte is a backslash, at the end
        "\xD5\\\"",                     // ... then a quote
        "\xD5\\\\",                     // ... then a backslash
        "\xD5\\\xD5\\",                 // two such pairs
        "\xD6\x7F\xD6 \xD6\xFF",        // lone lead bytes before bytes that cannot follow them
        "\x81\x40\xFE\xFE\x81",         // the ends of the lead and trail ranges
        "\"\"",                         // plain doubled quotes
        "\\\"",
    });
}

// The exact value that older writers saved as "\xD6\"" with a closing quote
// after it, which then failed to load.
TEST(QvIni, ALoneLeadByteBeforeAQuoteSavesAndLoads) {
    QvIni ini;
    ASSERT_TRUE(ini.AddSection("s"));
    ASSERT_TRUE(ini.AddString("s", "k", "\xD6\""));
    const std::string text = ini.ToString();
    // Reading it back: 0xD6 sees a quote next and stands alone, the first two quotes give one
    // quote character, and the third, followed by the line end, closes the string.
    EXPECT_EQ(text, "\n[s]\nk = \"\xD6\"\"\"\n");
    QvIni back;
    ASSERT_TRUE(back.LoadFromString(text.c_str())) << back.GetErrorText();
    EXPECT_STREQ(back.GetString("s", "k"), "\xD6\"");
}

TEST(QvIni, ReadsWhatOlderWritersSaved) {
    struct Case {
        const char* text;   // one item "k" in section "s"
        const char* value;  // null: the text does not load
    };
    // What follows the quote decides. Blanks and then a comment, a line end or the end of the text
    // mean the quote closes the string and the backslash belongs to the lead byte. Anything else,
    // such as "x" or another quote, makes it an escaped quote. In the last case "b" follows, so
    // the quote counts as escaped and the string runs unclosed to the end of the text.
    const Case cases[] = {
        // A pair with a backslash trail byte, closing the string: unchanged.
        {"[s]\nk = \"\xD5\\\"\n", "\xD5\\"},
        {"[s]\nk = \"\xD5\\\"  ;c\n", "\xD5\\"},
        {"[s]\nk = \"\xD5\\\"\t#c", "\xD5\\"},
        {"[s]\nk = \"\xD5\\\" //c", "\xD5\\"},
        {"[s]\nk = \"\xD5\\\"", "\xD5\\"},
        {"[s]\nk = \"a\\\"b\\\\\"", "a\"b\\"},
        {"[s]\nk = \"\"", ""},
        // A lone lead byte before an escaped quote, which used to fail.
        {"[s]\nk = \"\xD6\\\"\"\n", "\xD6\""},
        {"[s]\nk = \"\xD6\\\"x\"\n", "\xD6\"x"},
        {"[s]\nk = \"\xD6\\\" x\"\n", "\xD6\" x"},
        // Still refused: the closing quote is followed by text.
        {"[s]\nk = \"a\" b", nullptr},
        {"[s]\nk = \"\xD5\\\" b", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        QvIni ini;
        const bool loaded = ini.LoadFromString(c.text);
        ASSERT_EQ(loaded, c.value != nullptr) << ini.GetErrorText();
        if (c.value) {
            EXPECT_STREQ(ini.GetString("s", "k"), c.value);
        }
    }
}

TEST(QvIni, EveryShortByteStringReadsBackExactly) {
    // Bytes that matter to quoting: quote, backslash, lead bytes, trail-only
    // bytes, bytes that cannot follow a lead byte, and item-end characters.
    const std::string alphabet = std::string("a\"\\ ;#/\n\t\r") + "\xD6\x81\x40\x7F\xFF\x80";
    // The alphabet has 16 bytes, so lengths 0 to 3 give 1 + 16 + 256 + 4096 = 4369 values, which
    // all go into one section.
    std::vector<std::string> values = {""};
    // Each round extends just the strings added by the round before: indexes 0 to 1, then 1 to 17,
    // then 17 to 273. Indexes are used because push_back may move the vector's storage.
    for (size_t length = 1, from = 0; length <= 3; ++length) {
        const size_t to = values.size();
        for (size_t i = from; i < to; ++i) {
            for (const char c : alphabet) values.push_back(values[i] + c);
        }
        from = to;
    }
    ExpectValuesReadBack(values);
}

TEST(QvIni, SaveAndLoadRoundTripThroughAFile) {
    const std::string path = TempName("round.ini");
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromFile((DIR + "good.ini").c_str()));
    ASSERT_TRUE(ini.SaveToFile(path.c_str()));
    QvIni back;
    ASSERT_TRUE(back.LoadFromFile(path.c_str())) << back.GetErrorText();
    EXPECT_EQ(Dump(back), Dump(ini));
    // Saving must not leave its ".saving" file next to the target.
    EXPECT_FALSE(QvFileAnsi::GetInstance().FileExists((path + ".saving").c_str()));
    remove(path.c_str());
}

TEST(QvIni, SaveKeepsAReadOnlyFileUnlessAskedToMakeItWritable) {
    const std::string path = TempName("ro.ini");
    ASSERT_TRUE(WriteFile(path, "[old]\n"));
    QvFile& fs = QvFileAnsi::GetInstance();
    ASSERT_TRUE(fs.SetAttributes(path.c_str(), QvFile::ATTR_READ));
    QvIni ini;
    ini.AddSection("new");
    ini.AddInt("new", "x", 1);
    // A refused save must leave the old content whole, which the next line checks before the same
    // document is saved with permission to lift the read-only state.
    EXPECT_FALSE(ini.SaveToFile(path.c_str(), false));
    EXPECT_EQ(ReadFileText(path), "[old]\n");
    EXPECT_TRUE(ini.SaveToFile(path.c_str(), true));
    EXPECT_EQ(ReadFileText(path), "\n[new]\nx = 1\n");
    fs.DeleteFile(path.c_str(), false, true);
}

TEST(QvIni, EmptyDocumentsLoadButEnumerateNothing) {
    const std::string path = TempName("empty.ini");
    QvIni ini;
    // Comments and blank lines alone make a valid text, so loading succeeds, while enumerating and
    // saving a document without sections both return false.
    ASSERT_TRUE(ini.LoadFromString("  # only\n\n; comments\r\n"));
    EXPECT_EQ(ini.GetSectionCount(), 0);
    EXPECT_FALSE(ini.Enumerate(nullptr, nullptr));
    EXPECT_FALSE(ini.SaveToFile(path.c_str()));
    EXPECT_EQ(ReadFileText(path), "");
    remove(path.c_str());
    ASSERT_TRUE(ini.LoadFromString(""));
    EXPECT_FALSE(ini.LoadFromFile((DIR + "missing.ini").c_str()));
    EXPECT_STREQ(ini.GetErrorText(), NOT_FOUND);
}

TEST(QvIni, MissingSectionsAndItemsWithAndWithoutAutoCreate) {
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[a]\nx = 1"));
    // Without auto-create a missing section comes back as an empty, non-null section that is not
    // added to the document, so calls can be chained. GetItem on it gives null, while GetItemRef
    // gives an item of type 0.
    QvIniSection* missing = ini.GetSection("b");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetItemCount(), 0);
    EXPECT_EQ(missing->GetItem("x"), nullptr);
    EXPECT_EQ(missing->GetItemRef("x").GetType(), 0);
    EXPECT_EQ(ini.GetSectionCount(), 1);
    EXPECT_EQ(ini.GetSection("A")->GetItem("X")->GetValue(), "1");
    // The exception is a char pointer, so a handler for std::exception does not catch it.
    EXPECT_THROW(ini.SectionAt(5), char*);

    // From here on lookups change the document: asking for a missing section adds it, and asking
    // for a missing item creates an integer item holding "0".
    ini.SetAutoCreate(true);
    QvIniSection* made = ini.GetSection("b");
    EXPECT_EQ(ini.GetSectionCount(), 2);
    QvIniItem* item = made->GetItem("y");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetType(), QV_INI_INT);
    EXPECT_EQ(item->GetValue(), "0");
}

TEST(QvIni, ChangesIterationAndRemoval) {
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[a]\nx = 1\ny = 2\n[b]\nz = \"t\""));
    // Setting replaces value and type in place; the item keeps its position and its key keeps the
    // spelling "x", as the listing below shows.
    EXPECT_TRUE(ini.SetString("a", "X", "text"));
    EXPECT_EQ(ini.GetType("a", "x"), QV_INI_STRING);
    // Without the last argument a missing target is an error; with it, both the section and the
    // item are created.
    EXPECT_FALSE(ini.SetInt("c", "w", 1));
    EXPECT_TRUE(ini.SetInt("c", "w", 1, true));
    EXPECT_EQ(ini.GetSectionCount(), 3);

    std::string names;
    std::string section;
    for (bool ok = ini.FirstSection(&section); ok; ok = ini.NextSection(&section)) {
        names += "[" + section + "]";
        std::string key, value;
        int32_t type = 0;
        // FirstItem takes no section name: it walks the section that the outer loop's cursor
        // stands on, so the two loops depend on this nesting.
        for (bool more = ini.FirstItem(&key, &value, &type); more; more = ini.NextItem(&key, &value, &type)) {
            names += key + "=" + value + ";";
        }
    }
    EXPECT_EQ(names, "[a]x=text;y=2;[b]z=t;[c]w=1;");

    EXPECT_TRUE(ini.RemoveItem("a", "x"));
    EXPECT_FALSE(ini.RemoveItem("a", "x"));
    // With the last argument set, removing an item that is already gone counts as success.
    EXPECT_TRUE(ini.RemoveItem("a", "x", true));
    EXPECT_EQ(ini.GetSection("a")->GetItemCount(), 1);
    EXPECT_TRUE(ini.RemoveSection("B"));
    EXPECT_FALSE(ini.RemoveSection("b"));
    EXPECT_EQ(ini.GetSectionCount(), 2);
    EXPECT_EQ(ini.FindSection(nullptr), nullptr);
}

TEST(QvIni, MergeReplacesInPlaceAndAppendsNew) {
    const std::string path = TempName("merge.ini");
    // The file differs in case from the loaded document and has a section with an empty name,
    // whose item does not appear in the merged result.
    ASSERT_TRUE(WriteFile(path, "[graph]\nfullscreen = false\nDepth = 32\n[Sound]\nVolume = 0.5\n[]\nlost = 1\n"));
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[Graph]\nFullScreen = true\nWidth = 800\n"));
    ASSERT_TRUE(ini.Merge(path.c_str()));
    // A matched item takes the new value but keeps its place and spelling, unmatched items follow
    // at the end of their section, and a new section goes last.
    EXPECT_EQ(ini.ToString(),
              "\n[Graph]\nFullScreen = false\nWidth = 800\nDepth = 32\n\n[Sound]\nVolume = 0.500000\n");

    // "Width" is well formed and comes before the broken line, yet it must not reach the document:
    // a failed merge changes nothing here.
    ASSERT_TRUE(WriteFile(path, "[Graph]\nWidth = 1\nbroken\n"));
    EXPECT_FALSE(ini.Merge(path.c_str()));
    EXPECT_EQ(ini.GetStringValue("Graph", "Width"), "800");
    EXPECT_FALSE(ini.Merge((path + ".missing").c_str()));
    remove(path.c_str());
}

TEST(QvIni, ReferencesReadAnotherFile) {
    QvFileAnsi& fs = QvFileAnsi::GetInstance();
    const std::string dir = TempName("refs");
    ASSERT_TRUE(fs.MakeDir(dir.c_str(), true));
    const std::string oldDir = fs.GetCurrentDir();
    // The references name their files relative to the current directory, so it has to be changed
    // before the load.
    ASSERT_TRUE(fs.ChangeDir(dir.c_str()));
    ASSERT_TRUE(WriteFile("shared.ini", "[net]\nhost = \"10.0.0.1\"\n"));
    // A file that refers to itself must not recurse without end.
    ASSERT_TRUE(WriteFile("loop.ini", "[s]\nk = \"@>loop.ini:s:k:end\"\n"));
    // A reference reads as file, section, key and default, split by colons. "b" and "c" fall back
    // to their defaults because the key or the file is missing. "d" has no default and "e" an
    // empty one, so both stay as plain text. "g" finds its key in loop.ini, whose own reference
    // ends in its default, so the result is "end" and not "top".
    QvIni ini;
    const bool loaded = ini.LoadFromString("[s]\n"
                                           "a = \"@>shared.ini:net:host:none\"\n"
                                           "b = \"@>shared.ini:net:port:7000\"\n"
                                           "c = \"@>missing.ini:net:host:fallback\"\n"
                                           "d = \"@>shared.ini:net:host\"\n"
                                           "e = \"@>shared.ini:net:host:\"\n"
                                           "f = \"@>../shared.ini:net:host:outside\"\n"
                                           "g = \"@>loop.ini:s:k:top\"\n");
    // Restored before the load result is asserted, so a failed load does not leave later tests in
    // the temporary directory.
    fs.ChangeDir(oldDir.c_str());
    ASSERT_TRUE(loaded) << ini.GetErrorText();
    EXPECT_STREQ(ini.GetString("s", "a"), "10.0.0.1");
    EXPECT_STREQ(ini.GetString("s", "b"), "7000");
    EXPECT_STREQ(ini.GetString("s", "c"), "fallback");
    EXPECT_STREQ(ini.GetString("s", "d"), "@>shared.ini:net:host");
    EXPECT_STREQ(ini.GetString("s", "e"), "@>shared.ini:net:host:");
    EXPECT_STREQ(ini.GetString("s", "f"), "outside");
    EXPECT_STREQ(ini.GetString("s", "g"), "end");
    fs.RemoveDir(dir.c_str(), false, true);
}

TEST(QvIni, LoadsFromAnArchiveAndTranslates) {
    const char text[] = "[s]\nname = \"$L:HELLO$\"\n";
    // The size leaves out the terminating NUL, so the loader cannot count on finding one in the
    // archive's data.
    QvMemoryArchive archive(text, int32_t(sizeof text - 1));
    // It captures nothing and returns string literals, so the returned pointers stay valid. Null
    // stands for an unknown key.
    auto lookup = [](const char* key) -> const char* { return std::string(key) == "HELLO" ? "hi there" : nullptr; };
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromArchive(&archive, lookup, nullptr, true)) << ini.GetErrorText();
    EXPECT_STREQ(ini.GetName(), "arc");
    EXPECT_TRUE(ini.IsAutoCreate());
    EXPECT_STREQ(ini.GetString("s", "name"), "hi there");
    // Loading again without a lookup replaces the old content and leaves the marker as written,
    // which shows that the earlier lookup is not carried over.
    QvMemoryArchive again(text, int32_t(sizeof text - 1));
    ASSERT_TRUE(ini.LoadFromArchive(&again));
    EXPECT_STREQ(ini.GetString("s", "name"), "$L:HELLO$");
}

}  // namespace
