#pragma once
// Orientation forms beside the matrices: quaternions (x, y, z vector part,
// w scalar), the three-float compressed quaternion (w >= 0 implied), Euler
// angles in degrees and QvRotation, an angle about an axis through a point
// with a cached 3x3 matrix. Plain values; main thread or any thread.
#include "qvm_matrix3.h"
#include "qvm_vertex.h"

namespace qv_base {

class QvMatrix16;

class QvQuaternion {
public:
    QvQuaternion() = default;
    QvQuaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    void Set(float x_, float y_, float z_, float w_) {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }
    float& operator[](int index);   // asserts 0..3
    float operator[](int index) const;
    void Negate(QvQuaternion& out) const { out.Set(-x, -y, -z, -w); }
    void Add(const QvQuaternion& b, QvQuaternion& out) const { out.Set(x + b.x, y + b.y, z + b.z, w + b.w); }
    void Scale(float s, QvQuaternion& out) const { out.Set(x * s, y * s, z * s, w * s); }
    bool operator==(const QvQuaternion& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool Compare(const QvQuaternion& b) const { return *this == b; }
    float Dot(const QvQuaternion& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }

    void ToMatrix3x3(QvMatrix3x3& out) const;
    void ToMatrix16(QvMatrix16& out) const;
    void ToCompressed(class QvCompressedQuaternion& out) const;
    void ToAxisAngle(QvVector4& out) const;
    void Log(QvVector3& out) const;
    // Fast-trigonometry interpolation; t <= 0 gives a, t >= 1 or a == b gives b.
    void Slerp(const QvQuaternion& a, const QvQuaternion& b, float t);

    float x, y, z, w;
};

inline QvQuaternion operator*(float s, const QvQuaternion& q) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }

class QvCompressedQuaternion {
public:
    QvCompressedQuaternion() = default;
    QvCompressedQuaternion(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    void ToQuaternion(QvQuaternion& out) const;
    void ToMatrix3x3(QvMatrix3x3& out) const;
    void ToMatrix16(QvMatrix16& out) const;

    float x, y, z;
};

class QvRotation;

class QvAngles {
public:
    QvAngles() = default;
    QvAngles(float p, float y, float r) : pitch(p), yaw(y), roll(r) {}
    float& operator[](int index);   // asserts 0..2
    static int GetDimension() { return 3; }
    void Normalize360();
    void Normalize180();
    void ToMatrix3x3(QvMatrix3x3& out) const;
    void ToMatrix16(QvMatrix16& out) const;
    void ToVectors(QvVector3* forward, QvVector3* right, QvVector3* up) const;
    void ToForward(QvVector3& out) const;
    void ToQuaternion(QvQuaternion& out) const;
    void ToRotation(QvRotation& out) const;
    void ToRotationVector(QvVector3& out) const;
    const char* ToString(int precision) const;

    float pitch, yaw, roll;
};

class QvRotation {
public:
    QvRotation() = default;
    QvRotation(const QvVector3& origin_, const QvVector3& vec_, float angle_)
        : origin(origin_), vec(vec_), angle(angle_), axisValid(false) {}
    float GetAngle() const { return angle; }
    // The cached rotation matrix of vec and angle, built when not valid.
    const QvMatrix3x3& GetAxis();
    void RotatePoint(QvVector3& out, const QvVector3& p);
    void ToQuaternion(QvQuaternion& out) const;
    void ToMatrix16(QvMatrix16& out);
    void ToRotationVector(QvVector3& out) const;
    void ToAngles(QvAngles& out);
    void Normalize180();
    void Normalize360();

    QvVector3 origin;
    QvVector3 vec;
    float angle;
    QvMatrix3x3 axis;
    bool axisValid;
};

QvVector3 operator*(const QvVector3& p, QvRotation& r);

void qvmQuaternionSlerp(QvQuaternion& out, const QvQuaternion& a, const QvQuaternion& b, float t);
void qvmAxisAngleToQuaternion(const QvVector4& v, QvQuaternion& out);

}  // namespace qv_base
