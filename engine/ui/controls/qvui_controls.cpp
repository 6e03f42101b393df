/*
 * Takes the address of each control's class record, so the linker has to keep the object files
 * that define them, and counts the addresses. The call itself creates and registers nothing.
 */
#include "qvui_controls.h"

#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_listbox.h"
#include "qvui_popupmenu.h"
#include "qvui_scrollbar.h"
#include "qvui_slider.h"
#include "qvui_tree.h"

namespace ui {

int UiLinkControls() {
    const qv_base::QvClassType* const classes[] = {
        &QvUiButton::s_classType,
        &QvUiCheckButton::s_classType,
        &QvUiComboBox::s_classType,
        &QvUiListBox::s_classType,
        &QvUiPopupMenu::s_classType,
        &QvUiScrollBarV::s_classType,
        &QvUiScrollBarH::s_classType,
        &QvUiSliderV::s_classType,
        &QvUiTree::s_classType,
    };
    int count = 0;
    // The address of a static member is not null, so the result is the array's length.
    for (const qv_base::QvClassType* type : classes) count += type != nullptr ? 1 : 0;
    return count;
}

}  // namespace ui
