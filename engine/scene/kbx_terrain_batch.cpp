/*
 * Turns culled terrain quads into the vertices and indices of the terrain, shadow and water
 * passes. Every writer fills four vertices in the quad's corner order, where corners 1 and 3 are
 * far in x and 2 and 3 far in y, and KbxWriteQuadIndices depends on that order. Positions in x and
 * y come from the shared corner vertices, but z comes from the quad's own heights, so one ground
 * vertex can serve quads at different heights. Nothing is kept between calls; the caller supplies
 * the room and the water clock.
 */
#include "kbx_terrain_batch.h"

#include "kbx_block_graph.h"

#include <algorithm>
#include <cmath>

int32_t KbxBatchQuadLimit(const qv_graph::QvgDevice& device) {
    const int32_t primitives = device.GetAbility().iMaxPrimitiveCount;
    // A quad needs two triangles, so limits of 1 or less are treated as no limit; 2 or 3 give one
    // quad, and 65535 gives 32767, cut to 16384.
    if (primitives <= 1) return KBX_MAX_BATCH_QUADS;
    return std::clamp(primitives / 2, 1, KBX_MAX_BATCH_QUADS);
}

void KbxWriteQuadIndices(uint16_t* out, int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count; ++i) {
        // Quad 2 gives 8, 9, 10, 9, 11, 10: two triangles of equal winding sharing an edge. Quad
        // 16383 ends at index 65535; one more would wrap to 0.
        const uint16_t base = uint16_t(4 * i);
        *out++ = base;
        *out++ = uint16_t(base + 1);
        *out++ = uint16_t(base + 2);
        *out++ = uint16_t(base + 1);
        *out++ = uint16_t(base + 3);
        *out++ = uint16_t(base + 2);
    }
}

void KbxWriteTerrainQuad(KbxTerrainDrawVertex out[4], const KbxTerrainQuad& quad, int32_t layer) {
    // Keeps the alpha lookup inside its table: a layer out of range uses the nearest valid one.
    const int32_t drawn = std::clamp(layer, 0, KBX_LAYER_COUNT - 1);
    for (int32_t k = 0; k < 4; ++k) {
        const KbxTerrainVertex& v = *quad.m_apCorner[k];
        KbxTerrainDrawVertex& o = out[k];
        o.x = v.m_aPos[0];
        o.y = v.m_aPos[1];
        o.z = quad.m_afHeight[k];
        o.nx = v.m_aNormal[0];
        o.ny = v.m_aNormal[1];
        o.nz = v.m_aNormal[2];
        o.diffuse = (uint32_t(quad.m_aAlpha[drawn][k]) << 24) | 0x00FFFFFFu;
        o.specular = v.m_dwColor;
        o.u = v.m_aPos[0];
        o.v = v.m_aPos[1];
    }
}

void KbxWriteShadowQuad(KbxShadowDrawVertex out[4], const KbxTerrainQuad& quad) {
    const float originX = quad.m_pBlock ? quad.m_pBlock->GetOriginX() : 0.0f;
    const float originY = quad.m_pBlock ? quad.m_pBlock->GetOriginY() : 0.0f;
    for (int32_t k = 0; k < 4; ++k) {
        const KbxTerrainVertex& v = *quad.m_apCorner[k];
        // Subtracting the block origin makes u and v run from 0 to 1 across one block, matching
        // its single shadow texture.
        out[k] = {v.m_aPos[0], v.m_aPos[1], quad.m_afHeight[k], (v.m_aPos[0] - originX) / float(KBX_BLOCK_SIZE),
                  (v.m_aPos[1] - originY) / float(KBX_BLOCK_SIZE)};
    }
}

KbxWaterClock KbxWaterClock::At(uint32_t milliseconds) {
    // Double precision, because frame numbers late in the millisecond range exceed what a float
    // can count one by one.
    const double t = double(milliseconds) * 0.001;
    const int64_t frame = int64_t(t * 15.0);
    KbxWaterClock clock;
    // Frames run along a row, then down: at 500 ms frame 7 gives column 0.75 and row 0.25. Frame
    // 16 starts over.
    clock.m_fColumn = float(frame % 4) * 0.25f;
    clock.m_fRow = float((frame / 4) % 4) * 0.25f;
    clock.m_fScroll = float(t * 0.05);
    return clock;
}

uint8_t KbxWaterAlpha(float opacity, float depth) {
    // Clamped before the conversion: a NaN or a stray opacity must not reach an integer.
    const float full = std::clamp(opacity, 0.0f, 1.0f) * 255.0f;
    // Written as a negated test so that a NaN depth also ends here.
    if (!(depth >= 0.0f)) return 0;
    if (depth > 40.0f) return uint8_t(full);
    // Opacity 1 at depth 10 gives 63.75, cut to 63; at exactly 40 the result equals the full
    // value, so there is no step.
    return uint8_t(full * depth / 40.0f);
}

float KbxWaterAtlasCoord(float world, bool far, float offset) {
    constexpr int32_t CELL = 320;
    const int64_t whole = int64_t(world);
    const int64_t remainder = whole % CELL;
    float fraction = float(remainder) / float(CELL);
    // A far corner at 320 must end its cell at 1; with 0 the quad would run backwards across the
    // picture.
    if (remainder == 0 && far) fraction = 1.0f;
    // The remainder keeps the sign of the coordinate: -80 gives -0.25, moved up to 0.75.
    if (fraction < 0.0f) fraction += 1.0f;
    return fraction * 0.25f + offset;
}

void KbxWriteWaterQuad(KbxWaterDrawVertex out[4], const KbxTerrainQuad& quad, float opacity, bool plainBump,
                       const KbxWaterClock& clock) {
    for (int32_t k = 0; k < 4; ++k) {
        const KbxTerrainVertex& v = *quad.m_apCorner[k];
        KbxWaterDrawVertex& o = out[k];
        const float x = v.m_aPos[0], y = v.m_aPos[1];
        o.x = x;
        o.y = y;
        o.z = quad.m_afHeight[k];
        o.nx = 0.0f;
        o.ny = 0.0f;
        o.nz = 1.0f;
        // Depth is the water level minus the ground height at the same corner, so the water fades
        // out towards the shore.
        const uint8_t alpha = KbxWaterAlpha(opacity, quad.m_afHeight[k] - v.m_aPos[2]);
        o.diffuse = (uint32_t(alpha) << 24) | (v.m_dwColor & 0x00FFFFFFu);
        o.u0 = 0.01f * x;
        o.v0 = 0.01f * y + clock.m_fScroll;
        if (plainBump) {
            // The plain form reuses the scrolling coordinates; the other picks the current cell of
            // the animated sheet.
            o.u1 = o.u0;
            o.v1 = o.v0;
        } else {
            o.u1 = KbxWaterAtlasCoord(x, k == 1 || k == 3, clock.m_fColumn);
            o.v1 = KbxWaterAtlasCoord(y, k == 2 || k == 3, clock.m_fRow);
        }
    }
}

// One alpha serves all four corners, so there is no fading by depth, and the ground's normals are
// used instead of a straight-up one.
void KbxWriteSimpleWaterQuad(KbxSimpleWaterVertex out[4], const KbxTerrainQuad& quad, uint8_t alpha) {
    for (int32_t k = 0; k < 4; ++k) {
        const KbxTerrainVertex& v = *quad.m_apCorner[k];
        out[k] = {v.m_aPos[0],   v.m_aPos[1],   quad.m_afHeight[k],
                  v.m_aNormal[0], v.m_aNormal[1], v.m_aNormal[2],
                  (uint32_t(alpha) << 24) | (v.m_dwColor & 0x00FFFFFFu),
                  v.m_aPos[0],   v.m_aPos[1]};
    }
}
