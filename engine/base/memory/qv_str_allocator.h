#pragma once
// QvStrAllocator: the block allocator behind QvStr's longer buffers. Blocks
// are cut from 256 KB base blocks taken from the debug heap; free blocks are
// indexed by size (best fit, the most recently freed first among equals) and
// merge with free neighbours of the same base block. Buffers are 16-aligned. One global instance,
// created on first use; a spin lock makes it safe from any thread.
#include "qv_spin_lock.h"

#include <cstdint>
#include <map>

namespace qv_base {

class QvStrAllocator {
public:
    static constexpr int32_t BASE_BLOCK_SIZE = 262144;
    static constexpr int32_t HEADER_SIZE = 32;   // a multiple of 16: buffers stay 16-aligned
    static constexpr int32_t SPLIT_MIN = 128;   // smaller remainders stay with the block

    struct Stats {
        int32_t baseBlocks = 0, baseBytes = 0;
        int32_t usedBlocks = 0, usedBytes = 0;
        int32_t freeBlocks = 0, freeBytes = 0;
        int32_t numAllocs = 0, numFrees = 0;
    };

    QvStrAllocator() = default;
    ~QvStrAllocator();
    QvStrAllocator(const QvStrAllocator&) = delete;
    QvStrAllocator& operator=(const QvStrAllocator&) = delete;

    // Allows allocation again after a shutdown.
    void Init();
    // Returns every base block to the debug heap. Later allocations answer
    // null and frees of buffers handed out before are ignored.
    void Shutdown();

    // Null for 0 or fewer bytes, after a shutdown, or when the heap refuses.
    [[nodiscard]] void* Alloc(int32_t bytes);
    // Null ignored; a buffer that is not in use is reported and left alone.
    void Free(void* pointer);
    void FreeEmptyBaseBlocks();
    void PrintStats();
    Stats GetStats();
    int32_t CountEmptyBaseBlocks();

private:
    struct Block;
    using FreeIndex = std::multimap<int32_t, Block*>;
    struct Block {
        int32_t size;        // bytes after the header
        uint8_t isFree;
        uint8_t isBase;      // first block of a base block
        uint8_t pad[2];
        Block* prev;         // address order over all blocks
        Block* next;
        FreeIndex::iterator node;   // valid while free
    };
    static_assert(sizeof(Block) <= HEADER_SIZE);

    void FreeBlock(Block* block);
    void IndexInsert(Block* block);
    void IndexRemove(Block* block);
    void ListInsertAfter(Block* at, Block* block);
    void ListRemove(Block* block);

    QvSpinLock m_lock;
    FreeIndex m_index;
    Block* m_pFirst = nullptr;
    Block* m_pLast = nullptr;
    bool m_bShutdown = false;
    Stats m_stats;
};

QvStrAllocator& qvGetStrAllocator();

}  // namespace qv_base
