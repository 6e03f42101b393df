#pragma once
// The widget classes of this library (buttons, check buttons, scroll bars,
// slider, list box, popup menu, combo box, tree) reach the widget factory
// through the class registry by name. UiLinkControls keeps their class
// records in a static link: whoever starts the user interface calls it once
// before the object system starts, so that the factory finds them.
#include "qvui_base.h"

namespace ui {

// The number of classes it keeps linked.
int UiLinkControls();

// The keyboard state that widgets consult (Control held while pressing a line
// of a multi-select list box). The desktop implements it; a widget finds it
// by asking its desktop for this interface.
class IUiKeyState {
public:
    virtual ~IUiKeyState() = default;
    // Whether the virtual key is held now.
    virtual bool IsKeyDown(int32_t virtualKey) const = 0;
};

inline constexpr int32_t UI_VK_CONTROL = 0x11;

// Taking a widget out of the desktop's "TopRenderWidgets" again (a combo
// box's drop list when it closes). The desktop implements it; a widget finds
// it by asking its desktop for this interface, and without it the closed
// list only stays hidden there.
class IUiTopRenderList {
public:
    virtual ~IUiTopRenderList() = default;
    virtual void RemoveTopRenderWidget(int32_t id) = 0;
};

}  // namespace ui
