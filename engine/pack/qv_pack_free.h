#pragma once
// CPackFreeList: the free gaps of a pack, indexed by offset (to merge a
// released block with its neighbours) and grouped by size (to pick the
// smallest gap that fits). Listed in ascending size, among equal sizes the
// gap that became free last first; that is the order the table stores them
// in. Not thread-safe.
#include "qv_pack_entry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class CPackFreeList {
public:
    CPackFreeList() = default;
    CPackFreeList(const CPackFreeList& other);
    CPackFreeList& operator=(const CPackFreeList& other);
    CPackFreeList(CPackFreeList&&) noexcept = default;
    CPackFreeList& operator=(CPackFreeList&&) noexcept = default;

    // Adds the block, merged with the gap that ends where it starts and the
    // gap that starts where it ends. An empty block is ignored.
    void Release(SFreeBlock block);
    // The first size bytes (size > 0) of the smallest gap that holds them (of
    // equal gaps, the first listed); the rest of that gap is released again.
    // Nothing when no gap is large enough.
    std::optional<SFreeBlock> Take(uint32_t size);

    size_t Size() const { return m_mapByOffset.size(); }
    bool Empty() const { return m_mapByOffset.empty(); }
    // The gaps in list order.
    std::vector<SFreeBlock> Blocks() const;

private:
    struct Gap;
    using OffsetMap = std::map<uint32_t, Gap>;
    using Node = OffsetMap::value_type;
    // One gap; the gaps of one size form a list, the latest freed at its head.
    struct Gap {
        uint32_t m_dwSize = 0;
        Node* m_pPrev = nullptr;
        Node* m_pNext = nullptr;
    };
    struct Bucket {
        Node* m_pHead = nullptr;
        Node* m_pTail = nullptr;
    };

    void Insert(OffsetMap::iterator hint, uint32_t offset, uint32_t size);
    OffsetMap::iterator Erase(OffsetMap::iterator at);

    // Map nodes never move, so the buckets' links stay valid; a moved map keeps its nodes.
    OffsetMap m_mapByOffset;
    std::map<uint32_t, Bucket> m_mapBySize;
};
