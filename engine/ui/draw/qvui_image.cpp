#include "qvui_image.h"

namespace ui {

QV_OBJECT_IMPLEMENT_ABSTRACT(IUiImage, IUiObject, 0);
QV_EVENT_MAP_NONE(IUiImage);

void IUiImage::Update(int32_t) {}

IUiImage* IUiImage::GetCurrentImage() { return this; }

}  // namespace ui
