/*
 * Answers height queries from the scene graph and draws boxes through its device; a failed query
 * leaves the caller's z as it was.
 */
#include "present_engine_ground.h"

#include "kbx_scene_graph.h"
#include "qvg_device.h"
#include "qvm_matrix.h"

bool CPresentEngineGround::GetGroundHeight(float x, float y, float* z) const {
    if (z == nullptr) return false;
    // A start height of 0 casts from the top of the world.
    float height = 0.0f;
    if (!m_Scene.GetGroundHeight(x, y, &height, nullptr, nullptr, true)) return false;
    *z = height;
    return true;
}

void CPresentEngineGround::DrawBox(const float centre[3], const float halfExtent[3]) {
    qv_graph::QvgDevice* device = m_Scene.GetDevice();
    if (device == nullptr) return;
    qv_base::QvMatrix16 matrix;
    // Only a translation follows the identity, so the box stays aligned with the world axes.
    matrix.SetIdentity();
    matrix.Translate(centre[0], centre[1], centre[2]);
    device->DrawBox(qv_base::QvVector3(halfExtent[0], halfExtent[1], halfExtent[2]), matrix, nullptr);
}
