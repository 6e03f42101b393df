/*
 * Checks matrix inversion and the conversions between matrices, quaternions, axis-angle forms and
 * Euler angles, mostly against hand-worked turns and round trips. Exact comparisons are used where
 * the code returns stored or snapped values, and tolerances where trigonometry or roots are
 * involved. Tests that reach fast inverse roots fill the reciprocal-square-root table first, so
 * they do not depend on another test having run.
 */
#include "qvm_quaternion.h"

#include "qvm_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qv_base;

namespace {

void ExpectQuat(const QvQuaternion& q, float x, float y, float z, float w, float tol = 1e-6f) {
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

// Sine and cosine of 45 degrees, the half angle of a quarter turn.
const float S45 = 0.70710678f;

}  // namespace

TEST(QvMatrix3x3, InverseAndDeterminant) {
    QvMatrix3x3 d(2, 0, 0, 0, 4, 0, 0, 0, 8);
    ASSERT_TRUE(d.Invert());
    EXPECT_EQ(d, QvMatrix3x3(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f));
    // Two equal rows make the determinant zero. Invert must report failure and leave the matrix as
    // it was.
    const QvMatrix3x3 twoRows(1, 2, 3, 1, 2, 3, 0, 1, 5);
    QvMatrix3x3 s = twoRows;
    EXPECT_FALSE(s.Invert());
    EXPECT_EQ(s, twoRows);
    QvMatrix3x3 g(2, 1, 0, 1, 3, 1, 0, 1, 4);
    const QvMatrix3x3 orig = g;
    ASSERT_TRUE(g.Invert());
    const QvMatrix3x3 id = orig * g;
    // In a flat 3x3 array the diagonal sits at 0, 4 and 8, the multiples of 4.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(id.Ptr()[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-6f);
    // Expanding along the first row: 2 * (12 - 1) - 1 * (4 - 0) = 18.
    EXPECT_FLOAT_EQ(orig.Determinant(), 18.0f);

    QvMatrix2x2 m(1, 2, 2, 4);
    EXPECT_FALSE(m.Invert());
    // The determinant is 24 - 14 = 10, so the first column of the inverse is 6/10 and -2/10.
    QvMatrix2x2 k(4, 7, 2, 6);
    ASSERT_TRUE(k.Invert());
    EXPECT_FLOAT_EQ(k[0][0], 0.6f);
    EXPECT_FLOAT_EQ(k[1][0], -0.2f);

    QvMatrix16 out;
    // Going to 4x4 transposes the 3x3 part, so the rows 1 2 3, 4 5 6 and 7 8 9 come out as
    // columns.
    QvMatrix3x3(1, 2, 3, 4, 5, 6, 7, 8, 9).ToMatrix16(out);
    EXPECT_EQ(out, QvMatrix16(1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 0, 0, 0, 1));
    EXPECT_STREQ(QvMatrix3x3::Identity().ToString(2), "1 0 0 0 1 0 0 0 1");
    EXPECT_STREQ(QvMatrix3x3(1.5f, 0.25f, -2, 0, 0, 0, 0, 0, 100).ToString(3), "1.5 0.25 -2 0 0 0 0 0 100");
}

TEST(QvMatrix3x3, ConversionsToOrientations) {
    qvmInitRsqrtTable();
    QvQuaternion q;
    QvMatrix3x3::Identity().ToQuaternion(q);
    ExpectQuat(q, 0, 0, 0, 1);
    // A half turn about X has trace -1 and w = 0, so the vector part must come from the diagonal.
    QvMatrix3x3(1, 0, 0, 0, -1, 0, 0, 0, -1).ToQuaternion(q);
    ExpectQuat(q, 1, 0, 0, 0);

    struct RotCase {
        QvMatrix3x3 m;
        QvVector3 axis;
        float angle;
    };
    // The two quarter turns are transposes of each other: the angle stays positive and the axis
    // carries the direction.
    const RotCase rots[] = {{QvMatrix3x3::Identity(), {0, 0, 1}, 0.0f},
                            {{0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1}, 90.0f},
                            {{0, 1, 0, -1, 0, 0, 0, 0, 1}, {0, 0, -1}, 90.0f}};
    for (const RotCase& c : rots) {
        QvRotation r;
        c.m.ToRotation(r);
        EXPECT_EQ(r.vec, c.axis);   // snapped exactly
        EXPECT_NEAR(r.angle, c.angle, 1e-4f);
        // The matrix given is already the rotation's own, so the cache must be marked valid on
        // return.
        EXPECT_TRUE(r.axisValid);
        EXPECT_EQ(r.origin, QvVector3(0, 0, 0));
    }

    QvAngles a;
    QvMatrix3x3::Identity().ToAngles(a);
    EXPECT_EQ(a.pitch, 0.0f);
    EXPECT_EQ(a.yaw, 0.0f);
    EXPECT_EQ(a.roll, 0.0f);
    // The first row points straight down, pitch 90. There yaw and roll turn about the same line,
    // so roll is expected to be zero.
    QvMatrix3x3(0, 0, -1, 0, 1, 0, 1, 0, 0).ToAngles(a);
    EXPECT_NEAR(a.pitch, 90.0f, 1e-4f);
    EXPECT_EQ(a.roll, 0.0f);

    // Angles -> matrix -> angles round trip away from the poles.
    const QvAngles in(20, -35, 10);
    QvMatrix3x3 m;
    in.ToMatrix3x3(m);
    m.ToAngles(a);
    EXPECT_NEAR(a.pitch, 20, 1e-3f);
    EXPECT_NEAR(a.yaw, -35, 1e-3f);
    EXPECT_NEAR(a.roll, 10, 1e-3f);

    QvCompressedQuaternion cq;
    // w is 0 for this half turn, so x alone holds the whole unit length.
    QvMatrix3x3(1, 0, 0, 0, -1, 0, 0, 0, -1).ToCompressedQuaternion(cq);
    EXPECT_EQ(cq.x, 1.0f);
}

TEST(QvMatrix16, ToQuaternionAndAxisAngle) {
    QvQuaternion q;
    QvMatrix16 m;
    m.SetIdentity();
    m.ToQuaternion(q);
    ExpectQuat(q, 0, 0, 0, 1);
    m.SetRotationZ(QVM_HALF_PI);
    m.ToQuaternion(q);
    ExpectQuat(q, 0, 0, S45, S45);
    // A half turn about Y has trace -1 and its largest diagonal entry in the middle, which
    // exercises the branch for small w.
    m = QvMatrix16(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    m.ToQuaternion(q);
    ExpectQuat(q, 0, 1, 0, 0);

    float angle, x, y, z;
    // A turn about X leaves all symmetric sums zero, so the axis is exact and the angle comes from
    // two entries.
    m.SetRotationX(0.5f);
    ASSERT_TRUE(m.ToAxisAngle(&angle, &x, &y, &z));
    EXPECT_NEAR(angle, 0.5f, 1e-6f);
    EXPECT_EQ(x, 1.0f);
    m.SetIdentity();
    ASSERT_TRUE(m.ToAxisAngle(&angle, &x, &y, &z));
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(x, 1.0f);
    // No diagonal entry is usable, so the call fails with its fixed outputs: angle 0 about Y.
    m.Zero();
    EXPECT_FALSE(m.ToAxisAngle(&angle, &x, &y, &z));
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(y, 1.0f);

    // A general rotation reads back its axis and angle.
    const QvVector4 aa(0.48f, 0.6f, 0.64f, 1.2f);   // unit axis
    QvQuaternion g;
    qvmAxisAngleToQuaternion(aa, g);
    m.SetIdentity();
    // Starting from the identity makes the matrix hold this one turn alone, so both readings below
    // can be compared with g.
    m.RotateByQuaternion(g.x, g.y, g.z, g.w);
    float out[4];
    ASSERT_TRUE(m.ToAxisAngle(out));
    EXPECT_NEAR(out[3], 1.2f, 1e-4f);
    EXPECT_NEAR(out[0], 0.48f, 1e-4f);
    EXPECT_NEAR(out[1], 0.6f, 1e-4f);
    EXPECT_NEAR(out[2], 0.64f, 1e-4f);
    QvQuaternion back;
    m.ToQuaternion(back);
    ExpectQuat(back, g.x, g.y, g.z, g.w, 1e-5f);
}

TEST(QvQuaternion, InterpolationAndAxisAngle) {
    qvmInitRsqrtTable();
    const QvQuaternion q(0.1f, 0.2f, 0.3f, 0.9273618f), nq(-0.1f, -0.2f, -0.3f, -0.9273618f);
    QvQuaternion r;
    // q and nq are the same turn with opposite signs. Their dot product is negative, so nq is
    // flipped and the blend stays at q instead of cancelling to zero.
    qvmQuaternionSlerp(r, q, nq, 0.5f);
    ExpectQuat(r, q.x, q.y, q.z, q.w);

    const QvQuaternion id(0, 0, 0, 1), z90(0, 0, S45, S45);
    r.Slerp(id, z90, 0.5f);
    // Halfway through a quarter turn is 45 degrees, whose half angle is pi/8. The looser tolerance
    // allows for the fast trigonometry.
    ExpectQuat(r, 0, 0, std::sin(QVM_PI / 8), std::cos(QVM_PI / 8), 1e-5f);
    r.Slerp(id, z90, 0.0f);
    EXPECT_EQ(r, id);
    // t below zero returns the first end exactly, without extrapolating.
    r.Slerp(id, z90, -1.0f);
    EXPECT_EQ(r, id);
    r.Slerp(q, nq, 0.5f);
    ExpectQuat(r, q.x, q.y, q.z, q.w);
    qvmQuaternionSlerp(r, id, z90, 0.5f);
    ExpectQuat(r, 0, 0, std::sin(QVM_PI / 8), std::cos(QVM_PI / 8), 1e-6f);

    QvVector4 aa;
    id.ToAxisAngle(aa);
    EXPECT_EQ(aa.x, 1.0f);
    EXPECT_EQ(aa.w, 0.0f);
    z90.ToAxisAngle(aa);
    EXPECT_NEAR(aa.z, 1.0f, 1e-6f);
    EXPECT_NEAR(aa.w, QVM_HALF_PI, 1e-6f);

    QvCompressedQuaternion c;
    QvQuaternion(0, 0, 0, -1).ToCompressed(c);
    // A negative w flips every component, so the zeros become negative zeros; signbit tells them
    // apart where == would not.
    EXPECT_TRUE(std::signbit(c.x) && std::signbit(c.y) && std::signbit(c.z));
    QvCompressedQuaternion(0, 0, 0).ToQuaternion(r);
    EXPECT_EQ(r, id);

    bool threw = false;
    // The failing assertion arrives as a thrown char*, and the handler must name that exact type
    // to catch it.
    try {
        QvQuaternion t(0, 0, 0, 1);
        (void)t[4];
    } catch (char* text) {
        threw = std::strstr(text, "( index >= 0 ) && ( index < 4 )") != nullptr;
    }
    EXPECT_TRUE(threw);
}

TEST(QvAngles, WrappingRotationsAndVectors) {
    // -90 gains one turn, 720 loses two, and 359.5 is already in range and stays untouched.
    QvAngles a(-90, 720, 359.5f);
    a.Normalize360();
    EXPECT_EQ(a.pitch, 270.0f);
    EXPECT_EQ(a.yaw, 0.0f);
    EXPECT_EQ(a.roll, 359.5f);
    // 180 is the included end of the range, so -180 is reported as 180.
    QvAngles b(270, 180, -180);
    b.Normalize180();
    EXPECT_EQ(b.pitch, -90.0f);
    EXPECT_EQ(b.yaw, 180.0f);
    EXPECT_EQ(b.roll, 180.0f);

    struct Case {
        QvAngles in;
        QvVector3 axis;
        float angle;
    };
    // One nonzero angle at a time takes the direct paths, so axis and angle compare exactly. All
    // zeros fall under the roll case, hence axis -X.
    const Case cases[] = {{{0, 0, 30}, {-1, 0, 0}, 30}, {{0, 45, 0}, {0, 0, -1}, 45}, {{0, 0, 0}, {-1, 0, 0}, 0},
                          {{10, 0, 0}, {0, -1, 0}, 10}};
    for (const Case& c : cases) {
        QvRotation r;
        c.in.ToRotation(r);
        EXPECT_EQ(r.vec, c.axis);
        EXPECT_EQ(r.angle, c.angle);
    }

    QvVector3 f;
    // Yaw 90 turns forward to +Y, and positive pitch points it down.
    QvAngles(0, 90, 0).ToForward(f);
    EXPECT_NEAR(f.x, 0, 1e-6f);
    EXPECT_NEAR(f.y, 1, 1e-6f);
    QvAngles(90, 0, 0).ToForward(f);
    EXPECT_NEAR(f.x, 0, 1e-6f);
    EXPECT_NEAR(f.z, -1, 1e-6f);

    // The quaternion of a set of angles and their matrix describe the same turn.
    const QvAngles g(25, 40, -15);
    QvQuaternion q;
    g.ToQuaternion(q);
    QvMatrix3x3 fromQ, fromA;
    q.ToMatrix3x3(fromQ);
    g.ToMatrix3x3(fromA);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(std::fabs(fromQ.Ptr()[i]), std::fabs(fromA.Ptr()[i]), 1e-5f) << i;

    QvRotation r(QvVector3(1, 0, 0), QvVector3(0, 0, 1), 90);
    QvVector3 p1, p2;
    r.RotatePoint(p1, QvVector3(2, 0, 0));
    // The angle changes without clearing the cache: 90 + 720 normalises back to 90, so the cached
    // matrix still fits and both points match exactly.
    r.angle += 720;
    r.Normalize180();
    r.RotatePoint(p2, QvVector3(2, 0, 0));
    EXPECT_EQ(p1, p2);
    EXPECT_NEAR(p1.x, 1, 1e-6f);
    EXPECT_NEAR(p1.y, -1, 1e-6f);   // row vectors: +90 about +Z turns +X to -Y
}
