#include "misc_dotted_address.h"

#include <gtest/gtest.h>

TEST(DottedAddress, ParsesFourPartsHighestFirstAndFormatsThemBack) {
    EXPECT_EQ(ParseDottedAddress("10.1.2.3"), 0x0A010203u);
    EXPECT_EQ(FormatDottedAddress(ParseDottedAddress("10.1.2.3")), "10.1.2.3");
    for (const uint32_t address : {0u, 0x7F000001u, 0xC0A80A01u, 0xFFFFFFFFu, 0x01000080u}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(ParseDottedAddress(FormatDottedAddress(address)), address);
    }
    EXPECT_EQ(FormatDottedAddress(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(FormatDottedAddress(0), "0.0.0.0");
}

TEST(DottedAddress, MalformedTextsFollowTheSplitRules) {
    const struct {
        const char* text;
        uint32_t address;
    } cases[] = {
        {"10.1.2", 0},                    // three parts
        {"1.2.3.4.5", 0},                 // five parts
        {"", 0},
        {"10.1.2.", 0},                   // a separator at the end makes no part
        {"localhost", 0},
        {"10..2.3", 0x0A000203u},         // an empty part counts as 0
        {"a.b.c.d", 0},                   // four parts, none a number
        {"256.1.2.300", 0x0001022Cu},     // each part modulo 256
        {"-1.0.0.1", 0xFF000001u},
        {"10.1.2.3x", 0x0A010203u},       // a part is read up to its first non-digit
        {" 10.1.2.3", 0x0A010203u},
        {"10.1.2.3:8080", 0x0A010203u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDottedAddress(c.text), c.address);
    }
}
