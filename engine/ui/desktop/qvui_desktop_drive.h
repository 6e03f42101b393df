#pragma once
// Driving the desktop without a person: click a widget by its dotted path,
// type text and press keys through the same entry points real input takes
// (the console command "uidrive" and the Lua functions UiClick, UiType and
// UiKey call these), and the translation of the platform's input records
// into those entry points. Main thread only.
#include <cstdint>
#include <string>

struct QvSysEvent;

namespace ui {

class QvUiDesktop;

class QvUiWidget;

// Moves the mouse to the centre of the visible widget at `path`, presses and
// releases `button` (1 left, 2 right, 4 middle). False, with nothing pressed,
// when there is no such visible widget or a player could not click it there
// (another window covers it, it lies outside what its parent shows, or off
// the screen).
bool UiDriveClick(QvUiDesktop& desktop, const char* path, int32_t button);
// Moves the mouse to (x, y) and answers whether a press there lands on the
// widget as a player's would: the point is on the screen and the desktop's
// hit test finds the widget, one of its children, or, for a widget that
// takes no mouse (a label on a form), the ancestor that takes the press for
// it. `reached`, when given, gets the path of the widget a press there
// lands on (empty off the screen or over nothing), to say what covers it.
bool UiDriveReaches(QvUiDesktop& desktop, QvUiWidget* widget, int32_t x, int32_t y, std::string* reached = nullptr);
// Each byte of the GBK text as one character input.
bool UiDriveType(QvUiDesktop& desktop, const char* text);
// Key down and key up of the virtual-key code; Backspace, Tab, Enter and
// Escape bring their control character between them, as the platform's do.
bool UiDriveKey(QvUiDesktop& desktop, int32_t key);

// Routes one platform input record; true when the user interface consumed it.
// Records that are not input answer false.
bool UiRouteSysEvent(QvUiDesktop& desktop, const QvSysEvent& event);

}  // namespace ui
