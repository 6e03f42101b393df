#include "qv_nano_allocator.h"

#include "qv_log.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace qv_base {

namespace {

// Constant storage, never destroyed by the C++ runtime: frees may arrive from
// static destructors after the exit processing.
alignas(QvNanoMemAllocator) unsigned char g_instanceStorage[sizeof(QvNanoMemAllocator)];
std::atomic<QvNanoMemAllocator*> g_instance{nullptr};
QvSpinLock g_instanceLock;

void ExitProcessing() {
    QvNanoMemAllocator* instance = g_instance.load(std::memory_order_acquire);
    // Elements still live keep their chunks: their owners may free them later.
    if (instance && instance->GetLiveCount() == 0) instance->ReleaseChunks();
}

void* PopFront(void*& head) {
    void* element = head;
    std::memcpy(&head, element, sizeof head);
    return element;
}

}  // namespace

QvNanoMemAllocator::~QvNanoMemAllocator() { ReleaseChunks(); }

QvNanoMemAllocator& QvNanoMemAllocator::GetInstance() {
    if (QvNanoMemAllocator* instance = g_instance.load(std::memory_order_acquire)) return *instance;
    QvSpinLockGuard guard(g_instanceLock);
    QvNanoMemAllocator* instance = g_instance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new (g_instanceStorage) QvNanoMemAllocator();
        g_instance.store(instance, std::memory_order_release);
        std::atexit(ExitProcessing);
    }
    return *instance;
}

size_t QvNanoMemAllocator::ChunkElements(int sizeClass) {
    const size_t e = ElementSize(sizeClass);
    const size_t fit = CHUNK_BYTES / e;
    return fit < size_t(CHUNK_ELEMENTS) ? fit : size_t(CHUNK_ELEMENTS);
}

void QvNanoMemAllocator::CheckSize(size_t size) const {
    if (size == 0 || size > MAX_SIZE) qvAssertFailed("iIdx>=0 && iIdx<eChunkNumber", __FILE__, __LINE__);
}

void* QvNanoMemAllocator::Alloc(size_t size) {
    CheckSize(size);
    const int k = ClassOf(size);
    QvSpinLockGuard guard(m_classLocks[k]);
    if (!m_freeLists[k] && !AllocChunk(k)) return nullptr;
    m_iAllocCount.fetch_add(1, std::memory_order_relaxed);
    m_iLiveCount.fetch_add(1, std::memory_order_relaxed);
    return PopFront(m_freeLists[k]);
}

void QvNanoMemAllocator::Free(void* pointer, size_t size) {
    if (!pointer) return;
    CheckSize(size);
    const int k = ClassOf(size);
    QvSpinLockGuard guard(m_classLocks[k]);
    std::memcpy(pointer, &m_freeLists[k], sizeof(void*));
    m_freeLists[k] = pointer;
    m_iFreeCount.fetch_add(1, std::memory_order_relaxed);
    m_iLiveCount.fetch_sub(1, std::memory_order_relaxed);
}

bool QvNanoMemAllocator::AllocChunk(int sizeClass) {
    const size_t e = ElementSize(sizeClass);
    const size_t count = ChunkElements(sizeClass);
    auto* chunk = static_cast<uint8_t*>(std::malloc(e * count));
    if (!chunk) return false;
    // Link the elements in address order.
    for (size_t i = 0; i < count; ++i) {
        void* next = i + 1 < count ? chunk + (i + 1) * e : m_freeLists[sizeClass];
        std::memcpy(chunk + i * e, &next, sizeof next);
    }
    m_freeLists[sizeClass] = chunk;
    // The chunk's record comes from the record class; for that class itself
    // (whose lock is held here) it is the new chunk's first element.
    ChunkRecord* record;
    if (sizeClass == RECORD_CLASS) {
        record = static_cast<ChunkRecord*>(PopFront(m_freeLists[sizeClass]));
    } else {
        record = static_cast<ChunkRecord*>(Alloc(sizeof(ChunkRecord)));
        if (!record) {
            m_freeLists[sizeClass] = nullptr;
            std::free(chunk);
            return false;
        }
        // The record is bookkeeping, not a caller's element.
        m_iAllocCount.fetch_sub(1, std::memory_order_relaxed);
        m_iLiveCount.fetch_sub(1, std::memory_order_relaxed);
    }
    record->chunk = chunk;
    QvSpinLockGuard guard(m_chunkListLock);
    record->next = m_pChunkList;
    m_pChunkList = record;
    m_iChunkCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void QvNanoMemAllocator::ReleaseChunks() {
    std::vector<void*> chunks;
    {
        QvSpinLockGuard guard(m_chunkListLock);
        // The records live inside chunks: read them all before freeing any.
        for (ChunkRecord* r = m_pChunkList; r; r = r->next) chunks.push_back(r->chunk);
        m_pChunkList = nullptr;
    }
    for (int k = 0; k < eChunkNumber; ++k) {
        QvSpinLockGuard guard(m_classLocks[k]);
        m_freeLists[k] = nullptr;
    }
    for (void* chunk : chunks) std::free(chunk);
    m_iAllocCount = 0;
    m_iFreeCount = 0;
    m_iLiveCount = 0;
    m_iChunkCount = 0;
}

}  // namespace qv_base
