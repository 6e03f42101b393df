#pragma once
// The engine's whole view of the host system: clocks, sleeping, call stacks,
// host facts, message boxes and console text. Everything above this folder
// calls these instead of an OS header. Thread-safe unless noted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Milliseconds of a monotonic clock, wrapping at 2^32. It starts well above 0
// and never returns 0 within a run, so 0 can mean "never".
uint32_t qvSysTickMs();

// Replace the millisecond clock that code reading qvSysTickMs directly sees
// (tests step a fake one); null restores the real one. The engine base and
// what it makes read the QvClock handed to them instead.
using QvSysTickSource = uint32_t (*)();
void qvSysSetTickSource(QvSysTickSource source);

// High-resolution counter and its ticks per second.
int64_t qvSysPerfCounter();
int64_t qvSysPerfFrequency();

// Seconds since 1 January 1970, UTC.
int64_t qvSysTimeSeconds();

// Broken-down local time. dayOfWeek 0 = Sunday, month 1-12.
struct QvSysLocalTime {
    int32_t year = 1900, month = 1, dayOfWeek = 1, day = 1;
    int32_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};
// Local time of now, milliseconds included.
QvSysLocalTime qvSysLocalNow();
// Local time of a time in seconds; false (and the record untouched) when it cannot be converted.
bool qvSysLocalTimeOf(int64_t seconds, QvSysLocalTime& out);

void qvSysSleep(uint32_t milliseconds);   // 0 yields the processor

// Runs fn on a new thread whose stack holds stackBytes and waits for it: how
// a test shows that deep input is handled without deep calls. False when
// the thread cannot be made (fn did not run).
bool qvSysRunOnStack(size_t stackBytes, void (*fn)(void*), void* arg);

// Up to maxFrames return addresses of the caller's stack, skipping `skip` frames
// above the caller. Allocates nothing (after qvSysStackInit has run once).
int qvSysCaptureStack(void** frames, int maxFrames, int skip);
// Loads the unwinder ahead of time so that later captures never allocate.
void qvSysStackInit();
// "function+0x1a (module)" or the bare address; bounded, always terminated.
void qvSysDescribeAddress(const void* address, char* out, size_t outSize);

std::string qvSysUserName();       // empty when unknown
std::string qvSysHostName();       // empty when unknown
std::string qvSysModulePath();     // full path of the running program
std::string qvSysCommandLine();    // the arguments as given, re-joined (set by qvSysSetArgs)
void qvSysSetArgs(int argc, const char* const* argv);

enum class QvSysBoxKind { Info, Warning, Error };
// Shows a message box when a display exists, else writes the text to stderr.
// Texts are bytes of the engine code page.
void qvSysMessageBox(const char* title, const char* text, QvSysBoxKind kind);

// Console text: converted from the engine code page to the terminal's charset
// (qvSysConsoleText with qvSysConsoleCharset) and written to standard output.
// colour is a console text attribute (low 4 bits foreground: 1 blue, 2 green,
// 4 red, 8 bright); 0 leaves the colours as they are. Colours are only sent to
// a terminal.
void qvSysConsoleWrite(const char* text, size_t length, int colour);

// The charset of the user's locale as the environment names it (LC_ALL,
// LC_CTYPE, LANG), e.g. "UTF-8"; "ANSI_X3.4-1968" for the C locale. The
// process locale is neither read nor changed.
std::string qvSysConsoleCharset();

// Engine text as the console shows it: converted from the engine code page to
// UTF-8 when `charset` is UTF-8; for any other charset, or when no converter
// exists, the bytes as they are. A byte that does not convert (a cut or
// invalid sequence) is kept as it is.
std::string qvSysConsoleText(std::string_view text, const char* charset);

// The engine code page ("GBK" by default) used by console and box conversion.
void qvSysSetCodePageName(const char* iconvName);

// Debugger break: raises SIGTRAP only when a debugger is attached.
void qvSysDebugBreak();
