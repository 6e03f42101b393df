#pragma once
// KbxShadowTextureCache: four 512 x 512 textures carrying the shadow maps of
// the four loaded blocks nearest to the eye, drawn over the terrain by the
// terrain shadow pass. A slot keeps its block while the block stays among the
// nearest four, so moving inside a block refills nothing; a slot refills only
// when it changes block or the device lost its textures. Main thread only.
#include "qvg_device.h"

#include <cstdint>
#include <memory>
#include <vector>

class KbxBlockGraph;

class KbxShadowTextureCache {
public:
    static constexpr int32_t SLOT_COUNT = 4;
    static constexpr int32_t TEXTURE_SIDE = 512;
    // The texture's texels are summed up in cells of this many a side, each
    // marked when one of its texels casts shadow.
    static constexpr int32_t SHADE_CELL = 8;
    static constexpr int32_t SHADE_CELLS = TEXTURE_SIDE / SHADE_CELL;

    struct Slot {
        bool m_bDirty = true;
        bool m_bUsed = false;
        int32_t m_iBlockX = 0;
        int32_t m_iBlockY = 0;
        KbxBlockGraph* m_pBlock = nullptr;
        int32_t m_iTexture = 0;
        qv_graph::QvgRenderState m_renderState;
        // The cells of the texture as last filled with shadow in them (row
        // after row); empty while nothing casts shadow.
        std::vector<uint8_t> m_vecShadeCells;

        // Whether the texture may darken ground between block-local world
        // points (x0, y0) and (x1, y1): a texel of shadow under the
        // rectangle or within reach of the filter across its edges (texels
        // of the clamped border included). A quad for which this is false
        // draws nothing visible in the shadow pass: it is transparent there.
        bool MayShade(float x0, float y0, float x1, float y1) const;
    };

    KbxShadowTextureCache();
    ~KbxShadowTextureCache();
    KbxShadowTextureCache(const KbxShadowTextureCache&) = delete;
    KbxShadowTextureCache& operator=(const KbxShadowTextureCache&) = delete;

    // One file-less texture per slot, each in a blended one-stage state.
    void CreateTextures(qv_graph::QvgDevice* device);
    // Gives the textures back (device destruction); CreateTextures may follow.
    void ReleaseTextures(qv_graph::QvgDevice* device);
    bool IsCreated() const { return m_bCreated; }
    // Assigns the slots to the four blocks of the list nearest to the eye
    // (horizontal distance to the block centres) and refills the dirty ones
    // with the blocks' first maps (black, the shadow value as alpha).
    // Answers the number of slots refilled.
    int32_t Update(qv_graph::QvgDevice* device, const std::vector<KbxBlockGraph*>& blocks,
                   const qv_base::QvVector3& eye);
    // Every slot refills at the next Update (device lost).
    void Invalidate();
    void OnTextureLost(int32_t texture);
    // A reset needs nothing from the cache.
    void OnDeviceReset() {}
    // A block going away leaves its slot.
    void ForgetBlock(const KbxBlockGraph* block);

    const Slot& GetSlot(int32_t i) const { return m_aSlots[i]; }
    Slot& GetSlot(int32_t i) { return m_aSlots[i]; }

private:
    bool m_bCreated = false;
    Slot m_aSlots[SLOT_COUNT];
    std::vector<uint32_t> m_vecConversion;
};
