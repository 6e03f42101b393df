/*
 * Keeps a camera on a sphere around a target and turns window points into view rays. Turn and Zoom
 * change only the stored angles and distance; Apply derives the eye from them and sets up the
 * camera, whose axes and field of view qvRunScreenRay then reads. The z axis points up throughout.
 */
#include "qvrun_orbit.h"

#include "qvm_camera.h"

#include <algorithm>
#include <cmath>

using qv_base::QvVector3;

void QvRunOrbit::Turn(float dYaw, float dPitch) {
    // The yaw is wrapped to about -3.14 to 3.14, so it stays precise however long the camera
    // turns: 3.0 + 0.5 becomes about -2.78.
    yaw = std::remainder(yaw + dYaw, 6.2831853f);
    // The upper limit 1.45 stays below a right angle (1.5708), so the view never lines up with the
    // up vector that Apply passes to LookAt.
    pitch = std::clamp(pitch + dPitch, MIN_PITCH, MAX_PITCH);
}

void QvRunOrbit::Zoom(float factor) {
    // Written as a negated test so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0f)) return;
    distance = std::clamp(distance * factor, MIN_DISTANCE, MAX_DISTANCE);
}

QvVector3 QvRunOrbit::Eye() const {
    // The part of the distance that lies in the ground plane. With the defaults (distance 700,
    // pitch 0.45) it is about 630 and the eye stands about 304 above the target.
    const float flat = distance * std::cos(pitch);
    return {target.x + flat * std::cos(yaw), target.y + flat * std::sin(yaw), target.z + distance * std::sin(pitch)};
}

void QvRunOrbit::Apply(qv_base::QvCamera& camera, float fovY, float aspect, float zNear, float zFar,
                       float minEyeZ) const {
    QvVector3 eye = Eye();
    // Only this local eye is raised; the stored pitch and distance stay, so the camera returns to
    // its orbit once the ground allows it.
    eye.z = std::max(eye.z, minEyeZ);
    camera.LookAt(eye, target, QvVector3(0, 0, 1));
    camera.SetProjection(fovY, aspect, zNear, zFar);
    camera.UpdateFrustum();
}

QvVector3 qvRunScreenRay(const qv_base::QvCamera& camera, float x, float y, float width, float height) {
    const float w = width > 0.0f ? width : 1.0f;
    const float h = height > 0.0f ? height : 1.0f;
    // Maps the window to -1..1 with y turned upward: the top left corner gives (-1, 1) and the
    // centre (0, 0), whose ray is the view direction itself.
    const float ndcX = 2.0f * x / w - 1.0f;
    const float ndcY = 1.0f - 2.0f * y / h;
    const float t = std::tan(camera.GetFovY() * 0.5f);
    const float aspect = camera.GetAspect() > 0.0f ? camera.GetAspect() : w / h;
    QvVector3 direction =
        -camera.GetBack() + camera.GetRight() * (ndcX * t * aspect) + camera.GetUp() * (ndcY * t);
    direction.Normalize();
    return direction;
}
