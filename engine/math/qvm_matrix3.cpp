/*
 * Arithmetic and inversion of small matrices, and conversions that turn a 3x3 rotation into
 * angles, quaternions, axis with angle, or 4x4 form. Quaternion extraction is the hub: the
 * compressed quaternion and the axis-angle rotation start from it, and the rotation vector comes
 * from that rotation, so a change of sign there reaches all three. These conversions take the rows
 * as orthonormal without testing them. Both inversions report a near-zero determinant and then
 * leave the matrix as it was.
 */
#include "qvm_matrix3.h"

#include "qvm_matrix.h"
#include "qvm_quaternion.h"

#include <cmath>

namespace qv_base {

QvMatrix3x3& QvMatrix3x3::operator+=(const QvMatrix3x3& b) {
    for (int r = 0; r < 3; ++r) rows[r] += b.rows[r];
    return *this;
}

QvMatrix3x3 QvMatrix3x3::operator+(const QvMatrix3x3& b) const {
    QvMatrix3x3 r = *this;
    return r += b;
}

// As vectors multiply from the left, v x (A x B) equals (v x A) x B: the left operand applies
// first.
QvMatrix3x3 QvMatrix3x3::operator*(const QvMatrix3x3& b) const {
    QvMatrix3x3 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = rows[i][0] * b[0][j] + rows[i][1] * b[1][j] + rows[i][2] * b[2][j];
    return out;
}

bool QvMatrix3x3::operator==(const QvMatrix3x3& b) const {
    return rows[0] == b.rows[0] && rows[1] == b.rows[1] && rows[2] == b.rows[2];
}

bool QvMatrix3x3::IsNotIdentity() const { return !(*this == Identity()); }

QvMatrix3x3 QvMatrix3x3::Transpose() const {
    return {rows[0].x, rows[1].x, rows[2].x, rows[0].y, rows[1].y, rows[2].y, rows[0].z, rows[1].z, rows[2].z};
}

void QvMatrix3x3::TransposeInPlace() { *this = Transpose(); }

float QvMatrix3x3::Determinant() const {
    const QvMatrix3x3& m = *this;
    return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Adjugate over determinant. The cofactors of row 0 give the determinant and serve again as the
// first column of the inverse; m is a copy because rows is overwritten while old values are still
// needed.
bool QvMatrix3x3::Invert() {
    const QvMatrix3x3 m = *this;
    const float c00 = m[1][1] * m[2][2] - m[2][1] * m[1][2];
    const float c10 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c20 = m[1][0] * m[2][1] - m[2][0] * m[1][1];
    const float det = m[0][0] * c00 + m[0][1] * c10 + m[0][2] * c20;
    if (std::fabs(det) < 1e-14f) return false;
    const float k = 1.0f / det;
    rows[0].Set(c00 * k, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k);
    rows[1].Set(c10 * k, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k);
    rows[2].Set(c20 * k, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k);
    return true;
}

void QvMatrix3x3::ToAngles(QvAngles& out) const {
    const QvMatrix3x3& m = *this;
    float s = m[0][2];
    // Rounding can push the entry slightly past 1, where asin would return NaN.
    if (s < -1.0f) s = -1.0f;
    if (s > 1.0f) s = 1.0f;
    const float pitch = -std::asin(s);
    const float c = std::cos(pitch);
    out.pitch = pitch * QVM_RAD2DEG;
    // Near a pitch of 90 degrees either way, x and y of row 0 vanish and give no yaw, so roll is
    // fixed at 0 and row 1 supplies the whole turn. Elsewhere row 0 = (0, 1, 0) gives atan2(1, 0),
    // a yaw of 90.
    if (c > 0.0009765625f) {
        out.yaw = std::atan2(m[0][1], m[0][0]) * QVM_RAD2DEG;
        out.roll = std::atan2(m[1][2], m[2][2]) * QVM_RAD2DEG;
    } else {
        out.yaw = -std::atan2(m[1][0], m[1][1]) * QVM_RAD2DEG;
        out.roll = 0.0f;
    }
}

void QvMatrix3x3::ToQuaternion(QvQuaternion& q) const {
    const QvMatrix3x3& m = *this;
    const float t = m[0][0] + m[1][1] + m[2][2];
    // For a rotation, trace + 1 is four times w squared, so u * s is w. Identity: t = 3, u = 4, s
    // = 0.25, w = 1.
    if (t > 0.0f) {
        const float u = t + 1.0f;
        const float s = 0.5f * qvmInvSqrt(u);
        q.w = u * s;
        q.x = (m[2][1] - m[1][2]) * s;
        q.y = (m[0][2] - m[2][0]) * s;
        q.z = (m[1][0] - m[0][1]) * s;
        return;
    }
    static const int next[3] = {1, 2, 0};
    // Here w may be near zero and unfit as a divisor, so the largest diagonal entry picks the
    // component solved first. A half turn about x, diag(1, -1, -1), picks i = 0, u = 4, s = 0.25
    // and gives x = 1, w = 0.
    int i = m[0][0] < m[1][1] ? 1 : 0;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = next[i], k = next[j];
    const float u = m[i][i] - (m[j][j] + m[k][k]) + 1.0f;
    const float s = 0.5f * qvmInvSqrt(u);
    q[i] = u * s;
    q.w = (m[k][j] - m[j][k]) * s;
    q[j] = (m[i][j] + m[j][i]) * s;
    q[k] = (m[i][k] + m[k][i]) * s;
}

void QvMatrix3x3::ToCompressedQuaternion(QvCompressedQuaternion& out) const {
    QvQuaternion q;
    ToQuaternion(q);
    // Only x, y and z are passed on. q and -q are the same rotation, so the flip ensures that the
    // dropped w was not negative.
    if (q.w >= 0.0f)
        out = QvCompressedQuaternion(q.x, q.y, q.z);
    else
        out = QvCompressedQuaternion(-q.x, -q.y, -q.z);
}

void QvMatrix3x3::ToRotation(QvRotation& out) const {
    QvQuaternion q;
    ToQuaternion(q);
    out.vec.Set(q.x, q.y, q.z);
    float a;
    if (q.w <= -1.0f)
        a = QVM_PI;
    else if (q.w >= 1.0f)
        a = 0.0f;
    else
        a = std::acos(q.w);
    // Without a turn the vector part has no direction to normalise, so z stands in as the axis.
    if (std::fabs(a) < 1e-10f) {
        out.vec.Set(0.0f, 0.0f, 1.0f);
        out.angle = 0.0f;
    } else {
        out.vec.Normalize();
        out.vec.SnapAxis();
        out.angle = 2.0f * a * QVM_RAD2DEG;
    }
    out.origin.Zero();
    out.axis = *this;
    out.axisValid = true;
}

void QvMatrix3x3::ToRotationVector(QvVector3& out) const {
    QvRotation r;
    ToRotation(r);
    out = r.vec * (r.angle * QVM_DEG2RAD);
}

void QvMatrix3x3::ToMatrix16(QvMatrix16& out) const {
    const QvMatrix3x3& m = *this;
    out = QvMatrix16(m[0][0], m[1][0], m[2][0], 0, m[0][1], m[1][1], m[2][1], 0, m[0][2], m[1][2], m[2][2], 0, 0, 0,
                     0, 1);
}

void QvMatrix3x3::TranslateInertiaSelf(float mass, const QvVector3& c, const QvVector3& t) {
    const QvVector3 n = c + t;
    const float d00 = mass * ((c.y * c.y + c.z * c.z) - (n.y * n.y + n.z * n.z));
    const float d11 = mass * ((c.x * c.x + c.z * c.z) - (n.x * n.x + n.z * n.z));
    const float d22 = mass * ((c.x * c.x + c.y * c.y) - (n.x * n.x + n.y * n.y));
    const float d01 = mass * (n.x * n.y - c.x * c.y);
    const float d12 = mass * (n.y * n.z - c.y * c.z);
    const float d02 = mass * (n.x * n.z - c.x * c.z);
    *this += QvMatrix3x3(d00, d01, d02, d01, d11, d12, d02, d12, d22);
}

QvMatrix3x3 QvMatrix3x3::TranslateInertia(float mass, const QvVector3& c, const QvVector3& t) const {
    QvMatrix3x3 r = *this;
    r.TranslateInertiaSelf(mass, c, t);
    return r;
}

QvMatrix3x3 QvMatrix3x3::RotateInertia(const QvMatrix3x3& r) const { return r.Transpose() * *this * r; }

void QvMatrix3x3::RotateInertiaSelf(const QvMatrix3x3& r) { *this = RotateInertia(r); }

const char* QvMatrix3x3::ToString(int precision) const { return qvFloatsToText(Ptr(), 9, precision); }

void qvmMulVecMatrix3(const QvMatrix3x3& m, QvVector3& out, const QvVector3& v) {
    out.Set(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

QvVector3& qvmMulVecMatrix3(QvVector3& out, const QvVector3& v, const QvMatrix3x3& m) {
    qvmMulVecMatrix3(m, out, v);
    return out;
}

bool QvMatrix2x2::Invert() {
    const float det = m[0] * m[3] - m[2] * m[1];
    if (std::fabs(det) < 1e-14f) return false;
    const float a = m[0], b = m[1], c = m[2], d = m[3];
    m[0] = d / det;
    m[1] = -b / det;
    m[2] = -c / det;
    m[3] = a / det;
    return true;
}

QvAngles QvVector3::ToAngles() const {
    float yaw, pitch;
    // A vertical vector has no yaw, so 0 is chosen. After the negation below, up has pitch -90 and
    // down -270, the same direction as 90.
    if (x == 0.0f && y == 0.0f) {
        yaw = 0.0f;
        pitch = z > 0.0f ? 90.0f : 270.0f;
    } else {
        yaw = ToYaw();
        pitch = ToPitch();
    }
    return QvAngles(-pitch, yaw, 0.0f);
}

// Row 0 is the vector as given and row 1 a horizontal unit vector perpendicular to it, so the
// result is orthonormal only for unit input. A vertical vector takes x as row 1.
QvMatrix3x3 QvVector3::ToMatrix3x3() const {
    QvMatrix3x3 m;
    m[0] = *this;
    const float s = x * x + y * y;
    if (s != 0.0f) {
        const float k = qvmInvSqrt(s);
        m[1].Set(-y * k, x * k, 0.0f);
    } else {
        m[1].Set(1.0f, 0.0f, 0.0f);
    }
    m[2] = m[0].Cross(m[1]);
    return m;
}

}  // namespace qv_base
