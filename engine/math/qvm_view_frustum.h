#pragma once
// QvViewFrustum: the six planes of one rendered view copied from a camera
// (left, right, top, bottom, near, far; unit normals pointing out), tested
// against points, spheres, cubes and boxes. Conservative: false means wholly
// outside one plane. A fixed 96-byte value, so culling nodes can pool copies.
#include "qvm_vertex.h"

namespace qv_base {

class QvCamera;

class QvViewFrustum {
public:
    QvViewFrustum() = default;
    // Copies the camera's current planes unchanged; asserts a camera.
    void SetFromCamera(const QvCamera* pCamera);
    QvViewFrustum& CopyTo(QvViewFrustum& out) const {
        out = *this;
        return out;
    }
    bool IsPointVisible(const QvVector3& p) const;
    bool IsSphereVisible(const QvVector3& centre, float radius) const;
    bool IsCubeVisible(const QvVector3& centre, float halfSize) const;
    bool IsBoxVisible(const QvVector3& min, const QvVector3& max) const;

    float m_fPlanes[6][4];
};

static_assert(sizeof(QvViewFrustum) == 96);

}  // namespace qv_base
