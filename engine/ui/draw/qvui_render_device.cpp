#include "qvui_render_device.h"

namespace ui {

void IUiRenderDevice::DrawModel(IUiModel*, const SUiRect&, const SUiRect*, float) {}

}  // namespace ui
