#include "kbx_block_graph.h"

#include "kbx_block_doc_graph.h"
#include "kbx_scene_doc.h"
#include "kbxb_scene.h"

#include <algorithm>
#include <cmath>

KbxBlockGraph::KbxBlockGraph(KbxSceneEnv* env)
    : m_vecHeights(size_t(KBX_VERTEX_COUNT) * 2), m_vecVertices(KBX_VERTEX_COUNT), m_vecMaps(size_t(KBX_MAP_SIZE) * 3),
      m_pEnv(env) {
    m_objects.SetOwner(this);
}

KbxBlockGraph::~KbxBlockGraph() {
    for (KbxMapCell& cell : m_aMapCells) cell.m_vecObjects.clear();
    m_objects.Clear();
}

KbxBlockDoc* KbxBlockGraph::CreateBlockDoc() { return new KbxBlockDocGraph(this); }

uint8_t KbxBlockGraph::GetObjBlockMapId() { return GetBlockMap() != nullptr ? GetBlockMap()->m_byId : 0; }

KbxObjectLibrary* KbxBlockGraph::GetObjLibrary() { return m_pEnv != nullptr ? &m_pEnv->m_library : nullptr; }

uint32_t KbxBlockGraph::GetShadowColor(float x, float y) {
    const float fx = (x - GetOriginX()) / 10.0f;
    const float fy = (y - GetOriginY()) / 10.0f;
    if (!(fx > -1.0f && fx < float(KBX_MAP_SIDE)) || !(fy > -1.0f && fy < float(KBX_MAP_SIDE))) {
        KbxSceneError("KbxBlockGraph::GetShadowColor: \xB4\xED\xCE\xF3(%.1f, %.1f)\n", x, y);
        return 0;
    }
    return GetMap(0)[int32_t(fy) * KBX_MAP_SIDE + int32_t(fx)];
}

void KbxBlockGraph::VisitMapCellLinks(const std::function<void(KbxObject*)>& visit) {
    for (KbxMapCell& cell : m_aMapCells)
        for (KbxObject* object : cell.m_vecObjects) visit(object);
}

void KbxBlockGraph::DetachObject(KbxObject* object) {
    for (KbxMapCell& cell : m_aMapCells)
        cell.m_vecObjects.erase(std::remove(cell.m_vecObjects.begin(), cell.m_vecObjects.end(), object),
                                cell.m_vecObjects.end());
}

void KbxBlockGraph::Build(bool /*full*/, bool /*edges*/) {
    for (int32_t row = 0; row < KBX_VERTS_PER_SIDE; ++row) {
        for (int32_t column = 0; column < KBX_VERTS_PER_SIDE; ++column) {
            KbxTerrainVertex& v = GetVertex(column, row);
            const uint8_t* pair = GetHeightPair(column, row);
            v.m_aPos[0] = GetOriginX() + float(KBX_TILE_SIZE * column);
            v.m_aPos[1] = GetOriginY() + float(KBX_TILE_SIZE * row);
            v.m_aPos[2] = float(pair[0]) * 8.0f;
            v.m_fWalkZ = float(pair[1]) * 8.0f;
        }
    }
    for (int32_t cy = 0; cy < KBX_MAP_CELLS_PER_BLOCK; ++cy) {
        for (int32_t cx = 0; cx < KBX_MAP_CELLS_PER_BLOCK; ++cx) {
            float minZ = 1e10f;
            float maxZ = -1e10f;
            for (int32_t row = cy * 8; row <= cy * 8 + 8 && row < 128; ++row) {
                for (int32_t column = cx * 8; column <= cx * 8 + 8 && column < 128; ++column) {
                    const float z = GetVertex(column, row).m_aPos[2];
                    minZ = std::min(minZ, z);
                    maxZ = std::max(maxZ, z);
                }
            }
            KbxMapCell& cell = GetMapCell(cx, cy);
            cell.m_fMinZ = std::min(cell.m_fMinZ, minZ);
            cell.m_fMaxZ = std::max(cell.m_fMaxZ, maxZ);
        }
    }
}

bool KbxBlockGraph::SurfaceHeight(float x, float y, bool walk, float* height) const {
    const float fx = (x - GetOriginX()) / float(KBX_TILE_SIZE);
    const float fy = (y - GetOriginY()) / float(KBX_TILE_SIZE);
    // A point off the block misses every triangle; the far edges belong to the last tiles.
    if (!(fx >= 0.0f && fx <= 128.0f) || !(fy >= 0.0f && fy <= 128.0f)) return false;
    const int32_t column = std::min(int32_t(fx), 127);
    const int32_t row = std::min(int32_t(fy), 127);
    auto z = [&](int32_t c, int32_t r) {
        const KbxTerrainVertex& v = m_vecVertices[size_t(r * KBX_VERTS_PER_SIDE + c)];
        return walk ? v.m_fWalkZ : v.m_aPos[2];
    };
    // Local coordinates in the tile; triangles (0, 1, 2) and (1, 3, 2).
    const float u = std::clamp(fx - float(column), 0.0f, 1.0f);
    const float v = std::clamp(fy - float(row), 0.0f, 1.0f);
    const float z0 = z(column, row);
    const float z1 = z(column + 1, row);
    const float z2 = z(column, row + 1);
    const float z3 = z(column + 1, row + 1);
    if (u + v <= 1.0f) *height = z0 + (z1 - z0) * u + (z2 - z0) * v;
    else *height = z3 + (z2 - z3) * (1.0f - u) + (z1 - z3) * (1.0f - v);
    return true;
}

bool KbxBlockGraph::GetGroundHeight(float x, float y, float* height) const { return SurfaceHeight(x, y, false, height); }

bool KbxBlockGraph::GetWalkHeight(float x, float y, float* height) const { return SurfaceHeight(x, y, true, height); }

void KbxBlockGraph::GetTileColor(float x, float y, float color[3]) const {
    const float fx = (x - GetOriginX()) / float(KBX_TILE_SIZE);
    const float fy = (y - GetOriginY()) / float(KBX_TILE_SIZE);
    if (!(fx > -1.0f && fx < 128.0f) || !(fy > -1.0f && fy < 128.0f)) {
        KbxSceneError("KbxBlockGraph::GetTileColor: \xC8\xA1\xD1\xD5\xC9\xAB\xB4\xED\xCE\xF3(%.1f, %.1f)\n", x, y);
        color[0] = color[1] = color[2] = 0.0f;
        return;
    }
    const int32_t column = int32_t(fx);
    const int32_t row = int32_t(fy);
    const float u = fx - float(column);
    const float v = fy - float(row);
    auto channel = [&](int32_t c, int32_t r, int32_t shift) {
        return float((m_vecVertices[size_t(r * KBX_VERTS_PER_SIDE + c)].m_dwColor >> shift) & 0xFF);
    };
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t shift = 16 - 8 * i;
        const float top = channel(column, row, shift) + (channel(column + 1, row, shift) - channel(column, row, shift)) * u;
        const float bottom =
            channel(column, row + 1, shift) + (channel(column + 1, row + 1, shift) - channel(column, row + 1, shift)) * u;
        color[i] = (top + (bottom - top) * v) / 255.0f;
    }
}
