/*
 * Checks the code page switch, the stepping by character, the UCS-2 conversions and the
 * byte-string helpers against fixed byte texts. The selected code page and the converters are
 * process-wide, so a test that changes them leaves them changed for the next one. Tests on the
 * CodePage fixture therefore begin by selecting GBK again, which also reopens the converters.
 * Several texts hold trail bytes that look like lead bytes or like ASCII, where a plain walk by
 * byte would find wrong boundaries.
 */
#include "qv_unicode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv_base {
namespace {

// GBK bytes: 中 = D6 D0, 文 = CE C4, 啊 = B0 A1. Trail bytes may fall in the
// lead range (D0, C4, A1) or in ASCII (0x40-0x7E: "丂" = 81 40).
class CodePage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qvSetDefaultCodePage("GBK")); }
};

TEST(CodePageTable, NamesAreExactAndMapToNumbers) {
    struct Case {
        const char* name;
        bool known;
        int codePage;
    };
    // The unknown KOI8-R must stay the last row: an unknown name is still stored as the current
    // name, and the check after the loop expects to find it there.
    const Case cases[] = {
        {"gbk", false, 0},       {"GBK", true, 936},      {"VISCII", true, 850},
        {"CP850", true, 850},    {"SHIFT_JIS", true, 932}, {"BIG5", true, 950},
        {"UCS-2BE", true, 1201}, {"KOI8-R", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvSetDefaultCodePage(c.name), c.known);
        EXPECT_EQ(qvGetDefaultCodePage(), c.codePage);
        EXPECT_STREQ(qvGetDefaultCodePageName(), c.name);
    }
    // 64 bytes is the shortest length that is refused, and the refusal must leave the stored name
    // alone.
    const std::string tooLong(64, 'A');
    EXPECT_FALSE(qvSetDefaultCodePage(tooLong.c_str()));
    EXPECT_STREQ(qvGetDefaultCodePageName(), "KOI8-R");   // unchanged
    EXPECT_TRUE(qvSetDefaultCodePage("GBK"));
}

TEST_F(CodePage, LeadBytesFollowTheCodePage) {
    // The casts choose the uint8_t overload; 'A' goes through the char one. 0x81 and 0xFE are the
    // ends of the GBK lead range, tested with their outer neighbours.
    EXPECT_FALSE(qvIsLeadByte(uint8_t(0x80)));
    EXPECT_TRUE(qvIsLeadByte(uint8_t(0x81)));
    EXPECT_TRUE(qvIsLeadByte(uint8_t(0xFE)));
    EXPECT_FALSE(qvIsLeadByte(uint8_t(0xFF)));
    EXPECT_FALSE(qvIsLeadByte('A'));
    // In Shift-JIS 0xA1 is a single-byte character although GBK has it as a lead byte, so the
    // answer must follow the switch.
    ASSERT_TRUE(qvSetDefaultCodePage("SHIFT_JIS"));
    EXPECT_TRUE(qvIsLeadByte(uint8_t(0x9F)));
    EXPECT_FALSE(qvIsLeadByte(uint8_t(0xA1)));
    ASSERT_TRUE(qvSetDefaultCodePage("CP850"));
    EXPECT_FALSE(qvIsLeadByte(uint8_t(0xD6)));
}

TEST_F(CodePage, CloseConvertersMarksThemAbsent) {
    EXPECT_TRUE(qvHasUcs2Converter());
    // The converters stay closed after this test; the next successful qvSetDefaultCodePage opens
    // them again.
    qvCloseConverters();
    EXPECT_FALSE(qvHasUcs2Converter());
    char16_t out[8];
    EXPECT_EQ(qvAnsiToUcs2("a", 1, out, sizeof out), -1);
}

// Walks a text forward and backward and compares the boundaries found.
std::vector<int> ForwardBoundaries(const char* text) {
    std::vector<int> b;
    if (!*text) return b;
    // qvNextChar reports only starts after its position, so the first one is entered by hand.
    // "A\xD6\xD0" gives 0, then 1, then null, because the next character would be the NUL.
    b.push_back(0);
    for (const char* p = text; (p = qvNextChar(p, nullptr));) b.push_back(int(p - text));
    return b;
}

TEST_F(CodePage, SteppingBothWaysAgrees) {
    struct Case {
        const char* text;
        std::vector<int> starts;
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\xD0A"
    // would be read as one escape, not as D0 and 'A'.
    const Case cases[] = {
        {"abc", {0, 1, 2}},
        {"\xD6\xD0" "A", {0, 2}},                         // double-byte then ASCII
        {"A\xD6\xD0\xCE\xC4", {0, 1, 3}},                  // trail bytes in the lead range
        {"\xB0\xA1\xB0\xA1" "B", {0, 2, 4}},
        {"\x81\x40" "x\x81\x40", {0, 2, 3}},               // ASCII trail byte
        {"\xD6\xD0\xD6\xD0\xD6\xD0", {0, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(ForwardBoundaries(c.text), c.starts);
        // Backward from the end and from every boundary.
        const char* end = c.text + std::strlen(c.text);
        std::vector<int> back;
        // Starts at the NUL and ends with null at the start of the text. Inserting at the front
        // restores ascending order: D6 D0 41 is visited as 2, 0 and stored as {0, 2}.
        for (const char* p = end; (p = qvPrevChar(c.text, p));) back.insert(back.begin(), int(p - c.text));
        EXPECT_EQ(back, c.starts);
    }
}

TEST_F(CodePage, PrevCharEdges) {
    const char text[] = "\xD6\xD0" "A";
    EXPECT_EQ(qvPrevChar(text, text), nullptr);
    // A position inside a double-byte character answers the start of that same character.
    EXPECT_EQ(qvPrevChar(text, text + 1), text);
    // The byte two before the position is D0, a lead-range byte that is really a trail byte.
    EXPECT_EQ(qvPrevChar(text, text + 3), text + 2);
    const char* out = nullptr;
    EXPECT_TRUE(qvPrevCharEx(text, text + 2, &out));
    EXPECT_EQ(out, text);
}

TEST_F(CodePage, NextCharStopsAtEndsAndLimit) {
    const char text[] = "\xD6\xD0" "AB";
    EXPECT_EQ(qvNextChar(text, text + 2), nullptr);   // next would be at the limit
    EXPECT_EQ(qvNextChar(text, text + 3), text + 2);
    EXPECT_EQ(qvNextChar(text + 3, nullptr), nullptr);  // next is the NUL
    // Stepping two bytes from this lead byte would jump over the terminator and read past the
    // text.
    const char cut[] = "A\xD6";                        // lead byte before the NUL
    EXPECT_EQ(qvNextChar(cut + 1, nullptr), nullptr);
    EXPECT_EQ(qvNextChar("", nullptr), nullptr);
    // Starts non-null so that the check below proves a failed step clears it.
    const char* out = text;
    EXPECT_FALSE(qvNextCharEx(text + 3, nullptr, &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(CodePage, Ucs2RoundTrips) {
    const char* texts[] = {"", "hello", "\xD6\xD0\xCE\xC4", "a\xB0\xA1" "b\x81\x40"};
    for (const char* text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        uint8_t wide[64];
        // The filler is non-zero, so the terminator looked for below can only come from the
        // conversion.
        std::memset(wide, 0x55, sizeof wide);
        ASSERT_EQ(qvAnsiToUcs2(text, std::strlen(text), wide, sizeof wide), 0);
        char back[64];
        // A unit ends the text only when both its bytes are zero; 'h' is 68 00, and its zero high
        // byte must not stop the count.
        size_t units = 0;
        while (wide[2 * units] || wide[2 * units + 1]) ++units;
        ASSERT_EQ(qvUcs2ToAnsi(wide, units * 2, back, sizeof back), 0);
        EXPECT_STREQ(back, text);
    }
    // Exactly one unit and its two-byte terminator.
    uint8_t wide[4];
    ASSERT_EQ(qvAnsiToUcs2("\xD6\xD0", 2, wide, sizeof wide), 0);
    // The low byte comes first: 2D 4E reads as 0x2D | 0x4E << 8.
    EXPECT_EQ(wide[0] | wide[1] << 8, 0x4E2D);   // U+4E2D
}

TEST_F(CodePage, ConversionFailuresStopAndTerminateInsideTheBuffer) {
    // Output too small: at most outBytes bytes are touched, terminator included.
    uint8_t wide[8];
    std::memset(wide, 0x55, sizeof wide);
    // Six bytes hold 'a', 'b' and the two-byte terminator at 4 and 5; byte 6 must keep its filler.
    EXPECT_EQ(qvAnsiToUcs2("abcdef", 6, wide, 6), -1);
    EXPECT_EQ(wide[4], 0);
    EXPECT_EQ(wide[5], 0);
    EXPECT_EQ(wide[6], 0x55);
    // An incomplete double-byte character.
    EXPECT_EQ(qvAnsiToUcs2("a\xD6", 2, wide, sizeof wide), -1);
    EXPECT_EQ(wide[0], 'a');
    EXPECT_EQ(wide[2] | wide[3], 0);
    char narrow[4];
    std::memset(narrow, 0x55, sizeof narrow);
    const uint8_t text[] = {'a', 0, 'b', 0, 'c', 0, 'd', 0};
    // Three bytes leave room for "ab" and one terminating zero.
    EXPECT_EQ(qvUcs2ToAnsi(text, sizeof text, narrow, 3), -1);
    EXPECT_STREQ(narrow, "ab");
    EXPECT_EQ(narrow[3], 0x55);
    // One byte cannot hold even the two-byte terminator.
    EXPECT_EQ(qvAnsiToUcs2("a", 1, wide, 1), -1);
}

TEST(TextTemp, RotatesFourBuffersAndCutsLongResults) {
    const char* first = qvFormatTemp("%d", 1);
    const char* second = qvFormatTemp("%d", 2);
    qvFormatTemp("%d", 3);
    qvFormatTemp("%d", 4);
    EXPECT_STREQ(first, "1");
    EXPECT_STREQ(second, "2");
    // The fifth call comes back to the first buffer, so the text behind `first` is overwritten
    // from here on.
    const char* fifth = qvFormatTemp("%d", 5);
    EXPECT_EQ(fifth, first);
    const std::string big(20000, 'x');
    EXPECT_EQ(std::strlen(qvFormatTemp("%s", big.c_str())), 16383u);
}

TEST(ByteStrings, SearchesAndEdits) {
    EXPECT_STREQ(qvStrRChr("a/b/c", '/'), "/c");
    EXPECT_EQ(qvStrRChr("", 'a'), nullptr);
    EXPECT_STREQ(qvStrRFindAny("a\\b/c", "/\\"), "/c");
    EXPECT_EQ(qvStrRFindAny("abc", "/"), nullptr);
    EXPECT_EQ(qvStrIndexOf("abc", 'c'), 2);
    EXPECT_EQ(qvStrIndexOf("abc", 'x'), -1);
    // "\ad" is BEL followed by 'd'. The CR at the end is not among the removed bytes and must
    // survive.
    char text[] = " a\tb\nc\ad\r";
    qvRemoveBlanks(text);
    EXPECT_STREQ(text, "abcd\r");
    const uint8_t zeros[5] = {};
    const uint8_t notZero[5] = {0, 0, 0, 0, 1};
    EXPECT_TRUE(qvIsAllZero(zeros, 5));
    EXPECT_FALSE(qvIsAllZero(notZero, 5));
    char a[] = "abc", b[] = "xyz";
    EXPECT_EQ(qvSwapBytes(a, b, 2), a + 2);
    EXPECT_STREQ(a, "xyc");
    EXPECT_STREQ(b, "abz");
    EXPECT_EQ(qvJoinPath("data", "a.txt"), "data\\a.txt");
    // A one-byte dir gets no separator, so the two names run together.
    EXPECT_EQ(qvJoinPath("d", "a.txt"), "da.txt");
    EXPECT_EQ(qvJoinPath("data/", "a.txt"), "data/a.txt");
}

}  // namespace
}  // namespace qv_base
