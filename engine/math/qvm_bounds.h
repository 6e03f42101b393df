#pragma once
// Bounding primitives of the convex-volume code: an axis-aligned box, an
// oriented box, a sphere and a plane, with the queries the frustum volume
// needs (projection on an axis, corners, plane classification, segment and
// ray tests). Plain single-precision values; comparisons are exact unless a
// tolerance is passed in. Vectors multiply 3x3 matrices as rows.
#include "qvm_matrix3.h"
#include "qvm_vertex.h"

namespace qv_base {

class QvRotation;

// ClassifyPlane results.
enum : int { QVM_PLANE_FRONT = 0, QVM_PLANE_BACK = 1, QVM_PLANE_CUT = 3 };

class QvPlane {
public:
    QvPlane() = default;
    QvPlane(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
    QvVector3 Normal() const { return {a, b, c}; }
    // Positive on the front side.
    float SignedDistance(const QvVector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
    void SetThroughPoint(const QvVector3& p) { d = -(a * p.x + b * p.y + c * p.z); }
    // The plane normal . p = offset.
    void SetOffset(float offset) { d = -offset; }
    float GetD() const { return d; }

    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};

class QvBox {
public:
    QvBox() = default;
    QvBox(const QvVector3& min_, const QvVector3& max_) : min(min_), max(max_) {}

    // Corner 0 is min, 1 is max; unchecked.
    QvVector3& operator[](int i) { return i == 0 ? min : max; }
    const QvVector3& operator[](int i) const { return i == 0 ? min : max; }

    // min +1e30, max -1e30: grows to the first point exactly.
    void SetEmpty();
    // True when any bound moved.
    bool Grow(const QvVector3& p);
    bool Grow(const QvBox& other);
    QvBox& GrowBy(const QvBox& other) {
        Grow(other);
        return *this;
    }
    // Both ends inclusive.
    bool Contains(const QvVector3& p) const;
    void SetFromPoints(const QvVector3* points, int count);
    // (min.x, min.y, min.z), (max.x, min.y, min.z), (max.x, max.y, min.z),
    // (min.x, max.y, min.z), then the same four at max.z.
    void GetCorners(QvVector3 out[8]) const;
    float GetDiagonal() const;
    float GetFarthestDistance(const QvVector3& p) const;
    // The interval of the box on n, in units of n.
    void ProjectOnAxis(const QvVector3& n, float* outMin, float* outMax) const;
    // 0 when the plane cuts the box, else the signed gap.
    float DistanceToPlane(const QvPlane& plane) const;
    int ClassifyPlane(const QvPlane& plane, float tolerance) const;
    // Touching counts as intersecting.
    bool IntersectsSegment(const QvVector3& a, const QvVector3& b) const;
    // The line through origin along dir; t may be negative (behind the origin).
    bool IntersectRay(const QvVector3& origin, const QvVector3& dir, float* t) const;
    // The box of local rotated by rotation, then moved by translation.
    void SetTransformed(const QvBox& local, const QvVector3& translation, const QvMatrix3x3& rotation);
    // Per axis, a negative extent runs back from the corner.
    void SetFromCornerAndExtent(const QvVector3& corner, const QvVector3& extent);
    // SetTransformed, then stretched by the sweep along each axis.
    void SetMoved(const QvBox& local, const QvVector3& translation, const QvMatrix3x3& rotation,
                  const QvVector3& sweep);

    // The bounds of the arc p describes under r (|angle| < 180).
    void SetArcBounds(const QvVector3& p, QvRotation& r);
    // Arc bounds for turns below 180 degrees, else the cube the point can reach.
    void SetRotatedPoint(const QvVector3& p, QvRotation& r);
    void SetRotatedBox(const QvBox& local, const QvVector3& translation, const QvMatrix3x3& rotation, QvRotation& r);

    QvVector3 min, max;
};

class QvOrientedBox {
public:
    QvOrientedBox() = default;
    QvOrientedBox(const QvVector3& centre_, const QvVector3& half_, const QvMatrix3x3& axes_)
        : centre(centre_), half(half_), axes(axes_) {}

    // The local box placed at position with rotation (rows are the world axes).
    void SetFromBox(const QvBox& local, const QvVector3& position, const QvMatrix3x3& rotation);
    void ProjectOnAxis(const QvVector3& n, float* outMin, float* outMax) const;
    // c-A-B-C, c+A-B-C, c+A+B-C, c-A+B-C, then the same with +C: two faces
    // across axis 2 walked in the same order, corner i + 4 across from i.
    static void GetCorners(const QvVector3& centre, const QvVector3& half, const QvMatrix3x3& axes,
                           QvVector3 out[8]);
    void GetCorners(QvVector3 out[8]) const { GetCorners(centre, half, axes, out); }
    QvVector3* GetHalfSizes() { return &half; }
    QvMatrix3x3* GetAxes() { return &axes; }

    QvVector3 centre;
    QvVector3 half;
    QvMatrix3x3 axes;
};

class QvSphere {
public:
    QvSphere() = default;
    QvSphere(const QvVector3& centre_, float radius_) : centre(centre_), radius(radius_) {}

    // The boundary counts as inside.
    bool Contains(const QvVector3& p) const;
    void ProjectOnAxis(const QvVector3& n, float* outMin, float* outMax) const;
    float DistanceToPlane(const QvPlane& plane) const;
    int ClassifyPlane(const QvPlane& plane, float tolerance) const;
    // A tangent segment does not intersect.
    bool IntersectsSegment(const QvVector3& a, const QvVector3& b) const;
    // Parameters of the two crossings of origin + t dir, the larger first;
    // the outputs are untouched on a miss.
    bool IntersectLine(const QvVector3& origin, const QvVector3& dir, float* tFar, float* tNear) const;
    // Centre of the points' box, radius to the farthest point.
    void SetFromPoints(const QvVector3* points, int count);

    QvVector3 centre;
    float radius = 0.0f;
};

static_assert(sizeof(QvPlane) == 16);
static_assert(sizeof(QvBox) == 24);
static_assert(sizeof(QvOrientedBox) == 60);
static_assert(sizeof(QvSphere) == 16);

void qvmSwap(QvVector3& a, QvVector3& b);
inline float qvmFloatAt(const float* v, int i) { return v[i]; }
// Shared by the box, sphere and frustum classifications: s is the centre's
// signed distance, r the projected radius.
float qvmGapToPlane(float s, float r);
int qvmClassifyGap(float s, float r, float tolerance);

}  // namespace qv_base
