#pragma once
// The geometry the scene graph's passes write into batches: terrain quads by
// ground-texture layer (vertex format 285), block shadows (17), water in its
// shader (45) and simple (29) forms, and the quad index pattern. A batch never
// holds more quads than half the device's primitive limit nor more vertices
// than a 16-bit index can address. The inputs are what the culling leaves:
// quads with their corner vertices and level-of-detail heights, chained into
// layer lists and water lists. Pure functions and records; main thread only.
#include "kbx_scene_frame.h"
#include "qvg_device.h"

#include <cstdint>

// At most 65536 vertices per batch: 16384 quads of 4.
constexpr int32_t KBX_MAX_BATCH_QUADS = 16384;

// Half the device's primitive limit in quads, never past what 16-bit indices
// reach; a device that reports no limit gets the 16-bit bound.
int32_t KbxBatchQuadLimit(const qv_graph::QvgDevice& device);

// 4i, 4i+1, 4i+2, 4i+1, 4i+3, 4i+2 for quads first..first+count-1, written
// from out[0]. The caller makes sure 4 x (first + count) <= 65536.
void KbxWriteQuadIndices(uint16_t* out, int32_t first, int32_t count);

#pragma pack(push, 1)
struct KbxTerrainDrawVertex {   // format 285
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
};
struct KbxShadowDrawVertex {   // format 17
    float x, y, z;
    float u, v;
};
struct KbxWaterDrawVertex {   // format 45
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse;
    float u0, v0;
    float u1, v1;
};
struct KbxSimpleWaterVertex {   // format 29
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse;
    float u, v;
};
struct KbxOverlayVertex {   // format 9
    float x, y, z;
    uint32_t diffuse;
};
#pragma pack(pop)
static_assert(sizeof(KbxTerrainDrawVertex) == 40);
static_assert(sizeof(KbxShadowDrawVertex) == 20);
static_assert(sizeof(KbxWaterDrawVertex) == 44);
static_assert(sizeof(KbxSimpleWaterVertex) == 36);
static_assert(sizeof(KbxOverlayVertex) == 16);

constexpr uint32_t KBX_FVF_TERRAIN = 285;
constexpr uint32_t KBX_FVF_SHADOW = 17;
constexpr uint32_t KBX_FVF_WATER = 45;
constexpr uint32_t KBX_FVF_SIMPLE_WATER = 29;
constexpr uint32_t KBX_FVF_OVERLAY = 9;

// The four vertices of a quad for one layer: white with the quad's alpha of
// that layer, the terrain colour as specular, texture coordinates the world x, y.
void KbxWriteTerrainQuad(KbxTerrainDrawVertex out[4], const KbxTerrainQuad& quad, int32_t layer);
// The four shadow vertices: u, v across the quad's block square.
void KbxWriteShadowQuad(KbxShadowDrawVertex out[4], const KbxTerrainQuad& quad);

// The animated water's clock: the atlas cell of frame trunc(t x 15) in a
// 4 x 4 sheet and the scroll t x 0.05, t in seconds.
struct KbxWaterClock {
    float m_fColumn = 0.0f;
    float m_fRow = 0.0f;
    float m_fScroll = 0.0f;
    static KbxWaterClock At(uint32_t milliseconds);
};

// Opacity byte of a water corner: full below 40 units of depth, falling
// linearly to 0 at the surface, 0 where the ground is above the water.
uint8_t KbxWaterAlpha(float opacity, float depth);
// The atlas coordinate of a corner on one axis (far: corners on the quad's far
// side, where a remainder of 0 counts as a whole cell).
float KbxWaterAtlasCoord(float world, bool far, float offset);
// A water quad: the ground corners with the water level as their heights.
void KbxWriteWaterQuad(KbxWaterDrawVertex out[4], const KbxTerrainQuad& quad, float opacity, bool plainBump,
                       const KbxWaterClock& clock);
void KbxWriteSimpleWaterQuad(KbxSimpleWaterVertex out[4], const KbxTerrainQuad& quad, uint8_t alpha);
