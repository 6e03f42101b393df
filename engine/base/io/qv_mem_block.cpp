/*
 * Copies byte ranges and flattened packets into an owned block whose capacity never shrinks.
 * StorePacket flattens into a temporary buffer and hands it to Assign only on success.
 */
#include "qv_mem_block.h"

#include "qv_mem_packet.h"

#include <cstring>

namespace qv_base {

void QvMemBlock::Assign(const void* data, int32_t length) {
    if (length < 0 || (length > 0 && data == nullptr)) length = 0;
    if (m_iCapacity < length) {
        m_pData = std::make_unique<uint8_t[]>(size_t(length));
        m_iCapacity = length;
    }
    // memmove, since data may point into this same block.
    if (length > 0 && data != m_pData.get()) std::memmove(m_pData.get(), data, size_t(length));
    m_iSize = length;
}

bool QvMemBlock::StorePacket(const QvMemPacket& packet) {
    if (packet.IsError()) return false;
    const int32_t length = packet.GetBufferSize();
    auto flat = std::make_unique<uint8_t[]>(size_t(length));
    int32_t size = length;
    if (!packet.SaveToBuffer(flat.get(), size)) return false;
    Assign(flat.get(), size);
    return true;
}

}  // namespace qv_base
