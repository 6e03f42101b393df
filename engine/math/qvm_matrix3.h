#pragma once
// 3x3 (rows are QvVector3: axes of a volume, rotations, inertia tensors) and
// 2x2 float matrices. A vector multiplies them as a row vector. Plain values,
// default construction leaves them unset.
#include "qvm_vertex.h"
#include "qv_float_text.h"

namespace qv_base {

class QvAngles;
class QvQuaternion;
class QvCompressedQuaternion;
class QvRotation;
class QvMatrix16;

class QvMatrix3x3 {
public:
    QvMatrix3x3() = default;
    QvMatrix3x3(const QvVector3& r0, const QvVector3& r1, const QvVector3& r2) : rows{r0, r1, r2} {}
    QvMatrix3x3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : rows{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}

    QvVector3& operator[](int r) { return rows[r]; }
    const QvVector3& operator[](int r) const { return rows[r]; }
    float* Ptr() { return &rows[0].x; }
    const float* Ptr() const { return &rows[0].x; }
    static int GetDimension() { return 9; }
    static QvMatrix3x3 Identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

    QvMatrix3x3& operator+=(const QvMatrix3x3& b);
    QvMatrix3x3 operator+(const QvMatrix3x3& b) const;
    QvMatrix3x3 operator*(const QvMatrix3x3& b) const;
    bool operator==(const QvMatrix3x3& b) const;
    bool IsNotIdentity() const;
    QvMatrix3x3 Transpose() const;
    void TransposeInPlace();
    float Determinant() const;
    // False (unchanged) when |det| < 1e-14.
    bool Invert();

    void ToAngles(QvAngles& out) const;
    void ToQuaternion(QvQuaternion& out) const;
    void ToCompressedQuaternion(QvCompressedQuaternion& out) const;
    void ToRotation(QvRotation& out) const;
    void ToRotationVector(QvVector3& out) const;
    // The transpose: the rows (axes) become the columns of out.
    void ToMatrix16(QvMatrix16& out) const;
    QvMatrix3x3 TranslateInertia(float mass, const QvVector3& centre, const QvVector3& translation) const;
    void TranslateInertiaSelf(float mass, const QvVector3& centre, const QvVector3& translation);
    QvMatrix3x3 RotateInertia(const QvMatrix3x3& r) const;
    void RotateInertiaSelf(const QvMatrix3x3& r);
    // Nine values with that many decimals; the text lives in a rotating static buffer.
    const char* ToString(int precision) const;

    QvVector3 rows[3];
};

static_assert(sizeof(QvMatrix3x3) == 36);

// out = v x m (out may not be v).
void qvmMulVecMatrix3(const QvMatrix3x3& m, QvVector3& out, const QvVector3& v);
QvVector3& qvmMulVecMatrix3(QvVector3& out, const QvVector3& v, const QvMatrix3x3& m);

class QvMatrix2x2 {
public:
    QvMatrix2x2() = default;
    QvMatrix2x2(float a, float b, float c, float d) : m{a, b, c, d} {}
    float* operator[](int r) { return &m[r * 2]; }
    const float* operator[](int r) const { return &m[r * 2]; }
    bool Invert();

    float m[4];
};





}  // namespace qv_base
