/*
 * Tests the vector, inverse square root and matrix functions against results worked out by hand,
 * against each other and against their documented edge cases. Expected assert failures are run
 * through VertexAssertText, which turns the thrown text into a string to search for the failed
 * condition. Exact comparisons are used where a function must return a constant or leave its
 * target untouched, and tolerances where rounding enters. The matrix tests use row vectors with
 * the translation in the last row, so the left factor of a product acts first.
 */
#include "qvm_vertex.h"

#include "qv_log.h"
#include "qvm_matrix.h"
#include "qvm_quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace qv_base;

namespace {

// Relies on a failing assert arriving as a thrown char*. If nothing is thrown the result is empty,
// the search for the condition finds nothing and the calling test fails.
std::string VertexAssertText(const std::function<void()>& f) {
    try {
        f();
    } catch (char* text) {
        return text;
    }
    return "";
}

// The tolerance is absolute and applies to each component separately, so it suits values of around
// 1.
void ExpectVertexVec(const QvVector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

}  // namespace

TEST(QvVector3, NormalizationRulesAtTheEdges) {
    QvVector3 v(0, 0, 0);
    // The return value is the old length 0, even though the vector itself has been replaced by a
    // unit one.
    EXPECT_EQ(v.Normalize(), 0.0f);
    EXPECT_EQ(v, QvVector3(1, 0, 0));
    v.Set(0, 0, 2);
    EXPECT_EQ(v.Normalize(), 2.0f);
    EXPECT_EQ(v, QvVector3(0, 0, 1));

    // Squared lengths of exactly 0 and 1 are the two cases NormalizeIfNeeded skips, so the copies
    // must match exactly.
    for (QvVector3 kept : {QvVector3(0, 0, 0), QvVector3(1, 0, 0)}) {
        QvVector3 w = kept;
        w.NormalizeIfNeeded();
        EXPECT_EQ(w, kept);
    }
    // The squared length is 25, so the components become 3/5 and 4/5.
    v.Set(3, 0, 4);
    v.NormalizeIfNeeded();
    ExpectVertexVec(v, 0.6f, 0, 0.8f);

    QvVector2 a(1, 0), b(3, 4);
    // A unit QvVector2 reports 0 rather than its length 1, while (3, 4) reports 5.
    EXPECT_EQ(a.Normalize(), 0.0f);
    EXPECT_EQ(b.Normalize(), 5.0f);
    EXPECT_FLOAT_EQ(b.x, 0.6f);
    EXPECT_FLOAT_EQ(b.y, 0.8f);

    EXPECT_NE(VertexAssertText([] { QvVector3(0, 0, 0).NormalizeChecked(); }).find("Assert: fLen != 0.0f"), std::string::npos);
    EXPECT_NE(VertexAssertText([] { QvVector2(0, 0).Normalize(); }).find("poweradd!=0.0f"), std::string::npos);
    EXPECT_NE(VertexAssertText([] {
                  QvVector3 z(0, 0, 0);
                  float w = 0;
                  qvmNormalize4(z, w);
              }).find("fSquare!=0.0f"),
              std::string::npos);
    EXPECT_NE(VertexAssertText([] { QvVector3(1, 1, 1) /= 0.0f; }).find("f!=0.0f"), std::string::npos);
}

TEST(QvVector3, HeadingsPitchesAndAngles) {
    // Each of these directions starts from a negative arctangent or a vertical special case, so
    // together they check the shift into 0 to 360.
    EXPECT_FLOAT_EQ(QvVector3(0, -1, 0).ToYaw(), 270.0f);
    EXPECT_FLOAT_EQ(QvVector3(0, 0, -5).ToPitch(), 270.0f);
    EXPECT_FLOAT_EQ(QvVector3(0, 0, 5).ToPitch(), 90.0f);
    EXPECT_FLOAT_EQ(QvVector3(1, 0, 1).ToPitch(), 45.0f);
    EXPECT_EQ(QvVector3(0, 0, 1).ToYaw(), 0.0f);
    // Straight up is pitch -90 in QvAngles, while ToPitch reports 90 for the same direction.
    const QvAngles up = QvVector3(0, 0, 3).ToAngles();
    EXPECT_EQ(up.pitch, -90.0f);
    EXPECT_EQ(up.yaw, 0.0f);
    EXPECT_EQ(up.roll, 0.0f);

    // Exact comparison works here because a cosine at or beyond the ends returns the constants
    // directly. The lengths 2 and 3 show that the inputs need not be normalised.
    EXPECT_EQ(qvmAngleBetween(QvVector3(1, 0, 0), QvVector3(-2, 0, 0)), QVM_PI);
    EXPECT_EQ(qvmAngleBetween(QvVector3(1, 0, 0), QvVector3(3, 0, 0)), 0.0f);
    // The cross product is +Z and the reference -Z, hence the negative right angle.
    EXPECT_NEAR(qvmSignedAngleBetween(QvVector3(1, 0, 0), QvVector3(0, 1, 0), QvVector3(0, 0, -1)), -QVM_HALF_PI,
                1e-6f);
    EXPECT_NE(VertexAssertText([] { qvmAngleBetween(QvVector3(0, 0, 0), QvVector3(1, 0, 0)); }).find("f!=0.0f"),
              std::string::npos);

    // The two headings lie on either side of the 180 degree seam: they are 340 apart by
    // subtraction, but only 20 the short way round.
    const float d170 = 170.0f * QVM_DEG2RAD, dm170 = -170.0f * QVM_DEG2RAD;
    const QvVector3 a(std::cos(d170), std::sin(d170), 0), b(std::cos(dm170), std::sin(dm170), 0);
    EXPECT_NEAR(qvmHeadingDifference(a, b), 20.0f, 1e-3f);
    EXPECT_NEAR(qvmSignedHeadingDifference(a, b), 20.0f, 1e-3f);
    EXPECT_NEAR(qvmSignedHeadingDifference(b, a), -20.0f, 1e-3f);

    struct Case {
        float s, c, expected;
    };
    // One case for each quadrant: 30, 150, 210 and 330 degrees.
    const Case cases[] = {{0.5f, 0.8660254f, 0.5235988f},
                          {0.5f, -0.8660254f, QVM_PI - 0.5235988f},
                          {-0.5f, -0.8660254f, QVM_PI + 0.5235988f},
                          {-0.5f, 0.8660254f, QVM_TWO_PI - 0.5235988f}};
    for (const Case& c : cases) EXPECT_NEAR(qvmAngleFromSinCos(c.s, c.c), c.expected, 1e-5f) << c.s << " " << c.c;
    EXPECT_FLOAT_EQ(qvmHypot(3, -4), 5.0f);
    EXPECT_EQ(qvmHypot(0, 0), 0.0f);
}

TEST(QvVector3, InterpolationSnapAndPerpendicular) {
    QvVector3 r;
    const QvVector3 a(1, 0, 0), b(0, 1, 0);
    // Values of t below 0 and above 1 must return the endpoints exactly.
    r.Lerp(a, b, -1);
    EXPECT_EQ(r, a);
    r.Lerp(a, b, 2);
    EXPECT_EQ(r, b);
    r.Lerp(a, b, 0.25f);
    ExpectVertexVec(r, 0.75f, 0.25f, 0);
    // Equal inputs have cosine 1 and use the linear weights, which avoids dividing by sin(0).
    r.Slerp(a, a, 0.3f);
    EXPECT_EQ(r, a);
    // Halfway along the arc the result keeps unit length; a straight blend would give (0.5, 0.5,
    // 0).
    r.Slerp(a, b, 0.5f);
    ExpectVertexVec(r, 0.7071068f, 0.7071068f, 0);

    struct Snap {
        QvVector3 in, out;
        bool changed;
    };
    // The zero vector counts as changed and goes to -Z. A component of exactly 1 or -1 clears its
    // neighbours whatever their size, as the last case shows, while (0.6, 0.8, 0) has none and
    // stays.
    const Snap snaps[] = {{{0, 0, 0.5f}, {0, 0, 1}, true},     {{0, 0, 1}, {0, 0, 1}, false},
                          {{0, 0, 0}, {0, 0, -1}, true},       {{0, -3, 0}, {0, -1, 0}, true},
                          {{2, 0, 0}, {1, 0, 0}, true},        {{1, 0.001f, 0}, {1, 0, 0}, true},
                          {{0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}, false}, {{0.5f, -1, 0.5f}, {0, -1, 0}, true}};
    for (const Snap& s : snaps) {
        QvVector3 v = s.in;
        EXPECT_EQ(v.SnapAxis(), s.changed) << s.in.x << "," << s.in.y << "," << s.in.z;
        EXPECT_EQ(v, s.out);
    }

    struct Perp {
        QvVector3 in, out;
    };
    // Axis directions reach the zero-divisor fallback in each of the three branches.
    const Perp perps[] = {{{1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, -1, 0}}, {{0, 1, 0}, {0, 0, -1}}};
    for (const Perp& p : perps) {
        qvmPerpendicular(r, p.in.x, p.in.y, p.in.z);
        EXPECT_EQ(r, p.out);
    }
    // Checks only that the result is perpendicular and of unit length, the two properties a caller
    // can rely on.
    qvmPerpendicular(r, 1, 2, 3);
    EXPECT_NEAR(r.Dot(QvVector3(1, 2, 3)), 0.0f, 1e-5f);
    EXPECT_NEAR(r.Length(), 1.0f, 1e-6f);
}

TEST(QvVector3, RotationsAboutAxes) {
    // The sevens are a marker that shows whether the parallel case writes to out.
    QvVector3 out(7, 7, 7);
    qvmTurnAboutAxis(out, QvVector3(0, 0, 2), QvVector3(0, 0, 1), 1.0f);
    EXPECT_EQ(out, QvVector3(7, 7, 7));   // parallel: left unwritten

    // A direction 45 degrees above +X turned a quarter about +Z keeps its elevation.
    qvmTurnAboutAxis(out, QvVector3(1, 0, 1), QvVector3(0, 0, 1), QVM_HALF_PI);
    ExpectVertexVec(out, 0, 0.7071068f, 0.7071068f);

    // The input has length 2, so the unit result also shows that the rotation normalises.
    qvmRotateAboutZ(out, QvVector3(2, 0, 0), QVM_HALF_PI);
    ExpectVertexVec(out, 0, 1, 0);
    // Passes the same object as input and output, which must not mix old and new components.
    out.Set(0, 1, 0);
    qvmRotateAboutX(out, out, QVM_HALF_PI);
    ExpectVertexVec(out, 0, 0, 1);
    qvmRotateAboutY(out, QvVector3(0, 0, 1), QVM_HALF_PI);
    ExpectVertexVec(out, 1, 0, 0);
    const std::string text = VertexAssertText([] {
        QvVector3 o;
        qvmRotateAboutX(o, QvVector3(0, 0, 0), 1.0f);
    });
    EXPECT_NE(text.find("vect[0] != 0.0f || vect[1] != 0.0f || vect[2] != 0.0f"), std::string::npos);

    // The corners run counter-clockwise seen from +Z, so the normal points that way.
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    qvmTriangleNormal(out, tri);
    EXPECT_EQ(out, QvVector3(0, 0, 1));
    QvVector3 t(0.5f, 0.5f, 0);
    t.MapOntoTrackball(2.0f);   // length 0.707 < 0.5 * 4: z = sqrt(4 - length)
    EXPECT_NEAR(t.z, std::sqrt(4.0f - 0.70710678f), 1e-5f);
}

TEST(QvInvSqrt, TableSeedGivesSinglePrecision) {
    // Without this call qvmInvSqrt could take its plain 1/sqrt path, and the seeds would go
    // untested.
    qvmInitRsqrtTable();
    EXPECT_EQ(qvmRsqrtTable[256], 0x7F8000u);
    EXPECT_NEAR(qvmInvSqrt(4.0f), 0.5f, 1e-7f);
    EXPECT_NEAR(qvmInvSqrt(1.0f), 1.0f, 1e-7f);
    // The inputs have both odd and even exponents, so both halves of the table are used. The
    // tolerance is relative because the results run from 1000 down to about 6e-16.
    for (float x : {1e-6f, 0.01f, 0.5f, 0.75f, 2.0f, 3.0f, 123.456f, 1e6f, 3e30f}) {
        const float exact = 1.0f / std::sqrt(x);
        EXPECT_NEAR(qvmInvSqrt(x), exact, exact * 2e-7f) << x;
    }
}

TEST(QvMatrix16, RotationsTranslationsAndProducts) {
    QvMatrix16 m;
    m.SetIdentity();
    m.RotateZ(QVM_HALF_PI);
    QvVector3 p;
    qvmTransformPoint(p, QvVector3(1, 0, 0), m);
    ExpectVertexVec(p, 0, 1, 0);

    m.SetIdentity();
    m.Translate(1, 2, 3);
    EXPECT_EQ(m.Translation(), QvVector3(1, 2, 3));
    EXPECT_EQ(m.m[15], 1.0f);
    m.SetIdentity();
    // The later Translate acts inside the scaled frame, so (1, 2, 3) ends up as (2, 4, 6).
    m.Scale(2, 2, 2);
    m.Translate(1, 2, 3);
    EXPECT_EQ(m.Translation(), QvVector3(2, 4, 6));

    QvMatrix16 before;
    before.SetRotationX(0.3f);
    m = before;
    // An axis of zero length must be refused and leave the matrix exactly as it was.
    EXPECT_FALSE(m.RotateAxis(1.0f, 0, 0, 0));
    EXPECT_EQ(m, before);
    QvMatrix16 z = before;
    // The axis has length 2; matching RotateZ shows that RotateAxis normalises it.
    EXPECT_TRUE(m.RotateAxis(0.7f, 0, 0, 2));
    z.RotateZ(0.7f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], z.m[i], 1e-6f) << i;

    // Pre-multiplication acts in the local frame, post in the parent frame.
    m.SetIdentity();
    m.Translate(5, 0, 0);
    QvMatrix16 g = m;
    g.RotateGlobalZ(QVM_HALF_PI);
    ExpectVertexVec(g.Translation(), 0, 5, 0);
    m.RotateZ(QVM_HALF_PI);
    ExpectVertexVec(m.Translation(), 5, 0, 0);

    QvMatrix16 a, b, separate;
    a.SetRotationY(0.4f);
    a.Translate(1, 2, 3);
    b.SetRotationX(-0.9f);
    b.Scale(1, 2, 3);
    // Computes the product into a separate matrix first, because the next call overwrites a, which
    // is both its input and its output.
    qvmMultiplyMatrix16NoAlias(separate, a, b);
    qvmMultiplyMatrix16(a, a, b);
    EXPECT_EQ(a, separate);

    QvMatrix12 t1, t2, t3;
    t1.SetIdentity();
    t2.SetIdentity();
    t1.Row(3).Set(1, 2, 3);
    t2.Row(3).Set(10, 20, 30);
    t1.Multiply(t3, t2);
    // Two pure translations add up: 1 + 10, 2 + 20 and 3 + 30.
    EXPECT_EQ(t3.Row(3), QvVector3(11, 22, 33));
    EXPECT_NE(VertexAssertText([&] { t1 /= 0.0f; }).find("f!=0.0f"), std::string::npos);
}

// Inverts one matrix by three methods and compares the results, then covers inputs where the
// methods behave differently.
TEST(QvMatrix16, InverseMethodsAgreeAndDiffer) {
    QvMatrix16 m;
    m.SetRotationZ(0.3f);
    m.RotateX(1.1f);
    m.Scale(2, 3, 0.5f);
    m.Translate(4, -5, 6);
    QvMatrix16 adj, lu, blocks, id;
    m.GetInverse(adj);
    qvmInverseMatrix16LU(lu, m);
    blocks = m;
    ASSERT_TRUE(blocks.InvertChecked());
    qvmMultiplyMatrix16(id, m, adj);
    for (int i = 0; i < 16; ++i) {
        // i % 5 == 0 picks entries 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
        EXPECT_NEAR(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
        EXPECT_NEAR(lu.m[i], adj.m[i], 1e-5f) << i;
        EXPECT_NEAR(blocks.m[i], adj.m[i], 1e-5f) << i;
    }

    // A 90 degree turn about X has the singular upper-left block (1, 0; 0, 0).
    QvMatrix16 rx;
    rx.SetRotationX(QVM_HALF_PI);
    // The cosine of the rounded half pi is not exactly 0, so the small entries are cleared to make
    // the block exactly singular.
    rx.ZeroSmallEntries();
    QvMatrix16 copy = rx;
    // InvertChecked must refuse and keep the matrix, although it does have an inverse, as
    // GetInverse shows below.
    EXPECT_FALSE(copy.InvertChecked());
    EXPECT_EQ(copy, rx);
    QvMatrix16 inv;
    rx.GetInverse(inv);
    qvmMultiplyMatrix16(id, rx, inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-6f);

    QvMatrix16 singular;
    singular.Zero();
    singular.m[0] = 1;
    // GetInverseChecked is expected to return its input here, both for the invertible rx and for
    // the singular matrix with one non-zero entry.
    rx.GetInverseChecked(inv);
    EXPECT_EQ(inv, rx);
    singular.GetInverseChecked(inv);
    EXPECT_EQ(inv, singular);

    QvMatrix12 a;
    a.SetRotationY(0.5f);
    a.Row(3).Set(1, 2, 3);
    QvMatrix12 ai, prod;
    a.GetInverseLU(ai);
    qvmMultiplyMatrix12(prod, a, ai);
    // Entries 0, 4 and 8 are the diagonal of the 3x3 part; the last three are the translation,
    // which must cancel to zero.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(prod.m[i], (i == 0 || i == 4 || i == 8) ? 1.0f : 0.0f, 1e-5f);
    // Rotation and translation leave the determinant alone, so it is the product of the scales: 2
    // * 3 * 0.5 = 3.
    EXPECT_NEAR(m.Determinant(), 3.0f, 1e-4f);
}

TEST(QvMatrix16, ProjectionsAndViews) {
    QvMatrix16 p;
    p.SetIdentity();
    // A right angle of view gives scale 1 / tan(45 degrees) = 1. With depths 1 and 100 the two
    // depth entries are -(100 + 1) / 99 and -2 * 100 * 1 / 99.
    p.SetPerspective(QVM_HALF_PI, 1, 1, 100);
    EXPECT_NEAR(p.Get(0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(p.Get(1, 1), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.Get(2, 2), -101.0f / 99.0f);
    EXPECT_FLOAT_EQ(p.Get(3, 2), -200.0f / 99.0f);
    EXPECT_EQ(p.Get(2, 3), -1.0f);
    EXPECT_EQ(p.Get(3, 3), 0.0f);

    QvMatrix16 lh, rh;
    lh.SetIdentity();
    rh.SetIdentity();
    lh.SetOrthographic(-2, 2, 1, -1, 1, 11, false);
    rh.SetOrthographic(-2, 2, 1, -1, 1, 11, true);
    // The handedness flag may change only the sign of entry 10.
    for (int i = 0; i < 16; ++i) {
        if (i == 10)
            EXPECT_EQ(lh.m[i], -rh.m[i]);
        else
            EXPECT_EQ(lh.m[i], rh.m[i]) << i;
    }
    // The width is 4, so the scale is 2 / 4; the depth range is 10, so the offset is -1 / 10.
    EXPECT_FLOAT_EQ(rh.m[0], 0.5f);
    EXPECT_FLOAT_EQ(rh.m[14], -0.1f);

    QvMatrix16 v;
    v.SetIdentity();
    v.SetLookAtRH(QvVector3(0, -10, 0), QvVector3(0, 0, 0), QvVector3(0, 0, 1));
    QvVector3 q;
    qvmTransformPoint(q, QvVector3(0, 0, 0), v);
    ExpectVertexVec(q, 0, 0, -10);   // the target lies 10 along view -z

    // SetOrientation: X = up x dir, Y = -dir, Z = up.
    QvMatrix16 o;
    o.SetIdentity();
    o.SetOrientation(QvVector3(0, 1, 0), QvVector3(0, 0, 1));
    QvVector3 r0, r1, r2;
    o.GetRow(0, r0);
    o.GetRow(1, r1);
    o.GetRow(2, r2);
    ExpectVertexVec(r0, -1, 0, 0, 1e-6f);
    ExpectVertexVec(r1, 0, -1, 0, 1e-6f);
    ExpectVertexVec(r2, 0, 0, 1, 1e-6f);

    QvMatrix16 l;
    l.SetRotationZ(0.4f);
    l.Translation().Set(1, 2, 3);
    const QvMatrix16 kept = l;
    // The target is the matrix's own position, which gives no direction to look in, so nothing may
    // change.
    l.LookAtZUp(QvVector3(1, 2, 3));
    EXPECT_EQ(l, kept);

    QvMatrix16 n;
    n.SetIdentity();
    n.SetRow(0, QvVector3(3, 0, 0));
    n.SetRow(1, QvVector3(0, 0, 0));
    // The zero row must become its own axis (0, 1, 0), not the (1, 0, 0) that QvVector3::Normalize
    // would give.
    n.NormalizeAxes();
    n.GetRow(0, r0);
    n.GetRow(1, r1);
    EXPECT_EQ(r0, QvVector3(1, 0, 0));
    EXPECT_EQ(r1, QvVector3(0, 1, 0));

    QvMatrix16 refl;
    refl.SetReflection(0, 0, 2, -1);   // only the normal is normalised: the plane z = 1
    // The point is 2 above the plane, so its mirror image is 2 below it, at z = -1.
    qvmTransformPoint(q, QvVector3(1, 1, 3), refl);
    ExpectVertexVec(q, 1, 1, -1);
}

TEST(QvMatrix16, PostRotationsMultiplyFromTheRight) {
    // A matrix with every entry in use, the fourth column included.
    QvMatrix16 start;
    // The full fourth column matters: a post-rotation that skipped it would still pass with an
    // ordinary affine matrix.
    for (int i = 0; i < 16; ++i) start.m[i] = 0.5f + float(i) * 0.25f - float(i % 3);
    struct Case {
        bool aboutX;
        float angle;
    };
    for (const Case c : {Case{true, 0.7f}, Case{true, -2.2f}, Case{false, 0.7f}, Case{false, QVM_HALF_PI}}) {
        QvMatrix16 r;
        r.SetIdentity();
        if (c.aboutX) {
            r.RotateX(c.angle);
        } else {
            r.RotateZ(c.angle);
        }
        QvMatrix16 expected;
        // The reference result is start times the rotation, which PostRotateX and PostRotateZ must
        // reproduce in place.
        qvmMultiplyMatrix16NoAlias(expected, start, r);
        QvMatrix16 m = start;
        if (c.aboutX) {
            m.PostRotateX(c.angle);
        } else {
            m.PostRotateZ(c.angle);
        }
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected.m[i], 1e-5f) << c.aboutX << " " << c.angle << " " << i;
    }

    // The upright sprite turn: x then z by a right angle, each in the parent
    // frame, so the quad's y axis ends up along z and its x axis along y.
    QvMatrix16 t;
    t.SetIdentity();
    t.Translate(3, 0, 0);
    t.PostRotateX(QVM_HALF_PI);
    t.PostRotateZ(QVM_HALF_PI);
    QvVector3 p;
    // The point (0, 1, 0) moves to (3, 1, 0), the turn about X makes it (3, 0, 1) and the turn
    // about Z makes it (0, 3, 1).
    qvmTransformPoint(p, QvVector3(0, 1, 0), t);
    ExpectVertexVec(p, 0, 3, 1);
    qvmTransformPoint(p, QvVector3(1, 0, 0), t);
    ExpectVertexVec(p, 0, 4, 0);
}

TEST(QvMatrix16, RotationAboutLine) {
    QvMatrix16 r;
    // The angle is in degrees here, unlike the radians of the other rotations. A half turn about
    // the vertical line through x = 1 takes the origin to x = 2.
    qvmRotationAboutLine(r, QvVector3(1, 0, 0), QvVector3(0, 0, 1), 180.0f);
    QvVector3 p;
    qvmTransformPoint(p, QvVector3(0, 0, 0), r);
    ExpectVertexVec(p, 2, 0, 0);
    // A zero angle must give the identity even for a line off the origin with a direction that is
    // not of unit length.
    qvmRotationAboutLine(r, QvVector3(1, 0, 0), QvVector3(0, 1, 1), 0.0f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(r.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-6f) << i;
    // A half turn about the line y = x + 1 mirrors across it.
    qvmRotationAboutLine(r, QvVector3(0, 1, 0), QvVector3(1, 1, 0), 180.0f);
    qvmTransformPoint(p, QvVector3(1, 0, 0), r);
    ExpectVertexVec(p, -1, 2, 0, 1e-5f);   // mirrored across the line y = x + 1
}

TEST(QvMatrix12, ViewFromDirectionAndFromDirection) {
    QvMatrix12 v;
    // The direction has length 5, so the column check below also shows that it is normalised.
    v.SetViewFromDirection(QvVector3(1, 2, 3), QvVector3(0, 5, 0), QvVector3(0, 0, 1));
    // Column 1 is the view direction; the position maps to the origin.
    EXPECT_NEAR(v.Get(0, 1), 0, 1e-6f);
    EXPECT_NEAR(v.Get(1, 1), 1, 1e-6f);
    EXPECT_NEAR(v.Get(2, 1), 0, 1e-6f);
    QvVector3 p;
    qvmTransformPoint12(p, QvVector3(1, 2, 3), v);
    ExpectVertexVec(p, 0, 0, 0);
    // A view direction parallel to up leaves no sideways axis. The expected result starts with (1,
    // 0, 0) and has a zero translation, so the position is ignored.
    v.SetViewFromDirection(QvVector3(1, 2, 3), QvVector3(0, 0, 1), QvVector3(0, 0, 1));
    EXPECT_EQ(v.Row(0), QvVector3(1, 0, 0));
    EXPECT_EQ(v.Row(3), QvVector3(0, 0, 0));
    // The last argument, the up vector, is zero here and has to trip the assert.
    EXPECT_NE(VertexAssertText([] {
                  QvMatrix12 w;
                  w.SetViewFromDirection(QvVector3(0, 0, 0), QvVector3(1, 0, 0), QvVector3(0, 0, 0));
              }).find("d3!=0.0f"),
              std::string::npos);

    QvMatrix12 f;
    const QvVector3 dir(0, 1, 0), one(1, 1, 1);
    // Passes a null pointer for the optional vector; the three axis rows must still come out with
    // unit length.
    f.SetFromDirection(QvVector3(5, 6, 7), &dir, nullptr, one);
    EXPECT_EQ(f.Row(3), QvVector3(5, 6, 7));
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(f.Row(r).Length(), 1.0f, 1e-5f);
    const QvVector3 zero(0, 0, 0);
    // A direction that is given but has zero length must assert.
    EXPECT_NE(VertexAssertText([&] { f.SetFromDirection(zero, &zero, nullptr, one); }).find("len!=0.0f"),
              std::string::npos);
}
