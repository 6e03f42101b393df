#pragma once
// The crash handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT (run on an
// alternate stack, async-signal-safe calls only) it writes a text report (the
// signal, the faulting address, the call stack and the loaded modules) and a
// version file beside it, starts the launcher with the report's details as
// separate arguments (no command line to quote), and lets the signal end the
// process. No memory image is written. Installed once per process.
#include <string>
#include <vector>

struct QvSysCrashSetup {
    std::string strReportPath;    // the report; the version file is this name + ".txt"
    std::string strVersionLine;   // the version file's whole text ("ClientVersion=...")
    std::string strLauncher;      // program started after the report; empty: none
    // The launcher's arguments after its name. The entry equal to
    // QV_SYS_CRASH_ACCOUNT is replaced by the account text read at crash
    // time; the entry equal to QV_SYS_CRASH_KIND by "d" when the file
    // strDetailMarker exists then, else by "e".
    std::vector<std::string> vecArgs;
    const char* pszAccount = nullptr;   // caller's text, at most 31 bytes read
    std::string strDetailMarker;
};

constexpr const char* QV_SYS_CRASH_ACCOUNT = "\x01" "account";
constexpr const char* QV_SYS_CRASH_KIND = "\x01" "kind";

// False when a handler is installed already or the signals cannot be caught.
bool qvSysCrashInstall(const QvSysCrashSetup& setup);
// Whether a handler is installed.
bool qvSysCrashInstalled();
