#pragma once
// The widget classes of this library (buttons, check buttons, scroll bars,
// slider, list box, popup menu, combo box, tree) reach the widget factory
// through the class registry by name. UiLinkControls keeps their class
// records in a static link: whoever starts the user interface calls it once
// before the object system starts, so that the factory finds them.
#include "qvui_base.h"
#include "qvui_services.h"

namespace ui {

// The number of classes it keeps linked.
int UiLinkControls();

// The keyboard state (IUiKeyState, qvui_services.h) is what a multi-select
// list box consults for Control; a widget finds it by asking its desktop.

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
