/*
 * Culls shapes by signed plane distance, positive being outside: the first plane a shape lies
 * wholly beyond returns false, so a shape outside near a frustum corner can still pass.
 */
#include "qvm_view_frustum.h"

#include "qvm_assert.h"
#include "qvm_camera.h"

#include <cstring>

namespace qv_base {

void QvViewFrustum::SetFromCamera(const QvCamera* pCamera) {
    QVM_ASSERT_TEXT(pCamera != nullptr, "pCamera!=NULL");
    // A snapshot: later camera movement needs another call.
    std::memcpy(m_fPlanes, pCamera->GetPlanes(), sizeof m_fPlanes);
}

bool QvViewFrustum::IsPointVisible(const QvVector3& p) const {
    // A NaN distance fails this comparison, so such a point counts as visible, unlike a box.
    for (const float* pl : m_fPlanes)
        if (pl[0] * p.x + pl[1] * p.y + pl[2] * p.z + pl[3] > 0.0f) return false;
    return true;
}

bool QvViewFrustum::IsSphereVisible(const QvVector3& c, float radius) const {
    // Comparing with radius needs unit normals; at radius 2, distance 2 passes and 2.5 is culled.
    for (const float* pl : m_fPlanes)
        if (pl[0] * c.x + pl[1] * c.y + pl[2] * c.z + pl[3] > radius) return false;
    return true;
}

bool QvViewFrustum::IsCubeVisible(const QvVector3& c, float h) const {
    return IsBoxVisible(QvVector3(c.x - h, c.y - h, c.z - h), QvVector3(c.x + h, c.y + h, c.z + h));
}

bool QvViewFrustum::IsBoxVisible(const QvVector3& mn, const QvVector3& mx) const {
    for (const float* pl : m_fPlanes) {
        // Bits of i pick each corner's products: i = 5 takes mx.x, mn.y, mx.z.
        const float ax[2] = {pl[0] * mn.x, pl[0] * mx.x};
        const float by[2] = {pl[1] * mn.y, pl[1] * mx.y};
        const float cz[2] = {pl[2] * mn.z, pl[2] * mx.z};
        bool passed = false;
        // Summed in the point test's order, so a degenerate box answers like a point.
        // A NaN distance is not "<= 0": such a corner counts as outside.
        for (int i = 0; i < 8 && !passed; ++i) passed = ax[i & 1] + by[(i >> 1) & 1] + cz[i >> 2] + pl[3] <= 0.0f;
        if (!passed) return false;
    }
    return true;
}

}  // namespace qv_base
