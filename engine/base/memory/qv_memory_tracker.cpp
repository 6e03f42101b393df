/*
 * Puts a header before and a guard zone after raw memory from the nano allocator or the C heap, so
 * that overruns, second frees and leaks can be reported. A new block gets its size and guard, then
 * enters both a linked list, walked for checks and reports, and a pointer set, which decides
 * whether an address is live. A free unlinks it under the lock, checks the guard, then returns the
 * memory to the source its stored size implies. Logging and assertions run outside the lock. The
 * global functions share one tracker, created on first use.
 */
#include "qv_memory_tracker.h"

#include "qv_log.h"
#include "qv_nano_allocator.h"
#include "qv_sys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace qv_base {

namespace {

// Constant storage, never destroyed by the C++ runtime: statics destroyed
// after the exit processing may still free tracked blocks.
alignas(QvMemoryTracker) unsigned char g_trackerStorage[sizeof(QvMemoryTracker)];
std::atomic<QvMemoryTracker*> g_tracker{nullptr};
QvSpinLock g_trackerCreateLock;

void TrackerExit() {
    if (QvMemoryTracker* tracker = g_tracker.load(std::memory_order_acquire)) tracker->ExitProcessing();
}

// Needs header->size to be set already. With a 40-byte header, a request of 100 bytes has size
// 396, so the guard starts at 396 - 256 = 140, right behind the caller's last byte.
uint8_t* GuardOf(QvTrackedBlock* header) {
    return reinterpret_cast<uint8_t*>(header) + header->size - QvMemoryTracker::GUARD_SIZE;
}

// The C library's asctime form ("Sun Dec 13 14:16:05 2026\n") of the local time.
void AscTimeNow(char* out, size_t size) {
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QvSysLocalTime t = qvSysLocalNow();
    // The unsigned remainders keep both table indexes in range even for odd input: month 12 gives
    // index 11, month 0 wraps round and gives 3.
    std::snprintf(out, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", DAYS[unsigned(t.dayOfWeek) % 7],
                  MONTHS[unsigned(t.month - 1) % 12], t.day, t.hour, t.minute, t.second, t.year);
}

}  // namespace

QvMemoryTracker::QvMemoryTracker(QvNanoMemAllocator& nano) : m_nano(nano) {
    // An empty list is the two end nodes pointing at each other, so linking and unlinking need no
    // null checks for neighbours.
    m_newestEnd.older = &m_oldestEnd;
    m_oldestEnd.newer = &m_newestEnd;
}

QvMemoryTracker::~QvMemoryTracker() = default;

bool QvMemoryTracker::FromNano(int32_t blockSize) { return size_t(blockSize) <= QvNanoMemAllocator::MAX_SIZE; }

void* QvMemoryTracker::Alloc(size_t size, const char* file, int line) {
    if (size == 0) return nullptr;
    // Keeps size + OVERHEAD within INT32_MAX, so the sum cannot wrap and the cast into
    // header->size loses nothing.
    if (size > size_t(INT32_MAX) - OVERHEAD) {
        if (QvLog* log = GetLogger()) log->Error("qvTrackedAlloc: size %zu refused", size);
        return nullptr;
    }
    const size_t n = size + OVERHEAD;
    auto* header = static_cast<QvTrackedBlock*>(n <= QvNanoMemAllocator::MAX_SIZE ? m_nano.Alloc(n) : std::malloc(n));
    if (!header) return nullptr;
    header->size = static_cast<int32_t>(n);
    std::memset(GuardOf(header), GUARD_FILL, GUARD_SIZE);
    try {
        if (!Register(header, file, line)) {
            GiveBack(header);
            return nullptr;
        }
    } catch (...) {
        // The break id: the block is not handed out, so it goes back first.
        Unregister(header);
        GiveBack(header);
        throw;
    }
    return reinterpret_cast<uint8_t*>(header) + HEADER_SIZE;
}

bool QvMemoryTracker::Register(QvTrackedBlock* header, const char* file, int line) {
    int32_t id;
    {
        QvSpinLockGuard guard(m_lock);
        if (!m_live.Insert(header)) return false;
        // The id is copied to a local because the comparison below runs after the lock is
        // released. An id is used up even when its block is then refused.
        id = header->iMUID = m_iMUID++;
        header->older = m_newestEnd.older;
        header->newer = &m_newestEnd;
        m_newestEnd.older->newer = header;
        m_newestEnd.older = header;
        // The pointer is stored, not the text, so the string must outlive the block; a literal
        // such as __FILE__ does.
        header->file = file ? file : "";
        header->line = line;
        header->reserved = 0;
    }
    if (id == m_iBreakMUID) qvAssertFailed("pBlock->iMUID!=m_iBreakMUID", __FILE__, __LINE__);
    return true;
}

// The caller holds m_lock and has found the header in m_live. A second call would follow the null
// neighbours left by the first.
void QvMemoryTracker::UnlinkLocked(QvTrackedBlock* header) {
    header->newer->older = header->older;
    header->older->newer = header->newer;
    header->newer = header->older = nullptr;
    header->iMUID = 0;
    m_live.Erase(header);
}

void QvMemoryTracker::Unregister(QvTrackedBlock* header) {
    if (!header) return;
    QvSpinLockGuard guard(m_lock);
    if (m_live.Contains(header)) UnlinkLocked(header);
}

// The stored size must still be the one Alloc wrote: it picks the source by the same limit that
// Alloc used, and the nano allocator needs it to find the class.
void QvMemoryTracker::GiveBack(QvTrackedBlock* header) {
    const size_t n = size_t(header->size);
    if (FromNano(header->size)) m_nano.Free(header, n);
    else std::free(header);
}

void QvMemoryTracker::Free(void* pointer) {
    if (!pointer) return;
    auto* header = reinterpret_cast<QvTrackedBlock*>(static_cast<uint8_t*>(pointer) - HEADER_SIZE);
    {
        QvSpinLockGuard guard(m_lock);
        // Membership is decided by the set, so a block already given back is
        // never read here.
        if (!m_live.Contains(header)) {
            header = nullptr;
        } else {
            UnlinkLocked(header);
        }
    }
    if (!header) {
        if (QvLog* log = GetLogger()) log->Error("qvTrackedFree: %p is not a live tracked block (freed twice?)", pointer);
        qvSysDebugBreak();
        return;
    }
    const uint8_t* guard = GuardOf(header);
    bool damaged = false;
    for (size_t i = 0; i < GUARD_SIZE && !damaged; ++i) damaged = guard[i] != GUARD_FILL;
    // Copied out before GiveBack, since the header may not be read once the memory is returned.
    const char* file = header->file;
    const int line = header->line;
    GiveBack(header);
    if (damaged) {
        if (QvLog* log = GetLogger())
            log->Error("qvTrackedFree: the bytes after the block of %s:%d were overwritten", file, line);
        qvAssertFailed("bChecked==false", __FILE__, __LINE__);
    }
}

void QvMemoryTracker::CheckBlocks() {
    bool bad = false;
    {
        // The walk only notes the result; the assertion waits until the lock is released.
        QvSpinLockGuard guard(m_lock);
        for (const QvTrackedBlock* b = m_newestEnd.older; b != &m_oldestEnd && !bad; b = b->older)
            bad = b->iMUID <= 0 || b->iMUID >= m_iMUID;
    }
    if (bad) qvAssertFailed("pBlock->iMUID>0 && pBlock->iMUID<m_iMUID", __FILE__, __LINE__);
}

int32_t QvMemoryTracker::GetBlockCount() {
    QvSpinLockGuard guard(m_lock);
    return static_cast<int32_t>(m_live.Count());
}

bool QvMemoryTracker::WriteLeakReport(const char* fileName) {
    struct Line {
        int32_t id, size;
        const char* file;
        int32_t line;
    };
    std::vector<Line> lines;
    {
        // Takes a snapshot under the lock, so that the slower file output does not hold up threads
        // that allocate or free.
        QvSpinLockGuard guard(m_lock);
        lines.reserve(m_live.Count());
        for (const QvTrackedBlock* b = m_newestEnd.older; b != &m_oldestEnd; b = b->older)
            lines.push_back({b->iMUID, b->size, b->file, b->line});
    }
    FILE* f = fileName ? std::fopen(fileName, "w") : nullptr;
    if (!f) return false;
    char now[64];
    AscTimeNow(now, sizeof now);
    if (lines.empty()) {
        std::fprintf(f, "No memory leak. %s", now);
    } else {
        // The time text brings its own newline, so this one leaves an empty line before the list.
        std::fprintf(f, "Memory leak: %s\n", now);
        for (const Line& l : lines) std::fprintf(f, "MUID=%d, size=%d, File='%s':%d\n", l.id, l.size, l.file, l.line);
    }
    std::fclose(f);
    return true;
}

void QvMemoryTracker::ExitProcessing() {
    // The report comes first, so it is already on disk when the debugger stops.
    if (m_bDumpLeak) (void)WriteLeakReport(QV_MEMORY_LEAK_FILE);
    if (m_bLeakBreak && GetBlockCount() > 0) qvSysDebugBreak();
}

QvMemoryTracker& qvEnsureMemoryTracker() {
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the finished tracker. Later calls take no lock here.
    if (QvMemoryTracker* tracker = g_tracker.load(std::memory_order_acquire)) return *tracker;
    QvNanoMemAllocator& nano = QvNanoMemAllocator::GetInstance();   // before the lock: it takes its own
    QvSpinLockGuard guard(g_trackerCreateLock);
    // Looks again under the lock, as another thread may have created the tracker since the first
    // check.
    QvMemoryTracker* tracker = g_tracker.load(std::memory_order_relaxed);
    if (!tracker) {
        tracker = new (g_trackerStorage) QvMemoryTracker(nano);
        g_tracker.store(tracker, std::memory_order_release);
        // Registered after the nano allocator's, so it runs before it.
        std::atexit(TrackerExit);
    }
    return *tracker;
}

void* qvTrackedAlloc(size_t size) { return qvEnsureMemoryTracker().Alloc(size, nullptr, 0); }

void* qvTrackedAllocAt(size_t size, const char* file, int line) {
    return qvEnsureMemoryTracker().Alloc(size, file, line);
}

void qvTrackedFree(void* pointer) {
    // Null is sorted out here, so freeing it does not create the tracker.
    if (pointer) qvEnsureMemoryTracker().Free(pointer);
}

void qvTrackedFreeAt(void* pointer, const char* file, int line) {
    (void)file;
    (void)line;
    qvTrackedFree(pointer);
}

}  // namespace qv_base
