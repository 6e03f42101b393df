/*
 * Checks the text and clock rules against literal results, so a changed separator, padding or
 * version part shows at once. The clock is driven by hand-picked ticks, and a default-made
 * creature carries the action counter from call to call. The path tests look at both the exact
 * encoding and the alphabet it may use.
 */
#include "game_client_tables.h"

#include "game_creature.h"
#include "object_action.h"
#include "qv_sys.h"

#include <gtest/gtest.h>

TEST(GameClientTables, VersionText) { EXPECT_EQ(MakeClientVersion(), "1.2.1422.0"); }

TEST(GameClientTables, WindowTitle) {
    struct Case {
        const char* name;
        const char* versionLine;
        const char* resVersion;
        const char* title;
    };
    const Case cases[] = {
        {"G", "", "0", "G |  1.2.1422.0 "},
        {"G", "", "17", "G |  1.2.1422.17 "},
        {"G", "v2.0\n", "0", "G | v2.0\n"},
        {"zo vazaze", "", "0", "zo vazaze |  1.2.1422.0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(MakeWindowTitle(c.name, c.versionLine, c.resVersion), c.title);
    }
}

TEST(GameClientTables, ServerClockCountsWholeSecondsSinceTheSync) {
    // 2999 ms have passed and the division drops the 999, which leaves 1000 + 2.
    EXPECT_EQ(ServerClockAt(1000, 5000, 7999), 1002u);
    EXPECT_EQ(ServerClockAt(1000, 5000, 5999), 1000u);
    EXPECT_EQ(ServerClockAt(1000, 5000, 6000), 1001u);
    // Before any sync: counts from 0 and the sync tick 0.
    EXPECT_EQ(ServerClockAt(0, 0, 12345), 12u);
    // The millisecond tick wraps at 2^32: the difference still counts forward.
    EXPECT_EQ(ServerClockAt(10, 0xFFFFFC18u, 1000), 12u);
}

TEST(GameClientTables, ActionSequenceCyclesOneTo126) {
    // Without a creature there is no counter to advance; 0 lies outside the cycle, so it cannot be
    // mistaken for a number from it.
    EXPECT_EQ(NextActionSeq(nullptr), 0);
    CGameCreature creature;
    for (int expected = 1; expected <= 126; ++expected) ASSERT_EQ(NextActionSeq(&creature), expected);
    // After 126: 1 again, never 0 or 127.
    EXPECT_EQ(NextActionSeq(&creature), 1);
    // The counter stands at 1 here, so 1000 calls go round the 126 values nearly eight times and
    // cross the wrap repeatedly.
    for (int i = 0; i < 1000; ++i) {
        const uint8_t seq = NextActionSeq(&creature);
        ASSERT_GE(seq, 1);
        ASSERT_LE(seq, 126);
    }
}

TEST(GameClientTables, ScreenShotName) {
    QvSysLocalTime t;
    t.year = 2008, t.month = 10, t.day = 27, t.hour = 15, t.minute = 26, t.second = 22;
    ASSERT_TRUE(MakeScreenShotName(t).has_value());
    EXPECT_EQ(*MakeScreenShotName(t), "screenshots/DOVudeRave_20081027_152622.jpg");
    t.month = 1, t.day = 2, t.hour = 3, t.minute = 4, t.second = 5;
    EXPECT_EQ(*MakeScreenShotName(t), "screenshots/DOVudeRave_20080102_030405.jpg");
    // A time that does not form a name abandons the shot.
    for (auto bad : {&QvSysLocalTime::month, &QvSysLocalTime::day, &QvSysLocalTime::hour}) {
        // A fresh copy leaves one field wrong at a time, so a refusal can be blamed on that field
        // alone.
        QvSysLocalTime broken = t;
        broken.*bad = -1;
        EXPECT_FALSE(MakeScreenShotName(broken).has_value());
    }
    QvSysLocalTime farFuture = t;
    farFuture.year = 123456;
    EXPECT_FALSE(MakeScreenShotName(farFuture).has_value());
}

TEST(GameClientTables, NamesBecomeSafePathComponents) {
    struct Case {
        // A std::string, since a const char* would end at the zero byte inside "a\0b".
        std::string name;
        const char* encoded;
    };
    const Case cases[] = {
        {"Hero_01-a", "Hero_01-a"},
        {"..", "%2E%2E"},
        {"a/b\\c", "a%2Fb%5Cc"},
        {"C:x", "C%3Ax"},
        {"\xD5\xC5\xC8\xFD", "%D5%C5%C8%FD"},
        {"", "%00"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        const std::string encoded = EncodePathName(c.name);
        EXPECT_EQ(encoded, c.encoded);
        EXPECT_EQ(encoded.find_first_not_of(
                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_%"),
                  std::string::npos);
    }
    // The slash in "r/x" becomes %2F, so the role still fills a single folder.
    EXPECT_EQ(MakeRoleSettingsPath("acc", "../w", "r/x"), "misc/account/acc/%2E%2E%2Fw/r%2Fx/client_user.ini");
}
