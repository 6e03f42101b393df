#include "crash_dump.h"

#include "qv_sys.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A launcher that writes its arguments, one a line, then renames the file
// into place so the reader never sees half of it.
void WriteLauncher(const fs::path& dir) {
    const fs::path script = dir / "launcher.sh";
    ASSERT_TRUE(qv_test::WriteFile(script, "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.tmp\"\n"
                                           "mv \"$d/args.tmp\" \"$d/args.txt\"\n"));
    fs::permissions(script, fs::perms::owner_all);
}

// Runs a child that installs the handler in dir and faults; answers its wait status.
int CrashChild(const fs::path& dir, bool detailMarker) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(3);
        setenv("TMPDIR", dir.c_str(), 1);
        if (detailMarker && !qv_test::WriteFile(dir / "ucdumpflags.txt", "")) _exit(4);
        static char account[32] = "early";
        if (!CrashDump::Setup("game_client", "10.1.2.3", "1.2.1422.0", account, "", (dir / "launcher.sh").c_str()))
            _exit(5);
        if (CrashDump::Setup("game_client", "10.1.2.3", "1.2.1422.0", account, "", "")) _exit(6);   // once only
        // The account is read at crash time, not at set-up.
        std::strcpy(account, "hero");
        raise(SIGSEGV);
        _exit(7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// The launcher runs on its own after the crash: wait for its file (bounded).
std::string WaitForArgs(const fs::path& dir) {
    for (int i = 0; i < 1000 && !fs::exists(dir / "args.txt"); ++i) qvSysSleep(10);
    return qv_test::ReadFileText(dir / "args.txt");
}

}  // namespace

TEST(CrashDump, AFaultLeavesATextReportAndStartsTheLauncher) {
    for (const bool detail : {false, true}) {
        SCOPED_TRACE(detail);
        qv_test::ScratchDir dir("crash");
        WriteLauncher(dir.Path());
        const int status = CrashChild(dir.Path(), detail);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);

        const fs::path report = dir.Path() / "game_client.dmp";
        const std::string text = qv_test::ReadFileText(report);
        EXPECT_NE(text.find("signal: SIGSEGV (11)"), std::string::npos) << text;
        EXPECT_NE(text.find("address: 0x"), std::string::npos);
        EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
        EXPECT_NE(text.find("modules:\n"), std::string::npos);
        EXPECT_NE(text.find("==== End ===="), std::string::npos);
        EXPECT_EQ(qv_test::ReadFileText(dir.Path() / "game_client.dmp.txt"), "ClientVersion=1.2.1422.0");
        const std::string expected = std::string("-rp\n10.1.2.3\n8889\n") + report.string() + "\n" +
                                     (detail ? "d" : "e") + "\n1.2.1422.0\nhero\n\n";
        EXPECT_EQ(WaitForArgs(dir.Path()), expected);
        // Only the text files: no memory image.
        int files = 0;
        for (const auto& entry : fs::directory_iterator(dir.Path())) files += entry.path().extension() != ".sh";
        EXPECT_EQ(files, detail ? 4 : 3);   // report, version file, arguments (+ the marker)
    }
}
