#include "kbx_shadow_cache.h"

#include "kbx_block_graph.h"

#include <algorithm>

using namespace qv_graph;

KbxShadowTextureCache::KbxShadowTextureCache() = default;
KbxShadowTextureCache::~KbxShadowTextureCache() = default;

void KbxShadowTextureCache::CreateTextures(QvgDevice* device) {
    if (m_bCreated || !device) return;
    for (Slot& slot : m_aSlots) {
        slot.m_iTexture = device->CreateDynamicTexture(TEXTURE_SIDE, TEXTURE_SIDE, true);
        slot.m_renderState = QvgRenderState{};
        slot.m_renderState.iStageCount = 1;
        slot.m_renderState.aStages[0].iTexture = slot.m_iTexture;
        slot.m_renderState.bAlphaBlend = true;
        slot.m_bDirty = true;
    }
    m_vecConversion.assign(size_t(TEXTURE_SIDE) * TEXTURE_SIDE, 0);
    m_bCreated = true;
}

void KbxShadowTextureCache::ReleaseTextures(QvgDevice* device) {
    if (!m_bCreated) return;
    for (Slot& slot : m_aSlots) {
        if (device) device->ReleaseShader(&slot.m_renderState);
        slot = Slot{};
    }
    m_vecConversion.clear();
    m_vecConversion.shrink_to_fit();
    m_bCreated = false;
}

int32_t KbxShadowTextureCache::Update(QvgDevice* device, const std::vector<KbxBlockGraph*>& blocks,
                                      const qv_base::QvVector3& eye) {
    if (!m_bCreated) return 0;
    // The four nearest, ascending; a tie keeps the earlier block first.
    struct Kept {
        KbxBlockGraph* block;
        float distance;
    };
    Kept kept[SLOT_COUNT];
    int32_t keptCount = 0;
    constexpr float HALF_BLOCK = float(KBX_BLOCK_SIZE) / 2.0f;
    for (KbxBlockGraph* block : blocks) {
        if (!block) continue;
        const float dx = block->GetOriginX() + HALF_BLOCK - eye.x;
        const float dy = block->GetOriginY() + HALF_BLOCK - eye.y;
        const float d = dx * dx + dy * dy;
        int32_t at = 0;
        while (at < keptCount && kept[at].distance <= d) ++at;
        if (at >= SLOT_COUNT) continue;
        for (int32_t k = std::min(keptCount, SLOT_COUNT - 1); k > at; --k) kept[k] = kept[k - 1];
        kept[at] = {block, d};
        keptCount = std::min(keptCount + 1, SLOT_COUNT);
    }
    // Slots whose block stays keep it; the others are freed.
    for (Slot& slot : m_aSlots) {
        if (!slot.m_bUsed) continue;
        bool stays = false;
        for (int32_t k = 0; k < keptCount; ++k) {
            if (kept[k].block && kept[k].block->GetBlockX() == slot.m_iBlockX &&
                kept[k].block->GetBlockY() == slot.m_iBlockY) {
                if (slot.m_pBlock != kept[k].block) slot.m_bDirty = true;   // the same square loaded anew
                slot.m_pBlock = kept[k].block;
                kept[k].block = nullptr;
                stays = true;
                break;
            }
        }
        if (!stays) {
            slot.m_bUsed = false;
            slot.m_pBlock = nullptr;
        }
    }
    for (int32_t k = 0; k < keptCount; ++k) {
        if (!kept[k].block) continue;
        for (Slot& slot : m_aSlots) {
            if (slot.m_bUsed) continue;
            slot.m_iBlockX = kept[k].block->GetBlockX();
            slot.m_iBlockY = kept[k].block->GetBlockY();
            slot.m_pBlock = kept[k].block;
            slot.m_bDirty = true;
            slot.m_bUsed = true;
            break;
        }
    }
    int32_t refilled = 0;
    for (Slot& slot : m_aSlots) {
        if (!slot.m_bUsed || !slot.m_bDirty || slot.m_iTexture == 0) continue;
        slot.m_bDirty = false;
        // A block without maps (never filled) casts no shadow.
        const bool hasMap = slot.m_pBlock->m_vecMaps.size() >= size_t(KBX_MAP_SIZE);
        const uint8_t* shadow = hasMap ? slot.m_pBlock->GetMap(0) : nullptr;
        for (size_t k = 0; k < m_vecConversion.size(); ++k)
            m_vecConversion[k] = shadow ? uint32_t(shadow[k]) << 24 : 0u;
        if (device) device->UpdateDynamicTexture(slot.m_iTexture, m_vecConversion.data());
        ++refilled;
    }
    return refilled;
}

void KbxShadowTextureCache::Invalidate() {
    for (Slot& slot : m_aSlots) slot.m_bDirty = true;
}

void KbxShadowTextureCache::OnTextureLost(int32_t texture) {
    for (Slot& slot : m_aSlots)
        if (slot.m_bUsed && slot.m_iTexture == texture) slot.m_bDirty = true;
}

void KbxShadowTextureCache::ForgetBlock(const KbxBlockGraph* block) {
    for (Slot& slot : m_aSlots) {
        if (slot.m_bUsed && slot.m_pBlock == block) {
            slot.m_bUsed = false;
            slot.m_pBlock = nullptr;
        }
    }
}
