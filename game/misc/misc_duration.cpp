/*
 * Splits a millisecond duration into hours, minutes and seconds, and lets the nonzero ones choose
 * the number at the end of the language key. GetDurationText settles key and arguments;
 * FormatDuration looks the key up and feeds the arguments to a CFormatter in stored order.
 */
#include "misc_duration.h"

#include "misc_formatter.h"

#include <initializer_list>

namespace {

const char* FamilyPrefix(EDurationFamily family) {
    switch (family) {
    case EDurationFamily::PreTime: return "MSG_PRETIME_";
    case EDurationFamily::LoadTime: return "MSG_LOADTIME_";
    case EDurationFamily::Cooldown: return "MSG_CD_";
    case EDurationFamily::CooldownLeft: return "MSG_CDLEFT_";
    }
    return "MSG_CD_";
}

}  // namespace

SDurationText GetDurationText(EDurationFamily family, uint32_t ms) {
    const int32_t h = int32_t(ms / 3600000u);
    const uint32_t rest = ms % 3600000u;
    const int32_t m = int32_t(rest / 60000u);
    const int32_t s = int32_t(rest % 60000u / 1000u);
    SDurationText out;
    int32_t suffix = 0;
    auto set = [&](int32_t n, std::initializer_list<int32_t> args) {
        suffix = n;
        out.argCount = int32_t(args.size());
        int32_t i = 0;
        for (int32_t a : args) out.args[i++] = a;
    };
    // Once h is above zero the minutes are passed even when zero: 3601000 gives 1, 0, 1.
    // Milliseconds left over after a minute or more are dropped, so 61500 reads like 61000.
    if (h > 0 && s > 0) set(1, {h, m, s});
    else if (h > 0) set(2, {h, m});
    else if (m > 0 && s > 0) set(3, {m, s});
    else if (m > 0) set(4, {m});
    else if (family == EDurationFamily::CooldownLeft || ms % 1000u == 0) set(5, {s});
    else {
        suffix = 6;
        out.bFloat = true;
        out.seconds = double(ms) / 1000.0;
    }
    out.key = std::string(FamilyPrefix(family)) + std::to_string(suffix);
    return out;
}

std::string FormatDuration(EDurationFamily family, uint32_t ms, DurationTextLookup lookup) {
    const SDurationText text = GetDurationText(family, ms);
    // Without a lookup this points into text.key, so text must outlive format.
    const char* format = lookup ? lookup(text.key.c_str()) : text.key.c_str();
    CFormatter formatter(format ? format : "");
    if (text.bFloat) formatter.Arg(text.seconds);
    for (int32_t i = 0; i < text.argCount; ++i) formatter.Arg(text.args[i]);
    return formatter.Str();
}
