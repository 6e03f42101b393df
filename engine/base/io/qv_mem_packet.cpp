/*
 * Packs values into two separate parts, whole bytes and single bits, each with its own position
 * and limit. BeginWrite or BeginRead sets the mode and rewinds; the Serialize calls then write or
 * read according to that mode, so one routine can serve both directions if it keeps the same
 * order. A call that does not fit sets m_bError, which stays set until a Begin call, a load or
 * CopyFrom replaces it. SaveToBuffer and LoadFromBuffer turn both parts into one flat buffer and
 * back.
 */
#include "qv_mem_packet.h"

#include "qv_mem_block.h"

#include <cstring>

namespace qv_base {

namespace {
// Rounds up to whole bytes: 8 bits need 1, 9 need 2 and 0 need none.
int32_t BitBytes(int32_t bits) { return (bits + 7) / 8; }

// Low byte first, whatever the machine's own order: 0x34, 0x12 gives 0x1234.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// memmove for a source that may lie in the packet's own buffer; a small
// apart source (a received frame) is copied inline without the library call.
inline void MoveBytes(uint8_t* target, const uint8_t* source, size_t length) {
    const uintptr_t t = reinterpret_cast<uintptr_t>(target), f = reinterpret_cast<uintptr_t>(source);
    const bool apart = f + length <= t || t + length <= f;
    if (apart && length >= 16 && length <= 32) {
        // Two fixed-size copies that may overlap in the middle cover every length from 16 to 32:
        // for 20 they move bytes 0 to 15 and then 4 to 19. The longer branches do the same with 32
        // and 64.
        std::memcpy(target, source, 16);
        std::memcpy(target + length - 16, source + length - 16, 16);
    } else if (apart && length > 32 && length <= 64) {
        std::memcpy(target, source, 32);
        std::memcpy(target + length - 32, source + length - 32, 32);
    } else if (apart && length > 64 && length <= 128) {
        std::memcpy(target, source, 64);
        std::memcpy(target + length - 64, source + length - 64, 64);
    } else {
        std::memmove(target, source, length);
    }
}

void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
}  // namespace

QvMemPacket::QvMemPacket()
    : m_pBytes(std::make_unique<uint8_t[]>(DEFAULT_BYTES)),
      m_iByteLimit(DEFAULT_BYTES),
      m_iByteCapacity(DEFAULT_BYTES),
      m_pBits(std::make_unique<uint8_t[]>(size_t(BitBytes(DEFAULT_BITS)))),
      m_iBitLimit(DEFAULT_BITS),
      m_iBitCapacity(DEFAULT_BITS) {}

QvMemPacket::QvMemPacket(int32_t bytes, int32_t bits) {
    if (!Reserve(bytes, bits)) {
        // An oversized request leaves an empty part rather than no buffer.
        if (!m_pBytes) m_pBytes = std::make_unique<uint8_t[]>(1);
        if (!m_pBits) m_pBits = std::make_unique<uint8_t[]>(1);
    }
}

QvMemPacket::QvMemPacket(const QvMemPacket& other) : QvMemPacket() { CopyData(other); }

QvMemPacket& QvMemPacket::operator=(const QvMemPacket& other) {
    CopyData(other);
    return *this;
}

QvMemPacket::~QvMemPacket() = default;

bool QvMemPacket::Reserve(int32_t bytes, int32_t bits) {
    if (bytes > MAX_BYTES) return false;
    if (bytes < 0) bytes = 0;
    // Growing replaces the buffer and drops its content. A size of 0 still gets one byte, so there
    // is a buffer to point at.
    if (m_iByteCapacity < bytes || !m_pBytes) {
        m_pBytes = std::make_unique<uint8_t[]>(size_t(bytes > 0 ? bytes : 1));
        m_iByteCapacity = bytes;
        m_iByteLimit = bytes;
    }
    if (bits > MAX_BITS) return false;
    if (bits < 0) bits = 0;
    if (m_iBitCapacity < bits || !m_pBits) {
        m_pBits = std::make_unique<uint8_t[]>(size_t(bits > 0 ? BitBytes(bits) : 1));
        m_iBitCapacity = bits;
        m_iBitLimit = bits;
    }
    return true;
}

void QvMemPacket::BeginRead() {
    m_iMode = MODE_READ;
    m_bError = false;
    m_iBytePos = 0;
    m_iBitPos = 0;
}

void QvMemPacket::BeginWrite() {
    m_iMode = MODE_WRITE;
    m_bError = false;
    m_iBytePos = 0;
    m_iBitPos = 0;
    // SerializeBits only sets bits when writing and never clears them, so ones left from earlier
    // use would show through without this.
    std::memset(m_pBits.get(), 0, size_t(BitBytes(m_iBitCapacity)));
}

bool QvMemPacket::LoadSizes(int32_t byteCount, int32_t bitCount) {
    if (byteCount < 0 || bitCount < 0) return false;
    // Received frames fit the buffers nearly always: grow only when they do not.
    if ((byteCount > m_iByteCapacity || bitCount > m_iBitCapacity) && !Reserve(byteCount, bitCount)) return false;
    m_iMode = MODE_READ;
    m_bError = false;
    m_iBytePos = 0;
    m_iBitPos = 0;
    // The limits become the received sizes even when the buffers are larger. SerializeBits then
    // fails at the end of the data instead of reading stale bits behind it.
    m_iByteLimit = byteCount;
    m_iBitLimit = bitCount;
    return true;
}

bool QvMemPacket::LoadData(const void* bytes, int32_t byteCount, const void* bits, int32_t bitCount) {
    // A null pointer is accepted for a part whose count is 0. The check comes before LoadSizes, so
    // a refusal leaves the packet as it was.
    if ((byteCount > 0 && bytes == nullptr) || (bitCount > 0 && bits == nullptr)) return false;
    if (!LoadSizes(byteCount, bitCount)) return false;
    if (byteCount > 0) MoveBytes(m_pBytes.get(), static_cast<const uint8_t*>(bytes), size_t(byteCount));
    if (bitCount > 0) std::memmove(m_pBits.get(), bits, size_t(BitBytes(bitCount)));
    return true;
}

bool QvMemPacket::WriteData(const void* data, int32_t length) {
    // A refused call copies nothing and leaves the position where it was.
    if (!Fits(length) || (length > 0 && data == nullptr)) {
        m_bError = true;
        return false;
    }
    if (length > 0) std::memcpy(m_pBytes.get() + m_iBytePos, data, size_t(length));
    m_iBytePos += length;
    return true;
}

bool QvMemPacket::ReadData(void* out, int32_t length) {
    if (!Fits(length) || (length > 0 && out == nullptr)) {
        m_bError = true;
        return false;
    }
    if (length > 0) std::memcpy(out, m_pBytes.get() + m_iBytePos, size_t(length));
    m_iBytePos += length;
    return true;
}

void QvMemPacket::SerializeBytes(void* data, int32_t length) {
    if (m_iMode == MODE_READ)
        ReadData(data, length);
    else
        WriteData(data, length);
}

bool QvMemPacket::WriteString(const char* text) {
    return WriteString(text ? text : "", text ? std::strlen(text) : 0);
}

bool QvMemPacket::WriteString(const char* text, size_t length) {
    // The stored length counts the zero and must fit 16 bits; a longer text
    // could never fit a packet either, so it is refused before anything moves.
    if (length >= 0xFFFF) {
        m_bError = true;
        return false;
    }
    // The text abc stores the count 4, its three letters and a zero. The longest text accepted,
    // 65534 characters, stores 65535.
    const uint16_t stored = uint16_t(length + 1);
    if (!WriteValue(stored)) return false;
    if (!Fits(stored)) {
        m_bError = true;
        return false;
    }
    if (length > 0) std::memcpy(m_pBytes.get() + m_iBytePos, text, length);
    m_pBytes[size_t(m_iBytePos) + length] = 0;
    m_iBytePos += stored;
    return true;
}

bool QvMemPacket::ReadString(const char*& out) {
    uint16_t stored = 0;
    if (!ReadValue(stored)) return false;
    // A count of 0 is refused because the terminator written below would land in front of the
    // text.
    if (stored == 0 || !Fits(stored)) {
        m_bError = true;
        return false;
    }
    uint8_t* text = m_pBytes.get() + m_iBytePos;
    // The terminator is written rather than checked for, so the string ends inside its own range
    // whatever bytes were received.
    text[stored - 1] = 0;
    // Points into the packet's own buffer, so it holds only until the packet is loaded or written
    // again or the buffer is replaced. Callers that keep the text must copy it, as SerializeString
    // does.
    out = reinterpret_cast<const char*>(text);
    m_iBytePos += stored;
    return true;
}

void QvMemPacket::SerializeString(std::string& text) {
    if (m_iMode == MODE_READ) {
        const char* read = nullptr;
        if (ReadString(read)) text.assign(read);
    } else {
        WriteString(text.c_str(), text.size());
    }
}

bool QvMemPacket::WriteBlock(const void* data, int32_t length) {
    if (length < 0 || length > 0xFFFF || (length > 0 && data == nullptr)) {
        m_bError = true;
        return false;
    }
    if (!WriteValue(uint16_t(length))) return false;
    return WriteData(data, length);
}

bool QvMemPacket::ReadBlock(const void*& data, int32_t& length) {
    uint16_t stored = 0;
    if (!ReadValue(stored)) return false;
    if (!Fits(stored)) {
        m_bError = true;
        return false;
    }
    // Not a copy: the block lies in the packet's buffer and lives no longer than a string from
    // ReadString.
    data = m_pBytes.get() + m_iBytePos;
    length = stored;
    m_iBytePos += stored;
    return true;
}

// Bits go lowest first and may cross a byte border: writing 5 in 3 bits at position 6 sets 0x40 in
// byte 0, leaves 0x80 alone and sets 0x01 in byte 1. Running out of room midway sets the error but
// keeps the bits already moved. More than 32 bits are refused, as the shifts are defined only
// below the width of the value.
void QvMemPacket::SerializeBits(uint32_t* value, int32_t bits) {
    if (m_iBitPos >= m_iBitLimit || value == nullptr || bits > 32) {
        m_bError = true;
        return;
    }
    // Reading only adds ones to the value, so it has to start from 0.
    if (m_iMode == MODE_READ) *value = 0;
    for (int32_t i = 0; i < bits; ++i) {
        if (m_iBitPos >= m_iBitLimit) {
            m_bError = true;
            return;
        }
        uint8_t& byte = m_pBits[size_t(m_iBitPos / 8)];
        const uint8_t mask = uint8_t(1u << (m_iBitPos % 8));
        if (m_iMode == MODE_READ) {
            if (byte & mask) *value |= 1u << i;
        } else if ((*value >> i) & 1u) {
            byte |= mask;
        }
        ++m_iBitPos;
    }
}

bool QvMemPacket::CopyData(const QvMemPacket& source) {
    if (&source == this) return true;
    const int32_t bytes = source.GetContentBytes();
    const int32_t bits = source.GetContentBits();
    if (!Reserve(bytes, bits)) return false;
    if (bytes > 0) std::memcpy(m_pBytes.get(), source.m_pBytes.get(), size_t(bytes));
    if (bits > 0) std::memcpy(m_pBits.get(), source.m_pBits.get(), size_t(BitBytes(bits)));
    // Limits and positions both end at the copied sizes; BeginRead rewinds to read the copy from
    // its start. Mode and error flag stay as they were, and CopyFrom takes those over as well.
    m_iByteLimit = m_iBytePos = bytes;
    m_iBitLimit = m_iBitPos = bits;
    return true;
}

bool QvMemPacket::CopyFrom(const QvMemPacket& source) {
    if (!CopyData(source)) return false;
    m_bError = source.m_bError;
    m_iMode = source.m_iMode;
    m_iBytePos = source.m_iBytePos;
    return true;
}

int32_t QvMemPacket::GetBufferSize() const {
    // The 4 is for the two u16 counts: 3 bytes and 9 bits need 4 + 3 + 2 = 9.
    return 4 + GetContentBytes() + BitBytes(GetContentBits());
}

bool QvMemPacket::SaveToBuffer(void* buffer, int32_t& size) const {
    const int32_t need = GetBufferSize();
    // On entry size is the room in the buffer, on success the length used; a refusal leaves it
    // unchanged.
    if (buffer == nullptr || size < need) return false;
    const int32_t bytes = GetContentBytes();
    const int32_t bits = GetContentBits();
    auto* out = static_cast<uint8_t*>(buffer);
    WriteU16(out, uint16_t(bytes));
    if (bytes > 0) std::memcpy(out + 2, m_pBytes.get(), size_t(bytes));
    WriteU16(out + 2 + bytes, uint16_t(bits));
    if (bits > 0) std::memcpy(out + 4 + bytes, m_pBits.get(), size_t(BitBytes(bits)));
    size = need;
    return true;
}

bool QvMemPacket::LoadFromBuffer(const void* buffer, int32_t size) {
    if (buffer == nullptr || size < 2) return false;
    const auto* in = static_cast<const uint8_t*>(buffer);
    const int32_t bytes = ReadU16(in);
    // Each count is read only once the size is known to reach it. For 3 bytes and 9 bits the size
    // must be at least 7 before the bit count is read at offset 5, and then exactly 9, so cut-off
    // and trailing data are both refused.
    if (size < bytes + 4) return false;
    const int32_t bits = ReadU16(in + 2 + bytes);
    if (size != bytes + 4 + BitBytes(bits)) return false;
    return LoadData(in + 2, bytes, in + 4 + bytes, bits);
}

bool QvMemPacket::LoadFromBlock(const QvMemBlock& block) {
    // An empty block fails the size check and leaves the packet as it was.
    return LoadFromBuffer(block.GetData(), block.GetSize());
}

}  // namespace qv_base
