#pragma once
// The NPC packets' numbers, little-endian at their natural width whatever the
// host, in the direction of the packet's mode: a writing packet takes the
// value, a reading one fills it. A read past the end sets the packet's error
// and leaves the value as it was.
#include "creature_attr.h"
#include "qv_mem_packet.h"

#include <cstdint>
#include <type_traits>

namespace npc_wire {

inline bool IsReading(const qv_base::QvMemPacket* p) { return p->GetMode() == qv_base::QvMemPacket::MODE_READ; }

template <class T>
    requires std::is_integral_v<T>
bool Le(qv_base::QvMemPacket* p, T& v) {
    using U = std::make_unsigned_t<T>;
    uint8_t bytes[sizeof(T)] = {};
    if (!IsReading(p)) {
        for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(uint64_t(U(v)) >> (8 * i));
        return p->WriteData(bytes, int32_t(sizeof(T)));
    }
    if (!p->ReadData(bytes, int32_t(sizeof(T)))) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= uint64_t(bytes[i]) << (8 * i);
    v = T(U(value));
    return true;
}

inline bool Bool(qv_base::QvMemPacket* p, bool& v) {
    uint8_t b = v ? 1 : 0;
    if (!Le(p, b)) return false;
    v = b != 0;
    return true;
}

// A value triple: 32-bit base, 32-bit addition, 16-bit rate.
inline bool Triple(qv_base::QvMemPacket* p, SAttrValue& v) {
    Le(p, v.m_nBase);
    Le(p, v.m_nAdd);
    return Le(p, v.m_sRate) && !p->IsError();
}

inline int32_t BytesLeft(const qv_base::QvMemPacket* p) { return p->GetByteLimit() - p->GetBytePos(); }

}  // namespace npc_wire
