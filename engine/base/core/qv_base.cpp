/*
 * Runs the life of the engine's single base object: made on first use, started from a
 * configuration, ticked, then taken down. qvBaseInit publishes the instance and calls Init, which
 * sets up clock, loggers, host facts, file system, settings, events, variables, commands and
 * engines in that order; a failure part way runs the same Exit as a normal stop, so Exit tests
 * what was reached. Update reads the clock once and hands the elapsed time first to the processes,
 * then to the engines. The event side is reached through a table of function pointers, so the base
 * itself only calls hooks. One static text buffer serves error messages and call-stack texts, so
 * each new text overwrites the one before.
 */
#include "qv_base.h"

#include "qv_base_commands.h"
#include "qv_base_events.h"
#include "qv_base_error.h"
#include "qv_clock.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_ini.h"
#include "qv_log_config.h"
#include "qv_log_output.h"
#include "qv_log_output_file.h"
#include "qv_memory.h"
#include "qv_memory_tracker.h"
#include "qv_object.h"
#include "qv_performance.h"
#include "qv_spin_lock.h"
#include "qv_str_allocator.h"
#include "qv_sys.h"
#include "qv_sys_file.h"
#include "qv_unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace qv_base {

namespace {

// Get and GetInstance hand out this pointer. Create sets it together with g_pOwned, but it is
// cleared only in the destructor, so code running inside Exit can still find the base.
QvBase* g_pInstance = nullptr;
// The object qvBaseShutdown has to delete; null means there is nothing to stop.
QvBase* g_pOwned = nullptr;
// Stays null for a base that was merely created by Get, until qvBaseInit runs.
QvBase* g_pPublished = nullptr;
QvSpinLock g_createLock;
// False from the constructor to the destructor of a QvBase, so Create can tell that an object
// exists even when g_pInstance does not point to one.
bool g_bMayCreate = true;
char g_szTextBuffer[QV_BASE_TEXT_BUFFER_SIZE];
// The readers of the engine file systems open now, for the statistics display
// and the console; level 0 so that the console may read it.
QvVar g_varOpeningFiles("opening_files", QvVar::VF_INT | QvVar::LevelBits(0), qvGetOpeningFilesShown(), 0, -1);

// The broadcast is initialized before it is made the engine's, so nobody can reach it through
// qvGetEngineBroadcast in a half-ready state.
void StartEvents() {
    qvEventSystemStartup();
    qvObjectSystemInit();
    QvEventBroadcast& broadcast = QvBase::Get().GetBroadcast();
    broadcast.Init();
    qvSetEngineBroadcast(&broadcast);
}

void StopEvents() {
    qvObjectSystemShutdown();
    qvEventSystemShutdown();
    // GetInstance rather than Get, because stopping must not create a new base.
    if (QvBase* base = QvBase::GetInstance()) {
        // The engine-wide pointer is cleared only if it still names this base's broadcast; one
        // installed by someone else stays.
        if (qvGetEngineBroadcast() == &base->GetBroadcast()) qvSetEngineBroadcast(nullptr);
        base->GetBroadcast().Shutdown();
    }
}

// Events raised before StartEvents or after StopEvents are dropped here, since the broadcast is
// not initialized then.
void Broadcast(QvBaseBroadcast event, void* arg) {
    QvBase* base = QvBase::GetInstance();
    if (!base || !base->GetBroadcast().IsInitialized()) return;
    QvEventBroadcast& broadcast = base->GetBroadcast();
    switch (event) {
    case QvBaseBroadcast::EngineTickBegin:
        broadcast.SendEvent(&g_evEngineTickBegin);
        break;
    case QvBaseBroadcast::EngineTickEnd:
        broadcast.SendEvent(&g_evEngineTickEnd);
        break;
    case QvBaseBroadcast::VarModified:
        broadcast.SendEvent(&g_evVarModified, static_cast<QvVar*>(arg));
        break;
    }
}

// Entries are appended to the caller's vector, which is not cleared first. An unknown set name
// returns false and leaves it untouched.
bool GetEventSet(const char* name, std::vector<QvEventSetEntry>* events) {
    const QvEventSet* set = QvEvent::FindEventSet(name);
    if (!set) return false;
    QvEventDef* const* table = set->GetEvents();
    // The table is indexed by event id, so the walk ends at the number of defined events and never
    // goes past QV_EVENT_MAX_EVENTS. A null slot means that event is not in the set.
    const int count = std::min(QvEvent::GetEventDefCount(), QV_EVENT_MAX_EVENTS);
    for (int id = 0; id < count; ++id)
        if (const QvEventDef* def = table[id]) events->push_back({def->GetName(), def->GetRemoteID()});
    return true;
}

const QvBaseEventLink DEFAULT_LINK = {&StartEvents, &StopEvents, &QvEvent::ServiceEvents, &Broadcast, &GetEventSet};
// The link in use, a copy that starts out equal to the default. The base tests a member for null
// before calling it, so a link may leave hooks out.
QvBaseEventLink g_eventLink = DEFAULT_LINK;

// The first entry of a captured stack that a walk could not finish.
void* const CALLSTACK_INCOMPLETE = reinterpret_cast<void*>(uintptr_t(1));
constexpr const char* CONFIG_FILE_ERROR_FORMAT =
    "Configuration file '%s' open failed\n%s%sLooked for in the folder '%s'.";
// The longest message in characters, well inside the 2048-byte text buffer; snprintf is given one
// more for the terminating null.
constexpr int CONFIG_FILE_ERROR_LIMIT = 999;

// "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA" ... : the notice that the log file could not be opened.
constexpr const char* LOG_FILE_FAILED =
    "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAALog\xCE\xC4\xBC\xFE '%s'\n"
    "      \xBF\xC9\xC4\xDC\xCA\xC7\xD6\xBB\xB6\xC1\xA3\xAC\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xB9\xBB\xBB\xF2"
    "\xD5\xDF\xD2\xD1\xBE\xAD\xB1\xBB\xC6\xE4\xCB\xFB\xD3\xA6\xD3\xC3\xB4\xF2\xBF\xAA\n"
    "      \xD2\xB2\xD3\xD0\xBF\xC9\xC4\xDC\xCA\xC7\xD2\xF2\xCE\xAA\xD4\xDA\xCD\xAC\xD2\xBB\xC4\xBF\xC2\xBC\xCD\xAC"
    "\xCA\xB1\xBF\xAA\xC1\xCB\xC1\xBD\xB8\xF6\xCF\xE0\xCD\xAC\xD3\xA6\xD3\xC3\n"
    "  \xD3\xA6\xD3\xC3\xB3\xCC\xD0\xF2\xBD\xAB\xBA\xF6\xC2\xD4\xD5\xE2\xD2\xBB\xB4\xED\xCE\xF3\xA3\xAC"
    "Log\xBD\xAB\xB2\xBB\xD4\xD9\xBC\xC7\xC2\xBC\xD4\xDA\xCE\xC4\xBC\xFE\xD6\xD0\n";

// The absolute folder a configuration path names: its own folder when it is
// absolute, else the file system's current folder joined with the path's.
std::string ConfigFolder(const char* config, QvFile& fileSystem) {
    const std::string path = config;
    const size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (!path.empty() && path[0] == '/') return folder.empty() ? "/" : folder;
    std::string current = fileSystem.GetCurrentDir();
    // A file system that reports no current folder falls back to the one of the process.
    if (current.empty()) current = qvSysGetCurrentDir();
    if (folder.empty()) return current;
    if (!current.empty() && current.back() != '/') current += '/';
    return current + folder;
}

// The sink the variables call on a change. It looks up the link at each call, so a link installed
// later is used at once.
void BroadcastVarModified(QvVar* var) {
    if (g_eventLink.pfnBroadcast) g_eventLink.pfnBroadcast(QvBaseBroadcast::VarModified, var);
}

}  // namespace

// Replaces the whole link. Exit calls the shutdown hook of the link present at that time, so
// install it before qvBaseInit and keep it until the base has stopped, or start and stop will not
// match.
void qvSetBaseEventLink(const QvBaseEventLink& link) { g_eventLink = link; }
const QvBaseEventLink& qvGetBaseEventLink() { return g_eventLink; }
const QvBaseEventLink& qvDefaultBaseEventLink() { return DEFAULT_LINK; }

namespace {
QvBaseImageHooks g_imageHooks;
}  // namespace

void qvSetBaseImageHooks(const QvBaseImageHooks& hooks) { g_imageHooks = hooks; }

// ---- creation ---------------------------------------------------------------

void QvBase::Create() {
    // Get tests the pointer without the lock, so two threads may both arrive here; the test
    // repeated under the lock lets only the first one create.
    QvSpinLockGuard guard(g_createLock);
    if (g_pInstance) return;
    if (!g_bMayCreate) {
        // A base object exists that was not made here.
        qvSysDebugBreak();
        return;
    }
    g_pInstance = g_pOwned = new QvBase;
}

QvBase& QvBase::Get() {
    if (!g_pInstance) Create();
    return *g_pInstance;
}

QvBase* QvBase::GetInstance() { return g_pInstance; }
QvBase* QvBase::GetPublished() { return g_pPublished; }

// Runs inside Create with the lock held, and blocks a second creation until the destructor lifts
// the ban.
QvBase::QvBase() { g_bMayCreate = false; }

QvBase::~QvBase() {
    if (g_pInstance == this) g_pInstance = nullptr;
    if (g_pPublished == this) g_pPublished = nullptr;
    g_bMayCreate = true;
    // Exit releases the command manager; a base destroyed without it is a fault
    // of the caller, but the destructor must not throw.
    if (m_pCmdMgr) {
        qvLogBaseError("pCmdMgr==NULL\n");
        m_pCmdMgr->RemoveAll();
        m_pCmdMgr.reset();
    }
}

bool qvBaseInit(const char* config, QvFile* fileSystem, int32_t userValue, const QvBaseServices& services) {
    QvBase& base = QvBase::Get();
    // Published before Init, so code that runs during start-up and must not create the base can
    // already find it.
    g_pPublished = &base;
    if (!base.Init(config, fileSystem, userValue, services)) {
        // Undoes the steps Init completed and deletes the object, so a later qvBaseInit starts
        // with a fresh one.
        qvBaseShutdown();
        return false;
    }
    return true;
}

bool qvBaseShutdown() {
    if (!g_pOwned) return true;
    QvBase* base = g_pOwned;
    // Exit runs while the instance pointer is still set, because hooks such as StopEvents look the
    // base up. The object is deleted only afterwards.
    base->Exit();
    g_pOwned = nullptr;
    delete base;
    return true;
}

// ---- errors -----------------------------------------------------------------

void QvBase::SetError(const char* text) {
    qvSetLastErrorText(text);
    // Before m_bInitialized is set, as with configuration errors, the text is only stored. The log
    // gets the stored copy, and it goes through "%s" so that a percent sign in the text is not
    // read as a format.
    if (g_pInstance && g_pInstance->m_bInitialized && g_pInstance->m_pRootLog)
        g_pInstance->m_pRootLog->Error("%s", qvGetLastError());
}

const char* QvBase::GetLastError() { return qvGetLastError(); }

// ---- start-up ---------------------------------------------------------------

bool QvBase::Init(const char* config, QvFile* fileSystem, int32_t userValue, const QvBaseServices& services) {
    if (!config) {
        SetError("The qvBaseInit first parameter of the configuration file must");
        return false;
    }
    // The clock comes first because the engines, the profiler and the log file's name all take
    // their time from it.
    m_pClock = services.pClock ? services.pClock : &qvPlatformClock();
    m_engines.SetClock(m_pClock);
    m_engines.SetClassCreator(services.pfnEngineCreator);
    qvProfileSetClock(m_pClock);
    m_iUserValue = userValue;
    qvGetStrAllocator().Init();
    // Set right after the string pool is up; Exit shuts the pool and the converters down only when
    // this is true.
    m_bStarted = true;

    // The loggers are made before the configuration is read, since ApplySettings configures the
    // root logger. They have no outputs until then.
    CreateLog();
    ReadHostInfo();
    m_cpuInfo.Detect();
    if (g_imageHooks.pfnInit) g_imageHooks.pfnInit();
    // A clock handed in is anchored here: the engine clock counts from its
    // time at start-up, whatever clock drove it before.
    if (services.pClock) qvRestartClock(*m_pClock);
    qvUpdateNowValues(*m_pClock);

    // Needed before LoadConfig, which formats its error messages into this buffer.
    m_pTextBuffer = g_szTextBuffer;
    m_pFileSystem = fileSystem ? fileSystem : &QvFileAnsi::GetInstance();
    qvSetEngineFileSystem(m_pFileSystem);
    m_pFileSystem->Init();

    QvIni ini;
    if (!LoadConfig(config, ini)) return false;
    ApplySettings(ini);

    // Set before the start-up hook and the engines: if LoadEngines fails, the error is also logged
    // and Exit runs the matching shutdown hook.
    m_bInitialized = true;
    m_pRootLog->Info("Base initialized.\n");

    if (g_eventLink.pfnStartup) g_eventLink.pfnStartup();
    m_variables.RegisterPending();
    // Installed after the start-up hook, which by default brings up the broadcast that variable
    // changes are raised on.
    qvSetVarModifiedSink(&BroadcastVarModified);

    m_pCmdMgr = std::make_unique<QvCommandMgrInst>();
    m_pCmdMgr->SetDefaultLog(m_pRootLog);
    m_pCmdMgr->Init();

    // Engines load after logging, events, variables and the command manager are in place. A
    // failure leaves the cleanup to qvBaseInit.
    if (!LoadEngines(&ini)) return false;
    RegisterBaseCommands();
    return true;
}

void QvBase::CreateLog() {
    m_pRootLog.Reset(new QvLog("root"));
    m_pBaseLog = m_pRootLog->GetChild("Base");
    qvLogSetRoot(m_pRootLog, m_pBaseLog);
}

void QvBase::ReadHostInfo() {
    m_strCommandLine = qvSysCommandLine();
    // The path is cut to 260 characters before the folder is taken from it. The folder keeps its
    // trailing slash: "/opt/game/client" gives "/opt/game/". A path without a slash gives an empty
    // folder.
    m_strModulePath = qvSysModulePath().substr(0, 260);
    const size_t slash = m_strModulePath.find_last_of("/\\");
    m_strModuleDir = slash == std::string::npos ? std::string() : m_strModulePath.substr(0, slash + 1);
    m_strComputerName = qvSysHostName();
    m_strUserName = qvSysUserName();
}

bool QvBase::LoadConfig(const char* config, QvIni& ini) {
    // A leading "+" marks inline text: "+[base]..." is parsed from the "[" on, and no file is
    // opened.
    if (config[0] == '+') {
        if (!ini.LoadFromString(config + 1)) {
            snprintf(m_pTextBuffer, QV_BASE_TEXT_BUFFER_SIZE, "Configuration string error\n");
            SetError(m_pTextBuffer);
            return false;
        }
        return true;
    }
    if (!ini.LoadFromFile(config)) {
        // The folder it was looked for in follows, as the path alone is often
        // relative to a working directory the user cannot see.
        const std::string folder = ConfigFolder(config, *m_pFileSystem);
        const char* reason = ini.GetErrorText();
        const size_t reasonLength = strlen(reason);
        // The reason may or may not end in a newline; one is added only where it is missing, so
        // the folder sentence starts on its own line. An empty reason gets one too.
        const char* newline = reasonLength && reason[reasonLength - 1] == '\n' ? "" : "\n";
        snprintf(m_pTextBuffer, CONFIG_FILE_ERROR_LIMIT + 1, CONFIG_FILE_ERROR_FORMAT, config, reason, newline,
                 folder.c_str());
        SetError(m_pTextBuffer);
        return false;
    }
    return true;
}

void QvBase::ApplySettings(QvIni& ini) {
    const char* name = ini.GetString("base", "Name");
    // Copied into a member because the name is needed after the configuration is gone, and for the
    // log file's name further down.
    m_strBaseName = name ? name : "base";
    qvAssertSetAppName(m_strBaseName.c_str());

    QvMemoryTracker& tracker = qvEnsureMemoryTracker();
    int32_t memBreak = 0;
    // Zero counts as no breakpoint, the same as a missing key.
    if (ini.GetInt("base.memory", "MemBreak", &memBreak) && memBreak != 0) tracker.SetBreakMUID(memBreak);
    bool memSwitch = false;
    // A missing key leaves the tracker's own setting alone, because GetBool's result is tested
    // before the value is used.
    if (ini.GetBool("base.memory", "LeakBreak", &memSwitch)) tracker.SetLeakBreak(memSwitch);
    if (ini.GetBool("base.memory", "DumpMemLeak", &memSwitch)) tracker.SetDumpLeak(memSwitch);

    if (const char* codePage = ini.GetString("base.localization", "DefaultCodePage")) {
        if (!qvSetDefaultCodePage(codePage)) m_pRootLog->Warn("unknown code page '%s'\n", codePage);
    }

    // A log configuration file that reads replaces the five keys below; one
    // that fails leaves what it attached and the keys apply as well.
    if (const char* logConfig = ini.GetString("base.log", "config"); logConfig && *logConfig) {
        // Returning here also skips OpenLogFile, so with such a file GetLogFileName stays empty.
        if (qvLoadLogConfig(logConfig, *m_pRootLog)) return;
    }
    int32_t priority = 0;
    if (ini.GetInt("base.log", "Priority", &priority)) m_pRootLog->SetPriority(priority);
    bool console = false;
    if (ini.GetBool("base.log", "Console", &console) && console) {
        m_pRootLog->AddConsoleOutput("console", 0);
        // The terminal may take fewer records than the log file: with
        // ConsolePriority = 4 it shows warnings and worse only.
        int32_t consolePriority = 0;
        if (ini.GetInt("base.log", "ConsolePriority", &consolePriority)) {
            if (SmartPtr<QvLogOutput> output = m_pRootLog->FindOutput("console")) output->SetPriority(consolePriority);
        }
    }
    bool file = false;
    // Comes last, so the priority and the console are already set when OpenLogFile reports a
    // failure to the root logger.
    if (ini.GetBool("base.log", "File", &file) && file) OpenLogFile(ini);
}

void QvBase::OpenLogFile(QvIni& ini) {
    m_pFileSystem->MakeDir("log", false);
    QvDateTime now;
    now.SetNow(*m_pClock);
    // The start time is fixed in the pattern once, so all the numbered names tried below carry the
    // same time stamp.
    m_strLogFilePattern = qvMakeLogFilePattern(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    const char* fileName = ini.GetString("base.log", "FileName");
    // A configured FileName is used as it stands, without time stamp or number.
    std::string name = fileName ? std::string(fileName) : MakeLogFileName(m_strBaseName, 0);
    if (m_pRootLog->AddFileOutput("log", name, false)) {
        m_strLogFileName = name;
        return;
    }
    bool multiFile = false;
    if (ini.GetBool("base.log", "MultiFile", &multiFile) && multiFile) {
        // Tries up to eight further names and keeps the first that opens: for the name "base" the
        // number 2 yields a name starting with "log/base[2]_", then "[3]" up to "[9]". These are
        // built from the base name even when FileName was set.
        for (int32_t n = 2; n <= 9; ++n) {
            name = MakeLogFileName(m_strBaseName, n);
            if (m_pRootLog->AddFileOutput("log", name, false)) {
                m_strLogFileName = name;
                return;
            }
        }
        return;
    }
    m_pRootLog->Info(LOG_FILE_FAILED, name.c_str());
}

std::string QvBase::MakeLogFileName(const std::string& name, int32_t n) const {
    return qvMakeLogFileName(m_strLogFilePattern, name, n);
}

void QvBase::RegisterBaseCommands() {
    m_pCmdMgr->AddCommand("var", &qvCmdVar, "var name [= value]", 0);
    m_pCmdMgr->AddCommand("eventdef", &qvCmdEventDef, "eventdef", 0);
    m_pCmdMgr->AddCommand("memoryDump", &qvCmdMemoryDump, "memoryDump", 0);
    m_pCmdMgr->AddCommand("memoryDumpCompressed", &qvCmdMemoryDumpCompressed, "memoryDumpCompressed", 0);
}

// ---- exit -------------------------------------------------------------------

void QvBase::Exit() {
    if (m_pRootLog) m_pRootLog->Info("Base exit.\n");
    if (m_pCmdMgr) {
        m_pCmdMgr->RemoveAll();
        m_pCmdMgr.reset();
    }
    qvProfileFree();
    // The clock is borrowed from the caller, so the profiler lets go of it here, as the base and
    // the engine list do at the end.
    qvProfileSetClock(nullptr);
    ClearProcesses();
    UnloadEngines();
    // Cut before the variables and the broadcast go, so no change can be raised on a broadcast
    // that is being shut down.
    qvSetVarModifiedSink(nullptr);
    m_variables.Shutdown();
    // Only a base that got as far as running the start-up hook runs this one.
    if (m_bInitialized && g_eventLink.pfnShutdown) g_eventLink.pfnShutdown();
    if (g_imageHooks.pfnShutdown) g_imageHooks.pfnShutdown();
    m_pBaseLog.Reset();
    if (m_pRootLog) {
        m_pRootLog->RemoveAllChildren();
        m_pRootLog->RemoveAllOutputs();
        m_pRootLog.Reset();
        // The logging module's own references are emptied as well, otherwise they would keep the
        // loggers alive.
        qvLogSetRoot({}, {});
    }
    if (m_pFileSystem) {
        m_pFileSystem->Shutdown();
        // Another file system may have been installed meanwhile; only this base's own pointer is
        // withdrawn.
        if (qvGetEngineFileSystem() == m_pFileSystem) qvSetEngineFileSystem(nullptr);
        m_pFileSystem = nullptr;
    }
    if (m_bStarted) {
        qvGetStrAllocator().Shutdown();
        qvCloseConverters();
    }
    m_bStarted = false;
    m_bInitialized = false;
    // Both baselines count as unset again, so the first tick after a restart starts from zero
    // elapsed time.
    m_bTicked = m_bEnginesTicked = false;
    m_pClock = &qvPlatformClock();
    m_engines.SetClock(nullptr);
    m_engines.SetClassCreator(nullptr);
}

// ---- the tick ---------------------------------------------------------------

void QvBase::UpdateClock() { qvUpdateClock(*m_pClock); }

bool QvBase::Update() {
    qvUpdateNowValues(*m_pClock);
    // The first tick takes the current time as its baseline and so passes 0 ms. With ticks at 5000
    // and 5016 the processes get 0 and then 16.
    if (!m_bTicked) {
        m_lastTickClock = qvBaseClock;
        m_bTicked = true;
    }
    // Queued commands and due events run before the processes and engines, so those see their
    // effects in the same tick.
    if (m_pCmdMgr) m_pCmdMgr->ProcessQueue();
    if (g_eventLink.pfnServiceEvents) g_eventLink.pfnServiceEvents();
    // A clock that re-based may step back; a negative step would reach the
    // processes as some 4 billion milliseconds and end every timer at once.
    const int32_t elapsed = qvClockElapsedMs(m_lastTickClock, qvBaseClock);
    UpdateProcesses(elapsed > 0 ? uint32_t(elapsed) : 0);
    m_lastTickClock = qvBaseClock;
    UpdateEngines();
    // Log records below ERRO wait in the file buffers for at most about a second.
    qvLogFlushDueFileOutputs();
    return true;
}

// ---- engines ----------------------------------------------------------------

bool QvBase::LoadEngines(QvIni* config) {
    QvIniSection* section = config ? config->FindSection("base.engine") : nullptr;
    if (!section) {
        SetError("[base.engine] not found. cannot startup engine.");
        return false;
    }
    // The items are copied out first, so the walk with the section's own cursor is over before
    // LoadItems gets the same configuration.
    std::vector<std::pair<std::string, std::string>> items;
    for (QvIniItem* item = section->FirstItem(); item; item = section->NextItem())
        items.emplace_back(item->GetName(), item->GetValue());
    if (m_engines.LoadItems(items, config)) return true;
    if (m_bInitialized && m_pRootLog) m_pRootLog->Error("%s\n", qvGetLastError());
    return false;
}

// Keeps its own baseline apart from Update's because it is public and may be called alone. The
// begin and end broadcasts enclose the engines' work even when the elapsed time is 0.
bool QvBase::UpdateEngines() {
    if (g_eventLink.pfnBroadcast) g_eventLink.pfnBroadcast(QvBaseBroadcast::EngineTickBegin, nullptr);
    if (!m_bEnginesTicked) {
        m_lastEngineClock = qvBaseClock;
        m_bEnginesTicked = true;
    }
    const int32_t elapsed = qvClockElapsedMs(m_lastEngineClock, qvBaseClock);
    m_engines.UpdateAll(elapsed > 0 ? elapsed : 0);
    if (g_eventLink.pfnBroadcast) g_eventLink.pfnBroadcast(QvBaseBroadcast::EngineTickEnd, nullptr);
    m_lastEngineClock = qvBaseClock;
    return true;
}

bool QvBase::UnloadEngines() {
    m_engines.UnloadAll();
    return true;
}

// ---- processes --------------------------------------------------------------

void QvBase::AddProcess(const SmartPtr<QvProcess>& process) {
    if (!process) return;
    m_listProcesses.push_back(process);
    process->SetInList(true);
}

// The process is taken by value: the caller may pass the list's own entry, and this copy keeps the
// object alive until SetInList below.
void QvBase::RemoveProcess(SmartPtr<QvProcess> process) {
    if (!process) return;
    for (auto it = m_listProcesses.begin(); it != m_listProcesses.end();) {
        if (it->Get() != process.Get()) {
            ++it;
        } else if (m_iProcessPass > 0) {
            // The pass under way holds iterators into the list: leave an empty
            // entry, which the pass sweeps out at its end.
            it->Reset();
            ++it;
        } else {
            it = m_listProcesses.erase(it);
        }
    }
    process->SetInList(false);
}

void QvBase::UpdateProcesses(uint32_t elapsedMs) {
    // A count rather than a flag, so a nested call does not end the outer pass: only the outermost
    // one sweeps the emptied entries.
    ++m_iProcessPass;
    // Entries appended during the pass are reached in the same pass.
    for (auto it = m_listProcesses.begin(); it != m_listProcesses.end(); ++it) {
        if (!*it) continue;
        // This copy holds the process while its Update or RemoveProcess may empty the list entry.
        SmartPtr<QvProcess> current = *it;
        if (current->IsFinished()) {
            // A finished process hands over to its successor, which is appended at the end and so
            // gets its first Update in this same pass with the same elapsedMs, unless it is
            // finished, inactive or paused. The link is cut first, so the finished process no
            // longer holds it.
            SmartPtr<QvProcess> successor = current->GetNext();
            if (successor) {
                current->SetNext(SmartPtr<QvProcess>());
                AddProcess(successor);
            }
            RemoveProcess(current);
        } else if (current->IsActive() && !current->IsPaused()) {
            current->Update(elapsedMs);
        }
    }
    if (--m_iProcessPass == 0) m_listProcesses.remove_if([](const SmartPtr<QvProcess>& p) { return !p; });
}

void QvBase::ClearProcesses() {
    // Goes through RemoveProcess instead of clearing the list, so each process also learns that it
    // is no longer in it. One call may erase several entries, hence the fresh look at the front
    // each time.
    while (!m_listProcesses.empty()) {
        SmartPtr<QvProcess> first = m_listProcesses.front();
        if (first)
            RemoveProcess(first);
        else
            m_listProcesses.pop_front();
    }
}

// ---- commands ---------------------------------------------------------------

bool QvBase::ExecuteCommand(const char* commandLine, SmartPtr<QvLog> output) {
    // False before Init has made the command manager and after Exit has released it.
    if (!m_pCmdMgr) return false;
    return m_pCmdMgr->ExecuteLine(commandLine, output, 0);
}

// ---- call stacks ------------------------------------------------------------

int32_t QvBase::CaptureCallStack(void** addresses, int32_t count) {
    if (!addresses || count <= 0) return 0;
    const int got = qvSysCaptureStack(addresses, count, 1);
    // The null end mark is written only when there is room; a full list has none, so readers must
    // also stop at count.
    if (got < count) addresses[got] = nullptr;
    return got;
}

const char* QvBase::FormatCallStack(void* const* addresses, int32_t count) {
    // May be called before Init has set the buffer, for instance on an early failure.
    if (!m_pTextBuffer) m_pTextBuffer = g_szTextBuffer;
    char* out = m_pTextBuffer;
    size_t used = 0;
    out[0] = 0;
    // Appends whole lines while they fit; the first that does not is cut.
    auto append = [&](const char* line) {
        const size_t room = QV_BASE_TEXT_BUFFER_SIZE - 1 - used;
        const size_t n = strnlen(line, room);
        memcpy(out + used, line, n);
        used += n;
        out[used] = 0;
        return n == strlen(line);
    };
    // No list gives an empty string, not null.
    if (!addresses) return out;
    int32_t i = 0;
    if (count > 0 && addresses[0] == CALLSTACK_INCOMPLETE) {
        append("HINT: The following call stack may be incomplete.\n");
        i = 1;
    }
    // Stops at count or at the first null entry, whichever comes first.
    for (; i < count && addresses[i]; ++i) {
        char function[256];
        qvSysDescribeAddress(addresses[i], function, sizeof function);
        char line[320];
        snprintf(line, sizeof line, "    0x%.8llX (File and line number not available): %s\r\n",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(addresses[i])), function);
        if (!append(line)) break;
    }
    return out;
}

const char* QvBase::GetCallStackText(int32_t depth) {
    // One entry more than the greatest depth, all null, so the list ends with a null even when all
    // 5 frames are filled.
    void* frames[QV_CALLSTACK_TEXT_DEPTH + 1] = {};
    // The depth is clamped to 0 to 5: 9 becomes 5, and -3 becomes 0, which yields an empty text.
    if (depth > QV_CALLSTACK_TEXT_DEPTH) depth = QV_CALLSTACK_TEXT_DEPTH;
    if (depth < 0) depth = 0;
    CaptureCallStack(frames, depth);
    return FormatCallStack(frames, depth);
}

}  // namespace qv_base
