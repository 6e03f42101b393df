// qvrun: starts the engine base from the engine configuration of a data
// directory, runs a number of engine ticks (or pumps the main window the
// configuration makes, whose frames run them), shuts the engine down and reports
// where its log went. The sample configuration's window is the viewer of the
// sample world (qvrun_viewer.h); headless, it saves screenshots and prints
// their paths. The switches are in qvrun_app.h ("qvrun --help").
#include "kbx_scene_graph_mgr.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_clock.h"
#include "qv_d3d8_device.h"
#include "qv_engine_actor.h"
#include "qv_framework.h"
#include "qv_graph_service.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_music.h"
#include "qv_net_device.h"
#include "qv_script_mgr.h"
#include "qv_sound.h"
#include "qv_sys.h"
#include "qv_window.h"
#include "qv_window_mgr.h"
#include "qvg_device_d3d8.h"
#include "qvg_device_null.h"
#include "qvm_image.h"
#include "qvm_tables.h"
#include "qvrun_app.h"
#include "qvrun_logs.h"
#include "qvrun_viewer.h"
#include "qvrun_window.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

using namespace qv_base;

namespace {

// The engine classes linked into this program: the items of "base.engine"
// ("local,ClassName") find them in the class registry, which only holds the
// classes whose records the linker kept.
[[gnu::used]] const QvClassType* const g_engineClasses[] = {
    &QV_NetDeviceStd::s_classType,        &QvScriptMgr::s_classType,          &qv_audio::QvSound::s_classType,
    &qv_audio::QvMusic::s_classType,      &qv_graph::QvWindowMgr::s_classType, &qv_graph::QvGraph::s_classType,
    &qv_graph::QvWin32Window::s_classType, &qv_graph::QvFramework::s_classType,
    &qv_graph::QvgDeviceNull::s_classType, &qv_graph_dx8::QvgDeviceD3D8::s_classType,
    &QvEngineActor::s_classType,          &KbxSceneGraphMgr::s_classType,     &QvRunViewer::s_classType};

// The console line's answers on the terminal, one line each: some commands
// answer without a line end (the in-game console makes each record a line),
// and the run's own lines must not end up behind them.
class CExecAnswerOutput final : public QvLogOutput {
public:
    CExecAnswerOutput() : QvLogOutput("console") { SetLayoutPattern("[%t %p] %m"); }

protected:
    void DoAppend(const QvLogRecord& record) override {
        char line[QV_LOG_LINE_MAX + 1] = {};
        int length = FormatLine(record, line, QV_LOG_LINE_MAX);
        length = length < 0 ? 0 : length > QV_LOG_LINE_MAX ? QV_LOG_LINE_MAX : length;
        if (length == 0 || line[length - 1] != '\n') line[length++] = '\n';
        qvSysConsoleWrite(line, size_t(length), 0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The program's own lines (printf) and the console's records (written
    // straight to the descriptor) keep their order in a pipe too.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    qvSysSetArgs(argc, argv);
    std::string error;
    const std::optional<QvRunOptions> options =
        qvRunReadArguments(std::span<const char* const>(argv + 1, size_t(argc - 1)), error);
    if (!options) {
        fprintf(stderr, "qvrun: %s\n", error.c_str());
        return 2;
    }
    if (options->m_bHelp) {
        fputs(qvRunUsage().c_str(), stdout);
        return 0;
    }
    if (!options->m_vecUnknown.empty())
        fprintf(stderr, "qvrun: %s\n", qvRunUnknownSwitchWarning(options->m_vecUnknown).c_str());
    if (!options->m_strDataDir.empty()) {
        std::error_code ec;
        std::filesystem::current_path(options->m_strDataDir, ec);
        if (ec) {
            fprintf(stderr, "qvrun: cannot enter '%s': %s\n", options->m_strDataDir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    // Without a display (or when asked) the window runs on the platform's
    // headless driver.
    const bool headless = options->m_bHeadless || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"));
    if (headless) setenv("SDL_VIDEODRIVER", "dummy", options->m_bHeadless ? 1 : 0);
    const long frames = options->m_nFrames >= 0 ? options->m_nFrames : (headless ? 100 : 0);
    // The viewer, when the configuration names it as the framework.
    QvRunViewerOptions viewer;
    viewer.m_bHeadless = headless;
    viewer.m_nFrames = frames;
    viewer.m_nShotEvery = options->m_nShotEvery;
    viewer.m_strShotDir = options->m_strShots;
    viewer.m_fFrameSeconds = headless ? 1.0f / 30.0f : 0.0f;   // the frame clock's 30 frames a second
    QvRunViewer::SetOptions(viewer);
    const char* config = options->m_strConfig.c_str();
    const long ticks = options->m_nTicks;
    const long tickMs = options->m_nTickMs;

    // The math tables and the image module sit above the engine base: the
    // program fills the tables before the base starts and hands the base the
    // image module's start and stop hooks, which its start and exit run.
    qvMathInit();
    QvBaseImageHooks imageHooks;
    imageHooks.pfnInit = &qvImageInit;
    imageHooks.pfnShutdown = &qvmImageReleaseScratch;
    qvSetBaseImageHooks(imageHooks);
    // The device's notes (a window without GL drawing headless) are no fault:
    // the log file gets them, the terminal does not.
    qvD3DSetNoteSink([](const char* text) {
        if (QvBase* base = QvBase::GetPublished(); base && !base->GetLog().IsNull()) base->GetLog()->Info("%s\n", text);
    });
    // Headless, the base runs on frame time (see QvRunFrameClock).
    QvRunFrameClock frameClock(30, qvPlatformClock().TimeSeconds());
    QvBaseServices services;
    if (headless) services.pClock = &frameClock.Clock();
    if (!qvBaseInit(config, nullptr, 0, services)) {
        qvSysMessageBox("Error", qvGetLastError(), QvSysBoxKind::Error);
        return 1;
    }
    QvBase& base = QvBase::Get();
    const std::string logFile = base.GetLogFileName();
    // Every run writes a new log; the folder keeps the newest ones.
    if (!logFile.empty())
        qvRunPruneLogs(std::filesystem::path(logFile).parent_path(), base.GetBaseName(), QVRUN_LOGS_KEPT);
    if (QvLog* log = base.GetBaseLog().Get()) {
        log->Info("user '%s' on host '%s', program %s\n", base.GetUserName().c_str(), base.GetComputerName().c_str(),
                  base.GetModulePath().c_str());
        log->Notice("command line: %s\n", base.GetCommandLine().c_str());
        if (!options->m_vecUnknown.empty()) log->Warn("%s\n", qvRunUnknownSwitchWarning(options->m_vecUnknown).c_str());
    }
    // What the console line answers is the run's own result: the terminal
    // shows all of it (whatever the console's priority) and the log file too.
    SmartPtr<QvLog> execLog(new QvLog("exec"));
    execLog->AddOutput(SmartPtr<QvLogOutput>(new CExecAnswerOutput()));
    if (SmartPtr<QvLogOutput> file = base.GetLog()->FindOutput("log"); !file.IsNull()) execLog->AddOutput(file);
    bool execRun = options->m_strExec.empty();
    const auto runExec = [&] {
        if (execRun) return;
        execRun = true;
        const char* exec = options->m_strExec.c_str();
        if (!base.ExecuteCommand(exec, execLog)) base.GetLog()->Error("console line refused: %s\n", exec);
    };
    auto* windows = static_cast<qv_graph::QvWindowMgr*>(base.FindEngine("WindowMgr"));
    qv_graph::QvWindow* window = windows ? windows->GetMainWindow() : nullptr;
    if (window) {
        // The window's pump is the main loop; its frames run the engine ticks.
        // The console line runs after the first frame, once the viewer has
        // loaded its world, so that it sees what the run shows.
        if (headless)
            printf("qvrun: %s, the window runs headless for %ld frames\n",
                   options->m_bHeadless ? "headless as asked" : "no display", frames);
        const QvRunWindowResult run = qvRunWindow(*window, base.GetBroadcast(), frames, uint32_t(tickMs), runExec,
                                                    headless ? &frameClock : nullptr);
        runExec();   // no frame ran
        printf("qvrun: main window ran %ld frames (ended by %s)\n", run.nFrames, qvRunWindowEndName(run.end));
        base.GetLog()->Info("main window ran %ld frames\n", run.nFrames);
    } else {
        runExec();
        for (long i = 0; i < ticks; ++i) {
            base.Update();
            if (tickMs > 0 && i + 1 < ticks) qvSleep(uint32_t(tickMs));
        }
        base.GetLog()->Info("%ld engine ticks run\n", ticks);
    }
    execLog.Reset();
    qvBaseShutdown();

    if (logFile.empty()) {
        printf("no log file (see [base.log] File in %s)\n", config);
        return 0;
    }
    printf("log written to %s\n", (std::filesystem::current_path() / logFile).c_str());
    return 0;
}
