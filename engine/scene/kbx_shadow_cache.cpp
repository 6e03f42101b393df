/*
 * Keeps the shadow maps of the blocks nearest the eye in device textures, one per slot, and tells
 * which ground rectangles such a texture could darken. Nothing is filled before CreateTextures has
 * run. Update pairs blocks with slots, then refills the dirty ones, writing a map's texels and a
 * coarse grid of shaded cells in one pass; MayShade answers from that grid. Invalidate and
 * OnTextureLost only mark slots dirty, so their effect waits for the next Update. Slots hold plain
 * block pointers, which ForgetBlock drops.
 */
#include "kbx_shadow_cache.h"

#include "kbx_block_graph.h"

#include <algorithm>
#include <cmath>

using namespace qv_graph;

namespace {

// The texel column (row) under block-local world coordinate v, clamped to the
// texture as its clamped addressing samples it, widened by the texels a
// bilinear filter reads beside it and one more for the interpolation's
// rounding. Out-of-range or NaN coordinates give the whole side.
void TexelSpan(float v0, float v1, int32_t* first, int32_t* last) {
    constexpr int32_t SIDE = KbxShadowTextureCache::TEXTURE_SIDE;
    constexpr float PER_UNIT = float(SIDE) / float(KBX_BLOCK_SIZE);
    constexpr float LIMIT = 4.0f * float(KBX_BLOCK_SIZE);
    constexpr int32_t REACH = 2;
    // Written as a negated test because NaN fails every comparison and so lands here; converting
    // NaN or a huge float to int32_t below would be undefined.
    if (!(v0 >= -LIMIT && v0 <= LIMIT && v1 >= -LIMIT && v1 <= LIMIT)) {
        *first = 0;
        *last = SIDE - 1;
        return;
    }
    // With texels of 10 units, a quad from 2480 to 2520 gives 246 to 254, so a shaded texel 247
    // just outside its edge still counts.
    const int32_t a = int32_t(std::floor(std::min(v0, v1) * PER_UNIT)) - REACH;
    const int32_t b = int32_t(std::floor(std::max(v0, v1) * PER_UNIT)) + REACH;
    *first = std::clamp(a, 0, SIDE - 1);
    *last = std::clamp(b, 0, SIDE - 1);
}

}  // namespace

bool KbxShadowTextureCache::Slot::MayShade(float x0, float y0, float x1, float y1) const {
    // An empty grid means the last fill met no texel above 0.
    if (m_vecShadeCells.empty()) return false;
    int32_t column0 = 0, column1 = 0, row0 = 0, row1 = 0;
    TexelSpan(x0, x1, &column0, &column1);
    TexelSpan(y0, y1, &row0, &row1);
    // Cells touched only in part count too, so the answer can be true without a shaded texel in
    // the span, but a shaded one is not missed.
    for (int32_t row = row0 / SHADE_CELL; row <= row1 / SHADE_CELL; ++row)
        for (int32_t column = column0 / SHADE_CELL; column <= column1 / SHADE_CELL; ++column)
            if (m_vecShadeCells[size_t(row) * SHADE_CELLS + size_t(column)] != 0) return true;
    return false;
}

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
    // One 32-bit texel each; this size also bounds the fill loop in Update.
    m_vecConversion.assign(size_t(TEXTURE_SIDE) * TEXTURE_SIDE, 0);
    m_bCreated = true;
}

void KbxShadowTextureCache::ReleaseTextures(QvgDevice* device) {
    if (!m_bCreated) return;
    for (Slot& slot : m_aSlots) {
        // The texture goes back through the render state, whose stage 0 holds the same handle as
        // m_iTexture.
        if (device) device->ReleaseShader(&slot.m_renderState);
        slot = Slot{};
    }
    m_vecConversion.clear();
    m_vecConversion.shrink_to_fit();
    m_bCreated = false;
}

// Returns how many slots were refilled, not how many blocks are kept; with nothing dirty it is 0.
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
        // The squared distance is enough for ordering; height plays no part.
        const float d = dx * dx + dy * dy;
        int32_t at = 0;
        while (at < keptCount && kept[at].distance <= d) ++at;
        if (at >= SLOT_COUNT) continue;
        // With 1, 4, 9, 16 kept and d = 5, at is 2: 9 moves to the last place, 16 drops out.
        for (int32_t k = std::min(keptCount, SLOT_COUNT - 1); k > at; --k) kept[k] = kept[k - 1];
        kept[at] = {block, d};
        keptCount = std::min(keptCount + 1, SLOT_COUNT);
    }
    // Slots whose block stays keep it; the others are freed.
    for (Slot& slot : m_aSlots) {
        if (!slot.m_bUsed) continue;
        bool stays = false;
        for (int32_t k = 0; k < keptCount; ++k) {
            // Matched by square, not by pointer, so a block loaded anew finds its old slot.
            if (kept[k].block && kept[k].block->GetBlockX() == slot.m_iBlockX &&
                kept[k].block->GetBlockY() == slot.m_iBlockY) {
                if (slot.m_pBlock != kept[k].block) slot.m_bDirty = true;   // the same square loaded anew
                slot.m_pBlock = kept[k].block;
                // Null marks this entry as placed; the loop below gives slots only to the rest.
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
        // One pass over the map: the texture's texels, and the cells with shade.
        slot.m_vecShadeCells.clear();
        for (size_t k = 0; k < m_vecConversion.size(); ++k) {
            const uint8_t texel = shadow ? shadow[k] : 0;
            // Black with the shadow as alpha: 128 becomes 0x80000000, which blending turns into
            // about half the ground colour.
            m_vecConversion[k] = uint32_t(texel) << 24;
            if (texel == 0) continue;
            // Allocated at the first shaded texel, so that empty keeps meaning no shade.
            if (slot.m_vecShadeCells.empty()) slot.m_vecShadeCells.assign(size_t(SHADE_CELLS) * SHADE_CELLS, 0);
            const size_t row = k / size_t(TEXTURE_SIDE), column = k % size_t(TEXTURE_SIDE);
            slot.m_vecShadeCells[row / SHADE_CELL * SHADE_CELLS + column / SHADE_CELL] = 1;
        }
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

// Without this, a new block at the same address and square would pass for the old one in Update
// and keep its texels. The slot's texture stays for the next block.
void KbxShadowTextureCache::ForgetBlock(const KbxBlockGraph* block) {
    for (Slot& slot : m_aSlots) {
        if (slot.m_bUsed && slot.m_pBlock == block) {
            slot.m_bUsed = false;
            slot.m_pBlock = nullptr;
        }
    }
}
