// Message boxes through SDL when a display exists; otherwise the text goes to
// stderr so that headless runs still report it.
#include "qv_sys.h"

#include <SDL.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Takes GBK text. Null gives an empty string, and without a converter the bytes are returned as
// they are.
std::string ToUtf8(const char* text) {
    std::string out;
    if (!text) return out;
    iconv_t conv = iconv_open("UTF-8", "GBK");
    if (conv == reinterpret_cast<iconv_t>(-1)) return text;
    char* in = const_cast<char*>(text);
    size_t inLeft = strlen(text);
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        size_t outLeft = sizeof buf;
        const size_t r = iconv(conv, &in, &inLeft, &o, &outLeft);
        out.append(buf, sizeof buf - outLeft);
        // E2BIG only means that buf is full, and the next round continues. After other errors one
        // input byte becomes '?', so the loop advances even on a cut character at the end.
        if (r == size_t(-1) && errno != E2BIG) {
            out += '?';
            ++in;
            --inLeft;
        }
    }
    iconv_close(conv);
    return out;
}

// A variable that is set but empty counts as no display.
bool HasDisplay() {
    const char* x = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}
}  // namespace

void qvSysMessageBox(const char* title, const char* text, QvSysBoxKind kind) {
    const std::string utfTitle = ToUtf8(title);
    const std::string utfText = ToUtf8(text);
    if (HasDisplay()) {
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        if (kind == QvSysBoxKind::Warning) flags = SDL_MESSAGEBOX_WARNING;
        if (kind == QvSysBoxKind::Error) flags = SDL_MESSAGEBOX_ERROR;
        // Returns only if the box was shown; when SDL fails, the message still reaches stderr
        // below.
        if (SDL_ShowSimpleMessageBox(flags, utfTitle.c_str(), utfText.c_str(), nullptr) == 0) return;
    }
    // Headless: the terminal's charset, as the console output writes it.
    const std::string charset = qvSysConsoleCharset();
    // Starts from the original bytes, not the UTF-8 copies, since qvSysConsoleText converts from
    // the code page itself.
    const std::string consoleTitle = qvSysConsoleText(title ? title : "", charset.c_str());
    const std::string consoleText = qvSysConsoleText(text ? text : "", charset.c_str());
    fprintf(stderr, "[%s] %s\n", consoleTitle.c_str(), consoleText.c_str());
    fflush(stderr);
}
