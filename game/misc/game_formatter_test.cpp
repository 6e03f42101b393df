/*
 * Runs FormatText through a table of formats, with suiting, unsuitable and missing arguments, and
 * then against a buffer one byte too small.
 */
#include "misc_formatter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatText, ArgumentsMeetOnlyTheConversionsOfTheirKind) {
    char buf[64];
    struct Case {
        std::string got;
        const char* want;
    };
    // Copies the text out at once, since all cases share buf. The braces below evaluate their
    // elements from left to right, so each copy is made before the next call overwrites the
    // buffer. A refused text shows up as "<-1>".
    auto fmt = [&buf](int n) { return n > 0 ? std::string(buf) : std::string("<-1>"); };
    const Case cases[] = {
        {fmt(FormatText(buf, sizeof buf, "a %d b", 5)), "a 5 b"},
        {fmt(FormatText(buf, sizeof buf, "%d%%", 7)), "7%"},
        {fmt(FormatText(buf, sizeof buf, "+ %d %s", 3.5, "x")), "+  x"},           // a real under %d writes nothing
        {fmt(FormatText(buf, sizeof buf, "%.1f%%", 25.0)), "25.0%"},
        {fmt(FormatText(buf, sizeof buf, "%03.2f", 0.05)), "0.05"},
        {fmt(FormatText(buf, sizeof buf, "%s and %s", "a")), "a and "},           // a missing argument writes nothing
        {fmt(FormatText(buf, sizeof buf, "%ld|%d", 1, 2)), "ld|1"},              // %ld is no conversion
        {fmt(FormatText(buf, sizeof buf, "%u", -1)), "4294967295"},
        {fmt(FormatText(buf, sizeof buf, "no args %d")), "no args "},
        {fmt(FormatText(buf, sizeof buf, "\xB0%d", 4)), "\xB0%d"},   // the second byte of a character is no %
        {fmt(FormatText(buf, sizeof buf, "\xB0\xA1%d", 4)), "\xB0\xA1" "4"},
        {fmt(FormatText(buf, sizeof buf, "%s", static_cast<const char*>(nullptr))), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatText, RefusesATextThatDoesNotFit) {
    char buf[6] = "keep";
    // Six digits and the zero need 7 bytes, one more than buf has; the five digits further down
    // fill it exactly.
    EXPECT_EQ(FormatText(buf, sizeof buf, "%d", 123456), -1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(FormatText(buf, sizeof buf, "%d", 12345), 6);
    EXPECT_STREQ(buf, "12345");
}

}  // namespace
