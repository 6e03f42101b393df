// The display rules that need no widget: level bands, the bar's value, the
// name box's edge, the guild line (its own buffer, cut at characters), the
// war flag's picture, plain server texts and the screen placement.
#include "hud_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(HudRules, LevelBandsAroundTheUsersLevel) {
    struct Case {
        int32_t level;
        const char* text;
        uint32_t color;
    };
    // The user is at level 50.
    const Case cases[] = {
        {60, "??", HUD_LEVEL_RED},      {59, "59", HUD_LEVEL_RED},       {55, "55", HUD_LEVEL_RED},
        {54, "54", HUD_LEVEL_DARK_RED}, {52, "52", HUD_LEVEL_DARK_RED},  {51, "51", HUD_LEVEL_YELLOW},
        {50, "50", HUD_LEVEL_YELLOW},   {46, "46", HUD_LEVEL_YELLOW},    {45, "45", HUD_LEVEL_GREEN},
        {43, "43", HUD_LEVEL_GREEN},    {42, "42", HUD_LEVEL_GREY},      {1, "1", HUD_LEVEL_GREY},
        {-7, "0", HUD_LEVEL_GREY},
    };
    for (const Case& c : cases) {
        const SHudLevel level = HudLevel(c.level, 50);
        EXPECT_EQ(level.strText, c.text) << c.level;
        EXPECT_EQ(level.dwColor, c.color) << c.level;
    }
}

TEST(HudRules, ProgressValueAndNameEdge) {
    EXPECT_FLOAT_EQ(HudProgressValue(5, 0), 1.0f);
    EXPECT_FLOAT_EQ(HudProgressValue(-3, 10), 0.0f);
    EXPECT_FLOAT_EQ(HudProgressValue(30, 10), 1.0f);
    EXPECT_FLOAT_EQ(HudProgressValue(25, 100), 0.25f);
    EXPECT_EQ(HudNameRight(0, 236), 240);   // 236 + 4 fills the box
    EXPECT_EQ(HudNameRight(0, 400), 240);
    EXPECT_EQ(HudNameRight(10, 235), 10 + 239);
    EXPECT_EQ(HudNameRight(0, 40), 44);
}

TEST(HudRules, GuildLineFormsAndItsOwnBuffer) {
    struct Case {
        const char* rank;
        const char* title;
        const char* line;
    };
    const Case cases[] = {
        {"Leader", "", "< Swords[Leader] >"},
        {"Leader", "Elder", "< Swords[Leader] - Elder >"},
        {"", "Elder", "< Swords - Elder >"},
        {"", "", "< Swords >"},
    };
    char buffer[64];
    for (const Case& c : cases) {
        EXPECT_TRUE(HudFormatGuildLine(buffer, sizeof buffer, "Swords", c.rank, c.title));
        EXPECT_STREQ(buffer, c.line);
    }
    // A line too long for the buffer shows this creature's line cut short,
    // never what the buffer held before, and never half a double-byte character.
    strcpy(buffer, "another creature's line");
    EXPECT_FALSE(HudFormatGuildLine(buffer, 6, "\xB0\xA1\xB0\xA1", "", ""));
    EXPECT_STREQ(buffer, "< \xB0\xA1");
    EXPECT_FALSE(HudFormatGuildLine(buffer, 7, "\xB0\xA1\xB0\xA1", "", ""));
    EXPECT_STREQ(buffer, "< \xB0\xA1\xB0\xA1");
    EXPECT_FALSE(HudFormatGuildLine(nullptr, 8, "a", "", ""));
}

TEST(HudRules, WarFlagBySidesAndLeadership) {
    EXPECT_EQ(HudWarFlagFile(1, 2, false), "ui\\textures\\ic_attack_flag_red.tga");
    EXPECT_EQ(HudWarFlagFile(1, 1, true), "ui\\textures\\ic_attack_flag_bluec.bmp");
    EXPECT_EQ(HudWarFlagFile(2, 1, false), "ui\\textures\\ic_def_flag_red.tga");
    EXPECT_EQ(HudWarFlagFile(2, 2, true), "ui\\textures\\ic_def_flag_bluec.bmp");
    EXPECT_EQ(HudWarFlagFile(2, 0, false), "");
    EXPECT_EQ(HudWarFlagFile(3, 1, false), "");
}

TEST(HudRules, ServerTextsArePlainAndKeepWholeCharacters) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"hello <b>&", "hello <b>&"},                   // taken literally by the widget
        {"two\nlines\tand\x7f", "two lines and "},      // no line breaks or control bytes
        {"\xB0\xA1\xB0", "\xB0\xA1"},                   // a lead byte at the end is dropped
        {"\xB0\n", "\xB0\n"},                           // a trail byte is never a control byte
        {std::string("a\0b", 3), "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(HudPlainText(c.in), c.out);
    EXPECT_EQ(HudCutText("ab\xB0\xA1", 3), "ab");
    EXPECT_EQ(HudCutText("ab\xB0\xA1", 4), "ab\xB0\xA1");
    EXPECT_EQ(HudCutText("\xB0", 0), "");
}

TEST(HudRules, ScreenLinesStackUpwardFromTheHead) {
    // Bar 67 x 6, guild line hidden, name 241 x 16, the head at (400, 300).
    std::vector<SHudLine2D> lines(3);
    lines[0] = {true, 67, 6};
    lines[1] = {false, 241, 16};
    lines[2] = {true, 241, 16};
    HudPlaceLines2D(lines, 400, 300);
    EXPECT_TRUE(lines[0].bMove);
    EXPECT_EQ(lines[0].x, 367);
    EXPECT_EQ(lines[0].y, 294);   // its bottom row 1 pixel above the head
    EXPECT_FALSE(lines[1].bMove);
    EXPECT_EQ(lines[2].x, 280);
    EXPECT_EQ(lines[2].y, 276);   // two empty rows above the bar
    // A third visible line keeps two empty rows above the second.
    lines.push_back({true, 17, 17});
    HudPlaceLines2D(lines, 400, 300);
    EXPECT_EQ(lines[3].y + 17 + 2, lines[2].y);
    // Far off screen the lines are hidden instead of moved.
    HudPlaceLines2D(lines, 40000, 300);
    EXPECT_TRUE(lines[0].bHide);
    EXPECT_FALSE(lines[0].bMove);
}

}  // namespace
