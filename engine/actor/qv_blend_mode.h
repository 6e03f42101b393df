#pragma once
// The blend modes that material and effect instances share: 0 opaque, 1
// alpha test, 2 alpha blend, 3 additive, 4 subtractive, 5 multiply, 6 double
// multiply. qvApplyBlendMode sets a mode into the caller's render state and
// the device before the device takes that state; qvRestoreBlendMode undoes
// it after drawing. The remembered fog switch and colour are process-wide,
// one slot each. Main thread only.
#include "qvg_device.h"

#include <cstdint>

namespace qv_base {

void qvApplyBlendMode(int32_t mode, qv_graph::QvgRenderState& renderState, qv_graph::QvgDevice* device,
                      float alphaScale);
void qvRestoreBlendMode(int32_t mode, qv_graph::QvgRenderState& renderState, qv_graph::QvgDevice* device);
// Remembers the fog switch and colour and turns the fog colour black (what
// additive drawing must add under fog).
void qvFogToBlack(qv_graph::QvgDevice* device);
// Puts back the fog switch and colour remembered last.
void qvRestoreFog(qv_graph::QvgDevice* device);

}  // namespace qv_base
