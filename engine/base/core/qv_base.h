#pragma once
// QvBase: the engine's one base object. Created on first use, started once by
// qvBaseInit from the engine configuration ("client_engine.ini", or an inline
// text after "+"), ticked once per frame (Update) and stopped by
// qvBaseShutdown in the reverse order. It owns the root and "Base" loggers,
// the loaded engines, the process list, the variable registry and the console
// command manager; it borrows the file system. Main thread only, except
// creation, which a spin lock guards.
#include "qv_clock.h"
#include "qv_command.h"
#include "qv_engine.h"
#include "qv_event_broadcast.h"
#include "qv_hardware.h"
#include "qv_log.h"
#include "qv_process.h"
#include "qv_smart_ptr.h"
#include "qv_var.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv_base {

class QvFile;
class QvIni;

constexpr int QV_BASE_TEXT_BUFFER_SIZE = 2048;
constexpr int QV_CALLSTACK_TEXT_DEPTH = 5;

// The broadcasts the base raises on the engine-wide event broadcast.
enum class QvBaseBroadcast : int32_t { EngineTickBegin, EngineTickEnd, VarModified };

// One event of an event set, for the "eventdef" export: its name and remote id.
struct QvEventSetEntry {
    std::string m_strName;
    int32_t m_iRemoteId = 0;
};

// How the event and object systems join the base. The default link runs the
// engine's own event system, object system and broadcast; tests install
// recording links.
struct QvBaseEventLink {
    // The event system, the object system and the broadcast, in this order.
    void (*pfnStartup)() = nullptr;
    // The object system, the event system and the broadcast, in this order.
    void (*pfnShutdown)() = nullptr;
    // Delivers the queued events that are due.
    void (*pfnServiceEvents)() = nullptr;
    // Raises the event at once on the broadcast; arg is the QvVar of "VarModified".
    void (*pfnBroadcast)(QvBaseBroadcast event, void* arg) = nullptr;
    // The events of a set in table order; false when no set has that name.
    bool (*pfnGetEventSet)(const char* setName, std::vector<QvEventSetEntry>* events) = nullptr;
};
void qvSetBaseEventLink(const QvBaseEventLink& link);
const QvBaseEventLink& qvGetBaseEventLink();
const QvBaseEventLink& qvDefaultBaseEventLink();

// What the embedding program hands the engine base at start-up besides the
// configuration. Both are borrowed and must outlive the base's run.
struct QvBaseServices {
    // The time sources of the engine tick, the log file's name, the profiler
    // and the engines' statistics; null: the platform's clock.
    const QvClock* pClock = nullptr;
    // Creates the engines of "local" items; null: qvCreateEngineByClass.
    QvEngineClassCreator pfnEngineCreator = nullptr;
};

// The image module's start and stop hooks. That module sits above the base,
// so the program installs them before qvBaseInit: Init runs pfnInit once the
// processor is detected, Exit runs pfnShutdown after the broadcast is
// released. A null hook is skipped; none is installed by default.
struct QvBaseImageHooks {
    void (*pfnInit)() = nullptr;
    void (*pfnShutdown)() = nullptr;
};
void qvSetBaseImageHooks(const QvBaseImageHooks& hooks);

class QvBase {
public:
    // Creates the instance when there is none (any thread).
    static void Create();
    // The instance, created unstarted when missing.
    static QvBase& Get();
    // The instance or null; never creates.
    static QvBase* GetInstance();
    // Set by qvBaseInit; read by code that must not create the base.
    static QvBase* GetPublished();

    ~QvBase();
    QvBase(const QvBase&) = delete;
    QvBase& operator=(const QvBase&) = delete;

    // The start-up sequence; on failure the reason is in the last-error text.
    [[nodiscard]] bool Init(const char* config, QvFile* fileSystem, int32_t userValue,
                            const QvBaseServices& services = {});
    // The stop sequence; skips what was never started.
    void Exit();
    // The engine tick: clock, queued commands, due events, processes, engines.
    bool Update();
    // Refreshes the engine clock (qvBaseClock) from the base's clock alone;
    // the tick's other per-tick values wait for Update.
    void UpdateClock();

    // Copies the text into the last-error text (cut at 255); once started, also
    // logs it on the root logger.
    static void SetError(const char* text);
    static const char* GetLastError();

    // The engines.
    [[nodiscard]] bool LoadEngines(QvIni* config);
    QvEngine* FindEngine(const char* name) const { return m_engines.FindEngine(name); }
    bool UpdateEngines();
    bool UnloadEngines();
    const QvEngineList& GetEngines() const { return m_engines; }

    // The process list.
    void AddProcess(const SmartPtr<QvProcess>& process);
    // Every entry holding the process leaves the list.
    void RemoveProcess(SmartPtr<QvProcess> process);
    void UpdateProcesses(uint32_t elapsedMs);
    void ClearProcesses();
    size_t GetProcessCount() const { return m_listProcesses.size(); }

    // One console line at once, at level 0, with that logger for the output
    // (the root logger when empty).
    bool ExecuteCommand(const char* commandLine, SmartPtr<QvLog> output);
    QvCommandMgr* GetCommandMgr() const { return m_pCmdMgr.get(); }
    QvVarRegistry& GetVariables() { return m_variables; }
    // The engine-wide broadcast; listeners may join once the base has started.
    QvEventBroadcast& GetBroadcast() { return m_broadcast; }

    // The caller's stack (at most 5 frames) as text in the text buffer.
    const char* GetCallStackText(int32_t depth);
    // Return addresses of the caller's stack; a list shorter than count ends
    // with a null entry. A first entry of 1 marks a walk that could not finish.
    static int32_t CaptureCallStack(void** addresses, int32_t count);
    // One line per address up to count or a null entry, at most 2047
    // characters, in the text buffer.
    const char* FormatCallStack(void* const* addresses, int32_t count);

    // "log/%s%s_YYMMDD_HHMMSS.log" filled with the name and "" or "[n]".
    std::string MakeLogFileName(const std::string& name, int32_t n) const;

    const SmartPtr<QvLog>& GetLog() const { return m_pRootLog; }
    const SmartPtr<QvLog>& GetBaseLog() const { return m_pBaseLog; }
    QvFile* GetFileSystem() const { return m_pFileSystem; }
    // The clock given at start-up (the platform's before and without one); for
    // what the engines create, such as the network device.
    const QvClock& GetClock() const { return *m_pClock; }
    char* GetTextBuffer() const { return m_pTextBuffer; }
    const std::string& GetBaseName() const { return m_strBaseName; }
    // The host facts are written once, by Init on the main thread, and only read
    // afterwards; like the rest of the base they take no lock (only Create does).
    const std::string& GetCommandLine() const { return m_strCommandLine; }
    const std::string& GetModuleDir() const { return m_strModuleDir; }
    const std::string& GetModulePath() const { return m_strModulePath; }
    const std::string& GetComputerName() const { return m_strComputerName; }
    const std::string& GetUserName() const { return m_strUserName; }
    const QvCpuInfo& GetCpuInfo() const { return m_cpuInfo; }
    int32_t GetUserValue() const { return m_iUserValue; }
    bool IsInitialized() const { return m_bInitialized; }
    // The log file in use; empty when the log goes to no file.
    const std::string& GetLogFileName() const { return m_strLogFileName; }

private:
    friend bool qvBaseInit(const char*, QvFile*, int32_t, const QvBaseServices&);
    friend bool qvBaseShutdown();
    QvBase();

    // A new root logger "root" and its child "Base".
    void CreateLog();
    void ReadHostInfo();
    [[nodiscard]] bool LoadConfig(const char* config, QvIni& ini);
    void ApplySettings(QvIni& ini);
    void OpenLogFile(QvIni& ini);
    void RegisterBaseCommands();

    char* m_pTextBuffer = nullptr;
    int32_t m_iUserValue = 0;
    QvFile* m_pFileSystem = nullptr;
    const QvClock* m_pClock = &qvPlatformClock();
    SmartPtr<QvLog> m_pRootLog;
    QvCpuInfo m_cpuInfo{};
    QvEngineList m_engines;
    QvEventBroadcast m_broadcast;
    std::unique_ptr<QvCommandMgrInst> m_pCmdMgr;
    std::list<SmartPtr<QvProcess>> m_listProcesses;
    QvVarRegistry m_variables;
    std::string m_strBaseName;
    std::string m_strCommandLine;
    std::string m_strModuleDir;
    std::string m_strModulePath;
    std::string m_strComputerName;
    std::string m_strUserName;
    std::string m_strLogFilePattern;
    std::string m_strLogFileName;
    SmartPtr<QvLog> m_pBaseLog;
    bool m_bInitialized = false;
    bool m_bStarted = false;         // Init got past the string pool
    int32_t m_iProcessPass = 0;      // >0 while UpdateProcesses walks the list
    bool m_bTicked = false;          // the tick's last clock is set
    bool m_bEnginesTicked = false;   // the engine step's last clock is set
    QvClockTime m_lastTickClock;
    QvClockTime m_lastEngineClock;
};

// Starts the engine base. config is the path of the configuration file, or,
// when it starts with "+", the configuration text itself. A null file system
// means the plain one. On failure the base is shut down again and the reason
// is in the last-error text.
[[nodiscard]] bool qvBaseInit(const char* config, QvFile* fileSystem, int32_t userValue,
                              const QvBaseServices& services = {});
// Exits and destroys the base made by Create; always true.
bool qvBaseShutdown();

}  // namespace qv_base
