/*
 * Every block sits in one linked list, and the free ones also sit in an index sorted by size.
 * Alloc takes a block from the index or appends a new base block, then passes any large remainder
 * to FreeBlock, which Free uses too and where neighbours merge. Public methods take m_lock; the
 * private helpers expect it to be held already, since list, index and statistics must change
 * together.
 */
#include "qv_str_allocator.h"

#include "qv_log.h"
#include "qv_memory.h"

#include <cstring>
#include <new>

namespace qv_base {

QvStrAllocator& qvGetStrAllocator() {
    static QvStrAllocator allocator;
    return allocator;
}

QvStrAllocator::~QvStrAllocator() { Shutdown(); }

void QvStrAllocator::Init() {
    QvSpinLockGuard guard(m_lock);
    m_bShutdown = false;
}

// The flag set at the end makes Free return before it reads a header whose memory has gone back. A
// repeated call finds an empty list.
void QvStrAllocator::Shutdown() {
    QvSpinLockGuard guard(m_lock);
    m_index.clear();
    // The list runs base block by base block; find the next base before
    // giving this one (and the blocks inside it) back.
    for (Block* base = m_pFirst; base;) {
        Block* nextBase = base->next;
        while (nextBase && !nextBase->isBase) nextBase = nextBase->next;
        qvFreeAligned16(base, __FILE__, __LINE__);
        base = nextBase;
    }
    m_pFirst = m_pLast = nullptr;
    m_stats = Stats{};
    m_bShutdown = true;
}

// The size must be final before this call, because it becomes the key and is added to freeBytes.
void QvStrAllocator::IndexInsert(Block* block) {
    // Inserting before the first equal key puts the newest free block first.
    block->node = m_index.emplace_hint(m_index.lower_bound(block->size), block->size, block);
    block->isFree = 1;
    ++m_stats.freeBlocks;
    m_stats.freeBytes += block->size;
}

// Erasing through the stored iterator avoids searching among equal sizes. Call it before changing
// block->size, or freeBytes would drift.
void QvStrAllocator::IndexRemove(Block* block) {
    m_index.erase(block->node);
    block->isFree = 0;
    --m_stats.freeBlocks;
    m_stats.freeBytes -= block->size;
}

// A null `at` puts the block at the front, which also covers the first block of an empty list.
void QvStrAllocator::ListInsertAfter(Block* at, Block* block) {
    block->prev = at;
    block->next = at ? at->next : m_pFirst;
    if (block->next) block->next->prev = block;
    else m_pLast = block;
    if (at) at->next = block;
    else m_pFirst = block;
}

void QvStrAllocator::ListRemove(Block* block) {
    if (block->prev) block->prev->next = block->next;
    else m_pFirst = block->next;
    if (block->next) block->next->prev = block->prev;
    else m_pLast = block->prev;
}

void* QvStrAllocator::Alloc(int32_t bytes) {
    // The upper limit keeps the rounding and header sums below within int32_t.
    if (bytes <= 0 || bytes > 0x3fffffff) return nullptr;
    // Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32.
    const int32_t m = (bytes + 15) & ~15;
    QvSpinLockGuard guard(m_lock);
    if (m_bShutdown) return nullptr;
    Block* block = nullptr;
    auto it = m_index.lower_bound(m);
    if (it != m_index.end()) {
        block = it->second;
        IndexRemove(block);
    } else {
        // A request above 262112 bytes gets a base block of its own: 300000 takes 300032 with the
        // header.
        const int32_t baseSize = m + HEADER_SIZE > BASE_BLOCK_SIZE ? m + HEADER_SIZE : BASE_BLOCK_SIZE;
        // Base blocks start on 16 and headers and sizes are multiples of 16,
        // so every buffer handed out is 16-aligned.
        void* raw = qvMallocAligned16(size_t(baseSize), __FILE__, __LINE__);
        if (!raw) return nullptr;
        block = new (raw) Block{};
        block->size = baseSize - HEADER_SIZE;
        block->isBase = 1;
        ListInsertAfter(m_pLast, block);
        ++m_stats.baseBlocks;
        m_stats.baseBytes += baseSize;
    }
    // The difference is signed, so an exact fit gives -32 and stays whole. A fresh base block of
    // 262112 serving 100 bytes keeps 112 and leaves a remainder of 261968.
    if (block->size - m - HEADER_SIZE >= SPLIT_MIN) {
        auto* rest = new (reinterpret_cast<uint8_t*>(block) + HEADER_SIZE + m) Block{};
        rest->size = block->size - m - HEADER_SIZE;
        block->size = m;
        // The remainder must be linked before FreeBlock looks at its neighbours. The block in
        // front has isFree 0, so the two don't merge again.
        ListInsertAfter(block, rest);
        FreeBlock(rest);
    }
    ++m_stats.usedBlocks;
    m_stats.usedBytes += block->size;
    ++m_stats.numAllocs;
    return reinterpret_cast<uint8_t*>(block) + HEADER_SIZE;
}

// Merges forward, then backward. Freeing 64 bytes between free blocks of 128 and 256 gives 64 +
// 256 + 32 = 352, then 128 + 352 + 32 = 512. List neighbours are contiguous only within a base
// block, hence the isBase tests.
void QvStrAllocator::FreeBlock(Block* block) {
    Block* next = block->next;
    if (next && next->isFree && !next->isBase) {
        IndexRemove(next);
        block->size += next->size + HEADER_SIZE;
        ListRemove(next);
    }
    Block* prev = block->prev;
    if (!block->isBase && prev && prev->isFree) {
        IndexRemove(prev);
        prev->size += block->size + HEADER_SIZE;
        ListRemove(block);
        IndexInsert(prev);
    } else {
        IndexInsert(block);
    }
}

void QvStrAllocator::Free(void* pointer) {
    if (!pointer) return;
    QvSpinLockGuard guard(m_lock);
    if (m_bShutdown) return;   // its base block went back with the shutdown
    auto* block = reinterpret_cast<Block*>(static_cast<uint8_t*>(pointer) - HEADER_SIZE);
    if (block->isFree) {
        if (QvLog* log = GetLogger()) log->Error("QvStrAllocator::Free: buffer %p freed twice", pointer);
        return;
    }
    --m_stats.usedBlocks;
    m_stats.usedBytes -= block->size;
    ++m_stats.numFrees;
    FreeBlock(block);
}

void QvStrAllocator::FreeEmptyBaseBlocks() {
    QvSpinLockGuard guard(m_lock);
    for (Block* b = m_pFirst; b;) {
        Block* next = b->next;
        // Free neighbours are always merged, so an empty base block is one free block followed by
        // another base or the list's end.
        if (b->isBase && b->isFree && (!next || next->isBase)) {
            IndexRemove(b);
            ListRemove(b);
            --m_stats.baseBlocks;
            m_stats.baseBytes -= b->size + HEADER_SIZE;
            qvFreeAligned16(b, __FILE__, __LINE__);
        }
        b = next;
    }
}

int32_t QvStrAllocator::CountEmptyBaseBlocks() {
    QvSpinLockGuard guard(m_lock);
    int32_t n = 0;
    for (Block* b = m_pFirst; b; b = b->next)
        if (b->isBase && b->isFree && (!b->next || b->next->isBase)) ++n;
    return n;
}

QvStrAllocator::Stats QvStrAllocator::GetStats() {
    QvSpinLockGuard guard(m_lock);
    return m_stats;
}

// The two calls lock separately, so the empty count may belong to a later moment than the other
// figures.
void QvStrAllocator::PrintStats() {
    const Stats s = GetStats();
    const int32_t empty = CountEmptyBaseBlocks();
    if (QvLog* log = GetLogger())
        log->Info("%6d KB string memory (%d KB free in %d blocks, %d empty base blocks)\n", s.baseBytes >> 10,
                  s.freeBytes >> 10, s.freeBlocks, empty);
}

}  // namespace qv_base
