/*
 * Checks the box, oriented box, sphere and plane with small figures whose results can be worked
 * out by hand. Plane, segment and ray queries run from tables of cases, and box and sphere share a
 * table where both answer the same query. Swept bounds are compared with exact extents and also
 * sampled by turning the corners in steps. The tests share only constant data, so they can run in
 * any order.
 */
#include "qvm_bounds.h"

#include "qv_math.h"
#include "qvm_quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv_base {
namespace {

// Compares per component within tol, for results that went through rotations or square roots;
// values that must come out exact use EXPECT_EQ instead.
void ExpectVec(const QvVector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// Half size 1 about the origin, so on a coordinate axis it projects to the same interval as a
// sphere of radius 1. The shared tables rely on that.
const QvBox UNIT(QvVector3(-1, -1, -1), QvVector3(1, 1, 1));

TEST(QvBox, GrowFromEmptyAndContainsIncludesTheBoundary) {
    QvBox box;
    box.SetEmpty();
    EXPECT_TRUE(box.Grow(QvVector3(1, 2, 3)));
    EXPECT_EQ(box.min, QvVector3(1, 2, 3));
    EXPECT_EQ(box.max, QvVector3(1, 2, 3));
    // A point already on the bounds moves nothing, so the result is false although the point is
    // contained.
    EXPECT_FALSE(box.Grow(QvVector3(1, 2, 3)));
    // Only min.x moves here, from 1 to 0; one changed bound is enough for true.
    EXPECT_TRUE(box.Grow(QvBox(QvVector3(0, 2, 3), QvVector3(1, 2, 3))));
    EXPECT_FALSE(box.Grow(QvBox(QvVector3(0.5f, 2, 3), QvVector3(1, 2, 3))));
    EXPECT_EQ(&box.GrowBy(UNIT), &box);
    EXPECT_EQ(box.max, QvVector3(1, 2, 3));
    EXPECT_EQ(box.min, QvVector3(-1, -1, -1));

    for (const QvVector3& p : {QvVector3(1, 1, 1), QvVector3(-1, 0, 0.5f), QvVector3(0, 0, -1)})
        EXPECT_TRUE(UNIT.Contains(p));
    EXPECT_FALSE(UNIT.Contains(QvVector3(1.0001f, 0, 0)));
    EXPECT_TRUE(QvSphere(QvVector3(0, 0, 0), 2).Contains(QvVector3(0, 2, 0)));
    EXPECT_FALSE(QvSphere(QvVector3(0, 0, 0), 2).Contains(QvVector3(0, 2.001f, 0)));
}

TEST(QvBox, CornersDiagonalAndFarthestDistance) {
    const QvBox box(QvVector3(0, 0, 0), QvVector3(1, 2, 3));
    QvVector3 c[8];
    box.GetCorners(c);
    EXPECT_EQ(c[0], QvVector3(0, 0, 0));
    EXPECT_EQ(c[2], QvVector3(1, 2, 0));
    EXPECT_EQ(c[3], QvVector3(0, 2, 0));
    EXPECT_EQ(c[5], QvVector3(1, 0, 3));
    EXPECT_FLOAT_EQ(box.GetDiagonal(), std::sqrt(14.0f));
    EXPECT_FLOAT_EQ(box.GetFarthestDistance(QvVector3(0, 0, 0)), std::sqrt(14.0f));
    // From the centre all corners are equally far, half the diagonal.
    EXPECT_FLOAT_EQ(box.GetFarthestDistance(QvVector3(0.5f, 1, 1.5f)), std::sqrt(14.0f) / 2);

    // The oriented box walks the same ring order.
    QvOrientedBox obox;
    // With an identity rotation the corners must match exactly: centre (0.5, 1, 1.5) and the equal
    // half sizes have no rounding in float.
    obox.SetFromBox(box, QvVector3(0, 0, 0), QvMatrix3x3::Identity());
    QvVector3 o[8];
    obox.GetCorners(o);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(o[i], c[i]) << i;
}

TEST(QvBox, ProjectionDistanceAndClassification) {
    float lo, hi;
    UNIT.ProjectOnAxis(QvVector3(1, 1, 0), &lo, &hi);
    EXPECT_FLOAT_EQ(lo, -2);
    EXPECT_FLOAT_EQ(hi, 2);
    const QvSphere sphere(QvVector3(0, 0, 0), 1);
    // Both shapes have projected radius 1 on this normal, so the gap is |d| - 1 with the sign of
    // d. For d = 1.25 the gap is 0.25: the distance is not zero, yet the class is CUT because 0.25
    // lies within the tolerance of 0.5.
    struct Case {
        float d;   // the plane x + d = 0: the centre's signed distance is d
        float distance;
        int cls;
    };
    // tolerance 0.5
    const Case cases[] = {{3, 2, QVM_PLANE_FRONT}, {1.25f, 0.25f, QVM_PLANE_CUT}, {0, 0, QVM_PLANE_CUT},
                          {-1.25f, -0.25f, QVM_PLANE_CUT}, {-3, -2, QVM_PLANE_BACK}};
    for (const Case& c : cases) {
        const QvPlane plane(1, 0, 0, c.d);
        EXPECT_FLOAT_EQ(UNIT.DistanceToPlane(plane), c.distance) << c.d;
        EXPECT_EQ(UNIT.ClassifyPlane(plane, 0.5f), c.cls) << c.d;
        EXPECT_FLOAT_EQ(sphere.DistanceToPlane(plane), c.distance) << c.d;
        EXPECT_EQ(sphere.ClassifyPlane(plane, 0.5f), c.cls) << c.d;
    }
    // The same plane with no tolerance: the gap of 0.25 now puts the box in front.
    EXPECT_EQ(UNIT.ClassifyPlane(QvPlane(1, 0, 0, 1.25f), 0.0f), QVM_PLANE_FRONT);

    // The normal is z, so passing through z = 2 gives d = -2 and the point at z = 3 is 1 in front.
    // SetOffset takes the plane's position along the normal, hence the opposite sign in d.
    QvPlane p(0, 0, 1, 0);
    p.SetThroughPoint(QvVector3(5, 5, 2));
    EXPECT_FLOAT_EQ(p.GetD(), -2);
    EXPECT_FLOAT_EQ(p.SignedDistance(QvVector3(0, 0, 3)), 1);
    p.SetOffset(4);
    EXPECT_FLOAT_EQ(p.GetD(), -4);
}

TEST(QvBox, SegmentTests) {
    struct Case {
        QvVector3 a, b;
        bool box, sphere;
    };
    // The last two cases differ only in slope around the corner (-1, 1). Where the segment reaches
    // x = -1 it is at y = 1.25 in the first, above the box, and at y = 0.95 in the second, which
    // enters. The second still passes the origin at about 1.38, outside the sphere.
    const Case cases[] = {
        {{-5, 0, 0}, {5, 0, 0}, true, true},          // through both
        {{-5, 1, 1}, {5, 1, 1}, true, false},         // along a box edge (touching); misses the sphere
        {{-5, 1, 0}, {5, 1, 0}, true, false},         // along a face; tangent to the sphere
        {{-5, 2, 0}, {5, 2, 0}, false, false},
        {{2, 2, 0}, {3, 0, 0}, false, false},         // passes the corner region outside
        {{-3, 0, 0}, {-2, 0, 0}, false, false},       // short, before the box
        {{0.2f, 0.2f, 0.2f}, {0.3f, 0, 0}, true, true},   // wholly inside
        {{-2, 0, 0}, {0, 2.5f, 0}, false, false},     // cuts near the corner only
        {{-2, 0, 0}, {0, 1.9f, 0}, true, false},     // clips the box's corner, passes the sphere
    };
    const QvSphere sphere(QvVector3(0, 0, 0), 1);
    for (const Case& c : cases) {
        EXPECT_EQ(UNIT.IntersectsSegment(c.a, c.b), c.box) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
        EXPECT_EQ(sphere.IntersectsSegment(c.a, c.b), c.sphere) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
    }
}

TEST(QvBox, RayTests) {
    struct Case {
        QvVector3 o, d;
        bool hit;
        float t;
    };
    // For a start outside, each axis gives the t at which the line meets the near face, and the
    // point at the chosen t must then lie on the box. In the last case t = 3 leads to (1, -1, 0),
    // which is on an edge and counts as a hit.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, true, 0},       // from inside
        {{-5, 0, 0}, {1, 0, 0}, true, 4},
        {{-5, 0, 0}, {-1, 0, 0}, true, -4},    // pointing away: the line behind
        {{-5, 5, 0}, {1, 0, 0}, false, 4},     // parallel to the y slab it is outside of
        {{0, 5, 0}, {1, 0, 0}, false, 0},      // no axis gives a t
        {{-5, -5, 0}, {1, 1, 0}, true, 4},     // through the edge
        {{-5, -4, 0}, {2, 1, 0}, true, 3},     // the larger |t| wins: x gives 2, y gives 3
    };
    for (const Case& c : cases) {
        // A start value that no case expects, so the comparison below shows t was written. It is
        // written on a miss too: two of the misses expect 4 and 0.
        float t = 99;
        EXPECT_EQ(UNIT.IntersectRay(c.o, c.d, &t), c.hit) << c.o.x << "," << c.o.y;
        EXPECT_FLOAT_EQ(t, c.t) << c.o.x << "," << c.o.y;
    }
}

TEST(QvBox, TransformedMovedAndCornerExtent) {
    // A quarter turn about z as rows: x axis -> (0, 1, 0).
    const QvMatrix3x3 r(0, 1, 0, -1, 0, 0, 0, 0, 1);
    const QvBox local(QvVector3(0, 0, 0), QvVector3(2, 1, 1));
    QvBox box;
    // The turn takes (x, y) to (-y, x), so x spans -1 to 0 before the move by 10, and y spans 0 to
    // 2.
    box.SetTransformed(local, QvVector3(10, 0, 0), r);
    ExpectVec(box.min, 9, 0, 0);
    ExpectVec(box.max, 10, 2, 1);
    // Placed, the box runs from (1, 1, 1) to (3, 2, 2). A positive sweep extends max (x to 6), a
    // negative one extends min (y to -1), and zero leaves the axis alone.
    box.SetMoved(local, QvVector3(1, 1, 1), QvMatrix3x3::Identity(), QvVector3(3, -2, 0));
    ExpectVec(box.min, 1, -1, 1);
    ExpectVec(box.max, 6, 2, 2);
    box.SetFromCornerAndExtent(QvVector3(1, 1, 1), QvVector3(-2, 3, 0));
    ExpectVec(box.min, -1, 1, 1);
    ExpectVec(box.max, 1, 4, 1);

    QvOrientedBox obox;
    // The half sizes stay in the box's own axis order, because the turn is held in axes. World y
    // is therefore covered by half.x = 1 around centre 1, which gives the interval 0 to 2 below.
    obox.SetFromBox(local, QvVector3(10, 0, 0), r);
    ExpectVec(obox.centre, 9.5f, 1, 0.5f);
    ExpectVec(obox.half, 1, 0.5f, 0.5f);
    float lo, hi;
    obox.ProjectOnAxis(QvVector3(0, 1, 0), &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 0);
    EXPECT_FLOAT_EQ(hi, 2);
}

TEST(QvSphere, LineAndPointFit) {
    const QvSphere s(QvVector3(0, 0, 0), 2);
    float tFar = 7, tNear = 7;
    // Parameters count in lengths of dir, not in units of distance: the crossings at x = 2 and x =
    // -2 are 7 and 3 away, and dir has length 2.
    ASSERT_TRUE(s.IntersectLine(QvVector3(-5, 0, 0), QvVector3(2, 0, 0), &tFar, &tNear));
    EXPECT_FLOAT_EQ(tFar, 3.5f);
    EXPECT_FLOAT_EQ(tNear, 1.5f);
    tFar = tNear = 7;
    EXPECT_FALSE(s.IntersectLine(QvVector3(-5, 3, 0), QvVector3(1, 0, 0), &tFar, &tNear));
    EXPECT_EQ(tFar, 7);   // untouched on a miss

    QvSphere fit;
    const QvVector3 one(3, 4, 5);
    fit.SetFromPoints(&one, 1);
    EXPECT_EQ(fit.centre, one);
    EXPECT_EQ(fit.radius, 0.0f);
    const QvVector3 pts[3] = {{0, 0, 0}, {4, 0, 0}, {2, 1, 0}};
    // The points' box is 4 by 1, so the centre is (2, 0.5, 0). The farthest points are the first
    // two, at sqrt(4 + 0.25).
    fit.SetFromPoints(pts, 3);
    ExpectVec(fit.centre, 2, 0.5f, 0);
    EXPECT_FLOAT_EQ(fit.radius, std::sqrt(4.25f));
}

TEST(QvBox, ArcAndRotatedBounds) {
    QvRotation quarter(QvVector3(0, 0, 0), QvVector3(0, 0, 1), 90);
    QvBox box;
    // A positive angle about z carries +x towards -y here, so the arc ends at (0, -1, 0).
    box.SetArcBounds(QvVector3(1, 0, 0), quarter);
    ExpectVec(box.min, 0, -1, 0);
    ExpectVec(box.max, 1, 0, 0);

    // The arc passes -y on its way and ends near y = -0.17. Bounds taken from its two end points
    // alone would miss the extreme at -1.
    QvRotation wide(QvVector3(0, 0, 0), QvVector3(0, 0, 1), 170);
    box.SetArcBounds(QvVector3(1, 0, 0), wide);
    EXPECT_NEAR(box.min.y, -1, 1e-5f);
    EXPECT_NEAR(box.max.x, 1, 1e-5f);

    // At 360 degrees the cube is used: the point is 5 from the rotation origin (offset 3, 4, 0),
    // so each axis spans 1 - 5 to 1 + 5.
    QvRotation full(QvVector3(1, 1, 1), QvVector3(0, 0, 1), 360);
    box.SetRotatedPoint(QvVector3(4, 5, 1), full);
    ExpectVec(box.min, -4, -4, -4);
    ExpectVec(box.max, 6, 6, 6);

    // A small box turned by a quarter: every swept corner inside the bounds.
    const QvBox local(QvVector3(1, -0.5f, 0), QvVector3(2, 0.5f, 1));
    box.SetRotatedBox(local, QvVector3(0, 0, 0), QvMatrix3x3::Identity(), quarter);
    QvVector3 corners[8];
    local.GetCorners(corners);
    for (const QvVector3& c : corners)
        for (float a : {0.0f, 30.0f, 60.0f, 90.0f}) {
            // Samples the sweep between its ends as well, since a corner can reach farther midway
            // than at 0 or 90 degrees. Only x and y are compared; a turn about z leaves z alone.
            QvRotation step(QvVector3(0, 0, 0), QvVector3(0, 0, 1), a);
            QvVector3 p;
            step.RotatePoint(p, c);
            EXPECT_TRUE(box.min.x - 1e-5f <= p.x && p.x <= box.max.x + 1e-5f && box.min.y - 1e-5f <= p.y &&
                        p.y <= box.max.y + 1e-5f)
                << a;
        }
    // The cube's half edge is the distance from the rotation origin to the box centre plus half
    // the box's diagonal, about 1.22 + 0.87, so that any corner fits at any angle.
    box.SetRotatedBox(local, QvVector3(0, 0, 0), QvMatrix3x3::Identity(), full);
    EXPECT_NEAR(box.max.x - box.min.x, 2 * ((QvVector3(1.5f, 0, 0.5f) - full.origin).Length() +
                                            QvVector3(0.5f, 0.5f, 0.5f).Length()), 1e-4f);
}

}  // namespace
}  // namespace qv_base
