// qvrun: starts the engine base from the engine configuration of a data
// directory, runs a number of engine ticks, shuts the engine down and reports
// where its log went. The command line is the engine's parameter string:
// entries name[=value] separated by ";" (one argument or several):
//   data=DIR      directory to run in (default: the current one)
//   config=FILE   engine configuration (default "client_engine.ini"); a text
//                 starting with "+" is the configuration itself
//   ticks=N       engine ticks to run (default 10)
//   tickms=N      milliseconds to wait between ticks (default 16)
//   exec=LINE     a console line run once the engine has started
// Other entries (the client's "ur", "ra", "ip", "port") are kept with the
// engine's command line and ignored here.
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_clock.h"
#include "qv_net_device.h"
#include "qv_script_mgr.h"
#include "qv_sys.h"
#include "qvm_image.h"
#include "qvm_tables.h"
#include "qv_text_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace qv_base;

namespace {

// The engine classes linked into this program: the items of "base.engine"
// ("local,ClassName") find them in the class registry, which only holds the
// classes whose records the linker kept.
[[gnu::used]] const QvClassType* const g_engineClasses[] = {&QV_NetDeviceStd::s_classType,
                                                            &QvScriptMgr::s_classType};

bool ReadCount(const QvParamString& params, const char* name, long maximum, long& out) {
    const char* text = nullptr;
    if (!params.Find(name, &text)) return true;
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno || end == text || *end || value < 0 || value > maximum) {
        fprintf(stderr, "qvrun: %s must be a number from 0 to %ld, not '%s'\n", name, maximum, text);
        return false;
    }
    out = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qvSysSetArgs(argc, argv);
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (!line.empty()) line += ';';
        line += argv[i];
    }
    QvParamString params;
    if (!params.Parse(line.c_str()) || params.HasError()) {
        fprintf(stderr, "qvrun: cannot read the command line '%s'\n", line.c_str());
        return 2;
    }
    long ticks = 10, tickMs = 16;
    if (!ReadCount(params, "ticks", 1000000, ticks) || !ReadCount(params, "tickms", 10000, tickMs)) return 2;
    const char* dataDir = nullptr;
    if (params.Find("data", &dataDir) && *dataDir) {
        std::error_code ec;
        std::filesystem::current_path(dataDir, ec);
        if (ec) {
            fprintf(stderr, "qvrun: cannot enter '%s': %s\n", dataDir, ec.message().c_str());
            return 1;
        }
    }
    const char* config = "client_engine.ini";
    if (const char* given = nullptr; params.Find("config", &given) && *given) config = given;

    // The math tables and the image module sit above the engine base: the
    // program fills the tables before the base starts and hands the base the
    // image module's start and stop hooks, which its start and exit run.
    qvMathInit();
    QvBaseImageHooks imageHooks;
    imageHooks.pfnInit = &qvImageInit;
    imageHooks.pfnShutdown = &qvImageShutdown;
    qvSetBaseImageHooks(imageHooks);
    if (!qvBaseInit(config, nullptr, 0)) {
        qvSysMessageBox("Error", qvGetLastError(), QvSysBoxKind::Error);
        return 1;
    }
    QvBase& base = QvBase::Get();
    const std::string logFile = base.GetLogFileName();
    if (QvLog* log = base.GetBaseLog().Get()) {
        log->Info("user '%s' on host '%s', program %s\n", base.GetUserName().c_str(), base.GetComputerName().c_str(),
                  base.GetModulePath().c_str());
        log->Notice("command line: %s\n", base.GetCommandLine().c_str());
    }
    if (const char* exec = nullptr; params.Find("exec", &exec) && *exec) {
        if (!base.ExecuteCommand(exec, base.GetLog())) base.GetLog()->Error("console line refused: %s\n", exec);
    }
    for (long i = 0; i < ticks; ++i) {
        base.Update();
        if (tickMs > 0 && i + 1 < ticks) qvSleep(uint32_t(tickMs));
    }
    base.GetLog()->Info("%ld engine ticks run\n", ticks);
    qvBaseShutdown();

    if (logFile.empty()) {
        printf("no log file (see [base.log] File in %s)\n", config);
        return 0;
    }
    printf("log written to %s\n", (std::filesystem::current_path() / logFile).c_str());
    return 0;
}
