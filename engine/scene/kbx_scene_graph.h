#pragma once
// KbxSceneGraph: the renderable scene, here without its drawing. It keeps the
// environment and tables of the scene file, makes renderable blocks, and
// answers the world-level queries by asking the blocks under them: ground and
// walk heights, colours, picks and ray tracks, the walkable geometry under an
// area, the light objects near a point, and the tile, vertex and map-cell
// lookups the blocks use to join their edges. Positions are world units;
// tiles and walk cells are scene coordinates (block-local + block x 128 or
// 256). A query where no block is loaded answers false, 0, black or null.
// The pick pass makes picks, tracks and gathers non-reentrant.
// Beside the queries it streams blocks in and out around the viewer, keeps
// the lighting in force, culls the blocks, map cells, terrain quads and
// objects in view into the frame lists (kbx_scene_frame.h) and toggles the
// render switches of the console command "render". The drawing itself is the
// drawer's (kbx_scene_drawer.h), installed by whoever links it; without one
// the graph culls and streams but draws nothing. Main thread only.
#include "kbx_obj_kinds.h"
#include "kbx_scene_doc.h"
#include "kbx_scene_drawer.h"
#include "kbx_scene_frame.h"
#include "kbxb_scene.h"
#include "qv_command.h"
#include "qvm_vertex.h"
#include "qvm_view_frustum.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv_base {
class QvCamera;
struct QvEventListener;
}  // namespace qv_base
namespace qv_graph {
class QvgDevice;
}
namespace qv_audio {
class QvSound;
}

class KbxBlockGraph;
struct KbxPickNode;
struct KbxTile;
struct KbxMapCell;

// The render switches toggled by "render" (1 on, 0 off).
struct KbxRenderSwitches {
    int32_t m_iWireframe = 0;
    int32_t m_iBoundBox = 0;
    int32_t m_iWater = 1;
    int32_t m_iSky = 0;   // the presentation turns it on
    int32_t m_iFlicker = 1;
    int32_t m_iModel = 1;
    int32_t m_iPlant = 1;
    int32_t m_iPlantBatch = 0;
    int32_t m_iTerrain = 1;
    int32_t m_iIcon = 0;
    uint8_t m_bShadow = 1;
    int32_t m_iPath = 0;
    int32_t m_iAttrDisplay = 0;
    uint8_t m_byAttrMask = 0;
};

// The lighting in force, which the passes apply.
struct KbxSceneLighting {
    uint32_t m_dwObjectAmbient = 0xFF808080;
    uint32_t m_dwTerrainAmbient = 0xFF808080;
    float m_aObjectSun[3] = {1.0f, 1.0f, 1.0f};
    float m_aTerrainSun[3] = {1.0f, 1.0f, 1.0f};
    uint32_t m_dwFogColor = 0;
    float m_fFogStart = 0.0f;
    float m_fFogEnd = 0.0f;
};

// A frustum of the culling walk and the zone it looks into (0: no zones here).
struct KbxFrustumNode {
    int32_t m_iZone = 0;
    qv_base::QvViewFrustum m_frustum{};
    KbxFrustumNode* m_pNext = nullptr;
};

class KbxSceneGraph : public KbxScene {
public:
    KbxSceneGraph();
    // The drawer must have been shut down (Shutdown); reported when not.
    ~KbxSceneGraph() override;

    // -- Life cycle (kbx_scene_graph_life.cpp) --------------------------------
    // Takes the current device (none: the graph culls and streams without
    // drawing) and the sound service, subscribes to the device events, sets
    // the sky's names and lets the drawer make its device objects. False when
    // the drawer refuses.
    [[nodiscard]] bool Init() override;
    void Shutdown() override;
    // A block leaves the scene: nothing of the frame may keep it.
    void Clear(KbxBlock* block) override;
    // Installs the drawing half (owned from here on); before Init.
    void SetDrawer(std::unique_ptr<IKbxSceneDrawer> drawer);
    IKbxSceneDrawer* GetDrawer() const { return m_pDrawer.get(); }
    qv_graph::QvgDevice* GetDevice() const { return m_pDevice; }

    // The per-frame entry: flags 2 culls and draws the opaque pass, flags 1
    // draws the transparent pass from the lists of the last culling. True
    // without a block grid, else the pass's answer.
    [[nodiscard]] bool Render(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t flags);
    virtual bool BeginCull(qv_base::QvCamera* /*camera*/, qv_graph::QvgDevice* /*device*/, int32_t /*frame*/) {
        return true;
    }
    virtual void EndCull(qv_base::QvCamera* /*camera*/, qv_graph::QvgDevice* /*device*/, int32_t /*frame*/) {}
    virtual void BeginRender(qv_base::QvCamera*, qv_graph::QvgDevice*, uint32_t /*flags*/, int32_t /*frame*/) {}
    // The drawer's passes; true without a drawer.
    virtual bool RenderPass(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, uint32_t flags, int32_t frame);
    virtual void EndRender(qv_base::QvCamera*, qv_graph::QvgDevice*, uint32_t /*flags*/, int32_t /*frame*/) {}
    virtual void OnViewerBlockChanged(KbxBlockGraph* /*block*/, KbxBlockGraph* /*previous*/) {}
    // The translation of the object's placement.
    virtual void GetObjectPosition(const KbxObject& object, qv_base::QvVector3* position) const;
    virtual void OnViewBlocked(const qv_base::QvVector3& /*focus*/, const qv_base::QvVector3& /*direction*/,
                               float /*distance*/) {}
    // The render switches: one word toggles a switch, "attr" with a second
    // word changes the attribute mask. Answer lines go to output.
    virtual int32_t OnCommand(const qv_base::QvCommandParams& params, qv_base::QvLog* output);
    int32_t GetFrameCounter() const { return m_iFrame; }

    // Actor instances of kind-5 objects, through the drawer (none without one).
    virtual bool HasActorInstance(const KbxObject& object) const;
    virtual void SetActorActive(KbxObject& object, bool active);
    // A library model's load on demand: false without a drawer.
    [[nodiscard]] virtual bool LoadModel(KbxObject& object);

    // -- Streaming and environment (kbx_scene_graph_stream.cpp) -------------
    // Loads the blocks within 900 units (square), queues the files of those
    // within 1500 for the preload thread, drops loaded blocks outside 1500
    // beyond the 4 most recently loaded, starts loading the library models
    // within 500, updates the lighting and the viewer block.
    void SetViewPosition(const qv_base::QvVector3& p);
    void SetViewCell(int32_t cellX, int32_t cellY);
    void SetViewTile(int32_t tileX, int32_t tileY);
    // Draws each block within WARM_UP_RADIUS blocks of the viewer's block
    // (the whole grid of a small world; a bounded load time on a large one)
    // once on the device, the viewer put at the block's middle and the
    // camera looking down on the whole block, so
    // that each way the scene draws (sky, terrain layers, shadows, water,
    // models near, fading and far) has been drawn before the first frame:
    // a software rasteriser compiles its code for a new state combination
    // at its first draw, which would otherwise fall into the frame that
    // first shows it. For world load, between frames. Blocks not loaded
    // are loaded for it and dropped again without streaming's log lines;
    // the viewer, the loaded blocks and the device's camera stay as they
    // were. Answers the number of blocks drawn (0 without a drawer).
    int32_t WarmUpDrawing(qv_graph::QvgDevice* device);
    static constexpr int32_t WARM_UP_RADIUS = 2;
    void UpdateEnvironment(const qv_base::QvVector3& p);
    const qv_base::QvVector3& GetViewPosition() const { return m_vViewer; }
    int32_t GetViewerBlockColumn() const { return m_iViewerColumn; }
    int32_t GetViewerBlockRow() const { return m_iViewerRow; }
    const KbxSceneLighting& GetLighting() const { return m_lighting; }
    void SetObjectAmbient(uint32_t color) { m_lighting.m_dwObjectAmbient = color; }
    void SetTerrainAmbient(uint32_t color) { m_lighting.m_dwTerrainAmbient = color; }
    // Loads the block of a record now (what streaming does at 900 units);
    // tests and tools replace it. False when the block could not be loaded.
    [[nodiscard]] virtual bool LoadBlockForView(KbxBlockMap* record);
    // Calls of SetViewPosition before a block that failed to load is tried
    // again; each further failure doubles the wait, up to 64 times this.
    static constexpr uint32_t LOAD_RETRY_FRAMES = 30;
    // Streaming distances and the number of far blocks kept.
    float m_fPrefetchDistance = 1500.0f;
    float m_fLoadDistance = 900.0f;
    float m_fModelDistance = 500.0f;
    int32_t m_iBlocksKept = 4;
    uint8_t m_bWeatherBlend = 1;
    uint8_t m_bFog = 1;

    // Sky names and colours (stored; the drawer's sky box follows them).
    void SetSkyTexture(const char* name);
    void SetCloudTexture(const char* name);
    const std::string& GetSkyTexture() const { return env.m_strSkyTexture; }
    const std::string& GetCloudTexture() const { return env.m_strCloudTexture; }
    // The second colour := 0xFF top byte, each lower byte doubled (255 when
    // its top bit is set).
    void SetSkyColor(uint32_t color);
    void SetSkyColors(uint32_t color, uint32_t color2);
    uint32_t GetSkyColor() const { return env.m_dwSkyColor; }
    uint32_t GetSkyColor2() const { return env.m_dwSkyColor2; }
    // Resets the terrain vertex format (285, 40 bytes) when it changes.
    void SetShadowEnabled(bool on);
    void SetSound(qv_audio::QvSound* sound) { m_pSound = sound; }
    qv_audio::QvSound* GetSound() const { return m_pSound; }

    // -- Culling and the render list (kbx_scene_graph_cull.cpp) -------------
    // Empties the frame's lists (the actor instances of listed objects go
    // inactive); also when a block leaves the scene.
    void ResetFrame();
    // Fills the frame's lists for the camera: blocks, cells, terrain quads at
    // their level of detail, objects. Never loads a block.
    void Cull(qv_base::QvCamera& camera);
    void BuildWaterQuads();
    // Lists an object at its distance from the device camera's eye (the
    // culling camera's without one); drawFar: a model drawn as its far image.
    void AddToRenderList(const qv_base::QvVector3& position, KbxObject* object, bool focus, bool drawFar = false);
    void AddToPlantBatch(KbxObject* object, const KbxObjectEntry* entry, bool drawFar);
    void RemoveObject(const KbxObject* object);
    void RemoveObjectByUid(uint32_t uid);
    bool IsInRenderList(const KbxObject* object) const { return m_frame.m_renderList.Contains(object); }
    bool IsUidInRenderList(uint32_t uid) const { return m_frame.m_renderList.ContainsUid(uid); }
    // Loaded blocks whose box the camera's planes do not separate, in
    // reverse grid order. The second form fills out (emptied first) with
    // the blocks a frustum node's planes do not separate.
    std::vector<KbxBlockGraph*> GetBlocksInFrustum(const qv_base::QvCamera& camera) const;
    void GetBlocksInFrustum(const KbxFrustumNode& frustum, std::vector<KbxBlockGraph*>* out) const;
    // The frusta of a culling walk, in the order they are handled: the
    // camera's first, then any pushed while walking (a portal's). Nodes come
    // from a free list and go back to it at the frame reset; they are deleted
    // only by FreeFrustumNodes (Shutdown).
    KbxFrustumNode* AllocFrustumNode();
    // A node with zone 0 and a copy of the planes, appended to the walk.
    KbxFrustumNode* PushFrustum(int32_t zone, const float planes[6][4]);
    void ReleaseFrustumNodes();
    void FreeFrustumNodes();
    KbxFrustumNode* GetFrustumNodes() const { return m_pFrustumHead; }
    // Nodes ever made (used and free).
    int32_t GetFrustumNodeCount() const { return int32_t(m_vecFrustumStore.size()); }
    // Puts a quad on a layer (or water) list; a full list grows by 500
    // records. Lists keep their storage from frame to frame (the lists of the
    // i-th visible block, the i-th water kind seen, the i-th plant batch take
    // what the last frame's had), so a warm frame allocates nothing.
    void AllocLayerNode(std::vector<KbxTerrainQuad*>& list, KbxTerrainQuad* quad);
    // Deletes the kept storage of every layer list (Shutdown).
    void FreeLayerNodePools();
    // The visible blocks of the last culling (unique; what PickRay searches).
    void AddVisibleBlock(KbxBlockGraph* block);
    void ClearVisibleBlocks() { m_frame.m_vecBlocks.clear(); }
    KbxBlockGraph* FirstVisibleBlock();
    KbxBlockGraph* NextVisibleBlock();
    // A terrain or water quad of this frame (pooled; see KbxFramePool).
    KbxTerrainQuad* AllocQuad() { return m_frame.m_quads.Alloc(); }
    // Frees the pooled quads (Shutdown; the frame must be reset first).
    void FreeQuadPools() { m_frame.m_quads.Free(); }
    // Empties the layer and water lists (their storage is kept for the next
    // frame) and gives every quad back to the pool.
    void ResetTerrainLists();
    // Every loaded block rebuilds the list of weather areas that reach it.
    void RefreshWeatherAreas();
    KbxSceneFrame& GetFrame() { return m_frame; }
    const KbxSceneFrame& GetFrame() const { return m_frame; }
    // The see-through test over the render list (Render runs it after
    // culling when the flag is on and there is a focus object).
    void TestSeeThrough(const qv_base::QvVector3& eye);

    // Object groups: per object uid, the map cells that file it (the block
    // files append them). GetObjectGroup makes a missing one.
    std::vector<KbxMapCell*>& GetObjectGroup(uint32_t key) { return m_mapGroups[key]; }
    std::vector<KbxMapCell*>* FindObjectGroup(uint32_t key);

    // Objects registered for culling beside the blocks' (the presentation's).
    int32_t RegisterDynamicObject(KbxObjActor* object);
    void UnregisterDynamicObject(int32_t id) { m_mapDynamic.erase(id); }
    KbxObjActor* FindDynamicObject(int32_t id) const;
    // The id of the first registered object (in id order) whose box the ray
    // meets within 10000 units; 0 for none (kbx_scene_graph_models.cpp).
    int32_t PickDynamicObject(const qv_base::QvVector3& origin, const qv_base::QvVector3& direction) const;

    KbxRenderSwitches m_switches;
    uint8_t m_bSeeThrough = 0;      // the presentation sets 1
    uint8_t m_bFreezeLod = 0;       // keeps the camera tile of the last culling
    int32_t m_aLodDistances[3] = {900, 4900, 14400};
    int32_t m_iTerrainVertexFormat = 285;
    int32_t m_iTerrainVertexSize = 40;
    int32_t m_iBatchSize = 500;
    uint8_t m_bShaderWater = 1;
    // Process-wide switch of the statistics line ("sstat actor on").
    static bool s_bActorStats;

    // A renderable block on the scene's tables, attached to the record.
    KbxBlock* CreateBlock(KbxBlockMap* record) override;
    // The document of the whole scene file: the environment and tables too.
    KbxSceneDoc* CreateSceneDoc() override;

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
    void SetVisibleBlocks(std::vector<KbxBlockGraph*> blocks) { m_frame.m_vecBlocks = std::move(blocks); }

    // Debug path: while on, the block graphs' ray and pick walks add each
    // tile's stretch of the segment (a pair of points) and every hit distance.
    void SetDebugPath(bool on) {
        m_bDebugPath = on;
        m_bDebugPathChanged = true;
    }
    bool IsDebugPathOn() const { return m_bDebugPath; }
    bool IsDebugPathChanged() const { return m_bDebugPathChanged; }
    void ClearDebugPathChanged() { m_bDebugPathChanged = false; }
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
    // 2040. With includeModels a walkable model part (of a loaded model)
    // above the walk surface answers instead.
    bool GetGroundHeight(float x, float y, float* height, int32_t* tileX, int32_t* tileY, bool includeModels);
    bool GetWalkHeight(const qv_base::QvVector3& position, float* height, int32_t* tileX, int32_t* tileY,
                       bool includeModels);
    bool GetWalkHeightAtCell(int32_t cellX, int32_t cellY, qv_base::QvVector3* point);
    bool GetTerrainHeightAt(const qv_base::QvVector3& position, float* height, int32_t* tileX, int32_t* tileY);
    bool GetTerrainHeight(float x, float y, float* height, int32_t* tileX, int32_t* tileY);
    bool GetTerrainHeightAtTile(int32_t tileX, int32_t tileY, qv_base::QvVector3* point);
    bool GetTerrainHeightAndNormal(float x, float y, float* height, qv_base::QvVector3* normal);
    bool GetWalkHeightAndNormal(float x, float y, float* height, qv_base::QvVector3* normal, bool includeModels);
    // The walkable model parts within 100 units below (x, y, start height)
    // (kbx_scene_graph_models.cpp).
    bool GetModelWalkHeight(float x, float y, float* height, qv_base::QvVector3* normal);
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
    // tile, then per block the walkable parts of the loaded models filed in
    // the map cells the rectangle touches; stopping cleanly at either
    // capacity or where a 16-bit index would overflow; *vertexCount and
    // *indexCount get the counts written. Either output may be null (only
    // counted).
    bool GatherGeometry(const float centre[3], const float half[3], float* vertices, int32_t* vertexCount,
                        uint16_t* indices, int32_t* indexCount, float lift);

private:
    KbxBlockGraph* GraphAt(float x, float y) const;
    KbxBlockGraph* GraphOfTile(int32_t tx, int32_t ty, int32_t* localX, int32_t* localY) const;

    void SubscribeDeviceEvents();
    void UnsubscribeDeviceEvents();
    void HandleDeviceLost(void* device);
    void HandleDeviceDestroy(void* device);
    void HandleDeviceNothing(void* /*device*/) {}
    void CullCell(KbxVisibleCell& visible);
    void CullObjects(KbxVisibleCell& visible, qv_base::QvCamera& camera);
    // Puts the quad in its layers' lists (or the default list) with its
    // alphas; answers the layers it went in (bit l for layer l, 0 for the
    // default list).
    uint8_t AddQuadLayers(KbxTerrainQuad* quad, KbxVisibleCell& visible);
    // A kept quad into the lists AddQuadLayers put it in.
    void AddKeptQuadLayers(KbxTerrainQuad* quad, uint8_t layers, KbxBlockLayers& lists);
    bool TryLoad(KbxBlockMap* record);

    // Streaming state: the viewer, its block, blocks that failed to load
    // (record -> frame of the next try and the current wait) and the files
    // already handed to the preload thread.
    qv_base::QvVector3 m_vViewer;
    qv_base::QvVector3 m_vCullEye;
    int32_t m_iViewerColumn = -1;
    int32_t m_iViewerRow = -1;
    KbxBlockMap* m_pViewerRecord = nullptr;
    struct LoadFailure {
        uint64_t m_qwNextTry = 0;
        uint32_t m_dwWait = 0;
    };
    std::unordered_map<const KbxBlockMap*, LoadFailure> m_mapLoadFailures;
    std::unordered_map<const KbxBlockMap*, bool> m_mapPrefetched;
    // Blocks whose models marked for deletion wait for the next culling.
    std::unordered_set<KbxBlockGraph*> m_setPurge;
    uint64_t m_qwViewCalls = 0;
    KbxSceneLighting m_lighting;

    std::unique_ptr<IKbxSceneDrawer> m_pDrawer;
    qv_graph::QvgDevice* m_pDevice = nullptr;
    qv_audio::QvSound* m_pSound = nullptr;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
    bool m_bInitDone = false;
    bool m_bHelp = false;
    int32_t m_iFrame = 0;
    KbxSceneFrame m_frame;
    int32_t m_iDynamicId = 0;
    std::map<int32_t, KbxObjActor*> m_mapDynamic;
    std::unordered_map<uint32_t, std::vector<KbxMapCell*>> m_mapGroups;
    size_t m_iVisibleCursor = 0;
    // Frustum nodes: the walk's used list and the free list.
    KbxFrustumNode* m_pFrustumHead = nullptr;
    KbxFrustumNode* m_pFrustumTail = nullptr;
    KbxFrustumNode* m_pFrustumFree = nullptr;
    std::vector<std::unique_ptr<KbxFrustumNode>> m_vecFrustumStore;   // owns every node
    // Storage that this frame's layer and water lists gave back, and the
    // blocks of the frustum being walked.
    std::vector<std::vector<KbxTerrainQuad*>> m_vecLayerStore;   // slot: block index x 8 + layer
    std::vector<std::vector<KbxTerrainQuad*>> m_vecWaterStore;   // slot: water kind in order seen
    std::vector<KbxBlockGraph*> m_vecFrustumBlocks;
    std::vector<std::vector<KbxObject*>> m_vecBatchStore;   // the plant batches' likewise
    // Loaded blocks outside the prefetch square (streaming's drop order).
    std::vector<std::pair<KbxBlockMap*, int32_t>> m_vecDropOrder;

    int32_t m_iPickPass = 0;
    KbxLightRecord m_sunLight;
    KbxLightEntry m_sunEntry;
    std::vector<std::unique_ptr<KbxPickNode[]>> m_vecPickChunks;
    KbxPickNode* m_pFreePick = nullptr;
    bool m_bDebugPath = false;
    bool m_bDebugPathChanged = false;
    std::vector<qv_base::QvVector3> m_vecDebugPoints;
    std::vector<float> m_vecDebugValues;
};
