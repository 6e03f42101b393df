#pragma once
// KbxBlockGraph: a loaded block of a renderable scene. Beside the walk cells
// of KbxBlock it keeps the terrain of its square as 129 x 129 vertices over
// 128 x 128 tiles of 40 units (height pairs, terrain and walk-surface colours,
// eight layer alphas per vertex), three 512 x 512 maps (the first is the
// shadow map), eight ground-texture layers, the object manager and the 16 x 16
// map cells of 320 units that file the block's objects. The block files fill
// it; Build derives vertex positions, smoothed normals, cell bounds and vertex
// lighting and joins the edges to loaded neighbours: a tile reads its four
// corners through references, which along the right and bottom edges point
// into the neighbour's vertices, so both blocks see the same heights and
// colours on a seam. Ground heights, colours and shadows are answered here;
// drawing is the scene graph's. Main thread only.
#include "kbx_block_obj_mgr.h"
#include "kbxb_block.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

struct KbxGroundTexture;
class KbxTerrainBuffers;
struct KbxKeptCellQuads;
struct KbxSceneEnv;
struct KbxLightEntry;
struct KbxWeatherArea;
namespace qv_base {
class QvFrustum;
}
class KbxSceneGraph;

constexpr int32_t KBX_VERTS_PER_SIDE = 129;
constexpr int32_t KBX_VERTEX_COUNT = KBX_VERTS_PER_SIDE * KBX_VERTS_PER_SIDE;
constexpr int32_t KBX_MAP_SIDE = 512;
constexpr int32_t KBX_MAP_SIZE = KBX_MAP_SIDE * KBX_MAP_SIDE;
constexpr int32_t KBX_LAYER_COUNT = 8;
constexpr int32_t KBX_MAP_CELL_COUNT = KBX_MAP_CELLS_PER_BLOCK * KBX_MAP_CELLS_PER_BLOCK;

struct KbxMapCell {
    float m_fMinZ = 0.0f;
    float m_fMaxZ = 0.0f;
    uint8_t m_byA = 0;
    uint16_t m_wFlags = 0;   // bit 0: m_wPortal is stored
    uint16_t m_wPortal = 0;
    std::vector<uint16_t> m_vecValues;
    uint8_t m_byWaterId = 0;       // 0 none, else 1..19
    uint8_t m_byWaterHeight = 0;   // steps of 8 units
    std::vector<KbxObject*> m_vecObjects;
    KbxMapCell* m_pNextVisible = nullptr;   // the scene's visible-cell chain
};

struct KbxTerrainVertex {
    float m_aPos[3] = {};
    float m_aNormal[3] = {0.0f, 0.0f, 1.0f};
    float m_fWalkZ = 0.0f;
    uint32_t m_dwColor = 0xFFFFFFFF;
    uint32_t m_dwWalkColor = 0xFFFFFFFF;
    uint8_t m_aAlpha[KBX_LAYER_COUNT] = {};
};

// A node of a pick's object list (handed out by the scene graph's pool).
struct KbxPickNode {
    KbxObject* m_pObject = nullptr;
    KbxPickNode* m_pNext = nullptr;
};

// Corner references of a tile: 0 (row, column), 1 (row, column + 1),
// 2 (row + 1, column), 3 (row + 1, column + 1); drawn and tested as the
// triangles (0, 1, 2) and (1, 3, 2).
struct KbxTile {
    KbxTerrainVertex* m_apCorner[4] = {};
};

class KbxBlockGraph : public KbxBlock, public KbxBlockObjOwner {
public:
    explicit KbxBlockGraph(KbxSceneEnv* env = nullptr);
    ~KbxBlockGraph() override;

    KbxBlockDoc* CreateBlockDoc() override;
    void OnDetach() override;
    // Base, then the terrain and detail parts count as loaded and the maps are zero.
    void InitEmpty() override;
    // Vertex positions and walk heights from the height pairs, smoothed
    // normals, the edges joined to loaded neighbours; with updateBounds the
    // cells' height bounds, with lightVertices the vertex colours.
    void Build(bool lightVertices, bool updateBounds) override;
    // The device buffers the block's terrain is drawn from (made on first
    // use, released with the block). Whoever changes the terrain vertices
    // or layers other than through this class calls KbxTerrainChanged (the
    // buffers and the cells' kept quads are made again under a new count).
    KbxTerrainBuffers& GetTerrainBuffers();
    const KbxTerrainBuffers* FindTerrainBuffers() const { return m_pTerrainBuffers.get(); }
    // The terrain quads culling last built for map cell `cell` (y x 16 + x),
    // kept for the next frame while nothing they are made of changed (made
    // on first use, released with the block or when it leaves the scene).
    KbxKeptCellQuads& GetKeptCellQuads(int32_t cell);

    // attach: the right, bottom and diagonal neighbours' first vertices
    // become this block's far edge, and this block's first vertices the far
    // edges of the left, top and top-left neighbours; the seams' normals are
    // smoothed again. Detach: those neighbours get their own edge vertices
    // back, holding the values that were shared.
    void StitchNeighbours(bool attach);
    // Terrain colour from the light objects near the vertex, walk-surface
    // colour from those and the sun (column, row 0..128; nothing outside).
    void LightVertex(int32_t column, int32_t row, KbxLightEntry* lights);
    void LightAllVertices();
    // Cells' height bounds over the tiles x0..x1, y0..y1, raised by the
    // models filed in them; the block's bounds and its pick heights follow.
    void UpdateCellBounds(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void UpdateAllCellBounds() { UpdateCellBounds(0, 0, 128, 128); }
    // Terrain heights as pixels (byte b -> 0x00bbbbbb), the rectangle's first
    // grid row last; all four 0 means the whole 129 x 129 grid. Answers the
    // pixels written (width x height after clipping to the grid).
    int32_t GetHeightImage(uint32_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height) const;

    // The weather areas whose rectangle, widened by the group's range,
    // overlaps the block's square. Rebuilt after loading and whenever the
    // scene's areas change (the list holds the manager's areas).
    void RebuildWeatherAreas();
    const std::vector<KbxWeatherArea*>& GetWeatherAreas() const { return m_vecWeatherAreas; }
    void SetTerrainColor(KbxTerrainVertex* vertex, uint32_t color) { vertex->m_dwColor = color; }
    void SetWalkColor(KbxTerrainVertex* vertex, uint32_t color) { vertex->m_dwWalkColor = color; }
    // Puts every cell whose box the frustum does not separate at the head of
    // the visible-cell chain, in row order (so the last cell ends up first).
    void CollectVisibleCells(const qv_base::QvFrustum& frustum, KbxMapCell** head);
    // Loads every library model filed in the block's map cells (their actor
    // instances, kbx_model.cpp); answers how many it loaded.
    int32_t LoadAllModels();
    // No block of this system holds portal records.
    const void* GetPortal(uint16_t /*portalIndex*/) const { return nullptr; }

    KbxTile* GetTile(int32_t column, int32_t row) { return &m_vecTiles[size_t(row * KBX_TILES_PER_BLOCK + column)]; }
    const KbxTile* GetTile(int32_t column, int32_t row) const {
        return &m_vecTiles[size_t(row * KBX_TILES_PER_BLOCK + column)];
    }

    // KbxBlockObjOwner
    KbxScene* GetObjScene() override { return GetScene(); }
    uint8_t GetObjBlockMapId() override;
    KbxObjectLibrary* GetObjLibrary() override;
    uint32_t GetShadowColor(float x, float y) override;
    void VisitMapCellLinks(const std::function<void(KbxObject*)>& visit) override;
    void DetachObject(KbxObject* object) override;

    KbxSceneEnv* GetEnv() const { return m_pEnv; }
    // Height byte pair of vertex (column, row): terrain, walk surface.
    uint8_t* GetHeightPair(int32_t column, int32_t row) { return &m_vecHeights[size_t(row * KBX_VERTS_PER_SIDE + column) * 2]; }
    KbxTerrainVertex& GetVertex(int32_t column, int32_t row) { return m_vecVertices[size_t(row * KBX_VERTS_PER_SIDE + column)]; }
    KbxMapCell& GetMapCell(int32_t x, int32_t y) { return m_aMapCells[y * KBX_MAP_CELLS_PER_BLOCK + x]; }
    uint8_t* GetMap(int32_t index) { return m_vecMaps.data() + size_t(index) * KBX_MAP_SIZE; }
    KbxBlockObjMgr& GetObjects() { return m_objects; }

    // Ground (or walk-surface) height under (x, y): a ray down from z 2040
    // against the tile's two triangles. False outside the block.
    bool GetGroundHeight(float x, float y, float* height) const;
    bool GetWalkHeight(float x, float y, float* height) const;
    // Query flags of the ray and pick queries.
    enum : uint32_t { QUERY_WALK = 0x1, QUERY_TERRAIN = 0x8 };
    // Transmission along the segment start..end: 0 when a loaded library
    // model of the map cells crossed (flags 0x2, plants 0x40; with 0x8000
    // only entries with the ray-test flag), the terrain (0x8) or else the
    // walk surface (0x1) cuts it (distance gets the hit's distance from
    // start), 1 when it is clear or passes outside the block. Every tile the
    // segment crosses is tested, its cell's models before its ground.
    float RayTrack(const qv_base::QvVector3& start, const qv_base::QvVector3& end, uint32_t flags,
                   float* distance) const;
    // Query flags of the object groups a pick tests.
    enum : uint32_t { QUERY_MODEL_BOX = 0x2, QUERY_OTHER_CUBE = 0x20, QUERY_PLANT = 0x40, QUERY_OBJECTS = 0x1E2 };
    // The model groups a ray track tests.
    enum : uint32_t { QUERY_MODELS = 0x42 };
    // The nearest hit along the unit direction within 10000 units: terrain
    // (0x8: x, y get the tile) or walk surface (0x1: x, y get the walk cell)
    // answer -1; an object nearer than the ground answers 1 with *object set:
    // library models and actor objects by their box (0x2, or 0x40 for plants),
    // else a loaded model (a plant too) by its hit part (0x80) or walkable part (0x100),
    // other objects as 40-unit cubes (0x20). Objects are taken once per pick
    // pass (MarkVisited). With a list, every object hit is put in it: the
    // nearest so far at its head, farther ones right after the head (nodes
    // from the scene graph's pool). 0 for no hit.
    int32_t PickRay(const qv_base::QvVector3& origin, const qv_base::QvVector3& direction, float* distance,
                    int32_t* x, int32_t* y, uint32_t flags, KbxPickNode** list = nullptr,
                    KbxObject** object = nullptr) const;
    // A pick's walk ends where its ray leaves the heights it can meet
    // anything at for good: above the highest, or below the lowest, of the
    // ground it asks for (terrain or walk-surface corners, the far edges'
    // shared corners included) and the map cells' boxes. Those heights are
    // taken again after every terrain change (KbxTerrainChanged) and
    // UpdateCellBounds: whoever writes vertex heights or the cells' bounds
    // other than through this class calls KbxTerrainChanged. Off, picks walk
    // to the block's edge, with the same answers (for comparing).
    void SetBoundedPicks(bool on) { m_bBoundedPicks = on; }
    // The walkable part of a library model in the map cell under the
    // position (cell indices clamped to the block) within 100 units below it:
    // height gets the hit's z, normal (when asked) the part's normal in world
    // axes. False without such a hit (kbx_scene_graph_models.cpp).
    bool GetModelWalkHeight(const qv_base::QvVector3& position, float* height, qv_base::QvVector3* normal) const;
    // Height of the downward ray from *height (2040 when below 1) and the hit
    // triangle's normal (not normalised). False outside the block or without a hit.
    bool GetGroundHeightAndNormal(float x, float y, float* height, qv_base::QvVector3* normal) const;

    // Terrain (or walk-surface) colour at (x, y), interpolated over the
    // tile, channels 0..1; logged and black outside the block.
    void GetTileColor(float x, float y, float color[3]) const;
    void GetWalkTileColor(float x, float y, float color[3]) const;
    // The same downward ray as GetGroundHeightAndNormal on the walk surface.
    bool GetWalkHeightAndNormal(float x, float y, float* height, qv_base::QvVector3* normal) const;

    float m_fMinZ = 0.0f;
    float m_fMaxZ = 0.0f;
    std::vector<uint8_t> m_vecHeights;          // KBX_VERTEX_COUNT pairs
    std::vector<KbxTerrainVertex> m_vecVertices;
    std::vector<uint8_t> m_vecMaps;             // three maps
    KbxGroundTexture* m_apLayers[KBX_LAYER_COUNT] = {};
    KbxMapCell m_aMapCells[KBX_MAP_CELL_COUNT];
    std::vector<KbxTile> m_vecTiles;

private:
    std::vector<KbxWeatherArea*> m_vecWeatherAreas;
    KbxSceneGraph* GetGraph() const;
    KbxBlockGraph* Neighbour(int32_t dx, int32_t dy) const;
    // Points every corner reference at this block's own vertices.
    void ResetTiles();
    void ColorAt(float x, float y, bool walk, float color[3]) const;
    // Visits the tiles the segment a..b crosses inside the block, in order,
    // until visit answers false or the next tile is entered at the fraction
    // end or later: visit(column, row, enter, leave), the fractions of a..b
    // where it enters and leaves the tile's square.
    template <class Visit>
    void WalkTiles(const qv_base::QvVector3& a, const qv_base::QvVector3& b, double end, Visit&& visit) const;
    // Lowest and highest of a set of heights; one that is not a number
    // opens the range to all heights.
    struct HeightRange {
        float m_fLow = std::numeric_limits<float>::infinity();
        float m_fHigh = -std::numeric_limits<float>::infinity();
        void Take(float z);
    };
    // The heights a pick can meet anything at: the terrain and walk-surface
    // corners its tiles read and the map cells' boxes.
    struct PickHeights {
        HeightRange m_terrain;
        HeightRange m_walk;
        HeightRange m_cells;
    };
    // Taken again when the terrain revision moved on or the cells' bounds changed.
    const PickHeights& GetPickHeights() const;
    // The first of the tile's two triangles the ray hits (t >= 0); normal of the hit when asked.
    bool HitTile(int32_t column, int32_t row, bool walk, const qv_base::QvVector3& origin,
                 const qv_base::QvVector3& direction, float* t, qv_base::QvVector3* normal = nullptr) const;
    // HitTile for the ray along the segment a..b, false at once where the
    // segment passes the tile's square (fractions enter..leave) a unit or more
    // above its highest corner, where no triangle of the tile can be met.
    bool HitTileBelow(int32_t column, int32_t row, bool walk, const qv_base::QvVector3& a,
                      const qv_base::QvVector3& b, double enter, double leave, const qv_base::QvVector3& direction,
                      float* t) const;
    bool SurfaceHeight(float x, float y, bool walk, float* height) const;
    bool HeightAndNormal(float x, float y, bool walk, float* height, qv_base::QvVector3* normal) const;
    KbxSceneEnv* m_pEnv;
    KbxBlockObjMgr m_objects;
    std::unique_ptr<KbxTerrainBuffers> m_pTerrainBuffers;
    std::unique_ptr<KbxKeptCellQuads[]> m_pKeptCellQuads;
    mutable PickHeights m_pickHeights;
    mutable uint64_t m_qwPickRevision = 0;   // KbxTerrainRevision() they were taken at; 0, not taken
    bool m_bBoundedPicks = true;
};

// The averaged normal at the corner shared by tiles a (column - 1, row - 1),
// b (column, row - 1), c (column - 1, row) and d (column, row), stored as the
// normal of d's corner 0; nothing when a, b or c is missing.
void KbxSmoothTileNormal(const KbxTile* a, const KbxTile* b, const KbxTile* c, KbxTile* d);
