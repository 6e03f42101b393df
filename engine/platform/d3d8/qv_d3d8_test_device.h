#pragma once
// One headless device shared by the tests of this binary (a GL context costs
// over a second under the sanitizers). Null when no GL context can be made.
#include "qv_d3d8_device.h"

namespace qv_test_d3d {
QvD3DDevice* Device();
QvD3D* Factory();
}  // namespace qv_test_d3d
