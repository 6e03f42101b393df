#pragma once
// Saturating conversions. A plain conversion of a real outside the target
// type's range, or of NaN, is undefined; values read from files and tables
// (levels, rates, counts) can be anything, so these hold them to the range.
#include <algorithm>
#include <concepts>
#include <limits>

namespace qv_base {

// The real truncated toward zero and held to Int's range; NaN gives 0.
template <std::integral Int, std::floating_point Real>
constexpr Int qvTruncSaturate(Real value) {
    if (value != value) return 0;
    // Int's bounds as Real are exact or round away from zero, so anything at
    // or past them saturates and anything inside truncates into the range.
    if (value >= static_cast<Real>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    if (value <= static_cast<Real>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

// A wide integer held to Narrow's range.
template <std::integral Narrow, std::integral Wide>
constexpr Narrow qvSaturate(Wide value) {
    return static_cast<Narrow>(std::clamp<Wide>(value, std::numeric_limits<Narrow>::min(), std::numeric_limits<Narrow>::max()));
}

}  // namespace qv_base
