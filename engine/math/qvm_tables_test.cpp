/*
 * Checks the sixteen-direction tables, the cross and dot products, and the reciprocal-square-root
 * table with the fast inverse root built on it. The tables are process-wide, so the tests fill the
 * ones they inspect before reading them.
 */
#include "qvm_tables.h"

#include "qv_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qv_base {
namespace {

TEST(DirectionTables, CompassPointsAndThresholds) {
    qvmInitDirectionTables();
    ASSERT_TRUE(qvmDirectionReady);
    EXPECT_EQ(qvmDirectionSin[0], 0.0f);
    // Entry 0 comes from an unadvanced angle and is exact; later angles gather rounding from
    // repeated additions, so they are compared loosely.
    EXPECT_EQ(qvmDirectionCos[0], 1.0f);
    EXPECT_FLOAT_EQ(qvmDirectionSin[4], 1.0f);
    EXPECT_FLOAT_EQ(qvmDirectionCos[8], -1.0f);
    EXPECT_FLOAT_EQ(qvmDirectionSin[12], -1.0f);
    // Cosines of 11.25, 33.75, 56.25 and 78.75 degrees, the boundaries halfway between
    // neighbouring directions.
    const float thresholds[4] = {0.980785f, 0.831470f, 0.555570f, 0.195090f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(qvmDirectionThresholds[k], thresholds[k], 1e-6f) << k;
    // The first boundary must fall between directions 0 and 1, and cosine shrinks as the angle
    // grows.
    EXPECT_GT(qvmDirectionThresholds[0], qvmDirectionCos[1]);
    EXPECT_LT(qvmDirectionThresholds[0], 1.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(qvmDirectionSin[i] * qvmDirectionSin[i] + qvmDirectionCos[i] * qvmDirectionCos[i], 1.0f, 1e-6f);

    // A second run writes the same bits.
    float sines[16];
    std::memcpy(sines, qvmDirectionSin, sizeof sines);
    qvmInitDirectionTables();
    EXPECT_EQ(std::memcmp(sines, qvmDirectionSin, sizeof sines), 0);

    // The sixteen-direction functions read these very tables.
    QvVector3 v;
    // Direction 3 is 67.5 degrees from +Y towards +X, so x takes the sine and y the cosine.
    qvmDirectionVector16(v, 3);
    EXPECT_EQ(v.x, qvmDirectionSin[3]);
    EXPECT_EQ(v.y, qvmDirectionCos[3]);
}

TEST(VectorHelpers, CrossAndDotProducts) {
    struct Case {
        QvVector3 a, b, cross;
        float dot;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}, 32},
        {{3, 4, 0}, {3, 4, 0}, {0, 0, 0}, 25},   // with itself: the squared length
    };
    for (const Case& c : cases) {
        QvVector3 out;
        qvmCrossProduct(out, c.a, c.b);
        EXPECT_EQ(out.x, c.cross.x);
        EXPECT_EQ(out.y, c.cross.y);
        EXPECT_EQ(out.z, c.cross.z);
        EXPECT_EQ(qvmDotProduct(c.a, c.b), c.dot);
        // The output may be either input.
        QvVector3 a = c.a, b = c.b;
        // Writing over an input catches a product that stores one component before reading the old
        // value for the next.
        qvmCrossProduct(a, a, c.b);
        qvmCrossProduct(b, c.a, b);
        EXPECT_EQ(a.x, out.x);
        EXPECT_EQ(a.z, out.z);
        EXPECT_EQ(b.y, out.y);
        EXPECT_EQ(b.z, out.z);
    }
}

TEST(MathInit, FillsTheReciprocalSquareRootTable) {
    qvMathInit();
    // A set flag alone proves little, so one entry and several computed roots are checked as well.
    ASSERT_TRUE(qvmRsqrtTableReady);
    EXPECT_EQ(qvmRsqrtTable[256], 0x7F8000u);   // x = 1
    // The seeds are good enough that two Newton steps reach float precision.
    for (float x : {0.25f, 1.0f, 2.0f, 3.0f, 1000.0f}) EXPECT_NEAR(qvmInvSqrt(x), 1.0f / std::sqrt(x), 1e-5f / std::sqrt(x));
}

}  // namespace
}  // namespace qv_base
