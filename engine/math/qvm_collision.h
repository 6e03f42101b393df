#pragma once
// Exact geometric tests between points, segments, rays, triangles,
// rectangles, boxes, spheres, planes and 2D lines. No tolerance anywhere:
// which comparisons are strict and which inclusive is part of each test.
// Pure functions. Box records are six floats (min x, y, z, max x, y, z);
// rectangles four (min x, min y, max x, max y).
#include "qvm_vertex.h"

namespace qv_base {

class QvMatrix16;

// Back faces (direction . normal > 0) are rejected; a hit behind the origin
// reports a negative t.
bool qvmIntersectRayTriangle(const QvVector3& origin, const QvVector3& direction, const QvVector3& P0,
                             const QvVector3& P1, const QvVector3& P2, float* t);
bool qvmIntersectSegmentBox(const QvVector3& a, const QvVector3& b, const QvVector3& min, const QvVector3& max,
                            float* tEnter, float* tExit);
bool qvmIntersectSegmentAabb(const QvVector3& a, const QvVector3& b, const QvVector3& min, const QvVector3& max);
bool qvmIntersectSegmentBoxFaces(const float box[6], const QvVector3& a, const QvVector3& b);
bool qvmIntersectBoxSegment(const QvVector3& a, const QvVector3& b, const float box[6]);
bool qvmIntersectSegmentFaceZ(const QvVector3& a, const QvVector3& b, const float face[6]);
bool qvmIntersectSegmentFaceY(const QvVector3& a, const QvVector3& b, const float face[6]);
bool qvmIntersectSegmentFaceX(const QvVector3& a, const QvVector3& b, const float face[6]);
bool qvmClipSegmentToRect(const QvVector3& a, const QvVector3& b, const float rmin[2], const float rmax[2],
                          QvVector3& outA, QvVector3& outB);
bool qvmClipSegmentToBox(const QvVector3& a, const QvVector3& b, const QvVector3& min, const QvVector3& max,
                         QvVector3& outA, QvVector3& outB);
// Half-open: min <= p < max.
bool qvmPointInBox(const QvVector3& p, const QvVector3& min, const QvVector3& max);
bool qvmPointInRect2D(const QvVector3& p, const float rect[4]);
int qvmOrientation2D(const QvVector3& p, const QvVector3& q, const QvVector3& r);
bool qvmSegmentsCross2D(const QvVector3& p, const QvVector3& q, const QvVector3& r, const QvVector3& s);
bool qvmIntersectSegmentRect2D(const QvVector3& a, const QvVector3& b, const float rect[4]);
bool qvmBoxInsideBox(const float inner[6], const float outer[6]);
bool qvmPointInBox6(const float box[6], const QvVector3& p);
bool qvmPointInCenteredBox(const QvVector3& h, const QvVector3& c, const QvVector3& p);
bool qvmBoxSphereOverlap(const float box[6], const QvVector3& centre, float radiusSquared);
bool qvmCenteredBoxSphereOverlap(const QvVector3& c, const QvVector3& h, const QvVector3& centre,
                                 float radiusSquared);
bool qvmSphereTouchesLine(const QvVector3& a, const QvVector3& b, const QvVector3& centre, float radius);
bool qvmCenteredBoxesOverlap(const QvVector3& hA, const QvVector3& cA, const QvVector3& hB, const QvVector3& cB);
bool qvmIntersectSegmentCenteredBox(const QvVector3& h, const QvVector3& c, const QvVector3& a,
                                    const QvVector3& b);
bool qvmIntersectSegmentTriangle(const QvVector3& a, const QvVector3& b, const QvVector3& P0, const QvVector3& P1,
                                 const QvVector3& P2);
bool qvmIntersectTriangleBox(const float box[6], const QvVector3& P0, const QvVector3& P1, const QvVector3& P2);
bool qvmIntersectTriangleCenteredBox(const QvVector3& h, const QvVector3& c, const QvVector3& P0,
                                     const QvVector3& P1, const QvVector3& P2);
bool qvmTrianglesIntersect(const QvVector3& a0, const QvVector3& a1, const QvVector3& a2, const QvVector3& b0,
                           const QvVector3& b1, const QvVector3& b2);
// Separating axes over 15 candidates; touching counts as overlap.
bool qvmObbOverlap(const QvVector3& hA, const QvVector3& cA, const QvVector3 axesA[3], const QvVector3& hB,
                   const QvVector3& cB, const QvVector3 axesB[3]);
bool qvmObbOverlapFromMatrices(const QvVector3& hA, const QvMatrix16& A, const QvVector3& hB, const QvMatrix16& B);
int qvmIntersectThreePlanes(const float* p0, const float* p1, const float* p2, QvVector3* out);
int qvmIntersectLines2D(const float* l0, const float* l1, float* out);
float qvmPointSegmentDistance2D(const QvVector3& p, const QvVector3& q, const QvVector3& pt, bool toLine);
void qvmQuaternionToMatrix3(float out[9], const QvVector3& v, float w);
int qvmNotImplemented();
float qvmAbs(float v);

}  // namespace qv_base
