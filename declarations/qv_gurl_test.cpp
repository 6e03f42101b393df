/*
 * Checks which Gurl texts SGurl::Parse accepts, which long fields it cuts or refuses, and how much
 * room SGurl::Format needs to write a record back. A table of texts drives the parsing test; the
 * formatting test starts from a parsed text and then uses a record filled by hand.
 */
#include "qv_gurl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(SGurl, ParsesAddressCommandAndPairs) {
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        const char* command;
        int count;
        const char* firstKey;
        const char* lastValue;
    };
    // Fifty characters without a question mark are cut to 39, while forty characters followed by
    // one are refused.
    const std::string longCommand(50, 'c');
    const std::string command40 = "t:" + std::string(40, 'c') + "?a=1";
    const std::string longLast = "t:c?k=" + std::string(30, 'v');
    const std::string longKey = "t:c?" + std::string(20, 'k') + "=1";
    const std::string longAddress = std::string(20, 'a') + ":c";
    const std::string cmd50 = "t:" + longCommand;
    const Case cases[] = {
        {"task:locate?id=12&x=300", true, "task", "locate", 2, "id", "300"},
        {"task:locate", true, "task", "locate", 0, "", ""},
        {cmd50.c_str(), true, "t", "ccccccccccccccccccccccccccccccccccccccc", 0, "", ""},
        {command40.c_str(), false, "", "", 0, "", ""},
        {"no colon here", false, "", "", 0, "", ""},
        {longAddress.c_str(), false, "", "", 0, "", ""},
        {longKey.c_str(), false, "t", "c", 0, "", ""},
        {longLast.c_str(), true, "t", "c", 1, "k", "vvvvvvvvvvvvvvvvvvv"},
        {"t:c?a=1&b=2&c=3&d=4&e=5", true, "t", "c", 4, "a", "4"},
        {"t:c?a=1&flag", true, "t", "c", 2, "a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SGurl gurl = MakeEmptyGurl();
        ASSERT_EQ(gurl.Parse(c.text), c.ok);
        // A refused text is checked too when its row names an address: the overlong key fails
        // after "t" and "c" are stored, with the count still 0.
        if (c.ok || *c.address) {
            EXPECT_STREQ(gurl.szAddress, c.address);
            EXPECT_STREQ(gurl.szCommand, c.command);
            EXPECT_EQ(gurl.nParamCount, c.count);
        }
        // For the text with five pairs the count stops at 4, so the last value checked is "4", not
        // "5".
        if (c.ok && c.count > 0) {
            EXPECT_STREQ(gurl.aParams[0].szKey, c.firstKey);
            EXPECT_STREQ(gurl.aParams[c.count - 1].szValue, c.lastValue);
        }
    }
}

TEST(SGurl, FormatsBackOnlyWhenTheTextFits) {
    SGurl gurl = MakeEmptyGurl();
    ASSERT_TRUE(gurl.Parse("task:locate?id=12&x=300"));
    char out[200];
    ASSERT_NE(gurl.Format(out, sizeof out), nullptr);
    EXPECT_STREQ(out, "task:locate?id=12&x=300");
    const size_t length = std::string("task:locate?id=12&x=300").size();
    char exact[64];
    // The text has 23 characters, so 24 bytes are enough and 23 are not.
    EXPECT_NE(gurl.Format(exact, length + 1), nullptr);
    EXPECT_EQ(gurl.Format(exact, length), nullptr);   // the zero does not fit
    EXPECT_EQ(gurl.Format(exact, 0), nullptr);
    // A record not made by Parse: fields without their zero are cut, never overrun.
    SGurl raw;
    std::memset(&raw, 'x', sizeof raw);
    // Far above the four pairs a record holds; the size expected below shows that Format writes
    // four.
    raw.nParamCount = 99;
    char wide[256];
    ASSERT_NE(raw.Format(wide, sizeof wide), nullptr);
    EXPECT_EQ(std::string(wide).size(), 19u + 1 + 39 + 4 * (1 + 19 + 1 + 19));
    EXPECT_EQ(raw.Format(out, sizeof out), nullptr);   // 219 characters do not fit in 200 bytes
}
