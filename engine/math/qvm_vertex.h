#pragma once
// Fixed-size float vectors: plain 8/12/16/24-byte values with no padding,
// copied bit for bit and laid out contiguously in arrays (a QvVector3 array
// is a float array of stride 12). Default construction leaves them unset.
// Main thread or any thread: the functions keep no state.
#include <cstdint>

namespace qv_base {

class QvAngles;
class QvMatrix3x3;
class QvMatrix12;

constexpr float QVM_PI = 3.1415927f;
constexpr float QVM_HALF_PI = 1.5707964f;
constexpr float QVM_TWO_PI = 6.2831855f;
constexpr float QVM_RAD2DEG = 57.295776f;
constexpr float QVM_DEG2RAD = 0.017453292f;

class QvVector2 {
public:
    QvVector2() = default;
    QvVector2(float x_, float y_) : x(x_), y(y_) {}
    // Old length; 0 and unchanged when already of unit length. Asserts a non-zero vector.
    float Normalize();
    void Print() const;

    float x, y;
};

class QvVector3 {
public:
    QvVector3() = default;
    QvVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    QvVector3& Set(float x_, float y_, float z_) {
        x = x_;
        y = y_;
        z = z_;
        return *this;
    }
    void Zero() { x = y = z = 0.0f; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* Ptr() { return &x; }
    const float* Ptr() const { return &x; }

    QvVector3 operator+(const QvVector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    QvVector3 operator-(const QvVector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    QvVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    QvVector3 operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    QvVector3 operator/=(float f);   // asserts f is not 0
    QvVector3 operator+=(const QvVector3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    QvVector3 operator-=(const QvVector3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    QvVector3 Negate() const { return {-x, -y, -z}; }
    QvVector3 operator-() const { return {-x, -y, -z}; }
    QvVector3 Cross(const QvVector3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    // this = a x b, each component stored at once: this must not be a or b.
    void SetCross(const QvVector3& a, const QvVector3& b) {
        x = a.y * b.z - a.z * b.y;
        y = a.z * b.x - a.x * b.z;
        z = a.x * b.y - a.y * b.x;
    }
    float Dot(const QvVector3& b) const { return x * b.x + y * b.y + z * b.z; }
    bool operator==(const QvVector3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const QvVector3& b) const { return !(*this == b); }

    float Length() const;
    float LengthSquared() const { return x * x + y * y + z * z; }
    static float Distance(const QvVector3& a, const QvVector3& b) { return (a - b).Length(); }

    // Divides by the length; a zero vector becomes (1, 0, 0). Returns the old length.
    float Normalize();
    // Leaves vectors of squared length exactly 0 or 1 alone.
    void NormalizeIfNeeded();
    // Asserts a non-zero length.
    void NormalizeChecked();
    // Normalize, then SnapAxis when snap is set; returns the old length.
    float NormalizeSnap(bool snap);

    float ToYaw() const;     // degrees in [0, 360)
    float ToPitch() const;   // degrees in [0, 360)
    QvAngles ToAngles() const;
    QvMatrix3x3 ToMatrix3x3() const;

    void Lerp(const QvVector3& a, const QvVector3& b, float t);
    void Slerp(const QvVector3& a, const QvVector3& b, float t);
    void MapOntoTrackball(float radius);
    bool SnapAxis();
    void Print() const;

    float x, y, z;
};

inline QvVector3 operator*(float s, const QvVector3& v) { return v * s; }

class QvVector4 {
public:
    QvVector4() = default;
    QvVector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    void Zero() { x = y = z = w = 0.0f; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    void Print() const;

    float x, y, z, w;
};

class QvVector6 {
public:
    QvVector6() = default;
    QvVector6(float a, float b, float c, float d, float e, float f) : p{a, b, c, d, e, f} {}
    float p[6];
};

static_assert(sizeof(QvVector2) == 8);
static_assert(sizeof(QvVector3) == 12);
static_assert(sizeof(QvVector4) == 16);
static_assert(sizeof(QvVector6) == 24);

// Reciprocal square root table of the fast inverse square root: 512 mantissa
// seeds, filled once at engine start-up by qvmInitRsqrtTable.
extern uint32_t qvmRsqrtTable[512];
extern bool qvmRsqrtTableReady;
void qvmInitRsqrtTable();
// 1/sqrt(x) for x > 0 from the table seed and two Newton steps; plain
// 1/sqrt while the table is not filled yet.
float qvmInvSqrt(float x);

float qvmHypot(float a, float b);
float qvmASinClamped(float s);
float qvmAngleFromSinCos(float s, float c);            // [0, 2 pi)
float qvmAngleBetween(const QvVector3& a, const QvVector3& b);   // radians [0, pi]
float qvmSignedAngleBetween(const QvVector3& a, const QvVector3& b, const QvVector3& reference);
float qvmHeadingDifference(const QvVector3& a, const QvVector3& b);        // degrees [0, 180]
float qvmSignedHeadingDifference(const QvVector3& a, const QvVector3& b);  // degrees [-180, 180]
// out may be a or b.
QvVector3& qvmCrossProduct(QvVector3& out, const QvVector3& a, const QvVector3& b);
float qvmDotProduct(const QvVector3& a, const QvVector3& b);
QvVector3& qvmSubtract(QvVector3& out, const QvVector3& a, const QvVector3& b);
// Turns v about axis by angle (radians) keeping its angle to the axis; out is
// not written when v is parallel to the axis.
void qvmTurnAboutAxis(QvVector3& out, const QvVector3& v, const QvVector3& axis, float angle);
// out may be v; the result is normalised.
void qvmRotateAboutX(QvVector3& out, const QvVector3& v, float angle);
void qvmRotateAboutY(QvVector3& out, const QvVector3& v, float angle);
void qvmRotateAboutZ(QvVector3& out, const QvVector3& v, float angle);
// (c1 - c0) x (c2 - c0) of nine consecutive floats, not normalised.
QvVector3& qvmTriangleNormal(QvVector3& out, const float* corners);
QvVector3& qvmPerpendicular(QvVector3& out, float x, float y, float z);
void qvmNormalize4(QvVector3& v, float& w);

}  // namespace qv_base
