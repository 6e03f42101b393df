// The window, the pump and the framework together: platform events pushed
// into the queue come out as engine events in the specified order and reach
// the framework and its console. Runs on the dummy driver, and on a real X
// window under Xvfb (the qv_graph.xvfb test).
#include "qv_base_events.h"
#include "qv_clock.h"
#include "qv_command.h"
#include "qv_event_test_util.h"
#include "qv_framework.h"
#include "qv_window.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv_base;
using namespace qv_graph;
using namespace qv_sys_test;

namespace {

class CPumpFramework : public QvFramework {
    QV_OBJECT_DECLARE(CPumpFramework)
public:
    std::string log;
    void Add(const std::string& word) { log += word + " "; }
    void OnKeyDown(char key) override { Add("kd" + std::to_string(uint8_t(key))); }
    void OnKeyUp(char key) override { Add("ku" + std::to_string(uint8_t(key))); }
    void OnChar(char ch) override { Add("ch" + std::to_string(uint8_t(ch))); }
    void OnSize(int w, int h) override { Add("size" + std::to_string(w) + "x" + std::to_string(h)); }
    void OnLDrag(int, int, int, int) override { Add("ldrag"); }
    void OnMDrag(int, int, int, int) override { Add("mdrag"); }
    void OnRDrag(int, int, int, int) override { Add("rdrag"); }
};
QV_EVENT_MAP_NONE(CPumpFramework)
QV_OBJECT_IMPLEMENT(CPumpFramework, QvFramework, 0);

std::string g_ran;
bool Say(QvCommandParams* params, SmartPtr<QvLog> output) {
    g_ran = params->count > 0 ? params->params[0] : "";
    if (output) output->Info("said %s", g_ran.c_str());
    return true;
}

void SleepStep(uint32_t ms, void* clock) { static_cast<QvSteppedClock*>(clock)->Step(ms); }

struct PumpTest : qv_test::EventSystemTest {
    QvSteppedClock clock{5000, 1'700'000'000};
    QvWin32Window window;
    QvgDeviceNull device;
    CPumpFramework framework;
    QvCommandMgrInst commands;
    int ticks = 0;

    void SetUp() override {
        EventSystemTest::SetUp();
        window.m_pEventBroadcast = &broadcast;
        window.m_dwCreateFlags = QV_SYS_WINDOW_HIDDEN;
        window.m_bTrackMouseMove = true;
        window.m_bCaptureMouse = true;
        window.SetTimeSource(&clock, &SleepStep, &clock);
        if (!window.Create("pump", 0, 0, 320, 240)) GTEST_SKIP() << "no video driver here";
        QvSysEvent e;
        while (qvSysWindowPollEvent(window.GetHandle(), e)) {}
        device.SetEventBroadcast(&broadcast);
        framework.m_pWindow = &window;
        framework.m_pDevice = &device;
        framework.m_bConsoleEnabled = true;
        framework.SetCommandMgr(&commands);
        framework.SetClock(&clock);
        // Each frame steps the clock, so a pump with a time-out ends.
        framework.SetTickFunction(
            [](void* self) {
                auto* test = static_cast<PumpTest*>(self);
                ++test->ticks;
                test->clock.Step(5);
            },
            this);
        ASSERT_TRUE(framework.Setup());
        commands.AddCommand("say", &Say, "say", 2);
        g_ran.clear();
    }
    void TearDown() override {
        commands.RemoveAll();
        EventSystemTest::TearDown();
    }
    void Pump() { window.Run(1); }
};

}  // namespace

TEST_F(PumpTest, MouseAndSizeArriveInTheSpecifiedOrder) {
    QvSysWindow* h = window.GetHandle();
    PushMouseButton(h, 5, 5, QV_SYS_BUTTON_LEFT, true);
    PushMouseMotion(h, 6, 6, QV_SYS_BUTTON_LEFT | QV_SYS_BUTTON_MIDDLE | QV_SYS_BUTTON_RIGHT);
    PushMouseMotion(h, 7, 7, QV_SYS_BUTTON_MIDDLE | QV_SYS_BUTTON_RIGHT);
    PushMouseMotion(h, 8, 8, QV_SYS_BUTTON_RIGHT);
    for (int w = 400; w <= 480; w += 40) PushWindowEvent(h, WindowEvent::Resized, w, 300);
    Pump();
    // One drag per move, left before middle before right; one size after the burst.
    EXPECT_EQ(framework.log, "ldrag mdrag rdrag size480x300 ");
    EXPECT_EQ(device.CallsNamed("ResizeToWindow").size(), 1u);
    EXPECT_GT(ticks, 0);
}

TEST_F(PumpTest, KeysTextAndTheConsoleThroughThePump) {
    QvSysWindow* h = window.GetHandle();
    // Alt: the key-up is raised once and goes no further; a Chinese character
    // typed through text input arrives as its two GBK bytes, lead first.
    PushKey(h, SC_LALT, true);
    PushKey(h, SC_LALT, false);
    PushText(h, "\xE4\xBD\xA0");
    Pump();
    EXPECT_EQ(framework.log, "kd18 ku18 ch196 ch227 ");

    // Ctrl with the key left of 1 opens the console; typing goes into it.
    framework.log.clear();
    PushKey(h, SC_LCTRL, true);
    PushKey(h, SC_GRAVE, true, /*ctrl=*/true);
    PushKey(h, SC_GRAVE, false, /*ctrl=*/true);
    PushKey(h, SC_LCTRL, false);
    Pump();
    EXPECT_TRUE(framework.m_bConsoleOpen);
    EXPECT_EQ(framework.log, "kd17 ");   // Ctrl itself reached the application before the console opened
    PushText(h, "say x");
    PushKey(h, SC_BACKSPACE, true);      // Backspace reaches the console and removes the x
    PushText(h, "\xE4\xBD\xA0");
    PushKey(h, SC_RETURN, true);         // Enter runs the line
    Pump();
    EXPECT_EQ(g_ran, "\xC4\xE3");
    const QvInGameConsole& console = framework.GetConsole();
    ASSERT_GE(console.GetLineCount(), 2);
    EXPECT_STREQ(console.GetLine(console.GetLineCount() - 2), "said \xC4\xE3");
    EXPECT_STREQ(console.GetLine(console.GetLineCount() - 1), "> say \xC4\xE3");
    EXPECT_EQ(framework.log, "kd17 ");   // nothing reached the application meanwhile

    // Ctrl+0xC0 again closes it: keys reach the application again.
    PushKey(h, SC_LCTRL, true);
    PushKey(h, SC_GRAVE, true, /*ctrl=*/true);
    PushKey(h, SC_LCTRL, false);
    PushKey(h, SC_A, true);
    Pump();
    EXPECT_FALSE(framework.m_bConsoleOpen);
    EXPECT_EQ(framework.log, "kd17 ku17 kd65 ");
}

// A program that wants keys only (a game between its edit boxes) still gets
// the console's typing: the open console asks the window for text, and the
// window goes back to keys only when it shuts.
TEST_F(PumpTest, TheOpenConsoleTakesTextWhereTheProgramWantsKeysOnly) {
    QvSysWindow* h = window.GetHandle();
    EXPECT_EQ(window.GetTextInput(), QvSysTextInput::Composed);   // a window takes text until told otherwise
    window.SetTextInput(QvWindow::TextInputClient::Interface, QvSysTextInput::Off);
    EXPECT_EQ(qvSysWindowTextInput(h), QvSysTextInput::Off);
    PushKey(h, SC_A, true);
    PushText(h, "a");
    Pump();
    EXPECT_EQ(framework.log, "kd65 ");

    framework.log.clear();
    PushKey(h, SC_LCTRL, true);
    PushKey(h, SC_GRAVE, true, /*ctrl=*/true);
    PushText(h, "say typed");   // in the same pass as the key that opened the console
    PushKey(h, SC_RETURN, true);
    PushKey(h, SC_LCTRL, false);
    Pump();
    EXPECT_EQ(qvSysWindowTextInput(h), QvSysTextInput::Composed);
    EXPECT_EQ(g_ran, "typed");

    PushKey(h, SC_LCTRL, true);
    PushKey(h, SC_GRAVE, true, /*ctrl=*/true);
    PushKey(h, SC_LCTRL, false);
    Pump();
    EXPECT_FALSE(framework.m_bConsoleOpen);
    EXPECT_EQ(qvSysWindowTextInput(h), QvSysTextInput::Off);
    // Opened by other means than its key (a program's own switch): the next frame asks for text.
    framework.m_bConsoleOpen = true;
    Pump();
    EXPECT_EQ(qvSysWindowTextInput(h), QvSysTextInput::Composed);
    framework.m_bConsoleOpen = false;
    Pump();
    EXPECT_EQ(window.GetTextInput(), QvSysTextInput::Off);
    window.SetTextInput(QvWindow::TextInputClient::Interface, QvSysTextInput::Composed);
}

TEST_F(PumpTest, TheConsoleSlidesOpenOverRenderedFrames) {
    // The recording device renders on every engine-tick end: five frames open the panel.
    framework.SetTickFunction(
        [](void* self) {
            auto* test = static_cast<PumpTest*>(self);
            test->clock.Step(5);
            test->broadcast.SendEvent(&g_evEngineTickEnd);
            test->broadcast.SendEvent(&g_evRenderEnd);
        },
        this);
    framework.m_bConsoleOpen = true;
    for (int i = 0; i < 3 && framework.GetConsole().GetSlide() < 5; ++i) Pump();
    EXPECT_EQ(framework.GetConsole().GetSlide(), 5);
    EXPECT_FALSE(device.CallsNamed("DrawText").empty());
}
