#include "qvui_model.h"

namespace ui {

QV_OBJECT_IMPLEMENT_ABSTRACT(IUiModel, IUiObject, 0);
QV_EVENT_MAP_NONE(IUiModel);

}  // namespace ui
