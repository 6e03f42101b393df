/*
 * Converts orientations between quaternions, 3x3 and 4x4 matrices, axis-angle forms and Euler
 * angles, and interpolates between quaternions. The quaternion to 3x3 formula is the hub:
 * compressed quaternions and rotations pass through it, and 4x4 output is made from a 3x3 result.
 * Euler angles build their 3x3 matrix directly, but reach a rotation through a quaternion when
 * more than one angle is set. QvRotation keeps its matrix cached under axisValid, and the fast
 * Slerp relies on the reciprocal-square-root table having been filled first.
 */
#include "qvm_quaternion.h"

#include "qv_math.h"
#include "qvm_assert.h"
#include "qvm_matrix.h"

#include <cmath>

namespace qv_base {

float& QvQuaternion::operator[](int index) {
    QVM_ASSERT_TEXT((index >= 0) && (index < 4), "( index >= 0 ) && ( index < 4 )");
    // Indexing from x relies on x, y, z and w staying adjacent and in this order in the class.
    return (&x)[index];
}

float QvQuaternion::operator[](int index) const {
    QVM_ASSERT_TEXT((index >= 0) && (index < 4), "( index >= 0 ) && ( index < 4 )");
    return (&x)[index];
}

// Expects a unit quaternion; the formula does not divide by the length, so any other length
// distorts the matrix.
void QvQuaternion::ToMatrix3x3(QvMatrix3x3& out) const {
    out = QvMatrix3x3(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 2 * (x * y + z * w),
                      1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 2 * (x * z - y * w), 2 * (y * z + x * w),
                      1 - 2 * (x * x + y * y));
}

void QvQuaternion::ToMatrix16(QvMatrix16& out) const {
    QvMatrix3x3 m;
    ToMatrix3x3(m);
    m.ToMatrix16(out);
}

void QvQuaternion::ToCompressed(QvCompressedQuaternion& out) const {
    // q and -q describe the same turn, so flipping all signs when w is negative loses nothing and
    // lets ToQuaternion rebuild w as a non-negative root.
    if (w < 0.0f)
        out = QvCompressedQuaternion(-x, -y, -z);
    else
        out = QvCompressedQuaternion(x, y, z);
}

void QvQuaternion::ToAxisAngle(QvVector4& out) const {
    // w is the cosine of half the turn, hence the doubling; the angle is in radians.
    const float a = 2.0f * std::acos(w);
    const float s = std::sin(a * 0.5f);
    // For a unit quaternion s is the length of the vector part. The identity (w = 1) gives s = 0,
    // so X with angle 0 is returned instead of dividing by zero.
    if (s != 0.0f)
        out = QvVector4(x / s, y / s, z / s, a);
    else
        out = QvVector4(1.0f, 0.0f, 0.0f, 0.0f);
}

// Yields the axis times half the turn, not the full turn: 90 degrees about Z gives (0, 0, pi/4).
void QvQuaternion::Log(QvVector3& out) const {
    QvVector3 v(x, y, z);
    v.Normalize();
    float a;
    // Rounding can push w just past -1 or 1, where acos would return NaN, so both ends are handled
    // apart.
    if (w <= -1.0f)
        a = QVM_PI;
    else if (w >= 1.0f)
        a = 0.0f;
    else
        a = std::acos(w);
    out = v * a;
}

void QvQuaternion::Slerp(const QvQuaternion& a, const QvQuaternion& bIn, float t) {
    if (t <= 0.0f) {
        *this = a;
        return;
    }
    if (t >= 1.0f || a.Compare(bIn)) {
        *this = bIn;
        return;
    }
    QvQuaternion b = bIn;
    float c = a.Dot(b);
    // Negating one end when the dot product is negative makes the blend take the shorter arc. The
    // work is done on a copy, so the caller's b keeps its sign.
    if (c < 0.0f) {
        c = -c;
        b.Negate(b);
    }
    float w0, w1;
    if (1.0f - c > 1e-6f) {
        const float s2 = 1.0f - c * c;
        // k approximates 1 / sin(theta), so s2 * k is the sine itself and k also serves as the
        // divisor in both weights. One reciprocal root replaces a square root and two divisions.
        const float k = qvmInvSqrt(s2);
        const float sinTheta = s2 * k;
        const float theta = qvmFastAtanRatio(sinTheta, c);
        w0 = qvmFastSin((1.0f - t) * theta) * k;
        w1 = qvmFastSin(t * theta) * k;
    } else {
        // Nearly equal ends have a sine close to zero, so plain linear weights avoid dividing by
        // it.
        w0 = 1.0f - t;
        w1 = t;
    }
    Set(w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y, w0 * a.z + w1 * b.z, w0 * a.w + w1 * b.w);
}

// Standard-library counterpart of Slerp. It has no early exits: t outside 0..1 extrapolates, and t
// = 1 gives -b when the dot product was negative. It also turns to linear weights sooner, at 1 - c
// of 0.0001 rather than 0.000001.
void qvmQuaternionSlerp(QvQuaternion& out, const QvQuaternion& a, const QvQuaternion& bIn, float t) {
    QvQuaternion b = bIn;
    float c = a.Dot(b);
    if (c < 0.0f) {
        c = -c;
        b.Negate(b);
    }
    float k0, k1;
    if (1.0f - c > 0.0001f) {
        const float w = std::acos(c);
        const float s = std::sin(w);
        k0 = std::sin((1.0f - t) * w) / s;
        k1 = std::sin(t * w) / s;
    } else {
        k0 = 1.0f - t;
        k1 = t;
    }
    out.Set(k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w);
}

// v holds the axis in x, y, z and the angle in radians in w; the axis must be unit length for a
// unit result.
void qvmAxisAngleToQuaternion(const QvVector4& v, QvQuaternion& out) {
    const float h = 0.5f * v.w;
    const float s = std::sin(h);
    out.Set(v.x * s, v.y * s, v.z * s, std::cos(h));
}

void QvCompressedQuaternion::ToQuaternion(QvQuaternion& out) const {
    // Rounding can make the squared sum slightly exceed 1; fabs keeps the root real instead of
    // NaN.
    out.Set(x, y, z, std::sqrt(std::fabs(1.0f - (x * x + y * y + z * z))));
}

void QvCompressedQuaternion::ToMatrix3x3(QvMatrix3x3& out) const {
    QvQuaternion q;
    ToQuaternion(q);
    q.ToMatrix3x3(out);
}

void QvCompressedQuaternion::ToMatrix16(QvMatrix16& out) const {
    QvQuaternion q;
    ToQuaternion(q);
    q.ToMatrix16(out);
}

// ---- QvMatrix16 conversions ----

void QvMatrix16::ToQuaternion(QvQuaternion& q) const {
    float a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = m[r * 4 + c];
    const float t = a[0][0] + a[1][1] + a[2][2];
    // For a rotation the trace is 4w² - 1, so r equals 2w. A positive trace keeps r above 1, which
    // makes dividing by it accurate.
    if (t > 0.0f) {
        const float r = std::sqrt(t + 1.0f);
        q.w = 0.5f * r;
        const float f = 0.5f / r;
        q.x = (a[1][2] - a[2][1]) * f;
        q.y = (a[2][0] - a[0][2]) * f;
        q.z = (a[0][1] - a[1][0]) * f;
        return;
    }
    // With a small w, solve for the largest vector component first so the divisor stays large. The
    // table gives the cyclic order i, j, k, which keeps the signs of the differences right. For
    // the diagonal (-1, 1, -1), i = 1, r = sqrt(1 + 2 + 1) = 2, and the result is (0, 1, 0, 0).
    static const int next[3] = {1, 2, 0};
    int i = a[0][0] < a[1][1] ? 1 : 0;
    if (a[2][2] > a[i][i]) i = 2;
    const int j = next[i], k = next[j];
    const float r = std::sqrt(a[i][i] - (a[j][j] + a[k][k]) + 1.0f);
    float v[3];
    v[i] = 0.5f * r;
    const float f = r != 0.0f ? 0.5f / r : 0.0f;
    q.w = (a[j][k] - a[k][j]) * f;
    v[j] = (a[j][i] + a[i][j]) * f;
    v[k] = (a[k][i] + a[i][k]) * f;
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
}

namespace {

// Normalises the axis; false for a zero one; unchanged when already unit.
bool NormalizeAxis(QvVector3& axis) {
    const float s = axis.LengthSquared();
    if (s == 0.0f) return false;
    if (s != 1.0f) axis = axis * (1.0f / std::sqrt(s));
    return true;
}

float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

bool QvMatrix16::ToAxisAngle(float* angle, float* x, float* y, float* z) const {
    float a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = m[r * 4 + c];
    auto fail = [&]() {
        *angle = 0.0f;
        *x = 0.0f;
        *y = 1.0f;
        *z = 0.0f;
        return false;
    };
    auto succeed = [&](const QvVector3& axis, float s, float c) {
        *angle = qvmAngleFromSinCos(s, c);
        *x = axis.x;
        *y = axis.y;
        *z = axis.z;
        return true;
    };
    // For a unit axis n and angle t, each sum is 2(1 - cos t) times the product of two axis
    // components, so its zeros show which components vanish.
    const float s01 = a[0][1] + a[1][0], s02 = a[0][2] + a[2][0], s12 = a[1][2] + a[2][1];
    const int zeros = (s01 == 0.0f) + (s02 == 0.0f) + (s12 == 0.0f);
    QvVector3 axis;
    if (zeros == 3) {
        float s, c;
        // With all sums zero the turn is read straight off the matrix around a coordinate axis.
        // The identity stops at this first case and reports X with angle 0; an all-zero matrix
        // matches none and fails.
        if (a[0][0] != 0.0f && a[1][0] == 0.0f && a[2][0] == 0.0f) {
            axis.Set(a[0][0], 0, 0);
            s = a[1][2];
            c = a[1][1];
        } else if (a[0][1] == 0.0f && a[1][1] != 0.0f && a[2][1] == 0.0f) {
            axis.Set(0, a[1][1], 0);
            s = a[2][0];
            c = a[0][0];
        } else if (a[0][2] == 0.0f && a[1][2] == 0.0f && a[2][2] != 0.0f) {
            axis.Set(0, 0, a[2][2]);
            s = a[0][1];
            c = a[0][0];
        } else {
            return fail();
        }
        // Entries beyond 1 cannot be a sine or cosine, so the matrix is refused here, whereas the
        // general path below clamps.
        if (std::fabs(s) > 1.0f || std::fabs(c) > 1.0f) return fail();
        if (!NormalizeAxis(axis)) return fail();
        return succeed(axis, s, c);
    }
    // Each difference is 2 sin t times one axis component, in the order x, y, z.
    const float a12 = a[1][2] - a[2][1], a20 = a[2][0] - a[0][2], a01 = a[0][1] - a[1][0];
    if (zeros <= 1) {
        // Ratios of the sums cancel the common factor: s12 / s02 is y/x and s12 / s01 is z/x. For
        // the axis (0.48, 0.6, 0.64) this gives (1, 1.25, 1.333), which normalises back to it.
        if (s02 != 0.0f && s01 != 0.0f)
            axis.Set(1.0f, s12 / s02, s12 / s01);
        else if (s12 != 0.0f && s01 != 0.0f)
            axis.Set(s02 / s12, 1.0f, s02 / s01);
        else
            axis.Set(s01 / s12, s01 / s02, 1.0f);
    } else {
        // Two zero sums leave too few ratios, so the differences supply them; if these are all
        // zero too, there is nothing to divide by and the call fails.
        if (a12 != 0.0f)
            axis.Set(1.0f, a20 / a12, a01 / a12);
        else if (a20 != 0.0f)
            axis.Set(a12 / a20, 1.0f, a01 / a20);
        else if (a01 != 0.0f)
            axis.Set(a12 / a01, a20 / a01, 1.0f);
        else
            return fail();
    }
    if (!NormalizeAxis(axis)) return fail();
    float s, u, d;
    // Any nonzero component can recover the angle. Its sign enters the sine, so an axis found
    // pointing the other way still describes the same turn.
    if (axis.x != 0.0f) {
        s = a12 / (2.0f * axis.x);
        u = axis.x * axis.x;
        d = a[0][0];
    } else if (axis.y != 0.0f) {
        s = a20 / (2.0f * axis.y);
        u = axis.y * axis.y;
        d = a[1][1];
    } else {
        s = a01 / (2.0f * axis.z);
        u = axis.z * axis.z;
        d = a[2][2];
    }
    // A diagonal entry is u + (1 - u) cos t, solved here for the cosine. With x = 0.48 and t =
    // 1.2, u = 0.2304 and d is about 0.5093, giving 0.3624.
    const float c = (d - u) / (1.0f - u);
    return succeed(axis, Clamp1(s), Clamp1(c));
}

bool QvMatrix16::ToAxisAngle(float out[4]) const { return ToAxisAngle(&out[3], &out[0], &out[1], &out[2]); }

// ---- QvAngles ----

float& QvAngles::operator[](int index) {
    QVM_ASSERT_TEXT((index >= 0) && (index < 3), "( index >= 0 ) && ( index < 3 )");
    return (&pitch)[index];
}

void QvAngles::Normalize360() {
    for (float* a : {&pitch, &yaw, &roll}) {
        if (*a >= 360.0f || *a < 0.0f) {
            *a -= std::floor(*a / 360.0f) * 360.0f;
            // Rounding can land on the excluded end: a tiny negative angle plus 360 becomes
            // exactly 360 and must wrap to 0.
            if (*a >= 360.0f) *a -= 360.0f;
            if (*a < 0.0f) *a += 360.0f;
        }
    }
}

// The result lies in (-180, 180], so -180 comes back as 180.
void QvAngles::Normalize180() {
    Normalize360();
    for (float* a : {&pitch, &yaw, &roll})
        if (*a > 180.0f) *a -= 360.0f;
}

// The rows are the turned forward, left and up directions. For row vectors roll applies first,
// then pitch, then yaw.
void QvAngles::ToMatrix3x3(QvMatrix3x3& out) const {
    float sp, cp, sy, cy, sr, cr;
    qvmSinCos(pitch * QVM_DEG2RAD_F, &sp, &cp);
    qvmSinCos(yaw * QVM_DEG2RAD_F, &sy, &cy);
    qvmSinCos(roll * QVM_DEG2RAD_F, &sr, &cr);
    out[0].Set(cp * cy, cp * sy, -sp);
    out[1].Set(cy * sp * sr - sy * cr, cy * cr + sy * sp * sr, cp * sr);
    out[2].Set(cy * sp * cr + sy * sr, sy * sp * cr - cy * sr, cp * cr);
}

void QvAngles::ToMatrix16(QvMatrix16& out) const {
    QvMatrix3x3 m;
    ToMatrix3x3(m);
    m.ToMatrix16(out);
}

void QvAngles::ToVectors(QvVector3* forward, QvVector3* right, QvVector3* up) const {
    QvMatrix3x3 m;
    ToMatrix3x3(m);
    if (forward) *forward = m[0];
    // Row 1 points left, so right is its negation. Null outputs are skipped.
    if (right) *right = -m[1];
    if (up) *up = m[2];
}

void QvAngles::ToForward(QvVector3& out) const { ToVectors(&out, nullptr, nullptr); }

void QvAngles::ToQuaternion(QvQuaternion& out) const {
    float s0, c0, s1, c1, s2, c2;
    qvmSinCos(pitch * QVM_DEG2RAD_F * 0.5f, &s0, &c0);
    qvmSinCos(yaw * QVM_DEG2RAD_F * 0.5f, &s1, &c1);
    qvmSinCos(roll * QVM_DEG2RAD_F * 0.5f, &s2, &c2);
    out.Set(c2 * s0 * s1 - s2 * c0 * c1, -c1 * c2 * s0 - s1 * s2 * c0, c1 * s2 * s0 - s1 * c0 * c2,
            s1 * s2 * s0 + c1 * c0 * c2);
}

void QvAngles::ToRotation(QvRotation& out) const {
    const QvVector3 zero(0.0f, 0.0f, 0.0f);
    // A single nonzero angle keeps its exact value and an exact axis, free of trigonometric
    // rounding. The axes are negative because of the matrix's turning direction; all-zero angles
    // end here with axis -X.
    if (pitch == 0.0f && yaw == 0.0f) {
        out = QvRotation(zero, QvVector3(-1, 0, 0), roll);
        return;
    }
    if (pitch == 0.0f && roll == 0.0f) {
        out = QvRotation(zero, QvVector3(0, 0, -1), yaw);
        return;
    }
    if (yaw == 0.0f && roll == 0.0f) {
        out = QvRotation(zero, QvVector3(0, -1, 0), pitch);
        return;
    }
    QvQuaternion q;
    ToQuaternion(q);
    float half;
    if (q.w <= -1.0f) {
        half = QVM_PI;
    } else if (q.w >= 1.0f) {
        half = 0.0f;
    } else {
        half = std::acos(q.w);
    }
    // No turn leaves no axis to normalise, so +Z with angle 0 stands in.
    if (half == 0.0f) {
        out = QvRotation(zero, QvVector3(0, 0, 1), 0.0f);
        return;
    }
    QvVector3 axis(q.x, q.y, q.z);
    axis.Normalize();
    axis.SnapAxis();
    out = QvRotation(zero, axis, 2.0f * QVM_RAD2DEG_F * half);
}

void QvAngles::ToRotationVector(QvVector3& out) const {
    QvRotation r;
    ToRotation(r);
    out = r.vec * (r.angle * QVM_DEG2RAD_F);
}

const char* QvAngles::ToString(int precision) const { return qvFloatsToText(&pitch, 3, precision); }

// ---- QvRotation ----

const QvMatrix3x3& QvRotation::GetAxis() {
    // Assigning vec or angle does not clear axisValid; code that changes the turn must clear it,
    // or the old matrix stays in use.
    if (!axisValid) {
        QvQuaternion q;
        ToQuaternion(q);
        q.ToMatrix3x3(axis);
        axisValid = true;
    }
    return axis;
}

// Turns the offset from origin, then adds origin back. out is written last, so it may be the same
// object as p.
void QvRotation::RotatePoint(QvVector3& out, const QvVector3& p) {
    QvVector3 r;
    qvmMulVecMatrix3(GetAxis(), r, p - origin);
    out = origin + r;
}

QvVector3 operator*(const QvVector3& p, QvRotation& r) {
    QvVector3 out;
    r.RotatePoint(out, p);
    return out;
}

void QvRotation::ToQuaternion(QvQuaternion& out) const {
    const float h = angle * QVM_DEG2RAD_F * 0.5f;
    const float s = std::sin(h);
    out.Set(vec.x * s, vec.y * s, vec.z * s, std::cos(h));
}

void QvRotation::ToMatrix16(QvMatrix16& out) { GetAxis().ToMatrix16(out); }

void QvRotation::ToRotationVector(QvVector3& out) const { out = vec * (angle * QVM_DEG2RAD_F); }

void QvRotation::ToAngles(QvAngles& out) { GetAxis().ToAngles(out); }

// Removing whole turns leaves the rotation unchanged, so a cached matrix remains valid: 810
// becomes 90.
void QvRotation::Normalize180() {
    angle -= std::floor(angle / 360.0f) * 360.0f;
    if (angle > 180.0f)
        angle -= 360.0f;
    else if (angle < -180.0f)
        angle += 360.0f;
}

void QvRotation::Normalize360() {
    angle -= std::floor(angle / 360.0f) * 360.0f;
    if (angle > 360.0f)
        angle -= 360.0f;
    else if (angle < 0.0f)
        angle += 360.0f;
}

}  // namespace qv_base
