#pragma once
// What one culling of the scene graph leaves for the render passes: the
// visible blocks and map cells, the terrain quads at their level of detail
// sorted into per-layer lists, the water quads of each visible water kind,
// the render list of objects (farthest first) and the batches of shared
// plant models. Everything lives from one culling to the next frame reset;
// quads come from a pool that grows in chunks of 500 and is kept until the
// graph shuts down, so a frame allocates nothing once the pool has grown.
// Main thread only.
#include "kbx_block_graph.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct KbxGroundTexture;
struct KbxObjectEntry;
struct KbxWaterDef;
class KbxObject;

// Level of detail of terrain from the squared distance q (in tiles) between
// the camera tile and a cell's centre tile: 0 below 900 (30 tiles), 1 below
// 4900, 2 below 14400, else 3. A cell of level L is drawn with quads of
// (1 << L) x (1 << L) tiles.
int32_t KbxTerrainLevel(int64_t q, const int32_t distances[3]);

// A terrain (or water) quad over s x s tiles: its corner vertices 0 (x, y),
// 1 (x + s, y), 2 (x, y + s), 3 (x + s, y + s), the heights to draw them at
// (the vertices' heights, moved by the crack fix, or the water level) and the
// corner alphas of every terrain layer it is drawn in.
struct KbxTerrainQuad {
    KbxBlockGraph* m_pBlock = nullptr;
    KbxTerrainVertex* m_apCorner[4] = {};
    float m_afHeight[4] = {};
    uint8_t m_aAlpha[KBX_LAYER_COUNT][4] = {};
};

// A map cell's terrain quads as culling last built them, with what they were
// made of besides the terrain data (whose every change KbxTerrainChanged
// counts): the scene, the cell's place in it, its level and its neighbours'
// (the crack fix follows them) and which of the block's layers have a
// texture. Culling copies them into the frame while that is all the same,
// and builds them again otherwise.
struct KbxKeptCellQuads {
    struct Key {
        const void* m_pGraph = nullptr;
        uint64_t m_qwRevision = 0;   // KbxTerrainRevision() then; 0, nothing kept
        int32_t m_iSceneX = 0;       // the cell's first tile in the scene
        int32_t m_iSceneY = 0;
        int32_t m_iOriginX = 0;      // the scene's origin, in blocks
        int32_t m_iOriginY = 0;
        int32_t m_aLevels[5] = {};   // the cell's, then west, east, low y, high y
        uint8_t m_byLayers = 0;      // bit l: the block's layer l has a texture
        bool operator==(const Key&) const = default;
    };
    Key m_key;
    std::vector<KbxTerrainQuad> m_vecQuads;
    std::vector<uint8_t> m_vecLayers;   // per quad: bit l, in layer l's list; 0, in the default list
};

// The quads drawn with one ground texture: layer l of a block, or the
// graph's default layer (block null) for quads that have no layer at all.
// A quad's first layer has alphas 255; its later layers blend over it.
struct KbxTerrainLayerList {
    const KbxGroundTexture* m_pTexture = nullptr;
    KbxBlockGraph* m_pBlock = nullptr;
    int32_t m_iLayer = 0;
    std::vector<KbxTerrainQuad*> m_vecQuads;
};

// The water quads of one water kind seen this frame.
struct KbxWaterQuadList {
    KbxWaterDef* m_pWater = nullptr;
    std::vector<KbxTerrainQuad*> m_vecQuads;
};

// A map cell that passed the frustum test, with where its 8 x 8 tiles start
// inside its block, the level of detail culling gave it and its terrain
// quads (a run of the frame's quad pool).
struct KbxVisibleCell {
    KbxBlockGraph* m_pBlock = nullptr;
    KbxMapCell* m_pCell = nullptr;
    int32_t m_iTileX = 0;
    int32_t m_iTileY = 0;
    int32_t m_iLevel = 0;
    int32_t m_iFirstQuad = 0;
    int32_t m_iQuadCount = 0;
    int32_t m_iBlockIndex = 0;   // of m_pBlock in KbxSceneFrame::m_vecBlocks
};

// An object on the render list: its distance from the camera's eye and
// whether a library model is drawn as its far image.
struct KbxRenderEntry {
    KbxObject* m_pObject = nullptr;
    float m_fSortKey = 0.0f;
    uint8_t m_bDrawFar = 0;
    // Tie rule: the order of adding, and whether the object was at least as
    // far as everything listed when it came.
    uint32_t m_dwSeq = 0;
    bool m_bFarthest = false;
};

// The objects to draw, read farthest first. Adding is O(1) and the list is
// sorted once, when it is next read, in time linear in its length. Among
// equal distances the order is the one of inserting each object from the
// farthest end as it came: an object
// added while nothing listed was farther goes before the earlier ones of its
// distance, any other after them.
class KbxRenderList {
public:
    void Clear();
    // A NaN distance counts as 0.
    KbxRenderEntry& Add(KbxObject* object, float distance, bool drawFar);
    // False when the object (or an object with that uid) is not listed.
    bool Remove(const KbxObject* object);
    bool RemoveByUid(uint32_t uid);
    bool Contains(const KbxObject* object) const;
    bool ContainsUid(uint32_t uid) const;
    // Farthest first; sorts first when objects came since the last read.
    const std::vector<KbxRenderEntry>& Entries();
    size_t Size() const { return m_vecEntries.size(); }
    bool Empty() const { return m_vecEntries.empty(); }
    KbxObject* GetFocus() const { return m_pFocus; }
    void SetFocus(KbxObject* object) { m_pFocus = object; }

private:
    void Sort();
    void RemoveAt(size_t index);

    std::vector<KbxRenderEntry> m_vecEntries;
    std::vector<KbxRenderEntry> m_vecScratch;   // the sort's second buffer
    KbxObject* m_pFocus = nullptr;
    float m_fFarthest = 0.0f;
    uint32_t m_dwNextSeq = 0;
    bool m_bSorted = true;
};

// Library models of one shared entry drawn in one batch: the first object
// seen, then the others newest first (m_vecOthers holds them oldest first).
struct KbxPlantBatch {
    const KbxObjectEntry* m_pEntry = nullptr;
    uint8_t m_bDrawFar = 0;
    KbxObject* m_pFirst = nullptr;
    std::vector<KbxObject*> m_vecOthers;
};

// Records handed out in chunks of 500 and taken back all at once.
template <class T>
class KbxFramePool {
public:
    static constexpr size_t CHUNK = 500;
    T* Alloc() { return Alloc(T{}); }
    // A record holding a copy of value.
    T* Alloc(const T& value) {
        if (m_iUsed == m_vecChunks.size() * CHUNK) m_vecChunks.push_back(std::make_unique<T[]>(CHUNK));
        T* record = &m_vecChunks[m_iUsed / CHUNK][m_iUsed % CHUNK];
        *record = value;
        ++m_iUsed;
        return record;
    }
    T* At(size_t index) { return &m_vecChunks[index / CHUNK][index % CHUNK]; }
    void Reset() { m_iUsed = 0; }
    void Free() {
        m_vecChunks.clear();
        m_iUsed = 0;
    }
    size_t GetUsed() const { return m_iUsed; }
    size_t GetCapacity() const { return m_vecChunks.size() * CHUNK; }

private:
    std::vector<std::unique_ptr<T[]>> m_vecChunks;
    size_t m_iUsed = 0;
};

// The eight layer lists of one visible block.
struct KbxBlockLayers {
    KbxBlockGraph* m_pBlock = nullptr;
    std::array<KbxTerrainLayerList, KBX_LAYER_COUNT> m_aLists;
};

struct KbxSceneFrame {
    std::vector<KbxBlockGraph*> m_vecBlocks;   // visible blocks, the first seen first
    std::vector<KbxVisibleCell> m_vecCells;    // visible map cells in culling order
    KbxFramePool<KbxTerrainQuad> m_quads;      // every quad of the frame (terrain and water)
    KbxTerrainLayerList m_defaultLayer;        // quads without a layer of their own
    std::vector<KbxBlockLayers> m_vecBlockLayers;   // per visible block, in m_vecBlocks order
    // Drawing order of the terrain: the default layer, then every non-empty
    // layer list of the visible blocks (blocks in order, layers 0 to 7).
    std::vector<KbxTerrainLayerList*> m_vecLayerChain;
    int32_t m_iQuadCount = 0;                  // quads drawn, counted once per layer
    int32_t m_iKeptCells = 0;                  // visible cells whose kept quads were reused
    std::vector<KbxWaterQuadList> m_vecWater;  // visible water kinds, the last seen first
    KbxRenderList m_renderList;
    std::vector<KbxPlantBatch> m_vecPlantBatches;
    int32_t m_iCameraTileX = 0;
    int32_t m_iCameraTileY = 0;

    // Empties every list; the pools keep their records.
    void Reset();
};
