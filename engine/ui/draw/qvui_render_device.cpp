/*
 * Supplies do-nothing defaults for the drawing calls that an implementation may leave out: models
 * and scene-placed quads draw nothing, and GetOpaqueCover answers a default-made rectangle, which
 * claims no cover.
 */
#include "qvui_render_device.h"

namespace ui {

void IUiRenderDevice::DrawModel(IUiModel*, const SUiRect&, const SUiRect*, float) {}
void IUiRenderDevice::DrawImage3D(IUiImage*, const qv_base::QvVector3&, const qv_base::QvVector3&,
                                  const qv_base::QvVector3&, float, float, uint32_t, float) {}
SUiRect IUiRenderDevice::GetOpaqueCover(IUiImage*, const SUiRect&, const SUiRect*, float) { return {}; }
void IUiRenderDevice::DrawQuad3D(const qv_base::QvVector3&, const qv_base::QvVector3&, const qv_base::QvVector3&,
                                 float, float, uint32_t) {}

}  // namespace ui
