// The clipboard through SDL, with GBK <-> UTF-8 conversion by iconv.
#include "qv_sys_clipboard.h"

#include "qv_sys_iconv.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>

namespace {

// Converts the whole input; -1 entries (invalid sequences) are skipped one
// character at a time when skipInvalid is set, otherwise the conversion fails.
bool Convert(const char* to, const char* from, const char* in, size_t inBytes, std::string& out, bool skipInvalid) {
    out.clear();
    const QvSysIconv conv = qvSysIconvOpen(to, from);
    if (conv == QV_SYS_ICONV_NONE) return false;
    // UTF-8 takes at most 3 bytes for a GBK character of 2; GBK never more than UTF-8.
    out.resize(inBytes * 2 + 4);
    size_t inAt = 0, outAt = 0;
    bool ok = true;
    while (inAt < inBytes) {
        size_t inUsed = 0, outUsed = 0;
        const long r = qvSysIconvConvert(conv, in + inAt, inBytes - inAt, out.data() + outAt, out.size() - outAt,
                                         &inUsed, &outUsed);
        inAt += inUsed;
        outAt += outUsed;
        if (r >= 0) break;
        if (!skipInvalid) {
            ok = false;
            break;
        }
        // Skip the character that cannot be converted: a UTF-8 lead byte and its continuation bytes.
        ++inAt;
        while (inAt < inBytes && (uint8_t(in[inAt]) & 0xC0) == 0x80) ++inAt;
    }
    qvSysIconvClose(conv);
    out.resize(ok ? outAt : 0);
    return ok;
}

}  // namespace

bool qvSysClipboardStart(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (error) *error = SDL_GetError();
    return false;
}

void qvSysClipboardStop() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool qvSysClipboardSetText(const char* gbk, size_t length) {
    if (!gbk || length == 0 || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const void* zero = std::memchr(gbk, 0, length);
    if (zero) length = size_t(static_cast<const char*>(zero) - gbk);
    if (length == 0) return false;
    std::string utf8;
    if (!Convert("UTF-8", "GBK", gbk, length, utf8, false) || utf8.empty()) return false;
    return SDL_SetClipboardText(utf8.c_str()) == 0;
}

bool qvSysClipboardGetText(std::string& gbk) {
    gbk.clear();
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return false;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8) return false;
    const bool converted = Convert("GBK", "UTF-8", utf8, std::strlen(utf8), gbk, true);
    SDL_free(utf8);
    if (!converted || gbk.empty()) {
        gbk.clear();
        return false;
    }
    return true;
}
