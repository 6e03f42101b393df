/*
 * Implements the 4 x 4 and 4 x 3 matrices used for transforms, cameras and projections. Vectors
 * are rows multiplied from the left, so rows 0 to 2 hold the axes, row 3 holds the translation,
 * and in a x b the matrix a acts first. The 4 x 3 form leaves out the last column, which is taken
 * as 0, 0, 0, 1. SetRotation calls replace the contents, Rotate and Translate calls act before the
 * existing transform, RotateGlobal calls act after it, and the projection and camera setters of
 * the 4 x 4 type multiply into what is already there. Angles are in radians except in the
 * rotations about a line, which take degrees.
 */
#include "qvm_matrix.h"

#include "qvm_assert.h"

#include <cmath>
#include <cstring>

namespace qv_base {

namespace {

// Rows i < 3 of this become sum_k r[i][k] * row k (all four entries): R x this.
void PreMultiply3(float* m, const float r[3][3]) {
    // Each new row needs all three old rows, so the result is collected here first. Row 3 is not
    // touched, which keeps the translation.
    float out[12];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) out[i * 4 + c] = r[i][0] * m[c] + r[i][1] * m[4 + c] + r[i][2] * m[8 + c];
    std::memcpy(m, out, sizeof out);
}

void Identity16(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

}  // namespace

// ---- QvMatrix16 ----

QvMatrix16::QvMatrix16(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                       float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33} {}

// Widens the 4 x 3 form by writing its implied last column: 0 for the three axes and 1 for the
// translation row.
void QvMatrix16::SetFromMatrix12(const QvMatrix12& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) m[r * 4 + c] = b.m[r * 3 + c];
        m[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

void QvMatrix16::ToMatrix12(QvMatrix12& out) const { out.SetFromMatrix16(*this); }

void QvMatrix16::Zero() { std::memset(m, 0, sizeof m); }
void QvMatrix16::SetIdentity() { Identity16(m); }

// An index outside 0 to 3 leaves out as it was, so the caller must not count on it being written.
// Row 3 is the translation; the fourth entry of a row is never returned.
void QvMatrix16::GetRow(int r, QvVector3& out) const {
    if (r < 0 || r > 3) return;
    out.Set(m[r * 4], m[r * 4 + 1], m[r * 4 + 2]);
}

void QvMatrix16::SetRow(int r, const QvVector3& v) {
    if (r < 0 || r > 3) return;
    m[r * 4] = v.x;
    m[r * 4 + 1] = v.y;
    m[r * 4 + 2] = v.z;
}

// Reads the upper 3 x 3 part only: column 3 is refused and the translation entry in row 3 is not
// part of the result.
void QvMatrix16::GetColumn(int c, QvVector3& out) const {
    if (c < 0 || c > 2) return;
    out.Set(m[c], m[4 + c], m[8 + c]);
}

void QvMatrix16::SetColumn(int c, const QvVector3& v) {
    if (c < 0 || c > 2) return;
    m[c] = v.x;
    m[4 + c] = v.y;
    m[8 + c] = v.z;
}

void QvMatrix16::ToDoubles(double out[16]) const {
    // All floats are read before the first double is written, so out may overlap the matrix.
    // Without the copy, out[0] alone would overwrite both m[0] and m[1].
    float copy[16];
    std::memcpy(copy, m, sizeof copy);
    for (int i = 0; i < 16; ++i) out[i] = copy[i];
}

QvMatrix16& QvMatrix16::operator+=(const QvMatrix16& b) {
    for (int i = 0; i < 16; ++i) m[i] += b.m[i];
    return *this;
}
QvMatrix16& QvMatrix16::operator-=(const QvMatrix16& b) {
    for (int i = 0; i < 16; ++i) m[i] -= b.m[i];
    return *this;
}
QvMatrix16 QvMatrix16::operator+(const QvMatrix16& b) const {
    QvMatrix16 r = *this;
    return r += b;
}
QvMatrix16 QvMatrix16::operator-(const QvMatrix16& b) const {
    QvMatrix16 r = *this;
    return r -= b;
}
QvMatrix16 QvMatrix16::operator*(float s) const {
    QvMatrix16 r = *this;
    return r *= s;
}
QvMatrix16& QvMatrix16::operator*=(float s) {
    for (float& v : m) v *= s;
    return *this;
}
QvMatrix16 QvMatrix16::operator/(float f) const {
    QvMatrix16 r = *this;
    return r /= f;
}
QvMatrix16& QvMatrix16::operator/=(float f) {
    // A divisor of zero is a caller error. Both division operators come through here, so this is
    // the one place it is checked.
    QVM_ASSERT_TEXT(f != 0.0f, "f!=0.0f");
    for (float& v : m) v /= f;
    return *this;
}
// Exact comparison without tolerance: 0 equals -0, and a matrix holding a NaN is not even equal to
// itself.
bool QvMatrix16::operator==(const QvMatrix16& b) const {
    for (int i = 0; i < 16; ++i)
        if (m[i] != b.m[i]) return false;
    return true;
}

// out must be neither this matrix nor b, because the product is written while both are still being
// read. Use qvmMultiplyMatrix16 when they may coincide.
void QvMatrix16::Multiply(QvMatrix16& out, const QvMatrix16& b) const { qvmMultiplyMatrix16NoAlias(out, *this, b); }

// Transforms a direction: row 3 is left out, so translation has no effect. The input comes by
// value, so out may be the vector it was taken from.
void QvMatrix16::TransformVector(QvVector3& out, float x, float y, float z) const {
    out.Set(x * m[0] + y * m[4] + z * m[8], x * m[1] + y * m[5] + z * m[9], x * m[2] + y * m[6] + z * m[10]);
}

void QvMatrix16::Transpose() {
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            const float t = m[r * 4 + c];
            m[r * 4 + c] = m[c * 4 + r];
            m[c * 4 + r] = t;
        }
}

// Determinant of the 3 x 3 matrix picked out by the given rows and columns, expanded along r0.
// Swapping two indices flips the sign, so callers pass them in ascending order.
float qvmMinor3(const QvMatrix16& a, int r0, int r1, int r2, int c0, int c1, int c2) {
    const float* m = a.m;
    return m[r0 * 4 + c0] * (m[r1 * 4 + c1] * m[r2 * 4 + c2] - m[r2 * 4 + c1] * m[r1 * 4 + c2]) -
           m[r0 * 4 + c1] * (m[r1 * 4 + c0] * m[r2 * 4 + c2] - m[r2 * 4 + c0] * m[r1 * 4 + c2]) +
           m[r0 * 4 + c2] * (m[r1 * 4 + c0] * m[r2 * 4 + c1] - m[r2 * 4 + c0] * m[r1 * 4 + c1]);
}

// Expands along row 0: each entry times the minor without its row and column, with signs + - + -.
float QvMatrix16::Determinant() const {
    return m[0] * qvmMinor3(*this, 1, 2, 3, 1, 2, 3) - m[1] * qvmMinor3(*this, 1, 2, 3, 0, 2, 3) +
           m[2] * qvmMinor3(*this, 1, 2, 3, 0, 1, 3) - m[3] * qvmMinor3(*this, 1, 2, 3, 0, 1, 2);
}

// Builds the transposed cofactor matrix, which divided by the determinant is the inverse. The
// transposition lies in the indices: entry (i, j) leaves out row j and column i.
void QvMatrix16::Adjoint(QvMatrix16& out) const {
    QvMatrix16 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int rows[3], cols[3], nr = 0, nc = 0;
            for (int k = 0; k < 4; ++k) {
                if (k != j) rows[nr++] = k;
                if (k != i) cols[nc++] = k;
            }
            const float minor = qvmMinor3(*this, rows[0], rows[1], rows[2], cols[0], cols[1], cols[2]);
            r.m[i * 4 + j] = ((i + j) & 1) ? -minor : minor;
        }
    // Written only at the end, so out may be this matrix.
    out = r;
}

// Sets row 1 to (0, c, s), so a quarter turn takes +y to +z. The Y and Z versions go on in the
// same sense, +z to +x and +x to +y.
void QvMatrix16::SetRotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    SetIdentity();
    m[5] = c;
    m[6] = s;
    m[9] = -s;
    m[10] = c;
}

void QvMatrix16::SetRotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    SetIdentity();
    m[0] = c;
    m[2] = -s;
    m[8] = s;
    m[10] = c;
}

void QvMatrix16::SetRotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    SetIdentity();
    m[0] = c;
    m[1] = s;
    m[4] = -s;
    m[5] = c;
}

namespace {

// Row a' = c a + s b, row b' = c b - s a over n entries.
void MixRows(float* a, float* b, float c, float s, int n) {
    // Both old values are saved before either row is written, since each result needs both. With n
    // = 4 the last column is mixed too, as a full matrix product would do.
    for (int i = 0; i < n; ++i) {
        const float va = a[i], vb = b[i];
        a[i] = c * va + s * vb;
        b[i] = c * vb - s * va;
    }
}

// In every row, entry p' = c p - s q, entry q' = s p + c q.
void MixColumns(float* m, int rows, int stride, int p, int q, float c, float s) {
    // The callers pass 4 rows, so the translation row turns as well and the object swings around
    // the origin instead of spinning in place.
    for (int r = 0; r < rows; ++r) {
        float* row = m + r * stride;
        const float vp = row[p], vq = row[q];
        row[p] = c * vp - s * vq;
        row[q] = s * vp + c * vq;
    }
}

}  // namespace

void QvMatrix16::RotateX(float a) { MixRows(&m[4], &m[8], std::cos(a), std::sin(a), 4); }
// The sine is negated because the rows are passed as 0 and 2, while a positive turn about Y runs
// from axis 2 to axis 0.
void QvMatrix16::RotateY(float a) { MixRows(&m[0], &m[8], std::cos(a), -std::sin(a), 4); }
void QvMatrix16::RotateZ(float a) { MixRows(&m[0], &m[4], std::cos(a), std::sin(a), 4); }
void QvMatrix16::RotateGlobalX(float a) { MixColumns(m, 4, 4, 1, 2, std::cos(a), std::sin(a)); }
void QvMatrix16::RotateGlobalY(float a) { MixColumns(m, 4, 4, 0, 2, std::cos(a), -std::sin(a)); }
void QvMatrix16::RotateGlobalZ(float a) { MixColumns(m, 4, 4, 0, 1, std::cos(a), std::sin(a)); }

// Applies the turn before the existing transform, for an axis of any length but zero. A zero axis
// has no direction, so the call returns false and leaves the matrix alone.
bool QvMatrix16::RotateAxis(float angle, float x, float y, float z) {
    const float q = x * x + y * y + z * z;
    if (q == 0.0f) return false;
    if (q != 1.0f) {
        const float len = std::sqrt(q);
        x /= len;
        y /= len;
        z /= len;
    }
    const float c = std::cos(angle), s = std::sin(angle), u = 1.0f - c;
    // For the axis (0, 0, 1) this reduces to rows (c, s, 0), (-s, c, 0), (0, 0, 1), the same as
    // SetRotationZ.
    const float r[3][3] = {{c + u * x * x, u * x * y + z * s, u * x * z - y * s},
                           {u * x * y - z * s, c + u * y * y, u * y * z + x * s},
                           {u * x * z + y * s, u * y * z - x * s, c + u * z * z}};
    PreMultiply3(m, r);
    return true;
}

// Expects a unit quaternion; nothing here normalises it, and another length would distort the
// axes. For example (0, 0, 0.7071, 0.7071) gives a first row of (0, 1, 0), a quarter turn about Z.
void QvMatrix16::RotateByQuaternion(float x, float y, float z, float w) {
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                           {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                           {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    PreMultiply3(m, r);
}

// Scales the axis rows and leaves row 3, so the object grows around its own origin and stays where
// it is.
void QvMatrix16::Scale(float x, float y, float z) {
    for (int c = 0; c < 4; ++c) {
        m[c] *= x;
        m[4 + c] *= y;
        m[8 + c] *= z;
    }
}

// The scale is read as the length of each axis row. Lengths are never negative, so mirroring does
// not show. All three pointers are written without a null check.
void QvMatrix16::GetScale(float* x, float* y, float* z) const {
    float* out[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        const float* row = &m[r * 4];
        *out[r] = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    }
}

// Moves along the matrix's own axes, whose length counts: with an x axis of (2, 0, 0),
// Translate(3, 0, 0) adds 6 to m[12].
void QvMatrix16::Translate(float x, float y, float z) {
    for (int c = 0; c < 4; ++c) m[12 + c] += x * m[c] + y * m[4 + c] + z * m[8 + c];
}
void QvMatrix16::TranslateX(float d) {
    for (int c = 0; c < 4; ++c) m[12 + c] += d * m[c];
}
void QvMatrix16::TranslateY(float d) {
    for (int c = 0; c < 4; ++c) m[12 + c] += d * m[4 + c];
}
void QvMatrix16::TranslateZ(float d) {
    for (int c = 0; c < 4; ++c) m[12 + c] += d * m[8 + c];
}

// Multiplies the projection in front of the current contents, so the matrix must be set to
// identity first to get the projection alone. fovY is the full vertical angle, and n and f must
// differ.
void QvMatrix16::SetPerspective(float fovY, float aspect, float n, float f) {
    const float t = n * std::tan(fovY * 0.5f);
    const float r = t * aspect;
    QvMatrix16 p;
    p.Zero();
    p.m[0] = 2.0f * n / (2.0f * r);
    p.m[5] = 2.0f * n / (2.0f * t);
    p.m[10] = -(f + n) / (f - n);
    // Makes w equal to -z, as the view looks along -z. After division by w the near plane lies at
    // depth -1 and the far plane at 1.
    p.m[11] = -1.0f;
    p.m[14] = -2.0f * f * n / (f - n);
    qvmMultiplyMatrix16(*this, p, *this);
}

void QvMatrix16::SetOrthographic(float left, float right, float top, float bottom, float n, float f,
                                 bool rightHanded) {
    QvMatrix16 p;
    p.Zero();
    p.m[0] = 2.0f / (right - left);
    p.m[5] = 2.0f / (top - bottom);
    // Depth runs from 0 at the near plane to 1 at the far plane. The right-handed form expects z
    // from -n to -f: z = -n gives -n / (n - f) + n / (n - f) = 0. The other form expects z from n
    // to f.
    p.m[10] = rightHanded ? 1.0f / (n - f) : 1.0f / (f - n);
    p.m[14] = n / (n - f);
    p.m[15] = 1.0f;
    qvmMultiplyMatrix16(*this, p, *this);
}

void QvMatrix16::SetLookAtRH(const QvVector3& eye, const QvVector3& at, const QvVector3& up) {
    // The view looks along -z, so the z axis points from the target back to the eye. The cross
    // products then need this order to give a right-handed set.
    QvVector3 z = eye - at;
    z.Normalize();
    QvVector3 x = up.Cross(z);
    x.Normalize();
    QvVector3 y = z.Cross(x);
    y.Normalize();
    QvMatrix16 p;
    p.SetIdentity();
    // The axes go into columns, which is the inverse of a rotation that holds them in rows. The
    // dot products below then bring the eye to the origin: from (0, 0, 5) looking at the origin,
    // m[14] is -5.
    for (int i = 0; i < 3; ++i) {
        p.m[i * 4] = x[i];
        p.m[i * 4 + 1] = y[i];
        p.m[i * 4 + 2] = z[i];
    }
    p.m[12] = -x.Dot(eye);
    p.m[13] = -y.Dot(eye);
    p.m[14] = -z.Dot(eye);
    qvmMultiplyMatrix16(*this, p, *this);
}

void QvMatrix16::SetLookAtRH(float ex, float ey, float ez, float ax, float ay, float az, float ux, float uy,
                             float uz) {
    SetLookAtRH(QvVector3(ex, ey, ez), QvVector3(ax, ay, az), QvVector3(ux, uy, uz));
}

// Replaces the matrix with a mirror in the plane ax + by + cz + d = 0, where d belongs to the unit
// normal. For the normal (0, 0, 1) and d = -3 a point at z = 5 goes to -5 + 6 = 1, as far below z
// = 3 as it was above.
void QvMatrix16::SetReflection(float a, float b, float c, float d) {
    QvVector3 n(a, b, c);
    n.NormalizeIfNeeded();
    a = n.x;
    b = n.y;
    c = n.z;
    *this = QvMatrix16(1 - 2 * a * a, -2 * a * b, -2 * a * c, 0, -2 * a * b, 1 - 2 * b * b, -2 * b * c, 0,
                       -2 * a * c, -2 * b * c, 1 - 2 * c * c, 0, -2 * a * d, -2 * b * d, -2 * c * d, 1);
}

// An axis of length zero is replaced by the matching unit axis instead of dividing by zero. Row 3
// and the last column are left alone.
void QvMatrix16::NormalizeAxes() {
    for (int r = 0; r < 3; ++r) {
        float* row = &m[r * 4];
        const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        if (len != 0.0f) {
            row[0] /= len;
            row[1] /= len;
            row[2] /= len;
        } else {
            row[0] = row[1] = row[2] = 0.0f;
            row[r] = 1.0f;
        }
    }
}

// Builds the axes from dir and up, then the half turn negates rows 0 and 1, so row 1 ends up
// pointing against dir. The axes are perpendicular only if dir and up are. The translation stays.
void QvMatrix16::SetOrientation(const QvVector3& dir, const QvVector3& up) {
    SetRow(0, dir.Cross(up));
    SetRow(1, dir);
    SetRow(2, up);
    NormalizeAxes();
    RotateZ(QVM_PI);
}

void QvMatrix16::LookAt(const QvVector3& target, const QvVector3& up) {
    const QvVector3 d = target - Translation();
    // With the target at the matrix's own position there is no direction to face, so the
    // orientation is kept.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return;
    SetOrientation(d, up);
}

void QvMatrix16::LookAtZUp(const QvVector3& target) { LookAt(target, QvVector3(0.0f, 0.0f, 1.0f)); }

// Makes row 1 point against dir and keeps z as the upper side; dir = (0, -1, 0) gives the three
// unit axes. Nothing is normalised, so dir should have unit length, and it must not be vertical,
// where the cross product vanishes.
void QvMatrix16::SetAxesFromDirection(const QvVector3& dir) {
    const QvVector3 y = -dir;
    const QvVector3 x = y.Cross(QvVector3(0.0f, 0.0f, 1.0f));
    const QvVector3 z = x.Cross(y);
    SetRow(0, x);
    SetRow(1, y);
    SetRow(2, z);
}

void QvMatrix16::ZeroSmallEntries() {
    for (float& v : m)
        if (std::fabs(v) < 0.0001f) v = 0.0f;
}

// Inverse as adjoint over determinant, with no test for a determinant of zero; InvertChecked is
// the variant that tests. out may be this matrix, as it is written last.
void QvMatrix16::GetInverse(QvMatrix16& out) const {
    const float inv = 1.0f / Determinant();
    QvMatrix16 adj;
    Adjoint(adj);
    out = adj * inv;
}

bool QvMatrix16::Invert() {
    QvMatrix16 r;
    GetInverse(r);
    *this = r;
    return true;
}

namespace {

struct Block2 {
    float a, b, c, d;   // rows (a, b), (c, d)
};

Block2 Mul2(const Block2& x, const Block2& y) {
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}

Block2 Sub2(const Block2& x, const Block2& y) { return {x.a - y.a, x.b - y.b, x.c - y.c, x.d - y.d}; }

Block2 GetBlock(const float* m, int r, int c) {
    return {m[r * 4 + c], m[r * 4 + c + 1], m[(r + 1) * 4 + c], m[(r + 1) * 4 + c + 1]};
}

void PutBlock(float* m, int r, int c, const Block2& x) {
    m[r * 4 + c] = x.a;
    m[r * 4 + c + 1] = x.b;
    m[(r + 1) * 4 + c] = x.c;
    m[(r + 1) * 4 + c + 1] = x.d;
}

}  // namespace

// Inverts in place by 2 x 2 blocks A, B, C, D, using the inverse of A and S = C A^-1 B - D.
// Nothing is written until both determinants have passed, so a false return leaves the matrix as
// it was. False does not prove it singular: the identity with rows 0 and 2 swapped is its own
// inverse, yet its block A has determinant 0.
bool QvMatrix16::InvertChecked() {
    const Block2 A = GetBlock(m, 0, 0), B = GetBlock(m, 0, 2), C = GetBlock(m, 2, 0), D = GetBlock(m, 2, 2);
    const float detA = A.a * A.d - A.b * A.c;
    if (std::fabs(detA) < 1e-14f) return false;
    const float ia = 1.0f / detA;
    const Block2 Ai = {A.d * ia, -A.b * ia, -A.c * ia, A.a * ia};
    const Block2 CA = Mul2(C, Ai), AB = Mul2(Ai, B);
    const Block2 S = Sub2(Mul2(C, AB), D);
    const float detS = S.a * S.d - S.b * S.c;
    if (std::fabs(detS) < 1e-14f) return false;
    const float is = 1.0f / detS;
    const Block2 Si = {S.d * is, -S.b * is, -S.c * is, S.a * is};
    const Block2 newC = Mul2(Si, CA);
    PutBlock(m, 2, 0, newC);
    PutBlock(m, 0, 2, Mul2(AB, Si));
    PutBlock(m, 0, 0, Sub2(Ai, Mul2(AB, newC)));
    // S was formed with the opposite sign of the usual D - C A^-1 B, so its inverse is negated
    // here; the blocks above already take that sign into account.
    PutBlock(m, 2, 2, {-Si.a, -Si.b, -Si.c, -Si.d});
    return true;
}

// When the inversion is refused, out is left as a plain copy of this matrix and the caller is not
// told.
void QvMatrix16::GetInverseChecked(QvMatrix16& out) const {
    out = *this;
    (void)out.InvertChecked();
}

void QvMatrix16::Print() const {
    QvLog* log = GetBaseLogger();
    if (!log) return;
    log->Info("Matrix16\n%8.4f %8.4f %8.4f %8.4f\n%8.4f %8.4f %8.4f %8.4f\n%8.4f %8.4f %8.4f %8.4f\n%8.4f %8.4f "
              "%8.4f %8.4f\n",
              m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
}

// Writes out entry by entry while reading a and b, so out must be a different matrix from both.
// With out the same as a, the new entry 0 of a row would already spoil entry 1.
void qvmMultiplyMatrix16NoAlias(QvMatrix16& out, const QvMatrix16& a, const QvMatrix16& b) {
    for (int r = 0; r < 4; ++r) {
        const float* ar = &a.m[r * 4];
        for (int c = 0; c < 4; ++c)
            out.m[r * 4 + c] = ar[0] * b.m[c] + ar[1] * b.m[4 + c] + ar[2] * b.m[8 + c] + ar[3] * b.m[12 + c];
    }
}

// Goes through a temporary, so out may be a or b. The projection and camera setters rely on this.
void qvmMultiplyMatrix16(QvMatrix16& out, const QvMatrix16& a, const QvMatrix16& b) {
    QvMatrix16 t;
    qvmMultiplyMatrix16NoAlias(t, a, b);
    out = t;
}

// Takes the point with w = 1 and ignores the last column, so there is no division by w. For a
// projection use qvmTransformVector4 and divide afterwards.
void qvmTransformPoint(QvVector3& out, const QvVector3& p, const QvMatrix16& m) {
    const float* e = m.m;
    out = QvVector3(p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
                    p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]);
}

void qvmTransformVector4(float out[4], const float v[4], const QvMatrix16& m) {
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = v[0] * m.m[c] + v[1] * m.m[4 + c] + v[2] * m.m[8 + c] + v[3] * m.m[12 + c];
    std::memcpy(out, r, sizeof r);
}

// ---- LU ----

void qvmLUDecompose(float* a, int* index, float* sign, int n) {
    // Factors a in place into L, below the diagonal with its ones not stored, and U, on and above
    // it. The buffer of row scales limits n to 16.
    float scale[16];
    *sign = 1.0f;
    // Records the inverse of the largest entry per row, so that a row does not win the pivot
    // choice merely by having large numbers. A row of zeros has no scale and is a caller error.
    for (int i = 0; i < n; ++i) {
        float big = 0.0f;
        for (int j = 0; j < n; ++j) big = std::fmax(big, std::fabs(a[i * n + j]));
        QVM_ASSERT_TEXT(big != 0.0f, "big!=0.0f");
        scale[i] = 1.0f / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            float sum = a[i * n + j];
            for (int k = 0; k < i; ++k) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
        }
        float big = 0.0f;
        int p = j;
        // Computes the rest of column j and picks the row with the largest scaled value as pivot.
        // On a tie the later row wins.
        for (int i = j; i < n; ++i) {
            float sum = a[i * n + j];
            for (int k = 0; k < j; ++k) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
            const float v = scale[i] * std::fabs(sum);
            if (v >= big) {
                big = v;
                p = i;
            }
        }
        // Rows are swapped whole, including the finished part of L. For rows (0, 1), (2, 3) the
        // first pivot is 2, so the rows swap, sign becomes -1, and the determinant is -(2 * 1) =
        // -2.
        if (p != j) {
            for (int k = 0; k < n; ++k) {
                const float t = a[p * n + k];
                a[p * n + k] = a[j * n + k];
                a[j * n + k] = t;
            }
            *sign = -*sign;
            // The displaced row keeps its scale at its new place; the scale of row j is not needed
            // again.
            scale[p] = scale[j];
        }
        index[j] = p;
        // A tiny value replaces a zero pivot so that the divisions can go on. A singular matrix is
        // therefore not reported here.
        if (a[j * n + j] == 0.0f) a[j * n + j] = 1e-7f;
        if (j != n - 1) {
            const float inv = 1.0f / a[j * n + j];
            for (int i = j + 1; i < n; ++i) a[i * n + j] *= inv;
        }
    }
}

void qvmLUBackSubstitute(const float* m, const int* index, float* b, int dim) {
    // Takes the factors and row swaps from qvmLUDecompose and turns the right-hand side b into the
    // solution. first marks the first nonzero value, so leading zeros, common in unit columns,
    // cost no work.
    int first = -1;
    for (int i = 0; i < dim; ++i) {
        // Repeats the recorded swaps during the forward pass. With the factored rows (2, 3), (0,
        // 1), index {1, 1} and b = (2, 8), this pass gives (8, 2) and the next one 2 / 1 = 2 and
        // (8 - 3 * 2) / 2 = 1.
        const int ip = index[i];
        float s = b[ip];
        b[ip] = b[i];
        if (first >= 0) {
            for (int j = first; j < i; ++j) s -= m[i * dim + j] * b[j];
        } else if (s != 0.0f) {
            first = i;
        }
        b[i] = s;
    }
    for (int i = dim - 1; i >= 0; --i) {
        float s = b[i];
        for (int j = i + 1; j < dim; ++j) s -= m[i * dim + j] * b[j];
        QVM_ASSERT_TEXT(m[i * dim + i] != 0.0f, "m[i*dim + i]!=0.0f");
        b[i] = s / m[i * dim + i];
    }
}

void qvmInverseMatrix16LU(QvMatrix16& out, const QvMatrix16& src) {
    QvMatrix16 a = src;
    int index[4];
    float sign;
    qvmLUDecompose(a.m, index, &sign, 4);
    QvMatrix16 r;
    // Column i of the inverse is the solution for unit column i, so one factorisation serves all
    // four. out may be src, since it is assigned last.
    for (int i = 0; i < 4; ++i) {
        float col[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        col[i] = 1.0f;
        qvmLUBackSubstitute(a.m, index, col, 4);
        for (int k = 0; k < 4; ++k) r.m[k * 4 + i] = col[k];
    }
    out = r;
}

void qvmInverseMatrix12To16LU(QvMatrix16& out, const QvMatrix12& m) { qvmInverseMatrix16LU(out, QvMatrix16(m)); }

void qvmRotationAboutLine(QvMatrix16& out, const QvVector3& p, const QvVector3& a, float degrees) {
    // An axis along Z has no horizontal part to take a heading from, so it is handled apart: move
    // p to the origin, turn about Z, move back. A downward axis reverses the angle.
    if (a.x == 0.0f && a.y == 0.0f) {
        QvMatrix16 t, r;
        t.SetIdentity();
        t.SetRow(3, -p);
        const float rad = degrees * QVM_DEG2RAD;
        r.SetRotationZ(a.z > 0.0f ? rad : (a.z < 0.0f ? -rad : rad));
        qvmMultiplyMatrix16(out, t, r);
        out.Translation() += p;
        return;
    }
    QvMatrix16 r;
    r.SetRotationX(degrees * QVM_DEG2RAD);
    const float l1 = a.Length();
    const float l2 = std::sqrt(a.x * a.x + a.y * a.y);
    QVM_ASSERT_TEXT(l1 != 0.0f, "l1!=0.0f");
    QVM_ASSERT_TEXT(l2 != 0.0f, "l2!=0.0f");
    const float h = l2 / l1, sz = a.z / l1, cx = a.x / l2, sy = a.y / l2;
    // m1 moves p to the origin and turns the axis onto +x, r turns about X, and m2 undoes m1. Here
    // cx and sy give the heading of the axis, h and sz the cosine and sine of its rise.
    const QvMatrix16 m1(h * cx, -sy, -sz * cx, 0, sy * h, cx, -sz * sy, 0, sz, 0, h, 0,
                        -p.x * cx * h - p.y * sy * h - p.z * sz, p.x * sy - p.y * cx,
                        p.x * sz * cx + p.y * sz * sy - p.z * h, 1);
    const QvMatrix16 m2(h * cx, sy * h, sz, 0, -sy, cx, 0, 0, -sz * cx, -sz * sy, h, 0, p.x, p.y, p.z, 1);
    qvmMultiplyMatrix16(out, m1, r);
    // out is both input and result here, so the multiplication that goes through a temporary is
    // required.
    qvmMultiplyMatrix16(out, out, m2);
}

void qvmRotationAboutLine12(QvMatrix12& out, const QvVector3& point, const QvVector3& axis, float degrees) {
    QvMatrix16 r;
    qvmRotationAboutLine(r, point, axis, degrees);
    out.SetFromMatrix16(r);
}

// ---- QvMatrix12 ----

void QvMatrix12::SetFromMatrix16(const QvMatrix16& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = b.m[r * 4 + c];
}

void QvMatrix12::Zero() { std::memset(m, 0, sizeof m); }

void QvMatrix12::SetIdentity() {
    Zero();
    m[0] = m[4] = m[8] = 1.0f;
}

QvMatrix12& QvMatrix12::operator+=(const QvMatrix12& b) {
    for (int i = 0; i < 12; ++i) m[i] += b.m[i];
    return *this;
}
QvMatrix12& QvMatrix12::operator-=(const QvMatrix12& b) {
    for (int i = 0; i < 12; ++i) m[i] -= b.m[i];
    return *this;
}
QvMatrix12 QvMatrix12::operator+(const QvMatrix12& b) const {
    QvMatrix12 r = *this;
    return r += b;
}
QvMatrix12 QvMatrix12::operator-(const QvMatrix12& b) const {
    QvMatrix12 r = *this;
    return r -= b;
}
QvMatrix12 QvMatrix12::operator*(float s) const {
    QvMatrix12 r = *this;
    return r *= s;
}
QvMatrix12& QvMatrix12::operator*=(float s) {
    for (float& v : m) v *= s;
    return *this;
}
QvMatrix12 QvMatrix12::operator/(float f) const {
    QvMatrix12 r = *this;
    return r /= f;
}
QvMatrix12& QvMatrix12::operator/=(float f) {
    QVM_ASSERT_TEXT(f != 0.0f, "f!=0.0f");
    for (float& v : m) v /= f;
    return *this;
}

// With the missing column taken as 0, 0, 0, 1, only row 3 picks up the translation of b. out must
// be neither this matrix nor b; qvmMultiplyMatrix12 allows that.
void QvMatrix12::Multiply(QvMatrix12& out, const QvMatrix12& b) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r * 3 + c] =
                m[r * 3] * b.m[c] + m[r * 3 + 1] * b.m[3 + c] + m[r * 3 + 2] * b.m[6 + c] + (r == 3 ? b.m[9 + c] : 0.0f);
}

void qvmMultiplyMatrix12(QvMatrix12& out, const QvMatrix12& a, const QvMatrix12& b) {
    QvMatrix12 t;
    a.Multiply(t, b);
    out = t;
}

// Goes through the 4 x 4 version so that the sense of rotation is defined once. The translation is
// cleared as well.
void QvMatrix12::SetRotationX(float a) {
    QvMatrix16 t;
    t.SetRotationX(a);
    SetFromMatrix16(t);
}
void QvMatrix12::SetRotationY(float a) {
    QvMatrix16 t;
    t.SetRotationY(a);
    SetFromMatrix16(t);
}
void QvMatrix12::SetRotationZ(float a) {
    QvMatrix16 t;
    t.SetRotationZ(a);
    SetFromMatrix16(t);
}
// The rows are three floats long here, so the axes start at m[0], m[3] and m[6]; signs and sense
// are those of the 4 x 4 versions.
void QvMatrix12::RotateX(float a) { MixRows(&m[3], &m[6], std::cos(a), std::sin(a), 3); }
void QvMatrix12::RotateY(float a) { MixRows(&m[0], &m[6], std::cos(a), -std::sin(a), 3); }
void QvMatrix12::RotateZ(float a) { MixRows(&m[0], &m[3], std::cos(a), std::sin(a), 3); }
void QvMatrix12::RotateGlobalX(float a) { MixColumns(m, 4, 3, 1, 2, std::cos(a), std::sin(a)); }
void QvMatrix12::RotateGlobalY(float a) { MixColumns(m, 4, 3, 0, 2, std::cos(a), -std::sin(a)); }
void QvMatrix12::RotateGlobalZ(float a) { MixColumns(m, 4, 3, 0, 1, std::cos(a), std::sin(a)); }

void QvMatrix12::Translate(float x, float y, float z) {
    for (int c = 0; c < 3; ++c) m[9 + c] += x * m[c] + y * m[3 + c] + z * m[6 + c];
}
void QvMatrix12::TranslateX(float d) { Row(3) += Row(0) * d; }
void QvMatrix12::TranslateY(float d) { Row(3) += Row(1) * d; }
void QvMatrix12::TranslateZ(float d) { Row(3) += Row(2) * d; }

void QvMatrix12::NormalizeAxes() {
    for (int r = 0; r < 3; ++r) Row(r).Normalize();
}

// Divides without a test, so each axis must have a nonzero length; a zero row would turn into
// NaNs.
void QvMatrix12::NormalizeAxesUnchecked() {
    for (int r = 0; r < 3; ++r) {
        QvVector3& row = Row(r);
        const float len = row.Length();
        row.x /= len;
        row.y /= len;
        row.z /= len;
    }
}

// A null x is derived as y x z, and a null translation means zero. The axes are scaled to unit
// length but not made perpendicular, so that is up to the caller. Row 3 is not normalised.
void QvMatrix12::SetFromAxes(const QvVector3& y, const QvVector3& z, const QvVector3* x,
                             const QvVector3* translation) {
    Row(0) = x ? *x : y.Cross(z);
    Row(1) = y;
    Row(2) = z;
    if (translation)
        Row(3) = *translation;
    else
        Row(3).Zero();
    NormalizeAxesUnchecked();
}

void QvMatrix12::GetInverseLU(QvMatrix12& out) const {
    QvMatrix16 r;
    qvmInverseMatrix12To16LU(r, *this);
    out.SetFromMatrix16(r);
}

// Builds a view transform whose columns are the right, forward and up axes, so forward lands on
// +y. A direction without a horizontal part has no heading and gives the identity, without the
// position.
void QvMatrix12::SetViewFromDirection(const QvVector3& position, const QvVector3& d, const QvVector3& u) {
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (h == 0.0f || l == 0.0f) {
        SetIdentity();
        return;
    }
    const float sy = -d.x / h, cy = d.y / h, cp = h / l, sp = d.z / l;
    const float d3 = u.Length();
    QVM_ASSERT_TEXT(d3 != 0.0f, "d3!=0.0f");
    // r is the cosine of the angle between u and the upright vector for this direction, and e is
    // its sine; together they set the roll. For d = (0, 1, 0) and u = (0, 0, 1), r is 1, e is 0
    // and the axes are the identity.
    const float r = (u.x * sy * sp - u.y * sp * cy + u.z * cp) / d3;
    const float q = 1.0f - r * r;
    const float e = q == 0.0f ? 0.0f : std::sqrt(q);
    Row(0).Set(r * cy - e * sy * sp, -sy * cp, e * cy + r * sy * sp);
    Row(1).Set(r * sy + e * sp * cy, cp * cy, e * sy - r * sp * cy);
    Row(2).Set(-cp * e, sp, r * cp);
    // Must follow the row setup, as it reads the finished columns back. Each entry is minus the
    // dot product with a column, which sends position to the origin.
    for (int j = 0; j < 3; ++j) {
        const QvVector3 col(m[j], m[3 + j], m[6 + j]);
        m[9 + j] = -position.Dot(col);
    }
}

void QvMatrix12::SetFromDirection(const QvVector3& position, const QvVector3* dirIn, const QvVector3* upIn,
                                  const QvVector3& s) {
    // Builds in mm the turn that takes the direction to -y, then inverts it, so that row 1 of the
    // result points against the direction. Without dirIn the object faces straight down.
    QvVector3 d(0.0f, 0.0f, -1.0f);
    if (dirIn) {
        d = *dirIn;
        const float len = d.Length();
        QVM_ASSERT_TEXT(len != 0.0f, "len!=0.0f");
        // Unit length matters below, where h and d.z are used as cosine and sine of the slope.
        d = d * (1.0f / len);
    }
    QvVector3 u;
    if (upIn) {
        u = *upIn;
        const float len = u.Length();
        QVM_ASSERT_TEXT(len != 0.0f, "len!=0.0f");
        u = u * (1.0f / len);
    }
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    QvMatrix16 mm;
    mm.SetIdentity();
    // A vertical direction has no heading and would divide by zero below, so the quarter turn
    // about X is written out for up and down.
    if (h == 0.0f) {
        if (d.z > 0.0f) {
            mm.SetRow(1, QvVector3(0, 0, 1));
            mm.SetRow(2, QvVector3(0, -1, 0));
        } else {
            mm.SetRow(1, QvVector3(0, 0, -1));
            mm.SetRow(2, QvVector3(0, 1, 0));
        }
    } else {
        QvMatrix16 hd, p;
        hd.SetIdentity();
        hd.SetRow(0, QvVector3(-d.y / h, -d.x / h, 0));
        hd.SetRow(1, QvVector3(d.x / h, -d.y / h, 0));
        p.SetIdentity();
        p.SetRow(1, QvVector3(0, h, d.z));
        p.SetRow(2, QvVector3(0, -d.z, h));
        qvmMultiplyMatrix16(mm, hd, p);
    }
    if (upIn) {
        QvVector3 c0, c2;
        mm.GetColumn(0, c0);
        mm.GetColumn(2, c2);
        // t and k are the x and z parts of up after mm. The turn about y built from them brings x
        // to t * k - k * t = 0, leaving up on the +z side. It is a pure rotation only when up is
        // perpendicular to the direction.
        const float t = u.Dot(c0), k = u.Dot(c2);
        QvMatrix16 r;
        r.SetIdentity();
        r.SetRow(0, QvVector3(k, 0, t));
        r.SetRow(2, QvVector3(-t, 0, k));
        qvmMultiplyMatrix16(mm, mm, r);
    }
    QvMatrix16 f;
    qvmInverseMatrix16LU(f, mm);
    QvMatrix16 sc;
    sc.SetIdentity();
    sc.m[0] = s.x;
    sc.m[5] = s.y;
    sc.m[10] = s.z;
    // The scale stands on the right, so it stretches columns: it acts after the rotation, along
    // the outer axes and not the object's own.
    qvmMultiplyMatrix16(f, f, sc);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = f.m[r * 4 + c];
    Row(3) = position;
}

void QvMatrix12::Print() const {
    QvLog* log = GetBaseLogger();
    if (!log) return;
    log->Info("Matrix12\n%8.4f %8.4f %8.4f\n%8.4f %8.4f %8.4f\n%8.4f %8.4f %8.4f\n%8.4f %8.4f %8.4f\n", m[0], m[1],
              m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
}

void qvmTransformPoint12(QvVector3& out, const QvVector3& v, const QvMatrix12& m) {
    const float* e = m.m;
    out = QvVector3(v.x * e[0] + v.y * e[3] + v.z * e[6] + e[9], v.x * e[1] + v.y * e[4] + v.z * e[7] + e[10],
                    v.x * e[2] + v.y * e[5] + v.z * e[8] + e[11]);
}

// Leaves out the translation and does not renormalise. The plain matrix is used, not its inverse
// transpose, so normals stay perpendicular to their surface under rotation and uniform scale only.
void qvmTransformNormal(QvVector3& out, const QvVector3& v, const QvMatrix12& m) {
    const float* e = m.m;
    out = QvVector3(v.x * e[0] + v.y * e[3] + v.z * e[6], v.x * e[1] + v.y * e[4] + v.z * e[7],
                    v.x * e[2] + v.y * e[5] + v.z * e[8]);
}

void qvmTransformVector4(float out[4], const float v[4], const QvMatrix12& m) {
    const float* e = m.m;
    float r[4];
    // The translation is weighted by v[3]: 1 moves a point in full, 0 leaves a direction unmoved.
    // The implied last column passes v[3] through unchanged.
    for (int c = 0; c < 3; ++c) r[c] = v[0] * e[c] + v[1] * e[3 + c] + v[2] * e[6 + c] + v[3] * e[9 + c];
    r[3] = v[3];
    std::memcpy(out, r, sizeof r);
}

}  // namespace qv_base
