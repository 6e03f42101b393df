#pragma once
// KbxSceneGraph: the renderable scene, here without its drawing. It keeps the
// environment and tables of the scene file, makes renderable blocks, and
// answers the world-level queries by asking the blocks under them: ground and
// walk heights, colours, picks and ray tracks, the walkable geometry under an
// area, the light objects near a point, and the tile, vertex and map-cell
// lookups the blocks use to join their edges. Positions are world units;
// tiles and walk cells are scene coordinates (block-local + block x 128 or
// 256). A query where no block is loaded answers false, 0, black or null.
// The pick pass makes picks, tracks and gathers non-reentrant. Main thread only.
#include "kbx_obj_kinds.h"
#include "kbx_scene_doc.h"
#include "kbxb_scene.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <memory>
#include <vector>

class KbxBlockGraph;
struct KbxPickNode;
struct KbxTile;
struct KbxMapCell;

class KbxSceneGraph : public KbxScene {
public:
    KbxSceneGraph();

    // A renderable block on the scene's tables, attached to the record.
    KbxBlock* CreateBlock(KbxBlockMap* record) override;

    KbxSceneEnv env;

    // Pick pass: stamps what a query visits; never 0 after an advance.
    int32_t GetPickPass() const { return m_iPickPass; }
    int32_t NextPickPass();
    // The sun's light record (directional) and its list entry.
    KbxLightRecord& GetSunLight() { return m_sunLight; }
    // The sun's direction from the scene's sun angles (degrees): row 2 of
    // RotateX(x) . RotateY(y) . RotateZ(z), normalised.
    void UpdateLightDirection();
    // Moves the sound service's listener to p and updates the sound objects
    // of the map cells that the square p +- 300 touches; nothing without the
    // service.
    void UpdateListener(const qv_base::QvVector3& p);
    // Scrolls the water textures by the elapsed milliseconds.
    void UpdateWater(uint32_t elapsedMs) { env.m_water.Update(elapsedMs); }
    // The weather groups of the block's areas that reach (x, y), each with
    // its weight; null without a block or a group.
    KbxWeatherGroup* GetWeatherGroupsAt(float x, float y) const;
    // The scene's default environment blended with the groups at (x, y).
    const KbxWeatherGroup& GetEnvironmentAt(float x, float y);
    // The blocks the last culling saw, in its order: what PickRay searches.
    void SetVisibleBlocks(std::vector<KbxBlockGraph*> blocks) { m_vecVisible = std::move(blocks); }

    // Debug path: while on, the block graphs' ray and pick walks add each
    // tile's stretch of the segment (a pair of points) and every hit distance.
    void SetDebugPath(bool on) { m_bDebugPath = on; }
    bool IsDebugPathOn() const { return m_bDebugPath; }
    void AddDebugSegment(const qv_base::QvVector3& from, const qv_base::QvVector3& to) {
        m_vecDebugPoints.push_back(from);
        m_vecDebugPoints.push_back(to);
    }
    void AddDebugValue(float value) { m_vecDebugValues.push_back(value); }
    const std::vector<qv_base::QvVector3>& GetDebugPoints() const { return m_vecDebugPoints; }
    const std::vector<float>& GetDebugValues() const { return m_vecDebugValues; }
    void ClearDebugPath() {
        m_vecDebugPoints.clear();
        m_vecDebugValues.clear();
    }

    // The tile record of scene tile (tx, ty), or null without a loaded block.
    KbxTile* GetTile(int32_t tx, int32_t ty) const;
    // Height byte pair (terrain, walk surface) of the vertex at the tile's
    // corner 0; GetVertexByte answers one of them (0 without a block);
    // SetVertexByte writes the flagged ones and answers the pair.
    uint8_t* GetVertexBytes(int32_t tx, int32_t ty) const;
    uint8_t GetVertexByte(int32_t tx, int32_t ty, bool first) const;
    uint8_t* SetVertexByte(int32_t tx, int32_t ty, bool second, bool first, uint8_t value);
    // The averaged normal at corner 0 of tile (tx, ty) from its neighbours.
    void SmoothTileNormal(int32_t tx, int32_t ty);
    // Lights the vertex at tile (tx, ty)'s corner 0; 0 without a block, else 1.
    int32_t LightTerrainVertex(int32_t tx, int32_t ty, KbxLightEntry* lights);
    // Flag 4: the sun heads the list; entry (when given) follows it; flag 1:
    // the light objects of the map cells within radius whose range plus extra
    // reaches the position, nearest first. Answers the first entry.
    KbxLightEntry* GetLightsNear(const qv_base::QvVector3& position, float radius, float extra, uint32_t flags,
                                 KbxLightEntry* entry);
    // Takes an object out of the map cells its cell rectangle covers: each
    // cell loses its first link with the object's uid. Answers the number of
    // cells that held it; 1 for an object without uid (nothing changes); 0
    // when its block's record is unknown or no cell held it.
    int32_t DetachObject(KbxObject* object);
    // Grid map cell (mx, my); with load a block not yet loaded is loaded first.
    KbxMapCell* GetMapCell(int32_t mx, int32_t my, bool load);
    KbxMapCell* GetMapCellAt(float x, float y);

    // Ground and terrain. An in/out height below 1 starts the downward ray at
    // 2040. Walkable model parts need the models' actors, which this scene
    // does not load: includeModels finds none.
    bool GetGroundHeight(float x, float y, float* height, int32_t* tileX, int32_t* tileY, bool includeModels);
    bool GetWalkHeight(const qv_base::QvVector3& position, float* height, int32_t* tileX, int32_t* tileY,
                       bool includeModels);
    bool GetWalkHeightAtCell(int32_t cellX, int32_t cellY, qv_base::QvVector3* point);
    bool GetTerrainHeightAt(const qv_base::QvVector3& position, float* height, int32_t* tileX, int32_t* tileY);
    bool GetTerrainHeight(float x, float y, float* height, int32_t* tileX, int32_t* tileY);
    bool GetTerrainHeightAtTile(int32_t tileX, int32_t tileY, qv_base::QvVector3* point);
    bool GetTerrainHeightAndNormal(float x, float y, float* height, qv_base::QvVector3* normal);
    bool GetWalkHeightAndNormal(float x, float y, float* height, qv_base::QvVector3* normal, bool includeModels);
    void GetTileColor(float x, float y, float color[3]);
    void GetWalkTileColor(float x, float y, float color[3]);
    uint32_t GetTileColorPacked(float x, float y);
    uint32_t GetWalkTileColorPacked(float x, float y);

    // The nearest hit over the visible blocks: 1 an object (*object set), -1
    // ground, 0 none; x, y get scene tiles (flag 8) or scene walk cells. With
    // a list, the objects hit are collected in it (free it with FreePickList).
    int32_t PickRay(const qv_base::QvVector3& origin, const qv_base::QvVector3& direction, float* distance,
                    int32_t* x, int32_t* y, uint32_t flags, KbxPickNode** list = nullptr,
                    KbxObject** object = nullptr);
    // Pick-list nodes from a pool that grows by 20 at a time and lives as
    // long as the scene.
    KbxPickNode* AllocPickNode();
    void FreePickNode(KbxPickNode* node);
    void FreePickList(KbxPickNode* head);
    // A hit at or beyond the segment's end does not count.
    int32_t PickSegment(const qv_base::QvVector3& from, const qv_base::QvVector3& to, float* distance, int32_t* x,
                        int32_t* y, uint32_t flags);
    // Transmission along from..to over every loaded block the segment crosses,
    // in order along it: the smallest factor, 0 as soon as one block blocks it.
    float RayTrack(const qv_base::QvVector3& from, const qv_base::QvVector3& to, uint32_t flags, float* distance);
    // The walk-surface tiles inside [centre - half, centre + half] as a
    // triangle list: 4 vertices (x, y, walk height + lift) and 6 indices per
    // tile, stopping cleanly at either capacity or where a 16-bit index would
    // overflow; *vertexCount and *indexCount get the counts written. Either
    // output may be null (only counted).
    bool GatherGeometry(const float centre[3], const float half[3], float* vertices, int32_t* vertexCount,
                        uint16_t* indices, int32_t* indexCount, float lift);

private:
    KbxBlockGraph* GraphAt(float x, float y) const;
    KbxBlockGraph* GraphOfTile(int32_t tx, int32_t ty, int32_t* localX, int32_t* localY) const;

    int32_t m_iPickPass = 0;
    KbxLightRecord m_sunLight;
    KbxLightEntry m_sunEntry;
    std::vector<KbxBlockGraph*> m_vecVisible;
    std::vector<std::unique_ptr<KbxPickNode[]>> m_vecPickChunks;
    KbxPickNode* m_pFreePick = nullptr;
    bool m_bDebugPath = false;
    std::vector<qv_base::QvVector3> m_vecDebugPoints;
    std::vector<float> m_vecDebugValues;
};
