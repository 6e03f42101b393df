#pragma once
// QvMemBlock: a growable byte block that owns its bytes; the binary members of
// dictionaries. Assign reallocates only when the block is too small, and then
// to exactly the new length. Not thread-safe.
#include <cstdint>
#include <memory>

namespace qv_base {

class QvMemPacket;

class QvMemBlock {
public:
    QvMemBlock() = default;
    QvMemBlock(const void* data, int32_t length) { Assign(data, length); }
    QvMemBlock(const QvMemBlock& other) { Assign(other.GetData(), other.GetSize()); }
    QvMemBlock& operator=(const QvMemBlock& other) {
        if (this != &other) Assign(other.GetData(), other.GetSize());
        return *this;
    }

    // Copies length bytes in; a negative length counts as 0.
    void Assign(const void* data, int32_t length);

    const uint8_t* GetData() const { return m_pData.get(); }
    uint8_t* GetData() { return m_pData.get(); }
    int32_t GetSize() const { return m_iSize; }
    int32_t GetCapacity() const { return m_iCapacity; }
    // Holds the packet's flat form (u16 byte count, the bytes, u16 bit count,
    // the bit bytes), as stored records keep packets; false (the block
    // unchanged) for a packet in error.
    bool StorePacket(const QvMemPacket& packet);

private:
    std::unique_ptr<uint8_t[]> m_pData;
    int32_t m_iSize = 0;
    int32_t m_iCapacity = 0;
};

}  // namespace qv_base
