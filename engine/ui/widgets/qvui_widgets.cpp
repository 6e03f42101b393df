#include "qvui_widgets.h"

#include "qvui_form.h"
#include "qvui_label.h"
#include "qvui_model_view.h"
#include "qvui_tab_ctrl.h"

namespace ui {

// An object of external linkage: its relocations name each class record, so
// the linker takes their files from the static library. A table local to the
// function was folded by the optimiser into the constant 4, which left the
// label's file out of optimised programs that never name the label.
extern const qv_base::QvClassType* const g_UiWidgetClasses[];
const qv_base::QvClassType* const g_UiWidgetClasses[] = {
    &QvUiForm::s_classType,
    &QvUiLabel::s_classType,
    &QvUiModelView::s_classType,
    &QvUiTabCtrl::s_classType,
};

int UiLinkWidgets() {
    int count = 0;
    for (const qv_base::QvClassType* type : g_UiWidgetClasses) count += type != nullptr ? 1 : 0;
    return count;
}

}  // namespace ui
