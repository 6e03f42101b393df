// The engine base started headless from a fixture configuration, with engines
// by class name and from a shared library, ticked on a stepped clock.
#include "qv_base.h"

#include "qv_base_error.h"
#include "qv_base_events.h"
#include "qv_object.h"
#include "qv_clock.h"
#include "qv_file.h"
#include "qv_mem_packet.h"
#include "qv_memory_tracker.h"
#include "qv_str_allocator.h"
#include "qv_sys.h"
#include "qv_sys_lib.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace qv_base;
namespace fs = std::filesystem;

namespace {

// The engines, the process, the timer sender, the event link and the hooks all append here, so one
// comparison checks the order across them. Tests clear it just before the stretch they examine.
std::vector<std::string> g_trace;
// Milliseconds first, then seconds. Bases receive its address, so it has to outlive them; SetUp
// puts it back to these values.
QvSteppedClock g_clock(5000000, 1700000000);

// Records each life cycle call under the engine's short name, which keeps the expected traces
// readable.
class TickEngine final : public QvEngine {
public:
    TickEngine(const char* name, bool update) : m_bUpdate(update) { SetName(name); }
    bool Init(QvIni*) override {
        g_trace.push_back(std::string("init ") + m_szName);
        return true;
    }
    void Shutdown() override { g_trace.push_back(std::string("shutdown ") + m_szName); }
    void Update(int32_t ms) override { g_trace.push_back(std::string("engine ") + m_szName + " " + std::to_string(ms)); }
    // "Q" answers false here, so it shows up in the init and shutdown lines but in no tick.
    bool NeedUpdate() override { return m_bUpdate; }

private:
    bool m_bUpdate;
};

// found separates an unknown class from a known one: "NoSuchEngine" comes back as null with found
// false, which start-up turns into its "class not found" error.
QvEngine* CreateEngine(const char* className, bool& found) {
    found = true;
    if (strcmp(className, "TickEngineA") == 0) return new TickEngine("A", true);
    if (strcmp(className, "TickEngineC") == 0) return new TickEngine("C", true);
    if (strcmp(className, "QuietEngine") == 0) return new TickEngine("Q", false);
    found = false;
    return nullptr;
}

class TraceProcess final : public QvProcess {
public:
    TraceProcess() : QvProcess("trace") {}
    void Update(uint32_t ms) override {
        // The base class update runs first, so the trace line follows it.
        QvProcess::Update(ms);
        g_trace.push_back("process " + std::to_string(ms));
    }
};

// The event value indexes the names, so start, tick and end have to be 0, 1 and 2. The object is
// ignored, which lets a test pass an address that is no real object.
void TimerSender(QvObject*, QvTimerEvent event, int32_t id, int32_t user, uint32_t ms) {
    static const char* const names[] = {"start", "tick", "end"};
    g_trace.push_back(std::string("timer ") + names[int(event)] + " " + std::to_string(id) + " " +
                      std::to_string(user) + " " + std::to_string(ms));
}

// The stepped clock and the test's engine classes.
QvBaseServices Services() {
    QvBaseServices services;
    // Stored as a pointer, so a test that puts in a local clock must shut the base down before
    // that clock is destroyed.
    services.pClock = &g_clock;
    services.pfnEngineCreator = &CreateEngine;
    return services;
}

// An event link made of recording functions, so the order of the base's calls can be checked
// without the real event system. The lambdas capture nothing and reach the trace through the
// global.
QvBaseEventLink TraceLink() {
    QvBaseEventLink link;
    link.pfnStartup = [] { g_trace.push_back("events up"); };
    link.pfnShutdown = [] { g_trace.push_back("events down"); };
    link.pfnServiceEvents = [] { g_trace.push_back("service"); };
    // Other broadcasts leave no line. For VarModified the untyped argument is the variable that
    // changed.
    link.pfnBroadcast = [](QvBaseBroadcast event, void* arg) {
        if (event == QvBaseBroadcast::EngineTickBegin) g_trace.push_back("begin");
        if (event == QvBaseBroadcast::EngineTickEnd) g_trace.push_back("end");
        if (event == QvBaseBroadcast::VarModified)
            g_trace.push_back("modified " + static_cast<QvVar*>(arg)->GetName());
    };
    link.pfnGetEventSet = [](const char* name, std::vector<QvEventSetEntry>* events) {
        // The only set this link knows; for other names the false result becomes "eventset not
        // found" in the command.
        if (strcmp(name, "ServerClient") != 0) return false;
        *events = {{"c2s_login", 1}, {"c2s_move", 2}, {"s2c_enter_game", 3}};
        return true;
    };
    return link;
}

// Its line shows when a queued command really runs, as opposed to when it was entered.
bool TraceCommand(QvCommandParams*, SmartPtr<QvLog>) {
    g_trace.push_back("command");
    return true;
}

using qv_test::ReadFileText;

// A global variable, registered by every base that starts.
struct BaseTest : ::testing::Test {
    fs::path m_oldDir;
    qv_test::ScratchDir m_scratch{"qv_base_test"};
    // Must stay below m_scratch: members are initialised in order of declaration and this one
    // reads the other.
    fs::path m_dir = m_scratch.Path();
    SmartPtr<QvLog> m_log{new QvLog("console")};
    // Listens to m_log, so it is declared after it and destroyed before it.
    qv_test::ScopedLogRecorder m_output{*m_log};

    void SetUp() override {
        g_trace.clear();
        m_oldDir = fs::current_path();
        // Relative names used by the tests, such as "set.csv", "log/" and "memorydump.txt", now
        // fall into the scratch directory.
        fs::current_path(m_dir);
        std::string ini = ReadFileText(qv_test::FixturePath("client_engine_test.ini"));
        // Puts the real library path in place of the five characters "@LIB@". Should the fixture
        // lack that mark, replace throws instead of leaving a wrong configuration.
        ini.replace(ini.find("@LIB@"), 5, QV_TEST_ENGINE_LIB);
        ASSERT_TRUE(qv_test::WriteFile(m_dir / "client_engine.ini", ini));
        g_clock.Set(5000000, 1700000000);
        // The clock is set first and the engine clock restarted from it afterwards, so time
        // stepped by an earlier test is not carried over.
        qvRestartClock(g_clock);
        qvSetBaseEventLink(TraceLink());
        qvSetTimerEventSender(&TimerSender);
        qvSetLastErrorText("");
    }
    void TearDown() override {
        // Runs while the test's link and timer sender are still installed, so the exit sequence
        // meets the same functions as the start. For tests that have already shut down it does
        // nothing.
        qvBaseShutdown();
        qvSetTimerEventSender(nullptr);
        qvSetBaseEventLink(qvDefaultBaseEventLink());
        qvGetStrAllocator().Init();   // other tests of this program use pooled strings
        // The scratch directory is left before m_scratch is destroyed, which happens after
        // TearDown.
        fs::current_path(m_oldDir);
    }
    // Returns the output of this one line, since the recorder is emptied first. A failed
    // expectation names the line but does not end the test.
    std::string Command(const char* line) {
        m_output.Clear();
        EXPECT_TRUE(QvBase::Get().ExecuteCommand(line, m_log)) << line;
        return m_output.Text();
    }
};

}  // namespace

TEST_F(BaseTest, TicksInOrderNewestEngineFirstWithTimersAndQueuedCommands) {
    // The test takes its own handle on the library. The base loads the same module, so both see
    // one call record, and the handle keeps the code mapped after the base has let go of it.
    void* lib = qvSysLoadLib(QV_TEST_ENGINE_LIB);
    ASSERT_NE(lib, nullptr);
    auto libCalls = reinterpret_cast<const char* (*)()>(qvSysGetProc(lib, "LibEngineCalls"));
    // The record belongs to the library and may hold calls from earlier loads in this process.
    reinterpret_cast<void (*)()>(qvSysGetProc(lib, "LibEngineClearCalls"))();

    ASSERT_TRUE(qvBaseInit("client_engine.ini", nullptr, 0, Services())) << qvGetLastError();
    QvBase& base = QvBase::Get();
    EXPECT_EQ(QvBase::GetPublished(), &base);
    // Four engines are started but only three show here, because LibEngine writes to the record
    // inside its library.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"events up", "init A", "init Q", "init C"}));
    EXPECT_EQ(base.GetBaseName(), "qvtest");
    EXPECT_EQ(base.GetEngines().GetCount(), 4u);
    ASSERT_NE(base.FindEngine("LibEngine"), nullptr);

    base.AddProcess(SmartPtr<QvProcess>(new TraceProcess));
    int objectStandIn = 0;
    // Interval 100 ms, two ticks, user value 7. The object is just an address, as TimerSender does
    // not look at it.
    const int32_t timer = qvStartTimer(100, 2, reinterpret_cast<QvObject*>(&objectStandIn), 7);
    const std::string t = std::to_string(timer);
    base.GetCommandMgr()->AddCommand("trace", &TraceCommand, "trace", 0);
    // Queued, not run: the trace is cleared right after this call, yet "command" appears in the
    // next update.
    ASSERT_TRUE(base.GetCommandMgr()->ExecuteLine("trace", SmartPtr<QvLog>(), 2));

    g_trace.clear();
    base.Update();
    // The fixed order of one pass: queued commands, events, processes, timers, then the engines
    // between the two broadcasts. C comes before A, the reverse of their start. The time is 0
    // because the clock has not moved since start-up.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"command", "service", "process 0", "timer start " + t + " 7 0",
                                                  "begin", "engine C 0", "engine A 0", "end"}));
    // The steps add up to 99, 100, 200, 201 and 2701 ms. The timer ticks at 100 and 200 and ends
    // on the pass after its second tick. The last number in each timer line is the length of that
    // pass, not the time since the previous tick, so the first tick shows 1.
    const struct {
        uint32_t step;
        std::vector<std::string> timerEvents;
    } steps[] = {
        {99, {}},
        {1, {"timer tick " + t + " 7 1"}},
        {100, {"timer tick " + t + " 7 100"}},
        {1, {"timer end " + t + " 7 1"}},
        {2500, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        g_trace.clear();
        g_clock.Step(step.step);
        base.Update();
        const std::string ms = std::to_string(step.step);
        // Timer events go between the process line and "begin"; the surrounding lines are the same
        // in each pass.
        std::vector<std::string> expected = {"service", "process " + ms};
        expected.insert(expected.end(), step.timerEvents.begin(), step.timerEvents.end());
        expected.insert(expected.end(), {"begin", "engine C " + ms, "engine A " + ms, "end"});
        EXPECT_EQ(g_trace, expected);
    }
    EXPECT_EQ(qvGetTimerRegistry().Find(timer), nullptr);   // dropped by the pass after its end
    EXPECT_EQ(base.GetProcessCount(), 1u);
    // Six updates have run, one before the table and five in it; the count read here is one less.
    EXPECT_EQ(base.FindEngine("A")->GetStatistics().m_iCallsBefore, 5);

    // Named after the local time of the given clock at start-up.
    const std::string logFile = base.GetLogFileName();
    // The expected name is computed with the engine's own date type, since local time depends on
    // the machine. The year is cut to two digits: 2023 gives "23".
    const QvDateTime started(1700000000);
    char expectedLog[64];
    snprintf(expectedLog, sizeof expectedLog, "log/qvtest_%02d%02d%02d_%02d%02d%02d.log", started.wYear - 2000,
             started.wMonth, started.wDay, started.wHour, started.wMinute, started.wSecond);
    EXPECT_EQ(logFile, expectedLog);
    EXPECT_EQ(&base.GetClock(), &g_clock);
    g_trace.clear();
    EXPECT_TRUE(qvBaseShutdown());
    EXPECT_EQ(QvBase::GetInstance(), nullptr);
    // Engines go down in the reverse order of their start, and the event link only after the last
    // of them.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"shutdown C", "shutdown Q", "shutdown A", "events down"}));
    // The library engine saw the same six passes, then its shutdown and its deletion. This has to
    // be read before the library is freed, because libCalls points into it.
    EXPECT_STREQ(libCalls(), "lib:init;lib:update0;lib:update99;lib:update1;lib:update100;lib:update1;"
                             "lib:update2500;lib:shutdown;lib:delete;");
    qvSysFreeLib(lib);

    // Read after the shutdown, so that the exit line is in the file as well.
    const std::string log = ReadFileText(m_dir / logFile);
    const size_t start = log.find("Base initialized.");
    const size_t exit = log.find("Base exit.");
    EXPECT_NE(start, std::string::npos) << log;
    EXPECT_NE(exit, std::string::npos) << log;
    EXPECT_LT(start, exit);
}

TEST_F(BaseTest, StartUpFailuresLeaveTheirTextAndStillExit) {
    const std::string lib = QV_TEST_ENGINE_LIB;
    // A leading '+' makes the argument the configuration text itself; without it the argument is a
    // file name. The rows fail at successively later stages: reading, finding the engine section,
    // then creating an engine by class or from a library.
    const struct {
        std::string config;
        std::string error;   // the start of the last-error text
    } cases[] = {
        {"missing.ini", "Configuration file 'missing.ini' open failed\n"},
        {"+[base\nName=x", "Configuration string error\n"},
        {"+[base]\nName=x\n", "[base.engine] not found. cannot startup engine."},
        {"+[base.engine]\ne=local,NoSuchEngine\n", "Local engine [e] class [NoSuchEngine] not found."},
        {"+[base.engine]\ne=\"" + lib + ",NoFactory\"\n", "DLL [" + lib + "] function [NoFactory] not found."},
        {"+[base.engine]\ne=no_such_lib.so,Create\n", "Loading DLL[no_such_lib.so] Failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        EXPECT_FALSE(qvBaseInit(c.config.c_str(), nullptr, 0, Services()));
        // Only the beginning is compared, since some errors go on with details such as the folder
        // searched.
        EXPECT_EQ(std::string(qvGetLastError()).substr(0, c.error.size()), c.error);
        EXPECT_EQ(QvBase::GetInstance(), nullptr);   // shut down again
    }
    // Outside the table because a std::string cannot hold a null pointer.
    EXPECT_FALSE(qvBaseInit(nullptr, nullptr, 0, Services()));
    EXPECT_STREQ(qvGetLastError(), "The qvBaseInit first parameter of the configuration file must");

    // An engine that fails after others started: they are unloaded and the
    // exit line is logged.
    g_trace.clear();
    // Engine "a" starts before "e" fails, so the exit sequence has something to undo. File=1 turns
    // on the log file that is read below.
    EXPECT_FALSE(qvBaseInit("+[base]\nName=fail\n[base.log]\nFile=1\n[base.engine]\na=local,TickEngineA\n"
                            "e=local,NoSuchEngine\n",
                            nullptr, 0, Services()));
    EXPECT_EQ(g_trace, (std::vector<std::string>{"events up", "init A", "shutdown A", "events down"}));
    bool found = false;
    // The file name contains the start time, so the file is found by its "fail_" prefix.
    for (const auto& entry : fs::directory_iterator(m_dir / "log")) {
        if (entry.path().filename().string().rfind("fail_", 0) != 0) continue;
        const std::string log = ReadFileText(entry.path());
        EXPECT_NE(log.find("Local engine [e] class [NoSuchEngine] not found."), std::string::npos) << log;
        EXPECT_NE(log.find("Base exit."), std::string::npos) << log;
        found = true;
    }
    // Without this the test would pass even if no log file had been written, as the loop would
    // check nothing.
    EXPECT_TRUE(found);
}

TEST_F(BaseTest, AConfigurationThatCannotBeReadNamesItsFolder) {
    // The error shows a full folder path even for a relative name, so the expectation is built
    // from the current directory.
    const std::string here = fs::current_path().string();
    ASSERT_TRUE(qv_test::WriteFile(m_dir / "bad.ini", "[base\nName=x\n"));
    // The folder is named whether or not it exists: neither "sub" nor "/no/such/dir" is created
    // here. The last row is a file that exists but has a broken section line.
    const struct {
        std::string config;
        std::string folder;
    } cases[] = {
        {"missing.ini", here},
        {"sub/missing.ini", here + "/sub"},
        {"/no/such/dir/client_engine.ini", "/no/such/dir"},
        {"bad.ini", here},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        EXPECT_FALSE(qvBaseInit(c.config.c_str(), nullptr, 0));
        const std::string error = qvGetLastError();
        const std::string head = "Configuration file '" + c.config + "' open failed\n";
        const std::string tail = "\nLooked for in the folder '" + c.folder + "'.";
        EXPECT_EQ(error.substr(0, head.size()), head);
        // Guards the subtraction below, which is unsigned and would wrap for an error shorter than
        // the tail.
        ASSERT_GE(error.size(), head.size() + tail.size());
        EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
        EXPECT_GT(error.size(), head.size() + tail.size()) << "the reader's own reason is kept";
        // The reader's reason and the folder line follow each other without an empty line between
        // them.
        EXPECT_EQ(error.find("\n\n"), std::string::npos) << error;
    }
}

TEST_F(BaseTest, AccessBeforeInitCreatesTheBaseThatInitStarts) {
    EXPECT_TRUE(qvBaseShutdown());   // nothing created: nothing to do
    // The first access creates a base that is not started yet.
    QvBase& early = QvBase::Get();
    EXPECT_FALSE(early.IsInitialized());
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0, Services())) << qvGetLastError();
    // Start-up uses the existing object, so references taken before it stay valid.
    EXPECT_EQ(&QvBase::Get(), &early);
    // Without a [base] section the name falls back to "base" and no log file is opened. An empty
    // [base.engine] section is enough to start with no engines, while a missing one is an error.
    EXPECT_EQ(early.GetBaseName(), "base");
    EXPECT_TRUE(early.GetLogFileName().empty());
    EXPECT_EQ(early.GetEngines().GetCount(), 0u);
}

TEST_F(BaseTest, VarCommand) {
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0, Services())) << qvGetLastError();
    // Locals made after the start and destroyed before TearDown shuts the base down. Only this one
    // has VF_NOTIFY, so only its changes reach the trace.
    QvVar flag("baseTestFlag", QvVar::VF_BOOL | QvVar::VF_NOTIFY | QvVar::LevelBits(0), true);
    QvVar ratio("baseTestRatio", QvVar::VF_FLOAT | QvVar::LevelBits(0), 0.5f, 0.0f, 1.0f);
    QvVar name("baseTestName", QvVar::VF_STRING | QvVar::LevelBits(0), "bob");
    // Level 5 is above that of the commands run here, so this variable must stay out of reach for
    // reading, setting and listing.
    QvVar secret("baseTestSecret", QvVar::VF_INT | QvVar::LevelBits(5), 42, 0, 100);
    QvVar speed("baseTestSpeed", QvVar::VF_INT | QvVar::LevelBits(0), 5, 0, 100);
    // The rows depend on their order, since values carry over. "= 500" is held to the upper limit
    // and leaves 100, which the later speed rows then expect, and the ratio stays 0.500 until
    // "+0.25" is accepted.
    const struct {
        const char* line;
        const char* output;
    } cases[] = {
        {"var", "FMT: var name [= value]\n"},
        {"var baseTestSpeed", "    [0]'baseTestSpeed' = 5\n"},
        {"var baseTestRatio", "    [0]'baseTestRatio' = 0.500\n"},
        {"var baseTestName", "    [0]'baseTestName' = 'bob'\n"},
        {"var baseTestFlag pv", "    'baseTestFlag' pv = 0\n"},
        {"var baseTestFlag = false", "    [0]'baseTestFlag' = false\n"},
        {"var baseTestSpeed = 500", "    [0]'baseTestSpeed' = 100\n"},
        {"var baseTestSpeed := 7", "FMT: var name [= value]\n"},
        // Texts that are no number of the variable's type leave it as it was.
        {"var baseTestSpeed = 12abc",
         "    'baseTestSpeed': '12abc' is not a 32-bit integer; the value is left as it was\n"
         "    [0]'baseTestSpeed' = 100\n"},
        {"var baseTestSpeed = 99999999999",
         "    'baseTestSpeed': '99999999999' is not a 32-bit integer; the value is left as it was\n"
         "    [0]'baseTestSpeed' = 100\n"},
        {"var baseTestRatio = 0.25x",
         "    'baseTestRatio': '0.25x' is not a number within the float range; the value is left as it was\n"
         "    [0]'baseTestRatio' = 0.500\n"},
        {"var baseTestFlag = maybe",
         "    'baseTestFlag': 'maybe' is not true, false or a 32-bit integer; the value is left as it was\n"
         "    [0]'baseTestFlag' = false\n"},
        {"var baseTestRatio = +0.25", "    [0]'baseTestRatio' = 0.250\n"},
        {"var baseTestFlag = 1", "    [0]'baseTestFlag' = true\n"},
        {"var baseTestFlag = FALSE", "    [0]'baseTestFlag' = false\n"},
        {"var baseTestSpeed = 7 8", "    [0]'baseTestSpeed' = 100\n"},
        {"var baseTestSpeed other", "    [0]'baseTestSpeed' = 100\n"},
        {"var baseTestSecret", "    'baseTestSecret' inexistent or no priv\n"},
        {"var baseTestSecret = 1", "    'baseTestSecret' inexistent or no priv\n"},
        {"var nothing", "    'nothing' inexistent or no priv\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Command(c.line), c.output);
    }
    // The refused "= 1" is also checked at the variable itself, not just by its reply.
    EXPECT_EQ(secret.GetInt(), 42);
    // The last change came from "= FALSE". The speed and ratio changes left no line, because those
    // variables do not notify.
    EXPECT_EQ(g_trace.back(), "modified baseTestFlag");

    const std::string list = Command("var $list");
    for (const char* shown : {"'baseTestSpeed'", "'baseTestFlag'", "'baseTestRatio'", "'baseTestName'"})
        EXPECT_NE(list.find(shown), std::string::npos) << shown;
    EXPECT_EQ(list.find("baseTestSecret"), std::string::npos);
    // One line per variable: every line is a variable's, none runs into the next.
    std::istringstream lines(list);
    // Searching from position 0 backwards matches only at the start of the line. It also shows
    // that nothing above level 0 is listed.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("    [0]'", 0), 0u) << line;
    // Needed before back(), which is undefined on an empty string.
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back(), '\n');
}

TEST_F(BaseTest, TheEngineClockCountsFromTheGivenClockAtStartUp) {
    // The clock that drove the engine clock before, then another one made in
    // its place: the address alone cannot tell them apart.
    std::optional<QvSteppedClock> clock;
    // emplace destroys the old clock and builds the next one in the same storage, so both have the
    // same address.
    clock.emplace(123, 42);
    qvRestartClock(*clock);
    clock.emplace(5000000, 1700000000);
    QvBaseServices services = Services();
    services.pClock = &*clock;
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0, services)) << qvGetLastError();
    // The values of the second clock are expected; 42 here would mean that the engine clock had
    // kept counting from the first.
    EXPECT_EQ(qvBaseClock.m_iSeconds, 1700000000);
    EXPECT_EQ(qvNowSeconds, 1700000000u);
    EXPECT_EQ(qvNowTick, 5000000u);
    // 1250 ms add one second and leave 250 ms.
    clock->Step(1250);
    QvBase::Get().Update();
    EXPECT_EQ(qvBaseClock.m_iSeconds, 1700000001);
    EXPECT_EQ(qvBaseClock.m_iMilliseconds, 250);
    // The clock alone: the per-tick values keep the last tick's.
    clock->Step(900);
    // Together 2150 ms have passed, which makes 2 s and 150 ms, but qvNowTick stays at 5001250
    // because no update ran.
    QvBase::Get().UpdateClock();
    EXPECT_EQ(qvBaseClock.m_iSeconds, 1700000002);
    EXPECT_EQ(qvBaseClock.m_iMilliseconds, 150);
    EXPECT_EQ(qvNowTick, 5001250u);
    qvBaseShutdown();   // before the clock goes
}

TEST_F(BaseTest, OpeningFilesShowsTheReadersOpenNow) {
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0, Services())) << qvGetLastError();
    ASSERT_TRUE(qv_test::WriteFile("one.txt", "1"));
    // Within this test the name hides the fs namespace alias.
    QvFile* fs = QvBase::Get().GetFileSystem();
    // Readers may already be open, so the checks count from this number and not from zero.
    const int32_t before = qvGetOpeningFiles();
    auto shown = [](int32_t n) { return "    [0]'opening_files' = " + std::to_string(n) + "\n"; };
    EXPECT_EQ(Command("var opening_files"), shown(before));
    // The same file is opened twice to show that open readers are counted, not distinct files.
    QvArchive* first = fs->OpenRead("one.txt", 0);
    QvArchive* second = fs->OpenRead("one.txt", 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Command("var opening_files"), shown(before + 2));
    fs->Close(first);
    EXPECT_EQ(Command("var opening_files"), shown(before + 1));
    EXPECT_NE(Command("var $list").find("'opening_files'"), std::string::npos);
    fs->Close(second);
    EXPECT_EQ(Command("var opening_files"), shown(before));
}

TEST_F(BaseTest, AVariableMadeBeforeStartUpServesEveryBaseInTurn) {
    // Exists before any base does and outlives both started below, so each start has to take it
    // into its registry.
    QvVar early("baseTestSpeed", QvVar::VF_INT | QvVar::LevelBits(0), 5, 0, 100);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0, Services())) << qvGetLastError();
        // Compares addresses: the registry must hand out this very object, not a copy.
        EXPECT_EQ(QvBase::Get().GetVariables().Find("baseTestSpeed", 0), &early);
        // Ends this round's base, so the next round really starts a new one.
        qvBaseShutdown();
    }
}

TEST_F(BaseTest, EventDefExportsASet) {
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0, Services())) << qvGetLastError();
    EXPECT_EQ(Command("eventdef exportset ServerClient set.csv"), "");
    EXPECT_EQ(ReadFileText(m_dir / "set.csv"), "name,id\n\"c2s_login\",1\n\"c2s_move\",2\n\"s2c_enter_game\",3\n");
    EXPECT_EQ(Command("eventdef exportset Nothing out.csv"), "eventset not found\n");
    // "no_dir" does not exist, and opening a file for writing does not create directories.
    EXPECT_EQ(Command("eventdef exportset ServerClient no_dir/x.csv"), "write file error\n");
    // Any first word other than "exportset" is ignored without a message; the check at the end
    // confirms that no file was made.
    EXPECT_EQ(Command("eventdef export ServerClient other.csv"), "");
    EXPECT_EQ(Command("eventdef"), "");
    EXPECT_FALSE(fs::exists(m_dir / "other.csv"));
}

TEST_F(BaseTest, MemoryDumpCommandsWriteTheirFiles) {
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0, Services())) << qvGetLastError();
    // Without a file name the dumps go to "memorydump.txt", or "memorydump.csv" with -csv.
    Command("memoryDump");
    Command("memoryDumpCompressed -csv");
    Command("memoryDumpCompressed -s sized.txt");
    EXPECT_NE(ReadFileText(m_dir / "memorydump.txt").find("total memory blocks allocated"), std::string::npos);
    EXPECT_EQ(ReadFileText(m_dir / "memorydump.csv").rfind("size,allocs,file,call stack\r\n", 0), 0u);
    EXPECT_TRUE(fs::exists(m_dir / "sized.txt"));
    // A bad number in an option writes nothing and says why.
    EXPECT_EQ(Command("memoryDumpCompressed -s -f3x refused.txt"),
              "memoryDumpCompressed: '3x' in '-f3x' is not a 32-bit integer; nothing is written\n");
    // Option names match in either case, and the message repeats the option as typed. The number
    // has eleven digits, too many for 32 bits.
    EXPECT_EQ(Command("memoryDumpCompressed -MIN99999999999 refused.txt"),
              "memoryDumpCompressed: '99999999999' in '-MIN99999999999' is not a 32-bit integer; nothing is written\n");
    EXPECT_FALSE(fs::exists(m_dir / "refused.txt"));
    // Valid numbers, one with a plus sign, must not stop the dump.
    Command("memoryDumpCompressed -f2 -min0 -max+4096 bounded.txt");
    EXPECT_TRUE(fs::exists(m_dir / "bounded.txt"));
    std::string name, help;
    int32_t level = -1;
    std::vector<std::string> commands;
    for (bool more = QvBase::Get().GetCommandMgr()->GetFirstCommand(name, help, level); more;
         more = QvBase::Get().GetCommandMgr()->GetNextCommand(name, help, level))
        commands.push_back(name + "|" + help + "|" + std::to_string(level));
    // Sorted so that the test does not depend on the order of the walk. "memoryDumpCompressed|"
    // comes before "memoryDump|" because 'C' (67) is lower than '|' (124).
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, (std::vector<std::string>{"eventdef|eventdef|0",
                                                   "memoryDumpCompressed|memoryDumpCompressed|0",
                                                   "memoryDump|memoryDump|0",
                                                   "var|var name [= value]|0"}));
}

TEST(QvBaseCallStack, FormatsOneLinePerFrameWithinTheTextBuffer) {
    // There is no fixture here: this creates a base that is never started, which is enough for
    // formatting call stacks.
    QvBase& base = QvBase::Get();
    const std::string text = base.GetCallStackText(9);
    size_t lines = 0;
    // Counts line ends, stepping over both characters of each one found.
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_GE(lines, 1u) << text;
    EXPECT_LE(lines, 5u) << text;
    EXPECT_EQ(text.rfind("    0x", 0), 0u) << text;

    // A first entry of 1 produces the hint line and the null adds none, which leaves a single
    // frame.
    void* const marked[] = {reinterpret_cast<void*>(uintptr_t(1)), reinterpret_cast<void*>(&qvBaseInit), nullptr};
    const std::string hinted = base.FormatCallStack(marked, 3);
    EXPECT_EQ(hinted.rfind("HINT: The following call stack may be incomplete.\n    0x", 0), 0u) << hinted;
    // The first "\r\n" is also the end of the text, so there is exactly one frame line; the hint
    // ends in a plain "\n".
    EXPECT_EQ(hinted.find("\r\n"), hinted.size() - 2) << hinted;

    // 200 frames are more than the text buffer can hold. The result is cut one character below the
    // buffer size, leaving room for the terminating zero.
    std::vector<void*> many(200, reinterpret_cast<void*>(&qvBaseInit));
    const std::string cut = base.FormatCallStack(many.data(), int32_t(many.size()));
    EXPECT_EQ(cut.size(), size_t(QV_BASE_TEXT_BUFFER_SIZE - 1));
    // Removes the base created above, since no TearDown does it here.
    qvBaseShutdown();
}

namespace {

// Kept apart from g_trace: these lines arrive through the default event link and real listeners,
// not through the recording functions.
std::vector<std::string> g_heard;

// A real object with an event map, needed because the default timer sender delivers to the object,
// unlike TimerSender, which ignores it.
class CTimerTarget : public QvObject {
    QV_OBJECT_DECLARE(CTimerTarget)
public:
    void OnStart(int id, int user) { g_heard.push_back("start " + std::to_string(id) + " " + std::to_string(user)); }
    void OnTick(int id, int user, int ms) {
        g_heard.push_back("tick " + std::to_string(id) + " " + std::to_string(user) + " " + std::to_string(ms));
    }
    void OnEnd(int id, int user) { g_heard.push_back("end " + std::to_string(id) + " " + std::to_string(user)); }
};

// Ties the three timer events to the methods above, which is why no direct call to them appears.
QV_EVENT_MAP_BEGIN(CTimerTarget)
QV_EVENT_HANDLER(g_evProcTimerStart, &CTimerTarget::OnStart)
QV_EVENT_HANDLER(g_evProcTimerTick, &CTimerTarget::OnTick)
QV_EVENT_HANDLER(g_evProcTimerEnd, &CTimerTarget::OnEnd)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CTimerTarget, QvObject, 0);

void HeardBegin(QvArgWord, QvArgWord) { g_heard.push_back("begin"); }
void HeardEnd(QvArgWord, QvArgWord) { g_heard.push_back("end"); }
// The first argument word carries the address of the changed variable.
void HeardModified(QvArgWord var, QvArgWord) {
    g_heard.push_back("modified " + reinterpret_cast<QvVar*>(var)->GetName());
}

}  // namespace

TEST_F(BaseTest, TheEngineEventsReachListenersAndTimerTargets) {
    // Both replacements made by SetUp are undone before the start, because start-up already calls
    // the link.
    qvSetBaseEventLink(qvDefaultBaseEventLink());
    qvSetTimerEventSender(nullptr);
    g_heard.clear();
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0, Services())) << qvGetLastError();
    QvBase& base = QvBase::Get();
    ASSERT_TRUE(base.GetBroadcast().IsInitialized());
    base.GetBroadcast().AddFunctionListener(&g_evEngineTickBegin, &HeardBegin);
    base.GetBroadcast().AddFunctionListener(&g_evEngineTickEnd, &HeardEnd);
    base.GetBroadcast().AddFunctionListener(&g_evVarModified, &HeardModified);
    QvVar flag("baseTestNotify", QvVar::VF_BOOL | QvVar::VF_NOTIFY | QvVar::LevelBits(0), false);
    CTimerTarget target;
    // Interval 10 ms, one tick, user value 3. The target is a local, and the timer ends within the
    // three updates below.
    const int32_t timer = qvStartTimer(10, 1, &target, 3);
    const std::string t = std::to_string(timer);

    base.Update();
    // Between two updates on purpose: the notice is heard at once and does not wait for the next
    // tick.
    flag.SetBool(true);
    g_clock.Step(10);
    base.Update();
    g_clock.Step(1);
    base.Update();
    // Start, tick and end arrive in three successive passes, each before that pass's "begin". The
    // end comes 1 ms after the single tick, on the following pass.
    EXPECT_EQ(g_heard, (std::vector<std::string>{"start " + t + " 3", "begin", "end", "modified baseTestNotify",
                                                 "tick " + t + " 3 10", "begin", "end", "end " + t + " 3", "begin",
                                                 "end"}));
}

TEST_F(BaseTest, MemoryKeysSetTheTrackerAndALogConfigurationReplacesTheLogKeys) {
    // The tracker outlives the bases, so its settings are saved here and put back at the end for
    // the tests that follow.
    QvMemoryTracker& tracker = qvEnsureMemoryTracker();
    const int32_t oldBreak = tracker.GetBreakMUID();
    const bool oldLeakBreak = tracker.GetLeakBreak(), oldDump = tracker.GetDumpLeak();

    ASSERT_TRUE(qv_test::WriteFile("logcfg.xml", "<log>\n"
                                                 "  <outputdef><file name=\"cfg\" file=\"cfg.log\"/></outputdef>\n"
                                                 "  <logger name=\"root\"><addoutput name=\"cfg\"/></logger>\n"
                                                 "</log>\n"));
    // Both "config" and "File" are given, to see which one wins when the log configuration can be
    // read.
    ASSERT_TRUE(qvBaseInit("+[base.memory]\nMemBreak = 0\nLeakBreak = 0\nDumpMemLeak = 0\n"
                           "[base.log]\nconfig = logcfg.xml\nFile = 1\n[base.engine]\n",
                           nullptr, 0, Services()))
        << qvGetLastError();
    EXPECT_EQ(tracker.GetBreakMUID(), oldBreak);   // 0 leaves the break number alone
    EXPECT_FALSE(tracker.GetLeakBreak());
    EXPECT_FALSE(tracker.GetDumpLeak());
    QvLog* root = QvBase::Get().GetLog().Get();
    EXPECT_FALSE(root->FindOutput("cfg").IsNull());
    EXPECT_TRUE(root->FindOutput("log").IsNull());   // "File" was not read
    EXPECT_TRUE(QvBase::Get().GetLogFileName().empty());
    // A new start is needed for the second configuration to be read.
    qvBaseShutdown();

    // A configuration that does not read: the keys apply.
    ASSERT_TRUE(qvBaseInit("+[base.memory]\nMemBreak = 7\n[base.log]\nconfig = missing.xml\nFile = 1\n[base.engine]\n",
                           nullptr, 0, Services()))
        << qvGetLastError();
    // Unlike 0 above, a number other than zero is taken over.
    EXPECT_EQ(tracker.GetBreakMUID(), 7);
    EXPECT_FALSE(QvBase::Get().GetLog()->FindOutput("log").IsNull());
    EXPECT_FALSE(QvBase::Get().GetLogFileName().empty());
    qvBaseShutdown();

    tracker.SetBreakMUID(oldBreak);
    tracker.SetLeakBreak(oldLeakBreak);
    tracker.SetDumpLeak(oldDump);
}

TEST_F(BaseTest, ConsolePriorityLimitsTheTerminalNotTheLog) {
    struct Case {
        const char* keys;
        bool warn, info;
    };
    // A higher number lets more through: 4 passes warnings but not information, 3 passes neither.
    const Case cases[] = {
        {"Console = 1\nConsolePriority = 4\n", true, false},
        {"Console = 1\n", true, true},   // without the key the console takes what the root passes
        {"Console = 1\nConsolePriority = 3\n", false, false},
    };
    for (const Case& c : cases) {
        // The root is at 7 in each case, so any difference in the results comes from the console's
        // own limit.
        const std::string config = std::string("+[base.log]\nPriority = 7\n") + c.keys + "[base.engine]\n";
        ASSERT_TRUE(qvBaseInit(config.c_str(), nullptr, 0, Services())) << qvGetLastError();
        QvLog* root = QvBase::Get().GetLog().Get();
        const SmartPtr<QvLogOutput> console = root->FindOutput("console");
        ASSERT_FALSE(console.IsNull()) << c.keys;
        EXPECT_EQ(console->IsEnabled(QV_LOG_WARN), c.warn) << c.keys;
        EXPECT_EQ(console->IsEnabled(QV_LOG_INFO), c.info) << c.keys;
        EXPECT_EQ(root->GetPriority(), QV_LOG_DEBUG) << c.keys;   // the root, and so the file, keeps everything
        // Each case needs a fresh start to have its keys read.
        qvBaseShutdown();
    }
}

namespace {
// constinit makes the set ready at compile time, before the constructors of the event definitions
// below refer to it.
constinit QvEventSet g_setExport("base_test_export_set");
// Declared as b, a, c, so the exported order a, b, c shows that ids come from sorting and not from
// declaration.
QvEventDef g_evExportB("base_test_export_b", "d", ED_S2C, &g_setExport);
QvEventDef g_evExportA("base_test_export_a", "", ED_S2C, &g_setExport);
QvEventDef g_evExportC("base_test_export_c", "dd", ED_C2S, &g_setExport);
}  // namespace

TEST_F(BaseTest, EventDefExportsADeclaredSetInRemoteIdOrder) {
    qvSetBaseEventLink(qvDefaultBaseEventLink());
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0, Services())) << qvGetLastError();
    // The set is global and keeps its numbering, so it is numbered only if that has not been done
    // yet.
    if (!g_setExport.IsSorted()) g_setExport.SortAndNumber();
    EXPECT_EQ(Command("eventdef exportset base_test_export_set set.csv"), "");
    EXPECT_EQ(ReadFileText(m_dir / "set.csv"),
              "name,id\n\"base_test_export_a\",1\n\"base_test_export_b\",2\n\"base_test_export_c\",3\n");

    // A table read from the other side may number past the set's count and
    // leave gaps: the export follows the table.
    QvMemPacket packet;
    packet.BeginWrite();
    // The table starts with a 16-bit count, followed by that many pairs of name and 16-bit id.
    packet.WriteValue(uint16_t(3));
    // Written in neither name nor id order. The export must come out as 2, 5, 7.
    for (const auto& [name, id] : {std::pair<const char*, uint16_t>{"base_test_export_c", 7},
                                   {"base_test_export_a", 2}, {"base_test_export_b", 5}}) {
        packet.WriteString(name);
        packet.WriteValue(id);
    }
    // Turns the packet from writing to reading; the set reads the table from its beginning.
    packet.BeginRead();
    ASSERT_TRUE(g_setExport.ReadFromPacket(&packet, true));
    EXPECT_EQ(Command("eventdef exportset base_test_export_set table.csv"), "");
    EXPECT_EQ(ReadFileText(m_dir / "table.csv"),
              "name,id\n\"base_test_export_a\",2\n\"base_test_export_b\",5\n\"base_test_export_c\",7\n");

    packet.BeginWrite();   // back to the set's own numbering
    packet.WriteValue(uint16_t(3));
    for (const auto& [name, id] : {std::pair<const char*, uint16_t>{"base_test_export_a", 1},
                                   {"base_test_export_b", 2}, {"base_test_export_c", 3}}) {
        packet.WriteString(name);
        packet.WriteValue(id);
    }
    packet.BeginRead();
    // The set outlives this test, and ids 2, 5 and 7 would otherwise stay in it.
    ASSERT_TRUE(g_setExport.ReadFromPacket(&packet, true));
}

TEST_F(BaseTest, ImageHooksRunInsideTheStartAndExitSequences) {
    // The destructor clears the hooks however the body ends, including a failed ASSERT that
    // returns early. It runs before TearDown, so the fixture's shutdown no longer calls them.
    struct HooksReset {
        ~HooksReset() { qvSetBaseImageHooks({}); }
    } reset;
    QvBaseImageHooks hooks;
    hooks.pfnInit = [] { g_trace.push_back("image init"); };
    hooks.pfnShutdown = [] { g_trace.push_back("image shutdown"); };
    // Has to come before qvBaseInit, since the start hook is the first thing recorded.
    qvSetBaseImageHooks(hooks);

    ASSERT_TRUE(qvBaseInit("+[base.engine]\na=local,TickEngineA\n", nullptr, 0, Services())) << qvGetLastError();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"image init", "events up", "init A"}));
    g_trace.clear();
    EXPECT_TRUE(qvBaseShutdown());
    // The exit mirrors the start: engines, then events, then the image hook last.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"shutdown A", "events down", "image shutdown"}));

    // A configuration that does not read stops start-up after the start hook;
    // the exit sequence still runs the stop hook.
    g_trace.clear();
    EXPECT_FALSE(qvBaseInit("+[base\nName=x", nullptr, 0, Services()));
    // No event lines appear, because the configuration is read before the event link is started.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"image init", "image shutdown"}));
}
