/*
 * Builds a viewing pyramid cut off by a near and a far distance, and tests it against points,
 * segments, boxes, spheres and other such volumes. Queries usually move their input into the local
 * frame, where x is the depth from the eye and y and z are lateral; halfWidth and halfHeight are
 * measured at depth dFar, so a side face has the slope halfWidth / dFar. The separation tests are
 * quick rejections, and the exact tests run them first, then try the edges of each solid against
 * the other. Corner arrays come in two orders, indexed and ring, and each helper relies on one of
 * them. invFar must stay the reciprocal of dFar, because the queries multiply by it.
 */
#include "qvm_frustum.h"

#include "qv_math.h"
#include "qvm_assert.h"
#include "qvm_frustum_impl.h"

#include <cmath>

namespace qv_base {

namespace {

using namespace qvm_frustum_impl;

// Face values of a local point, positive outside: near, far, +y, -y, +z, -z.
struct Faces {
    // Entries 0 and 1 are plain distances. The four side entries are scaled by the length of their
    // unnormalised face normal, so their signs and ratios are usable directly, but a distance
    // needs a division by that length.
    float v[6];
};

}  // namespace

// Indexed order has the lateral signs --, -+, +-, ++, where 1 and 2 are diagonal opposites.
// Swapping the last two of each face gives --, -+, ++, +-, so that i and (i + 1) % 4 share an
// edge. Applying it twice restores the indexed order.
void qvmCornersIndexedToRing(QvVector3 corners[8]) {
    qvmSwap(corners[2], corners[3]);
    qvmSwap(corners[6], corners[7]);
}

void QvFrustum::SetFar(float farDistance) {
    QVM_ASSERT_TEXT(farDistance > dNear, "dFar > this->dNear");
    // Scaling the half extents with the distance keeps the side slopes: a half width of 10 at 100
    // becomes 20 at 200. dFar must not be zero on entry, as it is after a failed construction.
    const float scale = farDistance / dFar;
    halfWidth *= scale;
    halfHeight *= scale;
    dFar = farDistance;
    invFar = 1.0f / farDistance;
}

QvVector3 QvFrustum::ToLocal(const QvVector3& p) const { return InFrame(axes, p - origin); }
// A direction has no position, so the origin is not subtracted, unlike in ToLocal.
QvVector3 QvFrustum::ToLocalDirection(const QvVector3& d) const { return InFrame(axes, d); }

// Only origin and axes change. The distances and half extents carry over, which holds as long as
// the axes of `frame` are orthonormal.
QvFrustum QvFrustum::InFrameOf(const QvFrustum& frame) const {
    QvFrustum out = *this;
    out.origin = frame.ToLocal(origin);
    out.axes = AxesInFrame(frame.axes, axes);
    return out;
}

// ---- construction ----

bool QvFrustum::SetEnclosingSphere(const QvSphere& sphere, const QvVector3& eye, float farDistance) {
    QVM_ASSERT_TEXT(farDistance > 0.0f, "dFar > 0.0f");
    QvVector3 v = sphere.centre - eye;
    const float length = v.Normalize();
    const float r = sphere.radius;
    // The eye must be more than 1 unit outside the surface; this also keeps the square root below
    // positive and dNear above 1. On failure the three distances are zeroed and the other fields
    // keep their old values.
    if (length <= r + 1.0f) {
        dNear = dFar = invFar = 0.0f;
        return false;
    }
    origin = eye;
    axes = v.ToMatrix3x3();
    dNear = length - r;
    dFar = farDistance;
    // e is the length of the tangent from the eye, h the tangent point's distance from the axis
    // and l its depth. For length 5 and radius 3, e = 4, h = 2.4 and l = 3.2, a slope of 0.75, so
    // a far distance of 100 gives half extents of 75.
    const float e = std::sqrt(length * length - r * r);
    const float h = e * r / length;
    const float l = std::sqrt(e * e - h * h);
    halfWidth = halfHeight = h / l * farDistance;
    invFar = 1.0f / farDistance;
    return true;
}

bool QvFrustum::SetEnclosingOrientedBox(const QvOrientedBox& box, const QvVector3& eye, float farDistance) {
    QVM_ASSERT_TEXT(farDistance > 0.0f, "dFar > 0.0f");
    return EncloseOrientedBox(box, eye, farDistance);
}

bool QvFrustum::SetEnclosingBox(const QvBox& box, const QvVector3& eye, float farDistance) {
    QVM_ASSERT_TEXT(farDistance > 0.0f, "dFar > 0.0f");
    // The axis-aligned box is wrapped as an oriented one with no rotation, so both kinds share one
    // construction.
    QvOrientedBox obox;
    obox.SetFromBox(box, QvVector3(0, 0, 0), QvMatrix3x3::Identity());
    return EncloseOrientedBox(obox, eye, farDistance);
}

bool QvFrustum::EncloseOrientedBox(const QvOrientedBox& box, const QvVector3& eye, float farDistance) {
    // Zeroed first so that each early return leaves the distances at 0. The axes may already have
    // been overwritten by then.
    dNear = dFar = invFar = 0.0f;
    QvVector3 v = box.centre - eye;
    if (v.Normalize() == 0.0f) return false;

    // The guide axis: the box axis with the largest half^2 / |v . axis|.
    const float h2[3] = {box.half.x * box.half.x, box.half.y * box.half.y, box.half.z * box.half.z};
    const float dv[3] = {std::fabs(v.Dot(box.axes[0])), std::fabs(v.Dot(box.axes[1])), std::fabs(v.Dot(box.axes[2]))};
    int guide = 0;
    // The ratios are compared by cross-multiplication, so an axis perpendicular to v needs no
    // division by zero. For half sizes 1 and 2 at equal |v . axis| of 0.5, 1 * 0.5 < 4 * 0.5
    // selects axis 1. With positive half sizes the winner is not parallel to v, which the next
    // step depends on.
    if (h2[0] * dv[1] < h2[1] * dv[0]) guide = 1;
    if (h2[2] * dv[guide] > h2[guide] * dv[2]) guide = 2;
    const QvVector3 g = box.axes[guide];

    // The first pass measures the box around the direction to its centre and re-aims v; the second
    // rebuilds the axes from the new v and fills in the result.
    for (int pass = 0; pass < 2; ++pass) {
        axes[0] = v;
        // Removing the part of g along v leaves a vector perpendicular to it.
        axes[1] = g - v * g.Dot(v);
        axes[1].Normalize();
        axes[2] = axes[0].Cross(axes[1]);
        QvVector3 corners[8];
        // The eye is subtracted by hand because origin is not assigned until the second pass.
        QvOrientedBox::GetCorners(InFrame(axes, box.centre - eye), box.half, AxesInFrame(axes, box.axes), corners);
        int nearest = 0, yMax = 0, yMin = 0, zMax = 0, zMin = 0;
        for (int i = 0; i < 8; ++i) {
            const QvVector3& c = corners[i];
            // Besides rejecting a box too near the eye or behind it, this keeps x positive,
            // without which the cross-multiplied slope comparisons below would flip.
            if (c.x <= 1.0f) return false;
            if (c.x < corners[nearest].x) nearest = i;
            // Slopes y / x compared by cross-multiplication (x > 0).
            if (c.y * corners[yMax].x > corners[yMax].y * c.x) yMax = i;
            if (c.y * corners[yMin].x < corners[yMin].y * c.x) yMin = i;
            if (c.z * corners[zMax].x > corners[zMax].z * c.x) zMax = i;
            if (c.z * corners[zMin].x < corners[zMin].z * c.x) zMin = i;
        }
        if (pass == 0) {
            // Aim at the middle of the angular spread, then measure again.
            const float ay = (qvmFastAtanRatio(corners[yMax].y, corners[yMax].x) +
                              qvmFastAtanRatio(corners[yMin].y, corners[yMin].x)) * 0.5f;
            const float az = (qvmFastAtanRatio(corners[zMax].z, corners[zMax].x) +
                              qvmFastAtanRatio(corners[zMin].z, corners[zMin].x)) * 0.5f;
            // v is still the unit vector axes[0], so adding axes[1] times a tangent tilts it by
            // that angle. Slopes of 0.5 and -0.1 have a mean angle of about 0.182, giving a tilt
            // of about 0.184; a symmetric spread gives none.
            v += axes[1] * qvmFastTan(ay);
            v += axes[2] * qvmFastTan(az);
            v.Normalize();
            continue;
        }
        origin = eye;
        dNear = corners[nearest].x;
        dFar = farDistance;
        // The volume is symmetric about its axis, so the steeper side decides: slopes of 0.5 and
        // 0.4 at a far distance of 100 give a half extent of 50.
        const float sy0 = std::fabs(corners[yMax].y / corners[yMax].x);
        const float sy1 = std::fabs(corners[yMin].y / corners[yMin].x);
        const float sz0 = std::fabs(corners[zMax].z / corners[zMax].x);
        const float sz1 = std::fabs(corners[zMin].z / corners[zMin].x);
        halfWidth = farDistance * (sy0 > sy1 ? sy0 : sy1);
        halfHeight = farDistance * (sz0 > sz1 ? sz0 : sz1);
        invFar = 1.0f / farDistance;
    }
    return true;
}

bool QvFrustum::FitFar(float, float hi) {
    // hi is a projection in world space; subtracting the eye's own projection turns it into a
    // depth. The lower bound is not used.
    const float extent = hi - axes[0].Dot(origin);
    // The object ends at or before the near plane. The far plane goes 1 beyond near, which
    // satisfies the assertion in SetFar: near 10 and extent 8 give far 11 and false.
    if (dNear >= extent) {
        SetFar(dNear + 1.0f);
        return false;
    }
    SetFar(extent);
    return true;
}

bool QvFrustum::FitFarToBox(const QvBox& box) {
    float lo, hi;
    box.ProjectOnAxis(axes[0], &lo, &hi);
    return FitFar(lo, hi);
}

bool QvFrustum::FitFarToOrientedBox(const QvOrientedBox& box) {
    float lo, hi;
    box.ProjectOnAxis(axes[0], &lo, &hi);
    return FitFar(lo, hi);
}

bool QvFrustum::FitFarToSphere(const QvSphere& sphere) {
    const float c = axes[0].Dot(sphere.centre);
    return FitFar(c - sphere.radius, c + sphere.radius);
}

bool QvFrustum::FitFarToFrustum(const QvFrustum& other) {
    float lo, hi;
    other.ProjectOnAxis(axes[0], &lo, &hi);
    return FitFar(lo, hi);
}

// ---- queries ----

bool QvFrustum::IsOutside(const QvVector3& p) const {
    const QvVector3 l = ToLocal(p);
    // The comparisons are strict, so a point on a face is not outside. The allowed lateral
    // distance grows with depth: a half width of 50 at 100 allows 10 at depth 20.
    if (l.x < dNear || l.x > dFar) return true;
    const float k = l.x * invFar;
    return std::fabs(l.y) > k * halfWidth || std::fabs(l.z) > k * halfHeight;
}

bool QvFrustum::ClassifyLocalPoints(const QvVector3* local, int count, int* codes) const {
    const float sw = halfWidth * invFar;
    const float sh = halfHeight * invFar;
    // Starts with all bits set, so an empty list returns true. Each code uses 1 near, 2 far, 4 and
    // 8 for +y and -y, 16 and 32 for +z and -z.
    int all = ~0;
    for (int i = 0; i < count; ++i) {
        const QvVector3& p = local[i];
        int code = p.x < dNear ? 1 : (p.x > dFar ? 2 : 0);
        if (sw * p.x < std::fabs(p.y)) code |= Neg(p.y) ? 8 : 4;
        if (sh * p.x < std::fabs(p.z)) code |= Neg(p.z) ? 32 : 16;
        codes[i] = code;
        all &= code;
    }
    // A bit left in `all` means that the points all lie beyond one common face: codes 5 and 4
    // leave 4. Codes 4 and 8 leave 0, which does not prove that their hull meets the volume.
    return all != 0;
}

void QvFrustum::GetCorners(QvVector3 out[8]) const {
    const QvVector3 w = axes[1] * halfWidth;
    const QvVector3 h = axes[2] * halfHeight;
    const QvVector3 f = origin + axes[0] * dFar;
    const float k = dNear / dFar;
    // Ring order beginning at ++, near face first and far face at +4. It starts at another corner
    // than the indexed order after its swap, so the two must not be matched index by index.
    const QvVector3 lateral[4] = {w + h, h - w, -w - h, w - h};
    const QvVector3 n = origin + axes[0] * dNear;
    for (int i = 0; i < 4; ++i) {
        out[i] = n + lateral[i] * k;
        out[i + 4] = f + lateral[i];
    }
}

void QvFrustum::GetCornersScaled(const float scale[4], QvVector3 out[8]) const {
    GetCorners(out);
    // Slides each far corner along its own edge as seen from the eye; the near corners stay where
    // GetCorners put them.
    for (int i = 0; i < 4; ++i) out[i + 4] = origin + (out[i + 4] - origin) * scale[i];
}

void QvFrustum::GetCornersIndexed(QvVector3 out[8]) const {
    QvVector3 edges[4];
    GetCornersAndEdges(out, edges);
}

void QvFrustum::GetCornersAndEdges(QvVector3 corners[8], QvVector3 edges[4]) const {
    const QvVector3 w = axes[1] * halfWidth;
    const QvVector3 h = axes[2] * halfHeight;
    const QvVector3 f = axes[0] * dFar;
    const float k = dNear / dFar;
    for (int i = 0; i < 4; ++i) {
        // Bit 2 of the index picks +w, bit 1 picks +h and adding 4 picks the far face, so i ^ 3 is
        // the diagonal opposite. The edges run from the eye to the far corners and are not
        // normalised.
        const QvVector3 side = ((i & 2) ? w : -w) + ((i & 1) ? h : -h);
        edges[i] = f + side;
        corners[i] = origin + edges[i] * k;
        corners[i + 4] = origin + edges[i];
    }
}

void QvFrustum::ProjectExtremes(const QvVector3 corners[8], const QvVector3 edges[4], const QvVector3& n,
                                float* outMin, float* outMax) const {
    // Finds both extremes without projecting eight corners. The lateral signs that oppose n give
    // the edge with the smallest n . edge; if that is negative the far end is the minimum,
    // otherwise the near end. The diagonal edge gives the maximum likewise. For n = axes[0] this
    // picks corners 0 and 7, a near and a far one. The corners must be in indexed order.
    const float a = n.Dot(axes[1]);
    const float b = n.Dot(axes[2]);
    const int k = (Neg(a) ? 2 : 0) + (Neg(b) ? 1 : 0);
    const int kMin = Neg(n.Dot(edges[k])) ? k + 4 : k;
    const int k2 = k ^ 3;
    const int kMax = n.Dot(edges[k2]) > 0.0f ? k2 + 4 : k2;
    *outMin = n.Dot(corners[kMin]);
    *outMax = n.Dot(corners[kMax]);
}

void QvFrustum::ProjectOnAxis(const QvVector3& n, float* outMin, float* outMax) const {
    QvVector3 corners[8], edges[4];
    GetCornersAndEdges(corners, edges);
    ProjectExtremes(corners, edges, n, outMin, outMax);
}

void QvFrustum::ProjectOnAxes(const QvVector3 a[3], float out[6]) const {
    QvVector3 corners[8], edges[4];
    GetCornersAndEdges(corners, edges);
    // The minima go to out[0..2] and the maxima to out[3..5], the layout of a six-float box.
    for (int i = 0; i < 3; ++i) ProjectExtremes(corners, edges, a[i], &out[i], &out[i + 3]);
}

float QvFrustum::DistanceToPlane(const QvPlane& plane) const {
    float lo, hi;
    ProjectOnAxis(plane.Normal(), &lo, &hi);
    // The result is signed and is a true distance for a unit normal. A projection of 3 to 8 gives
    // 2 for d = -1 and -2 for d = -10; a plane that touches or cuts the volume gives 0.
    const float below = lo + plane.d, above = hi + plane.d;
    if (below > 0.0f) return below;
    if (above < 0.0f) return above;
    return 0.0f;
}

int QvFrustum::ClassifyPlane(const QvPlane& plane, float tolerance) const {
    float lo, hi;
    ProjectOnAxis(plane.Normal(), &lo, &hi);
    // The tolerance widens the cut zone: a gap exactly equal to it still counts as cut.
    if (lo + plane.d > tolerance) return QVM_PLANE_FRONT;
    if (hi + plane.d < -tolerance) return QVM_PLANE_BACK;
    return QVM_PLANE_CUT;
}

void QvFrustum::GetPlanes(QvPlane out[6]) const {
    // The planes are relative to the eye: origin does not enter, so a point needs it subtracted,
    // but no rotation, before it is tested. Values are positive outside.
    const QvVector3 n0 = -axes[0];
    out[0] = QvPlane(n0.x, n0.y, n0.z, dNear);
    out[1] = QvPlane(axes[0].x, axes[0].y, axes[0].z, -dFar);
    const QvVector3 w = axes[1] * halfWidth;
    const QvVector3 h = axes[2] * halfHeight;
    const QvVector3 f = axes[0] * dFar;
    // With this ring the side planes come out as +z, -y, -z, +y, which is not the order of Faces.
    // Each passes through the eye, so its d is 0.
    const QvVector3 far[4] = {f + w + h, f - w + h, f - w - h, f + w - h};
    for (int i = 0; i < 4; ++i) {
        // The later corner crossed with the earlier points out of the volume.
        QvVector3 n = far[(i + 1) % 4].Cross(far[i]);
        n.NormalizeSnap(true);
        out[2 + i] = QvPlane(n.x, n.y, n.z, 0.0f);
    }
}

// ---- segments and lines ----

namespace {

// Multiplying by dFar instead of dividing by x keeps each value linear in p, which the crossing
// parameter in the segment and line tests relies on. With dFar 100 and halfWidth 50, the point
// (20, 12, 0) gives 1200 - 1000 = 200 for +y, so it is outside.
Faces FaceValues(const QvFrustum& f, const QvVector3& p) {
    return {{f.dNear - p.x, p.x - f.dFar, f.dFar * p.y - f.halfWidth * p.x, -f.dFar * p.y - f.halfWidth * p.x,
             f.dFar * p.z - f.halfHeight * p.x, -f.dFar * p.z - f.halfHeight * p.x}};
}

// Whether a point on face `face`'s plane lies within that face (inclusive).
bool OnFace(const QvFrustum& f, int face, const QvVector3& p) {
    const float sw = f.halfWidth * f.invFar;
    const float sh = f.halfHeight * f.invFar;
    switch (face) {
        case 0:
        case 1: {
            const float depth = face == 0 ? f.dNear : f.dFar;
            return std::fabs(p.y) <= sw * depth && std::fabs(p.z) <= sh * depth;
        }
        case 2:
        // The coordinate fixed by the face's own plane is left out, since rounding in a computed
        // crossing point could put it slightly beyond the face.
        case 3: return p.x >= f.dNear && p.x <= f.dFar && std::fabs(p.z) <= sh * p.x;
        default: return p.x >= f.dNear && p.x <= f.dFar && std::fabs(p.y) <= sw * p.x;
    }
}

}  // namespace

bool QvFrustum::IntersectsLocalSegment(const QvVector3& a, const QvVector3& b) const {
    const QvVector3 d = b - a;
    const Faces va = FaceValues(*this, a);
    const Faces vb = FaceValues(*this, b);
    bool inside = true;
    // With dNear = 0 the volume runs to the eye and has no near face to cross.
    for (int face = dNear > 0.0f ? 0 : 1; face < 6; ++face) {
        const float fa = va.v[face], fb = vb.v[face];
        if (!Neg(fa)) inside = false;
        // A start exactly on a face is neither strictly inside nor a crossing of that face. Past
        // this check the signs differ and fa is nonzero, so the division is defined: values 200
        // and -100 cross at t = 2/3.
        if (fa == 0.0f || Neg(fa) == Neg(fb)) continue;
        const float t = fa / (fa - fb);
        if (OnFace(*this, face, a + d * t)) return true;
    }
    // No face was crossed, so the segment meets the volume just when its start is strictly inside
    // all the faces tested.
    return inside;
}

bool QvFrustum::IntersectsSegment(const QvVector3& a, const QvVector3& b) const {
    return IntersectsLocalSegment(ToLocal(a), ToLocal(b));
}

bool QvFrustum::ClipLocalLine(const QvVector3& o, const QvVector3& dir, float* tMin, float* tMax) const {
    *tMin = BIG;
    *tMax = -BIG;
    const Faces va = FaceValues(*this, o);
    const Faces vb = FaceValues(*this, o + dir);
    bool inside = true;
    for (int face = dNear > 0.0f ? 0 : 1; face < 6; ++face) {
        const float fa = va.v[face], fb = vb.v[face];
        if (!Neg(fa)) inside = false;
        // Equal values mean that the line runs parallel to this face, and dividing would be by
        // zero. Other crossings count at any t, negative ones included, because the line is
        // endless.
        if (fa == fb) continue;
        const float t = fa / (fa - fb);
        if (!OnFace(*this, face, o + dir * t)) continue;
        if (t < *tMin) *tMin = t;
        if (t > *tMax) *tMax = t;
    }
    return inside;
}

bool QvFrustum::IntersectsLine(const QvVector3& o, const QvVector3& dir, float* tMin, float* tMax) const {
    const bool inside = ClipLocalLine(ToLocal(o), ToLocalDirection(dir), tMin, tMax);
    // With no face hit tMin and tMax keep their reversed start values, so the comparison fails.
    // The parameters hold for the world line too, as dir is rotated but not rescaled.
    return inside || *tMax >= *tMin;
}

bool QvFrustum::IntersectsHexahedronEdges(const QvVector3 c[8], bool withNearRing) const {
    // c must be in ring order and in this volume's local frame. The loops take the four connecting
    // edges, the near ring if wanted and the far ring. A solid wholly inside is found as well,
    // since a segment starting inside counts as a hit.
    for (int i = 0; i < 4; ++i)
        if (IntersectsLocalSegment(c[i], c[i + 4])) return true;
    if (withNearRing)
        for (int i = 0; i < 4; ++i)
            if (IntersectsLocalSegment(c[i], c[(i + 1) % 4])) return true;
    for (int i = 0; i < 4; ++i)
        if (IntersectsLocalSegment(c[i + 4], c[(i + 1) % 4 + 4])) return true;
    return false;
}

bool QvFrustum::EdgesIntersectBox(const QvVector3 c[8], const QvBox& box) const {
    for (int i = 0; i < 4; ++i)
        if (box.IntersectsSegment(c[i], c[i + 4])) return true;
    // With dNear = 0 the near ring shrinks to the eye and has no edges to test.
    if (dNear > 0.0f)
        for (int i = 0; i < 4; ++i)
            if (box.IntersectsSegment(c[i], c[(i + 1) % 4])) return true;
    for (int i = 0; i < 4; ++i)
        if (box.IntersectsSegment(c[i + 4], c[(i + 1) % 4 + 4])) return true;
    return false;
}

// ---- face separation ----

bool QvFrustum::IsLocalBoxSeparated(const QvVector3& centre, const QvVector3& half, const QvMatrix3x3& boxAxes) const {
    QvVector3 c = centre;
    QvMatrix3x3 a = boxAxes;
    float rx = 0.0f;
    // The box's reach along the depth axis: each half size times the depth component of its axis.
    for (int i = 0; i < 3; ++i) rx += half[i] * std::fabs(a[i].x);
    if ((dNear - c.x) - rx > 0.0f) return true;
    if ((c.x - dFar) - rx > 0.0f) return true;
    // Mirrored so that only the + faces need testing.
    if (c.y < 0.0f) {
        // Centre and axes have to be mirrored together, or the reach below would belong to a box
        // turned another way.
        c.y = -c.y;
        for (int i = 0; i < 3; ++i) a[i].y = -a[i].y;
    }
    float ry = 0.0f;
    // Distance and reach both use the unnormalised normal, so no square root is needed. With dFar
    // 100, halfWidth 50, centre (20, 15, 0) and an unrotated box of half size 1, it is 1500 - 1000
    // = 500 against 100 + 50 = 150: separated.
    for (int i = 0; i < 3; ++i) ry += half[i] * std::fabs(dFar * a[i].y - halfWidth * a[i].x);
    if ((dFar * c.y - halfWidth * c.x) - ry > 0.0f) return true;
    if (c.z < 0.0f) {
        c.z = -c.z;
        for (int i = 0; i < 3; ++i) a[i].z = -a[i].z;
    }
    float rz = 0.0f;
    for (int i = 0; i < 3; ++i) rz += half[i] * std::fabs(dFar * a[i].z - halfHeight * a[i].x);
    return (dFar * c.z - halfHeight * c.x) - rz > 0.0f;
}

bool QvFrustum::IsBoxSeparated(const QvBox& box) const {
    const QvVector3 c = (box.min + box.max) * 0.5f;
    // The transpose holds the world axes as seen from the local frame, which are the axes of this
    // box.
    return IsLocalBoxSeparated(ToLocal(c), box.max - c, axes.Transpose());
}

bool QvFrustum::IsOrientedBoxSeparated(const QvOrientedBox& box) const {
    return IsLocalBoxSeparated(ToLocal(box.centre), box.half, AxesInFrame(axes, box.axes));
}

bool QvFrustum::IsSphereSeparated(const QvSphere& sphere) const {
    const QvVector3 l = ToLocal(sphere.centre);
    const float r = sphere.radius;
    if (r < dNear - l.x || l.x - dFar > r) return true;
    const float sy = std::fabs(l.y) * dFar - l.x * halfWidth;
    // Compares squares to avoid a root, so the sign has to be checked first: a centre deep inside
    // has a large square too. With dFar 100, halfWidth 50 and centre (20, 20, 0), sy is 1000, and
    // 1000000 > 12500 * r * r holds for r = 8 but not for r = 9.
    if (sy > 0.0f && sy * sy > (halfWidth * halfWidth + dFar * dFar) * r * r) return true;
    const float sz = std::fabs(l.z) * dFar - l.x * halfHeight;
    return sz > 0.0f && sz * sz > (halfHeight * halfHeight + dFar * dFar) * r * r;
}

namespace {
// The vertex of a frustum with the smallest value of n . p, by the sign rule.
const QvVector3& MinVertex(const QvFrustum& f, const QvVector3 corners[8], const QvVector3 edges[4],
                           const QvVector3& n) {
    // The same choice as the minimum in ProjectExtremes, so the corners must still be in indexed
    // order and share a frame with n. The result refers into the caller's array.
    const int k = (Neg(n.Dot(f.axes[1])) ? 2 : 0) + (Neg(n.Dot(f.axes[2])) ? 1 : 0);
    return corners[Neg(n.Dot(edges[k])) ? k + 4 : k];
}
}  // namespace

bool QvFrustum::AreVerticesOutsideFaces(const QvFrustum& other, const QvVector3 corners[8],
                                        const QvVector3 edges[4]) const {
    const float sw = halfWidth * invFar;
    const float sh = halfHeight * invFar;
    // `other` must already be in this volume's frame. For each outward face normal the vertex
    // reaching furthest inward is taken; if even that one is beyond the face, so are the rest.
    if (dNear > MinVertex(other, corners, edges, QvVector3(-1, 0, 0)).x) return true;
    if (dFar < MinVertex(other, corners, edges, QvVector3(1, 0, 0)).x) return true;
    const QvVector3& py = MinVertex(other, corners, edges, QvVector3(-halfWidth, dFar, 0));
    if (py.y > sw * py.x) return true;
    const QvVector3& ny = MinVertex(other, corners, edges, QvVector3(-halfWidth, -dFar, 0));
    if (ny.y < -sw * ny.x) return true;
    const QvVector3& pz = MinVertex(other, corners, edges, QvVector3(-halfHeight, 0, dFar));
    if (pz.z > sh * pz.x) return true;
    const QvVector3& nz = MinVertex(other, corners, edges, QvVector3(-halfHeight, 0, -dFar));
    return nz.z < -sh * nz.x;
}

bool QvFrustum::AreVerticesOutsideBox(const QvBox& box, const QvFrustum& frustum, const QvVector3 corners[8],
                                      const QvVector3 edges[4]) {
    for (int j = 0; j < 3; ++j) {
        QvVector3 n(0, 0, 0);
        n[j] = 1.0f;
        const float lo = MinVertex(frustum, corners, edges, n)[j];
        const float hi = MinVertex(frustum, corners, edges, -n)[j];
        // Strict, so a volume touching a box face is not separated by that axis.
        if (hi < box.min[j] || lo > box.max[j]) return true;
    }
    return false;
}

bool QvFrustum::IsFrustumSeparated(const QvFrustum& other) const {
    // Only the faces of this volume are tried, so false does not prove contact; IntersectsFrustum
    // repeats the check from the other side.
    const QvFrustum local = other.InFrameOf(*this);
    QvVector3 corners[8], edges[4];
    local.GetCornersAndEdges(corners, edges);
    return AreVerticesOutsideFaces(local, corners, edges);
}

// ---- exact tests ----

bool QvFrustum::IntersectsBox(const QvBox& box) const {
    if (IsBoxSeparated(box)) return false;
    QvVector3 corners[8], edges[4];
    GetCornersAndEdges(corners, edges);
    if (AreVerticesOutsideBox(box, *this, corners, edges)) return false;
    // The order matters: the vertex test above needs indexed corners, the edge walk below needs
    // the ring.
    qvmCornersIndexedToRing(corners);
    if (EdgesIntersectBox(corners, box)) return true;
    QvVector3 boxCorners[8];
    const QvVector3 c = (box.min + box.max) * 0.5f;
    QvOrientedBox::GetCorners(ToLocal(c), box.max - c, axes.Transpose(), boxCorners);
    // Also answers for a box that lies entirely inside the volume.
    return IntersectsHexahedronEdges(boxCorners, true);
}

bool QvFrustum::IntersectsOrientedBox(const QvOrientedBox& box) const {
    if (IsOrientedBoxSeparated(box)) return false;
    // Steps 2 and 3 in the box's own frame, where it is axis-aligned.
    QvFrustum inBox = *this;
    inBox.origin = InFrame(box.axes, origin - box.centre);
    inBox.axes = AxesInFrame(box.axes, axes);
    // In its own frame the box is centred on the origin, so its half sizes give both bounds.
    const QvBox local(-box.half, box.half);
    QvVector3 corners[8], edges[4];
    inBox.GetCornersAndEdges(corners, edges);
    if (AreVerticesOutsideBox(local, inBox, corners, edges)) return false;
    qvmCornersIndexedToRing(corners);
    if (inBox.EdgesIntersectBox(corners, local)) return true;
    QvVector3 boxCorners[8];
    QvOrientedBox::GetCorners(ToLocal(box.centre), box.half, AxesInFrame(axes, box.axes), boxCorners);
    return IntersectsHexahedronEdges(boxCorners, true);
}

bool QvFrustum::IntersectsFrustum(const QvFrustum& other) const {
    const QvFrustum otherHere = other.InFrameOf(*this);
    QvVector3 corners[8], edges[4];
    otherHere.GetCornersAndEdges(corners, edges);
    if (AreVerticesOutsideFaces(otherHere, corners, edges)) return false;
    const QvFrustum thisThere = InFrameOf(other);
    QvVector3 corners2[8], edges2[4];
    thisThere.GetCornersAndEdges(corners2, edges2);
    if (other.AreVerticesOutsideFaces(thisThere, corners2, edges2)) return false;
    qvmCornersIndexedToRing(corners);
    // The near ring is walked only if the volume supplying the edges has a near face, hence
    // other.dNear here and dNear below.
    if (IntersectsHexahedronEdges(corners, other.dNear > 0.0f)) return true;
    qvmCornersIndexedToRing(corners2);
    return other.IntersectsHexahedronEdges(corners2, dNear > 0.0f);
}

bool QvFrustum::IntersectsSphere(const QvSphere& sphere) const {
    if (IsSphereSeparated(sphere)) return false;
    const QvVector3 c = ToLocal(sphere.centre);
    const float r = sphere.radius;
    if (!IsOutside(sphere.centre)) return true;
    // The centre is outside: the sphere meets the volume when the nearest
    // feature (a face whose plane the centre is beyond and onto which it
    // projects, an edge or a corner) is closer than the radius; touching a
    // face or an edge does not count, touching a corner does.
    const Faces v = FaceValues(*this, c);
    // Outward normals in the order of Faces. The side ones are unnormalised to match the scale of
    // FaceValues.
    const QvVector3 normals[6] = {{-1, 0, 0},          {1, 0, 0},
                                  {-halfWidth, dFar, 0}, {-halfWidth, -dFar, 0},
                                  {-halfHeight, 0, dFar}, {-halfHeight, 0, -dFar}};
    for (int face = dNear > 0.0f ? 0 : 1; face < 6; ++face) {
        if (v.v[face] <= 0.0f) continue;
        const float nn = normals[face].LengthSquared();
        if (!(v.v[face] * v.v[face] < nn * r * r)) continue;
        // The argument is the foot of the perpendicular on the face's plane. With dFar 100,
        // halfWidth 50 and c = (20, 20, 0), the +y value is 1000 and nn is 12500, so the foot is
        // (24, 12, 0), where 12 is half the depth as the slope demands.
        if (OnFace(*this, face, c - normals[face] * (v.v[face] / nn))) return true;
    }
    // c is local, so the corners are taken from a copy with the eye at zero and unrotated axes.
    // GetCorners already returns the ring order that the edge loop needs.
    QvFrustum local = *this;
    local.origin.Set(0, 0, 0);
    local.axes = QvMatrix3x3::Identity();
    QvVector3 k[8];
    local.GetCorners(k);
    const QvSphere s(c, r);
    for (int i = 0; i < 4; ++i) {
        if (s.IntersectsSegment(k[i], k[i + 4]) || s.IntersectsSegment(k[i + 4], k[(i + 1) % 4 + 4])) return true;
        if (dNear > 0.0f && s.IntersectsSegment(k[i], k[(i + 1) % 4])) return true;
    }
    // A corner on the sphere's surface counts (faces and edges must be cut).
    for (const QvVector3& corner : k)
        if (s.Contains(corner)) return true;
    return false;
}

}  // namespace qv_base
