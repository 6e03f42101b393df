#include "qv_memory.h"

#include "qv_heap.h"
#include "qv_log.h"
#include "qv_memory_impl.h"
#include "qv_pointer_set.h"
#include "qv_spin_lock.h"
#include "qv_sys.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qv_base {

namespace {

// The last frees, kept so that a second free can name the first one.
struct FreedRecord {
    const void* pointer;
    const char* file;
    int line;
    void* callStack[QV_CALLSTACK_DEPTH];
};
constexpr int FREED_RING = 1024;

struct DebugHeapState {
    QvSpinLock lock;
    QvHeap* heap = nullptr;
    bool created = false;
    bool exited = false;   // exit processing ran; new blocks come from the C heap
    QvDebugBlock* head = nullptr;
    QvPointerSet live;
    QvPointerSet plain;    // C-heap blocks handed out without the heap (after the exit processing)
    FreedRecord freed[FREED_RING] = {};
    int freedNext = 0;
    int32_t frameNumber = 0;
    QvMemoryStats allocs, frees, live_;
    int32_t liveMinEver = 0xfffffff, liveMaxEver = -1;
};

// Constant-initialised, never destroyed: frees may arrive from static
// destructors after the exit processing.
alignas(DebugHeapState) unsigned char g_stateStorage[sizeof(DebugHeapState)];
std::atomic<DebugHeapState*> g_state{nullptr};
QvSpinLock g_createLock;
std::atomic<bool> g_capture{true};

DebugHeapState& State() {
    DebugHeapState* s = g_state.load(std::memory_order_acquire);
    if (s) return *s;
    QvSpinLockGuard guard(g_createLock);
    s = g_state.load(std::memory_order_relaxed);
    if (!s) {
        s = new (g_stateStorage) DebugHeapState();
        s->allocs.minSize = s->frees.minSize = 0xfffffff;
        s->allocs.maxSize = s->frees.maxSize = -1;
        g_state.store(s, std::memory_order_release);
    }
    return *s;
}

void Capture(void** frames) {
    std::memset(frames, 0, sizeof(void*) * QV_CALLSTACK_DEPTH);
    if (g_capture.load(std::memory_order_relaxed)) qvSysCaptureStack(frames, QV_CALLSTACK_DEPTH, 2);
}

void Count(QvMemoryStats& s, int32_t size) {
    ++s.num;
    s.totalSize += size;
    if (size < s.minSize) s.minSize = size;
    if (size > s.maxSize) s.maxSize = size;
}

// Messages are formatted under the lock and logged after it is freed.
struct PendingLog {
    char text[1600];
    bool set = false;
};

void Flush(PendingLog& pending, const char* heapError) {
    QvLog* log = GetLogger();
    if (heapError && log) log->Error("%s", heapError);
    if (pending.set && log) log->Error("%s", pending.text);
}

void* AllocBlock(size_t size, const char* file, int line, bool aligned) {
    if (size == 0) return nullptr;
    if (size > size_t(0x7fffffff) - QV_DEBUG_HEADER_SIZE - 64) {
        if (QvLog* log = GetLogger()) log->Error("qvMalloc: size %zu refused", size);
        return nullptr;
    }
    DebugHeapState& s = State();
    void* frames[QV_CALLSTACK_DEPTH];
    Capture(frames);   // outside the lock: the unwinder may be slow
    const char* heapError = nullptr;
    QvDebugBlock* block = nullptr;
    {
        QvSpinLockGuard guard(s.lock);
        if (!s.created) {
            s.created = true;
            s.heap = new (std::nothrow) QvHeap();
            std::atexit(qvWriteLeakReports);
        }
        if (s.exited || !s.heap) {
            // Without the heap a block has no header; the set still lets a
            // free tell it from anything else.
            void* plain = std::malloc(size);
            if (plain && !s.plain.Insert(plain)) {
                std::free(plain);
                plain = nullptr;
            }
            return plain;
        }
        const size_t total = size + QV_DEBUG_HEADER_SIZE;
        if (aligned) {
            auto* raw = static_cast<uint8_t*>(std::malloc(total + 8 + 16));
            if (raw) {
                const uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + 8 + QV_DEBUG_HEADER_SIZE + 15) & ~uintptr_t(15);
                block = reinterpret_cast<QvDebugBlock*>(user - QV_DEBUG_HEADER_SIZE);
                std::memcpy(reinterpret_cast<uint8_t*>(block) - 8, &raw, sizeof raw);
            }
        } else {
            block = static_cast<QvDebugBlock*>(s.heap->Allocate(total));
            heapError = s.heap->TakeError();
        }
        if (block) {
            uint8_t* user = reinterpret_cast<uint8_t*>(block) + QV_DEBUG_HEADER_SIZE;
            if (!s.live.Insert(user)) {
                // No room to track it: give it back rather than hand out a block a free could not find.
                if (aligned) {
                    void* raw;
                    std::memcpy(&raw, reinterpret_cast<uint8_t*>(block) - 8, sizeof raw);
                    std::free(raw);
                } else {
                    s.heap->Free(block);
                }
                block = nullptr;
            }
        }
        if (block) {
            block->file = file;
            block->line = line;
            block->frameNumber = s.frameNumber;
            block->size = static_cast<int32_t>(size);
            block->reserved = aligned ? 1 : 0;
            std::memcpy(block->callStack, frames, sizeof frames);
            block->prev = nullptr;
            block->next = s.head;
            if (s.head) s.head->prev = block;
            s.head = block;
            Count(s.allocs, block->size);
            Count(s.live_, block->size);
            if (block->size < s.liveMinEver) s.liveMinEver = block->size;
            if (block->size > s.liveMaxEver) s.liveMaxEver = block->size;
        }
    }
    if (heapError) {
        PendingLog none;
        Flush(none, heapError);
    }
    if (!block) return nullptr;
    return reinterpret_cast<uint8_t*>(block) + QV_DEBUG_HEADER_SIZE;
}

void ShutdownHeapLocked(DebugHeapState& s) {
    delete s.heap;
    s.heap = nullptr;
    s.live.Release();
    s.head = nullptr;
    std::memset(s.freed, 0, sizeof s.freed);   // those addresses may be reused by the C heap
}

void FreeBlock(void* pointer, const char* file, int line, bool aligned) {
    if (!pointer) return;
    DebugHeapState& s = State();
    void* frames[QV_CALLSTACK_DEPTH];
    Capture(frames);
    PendingLog pending;
    const char* heapError = nullptr;
    {
        QvSpinLockGuard guard(s.lock);
        const bool live = s.heap && s.live.Contains(pointer);
        if (!live && s.plain.Erase(pointer)) {
            std::free(pointer);
            return;
        }
        if (!live) {
            const FreedRecord* first = nullptr;
            for (int i = 1; i <= FREED_RING && !first; ++i) {
                const FreedRecord& r = s.freed[(s.freedNext - i + FREED_RING) % FREED_RING];
                if (r.pointer == pointer) first = &r;
            }
            char now[512];
            qvFormatCallStack(frames, QV_CALLSTACK_DEPTH, now, sizeof now);
            if (first) {
                char before[512];
                qvFormatCallStack(first->callStack, QV_CALLSTACK_DEPTH, before, sizeof before);
                std::snprintf(pending.text, sizeof pending.text,
                              "memory freed twice, first from %s, now from %s\n(%s:%d, then %s:%d)",
                              before, now, first->file ? first->file : "?", first->line, file ? file : "?", line);
            } else {
                std::snprintf(pending.text, sizeof pending.text,
                              "qvFree: %p is not a live block (%s:%d), call stack:\n%s", pointer,
                              file ? file : "?", line, now);
            }
            pending.set = true;
        } else {
            auto* block = reinterpret_cast<QvDebugBlock*>(static_cast<uint8_t*>(pointer) - QV_DEBUG_HEADER_SIZE);
            s.live.Erase(pointer);
            Count(s.frees, block->size);
            --s.live_.num;
            s.live_.totalSize -= block->size;
            if (block->prev) block->prev->next = block->next;
            else s.head = block->next;
            if (block->next) block->next->prev = block->prev;
            block->file = file;
            block->line = line;
            block->frameNumber = s.frameNumber;
            block->size = -block->size;
            std::memcpy(block->callStack, frames, sizeof frames);
            FreedRecord& r = s.freed[s.freedNext];
            s.freedNext = (s.freedNext + 1) % FREED_RING;
            r.pointer = pointer;
            r.file = file;
            r.line = line;
            std::memcpy(r.callStack, frames, sizeof frames);
            // A block is given back the way it was taken, whichever free was called.
            (void)aligned;
            if (block->reserved != 0) {
                void* raw;
                std::memcpy(&raw, reinterpret_cast<uint8_t*>(block) - 8, sizeof raw);
                std::free(raw);
            } else {
                s.heap->Free(block);
                heapError = s.heap->TakeError();
            }
            if (s.exited && s.live_.num == 0) ShutdownHeapLocked(s);
        }
    }
    Flush(pending, heapError);
}

}  // namespace

void* qvMalloc(size_t size, const char* file, int line) { return AllocBlock(size, file, line, false); }

void* qvMallocAligned16(size_t size, const char* file, int line) {
    void* p = AllocBlock(size, file, line, true);
    QV_ASSERT((reinterpret_cast<uintptr_t>(p) & 15) == 0);
    return p;
}

void qvFree(void* pointer, const char* file, int line) { FreeBlock(pointer, file, line, false); }

void qvFreeAligned16(void* pointer, const char* file, int line) {
    if (!pointer) return;
    if (reinterpret_cast<uintptr_t>(pointer) & 15) {
        if (QvLog* log = GetLogger()) log->Error("qvFreeAligned16: %p is not 16-aligned (%s:%d)", pointer, file ? file : "?", line);
        return;
    }
    FreeBlock(pointer, file, line, true);
}

void* qvAllocZeroed(size_t size, const char* file, int line) {
    void* p = qvMalloc(size, file, line);
    if (p) std::memset(p, 0, size);
    return p;
}

char* qvStrDup(const char* text, const char* file, int line) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* p = static_cast<char*>(qvMalloc(n, file, line));
    if (p) std::memcpy(p, text, n);
    return p;
}

void qvSetCallStackCapture(bool enabled) { g_capture.store(enabled, std::memory_order_relaxed); }
bool qvGetCallStackCapture() { return g_capture.load(std::memory_order_relaxed); }

void qvResetMemoryStats() {
    DebugHeapState& s = State();
    QvSpinLockGuard guard(s.lock);
    s.allocs = s.frees = QvMemoryStats{};
    s.allocs.minSize = s.frees.minSize = 0xfffffff;
    s.allocs.maxSize = s.frees.maxSize = -1;
}

void qvGetMemoryStats(QvMemoryStats* allocs, QvMemoryStats* frees) {
    DebugHeapState& s = State();
    QvSpinLockGuard guard(s.lock);
    if (allocs) *allocs = s.allocs;
    if (frees) *frees = s.frees;
}

void qvGetLiveMemoryStats(QvMemoryStats* live) {
    DebugHeapState& s = State();
    QvSpinLockGuard guard(s.lock);
    if (!live) return;
    *live = s.live_;
    live->minSize = s.liveMinEver;
    live->maxSize = s.liveMaxEver;
}

bool qvDescribeBlock(const void* pointer, QvHeapBlockInfo* info) {
    if (!pointer || !info) return false;
    DebugHeapState& s = State();
    QvSpinLockGuard guard(s.lock);
    if (!s.heap || !s.live.Contains(pointer)) return false;
    const auto* block = reinterpret_cast<const QvDebugBlock*>(static_cast<const uint8_t*>(pointer) - QV_DEBUG_HEADER_SIZE);
    if (block->reserved) {
        info->tier = 4;
        info->sizeClass = -1;
        info->usable = size_t(block->size) + QV_DEBUG_HEADER_SIZE;
        return true;
    }
    info->tier = QvHeap::TierOf(block);
    info->sizeClass = info->tier == 1 ? QvHeap::SmallClassOfBlock(block) : -1;
    info->usable = s.heap->Msize(block);
    return true;
}

void qvFormatCallStack(void* const* frames, int depth, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    out[0] = 0;
    size_t used = 0;
    for (int i = 0; i < depth && frames[i]; ++i) {
        char name[256];
        qvSysDescribeAddress(frames[i], name, sizeof name);
        const int n = std::snprintf(out + used, outSize - used, "  %s\r\n", name);
        if (n < 0 || size_t(n) >= outSize - used) {
            out[outSize - 1] = 0;
            return;
        }
        used += size_t(n);
    }
}

void qvWriteLeakReports() {
    qvWriteHeapLeakFiles();
    DebugHeapState& s = State();
    QvSpinLockGuard guard(s.lock);
    s.exited = true;
    if (s.heap && s.live_.num == 0) ShutdownHeapLocked(s);
}

// ---- access for the dumps (qv_memory_impl.h) ---------------------------------

void qvWalkLiveBlocks(void (*visit)(const QvDebugBlock& block, void* context), void* context) {
    DebugHeapState& s = State();
    QvSpinLockGuard guard(s.lock);
    for (const QvDebugBlock* b = s.head; b; b = b->next) visit(*b, context);
}

int32_t qvHeapFrameNumber() {
    DebugHeapState& s = State();
    QvSpinLockGuard guard(s.lock);
    return s.frameNumber;
}

void qvHeapDumpPages() {
    DebugHeapState& s = State();
    QvSpinLockGuard guard(s.lock);
    if (s.heap) s.heap->DumpPages();
}

}  // namespace qv_base
