#pragma once
// QvMemoryTracker: a memory service beside the debug heap. Every block gets a
// running id (MUID) and a guard zone filled with 0xEE after the caller's
// bytes; one chosen id can stop the program at its allocation; at exit the
// blocks still live are listed in "memory_leak.txt". Small blocks come from
// QvNanoMemAllocator, larger ones from the C heap. Any thread may allocate and
// free: one spin lock guards the list of blocks.
#include "qv_pointer_set.h"
#include "qv_spin_lock.h"

#include <cstddef>
#include <cstdint>

namespace qv_base {

class QvNanoMemAllocator;

constexpr const char* QV_MEMORY_LEAK_FILE = "memory_leak.txt";

// In front of the caller's bytes.
struct QvTrackedBlock {
    QvTrackedBlock* newer;   // neighbour towards the newest end
    QvTrackedBlock* older;   // neighbour towards the oldest end
    int32_t iMUID;           // the block id; 0 after the free
    int32_t size;            // header + caller's bytes + guard zone
    const char* file;        // never null (an empty text when none was given)
    int32_t line;
    int32_t reserved;
};
static_assert(sizeof(QvTrackedBlock) % 8 == 0, "caller bytes stay 8-aligned");

class QvMemoryTracker {
public:
    static constexpr size_t HEADER_SIZE = sizeof(QvTrackedBlock);
    static constexpr size_t GUARD_SIZE = 256;
    static constexpr uint8_t GUARD_FILL = 0xEE;
    static constexpr size_t OVERHEAD = HEADER_SIZE + GUARD_SIZE;

    explicit QvMemoryTracker(QvNanoMemAllocator& nano);
    // Forgets the list; blocks still live stay where they are.
    ~QvMemoryTracker();
    QvMemoryTracker(const QvMemoryTracker&) = delete;
    QvMemoryTracker& operator=(const QvMemoryTracker&) = delete;

    void SetBreakMUID(int32_t id) { m_iBreakMUID = id; }
    void SetLeakBreak(bool enabled) { m_bLeakBreak = enabled; }
    void SetDumpLeak(bool enabled) { m_bDumpLeak = enabled; }
    int32_t GetBreakMUID() const { return m_iBreakMUID; }
    bool GetLeakBreak() const { return m_bLeakBreak; }
    bool GetDumpLeak() const { return m_bDumpLeak; }

    // Null for size 0, a size too large for the header, or when no memory is
    // left. The allocation whose id is the break id fails an assertion.
    [[nodiscard]] void* Alloc(size_t size, const char* file, int line);
    // Null ignored. A pointer that is not a live block of this tracker (a
    // second free) is logged and left alone. A damaged guard zone fails an
    // assertion after the block was given back.
    void Free(void* pointer);

    // Numbers the block and links it at the newest end; false when there is
    // no room to remember it (the block is then not registered).
    [[nodiscard]] bool Register(QvTrackedBlock* header, const char* file, int line);
    void Unregister(QvTrackedBlock* header);
    // Every live block has an id between 1 and the next id - 1 (assertion).
    void CheckBlocks();
    int32_t GetBlockCount();
    int32_t GetNextMUID() const { return m_iMUID; }

    // Writes the report of the blocks still live; false when the file cannot
    // be opened.
    bool WriteLeakReport(const char* fileName);
    // The exit processing: the report (when switched on) in the working
    // directory, then a debugger break when blocks remain and that is on.
    void ExitProcessing();

    // Where a tracked pointer's block comes from: true for the nano allocator.
    static bool FromNano(int32_t blockSize);

private:
    void GiveBack(QvTrackedBlock* header);
    void UnlinkLocked(QvTrackedBlock* header);

    int32_t m_iMUID = 1;
    QvSpinLock m_lock;
    int32_t m_iBreakMUID = 0;
    QvTrackedBlock m_newestEnd{};   // list ends: newest.older ... oldest.newer
    QvTrackedBlock m_oldestEnd{};
    bool m_bDumpLeak = true;
    bool m_bLeakBreak = true;
    QvNanoMemAllocator& m_nano;
    QvPointerSet m_live;            // headers of live blocks
};

// The process-wide tracker over the process-wide nano allocator, created once
// and kept to the end of the process; its exit processing is registered at
// creation.
QvMemoryTracker& qvEnsureMemoryTracker();

[[nodiscard]] void* qvTrackedAlloc(size_t size);
[[nodiscard]] void* qvTrackedAllocAt(size_t size, const char* file, int line);
void qvTrackedFree(void* pointer);
// The position is accepted for symmetry with the debug heap and not used.
void qvTrackedFreeAt(void* pointer, const char* file, int line);

}  // namespace qv_base
