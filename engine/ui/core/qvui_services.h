#pragma once
// What widgets need of the user interface around them: the desktop (focus,
// capture, highlight, hints, modal and top-drawn lists, the viewport, widget
// lookup by path, its global events), the widget factory, the render device,
// the text drawer and the image factory. The desktop owns these and hands
// one SUiServices to the factory, which gives it to every widget it creates;
// a test builds its own. Main thread only.
#include "qvui_rect.h"

#include <cstdint>

namespace ui {

class IUiImageFactory;
class IUiRenderDevice;
class IUiTextDrawer;
class QvUiEvent;
class QvUiWidget;
class QvUiWidgetFactory;

// The keyboard state widgets consult (Shift or Control held while a key or a
// button is pressed). The desktop implements it.
class IUiKeyState {
public:
    virtual ~IUiKeyState() = default;
    // Whether the key (a virtual-key code) is held now.
    virtual bool IsKeyDown(int32_t virtualKey) const = 0;
};

inline constexpr int32_t UI_VK_SHIFT = 0x10;
inline constexpr int32_t UI_VK_CONTROL = 0x11;

// The desktop as widgets see it. Widget pointers answered are borrowed.
class IUiDesktop {
public:
    virtual ~IUiDesktop() = default;

    virtual QvUiWidget* GetFocusWidget() const = 0;
    // Moves the focus (fires the focus events); null clears it.
    virtual void SetFocusWidget(QvUiWidget* widget) = 0;
    // A movable window that has just opened: it comes to the front of the
    // drawing order and takes the focus, unless the focus already lies in it.
    virtual void BringToFront(QvUiWidget* window) = 0;
    virtual QvUiWidget* GetCaptureWidget() const = 0;
    virtual QvUiWidget* GetHighlightWidget() const = 0;
    virtual QvUiWidget* GetKeyInputWidget() const = 0;
    // The widget being dragged, and whether the desktop is now drawing it at
    // the mouse position.
    virtual QvUiWidget* GetDragWidget() const = 0;
    virtual bool IsDrawingDrag() const = 0;
    // The movement of the mouse in the last mouse-move input.
    virtual SUiPoint GetMouseDelta() const = 0;

    virtual QvUiWidget* GetHintOwner() const = 0;
    virtual void SetHintOwner(QvUiWidget* widget) = 0;
    // Hides the hint widget now shown.
    virtual void HideHint() = 0;
    // "$laySystem.$DefaultHint", or null.
    virtual QvUiWidget* GetDefaultHintWidget() const = 0;
    virtual bool IsAutoHintSize() const = 0;
    virtual bool IsAutoHintPosition() const = 0;

    // The desktop's lists; adding takes a reference.
    virtual void AddTopRenderWidget(QvUiWidget* widget) = 0;
    virtual void AddModalWidget(QvUiWidget* widget) = 0;
    virtual void RemoveModalWidget(int32_t id) = 0;
    virtual void AddGarbage(QvUiWidget* widget) = 0;

    virtual SUiRect GetViewport() const = 0;
    // The widget with this full dotted path, or null.
    virtual QvUiWidget* FindWidget(const char* path) const = 0;
    // Draws debugging frames around every widget.
    virtual bool IsDebug() const = 0;

    // Fired with code 21 when the viewport changes size.
    virtual QvUiEvent& GetDeviceResetEvent() = 0;
    virtual QvUiEvent& GetDragInEvent() = 0;
    virtual QvUiEvent& GetDragBeginEvent() = 0;
    virtual QvUiEvent& GetDragEndEvent() = 0;
};

// Borrowed services; any may be null (a widget then skips what needs it).
struct SUiServices {
    IUiDesktop* m_pDesktop = nullptr;
    QvUiWidgetFactory* m_pFactory = nullptr;
    IUiRenderDevice* m_pDevice = nullptr;
    IUiTextDrawer* m_pText = nullptr;
    IUiImageFactory* m_pImages = nullptr;
};

}  // namespace ui
