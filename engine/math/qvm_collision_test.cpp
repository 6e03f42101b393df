/*
 * Checks the geometric tests of qvm_collision.h on small hand-computed cases, many of them built
 * on a unit box, a unit right triangle in the plane z = 0 or boxes of half size 1. A number of
 * cases sit exactly on a boundary, because touching counts in some functions and not in others.
 * Some output variables are preset to odd values such as 7 or 9, so that a case can also show that
 * a call left them alone. The tests share no state and can run in any order.
 */
#include "qvm_collision.h"

#include "qvm_matrix.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv_base;

TEST(QvmIntersectRayTriangle, FacingEdgesAndBehind) {
    // The winding p0, p1, p2 gives the normal +z, so rays heading toward -z meet the front. With
    // these corners u equals x and v equals y, which makes the hit condition x >= 0, y >= 0 and x
    // + y <= 1: (0.5, 0.5) is just in, while (0.6, 0.6) sums to 1.2 and misses.
    const QvVector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    struct Case {
        QvVector3 origin, dir;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {{0.25f, 0.25f, 1}, {0, 0, -1}, true, 1.0f},
        {{0.25f, 0.25f, 1}, {0, 0, 1}, false, 0},     // the triangle faces away
        {{0.25f, 0.25f, -1}, {0, 0, -1}, true, -1},   // behind the origin
        {{0, 0.5f, 2}, {0, 0, -1}, true, 2},          // on an edge (u = 0)
        {{0.5f, 0.5f, 2}, {0, 0, -1}, true, 2},       // on the hypotenuse (u + v = 1)
        {{1, 0, 3}, {0, 0, -1}, true, 3},             // a corner
        {{0.6f, 0.6f, 1}, {0, 0, -1}, false, 0},
        {{-0.01f, 0.5f, 1}, {0, 0, -1}, false, 0},
        {{-1, 0.2f, 0}, {1, 0, 0}, false, 0},         // in the plane: det 0
    };
    for (const Case& c : cases) {
        float t = 99;
        EXPECT_EQ(qvmIntersectRayTriangle(c.origin, c.dir, p0, p1, p2, &t), c.hit) << c.origin.x << "," << c.origin.y;
        // t is compared on hits alone, so the table promises nothing about what a miss leaves in
        // it.
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
    // The distance output is optional: with null the call still gives its answer.
    EXPECT_TRUE(qvmIntersectRayTriangle(QvVector3(0.2f, 0.2f, 1), QvVector3(0, 0, -1), p0, p1, p2, nullptr));
}

TEST(QvmIntersectSegmentBox, InsideEndsAndFaces) {
    const QvVector3 mn(0, 0, 0), mx(1, 1, 1);
    float enter = 7, exit = 7;
    // A start inside the box reports enter = 0 and leaves exit at its preset 7, although the
    // segment does leave the box on its way to the far end.
    EXPECT_TRUE(qvmIntersectSegmentBox(QvVector3(0.5f, 0.5f, 0.5f), QvVector3(100, 100, 100), mn, mx, &enter, &exit));
    EXPECT_EQ(enter, 0.0f);
    EXPECT_EQ(exit, 7.0f);
    // Set back to 7 because the next case is the mirror image: the end lies inside, so exit
    // becomes 1 and enter must stay unwritten.
    enter = 7;
    EXPECT_TRUE(qvmIntersectSegmentBox(QvVector3(-5, 0.5f, 0.5f), QvVector3(0.5f, 0.5f, 0.5f), mn, mx, &enter, &exit));
    EXPECT_EQ(exit, 1.0f);
    EXPECT_EQ(enter, 7.0f);
    // The segment is 4 units long and meets the box after 1 unit, so enter is 1/4. Exit may be
    // null.
    EXPECT_TRUE(qvmIntersectSegmentBox(QvVector3(-1, 0.5f, 0.5f), QvVector3(3, 0.5f, 0.5f), mn, mx, &enter, nullptr));
    EXPECT_FLOAT_EQ(enter, 0.25f);
    EXPECT_FALSE(qvmIntersectSegmentBox(QvVector3(-1, 2, 0.5f), QvVector3(3, 2, 0.5f), mn, mx, &enter, nullptr));

    // Half-open against inclusive point tests.
    EXPECT_FALSE(qvmPointInBox(QvVector3(1, 0.5f, 0.5f), mn, mx));
    EXPECT_TRUE(qvmPointInBox(QvVector3(0, 0.5f, 0.5f), mn, mx));
    const float box[6] = {0, 0, 0, 1, 1, 1};
    // The same point on the max face that the half-open test above rejects is accepted here.
    EXPECT_TRUE(qvmPointInBox6(box, QvVector3(1, 0.5f, 0.5f)));

    // A segment lying in the face z = min z, crossing its rectangle.
    EXPECT_TRUE(qvmIntersectSegmentAabb(QvVector3(-1, 0.5f, 0), QvVector3(2, 0.5f, 0), mn, mx));
    // Only 0.0001 above the face z = 1 is already a miss, which an added tolerance would turn into
    // a hit.
    EXPECT_FALSE(qvmIntersectSegmentAabb(QvVector3(-1, 0.5f, 1.0001f), QvVector3(2, 0.5f, 1.0001f), mn, mx));
    EXPECT_TRUE(qvmIntersectSegmentAabb(QvVector3(0.5f, 0.5f, -1), QvVector3(0.5f, 0.5f, 2), mn, mx));
    EXPECT_TRUE(qvmIntersectBoxSegment(QvVector3(0.5f, -1, 0.5f), QvVector3(0.5f, 2, 0.5f), box));
    EXPECT_FALSE(qvmIntersectSegmentAabb(QvVector3(2, 2, 2), QvVector3(3, 3, 3), mn, mx));
    // Half extents come first, then the centre: the box spans 4 to 6 on each axis and the segment
    // runs through it along z.
    EXPECT_TRUE(qvmIntersectSegmentCenteredBox(QvVector3(1, 1, 1), QvVector3(5, 5, 5), QvVector3(5, 5, 0),
                                               QvVector3(5, 5, 10)));
}

TEST(QvmClipSegment, RectAndBox) {
    const float rmin[2] = {0, 0}, rmax[2] = {1, 1};
    QvVector3 a(9, 9, 9), b(9, 9, 9);
    ASSERT_TRUE(qvmClipSegmentToRect(QvVector3(-1, 0.5f, 4), QvVector3(2, 0.5f, 4), rmin, rmax, a, b));
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.5f);
    EXPECT_EQ(b.x, 1.0f);
    EXPECT_EQ(b.y, 0.5f);
    EXPECT_EQ(a.z, 9.0f);   // only x and y are written
    // The y range fits the rectangle, but the whole segment lies to its left.
    EXPECT_FALSE(qvmClipSegmentToRect(QvVector3(-2, 0, 0), QvVector3(-1, 1, 0), rmin, rmax, a, b));
    EXPECT_FALSE(qvmClipSegmentToRect(QvVector3(0.5f, 2, 0), QvVector3(0.7f, 3, 0), rmin, rmax, a, b));
    ASSERT_TRUE(qvmClipSegmentToRect(QvVector3(0.2f, 0.2f, 0), QvVector3(0.8f, 0.3f, 0), rmin, rmax, a, b));
    EXPECT_EQ(a.x, 0.2f);
    EXPECT_EQ(b.x, 0.8f);
    // This one runs downward from y = 2 to y = -1, so the first output is the upper crossing: the
    // ends keep the segment's own direction and are not sorted.
    ASSERT_TRUE(qvmClipSegmentToRect(QvVector3(0.5f, 2, 0), QvVector3(0.5f, -1, 0), rmin, rmax, a, b));
    EXPECT_FLOAT_EQ(a.y, 1.0f);
    EXPECT_FLOAT_EQ(b.y, 0.0f);

    // The start is inside and comes back unchanged; the other end is pulled from z = 2 to the face
    // z = 1.
    ASSERT_TRUE(qvmClipSegmentToBox(QvVector3(0.5f, 0.5f, 0.5f), QvVector3(0.5f, 0.5f, 2), QvVector3(0, 0, 0),
                                    QvVector3(1, 1, 1), a, b));
    EXPECT_EQ(a, QvVector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(b, QvVector3(0.5f, 0.5f, 1.0f));
    ASSERT_TRUE(qvmClipSegmentToBox(QvVector3(-1, 0.5f, 0.5f), QvVector3(3, 0.5f, 0.5f), QvVector3(0, 0, 0),
                                    QvVector3(1, 1, 1), a, b));
    EXPECT_EQ(a, QvVector3(0, 0.5f, 0.5f));
    EXPECT_EQ(b, QvVector3(1, 0.5f, 0.5f));
    EXPECT_FALSE(qvmClipSegmentToBox(QvVector3(0.5f, 0.5f, 2), QvVector3(0.7f, 0.1f, 3), QvVector3(0, 0, 0),
                                     QvVector3(1, 1, 1), a, b));
}

TEST(QvmOverlap, BoxesSpheresAndLines) {
    const QvVector3 one(1, 1, 1);
    // The half sizes add up to 2, exactly the centre distance. Touching boxes do not overlap here,
    // whereas qvmObbOverlap below accepts the same layout.
    EXPECT_FALSE(qvmCenteredBoxesOverlap(one, QvVector3(0, 0, 0), one, QvVector3(2, 0, 0)));
    EXPECT_TRUE(qvmCenteredBoxesOverlap(one, QvVector3(0, 0, 0), one, QvVector3(1.99f, 0, 0)));
    const QvVector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_TRUE(qvmObbOverlap(one, QvVector3(0, 0, 0), axes, one, QvVector3(2, 0, 0), axes));
    EXPECT_FALSE(qvmObbOverlap(one, QvVector3(0, 0, 0), axes, one, QvVector3(2.01f, 0, 0), axes));
    // A box turned 45 degrees about Z reaches sqrt(2) along X.
    const float s = 0.70710678f;
    const QvVector3 turned[3] = {{s, s, 0}, {-s, s, 0}, {0, 0, 1}};
    // The two reaches along X sum to 1 + 1.4142 = 2.4142, so a distance of 2.4 overlaps and 2.5
    // does not.
    EXPECT_TRUE(qvmObbOverlap(one, QvVector3(0, 0, 0), axes, one, QvVector3(2.4f, 0, 0), turned));
    EXPECT_FALSE(qvmObbOverlap(one, QvVector3(0, 0, 0), axes, one, QvVector3(2.5f, 0, 0), turned));
    // Two edges crossed diagonally: separated only along a cross-product axis.
    const QvVector3 tilted[3] = {{0, s, s}, {0, -s, s}, {1, 0, 0}};
    QvMatrix16 A, B;
    A.SetIdentity();
    B.SetIdentity();
    B.SetRotationZ(0.785398f);
    B.Translation().Set(2.3f, 0, 0);
    // 0.785398 is 45 degrees in radians, so both calls describe the same pair of boxes and must
    // agree, the matrix supplying axes and centre at once.
    EXPECT_EQ(qvmObbOverlapFromMatrices(one, A, one, B),
              qvmObbOverlap(one, QvVector3(0, 0, 0), axes, one, QvVector3(2.3f, 0, 0), turned));
    const QvVector3 edgeAxes[3] = {{s, s, 0}, {-s, s, 0}, {0, 0, 1}};
    EXPECT_FALSE(qvmObbOverlap(one, QvVector3(0, 0, 0), edgeAxes, one, QvVector3(2.0f, 2.0f, 0), tilted));

    const float box[6] = {0, 0, 0, 1, 1, 1};
    // The last argument is the squared radius. The nearest box point is 1 away, so touching
    // counts; the next centre has squared distance 1 + 1 = 2 and misses.
    EXPECT_TRUE(qvmBoxSphereOverlap(box, QvVector3(2, 0.5f, 0.5f), 1.0f));
    EXPECT_FALSE(qvmBoxSphereOverlap(box, QvVector3(2, 2, 0.5f), 1.0f));
    EXPECT_TRUE(qvmCenteredBoxSphereOverlap(QvVector3(0.5f, 0.5f, 0.5f), QvVector3(0.5f, 0.5f, 0.5f),
                                            QvVector3(0.5f, 0.5f, 0.5f), 0.0f));
    // x = 50 lies far past b at 10, so this hit shows that a and b define an endless line. The
    // distance 2 equals the radius and still counts.
    EXPECT_TRUE(qvmSphereTouchesLine(QvVector3(0, 0, 0), QvVector3(10, 0, 0), QvVector3(50, 2, 0), 2.0f));
    EXPECT_FALSE(qvmSphereTouchesLine(QvVector3(0, 0, 0), QvVector3(10, 0, 0), QvVector3(50, 2.01f, 0), 2.0f));
    const float inner[6] = {0, 0, 0, 1, 1, 1}, outer[6] = {0, 0, 0, 1, 1, 1.5f};
    // The boxes share five of six faces, so containment has to be inclusive.
    EXPECT_TRUE(qvmBoxInsideBox(inner, outer));
    EXPECT_FALSE(qvmBoxInsideBox(outer, inner));
}

TEST(QvmTriangles, SegmentTriangleBoxAndPairs) {
    const QvVector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    EXPECT_TRUE(qvmIntersectSegmentTriangle(QvVector3(0.2f, 0.2f, 1), QvVector3(0.2f, 0.2f, -1), p0, p1, p2));
    EXPECT_TRUE(qvmIntersectSegmentTriangle(QvVector3(0.5f, 0, 1), QvVector3(0.5f, 0, -1), p0, p1, p2));   // edge
    EXPECT_FALSE(qvmIntersectSegmentTriangle(QvVector3(0.2f, 0.2f, 2), QvVector3(0.2f, 0.2f, 1), p0, p1, p2));
    EXPECT_FALSE(qvmIntersectSegmentTriangle(QvVector3(-1, 0.1f, 0), QvVector3(2, 0.1f, 0), p0, p1, p2));   // coplanar

    // No triangle edge reaches this box: x + y is at most 0.6 inside it, short of the hypotenuse
    // at 1, and both other edges lie on the axes. Just the triangle's interior passes through.
    const float box[6] = {0.2f, 0.2f, -0.1f, 0.3f, 0.3f, 0.1f};
    EXPECT_TRUE(qvmIntersectTriangleBox(box, p0, p1, p2));   // the triangle cuts through the box: diagonals
    const float far[6] = {2, 2, -1, 3, 3, 1};
    EXPECT_FALSE(qvmIntersectTriangleBox(far, p0, p1, p2));
    // The same box again, given as half extents and centre.
    EXPECT_TRUE(qvmIntersectTriangleCenteredBox(QvVector3(0.05f, 0.05f, 0.1f), QvVector3(0.25f, 0.25f, 0), p0, p1,
                                                p2));
    // The first edge of the second triangle pierces the first one at (0.2, 0.2, 0).
    EXPECT_TRUE(qvmTrianglesIntersect(p0, p1, p2, QvVector3(0.2f, 0.2f, -1), QvVector3(0.2f, 0.2f, 1),
                                      QvVector3(0.3f, 5, 0.5f)));
    EXPECT_FALSE(qvmTrianglesIntersect(p0, p1, p2, QvVector3(0.1f, 0.1f, 0), QvVector3(0.2f, 0.1f, 0),
                                       QvVector3(0.1f, 0.2f, 0)));   // coplanar never intersects
}

TEST(QvmGeometry2D, OrientationSegmentsDistanceAndPlanes) {
    // A counterclockwise turn gives 1, a clockwise one -1 and collinear points 0.
    EXPECT_EQ(qvmOrientation2D(QvVector3(0, 0, 0), QvVector3(1, 0, 0), QvVector3(0, 1, 0)), 1);
    EXPECT_EQ(qvmOrientation2D(QvVector3(0, 0, 0), QvVector3(1, 0, 0), QvVector3(0, -1, 0)), -1);
    EXPECT_EQ(qvmOrientation2D(QvVector3(0, 0, 0), QvVector3(1, 0, 0), QvVector3(5, 0, 0)), 0);
    EXPECT_TRUE(qvmSegmentsCross2D(QvVector3(0, 0, 0), QvVector3(2, 2, 0), QvVector3(0, 2, 0), QvVector3(2, 0, 0)));
    // The second segment starts in the middle of the first; a touching end counts as crossing.
    EXPECT_TRUE(qvmSegmentsCross2D(QvVector3(0, 0, 0), QvVector3(2, 0, 0), QvVector3(1, 0, 0), QvVector3(1, 5, 0)));
    EXPECT_FALSE(qvmSegmentsCross2D(QvVector3(0, 0, 0), QvVector3(1, 1, 0), QvVector3(3, 0, 0), QvVector3(2, 5, 0)));

    // With toLine false the distance goes to the nearer end, 3 - 1 = 2. The next case sets toLine,
    // so a point beyond the end but on the line gives 0 instead of 4.
    EXPECT_FLOAT_EQ(qvmPointSegmentDistance2D(QvVector3(0, 0, 0), QvVector3(1, 0, 0), QvVector3(3, 0, 0), false), 2);
    EXPECT_FLOAT_EQ(qvmPointSegmentDistance2D(QvVector3(0, 0, 0), QvVector3(0, 1, 0), QvVector3(0, 5, 0), true), 0);
    EXPECT_FLOAT_EQ(qvmPointSegmentDistance2D(QvVector3(0, 0, 0), QvVector3(2, 2, 0), QvVector3(0, 2, 0), false),
                    1.4142135f);

    // A plane is a, b, c, d with ax + by + cz + d = 0, so these are x = 1, y = 2 and z = 3. The 2D
    // lines below follow the same pattern: x + y = 2 and x = y.
    const float x[4] = {1, 0, 0, -1}, y[4] = {0, 1, 0, -2}, z[4] = {0, 0, 1, -3};
    QvVector3 out;
    EXPECT_EQ(qvmIntersectThreePlanes(x, y, z, &out), 1);
    EXPECT_EQ(out, QvVector3(1, 2, 3));
    const float l0[3] = {1, 1, -2}, l1[3] = {1, -1, 0};
    float p[2];
    EXPECT_EQ(qvmIntersectLines2D(l0, l1, p), 1);
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[1], 1);
    // The failed assertion is expected as an exception of type char*. A handler for char* does not
    // catch a const char*, so the thrown type is part of what is checked.
    bool threw = false;
    try {
        qvmIntersectThreePlanes(x, y, z, nullptr);
    } catch (char*) {
        threw = true;
    }
    EXPECT_TRUE(threw);
    std::string notImplemented;
    try {
        qvmNotImplemented();
    } catch (char* text) {
        notImplemented = text;
    }
    // The assertion text is engine text: GBK bytes.
    EXPECT_NE(notImplemented.find("Assert: \xC3\xBB\xD3\xD0\xCA\xB5\xCF\xD6\xB5\xC4\xBA\xAF\xCA\xFD\n"),
              std::string::npos)
        << notImplemented;

    float m[9];
    // A quarter turn about z. It takes X to Y, so m[1] = 1 shows that the first three floats hold
    // the image of X.
    qvmQuaternionToMatrix3(m, QvVector3(0, 0, 0.70710678f), 0.70710678f);
    EXPECT_NEAR(m[1], 1.0f, 1e-6f);
    EXPECT_NEAR(m[3], -1.0f, 1e-6f);
}
