#include "qvui_widgets.h"

#include "qvui_form.h"
#include "qvui_label.h"
#include "qvui_model_view.h"
#include "qvui_tab_ctrl.h"

namespace ui {

int UiLinkWidgets() {
    const qv_base::QvClassType* const classes[] = {
        &QvUiForm::s_classType,
        &QvUiLabel::s_classType,
        &QvUiModelView::s_classType,
        &QvUiTabCtrl::s_classType,
    };
    int count = 0;
    for (const qv_base::QvClassType* type : classes) count += type != nullptr ? 1 : 0;
    return count;
}

}  // namespace ui
