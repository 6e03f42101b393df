// The frame lists of the scene graph: the render list and its sort.
#include "kbx_scene_frame.h"

#include "kbx_obj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int32_t KbxTerrainLevel(int64_t q, const int32_t distances[3]) {
    if (q < distances[0]) return 0;
    if (q < distances[1]) return 1;
    if (q < distances[2]) return 2;
    return 3;
}

void KbxRenderList::Clear() {
    m_vecEntries.clear();
    m_pFocus = nullptr;
    m_fFarthest = 0.0f;
    m_dwNextSeq = 0;
    m_bSorted = true;
}

KbxRenderEntry& KbxRenderList::Add(KbxObject* object, float distance, bool drawFar) {
    if (std::isnan(distance)) distance = 0.0f;
    KbxRenderEntry entry;
    entry.m_pObject = object;
    entry.m_fSortKey = distance;
    entry.m_bDrawFar = drawFar ? 1 : 0;
    entry.m_dwSeq = m_dwNextSeq++;
    // Inserted from the farthest end, an object at least as far as the
    // farthest listed one becomes the new farthest.
    entry.m_bFarthest = m_vecEntries.empty() || distance >= m_fFarthest;
    if (entry.m_bFarthest) m_fFarthest = distance;
    m_vecEntries.push_back(entry);
    m_bSorted = m_vecEntries.size() <= 1;
    return m_vecEntries.back();
}

namespace {

// The drawing order as one unsigned key, ascending: the distance, farthest
// first; among equal distances those that came as the farthest, the latest
// first; then the others in the order they came.
uint64_t OrderKey(const KbxRenderEntry& entry) {
    float distance = entry.m_fSortKey;
    if (distance == 0.0f) distance = 0.0f;   // -0 sorts as 0
    uint32_t bits = 0;
    std::memcpy(&bits, &distance, sizeof(bits));
    // Floats as unsigned integers in their numeric order, then reversed.
    const uint32_t ordered = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    const uint32_t tie = entry.m_bFarthest ? 0x7FFFFFFFu - (entry.m_dwSeq & 0x7FFFFFFFu)
                                           : 0x80000000u | (entry.m_dwSeq & 0x7FFFFFFFu);
    return (uint64_t(~ordered) << 32) | tie;
}

}  // namespace

void KbxRenderList::Sort() {
    // A radix sort on the order key, a byte at a time from the lowest: time
    // grows linearly with the number of objects. Bytes that every key shares
    // are skipped; the scratch list is kept from frame to frame.
    const size_t count = m_vecEntries.size();
    uint32_t histogram[8][256] = {};
    for (const KbxRenderEntry& entry : m_vecEntries) {
        const uint64_t key = OrderKey(entry);
        for (int32_t b = 0; b < 8; ++b) ++histogram[b][(key >> (8 * b)) & 0xFF];
    }
    m_vecScratch.resize(count);
    for (int32_t b = 0; b < 8; ++b) {
        uint32_t* buckets = histogram[b];
        bool shared = false;
        for (int32_t v = 0; v < 256 && !shared; ++v) shared = buckets[v] == count;
        if (shared) continue;
        uint32_t offset = 0;
        for (int32_t v = 0; v < 256; ++v) {
            const uint32_t n = buckets[v];
            buckets[v] = offset;
            offset += n;
        }
        for (const KbxRenderEntry& entry : m_vecEntries)
            m_vecScratch[buckets[(OrderKey(entry) >> (8 * b)) & 0xFF]++] = entry;
        m_vecEntries.swap(m_vecScratch);
    }
    m_bSorted = true;
}

const std::vector<KbxRenderEntry>& KbxRenderList::Entries() {
    if (!m_bSorted) Sort();
    return m_vecEntries;
}

void KbxRenderList::RemoveAt(size_t index) {
    if (m_vecEntries[index].m_pObject == m_pFocus) m_pFocus = nullptr;
    m_vecEntries.erase(m_vecEntries.begin() + std::ptrdiff_t(index));
    m_fFarthest = 0.0f;
    for (const KbxRenderEntry& entry : m_vecEntries) m_fFarthest = std::max(m_fFarthest, entry.m_fSortKey);
}

bool KbxRenderList::Remove(const KbxObject* object) {
    for (size_t i = 0; i < m_vecEntries.size(); ++i) {
        if (m_vecEntries[i].m_pObject != object) continue;
        RemoveAt(i);
        return true;
    }
    return false;
}

bool KbxRenderList::RemoveByUid(uint32_t uid) {
    // The first entry in drawing order, as a walk from the farthest finds it.
    if (!m_bSorted) Sort();
    for (size_t i = 0; i < m_vecEntries.size(); ++i) {
        if (m_vecEntries[i].m_pObject == nullptr || m_vecEntries[i].m_pObject->m_dwUid != uid) continue;
        RemoveAt(i);
        return true;
    }
    return false;
}

bool KbxRenderList::Contains(const KbxObject* object) const {
    return std::any_of(m_vecEntries.begin(), m_vecEntries.end(),
                       [object](const KbxRenderEntry& e) { return e.m_pObject == object; });
}

bool KbxRenderList::ContainsUid(uint32_t uid) const {
    return std::any_of(m_vecEntries.begin(), m_vecEntries.end(),
                       [uid](const KbxRenderEntry& e) { return e.m_pObject != nullptr && e.m_pObject->m_dwUid == uid; });
}

void KbxSceneFrame::Reset() {
    m_vecBlocks.clear();
    m_vecCells.clear();
    m_quads.Reset();
    m_defaultLayer.m_vecQuads.clear();
    for (KbxBlockLayers& layers : m_vecBlockLayers)
        for (KbxTerrainLayerList& list : layers.m_aLists) list.m_vecQuads.clear();
    m_vecBlockLayers.clear();
    m_vecLayerChain.clear();
    m_iQuadCount = 0;
    m_iKeptCells = 0;
    m_vecWater.clear();
    m_renderList.Clear();
    m_vecPlantBatches.clear();
}
