#pragma once
// QvMemPacket: the binary record buffer for network messages and stored
// records. Two independent parts: a byte part (at most 64000 bytes) read and
// written through a byte cursor, and a bit part (at most 2040 bits, bit k is
// bit k%8 of byte k/8). Values lie little-endian. Nothing here logs: a transfer
// past a limit sets a sticky error flag and moves nothing. Not thread-safe.
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace qv_base {

class QvMemBlock;

class QvMemPacket {
public:
    enum : int32_t { MODE_NONE = 0, MODE_READ = 1, MODE_WRITE = 2 };
    static constexpr int32_t MAX_BYTES = 64000;
    static constexpr int32_t MAX_BITS = 2040;
    static constexpr int32_t DEFAULT_BYTES = 1024;
    static constexpr int32_t DEFAULT_BITS = 256;

    QvMemPacket();
    QvMemPacket(int32_t bytes, int32_t bits);
    QvMemPacket(const QvMemPacket& other);
    QvMemPacket& operator=(const QvMemPacket& other);
    virtual ~QvMemPacket();

    // Grows a part whose capacity is below the request (its content is lost and
    // its limit becomes the request). False above 64000 bytes (nothing changed)
    // or above 2040 bits (after the byte part has grown).
    [[nodiscard]] bool Reserve(int32_t bytes, int32_t bits);

    void BeginRead();    // mode read, error cleared, cursors 0, limits kept
    void BeginWrite();   // mode write, error cleared, cursors 0, bit part zeroed
    // Makes received content readable: limits become the counts.
    [[nodiscard]] bool LoadData(const void* bytes, int32_t byteCount, const void* bits, int32_t bitCount);
    // LoadData without the copy, for a caller that writes the content itself
    // straight after, through GetBuffer() and GetBitBuffer() (a decoder filling
    // the packet in the same pass that reads its source). False when refused.
    [[nodiscard]] bool LoadSizes(int32_t byteCount, int32_t bitCount);

    bool WriteData(const void* data, int32_t length);
    bool ReadData(void* out, int32_t length);
    // Read in read mode, write otherwise. Callers test IsError afterwards.
    void SerializeBytes(void* data, int32_t length);
    void Serialize(void* data, int32_t length) { SerializeBytes(data, length); }
    template <class T>
        requires std::is_arithmetic_v<T>
    void Serialize(T& value) {
        SerializeBytes(&value, int32_t(sizeof(T)));
    }
    template <class T>
        requires std::is_arithmetic_v<T>
    bool WriteValue(T value) {
        return WriteData(&value, int32_t(sizeof(T)));
    }
    // Leaves value at zero when the read fails.
    template <class T>
        requires std::is_arithmetic_v<T>
    bool ReadValue(T& value) {
        value = T{};
        return ReadData(&value, int32_t(sizeof(T)));
    }

    // u16 length counting the terminating zero, then the text and the zero.
    // The length stays written when only the text does not fit.
    bool WriteString(const char* text);
    bool WriteString(const char* text, size_t length);
    // Points into the packet's own buffer (valid until the packet changes);
    // the last stored byte is forced to zero. A stored length of 0 is an error.
    bool ReadString(const char*& out);
    void SerializeString(std::string& text);
    // u16 length, then the bytes (same partial-write rule as strings).
    bool WriteBlock(const void* data, int32_t length);
    // Points into the packet's buffer; length 0 is allowed.
    bool ReadBlock(const void*& data, int32_t& length);

    // Transfers the low `bits` bits (at most 32) of *value through the bit part.
    void SerializeBits(uint32_t* value, int32_t bits);

    // The content (written part, or the loaded part of a reading packet)
    // copied in with limit and cursor of each part at its end.
    bool CopyData(const QvMemPacket& source);
    // CopyData, then the source's error flag, mode and byte cursor.
    bool CopyFrom(const QvMemPacket& source);

    // Flat form: u16 byte count N, N bytes, u16 bit count B, (B+7)/8 bytes.
    int32_t GetBufferSize() const;
    // False (size unchanged) when size is below the flat form; else writes it
    // and sets size to its length.
    bool SaveToBuffer(void* buffer, int32_t& size) const;
    // The size must be exactly the flat form's; leaves the packet reading.
    [[nodiscard]] bool LoadFromBuffer(const void* buffer, int32_t size);
    [[nodiscard]] bool LoadFromBlock(const QvMemBlock& block);

    bool IsError() const { return m_bError; }
    // Marks the content refused by a reader or writer above the packet.
    void SetError() { m_bError = true; }
    int32_t GetMode() const { return m_iMode; }
    const uint8_t* GetBuffer() const { return m_pBytes.get(); }
    uint8_t* GetBuffer() { return m_pBytes.get(); }
    int32_t GetBytePos() const { return m_iBytePos; }
    int32_t GetByteLimit() const { return m_iByteLimit; }
    int32_t GetByteCapacity() const { return m_iByteCapacity; }
    const uint8_t* GetBitBuffer() const { return m_pBits.get(); }
    uint8_t* GetBitBuffer() { return m_pBits.get(); }
    int32_t GetBitPos() const { return m_iBitPos; }
    int32_t GetBitLimit() const { return m_iBitLimit; }
    int32_t GetBitCapacity() const { return m_iBitCapacity; }
    // The byte and bit counts of the content: the written part, or the whole
    // loaded part of a packet in read mode.
    int32_t GetContentBytes() const { return m_iMode == MODE_READ ? m_iByteLimit : m_iBytePos; }
    int32_t GetContentBits() const { return m_iMode == MODE_READ ? m_iBitLimit : m_iBitPos; }

private:
    bool Fits(int32_t length) const {
        return length >= 0 && length <= m_iByteLimit - m_iBytePos;
    }

    int32_t m_iMode = MODE_NONE;
    bool m_bError = false;
    std::unique_ptr<uint8_t[]> m_pBytes;
    int32_t m_iBytePos = 0;
    int32_t m_iByteLimit = 0;
    int32_t m_iByteCapacity = 0;
    std::unique_ptr<uint8_t[]> m_pBits;
    int32_t m_iBitPos = 0;
    int32_t m_iBitLimit = 0;
    int32_t m_iBitCapacity = 0;
};

static_assert(std::endian::native == std::endian::little,
              "packets store values as they lie in memory, which must be little-endian");

}  // namespace qv_base
