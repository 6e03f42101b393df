/*
 * Checks the numeric services against hand-worked values, against each other and against the
 * standard library. The random tests set the global seed before comparing sequences, since that
 * state outlives a single test. Failed engine assertions are expected to arrive as a thrown char*,
 * whose text is searched for the condition.
 */
#include "qv_math.h"

#include "qvm_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qv_base;

TEST(QvmDirection16, SectorsAndVectors) {
    struct Case {
        QvVector3 v;
        int sector;
    };
    // A vector with no ground part is expected in sector 4. (-0.1, 1) lies 5.7 degrees off +Y and
    // stays in 0, while (0.3, 1) lies 16.7 degrees off and falls in 1.
    const Case cases[] = {{{0, 0, 5}, 4},     {{0, 1, 0}, 0},      {{1, 0, 0}, 4},     {{0, -1, 0}, 8},
                          {{-1, 0, 0}, 12},   {{-0.1f, 1, 0}, 0},  {{1, 1, 0}, 2},     {{1, -1, 0}, 6},
                          {{-1, -1, 0}, 10},  {{-1, 1, 0}, 14},    {{-0.0f, -1, 0}, 8}, {{0.3f, 1, 0}, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(qvmDirection16(c.v), c.sector) << c.v.x << "," << c.v.y;
    // Every table direction falls back into its own sector.
    for (int i = 0; i < 16; ++i) {
        QvVector3 d;
        qvmDirectionVector16(d, static_cast<uint8_t>(i));
        EXPECT_EQ(qvmDirection16(d), i);
    }
    QvVector3 d, e;
    qvmDirectionVector16(d, 4);
    EXPECT_FLOAT_EQ(d.x, 1.0f);
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
    qvmDirectionVector16(d, 200);
    qvmDirectionVector16(e, 15);
    EXPECT_EQ(d, e);
    // The cast wraps 260 to 4 before the call, so the clamp to 15 does not come into play.
    qvmDirectionVector16(d, static_cast<uint8_t>(260));
    qvmDirectionVector16(e, 4);
    EXPECT_EQ(d, e);
}

TEST(QvmRand, EngineGeneratorSequenceAndRanges) {
    qvmSRand(QVM_RAND_INITIAL_SEED);
    const uint32_t state = 19790213u * 214013u + 2531011u;
    EXPECT_EQ(qvmRand(), static_cast<int32_t>((state >> 16) & 0x7FFF));
    QvRandom r;
    qvmSRand(QVM_RAND_INITIAL_SEED);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(r.Rand(), qvmRand());

    const int32_t seed = qvmRandSeed();
    EXPECT_EQ(qvmRandRange(5, 5), 5);
    // An unchanged seed shows that equal bounds made no draw.
    EXPECT_EQ(qvmRandSeed(), seed);
    for (int i = 0; i < 200; ++i) {
        const int32_t v = qvmRandRange(10, 3);
        EXPECT_GE(v, 3);
        EXPECT_LE(v, 9);
    }
    QvRandom g(7);
    for (int i = 0; i < 200; ++i) {
        const int32_t v = g.RandRange(3, 10);
        EXPECT_GE(v, 3);
        EXPECT_LE(v, 9);
        const float f = g.RandFloat(), s = g.RandSigned();
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
        EXPECT_GE(s, -1.0f);
        EXPECT_LT(s, 1.0f);
    }
    // A negative seed still shifts arithmetically and masks to 0..32767.
    QvRandom neg(-1);
    for (int i = 0; i < 50; ++i) {
        const int32_t v = neg.Rand();
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 32767);
    }
}

TEST(QvmRand, BiasedDraw) {
    EXPECT_EQ(qvmRandRangeBiased(10, 5, 7, 50, 2), 10);
    qvmSRand(1);
    for (int i = 0; i < 300; ++i) {
        const int32_t v = qvmRandRangeBiased(0, 99, 50, 100, 10);   // always the window of 10 around 50
        EXPECT_GE(v, 45);
        EXPECT_LE(v, 54);
    }
    for (int i = 0; i < 300; ++i) {
        const int32_t v = qvmRandRangeBiased(0, 9, 50, 100, 10);   // preferred outside: plain draw
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 9);
    }
    bool threw = false;
    try {
        // At 100 percent the first call already reaches the divisor check, which the plain draw
        // never does.
        for (int i = 0; i < 100; ++i) qvmRandRangeBiased(0, 9, 5, 100, 0);
    } catch (char* text) {
        threw = std::strstr(text, "mRangeDivisor!=0") != nullptr;
    }
    EXPECT_TRUE(threw);
}

TEST(QvmPackFloat, LayoutSaturationAndRoundTrip) {
    // The leading 1 of the mantissa is implied and the exponent is 0, so 1.0 packs to all zero
    // bits.
    EXPECT_EQ(qvmPackFloat(1.0f, 5, 10), 0);
    EXPECT_EQ(qvmPackFloat(-1.0f, 5, 10), 1 << 15);
    const int32_t minCode8 = (((1 << 8) - 2) << 23) | 1;
    EXPECT_EQ(qvmPackFloat(0.0f, 8, 23), minCode8);
    const int32_t maxCode = (((1 << 4) - 1) << 10) | ((1 << 10) - 1);
    EXPECT_EQ(qvmPackFloat(1e9f, 5, 10), maxCode);
    EXPECT_EQ(qvmPackFloat(-1e9f, 5, 10), maxCode | (1 << 15));
    EXPECT_EQ(qvmPackFloat(0.5f, 5, 10), ((1 << 4) | 1) << 10);   // exponent -1: sign bit of the exponent
    // Exact equality holds because these mantissas fit in 12 bits and the exponents, -7 to 6, fit
    // the 6-bit field; 100 is 1.5625 x 64.
    for (float v : {1.5f, -3.25f, 100.0f, 0.0078125f, -0.75f}) EXPECT_EQ(qvmUnpackFloat(qvmPackFloat(v, 6, 12), 6, 12), v);
    // At widths 2 and 2 the smallest code, 9, unpacks to 1.25, so 1.0 saturates to 9, which is
    // below the 5-bit limit of 32.
    EXPECT_LT(qvmPackFloat(1.0f, 2, 2), 1 << 5);

    struct Bad {
        int e, m;
        const char* text;
    };
    // Each row breaks one limit by one and keeps the other width valid, so just one condition can
    // fail.
    const Bad bad[] = {{1, 10, "exponentBits >= 2 && exponentBits <= 8"},
                       {9, 10, "exponentBits >= 2 && exponentBits <= 8"},
                       {5, 1, "mantissaBits >= 2 && mantissaBits <= 23"},
                       {5, 24, "mantissaBits >= 2 && mantissaBits <= 23"}};
    for (const Bad& b : bad) {
        std::string text;
        try {
            qvmPackFloat(1.0f, b.e, b.m);
        } catch (char* t) {
            text = t;
        }
        EXPECT_NE(text.find(b.text), std::string::npos) << b.e << " " << b.m;
    }
}

TEST(QvmGeometry, TrianglesBoxesAndBounds) {
    const QvVector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    EXPECT_EQ(qvmTriangleSlope(a, b, c), 0.0f);
    EXPECT_FLOAT_EQ(qvmTriangleSlope(a, c, b), 180.0f);
    EXPECT_EQ(qvmTriangleSlope(a, a, b), 0.0f);
    // The normal points along -Y here, so its z is 0 and the slope is a right angle.
    EXPECT_FLOAT_EQ(qvmTriangleSlope(a, b, QvVector3(0, 0, 1)), 90.0f);
    const QvTriangle t(a, b, c);
    EXPECT_EQ(t.SignedAreaXY(), 0.5f);
    EXPECT_EQ(QvTriangle(a, c, b).DoubleSignedAreaXY(), -1.0f);
    EXPECT_EQ(qvmTriangleHalfDot(a, QvVector3(2, 0, 0), QvVector3(3, 4, 0)), 3.0f);

    QvVector3 mn, mx;
    qvmBoundingBox(mn, mx, nullptr, 0);
    EXPECT_EQ(mn, QvVector3(1e30f, 1e30f, 1e30f));
    EXPECT_EQ(mx, QvVector3(-1e30f, -1e30f, -1e30f));
    // The first point is the maximum on all three axes, so the test fails if a point that lowers
    // min is not also tried against max.
    const QvVector3 pts[] = {{5, 5, 5}, {4, 1, 2}, {3, 0, -1}};
    qvmBoundingBox(mn, mx, pts, 3);
    EXPECT_EQ(mn, QvVector3(3, 0, -1));
    EXPECT_EQ(mx, QvVector3(5, 5, 5));

    QvMatrix16 m;
    m.SetIdentity();
    m.Translation().Set(10, 0, 0);
    QvVector3 corners[8];
    qvmBoxCorners(QvVector3(1, 2, 3), m, corners);
    EXPECT_EQ(corners[0], QvVector3(9, -2, -3));
    // Corner 2 has the signs +, -, +: (1, -2, 3) moved by 10 along x.
    EXPECT_EQ(corners[2], QvVector3(11, -2, 3));
    EXPECT_EQ(corners[7], QvVector3(9, 2, 3));
}

TEST(QvmFastTrig, CloseToTheLibrary) {
    // The sweep passes a full turn on both sides, so the period reduction runs for negative and
    // for large x.
    for (float x = -7.0f; x < 7.0f; x += 0.01f) EXPECT_NEAR(qvmFastSin(x), std::sin(x), 2e-6f) << x;
    // These values reach each branch: 0.7853982 is the last one taken directly, 0.79 and 2.0 use
    // the reciprocal, 2.5 and 3.0 subtract pi, and -0.5 is first moved up by one period.
    for (float x : {0.1f, 0.7853982f, 0.79f, 1.2f, 2.0f, 2.5f, 3.0f, -0.5f}) {
        const float t = std::tan(x);
        EXPECT_NEAR(qvmFastTan(x), t, std::fabs(t) * 2e-6f + 1e-6f) << x;
    }
    for (float a : {-3.0f, -0.5f, 0.0f, 0.2f, 1.0f, 5.0f})
        for (float b : {-2.0f, 0.3f, 1.0f, 4.0f}) EXPECT_NEAR(qvmFastAtanRatio(a, b), std::atan(a / b), 2e-6f) << a << "/" << b;
    EXPECT_EQ(qvmMin(1, 2), 1.0f);
    EXPECT_EQ(qvmMin(2, 1), 1.0f);
}
