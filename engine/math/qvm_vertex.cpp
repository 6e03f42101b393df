/*
 * Implements the arithmetic of the small fixed-size vectors: normalising, angles and headings,
 * interpolation, axis snapping, rotation and a table-seeded inverse square root. The functions
 * work from their arguments, except that qvmInvSqrt reads the table filled by qvmInitRsqrtTable
 * and the Print methods use the base logger when there is one. The normalising variants differ on
 * a zero vector: QvVector3::Normalize substitutes (1, 0, 0), NormalizeIfNeeded leaves it alone,
 * and the others that divide directly assert. Angles are computed in radians and converted to
 * degrees only for yaw, pitch and the heading differences.
 */
#include "qvm_vertex.h"

#include "qvm_assert.h"
#include "qvm_matrix.h"

#include <cmath>
#include <cstring>

namespace qv_base {

uint32_t qvmRsqrtTable[512];
bool qvmRsqrtTableReady = false;

namespace {

// Copying the bytes reads the bit pattern without breaking the aliasing rules, as a pointer cast
// would.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

void qvmInitRsqrtTable() {
    for (uint32_t i = 0; i < 512; ++i) {
        // Index 0 gives 0.5, index 256 gives 1.0 and index 511 just under 2. Bit 8 of the index
        // becomes the lowest exponent bit and the other eight the top of the mantissa.
        const float f = BitsFloat((i | 0x7E00u) << 15);
        const float r = 1.0f / std::sqrt(f);
        // Only the top eight mantissa bits are kept; qvmInvSqrt works out the exponent itself.
        qvmRsqrtTable[i] = (FloatBits(r) + 0x2000u) & 0x7F8000u;
    }
    // For f = 1 the root is exactly 1 and its mantissa 0, but qvmInvSqrt pairs this entry with the
    // next lower exponent, so 0 would seed 0.5 for x = 1. All eight bits set seed about 0.998
    // instead.
    qvmRsqrtTable[256] = 0x7F8000u;
    // Set after the loop, so qvmInvSqrt uses the plain formula until the entries are in place.
    qvmRsqrtTableReady = true;
}

float qvmInvSqrt(float x) {
    if (!qvmRsqrtTableReady) return 1.0f / std::sqrt(x);
    const uint32_t a = FloatBits(x);
    const uint32_t e = (a >> 23) & 0xFF;
    // Halves and negates the exponent. For x = 4, e is 129, (380 - 129) >> 1 is 125 and the index
    // is 256, which makes the seed about 0.499.
    const uint32_t seed = ((((380u - e) >> 1) << 23) & 0xFF800000u) | qvmRsqrtTable[(a >> 15) & 0x1FF];
    double r = BitsFloat(seed);
    const double y = 0.5 * x;
    // Each Newton step roughly squares the relative error, and working in double leaves the
    // rounding to float to the final cast. From 0.499 the first step reaches about 0.499997 for x
    // = 4.
    r = r * (1.5 - y * r * r);
    r = r * (1.5 - y * r * r);
    return static_cast<float>(r);
}

float QvVector2::Normalize() {
    const float poweradd = x * x + y * y;
    QVM_ASSERT_TEXT(poweradd != 0.0f, "poweradd!=0.0f");
    if (poweradd == 1.0f) return 0.0f;
    const float len = std::sqrt(poweradd);
    x /= len;
    y /= len;
    return len;
}

void QvVector2::Print() const {
    if (QvLog* log = GetBaseLogger()) log->Info("(%7.4f, %7.4f)", x, y);
}

void QvVector4::Print() const {
    if (QvLog* log = GetBaseLogger()) log->Info("(%7.4f, %7.4f, %7.4f, %7.4f)", x, y, z, w);
}

QvVector3 QvVector3::operator/=(float f) {
    QVM_ASSERT_TEXT(f != 0.0f, "f!=0.0f");
    x /= f;
    y /= f;
    z /= f;
    return *this;
}

float QvVector3::Length() const { return std::sqrt(x * x + y * y + z * z); }

float QvVector3::Normalize() {
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len != 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    } else {
        Set(1.0f, 0.0f, 0.0f);
    }
    return len;
}

void QvVector3::NormalizeIfNeeded() {
    const float s = x * x + y * y + z * z;
    // The exact tests keep a unit vector bit for bit and avoid dividing by zero.
    if (s == 1.0f || s == 0.0f) return;
    const float len = std::sqrt(s);
    x /= len;
    y /= len;
    z /= len;
}

void QvVector3::NormalizeChecked() {
    const float fLen = std::sqrt(x * x + y * y + z * z);
    QVM_ASSERT_TEXT(fLen != 0.0f, "fLen != 0.0f");
    x /= fLen;
    y /= fLen;
    z /= fLen;
}

float QvVector3::NormalizeSnap(bool snap) {
    const float len = Normalize();
    if (snap) SnapAxis();
    return len;
}

float QvVector3::ToYaw() const {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    float yaw = std::atan2(y, x) * QVM_RAD2DEG;
    // atan2 gives -90 degrees for (0, -1), which becomes 270 here.
    if (yaw < 0.0f) yaw += 360.0f;
    return yaw;
}

float QvVector3::ToPitch() const {
    // The zero vector also ends here and gives 270, since z > 0 is false.
    if (x == 0.0f && y == 0.0f) return z > 0.0f ? 90.0f : 270.0f;
    float pitch = std::atan2(z, std::sqrt(x * x + y * y)) * QVM_RAD2DEG;
    if (pitch < 0.0f) pitch += 360.0f;
    return pitch;
}

// The blend is built from temporaries, so this may also be a or b.
void QvVector3::Lerp(const QvVector3& a, const QvVector3& b, float t) {
    if (t <= 0.0f) {
        *this = a;
    } else if (t >= 1.0f) {
        *this = b;
    } else {
        *this = a + (b - a) * t;
    }
}

void QvVector3::Slerp(const QvVector3& a, const QvVector3& b, float t) {
    if (t <= 0.0f) {
        *this = a;
        return;
    }
    if (t >= 1.0f) {
        *this = b;
        return;
    }
    // Taken as the cosine of the angle, so a and b must have unit length.
    const float c = a.Dot(b);
    float k0, k1;
    // Near-parallel inputs make sin(w) vanish, so they use linear weights instead. For
    // perpendicular inputs and t = 0.5 both weights are sin(45 degrees) / 1, about 0.7071.
    if (1.0f - c > 1e-6f) {
        const float w = std::acos(c);
        const float s = std::sin(w);
        k0 = std::sin((1.0f - t) * w) / s;
        k1 = std::sin(t * w) / s;
    } else {
        k0 = 1.0f - t;
        k1 = t;
    }
    *this = a * k0 + b * k1;
}

void QvVector3::MapOntoTrackball(float radius) {
    const float r2 = radius * radius;
    const float len = Length();
    if (len < 0.5f * r2)
        z = std::sqrt(r2 - len);
    else
        z = r2 / (2.0f * std::sqrt(len));
}

namespace {

// Sets v to +1 or -1 by its sign; true when it changed.
bool SnapUnit(float& v, bool positive) {
    const float target = positive ? 1.0f : -1.0f;
    if (v == target) return false;
    v = target;
    return true;
}

bool ZeroPair(float& a, float& b) {
    const bool changed = a != 0.0f || b != 0.0f;
    a = 0.0f;
    b = 0.0f;
    return changed;
}

}  // namespace

// The first three cases are vectors lying on an axis, which get length 1. The next three need one
// component of exactly +1 or -1 and clear the other two. Anything else, such as (0.6, 0.8, 0),
// stays as it is.
bool QvVector3::SnapAxis() {
    // The zero vector matches here and becomes (0, 0, -1).
    if (x == 0.0f && y == 0.0f) return SnapUnit(z, z > 0.0f);
    if (x == 0.0f && z == 0.0f) return SnapUnit(y, y > 0.0f);
    if (y == 0.0f && z == 0.0f) return SnapUnit(x, x > 0.0f);
    if (std::fabs(x) == 1.0f) return ZeroPair(y, z);
    if (std::fabs(y) == 1.0f) return ZeroPair(x, z);
    if (std::fabs(z) == 1.0f) return ZeroPair(x, y);
    return false;
}

void QvVector3::Print() const {
    if (QvLog* log = GetBaseLogger()) log->Info("(%7.4f, %7.4f, %7.4f)", x, y, z);
}

// Dividing the smaller magnitude by the larger keeps the squared ratio at 1 or below, so large
// inputs do not overflow when squared. For 3 and -4 the ratio is 0.75 and the result 4 * 1.25 = 5.
float qvmHypot(float a, float b) {
    a = std::fabs(a);
    b = std::fabs(b);
    if (b < a) {
        const float r = b / a;
        return a * std::sqrt(1.0f + r * r);
    }
    // b is the larger magnitude here, so zero means that both are zero.
    if (b == 0.0f) return 0.0f;
    const float r = a / b;
    return b * std::sqrt(1.0f + r * r);
}

float qvmASinClamped(float s) {
    if (s < -1.0f) s = -1.0f;
    if (s > 1.0f) s = 1.0f;
    return std::asin(s);
}

// The arcsine covers only -90 to 90 degrees, and the sign of c picks the half circle. With s =
// -0.5 and c = -0.866 the arcsine is -30 degrees and the result 180 + 30 = 210.
float qvmAngleFromSinCos(float s, float c) {
    const float a = qvmASinClamped(s);
    if (s >= 0.0f) return c >= 0.0f ? a : QVM_PI - a;
    return c < 0.0f ? QVM_PI - a : QVM_TWO_PI + a;
}

float qvmAngleBetween(const QvVector3& a, const QvVector3& b) {
    const float f = a.Length() * b.Length();
    QVM_ASSERT_TEXT(f != 0.0f, "f!=0.0f");
    const float c = a.Dot(b) / f;
    // Rounding can push the quotient slightly past -1 or 1, where acos would return NaN.
    if (c <= -1.0f) return QVM_PI;
    if (c >= 1.0f) return 0.0f;
    return std::acos(c);
}

float qvmSignedAngleBetween(const QvVector3& a, const QvVector3& b, const QvVector3& reference) {
    const float angle = qvmAngleBetween(a, b);
    // Negative when the reference points against a x b; a reference square to it leaves the angle
    // positive.
    return a.Cross(b).Dot(reference) < 0.0f ? -angle : angle;
}

namespace {

// One turn is enough, because the difference of two atan2 results stays within two pi either way.
// 340 degrees becomes -20.
float WrapPi(float d) {
    if (d > QVM_PI) d -= QVM_TWO_PI;
    if (d < -QVM_PI) d += QVM_TWO_PI;
    return d;
}

}  // namespace

float qvmHeadingDifference(const QvVector3& a, const QvVector3& b) {
    const float d = WrapPi(std::atan2(a.y, a.x) - std::atan2(b.y, b.x));
    return std::fabs(d) * QVM_RAD2DEG;
}

float qvmSignedHeadingDifference(const QvVector3& a, const QvVector3& b) {
    // Positive when b lies counter-clockwise from a seen from +Z: from 170 to -170 degrees the raw
    // -340 wraps to 20.
    return WrapPi(std::atan2(b.y, b.x) - std::atan2(a.y, a.x)) * QVM_RAD2DEG;
}

QvVector3& qvmCrossProduct(QvVector3& out, const QvVector3& a, const QvVector3& b) {
    const QvVector3 r = a.Cross(b);
    out = r;
    return out;
}

float qvmDotProduct(const QvVector3& a, const QvVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

QvVector3& qvmSubtract(QvVector3& out, const QvVector3& a, const QvVector3& b) {
    out = a - b;
    return out;
}

namespace {

void AssertDirection(const QvVector3& vect) {
    QVM_ASSERT_TEXT(vect[0] != 0.0f || vect[1] != 0.0f || vect[2] != 0.0f,
                    "vect[0] != 0.0f || vect[1] != 0.0f || vect[2] != 0.0f");
}

}  // namespace

void qvmTurnAboutAxis(QvVector3& out, const QvVector3& vect, const QvVector3& ref, float angle) {
    AssertDirection(vect);
    QVM_ASSERT_TEXT(vect[0] != ref[0] || vect[1] != ref[1] || vect[2] != ref[2],
                    "vect[0] != ref[0] || vect[1] != ref[1] || vect[2] != ref[2]");
    QVM_ASSERT_TEXT(ref[0] != 0.0f || ref[1] != 0.0f || ref[2] != 0.0f,
                    "ref[0] != 0.0f || ref[1] != 0.0f || ref[2] != 0.0f");
    const QvVector3 side = vect.Cross(ref);
    if (side.x == 0.0f && side.y == 0.0f && side.z == 0.0f) return;
    // flat points along the part of vect that is square to the axis, and e is the angle from there
    // up to vect. For vect (1, 0, 1) and ref (0, 0, 1), flat is (1, 0, 0) and e is 45 degrees.
    const QvVector3 flat = ref.Cross(side);
    const float e = qvmSignedAngleBetween(flat, vect, side);
    QvMatrix12 frame;
    frame.SetFromAxes(flat, ref, &side, nullptr);
    frame.RotateZ(angle);
    frame.RotateX(e);
    out = frame.Row(1);
}

// The turns are right-handed: a quarter turn takes +Y to +Z here, +Z to +X about Y and +X to +Y
// about Z.
void qvmRotateAboutX(QvVector3& out, const QvVector3& v, float angle) {
    AssertDirection(v);
    const float c = std::cos(angle), s = std::sin(angle);
    out = QvVector3(v.x, v.y * c - v.z * s, v.y * s + v.z * c);
    out.NormalizeChecked();
}

void qvmRotateAboutY(QvVector3& out, const QvVector3& v, float angle) {
    AssertDirection(v);
    const float c = std::cos(angle), s = std::sin(angle);
    out = QvVector3(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
    out.NormalizeChecked();
}

void qvmRotateAboutZ(QvVector3& out, const QvVector3& v, float angle) {
    AssertDirection(v);
    const float c = std::cos(angle), s = std::sin(angle);
    out = QvVector3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
    out.NormalizeChecked();
}

QvVector3& qvmTriangleNormal(QvVector3& out, const float* c) {
    const QvVector3 c0(c[0], c[1], c[2]), c1(c[3], c[4], c[5]), c2(c[6], c[7], c[8]);
    // The length is twice the triangle's area, and the vector points to the side from which the
    // corners run counter-clockwise.
    out = (c1 - c0).Cross(c2 - c0);
    return out;
}

// One component is set to zero and the other two are chosen to cancel in the dot product: (1, 2,
// 3) gives (1, -0.5, 0) before normalising. When the divisor is zero, the matching negative axis
// is already perpendicular.
QvVector3& qvmPerpendicular(QvVector3& out, float x, float y, float z) {
    const float sx = x > 0.0f ? 1.0f : -1.0f;
    const float sy = y > 0.0f ? 1.0f : -1.0f;
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax > ay && ax > az) {
        out = z != 0.0f ? QvVector3(0.0f, sy, -y * sy / z) : QvVector3(0.0f, 0.0f, -1.0f);
    } else if (ay > ax && ay > az) {
        out = z != 0.0f ? QvVector3(sx, 0.0f, -x * sx / z) : QvVector3(0.0f, 0.0f, -1.0f);
    } else {
        out = y != 0.0f ? QvVector3(sx, -x * sx / y, 0.0f) : QvVector3(0.0f, -1.0f, 0.0f);
    }
    out.Normalize();
    return out;
}

// Scales by the length of all four components, so v alone is of unit length only when w is 0.
void qvmNormalize4(QvVector3& v, float& w) {
    const float fSquare = v.x * v.x + v.y * v.y + v.z * v.z + w * w;
    QVM_ASSERT_TEXT(fSquare != 0.0f, "fSquare!=0.0f");
    const float k = 1.0f / std::sqrt(fSquare);
    v *= k;
    w *= k;
}

}  // namespace qv_base
