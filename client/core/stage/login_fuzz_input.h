#pragma once
// Fuzz input as a received message: the first byte is the length of the bit
// part (up to 31 bytes), then those bit bytes, then the byte part.
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>

inline bool LoadFuzzPacket(const uint8_t* data, size_t size, qv_base::QvMemPacket& packet) {
    if (size < 1) return false;
    const size_t bitBytes = data[0] & 31;
    if (size - 1 < bitBytes) return false;
    const uint8_t* bits = data + 1;
    const uint8_t* bytes = bits + bitBytes;
    if (!packet.LoadData(bytes, int32_t(size - 1 - bitBytes), bits, int32_t(bitBytes * 8))) return false;
    packet.BeginRead();
    return true;
}
