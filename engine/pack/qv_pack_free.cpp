/*
 * Keeps every gap in two indexes at once: a map by offset, which owns the nodes, and a map by
 * size, whose buckets link those same nodes into lists. Insert and Erase update both together.
 * Release looks up the neighbours by offset and merges before inserting, and Take picks by size
 * and hands the rest back to Release.
 */
#include "qv_pack_free.h"

#include <limits>
#include <utility>

CPackFreeList::CPackFreeList(const CPackFreeList& other) {
    // Each insertion goes to the head of its size, so the other's lists are
    // walked from their tails.
    for (const auto& [size, bucket] : other.m_mapBySize) {
        // The links must be rebuilt by Insert; copied as they are, they would point into the other
        // list's nodes.
        for (const Node* node = bucket.m_pTail; node; node = node->second.m_pPrev)
            Insert(m_mapByOffset.lower_bound(node->first), node->first, size);
    }
}

CPackFreeList& CPackFreeList::operator=(const CPackFreeList& other) {
    if (this != &other) {
        // Copying first leaves this list unchanged if an allocation throws.
        CPackFreeList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void CPackFreeList::Release(SFreeBlock block) {
    if (block.m_dwSize == 0) return;
    auto next = m_mapByOffset.lower_bound(block.m_dwOffset);
    if (next != m_mapByOffset.end() && next->first == block.m_dwOffset) {
        // A gap already starting here overlaps the block; only a damaged
        // table can yield one. The larger stays, so no byte is listed twice.
        if (next->second.m_dwSize >= block.m_dwSize) return;
        next = Erase(next);
    }
    // In 64 bits a block ending at 4 GiB gets 0x100000000 and not 0, which could match a gap at
    // offset 0.
    const uint64_t end = uint64_t(block.m_dwOffset) + block.m_dwSize;
    if (next != m_mapByOffset.end() && next->first == end) {
        block.m_dwSize += next->second.m_dwSize;
        next = Erase(next);
    }
    if (next != m_mapByOffset.begin()) {
        const auto before = std::prev(next);
        if (uint64_t(before->first) + before->second.m_dwSize == block.m_dwOffset) {
            block.m_dwOffset = before->first;
            block.m_dwSize += before->second.m_dwSize;
            next = Erase(before);
        }
    }
    Insert(next, block.m_dwOffset, block.m_dwSize);
}

std::optional<SFreeBlock> CPackFreeList::Take(uint32_t size) {
    const auto fit = m_mapBySize.lower_bound(size);
    if (fit == m_mapBySize.end()) return std::nullopt;
    Node* node = fit->second.m_pHead;
    // Copied out because Erase destroys the node.
    const SFreeBlock gap{node->first, node->second.m_dwSize};
    Erase(m_mapByOffset.find(gap.m_dwOffset));
    // Taking 8 from a gap of 9 at 200 releases one byte at 208.
    if (gap.m_dwSize > size) Release({gap.m_dwOffset + size, gap.m_dwSize - size});
    return SFreeBlock{gap.m_dwOffset, size};
}

std::vector<SFreeBlock> CPackFreeList::Blocks() const {
    std::vector<SFreeBlock> out;
    out.reserve(m_mapByOffset.size());
    for (const auto& [size, bucket] : m_mapBySize) {
        for (const Node* node = bucket.m_pHead; node; node = node->second.m_pNext) out.push_back({node->first, size});
    }
    return out;
}

void CPackFreeList::Insert(OffsetMap::iterator hint, uint32_t offset, uint32_t size) {
    Node& node = *m_mapByOffset.emplace_hint(hint, offset, Gap{size, nullptr, nullptr});
    Bucket& bucket = m_mapBySize[size];
    node.second.m_pNext = bucket.m_pHead;
    if (bucket.m_pHead) bucket.m_pHead->second.m_pPrev = &node;
    else bucket.m_pTail = &node;
    bucket.m_pHead = &node;
}

// Returns the following gap, which Release uses as its next insertion hint.
CPackFreeList::OffsetMap::iterator CPackFreeList::Erase(OffsetMap::iterator at) {
    Gap& gap = at->second;
    const auto bucket = m_mapBySize.find(gap.m_dwSize);
    if (gap.m_pPrev) gap.m_pPrev->second.m_pNext = gap.m_pNext;
    else bucket->second.m_pHead = gap.m_pNext;
    if (gap.m_pNext) gap.m_pNext->second.m_pPrev = gap.m_pPrev;
    else bucket->second.m_pTail = gap.m_pPrev;
    // An empty bucket must go, since Take uses the head of whichever bucket it finds without
    // checking.
    if (!bucket->second.m_pHead) m_mapBySize.erase(bucket);
    return m_mapByOffset.erase(at);
}
