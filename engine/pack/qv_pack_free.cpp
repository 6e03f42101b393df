#include "qv_pack_free.h"

#include <limits>

void CPackFreeList::Release(SFreeBlock block) {
    if (block.m_dwSize == 0) return;
    const uint64_t end = uint64_t(block.m_dwOffset) + block.m_dwSize;
    if (end <= std::numeric_limits<uint32_t>::max()) {
        auto after = m_mapByOffset.find(uint32_t(end));
        if (after != m_mapByOffset.end()) {
            block.m_dwSize += after->second.m_dwSize;
            Erase(after);
        }
    }
    auto before = m_mapByOffset.lower_bound(block.m_dwOffset);
    if (before != m_mapByOffset.begin()) {
        --before;
        if (uint64_t(before->first) + before->second.m_dwSize == block.m_dwOffset) {
            block.m_dwOffset = before->first;
            block.m_dwSize += before->second.m_dwSize;
            Erase(before);
        }
    }
    // A gap already starting here overlaps the block; only a damaged table
    // can yield one. The larger of the two stays, so no byte is listed twice.
    auto same = m_mapByOffset.find(block.m_dwOffset);
    if (same != m_mapByOffset.end()) {
        if (same->second.m_dwSize >= block.m_dwSize) return;
        Erase(same);
    }
    Insert(block.m_dwOffset, block.m_dwSize);
}

std::optional<SFreeBlock> CPackFreeList::Take(uint32_t size) {
    auto fit = m_setBySize.lower_bound(Key{size, std::numeric_limits<uint64_t>::max(), 0});
    if (fit == m_setBySize.end()) return std::nullopt;
    const SFreeBlock gap{fit->m_dwOffset, fit->m_dwSize};
    Erase(m_mapByOffset.find(gap.m_dwOffset));
    if (gap.m_dwSize > size) Release({gap.m_dwOffset + size, gap.m_dwSize - size});
    return SFreeBlock{gap.m_dwOffset, size};
}

std::vector<SFreeBlock> CPackFreeList::Blocks() const {
    std::vector<SFreeBlock> out;
    out.reserve(m_setBySize.size());
    for (const Key& key : m_setBySize) out.push_back({key.m_dwOffset, key.m_dwSize});
    return out;
}

void CPackFreeList::Insert(uint32_t offset, uint32_t size) {
    const uint64_t stamp = m_qwNextStamp++;
    m_mapByOffset.emplace(offset, Gap{size, stamp});
    m_setBySize.insert(Key{size, stamp, offset});
}

void CPackFreeList::Erase(OffsetMap::iterator at) {
    m_setBySize.erase(Key{at->second.m_dwSize, at->second.m_qwStamp, at->first});
    m_mapByOffset.erase(at);
}
