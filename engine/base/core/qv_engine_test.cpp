/*
 * Checks the loading, updating, timing and unloading of engines, along with the library wrapper,
 * the comma splitter and the class registry. The list tests pass CreateByClass as the creator; it
 * makes RecordingEngine objects that write each call into g_engineCalls, so the order of a whole
 * run can be compared as one list of strings. One test loads an engine from a real shared library
 * and reads that library's own record. The last test uses the default creator with a class
 * registered here.
 */
#include "qv_engine.h"

#include "qv_base_error.h"
#include "qv_clock.h"
#include "qv_sys_lib.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

std::vector<std::string> g_engineCalls;
std::vector<std::string> g_clocks;   // clocks handed over, and to whom
QvSteppedClock g_engineClock(1, 0);   // every engine update takes 7 counter ticks on it

// The constructor arguments decide what LoadItem meets: whether the engine wants updates, whether
// Init succeeds, and whether Init leaves a reason of its own.
class RecordingEngine : public QvEngine {
public:
    RecordingEngine(const char* name, bool update, bool initOk, const char* initError = nullptr)
        : m_bUpdate(update), m_bInitOk(initOk), m_szInitError(initError) {
        SetName(name);
    }
    ~RecordingEngine() override { g_engineCalls.push_back(std::string("delete ") + m_szName); }
    void SetClock(const QvClock& clock) override {
        // The suffix " late" is added when the last recorded call is this engine's own init. The
        // entry reads "A list" when the clock came before Init and "A list late" when it came
        // right after.
        g_clocks.push_back(std::string(m_szName) + (&clock == &g_engineClock ? " list" : " other") +
                           (g_engineCalls.empty() || g_engineCalls.back() != std::string("init ") + m_szName ? "" : " late"));
    }
    bool Init(QvIni*) override {
        g_engineCalls.push_back(std::string("init ") + m_szName);
        if (m_szInitError) qvSetLastErrorText(m_szInitError);
        return m_bInitOk;
    }
    void Shutdown() override { g_engineCalls.push_back(std::string("shutdown ") + m_szName); }
    void Update(int32_t ms) override {
        g_engineCalls.push_back(std::string("update ") + m_szName + " " + std::to_string(ms));
        // Adds to the current counter, so an update measures 7 ticks whatever earlier tests left
        // on the shared clock.
        g_engineClock.SetCounter(g_engineClock.PerfCounter() + 7, 1000.0);
    }
    bool NeedUpdate() override { return m_bUpdate; }

private:
    bool m_bUpdate, m_bInitOk;
    const char* m_szInitError;
};

// found turns false when no name matches. "Abstract" gives null with found true, which LoadItem
// must tell from an unknown class. "Dup" repeats the name A but wants no updates, so a test can
// tell the two engines apart.
QvEngine* CreateByClass(const char* className, bool& found) {
    found = true;
    if (strcmp(className, "EngA") == 0) return new RecordingEngine("A", true, true);
    if (strcmp(className, "EngB") == 0) return new RecordingEngine("B", false, true);
    if (strcmp(className, "EngC") == 0) return new RecordingEngine("C", true, true);
    if (strcmp(className, "Dup") == 0) return new RecordingEngine("A", false, true);
    if (strcmp(className, "Failing") == 0) return new RecordingEngine("F", true, false);
    if (strcmp(className, "FailingWithText") == 0) return new RecordingEngine("F", true, false, "own reason");
    if (strcmp(className, "Abstract") == 0) return nullptr;
    found = false;
    return nullptr;
}

struct EngineListTest : ::testing::Test {
    // The records and the last-error text outlive a single test, so each test starts from empty
    // ones.
    void SetUp() override {
        g_engineCalls.clear();
        g_clocks.clear();
        qvSetLastErrorText("");
    }
};

}  // namespace

TEST_F(EngineListTest, UpdatesNewestFirstAndUnloadsNewestFirst) {
    QvEngineList list(&CreateByClass);
    ASSERT_TRUE(list.LoadItems({{"a", "local,EngA"}, {"b", "local,EngB"}, {"c", "local,EngC"}}, nullptr));
    EXPECT_EQ(list.GetCount(), 3u);
    ASSERT_EQ(list.GetUpdateCount(), 2u);
    list.UpdateAll(16);
    list.UpdateAll(17);
    const QvEngine::Statistics& s = list.FindEngine("A")->GetStatistics();
    // UpdateAll moves the frame's count into the earlier total before counting anew: the first
    // call leaves 1 and 0, the second 1 and 1.
    EXPECT_EQ(s.m_iCallsThisFrame, 1);
    EXPECT_EQ(s.m_iCallsBefore, 1);
    EXPECT_EQ(list.FindEngine("B")->GetStatistics().m_iCallsThisFrame, 0);
    list.UnloadAll();
    EXPECT_EQ(list.GetCount(), 0u);
    const std::vector<std::string> expected = {
        "init A", "init B", "init C", "update C 16", "update A 16", "update C 17", "update A 17",
        "shutdown C", "delete C", "shutdown B", "delete B", "shutdown A", "delete A"};
    EXPECT_EQ(g_engineCalls, expected);
}

TEST_F(EngineListTest, WalksTheUpdateListNewestFirstAndTimesUpdatesOnItsClock) {
    QvEngineList list(&CreateByClass, &g_engineClock);
    ASSERT_TRUE(list.LoadItems({{"a", "local,EngA"}, {"b", "local,EngB"}, {"c", "local,EngC"}}, nullptr));
    std::string walked;
    for (QvEngineEntry* entry = list.NextUpdated(nullptr); entry; entry = list.NextUpdated(entry))
        walked += entry->m_pEngine->GetName();
    EXPECT_EQ(walked, "CA");   // B asked for no updates
    std::string all;
    // The first updated entry, C, is also the newest of all, so following m_pNext from it reaches
    // B as well.
    for (QvEngineEntry* entry = list.NextUpdated(nullptr); entry; entry = entry->m_pNext)
        all += entry->m_pEngine->GetName();
    EXPECT_EQ(all, "CBA");
    // Each engine got the list's clock, before its Init.
    EXPECT_EQ(g_clocks, (std::vector<std::string>{"A list", "B list", "C list"}));

    // C moves the counter on by 7 and A by another 7, yet each shows 7, because the difference is
    // taken around its own Update.
    list.UpdateAll(16);
    EXPECT_EQ(list.FindEngine("A")->GetStatistics().m_iTimeThisFrame, 7);
    EXPECT_EQ(list.FindEngine("C")->GetStatistics().m_iTimeThisFrame, 7);
    EXPECT_EQ(list.FindEngine("B")->GetStatistics().m_iTimeThisFrame, 0);
    EXPECT_EQ(QvEngine::NextUpdated(nullptr), nullptr);   // not the engine base's list
    list.UnloadAll();
    EXPECT_EQ(list.NextUpdated(nullptr), nullptr);
}

TEST_F(EngineListTest, FindsTheLaterOfTwoEqualNamesAndComparesExactly) {
    QvEngineList list(&CreateByClass);
    ASSERT_TRUE(list.LoadItems({{"first", "local,EngA"}, {"second", "local,Dup"}}, nullptr));
    QvEngine* found = list.FindEngine("A");
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->NeedUpdate());   // the later one
    EXPECT_EQ(list.FindEngine("a"), nullptr);
    EXPECT_EQ(list.FindEngine("missing"), nullptr);
}

TEST_F(EngineListTest, FailureTexts) {
    const std::string lib = QV_TEST_ENGINE_LIB;
    struct Case {
        std::string value;
        const char* error;
        size_t loadedBefore;
    };
    // "LOCAL" counts as a library name because the word is compared exactly. The null error marks
    // the case whose text contains the library's path and is built in the loop.
    const Case cases[] = {
        {"local,Nope", "Local engine [item] class [Nope] not found.", 0},
        {"LOCAL,EngA", "Loading DLL[LOCAL] Failed.", 0},
        {"missing_library.so,Create", "Loading DLL[missing_library.so] Failed.", 0},
        {lib + ",NoSuchFactory", nullptr, 0},   // text checked below
        {"local,Abstract", "Create engine [item] instance failed.", 0},
        {"local,Failing", "Startup engine [F] failed.", 0},
        {"local,FailingWithText", "own reason", 0},
        {"local", "unchanged", 0},
        {"local,EngA,extra", "unchanged", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        g_engineCalls.clear();
        // A known text beforehand shows which failures leave the last error alone, here a wrong
        // number of pieces. With "local,Failing" it also checks that LoadItem clears old text
        // before Init, or "unchanged" would stay in place of the startup message.
        qvSetLastErrorText("unchanged");
        QvEngineList list(&CreateByClass);
        EXPECT_FALSE(list.LoadItem("item", c.value, nullptr));
        EXPECT_EQ(list.GetCount(), 0u);
        if (c.error)
            EXPECT_STREQ(qvGetLastError(), c.error);
        else
            EXPECT_EQ(std::string(qvGetLastError()), "DLL [" + lib + "] function [NoSuchFactory] not found.");
    }
    // A failed engine is deleted, never entered.
    g_engineCalls.clear();
    QvEngineList list(&CreateByClass);
    EXPECT_FALSE(list.LoadItem("item", "local,Failing", nullptr));
    EXPECT_EQ(g_engineCalls, (std::vector<std::string>{"init F", "delete F"}));
}

TEST_F(EngineListTest, EnginesLoadedBeforeAFailureStay) {
    QvEngineList list(&CreateByClass);
    // Loading stops at the second item. EngC is a valid class, so the count would be 2 had it been
    // tried.
    EXPECT_FALSE(list.LoadItems({{"a", "local,EngA"}, {"x", "local,Nope"}, {"c", "local,EngC"}}, nullptr));
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_NE(list.FindEngine("A"), nullptr);
}

TEST_F(EngineListTest, LongTextsAreCutAt127Characters) {
    QvEngineList list(&CreateByClass);
    const std::string name(300, 'x');
    EXPECT_FALSE(list.LoadItem("k", "local," + name, nullptr));
    EXPECT_EQ(strlen(qvGetLastError()), 127u);
}

TEST_F(EngineListTest, LoadsAnEngineFromASharedLibrary) {
    // This second handle keeps the library loaded after the list has freed its own, so calls can
    // still be used below the inner block. It has to be freed last.
    void* self = qvSysLoadLib(QV_TEST_ENGINE_LIB);
    ASSERT_NE(self, nullptr) << qvSysLibError();
    auto calls = reinterpret_cast<const char* (*)()>(qvSysGetProc(self, "LibEngineCalls"));
    auto clear = reinterpret_cast<void (*)()>(qvSysGetProc(self, "LibEngineClearCalls"));
    ASSERT_TRUE(calls && clear);
    clear();
    {
        // The end of the block destroys the list, whose destructor causes the shutdown and delete
        // entries checked below.
        QvEngineList list(&CreateByClass);
        ASSERT_TRUE(list.LoadItems({{"a", "local,EngA"}, {"lib", std::string(QV_TEST_ENGINE_LIB) + ",CreateLibEngine"}},
                                   nullptr))
            << qvGetLastError();
        ASSERT_NE(list.FindEngine("LibEngine"), nullptr);
        list.UpdateAll(5);
        EXPECT_EQ(g_engineCalls.back(), "update A 5");   // the library engine is newer, so it ran first
    }
    EXPECT_STREQ(calls(), "lib:init;lib:update5;lib:shutdown;lib:delete;");
    qvSysFreeLib(self);
}

TEST(QvDynamicLib, LoadsLooksUpAndRefuses) {
    QvDynamicLib lib;
    qv_test::ScopedLogCapture log(qv_test::ScopedLogCapture::Where::BaseOnly);
    EXPECT_FALSE(lib.Load("no_such_library_here.so"));
    EXPECT_EQ(log.Text(), "\xD4\xD8\xC8\xEB" "DynamicLib [no_such_library_here.so] \xCA\xA7\xB0\xDC\xA1\xA3\n");
    ASSERT_TRUE(lib.Load(QV_TEST_ENGINE_LIB));
    EXPECT_NE(lib.GetProc("CreateLibEngine"), nullptr);
    EXPECT_EQ(lib.GetProc("Missing"), nullptr);
    const std::string notFound = "\xD6\xD0\xCE\xB4\xD5\xD2\xB5\xBD\xB4\xB4\xBD\xA8\xBA\xAF\xCA\xFD [Missing]\xA1\xA3\n";
    // Compares the end of the log, since the failed Load has already written to it. The min keeps
    // the start index from wrapping below zero when the log is shorter than the expected text.
    EXPECT_EQ(log.Text().substr(log.Text().size() - std::min(log.Text().size(), notFound.size())), notFound);
    // The destructor of QvDynamicLib does not free the library, so the test has to.
    lib.Free();
    EXPECT_FALSE(lib.IsLoaded());
}

TEST(QvSysLib, MapsWindowsLibraryNames) {
    // The ending becomes .so whether written .dll or .DLL, the file name gets the prefix lib, and
    // a backslash becomes a slash. The rest keeps its case, and a name that already ends in .so is
    // left alone.
    EXPECT_EQ(qvSysLibFileName("net.dll"), "libnet.so");
    EXPECT_EQ(qvSysLibFileName("plugins\\Net.DLL"), "plugins/libNet.so");
    EXPECT_EQ(qvSysLibFileName("./libx.so"), "./libx.so");
}

TEST(QvSplitCommas, KeepsEmptyPieces) {
    EXPECT_EQ(qvSplitCommas("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(qvSplitCommas(""), (std::vector<std::string>{""}));
    EXPECT_EQ(qvSplitCommas("local,"), (std::vector<std::string>{"local", ""}));
}

namespace {

// An engine class in the class registry, as the engines of other folders are.
class RegistryTestEngine final : public QvEngine {
    QV_OBJECT_DECLARE(RegistryTestEngine)

public:
    RegistryTestEngine() { SetName("registry"); }
    // Needed for loading, as the Init of QvEngine returns false.
    bool Init(QvIni*) override { return true; }
    void Shutdown() override {}
};

QV_EVENT_MAP_NONE(RegistryTestEngine);
// Naming QvEngine as the base gives the class the link that IsEngineClass follows.
QV_OBJECT_IMPLEMENT(RegistryTestEngine, QvEngine, 0);

}  // namespace

TEST(EngineRegistry, LocalItemsCreateRegisteredEngineClassesOnly) {
    QvEngineList list;   // the registry's own creator
    ASSERT_TRUE(list.LoadItem("item", "local,RegistryTestEngine", nullptr));
    QvEngine* engine = list.FindEngine("registry");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetClassType(), &RegistryTestEngine::s_classType);
    EXPECT_STREQ(engine->GetClassType()->GetBase()->GetName(), "QvEngine");

    struct Case {
        const char* value;
        const char* error;
    };
    // QvObject is in the registry but is refused as no engine, so it gets the same creation
    // message as the abstract QvEngine. The "not found" text is for names the registry lacks.
    const Case refused[] = {
        {"local,QvEngine", "Create engine [item] instance failed."},   // abstract
        {"local,QvObject", "Create engine [item] instance failed."},   // not an engine
        {"local,NoSuchClass", "Local engine [item] class [NoSuchClass] not found."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.value);
        qvSetLastErrorText("");
        EXPECT_FALSE(list.LoadItem("item", c.value, nullptr));
        EXPECT_STREQ(qvGetLastError(), c.error);
    }
    EXPECT_EQ(list.GetCount(), 1u);
    list.UnloadAll();
}
