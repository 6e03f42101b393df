#pragma once
// KbxTerrainBuffers: the terrain of one block kept in static device buffers
// (vertex format 285, a corner its quads of a layer share written once, and
// two triangles a quad), one part for each of the block's ground-texture
// layers drawn. The buffers are written once and drawn
// from every frame; they are written again only when the block's quads
// change (culling gave other cells, another level of detail or crack fix),
// when terrain data changed anywhere (a block built, loaded or unloaded: the
// shared edges move), or when the device streams were remade (a lost or
// reset device releases every kept buffer). The block owns its buffers:
// they go with it when it unloads. Main thread only.
#include "kbx_scene_frame.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace qv_graph {
struct QvHWStream;
}
namespace qv_graph_dx8 {
class QvgDeviceStreams;
}

// Counts terrain data changes of the whole scene (block built, read, made
// empty, detached or gone): kept terrain (these buffers, the cells' quads
// culling keeps) made under another count is made again.
uint64_t KbxTerrainRevision();
void KbxTerrainChanged();

class KbxTerrainBuffers {
public:
    // A part: the indices of one layer list, in the list's order.
    struct Part {
        const KbxTerrainLayerList* m_pList = nullptr;
        int32_t m_iFirstIndex = 0;
        int32_t m_iIndexCount = 0;
    };

    KbxTerrainBuffers() = default;
    ~KbxTerrainBuffers() { Release(); }
    KbxTerrainBuffers(const KbxTerrainBuffers&) = delete;
    KbxTerrainBuffers& operator=(const KbxTerrainBuffers&) = delete;

    // Makes the buffers hold these lists of the block (made again only when
    // they differ from what is kept); false when they cannot be kept (more
    // quads than quadLimit or the 16-bit indices reach, or no buffer could
    // be made), and the caller draws the quads as before. The scratch
    // vectors carry the bytes written.
    [[nodiscard]] bool Prepare(qv_graph_dx8::QvgDeviceStreams& streams,
                               std::span<const KbxTerrainLayerList* const> lists, int32_t quadLimit,
                               std::vector<uint8_t>& vertexScratch, std::vector<uint16_t>& indexScratch);
    uint32_t GetVertexId() const { return m_dwVertexId; }
    uint32_t GetIndexId() const { return m_dwIndexId; }
    int32_t GetVertexCount() const { return m_iVertexCount; }
    // The parts of the last Prepare, their lists those it was given.
    const std::vector<Part>& GetParts() const { return m_vecParts; }
    // How many times the buffers were written.
    int32_t GetBuildCount() const { return m_iBuilds; }
    bool IsKept() const { return m_pVertices != nullptr; }
    // Gives both buffers back (when their streams are still there).
    void Release();

private:
    // What a quad's four vertices are made of for its layer.
    struct QuadKey {
        const KbxTerrainVertex* m_apCorner[4] = {};
        float m_afHeight[4] = {};
        uint8_t m_aAlpha[4] = {};
        int32_t m_iLayer = 0;
        bool operator==(const QuadKey& other) const;
    };
    static QuadKey KeyOf(const KbxTerrainQuad& quad, int32_t layer);
    // What a written vertex is made of: its terrain vertex, its height (by
    // its bits) and its layer's alpha.
    struct SharedKey {
        const KbxTerrainVertex* m_pCorner = nullptr;
        uint32_t m_dwHeight = 0;
        uint8_t m_byAlpha = 0;
        bool operator==(const SharedKey&) const = default;
    };
    struct SharedKeyHash {
        size_t operator()(const SharedKey& key) const;
    };
    bool Matches(std::span<const KbxTerrainLayerList* const> lists) const;

    qv_graph_dx8::QvgDeviceStreams* m_pStreams = nullptr;   // valid only while its epoch is m_qwEpoch
    uint64_t m_qwEpoch = 0;
    uint64_t m_qwRevision = 0;
    qv_graph::QvHWStream* m_pVertices = nullptr;
    qv_graph::QvHWStream* m_pIndices = nullptr;
    uint32_t m_dwVertexId = 0;
    uint32_t m_dwIndexId = 0;
    int32_t m_iVertexCount = 0;
    int32_t m_iBuilds = 0;
    std::vector<QuadKey> m_vecKeys;
    // The vertices written so far in a build, by what they are made of
    // (kept between builds for its buckets).
    std::unordered_map<SharedKey, uint16_t, SharedKeyHash> m_mapShared;
    std::vector<int32_t> m_vecListSizes;
    std::vector<Part> m_vecParts;
};
