/*
 * Checks the projected bounds of boxes, spheres, frusta and a frustum-box intersection against one
 * simple viewer whose results can be worked out by hand. Exact cases come first; sampled tests
 * then take points throughout a body, drop those outside the viewer's side faces, and require the
 * projections of the rest to lie within the returned bounds. The bounds may therefore be larger
 * than necessary without failing a sampled test. A minimum count of visible points keeps those
 * tests from passing on nothing. The last test covers the clipping helpers on their own.
 */
#include "qvm_frustum.h"

#include "qv_math.h"
#include "qvm_quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv_base {
namespace {

// Looks along +x from the origin: near 1, far 10, |y| <= x, |z| <= x / 2.
QvFrustum Viewer() {
    QvFrustum f;
    f.origin.Set(0, 0, 0);
    f.axes = QvMatrix3x3::Identity();
    f.dNear = 1;
    f.dFar = 10;
    f.halfWidth = 10;
    f.halfHeight = 5;
    // Filled in by hand and must equal 1 / dFar: the side codes use dFar while the crossing limits
    // use invFar, and the two have to describe the same pyramid.
    f.invFar = 0.1f;
    return f;
}

// Divides by the depth, so callers first make sure through InSideFaces that it is positive.
QvVector3 Projected(const QvFrustum& f, const QvVector3& world) {
    const QvVector3 l = f.ToLocal(world);
    return {l.x, l.y * f.dFar / (l.x * f.halfWidth), l.z * f.dFar / (l.x * f.halfHeight)};
}

bool InSideFaces(const QvFrustum& f, const QvVector3& world) {
    const QvVector3 l = f.ToLocal(world);
    // Near and far distances are left out on purpose of the contract: the projected bounds are
    // limited by the side faces only, so points before near or beyond far must be covered too.
    return l.x > 0 && std::fabs(l.y) <= l.x * f.halfWidth * f.invFar && std::fabs(l.z) <= l.x * f.halfHeight * f.invFar;
}

void ExpectWithin(const QvBox& bounds, const QvVector3& p, const char* what, int n) {
    // The depth tolerance grows with the depth, about 0.01 at depth 9, while the normalised u and
    // v stay near 1 and use a fixed one.
    const float tol = 1e-3f * (1 + std::fabs(p.x));
    EXPECT_TRUE(p.x >= bounds.min.x - tol && p.x <= bounds.max.x + tol && p.y >= bounds.min.y - 1e-3f &&
                p.y <= bounds.max.y + 1e-3f && p.z >= bounds.min.z - 1e-3f && p.z <= bounds.max.z + 1e-3f)
        << what << " case " << n << ": (" << p.x << ", " << p.y << ", " << p.z << ") outside [" << bounds.min.x << ", "
        << bounds.min.y << ", " << bounds.min.z << "]..[" << bounds.max.x << ", " << bounds.max.y << ", "
        << bounds.max.z << "]";
}

TEST(QvFrustumBounds, BoxCases) {
    const QvFrustum f = Viewer();
    QvBox bounds;
    // Wholly inside: exactly the corners' depths and projections.
    const QvBox inside(QvVector3(4, -1, -0.5f), QvVector3(5, 2, 1));
    ASSERT_TRUE(f.GetProjectedBoxBounds(inside, bounds));
    EXPECT_FLOAT_EQ(bounds.min.x, 4);
    EXPECT_FLOAT_EQ(bounds.max.x, 5);
    EXPECT_FLOAT_EQ(bounds.min.y, -0.25f);   // y -1 at depth 4
    // The largest u comes from y 2 at the nearer depth: 2 * 10 / (4 * 10) = 0.5, against 0.4 at
    // depth 5.
    EXPECT_FLOAT_EQ(bounds.max.y, 0.5f);
    EXPECT_FLOAT_EQ(bounds.max.z, 0.5f);     // z 1 at depth 4: 1 * 10 / (4 * 5)

    // Containing the viewing origin: the whole cross-section, depth from below 0.
    ASSERT_TRUE(f.GetProjectedBoxBounds(QvBox(QvVector3(-2, -1, -1), QvVector3(3, 1, 1)), bounds));
    // Negative because the path for an apex inside the body does not clamp the depth, unlike the
    // edge path checked at the end of this test.
    EXPECT_FLOAT_EQ(bounds.min.x, -2);
    EXPECT_FLOAT_EQ(bounds.max.x, 3);
    EXPECT_EQ(bounds.min.y, -1);
    EXPECT_EQ(bounds.max.z, 1);

    // Even at the deepest x, 4, the side face is at y = 4 and the box starts at 6, so the eight
    // corners share one outside bit.
    EXPECT_FALSE(f.GetProjectedBoxBounds(QvBox(QvVector3(2, 6, -1), QvVector3(4, 9, 1)), bounds));   // beyond +y

    // A long box across the view, outside both y faces, inside the z faces.
    ASSERT_TRUE(f.GetProjectedBoxBounds(QvBox(QvVector3(5, -30, -0.5f), QvVector3(6, 30, 0.5f)), bounds));
    // No corner is inside, so u and the largest depth come from crossings alone: the edges along y
    // meet the side faces at y = +-5 for x = 5 and at y = +-6 for x = 6.
    EXPECT_FLOAT_EQ(bounds.min.y, -1);
    EXPECT_FLOAT_EQ(bounds.max.y, 1);
    EXPECT_NEAR(bounds.min.x, 5, 1e-4f);
    EXPECT_NEAR(bounds.max.x, 6, 1e-4f);

    // Corners behind the viewer: the minimum depth stops at 0.
    ASSERT_TRUE(f.GetProjectedBoxBounds(QvBox(QvVector3(-3, 0.5f, -0.2f), QvVector3(4, 0.8f, 0.2f)), bounds));
    // The box starts at y = 0.5, so the apex is outside it and the edge path runs, where ends
    // behind the apex count as depth 0.
    EXPECT_EQ(bounds.min.x, 0);
}

TEST(QvFrustumBounds, SpheresCoverTheWholeSectionUnlessOutsideASideFace) {
    const QvFrustum f = Viewer();
    QvBox bounds;
    // The centre is on the side plane: 10 * 5 - 10 * 5 = 0, which is not beyond it.
    ASSERT_TRUE(f.GetProjectedSphereBounds(QvSphere(QvVector3(5, 5, 0), 1), bounds));   // straddles +y
    // The depth starts at 0 and not at the near distance, and ends at dFar whatever the sphere's
    // own extent.
    EXPECT_EQ(bounds.min, QvVector3(0, -1, -1));
    EXPECT_EQ(bounds.max, QvVector3(10, 1, 1));
    // Beyond +y by 90 - 50 = 40 in scaled units: 1600 exceeds (100 + 100) * 1.
    EXPECT_FALSE(f.GetProjectedSphereBounds(QvSphere(QvVector3(5, 9, 0), 1), bounds));
    // Beyond -z by 60 - 25 = 35: 1225 exceeds (25 + 100) * 1. The absolute value lets one test
    // serve both signs.
    EXPECT_FALSE(f.GetProjectedSphereBounds(QvSphere(QvVector3(5, 0, -6), 1), bounds));
}

// Every sampled point of a body that lies within the viewing side faces must
// project inside the bounds (the bounds may be larger, never smaller).
TEST(QvFrustumBounds, BoundsHoldEverySampledVisiblePoint) {
    const QvFrustum f = Viewer();
    // The fixed seed repeats the same cases, so the case number in a failure message can be used
    // to find the box again.
    QvRandom rng(99);
    int visible = 0;
    for (int n = 0; n < 150; ++n) {
        const QvVector3 c(rng.RandSigned() * 8 + 5, rng.RandSigned() * 10, rng.RandSigned() * 6);
        const QvVector3 h(rng.RandFloat() * 4 + 0.2f, rng.RandFloat() * 4 + 0.2f, rng.RandFloat() * 3 + 0.2f);
        QvAngles angles(rng.RandSigned() * 90, rng.RandSigned() * 180, rng.RandSigned() * 90);
        QvMatrix3x3 r;
        angles.ToMatrix3x3(r);
        const QvOrientedBox box(c, h, r);
        QvBox bounds;
        const bool ok = f.GetProjectedBounds(box, bounds);
        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j)
                for (int k = 0; k <= 6; ++k) {
                    // i / 3 - 1 runs from -1 to 1 in seven steps, so the samples include the box's
                    // corners, edges and faces as well as its inside.
                    const QvVector3 p = c + r[0] * (h.x * (i / 3.0f - 1)) + r[1] * (h.y * (j / 3.0f - 1)) +
                                        r[2] * (h.z * (k / 3.0f - 1));
                    if (!InSideFaces(f, p)) continue;
                    // A refusal is wrong only once a visible point turns up; boxes out of view may
                    // be refused or not.
                    ASSERT_TRUE(ok) << "box case " << n << " has a visible point but was refused";
                    ExpectWithin(bounds, Projected(f, p), "box", n);
                    ++visible;
                }
    }
    EXPECT_GT(visible, 5000);
}

TEST(QvFrustumBounds, FrustumBoundsHoldEverySampledVisiblePoint) {
    const QvFrustum f = Viewer();
    QvRandom rng(7);
    int visible = 0;
    for (int n = 0; n < 120; ++n) {
        QvFrustum other;
        const QvVector3 dir(rng.RandSigned(), rng.RandSigned(), rng.RandSigned() * 0.5f);
        // A nearly zero vector has no dependable direction to normalise, so the case is dropped.
        if (dir.LengthSquared() < 0.01f) continue;
        QvVector3 unit = dir;
        unit.Normalize();
        other.origin.Set(rng.RandSigned() * 6 + 4, rng.RandSigned() * 6, rng.RandSigned() * 3);
        other.axes = unit.ToMatrix3x3();
        other.dNear = rng.RandFloat() * 2;
        other.dFar = other.dNear + 1 + rng.RandFloat() * 6;
        other.halfWidth = rng.RandFloat() * 4 + 0.5f;
        other.halfHeight = rng.RandFloat() * 4 + 0.5f;
        other.invFar = 1 / other.dFar;
        QvBox bounds;
        const bool ok = f.GetProjectedFrustumBounds(other, bounds);
        QvVector3 corners[8];
        other.GetCorners(corners);
        for (int i = 0; i <= 5; ++i)
            for (int j = 0; j <= 5; ++j)
                for (int k = 0; k <= 5; ++k) {
                    // Trilinear points of the ring-ordered corners fill the volume.
                    const float a = i / 5.0f, b = j / 5.0f, t = k / 5.0f;
                    // a moves from the -h to the +h side and b from -w to +w, following the ring
                    // order 0 (+w,+h), 1 (-w,+h), 2 (-w,-h), 3 (+w,-h).
                    const QvVector3 nearP = (corners[2] * (1 - a) + corners[1] * a) * (1 - b) +
                                            (corners[3] * (1 - a) + corners[0] * a) * b;
                    const QvVector3 farP = (corners[6] * (1 - a) + corners[5] * a) * (1 - b) +
                                           (corners[7] * (1 - a) + corners[4] * a) * b;
                    const QvVector3 p = nearP * (1 - t) + farP * t;
                    if (!InSideFaces(f, p)) continue;
                    ASSERT_TRUE(ok) << "frustum case " << n << " has a visible point but was refused";
                    ExpectWithin(bounds, Projected(f, p), "frustum", n);
                    ++visible;
                }
    }
    EXPECT_GT(visible, 2000);
}

TEST(QvFrustumBounds, IntersectionBounds) {
    const QvFrustum f = Viewer();
    // A light frustum from above, looking down through the view.
    QvFrustum light;
    light.origin.Set(5, 0, 20);
    // Row 0 points down the z axis, and the light's side axes are world x and y. The viewer's apex
    // is at depth 20 and 5 to the side, where the limit is 20 * 6 / 30 = 4, so it is outside the
    // light and the general path runs.
    light.axes = QvMatrix3x3(0, 0, -1, 1, 0, 0, 0, 1, 0);
    light.dNear = 1;
    light.dFar = 30;
    light.halfWidth = 6;
    light.halfHeight = 6;
    light.invFar = 1.0f / 30;
    const QvOrientedBox box(QvVector3(5, 0, 0), QvVector3(2, 2, 0.5f), QvMatrix3x3::Identity());
    QvBox bounds;
    ASSERT_TRUE(f.GetProjectedIntersectionBounds(light, box, bounds));
    EXPECT_LE(bounds.min.x, 3.01f);
    // The light's edge rays leave the box's x range after 2 / 6 of the far distance, at z = 10,
    // well above the view, and by different faces. The depth of 7 therefore has to come from the
    // box edges added afterwards.
    EXPECT_GE(bounds.max.x, 6.99f);
    EXPECT_LE(bounds.max.x, 10.0f);

    // Sampled points of box and light inside the view lie within the bounds.
    int visible = 0;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j)
            for (int k = 0; k <= 4; ++k) {
                const QvVector3 p(3 + i * 0.5f, -2 + j * 0.5f, -0.5f + k * 0.25f);
                // The samples fill the box, so these two tests leave the points that are in box,
                // light and view at once.
                if (!light.Contains(p) || !InSideFaces(f, p)) continue;
                ExpectWithin(bounds, Projected(f, p), "intersection", i * 100 + j * 10 + k);
                ++visible;
            }
    EXPECT_GT(visible, 100);

    // The viewer inside the other frustum: the overlap of the depth ranges.
    QvFrustum around = Viewer();
    around.origin.Set(-5, 0, 0);
    around.dNear = 0;
    around.dFar = 40;
    around.halfWidth = around.halfHeight = 40;
    around.invFar = 1.0f / 40;
    ASSERT_TRUE(f.GetProjectedIntersectionBounds(around, box, bounds));
    // The light now spans depths -5 to 35 and the box 3 to 7, so the overlap is the box's own
    // range.
    EXPECT_FLOAT_EQ(bounds.min.x, 3);
    EXPECT_FLOAT_EQ(bounds.max.x, 7);
    EXPECT_EQ(bounds.min.y, -1);
}

TEST(QvFrustumBounds, BuildingBlocks) {
    const QvFrustum f = Viewer();
    EXPECT_EQ(f.SideCode(QvVector3(5, 0, 0)), 0);
    // 10 * 5 - 10 * 6 = -10 and 5 * 5 - 10 * 3 = -5, so the +y and +z bits are set together.
    EXPECT_EQ(f.SideCode(QvVector3(5, 6, 3)), 1 | 4);
    EXPECT_EQ(f.SideCode(QvVector3(5, -6, -3)), 2 | 8);

    float lo, hi;
    const QvBox unit(QvVector3(-1, -1, -1), QvVector3(1, 1, 1));
    EXPECT_FALSE(f.ClipLocalLineToBox(unit, QvVector3(-5, 0, 0), QvVector3(1, 0, 0), &lo, &hi));
    EXPECT_FLOAT_EQ(lo, 4);
    EXPECT_FLOAT_EQ(hi, 6);
    EXPECT_TRUE(f.ClipLocalLineToBox(unit, QvVector3(0, 0, 0), QvVector3(0, 2, 0), &lo, &hi));
    // The parameter counts in lengths of the direction, here 2, so the faces at -1 and 1 are at
    // -0.5 and 0.5. The lower one is negative because the line also runs backwards.
    EXPECT_FLOAT_EQ(lo, -0.5f);
    EXPECT_FLOAT_EQ(hi, 0.5f);
    EXPECT_FALSE(f.ClipLocalLineToBox(unit, QvVector3(0, 5, 0), QvVector3(1, 0, 0), &lo, &hi));
    // A miss is told by the reversed range; the return value only says whether the start point is
    // inside.
    EXPECT_GT(lo, hi);

    // Edge rays leave a wall at x = 6 through its -x... +x face.
    const QvOrientedBox wall(QvVector3(3, 0, 0), QvVector3(3, 50, 50), QvMatrix3x3::Identity());
    float scale[4];
    int faces[4];
    f.GetEdgeRayExits(wall, scale, faces);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(scale[i], 0.6f) << i;
        EXPECT_EQ(faces[i], 2) << i;
    }
    const QvOrientedBox close(QvVector3(0, 0, 0), QvVector3(0.5f, 50, 50), QvMatrix3x3::Identity());
    // The apex is at the box's centre, so the true exit is 0.5 / 10 = 0.05, below the least scale.
    f.GetEdgeRayExits(close, scale, faces);
    EXPECT_FLOAT_EQ(scale[0], 0.2f);   // raised to (near + 1) / far

    const QvVector3 pts[2] = {{5, -8, 0}, {5, 8, 0}};
    QvVector3 a, b;
    int pa, pb;
    ASSERT_TRUE(f.ClipLocalSegmentToSides(pts, 0, 1, a, b, &pa, &pb));
    EXPECT_NEAR(a.y, -5, 1e-4f);
    EXPECT_NEAR(b.y, 5, 1e-4f);
    // The first end enters through -y (face 1) and the second leaves through +y (face 0).
    EXPECT_EQ(pa, 1);
    EXPECT_EQ(pb, 0);
    const QvVector3 beside[2] = {{5, 6, 0}, {5, 8, 0}};
    // Both ends are beyond +y, so no face is crossed and nothing is left of the segment.
    EXPECT_FALSE(f.ClipLocalSegmentToSides(beside, 0, 1, a, b, &pa, &pb));
    const QvVector3 within[2] = {{5, 1, 0}, {6, 2, 0}};
    ASSERT_TRUE(f.ClipLocalSegmentToSides(within, 0, 1, a, b, &pa, &pb));
    // Ends that are inside are passed on unchanged, and -1 says that no face cut them.
    EXPECT_EQ(pa, -1);
    EXPECT_EQ(pb, -1);
    EXPECT_EQ(a, within[0]);
}

}  // namespace
}  // namespace qv_base
