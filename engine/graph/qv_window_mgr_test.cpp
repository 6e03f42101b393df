/*
 * Checks how the window manager creates, refuses, attaches and deletes windows. Most tests load a
 * small configuration that names a recording class, so the manager's whole path runs without a
 * display, and the results are read from that class's statics, the window list and the captured
 * log. The attach test alone uses a real platform window, and is skipped where none can be made.
 */
#include "qv_window_mgr.h"

#include "qv_base_events.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_window.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv_base;
using namespace qv_graph;

namespace {

// A window class that records what the manager did to it, without a platform window.
class CRecordingWindow : public QvWin32Window {
    QV_OBJECT_DECLARE(CRecordingWindow)
public:
    // Static, because the manager makes the object itself, by name: a test has no object to set up
    // before Init or to ask after a failure.
    static inline std::string s_created;
    static inline bool s_failCreate = false;
    // Objects alive now. SetUp does not reset it, so a window left over by one test would show in
    // a later one's count.
    static inline int s_live = 0;
    CRecordingWindow() { ++s_live; }
    ~CRecordingWindow() override { --s_live; }
    bool Create(const char* title, int x, int y, int width, int height) override {
        // Recorded before the failure check, so a refused window leaves its arguments too. The "
        // dbl" suffix shows that the manager set the flag before calling Create.
        s_created = std::string(title) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                    std::to_string(width) + "x" + std::to_string(height) + (m_bDoubleClick ? " dbl" : "");
        if (s_failCreate) return false;
        // Raises the creation event that CreateCounter listens for, so the broadcast must already
        // be in place.
        OnCreate();
        m_bActive = true;
        return true;
    }
};
QV_EVENT_MAP_NONE(CRecordingWindow)
QV_OBJECT_IMPLEMENT(CRecordingWindow, QvWin32Window, 0);

// Registered, so that creating it by name succeeds and only the manager's check of its kind can
// turn it down.
class CNotAWindow : public QvObject {
    QV_OBJECT_DECLARE(CNotAWindow)
};
QV_EVENT_MAP_NONE(CNotAWindow)
QV_OBJECT_IMPLEMENT(CNotAWindow, QvObject, 0);

struct CreateCounter : QvObject {
    int count = 0;
    void OnCreate(void*) { ++count; }
};

struct WindowMgrTest : qv_test::EventSystemTest {
    QvIni ini;
    void SetUp() override {
        EventSystemTest::SetUp();
        // The statics outlive each test and would carry its values into the next.
        CRecordingWindow::s_created.clear();
        CRecordingWindow::s_failCreate = false;
    }
    // A failed ASSERT_TRUE leaves only this helper; the calling test runs on, with the failure
    // recorded.
    void Load(const char* text) { ASSERT_TRUE(ini.LoadFromString(text)) << text; }
};

}  // namespace

TEST_F(WindowMgrTest, CreatesTheMainWindowFromItsSectionAndDeletesItAtShutdown) {
    // The values differ from the defaults (0,0 640x480 with double clicks), so a key that was not
    // read would show in s_created.
    Load("[window.device]\nClassName=CRecordingWindow\nCreateWnd=main\n"
         "[main]\nTitle=Game\nx=-1\ny=5\nw=800\nh=600\nDoubleClick=0\n");
    CreateCounter counter;
    broadcast.AddListener(&g_evWindowCreate, &counter, &CreateCounter::OnCreate);
    {
        QvWindowMgr mgr;
        EXPECT_STREQ(mgr.GetName(), "WindowMgr");
        EXPECT_FALSE(mgr.NeedUpdate());
        ASSERT_TRUE(mgr.Init(&ini));
        EXPECT_EQ(QvWindowMgr::GetInstance(), &mgr);
        EXPECT_EQ(CRecordingWindow::s_created, "Game -1,5 800x600");
        EXPECT_EQ(counter.count, 1);
        QvWindow* main = mgr.GetMainWindow();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(QvWindowMgr::GetFirstWindow(), main);
        EXPECT_EQ(main->m_pEventBroadcast, &broadcast);
        EXPECT_TRUE(Logged("Create window 'Game' succeed\n"));
        mgr.Shutdown();
        EXPECT_EQ(mgr.GetMainWindow(), nullptr);
        EXPECT_EQ(QvWindowMgr::GetFirstWindow(), nullptr);
        // Shutdown deleted the object, not just the pointer to it.
        EXPECT_EQ(CRecordingWindow::s_live, 0);
        EXPECT_EQ(QvWindowMgr::GetInstance(), nullptr);
        // These bytes are part of Shutdown's warning about windows left over. The main window
        // unlinks itself when deleted, before the list is looked at, so the warning must not
        // appear.
        EXPECT_FALSE(Logged("\xC9\xD0\xD3\xD0\xB4\xB0\xBF\xDA"));
    }
}

TEST_F(WindowMgrTest, SectionDefaultsAndTheImageParameterTitle) {
    Load("[window.device]\nClassName=CRecordingWindow\nCreateWnd=main\n[main]\nImage=icon.bmp\n");
    QvWindowMgr mgr;
    ASSERT_TRUE(mgr.Init(&ini));
    // The default title Window is wrapped in the parameter text together with the image, and the
    // missing keys leave position, size and double clicks at their defaults.
    EXPECT_EQ(CRecordingWindow::s_created, "?title=\"Window\";image=\"icon.bmp\" 0,0 640x480 dbl");
    mgr.Shutdown();
}

TEST_F(WindowMgrTest, WithoutCreateWndNoWindowIsMade) {
    Load("[window.device]\nClassName=CRecordingWindow\n");
    QvWindowMgr mgr;
    // A configuration that names no main window is still a success.
    ASSERT_TRUE(mgr.Init(&ini));
    EXPECT_EQ(mgr.GetMainWindow(), nullptr);
    EXPECT_EQ(QvWindowMgr::GetFirstWindow(), nullptr);
    EXPECT_TRUE(CRecordingWindow::s_created.empty());
    mgr.Shutdown();
}

TEST_F(WindowMgrTest, RefusedConfigurations) {
    struct Case {
        const char* ini;
        bool failCreate;
        // A part of the expected log text is enough, as in the library case, which leaves out the
        // start of the line.
        const char* message;
    };
    const Case cases[] = {
        // The default class is registered by nobody.
        {"[window.device]\nCreateWnd=main\n[main]\n", false, "Create window 'QvWindowInst' failed\n"},
        // A registered class that is no window is never treated as one.
        {"[window.device]\nClassName=CNotAWindow\nCreateWnd=main\n[main]\n", false,
         "Create window 'CNotAWindow' failed\n"},
        {"[window.device]\nClassName=QvWindow\nCreateWnd=main\n[main]\n", false, "Cannot instanciate abstract class"},
        // The window's own creation fails: named by its title.
        {"[window.device]\nClassName=CRecordingWindow\nCreateWnd=main\n[main]\nTitle=T\n", true,
         "Create window 'T' failed\n"},
        // Libraries named by the configuration are not loaded.
        {"[window.device]\nIsDynamic=1\nDynamicLib=evil.so\nCreateWnd=main\n[main]\n", false,
         "window library 'evil.so' not loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        logText.clear();
        QvIni config;
        ASSERT_TRUE(config.LoadFromString(c.ini));
        // Set anew for each case, so the failure asked for by one does not reach the next.
        CRecordingWindow::s_failCreate = c.failCreate;
        QvWindowMgr mgr;
        EXPECT_FALSE(mgr.Init(&config));
        EXPECT_TRUE(Logged(c.message)) << logText;
        EXPECT_EQ(QvWindowMgr::GetFirstWindow(), nullptr);
        EXPECT_EQ(QvWindowMgr::GetInstance(), nullptr);
        EXPECT_EQ(CRecordingWindow::s_live, 0);   // a failed window is not leaked
        // The IsDynamic case is refused before CreateWnd is read, so Init never reaches this
        // second message.
        if (!c.failCreate && !std::string(c.ini).starts_with("[window.device]\nIsDynamic")) {
            EXPECT_TRUE(Logged("The main window create failure\xA1\xA3\n"));
        }
        mgr.Shutdown();
    }
}

TEST_F(WindowMgrTest, ShutdownWarnsAboutWindowsStillAlive) {
    Load("[window.device]\nClassName=CRecordingWindow\n");
    QvWindowMgr mgr;
    ASSERT_TRUE(mgr.Init(&ini));
    // Made directly, so it is linked but is not the main window: Shutdown reports it and leaves it
    // alive for the delete below.
    QvWindow* extra = mgr.CreateWindow("extra", 0, 0, 10, 10, true);
    ASSERT_NE(extra, nullptr);
    mgr.Shutdown();
    EXPECT_TRUE(Logged("QvWindowMgr::Shutdown: \xC9\xD0\xD3\xD0\xB4\xB0\xBF\xDA\xCE\xB4\xB1\xBB\xC9\xBE\xB3\xFD\n"));
    delete extra;
    EXPECT_EQ(QvWindowMgr::GetFirstWindow(), nullptr);
}

TEST_F(WindowMgrTest, AttachWrapsAWindowThatStaysItsMakers) {
    Load("[window.device]\nClassName=QvWin32Window\n");
    QvWindowMgr mgr;
    ASSERT_TRUE(mgr.Init(&ini));
    // Hidden and made outside the manager, so the test holds the handle and destroys it itself at
    // the end.
    QvSysWindow* platform = qvSysWindowCreate("made elsewhere", 32, 32, QV_SYS_WINDOW_HIDDEN);
    if (!platform) GTEST_SKIP() << "no video driver here";
    QvWindow* window = mgr.AttachWindow(platform, true);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetHandle(), platform);
    EXPECT_TRUE(window->m_bActive);
    EXPECT_EQ(QvWindowMgr::GetFirstWindow(), window);
    delete window;   // leaves the list; the platform window is not destroyed with it
    EXPECT_EQ(QvWindowMgr::GetFirstWindow(), nullptr);
    int w = 0, h = 0;
    // The size can still be read after the wrapper's deletion, which shows that the platform
    // window survived it.
    EXPECT_TRUE(qvSysWindowClientSize(platform, w, h));
    EXPECT_EQ(w, 32);
    qvSysWindowDestroy(platform);
    mgr.Shutdown();

    QvIni bad;
    ASSERT_TRUE(bad.LoadFromString("[window.device]\nClassName=CNotAWindow\n"));
    QvWindowMgr refusing;
    // Init succeeds even with an unusable class: without CreateWnd the name is only stored, and it
    // is first looked up by AttachWindow.
    ASSERT_TRUE(refusing.Init(&bad));
    // The class is refused before the handle is used, so null will do here.
    EXPECT_EQ(refusing.AttachWindow(nullptr, false), nullptr);
    EXPECT_TRUE(Logged("Create window 'CNotAWindow' failed\n"));
    refusing.Shutdown();
}
