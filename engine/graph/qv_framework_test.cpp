/*
 * Drives the framework the way the engine does, by sending events on a test broadcast, and checks
 * what comes out on the other side. Three places collect the results: a text log written by
 * overridden application slots, the calls recorded by a null device, and the console's own lines.
 * The fixture wires window, device and command manager into a framework, runs Setup, and then
 * clears the recorded calls so that a test starts from an empty list. From there the tests go
 * through routing, console keys and input, panel drawing over successive frames, and the frame
 * boundary that catches a throwing tick.
 */
#include "qv_framework.h"

#include "qv_base_events.h"
#include "qv_command.h"
#include "qv_event_test_util.h"
#include "qv_window.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

using namespace qv_base;
using namespace qv_graph;

namespace {

// Writes each slot it hears as one short word.
class CTestFramework : public QvFramework {
    QV_OBJECT_DECLARE(CTestFramework)
public:
    // Words are joined in the order the slots ran, each followed by a space, so an expected string
    // ends with a space too. Comparing the whole string also catches a slot that ran when it
    // should have stayed silent.
    std::string log;
    QvgDeviceNull* device = nullptr;
    // Set in OnSize: whether the device had just recorded its resize at the moment the application
    // was told of the new size.
    bool resizedBeforeSize = false;

    void Add(const std::string& word) { log += word + " "; }
    // The cast to uint8_t matters where char is signed: the console key 0xC0 would otherwise print
    // as -64 and not as 192.
    void OnKeyDown(char key) override { Add("kd" + std::to_string(uint8_t(key))); }
    void OnKeyUp(char key) override { Add("ku" + std::to_string(uint8_t(key))); }
    void OnChar(char ch) override { Add("ch" + std::to_string(uint8_t(ch))); }
    void OnPaste(const char* text) override { Add(std::string("paste:") + text); }
    void OnMouseMove(int x, int y, int dx, int dy) override { Add(Four("move", x, y, dx, dy)); }
    void OnMouseWheel(int delta, int x, int y) override { Add(Four("wheel", delta, x, y, 0)); }
    void OnLButtonDown(int x, int y) override { Add(Four("ldown", x, y, 0, 0)); }
    void OnRButtonUp(int x, int y) override { Add(Four("rup", x, y, 0, 0)); }
    void OnLDrag(int x, int y, int dx, int dy) override { Add(Four("ldrag", x, y, dx, dy)); }
    void OnMDrag(int x, int y, int dx, int dy) override { Add(Four("mdrag", x, y, dx, dy)); }
    void OnRDrag(int x, int y, int dx, int dy) override { Add(Four("rdrag", x, y, dx, dy)); }
    void OnShowWindow(bool show) override { Add(show ? "show1" : "show0"); }
    void OnActivate(bool active) override { Add(active ? "act1" : "act0"); }
    void OnSetFocus(QvWindow* other) override { Add(other ? "focus+" : "focus0"); }
    void OnCopyData(void*, int size) override { Add("copy" + std::to_string(size)); }
    void OnSize(int w, int h) override {
        // Looks at the device's last call from inside the slot, because after the event has ended
        // the order of the two steps could no longer be told. Without a device the flag keeps its
        // old value.
        if (device) {
            const std::vector<std::string> calls = device->CallTexts();
            resizedBeforeSize = !calls.empty() && calls.back().starts_with("ResizeToWindow");
        }
        Add("size" + std::to_string(w) + "x" + std::to_string(h));
    }
    void OnDeviceLost() override { Add("lost"); }
    void OnDeviceReset() override { Add("reset"); }
    void OnRenderBegin() override { Add("begin"); }
    void OnRenderScene() override { Add("scene"); }
    void OnRenderEnd() override { Add("end"); }
    void OnRenderClearZ() override { Add("clearz"); }
    // Seconds are logged as whole milliseconds, cut off by the int conversion. The tests send 0.25
    // and 0.5, which a float holds exactly, so they give 250 and 500 with no rounding trouble.
    void OnFrameMove(float seconds) override { Add("move" + std::to_string(int(seconds * 1000))); }
    void OnFrameRender(float seconds) override { Add("render" + std::to_string(int(seconds * 1000))); }
    void OnTimer() override { Add("timer"); }

private:
    // Joins four numbers as a,b/c,d. Slots with fewer arguments pad with zeros, so a wheel event
    // with delta -120 at (5, 6) reads "wheel-120,5/6,0": the slash there falls between x and y.
    static std::string Four(const char* name, int a, int b, int c, int d) {
        return std::string(name) + std::to_string(a) + "," + std::to_string(b) + "/" + std::to_string(c) + "," +
               std::to_string(d);
    }
};
QV_EVENT_MAP_NONE(CTestFramework)
QV_OBJECT_IMPLEMENT(CTestFramework, QvFramework, 0);

// A recording device that also keeps the vertices of each DrawPrimitive.
class CVertexDevice : public QvgDeviceNull {
    QV_OBJECT_DECLARE(CVertexDevice)
public:
    // The layout in which DrawPrimitive's raw vertex memory is read: four floats, then a packed
    // color. It has to match what the console panel passes; another vertex format drawn through
    // this device would be misread.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
    };
    // One entry for each DrawPrimitive, oldest first. ClearCalls is the base's and does not know
    // this list, so a test that wants to count afresh clears it separately.
    std::vector<std::vector<Vertex>> drawn;
    bool DrawPrimitive(int32_t type, const void* vertices, int32_t count, int32_t primitives) override {
        const auto* v = static_cast<const Vertex*>(vertices);
        // Copies the vertices during the call, so the test can look at them after the caller's
        // buffer is gone. The base is still called, which keeps the draw in the recorded call list
        // as well.
        drawn.emplace_back(v, v + count);
        return QvgDeviceNull::DrawPrimitive(type, vertices, count, primitives);
    }
};
QV_EVENT_MAP_NONE(CVertexDevice)
QV_OBJECT_IMPLEMENT(CVertexDevice, QvgDeviceNull, 0);

// What EchoCommand saw last. SetUp does not reset these globals, so a test that wants to prove a
// command did not run must clear them first.
std::string g_commandSeen;
int g_commandLevel = -1;
// Stores the first parameter and the caller's access level, then answers through the given logger.
// For "echo hi" the parameters start after the command name, so params[0] is "hi".
bool EchoCommand(QvCommandParams* params, SmartPtr<QvLog> output) {
    g_commandSeen = params->count > 0 ? params->params[0] : "";
    g_commandLevel = params->level;
    if (output) output->Info("echo: %s\n", g_commandSeen.c_str());
    return true;
}

struct FrameworkTest : qv_test::EventSystemTest {
    CVertexDevice device;
    QvWin32Window window;   // no platform window: its key table is what counts
    // A plain pointer, so that a test can delete the framework early and set this to null;
    // TearDown's delete then does nothing.
    CTestFramework* framework = nullptr;
    QvCommandMgrInst commands;

    void SetUp() override {
        EventSystemTest::SetUp();
        device.SetEventBroadcast(&broadcast);
        device.ResizeToWindow();
        framework = new CTestFramework;
        framework->device = &device;
        framework->m_pDevice = &device;
        // Device, window and command manager are in place before Setup runs, since Setup expects
        // the first two to be set already.
        framework->m_pWindow = &window;
        framework->SetCommandMgr(&commands);
        ASSERT_TRUE(framework->Setup());
        // The levels stand on both sides of the limit: console lines run at CONSOLE_LEVEL, 2, so
        // "echo" at 2 is allowed and "secret" at 3 is refused.
        commands.AddCommand("echo", &EchoCommand, "echo", 2);
        commands.AddCommand("secret", &EchoCommand, "above the console", 3);
        // Drops what the preparation recorded; the drawing tests compare calls by index from 0.
        device.ClearCalls();
    }
    void TearDown() override {
        // The framework goes first, while the broadcast it is registered on and the device, window
        // and command manager it points to still exist.
        delete framework;
        commands.RemoveAll();
        EventSystemTest::TearDown();
    }
    void Key(uint8_t key, bool down = true) {
        broadcast.SendEvent(down ? &g_evWindowKeyDown : &g_evWindowKeyUp, static_cast<void*>(&window), char(key));
    }
    // Marks Ctrl as held in the window's key table, which is where the framework looks, and sends
    // no key event for Ctrl itself. That is why no "kd17" appears in the logs. The key is released
    // again so that later keys count as typed without Ctrl.
    void CtrlConsoleKey() {
        window.m_aKeyDown[QvFramework::VK_CONTROL] = true;
        Key(QvFramework::CONSOLE_KEY);
        window.m_aKeyDown[QvFramework::VK_CONTROL] = false;
    }
    void Type(const std::string& text) {
        for (char ch : text) broadcast.SendEvent(&g_evWindowChar, static_cast<void*>(&window), ch);
    }
    void RenderEnd() { broadcast.SendEvent(&g_evRenderEnd); }
};

// The expected subscriptions, one entry for each event. An event added to Setup needs an entry
// here and a new count in the test below.
const QvEventDef* const SUBSCRIBED[] = {
    &g_evDeviceInit, &g_evDeviceShutdown, &g_evDeviceCreate, &g_evDeviceReset, &g_evDeviceLost,
    &g_evDeviceDestroy, &g_evRenderBegin, &g_evRenderEnd, &g_evRenderScene, &g_evRenderClearZ, &g_evFrameMove,
    &g_evFrameRender, &g_evWindowCreate, &g_evWindowDestroy, &g_evWindowShowWindow, &g_evWindowActivate,
    &g_evWindowSetFocus, &g_evWindowKillFocus, &g_evWindowSize, &g_evWindowCopyData, &g_evWindowChar,
    &g_evWindowKeyDown, &g_evWindowKeyUp, &g_evWindowPaste, &g_evWindowLeftButtonDown, &g_evWindowLeftButtonUp,
    &g_evWindowMiddleButtonDown, &g_evWindowMiddleButtonUp, &g_evWindowRightButtonDown,
    &g_evWindowRightButtonUp, &g_evWindowMouseWheel, &g_evWindowMouseMove, &g_evQvWindowMouseLDrag,
    &g_evQvWindowMouseMDrag, &g_evQvWindowMouseRDrag, &g_evWindowMouseEnter, &g_evWindowMouseLeave,
    &g_evWindowMouseHover, &g_evWindowReleaseCapture, &g_evWindowSetCursor, &g_evWindowTick, &g_evWindowTimer,
    &g_evWindowEnterIdle, &g_evEngineTickBegin, &g_evEngineTickEnd,
};

}  // namespace

// ---- Subscriptions and routes ---------------------------------------------------------

TEST_F(FrameworkTest, SubscribesFortyFiveEventsAndRoutesThemToItsSlots) {
    static_assert(std::size(SUBSCRIBED) == 45);
    // With a single framework on the broadcast, a count of 1 shows both that the event is
    // subscribed and that it is not subscribed twice.
    for (const QvEventDef* event : SUBSCRIBED) EXPECT_EQ(broadcast.GetListenerCount(event), 1) << event->GetName();
    // A window event the framework leaves alone.
    EXPECT_EQ(broadcast.GetListenerCount(&g_evWindowPaint), 0);

    void* w = &window;
    broadcast.SendEvent(&g_evWindowShowWindow, w, true);
    broadcast.SendEvent(&g_evWindowActivate, w, false);
    // The window is passed as its own "other" window merely to have a non-null pointer, which the
    // slot logs as "focus+".
    broadcast.SendEvent(&g_evWindowSetFocus, w, w);
    broadcast.SendEvent(&g_evWindowCopyData, w, w, 12);
    broadcast.SendEvent(&g_evWindowMouseMove, w, 1, 2, 3, 4);
    broadcast.SendEvent(&g_evWindowMouseWheel, w, -120, 5, 6);
    broadcast.SendEvent(&g_evWindowLeftButtonDown, w, 7, 8);
    broadcast.SendEvent(&g_evWindowRightButtonUp, w, 9, 10);
    broadcast.SendEvent(&g_evQvWindowMouseLDrag, w, 1, 1, 1, 1);
    broadcast.SendEvent(&g_evQvWindowMouseMDrag, w, 2, 2, 2, 2);
    broadcast.SendEvent(&g_evQvWindowMouseRDrag, w, 3, 3, 3, 3);
    broadcast.SendEvent(&g_evWindowTimer, w);
    broadcast.SendEvent(&g_evDeviceLost, static_cast<void*>(&device));
    broadcast.SendEvent(&g_evDeviceReset, static_cast<void*>(&device));
    broadcast.SendEvent(&g_evRenderBegin);
    broadcast.SendEvent(&g_evRenderScene);
    broadcast.SendEvent(&g_evRenderClearZ);
    broadcast.SendEvent(&g_evFrameMove, 0.25f);
    broadcast.SendEvent(&g_evFrameRender, 0.5f);
    // The handlers of this event and the next are empty, so neither may add a word to the log
    // compared below.
    broadcast.SendEvent(&g_evWindowEnterIdle, w);
    broadcast.SendEvent(&g_evEngineTickBegin);
    EXPECT_EQ(framework->log,
              "show1 act0 focus+ copy12 move1,2/3,4 wheel-120,5/6,0 ldown7,8/0,0 rup9,10/0,0 ldrag1,1/1,1 "
              "mdrag2,2/2,2 rdrag3,3/3,3 timer lost reset begin scene clearz move250 render500 ");
}

TEST_F(FrameworkTest, SizeReachesTheDeviceBeforeTheApplication) {
    broadcast.SendEvent(&g_evWindowSize, static_cast<void*>(&window), 800, 600);
    EXPECT_EQ(framework->log, "size800x600 ");
    EXPECT_TRUE(framework->resizedBeforeSize);
    // Also for a framework that does not override OnSize.
    QvFramework plain;
    // A second framework on the same broadcast, with neither window nor command manager. Being a
    // local, it is destroyed and unsubscribed before TearDown runs.
    plain.m_pDevice = &device;
    ASSERT_TRUE(plain.Setup());
    device.ClearCalls();
    broadcast.SendEvent(&g_evWindowSize, static_cast<void*>(&window), 640, 480);
    EXPECT_EQ(device.CallsNamed("ResizeToWindow").size(), 2u);   // one for each framework
}

TEST_F(FrameworkTest, EngineTickEndRendersTheFrame) {
    broadcast.SendEvent(&g_evEngineTickEnd);
    EXPECT_EQ(device.CallsNamed("RenderScene").size(), 1u);
    framework->m_pDevice = nullptr;
    broadcast.SendEvent(&g_evEngineTickEnd);   // no device: nothing to render, no crash
    EXPECT_EQ(device.CallsNamed("RenderScene").size(), 1u);
}

// ---- Console keys -----------------------------------------------------------------------

TEST_F(FrameworkTest, ConsoleKeyIsAnOrdinaryKeyWhileTheConsoleIsDisabled) {
    CtrlConsoleKey();
    EXPECT_FALSE(framework->m_bConsoleOpen);
    // With the console disabled even Ctrl and the console key reach the application: 0xC0 is
    // logged as 192.
    EXPECT_EQ(framework->log, "kd192 ");
}

TEST_F(FrameworkTest, OpenConsoleWithholdsKeysCharactersAndPastesButNotTheMouse) {
    framework->m_bConsoleEnabled = true;
    Key(QvFramework::CONSOLE_KEY);   // without Ctrl: an ordinary key while closed
    CtrlConsoleKey();
    EXPECT_TRUE(framework->m_bConsoleOpen);
    Key('A');
    Key('A', false);
    Key(QvFramework::CONSOLE_KEY);   // without Ctrl: nothing while open
    broadcast.SendEvent(&g_evWindowPaste, static_cast<void*>(&window), "text");
    Type("x");
    broadcast.SendEvent(&g_evWindowLeftButtonDown, static_cast<void*>(&window), 1, 2);
    // The one "kd192" is the first press, made while the console was closed. The opening key, the
    // A press and release, the later console key, the paste and the typed x left nothing, while
    // the click came through.
    EXPECT_EQ(framework->log, "kd192 ldown1,2/0,0 ");
    // The paste does not land in the input line either: of "text" and "x", just the typed x is
    // there.
    EXPECT_EQ(framework->GetConsole().GetTyped(), "x");
    CtrlConsoleKey();
    EXPECT_FALSE(framework->m_bConsoleOpen);
    Key('B', false);
    Type("y");
    // Once closed, input flows to the application again: the release of B is 66 and the character
    // y is 121. The key press that closed the console is not logged.
    EXPECT_EQ(framework->log, "kd192 ldown1,2/0,0 ku66 ch121 ");
}

// ---- Console input ---------------------------------------------------------------------------

TEST_F(FrameworkTest, EnterRunsTheTypedLineThroughTheEngineConsole) {
    framework->m_bConsoleEnabled = true;
    CtrlConsoleKey();
    Type("\r");   // the bare prompt: nothing
    EXPECT_EQ(framework->GetConsole().GetLineCount(), 0);
    Type("echo hi\r");
    EXPECT_EQ(g_commandSeen, "hi");
    EXPECT_EQ(g_commandLevel, QvFramework::CONSOLE_LEVEL);
    // The command's output stands above the echoed input line.
    ASSERT_EQ(framework->GetConsole().GetLineCount(), 2);
    // The command logs "echo: hi" with a line break at the end, yet the count is 2: the trailing
    // break makes no empty line.
    EXPECT_STREQ(framework->GetConsole().GetLine(0), "echo: hi");
    EXPECT_STREQ(framework->GetConsole().GetLine(1), "> echo hi");
    EXPECT_STREQ(framework->GetConsole().GetInputLine(), "> ");

    // Two ways to be refused with the same message: a name nobody registered, and a registered
    // command whose level 3 is above the console's 2.
    for (const char* refused : {"nosuch 1\r", "secret x\r"}) {
        SCOPED_TRACE(refused);
        g_commandSeen.clear();
        Type(refused);
        EXPECT_EQ(g_commandSeen, "");
        const int n = framework->GetConsole().GetLineCount();
        // Here the echoed input comes first and the message after it, the reverse of a command
        // that ran. The carriage return is put back for the comparison, as the console line holds
        // "> nosuch 1" without it.
        EXPECT_EQ(std::string(framework->GetConsole().GetLine(n - 2)) + "\r", std::string("> ") + refused);
        EXPECT_STREQ(framework->GetConsole().GetLine(n - 1), "Failed, Unsupported cmd.");
    }
    // Backspace edits the line and never the prompt.
    Type("ab\b\b\b\b");
    EXPECT_STREQ(framework->GetConsole().GetInputLine(), "> ");
}

TEST_F(FrameworkTest, ConsoleLoggerRecordsReachTheLinesAndStopWithTheFramework) {
    ASSERT_TRUE(framework->m_pConsoleLog);
    EXPECT_FALSE(framework->m_pConsoleLog->GetToParent());
    // A reference of its own keeps the logger alive past the framework, so that it can still be
    // written to afterwards.
    SmartPtr<QvLog> log = framework->m_pConsoleLog;
    log->Info("first\nsecond");
    ASSERT_EQ(framework->GetConsole().GetLineCount(), 2);
    EXPECT_STREQ(framework->GetConsole().GetLine(1), "second");
    delete framework;
    framework = nullptr;
    log->Info("after the framework");   // reaches no deleted framework
    // The framework's destructor took its output off the logger, which is why the record above had
    // nowhere to go.
    EXPECT_EQ(log->GetOutputCount(), 0u);
}

// ---- Console drawing ----------------------------------------------------------------------------

TEST_F(FrameworkTest, PanelOpensOverFiveFramesAndTextShowsFromTheFifth) {
    RenderEnd();   // disabled: nothing drawn, the application still hears it
    EXPECT_TRUE(device.GetCalls().empty());
    EXPECT_EQ(framework->log, "end ");

    framework->m_bConsoleEnabled = true;
    // Lines are accepted while the console is still closed and show up once it opens.
    framework->AddConsoleText("old\nnew");
    CtrlConsoleKey();
    // Fog starts switched on so that the restoring call after the panel can be told apart, as
    // "EnableFog 1".
    device.m_bFogEnable = true;
    for (int frame = 1; frame <= 4; ++frame) RenderEnd();
    EXPECT_TRUE(device.CallsNamed("DrawText").empty());
    RenderEnd();
    // One panel quad for each of the five frames, though the first four drew no text.
    ASSERT_EQ(device.drawn.size(), 5u);
    // The fifth frame: the whole panel, black at alpha 176, left-top, left-bottom, right-bottom, right-top.
    const std::vector<CVertexDevice::Vertex>& quad = device.drawn.back();
    ASSERT_EQ(quad.size(), 4u);
    // The full panel is 620 wide, from 10 to 630, and 265 high, from 205 to 470.
    const float xs[4] = {10, 10, 630, 630}, ys[4] = {205, 470, 470, 205};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quad[i].x, xs[i]) << i;
        EXPECT_FLOAT_EQ(quad[i].y, ys[i]) << i;
        EXPECT_FLOAT_EQ(quad[i].z, 0);
        EXPECT_FLOAT_EQ(quad[i].rhw, 1);
        // Alpha sits in the top byte: 176 shifted by 24 is 0xB0000000, with red, green and blue at
        // zero.
        EXPECT_EQ(quad[i].color, 176u << 24);
    }
    // Vertex 2 is the right-bottom corner. A fifth of 620 is 124, and 10 + 124 gives 134.
    EXPECT_EQ(device.drawn[0][2].x, 134);   // the first frame: a fifth of the width
    // One frame's calls: fog off and restored, lighting off and on, the block around the fan.
    device.ClearCalls();
    RenderEnd();
    std::vector<std::string> calls = device.CallTexts();
    ASSERT_GE(calls.size(), 9u);
    EXPECT_EQ(calls[0], "EnableFog 0");
    EXPECT_EQ(calls[1], "EnableLighting 0");
    EXPECT_TRUE(calls[2].starts_with("SetShader 0 0 1 ")) << calls[2];
    EXPECT_EQ(calls[3], "ApplyVertexFormat 10");
    EXPECT_EQ(calls[4], "DrawPrimitive 1 4 2");
    EXPECT_EQ(calls[5], "EndShader");
    EXPECT_EQ(calls[6], "EnableLighting 1");
    EXPECT_EQ(calls[7], "EnableFog 1");
    // The input line at (12, H - 27), the lines above it, newest lowest, in opaque green.
    EXPECT_TRUE(calls[8].starts_with("DrawText 12 453 0xFF00FF00 > ")) << calls[8];
    // The newest line sits 15 above the input line, 453 - 15 = 438, and the older one 12 above
    // that, at 426.
    EXPECT_EQ(calls[9], "DrawText 12 438 0xFF00FF00 new 0");
    EXPECT_EQ(calls[10], "DrawText 12 426 0xFF00FF00 old 0");
    // Closing slides back over five frames, then nothing is drawn.
    CtrlConsoleKey();
    device.drawn.clear();
    // Two frames more than the slide takes, to show that drawing stops after the fifth.
    for (int frame = 0; frame < 7; ++frame) RenderEnd();
    EXPECT_EQ(device.drawn.size(), 5u);
    EXPECT_EQ(device.drawn.back()[2].x, 10);   // the last one at zero width
}

// An installed text drawer takes the lines in the order and places the debug
// font would draw them; one that cannot draw this frame leaves them to the
// debug font.
TEST_F(FrameworkTest, InstalledConsoleTextDrawsTheLinesAndFallsBackWhenItCannot) {
    // Records the lines it is offered as text, whether or not it then accepts them. Its return
    // value decides if the framework treats the lines as drawn.
    struct RecordingText final : IQvConsoleText {
        bool bAccept = true;
        std::vector<std::string> calls;
        bool DrawLines(std::span<const SQvConsoleTextLine> lines, uint32_t color) override {
            for (const SQvConsoleTextLine& line : lines) {
                char text[160];
                // %g prints a whole float without decimals, so 12 and 453 read as they do in the
                // device's DrawText records.
                std::snprintf(text, sizeof text, "%g %g 0x%08X %s", line.x, line.y, color, line.text);
                calls.emplace_back(text);
            }
            return bAccept;
        }
    } text;
    framework->SetConsoleText(&text);
    EXPECT_EQ(framework->GetConsoleText(), &text);
    framework->m_bConsoleEnabled = true;
    // The second line holds bytes above 0x7F, which must reach the drawer unchanged.
    framework->AddConsoleText("old\n\xD6\xD0\xCE\xC4");
    CtrlConsoleKey();
    for (int frame = 1; frame <= 4; ++frame) RenderEnd();
    EXPECT_TRUE(text.calls.empty());   // no text while the panel slides
    RenderEnd();
    // The input line and both console lines arrive in a single frame, input line first, then
    // newest to oldest.
    ASSERT_EQ(text.calls.size(), 3u);
    EXPECT_TRUE(text.calls[0].starts_with("12 453 0xFF00FF00 > ")) << text.calls[0];
    EXPECT_EQ(text.calls[1], "12 438 0xFF00FF00 \xD6\xD0\xCE\xC4");
    EXPECT_EQ(text.calls[2], "12 426 0xFF00FF00 old");
    EXPECT_TRUE(device.CallsNamed("DrawText").empty());

    // From here the drawer refuses, and the three lines must turn up at the device in the same
    // frame.
    text.bAccept = false;
    device.ClearCalls();
    RenderEnd();
    const std::vector<QvgRecordedCall> drawn = device.CallsNamed("DrawText");
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[2].Text(), "DrawText 12 426 0xFF00FF00 old 0");

    // The framework merely borrows the drawer, so it is taken away before this local object ends.
    // The next frame then goes straight to the debug font.
    framework->SetConsoleText(nullptr);
    text.calls.clear();
    device.ClearCalls();
    RenderEnd();
    EXPECT_TRUE(text.calls.empty());
    EXPECT_EQ(device.CallsNamed("DrawText").size(), 3u);
}

// ---- The frame boundary ------------------------------------------------------------------------------

namespace {
// Stands in for the engine tick. Ticks 1 and 4 pass, tick 2 throws an error with a formatted
// message and tick 3 fails an assertion, so both kinds of failure cross the frame boundary.
struct TickScript {
    int ticks = 0;
    static void Run(void* self) {
        auto* script = static_cast<TickScript*>(self);
        ++script->ticks;
        if (script->ticks == 2) qvThrowError("model %s missing", "x.mdl");
        if (script->ticks == 3) QV_ASSERT(1 == 2);
    }
};
}  // namespace

TEST_F(FrameworkTest, AThrowingFrameIsLoggedAndTheNextFrameRuns) {
    // Installed before the first tick so that the failure records are caught.
    qv_test::ScopedLogRecorder graph(*qvgGetGraphLog());
    TickScript script;
    framework->SetTickFunction(&TickScript::Run, &script);
    for (int i = 0; i < 4; ++i) broadcast.SendEvent(&g_evWindowTick, static_cast<void*>(&window));
    // Four ticks for four events: neither failure kept the following frame from running, and the
    // failure count rises by one for each of the two bad ones.
    EXPECT_EQ(script.ticks, 4);
    EXPECT_EQ(framework->GetFrameFailures(), 2);
    EXPECT_TRUE(graph.Contains("frame abandoned: model x.mdl missing")) << graph.Text();
    // A failed assertion is caught at the boundary like a thrown error, and its condition appears
    // in the log.
    EXPECT_TRUE(graph.Contains("Assert: 1 == 2")) << graph.Text();
    EXPECT_TRUE(graph.Contains("call stack")) << graph.Text();
}
