#pragma once
// Helpers shared by the sources of QvFrustum: sign-bit tests (so -0 counts as
// negative, as the extreme-vertex rules require) and frame changes.
#include "qvm_matrix3.h"
#include "qvm_vertex.h"

#include <cmath>

namespace qv_base::qvm_frustum_impl {

constexpr float BIG = 1e30f;

inline bool Neg(float v) { return std::signbit(v); }

// The same vector in the frame whose rows are `frame`.
inline QvVector3 InFrame(const QvMatrix3x3& frame, const QvVector3& v) {
    return {v.Dot(frame[0]), v.Dot(frame[1]), v.Dot(frame[2])};
}

inline QvMatrix3x3 AxesInFrame(const QvMatrix3x3& frame, const QvMatrix3x3& axes) {
    return {InFrame(frame, axes[0]), InFrame(frame, axes[1]), InFrame(frame, axes[2])};
}

}  // namespace qv_base::qvm_frustum_impl
