/*
 * Checks the saturating conversions around the points where a plain cast would be undefined or
 * would wrap. The first test runs one table of doubles through qvTruncSaturate for both 32 and 64
 * bits, then repeats the edges from float; the second narrows integers through qvSaturate.
 */
#include "qv_numeric.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();
constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();

TEST(QvNumeric, TruncationSaturatesAtTheRangeAndNanIsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int32_t to32;
        int64_t to64;
    };
    const Case cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {nan, 0, 0},
        {inf, I32_MAX, I64_MAX},
        {-inf, I32_MIN, I64_MIN},
        {2147483647.0, I32_MAX, 2147483647},
        {2147483647.75, I32_MAX, 2147483647},
        {2147483648.0, I32_MAX, 2147483648},
        {-2147483648.5, I32_MIN, -2147483648},
        {-2147483649.0, I32_MIN, -2147483649},
        {9.3e18, I32_MAX, I64_MAX},
        {-9.3e18, I32_MIN, I64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(qv_base::qvTruncSaturate<int32_t>(c.value), c.to32);
        EXPECT_EQ(qv_base::qvTruncSaturate<int64_t>(c.value), c.to64);
    }
    // From single precision: the largest float below 2^31 fits, 2^31 does not.
    EXPECT_EQ(qv_base::qvTruncSaturate<int32_t>(2147483520.0f), 2147483520);
    // INT32_MAX has no exact float and rounds up to 2^31, so this input equals the bound and the
    // >= test catches it before the cast.
    EXPECT_EQ(qv_base::qvTruncSaturate<int32_t>(2147483648.0f), I32_MAX);
    EXPECT_EQ(qv_base::qvTruncSaturate<int64_t>(9.3e18f), I64_MAX);
    EXPECT_EQ(qv_base::qvTruncSaturate<int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(QvNumeric, WideIntegersAreHeldToTheNarrowRange) {
    EXPECT_EQ(qv_base::qvSaturate<int32_t>(int64_t(5)), 5);
    // The low 32 bits of 2^40 are zero, so a plain narrowing would give 0 here instead of the
    // limit.
    EXPECT_EQ(qv_base::qvSaturate<int32_t>(int64_t(1) << 40), I32_MAX);
    EXPECT_EQ(qv_base::qvSaturate<int32_t>(-(int64_t(1) << 40)), I32_MIN);
    EXPECT_EQ(qv_base::qvSaturate<int16_t>(int32_t(-40000)), int16_t(-32768));
}

}  // namespace
