// The scene graph's culling: visible blocks and map cells, terrain quads at
// their level of detail with the crack fix, their texture layers, the water
// quads, the objects in view with their fades, the render list and the
// see-through test.
#include "kbx_block_graph.h"
#include "kbx_object_library.h"
#include "kbx_scene_graph.h"
#include "kbx_terrain_buffers.h"
#include "kbx_terrain_manager.h"
#include "kbx_water_manager.h"
#include "qvg_device.h"
#include "qvm_camera.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using qv_base::QvVector3;

// CullCell reaches the neighbouring cells with a literal 8 in its distance sums, so this value and
// those offsets must stay equal.
constexpr int32_t CELL_TILES = KBX_TILES_PER_BLOCK / KBX_MAP_CELLS_PER_BLOCK;   // 8

// The vertex at cell-local vertex (vx, vy), 0..8 each, through the tiles'
// corner references (so the far edges read the neighbours' vertices).
KbxTerrainVertex* CellVertex(KbxBlockGraph& block, int32_t tileX, int32_t tileY, int32_t vx, int32_t vy) {
    // Corner bit 0 means one step in x, bit 1 one step in y. Vertex 8 has no tile of its own in
    // the cell, so it is read from tile 7: (8, 3) gives tile (7, 3) and corner 1, (8, 8) gives
    // tile (7, 7) and corner 3.
    const int32_t x = std::min(vx, CELL_TILES - 1), y = std::min(vy, CELL_TILES - 1);
    const int32_t corner = (vx > x ? 1 : 0) + (vy > y ? 2 : 0);
    return block.GetTile(tileX + x, tileY + y)->m_apCorner[corner];
}

}  // namespace

// Keeps each block once, in the order found. Cull relies on both: it detects a repeat by the list
// not growing, and it uses the position in the list as the block's index for the layer lists.
void KbxSceneGraph::AddVisibleBlock(KbxBlockGraph* block) {
    if (block == nullptr) return;
    if (std::find(m_frame.m_vecBlocks.begin(), m_frame.m_vecBlocks.end(), block) == m_frame.m_vecBlocks.end())
        m_frame.m_vecBlocks.push_back(block);
}

// Restarts the one cursor that NextVisibleBlock advances. Since the cursor is a member, a second
// walk started inside a first one moves the first one along as well.
KbxBlockGraph* KbxSceneGraph::FirstVisibleBlock() {
    m_iVisibleCursor = 0;
    return NextVisibleBlock();
}

// The cursor moves only when a block is returned, so calls after the end keep returning null until
// FirstVisibleBlock is called.
KbxBlockGraph* KbxSceneGraph::NextVisibleBlock() {
    return m_iVisibleCursor < m_frame.m_vecBlocks.size() ? m_frame.m_vecBlocks[m_iVisibleCursor++] : nullptr;
}

// Takes a node from the free list, or makes one if that is empty, and appends it to the live list.
// Appending at the tail lets a walk already under way still reach the new node. The store owns the
// nodes through unique_ptr, so their addresses hold when the store grows.
KbxFrustumNode* KbxSceneGraph::AllocFrustumNode() {
    KbxFrustumNode* node = m_pFrustumFree;
    if (node != nullptr) {
        m_pFrustumFree = node->m_pNext;
    } else {
        m_vecFrustumStore.push_back(std::make_unique<KbxFrustumNode>());
        node = m_vecFrustumStore.back().get();
    }
    node->m_iZone = 0;
    // A recycled node still carries its link in the free list; without this reset the live list
    // would run on into free nodes.
    node->m_pNext = nullptr;
    if (m_pFrustumTail != nullptr)
        m_pFrustumTail->m_pNext = node;
    else
        m_pFrustumHead = node;
    m_pFrustumTail = node;
    return node;
}

KbxFrustumNode* KbxSceneGraph::PushFrustum(int32_t /*zone*/, const float planes[6][4]) {
    KbxFrustumNode* node = AllocFrustumNode();
    node->m_iZone = 0;
    // Copies all 24 floats, so the caller's array need not outlive the call. The source may be
    // another live node's planes, because allocating a node does not move the existing ones.
    std::copy(&planes[0][0], &planes[0][0] + 24, &node->m_frustum.m_fPlanes[0][0]);
    return node;
}

// Puts the whole live list in front of the free list by one link, without visiting the nodes. The
// early return matters because the tail is null whenever the head is.
void KbxSceneGraph::ReleaseFrustumNodes() {
    if (m_pFrustumHead == nullptr) return;
    m_pFrustumTail->m_pNext = m_pFrustumFree;
    m_pFrustumFree = m_pFrustumHead;
    m_pFrustumHead = m_pFrustumTail = nullptr;
}

void KbxSceneGraph::FreeFrustumNodes() {
    // The three pointers refer to nodes owned by the store, so they are dropped before the store
    // destroys them.
    m_pFrustumHead = m_pFrustumTail = m_pFrustumFree = nullptr;
    m_vecFrustumStore.clear();
    m_vecFrustumStore.shrink_to_fit();
}

// Appends to a list, growing it by a fixed chunk when full. The list holds pointers only; the
// quads live in the frame's pool and the pointers must not be used after that pool is reset.
void KbxSceneGraph::AllocLayerNode(std::vector<KbxTerrainQuad*>& list, KbxTerrainQuad* quad) {
    if (list.size() == list.capacity()) list.reserve(list.capacity() + KbxFramePool<KbxTerrainQuad>::CHUNK);
    list.push_back(quad);
}

// Gives up the storage kept between frames, while GiveBack and TakeBack only pass it around.
// Clearing a store destroys the lists inside it; the next culling then starts with empty slots and
// grows them again.
void KbxSceneGraph::FreeLayerNodePools() {
    for (auto* store : {&m_vecLayerStore, &m_vecWaterStore}) {
        store->clear();
        store->shrink_to_fit();
    }
    m_vecBatchStore.clear();
    m_vecBatchStore.shrink_to_fit();
    m_frame.m_defaultLayer.m_vecQuads.clear();
    m_frame.m_defaultLayer.m_vecQuads.shrink_to_fit();
    m_vecFrustumBlocks.clear();
    m_vecFrustumBlocks.shrink_to_fit();
}

namespace {

// A frame's lists give their storage to the slots of a store (list i to
// slot i) and the next frame's lists take it from the same slots, so a list
// keeps the storage it grew whatever objects it held.
void GiveBack(std::vector<std::vector<KbxTerrainQuad*>>& store, size_t slot, std::vector<KbxTerrainQuad*>& list) {
    if (list.capacity() == 0) return;
    if (store.size() <= slot) store.resize(slot + 1);
    list.clear();
    // The slot keeps the larger of the two storages. With 64 in the slot and 128 in the list they
    // are swapped; with 128 in the slot and 64 in the list nothing moves, and the smaller storage
    // goes when the list does.
    if (store[slot].capacity() < list.capacity()) store[slot].swap(list);
}

void TakeBack(std::vector<std::vector<KbxTerrainQuad*>>& store, size_t slot, std::vector<KbxTerrainQuad*>& list) {
    // Swaps only if the slot has more room than the list already has. The list is cleared first,
    // so what goes into the slot in exchange is empty too.
    if (slot < store.size() && list.capacity() < store[slot].capacity()) {
        list.clear();
        list.swap(store[slot]);
    }
}

}  // namespace

// Empties everything that points into the quad pool, then resets the pool. The storage must be
// handed back before the lists holding it are destroyed. Lists are stored by block and layer: with
// eight layers, block 2, layer 3 uses slot 2 * 8 + 3 = 19, the slot Cull asks for again.
void KbxSceneGraph::ResetTerrainLists() {
    m_frame.m_defaultLayer.m_vecQuads.clear();
    for (size_t i = 0; i < m_frame.m_vecBlockLayers.size(); ++i)
        for (size_t l = 0; l < KBX_LAYER_COUNT; ++l)
            GiveBack(m_vecLayerStore, i * KBX_LAYER_COUNT + l, m_frame.m_vecBlockLayers[i].m_aLists[l].m_vecQuads);
    // Water lists stand last seen first: slot k is the k-th kind seen.
    const size_t kinds = m_frame.m_vecWater.size();
    for (size_t k = 0; k < kinds; ++k) GiveBack(m_vecWaterStore, kinds - 1 - k, m_frame.m_vecWater[k].m_vecQuads);
    m_frame.m_vecLayerChain.clear();
    m_frame.m_vecWater.clear();
    m_frame.m_quads.Reset();
    m_frame.m_iQuadCount = 0;
    m_frame.m_iKeptCells = 0;
}

// Undoes the last frame before a new one is culled. It reads the old render list to switch off the
// actors AddToRenderList switched on, and saves the storage of the lists and batches, so both must
// happen before the final reset of the frame.
void KbxSceneGraph::ResetFrame() {
    for (const KbxRenderEntry& entry : m_frame.m_renderList.Entries()) {
        KbxObject* object = entry.m_pObject;
        if (object != nullptr && object->m_iKind == KBX_KIND_ACTOR && HasActorInstance(*object))
            SetActorActive(*object, false);
    }
    ReleaseFrustumNodes();
    ResetTerrainLists();
    std::vector<KbxPlantBatch>& batches = m_frame.m_vecPlantBatches;
    if (m_vecBatchStore.size() < batches.size()) m_vecBatchStore.resize(batches.size());
    // Batch i gives its list to slot i, from which AddToPlantBatch takes it for the i-th batch of
    // the next frame, whatever entry that batch is for.
    for (size_t i = 0; i < batches.size(); ++i) {
        batches[i].m_vecOthers.clear();
        if (m_vecBatchStore[i].capacity() < batches[i].m_vecOthers.capacity())
            m_vecBatchStore[i].swap(batches[i].m_vecOthers);
    }
    m_frame.Reset();
}

// Fills the list with the blocks whose terrain is loaded and whose box meets the frustum. The box
// spans the block's square and its lowest to highest z. The walk runs from the last row and column
// to the first, which sets the order of the frame's visible blocks.
void KbxSceneGraph::GetBlocksInFrustum(const KbxFrustumNode& frustum, std::vector<KbxBlockGraph*>* out) const {
    out->clear();
    for (int32_t row = GetHeight() - 1; row >= 0; --row)
        for (int32_t column = GetWidth() - 1; column >= 0; --column) {
            auto* block = dynamic_cast<KbxBlockGraph*>(GetBlockByIndex(column, row));
            if (block == nullptr || !block->m_bTerrainLoaded) continue;
            const QvVector3 lo(block->GetOriginX(), block->GetOriginY(), block->m_fMinZ);
            const QvVector3 hi(lo.x + float(KBX_BLOCK_SIZE), lo.y + float(KBX_BLOCK_SIZE), block->m_fMaxZ);
            if (frustum.m_frustum.IsBoxVisible(lo, hi)) out->push_back(block);
        }
}

// Works on a frustum node of its own, so it can be asked for any camera without disturbing the
// lists of the current frame.
std::vector<KbxBlockGraph*> KbxSceneGraph::GetBlocksInFrustum(const qv_base::QvCamera& camera) const {
    KbxFrustumNode frustum;
    frustum.m_frustum.SetFromCamera(&camera);
    std::vector<KbxBlockGraph*> blocks;
    GetBlocksInFrustum(frustum, &blocks);
    return blocks;
}

// Runs in stages that depend on each other: reset, collect blocks and cells per frustum, set up
// the layer lists, fix the camera tile, build quads and sort objects per cell, and chain the
// filled lists. CullCell needs the layer lists and the camera tile, so neither may move behind the
// cell loop.
void KbxSceneGraph::Cull(qv_base::QvCamera& camera) {
    ResetFrame();
    // A pass of its own, also when called outside Render.
    NextPickPass();
    // Kept for AddToRenderList, which falls back on it when there is no device or the device has
    // no camera.
    m_vCullEye = camera.GetEye();
    qv_base::QvViewFrustum view;
    view.SetFromCamera(&camera);
    (void)PushFrustum(0, view.m_fPlanes);
    // Frusta pushed while walking (portals) are walked in their turn.
    for (KbxFrustumNode* node = m_pFrustumHead; node != nullptr; node = node->m_pNext) {
        GetBlocksInFrustum(*node, &m_vecFrustumBlocks);
        for (KbxBlockGraph* block : m_vecFrustumBlocks) {
            // erase returns nonzero only if the block was in the set, so a mark is acted on once,
            // when the block next comes into view and before CullObjects walks its cells.
            if (m_setPurge.erase(block) != 0) block->GetObjects().PurgeMarked();
            const size_t before = m_frame.m_vecBlocks.size();
            AddVisibleBlock(block);
            // A block already found through an earlier frustum is skipped whole, so its cells are
            // not listed twice. Past this line the block is the last one in the list, which is why
            // size - 1 is its index below.
            if (m_frame.m_vecBlocks.size() == before) continue;
            for (int32_t cy = 0; cy < KBX_MAP_CELLS_PER_BLOCK; ++cy)
                for (int32_t cx = 0; cx < KBX_MAP_CELLS_PER_BLOCK; ++cx) {
                    KbxMapCell& cell = block->GetMapCell(cx, cy);
                    const QvVector3 lo(block->GetOriginX() + float(KBX_MAP_CELL_SIZE * cx),
                                       block->GetOriginY() + float(KBX_MAP_CELL_SIZE * cy), cell.m_fMinZ);
                    const QvVector3 hi(lo.x + float(KBX_MAP_CELL_SIZE), lo.y + float(KBX_MAP_CELL_SIZE),
                                       cell.m_fMaxZ);
                    if (!node->m_frustum.IsBoxVisible(lo, hi)) continue;
                    KbxVisibleCell visible;
                    visible.m_pBlock = block;
                    visible.m_pCell = &cell;
                    visible.m_iTileX = cx * CELL_TILES;
                    visible.m_iTileY = cy * CELL_TILES;
                    visible.m_iBlockIndex = int32_t(m_frame.m_vecBlocks.size() - 1);
                    m_frame.m_vecCells.push_back(visible);
                    // A portal looks on with a copy of this frustum; no block of
                    // this system holds portal records, so the walk stays one pass.
                    if ((cell.m_wFlags & 1) != 0 && block->GetPortal(cell.m_wPortal) != nullptr)
                        (void)PushFrustum(node->m_iZone, node->m_frustum.m_fPlanes);
                }
        }
    }
    // Each cell went in front of the list as it was found.
    std::reverse(m_frame.m_vecCells.begin(), m_frame.m_vecCells.end());

    // Eight layer lists per visible block.
    m_frame.m_vecBlockLayers.resize(m_frame.m_vecBlocks.size());
    // Index i here is the m_iBlockIndex stored in the cells, so this list must keep the order of
    // the visible blocks. The texture is read anew each frame, which lets kept quads be reused
    // after one texture is replaced by another.
    for (size_t i = 0; i < m_frame.m_vecBlocks.size(); ++i) {
        KbxBlockLayers& layers = m_frame.m_vecBlockLayers[i];
        layers.m_pBlock = m_frame.m_vecBlocks[i];
        for (int32_t l = 0; l < KBX_LAYER_COUNT; ++l) {
            layers.m_aLists[size_t(l)].m_pBlock = layers.m_pBlock;
            layers.m_aLists[size_t(l)].m_iLayer = l;
            layers.m_aLists[size_t(l)].m_pTexture = layers.m_pBlock->m_apLayers[l];
            TakeBack(m_vecLayerStore, i * KBX_LAYER_COUNT + size_t(l), layers.m_aLists[size_t(l)].m_vecQuads);
        }
    }

    // CullCell measures its levels from this tile. While the levels are frozen it is left alone
    // here, so moving the camera does not change them.
    if (!m_bFreezeLod) {
        const QvVector3& eye = camera.GetEye();
        WorldToTile(eye.x, eye.y, &m_frame.m_iCameraTileX, &m_frame.m_iCameraTileY);
    }
    for (KbxVisibleCell& visible : m_frame.m_vecCells) {
        CullCell(visible);
        CullObjects(visible, camera);
    }

    // The default list goes first even when empty, then the filled lists block by block in layer
    // order. The chain holds addresses of lists inside m_vecBlockLayers, so that vector must not
    // be resized while the chain is in use.
    m_frame.m_vecLayerChain.push_back(&m_frame.m_defaultLayer);
    for (KbxBlockLayers& layers : m_frame.m_vecBlockLayers)
        for (KbxTerrainLayerList& list : layers.m_aLists)
            if (!list.m_vecQuads.empty()) m_frame.m_vecLayerChain.push_back(&list);

    // Comes last because the drawer is handed the scene and may read the finished frame.
    if (m_switches.m_bShadow && m_pDrawer != nullptr) m_pDrawer->UpdateShadows(*this, camera);
}

// Picks the cell's level, then either replays the quads kept in the block or builds them and keeps
// them. Both ways add the same number of quads to the pool, side by side, so m_iFirstQuad and
// m_iQuadCount describe the cell in either case.
void KbxSceneGraph::CullCell(KbxVisibleCell& visible) {
    KbxBlockGraph& block = *visible.m_pBlock;
    // Distance in tiles from the camera's tile to the middle of the cell: a cell starting at tile
    // 16 with the camera at tile 4 gives 16 - 4 + 4 = 16. It is 64 bits wide so that the squares
    // do not overflow. The level is chosen from the squared distance, without a root.
    const int64_t dx = int64_t(block.GetTileX()) + visible.m_iTileX - m_frame.m_iCameraTileX + CELL_TILES / 2;
    const int64_t dy = int64_t(block.GetTileY()) + visible.m_iTileY - m_frame.m_iCameraTileY + CELL_TILES / 2;
    const int32_t* d = m_aLodDistances;
    const int32_t level = KbxTerrainLevel(dx * dx + dy * dy, d);
    visible.m_iLevel = level;
    // Neighbours: west, east, low y, high y.
    const int32_t neighbour[4] = {
        KbxTerrainLevel((dx - 8) * (dx - 8) + dy * dy, d), KbxTerrainLevel((dx + 8) * (dx + 8) + dy * dy, d),
        KbxTerrainLevel(dx * dx + (dy - 8) * (dy - 8), d), KbxTerrainLevel(dx * dx + (dy + 8) * (dy + 8), d)};
    // Side of a quad in tiles. Level 0 gives 1 and 64 quads per cell, level 1 gives 2 and 16
    // quads, level 3 gives 8 and a single quad. A higher level would not fit into the cell.
    const int32_t s = 1 << level;
    visible.m_iFirstQuad = int32_t(m_frame.m_quads.GetUsed());
    visible.m_iQuadCount = (CELL_TILES / s) * (CELL_TILES / s);
    const int32_t sceneX = block.GetTileX() + visible.m_iTileX, sceneY = block.GetTileY() + visible.m_iTileY;

    // The quads depend on the vertices (of this block and, through the shared
    // edges and the crack fix, of its neighbours), on which blocks the scene
    // holds (both counted by the terrain revision), on the levels and on
    // which layers have a texture: with all of that unchanged since the
    // last culling, the kept quads are the ones a build would give.
    KbxBlockLayers* lists = size_t(visible.m_iBlockIndex) < m_frame.m_vecBlockLayers.size()
                                ? &m_frame.m_vecBlockLayers[size_t(visible.m_iBlockIndex)]
                                : nullptr;
    // Whatever a built quad depends on has to be in this key; a new input to the code below that
    // is left out here would let outdated quads be reused.
    KbxKeptCellQuads::Key key;
    key.m_pGraph = this;
    key.m_qwRevision = KbxTerrainRevision();
    key.m_iSceneX = sceneX;
    key.m_iSceneY = sceneY;
    key.m_iOriginX = GetOriginX();
    key.m_iOriginY = GetOriginY();
    key.m_aLevels[0] = level;
    // The neighbours' levels count as well, since the crack fix changes edge heights when only a
    // neighbour changes its level.
    std::copy(neighbour, neighbour + 4, key.m_aLevels + 1);
    // One bit per layer that has a texture: layers 0 and 2 give 5. Which texture it is does not
    // matter to the quads.
    for (int32_t l = 0; l < KBX_LAYER_COUNT; ++l)
        if (block.m_apLayers[l] != nullptr) key.m_byLayers = uint8_t(key.m_byLayers | (1u << l));
    // Row by row index of the cell in its block, from the cell's first tile.
    KbxKeptCellQuads& kept = block.GetKeptCellQuads((visible.m_iTileY / CELL_TILES) * KBX_MAP_CELLS_PER_BLOCK +
                                                    visible.m_iTileX / CELL_TILES);
    // The size test also turns down an entry that was emptied or not filled. Without layer lists
    // nothing is replayed or kept.
    if (lists != nullptr && kept.m_key == key && kept.m_vecQuads.size() == size_t(visible.m_iQuadCount)) {
        ++m_frame.m_iKeptCells;
        // Each kept quad is copied into the frame's pool, since the layer lists hold pointers into
        // that pool. The order is that of the build.
        for (size_t i = 0; i < kept.m_vecQuads.size(); ++i)
            AddKeptQuadLayers(m_frame.m_quads.Alloc(kept.m_vecQuads[i]), kept.m_vecLayers[i], *lists);
        return;
    }
    // The key is cleared before the quads and set again only after the last one is stored, so a
    // half-filled entry cannot match.
    kept.m_key = {};
    kept.m_vecQuads.clear();
    kept.m_vecLayers.clear();

    // Height of the vertex at cell-local vertex (vx, vy); outside the cell
    // it is read through the scene (the neighbour's vertex), clamped to the
    // cell's edge where no block is loaded.
    auto heightAt = [&](int32_t vx, int32_t vy) -> float {
        // The range includes 8, as CellVertex can read the far edge. The crack fix asks for
        // vertices outside it only when a neighbour is more than one level coarser.
        if (vx >= 0 && vx <= CELL_TILES && vy >= 0 && vy <= CELL_TILES)
            return CellVertex(block, visible.m_iTileX, visible.m_iTileY, vx, vy)->m_aPos[2];
        // A vertex belongs to up to four tiles. It is corner 0 of the tile that starts at it; if
        // that tile is not there, the tiles before it in x, in y and in both have the same vertex
        // as corner 1, 2 and 3.
        const int32_t tx = sceneX + vx, ty = sceneY + vy;
        if (KbxTile* tile = GetTile(tx, ty)) return tile->m_apCorner[0]->m_aPos[2];
        if (KbxTile* tile = GetTile(tx - 1, ty)) return tile->m_apCorner[1]->m_aPos[2];
        if (KbxTile* tile = GetTile(tx, ty - 1)) return tile->m_apCorner[2]->m_aPos[2];
        if (KbxTile* tile = GetTile(tx - 1, ty - 1)) return tile->m_apCorner[3]->m_aPos[2];
        return CellVertex(block, visible.m_iTileX, visible.m_iTileY, std::clamp(vx, 0, CELL_TILES),
                          std::clamp(vy, 0, CELL_TILES))
            ->m_aPos[2];
    };

    for (int32_t y = 0; y < CELL_TILES; y += s)
        for (int32_t x = 0; x < CELL_TILES; x += s) {
            KbxTerrainQuad* quad = m_frame.m_quads.Alloc();
            quad->m_pBlock = &block;
            const int32_t tx = visible.m_iTileX + x, ty = visible.m_iTileY + y;
            quad->m_apCorner[0] = block.GetTile(tx, ty)->m_apCorner[0];
            // The far corners come from the last tile the quad covers: with s = 4 and x = 0 that
            // is tile 3, whose corner 1 is vertex 4.
            quad->m_apCorner[1] = block.GetTile(tx + s - 1, ty)->m_apCorner[1];
            quad->m_apCorner[2] = block.GetTile(tx, ty + s - 1)->m_apCorner[2];
            quad->m_apCorner[3] = block.GetTile(tx + s - 1, ty + s - 1)->m_apCorner[3];
            // The heights are copies, so the crack fix can change them for this quad without
            // touching the vertices that other quads and blocks share.
            for (int32_t c = 0; c < 4; ++c) quad->m_afHeight[c] = quad->m_apCorner[c]->m_aPos[2];

            // Crack fix along the edges whose neighbour is coarser.
            struct Edge {
                bool onEdge;
                int32_t t;            // the quad's start along the edge, in tiles
                // The near corner lies at t along the edge, the far corner at t + s.
                int32_t nearCorner, farCorner;
                int32_t fixed;        // the edge line's other coordinate (0 or 8)
                // Tells edgeHeight which coordinate runs: vx when set, vy otherwise, with the
                // other one held at fixed.
                bool alongX;
            };
            const Edge edges[4] = {{x == 0, y, 0, 2, 0, false},
                                   {x + s == CELL_TILES, y, 1, 3, CELL_TILES, false},
                                   {y == 0, x, 0, 1, 0, true},
                                   {y + s == CELL_TILES, x, 2, 3, CELL_TILES, true}};
            for (int32_t e = 0; e < 4; ++e) {
                // Only the finer side adapts. Towards a neighbour of the same or a finer level the
                // quad keeps its own heights.
                if (!edges[e].onEdge || neighbour[e] <= level) continue;
                const int32_t S = 1 << neighbour[e];
                const int32_t t = edges[e].t;
                auto edgeHeight = [&](int32_t along) {
                    return edges[e].alongX ? heightAt(along, edges[e].fixed) : heightAt(edges[e].fixed, along);
                };
                // Moves the vertex the coarser neighbour lacks onto that neighbour's straight
                // edge. With s = 1 and S = 2, the quad at t = 0 sets its far corner, vertex 1, to
                // the mean of vertices 0 and 2. The quad at t = 1 sets its near corner, also
                // vertex 1, from 1 + 1 - 2 = 0 and 2, so both agree.
                if ((t / s) % 2 == 0)
                    quad->m_afHeight[edges[e].farCorner] = (edgeHeight(t) + edgeHeight(t + S)) * 0.5f;
                else
                    quad->m_afHeight[edges[e].nearCorner] = (edgeHeight(t + s - S) + edgeHeight(t + s)) * 0.5f;
            }
            const uint8_t layers = AddQuadLayers(quad, visible);
            if (lists == nullptr) continue;
            // Copied only now because AddQuadLayers has just written the alphas into the quad; the
            // copy has to hold heights and alphas both.
            kept.m_vecQuads.push_back(*quad);
            kept.m_vecLayers.push_back(layers);
        }
    if (lists != nullptr) kept.m_key = key;
}

// Puts the quad into the list of each layer that has a texture and some alpha at a corner, and
// returns those layers as bits. With layers 1 and 4 in use it returns 2 + 16 = 18. A return of 0
// means the quad went to the default list, and AddKeptQuadLayers reads it the same way.
uint8_t KbxSceneGraph::AddQuadLayers(KbxTerrainQuad* quad, KbxVisibleCell& visible) {
    KbxBlockLayers* layers = size_t(visible.m_iBlockIndex) < m_frame.m_vecBlockLayers.size()
                                 ? &m_frame.m_vecBlockLayers[size_t(visible.m_iBlockIndex)]
                                 : nullptr;
    uint8_t added = 0;
    for (int32_t l = 0; l < KBX_LAYER_COUNT; ++l) {
        const bool alpha = quad->m_apCorner[0]->m_aAlpha[l] != 0 || quad->m_apCorner[1]->m_aAlpha[l] != 0 ||
                           quad->m_apCorner[2]->m_aAlpha[l] != 0 || quad->m_apCorner[3]->m_aAlpha[l] != 0;
        if (!alpha || visible.m_pBlock->m_apLayers[l] == nullptr || layers == nullptr) continue;
        // The first layer added is made fully opaque, so it covers the ground as a base; later
        // ones take the vertices' alpha and blend over it.
        for (int32_t c = 0; c < 4; ++c) quad->m_aAlpha[l][c] = added != 0 ? quad->m_apCorner[c]->m_aAlpha[l] : 255;
        AllocLayerNode(layers->m_aLists[size_t(l)].m_vecQuads, quad);
        // Counts list entries, not quads: a quad on three layers counts three times.
        ++m_frame.m_iQuadCount;
        added = uint8_t(added | (1u << l));
    }
    if (added != 0) return added;
    // With no usable layer the quad still has to be drawn, so it goes opaque into the default
    // list, with its alpha in slot 0.
    for (int32_t c = 0; c < 4; ++c) quad->m_aAlpha[0][c] = 255;
    AllocLayerNode(m_frame.m_defaultLayer.m_vecQuads, quad);
    ++m_frame.m_iQuadCount;
    return 0;
}

// Repeats the sorting of AddQuadLayers from the stored bits. The alphas came along with the copied
// quad, and the textures need no test because the key already matched on which layers have one.
void KbxSceneGraph::AddKeptQuadLayers(KbxTerrainQuad* quad, uint8_t layers, KbxBlockLayers& lists) {
    if (layers == 0) {
        AllocLayerNode(m_frame.m_defaultLayer.m_vecQuads, quad);
        ++m_frame.m_iQuadCount;
        return;
    }
    for (int32_t l = 0; l < KBX_LAYER_COUNT; ++l) {
        if ((layers & (1u << l)) == 0) continue;
        AllocLayerNode(lists.m_aLists[size_t(l)].m_vecQuads, quad);
        ++m_frame.m_iQuadCount;
    }
}

// Sorts the objects of one cell into the render list or the plant batches. Models fade and switch
// to a far image by distance; other actors need only be in view and have an instance.
void KbxSceneGraph::CullObjects(KbxVisibleCell& visible, qv_base::QvCamera& camera) {
    const float v = env.m_fViewDistance, a = env.m_fFadeDistance;
    for (KbxObject* object : visible.m_pCell->m_vecObjects) {
        if (object == nullptr) continue;
        if (object->m_iKind == KBX_KIND_DUMMY) {
            // A stand-in for an object of another block: only a block already
            // in memory is searched (culling never loads one).
            KbxBlockMap* record = FindBlockMapByUid(object->m_dwUid);
            auto* target = record != nullptr ? dynamic_cast<KbxBlockGraph*>(record->m_pBlock) : nullptr;
            object = target != nullptr ? target->GetObjects().Find(object->m_dwUid) : nullptr;
            if (object == nullptr || object->m_iKind == KBX_KIND_DUMMY) continue;
        }
        if (!object->MarkVisited(m_iPickPass)) continue;
        QvVector3 position;
        GetObjectPosition(*object, &position);
        if (object->m_iKind == KBX_KIND_AUDIO || object->m_iKind == KBX_KIND_LIGHT) {
            if (m_switches.m_iIcon) AddToRenderList(position, object, false);
            continue;
        }
        if (object->m_iKind != KBX_KIND_ACTOR) continue;
        auto* placed = dynamic_cast<KbxObjSerial*>(object);
        if (placed == nullptr) continue;
        float lo[3], hi[3];
        placed->GetBoundBox(lo, hi);
        if (!camera.IsBoxVisible(QvVector3(lo[0], lo[1], lo[2]), QvVector3(hi[0], hi[1], hi[2]))) continue;
        if (!object->m_bIsModel) {
            if (HasActorInstance(*object)) AddToRenderList(position, object, false);
            continue;
        }
        auto* model = dynamic_cast<KbxObjModel*>(object);
        const KbxObjectEntry* entry = object->m_pEntry;
        if (model == nullptr || !m_switches.m_iModel || entry == nullptr) continue;
        if (!m_switches.m_iPlant && (model->m_wModelFlags & KbxObjModel::FLAG_PLANT) != 0) continue;
        const float w = entry->m_fNearFactor, f = entry->m_fFarFactor;
        // Measured from m_vViewer and on the ground plane only, so height has no effect on fading.
        // The render list uses the full distance from the eye instead.
        const float d = std::hypot(position.x - m_vViewer.x, position.y - m_vViewer.y);
        // Falls in a straight line from 100 at factor * a to 0 at factor * v. With v = 1000, a =
        // 800 and factor 0.5 the span is 100, and d = 450 gives (500 - 450) * 100 / 100 = 50. A
        // span of zero returns 100 before the division, and NaN becomes 100 because it has no
        // valid conversion to int8_t.
        const auto fade = [&](float factor) {
            const float span = factor * (v - a);
            if (!(span != 0.0f)) return int8_t(100);
            const float percent = std::trunc((v * factor - d) * 100.0f / span);
            return int8_t(std::clamp(percent != percent ? 100.0f : percent, 0.0f, 100.0f));
        };
        const bool batch = m_switches.m_iPlantBatch && entry->m_bSharedInstance;
        if (d < v * w) {
            // A model with a far image stays opaque up to the switch at v * w, where the image
            // takes over; one without fades out towards that distance.
            model->m_chOpacityPercent = (d < a * w || entry->m_bHasFarImage) ? int8_t(100) : fade(w);
            if (batch) {
                AddToPlantBatch(object, entry, false);
                continue;
            }
            // Models are loaded only once they come this near, and batched ones not from here at
            // all. The result is ignored because the instance test that follows decides.
            if (!object->IsLoaded()) (void)LoadModel(*object);
            if (!HasActorInstance(*object)) continue;
            AddToRenderList(position, object, false);
        } else {
            // Written as a negated comparison so that a NaN distance is rejected too.
            if (!entry->m_bHasFarImage || !(d < v * f)) continue;
            model->m_chOpacityPercent = d < a * f ? int8_t(100) : fade(f);
            if (batch)
                AddToPlantBatch(object, entry, true);
            else
                AddToRenderList(position, object, false, true);
        }
    }
}

// Enters an object with its distance from the eye, preferring the device's camera over the eye
// stored by Cull. Actors are switched on here and off again by ResetFrame, which finds them
// through this same list.
void KbxSceneGraph::AddToRenderList(const QvVector3& position, KbxObject* object, bool focus, bool drawFar) {
    if (object == nullptr) return;
    QvVector3 eye = m_vCullEye;
    if (m_pDevice != nullptr && m_pDevice->GetCamera() != nullptr) eye = m_pDevice->GetCamera()->GetEye();
    const float dx = position.x - eye.x, dy = position.y - eye.y, dz = position.z - eye.z;
    m_frame.m_renderList.Add(object, std::sqrt(dx * dx + dy * dy + dz * dz), drawFar);
    if (object->m_iKind == KBX_KIND_ACTOR) SetActorActive(*object, true);
    if (focus) m_frame.m_renderList.SetFocus(object);
}

// Groups objects by entry and by near or far drawing. The first object goes into m_pFirst and only
// later ones into m_vecOthers, so a batch of five has four in the vector.
void KbxSceneGraph::AddToPlantBatch(KbxObject* object, const KbxObjectEntry* entry, bool drawFar) {
    for (KbxPlantBatch& batch : m_frame.m_vecPlantBatches) {
        if (batch.m_pEntry != entry || (batch.m_bDrawFar != 0) != drawFar) continue;
        batch.m_vecOthers.push_back(object);
        return;
    }
    KbxPlantBatch batch;
    batch.m_pEntry = entry;
    batch.m_bDrawFar = drawFar ? 1 : 0;
    batch.m_pFirst = object;
    const size_t slot = m_frame.m_vecPlantBatches.size();
    if (slot < m_vecBatchStore.size()) batch.m_vecOthers.swap(m_vecBatchStore[slot]);
    m_frame.m_vecPlantBatches.push_back(std::move(batch));
}

// Affects only the render list of the current frame; cells and plant batches are not searched.
void KbxSceneGraph::RemoveObject(const KbxObject* object) { (void)m_frame.m_renderList.Remove(object); }

void KbxSceneGraph::RemoveObjectByUid(uint32_t uid) { (void)m_frame.m_renderList.RemoveByUid(uid); }

// Builds the water lists from the cells the last Cull found, so Cull has to run first. It drops
// the lists of an earlier call itself, but its quads are added to the same pool after those
// already there.
void KbxSceneGraph::BuildWaterQuads() {
    const size_t kinds = m_frame.m_vecWater.size();
    for (size_t k = 0; k < kinds; ++k) GiveBack(m_vecWaterStore, kinds - 1 - k, m_frame.m_vecWater[k].m_vecQuads);
    m_frame.m_vecWater.clear();
    (void)env.m_water.NextSerial();
    for (KbxVisibleCell& visible : m_frame.m_vecCells) {
        const KbxMapCell& cell = *visible.m_pCell;
        if (cell.m_byWaterId == 0) continue;
        KbxWaterDef* water = env.m_water.GetWater(cell.m_byWaterId);
        if (water == nullptr) continue;
        auto list = std::find_if(m_frame.m_vecWater.begin(), m_frame.m_vecWater.end(),
                                 [water](const KbxWaterQuadList& l) { return l.m_pWater == water; });
        if (list == m_frame.m_vecWater.end()) {
            list = m_frame.m_vecWater.insert(m_frame.m_vecWater.begin(), {water, {}});
            // A new kind is put in front, so its slot is the count so far: the third kind takes
            // slot 2. The release loop reaches the same slot by counting backwards, from index 0
            // to 3 - 1 - 0 = 2.
            TakeBack(m_vecWaterStore, m_frame.m_vecWater.size() - 1, list->m_vecQuads);
        }
        // The stored height counts in steps of 8 units, so 25 means 200.
        const float h = float(cell.m_byWaterHeight) * 8.0f;
        KbxBlockGraph& block = *visible.m_pBlock;
        bool shallow = false;
        for (int32_t y = 0; y < CELL_TILES && !shallow; ++y)
            for (int32_t x = 0; x < CELL_TILES && !shallow; ++x) {
                const KbxTile* tile = block.GetTile(visible.m_iTileX + x, visible.m_iTileY + y);
                // One corner less than 40 below the surface makes the whole cell shallow. At a
                // surface of 200, ground at 170 does so, and so does ground above the water, where
                // the difference is negative.
                for (const KbxTerrainVertex* corner : tile->m_apCorner)
                    if (h - corner->m_aPos[2] < 40.0f) shallow = true;
            }
        // A shallow cell gets 64 quads of one tile each, a deep one a single quad over all 8
        // tiles.
        const int32_t step = shallow ? 1 : CELL_TILES;
        for (int32_t y = 0; y < CELL_TILES; y += step)
            for (int32_t x = 0; x < CELL_TILES; x += step) {
                KbxTerrainQuad* quad = m_frame.m_quads.Alloc();
                quad->m_pBlock = &block;
                const int32_t tx = visible.m_iTileX + x, ty = visible.m_iTileY + y;
                quad->m_apCorner[0] = block.GetTile(tx, ty)->m_apCorner[0];
                quad->m_apCorner[1] = block.GetTile(tx + step - 1, ty)->m_apCorner[1];
                quad->m_apCorner[2] = block.GetTile(tx, ty + step - 1)->m_apCorner[2];
                quad->m_apCorner[3] = block.GetTile(tx + step - 1, ty + step - 1)->m_apCorner[3];
                // The corners supply the ground vertices, but the surface is flat, so all four
                // heights are the water's.
                for (float& height : quad->m_afHeight) height = h;
                AllocLayerNode(list->m_vecQuads, quad);
            }
    }
}

// Makes models that stand between the focus object and the eye half transparent. It depends on the
// order of the render list: entries before the focus are set opaque untested, and those after it
// are tested against the line from focus to eye. Without a focus nothing is changed.
void KbxSceneGraph::TestSeeThrough(const QvVector3& eye) {
    KbxObject* focus = m_frame.m_renderList.GetFocus();
    if (focus == nullptr) return;
    QvVector3 from, direction;
    bool passed = false, hit = false;
    float nearest = 0.0f;
    for (const KbxRenderEntry& entry : m_frame.m_renderList.Entries()) {
        KbxObject* object = entry.m_pObject;
        if (object == focus) {
            GetObjectPosition(*focus, &from);
            direction = QvVector3(eye.x - from.x, eye.y - from.y, eye.z - from.z);
            const float length = std::sqrt(direction.Dot(direction));
            // With the eye exactly at the focus the length is 0, and the direction stays a zero
            // vector instead of being divided.
            if (length > 0.0f) direction = QvVector3(direction.x / length, direction.y / length, direction.z / length);
            passed = true;
            continue;
        }
        auto* model = dynamic_cast<KbxObjModel*>(object);
        if (model == nullptr || !model->m_bIsModel || !model->m_bOcclusionTest) continue;
        if (!passed) {
            model->m_byOcclusionPercent = 100;
            continue;
        }
        if (!HasActorInstance(*model)) continue;
        // Set before the test so that a model no longer in the way returns to 100; only a hit
        // lowers it to 50.
        model->m_byOcclusionPercent = 100;
        float distance = 0.0f;
        if (m_pDrawer == nullptr || !m_pDrawer->HitCameraCollision(*model, from, eye, &distance)) continue;
        model->m_byOcclusionPercent = 50;
        if (!hit || distance < nearest) nearest = distance;
        hit = true;
    }
    // Reported once after the loop, with the smallest of the hit distances, however many models
    // are in the way.
    if (hit) OnViewBlocked(from, direction, nearest);
}
