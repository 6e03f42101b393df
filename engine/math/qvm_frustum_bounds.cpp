// Projected bounds of bodies on a QvFrustum's normalised cross-section.
#include "qvm_frustum.h"

#include "qvm_frustum_impl.h"

#include <cmath>
#include <initializer_list>

namespace qv_base {

using namespace qvm_frustum_impl;

namespace {

QvBox Empty() {
    QvBox box;
    box.SetEmpty();
    return box;
}

// Side-face values of a local point, positive inside: +y, -y, +z, -z.
void SideValues(const QvFrustum& f, const QvVector3& p, float v[4]) {
    // The side planes are multiplied through by dFar, so there is no division and x may be zero or
    // negative. The results are not distances; only their signs and ratios are used. With dFar =
    // halfWidth = 10 the point (5, 6, 0) gives v[0] = 50 - 60 = -10, beyond +y, and v[1] = 110.
    v[0] = f.halfWidth * p.x - f.dFar * p.y;
    v[1] = f.halfWidth * p.x + f.dFar * p.y;
    v[2] = f.halfHeight * p.x - f.dFar * p.z;
    v[3] = f.halfHeight * p.x + f.dFar * p.z;
}

// Ring edges of GetCorners: which two ring corners bound each side face.
constexpr int FACE_RING_EDGES[4][2] = {{0, 3}, {1, 2}, {0, 1}, {2, 3}};
// Which oriented-box faces (1 -x, 2 +x, 4 -y, 8 +y, 16 -z, 32 +z) hold each corner.
constexpr int BOX_CORNER_FACES[8] = {21, 22, 26, 25, 37, 38, 42, 41};

// The joining edges i - i+4 of eight ring-ordered local corners through
// AddLocalEdgeBounds, giving every corner's side code and their AND and OR.
void AddJoiningEdges(const QvFrustum& f, const QvVector3 c[8], int codes[8], int* codeAnd, int* codeOr,
                     QvBox& bounds) {
    // These four edges touch each of the eight corners once, so afterwards the corners inside the
    // side faces are already in bounds.
    for (int i = 0; i < 4; ++i) f.AddLocalEdgeBounds(c[i], c[i + 4], &codes[i], &codes[i + 4], bounds);
    *codeAnd = ~0;
    *codeOr = 0;
    // A bit left in codeAnd means one side face has the eight corners, and so the whole convex
    // body, outside. A codeOr of 0 means the body crosses no side face.
    for (int i = 0; i < 8; ++i) {
        *codeAnd &= codes[i];
        *codeOr |= codes[i];
    }
}

// The four edges of ring 0 (corners 0-3) or ring 4 (4-7) through AddLocalEdgeCrossings.
void AddRingCrossings(const QvFrustum& f, const QvVector3 c[8], const int codes[8], int ring, QvBox& bounds) {
    // Only crossings can be new here, because the joining edges already added the corners. The
    // modulo closes the ring: with ring 4 the last edge is 7-4.
    for (int i = 0; i < 4; ++i) {
        const int j = ring + (i + 1) % 4;
        f.AddLocalEdgeCrossings(c[ring + i], c[j], codes[ring + i], codes[j], bounds);
    }
}

}  // namespace

// Bit i belongs to face i of SideValues; the crossing code depends on that when it tests 1 <<
// face. Depth is not limited, so a point before dNear or beyond dFar can still have code 0.
int QvFrustum::SideCode(const QvVector3& p) const {
    float v[4];
    SideValues(*this, p, v);
    return (Neg(v[0]) ? 1 : 0) | (Neg(v[1]) ? 2 : 0) | (Neg(v[2]) ? 4 : 0) | (Neg(v[3]) ? 8 : 0);
}

namespace {

// Adds the crossing of a-b with side face `face` when it lies on the face.
void AddCrossing(const QvFrustum& f, const QvVector3& a, const QvVector3& b, float va, float vb, int face,
                 QvBox& bounds) {
    // A start point on the face needs no crossing, and ends on the same side have none. What
    // remains has va - vb different from zero, so the division is defined.
    if (va == 0.0f || Neg(va) == Neg(vb)) return;
    const float t = va / (va - vb);
    const QvVector3 p = a + (b - a) * t;
    // The side planes run on behind the apex, where a hit belongs to the mirrored pyramid. This
    // also protects the divisions by p.x below.
    if (!(p.x > 0.0f)) return;
    const float k = p.x * f.invFar;
    // The hit must also lie between the two neighbouring faces, whose limit at this depth is k
    // times the far half extent. The coordinate across the face is written as exactly 1 or -1,
    // which keeps rounding out of it.
    if (face < 2) {
        if (std::fabs(p.z) > k * f.halfHeight) return;
        bounds.Grow(QvVector3(p.x, face == 0 ? 1.0f : -1.0f, p.z * f.dFar / (p.x * f.halfHeight)));
    } else {
        if (std::fabs(p.y) > k * f.halfWidth) return;
        bounds.Grow(QvVector3(p.x, p.y * f.dFar / (p.x * f.halfWidth), face == 2 ? 1.0f : -1.0f));
    }
}

}  // namespace

// Handles one edge completely: its crossings with the side faces, its ends when they are inside,
// and the codes the caller needs for the remaining edges. Call it before AddLocalEdgeCrossings,
// which takes those codes as input.
void QvFrustum::AddLocalEdgeBounds(const QvVector3& a, const QvVector3& b, int* codeA, int* codeB,
                                   QvBox& bounds) const {
    float va[4], vb[4];
    SideValues(*this, a, va);
    SideValues(*this, b, vb);
    int ca = 0, cb = 0;
    for (int face = 0; face < 4; ++face) {
        if (Neg(va[face])) ca |= 1 << face;
        if (Neg(vb[face])) cb |= 1 << face;
        AddCrossing(*this, a, b, va[face], vb[face], face, bounds);
    }
    *codeA = ca;
    *codeB = cb;
    for (const QvVector3* p : {&a, &b}) {
        const int code = p == &a ? ca : cb;
        // Code 0 does not exclude the apex itself, where x is 0 and the projection would divide by
        // zero.
        if (code == 0 && p->x > 0.0f)
            bounds.Grow(QvVector3(p->x, p->y * dFar / (p->x * halfWidth), p->z * dFar / (p->x * halfHeight)));
    }
    // The nearest depth also takes ends outside the side faces, so it may come out smaller than
    // the visible part needs. An end at depth 2 beyond +y still lowers min.x to 2, and an end
    // behind the apex lowers it to 0. max.x gets no such widening.
    for (const QvVector3* p : {&a, &b})
        if (p->x < bounds.min.x) bounds.min.x = p->x > 0.0f ? p->x : 0.0f;
}

void QvFrustum::AddLocalEdgeCrossings(const QvVector3& a, const QvVector3& b, int codeA, int codeB,
                                      QvBox& bounds) const {
    // The codes must be those of a and b in this frustum. Equal bits mean both ends are on the
    // same side of that face, so only differing bits can give a crossing. The ends themselves are
    // not added.
    const int differ = codeA ^ codeB;
    if (differ == 0) return;
    float va[4], vb[4];
    SideValues(*this, a, va);
    SideValues(*this, b, vb);
    for (int face = 0; face < 4; ++face)
        if (differ & (1 << face)) AddCrossing(*this, a, b, va[face], vb[face], face, bounds);
}

bool QvFrustum::AddSideFaceRingEdges(const QvVector3* ring, const int* codes, const QvVector3& point, int code,
                                     int face, QvBox& bounds) const {
    // ClipLocalSegmentToSides reports -1 for an end it did not cut. Such an end lies on no side
    // face and has nothing to join to the ring.
    if (face < 0 || face > 3) return false;
    // The point lies on this side face of the clipping frustum, so it is joined to the two far
    // corners that bound the face. For face 0 these are ring corners 0 and 3.
    for (int k : FACE_RING_EDGES[face]) AddLocalEdgeCrossings(ring[k], point, codes[k], code, bounds);
    return true;
}

// Intersects the infinite line with the six face planes and keeps the smallest and largest
// parameter whose hit lies on the face's rectangle. A miss leaves tMin at BIG and tMax at -BIG, so
// tMin > tMax. From (-5, 0, 0) along (1, 0, 0) the box -1..1 gives -4 / -1 = 4 and -6 / -1 = 6.
bool QvFrustum::ClipLocalLineToBox(const QvBox& box, const QvVector3& o, const QvVector3& dir, float* tMin,
                                   float* tMax) const {
    *tMin = BIG;
    *tMax = -BIG;
    const QvVector3 e = o + dir;
    for (int f = 0; f < 6; ++f) {
        const int axis = f % 3;
        const float plane = f < 3 ? box.min[axis] : box.max[axis];
        const float va = o[axis] - plane;
        const float vb = e[axis] - plane;
        // A line parallel to the plane has no single hit, and the division below would be by zero.
        if (va == vb) continue;
        const float t = va / (va - vb);
        const QvVector3 p = o + dir * t;
        const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        // Only the other two axes are tested, as the hit is on the plane of the first by
        // construction and rounding could otherwise reject it.
        if (p[a1] < box.min[a1] || p[a1] > box.max[a1] || p[a2] < box.min[a2] || p[a2] > box.max[a2]) continue;
        if (t < *tMin) *tMin = t;
        if (t > *tMax) *tMax = t;
    }
    return box.Contains(o);
}

// For each axis the ray can leave only by the face it is heading for, and the smallest of the
// three parameters is the real exit. The directions reach the far corners, so the parameter is
// already a fraction of dFar: from x = 0 to a face at 6 with dFar 10 it is 0.6.
void QvFrustum::GetEdgeRayExits(const QvOrientedBox& box, float scale[4], int exitFace[4]) const {
    const QvVector3 o = InFrame(box.axes, origin - box.centre);
    const float lateral[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    // Keeps the cut far ring one unit beyond the near ring, also when the box ends before it or
    // lies behind the apex. With near 1 and far 10 the least scale is 0.2.
    const float least = (dNear + 1.0f) * invFar;
    for (int i = 0; i < 4; ++i) {
        const QvVector3 world =
            axes[0] * dFar + axes[1] * (lateral[i][0] * halfWidth) + axes[2] * (lateral[i][1] * halfHeight);
        const QvVector3 d = InFrame(box.axes, world);
        float best = BIG;
        int face = 0;
        for (int j = 0; j < 3; ++j) {
            const bool plus = !Neg(d[j]);
            if (d[j] == 0.0f) continue;   // never leaves through this pair of faces
            const float s = ((plus ? box.half[j] : -box.half[j]) - o[j]) / d[j];
            if (s < best) {
                best = s;
                // The same bits as in BOX_CORNER_FACES, so exit faces and corner masks can be
                // combined with AND.
                face = plus ? (2 << (2 * j)) : (1 << (2 * j));
            }
        }
        scale[i] = best > least ? best : least;
        exitFace[i] = face;
    }
}

// Collects the crossings that lie on the pyramid's surface, then moves an outside first end to the
// earliest and an outside second end to the latest. For (5, -8, 0) to (5, 8, 0) with |y| <= x
// these are t = 0.1875 (y = -5, face 1) and t = 0.8125 (y = 5, face 0). On false the outputs are
// not written.
bool QvFrustum::ClipLocalSegmentToSides(const QvVector3* points, int ia, int ib, QvVector3& outA, QvVector3& outB,
                                        int* planeA, int* planeB) const {
    const QvVector3& a = points[ia];
    const QvVector3& b = points[ib];
    float va[4], vb[4];
    SideValues(*this, a, va);
    SideValues(*this, b, vb);
    const bool aOut = Neg(va[0]) || Neg(va[1]) || Neg(va[2]) || Neg(va[3]);
    const bool bOut = Neg(vb[0]) || Neg(vb[1]) || Neg(vb[2]) || Neg(vb[3]);
    float tLo = BIG, tHi = -BIG;
    int faceLo = -1, faceHi = -1;
    for (int face = 0; face < 4; ++face) {
        if (Neg(va[face]) == Neg(vb[face]) || va[face] == vb[face]) continue;
        const float t = va[face] / (va[face] - vb[face]);
        const QvVector3 p = a + (b - a) * t;
        if (p.x < 0.0f) continue;
        const float k = p.x * invFar;
        if (face < 2 ? std::fabs(p.z) > k * halfHeight : std::fabs(p.y) > k * halfWidth) continue;
        if (t < tLo) {
            tLo = t;
            faceLo = face;
        }
        if (t > tHi) {
            tHi = t;
            faceHi = face;
        }
    }
    // An end outside without any crossing on the surface means the segment passes the pyramid by.
    if ((aOut || bOut) && faceLo < 0) return false;
    outA = a;
    outB = b;
    *planeA = *planeB = -1;
    if (aOut) {
        outA = a + (b - a) * tLo;
        *planeA = faceLo;
    }
    if (bOut) {
        outB = a + (b - a) * tHi;
        *planeB = faceHi;
    }
    return true;
}

void QvFrustum::SetWholeSection(float lo, float hi, QvBox& bounds) const {
    // lo and hi are projections of world points, so the origin's own projection is taken off to
    // get depths. They are not clamped: a body reaching behind the apex gives a negative min.x.
    const float c = axes[0].Dot(origin);
    bounds.min.Set(lo - c, -1.0f, -1.0f);
    bounds.max.Set(hi - c, 1.0f, 1.0f);
}

// A corner edge can pass through a convex body's interior only if the body reaches beyond both
// side faces that meet there. Each needs entry holds that pair of bits, so a codeOr with one bit
// can be left at once.
template <class Clip>
void QvFrustum::AddEdgeRays(int codeOr, Clip clip, QvBox& bounds) const {
    if (codeOr == 1 || codeOr == 2 || codeOr == 4 || codeOr == 8) return;
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    const int needs[4] = {2 | 8, 2 | 4, 1 | 8, 1 | 4};
    for (int i = 0; i < 4; ++i) {
        if ((codeOr & needs[i]) != needs[i]) continue;
        const float u = corners[i][0], v = corners[i][1];
        // The direction has depth dFar, so clip must return parameters along this unscaled vector
        // for sMin * dFar to be a depth.
        const QvVector3 dir = axes[0] * dFar + axes[1] * (u * halfWidth) + axes[2] * (v * halfHeight);
        float sMin, sMax;
        clip(dir, &sMin, &sMax);
        // Rejects a miss, which comes back with sMin > sMax, and a range that begins behind the
        // apex.
        if (0.0f <= sMin && sMin <= sMax) {
            bounds.Grow(QvVector3(sMin * dFar, u, v));
            bounds.Grow(QvVector3(sMax * dFar, u, v));
        }
    }
}

bool QvFrustum::GetProjectedBounds(const QvOrientedBox& box, QvBox& bounds) const {
    const QvVector3 eye = InFrame(box.axes, origin - box.centre);
    // With the apex inside the box the box surrounds the view, so no silhouette exists and only
    // the depth range is of use.
    if (std::fabs(eye.x) <= box.half.x && std::fabs(eye.y) <= box.half.y && std::fabs(eye.z) <= box.half.z) {
        float lo, hi;
        box.ProjectOnAxis(axes[0], &lo, &hi);
        SetWholeSection(lo, hi, bounds);
        return true;
    }
    bounds = Empty();
    // The box's axes expressed in the viewing frame, so that its corners come out as local points.
    const QvMatrix3x3 local(InFrame(axes, box.axes[0]), InFrame(axes, box.axes[1]), InFrame(axes, box.axes[2]));
    QvVector3 c[8];
    QvOrientedBox::GetCorners(ToLocal(box.centre), box.half, local, c);
    int codes[8], codeAnd, codeOr;
    AddJoiningEdges(*this, c, codes, &codeAnd, &codeOr, bounds);
    if (codeAnd != 0) return false;
    // With the eight corners inside, the bounds of their projections are exact and no edge can
    // cross a side face.
    if (codeOr == 0) return true;
    AddRingCrossings(*this, c, codes, 0, bounds);
    AddRingCrossings(*this, c, codes, 4, bounds);
    const QvBox inBox(-box.half, box.half);
    AddEdgeRays(
        codeOr,
        [&](const QvVector3& dir, float* sMin, float* sMax) {
            ClipLocalLineToBox(inBox, eye, InFrame(box.axes, dir), sMin, sMax);
        },
        bounds);
    return true;
}

bool QvFrustum::GetProjectedBoxBounds(const QvBox& box, QvBox& bounds) const {
    QvOrientedBox obox;
    obox.SetFromBox(box, QvVector3(0, 0, 0), QvMatrix3x3::Identity());
    return GetProjectedBounds(obox, bounds);
}

bool QvFrustum::GetProjectedFrustumBounds(const QvFrustum& other, QvBox& bounds) const {
    if (other.Contains(origin)) {
        float lo, hi;
        other.ProjectOnAxis(axes[0], &lo, &hi);
        SetWholeSection(lo, hi, bounds);
        return true;
    }
    bounds = Empty();
    QvVector3 c[8];
    other.InFrameOf(*this).GetCorners(c);
    int codes[8], codeAnd, codeOr;
    AddJoiningEdges(*this, c, codes, &codeAnd, &codeOr, bounds);
    if (codeAnd != 0) return false;
    if (codeOr == 0) return true;
    // With dNear 0 the near ring shrinks to the apex of other and has no edges to cross.
    if (other.dNear > 0.0f) AddRingCrossings(*this, c, codes, 0, bounds);
    AddRingCrossings(*this, c, codes, 4, bounds);
    const QvVector3 eye = other.ToLocal(origin);
    AddEdgeRays(
        codeOr,
        [&](const QvVector3& dir, float* sMin, float* sMax) {
            other.ClipLocalLine(eye, other.ToLocalDirection(dir), sMin, sMax);
        },
        bounds);
    return true;
}

// Works without square roots: sy is the distance beyond the nearer y face times the length of
// (halfWidth, dFar), so both sides are compared squared. The test sy > 0 is needed because
// squaring would lose the sign of a centre well inside. Unless refused, the result is the whole
// section from 0 to dFar, however small the sphere.
bool QvFrustum::GetProjectedSphereBounds(const QvSphere& sphere, QvBox& bounds) const {
    bounds = Empty();
    const QvVector3 l = ToLocal(sphere.centre);
    const float r2 = sphere.radius * sphere.radius;
    const float sy = dFar * std::fabs(l.y) - halfWidth * l.x;
    if (sy > 0.0f && sy * sy > (halfWidth * halfWidth + dFar * dFar) * r2) return false;
    const float sz = dFar * std::fabs(l.z) - halfHeight * l.x;
    if (sz > 0.0f && sz * sz > (halfHeight * halfHeight + dFar * dFar) * r2) return false;
    bounds.min.Set(0.0f, -1.0f, -1.0f);
    bounds.max.Set(dFar, 1.0f, 1.0f);
    return true;
}

bool QvFrustum::GetProjectedIntersectionBounds(const QvFrustum& other, const QvOrientedBox& box,
                                               QvBox& bounds) const {
    if (other.Contains(origin)) {
        float blo, bhi, olo, ohi;
        box.ProjectOnAxis(axes[0], &blo, &bhi);
        other.ProjectOnAxis(axes[0], &olo, &ohi);
        SetWholeSection(blo > olo ? blo : olo, bhi < ohi ? bhi : ohi, bounds);
        return true;
    }
    bounds = Empty();
    float scale[4];
    int exitFace[4];
    // The far ring of other is replaced by the points where its edge rays leave the box, which
    // makes a shorter pyramid in place of the intersection. Where the box surface bulges past that
    // ring, the block further down adds it.
    other.GetEdgeRayExits(box, scale, exitFace);
    QvVector3 c[8];
    other.InFrameOf(*this).GetCornersScaled(scale, c);
    int codes[8], codeAnd, codeOr;
    AddJoiningEdges(*this, c, codes, &codeAnd, &codeOr, bounds);
    const int farAnd = codes[4] & codes[5] & codes[6] & codes[7];
    bool surface = true;
    if (codeOr != 0) {
        if (codeAnd == 0 && other.dNear > 0.0f) AddRingCrossings(*this, c, codes, 0, bounds);
        if (farAnd == 0)
            AddRingCrossings(*this, c, codes, 4, bounds);
        else
            surface = (codeAnd & farAnd) != 0;
    }
    // If the four rays leave by one face, the cut ring lies flat in that face and closes the
    // piece. Otherwise box edges or corners can stand out beyond the ring and have to be added.
    const bool sameExit = exitFace[0] == exitFace[1] && exitFace[1] == exitFace[2] && exitFace[2] == exitFace[3];
    if (surface && !sameExit) {
        // The box surface where other's rays end.
        const int exits = exitFace[0] | exitFace[1] | exitFace[2] | exitFace[3];
        QvVector3 world[8], inOther[8];
        box.GetCorners(world);
        int boxCodes[8];
        for (int i = 0; i < 8; ++i) {
            inOther[i] = other.ToLocal(world[i]);
            const bool onExit = (BOX_CORNER_FACES[i] & exits) != 0;
            // Code 15 marks corners that are on no exit face or not in front of other's apex. Two
            // of them always fail the test below, and an edge with one of them passes only if its
            // other end has code 0.
            boxCodes[i] = !onExit || inOther[i].x <= 0.0f ? 15 : other.SideCode(inOther[i]);
        }
        const int edges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {1, 2},
                                  {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
        const int* farCodes = codes + 4;
        for (const auto& e : edges) {
            if (boxCodes[e[0]] & boxCodes[e[1]]) continue;
            QvVector3 a, b;
            int planeA, planeB;
            if (!other.ClipLocalSegmentToSides(inOther, e[0], e[1], a, b, &planeA, &planeB)) continue;
            // Back from other's frame into the viewing frame.
            const QvVector3 wa = other.origin + other.axes[0] * a.x + other.axes[1] * a.y + other.axes[2] * a.z;
            const QvVector3 wb = other.origin + other.axes[0] * b.x + other.axes[1] * b.y + other.axes[2] * b.z;
            const QvVector3 la = ToLocal(wa), lb = ToLocal(wb);
            int codeA, codeB;
            AddLocalEdgeBounds(la, lb, &codeA, &codeB, bounds);
            // The cut ends are joined to the far ring along the side faces of other that cut them,
            // which adds the outline between box edge and ring.
            AddSideFaceRingEdges(c + 4, farCodes, la, codeA, planeA, bounds);
            AddSideFaceRingEdges(c + 4, farCodes, lb, codeB, planeB, bounds);
            // The box surface may cross side faces that the shortened pyramid did not reach, and
            // AddEdgeRays must know of them.
            codeOr |= codeA | codeB;
        }
    }
    const QvVector3 eyeInOther = other.ToLocal(origin);
    const QvVector3 eyeInBox = InFrame(box.axes, origin - box.centre);
    const QvBox inBox(-box.half, box.half);
    AddEdgeRays(
        codeOr,
        [&](const QvVector3& dir, float* sMin, float* sMax) {
            float a, b;
            other.ClipLocalLine(eyeInOther, other.ToLocalDirection(dir), &a, &b);
            *sMin = BIG;
            *sMax = -BIG;
            if (!(0.0f <= a && a <= b)) return;
            float cc, dd;
            ClipLocalLineToBox(inBox, eyeInBox, InFrame(box.axes, dir), &cc, &dd);
            // The box only decides whether the ray counts; the range kept is the one inside other.
            // With 0.2..0.9 in other and 0.3..0.6 in the box, 0.2 and 0.9 are added, so the bounds
            // can be too large but not too small here.
            if (cc <= dd && dd > a && cc < b) {
                *sMin = a;
                *sMax = b;
            }
        },
        bounds);
    return true;
}

}  // namespace qv_base
