#pragma once
// SGurl: the fixed-size parsed form of a Gurl, the short command text
// "address:command?key=value&key=value" that rich-text links carry and that
// the client sends the server as message 1019. Parsing works in place on the
// record's fields and allocates nothing. Main thread or any; no shared state.
#include <cstddef>
#include <cstdint>

struct SGurlParam {
    char szKey[20];
    char szValue[20];
};

struct SGurl {
    static constexpr int MAX_PARAMS = 4;

    char szAddress[20];
    char szCommand[40];
    int32_t nParamCount;
    SGurlParam aParams[MAX_PARAMS];

    // Fills the record from a text. False for a text without ':' (address and
    // command emptied) or with an address over 19 characters, a command over
    // 39 characters before '?', or a key or value over 19 characters before
    // '=' or '&' (the fields then hold what was read so far). The last key and
    // the last value are cut to 19 characters; at most four pairs are taken.
    [[nodiscard]] bool Parse(const char* text);
    // Writes address ":" command, then "?" key "=" value and "&" between pairs,
    // into out (size bytes with the terminating zero). Null when the text does
    // not fit (out then holds the part that did); otherwise out.
    const char* Format(char* out, size_t size) const;
};
static_assert(sizeof(SGurl) == 20 + 40 + 4 + 4 * 40, "SGurl keeps its fixed layout");

// A fresh, zeroed record.
SGurl MakeEmptyGurl();
