#pragma once
// CPackFreeList: the free gaps of a pack, indexed by offset (to merge a
// released block with its neighbours) and by size (to pick the smallest gap
// that fits). Listed in ascending size, among equal sizes the gap that
// became free last first; that is the order the table stores them in.
// Not thread-safe.
#include "qv_pack_entry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class CPackFreeList {
public:
    // Adds the block, merged with the gap that ends where it starts and the
    // gap that starts where it ends. An empty block is ignored.
    void Release(SFreeBlock block);
    // The first size bytes of the smallest gap that holds them (of equal
    // gaps, the first listed); the rest of that gap is released again.
    // Nothing when no gap is large enough.
    std::optional<SFreeBlock> Take(uint32_t size);

    size_t Size() const { return m_mapByOffset.size(); }
    bool Empty() const { return m_mapByOffset.empty(); }
    // The gaps in list order.
    std::vector<SFreeBlock> Blocks() const;

private:
    struct Gap {
        uint32_t m_dwSize = 0;
        uint64_t m_qwStamp = 0;   // when it was listed; a later one comes first among equal sizes
    };
    struct Key {
        uint32_t m_dwSize = 0;
        uint64_t m_qwStamp = 0;
        uint32_t m_dwOffset = 0;
    };
    struct BySize {
        bool operator()(const Key& a, const Key& b) const {
            return a.m_dwSize != b.m_dwSize ? a.m_dwSize < b.m_dwSize : a.m_qwStamp > b.m_qwStamp;
        }
    };
    using OffsetMap = std::map<uint32_t, Gap>;

    void Insert(uint32_t offset, uint32_t size);
    void Erase(OffsetMap::iterator at);

    OffsetMap m_mapByOffset;
    std::set<Key, BySize> m_setBySize;
    uint64_t m_qwNextStamp = 0;
};
