/*
 * Prepares the data for casting a creature's silhouette onto the ground. MakeShadowCamera places a
 * camera above and to the side of the creature, BuildShadowReceiver collects the ground triangles
 * around a point or falls back to a flat grid, and ProjectShadowReceiver gives those vertices
 * texture coordinates as seen by the camera. The camera and the receiver must both be filled
 * before the projection. The device pointer is shared state that is only stored and handed out
 * here.
 */
#include "present_shadow.h"

#include "present_actor.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

#include <cmath>

namespace {

IPresentShadowDevice* s_pDevice = nullptr;

constexpr float kPi = 3.14159265358979f;

// out must not overlap a or b, because it is written while they are still being read.
void Multiply(const float a[16], const float b[16], float out[16]) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
    }
}

}  // namespace

void SetPresentShadowDevice(IPresentShadowDevice* device) { s_pDevice = device; }
IPresentShadowDevice* GetPresentShadowDevice() { return s_pDevice; }

void MakeShadowCamera(const float pos[3], float radius, SShadowCamera& out) {
    // For radius 100 the eye sits 500, -500, 1200 from pos and looks at a point 50 above it, 1350
    // away. At that distance the 12.5 degree view reaches about 148 to each side. Near and far do
    // not scale with the radius.
    out.fFovRadians = 12.5f * kPi / 180.0f;
    out.fAspect = 1.0f;
    out.fNear = 10.0f;
    out.fFar = 3000.0f;
    out.eye[0] = pos[0] + 5.0f * radius;
    out.eye[1] = pos[1] - 5.0f * radius;
    out.eye[2] = pos[2] + 12.0f * radius;
    out.target[0] = pos[0];
    out.target[1] = pos[1];
    out.target[2] = pos[2] + radius / 2.0f;
    out.up[0] = 0.0f;
    out.up[1] = 0.0f;
    out.up[2] = 1.0f;

    // The view and projection of the engine's cameras, which the device
    // draws the silhouette with: the texture coordinates must come from
    // exactly those matrices, or the shadow lands mirrored.
    // (QvCamera::LookAt and SetProjection, without making a camera object
    // for every creature of every frame.)
    const qv_base::QvVector3 eye(out.eye[0], out.eye[1], out.eye[2]);
    // Points from the target to the eye. A radius of 0 would make the two coincide and leave no
    // direction.
    qv_base::QvVector3 back = eye - qv_base::QvVector3(out.target[0], out.target[1], out.target[2]);
    back.Normalize();
    qv_base::QvVector3 right = qv_base::QvVector3(out.up[0], out.up[1], out.up[2]).Cross(back);
    right.Normalize();
    const qv_base::QvVector3 up = back.Cross(right);
    qv_base::QvMatrix16 view;
    view.SetIdentity();
    view.SetColumn(0, right);
    view.SetColumn(1, up);
    view.SetColumn(2, back);
    // This translation moves the eye to the origin for row vectors, the convention
    // ProjectShadowReceiver uses as well.
    view.SetRow(3, qv_base::QvVector3(-right.Dot(eye), -up.Dot(eye), -back.Dot(eye)));
    qv_base::QvMatrix16 projection;
    projection.SetIdentity();
    projection.SetPerspective(out.fFovRadians, out.fAspect, out.fNear, out.fFar);
    for (int i = 0; i < 16; ++i) {
        out.view[i] = view.m[i];
        out.projection[i] = projection.m[i];
    }
    Multiply(out.view, out.projection, out.texture);
}

void BuildShadowReceiver(const IPresentGround& ground, const float centre[3], const float half[3],
                         ShadowReceiver& out) {
    int32_t vertices = 0;
    int32_t indices = 0;
    if (ground.GetTrianglesInBox(centre, half, out.afVertex, SHADOW_RECEIVER_CAPACITY, out.awIndex,
                                 SHADOW_RECEIVER_CAPACITY, &vertices, &indices) &&
        vertices > 0 && vertices <= SHADOW_RECEIVER_CAPACITY && indices >= 0 && indices <= SHADOW_RECEIVER_CAPACITY) {
        // An index past the delivered vertices would read outside them when drawn.
        bool valid = indices % 3 == 0;
        // Zero indices pass too, giving a receiver without triangles instead of the flat grid.
        for (int32_t i = 0; i < indices && valid; ++i) valid = out.awIndex[i] < vertices;
        if (valid) {
            out.nVertexCount = vertices;
            out.nIndexCount = indices;
            return;
        }
    }
    const float z = centre[2] + 1.0f;
    const float ys[3] = {centre[1] + half[1], centre[1], centre[1] - half[1]};
    const float xs[3] = {centre[0] - half[0], centre[0], centre[0] + half[0]};
    int32_t n = 0;
    for (float yv : ys) {
        for (float xv : xs) {
            out.afVertex[n * 3 + 0] = xv;
            out.afVertex[n * 3 + 1] = yv;
            out.afVertex[n * 3 + 2] = z;
            ++n;
        }
    }
    // Two triangles for each of the four cells. Vertices run from -x to +x and from +y to -y, so 0
    // is the (-x, +y) corner, 4 the centre and 8 the (+x, -y) corner.
    static constexpr uint16_t kGrid[24] = {0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2, 3, 6, 7, 3, 7, 4, 4, 7, 8, 4, 8, 5};
    for (int32_t i = 0; i < 24; ++i) out.awIndex[i] = kGrid[i];
    out.nVertexCount = 9;
    out.nIndexCount = 24;
}

// out needs room for nVertexCount entries.
int32_t ProjectShadowReceiver(const ShadowReceiver& receiver, const SShadowCamera& camera, SShadowVertex* out) {
    const float* m = camera.texture;
    for (int32_t i = 0; i < receiver.nVertexCount; ++i) {
        const float* p = &receiver.afVertex[i * 3];
        float h[4];
        for (int c = 0; c < 4; ++c) h[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
        const float w = h[3] != 0.0f ? h[3] : 1.0f;
        // Maps -1..1 to 0..1 with v flipped: 0.5 on both axes after the divide gives u 0.75 and v
        // 0.25.
        const float u = h[0] / w * 0.5f + 0.5f;
        const float v = 1.0f - (h[1] / w * 0.5f + 0.5f);
        out[i] = SShadowVertex{p[0], p[1], p[2], u, v, u, v};
    }
    return receiver.nVertexCount;
}
