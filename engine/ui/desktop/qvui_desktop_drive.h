#pragma once
// Driving the desktop without a person: click a widget by its dotted path,
// type text and press keys through the same entry points real input takes
// (the console command "uidrive" and the Lua functions UiClick, UiType and
// UiKey call these), and the translation of the platform's input records
// into those entry points. Main thread only.
#include <cstdint>

struct QvSysEvent;

namespace ui {

class QvUiDesktop;

// Moves the mouse to the centre of the visible widget at `path`, presses and
// releases `button` (1 left, 2 right, 4 middle). False when there is no
// such visible widget.
bool UiDriveClick(QvUiDesktop& desktop, const char* path, int32_t button);
// Each byte of the GBK text as one character input.
bool UiDriveType(QvUiDesktop& desktop, const char* text);
// Key down and key up of the virtual-key code; Backspace, Tab, Enter and
// Escape bring their control character between them, as the platform's do.
bool UiDriveKey(QvUiDesktop& desktop, int32_t key);

// Routes one platform input record; true when the user interface consumed it.
// Records that are not input answer false.
bool UiRouteSysEvent(QvUiDesktop& desktop, const QvSysEvent& event);

}  // namespace ui
