#include "qvui_gbk.h"

#include "qv_unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

class QvUiGbk : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK")); }
};

// "ab", the character for "middle" (two bytes), "c".
const std::string MIXED = std::string("ab") + "\xD6\xD0" + "c";

TEST_F(QvUiGbk, ByteKindByPosition) {
    struct Case {
        int32_t index;
        bool changed, isDouble, isLead;
    };
    const Case cases[] = {
        {0, true, false, false}, {1, true, false, false}, {2, true, true, true},
        {3, true, true, false},  {4, true, false, false}, {5, false, false, false}, {-1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Sentinels show which flags were left alone.
        bool isDouble = true;
        bool isLead = true;
        GetByteKind(MIXED, c.index, isDouble, isLead);
        if (!c.changed) {
            EXPECT_TRUE(isDouble && isLead);
            continue;
        }
        EXPECT_EQ(isDouble, c.isDouble);
        if (c.isDouble) {
            EXPECT_EQ(isLead, c.isLead);
        }
        EXPECT_EQ(IsDoubleByteStart(MIXED, c.index), c.isDouble && c.isLead);
    }
}

TEST_F(QvUiGbk, TrailByteThatLooksLikeLeadIsNotAStart) {
    // Two characters whose trail bytes are themselves lead-byte values:
    // a walk from the start, not a look at one byte, decides.
    const std::string text = "\xB0\xB1\xB2\xB3";
    EXPECT_TRUE(IsDoubleByteStart(text, 0));
    EXPECT_FALSE(IsDoubleByteStart(text, 1));
    EXPECT_TRUE(IsDoubleByteStart(text, 2));
    EXPECT_EQ(CharLengthBefore(text, 4), 2);
    EXPECT_EQ(CharLengthBefore(text, 2), 2);
    EXPECT_EQ(CharLengthAt(text, 2), 2);
    // A lead byte at the very end stands alone.
    EXPECT_EQ(CharLengthAt("a\xB0", 1), 1);
}

TEST_F(QvUiGbk, FindLineBreakTable) {
    const std::string zh = "\xD6\xD0\xCE\xC4";   // two double-byte characters
    struct Case {
        std::string text;
        int32_t count, expected;
    };
    const Case cases[] = {
        {"abcde fghij", 8, 6},   // after the space
        {"abcdefghij", 8, 0},    // one word longer than the line
        {"abcde fghij", 11, 11}, // everything fits
        {"abcde fghij", 20, 20},
        {"abcde fghij", 5, 5},   // stops before a space
        {"abcde fghij", 0, 0},
        {"abcde fghij", -3, 0},
        {"ab" + zh + "cd", 4, 4},         // after the first Chinese character
        {"ab" + zh + "cd", 2, 2},         // before a lead byte
        {"ab" + zh + "cdef", 7, 6},       // after the last Chinese character
        {"ab cd" + zh, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.count));
        EXPECT_EQ(FindLineBreak(c.text, c.count), c.expected);
    }
}

TEST_F(QvUiGbk, FindLineBreakNeverSplitsADoubleByteCharacter) {
    // Every count over texts of letters, spaces and Chinese characters: the
    // break lands on a character boundary at or before the count.
    const std::string zh = "\xD6\xD0";
    const std::string texts[] = {"a" + zh + "b", zh + zh + zh, "ab " + zh + "c d", zh + "x" + zh};
    for (const std::string& text : texts) {
        for (int32_t count = 0; count <= int32_t(text.size()); count += count < int32_t(text.size()) ? CharLengthAt(text, count) : 1) {
            const int32_t b = FindLineBreak(text, count);
            SCOPED_TRACE(std::to_string(count) + " -> " + std::to_string(b));
            EXPECT_LE(b, count);
            EXPECT_GE(b, 0);
            bool isDouble = false, isLead = false;
            GetByteKind(text, b, isDouble, isLead);
            EXPECT_FALSE(isDouble && !isLead);
        }
    }
}

}  // namespace
}  // namespace ui
