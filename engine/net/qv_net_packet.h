#pragma once
// QV_NetPacket: one frame buffer of the wire protocol. A frame is a 7-byte
// little-endian header (flags, bit size, data size, sequence number) and a
// payload holding a packet's bit part then its byte part. The buffer builds,
// checks, compresses (LZO1X-1) and scrambles frames in place; it is made once
// by the network engine and reused for every frame. A parsed frame is read
// where it lies (no copy); a scrambled one parsed with its key has only its
// header unscrambled at once, and its payload on the way to the reader (Unpack
// unscrambles straight into the packet). So the bytes given to ParseHeader
// must stay unchanged until the frame is unpacked, changed or parsed again.
// Not thread-safe.
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

// Frame header, little-endian: flags (8 bits), bit size, data size and
// sequence number (16 bits each), then the payload.
constexpr int QV_NET_OFFSET_FLAGS = 0;
constexpr int QV_NET_OFFSET_BIT_SIZE = 1;
constexpr int QV_NET_OFFSET_DATA_SIZE = 3;
constexpr int QV_NET_OFFSET_SEQUENCE = 5;
constexpr int QV_NET_HEADER_SIZE = 7;
static_assert(QV_NET_OFFSET_BIT_SIZE == QV_NET_OFFSET_FLAGS + 1, "flags are one byte");
static_assert(QV_NET_OFFSET_DATA_SIZE == QV_NET_OFFSET_BIT_SIZE + 2, "the bit size is 16 bits");
static_assert(QV_NET_OFFSET_SEQUENCE == QV_NET_OFFSET_DATA_SIZE + 2, "the data size is 16 bits");
static_assert(QV_NET_HEADER_SIZE == QV_NET_OFFSET_SEQUENCE + 2, "the sequence number ends the header");
static_assert(QV_NET_HEADER_SIZE == 7, "the header is 7 bytes on the wire");
// Scrambling covers the frame from the sequence number on; flags and sizes stay readable.
constexpr int QV_NET_SCRAMBLE_START = QV_NET_OFFSET_SEQUENCE;

constexpr int QV_NET_MAX_BYTE_PART = 64000;
constexpr int QV_NET_MAX_BIT_PART = 2040;
constexpr int QV_NET_MAX_DATA_SIZE = 64255;       // largest payload on the wire
constexpr int QV_NET_MAX_PAYLOAD = 64261;         // largest payload after decompression
constexpr int QV_NET_MAX_FRAME = QV_NET_HEADER_SIZE + QV_NET_MAX_DATA_SIZE;   // 64262
constexpr int QV_NET_SCRATCH_SIZE = 96396;        // compression output, decompression output
static_assert(QV_NET_MAX_DATA_SIZE == QV_NET_MAX_BYTE_PART + QV_NET_MAX_BIT_PART / 8,
              "the largest payload is a full byte part after a full bit part");
static_assert(QV_NET_MAX_PAYLOAD >= QV_NET_MAX_DATA_SIZE, "a decompressed frame fits where a received one does");
static_assert(QV_NET_MAX_DATA_SIZE <= 0xFFFF && QV_NET_MAX_BIT_PART <= 0xFFFF, "sizes travel as 16 bits");
constexpr int QV_NET_KEY_SIZE = 32;
constexpr int QV_NET_VERSION = 110;

constexpr uint8_t QV_NET_FLAG_VERSION = 0x40;
constexpr uint8_t QV_NET_FLAG_VERSION_MASK = 0xE0;
constexpr uint8_t QV_NET_FLAG_SCRAMBLED = 0x01;
constexpr uint8_t QV_NET_FLAG_COMPRESSED = 0x02;
constexpr uint8_t QV_NET_FLAG_SYSTEM = 0x04;

// Types of system frames (the first 16 bits of their byte part).
constexpr uint16_t QV_NET_SYS_SEED = 11;
constexpr uint16_t QV_NET_SYS_PING = 12;
constexpr uint16_t QV_NET_SYS_PING_ANSWER = 13;
constexpr uint16_t QV_NET_SYS_COMPRESS_COUNTDOWN = 114;

// Sequence numbers run 0, 1, ..., 65000, 1, 2, ...: 0 is used only once.
constexpr uint16_t QV_NET_MAX_SEQUENCE = 65000;
inline uint16_t qvNetNextSequence(uint16_t sequence) {
    return sequence >= QV_NET_MAX_SEQUENCE ? uint16_t(1) : uint16_t(sequence + 1);
}

// The 32-byte session key both ends derive from the seed; the key never travels.
void qvNetMakeSessionKey(int32_t seed, uint8_t key[QV_NET_KEY_SIZE]);

// Copies length bytes from source to target (which may be the same bytes),
// XORing each with the key; the first byte takes key byte phase (0 <= phase <
// keyLength) and each next byte the next key byte, wrapping. Scrambling and
// unscrambling are this one operation.
void qvNetXorCopy(uint8_t* target, const uint8_t* source, int length, const uint8_t* key, int keyLength, int phase);

// The key byte phase for offset (>= 0) bytes from key byte 0: a mask for the
// session key's length, a division only for other keys.
inline int qvNetKeyPhase(int offset, int keyLength) {
    return keyLength == QV_NET_KEY_SIZE ? offset & (QV_NET_KEY_SIZE - 1) : offset % keyLength;
}
// Headers are handled as one little-endian word whose low 7 bytes are the
// header's bytes in wire order: built, changed and stored whole, a header is
// never read back from memory byte by byte or as a word just after being
// written the other way, which stalls the load until the stores drain.
static_assert(QV_NET_HEADER_SIZE < sizeof(uint64_t), "a header fits one word");
static_assert(std::endian::native == std::endian::little, "a header word's low bytes are the header in wire order");
constexpr int QV_NET_SHIFT_SEQUENCE = 8 * QV_NET_OFFSET_SEQUENCE;
constexpr uint64_t QV_NET_HEADER_MASK = (uint64_t(1) << (8 * QV_NET_HEADER_SIZE)) - 1;
// The word with the frame's first 8 bytes (header and one byte past it) from data.
inline uint64_t qvNetLoadHeaderWord(const uint8_t* data) {
    uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}
// The header Build writes for these sizes (flags 0x40) as a header word; none
// when over the byte or bit limit.
inline std::optional<uint64_t> qvNetMakeHeaderWord(int bitCount, int byteCount, uint16_t sequence) {
    if (bitCount < 0 || bitCount > QV_NET_MAX_BIT_PART || byteCount < 0 || byteCount > QV_NET_MAX_BYTE_PART) {
        return std::nullopt;
    }
    const uint64_t dataSize = uint64_t((bitCount + 7) / 8 + byteCount);
    return uint64_t(QV_NET_FLAG_VERSION) | uint64_t(bitCount) << (8 * QV_NET_OFFSET_BIT_SIZE) |
           dataSize << (8 * QV_NET_OFFSET_DATA_SIZE) | uint64_t(sequence) << QV_NET_SHIFT_SEQUENCE;
}
// What a header word is XORed with to scramble or unscramble its scrambled
// part, the sequence number: key bytes 0 and 1.
inline uint64_t qvNetHeaderKeyWord(const uint8_t* key, int keyLength) {
    static_assert(QV_NET_HEADER_SIZE - QV_NET_SCRAMBLE_START == 2, "the scrambled part of a header is two bytes");
    return (uint64_t(key[0]) | uint64_t(key[qvNetKeyPhase(1, keyLength)]) << 8) << (8 * QV_NET_SCRAMBLE_START);
}

class QV_NetPacket {
public:
    QV_NetPacket();
    virtual ~QV_NetPacket();
    QV_NetPacket(const QV_NetPacket&) = delete;
    QV_NetPacket& operator=(const QV_NetPacket&) = delete;

    // A frame of the packet's content (its loaded part in read mode, else its
    // written part); flags 0x40, sequence number 0. False when the packet is
    // over the byte or bit limit.
    bool Build(const qv_base::QvMemPacket& packet);
    bool BuildRaw(const uint8_t* bits, int bitCount, const uint8_t* bytes, int byteCount);
    // The header Build writes for these sizes (flags 0x40), without the
    // payload; false when over the byte or bit limit.
    static bool BuildHeader(uint8_t header[QV_NET_HEADER_SIZE], int bitCount, int byteCount, uint16_t sequence);
    // Loads the frame's byte and bit parts into the packet, in read mode.
    // False when the payload is shorter than its bit part, the byte part is
    // over 64000 bytes, or the packet refuses the sizes.
    [[nodiscard]] bool Unpack(qv_base::QvMemPacket& packet) const;

    // On the start of a receive buffer: 0 when incomplete, -1 on a bad header
    // (logged), else the frame's length. The frame then reads the buffer's
    // bytes in place; anything that changes it copies them in first.
    int ParseHeader(const uint8_t* data, int available);
    // The same; a scrambled frame reads as unscrambled with the key (as
    // Unscramble would make it): its header at once, its payload when first
    // read, and Unpack in the same pass as the copy into the packet. The key
    // is copied. Without a key (null or length 0) a scrambled frame stays
    // scrambled.
    int ParseHeader(const uint8_t* data, int available, const uint8_t* key, int keyLength);

    void Scramble(const uint8_t* key, int keyLength);
    void Unscramble(const uint8_t* key, int keyLength);
    // LZO1X-1 in place (the shared bounded wrapper); false (frame unchanged)
    // when it would not be smaller.
    bool Compress();
    // Bounded; false (frame unchanged) on a broken stream or a result that is
    // empty or larger than 64261 bytes.
    [[nodiscard]] bool Decompress();

    void SetSystem() { Own()[QV_NET_OFFSET_FLAGS] |= QV_NET_FLAG_SYSTEM; }
    bool IsSystem() const { return (GetFlags() & QV_NET_FLAG_SYSTEM) != 0; }
    bool IsScrambled() const { return (GetFlags() & QV_NET_FLAG_SCRAMBLED) != 0; }
    bool IsCompressed() const { return (GetFlags() & QV_NET_FLAG_COMPRESSED) != 0; }

    const uint8_t* GetData() const {
        if (m_pScrambledPayload) UnscramblePayload();
        return m_pView;
    }
    // The frame's own bytes, copied in first when it was read in place.
    uint8_t* GetData() { return Own(); }
    int GetLength() const { return m_iLength; }
    uint8_t GetFlags() const { return m_pView[QV_NET_OFFSET_FLAGS]; }
    int GetBitSize() const { return ReadU16(QV_NET_OFFSET_BIT_SIZE); }
    int GetDataSize() const { return ReadU16(QV_NET_OFFSET_DATA_SIZE); }
    uint16_t GetSequence() const { return ReadU16(QV_NET_OFFSET_SEQUENCE); }
    void SetSequence(uint16_t sequence) { WriteU16(QV_NET_OFFSET_SEQUENCE, sequence); }
    int GetBitBytes() const { return (GetBitSize() + 7) / 8; }

private:
    uint16_t ReadU16(int offset) const {
        return uint16_t(m_pView[offset] | (m_pView[offset + 1] << 8));
    }
    void WriteU16(int offset, int value) {
        uint8_t* frame = Own();
        frame[offset] = uint8_t(value);
        frame[offset + 1] = uint8_t(value >> 8);
    }
    // The frame's bytes in its own buffer, copied there when read in place.
    uint8_t* Own() {
        if (m_pView != m_pFrame.get()) CopyIn();
        if (m_pScrambledPayload) UnscramblePayload();
        return m_pFrame.get();
    }
    void CopyIn();
    // The payload still scrambled where it was parsed, unscrambled into the
    // frame's own bytes behind the header already there. Const: the frame's
    // value does not change, only where its bytes are.
    void UnscramblePayload() const;
    void XorWithKey(const uint8_t* key, int keyLength);

    std::unique_ptr<uint8_t[]> m_pFrame;     // header plus the largest decompressed payload
    const uint8_t* m_pView = nullptr;        // the frame's bytes: m_pFrame, or a parsed buffer's
    int m_iLength = 0;
    std::unique_ptr<uint8_t[]> m_pScratch;   // compression and decompression output
    // Set while the payload is still scrambled in the parsed buffer (the
    // header, unscrambled, is in m_pFrame); m_scrambleKey unscrambles it.
    mutable const uint8_t* m_pScrambledPayload = nullptr;
    uint8_t m_scrambleKey[QV_NET_KEY_SIZE] = {};
    int m_iScrambleKeyLength = 0;
};

// Messages framed once for many connections: a server that sends one message
// to many peers builds its frame here once (and compresses it once, the first
// time a compressing connection asks), and each connection queues it with its
// own sequence number and scrambling (QV_NetClientTcp::SendShared). The
// frames lie end to end in one buffer that grows to a tick's size and is
// kept, so nothing allocates once it has. Not thread-safe.
class QV_NetSharedFrames {
public:
    QV_NetSharedFrames() = default;
    QV_NetSharedFrames(const QV_NetSharedFrames&) = delete;
    QV_NetSharedFrames& operator=(const QV_NetSharedFrames&) = delete;

    // Forgets every frame (the buffers stay).
    void Clear();
    // The frame of a message's bit and byte parts, as QV_NetPacket::BuildRaw
    // makes it; its index, or -1 when over the byte or bit limit.
    int Add(const uint8_t* bits, int bitCount, const uint8_t* bytes, int byteCount);
    int GetCount() const { return int(m_frames.size()); }

    // A frame's header word (sequence 0) and payload, as Build makes them;
    // the payload stays valid until the next Add or GetPacked.
    uint64_t GetHeader(int index) const { return m_frames[size_t(index)].m_plainHeader; }
    const uint8_t* GetPayload(int index) const { return m_pBuffer.get() + m_frames[size_t(index)].m_plainOffset; }
    int GetPayloadLength(int index) const { return m_frames[size_t(index)].m_plainLength; }
    int GetBitCount(int index) const { return m_frames[size_t(index)].m_bitCount; }
    // The frame compressed as QV_NetPacket::Compress makes it, compressed at
    // the first call: false (nothing set) when compression would not make it
    // smaller. The payload stays valid until the next Add or GetPacked.
    bool GetPacked(int index, uint64_t* header, const uint8_t** payload, int* length);

private:
    struct SFrame {
        uint64_t m_plainHeader = 0;
        int m_plainOffset = 0;
        int m_plainLength = 0;
        int m_bitCount = 0;
        uint64_t m_packedHeader = 0;
        int m_packedOffset = -1;   // -1: not tried yet; -2: not smaller
        int m_packedLength = 0;
    };
    // Room for more bytes past the used ones (grows by doubling, copying what is there).
    void Reserve(size_t more);

    std::vector<SFrame> m_frames;
    std::unique_ptr<uint8_t[]> m_pBuffer;
    size_t m_nCapacity = 0;
    size_t m_nUsed = 0;
};
