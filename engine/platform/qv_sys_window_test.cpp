/*
 * Runs the window functions on a hidden SDL window and checks the records that polling hands out.
 * The event tests push input through the qv_sys_test helpers, empty the queue with Drain and
 * compare kind, order and payload of what comes out. The key table is checked without a window.
 * Where the first window cannot be created a test skips instead of failing, so the suite also runs
 * on machines without a video driver.
 */
#include "qv_sys_window.h"

#include <gtest/gtest.h>

TEST(QvSysWindow, CreatesWithItsClientSizeAndRefusesBadSizes) {
    // A bad size gives null, and so does a missing video driver, so these two checks hold on every
    // machine and can stand before the skip below.
    EXPECT_EQ(qvSysWindowCreate("bad", 0, 10, 0), nullptr);
    EXPECT_EQ(qvSysWindowCreate("bad", 10, -1, 0), nullptr);
    int w = 0, h = 0;
    // Null is accepted in place of a window: the size query answers false, the native handle is
    // null and destroy just returns.
    EXPECT_FALSE(qvSysWindowClientSize(nullptr, w, h));
    EXPECT_EQ(qvSysWindowNative(nullptr), nullptr);
    qvSysWindowDestroy(nullptr);
    QvSysWindow* window = qvSysWindowCreate("test", 32, 24, QV_SYS_WINDOW_HIDDEN);
    if (!window) GTEST_SKIP() << "no video driver here";
    ASSERT_TRUE(qvSysWindowClientSize(window, w, h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_NE(qvSysWindowNative(window), nullptr);
    qvSysWindowDestroy(window);
}

// ---- Event side --------------------------------------------------------------

#include <string>
#include <vector>

namespace {

// One hidden window for each test, with its queue emptied before the body runs, so that a test
// counts just the records of what it pushed.
struct WindowEvents : ::testing::Test {
    QvSysWindow* window = nullptr;
    void SetUp() override {
        window = qvSysWindowCreate("events", 64, 48, QV_SYS_WINDOW_HIDDEN);
        // A skip in SetUp keeps the body from running, but googletest still calls TearDown, which
        // then hands null to the destroy function.
        if (!window) GTEST_SKIP() << "no video driver here";
        QvSysEvent e;
        while (qvSysWindowPollEvent(window, e)) {}   // whatever creation queued
    }
    void TearDown() override { qvSysWindowDestroy(window); }
    // Polls until nothing is left. A size change that was held back comes out in the same loop,
    // behind the other records.
    std::vector<QvSysEvent> Drain() {
        std::vector<QvSysEvent> out;
        QvSysEvent e;
        while (qvSysWindowPollEvent(window, e)) out.push_back(e);
        return out;
    }
};

}  // namespace

TEST(QvSysWindowKeys, ScancodeTableByPosition) {
    using namespace qv_sys_test;
    // Letters and digits map to their ASCII codes. The digit scancodes run 1 to 9 and then 0, so
    // SC_1 + 9 is '0'. The last row holds scancodes without a key, below and beyond the table,
    // which must give 0.
    const struct { int scancode; uint8_t vk; } cases[] = {
        {SC_A, 'A'},        {SC_A + 25, 'Z'},  {SC_1, '1'},        {SC_1 + 9, '0'},   {SC_F1, 0x70},
        {SC_F12, 0x7B},     {SC_LEFT, 0x25},   {SC_UP, 0x26},      {SC_RIGHT, 0x27},  {SC_DOWN, 0x28},
        {SC_GRAVE, 0xC0},   {SC_RETURN, 0x0D}, {SC_ESCAPE, 0x1B},  {SC_BACKSPACE, 8}, {SC_TAB, 9},
        {SC_DELETE, 0x2E},  {SC_HOME, 0x24},   {SC_KP_1, 0x61},    {SC_LALT, 0x12},   {SC_LCTRL, 0x11},
        {0, 0},             {-1, 0},           {100000, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(qvSysKeyFromScancode(c.scancode), c.vk) << c.scancode;
}

TEST_F(WindowEvents, KeysAndSynthesisedControlCharacters) {
    using namespace qv_sys_test;
    PushKey(window, SC_A, true);
    PushKey(window, SC_A, false);
    PushKey(window, SC_BACKSPACE, true);
    PushKey(window, SC_RETURN, true);
    PushKey(window, SC_TAB, true);
    PushKey(window, SC_ESCAPE, true);
    PushKey(window, SC_A + 2, true, /*ctrl=*/true);   // Ctrl+C
    PushKey(window, 0x1FF, true);                     // no virtual key: dropped
    const auto events = Drain();
    std::string seen;
    for (const auto& e : events) {
        if (e.kind == QvSysEventKind::KeyDown) seen += "d" + std::to_string(e.key) + " ";
        if (e.kind == QvSysEventKind::KeyUp) seen += "u" + std::to_string(e.key) + " ";
        if (e.kind == QvSysEventKind::Char) seen += "c" + std::to_string(e.ch) + " ";
    }
    // Backspace, Return, Tab and Escape give a Char right behind their KeyDown. The plain A gives
    // none, since its character would come as text input. Ctrl+C gives key 67 and character 67 -
    // 64 = 3.
    EXPECT_EQ(seen, "d65 u65 d8 c8 d13 c13 d9 c9 d27 c27 d67 c3 ");
}

TEST_F(WindowEvents, TextInputBecomesGbkBytesInOrder) {
    qv_sys_test::PushText(window, "a\xE4\xBD\xA0");   // 'a' and U+4F60, GBK C4 E3
    const auto events = Drain();
    // Four UTF-8 bytes become three records: one for the ASCII letter and one for each GBK byte,
    // lead byte first.
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events) EXPECT_EQ(e.kind, QvSysEventKind::Char);
    EXPECT_EQ(events[0].ch, 'a');
    EXPECT_EQ(events[1].ch, 0xC4);
    EXPECT_EQ(events[2].ch, 0xE3);
}

// Each mode over the same typed input: a letter's key, its text, and an
// input-method composition. A password box (Plain) takes the text but shows
// no composition; keys only (Off) give no text; leaving Composed ends the
// composition shown.
TEST_F(WindowEvents, TextInputModesLetThroughWhatTheyPromise) {
    using namespace qv_sys_test;
    struct Case {
        QvSysTextInput mode;
        const char* seen;
    };
    // The rows run in order on one window, so each starts in the mode the row before left behind.
    // The Off row shows no "e[]" because Plain had no composition to end; moving rows changes what
    // they must expect.
    const Case cases[] = {
        {QvSysTextInput::Composed, "d65 cx e[ni] "},
        {QvSysTextInput::Plain, "e[] d65 cx "},   // the switch from Composed ends the composition
        {QvSysTextInput::Off, "d65 "},
        {QvSysTextInput::Plain, "d65 cx "},
        {QvSysTextInput::Composed, "d65 cx e[ni] "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        qvSysWindowSetTextInput(window, c.mode);
        EXPECT_EQ(qvSysWindowTextInput(window), c.mode);
        PushKey(window, SC_A, true);
        PushText(window, "x");
        PushEditing(window, "ni", 2);
        std::string seen;
        // Draining in every round leaves the queue empty for the next row. The record that ends a
        // composition is queued by the mode switch, so it stands before that row's key.
        for (const auto& e : Drain()) {
            if (e.kind == QvSysEventKind::KeyDown) seen += "d" + std::to_string(e.key) + " ";
            if (e.kind == QvSysEventKind::Char) seen += std::string("c") + char(e.ch) + " ";
            if (e.kind == QvSysEventKind::Editing) seen += std::string("e[") + e.text + "] ";
        }
        EXPECT_EQ(seen, c.seen);
    }
    EXPECT_EQ(qvSysWindowTextInput(nullptr), QvSysTextInput::Off);
    qvSysWindowSetTextInput(nullptr, QvSysTextInput::Composed);   // nothing, no crash
}

TEST_F(WindowEvents, MouseButtonsMovesAndWheel) {
    using namespace qv_sys_test;
    PushMouseButton(window, 3, 4, QV_SYS_BUTTON_LEFT, true);
    PushMouseMotion(window, 5, 6, QV_SYS_BUTTON_LEFT | QV_SYS_BUTTON_RIGHT);
    PushMouseButton(window, 5, 6, QV_SYS_BUTTON_LEFT, false);
    PushWheel(window, -2, 10, 11);
    const auto events = Drain();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, QvSysEventKind::ButtonDown);
    EXPECT_EQ(events[0].buttons, QV_SYS_BUTTON_LEFT);
    EXPECT_EQ(events[1].kind, QvSysEventKind::MouseMove);
    // A move reports the buttons named by the motion event itself, here also the right one, which
    // no button event pressed.
    EXPECT_EQ(events[1].buttons, QV_SYS_BUTTON_LEFT | QV_SYS_BUTTON_RIGHT);
    EXPECT_EQ(events[2].kind, QvSysEventKind::ButtonUp);
    // The record's own button state follows button events alone, so releasing the left button
    // leaves 0 although the motion named the right one.
    EXPECT_EQ(events[2].buttons, 0u);
    EXPECT_EQ(events[3].kind, QvSysEventKind::Wheel);
    // One wheel notch counts 120, so -2 notches give -240.
    EXPECT_EQ(events[3].delta, -240);
    EXPECT_EQ(events[3].x, 10);
    EXPECT_EQ(events[3].y, 11);
}

TEST_F(WindowEvents, SizeBurstEndsInOneRecordWithTheLastSize) {
    using namespace qv_sys_test;
    PushWindowEvent(window, WindowEvent::Resized, 100, 80);
    PushWindowEvent(window, WindowEvent::Resized, 120, 90);
    PushWindowEvent(window, WindowEvent::Minimised);
    PushWindowEvent(window, WindowEvent::Resized, 300, 200);
    PushWindowEvent(window, WindowEvent::Close);
    PushQuit();
    const auto events = Drain();
    // Six events give four records: the three sizes fold into one SizeEnd behind everything else,
    // and the quit request arrives as a second Close.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, QvSysEventKind::Minimise);
    EXPECT_EQ(events[1].kind, QvSysEventKind::Close);
    EXPECT_EQ(events[2].kind, QvSysEventKind::Close);
    EXPECT_EQ(events[3].kind, QvSysEventKind::SizeEnd);
    EXPECT_EQ(events[3].width, 300);
    EXPECT_EQ(events[3].height, 200);
}

TEST_F(WindowEvents, DisplayLossComesFirstAndOnceForEachWindow) {
    using namespace qv_sys_test;
    PushWindowEvent(window, WindowEvent::Close);
    SetDisplayLost(true);
    const auto events = Drain();
    QvSysWindow* second = qvSysWindowCreate("second", 16, 16, QV_SYS_WINDOW_HIDDEN);
    QvSysEvent e;
    const bool secondHears = second && qvSysWindowPollEvent(second, e) && e.kind == QvSysEventKind::DisplayLost;
    // Only a repeated DisplayLost counts against this; another record, or none, is fine.
    const bool secondOnce = second && !(qvSysWindowPollEvent(second, e) && e.kind == QvSysEventKind::DisplayLost);
    // The flag is shared by all windows, so it is reset before the first ASSERT, which could leave
    // the test early. That is why the answers above are kept in bools.
    SetDisplayLost(false);
    qvSysWindowDestroy(second);   // after: a lost display keeps the video system up
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, QvSysEventKind::DisplayLost);   // before what was already queued
    EXPECT_EQ(events[1].kind, QvSysEventKind::Close);
    EXPECT_TRUE(Drain().empty());   // told once
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(secondHears);
    EXPECT_TRUE(secondOnce);
}

#include <SDL.h>

TEST(QvSysWindow, NegativeXCentresByOuterSizeOtherwiseTheClientOriginIsPlaced) {
    QvSysWindow* window = qvSysWindowCreateAt("centred", -1, -1, 300, 200, QV_SYS_WINDOW_HIDDEN);
    if (!window) GTEST_SKIP() << "no video driver here";
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0);
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(qvSysWindowOuterRect(window, left, top, right, bottom));
    // The outer rectangle, frame included, is centred with whole-number halves: 300 wide on a 1920
    // wide display starts at 810.
    EXPECT_EQ(left, (mode.w - (right - left)) / 2);
    EXPECT_EQ(top, (mode.h - (bottom - top)) / 2);
    int w = 0, h = 0;
    ASSERT_TRUE(qvSysWindowClientSize(window, w, h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    qvSysWindowDestroy(window);

    window = qvSysWindowCreateAt("placed", 40, 30, 100, 100, QV_SYS_WINDOW_HIDDEN);
    // The first window proved that a driver is there, so a null here is a failure and not a reason
    // to skip.
    ASSERT_NE(window, nullptr);
    int x = 0, y = 0;
    SDL_GetWindowPosition(static_cast<SDL_Window*>(qvSysWindowNative(window)), &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
    qvSysWindowDestroy(window);
}
