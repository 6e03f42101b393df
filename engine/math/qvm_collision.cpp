/*
 * Stateless geometric queries on points, segments, rays, triangles, boxes, spheres and planes. A
 * box arrives as min and max vectors, as six floats (min corner, then max corner) or as half size
 * plus centre, and the centred forms are mostly converted to six floats. Larger tests are built
 * from smaller ones: triangle against box uses segment against face, which falls back to a 2D
 * rectangle test when the segment lies in the face's plane. Boundary rules differ between
 * functions (closed, half-open or strict), so check them before swapping one test for another.
 */
#include "qvm_collision.h"

#include "qvm_assert.h"
#include "qvm_matrix.h"

#include <cmath>

namespace qv_base {

float qvmAbs(float v) { return std::fabs(v); }

// One-sided test that solves for the barycentric weights u and v. The parameter t is measured in
// lengths of direction, which need not be a unit vector, and is negative when the triangle lies
// behind the origin. For P0 (0,0,0), P1 (1,0,0), P2 (0,1,0), origin (0.25,0.25,5) and direction
// (0,0,-1), det is 1, u and v are 0.25 and t is 5.
bool qvmIntersectRayTriangle(const QvVector3& origin, const QvVector3& direction, const QvVector3& P0,
                             const QvVector3& P1, const QvVector3& P2, float* t) {
    const QvVector3 e1 = P1 - P0, e2 = P2 - P0;
    QvVector3 n;
    qvmCrossProduct(n, e1, e2);
    // A direction that runs along the normal meets the back of the triangle, so the winding of P0,
    // P1, P2 decides which side can be hit.
    if (direction.Dot(n) > 0.0f) return false;
    const QvVector3 p = direction.Cross(e2);
    const float det = e1.Dot(p);
    if (det == 0.0f) return false;
    const float inv = 1.0f / det;
    const QvVector3 s = origin - P0;
    const float u = s.Dot(p) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    const QvVector3 q = s.Cross(e1);
    const float v = direction.Dot(q) * inv;
    if (v < 0.0f || u + v > 1.0f) return false;
    if (t) *t = e2.Dot(q) * inv;
    return true;
}

// Half-open on each axis: a point on a min face is inside, one on a max face is outside. Boxes
// that share a face therefore never both claim a point, and a box with no extent on some axis
// contains nothing.
bool qvmPointInBox(const QvVector3& p, const QvVector3& min, const QvVector3& max) {
    for (int i = 0; i < 3; ++i)
        if (!(min[i] <= p[i] && p[i] < max[i])) return false;
    return true;
}

namespace {

// The face test of a segment from a along d: the parameter of the first face
// of the box it meets, axis by axis (x, y, z; min face before max face), not
// necessarily the nearest.
bool qvmSegmentBoxParameter(const QvVector3& a, const QvVector3& d, const QvVector3& min, const QvVector3& max,
                            float* tEnter) {
    for (int axis = 0; axis < 3; ++axis) {
        // A segment parallel to this pair of faces cannot cross them, and dividing by its zero
        // component must be avoided.
        if (d[axis] == 0.0f) continue;
        const int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
        for (const float face : {min[axis], max[axis]}) {
            const float t = (face - a[axis]) / d[axis];
            // d spans the whole segment, so t from 0 to 1 covers exactly the points between its
            // ends.
            if (t < 0.0f || t > 1.0f) continue;
            const float u = a[o1] + t * d[o1], v = a[o2] + t * d[o2];
            if (u >= min[o1] && u <= max[o1] && v >= min[o2] && v <= max[o2]) {
                if (tEnter) *tEnter = t;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Each successful path writes at most one output: tEnter = 0 when a is inside, tExit = 1 when only
// b is, otherwise the tEnter of the face found. Callers should preset both values. Either pointer
// may be null.
bool qvmIntersectSegmentBox(const QvVector3& a, const QvVector3& b, const QvVector3& min, const QvVector3& max,
                            float* tEnter, float* tExit) {
    if (qvmPointInBox(a, min, max)) {
        if (tEnter) *tEnter = 0.0f;
        return true;
    }
    if (qvmPointInBox(b, min, max)) {
        if (tExit) *tExit = 1.0f;
        return true;
    }
    return qvmSegmentBoxParameter(a, b - a, min, max, tEnter);
}

// r holds min x, min y, max x, max y; all four edges count as inside.
bool qvmPointInRect2D(const QvVector3& p, const float r[4]) {
    return r[0] <= p.x && p.x <= r[2] && r[1] <= p.y && p.y <= r[3];
}

// Sign of the cross product (q - p) x (r - p): 1 when r is left of the direction p to q, -1 when
// right, 0 when exactly collinear. With p (0,0), q (2,0) and r (1,1) the product is 2, giving 1.
int qvmOrientation2D(const QvVector3& p, const QvVector3& q, const QvVector3& r) {
    const float v = (r.y - p.y) * (q.x - p.x) - (q.y - p.y) * (r.x - p.x);
    return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
}

// Each segment must have the other's ends on different sides. An end that lies on the other line
// has orientation 0, which differs from 1 and -1, so touching can count; four collinear points
// give equal zeros and no crossing.
bool qvmSegmentsCross2D(const QvVector3& p, const QvVector3& q, const QvVector3& r, const QvVector3& s) {
    const int o1 = qvmOrientation2D(p, q, r), o2 = qvmOrientation2D(p, q, s);
    const int o3 = qvmOrientation2D(r, s, p), o4 = qvmOrientation2D(r, s, q);
    return o1 != o2 && o3 != o4;
}

bool qvmIntersectSegmentRect2D(const QvVector3& a, const QvVector3& b, const float r[4]) {
    if (qvmPointInRect2D(a, r) || qvmPointInRect2D(b, r)) return true;
    const QvVector3 c00(r[0], r[1], 0), c11(r[2], r[3], 0), c01(r[0], r[3], 0), c10(r[2], r[1], 0);
    // With both ends outside, a segment through the rectangle must cut at least one diagonal, so
    // two crossing tests replace four edge tests.
    return qvmSegmentsCross2D(a, b, c00, c11) || qvmSegmentsCross2D(a, b, c01, c10);
}

namespace {

// Face at constant coordinate `axis` = value, spanning [lo, hi] on the axes u and v.
bool SegmentFace(const QvVector3& a, const QvVector3& b, int axis, float value, int u, int v, const float lo[2],
                 const float hi[2]) {
    const float d = b[axis] - a[axis];
    if (d != 0.0f) {
        // Rejects only ends strictly on the same side, so an end touching the plane goes on. It
        // also keeps f between 0 and 1 below.
        if ((a[axis] < value && b[axis] < value) || (a[axis] > value && b[axis] > value)) return false;
        const float f = (value - a[axis]) / d;
        const float pu = a[u] + f * (b[u] - a[u]);
        const float pv = a[v] + f * (b[v] - a[v]);
        return pu >= lo[0] && pu <= hi[0] && pv >= lo[1] && pv <= hi[1];
    }
    // The segment is parallel to the face. It can only meet it by lying exactly in its plane, and
    // then the question becomes 2D with u and v standing in for x and y.
    if (a[axis] != value) return false;
    const float rect[4] = {lo[0], lo[1], hi[0], hi[1]};
    return qvmIntersectSegmentRect2D(QvVector3(a[u], a[v], 0), QvVector3(b[u], b[v], 0), rect);
}

}  // namespace

// f holds the min corner in slots 0 to 2 and the max corner in slots 3 to 5. The plane's position
// comes from the min slot of the constant axis; the matching max slot, here f[5], is not read.
bool qvmIntersectSegmentFaceZ(const QvVector3& a, const QvVector3& b, const float f[6]) {
    const float lo[2] = {f[0], f[1]}, hi[2] = {f[3], f[4]};
    return SegmentFace(a, b, 2, f[2], 0, 1, lo, hi);
}

bool qvmIntersectSegmentFaceY(const QvVector3& a, const QvVector3& b, const float f[6]) {
    const float lo[2] = {f[0], f[2]}, hi[2] = {f[3], f[5]};
    return SegmentFace(a, b, 1, f[1], 0, 2, lo, hi);
}

bool qvmIntersectSegmentFaceX(const QvVector3& a, const QvVector3& b, const float f[6]) {
    const float lo[2] = {f[1], f[2]}, hi[2] = {f[4], f[5]};
    return SegmentFace(a, b, 0, f[0], 1, 2, lo, hi);
}

// Tests the surface, not the volume: a segment strictly inside the box meets no face and yields
// false. For each max face the fixed coordinate is moved into the min slot, as box[5] into slot 2
// of zMax, and the unread slot is filled with 0.
bool qvmIntersectSegmentBoxFaces(const float box[6], const QvVector3& a, const QvVector3& b) {
    const float zMin[6] = {box[0], box[1], box[2], box[3], box[4], 0};
    const float zMax[6] = {box[0], box[1], box[5], box[3], box[4], 0};
    const float xMin[6] = {box[0], box[1], box[2], 0, box[4], box[5]};
    const float xMax[6] = {box[3], box[1], box[2], 0, box[4], box[5]};
    const float yMin[6] = {box[0], box[1], box[2], box[3], 0, box[5]};
    const float yMax[6] = {box[0], box[4], box[2], box[3], 0, box[5]};
    return qvmIntersectSegmentFaceZ(a, b, zMin) || qvmIntersectSegmentFaceZ(a, b, zMax) ||
           qvmIntersectSegmentFaceX(a, b, xMin) || qvmIntersectSegmentFaceX(a, b, xMax) ||
           qvmIntersectSegmentFaceY(a, b, yMin) || qvmIntersectSegmentFaceY(a, b, yMax);
}

bool qvmIntersectBoxSegment(const QvVector3& a, const QvVector3& b, const float box[6]) {
    return qvmIntersectSegmentBoxFaces(box, a, b);
}

// Unlike qvmIntersectSegmentBox, this does not report a segment wholly inside the box.
bool qvmIntersectSegmentAabb(const QvVector3& a, const QvVector3& b, const QvVector3& min, const QvVector3& max) {
    const float box[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
    return qvmIntersectSegmentBoxFaces(box, a, b);
}

namespace {

// One axis of the segment clip: false when both ends lie beyond one side.
bool BothOutside(const QvVector3& a, const QvVector3& b, int axis, float lo, float hi) {
    return (lo > a[axis] && lo > b[axis]) || (a[axis] > hi && hi < b[axis]);
}

// Cuts against lo and then hi, with the second pass working on ends the first may have moved. For
// x limits 0 and 10 and a segment (-5,0) to (15,20), lo gives t = 0.25 and moves A to (0,5); hi
// then gives t = 2/3 and moves B to (10,15).
void ClipAxis(QvVector3& outA, QvVector3& outB, int axis, int dims, float lo, float hi) {
    for (int side = 0; side < 2; ++side) {
        const float plane = side == 0 ? lo : hi;
        const float d = outB[axis] - outA[axis];
        if (d == 0.0f) continue;
        const float t = (plane - outA[axis]) / d;
        if (t < 0.0f || t > 1.0f) continue;
        QvVector3 p = outA;
        // The clipped coordinate takes the plane's value itself, so rounding cannot leave it
        // slightly off. The point is built in p because target is one of the two ends being read
        // here.
        for (int k = 0; k < dims; ++k) p[k] = k == axis ? plane : outA[k] + t * (outB[k] - outA[k]);
        const bool replaceA = side == 0 ? outA[axis] < plane : outA[axis] >= plane;
        QvVector3& target = replaceA ? outA : outB;
        for (int k = 0; k < dims; ++k) target[k] = p[k];
    }
}

bool ClipSegment(const QvVector3& a, const QvVector3& b, const float* mn, const float* mx, int dims,
                 QvVector3& outA, QvVector3& outB) {
    bool inside = true;
    for (int k = 0; k < dims; ++k)
        inside = inside && mn[k] < a[k] && a[k] < mx[k] && mn[k] < b[k] && b[k] < mx[k];
    if (inside) {
        outA = a;
        outB = b;
        return true;
    }
    // Ends that are both beyond one side cannot reach the box. This check comes before the outputs
    // are written, so a rejection here leaves them unchanged.
    for (int k = 0; k < dims; ++k)
        if (BothOutside(a, b, k, mn[k], mx[k])) return false;
    outA = a;
    outB = b;
    for (int k = 0; k < dims; ++k) {
        if (BothOutside(a, b, k, mn[k], mx[k])) return false;
        ClipAxis(outA, outB, k, dims, mn[k], mx[k]);
    }
    return true;
}

}  // namespace

bool qvmClipSegmentToRect(const QvVector3& a, const QvVector3& b, const float rmin[2], const float rmax[2],
                          QvVector3& outA, QvVector3& outB) {
    // Only x and y of the outputs are written.
    QvVector3 ca = outA, cb = outB;
    ca.x = a.x;
    ca.y = a.y;
    cb.x = b.x;
    cb.y = b.y;
    // Clipping runs on copies, so a failure leaves outA and outB untouched and the inputs may be
    // the same objects as the outputs.
    QvVector3 ra = ca, rb = cb;
    if (!ClipSegment(ca, cb, rmin, rmax, 2, ra, rb)) return false;
    outA.x = ra.x;
    outA.y = ra.y;
    outB.x = rb.x;
    outB.y = rb.y;
    return true;
}

// Pass outputs distinct from a and b: they go straight to ClipSegment, which reads the inputs
// again on each axis after it has started writing.
bool qvmClipSegmentToBox(const QvVector3& a, const QvVector3& b, const QvVector3& min, const QvVector3& max,
                         QvVector3& outA, QvVector3& outB) {
    return ClipSegment(a, b, min.Ptr(), max.Ptr(), 3, outA, outB);
}

// Two opposite corners suffice because both boxes are axis-aligned. Shared faces are allowed, so a
// box is inside itself.
bool qvmBoxInsideBox(const float inner[6], const float outer[6]) {
    const QvVector3 lo(inner[0], inner[1], inner[2]), hi(inner[3], inner[4], inner[5]);
    return qvmPointInBox6(outer, lo) && qvmPointInBox6(outer, hi);
}

// Closed on both sides, unlike qvmPointInBox, which excludes the max faces.
bool qvmPointInBox6(const float box[6], const QvVector3& p) {
    for (int i = 0; i < 3; ++i)
        if (!(box[i] <= p[i] && p[i] <= box[3 + i])) return false;
    return true;
}

bool qvmPointInCenteredBox(const QvVector3& h, const QvVector3& c, const QvVector3& p) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(p[i] - c[i]) > h[i]) return false;
    return true;
}

// Sums the squared distance from the centre to the nearest point of the box, axis by axis,
// stopping once it exceeds the limit. For a box from 0 to 1 and centre (2,2,0.5) the sum is 1 + 1
// + 0 = 2, so radiusSquared = 2 just touches.
bool qvmBoxSphereOverlap(const float box[6], const QvVector3& centre, float radiusSquared) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float d = 0.0f;
        if (centre[i] < box[i])
            d = box[i] - centre[i];
        else if (centre[i] > box[3 + i])
            d = centre[i] - box[3 + i];
        sum += d * d;
        if (sum > radiusSquared) return false;
    }
    return true;
}

bool qvmCenteredBoxSphereOverlap(const QvVector3& c, const QvVector3& h, const QvVector3& centre,
                                 float radiusSquared) {
    const float box[6] = {c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z};
    return qvmBoxSphereOverlap(box, centre, radiusSquared);
}

// Measures to the infinite line through a and b, not to the segment, and needs two distinct
// points. By Pythagoras, a (0,0,0), b (10,0,0) and centre (3,4,0) give 25 - 900/100 = 16, so
// radius 4 touches. The subtraction is in double because its terms can nearly cancel.
bool qvmSphereTouchesLine(const QvVector3& a, const QvVector3& b, const QvVector3& centre, float radius) {
    const QvVector3 d = b - a, w = centre - a;
    const double dd = d.Dot(d);
    const double wd = d.Dot(w);
    const double dist2 = static_cast<double>(w.Dot(w)) - wd * wd / dd;
    return static_cast<double>(radius) * radius >= dist2;
}

// Strict comparison: boxes that only share a face do not overlap here, whereas qvmObbOverlap
// counts contact.
bool qvmCenteredBoxesOverlap(const QvVector3& hA, const QvVector3& cA, const QvVector3& hB, const QvVector3& cB) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(cA[i] - cB[i]) < hA[i] + hB[i])) return false;
    return true;
}

bool qvmIntersectSegmentCenteredBox(const QvVector3& h, const QvVector3& c, const QvVector3& a,
                                    const QvVector3& b) {
    const float box[6] = {c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z};
    return qvmIntersectSegmentBoxFaces(box, a, b);
}

// Two-sided, unlike the ray test. It finds the point X where the segment meets the triangle's
// plane, then checks that X is on the same side of all three edges.
bool qvmIntersectSegmentTriangle(const QvVector3& a, const QvVector3& b, const QvVector3& P0, const QvVector3& P1,
                                 const QvVector3& P2) {
    const QvVector3 d = b - a;
    const QvVector3 n = (P1 - P0).Cross(P2 - P0);
    const float f = d.Dot(n);
    if (f == 0.0f) return false;
    const float t = (n.Dot(P0) - n.Dot(a)) / f;
    if (t < 0.0f || t > 1.0f) return false;
    const QvVector3 X = a + d * t;
    const QvVector3 A = P0 - X, B = P1 - X, C = P2 - X;
    const QvVector3 c1 = A.Cross(B), c2 = B.Cross(C), c3 = C.Cross(A);
    // The three cross products point the same way when X is inside. On an edge one of them is
    // zero, and zero is accepted, so edges and corners count as hits.
    return !(c2.Dot(c1) < 0.0f || c2.Dot(c3) < 0.0f || c3.Dot(c1) < 0.0f);
}

namespace {

bool TriangleBoxDiagonals(const float box[6], const QvVector3& P0, const QvVector3& P1, const QvVector3& P2) {
    const float x0 = box[0], y0 = box[1], z0 = box[2], x1 = box[3], y1 = box[4], z1 = box[5];
    const QvVector3 diag[4][2] = {{{x0, y0, z0}, {x1, y1, z1}},
                                  {{x0, y0, z1}, {x1, y1, z0}},
                                  {{x1, y0, z0}, {x0, y1, z1}},
                                  {{x0, y1, z0}, {x1, y0, z1}}};
    // Catches a large triangle that slices the box while its edges pass outside. For a unit box at
    // the origin and a wide triangle in the plane z = 0.5, the first diagonal hits at
    // (0.5,0.5,0.5).
    for (const auto& d : diag)
        if (qvmIntersectSegmentTriangle(d[0], d[1], P0, P1, P2)) return true;
    return false;
}

}  // namespace

bool qvmIntersectTriangleBox(const float box[6], const QvVector3& P0, const QvVector3& P1, const QvVector3& P2) {
    // Corners come first because the face tests below cannot see a triangle that lies wholly
    // inside the box.
    if (qvmPointInBox6(box, P0) || qvmPointInBox6(box, P1) || qvmPointInBox6(box, P2)) return true;
    if (qvmIntersectSegmentBoxFaces(box, P0, P1) || qvmIntersectSegmentBoxFaces(box, P0, P2) ||
        qvmIntersectSegmentBoxFaces(box, P1, P2))
        return true;
    return TriangleBoxDiagonals(box, P0, P1, P2);
}

bool qvmIntersectTriangleCenteredBox(const QvVector3& h, const QvVector3& c, const QvVector3& P0,
                                     const QvVector3& P1, const QvVector3& P2) {
    if (qvmPointInCenteredBox(h, c, P0) || qvmPointInCenteredBox(h, c, P1) || qvmPointInCenteredBox(h, c, P2))
        return true;
    if (qvmIntersectSegmentCenteredBox(h, c, P0, P1) || qvmIntersectSegmentCenteredBox(h, c, P0, P2) ||
        qvmIntersectSegmentCenteredBox(h, c, P1, P2))
        return true;
    const float box[6] = {c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z};
    return TriangleBoxDiagonals(box, P0, P1, P2);
}

// Tests each edge of one triangle against the other. An edge parallel to the other triangle's
// plane counts as a miss.
bool qvmTrianglesIntersect(const QvVector3& a0, const QvVector3& a1, const QvVector3& a2, const QvVector3& b0,
                           const QvVector3& b1, const QvVector3& b2) {
    return qvmIntersectSegmentTriangle(a0, a1, b0, b1, b2) || qvmIntersectSegmentTriangle(a1, a2, b0, b1, b2) ||
           qvmIntersectSegmentTriangle(a2, a0, b0, b1, b2) || qvmIntersectSegmentTriangle(b0, b1, a0, a1, a2) ||
           qvmIntersectSegmentTriangle(b1, b2, a0, a1, a2) || qvmIntersectSegmentTriangle(b2, b0, a0, a1, a2);
}

// Separating-axis test over 15 directions: three axes of A, three of B and their nine cross
// products. The boxes overlap unless the centre distance along one direction exceeds both
// projected half sizes. A and B must each hold orthogonal unit axes.
bool qvmObbOverlap(const QvVector3& hA, const QvVector3& cA, const QvVector3 A[3], const QvVector3& hB,
                   const QvVector3& cB, const QvVector3 B[3]) {
    float R[3][3], AbsR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = A[i].Dot(B[j]);
            AbsR[i][j] = std::fabs(R[i][j]);
        }
    const QvVector3 d = cB - cA;
    const float T[3] = {d.Dot(A[0]), d.Dot(A[1]), d.Dot(A[2])};
    for (int i = 0; i < 3; ++i) {
        // B's half size projected onto A's axis i. A unit cube turned 45 degrees about z with half
        // sizes of 1 gives 0.707 + 0.707 = 1.414 along x.
        const float rb = hB[0] * AbsR[i][0] + hB[1] * AbsR[i][1] + hB[2] * AbsR[i][2];
        if (std::fabs(T[i]) > hA[i] + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = hA[0] * AbsR[0][j] + hA[1] * AbsR[1][j] + hA[2] * AbsR[2][j];
        const float t = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
        if (std::fabs(t) > ra + hB[j]) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // The direction is A[i] x B[j], perpendicular to both, so only the other two axes of
            // each box contribute. It is not normalised; both sides of the comparison scale by the
            // same length.
            const float ra = hA[i1] * AbsR[i2][j] + hA[i2] * AbsR[i1][j];
            const float rb = hB[j1] * AbsR[i][j2] + hB[j2] * AbsR[i][j1];
            const float t = T[i2] * R[i1][j] - T[i1] * R[i2][j];
            if (std::fabs(t) > ra + rb) return false;
        }
    }
    return true;
}

bool qvmObbOverlapFromMatrices(const QvVector3& hA, const QvMatrix16& A, const QvVector3& hB, const QvMatrix16& B) {
    QvVector3 axesA[3], axesB[3];
    for (int r = 0; r < 3; ++r) {
        A.GetRow(r, axesA[r]);
        B.GetRow(r, axesB[r]);
        // Normalising drops any scale in the matrix, so hA and hB must already be in world size.
        axesA[r].Normalize();
        axesB[r].Normalize();
    }
    return qvmObbOverlap(hA, A.Translation(), axesA, hB, B.Translation(), axesB);
}

// Solves a x + b y + c z + d = 0 for three planes by eliminating x with p0 and then y with p1.
// There is no pivoting, so p0[0] and b1 must be nonzero and the order of the planes matters. The
// result is 1 for every completed call, not a sign that a unique point exists.
int qvmIntersectThreePlanes(const float* p0, const float* p1, const float* p2, QvVector3* pIntersection) {
    QVM_ASSERT_TEXT(p0 != 0 && p1 != 0 && p2 != 0 && pIntersection != 0,
                    "p0!=0 && p1!=0 && p2!=0 && pIntersection!=0");
    const float b0 = p0[1] / p0[0], c0 = p0[2] / p0[0], d0 = p0[3] / p0[0];
    const float b1 = p1[1] - p1[0] * b0, c1 = p1[2] - p1[0] * c0, d1 = p1[3] - p1[0] * d0;
    const float f = (p2[1] - b0 * p2[0]) / b1;
    const float z = (f * d1 - (p2[3] - d0 * p2[0])) / (p2[2] - c0 * p2[0] - f * c1);
    const float y = -(d1 + c1 * z) / b1;
    const float x = -b0 * y - c0 * z - d0;
    pIntersection->Set(x, y, z);
    return 1;
}

// Lines are a x + b y + c = 0, and p0[0] must be nonzero. For (1,1,-3) and (1,-1,-1), y = (-3 + 1)
// / (-1 - 1) = 1 and x = 3 - 1 = 2.
int qvmIntersectLines2D(const float* p0, const float* p1, float* pIntersection) {
    QVM_ASSERT_TEXT(p0 != 0 && p1 != 0 && pIntersection != 0, "p0!=0 && p1!=0 && pIntersection!=0");
    const float c = p0[2] / p0[0], b = p0[1] / p0[0];
    const float y = (p1[0] * c - p1[2]) / (p1[1] - p1[0] * b);
    pIntersection[0] = -c - b * y;
    pIntersection[1] = y;
    return 1;
}

float qvmPointSegmentDistance2D(const QvVector3& p, const QvVector3& q, const QvVector3& pt, bool toLine) {
    if (!toLine) {
        // A negative dot product means pt lies before p along the segment, so p is the nearest
        // point; the next test does the same for q.
        if ((pt.x - p.x) * (q.x - p.x) + (pt.y - p.y) * (q.y - p.y) < 0.0f)
            return std::sqrt((pt.x - p.x) * (pt.x - p.x) + (pt.y - p.y) * (pt.y - p.y));
        if ((pt.x - q.x) * (p.x - q.x) + (pt.y - q.y) * (p.y - q.y) < 0.0f)
            return std::sqrt((pt.x - q.x) * (pt.x - q.x) + (pt.y - q.y) * (pt.y - q.y));
    }
    // A vertical line has no finite slope, so it is handled before k is computed.
    if (p.x == q.x) return std::fabs(pt.x - p.x);
    const float k = (p.y - q.y) / (p.x - q.x);
    const float c = p.y - k * p.x;
    return std::fabs(k * pt.x - pt.y + c) / std::sqrt(k * k + 1.0f);
}

// Expects a unit quaternion and writes the images of the x, y and z axes as rows: a quarter turn
// about z gives (0,1,0) as the first row. Results are gathered in r before out is written.
void qvmQuaternionToMatrix3(float out[9], const QvVector3& v, float w) {
    const float x = v.x, y = v.y, z = v.z;
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y,
                        2 * x * y - 2 * w * z, 1 - 2 * (x * x + z * z), 2 * y * z + 2 * w * x,
                        2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 9; ++i) out[i] = r[i];
}

// Raises the assertion on every call; the 0 is returned only if the assertion lets execution
// continue.
int qvmNotImplemented() {
    QVM_ASSERT_TEXT(false, "\xC3\xBB\xD3\xD0\xCA\xB5\xCF\xD6\xB5\xC4\xBA\xAF\xCA\xFD");
    return 0;
}

}  // namespace qv_base
