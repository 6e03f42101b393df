#pragma once
// QvFrustum: a symmetric viewing pyramid as a body (apex, orthonormal frame,
// near and far distances, half extents of the far rectangle), with corner and
// projection queries, quick (face-separation) and exact intersection tests
// against segments, lines, boxes, spheres and other frusta, and the projected
// bounds of bodies on its normalised cross-section. Plain 68-byte value.
//
// Local coordinates of p: x = (p - origin) . row0 (depth), y = ... . row1,
// z = ... . row2. The volume is dNear <= x <= dFar, |y| <= x halfWidth / dFar,
// |z| <= x halfHeight / dFar; points on the surface are inside.
#include "qvm_bounds.h"
#include "qvm_matrix3.h"
#include "qvm_vertex.h"

namespace qv_base {

class QvFrustum {
public:
    QvFrustum() = default;

    // Keeps the angular size of the far rectangle; asserts dFar > dNear.
    void SetFar(float farDistance);
    // Fit the frustum from eye around the body; false (with dNear, dFar and
    // invFar 0) when the eye is inside the body or within one unit of it.
    bool SetEnclosingSphere(const QvSphere& sphere, const QvVector3& eye, float farDistance);
    bool SetEnclosingOrientedBox(const QvOrientedBox& box, const QvVector3& eye, float farDistance);
    bool SetEnclosingBox(const QvBox& box, const QvVector3& eye, float farDistance);
    // Far distance at the body's far extent; false (far = near + 1) when the
    // body lies wholly in front of the near distance.
    bool FitFarToBox(const QvBox& box);
    bool FitFarToOrientedBox(const QvOrientedBox& box);
    bool FitFarToSphere(const QvSphere& sphere);
    bool FitFarToFrustum(const QvFrustum& other);

    QvVector3 ToLocal(const QvVector3& p) const;
    QvVector3 ToLocalDirection(const QvVector3& d) const;
    // This frustum expressed in the frame of `frame` (origin and axes converted).
    QvFrustum InFrameOf(const QvFrustum& frame) const;

    bool IsOutside(const QvVector3& p) const;
    bool Contains(const QvVector3& p) const { return !IsOutside(p); }
    // Outcodes of local points (1 before near, 2 beyond far, 4/8 beyond +y/-y,
    // 16/32 beyond +z/-z); true when all share one outside face (or count is 0).
    bool ClassifyLocalPoints(const QvVector3* local, int count, int* codes) const;

    // Near ring 0-3 then far ring 4-7, each (+w,+h), (-w,+h), (-w,-h), (+w,-h).
    void GetCorners(QvVector3 out[8]) const;
    // Far corner i slid along its edge to the fraction scale[i] of the far distance.
    void GetCornersScaled(const float scale[4], QvVector3 out[8]) const;
    // Index bits: 1 the +h side, 2 the +w side, 4 far.
    void GetCornersIndexed(QvVector3 out[8]) const;
    // Indexed corners and the edge vectors from the apex to far corners 0-3.
    void GetCornersAndEdges(QvVector3 corners[8], QvVector3 edges[4]) const;

    void ProjectOnAxis(const QvVector3& n, float* outMin, float* outMax) const;
    // Minima on the three axes, then the maxima.
    void ProjectOnAxes(const QvVector3 axes[3], float out[6]) const;
    // Extreme vertices chosen from signs, not by projecting all eight.
    void ProjectExtremes(const QvVector3 corners[8], const QvVector3 edges[4], const QvVector3& n, float* outMin,
                         float* outMax) const;
    float DistanceToPlane(const QvPlane& plane) const;
    int ClassifyPlane(const QvPlane& plane, float tolerance) const;
    // Planes relative to the origin (test p - origin): near, far, then the
    // sides through neighbouring far corners (+w+h, -w+h, -w-h, +w-h). All
    // normals are unit length and point out: positive is outside.
    void GetPlanes(QvPlane out[6]) const;

    // Segments and lines.
    bool IntersectsLocalSegment(const QvVector3& a, const QvVector3& b) const;
    bool IntersectsSegment(const QvVector3& a, const QvVector3& b) const;
    // Whether the origin lies inside; the parameter range inside the volume
    // (tMin > tMax when the line misses it).
    bool ClipLocalLine(const QvVector3& origin, const QvVector3& dir, float* tMin, float* tMax) const;
    bool IntersectsLine(const QvVector3& origin, const QvVector3& dir, float* tMin, float* tMax) const;
    // Local corners in ring order.
    bool IntersectsHexahedronEdges(const QvVector3 corners[8], bool withNearRing) const;
    // This frustum's corners in ring order, in the box's frame.
    bool EdgesIntersectBox(const QvVector3 corners[8], const QvBox& box) const;

    // Quick tests: true when one face plane has the whole body outside.
    bool IsLocalBoxSeparated(const QvVector3& centre, const QvVector3& half, const QvMatrix3x3& axes) const;
    bool IsBoxSeparated(const QvBox& box) const;
    bool IsOrientedBoxSeparated(const QvOrientedBox& box) const;
    bool IsSphereSeparated(const QvSphere& sphere) const;
    // other in this frustum's local frame, with its indexed corners and edges.
    bool AreVerticesOutsideFaces(const QvFrustum& other, const QvVector3 corners[8], const QvVector3 edges[4]) const;
    static bool AreVerticesOutsideBox(const QvBox& box, const QvFrustum& frustum, const QvVector3 corners[8],
                                      const QvVector3 edges[4]);
    bool IsFrustumSeparated(const QvFrustum& other) const;

    // Exact tests for convex bodies: true when they share a point (touching a
    // face or an edge from outside does not count).
    bool IntersectsBox(const QvBox& box) const;
    bool IntersectsOrientedBox(const QvOrientedBox& box) const;
    bool IntersectsSphere(const QvSphere& sphere) const;
    bool IntersectsFrustum(const QvFrustum& other) const;

    // Projected bounds: a QvBox of (depth, u, v), u = y dFar / (x halfWidth)
    // and v = z dFar / (x halfHeight), so the side faces lie at u, v = +-1.
    // False when the body lies wholly outside one side face (the bounds may
    // then hold points already; callers discard them).
    bool GetProjectedBounds(const QvOrientedBox& box, QvBox& bounds) const;
    bool GetProjectedBoxBounds(const QvBox& box, QvBox& bounds) const;
    bool GetProjectedFrustumBounds(const QvFrustum& other, QvBox& bounds) const;
    bool GetProjectedSphereBounds(const QvSphere& sphere, QvBox& bounds) const;
    // The part of box inside other; always true.
    bool GetProjectedIntersectionBounds(const QvFrustum& other, const QvOrientedBox& box, QvBox& bounds) const;

    // Building blocks of the projected bounds, in this frustum's local frame.
    // Side-face codes: 1 beyond +y, 2 beyond -y, 4 beyond +z, 8 beyond -z.
    int SideCode(const QvVector3& local) const;
    void AddLocalEdgeBounds(const QvVector3& a, const QvVector3& b, int* codeA, int* codeB, QvBox& bounds) const;
    void AddLocalEdgeCrossings(const QvVector3& a, const QvVector3& b, int codeA, int codeB, QvBox& bounds) const;
    bool AddSideFaceRingEdges(const QvVector3* ring, const int* codes, const QvVector3& point, int code, int face,
                              QvBox& bounds) const;
    // The box counterpart of ClipLocalLine (the frustum itself is not used).
    bool ClipLocalLineToBox(const QvBox& box, const QvVector3& origin, const QvVector3& dir, float* tMin,
                            float* tMax) const;
    // Where each edge ray (in GetCornersScaled order) leaves the box, as a
    // fraction of the far distance, and the face it leaves by (x 2/1, y 8/4, z 32/16).
    void GetEdgeRayExits(const QvOrientedBox& box, float scale[4], int exitFace[4]) const;
    // Clips points[ia]-points[ib] to the side faces; each end reports the face
    // that cut it (0 +y, 1 -y, 2 +z, 3 -z) or -1.
    bool ClipLocalSegmentToSides(const QvVector3* points, int ia, int ib, QvVector3& outA, QvVector3& outB,
                                 int* planeA, int* planeB) const;

    QvVector3 origin;
    QvMatrix3x3 axes;   // row 0 viewing direction, rows 1 and 2 the side axes
    float dNear = 0.0f;
    float dFar = 0.0f;
    float halfWidth;
    float halfHeight;
    float invFar;

private:
    bool EncloseOrientedBox(const QvOrientedBox& box, const QvVector3& eye, float farDistance);
    // Depth range of [lo, hi] on row 0 with the whole cross-section.
    void SetWholeSection(float lo, float hi, QvBox& bounds) const;
    // The corner edge rays selected by codeOr through a body clipped by clip.
    template <class Clip>
    void AddEdgeRays(int codeOr, Clip clip, QvBox& bounds) const;
    bool FitFar(float lo, float hi);
};

static_assert(sizeof(QvFrustum) == 68);

// Indexed corner order to ring order (exchange 2/3 and 6/7), in place.
void qvmCornersIndexedToRing(QvVector3 corners[8]);

}  // namespace qv_base
