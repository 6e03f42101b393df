/*
 * Checks the packed vertex colour against values worked out by hand, for single lights, for chains
 * and for types that give no light. Most cases go through one fixed material and ambient light, so
 * whatever differs from the unlit colour comes from the chain.
 */
#include "qvg_light.h"

#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qv_base;
using namespace qv_graph;

namespace {

// A white point light, so the result shows distance and attenuation directly. The three factors
// weigh 1, d and d squared in the divisor.
QvgLight Point(QvVector3 at, float range, float a0, float a1, float a2) {
    QvgLight l;
    l.iType = QVGLIGHT_POINT;
    l.fDiffuseR = l.fDiffuseG = l.fDiffuseB = 1.0f;
    l.vPosition = at;
    l.fRange = range;
    l.fAttenuation0 = a0, l.fAttenuation1 = a1, l.fAttenuation2 = a2;
    return l;
}

// The vertex sits at the origin with an upward normal by default, so a light at (0, 0, z) is z
// away and faces it fully.
uint32_t Light(const QvgLight* chain, QvVector3 normal = {0, 0, 1}) {
    // Material ambient 0.5, diffuse 1 (green 0.5), emissive 0.1 red; ambient light 0.2 grey.
    return qvApplyLights(QvVector3(0, 0, 0), normal, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 0.1f, 0, 0,
                         QvVector3(0.2f, 0.2f, 0.2f), chain, 1.0f);
}

}  // namespace

TEST(QvApplyLights, ContributionsByLightAndGeometry) {
    // Ambient product 0.1 in every channel, emissive 0.1 red: (0.2, 0.1, 0.1) -> 51, 25, 25.
    const uint32_t base = 0xFF331919;
    QvgLight atRange = Point(QvVector3(0, 0, 10), 10.0f, 1, 0, 0);
    QvgLight inside = Point(QvVector3(0, 0, 9.99f), 10.0f, 0, 0.2f, 0);   // attenuation 1 / (0.2 * 9.99)
    QvgLight dir;
    dir.iType = QVGLIGHT_DIRECTIONAL;
    dir.fDiffuseR = dir.fDiffuseG = dir.fDiffuseB = 0.25f;
    dir.vDirection = QvVector3(0, 0, -1);   // shines down onto an upward normal
    struct Case { const char* name; const QvgLight* chain; QvVector3 normal; uint32_t color; };
    const float att = 1.0f / (0.2f * 9.99f);
    // The attenuation is 1 / 1.998, about 0.5005. Red is 0.7005 x 255 = 178, green, with its half
    // diffuse, 0.3503 x 255 = 89, and blue 0.6005 x 255 = 153, truncated as the code does.
    const uint32_t insideColor = 0xFF000000u | (uint32_t((0.2f + att) * 255.0f) << 16) |
                                 (uint32_t((0.1f + 0.5f * att) * 255.0f) << 8) | uint32_t((0.1f + att) * 255.0f);
    const Case cases[] = {
        {"no lights", nullptr, {0, 0, 1}, base},
        {"point exactly at its range", &atRange, {0, 0, 1}, base},
        {"point just inside", &inside, {0, 0, 1}, insideColor},
        {"directional facing", &dir, {0, 0, 1}, 0xFF723959 /* 0.45, 0.225, 0.35, truncated */},
        {"directional facing away", &dir, {0, 0, -1}, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Light(c.chain, c.normal), c.color);
    }
}

TEST(QvApplyLights, ChainsSumAndChannelsClamp) {
    QvgLight a = Point(QvVector3(0, 0, 1), 100.0f, 0.1f, 0, 0);   // ten times the diffuse
    QvgLight b = Point(QvVector3(0, 0, 1), 100.0f, 0.1f, 0, 0);
    // Both lights have to be reached through the link: one alone would give green 0.1, which is 25
    // instead of 50.
    a.pNext = &b;
    const uint32_t c = qvApplyLights(QvVector3(0, 0, 0), QvVector3(0, 0, 1), 0, 0, 0, 1, 0.01f, 0, 0, 0, 0,
                                     QvVector3(0, 0, 0), &a, 0.5f);
    // Red 2 x 10 clamps to 255; green 2 x 10 x 0.01 = 0.2 gives 50 (truncated); alpha 0.5 gives 127.
    EXPECT_EQ(c, 0x7FFF3200u);
}

TEST(QvApplyLights, UnsupportedTypesAreLoggedAndUnknownTypesAssert) {
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::BaseOnly};
    QvgLight spot;
    spot.iType = QVGLIGHT_SPOT;
    spot.fDiffuseR = 1;
    QvgLight parallel;
    parallel.iType = QVGLIGHT_PARALLELPOINT;
    spot.pNext = &parallel;
    // Neither light changes the unlit colour, and the second message proves that the walk went on
    // past the first.
    EXPECT_EQ(Light(&spot), 0xFF331919u);
    EXPECT_TRUE(log.Contains("\xBE\xDB\xB9\xE2\xB5\xC6"));
    EXPECT_TRUE(log.Contains("Parallel Point Light"));
    QvgLight bad;
    bad.iType = 7;
    // The assertion arrives here as a thrown text; reaching FAIL means that the unknown type was
    // accepted.
    try {
        Light(&bad);
        FAIL() << "no assertion";
    } catch (const char* text) {
        EXPECT_NE(std::strstr(text, "\xCA\xB9\xD3\xC3\xC1\xCB\xCE\xB4\xD6\xAA"), nullptr);
    }
}

TEST(QvColorModulate, MultipliesChannelsInPlace) {
    float a[3] = {0.5f, 2.0f, 0.0f};
    const float b[3] = {0.5f, 0.25f, 9.0f};
    qvColorModulate(a, a, b);
    EXPECT_FLOAT_EQ(a[0], 0.25f);
    EXPECT_FLOAT_EQ(a[1], 0.5f);
    EXPECT_FLOAT_EQ(a[2], 0.0f);
}
