#pragma once
// The time rule of tooltips: a duration in milliseconds becomes one of six
// language keys of its family with the hours, minutes and seconds it takes
// ("MSG_CD_3" with minutes and seconds, "MSG_CD_6" with seconds as a float).
// Item and skill tooltips share it, so one duration reads the same in both.
// Pure functions; the language text comes from the caller's lookup.
#include <cstdint>
#include <string>

enum class EDurationFamily : int32_t {
    PreTime,        // "MSG_PRETIME_1".."_6"
    LoadTime,       // "MSG_LOADTIME_1".."_6"
    Cooldown,       // "MSG_CD_1".."_6"
    CooldownLeft,   // "MSG_CDLEFT_1".."_5": no fraction, whole seconds
};

// The key and arguments a duration takes. With h = ms / 3600000 and m, s the
// minutes and seconds of the rest: h and s: _1 (h, m, s); h, no s: _2 (h, m);
// m and s: _3 (m, s); m, no s: _4 (m); under a minute: _5 (seconds) when
// they are whole, else _6 (ms / 1000 as a float). The remaining cooldown has
// no _6: under a minute it is _5 with the whole seconds.
struct SDurationText {
    std::string key;
    int32_t argCount = 0;   // integer arguments used
    int32_t args[3] = {0, 0, 0};
    bool bFloat = false;    // one float argument instead
    double seconds = 0.0;
};
SDurationText GetDurationText(EDurationFamily family, uint32_t ms);

// The language text of the key (lookup null: the key itself) filled with the
// arguments by the typed formatter; a text is never used as a C format.
using DurationTextLookup = const char* (*)(const char* key);
std::string FormatDuration(EDurationFamily family, uint32_t ms, DurationTextLookup lookup);
