/*
 * Answers the presentation's ground questions by forwarding them to one scene graph held by
 * reference; nothing is cached here, so each answer reflects the scene at the time of the call.
 * When a lookup fails, the height query leaves its output untouched, while the colour and triangle
 * queries zero theirs.
 */
#include "present_engine_ground.h"

#include "kbx_scene_graph.h"
#include "kbx_terrain_buffers.h"
#include "qvg_device.h"
#include "qvm_matrix.h"

bool CPresentEngineGround::GetGroundHeight(float x, float y, float* z) const {
    if (z == nullptr) return false;
    // A start height of 0 casts from the top of the world.
    float height = 0.0f;
    // The height lands in a local first, so a failed query cannot overwrite the caller's value.
    if (!m_Scene.GetGroundHeight(x, y, &height, nullptr, nullptr, true)) return false;
    *z = height;
    return true;
}

void CPresentEngineGround::DrawBox(const float centre[3], const float halfExtent[3]) {
    qv_graph::QvgDevice* device = m_Scene.GetDevice();
    if (device == nullptr) return;
    qv_base::QvMatrix16 matrix;
    matrix.SetIdentity();
    matrix.Translate(centre[0], centre[1], centre[2]);
    device->DrawBox(qv_base::QvVector3(halfExtent[0], halfExtent[1], halfExtent[2]), matrix, nullptr);
}

uint64_t CPresentEngineGround::GetTerrainRevision() const { return KbxTerrainRevision(); }

bool CPresentEngineGround::GetTerrainColor(float x, float y, float rgb[3]) const {
    float height = 0.0f;
    int32_t tileX = 0, tileY = 0;
    // No height: no block is loaded there (the colour query would log it).
    if (!m_Scene.GetTerrainHeight(x, y, &height, &tileX, &tileY)) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return false;
    }
    m_Scene.GetTileColor(x, y, rgb);
    return true;
}

bool CPresentEngineGround::GetTrianglesInBox(const float centre[3], const float half[3], float* vertices,
                                             int32_t maxVertices, uint16_t* indices, int32_t maxIndices,
                                             int32_t* vertexCount, int32_t* indexCount) const {
    *vertexCount = maxVertices > 0 ? maxVertices : 0;
    *indexCount = maxIndices > 0 ? maxIndices : 0;
    // The two counts go in as capacities, with negative ones clamped to 0, and come back as the
    // amounts gathered.
    if (!m_Scene.GatherGeometry(centre, half, vertices, vertexCount, indices, indexCount, SHADOW_LIFT)) {
        *vertexCount = *indexCount = 0;
        return false;
    }
    // A gathering that succeeds but finds no vertices still reports false.
    return *vertexCount > 0;
}
