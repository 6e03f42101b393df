/*
 * Runs the UI engine on a null graphics device with recording and test back ends, and checks its
 * start, failure and shutdown paths through log text and desktop state. The fixture installs the
 * process-wide device and back-end maker, writes a start file and builds the configuration text.
 * The tests that make their own QvUi give it a local desktop and script manager; the last one goes
 * through the base library's start-up instead and so works on UiMain.
 */
#include "qvui_engine.h"

#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_recording_device.h"
#include "qvui_script.h"
#include "qvui_widget.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

// Leaves models null, which Init accepts: the desktop is then given no model factory.
bool MakeTestBackEnd(qv_graph::QvgDevice&, SUiBackEnd& out) {
    out.device = std::make_unique<QvUiRecordingDevice>();
    out.images = std::make_unique<QvUiNoImageFactory>();
    out.fonts = std::make_unique<QvUiTestFontManager>();
    return true;
}

// The graphics device and the maker are process-wide. TearDown clears both before the fixture's
// m_graph is destroyed, so later tests do not find a dangling device pointer.
class QvUiEngine : public UiDesktopTest {
protected:
    void SetUp() override {
        UiDesktopTest::SetUp();
        qv_graph::QvgDevice::SetDevice(&m_graph);
        QvUi::SetBackEndMaker(&MakeTestBackEnd);
        ASSERT_TRUE(qv_test::WriteFile(m_dir / "start.xml", DefaultStartFile()));
    }
    void TearDown() override {
        QvUi::SetBackEndMaker(nullptr);
        qv_graph::QvgDevice::SetDevice(nullptr);
        UiDesktopTest::TearDown();
    }
    // The section "ui" with the paths of the fixtures, then `extra` lines.
    std::string Section(const std::string& extra) {
        // TexturePath is not written because Init does not require it. The extra lines come last
        // and so fall in the same section, which lets a case add optional ui keys.
        return "[ui]\nPath = \"" + qv_test::FixturePath("") + "\"\nThemePath = \"" + qv_test::FixturePath("theme/") +
               "\"\nStartFile = \"" + (m_dir / "start.xml") + "\"\n" + extra;
    }
    qv_graph::QvgDeviceNull m_graph;
};

// Shows that Driver is matched exactly, that an absent key means the default, and that "GdiPlus"
// is refused without an error while other unknown names log one.
TEST_F(QvUiEngine, DriverKeyDecidesTheBackEnd) {
    struct Case {
        const char* lines;
        bool ok;
        const char* log;   // the whole error text
    };
    const Case cases[] = {
        {"", true, ""},
        {"Driver = \"Qv\"\n", true, ""},
        {"Driver = \"GdiPlus\"\n", false, ""},
        {"Driver = \"qv\"\n", false, "Unknown Ui Driver!\n"},
        {"Driver = \"\"\n", false, "Unknown Ui Driver!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Declared before the engine, which borrows it, so the engine is destroyed first. Each
        // case gets a fresh pair.
        QvUiDesktop desktop;
        desktop.SetScriptManager(&m_scripts);
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString(Section(c.lines).c_str()));
        QvUi engine;
        engine.SetDesktop(&desktop);
        qv_test::ScopedLogCapture log;
        EXPECT_EQ(engine.Init(&ini), c.ok);
        EXPECT_EQ(engine.IsInitialised(), c.ok);
        std::string errors;
        for (const auto& record : log.Recorder().Records()) {
            // Lower numbers are more severe, so this gathers errors and worse and skips
            // informational lines.
            if (record.m_iPriority <= qv_base::QV_LOG_ERRO) errors += record.m_strMessage;
        }
        EXPECT_EQ(errors, c.log);
        EXPECT_EQ(desktop.GetState() == QvUiDesktop::dsRun, c.ok);
        EXPECT_EQ(QvUi::GetCurrent(), &engine) << "set by Init, failed or not";
        // After a failed Init this returns at once and the current pointer stays; the engine's
        // destructor at the end of the pass is what clears it.
        engine.Shutdown();
        EXPECT_NE(desktop.GetState(), QvUiDesktop::dsRun);
    }
    EXPECT_EQ(QvUi::GetCurrent(), nullptr) << "cleared when the engine goes";
}

TEST_F(QvUiEngine, KeysReachTheDesktop) {
    const std::string language = qv_test::FixturePath("language.ini");
    struct Case {
        std::string lines;
        bool ok;
        const char* log;
    };
    const Case cases[] = {
        {"LanguageFile = \"" + m_dir / "none.ini" + "\"\n", true, "can NOT load language file '"},
        {"LanguageFile = \"" + language + "\"\nEnableSameName = false\nDebug = true\nFont = \"fntMain\"\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        QvUiDesktop desktop;
        desktop.SetScriptManager(&m_scripts);
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString(Section(c.lines).c_str()));
        QvUi engine;
        engine.SetDesktop(&desktop);
        qv_test::ScopedLogCapture log;
        ASSERT_TRUE(engine.Init(&ini));
        EXPECT_TRUE(log.Contains(c.log));
        engine.Update(16);
        // A case with an expected message is the missing-file case, whose section sets none of the
        // other optional keys, so the desktop's defaults are checked.
        if (*c.log) {
            EXPECT_EQ(desktop.GetLanguageName(), "");
            EXPECT_TRUE(desktop.IsEnableSameName());
            EXPECT_FALSE(desktop.IsDebug());
        } else {
            EXPECT_EQ(desktop.GetLanguageName(), "zh");
            EXPECT_FALSE(desktop.IsEnableSameName());
            EXPECT_TRUE(desktop.IsDebug());
        }
        EXPECT_NE(desktop.GetSound(), nullptr);
        engine.Shutdown();
    }
}

TEST_F(QvUiEngine, MissingDeviceOrPathsFail) {
    QvUiDesktop desktop;
    desktop.SetScriptManager(&m_scripts);
    QvUi engine;
    engine.SetDesktop(&desktop);
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString(Section("").c_str()));
    {
        // Taken away for one Init only. Init stops before it calls the maker, so a single message
        // is expected.
        qv_graph::QvgDevice::SetDevice(nullptr);
        qv_test::ScopedLogCapture log;
        EXPECT_FALSE(engine.Init(&ini));
        EXPECT_EQ(log.Text(), "Can NOT Get Graph Device!\n");
        qv_graph::QvgDevice::SetDevice(&m_graph);
    }
    qv_base::QvIni noStart;
    // StartFile is missing, so Init gives up before the desktop is given x or y.
    ASSERT_TRUE(noStart.LoadFromString("[ui]\nPath = \"x\"\nThemePath = \"y\"\n"));
    qv_test::ScopedLogCapture log;
    EXPECT_FALSE(engine.Init(&noStart));
    EXPECT_TRUE(log.Contains("Create Ui Desktop Fail!\n"));
    // Init runs again after a failure, and again over a running UI.
    EXPECT_TRUE(engine.Init(&ini));
    // This call finds the engine initialised, shuts the desktop down and starts it again.
    EXPECT_TRUE(engine.Init(&ini));
    EXPECT_EQ(desktop.GetState(), QvUiDesktop::dsRun);
    engine.Shutdown();
}

TEST_F(QvUiEngine, DestroyedWhileRunningSaysSo) {
    QvUiDesktop desktop;
    desktop.SetScriptManager(&m_scripts);
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString(Section("").c_str()));
    auto engine = std::make_unique<QvUi>();
    engine->SetDesktop(&desktop);
    ASSERT_TRUE(engine->Init(&ini));
    // Capturing starts after Init, so the exact comparison sees just the destructor's message.
    qv_test::ScopedLogCapture log;
    engine.reset();
    EXPECT_EQ(log.Text(), "Ui Engine is NOT Shutdown!\n");
    EXPECT_EQ(QvUi::GetCurrent(), nullptr);
    EXPECT_EQ(desktop.GetState(), QvUiDesktop::dsRun) << "not shut down by the destructor";
    // With the engine gone, the test has to stop the desktop itself.
    EXPECT_TRUE(desktop.Shutdown());
}

// The whole start: the engine made by class name from the engine
// configuration, its console commands, and the driving hook in Lua.
TEST_F(QvUiEngine, StartsFromTheEngineConfigurationWithItsCommands) {
    const std::string config = "+[base.engine]\nScript=local,QvScriptMgr\nUi=local,QvUi\n"
                               "[script]\nlanguage = \"lua\"\nlog = false\n" +
                               Section("");
    ASSERT_TRUE(qv_base::qvBaseInit(config.c_str(), nullptr, 0)) << qv_base::qvGetLastError();
    qv_base::QvBase& base = qv_base::QvBase::Get();
    auto* engine = dynamic_cast<QvUi*>(base.FindEngine("Ui"));
    ASSERT_NE(engine, nullptr);
    QvUiDesktop& desktop = engine->GetDesktop();
    EXPECT_EQ(&desktop, &UiMain());
    ASSERT_EQ(desktop.GetState(), QvUiDesktop::dsRun);

    // Passed to each command as its output, which keeps the printed answers apart from the shared
    // logger.
    const qv_base::SmartPtr<qv_base::QvLog> out{new qv_base::QvLog("console")};
    qv_test::ScopedLogRecorder log{*out};
    struct Case {
        const char* line;
        const char* printed;
    };
    // The count decides the alpha rows: "ui alpha 2.5" gives 2 and sets the value, while "ui alpha
    // 1 2" gives 3 and prints the usage.
    const Case cases[] = {
        {"ui", " ui [show/hide/debug/alpha]\n"},
        {"ui alpha", " ui alpha [alpha_number]   alpha_number is [0.0, 1.0] "},
        {"ui alpha 1 2", " ui alpha [alpha_number]   alpha_number is [0.0, 1.0] "},
        {"ui alpha 2.5", ""},
        {"ui HIDE", ""},
        {"ui debug", ""},
        {"ui debug", ""},
        {"uidrive click layWorld.frmNone", " uidrive: no visible widget 'layWorld.frmNone'\n"},
        {"uidrive wave", " uidrive click <path> [button] | type <text> | key <code>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        EXPECT_TRUE(base.ExecuteCommand(c.line, out));
        EXPECT_EQ(log.Text(), c.printed);
    }
    EXPECT_DOUBLE_EQ(desktop.GetAlpha(), 2.5) << "no clamping";
    EXPECT_FALSE(desktop.IsVisible());
    EXPECT_FALSE(desktop.IsDebug()) << "twice is back";
    EXPECT_TRUE(base.ExecuteCommand("ui show", out));
    EXPECT_TRUE(desktop.IsVisible());

    struct Clicks : IUiEventReceiver {
        int n = 0;
        void On(QvUiWidget*, SUiEventArgs*) { ++n; }
    } clicks;
    QvUiWidget* button = desktop.FindWidget("layWorld.frmBag.btnA");
    ASSERT_NE(button, nullptr);
    button->EventLClick.Attach(UiDelegate(&clicks, &Clicks::On));
    EXPECT_TRUE(base.ExecuteCommand("uidrive click layWorld.frmBag.btnA", out));
    EXPECT_EQ(clicks.n, 1);
    // Layout scripts drive the same way.
    ASSERT_NE(desktop.GetScript(), nullptr);
    // Lua's assert raises an error on a false result, so the click must report success as well as
    // be counted.
    EXPECT_NE(desktop.GetScript()->CreateScript("assert(UiClick('layWorld.frmBag.btnA'))"), nullptr);
    EXPECT_EQ(clicks.n, 2);
    // Only handling is checked: HandleDriveCommand returns true whether or not the desktop took
    // the input.
    EXPECT_TRUE(base.ExecuteCommand("uidrive type {a b}", out));
    EXPECT_TRUE(base.ExecuteCommand("uidrive key 13", out));
    EXPECT_TRUE(qv_base::qvBaseShutdown());
    EXPECT_EQ(QvUi::GetCurrent(), nullptr);
    EXPECT_EQ(UiMain().GetState(), QvUiDesktop::dsShutdown);
}

}  // namespace
}  // namespace ui
