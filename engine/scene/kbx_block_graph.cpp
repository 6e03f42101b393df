#include "kbx_block_graph.h"

#include "kbx_block_doc_graph.h"
#include "kbx_scene_doc.h"
#include "kbxb_scene.h"
#include "qvm_collision.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

bool KbxBlockGraph::HitTile(int32_t column, int32_t row, bool walk, const qv_base::QvVector3& origin,
                            const qv_base::QvVector3& direction, float* t, qv_base::QvVector3* normal) const {
    auto corner = [&](int32_t c, int32_t r) {
        const KbxTerrainVertex& v = m_vecVertices[size_t(r * KBX_VERTS_PER_SIDE + c)];
        return qv_base::QvVector3(v.m_aPos[0], v.m_aPos[1], walk ? v.m_fWalkZ : v.m_aPos[2]);
    };
    const qv_base::QvVector3 c0 = corner(column, row), c1 = corner(column + 1, row);
    const qv_base::QvVector3 c2 = corner(column, row + 1), c3 = corner(column + 1, row + 1);
    const qv_base::QvVector3* triangles[2][3] = {{&c0, &c1, &c2}, {&c1, &c3, &c2}};
    for (auto& tri : triangles) {
        float hit = 0.0f;
        if (!qv_base::qvmIntersectRayTriangle(origin, direction, *tri[0], *tri[1], *tri[2], &hit) || hit < 0.0f)
            continue;
        *t = hit;
        if (normal != nullptr) *normal = (*tri[1] - *tri[0]).Cross(*tri[2] - *tri[0]);
        return true;
    }
    return false;
}

template <class Visit>
void KbxBlockGraph::WalkTiles(const qv_base::QvVector3& a, const qv_base::QvVector3& b, Visit&& visit) const {
    // Tile coordinates of the two ends; the segment clipped to [0, 128] on both axes.
    const double ax = (double(a.x) - GetOriginX()) / KBX_TILE_SIZE, ay = (double(a.y) - GetOriginY()) / KBX_TILE_SIZE;
    const double dx = (double(b.x) - a.x) / KBX_TILE_SIZE, dy = (double(b.y) - a.y) / KBX_TILE_SIZE;
    double t0 = 0.0, t1 = 1.0;
    auto clip = [&](double p, double d) {
        if (d == 0.0) return p >= 0.0 && p <= 128.0;
        double lo = (0.0 - p) / d, hi = (128.0 - p) / d;
        if (lo > hi) std::swap(lo, hi);
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
        return t0 <= t1;
    };
    if (!clip(ax, dx) || !clip(ay, dy)) return;
    const double ex = ax + dx * t0, ey = ay + dy * t0;
    int32_t column = std::clamp(int32_t(std::floor(ex)), 0, 127);
    int32_t row = std::clamp(int32_t(std::floor(ey)), 0, 127);
    const int32_t stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
    const double inf = std::numeric_limits<double>::infinity();
    // Parameter of the next column and row boundary, and the parameter per tile.
    double nextX = dx == 0.0 ? inf : ((dx > 0 ? column + 1 : column) - ax) / dx;
    double nextY = dy == 0.0 ? inf : ((dy > 0 ? row + 1 : row) - ay) / dy;
    const double deltaX = dx == 0.0 ? inf : std::abs(1.0 / dx), deltaY = dy == 0.0 ? inf : std::abs(1.0 / dy);
    // At most every column and row once: a bound that also stops rounding loops.
    for (int32_t steps = 0; steps < 2 * 128 + 2; ++steps) {
        if (!visit(column, row)) return;
        if (nextX <= nextY) {
            if (nextX > t1) return;
            column += stepX;
            nextX += deltaX;
        } else {
            if (nextY > t1) return;
            row += stepY;
            nextY += deltaY;
        }
        if (column < 0 || column > 127 || row < 0 || row > 127) return;
    }
}

float KbxBlockGraph::RayTrack(const qv_base::QvVector3& start, const qv_base::QvVector3& end, uint32_t flags,
                              float* distance) const {
    const qv_base::QvVector3 d = end - start;
    const float length = std::sqrt(d.Dot(d));
    if (!(length > 0.0f) || (flags & (QUERY_TERRAIN | QUERY_WALK)) == 0) return 1.0f;
    const qv_base::QvVector3 direction = d * (1.0f / length);
    const bool walk = (flags & QUERY_TERRAIN) == 0;
    float factor = 1.0f;
    WalkTiles(start, end, [&](int32_t column, int32_t row) {
        float t = 0.0f;
        if (!HitTile(column, row, walk, start, direction, &t)) return true;
        if (t >= length) return false;   // the segment ends before the ground
        if (distance != nullptr) *distance = t;
        factor = 0.0f;
        return false;
    });
    return factor;
}

int32_t KbxBlockGraph::PickRay(const qv_base::QvVector3& origin, const qv_base::QvVector3& direction, float* distance,
                               int32_t* x, int32_t* y, uint32_t flags) const {
    if ((flags & (QUERY_TERRAIN | QUERY_WALK)) == 0) return 0;
    const bool walk = (flags & QUERY_TERRAIN) == 0;
    const qv_base::QvVector3 far = origin + direction * 10000.0f;
    int32_t result = 0;
    WalkTiles(origin, far, [&](int32_t column, int32_t row) {
        float t = 0.0f;
        if (!HitTile(column, row, walk, origin, direction, &t)) return true;
        if (distance != nullptr) *distance = t;
        if (walk) {
            const qv_base::QvVector3 point = origin + direction * t;
            if (x != nullptr) *x = int32_t((point.x - GetOriginX()) / float(KBX_CELL_SIZE));
            if (y != nullptr) *y = int32_t((point.y - GetOriginY()) / float(KBX_CELL_SIZE));
        } else {
            if (x != nullptr) *x = column;
            if (y != nullptr) *y = row;
        }
        result = -1;
        return false;
    });
    return result;
}

bool KbxBlockGraph::GetGroundHeightAndNormal(float x, float y, float* height, qv_base::QvVector3* normal) const {
    const float startZ = *height < 1.0f ? 2040.0f : *height;
    const float fx = (x - GetOriginX()) / float(KBX_TILE_SIZE);
    const float fy = (y - GetOriginY()) / float(KBX_TILE_SIZE);
    if (!(fx > -1.0f && fx < 128.0f) || !(fy > -1.0f && fy < 128.0f)) return false;
    float t = 0.0f;
    qv_base::QvVector3 n;
    if (!HitTile(int32_t(fx), int32_t(fy), false, qv_base::QvVector3(x, y, startZ), qv_base::QvVector3(0, 0, -1), &t,
                 &n))
        return false;
    *height = startZ - t;
    if (normal != nullptr) *normal = n;
    return true;
}
