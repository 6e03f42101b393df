/*
 * Keeps one block of the scene's ground, 128 by 128 tiles over 129 by 129 vertices, with the
 * objects filed in its map cells, and answers height, colour and ray queries on it. Tiles reach
 * vertices through four corner pointers, so tiles along a shared edge can point into the
 * neighbouring block, and queries on tiles follow those pointers. Build turns height bytes into
 * positions, smooths normals, stitches the edges, then bounds the cells and lights the vertices,
 * each step using the ones before. Ray queries step through the tiles under a segment with
 * WalkTiles. Code here that changes terrain calls KbxTerrainChanged, and the cached pick heights
 * are checked against KbxTerrainRevision.
 */
#include "kbx_block_graph.h"

#include "kbx_block_doc_graph.h"
#include "kbx_model.h"
#include "kbx_obj_kinds.h"
#include "kbx_scene_doc.h"
#include "kbx_scene_frame.h"
#include "kbx_scene_graph.h"
#include "kbx_terrain_buffers.h"
#include "kbx_weather.h"
#include "kbxb_scene.h"
#include "qvm_bounds.h"
#include "qvm_collision.h"
#include "qvm_frustum.h"
#include "qvm_matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The arrays get their full size before ResetTiles runs, because the tiles store raw pointers into
// m_vecVertices. Resizing that vector later would leave those pointers dangling, in this block and
// in stitched neighbours. Heights take two bytes per vertex, and the three maps lie one after
// another in m_vecMaps.
KbxBlockGraph::KbxBlockGraph(KbxSceneEnv* env)
    : m_vecHeights(size_t(KBX_VERTEX_COUNT) * 2), m_vecVertices(KBX_VERTEX_COUNT), m_vecMaps(size_t(KBX_MAP_SIZE) * 3),
      m_vecTiles(size_t(KBX_TILES_PER_BLOCK) * KBX_TILES_PER_BLOCK), m_pEnv(env) {
    m_objects.SetOwner(this);
    ResetTiles();
}

// Corners are numbered 0 top left, 1 top right, 2 bottom left, 3 bottom right, with rows growing
// in y. Tile (127, 127) gets vertices (127, 127), (128, 127), (127, 128) and (128, 128). This
// drops the sharing of this block's own last tiles, so StitchNeighbours has to follow where
// neighbours exist; tiles of neighbours that point in here are not touched.
void KbxBlockGraph::ResetTiles() {
    for (int32_t row = 0; row < KBX_TILES_PER_BLOCK; ++row) {
        for (int32_t column = 0; column < KBX_TILES_PER_BLOCK; ++column) {
            KbxTile* tile = GetTile(column, row);
            tile->m_apCorner[0] = &GetVertex(column, row);
            tile->m_apCorner[1] = &GetVertex(column + 1, row);
            tile->m_apCorner[2] = &GetVertex(column, row + 1);
            tile->m_apCorner[3] = &GetVertex(column + 1, row + 1);
        }
    }
}

// Null both when the block has no scene and when its scene is of another type, so callers test the
// result before use.
KbxSceneGraph* KbxBlockGraph::GetGraph() const { return dynamic_cast<KbxSceneGraph*>(GetScene()); }

// Offsets count blocks, so (1, 0) is the block to the right. A missing scene, a missing record, a
// block of another type and one without terrain give the same null, which lets the stitching code
// skip that side with a single test.
KbxBlockGraph* KbxBlockGraph::Neighbour(int32_t dx, int32_t dy) const {
    if (GetScene() == nullptr) return nullptr;
    KbxBlockMap* record = GetScene()->GetBlockMap(GetBlockX() + dx, GetBlockY() + dy);
    if (record == nullptr) return nullptr;
    auto* block = dynamic_cast<KbxBlockGraph*>(record->m_pBlock);
    // Only a block whose terrain is in shares its vertices.
    return block != nullptr && block != this && block->m_bTerrainLoaded ? block : nullptr;
}

// An empty block counts as loaded without reading anything, and from then on Neighbour hands it
// out for stitching. With its maps zeroed, GetShadowColor answers 0 across the block.
void KbxBlockGraph::InitEmpty() {
    KbxBlock::InitEmpty();
    KbxTerrainChanged();
    m_bTerrainLoaded = 1;
    m_bDetailLoaded = 1;
    std::fill(m_vecMaps.begin(), m_vecMaps.end(), uint8_t(0));
}

void KbxBlockGraph::OnDetach() {
    // Neighbour tiles may still point at vertices of this block. They must get their own back
    // while GetScene can still find them, or they would be left with dangling pointers once this
    // block is destroyed.
    StitchNeighbours(false);
    m_pTerrainBuffers.reset();
    m_pKeptCellQuads.reset();
}

// The array for the whole block is made on first use and lives until OnDetach, so a reference must
// not be held beyond that. An index out of range is clamped to the first or last cell instead of
// failing.
KbxKeptCellQuads& KbxBlockGraph::GetKeptCellQuads(int32_t cell) {
    if (!m_pKeptCellQuads) m_pKeptCellQuads = std::make_unique<KbxKeptCellQuads[]>(KBX_MAP_CELL_COUNT);
    return m_pKeptCellQuads[std::clamp(cell, 0, KBX_MAP_CELL_COUNT - 1)];
}

// Made on first use and dropped in OnDetach; a call after that starts again with new buffers.
KbxTerrainBuffers& KbxBlockGraph::GetTerrainBuffers() {
    if (!m_pTerrainBuffers) m_pTerrainBuffers = std::make_unique<KbxTerrainBuffers>();
    return *m_pTerrainBuffers;
}

// Tests each cell's box against the frustum, with the height range last set by UpdateCellBounds;
// stale bounds would make cells vanish or stay wrongly.
void KbxBlockGraph::CollectVisibleCells(const qv_base::QvFrustum& frustum, KbxMapCell** head) {
    for (int32_t cy = 0; cy < KBX_MAP_CELLS_PER_BLOCK; ++cy) {
        for (int32_t cx = 0; cx < KBX_MAP_CELLS_PER_BLOCK; ++cx) {
            KbxMapCell& cell = GetMapCell(cx, cy);
            const float x = GetOriginX() + float(KBX_MAP_CELL_SIZE * cx), y = GetOriginY() + float(KBX_MAP_CELL_SIZE * cy);
            const qv_base::QvBox box(qv_base::QvVector3(x, y, cell.m_fMinZ),
                                     qv_base::QvVector3(x + KBX_MAP_CELL_SIZE, y + KBX_MAP_CELL_SIZE, cell.m_fMaxZ));
            if (frustum.IsBoxSeparated(box)) continue;
            // Cells are pushed at the front, so a list begun by another block can be carried on
            // and the cell found last comes first. The link is stored in the cell itself, so a
            // cell can be in one such list at a time, and a new collection overwrites the old
            // links.
            cell.m_pNextVisible = *head;
            *head = &cell;
        }
    }
}

// Gathers the areas that, widened by their group's range, touch this block. The pointers are not
// owned, so the list has to be rebuilt when groups or areas are added or removed.
void KbxBlockGraph::RebuildWeatherAreas() {
    m_vecWeatherAreas.clear();
    if (m_pEnv == nullptr) return;
    const float x0 = GetOriginX(), y0 = GetOriginY();
    const float x1 = x0 + float(KBX_BLOCK_SIZE), y1 = y0 + float(KBX_BLOCK_SIZE);
    for (const auto& group : m_pEnv->m_weather.GetGroups()) {
        const float f = group->m_fRange;
        for (const auto& area : group->m_listAreas) {
            // Touching edges count as overlap: with the block starting at x = 1000 and a range of
            // 50, an area whose right side is at 950 still passes, since 950 + 50 >= 1000.
            if (area->m_fLeft - f <= x1 && area->m_fRight + f >= x0 && area->m_fTop - f <= y1 &&
                area->m_fBottom + f >= y0)
                m_vecWeatherAreas.push_back(area.get());
        }
    }
}

KbxBlockGraph::~KbxBlockGraph() {
    KbxTerrainChanged();
    // The cells hold plain pointers to objects, so they are emptied before m_objects is cleared
    // and none is left naming an object that is gone.
    for (KbxMapCell& cell : m_aMapCells) cell.m_vecObjects.clear();
    m_objects.Clear();
}

KbxBlockDoc* KbxBlockGraph::CreateBlockDoc() { return new KbxBlockDocGraph(this); }

uint8_t KbxBlockGraph::GetObjBlockMapId() { return GetBlockMap() != nullptr ? GetBlockMap()->m_byId : 0; }

KbxObjectLibrary* KbxBlockGraph::GetObjLibrary() { return m_pEnv != nullptr ? &m_pEnv->m_library : nullptr; }

// Looks up one byte of map 0, whose samples lie 10 units apart. A point 25 units right of the
// origin and 10 below it gives fx = 2.5 and fy = 1, so the sample in column 2 of row 1.
uint32_t KbxBlockGraph::GetShadowColor(float x, float y) {
    const float fx = (x - GetOriginX()) / 10.0f;
    const float fy = (y - GetOriginY()) / 10.0f;
    // The conversion to int cuts towards zero, so values between -1 and 0 still land on sample 0,
    // which is why the lower limit is -1. Written as negated ranges, the test also refuses NaN
    // before it can be converted to an index.
    if (!(fx > -1.0f && fx < float(KBX_MAP_SIDE)) || !(fy > -1.0f && fy < float(KBX_MAP_SIDE))) {
        KbxSceneError("KbxBlockGraph::GetShadowColor: \xB4\xED\xCE\xF3(%.1f, %.1f)\n", x, y);
        return 0;
    }
    return GetMap(0)[int32_t(fy) * KBX_MAP_SIDE + int32_t(fx)];
}

// An object filed in several cells is visited once for each of its links. The visitor must not
// file or detach objects, since changing a cell's list would invalidate the loop running over it.
void KbxBlockGraph::VisitMapCellLinks(const std::function<void(KbxObject*)>& visit) {
    for (KbxMapCell& cell : m_aMapCells)
        for (KbxObject* object : cell.m_vecObjects) visit(object);
}

// Searches the lists of all cells, because an object can be filed in more than one. The object
// itself is not deleted, the others keep their order, and the cells' height bounds stay as they
// were until UpdateCellBounds runs.
void KbxBlockGraph::DetachObject(KbxObject* object) {
    for (KbxMapCell& cell : m_aMapCells)
        cell.m_vecObjects.erase(std::remove(cell.m_vecObjects.begin(), cell.m_vecObjects.end(), object),
                                cell.m_vecObjects.end());
}

// Can be run again on a block already in use: positions come afresh from the height bytes, and
// stitching is redone from the start. Without updateBounds or lightVertices the old bounds or
// colours remain, and the caller has to bring them up to date.
void KbxBlockGraph::Build(bool lightVertices, bool updateBounds) {
    KbxTerrainChanged();
    ResetTiles();
    for (int32_t row = 0; row < KBX_VERTS_PER_SIDE; ++row) {
        for (int32_t column = 0; column < KBX_VERTS_PER_SIDE; ++column) {
            KbxTerrainVertex& v = GetVertex(column, row);
            // The first byte of a pair is the height of the visible terrain, the second that of
            // the walk surface.
            const uint8_t* pair = GetHeightPair(column, row);
            v.m_aPos[0] = GetOriginX() + float(KBX_TILE_SIZE * column);
            v.m_aPos[1] = GetOriginY() + float(KBX_TILE_SIZE * row);
            // One byte step is 8 units, so a byte of 100 gives 800 and the highest possible ground
            // is 255 * 8 = 2040.
            v.m_aPos[2] = float(pair[0]) * 8.0f;
            v.m_fWalkZ = float(pair[1]) * 8.0f;
        }
    }
    KbxSceneGraph* graph = GetGraph();
    if (graph != nullptr) {
        // The first row and column meet the blocks before this one, found
        // through the graph; the inner corners lie in this block alone (the
        // graph would find the same tiles, one lookup each, once the terrain
        // is in).
        for (int32_t row = 0; row < KBX_TILES_PER_BLOCK; ++row)
            for (int32_t column = 0; column < KBX_TILES_PER_BLOCK; ++column) {
                if (row > 0 && column > 0 && m_bTerrainLoaded)
                    KbxSmoothTileNormal(GetTile(column - 1, row - 1), GetTile(column, row - 1),
                                        GetTile(column - 1, row), GetTile(column, row));
                else
                    graph->SmoothTileNormal(GetTileX() + column, GetTileY() + row);
            }
    } else {
        // Alone: the normals of the inner vertices from this block's tiles.
        for (int32_t row = 1; row < KBX_TILES_PER_BLOCK; ++row)
            for (int32_t column = 1; column < KBX_TILES_PER_BLOCK; ++column)
                KbxSmoothTileNormal(GetTile(column - 1, row - 1), GetTile(column, row - 1), GetTile(column - 1, row),
                                    GetTile(column, row));
    }
    // Stitching copies whole vertices from the owning block, so the positions must be in place
    // first; otherwise neighbours would receive unset edges from this block.
    StitchNeighbours(true);
    // Bounds read the block's own edge vertices, which by now hold the neighbours' values.
    // Lighting comes last because it needs the final normals.
    if (updateBounds) UpdateAllCellBounds();
    if (lightVertices) LightAllVertices();
}

// Attaching works in both directions: this block's last tiles are pointed at the right, bottom and
// diagonal neighbours, and the left, top and top-left neighbours' last tiles are pointed at this
// block. It therefore does not matter which of two adjoining blocks was loaded first.
void KbxBlockGraph::StitchNeighbours(bool attach) {
    KbxTerrainChanged();
    constexpr int32_t LAST = KBX_TILES_PER_BLOCK - 1;
    if (!attach) {
        // The left, top and top-left neighbours point into this block: give
        // them their own edge vertices back with the values shared so far.
        auto restore = [](KbxTile* tile, int32_t corner, KbxTerrainVertex* own) {
            *own = *tile->m_apCorner[corner];
            // The copy has to come before this line, while the corner still points at the shared
            // vertex. Adjoining tiles restore the same vertex twice, as row 0 corner 3 and row 1
            // corner 1 both do for (128, 1); the second copy brings the same values again.
            tile->m_apCorner[corner] = own;
        };
        if (KbxBlockGraph* left = Neighbour(-1, 0)) {
            for (int32_t row = 0; row < KBX_TILES_PER_BLOCK; ++row) {
                restore(left->GetTile(LAST, row), 1, &left->GetVertex(128, row));
                restore(left->GetTile(LAST, row), 3, &left->GetVertex(128, row + 1));
            }
        }
        if (KbxBlockGraph* top = Neighbour(0, -1)) {
            for (int32_t column = 0; column < KBX_TILES_PER_BLOCK; ++column) {
                restore(top->GetTile(column, LAST), 2, &top->GetVertex(column, 128));
                restore(top->GetTile(column, LAST), 3, &top->GetVertex(column + 1, 128));
            }
        }
        // The top-left neighbour meets this block in a single point, so one corner of its last
        // tile is all there is to restore.
        if (KbxBlockGraph* corner = Neighbour(-1, -1)) restore(corner->GetTile(LAST, LAST), 3, &corner->GetVertex(128, 128));
        return;
    }
    // The block with the higher coordinate owns a shared edge.
    auto share = [](KbxTile* tile, int32_t corner, KbxTerrainVertex* own, KbxTerrainVertex* owner) {
        *own = *owner;
        // The tile now uses the owner's vertex, while the own one keeps a copy for code that reads
        // GetVertex directly, such as UpdateCellBounds. Later changes to the owner do not reach
        // that copy by themselves.
        tile->m_apCorner[corner] = owner;
    };
    // Vertex (128, row) of this block is the same point as (0, row) of the right one. Each tile
    // there shares its two right corners, 1 and 3.
    if (KbxBlockGraph* right = Neighbour(1, 0)) {
        for (int32_t row = 0; row < KBX_TILES_PER_BLOCK; ++row) {
            share(GetTile(LAST, row), 1, &GetVertex(128, row), &right->GetVertex(0, row));
            share(GetTile(LAST, row), 3, &GetVertex(128, row + 1), &right->GetVertex(0, row + 1));
        }
    }
    if (KbxBlockGraph* bottom = Neighbour(0, 1)) {
        for (int32_t column = 0; column < KBX_TILES_PER_BLOCK; ++column) {
            share(GetTile(column, LAST), 2, &GetVertex(column, 128), &bottom->GetVertex(column, 0));
            share(GetTile(column, LAST), 3, &GetVertex(column + 1, 128), &bottom->GetVertex(column + 1, 0));
        }
    }
    // Both loops above have already set corner 3 of tile (127, 127), to the right or the bottom
    // neighbour. The diagonal block has the higher coordinate on both axes, so it comes last and
    // wins.
    if (KbxBlockGraph* diagonal = Neighbour(1, 1))
        share(GetTile(LAST, LAST), 3, &GetVertex(128, 128), &diagonal->GetVertex(0, 0));
    // From here on this block is the owner: the neighbours' far edges take over its vertices,
    // heights included, and their old edge values are overwritten.
    if (KbxBlockGraph* left = Neighbour(-1, 0)) {
        for (int32_t row = 0; row < KBX_TILES_PER_BLOCK; ++row) {
            share(left->GetTile(LAST, row), 1, &left->GetVertex(128, row), &GetVertex(0, row));
            share(left->GetTile(LAST, row), 3, &left->GetVertex(128, row + 1), &GetVertex(0, row + 1));
        }
    }
    if (KbxBlockGraph* top = Neighbour(0, -1)) {
        for (int32_t column = 0; column < KBX_TILES_PER_BLOCK; ++column) {
            share(top->GetTile(column, LAST), 2, &top->GetVertex(column, 128), &GetVertex(column, 0));
            share(top->GetTile(column, LAST), 3, &top->GetVertex(column + 1, 128), &GetVertex(column + 1, 0));
        }
    }
    if (KbxBlockGraph* corner = Neighbour(-1, -1))
        share(corner->GetTile(LAST, LAST), 3, &corner->GetVertex(128, 128), &GetVertex(0, 0));
    // Normals at the border depend on tiles of both blocks, so they are smoothed again once the
    // positions agree. The loops reach one tile beyond the block on each side for the same reason.
    if (KbxSceneGraph* graph = GetGraph()) {
        for (int32_t row = -1; row <= KBX_TILES_PER_BLOCK; ++row) {
            for (int32_t column = -1; column <= KBX_TILES_PER_BLOCK; ++column) {
                // Picks the rows and columns -1, 0, 127 and 128: tile (5, 0) and tile (5, 128) are
                // redone, while (5, 5) is skipped because its surroundings lie wholly inside the
                // block.
                const bool seam = row <= 0 || row >= LAST || column <= 0 || column >= LAST;
                if (seam) graph->SmoothTileNormal(GetTileX() + column, GetTileY() + row);
            }
        }
    }
}

// Colours one vertex twice, once for the terrain and once for the walk surface. With a graph the
// lights come from its search around the point; without one the list passed in is used as it is.
// If no lights result, the colour is 0. Indices run from 0 to 128, and others are ignored.
void KbxBlockGraph::LightVertex(int32_t column, int32_t row, KbxLightEntry* lights) {
    KbxTerrainChanged();
    if (column < 0 || column > 128 || row < 0 || row > 128) return;
    // Through the corner reference of a tile that holds the vertex.
    const int32_t tc = std::min(column, 127), tr = std::min(row, 127);
    // Column 128 has no tile of its own, so it is reached through tile 127: (128, 5) is corner 1
    // of tile (127, 5), and (128, 128) is corner 3 of tile (127, 127). On a stitched edge this
    // lights the neighbour's vertex, the one the tiles really use.
    KbxTerrainVertex* v = GetTile(tc, tr)->m_apCorner[(column > 127 ? 1 : 0) + (row > 127 ? 2 : 0)];
    KbxSceneGraph* graph = GetGraph();
    const qv_base::QvVector3 position(v->m_aPos[0], v->m_aPos[1], v->m_aPos[2]);
    KbxLightEntry* near = graph != nullptr ? graph->GetLightsNear(position, 1000.0f, 0.0f, 1, lights) : lights;
    SetTerrainColor(v, near != nullptr ? KbxApplyLights(v->m_aPos, v->m_aNormal, near) : 0);
    // The walk surface can lie at another height than the terrain, so its lights are looked up
    // again from there. The normal is shared by both.
    const float walk[3] = {v->m_aPos[0], v->m_aPos[1], v->m_fWalkZ};
    near = graph != nullptr ? graph->GetLightsNear(qv_base::QvVector3(walk[0], walk[1], walk[2]), 1000.0f, 0.0f, 5, lights)
                            : lights;
    SetWalkColor(v, near != nullptr ? KbxApplyLights(walk, v->m_aNormal, near) : 0);
}

// Passes no light list, so a block without a graph ends up with colour 0 on every vertex.
void KbxBlockGraph::LightAllVertices() {
    for (int32_t row = 0; row < KBX_VERTS_PER_SIDE; ++row)
        for (int32_t column = 0; column < KBX_VERTS_PER_SIDE; ++column) LightVertex(column, row, nullptr);
}

// Recomputes the height range of the cells touched by x0..x1 and y0..y1, where the ends are one
// past the last index, then that of the whole block. Tile corners are not followed here, so the
// block's own edge copies must be current.
void KbxBlockGraph::UpdateCellBounds(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t c0 = std::max(x0, 0) / 8, r0 = std::max(y0, 0) / 8;
    // A cell is 8 tiles wide. For x0 = 10 and x1 = 20 the columns are 10 / 8 = 1 to 19 / 8 = 2. An
    // end of 129 or more is cut to tile 127, which gives the last cell, 15.
    const int32_t c1 = std::min(x1 < 129 ? x1 - 1 : 127, 127) / 8, r1 = std::min(y1 < 129 ? y1 - 1 : 127, 127) / 8;
    for (int32_t cy = r0; cy <= r1; ++cy) {
        for (int32_t cx = c0; cx <= c1; ++cx) {
            // Starts with the range turned inside out, so the first vertex read sets both ends.
            float minZ = 1e10f;
            float maxZ = -1e10f;
            // A cell's tiles end on the vertex row and column after them, so the
            // last cells take the block's edge vertices (128) too.
            for (int32_t row = cy * 8; row <= cy * 8 + 8; ++row) {
                for (int32_t column = cx * 8; column <= cx * 8 + 8; ++column) {
                    const float z = GetVertex(column, row).m_aPos[2];
                    minZ = std::min(minZ, z);
                    maxZ = std::max(maxZ, z);
                }
            }
            KbxMapCell& cell = GetMapCell(cx, cy);
            for (KbxObject* object : cell.m_vecObjects) {
                auto* placed = dynamic_cast<KbxObjSerial*>(object);
                // Objects other than actors do not stretch the cell. Actors raise its top but
                // never lower its bottom.
                if (placed == nullptr || placed->m_iKind != KBX_KIND_ACTOR) continue;
                // Should GetBoundBox leave hi alone, its -1e10 loses against the terrain's height
                // and the cell keeps its range.
                float lo[3] = {}, hi[3] = {-1e10f, -1e10f, -1e10f};
                placed->GetBoundBox(lo, hi);
                maxZ = std::max(maxZ, hi[2]);
            }
            cell.m_fMinZ = minZ;
            cell.m_fMaxZ = maxZ;
        }
    }
    // Taken over all cells, not just the ones redone, because a cell that has become lower may
    // have been the one that set the block's old maximum.
    m_fMinZ = 1e10f;
    m_fMaxZ = -1e10f;
    for (const KbxMapCell& cell : m_aMapCells) {
        m_fMinZ = std::min(m_fMinZ, cell.m_fMinZ);
        m_fMaxZ = std::max(m_fMaxZ, cell.m_fMaxZ);
    }
    // Marks the cached pick heights as stale. The cells' bounds are part of that cache, and they
    // change here without a call to KbxTerrainChanged.
    m_qwPickRevision = 0;
}

void KbxBlockGraph::HeightRange::Take(float z) {
    // std::min and std::max would silently drop a NaN in this position. Opening the range to
    // infinity instead makes PickWalkEnd return infinity, so such a block is walked whole and no
    // hit is cut off.
    if (std::isnan(z)) {
        m_fLow = -std::numeric_limits<float>::infinity();
        m_fHigh = std::numeric_limits<float>::infinity();
        return;
    }
    m_fLow = std::min(m_fLow, z);
    m_fHigh = std::max(m_fHigh, z);
}

// Recomputes the ranges when the terrain revision differs from the one they were made for.
// Terrain, walk surface and cell boxes are kept apart so that PickRay can join just the ranges its
// flags ask for. The reference shows new values after a later rebuild.
const KbxBlockGraph::PickHeights& KbxBlockGraph::GetPickHeights() const {
    const uint64_t revision = KbxTerrainRevision();
    if (m_qwPickRevision == revision) return m_pickHeights;
    m_qwPickRevision = revision;
    PickHeights heights;
    auto take = [&heights](const KbxTerrainVertex& v) {
        heights.m_terrain.Take(v.m_aPos[2]);
        heights.m_walk.Take(v.m_fWalkZ);
    };
    // The block's own vertices are all taken, even edge copies that tiles no longer use. They can
    // at most widen the range, which costs a longer walk but loses no hit.
    for (const KbxTerrainVertex& v : m_vecVertices) take(v);
    // The last column and row of tiles read their far corners from the
    // neighbours once stitched.
    constexpr int32_t LAST = KBX_TILES_PER_BLOCK - 1;
    for (int32_t i = 0; i < KBX_TILES_PER_BLOCK; ++i) {
        for (const KbxTerrainVertex* v : GetTile(LAST, i)->m_apCorner) take(*v);
        for (const KbxTerrainVertex* v : GetTile(i, LAST)->m_apCorner) take(*v);
    }
    for (const KbxMapCell& cell : m_aMapCells) {
        heights.m_cells.Take(cell.m_fMinZ);
        heights.m_cells.Take(cell.m_fMaxZ);
    }
    m_pickHeights = heights;
    return m_pickHeights;
}

// Writes terrain heights as grey pixels and returns their number, or 0 for a bad rectangle. Four
// zeros ask for the whole block, 129 * 129 = 16641 pixels, and the caller's buffer must hold the
// clipped size.
int32_t KbxBlockGraph::GetHeightImage(uint32_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height) const {
    if (x == 0 && y == 0 && width == 0 && height == 0) width = height = KBX_VERTS_PER_SIDE;
    if (x < 0 || y < 0 || x > 128 || y > 128 || width <= 0 || height <= 0) return 0;
    // A rectangle reaching over the edge is cut, not refused: x = 120 with width 20 leaves 9
    // columns. The cut width is also the line length in the buffer, so callers have to use the
    // clipped size when reading it.
    width = std::min(width, KBX_VERTS_PER_SIDE - x);
    height = std::min(height, KBX_VERTS_PER_SIDE - y);
    for (int32_t row = 0; row < height; ++row) {
        // Lines are stored bottom up: the first row of the block goes to the last line of the
        // image.
        uint32_t* line = pixels + size_t(height - 1 - row) * size_t(width);
        for (int32_t column = 0; column < width; ++column) {
            // The factor 2 steps over height pairs and picks the terrain byte. A byte of 0x40
            // becomes the pixel 0x00404040.
            const uint32_t b = m_vecHeights[size_t((y + row) * KBX_VERTS_PER_SIDE + x + column) * 2];
            line[column] = b << 16 | b << 8 | b;
        }
    }
    return width * height;
}

// Finds the height straight from the tile under the point, without casting a ray. Off the block,
// or for NaN, it returns false and leaves the height untouched.
bool KbxBlockGraph::SurfaceHeight(float x, float y, bool walk, float* height) const {
    const float fx = (x - GetOriginX()) / float(KBX_TILE_SIZE);
    const float fy = (y - GetOriginY()) / float(KBX_TILE_SIZE);
    // A point off the block misses every triangle; the far edges belong to the last tiles.
    if (!(fx >= 0.0f && fx <= 128.0f) || !(fy >= 0.0f && fy <= 128.0f)) return false;
    // A point exactly on the far edge has fx = 128, which would name a tile that does not exist;
    // it goes to tile 127 with u = 1.
    const int32_t column = std::min(int32_t(fx), 127);
    const int32_t row = std::min(int32_t(fy), 127);
    const KbxTile* tile = GetTile(column, row);
    auto z = [&](int32_t corner) {
        const KbxTerrainVertex& v = *tile->m_apCorner[corner];
        return walk ? v.m_fWalkZ : v.m_aPos[2];
    };
    // Local coordinates in the tile; triangles (0, 1, 2) and (1, 3, 2).
    const float u = std::clamp(fx - float(column), 0.0f, 1.0f);
    const float v = std::clamp(fy - float(row), 0.0f, 1.0f);
    const float z0 = z(0), z1 = z(1), z2 = z(2), z3 = z(3);
    // The tile is folded along the line from corner 1 to corner 2, where u + v = 1. With corner
    // heights 0, 8, 16 and 40, the point (0.25, 0.5) gives 0 + 2 + 8 = 10, and (0.75, 0.5) on the
    // other side gives 40 - 6 - 16 = 18. Both formulas give 12 at (0.5, 0.5), so the surface has
    // no step at the fold.
    if (u + v <= 1.0f) *height = z0 + (z1 - z0) * u + (z2 - z0) * v;
    else *height = z3 + (z2 - z3) * (1.0f - u) + (z1 - z3) * (1.0f - v);
    return true;
}

bool KbxBlockGraph::GetGroundHeight(float x, float y, float* height) const { return SurfaceHeight(x, y, false, height); }

bool KbxBlockGraph::GetWalkHeight(float x, float y, float* height) const { return SurfaceHeight(x, y, true, height); }

// Gives the terrain colour as three parts scaled by 1 / 255. Unlike in SurfaceHeight, the far edge
// itself, fx = 128, is refused; a refused point reports an error and gets zeros.
void KbxBlockGraph::GetTileColor(float x, float y, float color[3]) const {
    const float fx = (x - GetOriginX()) / float(KBX_TILE_SIZE);
    const float fy = (y - GetOriginY()) / float(KBX_TILE_SIZE);
    if (!(fx > -1.0f && fx < 128.0f) || !(fy > -1.0f && fy < 128.0f)) {
        KbxSceneError("KbxBlockGraph::GetTileColor: \xC8\xA1\xD1\xD5\xC9\xAB\xB4\xED\xCE\xF3(%.1f, %.1f)\n", x, y);
        color[0] = color[1] = color[2] = 0.0f;
        return;
    }
    ColorAt(fx, fy, false, color);
}

// Same limits and results as GetTileColor, but read from the walk surface's colours.
void KbxBlockGraph::GetWalkTileColor(float x, float y, float color[3]) const {
    const float fx = (x - GetOriginX()) / float(KBX_TILE_SIZE);
    const float fy = (y - GetOriginY()) / float(KBX_TILE_SIZE);
    if (!(fx > -1.0f && fx < 128.0f) || !(fy > -1.0f && fy < 128.0f)) {
        KbxSceneError("KbxBlockGraph::GetTileColor: \xC8\xA1\xD1\xD5\xC9\xAB\xB4\xED\xCE\xF3(%.1f, %.1f)\n", x, y);
        color[0] = color[1] = color[2] = 0.0f;
        return;
    }
    ColorAt(fx, fy, true, color);
}

// Blends the four corner colours across the whole tile and ignores the fold used for heights.
// Callers must have checked the range, since the indices are not tested here.
void KbxBlockGraph::ColorAt(float fx, float fy, bool walk, float color[3]) const {
    const int32_t column = int32_t(fx);
    const int32_t row = int32_t(fy);
    // For fx = -0.5 the cut to int gives column 0 and u = -0.5, so just outside the first column
    // the colour is carried on from that tile's slope.
    const float u = fx - float(column);
    const float v = fy - float(row);
    const KbxTile* tile = GetTile(column, row);
    auto channel = [&](int32_t corner, int32_t shift) {
        const KbxTerrainVertex& vertex = *tile->m_apCorner[corner];
        return float(((walk ? vertex.m_dwWalkColor : vertex.m_dwColor) >> shift) & 0xFF);
    };
    for (int32_t i = 0; i < 3; ++i) {
        // Shifts of 16, 8 and 0 take the colour's three low bytes from the highest down. With 100
        // on the left corners and 200 on the right ones, u = 0.5 gives 150, stored as 150 / 255,
        // about 0.59.
        const int32_t shift = 16 - 8 * i;
        const float top = channel(0, shift) + (channel(1, shift) - channel(0, shift)) * u;
        const float bottom = channel(2, shift) + (channel(3, shift) - channel(2, shift)) * u;
        color[i] = (top + (bottom - top) * v) / 255.0f;
    }
}

// Tests the tile's two triangles, split along the same fold as in SurfaceHeight. The result t
// counts in lengths of direction, so it is a distance when that vector has unit length. Neither t
// nor normal is written on a miss.
bool KbxBlockGraph::HitTile(int32_t column, int32_t row, bool walk, const qv_base::QvVector3& origin,
                            const qv_base::QvVector3& direction, float* t, qv_base::QvVector3* normal) const {
    const KbxTile* tile = GetTile(column, row);
    auto corner = [&](int32_t index) {
        const KbxTerrainVertex& v = *tile->m_apCorner[index];
        return qv_base::QvVector3(v.m_aPos[0], v.m_aPos[1], walk ? v.m_fWalkZ : v.m_aPos[2]);
    };
    const qv_base::QvVector3 c0 = corner(0), c1 = corner(1), c2 = corner(2), c3 = corner(3);
    const qv_base::QvVector3* triangles[2][3] = {{&c0, &c1, &c2}, {&c1, &c3, &c2}};
    for (auto& tri : triangles) {
        float hit = 0.0f;
        // The ray's line can also meet a triangle behind the origin; such hits have a negative t
        // and are dropped.
        if (!qv_base::qvmIntersectRayTriangle(origin, direction, *tri[0], *tri[1], *tri[2], &hit) || hit < 0.0f)
            continue;
        *t = hit;
        // The normal is not scaled to unit length. The corner order makes it point up: on a flat
        // tile both triangles give (0, 0, s * s) for tile side s.
        if (normal != nullptr) *normal = (*tri[1] - *tri[0]).Cross(*tri[2] - *tri[0]);
        return true;
    }
    return false;
}

namespace {

// A tile's stretch of a pick's segment widened against the walk's rounding:
// a unit along the picks' 10,000.
constexpr double PICK_WIDEN = 1e-4;

// The fraction of the segment a..b from which on a pick's walk can meet
// nothing in a block whose ground and cells' boxes lie within bottom..top
// (the walk ends at the first tile entered there): a rising segment leaves
// that range for good above top, a falling one below bottom, and a level
// one outside it never enters it.
//
// The end keeps every answer of the whole walk. It lies past the point
// where the segment is `rise` above top (or below bottom): beyond it no
// terrain triangle or cell box can be met - their tests' rounding stays
// well under a unit in height at these coordinates, even on the steepest
// slopes byte heights make - and on a rising segment every tile left out is
// one its own test above would skip. A tile or cell entered later is
// entered through one of its faces, so the end lies far enough past that
// point that the segment, while still within the range, kept at least twice
// those tests' rounding away from every such face (a segment grazing a row
// of tiles runs close beside squares it enters much later). A steep or
// axis-grazing segment gets an end beyond its reach and is walked whole.
double PickWalkEnd(const qv_base::QvVector3& a, const qv_base::QvVector3& b, float bottom, float top) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A segment without length, or with NaN in it, has no direction to reason about, so the walk
    // is left unbounded.
    if (!(length > 0.0)) return INF;
    // The float tests' rounding across at these coordinates: a few of their steps.
    const double reach = std::max({std::abs(double(a.x)), std::abs(double(a.y)), std::abs(double(a.z)),
                                   std::abs(double(b.x)), std::abs(double(b.y)), std::abs(double(b.z))});
    // The margin grows with the coordinates, as float steps do. At a reach of 8192 it is 0.0078 +
    // 0.00098, about 0.0088, and rise becomes 2 + 64 * 0.0088, about 2.56.
    const double rounding = reach * 0x1p-20 + 0x1p-10;
    const double rise = 2.0 + 64.0 * rounding;
    // The slowest way across a face: the smaller of the segment's sideways parts.
    double across = INF;
    // An axis without movement is left out, since the segment crosses no tile boundary on it. If
    // both are missing the segment is vertical and PICK_WIDEN alone is added.
    if (dx != 0.0) across = std::abs(dx) / length;
    if (dy != 0.0) across = std::min(across, std::abs(dy) / length);
    const double past = PICK_WIDEN + (across < INF ? 2.0 * rounding / across / length : 0.0);
    double leaves = INF;
    // Starting at height 100 and climbing 1000 along the segment, with top = 200 and rise = 2.56,
    // the segment leaves the range at (202.56 - 100) / 1000, about 0.103. A level segment outside
    // the range gets minus infinity, and WalkTiles then stops before its first tile.
    if (dz > 0.0) leaves = (double(top) + rise - a.z) / dz;
    else if (dz < 0.0) leaves = (double(bottom) - rise - a.z) / dz;
    else if (double(a.z) >= double(top) + rise || double(a.z) <= double(bottom) - rise) leaves = -INF;
    const double end = leaves + past;
    // Infinite inputs can cancel out to NaN, which would compare false everywhere; infinity says
    // plainly that nothing may be cut.
    return std::isnan(end) ? INF : end;
}

}  // namespace

// Skips the triangle test when the segment passes clear above the tile, and otherwise leaves the
// answer to HitTile. The values enter and leave are fractions of a..b, as WalkTiles hands them
// out.
bool KbxBlockGraph::HitTileBelow(int32_t column, int32_t row, bool walk, const qv_base::QvVector3& a,
                                 const qv_base::QvVector3& b, double enter, double leave,
                                 const qv_base::QvVector3& direction, float* t) const {
    // The triangles lie within their corners' heights and within the tile's
    // square, which the segment crosses between enter and leave (widened a
    // little against the walk's rounding). A unit above is far beyond the
    // rounding of the triangle test at the world's coordinates, so the test
    // skipped could not have answered a hit.
    const KbxTile* tile = GetTile(column, row);
    float top = -std::numeric_limits<float>::infinity();
    for (const KbxTerrainVertex* v : tile->m_apCorner) top = std::max(top, walk ? v->m_fWalkZ : v->m_aPos[2]);
    const double dz = double(b.z) - double(a.z);
    const double z0 = double(a.z) + dz * (enter - PICK_WIDEN), z1 = double(a.z) + dz * (leave + PICK_WIDEN);
    // Height changes evenly along the segment, so its lowest point over the tile is at one of the
    // two ends. With the highest corner at 80, ends at 90 and 85 are skipped, while 90 and 80.5
    // still get the full test.
    if (std::min(z0, z1) >= double(top) + 1.0) return false;
    return HitTile(column, row, walk, a, direction, t);
}

// Visits the tiles under the segment a..b in the order it crosses them, passing the tile and the
// fractions at which the segment enters and leaves it. The visitor returns false to stop. Tiles
// entered at or after the fraction end are not visited.
template <class Visit>
void KbxBlockGraph::WalkTiles(const qv_base::QvVector3& a, const qv_base::QvVector3& b, double end,
                              Visit&& visit) const {
    // Tile coordinates of the two ends; the segment clipped to [0, 128] on both axes.
    const double ax = (double(a.x) - GetOriginX()) / KBX_TILE_SIZE, ay = (double(a.y) - GetOriginY()) / KBX_TILE_SIZE;
    const double dx = (double(b.x) - a.x) / KBX_TILE_SIZE, dy = (double(b.y) - a.y) / KBX_TILE_SIZE;
    double t0 = 0.0, t1 = 1.0;
    auto clip = [&](double p, double d) {
        // A segment running parallel to an axis has no crossing to compute, and dividing by d
        // would fail; it lies between the two borders for its whole length or not at all.
        if (d == 0.0) return p >= 0.0 && p <= 128.0;
        double lo = (0.0 - p) / d, hi = (128.0 - p) / d;
        if (lo > hi) std::swap(lo, hi);
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
        return t0 <= t1;
    };
    if (!clip(ax, dx) || !clip(ay, dy)) return;
    const double ex = ax + dx * t0, ey = ay + dy * t0;
    // An entry exactly on the far border floors to 128 and rounding may give -1, so the first tile
    // is clamped into the block.
    int32_t column = std::clamp(int32_t(std::floor(ex)), 0, 127);
    int32_t row = std::clamp(int32_t(std::floor(ey)), 0, 127);
    const int32_t stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
    const double inf = std::numeric_limits<double>::infinity();
    // Parameter of the next column and row boundary, and the parameter per tile.
    double nextX = dx == 0.0 ? inf : ((dx > 0 ? column + 1 : column) - ax) / dx;
    double nextY = dy == 0.0 ? inf : ((dy > 0 ? row + 1 : row) - ay) / dy;
    // With ax = 2.5 and dx = 4 the first column boundary, 3, is met at (3 - 2.5) / 4 = 0.125, and
    // the following ones 0.25 apart. An axis without movement gets infinity, so the other axis is
    // always nearer or the walk ends.
    const double deltaX = dx == 0.0 ? inf : std::abs(1.0 / dx), deltaY = dy == 0.0 ? inf : std::abs(1.0 / dy);
    // With the scene's debug path on, each tile's stretch of the segment is recorded.
    KbxSceneGraph* graph = GetGraph();
    const bool record = graph != nullptr && graph->IsDebugPathOn();
    double entry = t0;
    // At most every column and row once: a bound that also stops rounding loops.
    for (int32_t steps = 0; steps < 2 * 128 + 2; ++steps) {
        if (entry >= end) return;
        const double leave = std::min({nextX, nextY, t1});
        // The answer is kept and acted on after the recording, so the tile where a visitor stops
        // also shows up in the debug path.
        const bool more = visit(column, row, entry, leave);
        if (record) {
            const qv_base::QvVector3 d = b - a;
            graph->AddDebugSegment(a + d * float(entry), a + d * float(leave));
        }
        entry = leave;
        if (!more) return;
        // When the segment passes exactly through a grid point the column steps first. The row
        // follows in the next round, after a tile whose stretch has length zero.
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

// Returns 1 if the way from start to end is free and 0 if something blocks it; distance is written
// just in the second case. A segment without length, or flags that name nothing to test, count as
// free.
float KbxBlockGraph::RayTrack(const qv_base::QvVector3& start, const qv_base::QvVector3& end, uint32_t flags,
                              float* distance) const {
    const qv_base::QvVector3 d = end - start;
    const float length = std::sqrt(d.Dot(d));
    if (!(length > 0.0f) || (flags & (QUERY_TERRAIN | QUERY_WALK | QUERY_MODELS)) == 0) return 1.0f;
    const qv_base::QvVector3 direction = d * (1.0f / length);
    // If both surfaces are asked for, the terrain is used and the walk surface is left aside.
    const bool walk = (flags & QUERY_TERRAIN) == 0;
    const bool ground = (flags & (QUERY_TERRAIN | QUERY_WALK)) != 0;
    float factor = 1.0f;
    int32_t lastCell = -1;
    WalkTiles(start, end, std::numeric_limits<double>::infinity(), [&](int32_t column, int32_t row, double, double) {
        // The library models filed in the tile's map cell, each once per pass.
        const int32_t cellIndex = (row / 8) * KBX_MAP_CELLS_PER_BLOCK + column / 8;
        // Tiles are 8 to a cell side, so consecutive tiles often share a cell: tile (20, 9) lies
        // in cell column 2 of row 1. Remembering the last index saves going through the same list
        // for each tile.
        if ((flags & QUERY_MODELS) != 0 && cellIndex != lastCell) {
            lastCell = cellIndex;
            for (KbxObject* candidate : m_aMapCells[cellIndex].m_vecObjects) {
                // MarkVisited keeps an object filed in several cells from being tested more than
                // once. No new pass is started here, so that is up to the caller.
                if (candidate == nullptr || candidate->m_iKind == KBX_KIND_DUMMY || !candidate->MarkVisited()) continue;
                float at = 0.0f;
                // Follows the same convention as this method: 1 or more means the model is not in
                // the way. The first model that blocks ends the walk, before the ground of this
                // tile is looked at.
                if (KbxRayTrackModel(candidate, start, end, flags, &at) >= 1.0f) continue;
                if (distance != nullptr) *distance = at;
                factor = 0.0f;
                return false;
            }
        }
        // Without a ground flag the walk goes on for the sake of the models in later cells.
        if (!ground) return true;
        float t = 0.0f;
        if (!HitTile(column, row, walk, start, direction, &t)) return true;
        if (t >= length) return false;   // the segment ends before the ground
        if (distance != nullptr) *distance = t;
        if (KbxSceneGraph* graph = GetGraph(); graph != nullptr && graph->IsDebugPathOn()) graph->AddDebugValue(t);
        factor = 0.0f;
        return false;
    });
    return factor;
}

namespace {

// Distance from origin of the first point where the segment origin..far
// enters the object's geometry of a pick, or a negative value for a miss.
float PickObject(KbxObject* object, const qv_base::QvVector3& origin, const qv_base::QvVector3& far, uint32_t flags) {
    using qv_base::QvVector3;
    if (object->m_iKind == KBX_KIND_ACTOR) {
        auto* placed = dynamic_cast<KbxObjMatrix*>(object);
        // An actor without a matrix has no box to test against and counts as a miss.
        if (placed == nullptr) return -1.0f;
        auto* model = dynamic_cast<KbxObjModel*>(object);
        const uint16_t modelFlags = model != nullptr ? model->m_wModelFlags : 0;
        // A plant answers its box (0x40) and, like any model, its hit part
        // (0x80): a tree with one stops the camera as a rock does.
        const uint32_t group = (modelFlags & KbxObjModel::FLAG_PLANT) ? 0xC0u : 0x182u;
        // With flags of 0x40 alone, a plant passes (0xC0 & 0x40) and another model does not (0x182
        // & 0x40 is 0). With 0x80 both pass.
        if ((flags & group) == 0) return -1.0f;
        // Without the box test, the hit (0x80) or walkable (0x100) part of a loaded model.
        if ((flags & (KbxBlockGraph::QUERY_MODEL_BOX | 0x40u)) == 0) return KbxPickModelPart(object, origin, far, flags);
        // The matrix is affine: the fraction along the segment is the same in both spaces.
        float enter = 0.0f;
        if (!placed->SegmentEntersBox(origin, far, &enter)) return -1.0f;
        const QvVector3 d = far - origin;
        // The fraction times the segment's length gives a world distance: entering at 0.02 of a
        // 10,000 unit segment means 200.
        return std::sqrt(d.Dot(d)) * enter;
    }
    // Objects that are not actors are picked by a cube of 40 units a side around their position,
    // and just when the flags ask for it.
    if ((flags & KbxBlockGraph::QUERY_OTHER_CUBE) == 0) return -1.0f;
    const QvVector3 at(object->m_fX, object->m_fY, object->m_fZ);
    float enter = 0.0f, exit = 0.0f;
    if (!qv_base::qvmIntersectSegmentBox(origin - at, far - at, QvVector3(-20, -20, -20), QvVector3(20, 20, 20), &enter,
                                         &exit))
        return -1.0f;
    const QvVector3 d = far - origin;
    // A start inside the cube can give a negative entry. It is raised to 0, because the caller
    // would take a negative distance for a miss.
    return std::sqrt(d.Dot(d)) * std::max(enter, 0.0f);
}

}  // namespace

// Returns 1 if an object is nearest, -1 for the ground and 0 for nothing. The direction should
// have unit length: ground hits are counted in its lengths and object hits in world units, and the
// two are compared. On a ground hit x and y are filled even if a nearer object then wins, so read
// them after -1.
int32_t KbxBlockGraph::PickRay(const qv_base::QvVector3& origin, const qv_base::QvVector3& direction, float* distance,
                               int32_t* x, int32_t* y, uint32_t flags, KbxPickNode** list,
                               KbxObject** object) const {
    const bool ground = (flags & (QUERY_TERRAIN | QUERY_WALK)) != 0;
    const bool objects = (flags & QUERY_OBJECTS) != 0;
    if (!ground && !objects) return 0;
    const bool walk = (flags & QUERY_TERRAIN) == 0;
    const qv_base::QvVector3 far = origin + direction * 10000.0f;
    KbxSceneGraph* graph = GetGraph();
    float groundDistance = 1e10f;
    float bestDistance = 1e10f;
    KbxObject* best = nullptr;
    int32_t lastCell = -1;
    // Keeps the nearest hit at the head of the list and puts others right behind it. Hits at 50,
    // 30 and 40 give 30, 40, 50, but a further one at 60 would come second, so just the head is in
    // order. Without a graph there are no nodes, and nothing is listed.
    auto record = [&](KbxObject* hit) {
        if (list == nullptr || graph == nullptr) return;
        KbxPickNode* node = graph->AllocPickNode();
        node->m_pObject = hit;
        if (*list == nullptr || hit == best) {
            node->m_pNext = *list;
            *list = node;
        } else {
            node->m_pNext = (*list)->m_pNext;
            (*list)->m_pNext = node;
        }
    };
    double end = std::numeric_limits<double>::infinity();
    if (m_bBoundedPicks) {
        const PickHeights& heights = GetPickHeights();
        HeightRange range;
        // The range must cover whatever this pick can hit, or the walk would end too early. It
        // starts from the one surface the ground test reads, and the cells' boxes are joined in if
        // objects are wanted.
        if (ground) range = walk ? heights.m_walk : heights.m_terrain;
        if (objects) {
            range.m_fLow = std::min(range.m_fLow, heights.m_cells.m_fLow);
            range.m_fHigh = std::max(range.m_fHigh, heights.m_cells.m_fHigh);
        }
        end = PickWalkEnd(origin, far, range.m_fLow, range.m_fHigh);
    }
    WalkTiles(origin, far, end, [&](int32_t column, int32_t row, double enter, double leave) {
        const int32_t cellIndex = (row / 8) * KBX_MAP_CELLS_PER_BLOCK + column / 8;
        if (objects && cellIndex != lastCell) {
            lastCell = cellIndex;
            const KbxMapCell& cell = m_aMapCells[cellIndex];
            const float cx = GetOriginX() + float(KBX_MAP_CELL_SIZE * (column / 8));
            const float cy = GetOriginY() + float(KBX_MAP_CELL_SIZE * (row / 8));
            // These belong to the cell's box and hide the tile's enter inside this block; the
            // ground test below uses the tile's again.
            float enter = 0.0f, exit = 0.0f;
            // One test of the cell's box spares the tests of its objects. It relies on bounds that
            // include the tops of the actors, so UpdateCellBounds has to run after an actor is
            // filed or moved.
            if (qv_base::qvmIntersectSegmentBox(origin, far, qv_base::QvVector3(cx, cy, cell.m_fMinZ),
                                                qv_base::QvVector3(cx + KBX_MAP_CELL_SIZE, cy + KBX_MAP_CELL_SIZE,
                                                                   cell.m_fMaxZ),
                                                &enter, &exit)) {
                for (KbxObject* candidate : cell.m_vecObjects) {
                    // Dummies stand for objects of other blocks, which their own cells file.
                    if (candidate == nullptr || candidate->m_iKind == KBX_KIND_DUMMY || !candidate->MarkVisited())
                        continue;
                    const float d = PickObject(candidate, origin, far, flags);
                    if (d < 0.0f) continue;
                    // best is set before record is called, since record compares the hit with it
                    // to decide whether the node goes to the head.
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = candidate;
                    }
                    record(candidate);
                }
            }
        }
        float t = 0.0f;
        // An object hit does not end the walk, because a later cell may hold a nearer object. A
        // ground hit does, and cells first entered beyond it are not searched.
        if (!ground || !HitTileBelow(column, row, walk, origin, far, enter, leave, direction, &t)) return true;
        groundDistance = t;
        if (graph != nullptr && graph->IsDebugPathOn()) graph->AddDebugValue(t);
        if (walk) {
            // The walk surface reports the position in units of KBX_CELL_SIZE, worked out from the
            // hit point, while the terrain reports the tile itself.
            const qv_base::QvVector3 point = origin + direction * t;
            if (x != nullptr) *x = int32_t((point.x - GetOriginX()) / float(KBX_CELL_SIZE));
            if (y != nullptr) *y = int32_t((point.y - GetOriginY()) / float(KBX_CELL_SIZE));
        } else {
            if (x != nullptr) *x = column;
            if (y != nullptr) *y = row;
        }
        return false;
    });
    // At equal distances the ground wins, as the object has to be strictly nearer.
    if (best != nullptr && groundDistance > bestDistance) {
        if (distance != nullptr) *distance = bestDistance;
        if (object != nullptr) *object = best;
        return 1;
    }
    if (groundDistance < 1e10f) {
        if (distance != nullptr) *distance = groundDistance;
        return -1;
    }
    return 0;
}

// Drops a vertical ray from a start height and returns where it meets the tile. The height is
// input as well as output, so callers must set it before the call. On a miss it is left unchanged.
bool KbxBlockGraph::HeightAndNormal(float x, float y, bool walk, float* height, qv_base::QvVector3* normal) const {
    // A start below 1 is replaced by 2040, the greatest height Build can produce, so the ray
    // begins at or above the ground. If it then travels 1240 units, the surface is at 800.
    const float startZ = *height < 1.0f ? 2040.0f : *height;
    const float fx = (x - GetOriginX()) / float(KBX_TILE_SIZE);
    const float fy = (y - GetOriginY()) / float(KBX_TILE_SIZE);
    if (!(fx > -1.0f && fx < 128.0f) || !(fy > -1.0f && fy < 128.0f)) return false;
    float t = 0.0f;
    qv_base::QvVector3 n;
    if (!HitTile(int32_t(fx), int32_t(fy), walk, qv_base::QvVector3(x, y, startZ), qv_base::QvVector3(0, 0, -1), &t,
                 &n))
        return false;
    *height = startZ - t;
    // This is the triangle's raw normal from HitTile; callers that need unit length must scale it.
    if (normal != nullptr) *normal = n;
    return true;
}

bool KbxBlockGraph::GetGroundHeightAndNormal(float x, float y, float* height, qv_base::QvVector3* normal) const {
    return HeightAndNormal(x, y, false, height, normal);
}

bool KbxBlockGraph::GetWalkHeightAndNormal(float x, float y, float* height, qv_base::QvVector3* normal) const {
    return HeightAndNormal(x, y, true, height, normal);
}

// Takes the four tiles around a vertex, a top left, b top right, c bottom left and d bottom right,
// and writes the normal into d's first corner. The vertex itself is read as a's last corner, so
// both should name the same point.
void KbxSmoothTileNormal(const KbxTile* a, const KbxTile* b, const KbxTile* c, KbxTile* d) {
    // At the rim of the terrain some of the tiles are missing, and the normal stays as it was.
    if (a == nullptr || b == nullptr || c == nullptr) return;
    const KbxTerrainVertex& s = *a->m_apCorner[3];
    // The ring runs left, top, top right, right, bottom, bottom left. Because tiles are folded
    // from corner 1 to corner 2, six triangles meet at the vertex, and neighbouring entries of the
    // ring, with the last joined to the first, span exactly these.
    const KbxTerrainVertex* around[6] = {a->m_apCorner[2], a->m_apCorner[1], b->m_apCorner[1],
                                         b->m_apCorner[3], c->m_apCorner[3], c->m_apCorner[2]};
    qv_base::QvVector3 e[6];
    for (int32_t k = 0; k < 6; ++k)
        e[k] = qv_base::QvVector3(s.m_aPos[0] - around[k]->m_aPos[0], s.m_aPos[1] - around[k]->m_aPos[1],
                                  s.m_aPos[2] - around[k]->m_aPos[2]);
    qv_base::QvVector3 n(0, 0, 0);
    // Each cross product is as long as twice its triangle's area, so larger triangles weigh more.
    // The ring's order makes all six point up on flat ground, where the result is (0, 0, 1);
    // reversing it would turn the normals over.
    for (int32_t k = 0; k < 6; ++k) n = n + e[k].Cross(e[(k + 1) % 6]);
    n = n * (1.0f / 6.0f);
    const float length = std::sqrt(n.Dot(n));
    if (d == nullptr) return;
    float* out = d->m_apCorner[0]->m_aNormal;
    // If the six products cancel out, or a position is NaN, dividing by the length would spread
    // NaN into the lighting. A fixed unit vector along x is stored instead.
    if (!(length > 0.0f)) {
        out[0] = 1.0f, out[1] = 0.0f, out[2] = 0.0f;
        return;
    }
    out[0] = n.x / length, out[1] = n.y / length, out[2] = n.z / length;
}
