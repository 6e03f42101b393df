/*
 * Turns the command line into options, brings up engine and client, runs the window's loop and
 * takes everything down again. The arguments are joined into one line, checked against KNOWN and
 * kept whole for later lookups by name. Until the engine is up a failure returns at once; after
 * that it only sets the result, so control still reaches the shared tear-down. Frame listeners
 * count frames and advance the drive script during the loop; their handlers keep no context of
 * their own, so file-level variables carry it and are set before the listeners are added.
 */
#include "client_entry.h"

#include "client_classes.h"
#include "client_drive.h"
#include "client_drive_world.h"
#include "client_globals.h"
#include "client_minimap_host.h"
#include "client_present.h"
#include "crash_dump.h"
#include "game_client.h"
#include "game_client_tables.h"
#include "game_world.h"
#include "present.h"
#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_base_events.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_file_ansi.h"
#include "qv_framework.h"
#include "qv_graph_service.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_pack_manager.h"
#include "qv_sys.h"
#include "qv_sys_process.h"
#include "qv_text_parse.h"
#include "qv_window.h"
#include "qvg_device.h"
#include "qvm_image.h"
#include "qvm_tables.h"
#include "qvui_backend_qv.h"
#include "ui_client.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <strings.h>

using namespace qv_base;

namespace {

// A new switch needs its name here, or ReadClientOptions refuses the whole line, and an entry in
// ClientUsage, which is kept by hand.
constexpr const char* KNOWN[] = {"ur", "ra", "ip", "port", "config", "launcher", "exec", "frames", "frame_ms", "drive"};
constexpr int32_t PACKET_BYTES = 64000;
constexpr int32_t PACKET_BITS = 2040;

bool IsKnown(const char* name) {
    for (const char* k : KNOWN)
        if (strcasecmp(k, name) == 0) return true;
    return false;
}

// A switch's whole value as a number from 0 to max; otherwise false and why.
bool ReadCount(const char* name, const char* value, long max, long& out, std::string& error) {
    char* end = nullptr;
    // strtol reports a number too large for long only through errno, and does not clear it on
    // success, so an old value must be wiped first.
    errno = 0;
    const long number = value ? std::strtol(value, &end, 10) : -1;
    // end == value means no digit was read, and a character left at *end means trailing text:
    // "12x" stops at 'x' and is refused, as are "" and "-5". The null test comes first because end
    // is then still null. out is untouched on every refusal.
    if (!value || errno || end == value || *end || number < 0 || number > max) {
        error = std::string(name) + " must be a number from 0 to " + std::to_string(max) + ", not '" + (value ? value : "") + "'";
        return false;
    }
    out = number;
    return true;
}

// The frames left before the window closes itself (frames=N); 0: never.
long g_nFramesLeft = 0;

// With frames=3 the counter goes 2, 1, 0 and the close event is sent on the third call. Later
// calls stop at the first test, so the request goes out once even if the loop runs on for some
// frames.
void OnFrameMoved(QvArgWord, QvArgWord) {
    if (g_nFramesLeft <= 0 || --g_nFramesLeft > 0) return;
    // As if the window's close button was pressed: the client's quit request.
    if (QvEventBroadcast* broadcast = qvGetEngineBroadcast()) broadcast->SendEvent(&g_evwnd_close);
}

// The drive script (drive=FILE), advanced once a frame on a steady clock.
CClientDrive* g_pDrive = nullptr;
IDriveHost* g_pDriveHost = nullptr;

// Does nothing unless both pointers are set. The result of Advance is dropped here; WinMain reads
// the script's outcome from GetState after the loop.
void OnFrameDriven(QvArgWord, QvArgWord) {
    if (!g_pDrive || !g_pDriveHost) return;
    const double now = double(qvSysPerfCounter()) / double(qvSysPerfFrequency());
    (void)g_pDrive->Advance(*g_pDriveHost, now);
}

// The steps of the drive script `file`, or nothing with the reason in `error`.
std::optional<std::vector<SDriveStep>> ReadDriveFile(const std::string& file, std::string& error) {
    // A folder opens as a stream whose first read throws: only a file is read.
    std::error_code code;
    // The overload with an error code reports a failed lookup in code instead of throwing.
    const auto status = std::filesystem::status(file, code);
    if (code || !std::filesystem::is_regular_file(status)) {
        error = "cannot read the drive script '" + file + "': " +
                (code ? code.message() : std::filesystem::is_directory(status) ? "a folder" : "not a file");
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text;
    try {
        // The iterators read the stream's buffer directly, so reaching the end leaves the stream's
        // state good. An empty file therefore gives an empty text, not a read error.
        if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        // The exception is turned into stream state, so a failed read and a failed open meet in
        // the one test below.
        in.setstate(std::ios::badbit);
    }
    if (!in && !in.eof()) {
        error = "cannot read the drive script '" + file + "'";
        return std::nullopt;
    }
    std::optional<std::vector<SDriveStep>> steps = ParseDriveScript(text, error);
    // Puts the file's name before the parser's reason, so that the one line WinMain prints says
    // which script is meant.
    if (!steps) error = "drive script '" + file + "', " + error;
    return steps;
}

// Only reports: it does not end the program, so the caller must set the result and let the
// tear-down run. The log is tried first and skipped when no base is published or it has no log;
// the message box comes in either case.
void Fatal(const char* text) {
    if (QvBase* base = QvBase::GetPublished(); base && base->GetLog().Get()) base->GetLog()->Error("%s\n", text);
    qvSysMessageBox("Error", text, QvSysBoxKind::Error);
}

std::string DefaultLauncher() {
    const std::filesystem::path program = qvSysModulePath();
    return (program.parent_path() / "game").string();
}

}  // namespace

// Joins the arguments with ";" and parses the result once, so the two arguments "ur" "frames=5"
// and the single argument "ur;frames=5" mean the same.
std::optional<SClientOptions> ReadClientOptions(std::span<const char* const> args, std::string& error) {
    SClientOptions options;
    std::string line;
    for (const char* arg : args) {
        if (!arg || !*arg) continue;
        const std::string_view a(arg);
        // Help wins at once: the line gathered so far is neither checked nor stored, so an unknown
        // switch before it goes unreported.
        if (a == "-h" || a == "--help") {
            options.bHelp = true;
            return options;
        }
        if (!line.empty()) line += ';';
        line += arg;
    }
    QvParamString params;
    if (!params.Parse(line.c_str()) || params.HasError()) {
        error = "cannot read the command line '" + line + "': entries are name=value separated by \";\"";
        return std::nullopt;
    }
    for (int i = 0; i < params.GetCount(); ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        if (!params.GetAt(i, &name, &value)) continue;
        // "ra", "ip" and "port" pass this test but get no field below; they reach the program only
        // through strLine.
        if (!IsKnown(name)) {
            error = std::string("unknown switch '") + name + "' (see --help)";
            return std::nullopt;
        }
        if (strcasecmp(name, "ur") == 0) options.bStartedByLauncher = true;
        // An empty value keeps the default file name. For the launcher, exec and drive switches an
        // empty value stays empty, which WinMain treats as not given.
        if (strcasecmp(name, "config") == 0 && value && *value) options.strConfig = value;
        if (strcasecmp(name, "launcher") == 0 && value) options.strLauncher = value;
        if (strcasecmp(name, "exec") == 0 && value) options.strExec = value;
        if (strcasecmp(name, "drive") == 0 && value) options.strDrive = value;
        // ReadCount has already written the reason into error when it returns false.
        if (strcasecmp(name, "frames") == 0 && !ReadCount("frames", value, 1000000, options.nFrames, error))
            return std::nullopt;
        if (strcasecmp(name, "frame_ms") == 0 && !ReadCount("frame_ms", value, 1000, options.nFrameMs, error))
            return std::nullopt;
    }
    options.strLine = line;
    return options;
}

std::string ClientUsage() {
    return "usage: vireo ur [name=value ...]\n"
           "The game client. It runs in the data directory (the working directory) and must\n"
           "be started by the launcher, which passes \"ur\"; without it the launcher is started.\n"
           "  ur              started by the launcher\n"
           "  ra=HOST         host of the crash reports (default 127.0.0.1)\n"
           "  ip=HOST         game server address (default: the settings' [network] ServerIp)\n"
           "  port=N          game server port (default: [network] ServerPort, else 8888)\n"
           "  config=FILE     engine configuration (default client_engine.ini)\n"
           "  launcher=PATH   the launcher program (default: \"game\" beside this program)\n"
           "  exec=LINE       a console line run once the client runs (\"exec=SnapShot 0\")\n"
           "  frames=N        close the window after N frames (0: never, the default)\n"
           "  frame_ms=N      draw a frame at most every N milliseconds (0: as fast as it can,\n"
           "                  the default); the drive tests' runs leave the processor to others\n"
           "  drive=FILE      steps through the interface, from a text file: wait PATH, gone PATH,\n"
           "                  box, boxok, pause S, shot NAME, click PATH, type TEXT, key CODE,\n"
           "                  ready NAME, holds PATH TEXT, console [TEXT], quit or a console line;\n"
           "                  a step that fails ends the run with 3\n"
           "  -h, --help      this text\n";
}

// The engine is looked up by name, and a configuration can put another class under that name, so
// the type is checked before the cast.
qv_graph::QvGraph* FindGraph() {
    QvBase* base = QvBase::GetPublished();
    QvEngine* engine = base ? base->FindEngine("Graph") : nullptr;
    if (!engine || !engine->IsKindOf(&qv_graph::QvGraph::s_classType)) return nullptr;
    return static_cast<qv_graph::QvGraph*>(engine);
}

bool RunLauncher(const std::string& path) {
    // The argument vector holds the program's own path and the closing null, so the launcher
    // receives no switches from this command line.
    const char* argv[] = {path.c_str(), nullptr};
    if (qvSysSpawn(path.c_str(), argv)) return true;
    // The launcher of this system is scripts/run, which passes "ur".
    qvSysMessageBox("Information", "Please run [scripts/run]", QvSysBoxKind::Info);
    return false;
}

int WinMain(int argc, char** argv) {
    qvSysSetArgs(argc, argv);
    std::string error;
    const std::optional<SClientOptions> options =
        ReadClientOptions(std::span<const char* const>(argv + 1, size_t(argc > 0 ? argc - 1 : 0)), error);
    // No engine, log or window exists yet, so the reason goes to the terminal.
    if (!options) {
        fprintf(stderr, "vireo: %s\n", error.c_str());
        return 2;
    }
    if (options->bHelp) {
        fputs(ClientUsage().c_str(), stdout);
        return 0;
    }
    // Worked out before the launcher check because the crash handler is given the same path
    // further down.
    const std::string launcher = options->strLauncher.empty() ? DefaultLauncher() : options->strLauncher;
    // Without "ur" this process only starts the launcher and ends; its exit code says whether the
    // start worked, not how the launcher fared.
    if (!options->bStartedByLauncher) return RunLauncher(launcher) ? 0 : 1;
    std::unique_ptr<CClientDrive> drive;
    // The script is read and parsed before the engine starts, so a faulty one ends the run before
    // any window opens.
    if (!options->strDrive.empty()) {
        std::optional<std::vector<SDriveStep>> steps = ReadDriveFile(options->strDrive, error);
        if (!steps) {
            fprintf(stderr, "vireo: %s\n", error.c_str());
            return 2;
        }
        drive = std::make_unique<CClientDrive>(std::move(*steps));
    }

    // The process-wide objects, first made and last gone.
    auto globals = std::make_unique<CClientGlobals>();
    // Published as a bare pointer while the unique_ptr keeps ownership, so it has to be withdrawn
    // before WinMain returns and the object goes.
    SetClientGlobals(globals.get());
    (void)globals->m_Params.Parse(options->strLine.c_str());

    // The heap layout shifts by a multiple of 16 bytes from run to run.
    const auto spacer = std::make_unique<uint8_t[]>(size_t(qvSysPerfCounter() % 10) * 16 + 1);

    // An absent "ra" and an empty one both fall back to the local host.
    const char* host = nullptr;
    if (!globals->m_Params.Find("ra", &host) || !host || !*host) host = "127.0.0.1";
    const std::string version = MakeClientVersion();
    if (!CrashDump::Setup("game_client", host, version.c_str(), globals->m_szReportAccount, "", launcher.c_str()))
        fprintf(stderr, "vireo: the crash handler could not be installed\n");

    // Plain files first, the pack's entries for the rest.
    auto pack = std::make_unique<CQvPackManager>();
    // Without the pack every file comes from disk, which is how a plain data
    // folder runs: only a pack that is there is opened (the pack library says
    // on the terminal when it cannot open one).
    if (QvFileAnsi::GetInstance().FileExists("data.qvp")) (void)pack->Open("data.qvp", false, false);
    // Takes over the pack manager, opened or not. The engine gets only a bare pointer to this
    // object, so it must stay alive until qvBaseShutdown has run.
    auto files = std::make_unique<CQvPackAndAnsiManager>(std::move(pack), QvFileAnsi::GetInstance());

    qvMathInit();
    QvBaseImageHooks imageHooks;
    imageHooks.pfnInit = &qvImageInit;
    imageHooks.pfnShutdown = &qvmImageReleaseScratch;
    // The hooks and the interface's back end are put in place before qvBaseInit, which starts the
    // engines.
    qvSetBaseImageHooks(imageHooks);
    // The "Ui" engine draws on the graphics device through this back end.
    ui::UiInstallBackEndQv();
    // Fatal is not used here because the reason comes from qvGetLastError; the working directory
    // is named too, since a relative configuration path depends on it.
    if (!qvBaseInit(options->strConfig.c_str(), files.get(), 0)) {
        const std::string text = std::string("the engine did not start from '") + options->strConfig +
                                 "' (in " + std::filesystem::current_path().string() + "): " + qvGetLastError();
        qvSysMessageBox("Error", text.c_str(), QvSysBoxKind::Error);
        return 1;
    }
    QvBase& base = QvBase::Get();
    // The engines above and the systems the world makes are created by name.
    (void)ClientClassesMissing();
    // From here on a failure sets this and leaves the later stages' pointers null, so each stage
    // is skipped in turn and the tear-down below still runs.
    int result = 0;
    auto* scriptMgr = base.FindEngine("QvScriptMgr");
    base.GetBroadcast().SendEvent(&g_evEngerMain, 1.0f, int32_t(2));

    auto packet = std::make_unique<QvMemPacket>();
    if (!packet->Reserve(PACKET_BYTES, PACKET_BITS)) {
        Fatal("the packet buffer could not be reserved");
        result = 1;
    }
    qv_graph::QvGraph* graph = result == 0 ? FindGraph() : nullptr;
    CGameClient* client = nullptr;
    if (result == 0 && !graph) {
        Fatal("no \"Graph\" engine: [base.engine] of the engine configuration must start QvGraph");
        result = 1;
    }
    if (graph) {
        if (qv_graph::QvgDevice* device = graph->GetGraphDevice()) device->m_dwClearColor = 0;
        qv_graph::QvFramework* framework = graph->GetFramework();
        // The configuration names the framework's class, so the cast is made only after the type
        // check.
        if (!framework || !framework->IsKindOf(&CGameClient::s_classType)) {
            Fatal("the framework is not the client: [graph.device] Framework must name CGameClient");
            result = 1;
        } else {
            client = static_cast<CGameClient*>(framework);
        }
    }
    if (client && !client->m_pWindow) {
        Fatal("the client has no main window: [window.device] of the engine configuration must make one");
        result = 1;
        // Clearing the pointer skips the whole start and loop below, while the tear-down is still
        // reached.
        client = nullptr;
    }
    if (client) {
        // These are bare pointers: the packet stays owned here, and the entry objects are cleared
        // before it is freed.
        SetEntryObjects(packet.get(), client, scriptMgr);
        if (client->m_pDevice) client->m_pDevice->m_bPostEffect = false;
        qv_graph::QvWindow* window = client->m_pWindow;
        window->m_bCaptureMouse = true;
        window->m_bTrackMouseMove = true;
        window->m_bHandleSetCursor = true;
        window->m_bInterceptClose = true;
        client->SetCommandLine(&globals->m_Params);
        globals->m_Cursor.SetHost(MakePlatformCursorHost(window->GetHandle()));
        client->SetCursorObject(&globals->m_Cursor);
        if (std::unique_ptr<IClientUi> clientUi = MakeClientUi(window)) {
            client->InstallUi(std::move(clientUi));
        } else if (QvLog* log = GetLogger()) {
            log->Warn("no \"Ui\" engine runs: the client has no interface\n");
        }
        // A present that is already installed is kept.
        if (!client->GetPresent()) client->InstallPresent(std::make_unique<CClientPresent>(*client, g_Present));
        CClientMinimapHost::AddTextureFolders(client->m_pDevice);   // the world map's arrow starts with the interface
        if (!client->Init()) {
            if (QvLog* log = GetLogger()) log->Error("client init failed\n");
            // A damaged file is named with its place, not left to the log.
            const std::string text = client->GetStartError().empty()
                                         ? std::string("Client init failed")
                                         : "Client init failed\n" + client->GetStartError();
            qvSysMessageBox("Error", text.c_str(), QvSysBoxKind::Error);
            result = 1;
        } else {
            // A refused line is only logged; the run goes on and the exit code does not change.
            if (!options->strExec.empty() && !base.ExecuteCommand(options->strExec.c_str(), base.GetLog()))
                base.GetLog()->Error("console line refused: %s\n", options->strExec.c_str());
            g_nFramesLeft = options->nFrames;
            // Stays null without a frame limit, which also tells the code after the loop that
            // there is nothing to remove.
            QvEventListener* counter =
                options->nFrames > 0 ? base.GetBroadcast().AddFunctionListener(&g_evFrameMove, &OnFrameMoved) : nullptr;
            // The host lives only to the end of this block, so the driver listener and
            // g_pDriveHost must be gone by then. The drive itself belongs to WinMain and can still
            // be asked for its state after the loop.
            const std::unique_ptr<IDriveHost> driveHost = drive ? MakeClientDriveHost([window] { window->PostQuit(0); }) : nullptr;
            g_pDrive = drive.get();
            g_pDriveHost = driveHost.get();
            if (drive && base.GetCommandMgr()) RegisterDriveWorldCommands(*base.GetCommandMgr());
            QvEventListener* driver =
                drive ? base.GetBroadcast().AddFunctionListener(&g_evFrameMove, &OnFrameDriven) : nullptr;
            window->m_iFrameInterval = uint32_t(options->nFrameMs);
            (void)window->Run(0);
            // The listener goes first, then the commands and the pointers it relied on, so no
            // frame event can reach a half-dismantled drive.
            if (driver) base.GetBroadcast().RemoveListener(driver);
            if (drive && base.GetCommandMgr()) UnregisterDriveWorldCommands(*base.GetCommandMgr());
            g_pDrive = nullptr;
            g_pDriveHost = nullptr;
            if (counter) base.GetBroadcast().RemoveListener(counter);
            if (window->m_bDisplayLost) {
                // The X server ended or the connection broke: the client ends
                // by its usual road (settings saved, everything closed).
                fprintf(stderr, "vireo: the display went away; the client ends\n");
                result = 1;
            }
            // Overrides the 1 set for a lost display: when both happen, the script's failure
            // decides the exit code.
            if (drive && drive->GetState() == CClientDrive::State::Failed) result = 3;
            // A run that ends while the script still waits (frames=N ran out,
            // or the window was closed) says where the script stood.
            if (drive && drive->GetState() == CClientDrive::State::Running && drive->GetCurrentLine() != 0) {
                const std::string why = "drive: the run ended at line " + std::to_string(drive->GetCurrentLine()) +
                                        " of the script, before it did" +
                                        (options->nFrames > 0 ? " (frames=" + std::to_string(options->nFrames) + " ran out)" : "");
                fprintf(stderr, "vireo: %s\n", why.c_str());
                if (QvLog* log = GetLogger()) log->Error("%s\n", why.c_str());
                result = 3;
            }
            // Runs only after a successful Init, and while the engine is still up. Its failure is
            // judged last, so 1 replaces even a 3 from the drive script.
            if (!client->Exit()) {
                Fatal("the settings could not be saved to config.ini");
                result = 1;
            }
        }
    }
    // Withdrawn before the packet is freed, so the entry objects never point at a dead buffer.
    SetEntryObjects(nullptr, nullptr, nullptr);
    packet.reset();
    // The world is shut down and deleted while the engine still runs, and its global pointer is
    // cleared only afterwards, so GetGameWorld still finds it during Shutdown.
    if (CGameWorld* world = GetGameWorld()) {
        world->Shutdown();
        delete world;
        SetGameWorld(nullptr);
    }
    // Copied now because base must not be used once qvBaseShutdown has run.
    const std::string logFile = base.GetLogFileName();
    qvBaseShutdown();
    // Only after the shutdown, since the engine was started with a pointer to this file manager.
    files.reset();
    // Joining paths keeps an absolute log name as it is; a relative one is shown under the working
    // directory.
    if (!logFile.empty()) printf("log written to %s\n", (std::filesystem::current_path() / logFile).c_str());
    SetClientGlobals(nullptr);
    return result;
}
