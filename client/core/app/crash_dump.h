#pragma once
// CrashDump: the client's crash handling. Setup (once, first thing after the
// launcher check) installs the platform's crash handler so that a fault
// leaves "<dir><application>.dmp" (a text report: signal, address, call
// stack, modules; never a memory image, which could hold a password) and
// "<dir><application>.dmp.txt" ("ClientVersion=<version>"), then starts the
// launcher with the report's details as separate arguments:
//   -rp <host> 8889 <report file> <e|d> <version> <account> <extra>
// ("d" when "ucdumpflags.txt" exists at crash time). <dir> is the working
// directory when "dumpflags.txt" exists, else the temporary directory. The
// account is read at crash time from the caller's 32-byte text.
#include <string>

namespace CrashDump {

constexpr int REPORT_PORT = 8889;

// False when a handler is installed already (a second set-up) or it cannot be.
bool Setup(const char* appName, const char* host, const char* version, const char* account, const char* extra,
           const char* launcher);
// The report's file name Setup chose ("" before it).
const std::string& GetReportPath();
// The folder the report goes to: "" with "dumpflags.txt" in the working
// directory, else $TMPDIR (or "/tmp") with a trailing "/".
std::string GetDumpDirectory();

}  // namespace CrashDump
