// qvrun: starts the engine's loggers the way the engine base does (a root
// logger "root" with its child "Base", a console output and a dated log file
// under log/), writes the start-up and exit lines, and reports where the log
// went. Usage: qvrun [--data DIR] [--name BASE]
#include "qv_file.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_sys.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using namespace qv_base;

int main(int argc, char** argv) {
    qvSysSetArgs(argc, argv);
    std::string dataDir = ".";
    std::string baseName = "base";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            baseName = argv[++i];
        } else {
            fprintf(stderr, "usage: qvrun [--data DIR] [--name BASE]\n");
            return 2;
        }
    }
    std::error_code ec;
    std::filesystem::current_path(dataDir, ec);
    if (ec) {
        fprintf(stderr, "qvrun: cannot enter '%s': %s\n", dataDir.c_str(), ec.message().c_str());
        return 1;
    }

    SmartPtr<QvLog> root(new QvLog("root"));
    SmartPtr<QvLog> base = root->GetChild("Base");
    qvLogSetRoot(root, base);
    root->AddConsoleOutput("console", 0);

    QvFile* fs = qvGetEngineFileSystem();
    fs->MakeDir("log", false);
    const QvSysLocalTime now = qvSysLocalNow();
    const std::string pattern = qvMakeLogFilePattern(now.year, now.month, now.day, now.hour, now.minute, now.second);
    std::string fileName = qvMakeLogFileName(pattern, baseName, 0);
    bool haveFile = root->AddFileOutput("log", fileName, false);
    for (int n = 2; !haveFile && n <= 9; ++n) {
        fileName = qvMakeLogFileName(pattern, baseName, n);
        haveFile = root->AddFileOutput("log", fileName, false);
    }
    root->Info("Base initialized.\n");
    base->Info("user '%s' on host '%s', program %s\n", qvSysUserName().c_str(), qvSysHostName().c_str(),
               qvSysModulePath().c_str());
    base->Notice("command line: %s\n", qvSysCommandLine().c_str());
    root->Info("Base exit.\n");

    root->RemoveAllChildren();
    root->RemoveAllOutputs();
    qvLogSetRoot({}, {});
    if (!haveFile) {
        fprintf(stderr, "qvrun: no log file could be opened under %s/log\n", dataDir.c_str());
        return 1;
    }
    printf("log written to %s/%s\n", std::filesystem::current_path().c_str(), fileName.c_str());
    return 0;
}
