#include "misc_duration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every family over the boundaries of the rule: the key, its arguments and
// the text the typed formatter makes of a format with as many directives.
TEST(DurationText, KeysAndArgumentsOverTheRule) {
    using F = EDurationFamily;
    struct Case {
        F family;
        uint32_t ms;
        const char* text;   // key then arguments
    };
    const Case cases[] = {
        {F::Cooldown, 1500, "MSG_CD_6 1.5"},
        {F::Cooldown, 2000, "MSG_CD_5 2"},
        {F::Cooldown, 0, "MSG_CD_5 0"},
        {F::Cooldown, 60000, "MSG_CD_4 1"},
        {F::Cooldown, 61000, "MSG_CD_3 1 1"},
        {F::Cooldown, 61500, "MSG_CD_3 1 1"},
        {F::Cooldown, 7200000, "MSG_CD_2 2 0"},
        {F::Cooldown, 3660000, "MSG_CD_2 1 1"},
        {F::Cooldown, 3601000, "MSG_CD_1 1 0 1"},
        {F::Cooldown, 4294967295u, "MSG_CD_1 1193 2 47"},
        {F::PreTime, 2500, "MSG_PRETIME_6 2.5"},
        {F::PreTime, 7200000, "MSG_PRETIME_2 2 0"},
        {F::LoadTime, 3000, "MSG_LOADTIME_5 3"},
        {F::LoadTime, 90000, "MSG_LOADTIME_3 1 30"},
        {F::CooldownLeft, 7200000, "MSG_CDLEFT_2 2 0"},
        {F::CooldownLeft, 1500, "MSG_CDLEFT_5 1"},
        {F::CooldownLeft, 999, "MSG_CDLEFT_5 0"},
        {F::CooldownLeft, 120000, "MSG_CDLEFT_4 2"},
        {F::CooldownLeft, 3723000, "MSG_CDLEFT_1 1 2 3"},
    };
    // A language whose every duration text is its key followed by "%d"s (or
    // one "%.1f" for the float form), so the output shows key and arguments.
    static auto lookup = [](const char* key) -> const char* {
        static std::string text;
        const char last = key[std::strlen(key) - 1];
        const int count = last == '1' ? 3 : last == '2' || last == '3' ? 2 : 1;
        text = key;
        for (int i = 0; i < count; ++i) text += last == '6' ? " %.1f" : " %d";
        return text.c_str();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatDuration(c.family, c.ms, +lookup), c.text);
    }
    EXPECT_EQ(GetDurationText(F::Cooldown, 1500).key, "MSG_CD_6");
    EXPECT_TRUE(GetDurationText(F::Cooldown, 1500).bFloat);
    EXPECT_EQ(FormatDuration(F::Cooldown, 2000, nullptr), "MSG_CD_5");   // no lookup: the key, no directive
}

// A language text is data: a directive that does not suit its argument
// writes nothing ("%s" given an hour count), "%n" is no directive, and one
// past the arguments reads nothing.
TEST(DurationText, FormatFromLanguageIsNeverTrusted) {
    static auto lookup = [](const char*) -> const char* { return "%s%n%d%d%d%d s"; };
    EXPECT_EQ(FormatDuration(EDurationFamily::Cooldown, 3601000, +lookup), "n01 s");
}

}  // namespace
