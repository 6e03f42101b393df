#pragma once
// QvRunOrbit: the viewer's third-person camera. It circles a target point (the
// character's head) at a distance, turned by a yaw about the vertical axis
// and raised by a pitch; mouse drags and keys turn it, the wheel and keys
// move it closer or farther, always within fixed limits. qvRunScreenRay turns
// a window point into the world ray under it, for picking the ground.
#include "qvm_vertex.h"

namespace qv_base {
class QvCamera;
}

struct QvRunOrbit {
    static constexpr float MIN_PITCH = 0.08f;   // radians above the horizon
    static constexpr float MAX_PITCH = 1.45f;
    static constexpr float MIN_DISTANCE = 120.0f;
    static constexpr float MAX_DISTANCE = 4000.0f;

    qv_base::QvVector3 target{0, 0, 0};
    float yaw = -1.5708f;   // the camera south of the target, looking north
    float pitch = 0.45f;
    float distance = 700.0f;

    // Turns by the angles (radians), the pitch kept within its limits.
    void Turn(float dYaw, float dPitch);
    // Multiplies the distance by factor (below 1 comes closer), within limits.
    void Zoom(float factor);
    qv_base::QvVector3 Eye() const;
    // Points the camera at the target from the eye, with the projection. An
    // eye lower than minEyeZ (the ground under it and a margin) is raised to it.
    void Apply(qv_base::QvCamera& camera, float fovY, float aspect, float zNear, float zFar,
               float minEyeZ = -1e30f) const;
};

// The unit direction of the ray from the camera's eye through window point
// (x, y) of a width x height view (y grows downward), for a camera made by
// QvCamera::LookAt and SetProjection.
qv_base::QvVector3 qvRunScreenRay(const qv_base::QvCamera& camera, float x, float y, float width, float height);
