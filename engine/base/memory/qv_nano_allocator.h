#pragma once
// QvNanoMemAllocator: a pool of small elements with one free list per 8-byte
// size class (8 to 16384 bytes). Chunks come from the C heap and are only
// given back when the allocator is destroyed. Any thread may allocate and
// free: each size class has its own spin lock, and one more guards the list
// of chunks.
#include "qv_spin_lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qv_base {

class QvNanoMemAllocator {
public:
    static constexpr int eChunkNumber = 2048;      // size classes
    static constexpr size_t ELEMENT_STEP = 8;      // class k holds elements of 8(k + 1) bytes
    static constexpr size_t MAX_SIZE = eChunkNumber * ELEMENT_STEP;
    static constexpr size_t CHUNK_BYTES = 16384;
    static constexpr int CHUNK_ELEMENTS = 64;

    QvNanoMemAllocator() = default;
    // Frees every chunk; elements still handed out become invalid.
    virtual ~QvNanoMemAllocator();
    QvNanoMemAllocator(const QvNanoMemAllocator&) = delete;
    QvNanoMemAllocator& operator=(const QvNanoMemAllocator&) = delete;

    // The process-wide allocator, created on first use. Its chunks are given
    // back at process exit only when no element is live any more, so a block
    // freed by a static destroyed later still has its chunk.
    static QvNanoMemAllocator& GetInstance();

    // size 1..MAX_SIZE; anything else is a programming error (assertion).
    // Null when the C heap refuses a chunk.
    [[nodiscard]] virtual void* Alloc(size_t size);
    // The size must be the one given to Alloc (it picks the class).
    virtual void Free(void* pointer, size_t size);

    static int ClassOf(size_t size) { return static_cast<int>((size - 1) / ELEMENT_STEP); }
    static size_t ElementSize(int sizeClass) { return ELEMENT_STEP * size_t(sizeClass + 1); }
    // Elements per chunk of a class: 64, or fewer so the chunk stays within 16384 bytes.
    static size_t ChunkElements(int sizeClass);

    int32_t GetAllocCount() const { return m_iAllocCount.load(std::memory_order_relaxed); }
    int32_t GetFreeCount() const { return m_iFreeCount.load(std::memory_order_relaxed); }
    int32_t GetLiveCount() const { return m_iLiveCount.load(std::memory_order_relaxed); }
    int32_t GetChunkCount() const { return m_iChunkCount.load(std::memory_order_relaxed); }

    // Frees every chunk and clears the counters; the allocator stays usable.
    void ReleaseChunks();

private:
    struct ChunkRecord {
        ChunkRecord* next;
        void* chunk;
    };
    static_assert(sizeof(ChunkRecord) <= 2 * ELEMENT_STEP);
    static constexpr int RECORD_CLASS = int((sizeof(ChunkRecord) - 1) / ELEMENT_STEP);

    // Called with the class lock held; links the new chunk's elements as list k.
    bool AllocChunk(int sizeClass);
    void CheckSize(size_t size) const;

    std::atomic<int32_t> m_iAllocCount{0};
    std::atomic<int32_t> m_iFreeCount{0};
    std::atomic<int32_t> m_iLiveCount{0};
    std::atomic<int32_t> m_iChunkCount{0};
    void* m_freeLists[eChunkNumber] = {};
    QvSpinLock m_classLocks[eChunkNumber];
    ChunkRecord* m_pChunkList = nullptr;
    QvSpinLock m_chunkListLock;
};

}  // namespace qv_base
