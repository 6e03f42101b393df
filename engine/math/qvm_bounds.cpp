/*
 * Builds bounding volumes (axis-aligned boxes, oriented boxes and spheres) and tests them against
 * points, planes, segments and rays. Most box work first turns min and max into a centre and half
 * extents, because the reach along a direction is then a sum of absolute products. Boxes and
 * spheres share the two gap functions for planes, so both follow the same sign and tolerance
 * rules. Bounds of a rotating box are put together from the arcs of its corners. Vectors are
 * multiplied as rows, so the rows of a rotation are the box's axes.
 */
#include "qvm_bounds.h"

#include "qv_math.h"
#include "qvm_quaternion.h"

#include <cmath>

namespace qv_base {

namespace {
constexpr float EMPTY = 1e30f;

QvVector3 Mul(const QvVector3& v, const QvMatrix3x3& m) {
    QvVector3 out;
    qvmMulVecMatrix3(m, out, v);
    return out;
}
}  // namespace

// s is the centre's signed distance and r the radius along the normal. With r = 2, s = 5 gives 3,
// s = -5 gives -3, and s = 1 gives 0 because the plane cuts the volume.
float qvmGapToPlane(float s, float r) {
    if (s - r > 0.0f) return s - r;
    if (s + r < 0.0f) return s + r;
    return 0.0f;
}

int qvmClassifyGap(float s, float r, float tolerance) {
    // A gap equal to the tolerance still counts as a cut: s = 5, r = 2 and tolerance 3 give
    // QVM_PLANE_CUT.
    if (s - r > tolerance) return QVM_PLANE_FRONT;
    if (s + r < -tolerance) return QVM_PLANE_BACK;
    return QVM_PLANE_CUT;
}

void qvmSwap(QvVector3& a, QvVector3& b) {
    const QvVector3 t = a;
    a = b;
    b = t;
}

// ---- QvBox ----

void QvBox::SetEmpty() {
    // The bounds start inverted, so the first point grown in replaces both, and growing another
    // box by an empty one leaves it as it was.
    min.Set(EMPTY, EMPTY, EMPTY);
    max.Set(-EMPTY, -EMPTY, -EMPTY);
}

bool QvBox::Grow(const QvVector3& p) {
    bool moved = false;
    for (int i = 0; i < 3; ++i) {
        if (p[i] < min[i]) {
            min[i] = p[i];
            moved = true;
        }
        if (p[i] > max[i]) {
            max[i] = p[i];
            moved = true;
        }
    }
    return moved;
}

bool QvBox::Grow(const QvBox& other) {
    bool moved = false;
    for (int i = 0; i < 3; ++i) {
        if (other.min[i] < min[i]) {
            min[i] = other.min[i];
            moved = true;
        }
        if (other.max[i] > max[i]) {
            max[i] = other.max[i];
            moved = true;
        }
    }
    return moved;
}

bool QvBox::Contains(const QvVector3& p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

void QvBox::SetFromPoints(const QvVector3* points, int count) { qvmBoundingBox(min, max, points, count); }

void QvBox::GetCorners(QvVector3 out[8]) const {
    // Corners run round the min.z face and then the max.z face, so i + 4 lies straight above i.
    // QvOrientedBox::GetCorners keeps this order.
    for (int k = 0; k < 2; ++k) {
        const float z = k == 0 ? min.z : max.z;
        out[k * 4 + 0].Set(min.x, min.y, z);
        out[k * 4 + 1].Set(max.x, min.y, z);
        out[k * 4 + 2].Set(max.x, max.y, z);
        out[k * 4 + 3].Set(min.x, max.y, z);
    }
}

float QvBox::GetDiagonal() const { return (max - min).Length(); }

float QvBox::GetFarthestDistance(const QvVector3& p) const {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // The farther face on each axis leads to the farthest corner: for 0..4 and p = 1 that is
        // 3, not 1.
        const float a = std::fabs(max[i] - p[i]);
        const float b = std::fabs(p[i] - min[i]);
        const float m = a > b ? a : b;
        sum += m * m;
    }
    return std::sqrt(sum);
}

void QvBox::ProjectOnAxis(const QvVector3& n, float* outMin, float* outMax) const {
    const QvVector3 c = (min + max) * 0.5f;
    const QvVector3 h = max - c;
    const float s = n.Dot(c);
    // Taking absolute values picks the corner farthest along n. The interval scales with the
    // length of n, which need not be 1.
    const float r = std::fabs(h.x * n.x) + std::fabs(h.y * n.y) + std::fabs(h.z * n.z);
    *outMin = s - r;
    *outMax = s + r;
}

namespace {
// The box centre's signed distance and the box's radius along the plane normal.
void CentreAndRadius(const QvBox& box, const QvPlane& plane, float* s, float* r) {
    const QvVector3 c = (box.min + box.max) * 0.5f;
    const QvVector3 h = box.max - c;
    *s = plane.SignedDistance(c);
    *r = std::fabs(h.x * plane.a) + std::fabs(h.y * plane.b) + std::fabs(h.z * plane.c);
}
}  // namespace

float QvBox::DistanceToPlane(const QvPlane& plane) const {
    float s, r;
    CentreAndRadius(*this, plane, &s, &r);
    return qvmGapToPlane(s, r);
}

int QvBox::ClassifyPlane(const QvPlane& plane, float tolerance) const {
    float s, r;
    CentreAndRadius(*this, plane, &s, &r);
    return qvmClassifyGap(s, r, tolerance);
}

// Separating-axis test: a miss needs a gap along one of the three box axes or along a cross
// product of the segment with one of them. Touching counts as a hit, and a segment of zero length
// becomes a point test, since h and w are then zero.
bool QvBox::IntersectsSegment(const QvVector3& a, const QvVector3& b) const {
    const QvVector3 c = (min + max) * 0.5f;
    const QvVector3 e = max - c;
    const QvVector3 h = (b - a) * 0.5f;
    const QvVector3 t = a + h - c;
    const float ax = std::fabs(h.x), ay = std::fabs(h.y), az = std::fabs(h.z);
    if (std::fabs(t.x) > e.x + ax || std::fabs(t.y) > e.y + ay || std::fabs(t.z) > e.z + az) return false;
    const QvVector3 w = h.Cross(t);
    if (std::fabs(w.x) > e.y * az + e.z * ay) return false;
    if (std::fabs(w.y) > e.x * az + e.z * ax) return false;
    if (std::fabs(w.z) > e.x * ay + e.y * ax) return false;
    return true;
}

// Each axis on which o lies outside offers the face nearest to o, and the largest |t| wins,
// because only there can all axes be inside. For a box 0..2, o = (-1, -4, 0) and d = (1, 2, 0), x
// offers 1 and y offers 2; at t = 2 x is 1, so it hits.
bool QvBox::IntersectRay(const QvVector3& o, const QvVector3& d, float* t) const {
    bool inside = true;
    int axis = -1;
    float best = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float plane;
        if (o[i] < min[i])
            plane = min[i];
        else if (o[i] > max[i])
            plane = max[i];
        else
            continue;
        inside = false;
        // With no movement on this axis o stays outside. The function then returns false, through
        // inside when no axis was chosen or through the final range check.
        if (d[i] == 0.0f) continue;
        // A later axis wins only with a larger |t|, compared without dividing.
        if (axis < 0 || std::fabs(d[i] * best) < std::fabs(o[i] - plane)) {
            best = (plane - o[i]) / d[i];
            axis = i;
        }
    }
    if (axis < 0) {
        *t = 0.0f;
        return inside;
    }
    *t = best;
    for (int i = 0; i < 3; ++i) {
        // The chosen axis lies on its face by construction; testing it could fail through rounding
        // alone.
        if (i == axis) continue;
        const float p = o[i] + best * d[i];
        if (p < min[i] || p > max[i]) return false;
    }
    return true;
}

// The absolute rotation entries turn the half extents into the tight box around the rotated one:
// (1, 2, 3) turned 90 degrees about z becomes (2, 1, 3).
void QvBox::SetTransformed(const QvBox& local, const QvVector3& translation, const QvMatrix3x3& rotation) {
    const QvVector3 c = (local.min + local.max) * 0.5f;
    const QvVector3 h = local.max - c;
    const QvVector3 cw = Mul(c, rotation) + translation;
    QvVector3 hw;
    for (int j = 0; j < 3; ++j)
        hw[j] = std::fabs(h.x * rotation[0][j]) + std::fabs(h.y * rotation[1][j]) + std::fabs(h.z * rotation[2][j]);
    min = cw - hw;
    max = cw + hw;
}

void QvBox::SetFromCornerAndExtent(const QvVector3& corner, const QvVector3& extent) {
    for (int i = 0; i < 3; ++i) {
        if (extent[i] < 0.0f) {
            min[i] = corner[i] + extent[i];
            max[i] = corner[i];
        } else {
            min[i] = corner[i];
            max[i] = corner[i] + extent[i];
        }
    }
}

void QvBox::SetMoved(const QvBox& local, const QvVector3& translation, const QvMatrix3x3& rotation,
                     const QvVector3& sweep) {
    if (rotation == QvMatrix3x3::Identity()) {
        min = local.min + translation;
        max = local.max + translation;
    } else {
        SetTransformed(local, translation, rotation);
    }
    // The sweep moves just the side it points to: 0..1 with a sweep of -3 becomes -3..1.
    for (int i = 0; i < 3; ++i) {
        if (sweep[i] >= 0.0f)
            max[i] += sweep[i];
        else
            min[i] += sweep[i];
    }
}

// Bounds the path of p from its start to its rotated end q, replacing the old bounds. r.vec must
// have unit length, and the angle must stay below 180 degrees, so that the arc passes at most one
// extreme per axis.
void QvBox::SetArcBounds(const QvVector3& p, QvRotation& r) {
    QvVector3 q;
    r.RotatePoint(q, p);
    const QvVector3 c = r.origin + r.vec * (p - r.origin).Dot(r.vec);
    const float radius2 = (p - c).LengthSquared();
    const QvVector3 t0 = (p - c).Cross(r.vec);
    const QvVector3 t1 = (q - c).Cross(r.vec);
    for (int i = 0; i < 3; ++i) {
        const float lo = p[i] < q[i] ? p[i] : q[i];
        const float hi = p[i] < q[i] ? q[i] : p[i];
        min[i] = lo;
        max[i] = hi;
        // Tangents of opposite sign: the arc passes an extreme of its circle.
        if ((t0[i] > 0.0f && t1[i] < 0.0f) || (t0[i] < 0.0f && t1[i] > 0.0f)) {
            // A circle reaches radius x sqrt(1 - vec[i]^2) along axis i: the full radius across
            // the rotation axis, nothing along it. The side of the chord's midpoint then tells
            // which extreme was passed.
            const float reach = std::sqrt(radius2 * (1.0f - r.vec[i] * r.vec[i]));
            if ((p[i] + q[i]) * 0.5f - c[i] > 0.0f)
                max[i] = c[i] + reach;
            else
                min[i] = c[i] - reach;
        }
    }
}

void QvBox::SetRotatedPoint(const QvVector3& p, QvRotation& r) {
    if (std::fabs(r.angle) < 180.0f) {
        SetArcBounds(p, r);
        return;
    }
    // Rotation keeps the distance to the origin, so a cube of that half size holds p at any angle.
    const float h = (p - r.origin).Length();
    const QvVector3 e(h, h, h);
    min = r.origin - e;
    max = r.origin + e;
}

void QvBox::SetRotatedBox(const QvBox& local, const QvVector3& translation, const QvMatrix3x3& rotation,
                          QvRotation& r) {
    if (std::fabs(r.angle) < 180.0f) {
        QvVector3 corners[8];
        local.GetCorners(corners);
        // The first corner's arc overwrites the old bounds and the other seven widen them. Corners
        // are enough because each point of the box stays a blend of them throughout the turn.
        SetArcBounds(Mul(corners[0], rotation) + translation, r);
        for (int i = 1; i < 8; ++i) {
            QvBox arc;
            arc.SetArcBounds(Mul(corners[i], rotation) + translation, r);
            Grow(arc);
        }
        return;
    }
    const QvVector3 centre = Mul((local.min + local.max) * 0.5f, rotation) + translation;
    // No point is farther from the origin than the centre's distance plus half the diagonal.
    const float h = (centre - r.origin).Length() + ((local.max - local.min) * 0.5f).Length();
    const QvVector3 e(h, h, h);
    min = r.origin - e;
    max = r.origin + e;
}

// ---- QvOrientedBox ----

void QvOrientedBox::SetFromBox(const QvBox& local, const QvVector3& position, const QvMatrix3x3& rotation) {
    const QvVector3 mid = (local.min + local.max) * 0.5f;
    centre = position + Mul(mid, rotation);
    half = local.max - mid;
    axes = rotation;
}

void QvOrientedBox::ProjectOnAxis(const QvVector3& n, float* outMin, float* outMax) const {
    const float s = n.Dot(centre);
    const float r = std::fabs(n.Dot(axes[0])) * half.x + std::fabs(n.Dot(axes[1])) * half.y +
                    std::fabs(n.Dot(axes[2])) * half.z;
    *outMin = s - r;
    *outMax = s + r;
}

void QvOrientedBox::GetCorners(const QvVector3& c, const QvVector3& h, const QvMatrix3x3& axes, QvVector3 out[8]) {
    const QvVector3 a = axes[0] * h.x;
    const QvVector3 b = axes[1] * h.y;
    const QvVector3 z = axes[2] * h.z;
    out[0] = c - a - b - z;
    out[1] = c + a - b - z;
    out[2] = c + a + b - z;
    out[3] = c - a + b - z;
    out[4] = c - a - b + z;
    out[5] = c + a - b + z;
    out[6] = c + a + b + z;
    out[7] = c - a + b + z;
}

// ---- QvSphere ----

bool QvSphere::Contains(const QvVector3& p) const { return (p - centre).LengthSquared() <= radius * radius; }

void QvSphere::ProjectOnAxis(const QvVector3& n, float* outMin, float* outMax) const {
    // The radius is not scaled by n, so n must have unit length here, unlike in the box versions.
    const float s = n.Dot(centre);
    *outMin = s - radius;
    *outMax = s + radius;
}

float QvSphere::DistanceToPlane(const QvPlane& plane) const {
    return qvmGapToPlane(plane.SignedDistance(centre), radius);
}

int QvSphere::ClassifyPlane(const QvPlane& plane, float tolerance) const {
    return qvmClassifyGap(plane.SignedDistance(centre), radius, tolerance);
}

bool QvSphere::IntersectsSegment(const QvVector3& a, const QvVector3& b) const {
    const QvVector3 v = b - a;
    const float k = (centre - a).Dot(v);
    const float vv = v.LengthSquared();
    QvVector3 closest;
    // Comparing k with vv puts off the division until k lies strictly between 0 and vv, so a == b
    // ends at a without dividing by zero.
    if (k <= 0.0f)
        closest = a;
    else if (k >= vv)
        closest = b;
    else
        closest = a + v * (k / vv);
    return (closest - centre).LengthSquared() < radius * radius;
}

// Solves a*t^2 + 2*b*t + c = 0 for the whole line, with t in units of d, which must not be zero.
// From o = (-5, 0, 0) along x to a radius of 2 at the origin, disc is 25 - 21 = 4, so tNear is 3
// and tFar 7. A miss leaves both outputs untouched.
bool QvSphere::IntersectLine(const QvVector3& o, const QvVector3& d, float* tFar, float* tNear) const {
    const QvVector3 p = o - centre;
    const float a = d.LengthSquared();
    const float b = d.Dot(p);
    const float disc = b * b - a * (p.LengthSquared() - radius * radius);
    if (disc < 0.0f) return false;
    const float s = std::sqrt(disc);
    *tFar = (s - b) / a;
    *tNear = (-s - b) / a;
    return true;
}

void QvSphere::SetFromPoints(const QvVector3* points, int count) {
    QvVector3 lo, hi;
    qvmBoundingBox(lo, hi, points, count);
    // Centring on the points' box is simple but not always smallest: (0, 0), (4, 0) and (2, 2)
    // give centre (2, 1) and radius 2.24, though 2 would do. No points give a zero sphere, as the
    // inverted bounds cancel.
    centre = (lo + hi) * 0.5f;
    float best = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float d = (points[i] - centre).LengthSquared();
        if (d > best) best = d;
    }
    radius = std::sqrt(best);
}

}  // namespace qv_base
