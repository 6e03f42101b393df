/*
 * Checks the graph service's start, failure and shutdown paths, first with probe classes and then
 * inside a running engine. The probes append a word to g_order in the calls they override, so one
 * string comparison covers the order of calls across device and framework. Live-object counters
 * show that nothing is leaked, and the fixture checks them again after every test that uses it.
 * The last test starts the real base from a configuration string and feeds typed input through the
 * window to the console.
 */
#include "qv_graph_service.h"

#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_base_events.h"
#include "qv_event_test_util.h"
#include "qv_framework.h"
#include "qv_ini.h"
#include "qv_str_allocator.h"
#include "qv_window.h"
#include "qv_window_mgr.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv_base;
using namespace qv_graph;

namespace {

std::string g_order;            // what the device and framework did, in order
// Starts as a non-null marker that is never dereferenced, so a null found later proves that the
// device's Init ran and saw no published device.
QvgDevice* g_deviceDuringInit = reinterpret_cast<QvgDevice*>(1);
bool g_deviceReady = true;
// Raised in the probes' constructors and lowered in their destructors, so zero means that whatever
// Init created was deleted again.
int g_liveDevices = 0, g_liveFrameworks = 0;

// Records its calls and then forwards to the null device, so AutoCreate and the frame step behave
// as they do there.
class CProbeDevice : public QvgDeviceNull {
    QV_OBJECT_DECLARE(CProbeDevice)
public:
    CProbeDevice() { ++g_liveDevices; }
    ~CProbeDevice() override { --g_liveDevices; }
    bool Init(QvIni* ini) override {
        g_deviceDuringInit = QvgDevice::GetDevice();
        g_order += "devinit ";
        return QvgDeviceNull::Init(ini);
    }
    void Shutdown() override {
        g_order += "devshutdown ";
        QvgDeviceNull::Shutdown();
    }
};
QV_EVENT_MAP_NONE(CProbeDevice)
QV_OBJECT_IMPLEMENT(CProbeDevice, QvgDeviceNull, 0);

class CProbeFramework : public QvFramework {
    QV_OBJECT_DECLARE(CProbeFramework)
public:
    CProbeFramework() { ++g_liveFrameworks; }
    ~CProbeFramework() override { --g_liveFrameworks; }
    bool Init() override {
        g_order += "fwinit ";
        return true;
    }
    // The answer is switchable: false makes the framework refuse the device and sends Init down
    // its undo path.
    bool OnDeviceReady() override {
        g_order += "ready ";
        return g_deviceReady;
    }
    void OnShutdown() override { g_order += "onshutdown "; }
    void Shutdown() override { g_order += "fwshutdown "; }
    void OnDeviceShutdown() override { g_order += "DeviceShutdown "; }
    void OnFrameMove(float) override { g_order += "framemove "; }
};
QV_EVENT_MAP_NONE(CProbeFramework)
QV_OBJECT_IMPLEMENT(CProbeFramework, QvFramework, 0);

// Resets the shared globals before each test. A QvGraph local to a test body is destroyed before
// TearDown runs, so the counters must be back at zero by then.
struct GraphTest : qv_test::EventSystemTest {
    QvWin32Window window;   // the first listed window, without a platform window
    void SetUp() override {
        EventSystemTest::SetUp();
        g_order.clear();
        g_deviceDuringInit = reinterpret_cast<QvgDevice*>(1);
        g_deviceReady = true;
        // Linking is enough for QvWindowMgr::GetFirstWindow to find the window, which is how Init
        // chooses the framework's window.
        window.LinkWindow();
    }
    void TearDown() override {
        window.UnlinkWindow();
        EXPECT_EQ(g_liveDevices, 0);
        EXPECT_EQ(g_liveFrameworks, 0);
        EXPECT_EQ(QvgDevice::GetDevice(), nullptr);
        EventSystemTest::TearDown();
    }
};

}  // namespace

TEST_F(GraphTest, CreatesBindsAndPublishesThenTearsDownInOrder) {
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[graph.device]\nClassName=CProbeDevice\nFramework=CProbeFramework\n"));
    QvGraph graph;
    EXPECT_STREQ(graph.GetName(), "Graph");
    EXPECT_TRUE(graph.NeedUpdate());
    ASSERT_TRUE(graph.Init(&ini));
    // The device is published only after its own Init succeeded.
    EXPECT_EQ(g_deviceDuringInit, nullptr);
    EXPECT_EQ(QvgDevice::GetDevice(), graph.GetGraphDevice());
    QvFramework* framework = graph.GetFramework();
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(framework->m_pWindow, &window);
    EXPECT_EQ(framework->m_pDevice, graph.GetGraphDevice());
    EXPECT_FALSE(framework->m_bConsoleEnabled);   // only the configuration enables it
    // Without "AutoCreate" there is no device yet, so the framework is not told it is ready.
    EXPECT_EQ(g_order, "fwinit devinit ");
    // Update calls the device's FrameMove, which reaches the framework as OnFrameMove; the elapsed
    // time passed in is not used by the service.
    graph.Update(16);
    EXPECT_EQ(g_order, "fwinit devinit framemove ");
    g_order.clear();
    graph.Shutdown();
    // The framework is told first, while the device still runs, and its own Shutdown comes last,
    // after the device has gone.
    EXPECT_EQ(g_order, "onshutdown devshutdown DeviceShutdown fwshutdown ");
    EXPECT_EQ(graph.GetGraphDevice(), nullptr);
    EXPECT_EQ(graph.GetFramework(), nullptr);
}

TEST_F(GraphTest, WithoutAFrameworkTheDeviceStillStarts) {
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[graph.device]\nClassName=CProbeDevice\n"));
    QvGraph graph;
    ASSERT_TRUE(graph.Init(&ini));
    EXPECT_EQ(graph.GetFramework(), nullptr);
    EXPECT_NE(graph.GetGraphDevice(), nullptr);
    graph.Update(16);
    // The update adds no word, as no framework is there to record the frame.
    EXPECT_EQ(g_order, "devinit ");
    graph.Shutdown();
}

TEST_F(GraphTest, AutoCreateTellsTheFrameworkAndARefusalUndoesEverything) {
    QvIni ini;
    ASSERT_TRUE(ini.LoadFromString(
        "[graph.device]\nClassName=CProbeDevice\nFramework=CProbeFramework\nAutoCreate=1\nInGameConsole=1\n"));
    {
        QvGraph graph;
        ASSERT_TRUE(graph.Init(&ini));
        EXPECT_TRUE(graph.GetGraphDevice()->m_bCreated);
        EXPECT_TRUE(graph.GetFramework()->m_bConsoleEnabled);
        // Compared with the first test, "ready" follows "devinit" within Init itself, because
        // AutoCreate=1 creates the device there.
        EXPECT_EQ(g_order, "fwinit devinit ready ");
        graph.Shutdown();
    }
    g_order.clear();
    g_deviceReady = false;
    {
        QvGraph graph;
        EXPECT_FALSE(graph.Init(&ini));
        // The engine base deletes a failed engine without Shutdown: nothing is left behind.
        EXPECT_EQ(graph.GetGraphDevice(), nullptr);
        // Checked while graph is still in scope, so it is Init that cleaned up and not the
        // destructor.
        EXPECT_EQ(graph.GetFramework(), nullptr);
        EXPECT_EQ(QvgDevice::GetDevice(), nullptr);
    }
}

// Each configuration must make Init return false, log its message and leave no object alive. With
// Framework=CProbeDevice, for example, two probe devices exist for a moment: the real one and the
// one made as a framework. Both must be deleted for the count to return to zero.
TEST_F(GraphTest, RefusedConfigurations) {
    struct Case {
        const char* ini;
        const char* message;
    };
    const Case cases[] = {
        {"[graph.device]\n", "Create class 'QvDeviceInst' failed\n"},
        {"[graph.device]\nClassName=QvgDevice\n", "Cannot instanciate abstract class QvgDevice."},
        // A registered class that is no device is never used as one.
        {"[graph.device]\nClassName=CProbeFramework\n", "Create class 'CProbeFramework' failed\n"},
        {"[graph.device]\nClassName=CProbeDevice\nFramework=NoSuchClass\n",
         "Create framework 'NoSuchClass' failed, class not found\n"},
        {"[graph.device]\nClassName=CProbeDevice\nFramework=CProbeDevice\n",
         "Create framework 'CProbeDevice' failed, class not found\n"},
        {"[graph.device]\nIsDynamic=1\nDynamicLib=evil.so\n", "device library 'evil.so' not loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        qv_test::ScopedLogRecorder graphLog(*GetLogger()->GetChild("Graph"));
        logText.clear();
        QvIni ini;
        ASSERT_TRUE(ini.LoadFromString(c.ini));
        QvGraph graph;
        EXPECT_FALSE(graph.Init(&ini));
        // The message may come from the service's own "Graph" log or from the base log, as with
        // the abstract class, so either place counts.
        EXPECT_TRUE(graphLog.Contains(c.message) || Logged(c.message)) << graphLog.Text() << logText;
        EXPECT_EQ(graph.GetGraphDevice(), nullptr);
        EXPECT_EQ(QvgDevice::GetDevice(), nullptr);
        EXPECT_EQ(g_liveDevices, 0);
        EXPECT_EQ(g_liveFrameworks, 0);
    }
}

// The engine base itself starts the window manager and the graph service from
// its configuration; the window's frames run the engine ticks, and a line
// typed into the console runs through the engine's own console.
TEST(GraphInEngine, TheBaseStartsTheWindowAndTheFrameworkAndTheConsoleRunsItsCommands) {
    // Tries a throwaway window first, so that a machine without a video driver skips the test
    // instead of failing in qvBaseInit.
    QvSysWindow* probe = qvSysWindowCreate("probe", 8, 8, QV_SYS_WINDOW_HIDDEN);
    if (!probe) GTEST_SKIP() << "no video driver here";
    qvSysWindowDestroy(probe);
    // The window has to exist when the graph service starts, because Init binds the framework to
    // whatever window is first in the list at that moment; the check of m_pWindow below depends on
    // it.
    ASSERT_TRUE(qvBaseInit("+[base.engine]\nWindowMgr=local,QvWindowMgr\nGraph=local,QvGraph\n"
                           "[window.device]\nClassName=QvWin32Window\nCreateWnd=main\n"
                           "[main]\nTitle=engine\nw=320\nh=240\n"
                           "[graph.device]\nClassName=QvgDeviceNull\nFramework=QvFramework\nAutoCreate=1\n"
                           "InGameConsole=1\n",
                           nullptr, 0))
        << qvGetLastError();
    QvBase& base = QvBase::Get();
    auto* windows = static_cast<QvWindowMgr*>(base.FindEngine("WindowMgr"));
    auto* graph = static_cast<QvGraph*>(base.FindEngine("Graph"));
    ASSERT_NE(windows, nullptr);
    ASSERT_NE(graph, nullptr);
    QvWindow* window = windows->GetMainWindow();
    QvFramework* framework = graph->GetFramework();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(framework->m_pWindow, window);
    EXPECT_EQ(QvgDevice::GetDevice(), graph->GetGraphDevice());
    EXPECT_TRUE(graph->GetGraphDevice()->m_bCreated);
    EXPECT_EQ(QvWindowMgr::GetMainWindowHandle(), window->GetHandle());

    QvSysWindow* h = window->GetHandle();
    {
        QvSysEvent e;
        // Drops the events left from creating the window, so that the run below starts with the
        // pushed input.
        while (qvSysWindowPollEvent(h, e)) {}
    }
    qv_sys_test::PushKey(h, qv_sys_test::SC_LCTRL, true);
    qv_sys_test::PushKey(h, qv_sys_test::SC_GRAVE, true, /*ctrl=*/true);
    qv_sys_test::PushKey(h, qv_sys_test::SC_LCTRL, false);
    qv_sys_test::PushText(h, "var");
    qv_sys_test::PushKey(h, qv_sys_test::SC_RETURN, true);
    qv_sys_test::PushText(h, "nosuchcommand");
    qv_sys_test::PushKey(h, qv_sys_test::SC_RETURN, true);
    window->m_iFrameInterval = 2;
    // Run handles all queued input before its first tick, then ticks until more than 20 ms have
    // passed: with a 2 ms interval, about ten frames at most.
    window->Run(20);
    EXPECT_TRUE(framework->m_bConsoleOpen);
    const QvInGameConsole& console = framework->GetConsole();
    std::string lines;
    // The separator lets one search test neighbouring lines: "> var|Failed" matches only if a
    // failure line directly follows the echoed command.
    for (int i = 0; i < console.GetLineCount(); ++i) lines += std::string(console.GetLine(i)) + "|";
    EXPECT_NE(lines.find("> var|"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("> var|Failed"), std::string::npos) << lines;   // the engine knows "var"
    EXPECT_NE(lines.find("> nosuchcommand|Failed, Unsupported cmd.|"), std::string::npos) << lines;

    EXPECT_TRUE(qvBaseShutdown());
    // The shutdown of the base must also clear the static pointers, or later tests would find a
    // deleted device or window.
    EXPECT_EQ(QvgDevice::GetDevice(), nullptr);
    EXPECT_EQ(QvWindowMgr::GetFirstWindow(), nullptr);
    EXPECT_EQ(QvWindowMgr::GetMainWindowHandle(), nullptr);
    qvGetStrAllocator().Init();   // other tests of this program use pooled strings
}
