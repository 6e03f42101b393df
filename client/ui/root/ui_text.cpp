/*
 * Looks up language texts by key and turns numbers into text, with a small formatter that reads
 * only the two values it is given.
 */
#include "ui_text.h"

#include "res_language.h"

// A null key is looked up as an empty one.
const char* UiText(const char* key) { return GetMessageText(key ? key : ""); }

std::string UiNumber(int64_t value) { return std::to_string(value); }

// The values are used in order. With 7 and 12, "%02d:%d" gives "07:12". A third "%d" adds nothing
// and a third "%02d" gives "00"; negative values get no padding, and other characters are copied
// as they are.
std::string UiFormatInts(const char* format, int64_t first, int64_t second) {
    std::string out;
    const int64_t values[2] = {first, second};
    int used = 0;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            if (used < 2) out += std::to_string(values[used]);
            ++used;
            ++p;
        } else if (p[0] == '%' && p[1] == '0' && p[2] == '2' && p[3] == 'd') {
            const int64_t v = used < 2 ? values[used] : 0;
            if (v >= 0 && v < 10) out += '0';
            out += std::to_string(v);
            ++used;
            p += 3;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}
