#pragma once
// The debug heap: every engine allocation carries a header with its source
// file, line, size and call stack and sits in a list of live blocks, so a
// second free is reported with both call stacks and live blocks can be dumped.
// Blocks come from QvHeap (qv_heap.h). Any thread may allocate and free: each
// thread allocates from a shard of its own (page heap, live list and table,
// statistics), entered without a locked instruction, and a block is freed into
// the shard that holds it, whichever thread frees it: the page map names the
// shard, and the block's slot in that shard's live table proves it live. Walks
// visit the shards in turn, newest block first within each.
#include <cstddef>
#include <cstdint>

namespace qv_base {

constexpr int QV_CALLSTACK_DEPTH = 6;

// Header in front of the caller's bytes. After a free, file, line and the call
// stack are those of the free and size is negated.
struct QvDebugBlock {
    const char* file;
    int32_t line;
    int32_t frameNumber;   // the heap's frame counter; nothing advances it
    int32_t size;
    uint32_t slot;         // live-table index << 1, | 1 for an aligned block
    void* callStack[QV_CALLSTACK_DEPTH];
    QvDebugBlock* prev;    // the next newer live block, null for the newest
    QvDebugBlock* next;    // the next older live block
};
constexpr size_t QV_DEBUG_HEADER_SIZE = sizeof(QvDebugBlock);
static_assert(QV_DEBUG_HEADER_SIZE % 8 == 0, "caller bytes stay 8-aligned");

// Null for size 0 or a size that does not fit the header's 31-bit size.
[[nodiscard]] void* qvMalloc(size_t size, const char* file, int line);
// The result is 16-aligned.
[[nodiscard]] void* qvMallocAligned16(size_t size, const char* file, int line);
// Null is ignored. A pointer the heap does not hold as live is reported (with
// both call stacks when it was freed before) and left alone.
void qvFree(void* pointer, const char* file, int line);
void qvFreeAligned16(void* pointer, const char* file, int line);
// A zeroed block; a copy of a text in a block of its length + 1.
[[nodiscard]] void* qvAllocZeroed(size_t size, const char* file, int line);
[[nodiscard]] char* qvStrDup(const char* text, const char* file, int line);

// Call-stack capture on every allocation and free (on by default); turning it
// off leaves the stacks empty and makes allocation cheaper.
void qvSetCallStackCapture(bool enabled);
bool qvGetCallStackCapture();

struct QvMemoryStats {
    int32_t num = 0;
    int32_t minSize = 0;
    int32_t maxSize = 0;
    int64_t totalSize = 0;
};
void qvResetMemoryStats();
void qvGetMemoryStats(QvMemoryStats* allocs, QvMemoryStats* frees);
void qvGetLiveMemoryStats(QvMemoryStats* live);

// Where a debug block's bytes live in QvHeap; for tests and diagnostics.
struct QvHeapBlockInfo {
    int tier = 0;        // 1 small, 2 medium, 3 large, 4 aligned
    int sizeClass = -1;  // small blocks only
    size_t usable = 0;   // QvHeap::Msize of the block (header included)
};
[[nodiscard]] bool qvDescribeBlock(const void* pointer, QvHeapBlockInfo* info);

// The exit processing, registered at the first allocation: writes the leak
// reports, then ends the heap once no live block is left. Blocks still live
// (statics destroyed later) keep their pages and may still be freed; from then
// on new allocations come from the C heap without a header.
void qvWriteLeakReports();

// Formats a stored call stack, one "  frame\r\n" line per entry; bounded.
void qvFormatCallStack(void* const* frames, int depth, char* out, size_t outSize);

}  // namespace qv_base

#define QV_MALLOC(size) ::qv_base::qvMalloc((size), __FILE__, __LINE__)
#define QV_FREE(pointer) ::qv_base::qvFree((pointer), __FILE__, __LINE__)
