#pragma once
// The math library's lookup tables: the sixteen-direction tables that turn a
// ground direction into a compass index and back, and the start-up hook that
// fills the reciprocal-square-root table. Process-wide, filled once and then
// only read; main thread only.
#include "qvm_vertex.h"

#include <cstdint>

namespace qv_base {

// Direction i stands for i x 22.5 degrees from +Y towards +X: its unit vector
// is (qvmDirectionSin[i], qvmDirectionCos[i], 0). Threshold k is the cosine of
// the boundary 11.25 + k x 22.5 degrees away from an axis.
extern bool qvmDirectionReady;
extern float qvmDirectionThresholds[4];
extern float qvmDirectionCos[16];
extern float qvmDirectionSin[16];

// Fills the direction tables (angles advanced by repeated float addition, as
// the packets' direction indices were always computed); running it again
// writes the same values. Users call it while qvmDirectionReady is false.
void qvmInitDirectionTables();

// Called once by the engine base's start-up before the host facts are read:
// fills the reciprocal-square-root table used by fast normalisation.
void qvMathInit();

}  // namespace qv_base
