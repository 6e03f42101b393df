#pragma once
// 4x4 (QvMatrix16) and 4x3 affine (QvMatrix12) float matrices in the
// row-vector convention: a point transforms as (x, y, z, 1) x M, rows 0-2 are
// the local axes and row 3 the translation; in A x B, A applies first.
// Plain values (64 and 48 bytes), default construction leaves them unset.
#include "qvm_vertex.h"

namespace qv_base {

class QvMatrix12;
class QvQuaternion;

class QvMatrix16 {
public:
    QvMatrix16() = default;
    QvMatrix16(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
               float m21, float m22, float m23, float m30, float m31, float m32, float m33);
    explicit QvMatrix16(const QvMatrix12& m) { SetFromMatrix12(m); }

    void SetFromMatrix12(const QvMatrix12& m);
    void ToMatrix12(QvMatrix12& out) const;
    void CopyTo(QvMatrix16& out) const { out = *this; }
    void Zero();
    void SetIdentity();
    float Get(int r, int c) const { return m[r * 4 + c]; }
    void Set(int r, int c, float v) { m[r * 4 + c] = v; }
    float* Ptr() { return m; }
    const float* Ptr() const { return m; }
    // Rows 0-3 / columns 0-2 only; any other index does nothing.
    void GetRow(int r, QvVector3& out) const;
    void SetRow(int r, const QvVector3& v);
    void GetColumn(int c, QvVector3& out) const;
    void SetColumn(int c, const QvVector3& v);
    void ToDoubles(double out[16]) const;
    QvVector3& Translation() { return *reinterpret_cast<QvVector3*>(&m[12]); }
    const QvVector3& Translation() const { return *reinterpret_cast<const QvVector3*>(&m[12]); }

    QvMatrix16& operator+=(const QvMatrix16& b);
    QvMatrix16& operator-=(const QvMatrix16& b);
    QvMatrix16 operator+(const QvMatrix16& b) const;
    QvMatrix16 operator-(const QvMatrix16& b) const;
    QvMatrix16 operator*(float s) const;
    QvMatrix16& operator*=(float s);
    QvMatrix16 operator/(float f) const;   // asserts f is not 0
    QvMatrix16& operator/=(float f);
    bool operator==(const QvMatrix16& b) const;

    // out = this x b; out must be neither this nor b.
    void Multiply(QvMatrix16& out, const QvMatrix16& b) const;
    void TransformVector(QvVector3& out, float x, float y, float z) const;
    void Transpose();
    float Determinant() const;
    void Adjoint(QvMatrix16& out) const;

    void SetRotationX(float angle);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);
    // Local frame: this = R x this.
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    // Parent frame: this = this x R (moves the translation too).
    void RotateGlobalX(float angle);
    void RotateGlobalY(float angle);
    void RotateGlobalZ(float angle);
    // The actor system's names of the parent-frame turns (this = this x R,
    // all four rows turned): the same operations as RotateGlobalX/Z.
    void PostRotateX(float angle) { RotateGlobalX(angle); }
    void PostRotateZ(float angle) { RotateGlobalZ(angle); }
    // False and unchanged for a zero axis.
    bool RotateAxis(float angle, float x, float y, float z);
    void RotateByQuaternion(float x, float y, float z, float w);
    void Scale(float x, float y, float z);
    void GetScale(float* x, float* y, float* z) const;
    void Translate(float x, float y, float z);
    void TranslateX(float d);
    void TranslateY(float d);
    void TranslateZ(float d);

    void SetPerspective(float fovY, float aspect, float zNear, float zFar);
    void SetOrthographic(float left, float right, float top, float bottom, float zNear, float zFar, bool rightHanded);
    void SetLookAtRH(const QvVector3& eye, const QvVector3& at, const QvVector3& up);
    void SetLookAtRH(float ex, float ey, float ez, float ax, float ay, float az, float ux, float uy, float uz);
    void SetReflection(float a, float b, float c, float d);

    void SetOrientation(const QvVector3& dir, const QvVector3& up);
    void LookAt(const QvVector3& target, const QvVector3& up);
    void LookAtZUp(const QvVector3& target);
    void SetAxesFromDirection(const QvVector3& dir);
    void NormalizeAxes();
    void ZeroSmallEntries();

    // Adjugate over determinant, no singularity test.
    void GetInverse(QvMatrix16& out) const;
    bool Invert();
    // 2x2 block inversion; false (unchanged) when a pivot block is singular.
    bool InvertChecked();
    void GetInverseChecked(QvMatrix16& out) const;

    void ToQuaternion(QvQuaternion& out) const;
    bool ToAxisAngle(float* angle, float* x, float* y, float* z) const;
    bool ToAxisAngle(float out[4]) const;
    void Print() const;

    float m[16];
};

class QvMatrix12 {
public:
    QvMatrix12() = default;
    void SetFromMatrix16(const QvMatrix16& b);
    void CopyTo(QvMatrix12& out) const { out = *this; }
    void Zero();
    void SetIdentity();
    float Get(int r, int c) const { return m[r * 3 + c]; }
    void Set(int r, int c, float v) { m[r * 3 + c] = v; }
    QvVector3& Row(int r) { return *reinterpret_cast<QvVector3*>(&m[r * 3]); }
    const QvVector3& Row(int r) const { return *reinterpret_cast<const QvVector3*>(&m[r * 3]); }

    QvMatrix12& operator+=(const QvMatrix12& b);
    QvMatrix12& operator-=(const QvMatrix12& b);
    QvMatrix12 operator+(const QvMatrix12& b) const;
    QvMatrix12 operator-(const QvMatrix12& b) const;
    QvMatrix12 operator*(float s) const;
    QvMatrix12& operator*=(float s);
    QvMatrix12 operator/(float f) const;
    QvMatrix12& operator/=(float f);

    // out = this x b as affine 4x4 matrices; out must be neither operand.
    void Multiply(QvMatrix12& out, const QvMatrix12& b) const;
    void SetRotationX(float angle);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    void RotateGlobalX(float angle);
    void RotateGlobalY(float angle);
    void RotateGlobalZ(float angle);
    void Translate(float x, float y, float z);
    void TranslateX(float d);
    void TranslateY(float d);
    void TranslateZ(float d);
    // Each axis row normalised; a zero row becomes (1, 0, 0).
    void NormalizeAxes();
    // Each axis row divided by its length; rows must not be zero.
    void NormalizeAxesUnchecked();
    // Rows x (or y x z when null), y, z, translation (or 0), then normalised.
    void SetFromAxes(const QvVector3& y, const QvVector3& z, const QvVector3* x, const QvVector3* translation);
    void GetInverseLU(QvMatrix12& out) const;
    void SetViewFromDirection(const QvVector3& position, const QvVector3& dir, const QvVector3& up);
    void SetFromDirection(const QvVector3& position, const QvVector3* dir, const QvVector3* up,
                          const QvVector3& scale);
    void Print() const;

    float m[12];
};

static_assert(sizeof(QvMatrix16) == 64);
static_assert(sizeof(QvMatrix12) == 48);

// out may be a or b.
void qvmMultiplyMatrix16(QvMatrix16& out, const QvMatrix16& a, const QvMatrix16& b);
// out must be neither a nor b.
void qvmMultiplyMatrix16NoAlias(QvMatrix16& out, const QvMatrix16& a, const QvMatrix16& b);
void qvmMultiplyMatrix12(QvMatrix12& out, const QvMatrix12& a, const QvMatrix12& b);
// (p, 1) x m, the w column ignored. out may be p.
void qvmTransformPoint(QvVector3& out, const QvVector3& p, const QvMatrix16& m);
void qvmTransformVector4(float out[4], const float v[4], const QvMatrix16& m);
void qvmTransformPoint12(QvVector3& out, const QvVector3& v, const QvMatrix12& m);
void qvmTransformNormal(QvVector3& out, const QvVector3& v, const QvMatrix12& m);
// out.xyz = v.xyz x rotation + v.w x translation, out.w = v.w.
void qvmTransformVector4(float out[4], const float v[4], const QvMatrix12& m);
float qvmMinor3(const QvMatrix16& m, int r0, int r1, int r2, int c0, int c1, int c2);
// LU factorisation of an n x n row-major array (n <= 16) in place.
void qvmLUDecompose(float* a, int* index, float* sign, int n);
void qvmLUBackSubstitute(const float* a, const int* index, float* b, int n);
void qvmInverseMatrix16LU(QvMatrix16& out, const QvMatrix16& m);
void qvmInverseMatrix12To16LU(QvMatrix16& out, const QvMatrix12& m);
// Rotation by an angle in degrees about the line through point along axis.
void qvmRotationAboutLine(QvMatrix16& out, const QvVector3& point, const QvVector3& axis, float degrees);
void qvmRotationAboutLine12(QvMatrix12& out, const QvVector3& point, const QvVector3& axis, float degrees);

}  // namespace qv_base
