#pragma once
// Private to engine/base: what the memory dumps need of the debug heap.
#include "qv_memory.h"

#include <cstdint>

namespace qv_base {

// Visits every live block, shard by shard and from the newest within each,
// holding that shard; the visitor must not allocate through the debug heap.
void qvWalkLiveBlocks(void (*visit)(const QvDebugBlock& block, void* context), void* context);
int32_t qvHeapFrameNumber();
// Writes the three leak files when a report name is set (qv_memory_dump.cpp).
void qvWriteHeapLeakFiles();

}  // namespace qv_base
