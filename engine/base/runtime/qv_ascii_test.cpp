/*
 * Checks the ASCII helpers over all 256 byte values for digits and folding, and over a table of
 * pairs for comparison. GBK bytes and a text with an embedded zero show that length and raw bytes
 * decide, not a terminator or locale.
 */
#include "qv_ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace qv_base;

TEST(QvAscii, HexDigitsAndTheirValuesOverEveryByte) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(qvHexDigitValue(QV_HEX_UPPER[i]), i);
        EXPECT_EQ(qvHexDigitValue(QV_HEX_LOWER[i]), i);
    }
    int digits = 0;
    for (int b = 0; b < 256; ++b) {
        const int value = qvHexDigitValue(char(b));
        if (value >= 0) ++digits;
        // Passes b rather than char(b), because isxdigit is undefined for negative values other
        // than EOF.
        EXPECT_EQ(value >= 0, std::isxdigit(b) != 0) << b;
    }
    // Ten decimal digits plus six letters in each of two cases.
    EXPECT_EQ(digits, 22);
}

TEST(QvAscii, FoldingTouchesOnlyAsciiLetters) {
    for (int b = 0; b < 256; ++b) {
        const char c = char(b);
        const bool upper = b >= 'A' && b <= 'Z', lower = b >= 'a' && b <= 'z';
        // The cases lie 32 apart: 'A' is 65 and 'a' is 97.
        EXPECT_EQ(qvAsciiToLower(c), upper ? char(b + 32) : c) << b;
        EXPECT_EQ(qvAsciiToUpper(c), lower ? char(b - 32) : c) << b;
    }
}

TEST(QvAscii, ComparesWithoutCase) {
    struct Case {
        std::string_view a, b;
        // Equality is checked in both directions, the prefix only in one: "stdin" starts with
        // "stdi", not the reverse.
        bool equal, aStartsWithB;
    };
    const Case cases[] = {
        {"stdin", "STDIN", true, true},
        {"StdIn", "stdin", true, true},
        {"stdin", "stdi", false, true},
        {"stdi", "stdin", false, false},
        {"", "", true, true},
        {"x", "", false, true},
        {"@", "`", false, false},                   // neighbours of the letters do not fold
        {"[", "{", false, false},
        {"\xC4\xE3", "\xC4\xE3", true, true},       // GBK bytes compare as they are
        {"\xC4\xE3", "\xE4\xE3", false, false},
        {"HTTP://host", "http://", false, true},
        {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(qvEqualsNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(qvEqualsNoCase(c.b, c.a), c.equal);
        EXPECT_EQ(qvStartsWithNoCase(c.a, c.b), c.aStartsWithB);
    }
    EXPECT_TRUE(qvEndsWithNoCase("model/Tree.QVA", ".qva"));
    EXPECT_TRUE(qvEndsWithNoCase(".qva", ".qva"));
    // A text shorter than the suffix must fail on size before the start position, 3 - 4 here, is
    // computed.
    EXPECT_FALSE(qvEndsWithNoCase("qva", ".qva"));
    EXPECT_FALSE(qvEndsWithNoCase("tree.qvb", ".qva"));
}
