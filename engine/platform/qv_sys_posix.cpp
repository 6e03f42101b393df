// Host services on Linux: monotonic and wall clocks, sleeping, frame-pointer
// stack capture bounded by the thread's own stack, host facts and console text.
#include "qv_sys.h"
#include "qv_spin_lock.h"
#include "qv_sys_thread_time.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The tick starts here rather than at 0 so that 0 can mean "never".
constexpr uint32_t TICK_START = 0x00100000;

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Taken once at start-up; built-in ticks count from here.
const uint64_t g_tickOrigin = MonotonicMs();
// Null selects the built-in clock.
std::atomic<QvSysTickSource> g_tickSource{nullptr};

std::string g_commandLine;
// Held for a whole console write, so colour code, text and reset of one thread are not mixed with
// another's.
std::mutex g_consoleMutex;
std::string g_codePage = "GBK";      // guarded by g_consoleMutex
std::string g_consoleCharset;        // read once, on the first line that needs it
bool g_consoleCharsetKnown = false;

// The range is [low, high). Both stay 0 when the bounds cannot be read, and stack capture then
// returns nothing.
struct StackBounds {
    uintptr_t low = 0;
    uintptr_t high = 0;
};

StackBounds ReadStackBounds() {
    StackBounds bounds;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        bounds.low = reinterpret_cast<uintptr_t>(addr);
        bounds.high = bounds.low + size;
    }
    pthread_attr_destroy(&attr);
    return bounds;
}

// Filled once per thread, so captures after the first skip the pthread queries.
thread_local StackBounds t_stack = ReadStackBounds();

}  // namespace

uint32_t qvSysTickMs() {
    // An installed source is used as it is, without the start offset or the replacement of 0
    // below.
    if (QvSysTickSource source = g_tickSource.load(std::memory_order_relaxed)) return source();
    // The 32-bit tick wraps after about 49.7 days, so compare ticks by unsigned difference. The
    // wrapped value 0 is answered as 1, since 0 is reserved.
    const uint32_t tick = uint32_t(MonotonicMs() - g_tickOrigin) + TICK_START;
    return tick == 0 ? 1 : tick;
}

void qvSysSetTickSource(QvSysTickSource source) { g_tickSource.store(source); }

int64_t qvSysPerfCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole nanoseconds, matching the fixed frequency below: a difference of 1500000000 is 1.5
    // seconds.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t qvSysPerfFrequency() { return 1000000000; }

// Counts only the time the calling thread has run on a processor; time spent asleep does not add
// to it.
double qvSysThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Wall-clock time can jump when the system clock is set, so intervals belong to the monotonic
// functions.
int64_t qvSysTimeSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}

namespace {
void FromTm(const tm& t, QvSysLocalTime& out) {
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The weekday is
    // kept as is, with 0 for Sunday.
    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.dayOfWeek = t.tm_wday;
    out.day = t.tm_mday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec;
}
}  // namespace

QvSysLocalTime qvSysLocalNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    QvSysLocalTime out;
    tm t{};
    const time_t secs = ts.tv_sec;
    // If the conversion fails, the date fields keep their defaults and only the milliseconds are
    // set.
    if (localtime_r(&secs, &t)) FromTm(t, out);
    out.milliseconds = int32_t(ts.tv_nsec / 1000000);
    return out;
}

bool qvSysLocalTimeOf(int64_t seconds, QvSysLocalTime& out) {
    // A refused time leaves out untouched.
    if (seconds < 0) return false;
    tm t{};
    const time_t secs = time_t(seconds);
    if (!localtime_r(&secs, &t)) return false;
    FromTm(t, out);
    out.milliseconds = 0;
    return true;
}

void qvSysSleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 becomes 1 s and 500000000 ns; nanosleep rejects a nanosecond part of a full second or
    // more.
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // A signal ends the sleep early and leaves the remaining time in ts, so the next round sleeps
    // only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Yields between attempts so that the holder can run, even on the same core.
void QvSpinLock::Lock() {
    while (!TryLock()) qvSysSleep(0);
}

// Touching the variable makes this thread read its bounds now rather than during its first
// capture.
void qvSysStackInit() { (void)t_stack; }

int qvSysCaptureStack(void** frames, int maxFrames, int skip) {
    // Walks the frame-pointer chain. Every frame read must lie inside this
    // thread's stack and above the previous one, so a frame of code built
    // without frame pointers ends the walk instead of faulting.
    const StackBounds& bounds = t_stack;
    if (bounds.high == 0 || maxFrames <= 0) return 0;
    // The walk starts at this function's own frame, so the first return address lies in its
    // caller; a skip of 1 drops that one.
    auto fp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    int count = 0;
    while (count < maxFrames) {
        // Two words are read from each frame, so both must fit below high and the address must be
        // aligned.
        if (fp < bounds.low || fp + 2 * sizeof(uintptr_t) > bounds.high || (fp & (sizeof(uintptr_t) - 1)) != 0)
            break;
        const uintptr_t* frame = reinterpret_cast<const uintptr_t*>(fp);
        // The first word is the caller's saved frame pointer, the second the return address.
        const uintptr_t next = frame[0];
        const uintptr_t ret = frame[1];
        if (ret == 0) break;
        if (skip > 0)
            --skip;
        else
            frames[count++] = reinterpret_cast<void*>(ret);
        // The stack grows downwards, so callers lie at higher addresses. Demanding a strict rise
        // also stops a chain that loops.
        if (next <= fp) break;
        fp = next;
    }
    return count;
}

void qvSysDescribeAddress(const void* address, char* out, size_t outSize) {
    if (outSize == 0) return;
    Dl_info info{};
    if (dladdr(address, &info) != 0) {
        const char* module = info.dli_fname ? info.dli_fname : "?";
        if (const char* slash = strrchr(module, '/')) module = slash + 1;
        // With a known symbol the offset counts from that symbol; otherwise it counts from the
        // module's load base, which suits offline lookup.
        if (info.dli_sname) {
            const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr);
            snprintf(out, outSize, "%s+0x%zx (%s)", info.dli_sname, size_t(offset), module);
        } else {
            const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
            snprintf(out, outSize, "%s+0x%zx", module, size_t(offset));
        }
        return;
    }
    snprintf(out, outSize, "%p", address);
}

std::string qvSysUserName() {
    char buf[4096];
    passwd pw{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // name lies in buf and is copied on return.
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_name)
        return result->pw_name;
    return {};
}

std::string qvSysHostName() {
    char buf[HOST_NAME_MAX + 1] = {};
    // The last byte of the zeroed buffer is held back, so even a truncated name is terminated.
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::string qvSysModulePath() {
    char buf[PATH_MAX] = {};
    // readlink adds no terminator; the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
}

std::string qvSysCommandLine() { return g_commandLine; }

void qvSysSetArgs(int argc, const char* const* argv) {
    // Re-joined the way a command line is written: arguments separated by one
    // blank, those holding blanks in double quotes.
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        // An empty argument is quoted too, or it would vanish from the line: the arguments qv, my
        // file and an empty one give qv "my file" "".
        const bool quote = strchr(argv[i], ' ') || strchr(argv[i], '\t') || argv[i][0] == 0;
        if (quote) line += '"';
        line += argv[i];
        if (quote) line += '"';
    }
    g_commandLine = line;
}

void qvSysSetCodePageName(const char* iconvName) {
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    g_codePage = iconvName ? iconvName : "GBK";
}

namespace {
bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Ignores case, hyphens and underscores, so "UTF-8", "utf8" and "utf_8" all match.
bool IsUtf8Name(std::string_view name) {
    std::string folded;
    for (const char c : name)
        if (c != '-' && c != '_') folded += char(tolower(static_cast<unsigned char>(c)));
    return folded == "utf8";
}

// The codeset part of a locale name ("zh_CN.UTF-8@x" -> "UTF-8"), for a locale
// that is named but not installed.
std::string CodesetOfLocaleName(const char* name) {
    // A name without a dot, such as "zh_CN", yields an empty codeset.
    const char* dot = strchr(name, '.');
    if (!dot) return {};
    const char* end = strchr(dot + 1, '@');
    return end ? std::string(dot + 1, size_t(end - dot - 1)) : std::string(dot + 1);
}

void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped. An
        // interrupted call is retried; on other errors the rest is dropped.
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= size_t(n);
    }
}

std::string ConvertForConsole(std::string_view text, const char* charset, const std::string& codePage) {
    // Conversion happens only for a UTF-8 console. ASCII text, and text for other charsets, passes
    // through byte for byte.
    if (IsAscii(text) || !charset || !IsUtf8Name(charset)) return std::string(text);
    iconv_t conv = iconv_open(charset, codePage.c_str());
    if (conv == reinterpret_cast<iconv_t>(-1)) return std::string(text);
    std::string out;
    // A two-byte GBK character usually takes three bytes in UTF-8, hence half as much again.
    out.reserve(text.size() * 3 / 2);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(conv, &in, &inLeft, &o, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        // With E2BIG the full buffer has been appended already and the loop simply continues.
        if (r == size_t(-1) && errno != E2BIG) {
            // A cut or invalid sequence: keep its first byte as it is and go on after it.
            out += *in;
            ++in;
            --inLeft;
            // Clears any state left by the broken sequence before the next byte is read.
            iconv(conv, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(conv);
    return out;
}
}  // namespace

std::string qvSysConsoleCharset() {
    const char* name = nullptr;
    // This is the POSIX order of precedence; a variable that is set but empty is passed over.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    if (!name) name = "C";
    std::string charset;
    // A separate locale object is queried, so the locale of the process stays as it is.
    if (locale_t locale = newlocale(LC_CTYPE_MASK, name, locale_t(0))) {
        // The name belongs to the locale object, so it is copied before that is freed.
        charset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    } else {
        charset = CodesetOfLocaleName(name);
    }
    // The C locale names plain ASCII, which no terminal of today really is and
    // which cannot show Chinese at all: take such a terminal for UTF-8. A
    // locale that names a Chinese code page gets the bytes as they are.
    if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "ASCII" || charset == "US-ASCII")
        return "UTF-8";
    return charset;
}

std::string qvSysConsoleText(std::string_view text, const char* charset) {
    std::string codePage;
    {
        // Copies the name under the lock and converts after releasing it, so a long text does not
        // hold up console writers.
        std::lock_guard<std::mutex> lock(g_consoleMutex);
        codePage = g_codePage;
    }
    return ConvertForConsole(text, charset, codePage);
}

void qvSysConsoleWrite(const char* text, size_t length, int colour) {
    if (!text) length = 0;
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    // Colour codes go only to a terminal, so output sent to a file or pipe stays plain.
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    if (terminal && colour != 0) {
        // Console attribute bits to ANSI: bit0 blue, bit1 green, bit2 red, bit3 bright.
        const int ansi = ((colour & 4) ? 1 : 0) | ((colour & 2) ? 2 : 0) | ((colour & 1) ? 4 : 0);
        char esc[16];
        // ANSI has red as 1 and blue as 4, the reverse of the attribute bits. Colour 12, bright
        // red, gives ansi 1 and the sequence 1;31.
        const int n = snprintf(esc, sizeof esc, "\x1b[%d;%dm", (colour & 8) ? 1 : 0, 30 + ansi);
        WriteAll(STDOUT_FILENO, esc, size_t(n));
    }
    const std::string_view view(text ? text : "", length);
    if (IsAscii(view)) {
        WriteAll(STDOUT_FILENO, view.data(), view.size());
    } else {
        // Looked up once, under the lock; later changes to the environment have no effect on this
        // function.
        if (!g_consoleCharsetKnown) {
            g_consoleCharset = qvSysConsoleCharset();
            g_consoleCharsetKnown = true;
        }
        // Calls the helper directly, because qvSysConsoleText would lock g_consoleMutex a second
        // time and deadlock.
        const std::string out = ConvertForConsole(view, g_consoleCharset.c_str(), g_codePage);
        WriteAll(STDOUT_FILENO, out.data(), out.size());
    }
    if (terminal && colour != 0) WriteAll(STDOUT_FILENO, "\x1b[0m", 4);
}

void qvSysDebugBreak() {
    // Only meaningful under a debugger; otherwise SIGTRAP would end the process.
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return;
    char line[256];
    bool traced = false;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            // TracerPid is 0 when no process is tracing this one.
            traced = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(status);
    if (traced) raise(SIGTRAP);
}
