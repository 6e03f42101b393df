#pragma once
// The widget classes of this library (form, label, tab control, model view)
// reach the widget factory through the class registry by name.
// UiLinkWidgets keeps their class records in a static link: whoever starts
// the user interface calls it once before the object system starts.

namespace ui {

// The number of classes it keeps linked.
int UiLinkWidgets();

}  // namespace ui
