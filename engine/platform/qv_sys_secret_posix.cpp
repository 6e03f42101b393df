// Secret input with termios: ECHO (and ECHONL's newline) off on the
// controlling terminal of standard input for the one line.
#include "qv_sys_secret.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int STDIN_DESCRIPTOR = 0;
constexpr size_t SECRET_LINE_MAX = 4096;   // longer input is refused, never grown without bound

// Switches the echo off for its lifetime when standard input is a terminal.
class EchoOff {
public:
    EchoOff() {
        if (isatty(STDIN_DESCRIPTOR) != 1 || tcgetattr(STDIN_DESCRIPTOR, &m_saved) != 0) return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        m_bChanged = tcsetattr(STDIN_DESCRIPTOR, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_bChanged) tcsetattr(STDIN_DESCRIPTOR, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios m_saved{};
    bool m_bChanged = false;
};

}  // namespace

bool qvSysReadSecretLine(const char* prompt, std::string& out) {
    qvSysWipe(out);
    out.clear();
    if (prompt != nullptr) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    EchoOff echoOff;
    // Byte by byte from the descriptor, so nothing of the secret stays in a
    // stdio buffer after the call.
    char c = 0;
    for (;;) {
        const ssize_t got = read(STDIN_DESCRIPTOR, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            const bool any = !out.empty();
            if (!any) return false;
            break;   // a last line without its newline
        }
        if (c == '\n') break;
        if (out.size() >= SECRET_LINE_MAX) {
            qvSysWipe(out);
            out.clear();
            return false;
        }
        out.push_back(c);
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    c = 0;
    return true;
}

void qvSysWipe(void* data, size_t length) {
    if (data == nullptr || length == 0) return;
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) bytes[i] = 0;
}

void qvSysWipe(std::string& text) {
    qvSysWipe(text.data(), text.capacity());
}
