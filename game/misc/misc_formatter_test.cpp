/*
 * Checks the formatter from format to finished text, mostly through tables that pair a format with
 * the arguments fed to it and the expected result. Separate tests cover the limits on width and
 * precision, double-byte text, reuse of one formatter, and the buffer rules of FormatText. Each
 * table row gets a new CFormatter, so no row depends on an earlier one.
 */
#include "misc_formatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// One table row. The feed may give too few, too many or unsuitable arguments, since those outcomes
// are part of what is checked.
struct FormatCase {
    const char* fmt;
    // Takes the formatter by reference because CFormatter cannot be copied.
    std::function<void(CFormatter&)> feed;
    // Null in the bounds test, where the expected text is too long to spell out and is built in
    // the loop.
    const char* expected;
};

// Pins how odd input comes out as well as plain output: a malformed directive loses only its "%",
// a mismatched one vanishes, and surplus arguments change nothing.
TEST(Formatter, Table) {
    const FormatCase cases[] = {
        {"", [](CFormatter&) {}, ""},
        {"plain text", [](CFormatter& f) { f.Arg(1).Arg("x"); }, "plain text"},
        {"50%", [](CFormatter&) {}, "50"},
        {"100% sure", [](CFormatter&) {}, "100 sure"},
        {" (%d%%)", [](CFormatter& f) { f.Arg(50); }, " (50%)"},
        {"+%d%%", [](CFormatter& f) { f.Arg(5); }, "+5%"},
        {"%%%d", [](CFormatter& f) { f.Arg(7); }, "%7"},
        {"%d/%d", [](CFormatter& f) { f.Arg(1); }, "1/"},
        {"x%d", [](CFormatter& f) { f.Arg(1).Arg(2); }, "x1"},
        {"[%s]", [](CFormatter& f) { f.Arg(3); }, "[]"},
        {"[%d]", [](CFormatter& f) { f.Arg("abc"); }, "[]"},
        {"%ld", [](CFormatter& f) { f.Arg(5); }, "ld"},
        {"%lld", [](CFormatter& f) { f.Arg(5); }, "5"},
        {"%u", [](CFormatter& f) { f.Arg(-1); }, "4294967295"},
        {"%d", [](CFormatter& f) { f.Arg(4294967295u); }, "-1"},
        {"%03d", [](CFormatter& f) { f.Arg(7); }, "007"},
        {"%04d", [](CFormatter& f) { f.Arg(2024); }, "2024"},
        {"%05d", [](CFormatter& f) { f.Arg(-42); }, "00-42"},
        {"%-05d|", [](CFormatter& f) { f.Arg(7); }, "7    |"},
        {"%.3d", [](CFormatter& f) { f.Arg(7); }, "7"},
        {"%+d", [](CFormatter& f) { f.Arg(5); }, "+5"},
        {"%#x %#X %#o", [](CFormatter& f) { f.Arg(255).Arg(255).Arg(8); }, "0xff 0XFF 010"},
        {"%x|%d", [](CFormatter& f) { f.Arg(255).Arg(255); }, "ff|255"},
        {"%5s", [](CFormatter& f) { f.Arg("ab"); }, "   ab"},
        {"%-5s|", [](CFormatter& f) { f.Arg("ab"); }, "ab   |"},
        {"%.2s", [](CFormatter& f) { f.Arg("abc"); }, "ab"},
        {"%5.2s|", [](CFormatter& f) { f.Arg("abc"); }, "   ab|"},
        {"%5.2f", [](CFormatter& f) { f.Arg(3.14159); }, " 3.14"},
        {"%f", [](CFormatter& f) { f.Arg(1.5); }, "1.500000"},
        {"%5.f", [](CFormatter& f) { f.Arg(2.0); }, "    2"},
        {"%*d", [](CFormatter& f) { f.Arg(3); }, "*d"},
        {"%c", [](CFormatter& f) { f.Arg(65); }, ""},
        {"%1.2.3d", [](CFormatter& f) { f.Arg(9); }, "1.2.3d"},
    };
    for (const FormatCase& c : cases) {
        CFormatter formatter(c.fmt);
        c.feed(formatter);
        EXPECT_EQ(formatter.Str(), c.expected) << "format \"" << c.fmt << "\"";
    }
}

// Tries both sides of the limit: 1025 is refused as a width and as a precision, 1024 is accepted.
TEST(Formatter, WidthsAndPrecisionsFromDataAreBounded) {
    // Language texts are data: a huge width or precision is a malformed
    // directive, not a huge stack buffer in the stream.
    const FormatCase cases[] = {
        {"%10000000d", [](CFormatter& f) { f.Arg(5); }, "10000000d"},
        {"[%.10000000f]", [](CFormatter& f) { f.Arg(1.5); }, "[.10000000f]"},
        {"%2147483647.2147483647e", [](CFormatter& f) { f.Arg(1.5); }, "2147483647.2147483647e"},
        {"%1025s|", [](CFormatter& f) { f.Arg("ab"); }, "1025s|"},
        {"%.1025s|", [](CFormatter& f) { f.Arg("ab"); }, ".1025s|"},
        {"%-01025x|", [](CFormatter& f) { f.Arg(1); }, "-01025x|"},
        {"%.1024f|", [](CFormatter& f) { f.Arg(0.0); }, nullptr},
    };
    for (const FormatCase& c : cases) {
        CFormatter formatter(c.fmt);
        c.feed(formatter);
        // The null row is 0.0 with precision 1024, so "0." is followed by FORMAT_FIELD_MAX zeros.
        if (c.expected) EXPECT_EQ(formatter.Str(), c.expected) << "format \"" << c.fmt << "\"";
        else EXPECT_EQ(formatter.Str(), "0." + std::string(FORMAT_FIELD_MAX, '0') + "|");
    }
    // The largest width still counts as valid, and the digit itself takes one of the 1024 columns,
    // leaving 1023 spaces.
    CFormatter widest("%1024d");
    widest.Arg(7);
    EXPECT_EQ(widest.Str(), std::string(FORMAT_FIELD_MAX - 1, ' ') + "7");
}

TEST(Formatter, DoubleByteTrailNeverStartsOrEndsADirective) {
    // "\x81\x25" and "\x81\x64" are double-byte characters whose second byte
    // is '%' or 'd'; "\x95\x5C" ends in '\\'.
    CFormatter percentTrail("\x81\x25" "d=%d");
    percentTrail.Arg(3);
    // The literal is split after \x25 because 'd' is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(percentTrail.Str(), "\x81\x25" "d=3");

    // The conversion search skips the 'd' inside "\x81\x64" and stops at
    // 's'; that directive is malformed, so its text stays and "a" meets "%d".
    CFormatter letterTrail("%5\x81\x64s|%d");
    // "a" uses up "%d" without writing anything, which ends the pass, so the 4 is ignored.
    letterTrail.Arg("a").Arg(4);
    EXPECT_EQ(letterTrail.Str(), "5\x81\x64s|");

    CFormatter backslash("\x95\x5C%s\x95\x5C");
    backslash.Arg("x");
    EXPECT_EQ(backslash.Str(), "\x95\x5Cx\x95\x5C");

    // The byte at 1 is also '%' but belongs to the first character, so the search moves on to 2.
    // The next check rejects index 1 in the same way and answers 3.
    EXPECT_EQ(MbcsFind("\x81\x25%", "%", 0), 2);
    EXPECT_EQ(MbcsFindFirstOf("\x81\x64" "ad", "d", 0), 3);
    EXPECT_EQ(MbcsFind("abc", "%", 0), -1);
}

// Covers both states a formatter can be reused from: a pass left half fed and one already finished
// by Str.
TEST(Formatter, ReusedFormatterHoldsOnlyItsOwnPass) {
    CFormatter formatter("%d-%d");
    formatter.Arg(1);  // left unfinished
    // At this point the stream still holds "1" and the literal "-" is still queued; if Parse kept
    // them, they would show up in front of "v2".
    formatter.Parse("v%d");
    formatter.Arg(2).Arg(3);
    EXPECT_EQ(formatter.Str(), "v2");
    // A second Str returns the stored result without touching the stream.
    EXPECT_EQ(formatter.Str(), "v2");
    // The stream has now been read to its end, so this pass also depends on Parse resetting the
    // stream state.
    formatter.Parse("%s!");
    formatter.Arg("ok");
    EXPECT_STREQ(formatter.CStr(), "ok!");
}

TEST(FormatText, FitsOrRefusesWithoutTouchingTheBuffer) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // Even an empty text needs a byte for its zero, so size 0 is refused and size 1 is just
    // enough.
    EXPECT_EQ(FormatText(buf, 0, ""), -1);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(FormatText(buf, 1, ""), 1);
    EXPECT_STREQ(buf, "");

    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(FormatText(buf, 5, "%d;%d|", 12, 3), -1);  // "12;3|" needs 6
    // Compares all 16 bytes, so a partial write before the refusal would be noticed.
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
    EXPECT_EQ(FormatText(buf, 6, "%d;%d|", 12, 3), 6);
    EXPECT_STREQ(buf, "12;3|");
    // Ten characters and the zero make 11.
    EXPECT_EQ(FormatText(buf, sizeof buf, "ultraBank%d", 5), 11);
    EXPECT_STREQ(buf, "ultraBank5");
    // The cast gives the null a text type, so the const char* overload takes it; it prints as
    // empty text, and only the zero is counted.
    EXPECT_EQ(FormatText(buf, sizeof buf, "%s", static_cast<const char*>(nullptr)), 1);
}

TEST(FormatText, StringToIntReadsEmptyAsZero) {
    // Starts at -1 so that the 0 below proves a write took place.
    int32_t value = -1;
    EXPECT_TRUE(StringToInt("", &value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(StringToInt("42", &value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(StringToInt("x", &value));
}

// '%' is a valid conversion for the parser but has no description, so it gets the fallback text.
TEST(FormatText, ConversionNames) {
    EXPECT_STREQ(GetConversionName('c'), "\xD7\xD6\xB7\xFB");
    EXPECT_STREQ(GetConversionName('d'), GetConversionName('i'));
    EXPECT_STREQ(GetConversionName('e'), GetConversionName('E'));
    EXPECT_STREQ(GetConversionName('p'), "void\xD6\xB8\xD5\xEB");
    EXPECT_STREQ(GetConversionName('%'), "\xCE\xB4\xD6\xAA\xC0\xE0\xD0\xCD");
}

}  // namespace
