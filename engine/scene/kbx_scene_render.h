#pragma once
// KbxScenePasses: the drawing half of the scene graph. It draws what the
// culling leaves for a frame: the terrain by ground-texture layers in batches
// with the block shadows over it, the water (shader or simple), the terrain
// normals and walk-cell overlays for debugging, and the objects of the render
// list, opaque ones front to back and transparent ones back to front. All
// geometry goes out in batches of at most KbxBatchQuadLimit quads, so a
// 16-bit index never wraps. Every pass leaves fill mode solid and depth
// writes on. The scene graph owns one; main thread, between begin and end
// of the device's scene.
#include "kbx_shadow_cache.h"
#include "kbx_terrain_batch.h"
#include "qvg_device.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qv_base {
class QvCamera;
}
class KbxEnvSky;
class KbxTerrainBuffers;
namespace qv_graph_dx8 {
class QvgDeviceStreams;
}

// Switches and colours the passes read (the scene graph keeps them current).
struct KbxPassSettings {
    bool m_bTerrain = true;
    bool m_bShadow = true;
    bool m_bWater = true;
    bool m_bShaderWater = false;
    bool m_bWireframe = false;
    bool m_bObjectLights = true;
    bool m_bAttributes = false;
    bool m_bSky = true;
    bool m_bPlantBatch = false;
    uint32_t m_dwAttributeMask = 0;
    int32_t m_iTerrainNormals = 0;
    // The device light the sun takes; object lights follow it.
    int32_t m_iLightIndex = 0;
    qv_graph::QvgLight m_sun;   // direction and type; the diffuse comes from the colours below
    float m_aTerrainSun[3] = {1.0f, 1.0f, 1.0f};
    float m_aObjectSun[3] = {1.0f, 1.0f, 1.0f};
    uint32_t m_dwTerrainAmbient = 0xFF808080;
    uint32_t m_dwObjectAmbient = 0xFF808080;
    // The two-stage terrain pixel shader (0: the fixed pipeline).
    uint32_t m_dwPixelShader = 0;
    // Whether the file system holds a file (the water bump textures); none: no file.
    std::function<bool(const char*)> m_fileExists;
    // The engine clock in ms (water animation); none: 0.
    std::function<uint32_t()> m_clock;
};

class KbxScenePasses {
public:
    enum : int32_t { FILL_WIREFRAME = 2, FILL_SOLID = 3 };
    enum : int32_t { MATERIAL = 0, COLOR1 = 1, COLOR2 = 2 };

    KbxScenePasses();
    ~KbxScenePasses();
    KbxScenePasses(const KbxScenePasses&) = delete;
    KbxScenePasses& operator=(const KbxScenePasses&) = delete;

    KbxPassSettings& Settings() { return m_settings; }
    KbxShadowTextureCache& ShadowCache() { return m_shadows; }

    // Flags 2 (opaque): the sky, the objects front to back, the terrain;
    // flags 1 (transparent): the objects back to front, the water and the
    // walk-cell overlay when it is on. Answers true.
    bool RenderPass(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, KbxSceneFrame& frame, uint32_t flags,
                    KbxEnvSky* sky);
    // The render list in the pass's order (and the plant batches in the opaque pass).
    void RenderObjects(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, KbxSceneFrame& frame, uint32_t pass);
    // Terrain layers in batches, then the shadows; the normals debug also
    // when the terrain is off. Answers the number of batches.
    int32_t RenderTerrain(qv_graph::QvgDevice* device, const KbxSceneFrame& frame);
    void RenderTerrainShadows(qv_graph::QvgDevice* device, const KbxSceneFrame& frame);
    void RenderTerrainNormals(qv_graph::QvgDevice* device, const KbxSceneFrame& frame, uint32_t color, float length);
    void RenderWater(qv_graph::QvgDevice* device, const KbxSceneFrame& frame);
    // The walk-cell overlay of the visible map cells: a walk cell whose flag
    // byte has a bit of mask is drawn in the marked colour.
    void RenderCellAttributes(qv_graph::QvgDevice* device, const KbxSceneFrame& frame, uint32_t mask,
                              uint32_t color, uint32_t markedColor, float lift, float alpha);
    // The debug segments (pairs of points) as lines in red, blue and green in
    // turn, lighting off for them and restored after.
    void RenderDebugPath(qv_graph::QvgDevice* device, const std::vector<qv_base::QvVector3>& points);
    // Sample point n (0..8) of a 3 x 3 grid over tile (tileX, tileY) of the
    // block at walk heights: corners 0, 2, 6, 8, the middles between.
    static bool GetTileSamplePoint(const KbxBlockGraph& block, int32_t n, int32_t tileX, int32_t tileY,
                                   qv_base::QvVector3* out);

    // The sun light with the terrain (or object) colours, lighting on, the ambient state.
    void SetSunLight(qv_graph::QvgDevice* device, bool objects);
    // The water render state is built on the first shader-water frame.
    bool IsWaterStateBuilt() const { return m_bWaterStateBuilt; }
    const qv_graph::QvgRenderState& GetWaterState() const { return m_waterState; }
    bool IsPlainBump() const { return m_bPlainBump; }
    // Gives back the water state's textures and the shadow textures.
    void ReleaseDeviceObjects(qv_graph::QvgDevice* device);

    // Every terrain quad of the frame once (a quad sits in one list per
    // layer), in address order; scratch, when given, is worked in (a sort by
    // the address's bytes, its buffer kept between frames).
    static void CollectTerrainQuads(const KbxSceneFrame& frame, std::vector<const KbxTerrainQuad*>& out,
                                    std::vector<const KbxTerrainQuad*>* scratch = nullptr);

private:
    void BuildWaterState(qv_graph::QvgDevice* device);
    // One layer list's draw in its ground texture's state.
    template <class Draw>
    void DrawTerrainPart(qv_graph::QvgDevice* device, const KbxTerrainLayerList& list, const Draw& draw);
    // The lists in m_vecBlockLists (one block's) from the block's kept
    // buffers; false when they cannot be kept.
    bool DrawKeptTerrain(qv_graph::QvgDevice* device, qv_graph_dx8::QvgDeviceStreams& streams,
                         KbxTerrainBuffers& buffers);
    // The lists' quads written into batches and drawn; answers the batches.
    int32_t DrawStreamedTerrain(qv_graph::QvgDevice* device, std::span<const KbxTerrainLayerList* const> chain);

    KbxPassSettings m_settings;
    KbxShadowTextureCache m_shadows;
    bool m_bWaterStateBuilt = false;
    bool m_bPlainBump = false;
    qv_graph::QvgRenderState m_waterState;
    std::vector<uint8_t> m_vecVertices;
    std::vector<uint16_t> m_vecIndices;
    std::vector<const KbxTerrainQuad*> m_vecWetQuads;   // a water list's quads drawn this frame
    // The terrain shadows' quads of the frame and of one slot, kept from
    // frame to frame with their storage.
    std::vector<const KbxTerrainQuad*> m_vecShadowQuads;
    std::vector<const KbxTerrainQuad*> m_vecSlotQuads;
    // The terrain's parts of one batch: a layer list's run of indices.
    struct TerrainPart {
        const KbxTerrainLayerList* list;
        int32_t firstIndex;
        int32_t indexCount;
    };
    std::vector<TerrainPart> m_vecTerrainParts;
    std::vector<const KbxTerrainLayerList*> m_vecBlockLists;   // a run of the chain
};
