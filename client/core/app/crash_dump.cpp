/*
 * Chooses the report path, gathers what the crash handler needs into one QvSysCrashSetup and hands
 * it to the platform layer, which does the work at crash time.
 */
#include "crash_dump.h"

#include "qv_sys_crash.h"

#include <cstdlib>
#include <filesystem>

namespace CrashDump {

namespace {
std::string g_strReportPath;
}

std::string GetDumpDirectory() {
    std::error_code ec;
    // The error_code overload does not throw; a failed check counts as no marker.
    if (std::filesystem::exists("dumpflags.txt", ec)) return "";
    const char* temp = std::getenv("TMPDIR");
    std::string dir = temp && *temp ? temp : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

bool Setup(const char* appName, const char* host, const char* version, const char* account, const char* extra,
           const char* launcher) {
    if (qvSysCrashInstalled()) return false;
    const std::string app = appName ? appName : "Application";
    const std::string report = GetDumpDirectory() + app + ".dmp";
    const std::string versionText = version ? version : "";
    QvSysCrashSetup setup;
    setup.strReportPath = report;
    setup.strVersionLine = "ClientVersion=" + versionText;
    setup.strLauncher = launcher ? launcher : "";
    setup.vecArgs = {"-rp",       host ? host : "127.0.0.1", std::to_string(REPORT_PORT), report, QV_SYS_CRASH_KIND,
                     versionText, QV_SYS_CRASH_ACCOUNT,      extra ? extra : ""};
    // Passed as a pointer so later changes are seen; the caller's buffer must outlive the handler.
    setup.pszAccount = account;
    setup.strDetailMarker = "ucdumpflags.txt";
    if (!qvSysCrashInstall(setup)) return false;
    // Set after the install succeeds, so a failed Setup leaves the path as it was.
    g_strReportPath = report;
    return true;
}

const std::string& GetReportPath() { return g_strReportPath; }

}  // namespace CrashDump
