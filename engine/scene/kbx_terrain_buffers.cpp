#include "kbx_terrain_buffers.h"

#include "kbx_terrain_batch.h"
#include "kbxb_scene.h"
#include "qvg_stream_device.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
uint64_t g_terrainRevision = 1;
}  // namespace

uint64_t KbxTerrainRevision() { return g_terrainRevision; }
void KbxTerrainChanged() { ++g_terrainRevision; }

bool KbxTerrainBuffers::QuadKey::operator==(const QuadKey& other) const {
    // Heights compare by their bits: a NaN height stays the same height.
    return std::equal(std::begin(m_apCorner), std::end(m_apCorner), std::begin(other.m_apCorner)) &&
           std::memcmp(m_afHeight, other.m_afHeight, sizeof(m_afHeight)) == 0 &&
           std::memcmp(m_aAlpha, other.m_aAlpha, sizeof(m_aAlpha)) == 0 && m_iLayer == other.m_iLayer;
}

size_t KbxTerrainBuffers::SharedKeyHash::operator()(const SharedKey& key) const {
    const uint64_t mixed = (reinterpret_cast<uintptr_t>(key.m_pCorner) >> 3) * 0x9E3779B97F4A7C15ull ^
                           (uint64_t(key.m_dwHeight) << 8 | key.m_byAlpha) * 0xC2B2AE3D27D4EB4Full;
    return size_t(mixed ^ (mixed >> 29));
}

KbxTerrainBuffers::QuadKey KbxTerrainBuffers::KeyOf(const KbxTerrainQuad& quad, int32_t layer) {
    QuadKey key;
    const int32_t drawn = std::clamp(layer, 0, KBX_LAYER_COUNT - 1);
    for (int32_t k = 0; k < 4; ++k) {
        key.m_apCorner[k] = quad.m_apCorner[k];
        key.m_afHeight[k] = quad.m_afHeight[k];
        key.m_aAlpha[k] = quad.m_aAlpha[drawn][k];
    }
    key.m_iLayer = drawn;
    return key;
}

bool KbxTerrainBuffers::Matches(std::span<const KbxTerrainLayerList* const> lists) const {
    if (lists.size() != m_vecListSizes.size()) return false;
    size_t at = 0;
    for (size_t i = 0; i < lists.size(); ++i) {
        const KbxTerrainLayerList& list = *lists[i];
        if (int32_t(list.m_vecQuads.size()) != m_vecListSizes[i]) return false;
        for (const KbxTerrainQuad* quad : list.m_vecQuads)
            if (!(KeyOf(*quad, list.m_iLayer) == m_vecKeys[at++])) return false;
    }
    return true;
}

bool KbxTerrainBuffers::Prepare(qv_graph_dx8::QvgDeviceStreams& streams,
                                std::span<const KbxTerrainLayerList* const> lists, int32_t quadLimit,
                                std::vector<uint8_t>& vertexScratch, std::vector<uint16_t>& indexScratch) {
    if (m_pStreams != &streams || m_qwEpoch != streams.GetKeptEpoch()) {
        Release();
        m_pStreams = &streams;
        m_qwEpoch = streams.GetKeptEpoch();
    }
    size_t quads = 0;
    for (const KbxTerrainLayerList* list : lists) quads += list->m_vecQuads.size();
    if (quads == 0 || quads > size_t(std::min(quadLimit, KBX_MAX_BATCH_QUADS))) {
        Release();
        return false;
    }
    // Parts name this frame's lists (the frame's records are remade at each culling).
    m_vecParts.resize(lists.size());
    for (size_t i = 0; i < lists.size(); ++i) m_vecParts[i].m_pList = lists[i];
    if (IsKept() && m_qwRevision == KbxTerrainRevision() && Matches(lists)) return true;

    Release();
    m_pStreams = &streams;
    m_qwEpoch = streams.GetKeptEpoch();
    m_qwRevision = KbxTerrainRevision();
    m_vecKeys.clear();
    m_vecListSizes.clear();
    m_vecParts.resize(lists.size());
    vertexScratch.resize(quads * 4 * sizeof(KbxTerrainDrawVertex));
    indexScratch.resize(quads * 6);
    auto* vertices = reinterpret_cast<KbxTerrainDrawVertex*>(vertexScratch.data());
    // Neighbouring quads of a layer share their corners: a corner written
    // once (the same terrain vertex, height and alpha make the same bytes)
    // is indexed by every quad that has it. The triangles are the same, in
    // the same order, but the driver transforms a grid's vertex once instead
    // of up to four times.
    m_mapShared.clear();
    int32_t quadsWritten = 0, vertexCount = 0;
    uint16_t* indices = indexScratch.data();
    for (size_t i = 0; i < lists.size(); ++i) {
        const KbxTerrainLayerList& list = *lists[i];
        m_vecParts[i] = {&list, quadsWritten * 6, int32_t(list.m_vecQuads.size()) * 6};
        m_vecListSizes.push_back(int32_t(list.m_vecQuads.size()));
        for (const KbxTerrainQuad* quad : list.m_vecQuads) {
            const QuadKey key = KeyOf(*quad, list.m_iLayer);
            KbxTerrainDrawVertex corners[4];
            KbxWriteTerrainQuad(corners, *quad, list.m_iLayer);
            uint16_t at[4];
            for (int32_t k = 0; k < 4; ++k) {
                const SharedKey corner{key.m_apCorner[k], std::bit_cast<uint32_t>(key.m_afHeight[k]),
                                       key.m_aAlpha[k]};
                const auto [it, made] = m_mapShared.try_emplace(corner, uint16_t(vertexCount));
                if (made) vertices[vertexCount++] = corners[k];
                at[k] = it->second;
            }
            for (int32_t corner : {0, 1, 2, 1, 3, 2}) *indices++ = at[corner];
            m_vecKeys.push_back(key);
            ++quadsWritten;
        }
    }
    vertexScratch.resize(size_t(vertexCount) * sizeof(KbxTerrainDrawVertex));
    ++m_iBuilds;
    m_pVertices = streams.KeepVertices(vertexScratch, uint32_t(sizeof(KbxTerrainDrawVertex)), &m_dwVertexId);
    if (m_pVertices) m_pIndices = streams.KeepIndices(indexScratch, &m_dwIndexId);
    if (!m_pVertices || !m_pIndices) {
        Release();
        return false;
    }
    m_iVertexCount = vertexCount;
    return true;
}

void KbxTerrainBuffers::Release() {
    // Streams invalidated or gone since took the kept buffers with them.
    qv_graph_dx8::QvgDeviceStreams* streams =
        m_pStreams != nullptr ? qv_graph_dx8::QvgDeviceStreams::FindByEpoch(m_qwEpoch) : nullptr;
    if (streams != nullptr) {
        for (qv_graph::QvHWStream* stream : {m_pVertices, m_pIndices}) {
            if (stream == nullptr) continue;
            try {
                streams->ReleaseKept(stream);
            } catch (const char* text) {
                KbxSceneError("KbxTerrainBuffers: a kept terrain buffer could not be released: %s\n", text);
            }
        }
    }
    m_pVertices = m_pIndices = nullptr;
    m_dwVertexId = m_dwIndexId = 0;
    m_iVertexCount = 0;
    m_vecKeys.clear();
    m_vecListSizes.clear();
    m_pStreams = nullptr;
    m_qwEpoch = 0;
}
