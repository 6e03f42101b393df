/*
 * Catches five fatal signals and leaves a text report, a version file and a started launcher
 * behind before the process ends. Installation copies paths and arguments into fixed global
 * buffers, and the handler works from those and the caller's account pointer. On a crash OnCrash
 * runs WriteReport, then StartLauncher, and raises the signal again with its default action. Code
 * added to that path must neither allocate nor take locks, since the crash may have struck in the
 * middle of either.
 */
#include "qv_sys_crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Everything the handler needs is prepared at installation: it allocates
// nothing and formats by hand.
constexpr int MAX_ARGS = 16;
constexpr size_t PATH_SIZE = 512;
constexpr size_t ARG_SIZE = 512;
constexpr int MAX_FRAMES = 64;
constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

char g_szReport[PATH_SIZE];
char g_szVersionFile[PATH_SIZE];
char g_szVersionLine[ARG_SIZE];
char g_szLauncher[PATH_SIZE];
char g_szMarker[PATH_SIZE];
char g_aArgs[MAX_ARGS][ARG_SIZE];
int g_nArgs = 0;
// Only the pointer is kept, so the caller's text must stay valid while the handler is installed;
// the launcher gets the text as it stands at crash time.
const char* g_pszAccount = nullptr;
bool g_bInstalled = false;
// Set on first entry, so a fault inside the handler that arrives as a different signal skips the
// report and goes straight to the default action.
volatile sig_atomic_t g_bInCrash = 0;
alignas(16) char g_altStack[64 * 1024];

// Fails rather than cutting the text: with a size of 512 the longest accepted text is 511 bytes
// plus the terminator.
bool CopyText(char* out, size_t size, const std::string& text) {
    if (text.size() >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// write may take only part of the bytes, so the loop goes on from where it stopped; an error drops
// the rest.
void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}
void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

// Highest digit first at full width: with 64-bit pointers 0x1f comes out as 0x, fourteen zeros and
// 1f.
void WriteHex(int fd, uintptr_t value) {
    char digits[2 + sizeof(uintptr_t) * 2];
    digits[0] = '0';
    digits[1] = 'x';
    for (size_t i = 0; i < sizeof(uintptr_t) * 2; ++i)
        digits[2 + i] = "0123456789abcdef"[(value >> (4 * (sizeof(uintptr_t) * 2 - 1 - i))) & 15];
    WriteAll(fd, digits, sizeof(digits));
}

// Fills the buffer from its end, since division yields the lowest digit first: -11 puts 1, 1 and
// the minus sign at positions 23, 22 and 21, and three bytes are written from 21.
void WriteDecimal(int fd, long value) {
    char digits[24];
    size_t n = 0;
    const bool negative = value < 0;
    // Subtracting in unsigned arithmetic also covers the smallest long, whose plain negation would
    // overflow.
    unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[sizeof(digits) - 1 - n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < sizeof(digits) - 1);
    if (negative) digits[sizeof(digits) - 1 - n++] = '-';
    WriteAll(fd, digits + sizeof(digits) - n, n);
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void CopyModules(int out) {
    const int in = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(in, buffer, sizeof(buffer))) > 0) WriteAll(out, buffer, size_t(n));
    close(in);
}

void WriteReport(int sig, const siginfo_t* info) {
    const int fd = open(g_szReport, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    WriteText(fd, "signal: ");
    WriteText(fd, SignalName(sig));
    WriteText(fd, " (");
    WriteDecimal(fd, sig);
    WriteText(fd, ")\naddress: ");
    WriteHex(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    WriteText(fd, "\nbacktrace:\n");
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    // This variant writes straight to the descriptor, whereas backtrace_symbols would allocate its
    // result.
    backtrace_symbols_fd(frames, count, fd);
    WriteText(fd, "modules:\n");
    CopyModules(fd);
    WriteText(fd, "==== End ====\n");
    close(fd);

    const int version = open(g_szVersionFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (version >= 0) {
        WriteText(version, g_szVersionLine);
        close(version);
    }
}

void StartLauncher() {
    if (!g_szLauncher[0]) return;
    char account[32] = {};
    if (g_pszAccount) {
        for (size_t i = 0; i + 1 < sizeof(account) && g_pszAccount[i]; ++i) account[i] = g_pszAccount[i];
    }
    const char* kind = g_szMarker[0] && access(g_szMarker, F_OK) == 0 ? "d" : "e";
    // Room for the program name, sixteen arguments and the closing null that execv needs.
    char* argv[MAX_ARGS + 2];
    int n = 0;
    argv[n++] = g_szLauncher;
    for (int i = 0; i < g_nArgs; ++i) {
        if (std::strcmp(g_aArgs[i], QV_SYS_CRASH_ACCOUNT) == 0) {
            argv[n++] = account;
        } else if (std::strcmp(g_aArgs[i], QV_SYS_CRASH_KIND) == 0) {
            argv[n++] = const_cast<char*>(kind);
        } else {
            argv[n++] = g_aArgs[i];
        }
    }
    argv[n] = nullptr;
    const pid_t child = fork();
    if (child == 0) {
        // The launcher outlives us: a new session, so the signal that ends
        // this process does not reach it.
        setsid();
        execv(g_szLauncher, argv);
        // Reached only if execv fails; _exit skips the exit handlers and stdio buffers inherited
        // from the crashed parent.
        _exit(127);
    }
}

void OnCrash(int sig, siginfo_t* info, void* /*context*/) {
    if (!g_bInCrash) {
        g_bInCrash = 1;
        WriteReport(sig, info);
        StartLauncher();
    }
    // The default action ends the process (SA_RESETHAND restored it).
    signal(sig, SIG_DFL);
    // The signal is blocked while its own handler runs, so the raise stays pending and ends the
    // process when OnCrash returns.
    raise(sig);
}

}  // namespace

bool qvSysCrashInstall(const QvSysCrashSetup& setup) {
    if (g_bInstalled) return false;
    if (setup.vecArgs.size() > size_t(MAX_ARGS)) return false;
    if (!CopyText(g_szReport, sizeof(g_szReport), setup.strReportPath) ||
        !CopyText(g_szVersionFile, sizeof(g_szVersionFile), setup.strReportPath + ".txt") ||
        !CopyText(g_szVersionLine, sizeof(g_szVersionLine), setup.strVersionLine) ||
        !CopyText(g_szLauncher, sizeof(g_szLauncher), setup.strLauncher) ||
        !CopyText(g_szMarker, sizeof(g_szMarker), setup.strDetailMarker))
        return false;
    g_nArgs = 0;
    for (const std::string& arg : setup.vecArgs)
        if (!CopyText(g_aArgs[g_nArgs++], ARG_SIZE, arg)) return false;
    g_pszAccount = setup.pszAccount;

    // The unwinder loads its library on first use: once now, never in the handler.
    void* warm[2];
    (void)backtrace(warm, 2);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    if (sigaltstack(&stack, nullptr) != 0) return false;
    struct sigaction action{};
    action.sa_sigaction = &OnCrash;
    // SA_ONSTACK runs the handler on the buffer above, which leaves it room even when the normal
    // stack is used up; SA_SIGINFO supplies the faulting address.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int sig : SIGNALS)
        if (sigaction(sig, &action, nullptr) != 0) return false;
    g_bInstalled = true;
    return true;
}

bool qvSysCrashInstalled() { return g_bInstalled; }
