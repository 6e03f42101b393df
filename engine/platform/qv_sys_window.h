#pragma once
// The least window the graphics device needs: an SDL window of a given client
// size, optionally able to take an OpenGL context. The handle is opaque; only
// engine/platform looks inside. Main thread only.
#include <cstdint>
#include <string>

struct QvSysWindow;

constexpr uint32_t QV_SYS_WINDOW_OPENGL = 1;       // the window can take a GL context
constexpr uint32_t QV_SYS_WINDOW_HIDDEN = 2;       // created hidden

// Title is UTF-8. Returns null (and writes the reason to stderr) when the
// video system or the window cannot be made.
QvSysWindow* qvSysWindowCreate(const char* title, int clientWidth, int clientHeight, uint32_t flags);
void qvSysWindowDestroy(QvSysWindow* window);
// Current client size in pixels; false for a null window.
bool qvSysWindowClientSize(const QvSysWindow* window, int& width, int& height);
void qvSysWindowSetFullscreen(QvSysWindow* window, bool fullscreen);
// The underlying SDL_Window*, for engine/platform sources only.
void* qvSysWindowNative(QvSysWindow* window);

// Creation at a position: x < 0 centres the window on the current display by
// its outer size (client plus borders); otherwise x, y place the window's
// client origin. Title is UTF-8.
QvSysWindow* qvSysWindowCreateAt(const char* title, int x, int y, int clientWidth, int clientHeight,
                                 uint32_t flags);
// The title as the system holds it (UTF-8); "" for a null window.
const char* qvSysWindowTitle(const QvSysWindow* window);
// Outer (window) rectangle in screen coordinates: client plus borders.
bool qvSysWindowOuterRect(const QvSysWindow* window, int& left, int& top, int& right, int& bottom);

// ---- The event side -----------------------------------------------------------
// Platform events in the engine's own records. Keys are Windows virtual-key
// codes (low byte); characters are engine code-page (GBK) bytes, one event each.
enum class QvSysEventKind : uint8_t {
    None,
    KeyDown,       // key
    KeyUp,         // key
    Char,          // ch: one GBK byte
    MouseMove,     // x, y, buttons, dx, dy (the motion itself, also in relative mode)
    ButtonDown,    // x, y, button (QV_SYS_BUTTON_*), buttons
    ButtonUp,      // x, y, button, buttons
    Wheel,         // x, y (client), delta (120 per notch)
    Minimise,      // minimised
    Restore,       // restored from minimised (active true)
    FocusGained,
    FocusLost,
    Shown,
    Hidden,
    SizeEnd,       // width, height: the client size after a burst of size changes
    Close,         // the close command (window close button or quit request)
    Editing,       // text: input-method composition (GBK), x: cursor in characters
    Paste,         // Ctrl+V or Shift+Insert: the clipboard's text is to be pasted
    DisplayLost,   // the display went away (the X server ended): nothing can be shown any more
};

constexpr uint32_t QV_SYS_BUTTON_LEFT = 1;
constexpr uint32_t QV_SYS_BUTTON_MIDDLE = 2;
constexpr uint32_t QV_SYS_BUTTON_RIGHT = 4;

struct QvSysEvent {
    QvSysEventKind kind = QvSysEventKind::None;
    uint8_t key = 0;          // virtual-key code
    uint8_t ch = 0;           // one GBK byte
    bool active = false;
    uint32_t button = 0;      // the button that changed
    uint32_t buttons = 0;     // buttons held after the event (QV_SYS_BUTTON_* bits)
    int32_t x = 0, y = 0;
    int32_t dx = 0, dy = 0;   // MouseMove: the motion since the last one
    int32_t delta = 0;
    int32_t width = 0, height = 0;
    char text[32] = {};       // Editing: GBK bytes, terminated
};

// Removes one platform event for this window and fills out; false when none is
// waiting. One SDL event may become several records (a two-byte character,
// a synthesised control character): they are handed out one per call.
// A burst of size changes yields one SizeEnd once nothing else is waiting.
// The SDL queue is shared: events of other windows are dropped (one game
// window per process).
bool qvSysWindowPollEvent(QvSysWindow* window, QvSysEvent& out);
// True when a platform event is waiting (nothing removed).
bool qvSysWindowEventWaiting(QvSysWindow* window);
// The virtual-key code of an SDL scancode, 0 when it has none.
uint8_t qvSysKeyFromScancode(int scancode);
// Whether the key is held now, by virtual-key code (for the key table).
bool qvSysKeyHeld(uint8_t virtualKey);
// Takes / releases the mouse capture (the window keeps the pointer while dragging).
void qvSysWindowCaptureMouse(QvSysWindow* window, bool capture);
// Relative mouse mode: the cursor is hidden and stays where it is, motion
// arrives as dx, dy without bound (a camera drag never reaches the screen's
// edge). False when the platform has no such mode (the caller keeps absolute
// positions); switching off always succeeds.
bool qvSysWindowSetRelativeMouse(QvSysWindow* window, bool on);
bool qvSysWindowRelativeMouse(const QvSysWindow* window);
// The size in pixels of the window's drawing surface (larger than the client
// size on high-density screens); false without a window or while it has no
// area (minimised: height 0).
bool qvSysWindowDrawableSize(const QvSysWindow* window, int& width, int& height);
// What typed keys give besides the keys themselves: nothing (Off: keys only,
// for a game's hot keys; Return, Backspace, Tab, Esc and Ctrl+letter still give
// their control characters), the characters the keyboard layout makes with no
// input-method composition (Plain: a password or number box), or characters
// through the input method with its compositions (Composed: Chinese text).
// Leaving Composed ends a composition in progress (an empty Editing record).
enum class QvSysTextInput : uint8_t { Off, Plain, Composed };
void qvSysWindowSetTextInput(QvSysWindow* window, QvSysTextInput mode);
QvSysTextInput qvSysWindowTextInput(const QvSysWindow* window);
// The clipboard's text in the engine code page (characters it cannot hold are
// dropped); false when the clipboard holds no text.
bool qvSysWindowClipboardText(QvSysWindow* window, std::string& gbk);
// The window's icon from 32-bit R, G, B, A pixels, top row first; false for a
// null window, a bad size or when the system refuses.
bool qvSysWindowSetIcon(QvSysWindow* window, const uint8_t* rgba, int width, int height);
// Whether the window holds an icon set through qvSysWindowSetIcon.
bool qvSysWindowHasIcon(const QvSysWindow* window);

// ---- Test injection (dummy video driver) ---------------------------------------
// Pushes SDL events as the system would deliver them, for tests of the layers above.
namespace qv_sys_test {
void PushKey(QvSysWindow* window, int scancode, bool down, bool ctrl = false);
void PushText(QvSysWindow* window, const char* utf8);
void PushMouseMotion(QvSysWindow* window, int x, int y, uint32_t buttons);
// A motion with its own deltas, as relative mode delivers it.
void PushMouseMotionRel(QvSysWindow* window, int x, int y, int dx, int dy, uint32_t buttons);
void PushMouseButton(QvSysWindow* window, int x, int y, uint32_t button, bool down);
void PushWheel(QvSysWindow* window, int notches, int mouseX, int mouseY);
enum class WindowEvent { Minimised, Restored, FocusGained, FocusLost, Resized, Close, Shown };
void PushWindowEvent(QvSysWindow* window, WindowEvent which, int w = 0, int h = 0);
void PushQuit();
void PushKeyMod(QvSysWindow* window, int scancode, bool down, bool ctrl, bool shift);
// An input-method composition in progress (UTF-8), cursor at start.
void PushEditing(QvSysWindow* window, const char* utf8, int start);
void SetClipboard(const char* utf8);
// Marks the display as gone (true), as a broken X connection does, or back.
void SetDisplayLost(bool lost);
// Scancode numbers the tests use (the SDL values).
constexpr int SC_A = 4, SC_1 = 30, SC_RETURN = 40, SC_ESCAPE = 41, SC_BACKSPACE = 42, SC_TAB = 43,
              SC_GRAVE = 53, SC_F1 = 58, SC_F12 = 69, SC_RIGHT = 79, SC_LEFT = 80, SC_DOWN = 81, SC_UP = 82,
              SC_LALT = 226, SC_LCTRL = 224, SC_DELETE = 76, SC_HOME = 74, SC_KP_1 = 89,
              SC_V = 25, SC_INSERT = 73, SC_LSHIFT = 225;
}  // namespace qv_sys_test

// Sets the window's title (UTF-8); nothing for a null window.
void qvSysWindowSetTitle(QvSysWindow* window, const char* utf8);
