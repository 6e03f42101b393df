#include "qv_memory.h"

#include "qv_heap.h"
#include "qv_log.h"
#include "qv_memory_impl.h"
#include "qv_pointer_set.h"
#include "qv_sys.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv_base {

namespace {

// The last frees, kept so that a second free can name the first one. The
// call stacks sit apart and are written only while capture is on, so a free
// without capture touches a few bytes of the record.
struct FreedRecord {
    const void* pointer;
    const char* file;
    int32_t line;
    int32_t stacked;   // its call stack is in the shard's freedStacks
};
constexpr int FREED_RING = 1024;
static_assert((FREED_RING & (FREED_RING - 1)) == 0, "the ring index wraps by a mask");

// The live blocks of a shard by slot: a slot holds its block's address, or
// (index of the next free slot << 1) | 1 when free. A block's header names its
// slot, so a free proves a block live with one comparison. Storage from the C
// heap; not locked (its shard's access covers it).
class LiveTable {
public:
    static constexpr uint32_t MAX_SLOTS = 0x7fffffff;   // an index keeps one bit free in the header

    LiveTable() = default;
    ~LiveTable() { Release(); }
    LiveTable(const LiveTable&) = delete;
    LiveTable& operator=(const LiveTable&) = delete;

    // The slot now holding block; false when the table cannot grow.
    bool Add(const QvDebugBlock* block, uint32_t& slot) {
        if (m_freeHead != NO_SLOT) {
            slot = m_freeHead;
            m_freeHead = uint32_t(m_slots[slot] >> 1);
        } else {
            if (m_used == m_capacity && !Grow()) return false;
            slot = m_used++;
        }
        m_slots[slot] = reinterpret_cast<uintptr_t>(block);
        return true;
    }
    bool Holds(uint32_t slot, const QvDebugBlock* block) const {
        return slot < m_used && m_slots[slot] == reinterpret_cast<uintptr_t>(block);
    }
    void Remove(uint32_t slot) {
        m_slots[slot] = (uintptr_t(m_freeHead) << 1) | 1;
        m_freeHead = slot;
    }
    void Release() {
        std::free(m_slots);
        m_slots = nullptr;
        m_used = m_capacity = 0;
        m_freeHead = NO_SLOT;
    }

private:
    static constexpr uint32_t NO_SLOT = 0xffffffff;
    bool Grow() {
        if (m_capacity >= MAX_SLOTS) return false;
        const uint32_t capacity = m_capacity ? std::min<uint32_t>(m_capacity * 2u, MAX_SLOTS) : 1024;
        auto* slots = static_cast<uintptr_t*>(std::realloc(m_slots, sizeof(uintptr_t) * capacity));
        if (!slots) return false;
        m_slots = slots;
        m_capacity = capacity;
        return true;
    }

    uintptr_t* m_slots = nullptr;
    uint32_t m_used = 0;       // slots ever handed out; the rest of the storage is unused
    uint32_t m_capacity = 0;
    uint32_t m_freeHead = NO_SLOT;
};

// A lock word taken by exchange and freed by a plain release store; waiters
// spin briefly, then yield.
class HeapLock {
public:
    void Lock() {
        for (int spins = 0; m_word.exchange(true, std::memory_order_acquire); ++spins) {
            while (m_word.load(std::memory_order_relaxed)) {
                if (++spins > 64) {
                    qvSysSleep(0);
                    spins = 0;
                }
            }
        }
    }
    void Unlock() { m_word.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_word{false};
};

class HeapLockGuard {
public:
    explicit HeapLockGuard(HeapLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~HeapLockGuard() { m_lock.Unlock(); }
    HeapLockGuard(const HeapLockGuard&) = delete;
    HeapLockGuard& operator=(const HeapLockGuard&) = delete;

private:
    HeapLock& m_lock;
};

// The heap is split in shards, each with its page heap, live table, live list,
// statistics and record of recent frees. Each thread owns a shard (a shard
// left by an ended thread is taken over by the next new one) and allocates
// from it; a block is freed into the shard that holds it, whichever thread
// frees it.
//
// The owner enters its shard without a locked instruction: it raises its
// busy flag and then looks for a waiting outsider. An outsider (another
// thread freeing, a dump, the statistics) takes the shard's lock, raises its
// want flag, forces a memory barrier on every thread of the process
// (membarrier), then waits for the owner's busy flag to fall. Either the
// outsider sees the owner busy, or the owner sees the outsider waiting and
// queues on the lock instead. Where the barrier is not offered, both sides
// use full fences.
struct alignas(64) Shard {
    std::atomic<bool> ownerBusy{false};   // written by the owner only
    std::atomic<bool> outsiderWant{false};
    HeapLock lock;                        // outsiders, and the owner when an outsider waits
    bool owned = false;                   // changed only under the lock
    Shard* nextShard = nullptr;           // registry; shards are never freed
    QvHeap* heap = nullptr;
    QvDebugBlock* head = nullptr;
    LiveTable live;
    FreedRecord freed[FREED_RING] = {};
    void* freedStacks[FREED_RING][QV_CALLSTACK_DEPTH] = {};
    int freedNext = 0;
    QvMemoryStats allocs, frees, live_;
    // The live figures' extremes are over all time: those of the allocations
    // before the last reset here, the rest in allocs.
    int32_t minBeforeReset = 0xfffffff, maxBeforeReset = -1;
};

struct DebugHeapState {
    std::atomic<Shard*> shards{nullptr};   // registry, newest first
    std::atomic<bool> registered{false};
    std::atomic<bool> exited{false};   // exit processing ran; new blocks come from the C heap
    bool asymmetric = false;           // the process barrier is available
    HeapLock plainLock;
    QvPointerSet plain;    // C-heap blocks handed out without the heap (after the exit processing)
    int32_t frameNumber = 0;
};

// Constant-initialised, never destroyed: frees may arrive from static
// destructors after the exit processing.
alignas(DebugHeapState) unsigned char g_stateStorage[sizeof(DebugHeapState)];
std::atomic<DebugHeapState*> g_state{nullptr};
HeapLock g_createLock;
std::atomic<bool> g_capture{true};
// Read on every call: the initial-exec model avoids the TLS look-up call.
[[gnu::tls_model("initial-exec")]] thread_local Shard* t_shard = nullptr;   // the shard this thread allocates from
[[gnu::tls_model("initial-exec")]] thread_local Shard* t_owned = nullptr;   // the same while this thread owns it

bool RegisterProcessBarrier() {
    return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void ProcessBarrier(const DebugHeapState& s) {
    if (!s.asymmetric || syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
}

void ResetStats(Shard& shard) {
    if (shard.allocs.num > 0) {
        shard.minBeforeReset = std::min(shard.minBeforeReset, shard.allocs.minSize);
        shard.maxBeforeReset = std::max(shard.maxBeforeReset, shard.allocs.maxSize);
    }
    shard.allocs = shard.frees = QvMemoryStats{};
    shard.allocs.minSize = shard.frees.minSize = 0xfffffff;
    shard.allocs.maxSize = shard.frees.maxSize = -1;
}

DebugHeapState& State() {
    DebugHeapState* s = g_state.load(std::memory_order_acquire);
    if (s) return *s;
    HeapLockGuard guard(g_createLock);
    s = g_state.load(std::memory_order_relaxed);
    if (!s) {
        s = new (g_stateStorage) DebugHeapState();
        s->asymmetric = RegisterProcessBarrier();
        g_state.store(s, std::memory_order_release);
    }
    return *s;
}

// The exit processing is registered at the first allocation.
void RegisterExit(DebugHeapState& s) {
    HeapLockGuard guard(g_createLock);
    if (s.registered.load(std::memory_order_relaxed)) return;
    std::atexit(qvWriteLeakReports);
    s.registered.store(true, std::memory_order_release);
}

// Exclusive use of one shard for the calling thread (see Shard).
class ShardAccess {
public:
    ShardAccess(const DebugHeapState& s, Shard& shard) : m_shard(shard) {
        if (t_owned == &shard) {
            shard.ownerBusy.store(true, std::memory_order_relaxed);
            if (s.asymmetric) std::atomic_signal_fence(std::memory_order_seq_cst);
            else std::atomic_thread_fence(std::memory_order_seq_cst);
            if (!shard.outsiderWant.load(std::memory_order_acquire)) return;   // the usual case
            shard.ownerBusy.store(false, std::memory_order_release);
        }
        m_mode = EnterLocked(s, shard);
    }
    ~ShardAccess() {
        if (m_mode == Mode::Owner) m_shard.ownerBusy.store(false, std::memory_order_release);
        else LeaveLocked(m_shard, m_mode);
    }
    ShardAccess(const ShardAccess&) = delete;
    ShardAccess& operator=(const ShardAccess&) = delete;

private:
    enum class Mode { Owner, Locked, Outsider };
    // Through the lock: an outsider, or the owner while an outsider waits.
    [[gnu::noinline]] static Mode EnterLocked(const DebugHeapState& s, Shard& shard) {
        shard.lock.Lock();
        if (t_owned == &shard || !shard.owned) return Mode::Locked;
        shard.outsiderWant.store(true, std::memory_order_relaxed);
        ProcessBarrier(s);
        for (int spins = 0; shard.ownerBusy.load(std::memory_order_acquire); ++spins) {
            if (spins > 64) qvSysSleep(0);
        }
        return Mode::Outsider;
    }
    [[gnu::noinline]] static void LeaveLocked(Shard& shard, Mode mode) {
        if (mode == Mode::Outsider) shard.outsiderWant.store(false, std::memory_order_release);
        shard.lock.Unlock();
    }

    Shard& m_shard;
    Mode m_mode = Mode::Owner;
};

// Gives the thread's shard up when the thread ends; the next new thread takes it over.
struct ShardRelease {
    ~ShardRelease() {
        Shard* shard = t_owned;
        if (!shard) return;
        HeapLockGuard guard(shard->lock);
        shard->owned = false;
        t_owned = nullptr;
    }
};
thread_local ShardRelease t_release;

[[gnu::noinline]] Shard& ClaimShard(DebugHeapState& s) {
    Shard* shard = nullptr;
    {
        HeapLockGuard guard(g_createLock);
        for (Shard* free = s.shards.load(std::memory_order_acquire); free && !shard; free = free->nextShard) {
            HeapLockGuard shardGuard(free->lock);
            if (!free->owned) {
                free->owned = true;
                shard = free;
            }
        }
        if (!shard) {
            // From the C heap: the debug heap cannot serve its own records.
            void* memory = std::aligned_alloc(alignof(Shard), (sizeof(Shard) + alignof(Shard) - 1) & ~(alignof(Shard) - 1));
            if (!memory) std::abort();
            shard = new (memory) Shard();
            ResetStats(*shard);
            shard->owned = true;
            shard->nextShard = s.shards.load(std::memory_order_relaxed);
            s.shards.store(shard, std::memory_order_release);
        }
    }
    t_shard = shard;
    t_owned = shard;
    static_cast<void>(&t_release);   // its destructor gives the shard up at the thread's end
    return *shard;
}

template <class Visit>
void ForEachShard(DebugHeapState& s, Visit visit) {
    for (Shard* shard = s.shards.load(std::memory_order_acquire); shard; shard = shard->nextShard) visit(*shard);
}

void* const NO_FRAMES[QV_CALLSTACK_DEPTH] = {};

// The caller's stack in buffer, or NO_FRAMES while capture is off.
void* const* Capture(void** buffer) {
    if (!g_capture.load(std::memory_order_relaxed)) return NO_FRAMES;
    std::memset(buffer, 0, sizeof(void*) * QV_CALLSTACK_DEPTH);
    qvSysCaptureStack(buffer, QV_CALLSTACK_DEPTH, 2);
    return buffer;
}

void Count(QvMemoryStats& s, int32_t size) {
    ++s.num;
    s.totalSize += size;
    if (size < s.minSize) s.minSize = size;
    if (size > s.maxSize) s.maxSize = size;
}

// The statistics of one debug allocation or free (its shard's access held).
void qvCountAlloc(Shard& shard, int32_t size) {
    Count(shard.allocs, size);
    ++shard.live_.num;
    shard.live_.totalSize += size;
}

void qvCountFree(Shard& shard, int32_t size) {
    Count(shard.frees, size);
    --shard.live_.num;
    shard.live_.totalSize -= size;
}

// Messages are formatted under the lock and logged after it is freed.
struct PendingLog {
    char text[1600];
    bool set = false;
};

void Flush(const PendingLog& pending) {
    QvLog* log = GetLogger();
    if (pending.set && log) log->Error("%s", pending.text);
}

// Kept out of line so the fast paths carry no log buffer in their frames.
[[gnu::noinline]] void LogHeapError(const char* heapError) {
    if (QvLog* log = GetLogger()) log->Error("%s", heapError);
}

void* AllocPlain(DebugHeapState& s, size_t size) {
    // Without the heap a block has no header; the set still lets a free tell
    // it from anything else.
    HeapLockGuard guard(s.plainLock);
    void* plain = std::malloc(size);
    if (plain && !s.plain.Insert(plain)) {
        std::free(plain);
        plain = nullptr;
    }
    return plain;
}

// Refuses a size the header cannot hold.
[[gnu::noinline]] void* RefuseSize(size_t size) {
    if (QvLog* log = GetLogger()) log->Error("qvMalloc: size %zu refused", size);
    return nullptr;
}

// The first allocation of a shard makes its page heap.
[[gnu::noinline]] bool MakeHeap(Shard& shard) {
    shard.heap = new (std::nothrow) QvHeap(&shard);
    return shard.heap != nullptr;
}

// A thread's first allocation makes the heap's state, registers the exit
// processing and claims the thread's shard; null once the exit processing ran.
[[gnu::noinline]] Shard* FirstShard() {
    DebugHeapState& s = State();
    if (!s.registered.load(std::memory_order_acquire)) RegisterExit(s);
    if (s.exited.load(std::memory_order_acquire)) return nullptr;
    return &ClaimShard(s);
}

void* qvAllocBlock(size_t size, const char* file, int line, bool aligned) {
    if (size == 0) return nullptr;
    if (size > size_t(0x7fffffff) - QV_DEBUG_HEADER_SIZE - 64) return RefuseSize(size);
    // A thread with a shard made the state and registered the exit processing before.
    Shard* own = t_shard;
    if (!own && !(own = FirstShard())) return AllocPlain(State(), size);
    Shard& shard = *own;
    DebugHeapState& s = *g_state.load(std::memory_order_relaxed);
    if (s.exited.load(std::memory_order_acquire)) return AllocPlain(s, size);
    void* stack[QV_CALLSTACK_DEPTH];
    void* const* frames = Capture(stack);   // outside the lock: the unwinder may be slow
    const char* heapError = nullptr;
    QvDebugBlock* block = nullptr;
    {
        ShardAccess access(s, shard);
        if (!shard.heap && !MakeHeap(shard)) return AllocPlain(s, size);
        // An aligned block is cut from a heap block with room to move its
        // header up to 16-alignment; the heap block's address sits just before the header.
        const size_t total = size + QV_DEBUG_HEADER_SIZE + (aligned ? sizeof(void*) + 15 : 0);
        void* raw = shard.heap->Allocate(total);
        if (shard.heap->HasError()) heapError = shard.heap->TakeError();
        block = static_cast<QvDebugBlock*>(raw);
        if (raw && aligned) {
            const uintptr_t user =
                (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + QV_DEBUG_HEADER_SIZE + 15) & ~uintptr_t(15);
            block = reinterpret_cast<QvDebugBlock*>(user - QV_DEBUG_HEADER_SIZE);
            std::memcpy(reinterpret_cast<uint8_t*>(block) - sizeof raw, &raw, sizeof raw);
        }
        uint32_t slot = 0;
        if (block && !shard.live.Add(block, slot)) {
            // No room to track it: give it back rather than hand out a block a free could not find.
            shard.heap->Free(raw);
            block = nullptr;
        }
        if (block) {
            block->file = file;
            block->line = line;
            block->frameNumber = s.frameNumber;
            block->size = static_cast<int32_t>(size);
            block->slot = (slot << 1) | (aligned ? 1u : 0u);
            std::memcpy(block->callStack, frames, sizeof block->callStack);
            block->prev = nullptr;
            block->next = shard.head;
            if (shard.head) shard.head->prev = block;
            shard.head = block;
            qvCountAlloc(shard, block->size);
        }
    }
    if (heapError) LogHeapError(heapError);
    if (!block) return nullptr;
    return reinterpret_cast<uint8_t*>(block) + QV_DEBUG_HEADER_SIZE;
}

void ShutdownShardLocked(Shard& shard) {
    delete shard.heap;
    shard.heap = nullptr;
    shard.live.Release();
    shard.head = nullptr;
    std::memset(shard.freed, 0, sizeof shard.freed);   // those addresses may be reused by the C heap
    std::memset(shard.freedStacks, 0, sizeof shard.freedStacks);
}

// The shard whose pages hold the header of the block at pointer, from the page
// map and without reading the block; null when no shard's pages do. Under that
// shard's access the answer stays true.
[[gnu::always_inline]] inline Shard* ShardHolding(const void* pointer) {
    const auto user = reinterpret_cast<uintptr_t>(pointer);
    // Every block is 8-aligned.
    if (user <= QV_DEBUG_HEADER_SIZE || (user & 7) != 0) return nullptr;
    const uintptr_t header = user - QV_DEBUG_HEADER_SIZE;
    void* owner = QvHeap::OwnerOf(reinterpret_cast<const void*>(header));
    // A header across two granules needs both held by the same shard.
    if (((header ^ (user - 1)) >> QvHeap::GRANULE_BITS) != 0 &&
        QvHeap::OwnerOf(reinterpret_cast<const void*>(user - 1)) != owner) {
        return nullptr;
    }
    return static_cast<Shard*>(owner);
}

// The live block at pointer when the shard (its access held) holds one there.
[[gnu::always_inline]] inline QvDebugBlock* LiveBlockIn(Shard& shard, void* pointer) {
    // The page map is read again under the access: the region may have changed hands since.
    if (!shard.heap || ShardHolding(pointer) != &shard) return nullptr;
    auto* block = reinterpret_cast<QvDebugBlock*>(static_cast<uint8_t*>(pointer) - QV_DEBUG_HEADER_SIZE);
    return shard.live.Holds(block->slot >> 1, block) ? block : nullptr;
}

// Frees pointer when the shard holds it as live (its access held); false otherwise.
[[gnu::always_inline]] inline bool FreeInShard(DebugHeapState& s, Shard& shard, void* pointer, const char* file,
                                               int line, void* const* frames, const char*& heapError) {
    QvDebugBlock* block = LiveBlockIn(shard, pointer);
    if (!block) return false;
    shard.live.Remove(block->slot >> 1);
    qvCountFree(shard, block->size);
    if (block->prev) block->prev->next = block->next;
    else shard.head = block->next;
    if (block->next) block->next->prev = block->prev;
    block->file = file;
    block->line = line;
    block->frameNumber = s.frameNumber;
    block->size = -block->size;
    std::memcpy(block->callStack, frames, sizeof(void*) * QV_CALLSTACK_DEPTH);
    FreedRecord& r = shard.freed[shard.freedNext];
    r.pointer = pointer;
    r.file = file;
    r.line = line;
    r.stacked = frames != NO_FRAMES;
    if (r.stacked) std::memcpy(shard.freedStacks[shard.freedNext], frames, sizeof shard.freedStacks[0]);
    shard.freedNext = (shard.freedNext + 1) & (FREED_RING - 1);
    // A block is given back the way it was taken, whichever free was called.
    void* raw = block;
    if (block->slot & 1) std::memcpy(&raw, reinterpret_cast<uint8_t*>(block) - sizeof raw, sizeof raw);
    shard.heap->Free(raw);
    if (shard.heap->HasError()) heapError = shard.heap->TakeError();
    if (s.exited.load(std::memory_order_relaxed) && shard.live_.num == 0) ShutdownShardLocked(shard);
    return true;
}

[[gnu::noinline]] void ReportBadFree(DebugHeapState& s, void* pointer, const char* file, int line,
                                     void* const* frames) {
    PendingLog pending;
    // The newest record of this address in any shard names the first free.
    FreedRecord first{};
    void* firstStack[QV_CALLSTACK_DEPTH] = {};
    bool found = false;
    ForEachShard(s, [&](Shard& shard) {
        if (found) return;
        ShardAccess access(s, shard);
        for (int i = 1; i <= FREED_RING && !found; ++i) {
            const int at = (shard.freedNext - i + FREED_RING) % FREED_RING;
            if (shard.freed[at].pointer == pointer) {
                first = shard.freed[at];
                if (first.stacked) std::memcpy(firstStack, shard.freedStacks[at], sizeof firstStack);
                found = true;
            }
        }
    });
    char now[512];
    qvFormatCallStack(frames, QV_CALLSTACK_DEPTH, now, sizeof now);
    if (found) {
        char before[512];
        qvFormatCallStack(firstStack, QV_CALLSTACK_DEPTH, before, sizeof before);
        std::snprintf(pending.text, sizeof pending.text,
                      "memory freed twice, first from %s, now from %s\n(%s:%d, then %s:%d)", before, now,
                      first.file ? first.file : "?", first.line, file ? file : "?", line);
    } else {
        std::snprintf(pending.text, sizeof pending.text, "qvFree: %p is not a live block (%s:%d), call stack:\n%s",
                      pointer, file ? file : "?", line, now);
    }
    pending.set = true;
    Flush(pending);
}

// A free that its own shard did not take: another shard's block, a C-heap
// block of the exit processing, or no live block at all.
[[gnu::noinline]] void FreeElsewhere(DebugHeapState& s, const Shard* tried, void* pointer, const char* file,
                                     int line, void* const* frames) {
    const char* heapError = nullptr;
    Shard* shard = ShardHolding(pointer);
    if (shard && shard != tried) {
        bool freed;
        {
            ShardAccess access(s, *shard);
            freed = FreeInShard(s, *shard, pointer, file, line, frames, heapError);
        }
        if (heapError) LogHeapError(heapError);
        if (freed) return;
    }
    bool plain;
    {
        HeapLockGuard guard(s.plainLock);
        plain = s.plain.Erase(pointer);
    }
    if (plain) std::free(pointer);
    else ReportBadFree(s, pointer, file, line, frames);
}

void qvFreeBlock(void* pointer, const char* file, int line) {
    if (!pointer) return;
    Shard* own = t_shard;
    DebugHeapState& s = own ? *g_state.load(std::memory_order_relaxed) : State();
    void* stack[QV_CALLSTACK_DEPTH];
    void* const* frames = Capture(stack);
    // The freeing thread's own shard first: most blocks die where they were born.
    if (own) {
        const char* heapError = nullptr;
        bool freed;
        {
            ShardAccess access(s, *own);
            freed = FreeInShard(s, *own, pointer, file, line, frames, heapError);
        }
        if (heapError) LogHeapError(heapError);
        if (freed) return;
    }
    FreeElsewhere(s, own, pointer, file, line, frames);
}

}  // namespace

void* qvMalloc(size_t size, const char* file, int line) { return qvAllocBlock(size, file, line, false); }

void* qvMallocAligned16(size_t size, const char* file, int line) {
    void* p = qvAllocBlock(size, file, line, true);
    QV_ASSERT((reinterpret_cast<uintptr_t>(p) & 15) == 0);
    return p;
}

void qvFree(void* pointer, const char* file, int line) { qvFreeBlock(pointer, file, line); }

void qvFreeAligned16(void* pointer, const char* file, int line) {
    if (!pointer) return;
    if (reinterpret_cast<uintptr_t>(pointer) & 15) {
        if (QvLog* log = GetLogger()) log->Error("qvFreeAligned16: %p is not 16-aligned (%s:%d)", pointer, file ? file : "?", line);
        return;
    }
    qvFreeBlock(pointer, file, line);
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
    ForEachShard(s, [&](Shard& shard) {
        ShardAccess access(s, shard);
        ResetStats(shard);
    });
}

namespace {

void Merge(QvMemoryStats& total, const QvMemoryStats& part) {
    total.num += part.num;
    total.totalSize += part.totalSize;
    if (part.minSize < total.minSize) total.minSize = part.minSize;
    if (part.maxSize > total.maxSize) total.maxSize = part.maxSize;
}

}  // namespace

void qvGetMemoryStats(QvMemoryStats* allocs, QvMemoryStats* frees) {
    DebugHeapState& s = State();
    QvMemoryStats a, f;
    a.minSize = f.minSize = 0xfffffff;
    a.maxSize = f.maxSize = -1;
    ForEachShard(s, [&](Shard& shard) {
        ShardAccess access(s, shard);
        Merge(a, shard.allocs);
        Merge(f, shard.frees);
    });
    if (allocs) *allocs = a;
    if (frees) *frees = f;
}

void qvGetLiveMemoryStats(QvMemoryStats* live) {
    DebugHeapState& s = State();
    if (!live) return;
    QvMemoryStats total;
    total.minSize = 0xfffffff;
    total.maxSize = -1;
    ForEachShard(s, [&](Shard& shard) {
        ShardAccess access(s, shard);
        total.num += shard.live_.num;
        total.totalSize += shard.live_.totalSize;
        total.minSize = std::min({total.minSize, shard.minBeforeReset, shard.allocs.minSize});
        total.maxSize = std::max({total.maxSize, shard.maxBeforeReset, shard.allocs.maxSize});
    });
    *live = total;
}

bool qvDescribeBlock(const void* pointer, QvHeapBlockInfo* info) {
    if (!pointer || !info) return false;
    DebugHeapState& s = State();
    Shard* shard = ShardHolding(pointer);
    if (!shard) return false;
    ShardAccess access(s, *shard);
    const QvDebugBlock* block = LiveBlockIn(*shard, const_cast<void*>(pointer));
    if (!block) return false;
    if (block->slot & 1) {
        info->tier = 4;
        info->sizeClass = -1;
        info->usable = size_t(block->size) + QV_DEBUG_HEADER_SIZE;
        return true;
    }
    info->tier = QvHeap::TierOf(block);
    info->sizeClass = info->tier == 1 ? QvHeap::SmallClassOfBlock(block) : -1;
    info->usable = shard->heap->Msize(block);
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
    s.exited.store(true, std::memory_order_release);
    ForEachShard(s, [&](Shard& shard) {
        ShardAccess access(s, shard);
        if (shard.heap && shard.live_.num == 0) ShutdownShardLocked(shard);
    });
}

// ---- access for the dumps (qv_memory_impl.h) ---------------------------------

void qvWalkLiveBlocks(void (*visit)(const QvDebugBlock& block, void* context), void* context) {
    DebugHeapState& s = State();
    ForEachShard(s, [&](Shard& shard) {
        ShardAccess access(s, shard);
        for (const QvDebugBlock* b = shard.head; b; b = b->next) visit(*b, context);
    });
}

int32_t qvHeapFrameNumber() { return State().frameNumber; }

void qvHeapDumpPages() {
    DebugHeapState& s = State();
    ForEachShard(s, [&](Shard& shard) {
        ShardAccess access(s, shard);
        if (shard.heap) shard.heap->DumpPages();
    });
}

}  // namespace qv_base
