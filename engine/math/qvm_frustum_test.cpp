/*
 * Checks QvFrustum with numbers that can be worked out by hand. The cases are built around one
 * simple frustum, and several are repeated on a turned and shifted copy, with FromLocal carrying
 * the same local points into world space, so an error in the change of frame shows as a difference
 * between the two. Tables pair an input with the expected answer and often a text printed on
 * failure. Other tests hold methods against each other: projections against corner extremes, the
 * box test against sampled points, and quick separation tests against full intersection tests.
 */
#include "qvm_frustum.h"

#include "qv_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv_base {
namespace {

// Looks along +x from the origin: near 1, far 10, |y| <= x, |z| <= x / 2.
QvFrustum Standard() {
    // Half extents are measured at the far distance, so the side slopes are 10/10 = 1 in y and
    // 5/10 = 0.5 in z. The fields are filled by hand: a new dFar here also needs a matching
    // invFar, and new half extents if the slopes are to stay.
    QvFrustum f;
    f.origin.Set(0, 0, 0);
    f.axes = QvMatrix3x3::Identity();
    f.dNear = 1;
    f.dFar = 10;
    f.halfWidth = 10;
    f.halfHeight = 5;
    f.invFar = 0.1f;
    return f;
}

// The same frustum placed at (5, -3, 2) looking along +y (rows: +y, -x, +z).
QvFrustum Turned() {
    QvFrustum f = Standard();
    f.origin.Set(5, -3, 2);
    f.axes = QvMatrix3x3(0, 1, 0, -1, 0, 0, 0, 0, 1);
    return f;
}

// The rows of axes are the world directions of the local axes. For Turned, local (1, 2, 3) becomes
// (5 - 2, -3 + 1, 2 + 3) = (3, -2, 5).
QvVector3 FromLocal(const QvFrustum& f, float x, float y, float z) {
    return f.origin + f.axes[0] * x + f.axes[1] * y + f.axes[2] * z;
}

void ExpectVec(const QvVector3& v, const QvVector3& e, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, e.x, tol);
    EXPECT_NEAR(v.y, e.y, tol);
    EXPECT_NEAR(v.z, e.z, tol);
}

TEST(QvFrustum, PointsOnTheSurfaceAreInside) {
    const struct {
        QvVector3 local;
        bool inside;
    } cases[] = {
        {{1, 0, 0}, true},       {{10, 0, 0}, true},      {{5, 5, 0}, true},      {{5, -5, 2.5f}, true},
        {{5, 5.01f, 0}, false},  {{5, 0, -2.51f}, false}, {{0, 0, 0}, false},     {{10.01f, 0, 0}, false},
        {{0.99f, 0, 0}, false},  {{3, 1, 1}, true},
    };
    for (const QvFrustum& f : {Standard(), Turned()})
        for (const auto& c : cases) {
            const QvVector3 p = FromLocal(f, c.local.x, c.local.y, c.local.z);
            EXPECT_EQ(f.Contains(p), c.inside) << c.local.x << "," << c.local.y << "," << c.local.z;
            EXPECT_EQ(f.IsOutside(p), !c.inside);
        }
}

TEST(QvFrustum, OutcodesOfLocalPoints) {
    // Code bits name the bounds a point is beyond: 1 near, 2 far, 4 and 8 for +y and -y, 16 and 32
    // for +z and -z. The call returns true when the points share a bit, which puts them all beyond
    // one bound.
    const QvFrustum f = Standard();
    const QvVector3 beyond[5] = {{11, 0, 0}, {12, 20, 0}, {12, -20, 0}, {11, 0, 9}, {20, 0, -11}};
    int codes[5];
    EXPECT_TRUE(f.ClassifyLocalPoints(beyond, 5, codes));
    EXPECT_EQ(codes[0], 2);
    EXPECT_EQ(codes[1], 2 | 4);
    EXPECT_EQ(codes[2], 2 | 8);
    EXPECT_EQ(codes[3], 2 | 16);
    EXPECT_EQ(codes[4], 2 | 32);
    const QvVector3 mixed[5] = {{11, 0, 0}, {12, 0, 0}, {13, 0, 0}, {14, 0, 0}, {5, 0, 0}};
    EXPECT_FALSE(f.ClassifyLocalPoints(mixed, 5, codes));
    EXPECT_EQ(codes[4], 0);
    // At x = -3 the z bounds are -1.5 and 1.5 with their sides swapped, so z = 0 is beyond both.
    // Only 16 is expected: the positive side wins and the axis gets one bit.
    const QvVector3 before[2] = {{0.5f, 0, 0}, {-3, 9, 0}};
    EXPECT_TRUE(f.ClassifyLocalPoints(before, 2, codes));
    EXPECT_EQ(codes[1], 1 | 4 | 16);   // behind the apex every side bound is negative
    EXPECT_TRUE(f.ClassifyLocalPoints(nullptr, 0, codes));
}

TEST(QvFrustum, CornerOrders) {
    // GetCorners goes round the near face as (+y,+z), (-y,+z), (-y,-z), (+y,-z), then round the
    // far face. GetCornersAndEdges builds its index from signs: bit 0 for +z, bit 1 for +y, bit 2
    // for far, so index 2 is (1, 1, -0.5).
    const QvFrustum f = Standard();
    QvVector3 ring[8], indexed[8], edges[4];
    f.GetCorners(ring);
    ExpectVec(ring[0], {1, 1, 0.5f});
    ExpectVec(ring[1], {1, -1, 0.5f});
    ExpectVec(ring[2], {1, -1, -0.5f});
    ExpectVec(ring[7], {10, 10, -5});
    f.GetCornersAndEdges(indexed, edges);
    ExpectVec(indexed[0], {1, -1, -0.5f});
    ExpectVec(indexed[1], {1, -1, 0.5f});
    ExpectVec(indexed[2], {1, 1, -0.5f});
    ExpectVec(indexed[7], {10, 10, 5});
    ExpectVec(edges[3], {10, 10, 5});
    qvmCornersIndexedToRing(indexed);
    // A ring order: the faces run around, and i + 4 lies behind i.
    for (int i = 0; i < 4; ++i) ExpectVec(indexed[i + 4], indexed[i] * 10);
    // Each factor moves one far corner along its edge and is not applied to the near one: (10, 10,
    // 5) * 0.5 gives (5, 5, 2.5), and (10, 10, -5) * 2 gives (20, 20, -10).
    const float scale[4] = {0.5f, 1, 1, 2};
    QvVector3 scaled[8];
    f.GetCornersScaled(scale, scaled);
    ExpectVec(scaled[0], ring[0]);
    ExpectVec(scaled[4], {5, 5, 2.5f});
    ExpectVec(scaled[7], {20, 20, -10});
}

TEST(QvFrustum, ProjectionsMatchTheCornerExtremes) {
    // A convex body has its extremes at corners, so the loop over eight corners is a full
    // reference. The signs vary to make different corners extreme, and -0.0f covers a choice made
    // by sign bit.
    const QvVector3 axesToTry[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0.3f, -0.8f, 0.5f},
                                   {-0.6f, 0.1f, 0.2f}, {1, 2, 3}, {0, -0.0f, 1}};
    for (const QvFrustum& f : {Standard(), Turned()}) {
        QvVector3 c[8];
        f.GetCorners(c);
        for (const QvVector3& n : axesToTry) {
            float lo = 1e30f, hi = -1e30f;
            for (const QvVector3& p : c) {
                lo = std::min(lo, n.Dot(p));
                hi = std::max(hi, n.Dot(p));
            }
            float pl, ph;
            f.ProjectOnAxis(n, &pl, &ph);
            EXPECT_NEAR(pl, lo, 1e-4f) << n.x << "," << n.y << "," << n.z;
            EXPECT_NEAR(ph, hi, 1e-4f) << n.x << "," << n.y << "," << n.z;
        }
    }
    const QvVector3 world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float box[6];
    Standard().ProjectOnAxes(world, box);
    const float expected[6] = {1, -10, -5, 10, 10, 5};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(box[i], expected[i]) << i;
}

TEST(QvFrustum, PlaneDistanceClassificationAndFacePlanes) {
    // The distance is signed: the gap to the nearest corner in front of the plane, negative behind
    // it, and 0 when the plane cuts the volume. For x - 12 = 0 the far corners give 10 - 12 = -2.
    const QvFrustum f = Standard();
    EXPECT_FLOAT_EQ(f.DistanceToPlane(QvPlane(1, 0, 0, 3)), 4);    // x = -3: the frustum from x = 1
    EXPECT_FLOAT_EQ(f.DistanceToPlane(QvPlane(1, 0, 0, -12)), -2);
    EXPECT_FLOAT_EQ(f.DistanceToPlane(QvPlane(1, 0, 0, -5)), 0);
    EXPECT_EQ(f.ClassifyPlane(QvPlane(1, 0, 0, -0.5f), 1.0f), QVM_PLANE_CUT);   // in front, within tolerance
    EXPECT_EQ(f.ClassifyPlane(QvPlane(1, 0, 0, -0.5f), 0.1f), QVM_PLANE_FRONT);
    EXPECT_EQ(f.ClassifyPlane(QvPlane(-1, 0, 0, 11), 0.5f), QVM_PLANE_FRONT);
    EXPECT_EQ(f.ClassifyPlane(QvPlane(1, 0, 0, -11), 0.5f), QVM_PLANE_BACK);

    const QvFrustum t = Turned();
    QvPlane planes[6];
    // The planes are relative to the frustum's origin but use world directions, so t.origin is
    // subtracted from points first. Normals face outward, which makes an inside point negative
    // against all six.
    t.GetPlanes(planes);
    for (const QvPlane& p : planes) EXPECT_NEAR(p.Normal().Length(), 1, 1e-5f);
    const QvVector3 inside = FromLocal(t, 5, 2, 1) - t.origin;
    for (const QvPlane& p : planes) EXPECT_LT(p.SignedDistance(inside), 0);
    // The side planes come in the order +z, -y, -z, +y. At x = 5 the limits are 5 in y and 2.5 in
    // z, so each side point breaks just one of them.
    const QvVector3 outside[6] = {{0.5f, 0, 0}, {11, 0, 0}, {5, 0, 2.6f}, {5, -5.1f, 0}, {5, 0, -2.6f}, {5, 5.1f, 0}};
    // Each point lies beyond exactly the plane of its index in the order near, far, then the sides.
    const int beyond[6] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i) {
        const QvVector3 p = FromLocal(t, outside[i].x, outside[i].y, outside[i].z) - t.origin;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(planes[k].SignedDistance(p) > 0, k == beyond[i]) << i << " plane " << k;
    }
}

TEST(QvFrustum, SetFarKeepsTheAngularSize) {
    // The half extents scale by new far over old, here 20 / 10, and invFar follows. A far distance
    // equal to near is refused in the same way as a smaller one, by a throw.
    QvFrustum f = Standard();
    f.SetFar(20);
    EXPECT_FLOAT_EQ(f.halfWidth, 20);
    EXPECT_FLOAT_EQ(f.halfHeight, 10);
    EXPECT_FLOAT_EQ(f.invFar, 0.05f);
    EXPECT_THROW(f.SetFar(1), const char*);
    EXPECT_THROW(f.SetFar(0.5f), const char*);
}

TEST(QvFrustum, EnclosingSphere) {
    QvFrustum f;
    const QvSphere s(QvVector3(0, 10, 0), 4);
    // The eye is 4.5 from the centre, half a unit outside the sphere, and the fit is still
    // refused. A refusal leaves near, far and invFar at 0.
    EXPECT_FALSE(f.SetEnclosingSphere(s, QvVector3(0, 5.5f, 0), 100));
    EXPECT_EQ(f.dNear, 0);
    EXPECT_EQ(f.dFar, 0);
    EXPECT_EQ(f.invFar, 0);
    ASSERT_TRUE(f.SetEnclosingSphere(s, QvVector3(0, 2, 0), 100));   // distance 2 r: half angle 30 degrees
    EXPECT_FLOAT_EQ(f.dNear, 4);
    EXPECT_NEAR(f.halfWidth, 100 * std::tan(3.14159265f / 6), 1e-3f);
    EXPECT_FLOAT_EQ(f.halfHeight, f.halfWidth);
    ExpectVec(f.axes[0], {0, 1, 0});
    EXPECT_TRUE(f.Contains(QvVector3(0, 10, 0)));
    EXPECT_THROW((void)f.SetEnclosingSphere(s, QvVector3(0, 0, 0), 0), const char*);
}

TEST(QvFrustum, EnclosingBoxes) {
    QvFrustum f;
    const QvOrientedBox cube(QvVector3(10, 0, 0), QvVector3(1, 1, 1), QvMatrix3x3::Identity());
    // The front edges of the cube, at x = 9 and y = 1 or -1, span the widest angle. They set the
    // slope to 1 / 9, which is 50 / 9 at the far distance.
    ASSERT_TRUE(f.SetEnclosingOrientedBox(cube, QvVector3(0, 0, 0), 50));
    ExpectVec(f.axes[0], {1, 0, 0});
    EXPECT_NEAR(f.dNear, 9, 1e-4f);
    EXPECT_NEAR(f.halfWidth, f.halfHeight, 1e-4f);
    EXPECT_NEAR(f.halfWidth, 50.0f / 9, 1e-3f);
    // Every corner of the box lies within the fitted volume.
    QvVector3 corners[8];
    cube.GetCorners(corners);
    // Corners that fix the fit lie right on its faces, so they are drawn slightly toward the
    // centre to keep rounding from deciding the result.
    for (const QvVector3& c : corners) EXPECT_TRUE(f.Contains(c * 0.9999f + cube.centre * 0.0001f));

    // Off-axis and rotated: still every corner inside.
    const QvBox box(QvVector3(3, 4, -1), QvVector3(6, 9, 2));
    ASSERT_TRUE(f.SetEnclosingBox(box, QvVector3(-5, -2, 1), 40));
    box.GetCorners(corners);
    const QvVector3 mid = (box.min + box.max) * 0.5f;
    for (const QvVector3& c : corners) EXPECT_TRUE(f.Contains(c * 0.999f + mid * 0.001f));

    EXPECT_FALSE(f.SetEnclosingOrientedBox(cube, QvVector3(10.5f, 0, 0), 50));   // eye inside
    EXPECT_EQ(f.dFar, 0);
    EXPECT_FALSE(f.SetEnclosingOrientedBox(cube, QvVector3(10, 0, 0), 50));     // eye at the centre
}

TEST(QvFrustum, FitFarToBodies) {
    // The steps share f. A successful call sets far to the body's greatest depth, whether nearer
    // or farther than before: 15 + 5 = 20 for the sphere, later 7, 5 + 3 = 8 and 10.
    QvFrustum f = Standard();
    EXPECT_TRUE(f.FitFarToSphere(QvSphere(QvVector3(15, 0, 0), 5)));
    EXPECT_FLOAT_EQ(f.dFar, 20);
    EXPECT_FLOAT_EQ(f.halfWidth, 20);
    // This sphere ends at x = -3, before the near distance of 1. The call returns false and puts
    // far at 2, one past near, so near < far still holds.
    EXPECT_FALSE(f.FitFarToSphere(QvSphere(QvVector3(-5, 0, 0), 2)));
    EXPECT_FLOAT_EQ(f.dFar, 2);
    EXPECT_TRUE(f.FitFarToBox(QvBox(QvVector3(2, 0, 0), QvVector3(7, 1, 1))));
    EXPECT_FLOAT_EQ(f.dFar, 7);
    EXPECT_TRUE(f.FitFarToOrientedBox(QvOrientedBox(QvVector3(5, 0, 0), QvVector3(3, 1, 1), QvMatrix3x3::Identity())));
    EXPECT_FLOAT_EQ(f.dFar, 8);
    EXPECT_TRUE(f.FitFarToFrustum(Standard()));
    EXPECT_FLOAT_EQ(f.dFar, 10);
}

TEST(QvFrustum, LocalSegments) {
    // A segment can hit with both ends outside, as the one from y = 6 to -6 does. One that starts
    // on a face and leaves is a miss, although Contains accepts its starting point.
    const struct {
        QvVector3 a, b;
        bool hit;
        const char* what;
    } cases[] = {
        {{3, 0, 0}, {5, 1, 1}, true, "wholly inside"},
        {{0, 0, 0}, {20, 0, 0}, true, "from before near to beyond far"},
        {{0.5f, 3, 0}, {-2, 0, 0}, false, "before the near face, outside the near rectangle"},
        {{5, 6, 0}, {5, 20, 0}, false, "beside the +y face"},
        {{5, 6, 0}, {5, -6, 0}, true, "across the volume"},
        {{12, 0, 0}, {12, 0, 30}, false, "beyond far"},
        {{5, 5, 0}, {5, 8, 0}, false, "leaving from a point on the +y face"},
        {{-1, -0.5f, 0}, {0.5f, 0.2f, 0}, false, "behind the apex"},
    };
    const QvFrustum f = Standard();
    for (const auto& c : cases) EXPECT_EQ(f.IntersectsLocalSegment(c.a, c.b), c.hit) << c.what;
    const QvFrustum t = Turned();
    for (const auto& c : cases)
        EXPECT_EQ(t.IntersectsSegment(FromLocal(t, c.a.x, c.a.y, c.a.z), FromLocal(t, c.b.x, c.b.y, c.b.z)), c.hit)
            << c.what;

    // Without a near distance the near face is not tried.
    QvFrustum apex = Standard();
    apex.dNear = 0;
    EXPECT_TRUE(apex.IntersectsLocalSegment(QvVector3(0.5f, 0.1f, 0), QvVector3(0.6f, 0.1f, 0)));
    EXPECT_FALSE(f.IntersectsLocalSegment(QvVector3(0.5f, 0.1f, 0), QvVector3(0.6f, 0.1f, 0)));
}

TEST(QvFrustum, ClippedLines) {
    const QvFrustum f = Standard();
    // ClipLocalLine's result is not a hit flag: it is false for the first line, which crosses, and
    // true for the one that starts inside. A miss shows in the bounds, which are left with lo
    // above hi.
    float lo, hi;
    EXPECT_FALSE(f.ClipLocalLine(QvVector3(0, 0, 0), QvVector3(1, 0, 0), &lo, &hi));
    EXPECT_FLOAT_EQ(lo, 1);
    EXPECT_FLOAT_EQ(hi, 10);
    EXPECT_FALSE(f.ClipLocalLine(QvVector3(0, 20, 0), QvVector3(1, 0, 0), &lo, &hi));   // parallel, outside
    EXPECT_EQ(lo, 1e30f);
    EXPECT_EQ(hi, -1e30f);
    EXPECT_TRUE(f.ClipLocalLine(QvVector3(5, 0, 0), QvVector3(0, 1, 0), &lo, &hi));
    EXPECT_FLOAT_EQ(lo, -5);
    EXPECT_FLOAT_EQ(hi, 5);
    const QvFrustum t = Turned();
    // Here the result does say whether the line crosses. The bounds count lengths of the direction
    // vector: depth is -4 + 2t, so depth 1 is at t = 2.5 and depth 10 at t = 7.
    EXPECT_TRUE(t.IntersectsLine(t.origin - t.axes[0] * 4, t.axes[0] * 2, &lo, &hi));
    EXPECT_FLOAT_EQ(lo, 2.5f);
    EXPECT_FLOAT_EQ(hi, 7);
    EXPECT_FALSE(t.IntersectsLine(t.origin + t.axes[1] * 50, t.axes[0], &lo, &hi));
}

TEST(QvFrustum, BoxesAndOrientedBoxes) {
    // Corner checks alone would not settle these. The long slab has its corners at y = 20 and -20,
    // all outside, and holds no corner of the frustum, yet it passes through the volume.
    const struct {
        QvBox box;
        bool hit;
        const char* what;
    } cases[] = {
        {{{-50, -50, -50}, {50, 50, 50}}, true, "contains the frustum"},
        {{{4, -0.5f, -0.5f}, {5, 0.5f, 0.5f}}, true, "small, inside"},
        {{{0, -0.2f, -0.1f}, {2, 0.2f, 0.1f}}, true, "straddles the near plane"},
        {{{9, 10.5f, 5.5f}, {20, 30, 30}}, false, "beside, separated only by a face of the box"},
        {{{11, -1, -1}, {12, 1, 1}}, false, "beyond far"},
        {{{4, 6, -1}, {5, 9, 1}}, false, "beyond +y"},
        {{{4, 3, -1}, {5, 9, 1}}, true, "through +y"},
        {{{-5, -1, -1}, {0.5f, 1, 1}}, false, "before near"},
        {{{2, -20, 1.2f}, {3, 20, 1.3f}}, true, "a long thin slab across the view"},
        {{{3, 3.5f, 2.2f}, {4, 5, 3}}, false, "outside near the +y/+z edge"},
    };
    const QvFrustum f = Standard();
    for (const auto& c : cases) {
        EXPECT_EQ(f.IntersectsBox(c.box), c.hit) << c.what;
        const QvVector3 centre = (c.box.min + c.box.max) * 0.5f;
        const QvOrientedBox obox(centre, c.box.max - centre, QvMatrix3x3::Identity());
        EXPECT_EQ(f.IntersectsOrientedBox(obox), c.hit) << c.what;
        // Separation is checked on hits alone, because it may answer false for a box that misses
        // too.
        if (!c.hit) continue;
        EXPECT_FALSE(f.IsBoxSeparated(c.box)) << c.what;
    }
    EXPECT_TRUE(f.IsBoxSeparated(QvBox(QvVector3(11, -1, -1), QvVector3(12, 1, 1))));
    // No single frustum face has this whole box beyond it: it starts at x = 9, before far, and at
    // x = 20 its y = 10.5 and z = 5.5 are within the side limits of 20 and 10. Only the box's own
    // faces separate the two.
    EXPECT_FALSE(f.IsBoxSeparated(QvBox(QvVector3(9, 10.5f, 5.5f), QvVector3(20, 30, 30))));

    // A turned box just outside the +y face, and the same turned box moved in.
    const float s = std::sqrt(0.5f);
    const QvMatrix3x3 r45(s, s, 0, -s, s, 0, 0, 0, 1);
    // One box axis lies along the normal of the +y face, so the box reaches 1 unit toward it. The
    // centre is (7 - 5) / sqrt(2) = 1.41 away, out of reach; at y = 5.5 it is 0.35 away and the
    // face is cut.
    const QvOrientedBox out(QvVector3(5, 7, 0), QvVector3(1, 1, 1), r45);
    EXPECT_FALSE(f.IntersectsOrientedBox(out));
    const QvOrientedBox in(QvVector3(5, 5.5f, 0), QvVector3(1, 1, 1), r45);
    EXPECT_TRUE(f.IntersectsOrientedBox(in));
}

TEST(QvFrustum, BoxTestNeverMissesASampledPointInside) {
    QvRandom rng(1234);
    const QvFrustum t = Turned();
    int hits = 0;
    for (int n = 0; n < 400; ++n) {
        const QvVector3 c(rng.RandSigned() * 14 + 5, rng.RandSigned() * 14 + 2, rng.RandSigned() * 8 + 2);
        const QvVector3 h(rng.RandFloat() * 3 + 0.1f, rng.RandFloat() * 3 + 0.1f, rng.RandFloat() * 3 + 0.1f);
        const QvBox box(c - h, c + h);
        bool sampledInside = false;
        // The 5 x 5 x 5 grid steps by half of h, so it runs from min to max. A sample inside
        // proves an overlap, but having none proves nothing, since a thin overlap can fall between
        // samples; a miss is then not demanded.
        for (int i = 0; i <= 4 && !sampledInside; ++i)
            for (int j = 0; j <= 4 && !sampledInside; ++j)
                for (int k = 0; k <= 4 && !sampledInside; ++k)
                    sampledInside = t.Contains(box.min + QvVector3(h.x * i / 2, h.y * j / 2, h.z * k / 2));
        const bool hit = t.IntersectsBox(box);
        if (sampledInside) {
            ++hits;
            EXPECT_TRUE(hit) << n;
        }
        // A separated box never intersects.
        if (t.IsBoxSeparated(box)) {
            EXPECT_FALSE(hit) << n;
        }
    }
    // Keeps the test from passing merely because few boxes reached the frustum.
    EXPECT_GT(hits, 40);
}

TEST(QvFrustum, Spheres) {
    const QvFrustum f = Standard();
    // Just touching a face or a far edge is a miss, while just touching a corner is a hit. Other
    // radii bracket the true distance: sqrt(8) = 2.83 from (12, 12, 0) to the far edge, sqrt(3) =
    // 1.73 from (11, 11, 6) to the far corner.
    const struct {
        QvSphere s;
        bool hit;
        const char* what;
    } cases[] = {
        {{{5, 0, 0}, 0.1f}, true, "small, on the axis"},
        {{{5, 0, 0}, 0}, true, "radius 0, inside"},
        {{{0.5f, 0, 0}, 0.6f}, true, "in front of the near face, reaching it"},
        {{{0.5f, 0, 0}, 0.4f}, false, "in front of the near face, short of it"},
        {{{0.5f, 0, 0}, 0.5f}, false, "touching the near face from outside"},
        {{{5, 5 + 3 * std::sqrt(2.0f), 0}, 2.99f}, false, "short of the +y face"},
        {{{5, 5 + 3 * std::sqrt(2.0f), 0}, 3.01f}, true, "cutting the +y face"},
        {{{12, 12, 0}, 2.5f}, false, "beyond the far +y edge, short of it"},
        {{{12, 12, 0}, 3}, true, "beyond the far +y edge, reaching it"},
        {{{11, 11, 6}, 1.6f}, false, "beyond the far corner, short of it"},
        {{{11, 11, 6}, 1.8f}, true, "beyond the far corner, reaching it"},
        {{{12, 10, 5}, 2}, true, "touching the far corner"},
        {{{10, 0, 7}, 2}, false, "touching the far ring's +z edge"},
        {{{-5, 0, 0}, 5.5f}, false, "behind the apex, short of the near face"},
        {{{-5, 0, 0}, 6.5f}, true, "behind the apex, reaching the near face"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.IntersectsSphere(c.s), c.hit) << c.what;
        if (c.hit) {
            EXPECT_FALSE(f.IsSphereSeparated(c.s)) << c.what;
        }
    }
    EXPECT_TRUE(f.IsSphereSeparated(QvSphere(QvVector3(20, 0, 0), 9.999f)));
    EXPECT_FALSE(f.IsSphereSeparated(QvSphere(QvVector3(5, 0, 0), 0.1f)));
}

TEST(QvFrustum, OtherFrusta) {
    const QvFrustum a = Standard();
    QvFrustum back = Standard();
    // The two share an apex but look opposite ways, so the near faces at x = 1 and x = -1 keep
    // them apart.
    back.axes = QvMatrix3x3(-1, 0, 0, 0, -1, 0, 0, 0, 1);
    EXPECT_FALSE(a.IntersectsFrustum(back));
    EXPECT_FALSE(back.IntersectsFrustum(a));
    EXPECT_TRUE(a.IsFrustumSeparated(back));

    QvFrustum crossing = Standard();   // from the side, across the middle of a
    crossing.origin.Set(5, -8, 0);
    crossing.axes = QvMatrix3x3(0, 1, 0, -1, 0, 0, 0, 0, 1);
    EXPECT_TRUE(a.IntersectsFrustum(crossing));
    EXPECT_TRUE(crossing.IntersectsFrustum(a));
    EXPECT_TRUE(a.IntersectsFrustum(a));

    QvFrustum far = crossing;   // the same, moved beyond a's far plane
    // At its widest this one spans x = 15 to 35, while a ends at x = 10.
    far.origin.Set(25, -8, 0);
    EXPECT_FALSE(a.IntersectsFrustum(far));
}

}  // namespace
}  // namespace qv_base
