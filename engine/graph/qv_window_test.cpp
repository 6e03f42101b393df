/*
 * Drives a hidden platform window with synthetic input and checks which engine events come out and
 * in what order. Tests push messages into the platform queue, Run pumps them through the window
 * into the broadcast, and Recorder turns each event it hears into a word of one log text. Time is
 * a stepped clock that moves only when a tick or a counted sleep moves it, so pass and sleep
 * counts are exact. The window-list test stands apart and needs no platform window.
 */
#include "qv_window.h"

#include "qv_base_events.h"
#include "qv_clock.h"
#include "qv_event_test_util.h"
#include "qv_test_files.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace qv_base;
using namespace qv_graph;
using namespace qv_sys_test;

namespace {

// Writes every window event it hears as one short word into a shared text.
class Recorder : public QvObject {
    QV_OBJECT_DECLARE(Recorder)
public:
    std::string log;
    int ticks = 0;
    QvSteppedClock* clock = nullptr;
    uint32_t tickCostMs = 0;   // how far each tick moves the clock

    void Add(const std::string& word) { log += word + " "; }
    // Counts the tick, then moves the clock by tickCostMs, which plays the part of a frame's work.
    // With a cost of 0 and no sleeping, time stands still and a Run with a time-out would not
    // reach its deadline.
    void Tick(void*) {
        ++ticks;
        Add("tick");
        if (clock) clock->Step(tickCostMs);
    }
    void Create(void*) { Add("create"); }
    void Destroy(void*) { Add("destroy"); }
    void Close() { Add("close"); }
    void Activate(void*, bool on) { Add(on ? "act1" : "act0"); }
    void Focus(void*, void*) { Add("focus"); }
    // The key goes through uint8_t because char may be signed: key 0xC0 would otherwise print as
    // -64 instead of 192.
    void KeyDown(void*, char key) { Add("kd" + std::to_string(uint8_t(key))); }
    void KeyUp(void*, char key) { Add("ku" + std::to_string(uint8_t(key))); }
    void Char(void*, char ch) { Add("ch" + std::to_string(uint8_t(ch))); }
    void Paste(void*, const char* text) { Add(std::string("paste:") + text); }
    void Size(void*, int w, int h) { Add("size" + std::to_string(w) + "x" + std::to_string(h)); }
    void Move(void*, int x, int y, int dx, int dy) { Add(Four("move", x, y, dx, dy)); }
    void LDrag(void*, int x, int y, int dx, int dy) { Add(Four("ldrag", x, y, dx, dy)); }
    void MDrag(void*, int x, int y, int dx, int dy) { Add(Four("mdrag", x, y, dx, dy)); }
    void RDrag(void*, int x, int y, int dx, int dy) { Add(Four("rdrag", x, y, dx, dy)); }
    void LDown(void*, int x, int y) { Add("ldown" + std::to_string(x) + "," + std::to_string(y)); }
    void LUp(void*, int x, int y) { Add("lup" + std::to_string(x) + "," + std::to_string(y)); }
    void Wheel(void*, int delta, int x, int y) {
        Add("wheel" + std::to_string(delta) + "@" + std::to_string(x) + "," + std::to_string(y));
    }

private:
    // Position, slash, delta: a move to 41,52 by 1,2 becomes move41,52/1,2.
    static std::string Four(const char* name, int x, int y, int dx, int dy) {
        return std::string(name) + std::to_string(x) + "," + std::to_string(y) + "/" + std::to_string(dx) + "," +
               std::to_string(dy);
    }
};
QV_EVENT_MAP_NONE(Recorder)
QV_OBJECT_IMPLEMENT(Recorder, QvObject, 0);

// Takes the place of a real sleep. It moves the clock by the time asked for, so a pump that sleeps
// makes progress without any waiting.
struct SleepCounter {
    QvSteppedClock* clock = nullptr;
    int calls = 0;
    uint32_t total = 0;
    // The window takes a plain function and a user pointer; self must be a SleepCounter whose
    // clock is set, as it is used without a null test.
    static void Sleep(uint32_t ms, void* self) {
        auto* counter = static_cast<SleepCounter*>(self);
        ++counter->calls;
        counter->total += ms;
        counter->clock->Step(ms);
    }
};

struct WindowTest : qv_test::EventSystemTest {
    QvSteppedClock clock{5000, 1'700'000'000};
    SleepCounter sleeps;
    Recorder rec;
    QvWin32Window* window = nullptr;

    // The recorder subscribes before the window is made, so creation events reach it too; the log
    // is cleared at the end to drop them.
    void SetUp() override {
        EventSystemTest::SetUp();
        sleeps.clock = &clock;
        rec.clock = &clock;
        broadcast.AddListener(&g_evWindowTick, &rec, &Recorder::Tick);
        broadcast.AddListener(&g_evWindowCreate, &rec, &Recorder::Create);
        broadcast.AddListener(&g_evWindowDestroy, &rec, &Recorder::Destroy);
        broadcast.AddListener(&g_evwnd_close, &rec, &Recorder::Close);
        broadcast.AddListener(&g_evWindowActivate, &rec, &Recorder::Activate);
        broadcast.AddListener(&g_evWindowSetFocus, &rec, &Recorder::Focus);
        broadcast.AddListener(&g_evWindowKeyDown, &rec, &Recorder::KeyDown);
        broadcast.AddListener(&g_evWindowKeyUp, &rec, &Recorder::KeyUp);
        broadcast.AddListener(&g_evWindowChar, &rec, &Recorder::Char);
        broadcast.AddListener(&g_evWindowPaste, &rec, &Recorder::Paste);
        broadcast.AddListener(&g_evWindowSize, &rec, &Recorder::Size);
        broadcast.AddListener(&g_evWindowMouseMove, &rec, &Recorder::Move);
        broadcast.AddListener(&g_evQvWindowMouseLDrag, &rec, &Recorder::LDrag);
        broadcast.AddListener(&g_evQvWindowMouseMDrag, &rec, &Recorder::MDrag);
        broadcast.AddListener(&g_evQvWindowMouseRDrag, &rec, &Recorder::RDrag);
        broadcast.AddListener(&g_evWindowLeftButtonDown, &rec, &Recorder::LDown);
        broadcast.AddListener(&g_evWindowLeftButtonUp, &rec, &Recorder::LUp);
        broadcast.AddListener(&g_evWindowMouseWheel, &rec, &Recorder::Wheel);
        window = new QvWin32Window;
        window->m_pEventBroadcast = &broadcast;
        window->m_dwCreateFlags = QV_SYS_WINDOW_HIDDEN;
        window->SetTimeSource(&clock, &SleepCounter::Sleep, &sleeps);
        window->m_bTrackMouseMove = true;
        window->m_bCaptureMouse = true;
        // An intercepted close only raises g_evwnd_close and the pump goes on; a test that needs
        // the other behaviour turns this off.
        window->m_bInterceptClose = true;
        // GTEST_SKIP leaves SetUp here and the test body does not run, yet gtest still calls
        // TearDown, which deletes the window.
        if (!window->Create("pump", 0, 0, 0, 0)) GTEST_SKIP() << "no video driver here";
        // Drop what creation queued, so the tests see only what they push.
        QvSysEvent e;
        while (qvSysWindowPollEvent(window->GetHandle(), e)) {}
        rec.log.clear();
    }
    // The window goes first, while the broadcast and the recorder still exist for anything its
    // destructor sends.
    void TearDown() override {
        delete window;
        EventSystemTest::TearDown();
    }
    // Pumps until the queue is empty, then two idle passes: the deadline is
    // compared with the time taken before the tick, so the first idle pass never ends the loop.
    void PumpIdle() {
        // A tick of 2 ms against a time-out of 1 ms: idle passes start at 0 and 2 ms, so a log
        // ends in two ticks unless a sleep moves the clock as well.
        rec.tickCostMs = 2;
        window->Run(1);
    }
};

}  // namespace

// ---- Creation -------------------------------------------------------------------

TEST_F(WindowTest, CreationDefaultsAndEvents) {
    // SetUp passed 0 for width and height, which gives the default client size.
    EXPECT_EQ(window->m_rcClient.Width(), 640);
    EXPECT_EQ(window->m_rcClient.Height(), 480);
    EXPECT_TRUE(window->m_bActive);
    EXPECT_NE(window->GetHandle(), nullptr);
    // A GBK title reaches the system as UTF-8; creation raises "WindowCreate".
    auto* other = new QvWin32Window;
    other->m_pEventBroadcast = &broadcast;
    other->m_dwCreateFlags = QV_SYS_WINDOW_HIDDEN;
    ASSERT_TRUE(other->Create("\xC4\xE3\xBA\xC3 A", -1, -1, 200, 100));
    EXPECT_STREQ(qvSysWindowTitle(other->GetHandle()), "\xE4\xBD\xA0\xE5\xA5\xBD A");
    // A parameter-string title: its "title" entry is the title.
    ASSERT_TRUE(other->Create("?image=x.bmp;title=\"Main\";style=1", 0, 0, 0, 0));
    EXPECT_STREQ(qvSysWindowTitle(other->GetHandle()), "Main");
    // SetUp cleared the log, so both words come from the two Create calls on this one object.
    EXPECT_EQ(rec.log, "create create ");
    delete other;
}

TEST_F(WindowTest, FailedCreationIsLoggedAndTheClassIsAbstract) {
    // The width of -5 makes creation fail, and the caller gets null instead of a window without a
    // platform handle.
    QvWin32Window* bad = static_cast<QvWin32Window*>(QvWin32Window::CreateWin32Window("bad", 0, 0, -5, 10, &broadcast));
    EXPECT_EQ(bad, nullptr);
    EXPECT_TRUE(Logged("\xB4\xB4\xBD\xA8\xB4\xB0\xBF\xDA 'bad' \xCA\xA7\xB0\xDC\xA1\xA3\n"));
    EXPECT_EQ(QvClassType::CreateObjectByName("QvWindow"), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class QvWindow."));
    QvObject* made = QvClassType::CreateObjectByName("QvWin32Window");
    ASSERT_NE(made, nullptr);
    // Pumping a window that has no platform window fails the assertion.
    try {
        // The failed assertion arrives as a thrown const char* holding its text, which is why the
        // catch takes that type and searches for the condition.
        static_cast<QvWin32Window*>(made)->Run(1);
        ADD_FAILURE() << "no assertion";
    } catch (const char* text) {
        EXPECT_NE(std::string(text).find("m_hWnd!=NULL"), std::string::npos) << text;
    }
    delete made;
}

// ---- Pump -----------------------------------------------------------------------

TEST_F(WindowTest, OneMessagePerPassThenTickUntilTheDeadline) {
    PushKey(window->GetHandle(), SC_A, true);
    PushKey(window->GetHandle(), SC_A, false);
    rec.tickCostMs = 10;
    // Two passes take the key events. The idle passes then start at 0, 10, 20 and 30 ms; the
    // fourth still ticks before the loop ends, because 30 is past 25.
    EXPECT_EQ(window->Run(25), 0);
    // The key events come before any tick; the deadline is tested only on idle passes.
    EXPECT_EQ(rec.log, "kd65 ku65 tick tick tick tick ");
    EXPECT_EQ(sleeps.calls, 0);
}

TEST_F(WindowTest, FrameIntervalSleepsTheRestOfTheInterval) {
    window->m_iFrameInterval = 30;
    rec.tickCostMs = 10;
    // Each pass spends 10 ms in the tick and sleeps the other 20, the last pass included, so three
    // passes sleep 60 ms.
    window->Run(50);
    // Passes at 0, 30 and 60 ms: the third is past the 50 ms deadline.
    EXPECT_EQ(rec.ticks, 3);
    EXPECT_EQ(sleeps.calls, 3);
    EXPECT_EQ(sleeps.total, 60u);
}

TEST_F(WindowTest, SleepsEveryPassWhileMinimisedAndWakesOnRestore) {
    PushWindowEvent(window->GetHandle(), WindowEvent::Minimised);
    rec.tickCostMs = 0;
    window->Run(1000);
    EXPECT_FALSE(window->m_bActive);
    EXPECT_EQ(rec.log.substr(0, 5), "act0 ");
    // Each pass sleeps 100 ms: about ten ticks a second, one sleep per pass.
    // The pass that removed the minimise did not sleep (still active then).
    EXPECT_EQ(sleeps.calls, rec.ticks);
    // Ticks cost nothing here, so only the sleeps move the clock. Passes start at 0, 100 and so on
    // up to 1000 ms; the one at 1000 has reached the deadline but still ticks and sleeps, hence 11
    // and 1100.
    EXPECT_EQ(rec.ticks, 11);
    EXPECT_EQ(sleeps.total, 1100u);
    // Restoring wakes it and refreshes the key table from the platform.
    window->m_aKeyDown['A'] = true;
    PushWindowEvent(window->GetHandle(), WindowEvent::Restored);
    sleeps.calls = 0;
    rec.log.clear();
    PumpIdle();
    EXPECT_EQ(rec.log.substr(0, 5), "act1 ");
    EXPECT_TRUE(window->m_bActive);
    EXPECT_FALSE(window->IsKeyDown('A'));
    EXPECT_EQ(sleeps.calls, 1);   // the pass that removed the restore
}

TEST_F(WindowTest, CloseIsInterceptedOrEndsThePumpWithCodeZero) {
    PushWindowEvent(window->GetHandle(), WindowEvent::Close);
    PumpIdle();
    EXPECT_EQ(rec.log.substr(0, 6), "close ");
    EXPECT_NE(rec.log.find("tick"), std::string::npos);   // still running

    window->m_bInterceptClose = false;
    rec.log.clear();
    PushQuit();
    EXPECT_EQ(window->Run(0), 0);   // no time-out: only the quit ends it
    EXPECT_EQ(rec.log, "destroy ");
    EXPECT_EQ(window->Run(0), 0);   // the quit is still there
}

TEST_F(WindowTest, DisplayLossEndsThePumpEvenWhenCloseIsIntercepted) {
    window->m_bInterceptClose = true;   // a close would only ask the game
    // Set back right after Run and before the checks, so that the loss does not leak into later
    // tests.
    SetDisplayLost(true);
    const int code = window->Run(0);
    SetDisplayLost(false);
    EXPECT_EQ(code, QV_WINDOW_DISPLAY_LOST);
    EXPECT_TRUE(window->m_bDisplayLost);
    EXPECT_EQ(rec.log, "destroy ");
}

namespace {
struct QuitAfter : QvObject {
    QvWindow* window = nullptr;
    int ticks = 0;
    void Tick(void*) {
        if (++ticks == 3) window->PostQuit(7);
    }
};
}  // namespace

TEST_F(WindowTest, AQuitPostedByAListenerEndsThePumpWithItsCode) {
    QuitAfter quitter;
    quitter.window = window;
    broadcast.AddListener(&g_evWindowTick, &quitter, &QuitAfter::Tick);
    EXPECT_EQ(window->Run(0), 7);
    EXPECT_EQ(quitter.ticks, 3);
    // The third tick is the last for both listeners: the posted quit stops the pump before a
    // fourth.
    EXPECT_EQ(rec.ticks, 3);
}

// ---- Keys and characters ----------------------------------------------------------

TEST_F(WindowTest, KeysCharactersAndControlBytes) {
    QvSysWindow* h = window->GetHandle();
    PushKey(h, SC_LALT, true);
    PushKey(h, SC_LALT, false);
    PushKey(h, SC_GRAVE, true, /*ctrl=*/true);
    PushText(h, "\xE4\xBD\xA0");   // one Chinese character: two GBK bytes, lead first
    PushKey(h, SC_BACKSPACE, true);
    PushKey(h, SC_RETURN, true);
    PumpIdle();
    // Alt is 18 and the grave key is 192, or 0xC0; with Ctrl held it gives no character. The GBK
    // bytes C4 and E3 arrive as two character events, 196 and 227, while Backspace and Return
    // raise a key and a character with the same number.
    EXPECT_EQ(rec.log, "kd18 ku18 kd192 ch196 ch227 kd8 ch8 kd13 ch13 tick tick ");
    EXPECT_TRUE(window->IsKeyDown(0xC0));
    EXPECT_FALSE(window->IsKeyDown(0x12));
}

TEST_F(WindowTest, PasteTakesTheClipboardAsGbkAndCompositionIsKept) {
    QvSysWindow* h = window->GetHandle();
    // A character GBK cannot hold (an emoji) is dropped; the rest arrives.
    SetClipboard("a\xE4\xBD\xA0\xF0\x9F\x98\x80" "b");
    PushKeyMod(h, SC_V, true, /*ctrl=*/true, /*shift=*/false);
    PushKeyMod(h, SC_INSERT, true, /*ctrl=*/false, /*shift=*/true);
    PushEditing(h, "\xE4\xBD\xA0x", 1);
    PumpIdle();
    // Key 86 is V and 45 is Insert; each paste follows its key event. The literals are cut before
    // b because b is a hex digit and would be read as part of the escape.
    EXPECT_EQ(rec.log, "kd86 paste:a\xC4\xE3" "b kd45 paste:a\xC4\xE3" "b tick tick ");
    EXPECT_STREQ(window->GetComposition(), "\xC4\xE3x");
    // The cursor stays 1 although the first character takes two GBK bytes, so it is not a byte
    // offset into the text.
    EXPECT_EQ(window->GetCompositionCursor(), 1);
    PushEditing(h, "", 0);   // the composition ends
    PumpIdle();
    EXPECT_STREQ(window->GetComposition(), "");
}

TEST_F(WindowTest, IconComesFromTheDataDirectory) {
    qv_test::ScratchDir dir("window");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The icon names are relative, so the test works inside a scratch directory and goes back to
    // the old one at the end.
    std::filesystem::current_path(dir.Path());
    QvmImage picture;
    ASSERT_TRUE(picture.Create(16, 16, false));
    for (int i = 0; i < 16 * 16 * 4; ++i) picture.data[i] = uint8_t(i);
    ASSERT_TRUE(picture.SaveBmpFile("icon.bmp"));

    struct Case {
        const char* file;
        bool icon;
        const char* logged;
    };
    // A missing icon file leaves the window without an icon and is no refusal. A path that climbs
    // upwards or is absolute is refused with a message, and the window is still created.
    const Case cases[] = {
        {"icon.bmp", true, nullptr},
        {"missing.bmp", false, nullptr},
        {"../icon.bmp", false, "window icon '../icon.bmp' refused"},
        {"/etc/icon.bmp", false, "window icon '/etc/icon.bmp' refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QvWin32Window other;
        other.m_dwCreateFlags = QV_SYS_WINDOW_HIDDEN;
        std::snprintf(other.m_szIconFile, sizeof(other.m_szIconFile), "%s", c.file);
        ASSERT_TRUE(other.Create("icon", 0, 0, 32, 32));
        EXPECT_EQ(qvSysWindowHasIcon(other.GetHandle()), c.icon);
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged)) << logText;
        }
    }
    std::filesystem::current_path(previous);
}

// ---- Mouse ------------------------------------------------------------------------

TEST_F(WindowTest, DragPriorityDeltasAndWheelPosition) {
    QvSysWindow* h = window->GetHandle();
    PushMouseMotion(h, 10, 10, 0);
    PushMouseButton(h, 10, 10, QV_SYS_BUTTON_LEFT, true);
    PushMouseMotion(h, 13, 14, QV_SYS_BUTTON_LEFT | QV_SYS_BUTTON_RIGHT);
    PushMouseMotion(h, 15, 15, QV_SYS_BUTTON_MIDDLE | QV_SYS_BUTTON_RIGHT);
    PushMouseMotion(h, 16, 15, QV_SYS_BUTTON_RIGHT);
    PushMouseButton(h, 16, 15, QV_SYS_BUTTON_LEFT, false);
    PushWheel(h, 1, 40, 50);
    PushMouseMotion(h, 41, 52, 0);
    PumpIdle();
    // With two buttons held, left beats right and middle beats right. Each delta counts from the
    // position of the mouse event before it: the first move from 0,0, and the move to 41,52 from
    // the wheel's 40,50, which gives 1,2. One wheel step reports 120.
    EXPECT_EQ(rec.log,
              "move10,10/10,10 ldown10,10 ldrag13,14/3,4 mdrag15,15/2,1 rdrag16,15/1,0 lup16,15 wheel120@40,50 "
              "move41,52/1,2 tick tick ");
}

// A right drag continues in relative mode: the cursor stays where the drag
// began and the drag reports the motion itself, however far the mouse goes;
// the release, a focus loss or another button ends the mode.
TEST_F(WindowTest, RightDragRunsInRelativeModeUntilTheRelease) {
    QvSysWindow* h = window->GetHandle();
    // Tries the mode first, since a platform may lack it, and switches it off again so that the
    // drag itself has to switch it on.
    if (!qvSysWindowSetRelativeMouse(h, true)) GTEST_SKIP() << "no relative mouse mode here";
    ASSERT_TRUE(qvSysWindowSetRelativeMouse(h, false));
    PushMouseMotion(h, 20, 20, 0);
    PushMouseButton(h, 20, 20, QV_SYS_BUTTON_RIGHT, true);
    // The arguments are position, motion and buttons. The jumps to 300,300 and 0,0 must not show
    // in the log, only the motions 7,-3 and -4,0.
    qv_sys_test::PushMouseMotionRel(h, 25, 22, 5, 2, QV_SYS_BUTTON_RIGHT);
    qv_sys_test::PushMouseMotionRel(h, 300, 300, 7, -3, QV_SYS_BUTTON_RIGHT);
    qv_sys_test::PushMouseMotionRel(h, 0, 0, -4, 0, QV_SYS_BUTTON_RIGHT);
    PumpIdle();
    EXPECT_TRUE(qvSysWindowRelativeMouse(h));
    EXPECT_EQ(window->m_iLastX, 25);
    EXPECT_EQ(window->m_iLastY, 22);
    PushMouseButton(h, 300, 300, QV_SYS_BUTTON_RIGHT, false);
    // The release came at 300,300, yet this move reports 1,0, because it is measured from the
    // frozen position 25,22.
    PushMouseMotion(h, 26, 22, 0);
    PumpIdle();
    EXPECT_FALSE(qvSysWindowRelativeMouse(h));
    EXPECT_EQ(rec.log,
              "move20,20/20,20 rdrag25,22/5,2 rdrag25,22/7,-3 rdrag25,22/-4,0 tick tick move26,22/1,0 tick tick ");

    // A focus loss in the middle of a drag gives the cursor back.
    rec.log.clear();
    PushMouseButton(h, 26, 22, QV_SYS_BUTTON_RIGHT, true);
    qv_sys_test::PushMouseMotionRel(h, 27, 22, 1, 0, QV_SYS_BUTTON_RIGHT);
    PumpIdle();
    EXPECT_TRUE(qvSysWindowRelativeMouse(h));
    qv_sys_test::PushWindowEvent(h, qv_sys_test::WindowEvent::FocusLost);
    PumpIdle();
    EXPECT_FALSE(qvSysWindowRelativeMouse(h));
    PushMouseButton(h, 27, 22, QV_SYS_BUTTON_RIGHT, false);
    PumpIdle();
}

// The drawing surface answers its size in pixels; without a window there is none.
TEST_F(WindowTest, DrawableSizeAndAspect) {
    int w = 0, h = 0;
    EXPECT_FALSE(qvSysWindowDrawableSize(nullptr, w, h));
    QvWin32Window sized;
    sized.m_dwCreateFlags = QV_SYS_WINDOW_HIDDEN;
    ASSERT_TRUE(sized.Create("drawable", 0, 0, 200, 100));
    ASSERT_TRUE(sized.GetDrawableSize(w, h));
    // At least, not equal: on a high-density display the drawing surface can have more pixels than
    // the window's own units.
    EXPECT_GE(w, 200);
    EXPECT_GE(h, 100);
    float aspect = 0.0f;
    ASSERT_TRUE(sized.GetDrawableAspect(aspect));
    EXPECT_FLOAT_EQ(aspect, float(w) / float(h));
}

TEST_F(WindowTest, UntrackedMovesRaiseNothingAndKeepTheLastPosition) {
    window->m_bTrackMouseMove = false;
    QvSysWindow* h = window->GetHandle();
    // The press sets the last position to 5,5; a held button does not make an untracked move
    // count.
    PushMouseButton(h, 5, 5, QV_SYS_BUTTON_LEFT, true);
    PushMouseMotion(h, 50, 60, QV_SYS_BUTTON_LEFT);
    PumpIdle();
    EXPECT_EQ(rec.log, "ldown5,5 tick tick ");
    EXPECT_EQ(window->m_iLastX, 5);
    EXPECT_EQ(window->m_iLastY, 5);
}

// ---- Size ---------------------------------------------------------------------------

TEST_F(WindowTest, OneSizeEventAfterABurstAndOnlyWhenTheSizeChanged) {
    QvSysWindow* h = window->GetHandle();
    PushWindowEvent(h, WindowEvent::Resized, 700, 500);
    PushWindowEvent(h, WindowEvent::Resized, 720, 510);
    PushWindowEvent(h, WindowEvent::Resized, 800, 600);
    PumpIdle();
    // Three resizes give one event with the last size, raised before the first tick.
    EXPECT_EQ(rec.log, "size800x600 tick tick ");
    EXPECT_EQ(window->m_rcClient.Width(), 800);
    rec.log.clear();
    PushWindowEvent(h, WindowEvent::Resized, 800, 600);   // a move: same client size
    PumpIdle();
    EXPECT_EQ(rec.log, "tick tick ");
}

// ---- Window list --------------------------------------------------------------------

TEST(QvWindowList, LinkedInOrderAndUnlinkedOnDelete) {
    auto* a = new QvWin32Window;
    auto* b = new QvWin32Window;
    auto* c = new QvWin32Window;
    // Building a window does not link it, so the list is still empty after three.
    EXPECT_EQ(QvWindow::GetFirstWindow(), nullptr);
    a->LinkWindow();
    b->LinkWindow();
    c->LinkWindow();
    b->LinkWindow();   // twice: no change
    EXPECT_EQ(QvWindow::GetFirstWindow(), a);
    EXPECT_EQ(a->GetNextWindow(), b);
    EXPECT_EQ(b->GetNextWindow(), c);
    delete b;   // the middle
    EXPECT_EQ(a->GetNextWindow(), c);
    delete a;   // the head
    EXPECT_EQ(QvWindow::GetFirstWindow(), c);
    // c is now both head and tail, so d has to be appended behind it; this shows that the end of
    // the list survived both deletions.
    auto* d = new QvWin32Window;
    d->LinkWindow();   // after the last one left
    EXPECT_EQ(c->GetNextWindow(), d);
    delete c;
    delete d;
    EXPECT_EQ(QvWindow::GetFirstWindow(), nullptr);
}
