/*
 * Turns input from two sources into calls on a desktop's input handlers: platform events, mapped
 * one at a time, and clicks, typing and key presses made by code. A driven click first checks that
 * the pointer would land on the widget, so a covered or hidden one is refused. The button handlers
 * take no position, so both routes move the mouse before pressing or releasing.
 */
#include "qvui_desktop_drive.h"

#include "qv_sys_window.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"

namespace ui {

namespace {

// Gives 0 for a button the desktop has no constant for; callers then drop the event.
int32_t UiButton(uint32_t sysButton) {
    switch (sysButton) {
        case QV_SYS_BUTTON_LEFT: return QvUiDesktop::BUTTON_LEFT;
        case QV_SYS_BUTTON_RIGHT: return QvUiDesktop::BUTTON_RIGHT;
        case QV_SYS_BUTTON_MIDDLE: return QvUiDesktop::BUTTON_MIDDLE;
        default: return 0;
    }
}

// A widget counts as within itself, since the walk up the parents starts at `inner`.
bool IsWithin(const QvUiWidget* inner, const QvUiWidget* outer) {
    for (const QvUiWidget* w = inner; w; w = w->GetParent())
        if (w == outer) return true;
    return false;
}

}  // namespace

// Really moves the desktop's mouse to the point. `reached` gets the path of whatever was hit, even
// when the answer is false, and stays empty when nothing was.
bool UiDriveReaches(QvUiDesktop& desktop, QvUiWidget* widget, int32_t x, int32_t y, std::string* reached) {
    if (reached) reached->clear();
    if (!widget || !widget->IsVisible()) return false;
    // Off the screen nothing shows and no pointer goes, whatever the widget
    // tree would answer for the point.
    const SUiRect screen = desktop.GetViewport();
    if (screen.right <= screen.left || screen.bottom <= screen.top || !screen.Contains({x, y})) return false;
    (void)desktop.OnMouseMove(x, y);
    QvUiWidget* hit = nullptr;
    (void)desktop.HitTestPick(&hit, nullptr, Flag::MouseEvent, nullptr, nullptr);
    // A widget that takes no mouse events itself also counts as reached when the hit is one of its
    // ancestors.
    const bool lands = hit && (IsWithin(hit, widget) || (!widget->TestFlag(Flag::MouseEvent, true) && IsWithin(widget, hit)));
    if (hit && reached) *reached = hit->GetPath();
    // The hit test handed over one reference, given back only after the last use of `hit`.
    if (hit) hit->Release();
    return lands;
}

bool UiDriveClick(QvUiDesktop& desktop, const char* path, int32_t button) {
    // This overload lends the widget, so there is nothing to release.
    QvUiWidget* widget = desktop.FindWidget(path);
    if (!widget || !widget->IsVisible()) return false;
    const SUiRect rect = widget->GetRect();
    // Aims at the centre: left 100 and right 151 give x = 125.
    if (!UiDriveReaches(desktop, widget, rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2))
        return false;
    (void)desktop.OnMouseDown(button);
    (void)desktop.OnMouseUp(button);
    return true;
}

bool UiDriveType(QvUiDesktop& desktop, const char* text) {
    if (!text) return false;
    // Goes byte by byte, so a multi-byte character takes several calls.
    for (const char* p = text; *p; ++p) (void)desktop.OnChar(uint8_t(*p));
    return true;
}

bool UiDriveKey(QvUiDesktop& desktop, int32_t key) {
    (void)desktop.OnKeyDown(key);
    // The platform makes the control characters of these keys, as a real
    // key press brings them (Enter submits an input box by its character).
    if (key == 8 || key == 9 || key == 13 || key == 27) (void)desktop.OnChar(uint8_t(key));
    (void)desktop.OnKeyUp(key);
    return true;
}

bool UiRouteSysEvent(QvUiDesktop& desktop, const QvSysEvent& event) {
    switch (event.kind) {
        case QvSysEventKind::KeyDown: return desktop.OnKeyDown(event.key);
        case QvSysEventKind::KeyUp: return desktop.OnKeyUp(event.key);
        case QvSysEventKind::Char: return desktop.OnChar(event.ch);
        case QvSysEventKind::MouseMove: return desktop.OnMouseMove(event.x, event.y);
        case QvSysEventKind::ButtonDown: {
            const int32_t button = UiButton(event.button);
            // Leaves before the mouse is moved.
            if (button == 0) return false;
            (void)desktop.OnMouseMove(event.x, event.y);
            return desktop.OnMouseDown(button);
        }
        case QvSysEventKind::ButtonUp: {
            const int32_t button = UiButton(event.button);
            if (button == 0) return false;
            (void)desktop.OnMouseMove(event.x, event.y);
            return desktop.OnMouseUp(button);
        }
        case QvSysEventKind::Wheel: return desktop.OnMouseWheel(event.delta, event.x, event.y);
        default: return false;
    }
}

}  // namespace ui
