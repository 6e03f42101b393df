/*
 * Builds a reference-counted buffer as one block, the object in front and its bytes behind it, and
 * gives the block back when the last reference goes.
 */
#include "qv_buffer.h"

#include "qv_log.h"
#include "qv_memory.h"

#include <new>

namespace qv_base {

namespace {
// Rounded up to a multiple of 16: a 40-byte object would put the bytes at offset 48.
constexpr size_t BUFFER_HEADER = (sizeof(CBuffer) + 15) & ~size_t(15);
}

void CBuffer::Release() {
    const int32_t count = m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count > 0) return;
    if (count < 0) {
        if (QvLog* log = GetLogger()) log->Error("%s", "Bad use of memory block : Unexpected memory release!");
        return;
    }
    if (m_bOwnsBlock) {
        // The object was built by placement new inside the block, so its destructor is called by
        // hand before the block is freed.
        this->~CBuffer();
        qvFree(this, __FILE__, __LINE__);
    }
}

IBuffer* qvCreateBuffer(int32_t size) {
    if (size < 0) return nullptr;
    void* block = qvMalloc(BUFFER_HEADER + size_t(size), __FILE__, __LINE__);
    if (!block) return nullptr;
    auto* buffer = new (block) CBuffer(size, static_cast<uint8_t*>(block) + BUFFER_HEADER);
    buffer->m_bOwnsBlock = true;
    return buffer;
}

}  // namespace qv_base
