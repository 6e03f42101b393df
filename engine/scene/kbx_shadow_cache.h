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

    struct Slot {
        bool m_bDirty = true;
        bool m_bUsed = false;
        int32_t m_iBlockX = 0;
        int32_t m_iBlockY = 0;
        KbxBlockGraph* m_pBlock = nullptr;
        int32_t m_iTexture = 0;
        qv_graph::QvgRenderState m_renderState;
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
